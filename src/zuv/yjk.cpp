#include "zuv/yjk.h"

#include "zuv/ciede2000bound.h"
#include "zuv/colordelta.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

unsigned char g_aYJKTable[64 * 64 * 32][4];
unsigned char (*const g_pYJKTableCentre)[4] = g_aYJKTable + (32 * 64 + 32) * 32;

// Y = R/4 + G/8 + B/2; J and K the group's mean of R - Y and G - Y.
const int32_t g_aYJKStandardMatrix[6][12] = {
    {16384, 8192, 32768, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 16384, 8192, 32768, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 16384, 8192, 32768, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 16384, 8192, 32768},
    {12288, -2048, -8192, 12288, -2048, -8192, 12288, -2048, -8192, 12288, -2048, -8192},
    {-4096, 14336, -8192, -4096, 14336, -8192, -4096, 14336, -8192, -4096, 14336, -8192},
};

// Each Y also corrects for the chroma that the other three pixels pull into the shared J and K.
const int32_t g_aYJKLeastSquaresMatrix[6][12] = {
    {17893, 15845, 25438, -503, -2551, 2443, -503, -2551, 2443, -503, -2551, 2443},
    {-503, -2551, 2443, 17893, 15845, 25438, -503, -2551, 2443, -503, -2551, 2443},
    {-503, -2551, 2443, -503, -2551, 2443, 17893, 15845, 25438, -503, -2551, 2443},
    {-503, -2551, 2443, -503, -2551, 2443, -503, -2551, 2443, 17893, 15845, 25438},
    {12288, -2048, -8192, 12288, -2048, -8192, 12288, -2048, -8192, 12288, -2048, -8192},
    {-4096, 14336, -8192, -4096, 14336, -8192, -4096, 14336, -8192, -4096, 14336, -8192},
};

namespace
{

struct YJKValues
{
    int m_aY[4];
    int m_iJ;
    int m_iK;
};

inline int iClamp(int v, int iLow, int iHigh)
{
    return v < iLow ? iLow : (v > iHigh ? iHigh : v);
}

inline unsigned char ucFiveToEight(int c)
{
    return (unsigned char)((c * 255 + 15) / 31);
}

inline const unsigned char *pucEntry(int iJ, int iK, int iY)
{
    return g_pYJKTableCentre[iJ * 2048 + iK * 32 + iY];
}

void vPack(const YJKValues &oValues, unsigned char *pucBytes)
{
    pucBytes[0] = (unsigned char)(oValues.m_aY[0] << 3 | (oValues.m_iK & 7));
    pucBytes[1] = (unsigned char)(oValues.m_aY[1] << 3 | ((oValues.m_iK >> 3) & 7));
    pucBytes[2] = (unsigned char)(oValues.m_aY[2] << 3 | (oValues.m_iJ & 7));
    pucBytes[3] = (unsigned char)(oValues.m_aY[3] << 3 | ((oValues.m_iJ >> 3) & 7));
}

inline int iSignExtend6(int v)
{
    return (v & 32) ? v - 64 : v;
}

// Both matrices weigh each pixel's own channels by one triple in its Y row and every other pixel's by
// another, and all pixels alike in the J and K rows. So each row's sum of products is that of the channel
// sums over the group and of the own channels with the difference of the triples: the same integers.
struct EstimateWeights
{
    int32_t m_aiOwnLessOther[3], m_aiOther[3], m_aiJ[3], m_aiK[3];

    explicit EstimateWeights(const int32_t (*paMatrix)[12])
    {
        for (int c = 0; c < 3; c++)
        {
            m_aiOther[c] = paMatrix[0][3 + c];
            m_aiOwnLessOther[c] = paMatrix[0][c] - m_aiOther[c];
            m_aiJ[c] = paMatrix[4][c];
            m_aiK[c] = paMatrix[5][c];
            for (int i = 0; i < 4; i++)
            {
                for (int iRow = 0; iRow < 4; iRow++)
                    assert(paMatrix[iRow][3 * i + c] == (iRow == i ? paMatrix[0][c] : m_aiOther[c]));
                assert(paMatrix[4][3 * i + c] == m_aiJ[c] && paMatrix[5][3 * i + c] == m_aiK[c]);
            }
        }
    }
};

const EstimateWeights g_oStandardWeights(g_aYJKStandardMatrix);
const EstimateWeights g_oLeastSquaresWeights(g_aYJKLeastSquaresMatrix);

void vEstimate(const unsigned char *pucPixels, int iMethod, bool bEvenY, YJKValues &rValues)
{
    const EstimateWeights &w = iMethod == RGB2YJK_STANDARD ? g_oStandardWeights : g_oLeastSquaresWeights;
    int32_t aiSum[3] = {0, 0, 0};
    for (int i = 0; i < 4; i++)
        for (int c = 0; c < 3; c++)
            aiSum[c] += pucPixels[4 * i + c];
    int32_t at[6];
    const int32_t iOthers = w.m_aiOther[0] * aiSum[0] + w.m_aiOther[1] * aiSum[1] + w.m_aiOther[2] * aiSum[2];
    for (int i = 0; i < 4; i++)
        at[i] = w.m_aiOwnLessOther[0] * pucPixels[4 * i] + w.m_aiOwnLessOther[1] * pucPixels[4 * i + 1] +
                w.m_aiOwnLessOther[2] * pucPixels[4 * i + 2] + iOthers;
    at[4] = w.m_aiJ[0] * aiSum[0] + w.m_aiJ[1] * aiSum[1] + w.m_aiJ[2] * aiSum[2];
    at[5] = w.m_aiK[0] * aiSum[0] + w.m_aiK[1] * aiSum[1] + w.m_aiK[2] * aiSum[2];
    int aFive[6];
    for (int iRow = 0; iRow < 6; iRow++)
    {
        const int v = (at[iRow] + 32768) / 65536;
        aFive[iRow] = (v * 31 + 127) / 255;
    }
    for (int i = 0; i < 4; i++)
    {
        rValues.m_aY[i] = iClamp(aFive[i], 0, 31);
        if (bEvenY)
            rValues.m_aY[i] &= ~1;
    }
    rValues.m_iJ = iClamp(aFive[4], -32, 31);
    rValues.m_iK = iClamp(aFive[5], -32, 31);
}

// Measures candidates against the group's four pixels with the caller's delta settings.
struct Measure
{
    const unsigned char *m_pucPixels;
    int m_iDeltaMethod;
    double m_dExponent;
    double m_dWeight;

    inline double dPixel(int iJ, int iK, int iY, int i) const
    {
        return dColorDelta(pucEntry(iJ, iK, iY), m_pucPixels + 4 * i, m_iDeltaMethod, m_dExponent, 255.0, m_dWeight);
    }
};

// Coordinate descent from the estimate. The error of a candidate is d0 + d1 + d2 + d3; a move of one Y
// changes one term only, so the other three are kept instead of measured again.
void vGradientDescent(const Measure &oMeasure, int iStep, YJKValues &rValues)
{
    double aDelta[4];
    for (int i = 0; i < 4; i++)
        aDelta[i] = oMeasure.dPixel(rValues.m_iJ, rValues.m_iK, rValues.m_aY[i], i);
    double dBest = DBL_MAX;
    bool bMoved;
    do
    {
        bMoved = false;
        for (int i = 0; i < 4; i++)
        {
            const int v = rValues.m_aY[i];
            double aTerm[2] = {DBL_MAX, DBL_MAX}, aError[2] = {DBL_MAX, DBL_MAX}; // up, down
            for (int iDirection = 0; iDirection < 2; iDirection++)
            {
                const int w = iDirection == 0 ? v + iStep : v - iStep;
                if (w > 31 || w < 0)
                    continue;
                double aTry[4] = {aDelta[0], aDelta[1], aDelta[2], aDelta[3]};
                aTry[i] = aTerm[iDirection] = oMeasure.dPixel(rValues.m_iJ, rValues.m_iK, w, i);
                aError[iDirection] = aTry[0] + aTry[1] + aTry[2] + aTry[3];
            }
            for (int iDirection = 0; iDirection < 2; iDirection++)
            {
                if (aError[iDirection] < dBest && aError[iDirection] < aError[1 - iDirection])
                {
                    rValues.m_aY[i] = iDirection == 0 ? v + iStep : v - iStep;
                    aDelta[i] = aTerm[iDirection];
                    dBest = aError[iDirection];
                    bMoved = true;
                    break;
                }
            }
        }
        for (int c = 0; c < 2; c++)
        {
            int &rChroma = c == 0 ? rValues.m_iJ : rValues.m_iK;
            const int v = rChroma;
            double aTerms[2][4], aError[2] = {DBL_MAX, DBL_MAX};
            for (int iDirection = 0; iDirection < 2; iDirection++)
            {
                const int w = iDirection == 0 ? v + 1 : v - 1;
                if (w > 31 || w < -32)
                    continue;
                rChroma = w;
                for (int i = 0; i < 4; i++)
                    aTerms[iDirection][i] = oMeasure.dPixel(rValues.m_iJ, rValues.m_iK, rValues.m_aY[i], i);
                aError[iDirection] = aTerms[iDirection][0] + aTerms[iDirection][1] + aTerms[iDirection][2] +
                                     aTerms[iDirection][3];
            }
            rChroma = v;
            for (int iDirection = 0; iDirection < 2; iDirection++)
            {
                if (aError[iDirection] < dBest && aError[iDirection] < aError[1 - iDirection])
                {
                    rChroma = iDirection == 0 ? v + 1 : v - 1;
                    std::memcpy(aDelta, aTerms[iDirection], sizeof(aDelta));
                    dBest = aError[iDirection];
                    bMoved = true;
                    break;
                }
            }
        }
    } while (bMoved);
}

// The window searches. Their result is the first candidate in the scan order (J ascending, then K) whose
// total is the smallest: a later equal total never replaces an earlier one, and a total of 0 ends the scan
// at its first occurrence. So a candidate whose total provably does not lie below that of a candidate met
// or measured before cannot be the result and need not be measured in full. The searches first measure
// one candidate of the window (the seed: the estimate's chroma, or any other in the window) and keep a
// limit that every total still worth having lies below: just above the seed's total, then each accepted
// total. The result lies below that first limit whichever candidate the seed is.
//
// Every delta is at least 0, infinite or NaN (which never wins), and rounding keeps a sum of such terms at
// or above each of its partial sums and each of its terms, so a partial sum, or a sum of lower bounds of
// the terms taken in the same order, that reaches the limit shows that the whole total does too.

struct Window
{
    int m_iJLow, m_iJHigh, m_iKLow, m_iKHigh;
    int m_aiYLow[4], m_aiYHigh[4];
    int m_iStep;
};

inline double dLimitAbove(double dTotal)
{
    return dTotal < DBL_MAX ? std::nextafter(dTotal, HUGE_VAL) : DBL_MAX;
}

inline void vAccept(int iJ, int iK, const int *piY, YJKValues &rValues)
{
    std::memcpy(rValues.m_aY, piY, sizeof(rValues.m_aY));
    rValues.m_iJ = iJ;
    rValues.m_iK = iK;
}

// Shown level of the red or green sum Y + J, Y + K, and of blue from its numerator 5Y - 2J - K + 2.
inline int iSumLevel(int iSum)
{
    return iSum < 0 ? 0 : (iSum > 31 ? 31 : iSum);
}

inline int iBlueLevel(int iNumerator)
{
    return iNumerator < 0 ? 0 : (iNumerator >= 128 ? 31 : iNumerator >> 2);
}

// 8-bit value of each level times 1/255, as dColorDelta scales a table entry's byte.
double g_adScaledLevel[32];
// iSumLevel of -32..62 and iBlueLevel of -91..253, the sums and numerators of the table.
unsigned char g_aucSumLevel[95];
unsigned char g_aucBlueLevel[345];
const int kSumLevelBase = 32, kBlueLevelBase = 91;

// The RGB delta of table entry (J, K, Y) and a pixel is the sum of three terms, one per channel, each
// depending only on the entry's level in that channel, that is on Y + J (red), Y + K (green) and
// 5Y - 2J - K + 2 (blue). Each channel's term of every level is made with the very expressions of
// dColorDelta's RGB measure, so that their sums are its results (the tests compare).
void vLevelTerms(const unsigned char *pucPixel, double (*paadTerm)[32])
{
    const double s = 1.0 / 255.0;
    for (int c = 0; c < 3; c++)
    {
        const double dPixel = pucPixel[c] * s;
        for (int v = 0; v < 32; v++)
        {
            const double d = g_adScaledLevel[v] - dPixel;
            paadTerm[c][v] = d * d;
        }
    }
}

struct RGBTerms
{
    double m_aaadLevelTerm[4][3][32]; // pixel, channel, level

