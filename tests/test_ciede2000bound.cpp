#include "zuv/ciede2000bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zuv/colordelta.h"
#include "zuv/yjk.h"

#include "colour_samples.h"

namespace
{

typedef std::array<unsigned char, 3> Rgb;

// The 256 Screen 8 colours, the 512 MSX palette colours, greys, primaries, their near neighbours, and
// random colours: pairs of all of these are what the searches measure.
std::vector<Rgb> oColours(int iRandom, uint32_t uiSeed)
{
    std::vector<Rgb> o;
    const int aiBlue[4] = {0, 73, 146, 255};
    for (int r = 0; r < 8; r++)
        for (int g = 0; g < 8; g++)
        {
            for (int b : aiBlue)
                o.push_back({(unsigned char)((r * 255 + 3) / 7), (unsigned char)((g * 255 + 3) / 7), (unsigned char)b});
            for (int b = 0; b < 8; b += 3)
                o.push_back({(unsigned char)((r * 255 + 3) / 7), (unsigned char)((g * 255 + 3) / 7),
                             (unsigned char)((b * 255 + 3) / 7)});
        }
    for (int v : {0, 1, 2, 17, 128, 254, 255})
    {
        o.push_back({(unsigned char)v, (unsigned char)v, (unsigned char)v});
        o.push_back({(unsigned char)v, 0, 0});
        o.push_back({0, (unsigned char)v, 0});
        o.push_back({0, 0, (unsigned char)v});
        o.push_back({(unsigned char)v, (unsigned char)(v ^ 1), (unsigned char)v});
    }
    uint32_t s = uiSeed;
    for (int i = 0; i < iRandom; i++)
    {
        Rgb a;
        for (int c = 0; c < 3; c++)
        {
            s = s * 1664525u + 1013904223u;
            a[c] = (unsigned char)(s >> 24);
        }
        o.push_back(a);
    }
    return o;
}

Ciede2000Colour oColourOf(const Rgb &rRgb)
{
    DeltaCoordinates oLab;
    vGetDeltaCoordinates(rRgb.data(), DELTA_CIEDE2000, 255.0, &oLab);
    Ciede2000Colour o;
    vGetCiede2000Colour(oLab, &o);
    return o;
}

inline bool bSameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The colour of YJK table entry (J, K, Y).
inline const unsigned char *pucTable(int J, int K, int Y) { return g_aYJKTable[((J + 32) * 64 + (K + 32)) * 32 + Y]; }

inline double dHueOf(const DeltaCoordinates &r) { return dCIEDE2000Hue(r.m_ad[2], r.m_ad[1]); }

} // namespace

// Over many pairs in both orders: the lightness, tabulated, quick and close bounds never exceed the
// delta, every step of a pair holds the delta within its bounds, the last step is the delta itself, and
// the bounds are not trivially loose.
TEST(Ciede2000Bound, EveryStepHoldsTheDelta)
{
    const std::vector<Rgb> o = oColours(300, 11);
    std::vector<Ciede2000Colour> oLab;
    for (const Rgb &r : o)
        oLab.push_back(oColourOf(r));
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    long lPairs = 0, lOutside = 0, lNarrow = 0, lFarFromBlue = 0, lAngles = 0, lTight = 0;
    double dTableRatio = 0.0;
    for (size_t i = 0; i < o.size(); i++)
        for (size_t j = i % 3; j < o.size(); j += 3)
        {
            const double d = dColorDelta(o[i].data(), o[j].data(), DELTA_CIEDE2000, 1.0, 255.0, 0.0);
            const Ciede2000Colour &a = oLab[i], &b = oLab[j];
            lPairs++;
            lOutside += rTables.dBound(a, b) > d;
            lOutside += dCiede2000LightnessBound(a.m_oLab.m_ad[0] - b.m_oLab.m_ad[0]) > d;
            lOutside += rTables.dQuickBound(a.m_oLab, b.m_oLab) > d;
            lOutside += rTables.dCloseBound(a.m_oLab, dHueOf(a.m_oLab), b.m_oLab, dHueOf(b.m_oLab)) > d;
            lFarFromBlue += rTables.dRotationSine(a, b) < 0.01;
            if (d > 1.0)
                dTableRatio += rTables.dBound(a, b) / d;
            Ciede2000Pair oPair;
            oPair.vStart(a, b, rTables);
            for (int iStep = oPair.iStep();; iStep = oPair.iStep())
            {
                if (oPair.dLow() > d || oPair.dHigh() < d)
                {
                    lOutside++;
                    ADD_FAILURE() << "step " << iStep << ": " << oPair.dLow() << " .. " << oPair.dHigh() << " misses "
                                  << d << " for " << (int)o[i][0] << "," << (int)o[i][1] << "," << (int)o[i][2]
                                  << " / " << (int)o[j][0] << "," << (int)o[j][1] << "," << (int)o[j][2];
                }
                if (iStep == 2)
                    lNarrow += oPair.dHigh() - oPair.dLow() <= 1e-3 * (1.0 + d);
                if (iStep == 3)
                {
                    lAngles++;
                    lTight += oPair.dHigh() - oPair.dLow() <= 1e-6 * (1.0 + d);
                }
                if (iStep == 4)
                    break;
                oPair.vRefine();
                ASSERT_GT(oPair.iStep(), iStep);
            }
            ASSERT_TRUE(bSameBits(oPair.dLow(), d));
            ASSERT_TRUE(bSameBits(oPair.dHigh(), d));
        }
    EXPECT_EQ(lOutside, 0);
    EXPECT_GT(lPairs, 100000);
    // The hue arcs hold many pairs; the mean hue's step leaves most pairs within a thousandth, the
    // rotation angle's within a millionth.
    EXPECT_GT(lFarFromBlue, lPairs / 4);
    EXPECT_GT(lNarrow, lPairs / 2);
    EXPECT_GT(lAngles, lPairs / 10);
    EXPECT_GT(lTight, lAngles * 9 / 10);
    EXPECT_GT(dTableRatio / lPairs, 0.4);
}

