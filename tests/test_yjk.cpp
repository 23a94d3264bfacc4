#include "zuv/colordelta.h"
#include "zuv/yjk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

inline unsigned char ucClampByte(int i) { return (unsigned char)std::min(255, std::max(0, i)); }

class YJK : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vInitYJKTable();
    }
};

struct Group
{
    unsigned char aPixels[16];
};

Group oRandomGroup(std::mt19937 &rRandom)
{
    // Mostly neighbouring colours, as in pictures, sometimes anything.
    std::uniform_int_distribution<int> oByte(0, 255), oNoise(-40, 40);
    Group o;
    const int aBase[3] = {oByte(rRandom), oByte(rRandom), oByte(rRandom)};
    const bool bWild = oByte(rRandom) < 64;
    for (int i = 0; i < 4; i++)
    {
        for (int c = 0; c < 3; c++)
        {
            // Some channels at a few fixed levels: equal colours and clamped channels make ties.
            static const int s_aLevels[6] = {0, 255, 128, 250, 5, 64};
            int v = bWild ? oByte(rRandom) : aBase[c] + oNoise(rRandom);
            if (oByte(rRandom) < 85)
                v = s_aLevels[oByte(rRandom) % 6];
            o.aPixels[4 * i + c] = (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        o.aPixels[4 * i + 3] = 255;
    }
    return o;
}

// The YJK model and its searches written out literally, one full candidate error at a time.
struct Candidate
{
    int Y[4], J, K;
};

const unsigned char *pucTable(int J, int K, int Y)
{
    return g_aYJKTable[((J + 32) * 64 + (K + 32)) * 32 + Y];
}

// How often the literal window search met equal deltas of one pixel and equal totals of two candidates.
struct TieCount
{
    long iPixel = 0, iTotal = 0;
};
TieCount g_oTies;

struct Reference
{
    const unsigned char *px;
    int iDeltaMethod;
    double dExponent, dWeight;

    double dPixel(int J, int K, int Y, int i) const
    {
        return dColorDelta(pucTable(J, K, Y), px + 4 * i, iDeltaMethod, dExponent, 255.0, dWeight);
    }
    double dError(const Candidate &c) const
    {
        return dPixel(c.J, c.K, c.Y[0], 0) + dPixel(c.J, c.K, c.Y[1], 1) + dPixel(c.J, c.K, c.Y[2], 2) +
               dPixel(c.J, c.K, c.Y[3], 3);
    }
};

Candidate oEstimate(const unsigned char *px, int iMethod, bool bEven)
{
    const int32_t(*m)[12] = iMethod == 0 ? g_aYJKStandardMatrix : g_aYJKLeastSquaresMatrix;
    int v[6];
    for (int r = 0; r < 6; r++)
    {
        int t = 0;
        for (int i = 0; i < 4; i++)
            for (int c = 0; c < 3; c++)
                t += m[r][3 * i + c] * px[4 * i + c];
        v[r] = ((t + 32768) / 65536 * 31 + 127) / 255;
    }
    Candidate o;
    for (int i = 0; i < 4; i++)
        o.Y[i] = std::min(31, std::max(0, v[i])) & (bEven ? ~1 : ~0);
    o.J = std::min(31, std::max(-32, v[4]));
    o.K = std::min(31, std::max(-32, v[5]));
    return o;
}

void vReferenceDescent(const Reference &r, int s, Candidate &c)
{
    double dBest = DBL_MAX;
    int *apCoordinate[6] = {&c.Y[0], &c.Y[1], &c.Y[2], &c.Y[3], &c.J, &c.K};
    bool bMoved = true;
    while (bMoved)
    {
        bMoved = false;
        for (int k = 0; k < 6; k++)
        {
            int &v = *apCoordinate[k];
            const int iStep = k < 4 ? s : 1, iLow = k < 4 ? 0 : -32, v0 = v;
            double dUp = DBL_MAX, dDown = DBL_MAX;
            if (v0 + iStep <= 31)
            {
                v = v0 + iStep;
                dUp = r.dError(c);
            }
            if (v0 - iStep >= iLow)
            {
                v = v0 - iStep;
                dDown = r.dError(c);
            }
            v = v0;
            if (dUp < dBest && dUp < dDown)
            {
                v = v0 + iStep;
                dBest = dUp;
                bMoved = true;
            }
            else if (dDown < dBest && dDown < dUp)
            {
                v = v0 - iStep;
                dBest = dDown;
                bMoved = true;
            }
        }
    }
}

void vReferenceWindow(const Reference &r, int s, int J0, int J1, int K0, int K1, const int *Y0, const int *Y1,
                      Candidate &c)
{
    double dBest = DBL_MAX;
    for (int J = J0; J <= J1; J++)
        for (int K = K0; K <= K1; K++)
        {
            Candidate t{{0, 0, 0, 0}, J, K};
            double aBest[4];
            for (int i = 0; i < 4; i++)
            {
                t.Y[i] = Y0[i];
                aBest[i] = r.dPixel(J, K, Y0[i], i);
                for (int Y = Y0[i] + s; Y <= Y1[i]; Y += s)
                {
                    g_oTies.iPixel += r.dPixel(J, K, Y, i) == aBest[i];
                    if (r.dPixel(J, K, Y, i) < aBest[i])
                    {
                        aBest[i] = r.dPixel(J, K, Y, i);
                        t.Y[i] = Y;
                    }
                }
            }
            const double dTotal = aBest[0] + aBest[1] + aBest[2] + aBest[3];
            g_oTies.iTotal += dTotal == dBest;
            if (dTotal < dBest)
            {
                dBest = dTotal;
                c = t;
                if (dTotal == 0.0)
                    return;
            }
        }
}

Candidate oReference(const unsigned char *px, int iMethod, bool bEven, int iDeltaMethod, double dExponent,
                     double dWeight)
{
    const Reference r{px, iDeltaMethod, dExponent, dWeight};
    const int s = bEven ? 2 : 1;
    if (iMethod == 4)
    {
        Candidate c{{0, 0, 0, 0}, 0, 0};
        const int Y0[4] = {0, 0, 0, 0}, Y1[4] = {31, 31, 31, 31};
        vReferenceWindow(r, s, -32, 31, -32, 31, Y0, Y1, c);
        return c;
    }
    Candidate c = oEstimate(px, iMethod, bEven);
    if (iMethod == 2)
        vReferenceDescent(r, s, c);
    if (iMethod == 3)
    {
        int Y0[4], Y1[4];
        for (int i = 0; i < 4; i++)
        {
            Y0[i] = std::max(0, c.Y[i] - 2) & (bEven ? ~1 : ~0);
            Y1[i] = std::min(31, c.Y[i] + 2) & (bEven ? ~1 : ~0);
        }
        vReferenceWindow(r, s, std::max(-32, c.J - 3), std::min(31, c.J + 3), std::max(-32, c.K - 3),
                         std::min(31, c.K + 3), Y0, Y1, c);
    }
    return c;
}

void vExpectGroup(const unsigned char *pucBytes, const unsigned char *pucDisplayed, const Candidate &c)
{
    const unsigned char aBytes[4] = {(unsigned char)(c.Y[0] << 3 | (c.K & 7)),
                                     (unsigned char)(c.Y[1] << 3 | ((c.K >> 3) & 7)),
                                     (unsigned char)(c.Y[2] << 3 | (c.J & 7)),
                                     (unsigned char)(c.Y[3] << 3 | ((c.J >> 3) & 7))};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(pucBytes[i], aBytes[i]) << "byte " << i;
        EXPECT_EQ(std::memcmp(pucDisplayed + 4 * i, pucTable(c.J, c.K, c.Y[i]), 4), 0) << "pixel " << i;
    }
}

} // namespace

