/*
 * Times the mode encoders on deterministic photo-like pictures, per delta method, and reports each
 * one's summed channel error; BM_ConvertMeasure times whole preview conversions of a 1024x768
 * picture. Run owns a source, a preview and two output buffers for one benchmark; vRewind empties
 * the buffers before each encode, and the destructor releases everything. vPaletteBitmap serves
 * the three palette bitmap benchmarks, which differ only in width, pixel aspect ratio and colour
 * count.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "zuv/bitstream.h"
#include "zuv/encode_bitmap.h"
#include "zuv/encode_screen2.h"
#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"

namespace
{

// Gradients, edges and noise, like a fitted photo; deterministic.
Image *poPhoto(int iWidth, int iHeight, double dAspect)
{
    Image *p = new Image(iWidth, iHeight, 3, 0, dAspect);
    uint32_t s = 12345;
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            const double fx = x / (double)iWidth, fy = y / (double)iHeight;
            double ad[3] = {128 + 100 * sin(6.0 * fx + 2.0 * fy), 128 + 90 * cos(4.0 * fy - 3.0 * fx),
                            60 + 180 * fx * fy};
            // Tiles of 37 by 23 whose indices sum to a multiple of 5 get red inverted and blue
            // raised, which gives hard edges.
            if (((x / 37) + (y / 23)) % 5 == 0)
            {
                ad[0] = 255 - ad[0];
                ad[2] += 50;
            }
            unsigned char auc[4] = {0, 0, 0, 255};
            for (int c = 0; c < 3; c++)
            {
                // One linear congruential step per channel; (s >> 24) % 25 - 12 puts the noise in
                // -12 to 12.
                s = s * 1664525u + 1013904223u;
                const double v = ad[c] + (int)((s >> 24) % 25) - 12;
                // Clamped to 0 to 255 before the cast, so values pushed out of range by noise or
                // by adding 50 to blue saturate instead of wrapping.
                auc[c] = (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
            p->vSetPixel(x, y, auc);
        }
    return p;
}

const double kAspect256 = 53.0 / 48.0;
const double kAspect512 = 0.5521;
const double kDiffusion = 0.8;

struct Run
{
    Image *m_pSource;
    Image *m_pPreview;
    ByteBuffer m_oFirst, m_oSecond;
    // Source and preview have the same size; the preview's pixel aspect ratio is 1.0, whatever the
    // source's.
    Run(int w, int h, double a) : m_pSource(poPhoto(w, h, a)), m_pPreview(new Image(w, h, 3, 0, 1.0)) {}
    ~Run()
    {
        delete m_pSource;
        delete m_pPreview;
        // The buffers' data is released with free rather than delete.
        free(m_oFirst.m_pData);
        free(m_oSecond.m_pData);
    }
    // Only the lengths go to zero and m_pData is left as is, so each encode starts with empty
    // output and the storage lasts until the destructor.
    void vRewind()
    {
        m_oFirst.m_iLength = 0;
        m_oSecond.m_iLength = 0;
    }
};

// Taken from the stats of the last iteration only.
void vCountRms(benchmark::State &rState, const ConversionStats &s)
{
    rState.counters["rmsRGB"] = s.m_dErrorR + s.m_dErrorG + s.m_dErrorB;
}

void BM_Screen8(benchmark::State &rState)
{
    Run o(256, 212, kAspect256);
    ConversionStats s{};
    for (auto _ : rState)
    {
        o.vRewind();
        s = oConvertToScreen8(o.m_pSource, &o.m_oFirst, nullptr, 0, o.m_pPreview, kDiffusion, (int)rState.range(0));
    }
    vCountRms(rState, s);
}

void vPaletteBitmap(benchmark::State &rState, int iWidth, double dAspect, int iColors)
{
    Run o(iWidth, 212, dAspect);
    Palette oPalette(g_aMSX2Palette);
    // The MSX2 palette is cut to iColors entries: 4 for Screen 6 and 16 for Screens 5 and 7.
    oPalette.vSetSize(iColors);
    ConversionStats s{};
    for (auto _ : rState)
    {
        o.vRewind();
        s = oConvertToPaletteBitmap(o.m_pSource, &oPalette, &o.m_oFirst, nullptr, 0, kDiffusion, 1.0, o.m_pPreview,
                                    (int)rState.range(0));
    }
    vCountRms(rState, s);
}

void BM_Screen5(benchmark::State &rState) { vPaletteBitmap(rState, 256, kAspect256, 16); }
void BM_Screen6(benchmark::State &rState) { vPaletteBitmap(rState, 512, kAspect512, 4); }
void BM_Screen7(benchmark::State &rState) { vPaletteBitmap(rState, 512, kAspect512, 16); }

void BM_Screen2(benchmark::State &rState)
{
    // 256 x 192 picture with the MSX1 palette; the true argument and the two 1.0 values are passed
    // as they stand.
    Run o(256, 192, kAspect256);
    Palette oPalette(g_aMSX1Palette);
    ConversionStats s{};
    for (auto _ : rState)
    {
        o.vRewind();
        s = oConvertToScreen2(o.m_pSource, &oPalette, &o.m_oFirst, 0, o.m_pPreview, kDiffusion, 1.0, 1.0, true,
                              (int)rState.range(0));
    }
    vCountRms(rState, s);
}

void BM_Screen3(benchmark::State &rState)
{
    // A 64 x 48 picture, the smallest size in this file.
    Run o(64, 48, kAspect256);
    Palette oPalette(g_aMSX1Palette);
    ConversionStats s{};
    for (auto _ : rState)
    {
        o.vRewind();
        s = oConvertToScreen3(o.m_pSource, &oPalette, &o.m_oFirst, 0, o.m_pPreview, kDiffusion, 1.0,
                              (int)rState.range(0));
    }
    vCountRms(rState, s);
}

const char *const g_apcDeltas[6] = {"RGB", "XYZ", "LAB", "CIEDE2000", "Tuk9918", "Oklab"};

// The preview's conversion (QAV writer without a file, SC output, defaults: Auto palette, error
// diffusion) of a 1024 x 768 photo-like picture: fit, palette generation and encoder. Arguments:
// screen mode (2 Screen 5 .. 5 Screen 8), delta method. The first conversion of a process fills the
// process-wide tables; the iterations measure the ones after it, as the live preview runs them.
void BM_ConvertMeasure(benchmark::State &rState)
{
    // Built on the first call and kept for the whole process, so later runs reuse it.
    static const Image *s_pPhoto = poPhoto(1024, 768, 1.0);
    ConversionSettings oSettings;
    oSettings.m_iConversionType = 3;
    oSettings.m_iScreenMode = (int)rState.range(0);
    oSettings.m_iDeltaMethod = (int)rState.range(1);
    rState.SetLabel(g_apcDeltas[oSettings.m_iDeltaMethod]);
    for (auto _ : rState)
    {
        Image *pPreview = nullptr;
        ConversionStats oStats = oWriteImageToQAVFile(s_pPhoto, &oSettings, nullptr, &pPreview, nullptr, 0);
        benchmark::DoNotOptimize(oStats);
        delete pPreview;
    }
}

} // namespace

// Argument: delta method, 0 to 5 (RGB, XYZ, LAB, CIEDE2000, Tuk9918, Oklab).
BENCHMARK(BM_Screen8)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen5)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen6)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen7)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
// The product registers 4 x 6 = 24 runs, screen modes 2 to 5 against every delta method.
BENCHMARK(BM_ConvertMeasure)->ArgsProduct({{2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}})->Unit(benchmark::kMillisecond);
// Only deltas 0 and 3 are measured for Screens 2 and 3.
BENCHMARK(BM_Screen2)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screen3)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