    explicit RGBTerms(const unsigned char *pucPixels)
    {
        for (int i = 0; i < 4; i++)
            vLevelTerms(pucPixels + 4 * i, m_aaadLevelTerm[i]);
    }

    inline double dDelta(int i, int iJ, int iK, int iY) const
    {
        const double(*paadTerm)[32] = m_aaadLevelTerm[i];
        return paadTerm[0][g_aucSumLevel[kSumLevelBase + iY + iJ]] +
               paadTerm[1][g_aucSumLevel[kSumLevelBase + iY + iK]] +
               paadTerm[2][g_aucBlueLevel[kBlueLevelBase + 5 * iY - 2 * iJ - iK + 2]];
    }
};

// Where a pixel's RGB delta can lie below a limit. The delta is the sum of three terms, so it does only where
// each term does, which only the few levels near the pixel's own in each channel allow: the red sum Y + J,
// the green sum Y + K and the blue numerator 5Y - 2J - K + 2 must lie in ranges that show those levels
// (ranges open at a clamped end, whose sums all show the end level).
struct RGBReach
{
    int m_aiLow[3], m_aiHigh[3];

    // From the terms of each channel's levels; false when no level of some channel lies below the limit.
    bool bSet(const double (*paadTerm)[32], double dLimit)
    {
        const int kOpen = 1 << 20;
        for (int c = 0; c < 3; c++)
        {
            const double *pdTerm = paadTerm[c];
            int iLow = 0, iHigh = 31;
            while (iLow <= 31 && !(pdTerm[iLow] < dLimit))
                iLow++;
            if (iLow > 31)
                return false;
            while (!(pdTerm[iHigh] < dLimit))
                iHigh--;
            // A numerator n shows the blue level 0 below 4, 31 from 124 on, and n >> 2 in between.
            const int iScale = c == 2 ? 4 : 1;
            m_aiLow[c] = iLow == 0 ? -kOpen : iScale * iLow;
            m_aiHigh[c] = iHigh == 31 ? kOpen : iScale * iHigh + iScale - 1;
        }
        return true;
    }

    // The Ys from iYLow to iYHigh by iStep at which all three sums of (J, K) are in reach lie from rYFirst
    // to rYLast (none when first is above last).
    void vYs(int iJ, int iK, int iYLow, int iYHigh, int iStep, int &rYFirst, int &rYLast) const
    {
        const int iBlue = 2 * iJ + iK - 2; // 5Y is the blue numerator plus this
        const int iYFirst = std::max(std::max(iYLow, m_aiLow[0] - iJ),
                                     std::max(m_aiLow[1] - iK, -iFloorDivide5(-m_aiLow[2] - iBlue)));
        rYFirst = iYLow + (iYFirst - iYLow + iStep - 1) / iStep * iStep;
        rYLast = std::min(std::min(iYHigh, m_aiHigh[0] - iJ),
                          std::min(m_aiHigh[1] - iK, iFloorDivide5(m_aiHigh[2] + iBlue)));
    }

    static inline int iFloorDivide5(int a)
    {
        return a >= 0 ? a / 5 : -((-a + 4) / 5);
    }

    // Narrows [rKLow, rKHigh] to the span of the Ks of row J at which some Y from iYLow to iYHigh by iStep
    // has all three sums in reach.
    void vNarrow(int iJ, int iYLow, int iYHigh, int iStep, int &rKLow, int &rKHigh) const
    {
        int iYFirst = std::max(iYLow, m_aiLow[0] - iJ);
        iYFirst = iYLow + (iYFirst - iYLow + iStep - 1) / iStep * iStep;
        const int iYLast = std::min(iYHigh, m_aiHigh[0] - iJ);
        int iLow = INT_MAX, iHigh = INT_MIN;
        for (int iY = iYFirst; iY <= iYLast; iY += iStep)
        {
            const int iBase = 5 * iY - 2 * iJ + 2; // the blue numerator is iBase - K
            const int a = std::max(m_aiLow[1] - iY, iBase - m_aiHigh[2]);
            const int b = std::min(m_aiHigh[1] - iY, iBase - m_aiLow[2]);
            if (a <= b)
            {
                iLow = std::min(iLow, a);
                iHigh = std::max(iHigh, b);
            }
        }
        rKLow = std::max(rKLow, iLow);
        rKHigh = std::min(rKHigh, iHigh);
    }
};

// The RGB brute force at exponent 1: each row of Js is searched only over the Ks at which every pixel reaches
// below the limit, and each pixel's smallest delta only over the Ys at which it does.
class RGBSearch
{
public:
    RGBSearch(const RGBTerms &rTerms, const Window &w) : m_rTerms(rTerms), m_rWindow(w)
    {
    }

    void vRun(int iSeedJ, int iSeedK, YJKValues &rValues) const
    {
        int aY[4];
        double dLimit = dLimitAbove(dSeedTotal(iSeedJ, iSeedK, aY));
        RGBReach aReach[4];
        // The seed's own terms lie below the limit.
        const bool bReached = bReach(dLimit, aReach);
        assert(bReached);
        (void)bReached;
        const Window &w = m_rWindow;
        for (int iJ = w.m_iJLow; iJ <= w.m_iJHigh; iJ++)
        {
            int iKLow = w.m_iKLow, iKHigh = w.m_iKHigh;
            for (int i = 0; i < 4 && iKLow <= iKHigh; i++)
                aReach[i].vNarrow(iJ, w.m_aiYLow[i], w.m_aiYHigh[i], w.m_iStep, iKLow, iKHigh);
            for (int iK = iKLow; iK <= iKHigh; iK++)
            {
                const double d = dTotal(aReach, iJ, iK, dLimit, aY);
                if (d < dLimit)
                {
                    dLimit = d;
                    vAccept(iJ, iK, aY, rValues);
                    // No total lies below the new limit when some term of some pixel does not.
                    if (d == 0.0 || !bReach(dLimit, aReach))
                        return;
                }
            }
        }
    }

private:
    // False when some pixel has no level below the limit in some channel: then no total lies below it.
    bool bReach(double dLimit, RGBReach *pReach) const
    {
        for (int i = 0; i < 4; i++)
            if (!pReach[i].bSet(m_rTerms.m_aaadLevelTerm[i], dLimit))
                return false;
        return true;
    }

    // The total of (J, K) and the first Y of each smallest delta, as the plain scan adds them.
    double dSeedTotal(int iJ, int iK, int *piY) const
    {
        double dSum = 0.0;
        for (int i = 0; i < 4; i++)
        {
            const int iYLow = m_rWindow.m_aiYLow[i], s = m_rWindow.m_iStep;
            double dMin = m_rTerms.dDelta(i, iJ, iK, iYLow);
            piY[i] = iYLow;
            for (int iY = iYLow + s; iY <= m_rWindow.m_aiYHigh[i]; iY += s)
            {
                const double d = m_rTerms.dDelta(i, iJ, iK, iY);
                if (d < dMin)
                {
                    dMin = d;
                    piY[i] = iY;
                }
            }
            dSum = i == 0 ? dMin : dSum + dMin;
        }
        return dSum;
    }

    // As dSeedTotal when the total lies below the limit, whose reaches are given; otherwise a value at or
    // above the limit. A delta below the limit lies at a Y whose three sums are in reach, so when a pixel's
    // smallest delta lies below the limit, the smallest over those Ys, and its first Y, are it; when it does
    // not, neither does the total.
    double dTotal(const RGBReach *pReach, int iJ, int iK, double dLimit, int *piY) const
    {
        const Window &w = m_rWindow;
        int aiFirst[4], aiLast[4];
        for (int i = 0; i < 4; i++)
        {
            pReach[i].vYs(iJ, iK, w.m_aiYLow[i], w.m_aiYHigh[i], w.m_iStep, aiFirst[i], aiLast[i]);
            if (aiFirst[i] > aiLast[i])
                return HUGE_VAL;
        }
        double dSum = 0.0;
        for (int i = 0; i < 4; i++)
        {
            double dMin = HUGE_VAL;
            for (int iY = aiFirst[i]; iY <= aiLast[i]; iY += w.m_iStep)
            {
                const double d = m_rTerms.dDelta(i, iJ, iK, iY);
                if (d < dMin)
                {
                    dMin = d;
                    piY[i] = iY;
                }
            }
            dSum = i == 0 ? dMin : dSum + dMin;
            if (dSum >= dLimit)
                break;
        }
        return dSum;
    }

