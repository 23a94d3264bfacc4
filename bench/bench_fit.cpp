/*
 * Times Image::vFit in two ways: fitting a 1024x768 picture down to the mode sizes with each
 * filter, and the preview's display fit of an already converted picture up into 1024x768. rPhoto
 * builds the source once, on first use, and every benchmark works on clones of it. BM_Fit pauses
 * the timer around the clone so that only the fit is measured; BM_DisplayFit makes its converted
 * picture before timing and counts the clone made on each iteration.
 */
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
    // Built lazily on the first call and kept for the whole process.
    static std::unique_ptr<Image> s_po;
    if (!s_po)
    {
        s_po.reset(new Image(1024, 768, 3, 0, 1.0));
        uint32_t uiSeed = 1;
        for (int y = 0; y < 768; y++)
            for (int x = 0; x < 1024; x++)
            {
                uiSeed = uiSeed * 1664525u + 1013904223u;
                // The top four bits, minus 8, give grain from -8 to 7.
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
        // Cloning is left out of the timing; only vFit is measured.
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
    // Five filters times three sizes: 15 runs.
    for (int iFilter = 0; iFilter <= 4; iFilter++)
    {
        p->Args({256, 212, iFilter});
        p->Args({512, 424, iFilter});
        p->Args({256, 192, iFilter});
    }
}

} // namespace

BENCHMARK(BM_Fit)->Apply(vArguments)->Unit(benchmark::kMillisecond);

namespace
{

// The preview's display fit of a converted picture (clone, then Fit into 1024 x 768 over the
// checkerboard, square pixels), per mode size: Screen 2, 3, 5/8/10/12, 6/7, and their interlaced forms.
struct ConvertedSize
{
    int m_iWidth, m_iHeight;
    double m_dAspect;
};
// Indexed by the size argument of BM_DisplayFit; each entry gives the size and pixel aspect ratio
// of the converted picture.
const ConvertedSize g_aConverted[] = {{256, 192, 53.0 / 48}, {64, 48, 53.0 / 48},       {256, 212, 53.0 / 48},
                                      {512, 212, 53.0 / 96}, {256, 424, 53.0 / 24},     {512, 424, 53.0 / 48}};

void BM_DisplayFit(benchmark::State &rState)
{
    const ConvertedSize &c = g_aConverted[rState.range(0)];
    const int iFilter = (int)rState.range(1);
    std::unique_ptr<Image> poConverted(rPhoto().poClone());
    FitRect oRect;
    // Filter 0, done once before the timed loop.
    poConverted->vFit(c.m_iWidth, c.m_iHeight, 1, 0, oRect, c.m_dAspect, 0, 0);
    for (auto _ : rState)
    {
        // A new clone is made on each iteration, inside the timing.
        std::unique_ptr<Image> po(poConverted->poClone());
        po->vFit(1024, 768, 1, iFilter, oRect, 1.0, 1, 0);
        benchmark::DoNotOptimize(po->m_pPixels);
    }
}

void vDisplayArguments(benchmark::internal::Benchmark *p)
{
    p->ArgNames({"size", "filter"});
    // All six sizes with filter 0, then filters 1 to 4 with size 0 only: ten runs.
    for (int i = 0; i < (int)(sizeof(g_aConverted) / sizeof(g_aConverted[0])); i++)
        p->Args({i, 0});
    for (int iFilter = 1; iFilter <= 4; iFilter++)
        p->Args({0, iFilter});
}

} // namespace

BENCHMARK(BM_DisplayFit)->Apply(vDisplayArguments)->Unit(benchmark::kMillisecond);