// A comparison by bounds gives what comparing the deltas gives, equal deltas included.
TEST(Ciede2000Bound, BelowComparesTheDeltas)
{
    const std::vector<Rgb> o = oColours(200, 23);
    std::vector<Ciede2000Colour> oLab;
    for (const Rgb &r : o)
        oLab.push_back(oColourOf(r));
    int iWrong = 0, iEqual = 0, iBelow = 0;
    for (size_t p = 0; p < o.size(); p += 7)
        for (size_t i = 0; i < o.size(); i += 5)
            for (size_t j = i % 4; j < o.size(); j += 29)
            {
                const double di = dColorDelta(o[i].data(), o[p].data(), DELTA_CIEDE2000, 1.0, 255.0, 0.0);
                const double dj = dColorDelta(o[j].data(), o[p].data(), DELTA_CIEDE2000, 1.0, 255.0, 0.0);
                Ciede2000Pair oI, oJ;
                oI.vStart(oLab[i], oLab[p], oCiede2000BoundTables());
                oJ.vStart(oLab[j], oLab[p], oCiede2000BoundTables());
                const bool bBelow = oI.bBelow(oJ);
                iWrong += bBelow != (di < dj);
                iEqual += di == dj;
                iBelow += bBelow;
            }
    EXPECT_EQ(iWrong, 0);
    EXPECT_GT(iEqual, 100); // a colour against itself, among others
    EXPECT_GT(iBelow, 1000);
}

