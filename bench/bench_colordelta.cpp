// Per-call cost of dColorDelta by method, in the access patterns of its callers.
#include "zuv/colordelta.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

const char *g_aMethodNames[] = {"RGB", "XYZ", "LAB", "CIEDE2000", "Tuk9918", "Oklab"};

struct Colour
{
    unsigned char c[4];
};

std::vector<Colour> oRandomColours(size_t uiCount, int iMaximum, unsigned uiSeed)
{
    std::mt19937 oRandom(uiSeed);
    std::uniform_int_distribution<int> oComponent(0, iMaximum);
    std::vector<Colour> o(uiCount);
    for (Colour &c : o)
        for (int i = 0; i < 3; i++)
            c.c[i] = (unsigned char)oComponent(oRandom);
    return o;
}

// A photo-like stream: a smooth gradient with noise, as the pixels of a picture arrive at an encoder.
std::vector<Colour> oPictureColours(size_t uiCount)
{
    std::mt19937 oRandom(7);
    std::normal_distribution<double> oNoise(0.0, 6.0);
    std::vector<Colour> o(uiCount);
    for (size_t i = 0; i < uiCount; i++)
    {
        const double x = (double)(i % 256), y = (double)(i / 256 % 212);
        const double aBase[3] = {x, 0.5 * (x + y), 255.0 - y};
        for (int c = 0; c < 3; c++)
            o[i].c[c] = (unsigned char)std::lround(std::fmin(255.0, std::fmax(0.0, aBase[c] + oNoise(oRandom))));
    }
    return o;
}

void vLabel(benchmark::State &rState)
{
    rState.SetLabel(g_aMethodNames[rState.range(0)]);
}