    const RGBTerms &m_rTerms;
    const Window &m_rWindow;
};

// Points (DeltaCoordinates) of the displayable colours. A table entry shows 5-bit levels, 32768 colours in
// all; their points for one measure are made on first use by the measure's own conversion
// (vGetDeltaCoordinates), and every (J, K, Y) knows its level colour R << 10 | G << 5 | B.
struct LevelColours
{
    uint16_t m_auiColour[64 * 64 * 32];
    LevelColours()
    {
        for (int iJ = -32; iJ < 32; iJ++)
            for (int iK = -32; iK < 32; iK++)
                for (int iY = 0; iY < 32; iY++)
                    m_auiColour[((iJ + 32) * 64 + (iK + 32)) * 32 + iY] =
                        (uint16_t)(iSumLevel(iY + iJ) << 10 | iSumLevel(iY + iK) << 5 |
                                   iBlueLevel(5 * iY - 2 * iJ - iK + 2));
    }
};

const uint16_t *puiLevelColours()
{
    static const LevelColours s_oColours;
    return s_oColours.m_auiColour;
}

struct LevelPoints
{
    DeltaCoordinates m_aPoint[32768];
    explicit LevelPoints(int iDeltaMethod)
    {
        for (int c = 0; c < 32768; c++)
        {
            const unsigned char aucRGB[3] = {ucFiveToEight(c >> 10), ucFiveToEight((c >> 5) & 31),
                                             ucFiveToEight(c & 31)};
            vGetDeltaCoordinates(aucRGB, iDeltaMethod, 255.0, &m_aPoint[c]);
        }
    }
};

template <int iDeltaMethod>
const DeltaCoordinates *pPointsOf()
{
    static const LevelPoints s_oPoints(iDeltaMethod);
    return s_oPoints.m_aPoint;
}

// Every measure but RGB, which its channel terms measure.
const DeltaCoordinates *pLevelPoints(int iDeltaMethod)
{
    switch (iDeltaMethod)
    {
    case DELTA_XYZ:
        return pPointsOf<DELTA_XYZ>();
    case DELTA_LAB:
        return pPointsOf<DELTA_LAB>();
    case DELTA_CIEDE2000:
        return pPointsOf<DELTA_CIEDE2000>();
    case DELTA_TUK9918:
        return pPointsOf<DELTA_TUK9918>();
    default:
        assert(iDeltaMethod == DELTA_OKLAB);
        return pPointsOf<DELTA_OKLAB>();
    }
}

// The hue arcs (Ciede2000Colour) of the same colours, for the bounds.
const uint8_t *puiLevelArcs()
{
    static const std::unique_ptr<uint8_t[]> s_poArcs = [] {
        std::unique_ptr<uint8_t[]> po(new uint8_t[32768]);
        const DeltaCoordinates *pPoints = pLevelPoints(DELTA_CIEDE2000);
        for (int c = 0; c < 32768; c++)
            po[c] = (uint8_t)uCiede2000Arcs(pPoints[c]);
        return po;
    }();
    return s_poArcs.get();
}

// The CIEDE2000 hues of the same colours, for the bounds.
const double *pdLevelHues()
{
    static const std::unique_ptr<double[]> s_poHues = [] {
        std::unique_ptr<double[]> po(new double[32768]);
        const DeltaCoordinates *pPoints = pLevelPoints(DELTA_CIEDE2000);
        for (int c = 0; c < 32768; c++)
            po[c] = dCIEDE2000Hue(pPoints[c].m_ad[2], pPoints[c].m_ad[1]);
        return po;
    }();
    return s_poHues.get();
}

inline int iChromaIndex(int iJ, int iK)
{
    return (iJ + 32) * 64 + (iK + 32);
}

// For the long Y ranges of brute force: the CIEDE2000 points of each tile of kTile x kTile chromas (J and
// K from -32 on) and Y step in boxes of kBlock Ys, low corner then high corner (L*, a*, b*, chroma).
template <int kTile, int kBlock>
struct LevelBoxes
{
    static const int kTiles = 64 / kTile * 64 / kTile, kBlocks = 32 / kBlock, kTileSize = kTile;
    static const int kBlockSize = kBlock;
    DeltaCoordinates m_aaaaoBox[2][kTiles][kBlocks][2];

    static int iTile(int iJ, int iK)
    {
        return (int)((unsigned)(iJ + 32) / kTile * (64 / kTile) + (unsigned)(iK + 32) / kTile);
    }

    LevelBoxes()
    {
        const DeltaCoordinates *pPoints = pLevelPoints(DELTA_CIEDE2000);
        const uint16_t *puiColours = puiLevelColours();
        for (int iStep = 1; iStep <= 2; iStep++)
            for (int iTile = 0; iTile < kTiles; iTile++)
                for (int iBlock = 0; iBlock < kBlocks; iBlock++)
                {
                    double *pdLow = m_aaaaoBox[iStep - 1][iTile][iBlock][0].m_ad;
                    double *pdHigh = m_aaaaoBox[iStep - 1][iTile][iBlock][1].m_ad;
                    for (int c = 0; c < 4; c++)
                    {
                        pdLow[c] = DBL_MAX;
                        pdHigh[c] = -DBL_MAX;
                    }
                    const int iJFirst = iTile / (64 / kTile) * kTile, iKFirst = iTile % (64 / kTile) * kTile;
                    for (int iJ = iJFirst; iJ < iJFirst + kTile; iJ++)
                        for (int iK = iKFirst; iK < iKFirst + kTile; iK++)
                            for (int iY = iBlock * kBlock; iY < (iBlock + 1) * kBlock; iY += iStep)
                                for (int c = 0; c < 4; c++)
                                {
                                    const double d = pPoints[puiColours[(iJ * 64 + iK) * 32 + iY]].m_ad[c];
                                    pdLow[c] = std::min(pdLow[c], d);
                                    pdHigh[c] = std::max(pdHigh[c], d);
                                }
                }
    }

    static const LevelBoxes &rGet()
    {
        static const std::unique_ptr<LevelBoxes> s_poBoxes(new LevelBoxes());
        return *s_poBoxes;
    }
};

// Each chroma's Ys in blocks of eight; tiles of chromas, which a search passes over together.
typedef LevelBoxes<1, 8> ChromaBoxes;
typedef LevelBoxes<4, 4> TileBoxes;
typedef LevelBoxes<8, 4> BigTileBoxes;

// A pixel's smallest delta over its Y range at each (J, K): the total of a candidate is the sum of the four
// pixels' smallest deltas, and these depend on the pixel's colour and Y range alone. The encodings of a
// group with diffusion change one pixel at a time, and their windows mostly overlap, so the smallest deltas
// are kept across calls, keyed by colour and Y range (and forgotten when the measure changes): a value
// kept is the value measured again, so keeping it changes nothing.
enum MinState : uint8_t
{
    kUnknown,    // nothing known: 0 stands for the smallest delta
    kFirstBound, // m_dValue is the smallest first bound of the Ys (PointMinimum::dFirstBounds)
    kCloseBound, // m_dValue is the smallest bound once the first Y has its close bound
    kExact       // m_dValue is the smallest delta, m_iY its first Y
};

struct MinEntry
{
    double m_dValue;    // the smallest delta or a lower bound of it
    uint32_t m_uiStamp; // the table's stamp when the entry was filled; any other stamp: not known
    int8_t m_iY;
    MinState m_ucState;
};

struct MinTable
{
    uint32_t m_uiColour; // R | G << 8 | B << 16
    int m_iYLow, m_iYHigh;
    uint32_t m_uiStamp; // 0: free
    uint64_t m_uiLastUse;
    DeltaCoordinates m_oPoint;    // the pixel's point of the measure
    double m_dHue;                // CIEDE2000: the point's hue
    unsigned m_uArcs;             // CIEDE2000: the point's hue arcs
    double m_aadLevelTerm[3][32]; // RGB: the square of each channel's difference from each level
    MinEntry m_aEntries[64 * 64];
};

class SearchMemory
{
public:
    static SearchMemory &rGet()
    {
        thread_local std::unique_ptr<SearchMemory> t_poMemory;
        if (!t_poMemory)
            t_poMemory.reset(new SearchMemory());
        return *t_poMemory;
    }

    // Forgets everything when the measure differs from the last call's.
    void vBegin(int iDeltaMethod, double dExponent, double dWeight, int iStep)
    {
        if (iDeltaMethod == m_iDeltaMethod && std::memcmp(&dExponent, &m_dExponent, sizeof(double)) == 0 &&
            std::memcmp(&dWeight, &m_dWeight, sizeof(double)) == 0 && iStep == m_iStep)
            return;
        m_iDeltaMethod = iDeltaMethod;
        m_dExponent = dExponent;
        m_dWeight = dWeight;
        m_iStep = iStep;
        for (MinTable &r : m_aTables)
            r.m_uiStamp = 0;
    }

    // The table of a pixel colour and Y range, taking over the one least recently used when there is none;
    // uiBusy marks tables that must stay (those of the other pixels of the group).
    MinTable *pTable(const unsigned char *pucPixel, int iYLow, int iYHigh, unsigned uiBusy)
    {
        const uint32_t uiColour = (uint32_t)pucPixel[0] | (uint32_t)pucPixel[1] << 8 | (uint32_t)pucPixel[2] << 16;
        MinTable *pVictim = nullptr;
        for (int t = 0; t < kTables; t++)
        {
            MinTable &r = m_aTables[t];
            if (r.m_uiStamp != 0 && r.m_uiColour == uiColour && r.m_iYLow == iYLow && r.m_iYHigh == iYHigh)
            {
                r.m_uiLastUse = ++m_uiClock;
                return &r;
            }
            if (!(uiBusy >> t & 1) && (pVictim == nullptr || r.m_uiLastUse < pVictim->m_uiLastUse))
                pVictim = &r;
        }
        assert(pVictim != nullptr);
        if (m_uiNextStamp == UINT32_MAX) // stamps run out: forget every entry
        {
            for (MinTable &r : m_aTables)
            {
                r.m_uiStamp = 0;
                for (MinEntry &e : r.m_aEntries)
                    e.m_uiStamp = 0;
            }
            m_uiNextStamp = 1;
        }
        pVictim->m_uiStamp = m_uiNextStamp++;
        pVictim->m_uiColour = uiColour;
        pVictim->m_iYLow = iYLow;
        pVictim->m_iYHigh = iYHigh;
        pVictim->m_uiLastUse = ++m_uiClock;
        vGetDeltaCoordinates(pucPixel, m_iDeltaMethod, 255.0, &pVictim->m_oPoint);
        const double *pdPoint = pVictim->m_oPoint.m_ad;
        pVictim->m_dHue = m_iDeltaMethod == DELTA_CIEDE2000 ? dCIEDE2000Hue(pdPoint[2], pdPoint[1]) : 0.0;
        pVictim->m_uArcs = m_iDeltaMethod == DELTA_CIEDE2000 ? uCiede2000Arcs(pVictim->m_oPoint) : 0;
        if (m_iDeltaMethod == DELTA_RGB)
            vLevelTerms(pucPixel, pVictim->m_aadLevelTerm);
        return pVictim;
    }