// The bounds of one colour against many never lie above the delta, for every colour the YJK table shows
// (candidate first, as its searches measure) against many pixels; and they are close enough to be worth
// having.
TEST(Ciede2000Bound, OneSidedBoundsNeverAboveTheDelta)
{
    vInitYJKTable();
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    const auto oCandidates = oLevelColours();
    const auto oPixels = oProbePixels(40, 11);
    long iAbove = 0, iPairs = 0;
    double adRatioSum[2] = {0.0, 0.0};
    for (const auto &p : oPixels)
    {
        DeltaCoordinates oPixel;
        vGetDeltaCoordinates(p.data(), DELTA_CIEDE2000, 255.0, &oPixel);
        const double dPixelHue = dHueOf(oPixel);
        for (size_t c = 0; c < oCandidates.size(); c++)
        {
            DeltaCoordinates oCandidate;
            vGetDeltaCoordinates(oCandidates[c].data(), DELTA_CIEDE2000, 255.0, &oCandidate);
            const double d = dColorDelta(oCandidates[c].data(), p.data(), DELTA_CIEDE2000, 1.0, 255.0, 1.0);
            const double dQuick = rTables.dQuickBound(oCandidate, oPixel);
            const double dClose = rTables.dCloseBound(oCandidate, dHueOf(oCandidate), oPixel, dPixelHue);
            iAbove += dQuick > d || dClose > d;
            if (d > 1.0)
            {
                adRatioSum[0] += dQuick / d;
                adRatioSum[1] += dClose / d;
                iPairs++;
            }
        }
    }
    EXPECT_EQ(iAbove, 0);
    // The box bound of the table colours of a chroma and a run of eight Ys (every one or every other Y)
    // lies below each of their deltas.
    long iBoxAbove = 0, iBoxUseful = 0;
    for (int J = -32; J < 32; J += 3)
        for (int K = -32; K < 32; K += 3)
            for (int iStep = 1; iStep <= 2; iStep++)
                for (int iFirst = 0; iFirst < 32; iFirst += 8)
                {
                    DeltaCoordinates oLow, oHigh;
                    for (int c = 0; c < 4; c++)
                        oLow.m_ad[c] = HUGE_VAL, oHigh.m_ad[c] = -HUGE_VAL;
                    for (int Y = iFirst; Y < iFirst + 8; Y += iStep)
                    {
                        DeltaCoordinates o;
                        vGetDeltaCoordinates(pucTable(J, K, Y), DELTA_CIEDE2000, 255.0, &o);
                        for (int c = 0; c < 4; c++)
                            oLow.m_ad[c] = std::min(oLow.m_ad[c], o.m_ad[c]),
                            oHigh.m_ad[c] = std::max(oHigh.m_ad[c], o.m_ad[c]);
                    }
                    for (size_t k = 0; k < oPixels.size(); k += 4)
                    {
                        DeltaCoordinates oPixel;
                        vGetDeltaCoordinates(oPixels[k].data(), DELTA_CIEDE2000, 255.0, &oPixel);
                        const double dBound = rTables.dBoxBound(oLow, oHigh, oPixel);
                        for (int Y = iFirst; Y < iFirst + 8; Y += iStep)
                            iBoxAbove += dBound > dColorDelta(pucTable(J, K, Y), oPixels[k].data(), DELTA_CIEDE2000,
                                                              1.0, 255.0, 1.0);
                        iBoxUseful += dBound > 1.0;
                    }
                }
    EXPECT_EQ(iBoxAbove, 0);
    EXPECT_GT(iBoxUseful, 1000);
    EXPECT_GT(adRatioSum[0] / (double)iPairs, 0.35);
    EXPECT_GT(adRatioSum[1] / (double)iPairs, 0.75);
}

// The bounds of one colour against many never exceed the delta of colours and their close neighbours, in
// either order (the Screen 2 pairs measure pixel first, the YJK searches candidate first).
TEST(Ciede2000Bound, NeverAboveTheDelta)
{
    std::vector<std::array<unsigned char, 3>> oColours = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128},
                                                        {0, 0, 255},   {10, 0, 240},    {255, 0, 0},
                                                        {0, 255, 0},   {250, 250, 0},   {40, 20, 200},
                                                        {129, 128, 128}, {1, 0, 0},     {0, 0, 1}};
    uint32_t s = 99;
    for (int i = 0; i < 600; i++)
    {
        std::array<unsigned char, 3> a;
        for (int c = 0; c < 3; c++)
        {
            s = s * 1664525u + 1013904223u;
            a[c] = (unsigned char)(s >> 24);
        }
        oColours.push_back(a);
        // A close neighbour, where rounding matters most.
        a[i % 3] = (unsigned char)(a[i % 3] ^ 1);
        oColours.push_back(a);
    }
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    int iViolations = 0;
    double dWorstRatio = 0.0;
    for (size_t i = 0; i < oColours.size(); i += 1)
        for (size_t j = i % 7; j < oColours.size(); j += 7)
        {
            DeltaCoordinates a, b;
            vGetDeltaCoordinates(oColours[i].data(), DELTA_CIEDE2000, 255.0, &a);
            vGetDeltaCoordinates(oColours[j].data(), DELTA_CIEDE2000, 255.0, &b);
            const double d = dColorDelta(oColours[i].data(), oColours[j].data(), 3, 1.0, 255.0, 1.0);
            const double l = rTables.dCloseBound(a, dHueOf(a), b, dHueOf(b)), q = rTables.dQuickBound(a, b);
            iViolations += l > d || q > d || rTables.dCloseBound(b, dHueOf(b), a, dHueOf(a)) > d ||
                           rTables.dQuickBound(b, a) > d;
            if (d > 1.0)
                dWorstRatio = std::max(dWorstRatio, l / d);
        }
    EXPECT_EQ(iViolations, 0);
    // And it is not trivially zero.
    EXPECT_GT(dWorstRatio, 0.5);
}

