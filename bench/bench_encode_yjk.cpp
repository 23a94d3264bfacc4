// Screen 12 and Screen 10 encoders on a 256x212 photo-like picture with error diffusion.
// Arguments: RGB-to-YJK method (3 Area search, 4 Brute force), delta method (0 RGB, 3 CIEDE2000) and, for
// Screen 10, whether the palette competes. Brute force runs one iteration: a single conversion takes long.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "zuv/bitstream.h"
#include "zuv/encode_yjk.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

namespace
{

const int kWidth = 256;
const int kHeight = 212;
const double kDiffusion = 0.8;

// Smooth colour fields, hard edges and noise, reproducible.
std::unique_ptr<Image> poPhoto()
{
    std::unique_ptr<Image> p(new Image(kWidth, kHeight, 3, 0, 53.0 / 48.0));
    uint32_t uiSeed = 2463534242u;
    auto clamp = [](int v) { return (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
        {
            uiSeed ^= uiSeed << 13;
            uiSeed ^= uiSeed >> 17;
            uiSeed ^= uiSeed << 5;
            const int n = (int)(uiSeed % 25) - 12;
            const double fx = x * 0.031, fy = y * 0.023;
            int r = (int)(128 + 100 * std::sin(fx + 0.5 * fy)) + n;
            int g = (int)(120 + 90 * std::sin(0.7 * fx - fy + 1.0)) + n;
            int b = (int)(110 + 110 * std::cos(0.3 * fx + 0.9 * fy)) - n;
            if ((x / 40 + y / 30) % 4 == 0)
                r = 250 - r / 4, g = g / 3, b = 30;
            const unsigned char auc[4] = {clamp(r), clamp(g), clamp(b), 255};
            p->vSetPixel(x, y, auc);
        }
    return p;
}

struct Fixture
{
    std::unique_ptr<Image> m_poSource;
    std::unique_ptr<Image> m_poPreview;
    Fixture() : m_poSource(poPhoto()), m_poPreview(new Image(kWidth, kHeight, 3, 0, 53.0 / 48.0))
    {
        vInitYJKTable();
    }
};

Fixture &rFixture()
{
    static Fixture s_oFixture;
    return s_oFixture;
}

void vCount(benchmark::State &rState, const ConversionStats &rStats)
{
    rState.counters["rms"] = rStats.m_dErrorR + rStats.m_dErrorG + rStats.m_dErrorB;
    rState.SetItemsProcessed(rState.iterations() * kWidth * kHeight);
}

void BM_Screen12(benchmark::State &rState)
{
    Fixture &r = rFixture();
    ConversionStats oStats{};
    for (auto _ : rState)
    {
        ByteBuffer oBuffer;
        oStats = oConvertToScreen12(r.m_poSource.get(), &oBuffer, nullptr, 0, (int)rState.range(0), kDiffusion, 1.0,
                                    1.0, r.m_poPreview.get(), (int)rState.range(1));
        oBuffer.vResize(0);
    }
    vCount(rState, oStats);
}

void BM_Screen10(benchmark::State &rState)
{
    Fixture &r = rFixture();
    Palette oPalette;
    ConversionSettings oSettings;
    oSettings.m_iPaletteType = 3;
    oSettings.vGetPalette(oPalette);
    oPalette.vSetSize(16);
    ConversionStats oStats{};
    for (auto _ : rState)
    {
        ByteBuffer oBuffer;
        oStats = oConvertToScreen10(r.m_poSource.get(), rState.range(2) ? &oPalette : nullptr, &oBuffer, nullptr, 0,
                                    kDiffusion, 1.0, 1.0, (int)rState.range(0), r.m_poPreview.get(),
                                    (int)rState.range(1));
        oBuffer.vResize(0);
    }
    vCount(rState, oStats);
}

} // namespace

BENCHMARK(BM_Screen12)->ArgNames({"method", "delta"})->Args({3, 0})->Args({3, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen12)
    ->ArgNames({"method", "delta"})
    ->Args({4, 0})
    ->Args({4, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen10)
    ->ArgNames({"method", "delta", "palette"})
    ->Args({3, 0, 0})
    ->Args({3, 0, 1})
    ->Args({3, 3, 0})
    ->Args({3, 3, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen10)
    ->ArgNames({"method", "delta", "palette"})
    ->Args({4, 0, 1})
    ->Args({4, 3, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