    int iIndex(const MinTable *p) const
    {
        return (int)(p - m_aTables);
    }

    static const int kTables = 8;

    // The last group searched by points and the chroma found for it, which seed the next search.
    unsigned char m_aucLastGroup[16] = {};
    int m_iLastJ = INT_MIN, m_iLastK = INT_MIN;

private:
    SearchMemory()
    {
        for (MinTable &r : m_aTables)
        {
            r.m_uiStamp = 0;
            r.m_uiLastUse = 0;
            for (MinEntry &e : r.m_aEntries)
                e.m_uiStamp = 0;
        }
    }

    int m_iDeltaMethod = -1;
    double m_dExponent = 0.0, m_dWeight = 0.0;
    int m_iStep = 0;
    uint32_t m_uiNextStamp = 1;
    uint64_t m_uiClock = 0;
    MinTable m_aTables[kTables];
};

// The smallest of dAt over the Ys of a range with a step, and its Y (the first of equal ones).
template <typename DeltaAt>
inline double dSmallestOverY(int iLow, int iHigh, int iStep, const DeltaAt &dAt, int &rY)
{
    double dMin = dAt(iLow);
    rY = iLow;
    for (int iY = iLow + iStep; iY <= iHigh; iY += iStep)
    {
        const double d = dAt(iY);
        if (d < dMin)
        {
            dMin = d;
            rY = iY;
        }
    }
    return dMin;
}

// The smallest delta of pixel i at (J, K) by RGB channel terms, and its first Y: the delta of a level colour
// is the sum of its three channels' terms, as dColorDelta's RGB measure adds the squares, raised to the
// exponent (RGB at exponent 1 has searches of its own).
struct RGBMinimum
{
    const Window &m_rWindow;
    const uint16_t *m_puiColours;
    double m_dExponent;

    RGBMinimum(const Window &w, double dExponent)
        : m_rWindow(w), m_puiColours(puiLevelColours()), m_dExponent(dExponent)
    {
    }

    double dExact(int i, int iJ, int iK, const MinTable &rTable, int &rY) const
    {
        const uint16_t *puiColour = m_puiColours + iChromaIndex(iJ, iK) * 32;
        const double *pdR = rTable.m_aadLevelTerm[0], *pdG = rTable.m_aadLevelTerm[1], *pdB = rTable.m_aadLevelTerm[2];
        const int iLow = m_rWindow.m_aiYLow[i], iHigh = m_rWindow.m_aiYHigh[i], s = m_rWindow.m_iStep;
        auto dAt = [&](int iY) {
            const unsigned c = puiColour[iY];
            const double d = pdR[c >> 10] + pdG[(c >> 5) & 31] + pdB[c & 31];
            return std::pow(d, m_dExponent);
        };
        return dSmallestOverY(iLow, iHigh, s, dAt, rY);
    }
};

// A pixel's lower bounds of its deltas at one (J, K) for the Ys not measured yet, each a first bound
// (tabulated, or quick for a block's Ys) or, once worked out, the larger of that and the close one. The
// first is the smallest bound (equal ones by Y).
struct YBounds
{
    double m_adBound[32];
    int8_t m_aiY[32]; // -1 - b: block b of the long ranges, its Ys not bounded one by one yet
    bool m_abClose[32];
    int m_iCount;

    void vAdd(double dBound, int iY)
    {
        m_adBound[m_iCount] = dBound;
        m_aiY[m_iCount] = (int8_t)iY;
        m_abClose[m_iCount++] = false;
    }

    // The tabulated bounds (Ciede2000BoundTables::dBoundOfSine, with the rotation of the hue arcs
    // puiArcs gives each candidate colour and uArcs the pixel) two at a time; returns the smallest. Out of
    // line: inlined, it makes the scans' loops heavier.
    __attribute__((noinline)) double dFill(const Ciede2000BoundTables &rTables, const DeltaCoordinates *pPoints,
                                           const uint8_t *puiArcs, const uint16_t *puiColour,
                                           const DeltaCoordinates &rPixel, unsigned uArcs, int iLow, int iHigh,
                                           int iStep)
    {
        const DeltaCoordinates oPixel = rPixel; // held in registers: the stores below cannot change it
        double dMin = DBL_MAX;
        m_iCount = 0;
        int iY = iLow;
        for (; iY + iStep <= iHigh; iY += 2 * iStep)
        {
            const unsigned c1 = puiColour[iY], c2 = puiColour[iY + iStep];
            double d1, d2;
            rTables.vBoundsOfSine2(pPoints[c1], pPoints[c2], oPixel, rTables.dArcsSine(puiArcs[c1], uArcs),
                                   rTables.dArcsSine(puiArcs[c2], uArcs), d1, d2);
            vAdd(d1, iY);
            vAdd(d2, iY + iStep);
            dMin = d1 < dMin ? d1 : dMin;
            dMin = d2 < dMin ? d2 : dMin;
        }
        if (iY <= iHigh)
        {
            const unsigned c = puiColour[iY];
            const double d = rTables.dBoundOfSine(pPoints[c], oPixel, rTables.dArcsSine(puiArcs[c], uArcs));
            vAdd(d, iY);
            dMin = d < dMin ? d : dMin;
        }
        return dMin;
    }

    int iFirst() const
    {
        int iBest = 0;
        for (int k = 1; k < m_iCount; k++)
            if (m_adBound[k] < m_adBound[iBest] || (m_adBound[k] == m_adBound[iBest] && m_aiY[k] < m_aiY[iBest]))
                iBest = k;
        return iBest;
    }

    void vRemove(int k)
    {
        m_iCount--;
        m_adBound[k] = m_adBound[m_iCount];
        m_aiY[k] = m_aiY[m_iCount];
        m_abClose[k] = m_abClose[m_iCount];
    }
};

// The smallest delta of pixel i at (J, K) by points, for every other measure; for CIEDE2000 at exponent 1
// with lower bounds, which spare the full formula for most Ys and candidates.
struct PointMinimum
{
    // The last step of a pair's bounds worked out before the formula (the rotation angle's step still costs
    // far less than the formula).
    static const int kPairSteps = 3;
    const Window &m_rWindow;
    const DeltaCoordinates *m_pPoints;
    const double *m_pdHues;
    const Ciede2000BoundTables *m_pBounds;
    const uint16_t *m_puiColours;
    int m_iDeltaMethod;
    double m_dExponent, m_dWeight;
    bool m_bBoxes;
    const uint8_t *m_puiArcs;

    PointMinimum(const Window &w, int iDeltaMethod, double dExponent, double dWeight)
        : m_rWindow(w), m_pPoints(pLevelPoints(iDeltaMethod)),
          m_pdHues(iDeltaMethod == DELTA_CIEDE2000 ? pdLevelHues() : nullptr),
          m_pBounds(iDeltaMethod == DELTA_CIEDE2000 ? &oCiede2000BoundTables() : nullptr),
          m_puiColours(puiLevelColours()),
          m_iDeltaMethod(iDeltaMethod), m_dExponent(dExponent), m_dWeight(dWeight),
          m_bBoxes(bBounds() && bBoxes(w)), m_puiArcs(bBounds() ? puiLevelArcs() : nullptr)
    {
    }

    bool bBounds() const
    {
        return m_iDeltaMethod == DELTA_CIEDE2000 && m_dExponent == 1.0;
    }

    // Brute force: every Y of the step, bounded block by block first.
    static bool bBoxes(const Window &w)
    {
        for (int i = 0; i < 4; i++)
            if (w.m_aiYLow[i] != 0 || w.m_aiYHigh[i] != 31)
                return false;
        return true;
    }

    inline const uint16_t *puiColours(int iJ, int iK) const
    {
        return m_puiColours + iChromaIndex(iJ, iK) * 32;
    }

    // CIEDE2000 at exponent 1 (the bounded searches): the smallest delta of pixel i at (J, K) and its Y.
    double dExact(int i, int iJ, int iK, const MinTable &rTable, int &rY) const
    {
        assert(bBounds());
        YBounds oBounds;
        dFirstBounds(i, iJ, iK, rTable, oBounds);
        bool bExact;
        return dBoundedMin(iJ, iK, rTable, oBounds, rY, bExact, [](double) { return false; });
    }

    // The first bounds: the tabulated bound of each Y (with the rotation of the colours' hue arcs, which
    // holds any mean hue of the pair; tighter than the quick bound, whose weights take neither the
    // adjustment of a* nor the hue term's smaller weight), or over the long ranges of brute force the box
    // bound of each block of Ys; returns the smallest. Each kind has a function of its own, out of line:
    // the area search's then saves fewer registers per call.
    double dFirstBounds(int i, int iJ, int iK, const MinTable &rTable, YBounds &rBounds) const
    {
        if (!m_bBoxes)
            return rBounds.dFill(*m_pBounds, m_pPoints, m_puiArcs, puiColours(iJ, iK), rTable.m_oPoint,
                                 rTable.m_uArcs, m_rWindow.m_aiYLow[i], m_rWindow.m_aiYHigh[i], m_rWindow.m_iStep);
        return dBlockBounds(iJ, iK, rTable, rBounds);
    }

    // Brute force: the box bound of each block of Ys; returns the smallest.
    __attribute__((noinline)) double dBlockBounds(int iJ, int iK, const MinTable &rTable, YBounds &rBounds) const
    {
        const DeltaCoordinates(*paoBox)[2] =
            ChromaBoxes::rGet().m_aaaaoBox[m_rWindow.m_iStep - 1][iChromaIndex(iJ, iK)];
        double dMin = DBL_MAX;
        rBounds.m_iCount = 0;
        static_assert(ChromaBoxes::kBlocks % 2 == 0, "blocks in pairs");
        for (int iBlock = 0; iBlock < ChromaBoxes::kBlocks; iBlock += 2)
        {
            double d1, d2;
            m_pBounds->vBoxBounds2(paoBox[iBlock][0], paoBox[iBlock][1], paoBox[iBlock + 1][0], paoBox[iBlock + 1][1],
                                   rTable.m_oPoint, d1, d2);
            rBounds.vAdd(d1, -1 - iBlock);
            rBounds.vAdd(d2, -2 - iBlock);
            dMin = std::min(std::min(dMin, d1), d2);
        }
        return dMin;
    }