// The close bounds of both sides hold the delta between them: every MSX colour (the entries a palette
// can hold) against many pixels, pixel first as the Screen 2 pairs measure and the other way round, and
// random colours against their close neighbours. The lower side is the close bound itself, and the
// upper side is close enough to tell most pairs of entries apart.
TEST(Ciede2000Bound, CloseBoundsHoldTheDeltaBetweenThem)
{
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    std::vector<SampleRgb> oEntries;
    for (int c = 0; c < 512; c++)
    {
        auto v = [](int l) { return (unsigned char)((l * 255 + 3) / 7); };
        oEntries.push_back({v(c >> 6), v((c >> 3) & 7), v(c & 7)});
    }
    std::vector<SampleRgb> oPixels = oProbePixels(300, 23);
    for (size_t i = 0; i < 200; i++)
    {
        SampleRgb a = oPixels[i];
        a[i % 3] = (unsigned char)(a[i % 3] ^ 1);
        oPixels.push_back(a);
        oEntries.push_back(a); // a close neighbour among the colours measured against
    }
    long lOutside = 0, lNotSame = 0, lPairs = 0;
    double dRatioSum = 0.0;
    for (const SampleRgb &p : oPixels)
    {
        DeltaCoordinates oPixel;
        vGetDeltaCoordinates(p.data(), DELTA_CIEDE2000, 255.0, &oPixel);
        const double dPixelHue = dHueOf(oPixel);
        for (const SampleRgb &e : oEntries)
        {
            DeltaCoordinates oEntry;
            vGetDeltaCoordinates(e.data(), DELTA_CIEDE2000, 255.0, &oEntry);
            const double dEntryHue = dHueOf(oEntry);
            for (int iOrder = 0; iOrder < 2; iOrder++)
            {
                const bool bPixelFirst = iOrder == 0;
                const DeltaCoordinates &rA = bPixelFirst ? oPixel : oEntry, &rB = bPixelFirst ? oEntry : oPixel;
                const double dHueA = bPixelFirst ? dPixelHue : dEntryHue, dHueB = bPixelFirst ? dEntryHue : dPixelHue;
                const double d = bPixelFirst ? dColorDelta(p.data(), e.data(), DELTA_CIEDE2000, 1.0, 255.0, 1.0)
                                             : dColorDelta(e.data(), p.data(), DELTA_CIEDE2000, 1.0, 255.0, 1.0);
                double dLow, dHigh;
                rTables.vCloseBounds(rA, dHueA, rB, dHueB, dLow, dHigh);
                lNotSame += !bSameBits(dLow, rTables.dCloseBound(rA, dHueA, rB, dHueB));
                lOutside += dLow > d || dHigh < d;
                if (d > 1.0)
                {
                    dRatioSum += dHigh / d;
                    lPairs++;
                }
            }
        }
    }
    EXPECT_EQ(lOutside, 0);
    EXPECT_EQ(lNotSame, 0);
    EXPECT_GT(lPairs, 300000);
    EXPECT_LT(dRatioSum / (double)lPairs, 2.0);
}

