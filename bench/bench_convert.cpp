#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

namespace
{
// Deterministic stand-in for a photograph: smooth gradients, fine texture and hard edges.
Image *poMakePhoto()
{
    const int iWidth = 1024, iHeight = 768;
    Image *pImage = new Image(iWidth, iHeight, 3, 0, 1.0);
    uint32_t uiState = 12345;
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            uiState = uiState * 1664525u + 1013904223u;
            const int iNoise = static_cast<int>((uiState >> 24) % 25) - 12;
            double r = 128 + 100 * std::sin(x * 0.006) * std::cos(y * 0.004);
            double g = 90 + 80 * std::cos((x + y) * 0.003);
            double b = 60 + 150.0 * y / iHeight;
            const double dx = x - 600, dy = y - 350;
            if (dx * dx + dy * dy < 180 * 180) // a bright disc
            {
                r = 230;
                g = 200 + 20 * std::sin(x * 0.05);
                b = 120;
            }
            if (x > 100 && x < 300 && y > 450 && y < 700) // a dark, striped block
            {
                const bool bStripe = (x / 6) % 2 == 0;
                r = bStripe ? 30 : 60;
                g = bStripe ? 40 : 90;
                b = bStripe ? 70 : 50;
            }
            auto clamp = [iNoise](double v) {
                const int i = static_cast<int>(v) + iNoise;
                return static_cast<unsigned char>(i < 0 ? 0 : (i > 255 ? 255 : i));
            };
            const unsigned char aucPixel[4] = {clamp(r), clamp(g), clamp(b), 255};
            pImage->vSetPixel(x, y, aucPixel);
        }
    return pImage;
}

const Image *pPhoto()
{
    static const Image *s_pPhoto = [] {
        vInitYJKTable();
        return poMakePhoto();
    }();
    return s_pPhoto;
}

const char *const g_apcScreens[8] = {"Screen 2", "Screen 3", "Screen 5", "Screen 6",
                                     "Screen 7", "Screen 8", "Screen 10", "Screen 12"};
const char *const g_apcDeltas[6] = {"RGB", "XYZ", "LAB", "CIEDE2000", "Tuk9918", "Oklab"};

void vConvert(benchmark::State &rState, const ConversionSettings &rSettings)
{
    const Image *pSource = pPhoto();
    for (auto _ : rState)
    {
        Image *pPreview = nullptr;
        ConversionStats oStats = oWriteImageToQAVFile(pSource, &rSettings, nullptr, &pPreview, nullptr, 0);
        benchmark::DoNotOptimize(oStats);
        delete pPreview;
    }
}

// The preview converter with the default settings, per screen mode.
void BM_ConvertScreenMode(benchmark::State &rState)
{
    ConversionSettings oSettings;
    oSettings.m_iScreenMode = static_cast<int>(rState.range(0));
    rState.SetLabel(g_apcScreens[oSettings.m_iScreenMode]);
    vConvert(rState, oSettings);
}
BENCHMARK(BM_ConvertScreenMode)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// Screen 5 with an Auto palette, per delta method.
void BM_ConvertScreen5Delta(benchmark::State &rState)
{
    ConversionSettings oSettings;
    oSettings.m_iScreenMode = 2;
    oSettings.m_iPaletteType = 0;
    oSettings.m_iDeltaMethod = static_cast<int>(rState.range(0));
    rState.SetLabel(g_apcDeltas[oSettings.m_iDeltaMethod]);
    vConvert(rState, oSettings);
}
BENCHMARK(BM_ConvertScreen5Delta)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
} // namespace
