// Screen 12 and Screen 10: the encoders on a 256x212 photo-like picture with error diffusion, and whole
// conversions of a 1024x768 one (fit, palette, encoding: what the preview converts), per colour measure.
// Encoder arguments: RGB-to-YJK method (3 Area search, 4 Brute force), delta method (0 RGB ... 5 Oklab) and,
// for Screen 10, whether the palette competes. Brute force runs one iteration: a single conversion takes long.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "zuv/bitstream.h"
#include "zuv/encode_yjk.h"
#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

namespace
{

// Size of the picture the encoders run on; vCount also uses it for the items processed.
const int kWidth = 256;
const int kHeight = 212;
const double kDiffusion = 0.8;

// Smooth colour fields, hard edges and noise, reproducible.
std::unique_ptr<Image> poPhoto(int iWidth, int iHeight, double dPixelAspectRatio)
{
    std::unique_ptr<Image> p(new Image(iWidth, iHeight, 3, 0, dPixelAspectRatio));
    // Scales coordinates to a 256-wide picture, so the 1024-wide one (0.25) keeps the pattern's
    // fields at the same size relative to its width.
    const double dScale = 256.0 / iWidth;
    uint32_t uiSeed = 2463534242u;
    auto clamp = [](int v) { return (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            // Xorshift step; n then falls in -12 to 12 and is added to red and green and
            // subtracted from blue.
            uiSeed ^= uiSeed << 13;
            uiSeed ^= uiSeed >> 17;
            uiSeed ^= uiSeed << 5;
            const int n = (int)(uiSeed % 25) - 12;
            const double fx = x * dScale * 0.031, fy = y * dScale * 0.023;
            int r = (int)(128 + 100 * std::sin(fx + 0.5 * fy)) + n;
            int g = (int)(120 + 90 * std::sin(0.7 * fx - fy + 1.0)) + n;
            int b = (int)(110 + 110 * std::cos(0.3 * fx + 0.9 * fy)) - n;
            // Tiles of 40 by 30 in 256-wide units whose tile indices sum to a multiple of 4 get a
            // flat reddish colour, which gives hard edges.
            if (((int)(x * dScale) / 40 + (int)(y * dScale) / 30) % 4 == 0)
                r = 250 - r / 4, g = g / 3, b = 30;
            const unsigned char auc[4] = {clamp(r), clamp(g), clamp(b), 255};
            p->vSetPixel(x, y, auc);
        }
    return p;
}

// Holds the 256x212 source, a preview of the same size the encoders write into, and the 1024x768
// picture for whole conversions; the constructor also fills the YJK table.
struct Fixture
{
    std::unique_ptr<Image> m_poSource;
    std::unique_ptr<Image> m_poPreview;
    std::unique_ptr<Image> m_poLarge;
    Fixture()
        : m_poSource(poPhoto(kWidth, kHeight, 53.0 / 48.0)), m_poPreview(new Image(kWidth, kHeight, 3, 0, 53.0 / 48.0)),
          m_poLarge(poPhoto(1024, 768, 1.0))
    {
        vInitYJKTable();
    }
};

Fixture &rFixture()
{
    // Built on the first call and shared by every benchmark in this file, so building it is never
    // timed after that call.
    static Fixture s_oFixture;
    return s_oFixture;
}

const char *const g_apcDeltas[6] = {"RGB", "XYZ", "LAB", "CIEDE2000", "Tuk9918", "Oklab"};

void vCount(benchmark::State &rState, const ConversionStats &rStats)
{
    // The sum of the three channel errors from the last iteration's stats only.
    rState.counters["rms"] = rStats.m_dErrorR + rStats.m_dErrorG + rStats.m_dErrorB;
    rState.SetItemsProcessed(rState.iterations() * kWidth * kHeight);
    // range(1) is the delta method in BM_Screen12 and BM_Screen10, and must stay within 0 to 5.
    rState.SetLabel(g_apcDeltas[rState.range(1)]);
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
    // Palette type 3 fills the palette, cut to 16 entries; it is passed only when range(2) is
    // nonzero, otherwise nullptr.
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

// The preview's conversion of a 1024x768 picture with the defaults (Area search, error diffusion 0.8, SC
// output) but screen mode, measure, Screen10Palette (its palette made from the picture) and interlace.
// Arguments: screen (10 or 12), delta method, palette, interlace.
void BM_ConvertYJK(benchmark::State &rState)
{
    const Image *pSource = rFixture().m_poLarge.get();
    ConversionSettings oSettings;
    oSettings.m_iConversionType = 3; // SC: an MSX output, so that interlace applies
    // The argument 10 selects mode number 6; any other value, 12 here, selects 7.
    oSettings.m_iScreenMode = rState.range(0) == 10 ? 6 : 7;
    oSettings.m_iDeltaMethod = (int)rState.range(1);
    oSettings.m_bScreen10Palette = (unsigned char)rState.range(2);
    oSettings.m_bInterlacedMode = (unsigned char)rState.range(3);
    for (auto _ : rState)
    {
        Image *pPreview = nullptr;
        ConversionStats oStats = oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, nullptr, 0);
        benchmark::DoNotOptimize(oStats);
        delete pPreview;
    }
    rState.SetLabel(g_apcDeltas[rState.range(1)]);
}

// Registers six argument lists, oBefore, then the delta 0 to 5, then oAfter: {3} and {0} give {3,
// 0, 0} to {3, 5, 0}.
void vEveryMeasure(benchmark::internal::Benchmark *p, std::initializer_list<int64_t> oBefore,
                   std::initializer_list<int64_t> oAfter)
{
    for (int iDelta = 0; iDelta <= 5; iDelta++)
    {
        std::vector<int64_t> o(oBefore);
        o.push_back(iDelta);
        o.insert(o.end(), oAfter);
        p->Args(o);
    }
}

} // namespace

BENCHMARK(BM_Screen12)
    ->ArgNames({"method", "delta"})
    ->Apply([](benchmark::internal::Benchmark *p) { vEveryMeasure(p, {3}, {}); })
    ->Unit(benchmark::kMillisecond);
// Twelve runs: the six deltas without the palette, then the six with it.
BENCHMARK(BM_Screen10)
    ->ArgNames({"method", "delta", "palette"})
    ->Apply([](benchmark::internal::Benchmark *p) {
        vEveryMeasure(p, {3}, {0});
        vEveryMeasure(p, {3}, {1});
    })
    ->Unit(benchmark::kMillisecond);
// A second registration of the same function with method 4; Iterations(1) fixes one pass, and only
// deltas 0 and 3 are run.
BENCHMARK(BM_Screen12)
    ->ArgNames({"method", "delta"})
    ->Args({4, 0})
    ->Args({4, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen10)
    ->ArgNames({"method", "delta", "palette"})
    ->Args({4, 0, 1})
    ->Args({4, 3, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Eighteen runs from the three calls and three interlaced ones, 21 in all.
BENCHMARK(BM_ConvertYJK)
    ->ArgNames({"screen", "delta", "palette", "interlace"})
    ->Apply([](benchmark::internal::Benchmark *p) {
        vEveryMeasure(p, {12}, {0, 0});
        vEveryMeasure(p, {10}, {0, 0});
        vEveryMeasure(p, {10}, {1, 0});
        p->Args({12, 0, 0, 1})->Args({10, 0, 0, 1})->Args({12, 3, 0, 1});
    })
    ->Unit(benchmark::kMillisecond);
