/*
 * Times the full QAV writer on one synthetic photo, writing no file but returning a preview, once
 * per screen mode and once per delta method in mode 2 with palette type 0. pPhoto builds the photo
 * and fills the YJK table once, on first use, so neither is inside the timed loop. vConvert runs
 * the writer on each iteration and deletes the preview it hands back. The label of each run is
 * taken from a name table indexed by its argument.
 */
#include <benchmark/benchmark.h>

#include "photos.h"
#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

namespace
{
const Image *pPhoto()
{
    // A static local's initializer runs once, on the first call; the YJK table is filled before
    // the photo is made and before any conversion reads it.
    static const Image *s_pPhoto = [] {
        vInitYJKTable();
        return bench::poMakeSyntheticPhoto();
    }();
    return s_pPhoto;
}

// Indexed by m_iScreenMode, so DenseRange(0, 7) must stay within these eight names.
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
        // The writer passes ownership of the preview out through pPreview; deleting a null pointer
        // does nothing.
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