// The box bound of the table colours of a tile of 4 x 4 or 8 x 8 chromas (J and K from -32 on) and a run of
// four Ys (every one or every other Y), which brute force passes over together, lies below the delta of each
// of them against many pixels (candidate first, as the searches measure), and lets many tiles go.
TEST(Ciede2000Bound, BoxBoundOfChromaTilesNeverAboveTheDelta)
{
    vInitYJKTable();
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    const auto oCandidates = oLevelColours();
    std::vector<DeltaCoordinates> oPoints(oCandidates.size());
    for (size_t c = 0; c < oCandidates.size(); c++)
        vGetDeltaCoordinates(oCandidates[c].data(), DELTA_CIEDE2000, 255.0, &oPoints[c]);
    int aiLevel[256];
    for (int l = 0; l < 32; l++)
        aiLevel[(l * 255 + 15) / 31] = l;
    auto iColour = [&](int J, int K, int Y) {
        const unsigned char *puc = pucTable(J, K, Y);
        return aiLevel[puc[0]] << 10 | aiLevel[puc[1]] << 5 | aiLevel[puc[2]];
    };
    const auto oPixels = oProbePixels(24, 77);
    long iAbove = 0, iUseful = 0, iBoxes = 0;
    for (const auto &p : oPixels)
    {
        DeltaCoordinates oPixel;
        vGetDeltaCoordinates(p.data(), DELTA_CIEDE2000, 255.0, &oPixel);
        std::vector<double> oDelta(oCandidates.size());
        for (size_t c = 0; c < oCandidates.size(); c++)
            oDelta[c] = dColorDelta(oCandidates[c].data(), p.data(), DELTA_CIEDE2000, 1.0, 255.0, 1.0);
        for (int T = 4; T <= 8; T += 4)
            for (int J0 = -32; J0 < 32; J0 += T)
                for (int K0 = -32; K0 < 32; K0 += T)
                    for (int iStep = 1; iStep <= 2; iStep++)
                        for (int Y0 = 0; Y0 < 32; Y0 += 4)
                        {
                            DeltaCoordinates oLow, oHigh;
                            for (int c = 0; c < 4; c++)
                                oLow.m_ad[c] = HUGE_VAL, oHigh.m_ad[c] = -HUGE_VAL;
                            double dSmallest = HUGE_VAL;
                            for (int J = J0; J < J0 + T; J++)
                                for (int K = K0; K < K0 + T; K++)
                                    for (int Y = Y0; Y < Y0 + 4; Y += iStep)
                                    {
                                        const int c = iColour(J, K, Y);
                                        for (int n = 0; n < 4; n++)
                                            oLow.m_ad[n] = std::min(oLow.m_ad[n], oPoints[c].m_ad[n]),
                                            oHigh.m_ad[n] = std::max(oHigh.m_ad[n], oPoints[c].m_ad[n]);
                                        dSmallest = std::min(dSmallest, oDelta[c]);
                                    }
                            const double dBound = rTables.dBoxBound(oLow, oHigh, oPixel);
                            iAbove += dBound > dSmallest;
                            iUseful += dBound > 10.0;
                            iBoxes++;
                        }
    }
    EXPECT_EQ(iAbove, 0);
    EXPECT_GT(iUseful, iBoxes / 2);
}

// A pair started with the largest rotation sine of any hue (1) holds the delta at every step, for every
// colour the YJK table shows (candidate first, as its searches measure) against many pixels.
TEST(Ciede2000Bound, PairOfEveryTableColourHoldsTheDelta)
{
    const auto oCandidates = oLevelColours();
    const auto oPixels = oProbePixels(10, 5);
    long lOutside = 0, lDecidedEarly = 0, lPairs = 0;
    for (const auto &p : oPixels)
    {
        DeltaCoordinates oPixel;
        vGetDeltaCoordinates(p.data(), DELTA_CIEDE2000, 255.0, &oPixel);
        for (const auto &c : oCandidates)
        {
            DeltaCoordinates oCandidate;
            vGetDeltaCoordinates(c.data(), DELTA_CIEDE2000, 255.0, &oCandidate);
            const double d = dColorDelta(c.data(), p.data(), DELTA_CIEDE2000, 1.0, 255.0, 1.0);
            Ciede2000Pair oPair;
            oPair.vStart(&oCandidate, &oPixel, 1.0);
            lPairs++;
            for (;;)
            {
                lOutside += oPair.dLow() > d || oPair.dHigh() < d;
                if (oPair.iStep() == 2)
                    lDecidedEarly += oPair.dHigh() - oPair.dLow() <= 1e-2 * (1.0 + d);
                if (oPair.iStep() == 4)
                    break;
                oPair.vRefine();
            }
            lOutside += !bSameBits(oPair.dLow(), d) || !bSameBits(oPair.dHigh(), d);
        }
    }
    EXPECT_EQ(lOutside, 0);
    EXPECT_GT(lDecidedEarly, lPairs / 2);
}

// The quick bounds of two candidates at once are the doubles of the quick bound of each: every colour the
// YJK table shows, in both lanes, against many pixels.
TEST(Ciede2000Bound, QuickBoundsInTwoLanesAreTheQuickBounds)
{
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    const auto oCandidates = oLevelColours();
    std::vector<DeltaCoordinates> oPoints(oCandidates.size());
    for (size_t c = 0; c < oCandidates.size(); c++)
        vGetDeltaCoordinates(oCandidates[c].data(), DELTA_CIEDE2000, 255.0, &oPoints[c]);
    long lDiffer = 0, lPairs = 0;
    for (const auto &p : oProbePixels(24, 3))
    {
        DeltaCoordinates oPixel;
        vGetDeltaCoordinates(p.data(), DELTA_CIEDE2000, 255.0, &oPixel);
        for (size_t c = 0; c < oPoints.size(); c++)
        {
            const DeltaCoordinates &rOther = oPoints[(c * 7919 + 1) % oPoints.size()];
            double d1, d2;
            rTables.vQuickBounds2(oPoints[c], rOther, oPixel, d1, d2);
            lDiffer += !bSameBits(d1, rTables.dQuickBound(oPoints[c], oPixel)) ||
                       !bSameBits(d2, rTables.dQuickBound(rOther, oPixel));
            lPairs++;
        }
    }
    EXPECT_EQ(lDiffer, 0);
    EXPECT_GT(lPairs, 700000);
}