    // Brute force: the smallest box bound of the pixel of rTable over the Y blocks of a tile of chromas,
    // which no delta at the tile's chromas lies below.
    template <class Boxes>
    double dTileBound(int iTile, const MinTable &rTable) const
    {
        const DeltaCoordinates(*paoBox)[2] = Boxes::rGet().m_aaaaoBox[m_rWindow.m_iStep - 1][iTile];
        double dMin = DBL_MAX;
        static_assert(Boxes::kBlocks % 2 == 0, "blocks in pairs");
        for (int iBlock = 0; iBlock < Boxes::kBlocks; iBlock += 2)
        {
            double d1, d2;
            m_pBounds->vBoxBounds2(paoBox[iBlock][0], paoBox[iBlock][1], paoBox[iBlock + 1][0], paoBox[iBlock + 1][1],
                                   rTable.m_oPoint, d1, d2);
            dMin = std::min(std::min(dMin, d1), d2);
        }
        return dMin;
    }

    // Works out the close bound of the first Y until the first has it, and returns the first (-1 when no Y
    // is left); its bound then bounds every delta not measured yet. The first's bound bounds them at every
    // step, so when bEnough holds for it the work stops there, the first perhaps without its close bound.
    template <class Enough>
    int iCloseFirst(int iJ, int iK, const MinTable &rTable, YBounds &rBounds, const Enough &bEnough) const
    {
        const uint16_t *puiColour = puiColours(iJ, iK);
        while (rBounds.m_iCount > 0)
        {
            const int k = rBounds.iFirst();
            if (rBounds.m_abClose[k] || bEnough(rBounds.m_adBound[k]))
                return k;
            const int iY = rBounds.m_aiY[k];
            if (iY < 0) // a block: its Ys' tabulated bounds, at least the block's
            {
                const double dBlock = rBounds.m_adBound[k];
                const int iStart = (-1 - iY) * ChromaBoxes::kBlockSize;
                rBounds.vRemove(k);
                const int iEnd = iStart + ChromaBoxes::kBlockSize, s = m_rWindow.m_iStep;
                static_assert(ChromaBoxes::kBlockSize % 4 == 0, "a block's Ys in pairs for either step");
                for (int iYInBlock = iStart; iYInBlock < iEnd; iYInBlock += 2 * s)
                {
                    const unsigned c1 = puiColour[iYInBlock], c2 = puiColour[iYInBlock + s];
                    double d1, d2;
                    m_pBounds->vBoundsOfSine2(m_pPoints[c1], m_pPoints[c2], rTable.m_oPoint,
                                              m_pBounds->dArcsSine(m_puiArcs[c1], rTable.m_uArcs),
                                              m_pBounds->dArcsSine(m_puiArcs[c2], rTable.m_uArcs), d1, d2);
                    rBounds.vAdd(std::max(dBlock, d1), iYInBlock);
                    rBounds.vAdd(std::max(dBlock, d2), iYInBlock + s);
                }
                continue;
            }
            const double dClose = m_pBounds->dCloseBound(m_pPoints[puiColour[iY]], m_pdHues[puiColour[iY]],
                                                         rTable.m_oPoint, rTable.m_dHue);
            rBounds.m_adBound[k] = std::max(rBounds.m_adBound[k], dClose);
            rBounds.m_abClose[k] = true;
        }
        return -1;
    }

    // Whether the delta of a candidate colour to the pixel may replace the smallest delta dMin found at
    // another Y: lie below it, or equal it when this Y comes first (bLater false: equal deltas go to the
    // first Y). The pair's bounds decide most; when they cannot without the formula, the answer is yes.
    static bool bMayReplace(const DeltaCoordinates &rCandidate, const DeltaCoordinates &rPixel, double dMin,
                            bool bLater)
    {
        Ciede2000Pair oPair;
        oPair.vStart(&rCandidate, &rPixel, 1.0);
        for (;;)
        {
            if (oPair.dLow() > dMin || (bLater && oPair.dLow() >= dMin))
                return false;
            if (oPair.dHigh() < dMin || oPair.iStep() >= kPairSteps)
                return true;
            oPair.vRefine();
        }
    }

    // The Ys in the order of their bounds: once the first bound is above the smallest delta found, no Y can
    // replace it, and an equal one only at an earlier Y. Ties go to the first Y, as in a plain scan.
    // When bReject holds for a value that every delta not yet measured reaches, the candidate is lost
    // whatever the smallest delta is: that value is returned as a lower bound instead (rbExact false).
    template <class Reject>
    double dBoundedMin(int iJ, int iK, const MinTable &rTable, YBounds &rBounds, int &rY, bool &rbExact,
                       const Reject &bReject) const
    {
        const uint16_t *puiColour = puiColours(iJ, iK);
        double dMin = DBL_MAX;
        rY = -1;
        for (int k; (k = iCloseFirst(iJ, iK, rTable, rBounds, [](double) { return false; })) >= 0;)
        {
            const int iY = rBounds.m_aiY[k];
            const double dBound = rBounds.m_adBound[k];
            if (rY >= 0 && dBound > dMin)
                break;
            rBounds.vRemove(k);
            if (rY >= 0 && dBound == dMin && iY > rY)
                continue;
            const double dFloor = rY >= 0 ? std::min(dMin, dBound) : dBound;
            if (bReject(dFloor))
            {
                rbExact = false;
                return dFloor;
            }
            if (rY >= 0 && !bMayReplace(m_pPoints[puiColour[iY]], rTable.m_oPoint, dMin, iY > rY))
                continue;
            const double d = dCIEDE2000OfCoordinates(m_pPoints[puiColour[iY]], rTable.m_oPoint);
            if (rY < 0 || d < dMin || (d == dMin && iY < rY))
            {
                dMin = d;
                rY = iY;
            }
        }
        rbExact = true;
        return dMin;
    }
};

// The window scan over smallest deltas kept in the pixels' tables. For each candidate the known smallest
// deltas, with lower bounds or 0 for the others, give a sum in the order of the total, which the total
// never lies below; the bounds are tightened and the unknown deltas measured one by one while that sum stays
// below the limit. With bTiles (brute force, every Y) tiles of chromas whose pixels' bounds already reach the
// limit are passed over first.
template <class Minimum, bool bBounds, bool bTiles = false>
class WindowScan
{
    // A tile's bounds of the pixels, the first m_iCount worked out.
    struct Tile
    {
        double m_ad[4];
        int m_iCount;
    };

public:
    WindowScan(Minimum &rMinimum, const Window &w, MinTable *const *ppTables)
        : m_rMinimum(rMinimum), m_rWindow(w), m_ppTables(ppTables)
    {
        if constexpr (bTiles)
        {
            for (Tile &t : m_aTiles)
                t = Tile{{0.0, 0.0, 0.0, 0.0}, 0};
            for (Tile &t : m_aBigTiles)
                t = Tile{{0.0, 0.0, 0.0, 0.0}, 0};
        }
    }

    void vRun(int iSeedJ, int iSeedK, YJKValues &rValues)
    {
        double dLimit = dLimitAbove(dTotal(iSeedJ, iSeedK));
        const Window &w = m_rWindow;
        for (int iJ = w.m_iJLow; iJ <= w.m_iJHigh; iJ++)
            for (int iK = w.m_iKLow; iK <= w.m_iKHigh; iK++)
            {
                const Tile *pTile = nullptr;
                if constexpr (bTiles)
                {
                    // Brute force: when the bounds of (J, K)'s tile reach the limit, so do the totals of the
                    // tile's Ks of this row, which are passed over together; first those of the big tile
                    // that holds it.
                    const int iBig = BigTileBoxes::iTile(iJ, iK);
                    if (dTileSum<BigTileBoxes>(m_aBigTiles[iBig], iBig, dLimit) >= dLimit)
                    {
                        iK |= BigTileBoxes::kTileSize - 1;
                        continue;
                    }
                    const int iTile = TileBoxes::iTile(iJ, iK);
                    if (dTileSum<TileBoxes>(m_aTiles[iTile], iTile, dLimit) >= dLimit)
                    {
                        iK |= TileBoxes::kTileSize - 1;
                        continue;
                    }
                    pTile = &m_aTiles[iTile];
                }
                const double d = dCandidate(iJ, iK, dLimit, pTile);
                if (d < dLimit)
                {
                    dLimit = d;
                    const int iIndex = iChromaIndex(iJ, iK);
                    for (int i = 0; i < 4; i++)
                        rValues.m_aY[i] = m_ppTables[i]->m_aEntries[iIndex].m_iY;
                    rValues.m_iJ = iJ;
                    rValues.m_iK = iK;
                    if (d == 0.0)
                        return;
                }
            }
    }

private:
    static inline double dSum(const double *pd)
    {
        return ((pd[0] + pd[1]) + pd[2]) + pd[3];
    }

    // Brute force: the pixels' bounds of a tile, in the order of the total with 0 for those not worked out
    // yet, worked out one by one while their sum stays below the limit; the sum is returned.
    template <class Boxes>
    double dTileSum(Tile &t, int iTile, double dLimit)
    {
        for (;;)
        {
            const double d = dSum(t.m_ad);
            if (d >= dLimit || t.m_iCount == 4)
                return d;
            t.m_ad[t.m_iCount] = m_rMinimum.template dTileBound<Boxes>(iTile, *m_ppTables[t.m_iCount]);
            t.m_iCount++;
        }
    }