TEST_F(YJK, TableMatchesFormulaEverywhere)
{
    auto iLevel = [](double v) { return v < 0 ? 0 : (v > 31 ? 31 : (int)v); };
    auto iEight = [](int c) { return (int)std::lround(c * 255.0 / 31.0); };
    int iCount = 0;
    for (int J = -32; J < 32; J++)
        for (int K = -32; K < 32; K++)
            for (int Y = 0; Y < 32; Y++)
            {
                const unsigned char *e = g_aYJKTable[iCount++];
                ASSERT_EQ(e, g_pYJKTableCentre[J * 2048 + K * 32 + Y]);
                const int iExpected[4] = {iEight(iLevel(Y + J)), iEight(iLevel(Y + K)),
                                          iEight(iLevel(std::trunc((5 * Y - 2 * J - K + 2) / 4.0))), 255};
                for (int c = 0; c < 4; c++)
                    ASSERT_EQ(e[c], iExpected[c]) << J << " " << K << " " << Y << " channel " << c;
            }
    EXPECT_EQ(iCount, 64 * 64 * 32);
    const struct
    {
        int J, K, Y;
        unsigned char rgb[3];
    } aExamples[] = {{0, 0, 31, {255, 255, 255}}, {0, 0, 0, {0, 0, 0}}, {0, 0, 16, {132, 132, 165}},
                     {-32, -32, 0, {0, 0, 197}}};
    for (const auto &x : aExamples)
        EXPECT_EQ(std::memcmp(pucTable(x.J, x.K, x.Y), x.rgb, 3), 0);
}

TEST_F(YJK, WorkedStandardEstimates)
{
    const struct
    {
        unsigned char rgb[3];
        unsigned char aBytes[4];
        unsigned char aShown[3];
    } aCases[] = {
        {{128, 128, 128}, {0x72, 0x70, 0x72, 0x70}, {132, 132, 132}},
        {{255, 0, 0}, {0x41, 0x47, 0x47, 0x42}, {255, 8, 0}},
    };
    for (const auto &c : aCases)
    {
        unsigned char aPixels[16], aBytes[4], aShown[16];
        for (int i = 0; i < 4; i++)
        {
            std::memcpy(aPixels + 4 * i, c.rgb, 3);
            aPixels[4 * i + 3] = 255;
        }
        dRGBToYJK(aPixels, aBytes, aShown, RGB2YJK_STANDARD, 0, DELTA_RGB, 1.0, 1.0);
        EXPECT_EQ(std::memcmp(aBytes, c.aBytes, 4), 0);
        for (int i = 0; i < 4; i++)
        {
            EXPECT_EQ(std::memcmp(aShown + 4 * i, c.aShown, 3), 0);
            EXPECT_EQ(aShown[4 * i + 3], 255);
        }
    }
}