void vPerCall(benchmark::State &rState, int64_t iCallsPerIteration)
{
    // An inverted rate: seconds per call, printed with an SI prefix (n for nanoseconds).
    rState.counters["per_call"] = benchmark::Counter((double)(rState.iterations() * iCallsPerIteration),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Two random 8-bit colours per call: nothing repeats, every conversion is done afresh.
void BM_RandomPairs(benchmark::State &rState)
{
    const int iMethod = (int)rState.range(0);
    const std::vector<Colour> oA = oRandomColours(1 << 16, 255, 1), oB = oRandomColours(1 << 16, 255, 2);
    size_t i = 0;
    for (auto _ : rState)
    {
        benchmark::DoNotOptimize(dColorDelta(oA[i].c, oB[i].c, iMethod, 1.0, 255.0, 1.0));
        i = (i + 1) & 0xFFFF;
    }
    vPerCall(rState, 1);
    vLabel(rState);
}

// Nearest of 16 palette entries for each pixel of a picture: the pattern of the palette encoders.
void BM_NearestOf16(benchmark::State &rState)
{
    const int iMethod = (int)rState.range(0);
    const std::vector<Colour> oPixels = oPictureColours(256 * 212);
    const std::vector<Colour> oPalette = oRandomColours(16, 255, 3);
    size_t i = 0;
    for (auto _ : rState)
    {
        int iBest = 0;
        double dBest = HUGE_VAL;
        for (int k = 0; k < 16; k++)
        {
            const double d = dColorDelta(oPixels[i].c, oPalette[k].c, iMethod, 1.0, 255.0, 1.0);
            if (d < dBest)
            {
                dBest = d;
                iBest = k;
            }
        }
        benchmark::DoNotOptimize(iBest);
        i = i + 1 == oPixels.size() ? 0 : i + 1;
    }
    vPerCall(rState, 16);
    vLabel(rState);
}

// The Screen 2 pair search: 8 pixels, each against both colours of each of the 120 pairs of 16 entries.
void BM_Screen2Block(benchmark::State &rState)
{
    const int iMethod = (int)rState.range(0);
    const std::vector<Colour> oPixels = oPictureColours(256 * 212);
    const std::vector<Colour> oPalette = oRandomColours(16, 255, 4);
    size_t uiBlock = 0;
    for (auto _ : rState)
    {
        double dBest = HUGE_VAL;
        for (int a = 0; a < 16; a++)
            for (int b = a + 1; b < 16; b++)
            {
                double dSum = 0.0;
                for (int k = 0; k < 8; k++)
                {
                    const unsigned char *p = oPixels[uiBlock * 8 + k].c;
                    const double di = dColorDelta(p, oPalette[a].c, iMethod, 1.0, 255.0, 1.0);
                    const double dj = dColorDelta(p, oPalette[b].c, iMethod, 1.0, 255.0, 1.0);
                    dSum += dj <= di ? dj : di;
                }
                dBest = dSum < dBest ? dSum : dBest;
            }
        benchmark::DoNotOptimize(dBest);
        uiBlock = (uiBlock + 1) % (oPixels.size() / 8);
    }
    vPerCall(rState, 120 * 16);
    vLabel(rState);
}

// Histogram cells (3-bit levels) against 16 entries with an exponent: the palette refinement pattern.
void BM_LevelsWithExponent(benchmark::State &rState)
{
    const int iMethod = (int)rState.range(0);
    const std::vector<Colour> oPalette = oRandomColours(16, 7, 5);
    int iCell = 0;
    for (auto _ : rState)
    {
        const unsigned char aCell[3] = {(unsigned char)(iCell >> 6), (unsigned char)((iCell >> 3) & 7),
                                        (unsigned char)(iCell & 7)};
        double dSum = 0.0;
        for (int k = 0; k < 16; k++)
            dSum += dColorDelta(aCell, oPalette[k].c, iMethod, 1.5, 7.0, 1.0);
        benchmark::DoNotOptimize(dSum);
        iCell = (iCell + 1) & 511;
    }
    vPerCall(rState, 16);
    vLabel(rState);
}

// The direct formulas, every conversion redone on each call: what the tables and caches save.
void BM_DirectFormulas(benchmark::State &rState)
{
    const int iMethod = (int)rState.range(0);
    const std::vector<Colour> oPixels = oPictureColours(256 * 212);
    const std::vector<Colour> oPalette = oRandomColours(16, 255, 3);
    const double s = 1.0 / 255.0;
    size_t i = 0;
    int k = 0;
    for (auto _ : rState)
    {
        const unsigned char *a = oPixels[i].c, *b = oPalette[k].c;
        const double r1 = a[0] * s, g1 = a[1] * s, b1 = a[2] * s, r2 = b[0] * s, g2 = b[1] * s, b2 = b[2] * s;
        double d = 0.0, x1, y1, z1, x2, y2, z2;
        switch (iMethod)
        {
        case 1:
            vRGBToXYZ(r1, g1, b1, &x1, &y1, &z1);
            vRGBToXYZ(r2, g2, b2, &x2, &y2, &z2);
            d = (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2);
            break;
        case 2:
            vRGBToLab(r1, g1, b1, &x1, &y1, &z1);
            vRGBToLab(r2, g2, b2, &x2, &y2, &z2);
            d = (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2);
            break;
        case 3:
            d = dCIEDE2000FromRGB(r1, g1, b1, r2, g2, b2);
            break;
        case 5:
            d = dOklabDelta(r1, g1, b1, r2, g2, b2);
            break;
        default:
            d = (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
            break;
        }
        benchmark::DoNotOptimize(d);
        if (++k == 16)
        {
            k = 0;
            i = i + 1 == oPixels.size() ? 0 : i + 1;
        }
    }
    vPerCall(rState, 1);
    vLabel(rState);
}

// The CIEDE2000 formula alone, from L*a*b*.
void BM_CIEDE2000FromLab(benchmark::State &rState)
{
    std::mt19937 oRandom(9);
    std::uniform_real_distribution<double> oL(0.0, 100.0), oAB(-100.0, 100.0);
    std::vector<double> o(6 * 4096);
    for (double &d : o)
        d = (&d - o.data()) % 3 == 0 ? oL(oRandom) : oAB(oRandom);
    size_t i = 0;
    for (auto _ : rState)
    {
        const double *p = &o[6 * i];
        benchmark::DoNotOptimize(dCIEDE2000FromLab(p[0], p[1], p[2], p[3], p[4], p[5]));
        i = (i + 1) & 4095;
    }
    vPerCall(rState, 1);
}

} // namespace

BENCHMARK(BM_RandomPairs)->DenseRange(0, 5);
BENCHMARK(BM_NearestOf16)->DenseRange(0, 5);
BENCHMARK(BM_Screen2Block)->DenseRange(0, 5);
BENCHMARK(BM_LevelsWithExponent)->DenseRange(0, 5);
BENCHMARK(BM_DirectFormulas)->DenseRange(0, 5);
BENCHMARK(BM_CIEDE2000FromLab);
