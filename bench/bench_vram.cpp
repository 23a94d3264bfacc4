// The screen decoders on VRAM full of pseudo-random bytes: what reading a screen dump costs after the
// file is loaded. Arguments: interlaced, and for YJK the chroma filter (0 none, 1 linear, 3 Lanczos3).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "zuv/image.h"
#include "zuv/vram.h"

namespace
{

void vFillRandom(VramImage &rVram)
{
    uint32_t uiSeed = 2463534242u;
    for (int i = 0; i < g_iVramSize; i++)
    {
        uiSeed ^= uiSeed << 13;
        uiSeed ^= uiSeed >> 17;
        uiSeed ^= uiSeed << 5;
        rVram.m_pVram[i] = (unsigned char)uiSeed;
    }
}

void BM_DecodeScreen12(benchmark::State &rState)
{
    VramImage oVram;
    vFillRandom(oVram);
    for (auto _ : rState)
    {
        std::unique_ptr<Image> p(oVram.poDecodeScreen12(rState.range(0) != 0, (int)rState.range(1), false));
        benchmark::DoNotOptimize(p->m_pPixels);
    }
}
BENCHMARK(BM_DecodeScreen12)->Args({0, 0})->Args({0, 1})->Args({0, 3})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_DecodeScreen8(benchmark::State &rState)
{
    VramImage oVram;
    vFillRandom(oVram);
    for (auto _ : rState)
    {
        std::unique_ptr<Image> p(oVram.poDecodeScreen8(rState.range(0) != 0, false));
        benchmark::DoNotOptimize(p->m_pPixels);
    }
}
BENCHMARK(BM_DecodeScreen8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeScreen5(benchmark::State &rState)
{
    VramImage oVram;
    vFillRandom(oVram);
    for (auto _ : rState)
    {
        std::unique_ptr<Image> p(oVram.poDecodeScreen5(rState.range(0) != 0, false));
        benchmark::DoNotOptimize(p->m_pPixels);
    }
}
BENCHMARK(BM_DecodeScreen5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
