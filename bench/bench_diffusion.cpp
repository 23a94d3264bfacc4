/*
 * Times ErrorDiffuser the way encoders drive it: vApplyError before a pixel's colour is chosen,
 * vDiffuse after, and vNextLine at the end of each row. One benchmark runs a full pass over random
 * pixels at diffusion factor 0 or 1; the other wraps every eight-pixel block in vSaveState and
 * vRestoreState. A new diffuser is made on each iteration, so no error carries from one pass to
 * the next. Items processed counts pixels.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zuv/diffusion.h"

namespace
{

// One full pass over a 256 x 212 picture as an encoder drives it, choosing the nearest 3-bit level.
void BM_DiffusionPass(benchmark::State &rState)
{
    const int iWidth = 256, iHeight = 212;
    // The integer argument is a percentage: 100 gives 1.0 and 0 gives 0.0.
    const double dFactor = rState.range(0) / 100.0;
    std::vector<unsigned char> oPixels((size_t)iWidth * iHeight * 4);
    uint32_t uiSeed = 7;
    for (unsigned char &uc : oPixels)
    {
        // Linear congruential step with a fixed seed, so the same bytes, alpha included, are built
        // before timing on every run; the top byte is taken.
        uiSeed = uiSeed * 1664525u + 1013904223u;
        uc = (unsigned char)(uiSeed >> 24);
    }
    for (auto _ : rState)
    {
        ErrorDiffuser o(iWidth, iHeight, 53.0 / 48, dFactor);
        const unsigned char *p = oPixels.data();
        for (int y = 0; y < iHeight; y++)
        {
            for (int x = 0; x < iWidth; x++, p += 4)
            {
                unsigned char aPixel[4] = {p[0], p[1], p[2], p[3]};
                o.vApplyError(x, aPixel);
                unsigned char aChosen[4];
                for (int c = 0; c < 3; c++)
                {
                    // Rounds to the nearest of eight levels and back to a byte: 200 gives (1400 +
                    // 127) / 255 = 5, then (5 * 255 + 3) / 7 = 182.
                    const int iLevel = (aPixel[c] * 7 + 127) / 255;
                    aChosen[c] = (unsigned char)((iLevel * 255 + 3) / 7);
                }
                o.vDiffuse(x, aPixel, aChosen);
            }
            o.vNextLine();
        }
        benchmark::DoNotOptimize(o.oGetStats());
    }
    rState.SetItemsProcessed(rState.iterations() * iWidth * iHeight);
}

// The Screen 2 pattern: save, eight-pixel trial, restore, for every block.
void BM_DiffusionTrials(benchmark::State &rState)
{
    const int iWidth = 256, iHeight = 212;
    for (auto _ : rState)
    {
        ErrorDiffuser o(iWidth, iHeight, 53.0 / 48, 1.0);
        for (int y = 0; y < iHeight; y++)
        {
            for (int x0 = 0; x0 < iWidth; x0 += 8)
            {
                // Each block is bracketed by vSaveState and vRestoreState at the same x0, in that
                // order, so every trial is undone before the next block.
                o.vSaveState(x0);
                for (int x = x0; x < x0 + 8; x++)
                {
                    unsigned char aPixel[4] = {(unsigned char)(x * 3), (unsigned char)y, 128, 255};
                    // A fixed chosen colour, so the loop costs only the diffuser calls.
                    const unsigned char aChosen[4] = {0, 255, 128, 0};
                    o.vApplyError(x, aPixel);
                    o.vDiffuse(x, aPixel, aChosen);
                }
                o.vRestoreState(x0);
            }
            o.vNextLine();
        }
        benchmark::DoNotOptimize(o.oGetStats());
    }
    rState.SetItemsProcessed(rState.iterations() * iWidth * iHeight);
}

} // namespace

BENCHMARK(BM_DiffusionPass)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffusionTrials)->Unit(benchmark::kMicrosecond);