    // The total of (J, K), or a value at or above the limit that the total does not lie below; pTile, when
    // given, holds bounds of each pixel's smallest delta, which stand for the pixels not bounded yet.
    double dCandidate(int iJ, int iK, double dLimit, const Tile *pTile)
    {
        const int iIndex = iChromaIndex(iJ, iK);
        double ad[4] = {0.0, 0.0, 0.0, 0.0};
        if (pTile != nullptr) // every pixel's bound from the start
            std::memcpy(ad, pTile->m_ad, sizeof ad);
        MinEntry *apEntry[4];
        YBounds aBounds[bBounds ? 4 : 1];
        bool abBounds[4] = {false, false, false, false};
        for (int i = 0; i < 4; i++)
        {
            MinTable &rTable = *m_ppTables[i];
            MinEntry &e = rTable.m_aEntries[iIndex];
            apEntry[i] = &e;
            if (e.m_uiStamp != rTable.m_uiStamp)
            {
                e.m_uiStamp = rTable.m_uiStamp;
                e.m_ucState = kUnknown;
                e.m_dValue = 0.0;
                if constexpr (bBounds)
                {
                    e.m_dValue = m_rMinimum.dFirstBounds(i, iJ, iK, rTable, aBounds[i]);
                    abBounds[i] = true;
                    e.m_ucState = kFirstBound;
                }
            }
            if (pTile != nullptr && e.m_ucState != kExact)
                e.m_dValue = std::max(e.m_dValue, pTile->m_ad[i]);
            ad[i] = e.m_dValue;
            const double d = dSum(ad);
            if (d >= dLimit)
                return d;
        }
        // Pixels of equal colour share their table and entries, so each value is read again.
        if constexpr (bBounds)
        {

            for (int i = 0; i < 4; i++)
            {
                MinEntry &e = *apEntry[i];
                if (e.m_ucState == kFirstBound)
                {
                    if (!abBounds[i])
                        m_rMinimum.dFirstBounds(i, iJ, iK, *m_ppTables[i], aBounds[i]);
                    // Brute force, which meets each chroma once per call: enough once the sum with that
                    // bound reaches the limit, the entry keeping the bound reached and staying first. The
                    // area search meets its chromas again in the next encodings of the group, which the
                    // whole close stage serves better.
                    auto bEnough = [&](double v) {
                        if (!bTiles)
                            return false;
                        double adWith[4] = {ad[0], ad[1], ad[2], ad[3]};
                        adWith[i] = std::max(e.m_dValue, v);
                        return dSum(adWith) >= dLimit;
                    };
                    const int k = m_rMinimum.iCloseFirst(iJ, iK, *m_ppTables[i], aBounds[i], bEnough);
                    abBounds[i] = true;
                    e.m_dValue = std::max(e.m_dValue, aBounds[i].m_adBound[k]);
                    if (aBounds[i].m_abClose[k])
                        e.m_ucState = kCloseBound;
                }
                ad[i] = e.m_dValue;
                const double d = dSum(ad);
                if (d >= dLimit)
                    return d;
            }
        }
        for (int i = 0; i < 4; i++)
        {
            MinEntry &e = *apEntry[i];
            if (e.m_ucState == kExact)
            {
                ad[i] = e.m_dValue;
                continue;
            }
            int iY = 0;
            if constexpr (bBounds)
            {
                if (!abBounds[i])
                    m_rMinimum.dFirstBounds(i, iJ, iK, *m_ppTables[i], aBounds[i]);
                // The sum with pixel i's smallest delta replaced by v, which never lies below the sum with
                // any smaller v.
                auto bReject = [&](double v) {
                    double adWith[4] = {ad[0], ad[1], ad[2], ad[3]};
                    adWith[i] = v;
                    return dSum(adWith) >= dLimit;
                };
                bool bExact;
                const double v = m_rMinimum.dBoundedMin(iJ, iK, *m_ppTables[i], aBounds[i], iY, bExact, bReject);
                if (!bExact)
                {
                    e.m_dValue = std::max(e.m_dValue, v);
                    ad[i] = e.m_dValue;
                    return dSum(ad);
                }
                e.m_dValue = v;
            }
            else
            {
                e.m_dValue = m_rMinimum.dExact(i, iJ, iK, *m_ppTables[i], iY);
            }
            e.m_iY = (int8_t)iY;
            e.m_ucState = kExact;
            ad[i] = e.m_dValue;
            const double d = dSum(ad);
            if (d >= dLimit)
                return d;
        }
        return dSum(ad);
    }

    const MinEntry &rExact(int i, int iJ, int iK, int iIndex)
    {
        MinTable &rTable = *m_ppTables[i];
        MinEntry &e = rTable.m_aEntries[iIndex];
        if (e.m_uiStamp != rTable.m_uiStamp || e.m_ucState != kExact)
        {
            int iY;
            e.m_dValue = m_rMinimum.dExact(i, iJ, iK, rTable, iY);
            e.m_iY = (int8_t)iY;
            e.m_ucState = kExact;
            e.m_uiStamp = rTable.m_uiStamp;
        }
        return e;
    }

    double dTotal(int iJ, int iK)
    {
        const int iIndex = iChromaIndex(iJ, iK);
        return ((rExact(0, iJ, iK, iIndex).m_dValue + rExact(1, iJ, iK, iIndex).m_dValue) +
                rExact(2, iJ, iK, iIndex).m_dValue) +
               rExact(3, iJ, iK, iIndex).m_dValue;
    }

    Minimum &m_rMinimum;
    const Window &m_rWindow;
    MinTable *const *m_ppTables;
    Tile m_aTiles[bTiles ? TileBoxes::kTiles : 1];
    Tile m_aBigTiles[bTiles ? BigTileBoxes::kTiles : 1];
};

// The window scan of the point measures without bounds (every one but CIEDE2000 at exponent 1). A table
// filled under one measure serves one kind of scan, so here an entry under the table's stamp is a smallest
// delta measured; entries are written only once measured. A candidate's known deltas, 0 for the unknown
// ones, give a sum in the order of the total that the total never lies below; the unknown deltas are
// measured one by one while that sum stays below the limit.
template <int iMethod, bool bPower>
class PlainScan
{
public:
    PlainScan(const PointMinimum &rMinimum, const Window &w, MinTable *const *ppTables)
        : m_rWindow(w), m_pPoints(rMinimum.m_pPoints), m_puiColours(rMinimum.m_puiColours),
          m_dExponent(rMinimum.m_dExponent), m_dWeight(rMinimum.m_dWeight)
    {
        for (int i = 0; i < 4; i++)
        {
            m_apEntries[i] = ppTables[i]->m_aEntries;
            m_auiStamp[i] = ppTables[i]->m_uiStamp;
            m_apPixel[i] = &ppTables[i]->m_oPoint;
        }
    }

    void vRun(int iSeedJ, int iSeedK, YJKValues &rValues) const
    {
        const int iSeed = iChromaIndex(iSeedJ, iSeedK);
        for (int i = 0; i < 4; i++)
            if (!bKnown(i, iSeed))
                vMeasure(i, iSeed);
        double dLimit = dLimitAbove(((dValue(0, iSeed) + dValue(1, iSeed)) + dValue(2, iSeed)) + dValue(3, iSeed));
        const Window &w = m_rWindow;
        for (int iJ = w.m_iJLow; iJ <= w.m_iJHigh; iJ++)
            for (int iK = w.m_iKLow; iK <= w.m_iKHigh; iK++)
            {
                const int iIndex = iChromaIndex(iJ, iK);
                const double d = dCandidate(iIndex, dLimit);
                if (d < dLimit)
                {
                    dLimit = d;
                    for (int i = 0; i < 4; i++)
                        rValues.m_aY[i] = m_apEntries[i][iIndex].m_iY;
                    rValues.m_iJ = iJ;
                    rValues.m_iK = iK;
                    if (d == 0.0)
                        return;
                }
            }
    }

private:
    inline bool bKnown(int i, int iIndex) const
    {
        const MinEntry &e = m_apEntries[i][iIndex];
        assert(e.m_uiStamp != m_auiStamp[i] || e.m_ucState == kExact);
        return e.m_uiStamp == m_auiStamp[i];
    }

    inline double dValue(int i, int iIndex) const
    {
        return m_apEntries[i][iIndex].m_dValue;
    }

    // Pixel i's smallest delta at the chroma of iIndex over its Y range, and its first Y.
    void vMeasure(int i, int iIndex) const
    {
        const uint16_t *puiColour = m_puiColours + iIndex * 32;
        const DeltaCoordinates &rPixel = *m_apPixel[i];
        auto dAt = [&](int iY) {
            const double d = dDeltaOfCoordinates(m_pPoints[puiColour[iY]], rPixel, iMethod, m_dWeight);
            return bPower ? std::pow(d, m_dExponent) : d;
        };
        MinEntry &e = m_apEntries[i][iIndex];
        int iY;
        e.m_dValue = dSmallestOverY(m_rWindow.m_aiYLow[i], m_rWindow.m_aiYHigh[i], m_rWindow.m_iStep, dAt, iY);
        e.m_iY = (int8_t)iY;
        e.m_ucState = kExact;
        e.m_uiStamp = m_auiStamp[i];
    }

    // The total of the candidate, or a value at or above the limit that the total does not lie below.
    double dCandidate(int iIndex, double dLimit) const
    {
        double ad[4];
        unsigned uiUnknown = 0;
        for (int i = 0; i < 4; i++)
        {
            const bool b = bKnown(i, iIndex);
            ad[i] = b ? dValue(i, iIndex) : 0.0;
            uiUnknown |= (b ? 0u : 1u) << i;
        }
        double d = ((ad[0] + ad[1]) + ad[2]) + ad[3];
        for (int i = 0; uiUnknown != 0 && d < dLimit; i++, uiUnknown >>= 1)
        {
            if (!(uiUnknown & 1))
                continue;
            // Pixels of equal colour share their table and entries: one may have been measured just now.
            if (!bKnown(i, iIndex))
                vMeasure(i, iIndex);
            ad[i] = dValue(i, iIndex);
            d = ((ad[0] + ad[1]) + ad[2]) + ad[3];
        }
        return d;
    }

