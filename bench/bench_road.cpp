// The whole preview road of the window, per screen mode and colour measure: the QAV conversion without
// a file (defaults, SC output), the display fit of the converted picture into the 1024 x 768 render area
// and the copy into an RGB888 picture. Each benchmark reports, as medians over the photos (bench/photos.h)
// of each photo's median over the iterations, the milliseconds of the conversion (conv_ms), the clone and
// fit (fit_ms), the copy (copy_ms) and the three together (road_ms); the time column is the road too.
// first_conv_ms and first_road_ms are the medians over the photos of the benchmark's first pass in the
// process: what the engine keeps for the process (Screen 8's bytes per colour) is worked out there, and
// the benchmark library may run a benchmark again with more iterations, all of them later passes.
//
// Names are Road/<mode>/<measure>, so a filter picks a table: --benchmark_filter=/RGB/ for the RGB
// column, --benchmark_filter='Road/Screen2/' for one mode. RoadWorkers/<mode>/<measure>/<n> times the
// same road with the conversion's rows on n workers (the modes whose row loops the workers share); Road
// itself uses the automatic count, one worker when the process is pinned to one CPU.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "photos.h"
#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/settings.h"
#include "zuv/wavefront.h"
#include "zuv/yjk.h"

namespace
{

const int kAreaWidth = 1024;
const int kAreaHeight = 768;

struct RoadMode
{
    const char *m_pcName;
    int m_iScreenMode;
    bool m_bInterlaced;
};

const RoadMode g_aModes[] = {
    {"Screen2", 0, false},  {"Screen3", 1, false},   {"Screen5", 2, false},   {"Screen6", 3, false},
    {"Screen7", 4, false},  {"Screen8", 5, false},   {"Screen10", 6, false},  {"Screen12", 7, false},
    {"Screen5i", 2, true},  {"Screen7i", 4, true},   {"Screen8i", 5, true},   {"Screen10i", 6, true},
    {"Screen12i", 7, true},
};

const char *const g_apcMeasures[6] = {"RGB", "XYZ", "LAB", "CIEDE2000", "Tuk9918", "Oklab"};

// What the window's poQImageFromImage does without the toolkit: a new RGB888 picture, rows padded to
// 4 bytes and top row first, filled from the bottom-up rows of an RGB picture.
unsigned char *pucCopyToRGB888(const Image &rImage)
{
    const size_t uiRow = (size_t)rImage.m_iWidth * 3, uiStride = (uiRow + 3) & ~(size_t)3;
    unsigned char *puc = (unsigned char *)malloc(uiStride * (size_t)rImage.m_iHeight + 1);
    for (int y = 0; y < rImage.m_iHeight; y++)
        memcpy(puc + (size_t)y * uiStride, rImage.m_pPixels + (size_t)(rImage.m_iHeight - 1 - y) * uiRow, uiRow);
    return puc;
}

double dMillisecondsSince(std::chrono::steady_clock::time_point &rStart)
{
    const std::chrono::steady_clock::time_point o = std::chrono::steady_clock::now();
    const double d = std::chrono::duration<double, std::milli>(o - rStart).count();
    rStart = o;
    return d;
}

// iWorkers: the conversion workers set (0: the automatic count), which tells the benchmarks apart.
void vRoad(benchmark::State &rState, RoadMode oMode, int iMeasure, int iWorkers)
{
    ConversionSettings oSettings;
    oSettings.m_iScreenMode = oMode.m_iScreenMode;
    oSettings.m_bInterlacedMode = oMode.m_bInterlaced ? 1 : 0;
    oSettings.m_iConversionType = 3; // SC
    oSettings.m_iDeltaMethod = iMeasure;

    const std::vector<const Image *> &rSources = bench::rPhotos();
    const size_t n = rSources.size();
    std::vector<std::vector<double>> aoTimes[3]; // conversion, fit, copy: per photo, per iteration
    for (auto &r : aoTimes)
        r.resize(n);
    for (auto _ : rState)
    {
        std::vector<double> oRoads;
        for (size_t p = 0; p < n; p++)
        {
            std::chrono::steady_clock::time_point oStart = std::chrono::steady_clock::now();
            Image *pConverted = nullptr;
            benchmark::DoNotOptimize(oWriteImageToQAVFile(rSources[p], &oSettings, nullptr, &pConverted, nullptr, 0));
            const double dConversion = dMillisecondsSince(oStart);
            Image *pCanvas = pConverted->poClone();
            FitRect oRect;
            pCanvas->vFit(kAreaWidth, kAreaHeight, 1, oSettings.m_iDisplayFilter, oRect, 1.0, 1, 0);
            const double dFit = dMillisecondsSince(oStart);
            unsigned char *pucShown = pucCopyToRGB888(*pCanvas);
            benchmark::DoNotOptimize(pucShown);
            free(pucShown);
            const double dCopy = dMillisecondsSince(oStart);
            delete pCanvas;
            delete pConverted;
            aoTimes[0][p].push_back(dConversion);
            aoTimes[1][p].push_back(dFit);
            aoTimes[2][p].push_back(dCopy);
            oRoads.push_back(dConversion + dFit + dCopy);
        }
        rState.SetIterationTime(bench::dMedian(oRoads) * 1e-3);
    }
    static const char *const apcCounters[3] = {"conv_ms", "fit_ms", "copy_ms"};
    std::vector<double> oRoads(n, 0.0);
    for (int s = 0; s < 3; s++)
    {
        std::vector<double> oPerPhoto;
        for (size_t p = 0; p < n; p++)
        {
            oPerPhoto.push_back(bench::dMedian(aoTimes[s][p]));
            oRoads[p] += oPerPhoto.back();
        }
        rState.counters[apcCounters[s]] = bench::dMedian(oPerPhoto);
    }
    rState.counters["road_ms"] = bench::dMedian(oRoads);
    rState.counters["photos"] = (double)n;
    // The first pass of each benchmark in this process, kept for the runs that come after it.
    static std::map<std::string, std::pair<double, double>> s_oFirst;
    const std::string oKey = std::string(oMode.m_pcName) + "/" + g_apcMeasures[iMeasure] + "/" + std::to_string(iWorkers);
    if (!aoTimes[0].empty() && !aoTimes[0][0].empty() && s_oFirst.count(oKey) == 0)
    {
        std::vector<double> oConversions, oFirstRoads;
        for (size_t p = 0; p < n; p++)
        {
            oConversions.push_back(aoTimes[0][p][0]);
            oFirstRoads.push_back(aoTimes[0][p][0] + aoTimes[1][p][0] + aoTimes[2][p][0]);
        }
        s_oFirst[oKey] = {bench::dMedian(oConversions), bench::dMedian(oFirstRoads)};
    }
    const auto it = s_oFirst.find(oKey);
    if (it != s_oFirst.end())
    {
        rState.counters["first_conv_ms"] = it->second.first;
        rState.counters["first_road_ms"] = it->second.second;
    }
}

void BM_Road(benchmark::State &rState, RoadMode oMode, int iMeasure)
{
    vRoad(rState, oMode, iMeasure, 0);
}

void BM_RoadWorkers(benchmark::State &rState, RoadMode oMode, int iMeasure)
{
    vSetConversionWorkers((int)rState.range(0));
    vRoad(rState, oMode, iMeasure, (int)rState.range(0));
    vSetConversionWorkers(0);
}

const int g_iRegistered = [] {
    vInitYJKTable();
    // About half a second of roads per benchmark whatever the number of photos; more samples come with
    // --benchmark_repetitions (whose aggregates include the median of each counter).
    const double dMinTime = 0.5 / (double)bench::rPhotos().size();
    for (const RoadMode &r : g_aModes)
        for (int m = 0; m < 6; m++)
            benchmark::RegisterBenchmark((std::string("Road/") + r.m_pcName + "/" + g_apcMeasures[m]).c_str(), BM_Road,
                                         r, m)
                ->UseManualTime()
                ->MinTime(dMinTime)
                ->Unit(benchmark::kMillisecond);
    for (const RoadMode &r : g_aModes)
        if (r.m_iScreenMode != 1) // Screen 3 runs on one worker
            for (int m = 0; m < 6; m++)
                benchmark::RegisterBenchmark(
                    (std::string("RoadWorkers/") + r.m_pcName + "/" + g_apcMeasures[m]).c_str(), BM_RoadWorkers, r,
                    m)
                    ->Arg(1)
                    ->Arg(2)
                    ->Arg(3)
                    ->Arg(4)
                    ->UseManualTime()
                    ->MinTime(dMinTime)
                    ->Unit(benchmark::kMillisecond);
    return 0;
}();

} // namespace