// The tabulated bounds of two colours at once are the doubles of the tabulated bound of each: table
// colours in both lanes (pairs far apart and neighbours) against many pixels, with sines that bound
// nothing, sines at and between the tabulated ones, and sines of 0.
TEST(Ciede2000Bound, TabulatedBoundsInTwoLanesAreTheTabulatedBounds)
{
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    const auto oCandidates = oLevelColours();
    std::vector<Ciede2000Colour> oColours(oCandidates.size());
    for (size_t c = 0; c < oCandidates.size(); c++)
    {
        DeltaCoordinates oLab;
        vGetDeltaCoordinates(oCandidates[c].data(), DELTA_CIEDE2000, 255.0, &oLab);
        vGetCiede2000Colour(oLab, &oColours[c]);
    }
    const double adSines[5] = {HUGE_VAL, 0.8660255, 0.2457, 0.0034, 0.0};
    long lDiffer = 0, lPairs = 0;
    int iProbe = 0;
    for (const auto &p : oProbePixels(24, 5))
    {
        DeltaCoordinates oLab;
        vGetDeltaCoordinates(p.data(), DELTA_CIEDE2000, 255.0, &oLab);
        Ciede2000Colour oPixel;
        vGetCiede2000Colour(oLab, &oPixel);
        iProbe++;
        for (size_t c = 0; c < oColours.size(); c++)
        {
            const size_t o = (c & 1) ? (c + 1) % oColours.size() : (c * 7919 + 3) % oColours.size();
            const double dSine1 = adSines[(c + iProbe) % 5], dSine2 = adSines[(c / 5 + 2 * iProbe) % 5];
            double d1, d2;
            rTables.vBoundsWithSine2(oColours[c], oColours[o], oPixel, dSine1, dSine2, d1, d2);
            lDiffer += !bSameBits(d1, rTables.dBoundWithSine(oColours[c], oPixel, dSine1)) ||
                       !bSameBits(d2, rTables.dBoundWithSine(oColours[o], oPixel, dSine2));
            lPairs++;
        }
    }
    EXPECT_EQ(lDiffer, 0);
    EXPECT_GT(lPairs, 700000);
}

// The box bounds of two boxes at once are the doubles of the box bound of each: boxes of a few table
// colours each (some a single colour, some wide), against many pixels inside and outside them.
TEST(Ciede2000Bound, BoxBoundsInTwoLanesAreTheBoxBounds)
{
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    const auto oCandidates = oLevelColours();
    std::mt19937 oRandom(8);
    std::uniform_int_distribution<int> oColour(0, (int)oCandidates.size() - 1), oCount(1, 12);
    std::vector<std::array<DeltaCoordinates, 2>> oBoxes(2000);
    for (auto &r : oBoxes)
    {
        for (int c = 0; c < 4; c++)
            r[0].m_ad[c] = HUGE_VAL, r[1].m_ad[c] = -HUGE_VAL;
        for (int n = oCount(oRandom); n > 0; n--)
        {
            DeltaCoordinates o;
            vGetDeltaCoordinates(oCandidates[oColour(oRandom)].data(), DELTA_CIEDE2000, 255.0, &o);
            for (int c = 0; c < 4; c++)
                r[0].m_ad[c] = std::min(r[0].m_ad[c], o.m_ad[c]), r[1].m_ad[c] = std::max(r[1].m_ad[c], o.m_ad[c]);
        }
    }
    long lDiffer = 0, lPositive = 0;
    for (const auto &p : oProbePixels(100, 9))
    {
        DeltaCoordinates oPixel;
        vGetDeltaCoordinates(p.data(), DELTA_CIEDE2000, 255.0, &oPixel);
        for (size_t b = 0; b + 1 < oBoxes.size(); b++)
        {
            const auto &r1 = oBoxes[b], &r2 = oBoxes[(b * 31 + 1) % oBoxes.size()];
            double d1, d2;
            rTables.vBoxBounds2(r1[0], r1[1], r2[0], r2[1], oPixel, d1, d2);
            lDiffer += !bSameBits(d1, rTables.dBoxBound(r1[0], r1[1], oPixel)) ||
                       !bSameBits(d2, rTables.dBoxBound(r2[0], r2[1], oPixel));
            lPositive += d1 > 0.0;
        }
    }
    EXPECT_EQ(lDiffer, 0);
    EXPECT_GT(lPositive, 100000);
}