    const Window &m_rWindow;
    const DeltaCoordinates *m_pPoints;
    const uint16_t *m_puiColours;
    double m_dExponent, m_dWeight;
    MinEntry *m_apEntries[4];
    uint32_t m_auiStamp[4];
    const DeltaCoordinates *m_apPixel[4];
};

// The RGB area search at exponent 1, all Ks of a J row at once: a lane per K. The channel terms are laid
// out so that along the lanes red stays, green rises and blue falls with K, each lane adds the very
// terms in the very order of dColorDelta's RGB measure, a lane keeps a smaller delta only when it is
// strictly smaller, and the row's totals add the pixels' smallest deltas in pixel order: each lane holds
// the total the plain scan adds up. Rows without breaks have no branch that depends on the colours.
// The result is then the first candidate in scan order of the smallest total, found by the plain scan's
// rules over the totals; its Ys are looked up once, for that candidate only.
namespace area
{

typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
const int kLanes = 8; // at least the 7 Ks and 7 Js of a window
const int kPairs = kLanes / 2;
const int kYSpan = 4; // the widest Y range less one, for either step
const int kRed = kLanes - 1 + kYSpan + 1;
const int kGreen = kLanes + kYSpan;
const int kBlue = kLanes + 2 * (kLanes - 1) + 5 * kYSpan;

struct Lanes
{
    Pair m_a[kPairs];
    double operator[](int k) const
    {
        return m_a[k / 2][k % 2];
    }
};

inline Pair oLoad(const double *pd)
{
    Pair o;
    std::memcpy(&o, pd, sizeof o);
    return o;
}

// Levels of the sums and blue numerators that the windows reach: first Ys 0 to 29, first Js and Ks -32
// to 28, and the widest layouts from there.
struct Levels
{
    static const int kSumLow = -32, kSumHigh = 68, kBlueLow = -101, kBlueHigh = 263;
    unsigned char m_aucSum[kSumHigh - kSumLow + 1];
    unsigned char m_aucBlue[kBlueHigh - kBlueLow + 1];
    Levels()
    {
        for (int x = kSumLow; x <= kSumHigh; x++)
            m_aucSum[x - kSumLow] = (unsigned char)iSumLevel(x);
        for (int x = kBlueLow; x <= kBlueHigh; x++)
            m_aucBlue[x - kBlueLow] = (unsigned char)iBlueLevel(x);
    }
    // The levels of iCount sums from iFirst on, and of iCount numerators from iFirst down.
    const unsigned char *pucSum(int iFirst, int iCount) const
    {
        assert(iFirst >= kSumLow && iFirst + iCount - 1 <= kSumHigh);
        (void)iCount;
        return m_aucSum + (iFirst - kSumLow);
    }
    const unsigned char *pucBlue(int iFirst, int iCount) const
    {
        assert(iFirst <= kBlueHigh && iFirst - iCount + 1 >= kBlueLow);
        (void)iCount;
        return m_aucBlue + (iFirst - kBlueLow);
    }
};
const Levels g_oLevels;

// One pixel's terms and smallest deltas over the window's rows (every row of the widest window, whatever
// the clamped window holds), which depend on its colour, its Y range, the window's first J and K and the
// step alone. The encodings of a group with diffusion change one pixel at a time and mostly keep the
// window, so each pixel's are kept for the next call, with the key they were made for.
struct Pixel
{
    uint64_t m_uiKey; // 0: nothing made yet
    int m_iYCount;
    double m_adRed[kRed], m_adGreen[kGreen], m_adBlue[kBlue];
    Lanes m_aMin[kLanes - 1];

    static uint64_t uiKey(const unsigned char *pucPixel, int iYLow, int iYHigh, const Window &w)
    {
        return (uint64_t)pucPixel[0] | (uint64_t)pucPixel[1] << 8 | (uint64_t)pucPixel[2] << 16 |
               (uint64_t)iYLow << 24 | (uint64_t)iYHigh << 29 | (uint64_t)(w.m_iJLow + 32) << 34 |
               (uint64_t)(w.m_iKLow + 32) << 40 | (uint64_t)(w.m_iStep - 1) << 46 | (uint64_t)1 << 47;
    }

    void vMake(const unsigned char *pucPixel, int iYLow, int iYHigh, const Window &w)
    {
        m_iYCount = (iYHigh - iYLow) / w.m_iStep + 1;
        // Each channel's term of every level first, then laid out by the sums' levels.
        double aadTerm[3][32];
        vLevelTerms(pucPixel, aadTerm);
        const double *adRed = aadTerm[0], *adGreen = aadTerm[1], *adBlue = aadTerm[2];
        const unsigned char *pucRed = g_oLevels.pucSum(iYLow + w.m_iJLow, kRed);
        for (int x = 0; x < kRed; x++)
            m_adRed[x] = adRed[pucRed[x]];
        const unsigned char *pucGreen = g_oLevels.pucSum(iYLow + w.m_iKLow, kGreen);
        for (int x = 0; x < kGreen; x++)
            m_adGreen[x] = adGreen[pucGreen[x]];
        // Blue at x is that of numerator N0 - x, N0 the numerator of (JLow, KLow, YLow + kYSpan).
        const unsigned char *pucBlue = g_oLevels.pucBlue(5 * (iYLow + kYSpan) - 2 * w.m_iJLow - w.m_iKLow + 2, kBlue);
#pragma GCC unroll 40
        for (int x = 0; x < kBlue; x++)
            m_adBlue[x] = adBlue[pucBlue[-x]];
        if (w.m_iStep == 1)
            vMinima<1>();
        else
            vMinima<2>();
    }

    // Every Y of the widest range in a fixed loop: a shorter range repeats its last Y, whose repeated delta
    // is never strictly smaller.
    template <int S>
    void vMinima()
    {
        const int kYs = kYSpan / S + 1;
        int aiT[kYs];
        for (int n = 0; n < kYs; n++)
            aiT[n] = S * std::min(n, m_iYCount - 1);
        for (int j = 0; j < kLanes - 1; j++)
        {
            Pair aMin[kPairs];
            for (int n = 0; n < kYs; n++)
            {
                const int t = aiT[n];
                const double dRed = m_adRed[j + t];
                const double *pdGreen = m_adGreen + t, *pdBlue = m_adBlue + 2 * j + 5 * (kYSpan - t);
                for (int q = 0; q < kPairs; q++)
                {
                    const Pair oDelta = (dRed + oLoad(pdGreen + 2 * q)) + oLoad(pdBlue + 2 * q);
                    aMin[q] = n == 0 ? oDelta : (oDelta < aMin[q] ? oDelta : aMin[q]);
                }
            }
            std::memcpy(m_aMin[j].m_a, aMin, sizeof aMin);
        }
    }

    // The delta at row j, K lane k and Y position t (Y less the range's first) as the plain scan adds it.
    double dDelta(int j, int k, int t) const
    {
        return m_adRed[j + t] + m_adGreen[k + t] + m_adBlue[k + 2 * j + 5 * (kYSpan - t)];
    }

