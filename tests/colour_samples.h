#ifndef ZUV_TESTS_COLOUR_SAMPLES_H
#define ZUV_TESTS_COLOUR_SAMPLES_H

// Colours for the tests that measure many candidates against many pixels: the colours the YJK table
// shows, and pixels of the kinds where rounding and the CIEDE2000 terms matter most.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

typedef std::array<unsigned char, 3> SampleRgb;

// Every colour a table entry can show: the 32768 combinations of 5-bit levels, each shown as (c*255+15)/31.
inline std::vector<SampleRgb> oLevelColours()
{
    std::vector<SampleRgb> o;
    for (int c = 0; c < 32768; c++)
    {
        auto v = [](int l) { return (unsigned char)((l * 255 + 15) / 31); };
        o.push_back({v(c >> 10), v((c >> 5) & 31), v(c & 31)});
    }
    return o;
}

// Pixels to measure the table's colours against: random colours, greys, saturated and bluish colours (the
// CIEDE2000 rotation term matters for blue) and colours within a few steps of a table colour, where
// rounding matters most.
inline std::vector<SampleRgb> oProbePixels(int iCount, uint32_t uiSeed)
{
    std::mt19937 oRandom(uiSeed);
    std::uniform_int_distribution<int> oByte(0, 255), oLevel(0, 31), oStep(-3, 3), oKind(0, 4);
    std::vector<SampleRgb> o = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {0, 0, 255}};
    auto clamp = [](int v) { return (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    while ((int)o.size() < iCount)
    {
        SampleRgb a;
        switch (oKind(oRandom))
        {
        case 0:
            a = {clamp(oByte(oRandom)), clamp(oByte(oRandom)), clamp(oByte(oRandom))};
            break;
        case 1:
        {
            const int g = oByte(oRandom);
            a = {clamp(g + oStep(oRandom)), clamp(g + oStep(oRandom)), clamp(g + oStep(oRandom))};
            break;
        }
        case 2:
            a = {clamp(oByte(oRandom) / 4), clamp(oByte(oRandom) / 3), clamp(128 + oByte(oRandom) / 2)};
            break;
        case 3:
            a = {clamp(oByte(oRandom) < 128 ? 0 : 255), clamp(oByte(oRandom)), clamp(oByte(oRandom) < 128 ? 0 : 255)};
            break;
        default:
            for (int c = 0; c < 3; c++)
                a[c] = clamp((oLevel(oRandom) * 255 + 15) / 31 + oStep(oRandom));
            break;
        }
        o.push_back(a);
    }
    return o;
}

#endif
