/*
 * Times Palette::vGeneratePalette on one photo-like 256 x 212 picture for each delta method and
 * colour count. The picture is built on the first call and kept. After the timed loop, one more
 * untimed generation with the same arguments supplies the candidate count counter.
 */
#include "zuv/image.h"
#include "zuv/palette.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace
{

// A photo-like 256 x 212 picture: smooth lighting over a few coloured shapes, with a little noise, so
// that some two hundred of the 512 MSX colours occur, with very unequal counts.
Image *poPhotoLike()
{
    Image *pImage = new Image(256, 212, 3, 0, 1.0);
    uint32_t uiState = 12345;
    for (int y = 0; y < 212; ++y)
    {
        for (int x = 0; x < 256; ++x)
        {
            // Lighting from 0.1 to 1.0 that scales all three channels, so one hue occurs at many
            // brightness levels.
            double dLight = 0.55 + 0.45 * std::sin(x * 0.021) * std::cos(y * 0.017);
            double r = 90 + 80 * std::sin(x * 0.05 + 1.0), g = 110 + 60 * std::cos(y * 0.04), b = 140 + 70 * std::sin((x + y) * 0.03);
            double dx = x - 170.0, dy = y - 90.0;
            // A disc of radius 55 centred at (170, 90) replaces the base colour; green there rises
            // toward the top rows.
            if (dx * dx + dy * dy < 55.0 * 55.0)
            {
                r = 220;
                g = 150 - dy;
                b = 60;
            }
            if (x > 20 && x < 90 && y > 120 && y < 200)
            {
                r = 40 + y * 0.3;
                g = 160;
                b = 80 + x * 0.5;
            }
            double adChannel[3] = {r * dLight, g * dLight, b * dLight};
            unsigned char aucRGBA[4] = {0, 0, 0, 255};
            for (int k = 0; k < 3; ++k)
            {
                uiState = uiState * 1664525u + 1013904223u;
                // Noise from -30 to 30 taken from bits above 16 of the state, then clamped before
                // the cast.
                double c = adChannel[k] + (double)((uiState >> 16) % 61) - 30.0;
                aucRGBA[k] = (unsigned char)(c < 0 ? 0 : (c > 255 ? 255 : c));
            }
            pImage->vSetPixel(x, y, aucRGBA);
        }
    }
    return pImage;
}

void vBenchGeneratePalette(benchmark::State &oState)
{
    static Image *s_pImage = poPhotoLike();
    const int iDeltaMethod = (int)oState.range(0);
    const int iColorCount = (int)oState.range(1);
    for (auto _ : oState)
    {
        Palette oPalette;
        oPalette.vGeneratePalette(s_pImage, iColorCount, nullptr, iDeltaMethod, 1.0, 0.0);
        benchmark::DoNotOptimize(oPalette.m_aColors);
    }
    // Repeated outside the timed loop so that m_iCandidateCount can be reported without adding to
    // the measured time.
    Palette oPalette;
    oPalette.vGeneratePalette(s_pImage, iColorCount, nullptr, iDeltaMethod, 1.0, 0.0);
    oState.counters["candidates"] = oPalette.m_iCandidateCount;
}

} // namespace

// Arguments: delta method (0 RGB, 1 XYZ, 2 LAB, 3 CIEDE2000, 4 Tuk9918, 5 Oklab), colour count.
BENCHMARK(vBenchGeneratePalette)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {16, 4}})->Unit(benchmark::kMillisecond);