    // The position of the first Y with the smallest delta at row j, K lane k.
    int iFirstBest(int j, int k, int iStep) const
    {
        double dMin = dDelta(j, k, 0);
        int iBest = 0;
        for (int n = 1; n < m_iYCount; n++)
        {
            const double d = dDelta(j, k, n * iStep);
            if (d < dMin)
            {
                dMin = d;
                iBest = n;
            }
        }
        return iBest;
    }
};

// Kept per pixel position of the group, zero (nothing made) in every new thread.
thread_local Pixel t_aPixels[4];

void vSearch(const unsigned char *pucPixels, const Window &w, int iSeedJ, int iSeedK, YJKValues &rValues)
{
    for (int i = 0; i < 4; i++)
    {
        const uint64_t uiKey = Pixel::uiKey(pucPixels + 4 * i, w.m_aiYLow[i], w.m_aiYHigh[i], w);
        if (t_aPixels[i].m_uiKey != uiKey)
        {
            t_aPixels[i].vMake(pucPixels + 4 * i, w.m_aiYLow[i], w.m_aiYHigh[i], w);
            t_aPixels[i].m_uiKey = uiKey;
        }
    }
    const Pixel &p0 = t_aPixels[0], &p1 = t_aPixels[1], &p2 = t_aPixels[2], &p3 = t_aPixels[3];
    const int iJs = w.m_iJHigh - w.m_iJLow + 1, iKs = w.m_iKHigh - w.m_iKLow + 1;
    Lanes aTotals[kLanes - 1];
    for (int j = 0; j < iJs; j++)
        for (int q = 0; q < kPairs; q++)
            aTotals[j].m_a[q] = ((p0.m_aMin[j].m_a[q] + p1.m_aMin[j].m_a[q]) + p2.m_aMin[j].m_a[q]) + p3.m_aMin[j].m_a[q];
    for (int j = iJs; j < kLanes - 1; j++) // rows past the window, never read
        aTotals[j] = Lanes{};
    double dLimit = dLimitAbove(aTotals[iSeedJ - w.m_iJLow][iSeedK - w.m_iKLow]);
    int iBestJ = 0, iBestK = 0;
    for (int j = 0; j < iJs; j++)
    {
        double adTotal[kLanes];
        std::memcpy(adTotal, &aTotals[j], sizeof adTotal);
        for (int k = iKs; k < kLanes; k++) // lanes past the window
            adTotal[k] = HUGE_VAL;
        for (int k = 0; k < kLanes; k++)
            if (adTotal[k] < dLimit)
            {
                dLimit = adTotal[k];
                iBestJ = j;
                iBestK = k;
            }
        if (dLimit == 0.0) // the first total of 0 has been met
            break;
    }
    rValues.m_iJ = w.m_iJLow + iBestJ;
    rValues.m_iK = w.m_iKLow + iBestK;
    for (int i = 0; i < 4; i++)
        rValues.m_aY[i] = w.m_aiYLow[i] + t_aPixels[i].iFirstBest(iBestJ, iBestK, w.m_iStep) * w.m_iStep;
}

} // namespace area

// Unknown measures measure like RGB.
inline bool bMeasuresLikeRGB(int iDeltaMethod)
{
    return iDeltaMethod < DELTA_XYZ || iDeltaMethod > DELTA_OKLAB;
}

// Every measure but RGB, on its points.
void vPointSearch(const Measure &oMeasure, const Window &w, MinTable *const *apTables, SearchMemory &rMemory,
                  int iSeedJ, int iSeedK, YJKValues &rValues)
{
    // Any candidate of the window gives a first limit. The encodings of a group with diffusion differ in
    // one pixel, and there the chroma of the last result, when the window holds it, is the best one far
    // more often than the estimate's, so its tighter limit spares work; for a group that differs in more
    // pixels the estimate's serves better.
    int iSame = 0;
    for (int i = 0; i < 4; i++)
        iSame += std::memcmp(rMemory.m_aucLastGroup + 4 * i, oMeasure.m_pucPixels + 4 * i, 3) == 0;
    std::memcpy(rMemory.m_aucLastGroup, oMeasure.m_pucPixels, sizeof rMemory.m_aucLastGroup);
    if (iSame >= 3 && rMemory.m_iLastJ >= w.m_iJLow && rMemory.m_iLastJ <= w.m_iJHigh &&
        rMemory.m_iLastK >= w.m_iKLow && rMemory.m_iLastK <= w.m_iKHigh)
    {
        iSeedJ = rMemory.m_iLastJ;
        iSeedK = rMemory.m_iLastK;
    }
    PointMinimum oMinimum(w, oMeasure.m_iDeltaMethod, oMeasure.m_dExponent, oMeasure.m_dWeight);
    const bool bPower = oMeasure.m_dExponent != 1.0;
    if (oMinimum.bBounds())
    {
        if (oMinimum.m_bBoxes)
            WindowScan<PointMinimum, true, true>(oMinimum, w, apTables).vRun(iSeedJ, iSeedK, rValues);
        else
            WindowScan<PointMinimum, true>(oMinimum, w, apTables).vRun(iSeedJ, iSeedK, rValues);
    }
    else if (oMeasure.m_iDeltaMethod == DELTA_CIEDE2000)
        PlainScan<DELTA_CIEDE2000, true>(oMinimum, w, apTables).vRun(iSeedJ, iSeedK, rValues);
    else if (oMeasure.m_iDeltaMethod == DELTA_TUK9918)
    {
        if (bPower)
            PlainScan<DELTA_TUK9918, true>(oMinimum, w, apTables).vRun(iSeedJ, iSeedK, rValues);
        else
            PlainScan<DELTA_TUK9918, false>(oMinimum, w, apTables).vRun(iSeedJ, iSeedK, rValues);
    }
    else if (bPower)
        PlainScan<DELTA_XYZ, true>(oMinimum, w, apTables).vRun(iSeedJ, iSeedK, rValues);
    else
        PlainScan<DELTA_XYZ, false>(oMinimum, w, apTables).vRun(iSeedJ, iSeedK, rValues);
    rMemory.m_iLastJ = rValues.m_iJ;
    rMemory.m_iLastK = rValues.m_iK;
}

void vWindowSearch(const Measure &oMeasure, const Window &w, bool bBruteForce, int iSeedJ, int iSeedK,
                   YJKValues &rValues)
{
    const bool bRGB = bMeasuresLikeRGB(oMeasure.m_iDeltaMethod);
    if (bRGB && oMeasure.m_dExponent == 1.0)
    {
        if (bBruteForce)
            RGBSearch(RGBTerms(oMeasure.m_pucPixels), w).vRun(iSeedJ, iSeedK, rValues);
        else
            area::vSearch(oMeasure.m_pucPixels, w, iSeedJ, iSeedK, rValues);
        return;
    }
    SearchMemory &rMemory = SearchMemory::rGet();
    rMemory.vBegin(bRGB ? DELTA_RGB : oMeasure.m_iDeltaMethod, oMeasure.m_dExponent, oMeasure.m_dWeight, w.m_iStep);
    MinTable *apTables[4];
    unsigned uiBusy = 0;
    for (int i = 0; i < 4; i++)
    {
        apTables[i] = rMemory.pTable(oMeasure.m_pucPixels + 4 * i, w.m_aiYLow[i], w.m_aiYHigh[i], uiBusy);
        uiBusy |= 1u << rMemory.iIndex(apTables[i]);
    }
    if (bRGB)
    {
        RGBMinimum oMinimum(w, oMeasure.m_dExponent);
        WindowScan<RGBMinimum, false>(oMinimum, w, apTables).vRun(iSeedJ, iSeedK, rValues);
    }
    else
    {
        vPointSearch(oMeasure, w, apTables, rMemory, iSeedJ, iSeedK, rValues);
    }
}

void vAreaSearch(const Measure &oMeasure, int iStep, bool bEvenY, YJKValues &rValues)
{
    Window w;
    for (int i = 0; i < 4; i++)
    {
        w.m_aiYLow[i] = rValues.m_aY[i] - 2 < 0 ? 0 : rValues.m_aY[i] - 2;
        w.m_aiYHigh[i] = rValues.m_aY[i] + 2 > 31 ? 31 : rValues.m_aY[i] + 2;
        if (bEvenY)
        {
            w.m_aiYLow[i] &= ~1;
            w.m_aiYHigh[i] &= ~1;
        }
    }
    const int iJ = rValues.m_iJ, iK = rValues.m_iK;
    w.m_iJLow = iClamp(iJ - 3, -32, 31);
    w.m_iJHigh = iClamp(iJ + 3, -32, 31);
    w.m_iKLow = iClamp(iK - 3, -32, 31);
    w.m_iKHigh = iClamp(iK + 3, -32, 31);
    w.m_iStep = iStep;
    vWindowSearch(oMeasure, w, false, iJ, iK, rValues);
}

// Every candidate; the least-squares estimate only gives the first limit.
void vBruteForce(const Measure &oMeasure, int iStep, YJKValues &rValues)
{
    Window w = {-32, 31, -32, 31, {0, 0, 0, 0}, {31, 31, 31, 31}, iStep};
    YJKValues oSeed;
    vEstimate(oMeasure.m_pucPixels, RGB2YJK_LEAST_SQUARES, iStep == 2, oSeed);
    rValues = YJKValues{{0, 0, 0, 0}, 0, 0};
    vWindowSearch(oMeasure, w, true, oSeed.m_iJ, oSeed.m_iK, rValues);
}

void vFillYJKTable()
{
    for (int v = 0; v < 32; v++)
        g_adScaledLevel[v] = ucFiveToEight(v) * (1.0 / 255.0);
    for (int x = 0; x < 95; x++)
        g_aucSumLevel[x] = (unsigned char)iSumLevel(x - kSumLevelBase);
    for (int x = 0; x < 345; x++)
        g_aucBlueLevel[x] = (unsigned char)iBlueLevel(x - kBlueLevelBase);
    for (int iJ = -32; iJ < 32; iJ++)
    {
        for (int iK = -32; iK < 32; iK++)
        {
            for (int iY = 0; iY < 32; iY++)
            {
                unsigned char *pucEntry = g_pYJKTableCentre[iJ * 2048 + iK * 32 + iY];
                pucEntry[0] = ucFiveToEight(iClamp(iY + iJ, 0, 31));
                pucEntry[1] = ucFiveToEight(iClamp(iY + iK, 0, 31));
                pucEntry[2] = ucFiveToEight(iClamp((5 * iY - 2 * iJ - iK + 2) / 4, 0, 31));
                pucEntry[3] = 255;
            }
        }
    }
}

} // namespace

// Filled once, by the first caller on any thread while the others wait (a function-local static), so
// that an explicit call never rewrites the tables under an encoding on another thread. Afterwards a call
// costs one test of the guard.
void vInitYJKTable()
{
    static const bool s_bFilled = (vFillYJKTable(), true);
    (void)s_bFilled;
}

void dRGBToYJK(const unsigned char *pucPixels, unsigned char *pucBytes, unsigned char *pucDisplayed, int iMethod,
               unsigned char ucEvenY, int iDeltaMethod, double dExponent, double dBrightnessWeight)
{
    vInitYJKTable();
    const bool bEvenY = ucEvenY != 0;
    const int iStep = bEvenY ? 2 : 1;
    const Measure oMeasure = {pucPixels, iDeltaMethod, dExponent, dBrightnessWeight};
    YJKValues oValues;
    if (iMethod == RGB2YJK_BRUTE_FORCE)
    {
        vBruteForce(oMeasure, iStep, oValues);
    }
    else
    {
        vEstimate(pucPixels, iMethod, bEvenY, oValues);
        if (iMethod == RGB2YJK_GRADIENT_DESCENT)
            vGradientDescent(oMeasure, iStep, oValues);
        else if (iMethod == RGB2YJK_AREA_SEARCH)
            vAreaSearch(oMeasure, iStep, bEvenY, oValues);
    }
    vPack(oValues, pucBytes);
    for (int i = 0; i < 4; i++)
        std::memcpy(pucDisplayed + 4 * i, pucEntry(oValues.m_iJ, oValues.m_iK, oValues.m_aY[i]), 4);
}

void vGetYJKReach(const unsigned char *pucPixel, double dLimit, int iStep, int iJ, int *piKLow, int *piKHigh,
                  int *piYFirst, int *piYLast)
{
    vInitYJKTable();
    double aadTerm[3][32];
    vLevelTerms(pucPixel, aadTerm);
    RGBReach oReach;
    const bool bReached = oReach.bSet(aadTerm, dLimit);
    *piKLow = -32;
    *piKHigh = bReached ? 31 : -33;
    if (bReached)
        oReach.vNarrow(iJ, 0, 31, iStep, *piKLow, *piKHigh);
    for (int iK = -32; iK < 32; iK++)
    {
        piYFirst[iK + 32] = 0;
        piYLast[iK + 32] = -1;
        if (bReached)
            oReach.vYs(iJ, iK, 0, 31, iStep, piYFirst[iK + 32], piYLast[iK + 32]);
    }
}

double dRGBToYJKWithPalette(const unsigned char *pucPixels, unsigned char *pucBytes, unsigned char *pucDisplayed,
                            const unsigned char (*paPalette)[4], unsigned char ucEvenY, int iPixel,
                            double dBrightnessWeight, int iDeltaMethod)
{
    vInitYJKTable();
    assert(iPixel >= 0 && iPixel < 4 && "dRGBToYJKWithPalette: pixel index outside the group");
    iPixel &= 3;
    YJKValues oValues;
    for (int i = 0; i < 4; i++)
        oValues.m_aY[i] = pucBytes[i] >> 3;
    oValues.m_iK = iSignExtend6((pucBytes[0] & 7) | (pucBytes[1] & 7) << 3);
    oValues.m_iJ = iSignExtend6((pucBytes[2] & 7) | (pucBytes[3] & 7) << 3);

    const int iStep = (ucEvenY != 0 && paPalette == nullptr) ? 2 : 1;
    const unsigned char *pucPixel = pucPixels + 4 * iPixel;
    const unsigned char *pucChosen = nullptr;
    int iChosen = 0;
    double dBest = DBL_MAX;
    for (int v = 0; v <= 31; v += iStep)
    {
        const unsigned char *pucCandidate =
            (paPalette != nullptr && (v & 1)) ? paPalette[v >> 1] : pucEntry(oValues.m_iJ, oValues.m_iK, v);
        const double d = dColorDelta(pucCandidate, pucPixel, iDeltaMethod, 1.0, 255.0, dBrightnessWeight);
        if (pucChosen == nullptr || d < dBest)
        {
            dBest = d;
            iChosen = v;
            pucChosen = pucCandidate;
        }
    }
    oValues.m_aY[iPixel] = iChosen;
    vPack(oValues, pucBytes);
    std::memcpy(pucDisplayed + 4 * iPixel, pucChosen, 4);
    return dBest;
}