// The tabulated bound of coordinates with the rotation of the two colours' hue arcs, as the YJK area search
// takes it for every table colour against a pixel: never above the delta, candidate first (as the search
// measures) and the other way round, the very double of dBound, and tighter than the quick bound on the
// whole. Its two lanes are the very doubles of the single bound for any sines.
TEST(Ciede2000Bound, TabulatedBoundsOfCoordinatesHoldTheDelta)
{
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    const auto oCandidates = oLevelColours();
    std::vector<Ciede2000Colour> oColours(oCandidates.size());
    for (size_t c = 0; c < oCandidates.size(); c++)
        oColours[c] = oColourOf(oCandidates[c]);
    const double adSines[5] = {1.0, 0.8660255, 0.2457, 0.0034, 0.0};
    long lAbove = 0, lNotBound = 0, lLanesDiffer = 0, lPairs = 0;
    double dTabulatedSum = 0.0, dQuickSum = 0.0;
    int iProbe = 0;
    for (const auto &p : oProbePixels(40, 23))
    {
        const Ciede2000Colour oPixel = oColourOf(p);
        const DeltaCoordinates &rPixel = oPixel.m_oLab;
        iProbe++;
        for (size_t c = 0; c < oColours.size(); c++)
        {
            const DeltaCoordinates &rCandidate = oColours[c].m_oLab;
            const unsigned uArcs = oColours[c].m_uArcs;
            const double dBound = rTables.dBoundOfSine(rCandidate, rPixel, rTables.dArcsSine(uArcs, oPixel.m_uArcs));
            const double dReverse = rTables.dBoundOfSine(rPixel, rCandidate, rTables.dArcsSine(oPixel.m_uArcs, uArcs));
            const double d = dColorDelta(oCandidates[c].data(), p.data(), DELTA_CIEDE2000, 1.0, 255.0, 1.0);
            lAbove += dBound > d || dReverse > dColorDelta(p.data(), oCandidates[c].data(), DELTA_CIEDE2000, 1.0,
                                                           255.0, 1.0);
            lNotBound += !bSameBits(dBound, rTables.dBound(oColours[c], oPixel));
            if (d > 1.0)
            {
                dTabulatedSum += dBound / d;
                dQuickSum += rTables.dQuickBound(rCandidate, rPixel) / d;
                lPairs++;
            }
            const size_t o = (c * 7919 + 3) % oColours.size();
            const double dSine1 = adSines[(c + iProbe) % 5], dSine2 = adSines[(c / 5 + 2 * iProbe) % 5];
            double d1, d2;
            rTables.vBoundsOfSine2(rCandidate, oColours[o].m_oLab, rPixel, dSine1, dSine2, d1, d2);
            lLanesDiffer += !bSameBits(d1, rTables.dBoundOfSine(rCandidate, rPixel, dSine1)) ||
                            !bSameBits(d2, rTables.dBoundOfSine(oColours[o].m_oLab, rPixel, dSine2));
        }
    }
    EXPECT_EQ(lAbove, 0);
    EXPECT_EQ(lNotBound, 0);
    EXPECT_EQ(lLanesDiffer, 0);
    EXPECT_GT(lPairs, 1000000);
    EXPECT_GT(dTabulatedSum, 1.2 * dQuickSum);
}

namespace
{

// sin(2 theta) of the rotation term for two colours, from the published formula: the adjusted a*, the
// hues in degrees, their mean (the plain mean when they lie at most 180 apart, else half the sum with
// 360 added or taken away) and theta = 30 exp(-((mean - 275) / 25)^2).
double dReferenceRotationSine(const DeltaCoordinates &rA, const DeltaCoordinates &rB)
{
    const double *a = rA.m_ad, *b = rB.m_ad;
    const double dCm = 0.5 * (std::hypot(a[1], a[2]) + std::hypot(b[1], b[2]));
    const double dC7 = std::pow(dCm, 7.0);
    const double dG = 0.5 * (1.0 - std::sqrt(dC7 / (dC7 + std::pow(25.0, 7.0))));
    auto dHue = [dG](const double *p) {
        double h = std::atan2(p[2], p[1] * (1.0 + dG)) * 180.0 / M_PI;
        return h < 0.0 ? h + 360.0 : h;
    };
    const double h1 = dHue(a), h2 = dHue(b);
    double dMean = (h1 + h2) / 2.0;
    if (std::fabs(h1 - h2) > 180.0)
        dMean = h1 + h2 < 360.0 ? (h1 + h2 + 360.0) / 2.0 : (h1 + h2 - 360.0) / 2.0;
    const double dTheta = 30.0 * std::exp(-std::pow((dMean - 275.0) / 25.0, 2.0));
    return std::sin(2.0 * dTheta * M_PI / 180.0);
}

} // namespace