TEST_F(YJK, MatricesHoldTheirCoefficients)
{
    const int32_t aStandardY0[12] = {16384, 8192, 32768, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int32_t aLeastY2[12] = {-503, -2551, 2443, -503, -2551, 2443, 17893, 15845, 25438, -503, -2551, 2443};
    EXPECT_EQ(std::memcmp(g_aYJKStandardMatrix[0], aStandardY0, sizeof(aStandardY0)), 0);
    EXPECT_EQ(std::memcmp(g_aYJKLeastSquaresMatrix[2], aLeastY2, sizeof(aLeastY2)), 0);
    for (int i = 0; i < 4; i++)
    {
        const int32_t aJ[3] = {12288, -2048, -8192}, aK[3] = {-4096, 14336, -8192};
        for (int c = 0; c < 3; c++)
        {
            EXPECT_EQ(g_aYJKStandardMatrix[4][3 * i + c], aJ[c]);
            EXPECT_EQ(g_aYJKLeastSquaresMatrix[4][3 * i + c], aJ[c]);
            EXPECT_EQ(g_aYJKStandardMatrix[5][3 * i + c], aK[c]);
            EXPECT_EQ(g_aYJKLeastSquaresMatrix[5][3 * i + c], aK[c]);
        }
    }
}

// Colours that make equal deltas and equal totals: colours the table shows exactly (a total of 0 exists),
// near misses of them, saturated channels and four equal pixels.
Group oTieGroup(std::mt19937 &rRandom)
{
    std::uniform_int_distribution<int> oChroma(-32, 31), oY(0, 31), oKind(0, 3), oByte(0, 255), oChannel(0, 2);
    const int J = oChroma(rRandom), K = oChroma(rRandom), iKind = oKind(rRandom);
    Group o = oRandomGroup(rRandom);
    for (int i = 0; i < 4; i++)
    {
        unsigned char *p = o.aPixels + 4 * i;
        if (iKind <= 1)
            std::memcpy(p, pucTable(J, K, oY(rRandom)), 3);
        if (iKind == 1)
        {
            const int c = oChannel(rRandom);
            p[c] = (unsigned char)(p[c] < 128 ? p[c] + 1 + oByte(rRandom) % 3 : p[c] - 1 - oByte(rRandom) % 3);
        }
        if (iKind == 2)
            for (int c = 0; c < 3; c++)
                p[c] = oByte(rRandom) < 128 ? 0 : 255;
        if (iKind == 3)
            std::memcpy(p, o.aPixels, 3);
        p[3] = 255;
    }
    return o;
}

void vExpectLikeReference(const Group &g, int iMethod, bool bEven, int iDeltaMethod, double dExponent,
                          double dWeight)
{
    unsigned char aBytes[4], aShown[16];
    dRGBToYJK(g.aPixels, aBytes, aShown, iMethod, bEven ? 1 : 0, iDeltaMethod, dExponent, dWeight);
    SCOPED_TRACE(testing::Message() << "method " << iMethod << " delta " << iDeltaMethod << " exponent " << dExponent
                                    << " even " << bEven);
    vExpectGroup(aBytes, aShown, oReference(g.aPixels, iMethod, bEven, iDeltaMethod, dExponent, dWeight));
}

// The estimates of many groups, random and saturated, as the matrices give them row by row.
TEST_F(YJK, EstimatesAreTheMatrixProducts)
{
    std::mt19937 oRandom(606);
    for (int k = 0; k < 20000; k++)
    {
        Group g = k & 1 ? oTieGroup(oRandom) : oRandomGroup(oRandom);
        for (int iMethod = RGB2YJK_STANDARD; iMethod <= RGB2YJK_LEAST_SQUARES; iMethod++)
        {
            unsigned char aBytes[4], aShown[16];
            dRGBToYJK(g.aPixels, aBytes, aShown, iMethod, k & 2 ? 1 : 0, DELTA_RGB, 1.0, 1.0);
            const Candidate c = oEstimate(g.aPixels, iMethod, k & 2);
            const unsigned char aExpected[4] = {(unsigned char)(c.Y[0] << 3 | (c.K & 7)),
                                                (unsigned char)(c.Y[1] << 3 | ((c.K >> 3) & 7)),
                                                (unsigned char)(c.Y[2] << 3 | (c.J & 7)),
                                                (unsigned char)(c.Y[3] << 3 | ((c.J >> 3) & 7))};
            ASSERT_EQ(std::memcmp(aBytes, aExpected, 4), 0) << "group " << k << " method " << iMethod;
        }
    }
}

// Every method, even and free Y, several measures: the same group as the literal searches find.
TEST_F(YJK, SearchesMatchLiteralSearches)
{
    std::mt19937 oRandom(2024);
    for (int iMethod = 0; iMethod <= 2; iMethod++)
        for (int iDeltaMethod = 0; iDeltaMethod <= 5; iDeltaMethod++)
            for (int k = 0; k < 12; k++)
                vExpectLikeReference(k & 4 ? oTieGroup(oRandom) : oRandomGroup(oRandom), iMethod, k & 1,
                                     iDeltaMethod, (k & 2) ? 0.6 : 1.0, 1.5);
}

// The area search on many groups, random and tie-prone, with every measure (an unknown one too), with and
// without an exponent (0 makes every candidate tie), even and free Y.
TEST_F(YJK, AreaSearchMatchesLiteralSearch)
{
    std::mt19937 oRandom(4711);
    const double aExponent[] = {1.0, 0.6, 2.0, 0.0};
    g_oTies = TieCount();
    TieCount oTiesAtExponent1;
    for (int iDeltaMethod = 0; iDeltaMethod <= 6; iDeltaMethod++)
        for (double dExponent : aExponent)
            for (int iEven = 0; iEven < 2; iEven++)
            {
                const bool bCheap = iDeltaMethod == DELTA_RGB || iDeltaMethod == DELTA_TUK9918 || iDeltaMethod == 6;
                const int iGroups = iDeltaMethod == DELTA_RGB && dExponent == 1.0 ? 400 : (bCheap ? 60 : 12);
                const TieCount oBefore = g_oTies;
                for (int k = 0; k < iGroups; k++)
                    vExpectLikeReference(k & 1 ? oTieGroup(oRandom) : oRandomGroup(oRandom), RGB2YJK_AREA_SEARCH,
                                         iEven, iDeltaMethod, dExponent, iDeltaMethod == DELTA_TUK9918 ? 1.5 : 1.0);
                if (iDeltaMethod == DELTA_RGB && dExponent == 1.0)
                {
                    oTiesAtExponent1.iPixel += g_oTies.iPixel - oBefore.iPixel;
                    oTiesAtExponent1.iTotal += g_oTies.iTotal - oBefore.iTotal;
                }
            }
    // The groups did make ties, where a search that lets equal errors replace would go wrong.
    EXPECT_GT(oTiesAtExponent1.iPixel, 1000);
    EXPECT_GT(oTiesAtExponent1.iTotal, 50);
}

// Saturated and extreme colours put the RGB area window at the ends of the Y range and far out in J and K,
// where the searched sums and blue numerators reach their extremes: every result is the literal search's.
TEST_F(YJK, AreaSearchMatchesLiteralSearchAtExtremeColours)
{
    static const unsigned char s_aaColours[12][3] = {
        {0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {0, 255, 255},
        {255, 0, 255}, {255, 255, 0}, {4, 2, 250}, {250, 3, 6}, {3, 252, 251}, {251, 249, 2},
    };
    std::mt19937 oRandom(8080);
    std::uniform_int_distribution<int> oColour(0, 11), oNoise(-3, 3);
    int iYLow = 31, iYHigh = 0, iJLow = 31, iJHigh = -32, iKLow = 31, iKHigh = -32;
    for (int k = 0; k < 2000; k++)
    {
        Group g;
        const int iSame = k % 3 == 0 ? oColour(oRandom) : -1; // a third of the groups of one colour
        for (int i = 0; i < 4; i++)
        {
            const unsigned char *puc = s_aaColours[iSame >= 0 ? iSame : oColour(oRandom)];
            for (int c = 0; c < 3; c++)
                g.aPixels[4 * i + c] = ucClampByte(puc[c] + (k & 4 ? oNoise(oRandom) : 0));
            g.aPixels[4 * i + 3] = 255;
        }
        const bool bEven = k & 1;
        vExpectLikeReference(g, RGB2YJK_AREA_SEARCH, bEven, DELTA_RGB, 1.0, 1.0);
        const Candidate c = oEstimate(g.aPixels, RGB2YJK_LEAST_SQUARES, bEven);
        for (int i = 0; i < 4; i++)
        {
            iYLow = std::min(iYLow, c.Y[i]);
            iYHigh = std::max(iYHigh, c.Y[i]);
        }
        iJLow = std::min(iJLow, c.J);
        iJHigh = std::max(iJHigh, c.J);
        iKLow = std::min(iKLow, c.K);
        iKHigh = std::max(iKHigh, c.K);
    }
    // The estimates reached both ends of Y and the extremes of J and K that any group reaches: J 23 for red,
    // -18 for cyan; K 27 for green, -22 for magenta (each row's sum of weights times 4 x 255, rounded).
    EXPECT_EQ(iYLow, 0);
    EXPECT_EQ(iYHigh, 31);
    EXPECT_EQ(iJLow, -18);
    EXPECT_EQ(iJHigh, 23);
    EXPECT_EQ(iKLow, -22);
    EXPECT_EQ(iKHigh, 27);
}

// Brute force is long: a few groups with the cheap measures.
TEST_F(YJK, BruteForceMatchesLiteralSearch)
{
    std::mt19937 oRandom(99);
    const struct
    {
        int iDeltaMethod;
        double dExponent;
        int iGroups;
    } aCases[] = {{DELTA_RGB, 1.0, 24}, {DELTA_RGB, 0.6, 2},      {DELTA_TUK9918, 1.0, 2},
                  {DELTA_XYZ, 1.0, 2},  {DELTA_CIEDE2000, 1.0, 2}, {DELTA_OKLAB, 1.0, 1}};
    for (const auto &c : aCases)
        for (int k = 0; k < c.iGroups; k++)
        {
            Group g = k & 2 ? oTieGroup(oRandom) : oRandomGroup(oRandom);
            if (k == 4) // grey: the three channels' terms rise at the same Y
                for (int i = 0; i < 16; i++)
                    g.aPixels[i] = i % 4 == 3 ? 255 : 100;
            if (k == 6) // black and white: terms that rise from the first level or only at the last
                for (int i = 0; i < 16; i++)
                    g.aPixels[i] = i < 8 || i % 4 == 3 ? 255 : 0;
            vExpectLikeReference(g, RGB2YJK_BRUTE_FORCE, k & 1, c.iDeltaMethod, c.dExponent, 1.0);
        }
    // Groups whose result a search that trusted a term's fall or rise one Y too far, or a bound over too
    // short a stretch of Y, would miss.
    const struct
    {
        bool bEven;
        unsigned char aPixels[16];
    } aHard[] = {
        {true, {0, 32, 255, 255, 0, 32, 255, 255, 0, 32, 255, 255, 0, 32, 255, 255}},
        {false, {8, 118, 111, 255, 23, 113, 166, 255, 18, 146, 0, 255, 0, 133, 250, 255}},
        {false, {250, 124, 0, 255, 255, 5, 205, 255, 128, 141, 215, 255, 255, 131, 242, 255}},
        {false, {10, 245, 244, 255, 245, 201, 22, 255, 5, 250, 2, 255, 248, 12, 254, 255}},
        {false, {140, 0, 33, 255, 107, 0, 0, 255, 255, 41, 255, 255, 255, 66, 255, 255}},
    };
    for (const auto &h : aHard)
    {
        Group g;
        std::memcpy(g.aPixels, h.aPixels, sizeof(g.aPixels));
        vExpectLikeReference(g, RGB2YJK_BRUTE_FORCE, h.bEven, DELTA_RGB, 1.0, 1.0);
    }
}

// The CIEDE2000 area search measures a pixel's Ys in the order of their bounds and passes over those whose
// pair bounds show that they cannot replace the smallest delta found. Pixels halfway between the colours
// of two Ys of one chroma (where the two deltas nearly tie, and the first measured is often not the
// smallest), at or beside table colours, and random ones, even and free Y: every result is the literal
// search's.
TEST_F(YJK, AreaSearchCIEDE2000MatchesLiteralSearchBetweenYs)
{
    std::mt19937 oRandom(1999);
    std::uniform_int_distribution<int> oChroma(-32, 31), oY(0, 29), oNoise(-2, 2), oKind(0, 3);
    for (int k = 0; k < 400; k++)
    {
        const bool bEven = k & 1;
        const int s = bEven ? 2 : 1;
        Group g = oRandomGroup(oRandom);
        const int J = oChroma(oRandom), K = oChroma(oRandom);
        for (int i = 0; i < 4; i++)
        {
            const int iKind = oKind(oRandom);
            if (iKind == 3)
                continue; // random
            const int Y = oY(oRandom) & (bEven ? ~1 : ~0);
            const unsigned char *a = pucTable(J, K, Y), *b = pucTable(J, K, Y + s);
            for (int c = 0; c < 3; c++)
            {
                const int v = iKind == 0 ? (a[c] + b[c] + 1) / 2 : a[c];
                const int w = v + (iKind == 2 ? oNoise(oRandom) : 0);
                g.aPixels[4 * i + c] = ucClampByte(w);
            }
        }
        vExpectLikeReference(g, RGB2YJK_AREA_SEARCH, bEven, DELTA_CIEDE2000, 1.0, 1.0);
    }
}

// Brute force with CIEDE2000 passes over tiles of chromas whose bounds reach the limit, and stops working
// out a pixel's bounds once they show a candidate lost. Groups of every kind, even and free Y, and runs of
// groups that change one pixel at a time (as the encodings of a group with diffusion do, the bounds kept
// from one call serving the next): every result is the literal search's.
TEST_F(YJK, BruteForceCIEDE2000MatchesLiteralSearch)
{
    std::mt19937 oRandom(4242);
    std::uniform_int_distribution<int> oPixel(0, 3), oNoise(-9, 9);
    for (int k = 0; k < 6; k++)
    {
        Group g = k & 2 ? oTieGroup(oRandom) : oRandomGroup(oRandom);
        if (k == 4) // saturated: chromas at the ends of J and K
            for (int i = 0; i < 16; i++)
                g.aPixels[i] = i % 4 == 3 || (i * 7 + i / 4) % 3 == 0 ? 255 : (i % 5 == 0 ? 40 : 0);
        const bool bEven = k & 1;
        for (int iStep = 0; iStep < 3; iStep++)
        {
            vExpectLikeReference(g, RGB2YJK_BRUTE_FORCE, bEven, DELTA_CIEDE2000, 1.0, 1.0);
            unsigned char *p = g.aPixels + 4 * oPixel(oRandom);
            for (int c = 0; c < 3; c++)
                p[c] = ucClampByte(p[c] + oNoise(oRandom));
        }
    }
}

// Brute force with RGB passes over the Ks of a row, and the Ys of a candidate, at which a pixel has no delta
// below the limit. For pixels at the channel ends, at and beside the bytes of the levels, and random ones,
// and for limits at, just above and just below the pixel's own smallest deltas of many ranks: every Y of
// the step whose delta, by dColorDelta over every candidate, lies below the limit lies in the Ys of its
// (J, K), and its K in the span of its row.
TEST_F(YJK, BruteForceReachHoldsEveryCandidate)
{
    std::mt19937 oRandom(5150);
    std::uniform_int_distribution<int> oByte(0, 255), oLevel(0, 31), oOffset(-1, 1), oChroma(0, 63);
    auto ucNear = [&]() {
        switch (oByte(oRandom) % 4)
        {
        case 0:
            return (unsigned char)(oByte(oRandom) < 128 ? 0 : 255);
        case 1:
            return ucClampByte((oLevel(oRandom) * 255 + 15) / 31 + oOffset(oRandom));
        default:
            return (unsigned char)oByte(oRandom);
        }
    };
    const int kPixels = 24;
    long iInSpan = 0, iReached = 0;
    for (int k = 0; k < kPixels; k++)
    {
        const unsigned char aPixel[4] = {ucNear(), ucNear(), ucNear(), 255};
        SCOPED_TRACE(testing::Message() << "pixel " << (int)aPixel[0] << " " << (int)aPixel[1] << " "
                                        << (int)aPixel[2]);
        for (int s = 1; s <= 2; s++)
        {
            // Every delta, and the smallest over the Ys of the step at every (J, K).
            static double s_aaadDelta[64][64][32], s_aadMin[64][64];
            for (int J = -32; J < 32; J++)
                for (int K = -32; K < 32; K++)
                {
                    double d = DBL_MAX;
                    for (int Y = 0; Y < 32; Y += s)
                    {
                        double &r = s_aaadDelta[J + 32][K + 32][Y];
                        r = dColorDelta(pucTable(J, K, Y), aPixel, DELTA_RGB, 1.0, 255.0, 1.0);
                        d = std::min(d, r);
                    }
                    s_aadMin[J + 32][K + 32] = d;
                }
            // Limits by the rank of the smallest deltas: the small ones are those that a search meets.
            std::vector<double> oSorted(&s_aadMin[0][0], &s_aadMin[0][0] + 64 * 64);
            std::sort(oSorted.begin(), oSorted.end());
            std::vector<double> oLimits = {0.0, 1e-6, 3.5};
            for (int iRank : {0, 1, 3, 10, 30, 100, 300, 1000, 4095, oChroma(oRandom) * 64})
            {
                const double d = oSorted[iRank];
                oLimits.insert(oLimits.end(), {d, std::nextafter(d, HUGE_VAL), std::nextafter(d, 0.0)});
            }
            for (size_t n = 0; n < oLimits.size(); n++)
                for (int J = -32; J < 32; J++)
                {
                    const double dLimit = oLimits[n];
                    int iKLow, iKHigh, aiYFirst[64], aiYLast[64];
                    vGetYJKReach(aPixel, dLimit, s, J, &iKLow, &iKHigh, aiYFirst, aiYLast);
                    if (n >= 3 && n < 3 + 3 * 5) // ranks 0 to 30
                        iInSpan += std::max(0L, (long)std::min(iKHigh, 31) - std::max(iKLow, -32) + 1);
                    if (dLimit == 0.0)
                    {
                        EXPECT_GT(iKLow, iKHigh) << "no delta lies below 0";
                    }
                    for (int K = -32; K < 32; K++)
                    {
                        if (!(s_aadMin[J + 32][K + 32] < dLimit))
                            continue;
                        iReached++;
                        ASSERT_TRUE(K >= iKLow && K <= iKHigh) << "step " << s << " limit " << dLimit << " J " << J
                                                               << " K " << K << " span " << iKLow << ".." << iKHigh;
                        const int iYFirst = aiYFirst[K + 32], iYLast = aiYLast[K + 32];
                        for (int Y = 0; Y < 32; Y += s)
                            if (s_aaadDelta[J + 32][K + 32][Y] < dLimit)
                            {
                                ASSERT_TRUE(Y >= iYFirst && Y <= iYLast)
                                    << "step " << s << " limit " << dLimit << " J " << J << " K " << K << " Y " << Y
                                    << " Ys " << iYFirst << ".." << iYLast;
                            }
                    }
                }
        }
    }
    // The spans hold every K reached, and at the small limits they are far narrower than the rows.
    EXPECT_GT(iReached, 50000);
    EXPECT_LT(iInSpan, kPixels * 2 * 15 * 64 * 64 / 20);
}

// Brute force with RGB on groups whose best candidates lie at the ends of the channels, on the bytes of the
// levels or anywhere, even and free Y: every result is the literal search's.
TEST_F(YJK, BruteForceRGBMatchesLiteralSearch)
{
    std::mt19937 oRandom(1848);
    std::uniform_int_distribution<int> oByte(0, 255), oLevel(0, 31), oKind(0, 3);
    for (int k = 0; k < 32; k++)
    {
        Group g = k & 2 ? oTieGroup(oRandom) : oRandomGroup(oRandom);
        const int iKind = oKind(oRandom);
        for (int i = 0; i < 4; i++)
            for (int c = 0; c < 3; c++)
            {
                unsigned char &r = g.aPixels[4 * i + c];
                if (iKind == 1 && oByte(oRandom) < 128) // saturated channels
                    r = r < 128 ? (unsigned char)(oByte(oRandom) % 3) : (unsigned char)(255 - oByte(oRandom) % 3);
                if (iKind == 2 && oByte(oRandom) < 128) // a level's byte or its neighbour
                    r = (unsigned char)std::min(255, (oLevel(oRandom) * 255 + 15) / 31 + oByte(oRandom) % 2);
            }
        vExpectLikeReference(g, RGB2YJK_BRUTE_FORCE, k & 1, DELTA_RGB, 1.0, 1.0);
    }
}

// Groups in which candidates tie: a search that let equal errors replace or move would differ.
TEST_F(YJK, TiesKeepTheFirstCandidate)
{
    const struct
    {
        int iMethod;
        unsigned char aPixels[16];
    } aCases[] = {
        {RGB2YJK_AREA_SEARCH, {119, 64, 30, 133, 230, 35, 128, 64, 128, 85, 255, 179, 5, 5, 127, 108}},
        {RGB2YJK_GRADIENT_DESCENT, {0, 46, 5, 143, 64, 72, 104, 95, 5, 90, 28, 29, 18, 64, 64, 86}},
    };
    for (const auto &c : aCases)
    {
        unsigned char aBytes[4], aShown[16];
        dRGBToYJK(c.aPixels, aBytes, aShown, c.iMethod, 0, DELTA_RGB, 1.0, 1.0);
        vExpectGroup(aBytes, aShown, oReference(c.aPixels, c.iMethod, false, DELTA_RGB, 1.0, 1.0));
    }
}

// White, which the least-squares estimate (J 4, K 4, Y 27) shows exactly. The descent never measures its
// start: Y0 moves up to 28, which shows the same white (red and green clamp at 31, blue
// (140 - 8 - 4 + 2) / 4 clamps too), while 26 does not, and it does not move back, since that would not
// lower the error.
TEST_F(YJK, DescentFromAnExactStartMovesItsFirstCoordinate)
{
    unsigned char aPixels[16];
    std::memset(aPixels, 255, sizeof(aPixels));
    unsigned char aBytes[4], aShown[16];
    dRGBToYJK(aPixels, aBytes, aShown, RGB2YJK_LEAST_SQUARES, 0, DELTA_RGB, 1.0, 1.0);
    const unsigned char aEstimate[4] = {27 << 3 | 4, 27 << 3 | 0, 27 << 3 | 4, 27 << 3 | 0};
    EXPECT_EQ(std::memcmp(aBytes, aEstimate, 4), 0);
    EXPECT_EQ(std::memcmp(aShown, aPixels, 16), 0);
    dRGBToYJK(aPixels, aBytes, aShown, RGB2YJK_GRADIENT_DESCENT, 0, DELTA_RGB, 1.0, 1.0);
    const unsigned char aDescent[4] = {28 << 3 | 4, 27 << 3 | 0, 27 << 3 | 4, 27 << 3 | 0};
    EXPECT_EQ(std::memcmp(aBytes, aDescent, 4), 0);
    EXPECT_EQ(std::memcmp(aShown, aPixels, 16), 0);
}

TEST_F(YJK, EvenFlagKeepsEveryYEven)
{
    std::mt19937 oRandom(77);
    for (int iMethod = 0; iMethod <= 4; iMethod++)
        for (int k = 0; k < (iMethod == 4 ? 2 : 40); k++)
        {
            Group g = oRandomGroup(oRandom);
            if (k == 0) // white asks for Y 31
                std::memset(g.aPixels, 255, sizeof(g.aPixels));
            unsigned char aBytes[4], aShown[16];
            dRGBToYJK(g.aPixels, aBytes, aShown, iMethod, 1, DELTA_RGB, 1.0, 1.0);
            for (int i = 0; i < 4; i++)
            {
                EXPECT_EQ(aBytes[i] & 8, 0) << "method " << iMethod;
                EXPECT_LE(aBytes[i] >> 3, 30);
            }
        }
}

// Black pixels: the estimate (0, 0) is exact too, but the area search meets (J, K) = (0, -1) first and
// keeps it, since a later total of 0 is not strictly better.
TEST_F(YJK, AreaSearchKeepsFirstExactCandidate)
{
    unsigned char aPixels[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    unsigned char aBytes[4], aShown[16];
    dRGBToYJK(aPixels, aBytes, aShown, RGB2YJK_AREA_SEARCH, 0, DELTA_RGB, 1.0, 1.0);
    const unsigned char aExpected[4] = {7, 7, 0, 0}; // K = -1 sets the low bits of bytes 0 and 1
    EXPECT_EQ(std::memcmp(aBytes, aExpected, 4), 0);
    dRGBToYJK(aPixels, aBytes, aShown, RGB2YJK_STANDARD, 0, DELTA_RGB, 1.0, 1.0);
    const unsigned char aEstimate[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(aBytes, aEstimate, 4), 0);
}

TEST_F(YJK, AlphaPlaysNoPartAndHighMethodsActLikeLeastSquares)
{
    std::mt19937 oRandom(5);
    for (int k = 0; k < 20; k++)
    {
        Group g = oRandomGroup(oRandom);
        unsigned char aBytes[4], aShown[16], aBytes2[4], aShown2[16];
        dRGBToYJK(g.aPixels, aBytes, aShown, RGB2YJK_AREA_SEARCH, 0, DELTA_LAB, 1.0, 1.0);
        for (int i = 0; i < 4; i++)
            g.aPixels[4 * i + 3] = 0;
        dRGBToYJK(g.aPixels, aBytes2, aShown2, RGB2YJK_AREA_SEARCH, 0, DELTA_LAB, 1.0, 1.0);
        EXPECT_EQ(std::memcmp(aBytes, aBytes2, 4), 0);
        EXPECT_EQ(std::memcmp(aShown, aShown2, 16), 0);
        dRGBToYJK(g.aPixels, aBytes, aShown, RGB2YJK_LEAST_SQUARES, 1, DELTA_RGB, 1.0, 1.0);
        dRGBToYJK(g.aPixels, aBytes2, aShown2, 7, 1, DELTA_RGB, 1.0, 1.0);
        EXPECT_EQ(std::memcmp(aBytes, aBytes2, 4), 0);
    }
}

// Negative chroma in the packing: K = -1 puts 7 into bytes 0 and 1, J = -32 puts 0 into byte 2 and 4 into
// byte 3; re-choosing one pixel reads them back sign-extended and writes them again unchanged.
TEST_F(YJK, PackingOfNegativeChroma)
{
    const int J = -32, K = -1;
    unsigned char aBytes[4] = {3 << 3 | 7, 4 << 3 | 7, 5 << 3 | 0, 6 << 3 | 4};
    unsigned char aPixels[16] = {};
    std::memcpy(aPixels + 8, pucTable(J, K, 20), 4);
    unsigned char aShown[16];
    std::memset(aShown, 0xAA, sizeof(aShown));
    const double d = dRGBToYJKWithPalette(aPixels, aBytes, aShown, nullptr, 0, 2, 1.0, DELTA_RGB);
    EXPECT_EQ(d, 0.0);
    const unsigned char aExpected[4] = {3 << 3 | 7, 4 << 3 | 7, 20 << 3 | 0, 6 << 3 | 4};
    EXPECT_EQ(std::memcmp(aBytes, aExpected, 4), 0);
    EXPECT_EQ(std::memcmp(aShown + 8, pucTable(J, K, 20), 4), 0);
    EXPECT_EQ(aShown[0], 0xAA); // only the chosen pixel's colour is written
    EXPECT_EQ(aShown[12], 0xAA);
}

TEST_F(YJK, OnePixelWithPalette)
{
    unsigned char aPalette[16][4] = {};
    const unsigned char aOdd[4] = {1, 2, 3, 9}; // no YJK colour has components 1, 2, 3
    std::memcpy(aPalette[5], aOdd, 4);
    std::memcpy(aPalette[6], aOdd, 4); // a later equal entry loses the tie
    unsigned char aPixels[16] = {};
    std::memcpy(aPixels + 4, aOdd, 3);
    unsigned char aBytes[4] = {0x10 | 2, 0x18 | 0, 0x20 | 1, 0x28 | 0};
    unsigned char aShown[16] = {};
    EXPECT_EQ(dRGBToYJKWithPalette(aPixels, aBytes, aShown, aPalette, 1, 1, 1.0, DELTA_RGB), 0.0);
    EXPECT_EQ(aBytes[1], 11 << 3 | 0); // odd field 11: palette entry 5, attribute bit set
    EXPECT_EQ(aBytes[0], 0x10 | 2);
    EXPECT_EQ(std::memcmp(aShown + 4, aOdd, 4), 0);

    // Without a palette and with the even flag only even fields are tried: an odd Y's colour gets a
    // neighbour.
    std::memcpy(aPixels, pucTable(2, 0, 21), 4);
    unsigned char aGroup[4] = {0 << 3 | 0, 0, 0 << 3 | 2, 0};
    const double d = dRGBToYJKWithPalette(aPixels, aGroup, aShown, nullptr, 1, 0, 1.0, DELTA_RGB);
    EXPECT_GT(d, 0.0);
    EXPECT_EQ((aGroup[0] >> 3) & 1, 0);
    EXPECT_TRUE(aGroup[0] >> 3 == 20 || aGroup[0] >> 3 == 22) << (aGroup[0] >> 3);
}

// The searches keep the smallest deltas they measured for later calls, keyed by pixel colour and Y range.
// Groups that change one pixel at a time (as the encodings of a group with diffusion do), pixels turned
// white (as the Screen 10 palette competition does), groups that come back, fresh groups and changes of
// measure in between: every result is still the literal search's.
TEST_F(YJK, KeptDeltasChangeNoResult)
{
    std::mt19937 oRandom(31337);
    std::uniform_int_distribution<int> oKind(0, 11), oPixel(0, 3), oNoise(-6, 6);
    const struct
    {
        int iMethod, iDeltaMethod;
        double dExponent, dWeight;
        bool bEven;
        int iSteps;
    } aRuns[] = {
        {RGB2YJK_AREA_SEARCH, DELTA_RGB, 1.0, 1.0, false, 200},
        {RGB2YJK_AREA_SEARCH, DELTA_RGB, 1.0, 1.0, true, 200},
        {RGB2YJK_AREA_SEARCH, DELTA_RGB, 0.6, 1.0, false, 40},
        {RGB2YJK_AREA_SEARCH, DELTA_CIEDE2000, 1.0, 1.0, false, 60},
        {RGB2YJK_AREA_SEARCH, DELTA_CIEDE2000, 1.0, 1.0, true, 60},
        {RGB2YJK_AREA_SEARCH, DELTA_CIEDE2000, 2.0, 1.0, false, 12},
        {RGB2YJK_AREA_SEARCH, DELTA_LAB, 1.0, 1.0, true, 40},
        {RGB2YJK_AREA_SEARCH, DELTA_XYZ, 0.6, 1.0, false, 30},
        {RGB2YJK_AREA_SEARCH, DELTA_OKLAB, 1.0, 1.0, false, 40},
        {RGB2YJK_AREA_SEARCH, DELTA_TUK9918, 1.0, 2.5, true, 60},
        {RGB2YJK_AREA_SEARCH, DELTA_TUK9918, 1.0, 0.0, false, 30},
        {RGB2YJK_AREA_SEARCH, 6, 1.0, 1.0, false, 20},
        {RGB2YJK_BRUTE_FORCE, DELTA_RGB, 1.0, 1.0, false, 12},
        {RGB2YJK_BRUTE_FORCE, DELTA_RGB, 1.0, 1.0, true, 12},
        {RGB2YJK_BRUTE_FORCE, DELTA_LAB, 1.0, 1.0, true, 3},
        {RGB2YJK_BRUTE_FORCE, DELTA_RGB, 0.6, 1.0, true, 3},
    };
    std::vector<Group> oSeen;
    for (const auto &r : aRuns)
    {
        Group g = oRandomGroup(oRandom);
        for (int k = 0; k < r.iSteps; k++)
        {
            const int iKind = oKind(oRandom);
            unsigned char *p = g.aPixels + 4 * oPixel(oRandom);
            if (iKind <= 4) // diffusion: one pixel moves a little
                for (int c = 0; c < 3; c++)
                    p[c] = ucClampByte(p[c] + oNoise(oRandom));
            else if (iKind <= 6) // a palette pixel: white
                p[0] = p[1] = p[2] = 255;
            else if (iKind == 7 && !oSeen.empty())
                g = oSeen[oRandom() % oSeen.size()];
            else if (iKind == 8)
                g = k & 1 ? oTieGroup(oRandom) : oRandomGroup(oRandom);
            else // a fresh group first measured by another measure, exponent (0: every delta 1), weight or step
            {
                g = oRandomGroup(oRandom);
                unsigned char aBytes[4], aShown[16];
                const int iOther = k % 4;
                dRGBToYJK(g.aPixels, aBytes, aShown, RGB2YJK_AREA_SEARCH, (unsigned char)(r.bEven != (iOther == 3)),
                          iOther == 0 ? (r.iDeltaMethod + 1) % 6 : r.iDeltaMethod,
                          iOther == 1 ? 0.0 : r.dExponent, iOther == 2 ? r.dWeight + 40.0 : r.dWeight);
            }
            oSeen.push_back(g);
            vExpectLikeReference(g, r.iMethod, r.bEven, r.iDeltaMethod, r.dExponent, r.dWeight);
        }
    }
}

namespace
{
int iChromaOfBytes(const unsigned char *pucBytes, int iLowByte)
{
    const int v = (pucBytes[iLowByte] & 7) | (pucBytes[iLowByte + 1] & 7) << 3;
    return v & 32 ? v - 64 : v;
}
} // namespace

// A search may start from any candidate of the window, the one found by the call before included: each
// group follows a group near it (one pixel or all of them shifted), whose result often lies in the group's
// window at a chroma other than the group's own, and the group's result is still the literal search's.
TEST_F(YJK, AreaSearchFromTheLastResultMatchesLiteralSearch)
{
    std::mt19937 oRandom(5150);
    std::uniform_int_distribution<int> oShift(-24, 24), oPixel(0, 4);
    int iElsewhere = 0;
    for (int iDeltaMethod = DELTA_XYZ; iDeltaMethod <= DELTA_OKLAB; iDeltaMethod++)
        for (int k = 0; k < 48; k++)
        {
            const bool bEven = k & 1;
            const double dExponent = k % 6 == 5 ? 0.6 : 1.0;
            const Group g = k & 2 ? oTieGroup(oRandom) : oRandomGroup(oRandom);
            Group oBefore = g;
            const int iPixel = oPixel(oRandom); // 4: every pixel
            for (int i = 0; i < 4; i++)
                if (iPixel == 4 || iPixel == i)
                    for (int c = 0; c < 3; c++)
                        oBefore.aPixels[4 * i + c] =
                            ucClampByte(g.aPixels[4 * i + c] + oShift(oRandom));
            unsigned char aBytes[4], aShown[16];
            dRGBToYJK(oBefore.aPixels, aBytes, aShown, RGB2YJK_AREA_SEARCH, bEven ? 1 : 0, iDeltaMethod, dExponent,
                      1.5);
            const int J = iChromaOfBytes(aBytes, 2), K = iChromaOfBytes(aBytes, 0);
            const Candidate e = oEstimate(g.aPixels, RGB2YJK_LEAST_SQUARES, bEven);
            const Candidate c = oReference(g.aPixels, RGB2YJK_AREA_SEARCH, bEven, iDeltaMethod, dExponent, 1.5);
            iElsewhere += iPixel < 4 && std::abs(J - e.J) <= 3 && std::abs(K - e.K) <= 3 &&
                          (J != c.J || K != c.K) && (J != e.J || K != e.K);
            vExpectLikeReference(g, RGB2YJK_AREA_SEARCH, bEven, iDeltaMethod, dExponent, 1.5);
        }
    // Groups that differ from the one before in one pixel did start elsewhere than at the estimate and
    // the result.
    EXPECT_GT(iElsewhere, 40);
}
