#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "zuv/image.h"

namespace
{

// A deterministic photo-like picture: smooth gradients and soft shapes with a little grain.
const Image &rPhoto()
{
    static std::unique_ptr<Image> s_po;
    if (!s_po)
    {
        s_po.reset(new Image(1024, 768, 3, 0, 1.0));
        uint32_t uiSeed = 1;
        for (int y = 0; y < 768; y++)
            for (int x = 0; x < 1024; x++)
            {
                uiSeed = uiSeed * 1664525u + 1013904223u;
                const int n = (int)(uiSeed >> 28) - 8;
                const double d = std::sin(x * 0.011) * std::cos(y * 0.017);
                auto c = [n](double v) { return (unsigned char)std::fmax(0.0, std::fmin(255.0, v + n)); };
                const unsigned char a[4] = {c(128 + 100 * d), c(x * 255.0 / 1023), c(y * 255.0 / 767 * (0.5 + 0.5 * d)),
                                            255};
                s_po->vSetPixel(x, y, a);
            }
    }
    return *s_po;
}

void BM_Fit(benchmark::State &rState)
{
    const int iWidth = (int)rState.range(0), iHeight = (int)rState.range(1), iFilter = (int)rState.range(2);
    const Image &rSource = rPhoto();
    for (auto _ : rState)
    {
        rState.PauseTiming();
        std::unique_ptr<Image> po(rSource.poClone());
        rState.ResumeTiming();
        FitRect oRect;
        po->vFit(iWidth, iHeight, 1, iFilter, oRect, 53.0 / 48, 0, 0);
        benchmark::DoNotOptimize(po->m_pPixels);
    }
}

void vArguments(benchmark::internal::Benchmark *p)
{
    p->ArgNames({"w", "h", "filter"});
    for (int iFilter = 0; iFilter <= 4; iFilter++)
    {
        p->Args({256, 212, iFilter});
        p->Args({512, 424, iFilter});
    }
}

} // namespace

BENCHMARK(BM_Fit)->Apply(vArguments)->Unit(benchmark::kMillisecond);