// The rotation's sines by hue never lie below the formula's, and the bound that takes them never above
// the delta: every Screen 8 and MSX palette colour against many pixels, in both orders, as dColorDelta
// measures them. The sines by hue must also make the bound tighter than the tabulated one on the whole.
TEST(Ciede2000Bound, RotationByHuesHoldsTheDelta)
{
    const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
    const Ciede2000HueSines &rSines = oCiede2000HueSines();
    const std::vector<Rgb> oCandidates = oColours(0, 1);
    std::vector<SampleRgb> oPixels = oProbePixels(400, 31);
    for (const Rgb &c : oColours(300, 47))
        oPixels.push_back(c);
    long lSineBelow = 0, lAbove = 0, lTighter = 0, lPairs = 0;
    double dGain = 0.0;
    for (const SampleRgb &p : oPixels)
    {
        Ciede2000Colour oPixel = oColourOf({p[0], p[1], p[2]});
        const int iPixelBin = Ciede2000HueSines::iBin(oPixel.m_oLab);
        for (const Rgb &c : oCandidates)
        {
            const Ciede2000Colour oCandidate = oColourOf(c);
            const int iBin = Ciede2000HueSines::iBin(oCandidate.m_oLab);
            const int iTurn = Ciede2000HueSines::iTurn(oCandidate.m_oLab.m_ad[3] + oPixel.m_oLab.m_ad[3]);
            const double dSine = rSines.pfRow(iTurn, iPixelBin)[iBin];
            EXPECT_EQ(dSine, rSines.pfRow(iTurn, iBin)[iPixelBin]);
            if (oCandidate.m_oLab.m_ad[3] > 1e-6 && oPixel.m_oLab.m_ad[3] > 1e-6)
                lSineBelow += dSine < dReferenceRotationSine(oCandidate.m_oLab, oPixel.m_oLab) * (1.0 - 1e-6);
            const double d1 = dColorDelta(c.data(), p.data(), DELTA_CIEDE2000, 1.0, 255.0, 1.0);
            const double d2 = dColorDelta(p.data(), c.data(), DELTA_CIEDE2000, 1.0, 255.0, 1.0);
            const double dBound = rTables.dBoundWithSine(oCandidate, oPixel, dSine);
            lAbove += dBound > d1 || rTables.dBoundWithSine(oPixel, oCandidate, dSine) > d2;
            const double dOld = rTables.dBound(oCandidate, oPixel);
            lTighter += dBound > dOld;
            if (d1 > 1.0)
                dGain += (dBound - dOld) / d1;
            lPairs++;
        }
    }
    EXPECT_EQ(lSineBelow, 0);
    EXPECT_EQ(lAbove, 0);
    EXPECT_GT(lTighter, lPairs / 2);
    EXPECT_GT(dGain / (double)lPairs, 0.1);
}

// The turn classes of the sines by hue: G of the mean chroma (the published formula) never exceeds the
// class's G, 0.5, 0.25, 0.1 or 0.03, for chroma sums up to 300, finely stepped around the thresholds.
TEST(Ciede2000Bound, TurnClassesHoldG)
{
    const double adG[Ciede2000HueSines::kTurns] = {0.5, 0.25, 0.1, 0.03};
    int iOver = 0, aiSeen[Ciede2000HueSines::kTurns] = {0, 0, 0, 0};
    for (int i = 0; i <= 300000; i++)
    {
        const double dSum = i * 0.001, dCm = dSum * 0.5;
        const double dC7 = std::pow(dCm, 7.0);
        const double dG = 0.5 * (1.0 - std::sqrt(dC7 / (dC7 + std::pow(25.0, 7.0))));
        const int t = Ciede2000HueSines::iTurn(dSum);
        ASSERT_TRUE(t >= 0 && t < Ciede2000HueSines::kTurns);
        iOver += dG > adG[t];
        aiSeen[t]++;
    }
    EXPECT_EQ(iOver, 0);
    for (int n : aiSeen)
        EXPECT_GT(n, 1000);
}

