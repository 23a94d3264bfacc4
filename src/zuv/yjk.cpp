#include "zuv/yjk.h"

#include "zuv/colordelta.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>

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

void vEstimate(const unsigned char *pucPixels, int iMethod, bool bEvenY, YJKValues &rValues)
{
    const int32_t(*paMatrix)[12] = iMethod == RGB2YJK_STANDARD ? g_aYJKStandardMatrix : g_aYJKLeastSquaresMatrix;
    int aInput[12];
    for (int i = 0; i < 4; i++)
        for (int c = 0; c < 3; c++)
            aInput[i * 3 + c] = pucPixels[i * 4 + c];
    int aFive[6];
    for (int iRow = 0; iRow < 6; iRow++)
    {
        int32_t t = 0;
        for (int iColumn = 0; iColumn < 12; iColumn++)
            t += paMatrix[iRow][iColumn] * aInput[iColumn];
        const int v = (t + 32768) / 65536;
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
// one candidate of the window (the estimate's chroma) and keep a limit that every total still worth
// having lies below: just above that candidate's total, then each accepted total.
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

// Deltas of a group's pixels for the searches of any measure.
struct MeasureDelta
{
    const Measure &m_rMeasure;
    inline double operator()(int i, int iJ, int iK, int iY) const
    {
        return m_rMeasure.dPixel(iJ, iK, iY, i);
    }
};

// Total of candidate (J, K), each pixel taking the first Y of its range with the smallest delta; stops
// early, with a partial sum at or above the limit, once the total cannot lie below it.
template <class Delta>
double dTotal(const Delta &oDelta, const Window &w, int iJ, int iK, double dLimit, int *piY)
{
    double dSum = 0.0;
    for (int i = 0; i < 4; i++)
    {
        int iBestY = w.m_aiYLow[i];
        double dMin = oDelta(i, iJ, iK, iBestY);
        for (int iY = iBestY + w.m_iStep; iY <= w.m_aiYHigh[i]; iY += w.m_iStep)
        {
            const double d = oDelta(i, iJ, iK, iY);
            if (d < dMin)
            {
                dMin = d;
                iBestY = iY;
            }
        }
        piY[i] = iBestY;
        dSum = i == 0 ? dMin : dSum + dMin;
        if (dSum >= dLimit)
            break;
    }
    return dSum;
}

template <class Delta>
void vSearch(const Delta &oDelta, const Window &w, int iSeedJ, int iSeedK, YJKValues &rValues)
{
    int aY[4];
    double dLimit = dLimitAbove(dTotal(oDelta, w, iSeedJ, iSeedK, DBL_MAX, aY));
    for (int iJ = w.m_iJLow; iJ <= w.m_iJHigh; iJ++)
        for (int iK = w.m_iKLow; iK <= w.m_iKHigh; iK++)
        {
            const double d = dTotal(oDelta, w, iJ, iK, dLimit, aY);
            if (d < dLimit)
            {
                dLimit = d;
                vAccept(iJ, iK, aY, rValues);
                if (d == 0.0)
                    return;
            }
        }
}

// 8-bit value of each level times 1/255, as dColorDelta scales a table entry's byte.
double g_adScaledLevel[32];
// iSumLevel of -32..62 and iBlueLevel of -91..253, the sums and numerators of the table.
unsigned char g_aucSumLevel[95];
unsigned char g_aucBlueLevel[345];
const int kSumLevelBase = 32, kBlueLevelBase = 91;

// The RGB delta of table entry (J, K, Y) and a pixel is the sum of three terms, one per channel, each
// depending only on the entry's level in that channel, that is on Y + J (red), Y + K (green) and
// 5Y - 2J - K + 2 (blue). The terms are laid out by those sums over the window, once per group, with the
// very expressions of dColorDelta's RGB measure, so that their sums are its results (the tests compare).
class RGBTerms
{
public:
    RGBTerms(const unsigned char *pucPixels, const Window &w) : m_rWindow(w)
    {
        const double s = 1.0 / 255.0;
        for (int i = 0; i < 4; i++)
        {
            const int iYRange = w.m_aiYHigh[i] - w.m_aiYLow[i];
            m_aiYCount[i] = iYRange / w.m_iStep + 1;
            const double dR = pucPixels[4 * i] * s, dG = pucPixels[4 * i + 1] * s, dB = pucPixels[4 * i + 2] * s;
            const unsigned char *pucRed = g_aucSumLevel + kSumLevelBase + w.m_aiYLow[i] + w.m_iJLow;
            for (int x = 0; x <= iYRange + w.m_iJHigh - w.m_iJLow; x++)
                m_aadRed[i][x] = dSquare(g_adScaledLevel[pucRed[x]] - dR);
            const unsigned char *pucGreen = g_aucSumLevel + kSumLevelBase + w.m_aiYLow[i] + w.m_iKLow;
            for (int x = 0; x <= iYRange + w.m_iKHigh - w.m_iKLow; x++)
                m_aadGreen[i][x] = dSquare(g_adScaledLevel[pucGreen[x]] - dG);
            const unsigned char *pucBlue =
                g_aucBlueLevel + kBlueLevelBase + 5 * w.m_aiYLow[i] - 2 * w.m_iJHigh - w.m_iKHigh + 2;
            for (int x = 0; x <= 5 * iYRange + 2 * (w.m_iJHigh - w.m_iJLow) + w.m_iKHigh - w.m_iKLow; x++)
                m_aadBlue[i][x] = dSquare(g_adScaledLevel[pucBlue[x]] - dB);
        }
    }

    // The three terms of pixel i at (J, K), indexed by the position of Y in the pixel's range (times 5
    // for blue).
    inline const double *pdRed(int i, int iJ) const
    {
        return m_aadRed[i] + (iJ - m_rWindow.m_iJLow);
    }
    inline const double *pdGreen(int i, int iK) const
    {
        return m_aadGreen[i] + (iK - m_rWindow.m_iKLow);
    }
    inline const double *pdBlue(int i, int iJ, int iK) const
    {
        return m_aadBlue[i] + (2 * (m_rWindow.m_iJHigh - iJ) + m_rWindow.m_iKHigh - iK);
    }

    inline double dDelta(int i, int iJ, int iK, int iY) const
    {
        const int x = iY - m_rWindow.m_aiYLow[i];
        return pdRed(i, iJ)[x] + pdGreen(i, iK)[x] + pdBlue(i, iJ, iK)[5 * x];
    }

    const Window &m_rWindow;
    int m_aiYCount[4];
    double m_aadRed[4][95];
    double m_aadGreen[4][95];
    double m_aadBlue[4][345];

private:
    static inline double dSquare(double d)
    {
        return d * d;
    }
};

struct RGBPowerDelta
{
    const RGBTerms &m_rTerms;
    double m_dExponent;
    inline double operator()(int i, int iJ, int iK, int iY) const
    {
        return std::pow(m_rTerms.dDelta(i, iJ, iK, iY), m_dExponent);
    }
};

// The RGB search at exponent 1, where each term is a lower bound of its delta. Over long Y ranges (brute
// force) the falls and rises of the terms spare most Ys, and for every J (red), K (green) and 2J + K
// (blue) of the window each pixel has a smallest term over its Y range: the largest of its three bounds
// bounds the pixel's smallest delta at (J, K), so that whole candidates are passed over. Over the short
// ranges of the area search all that costs more than it saves.
class RGBSearch
{
public:
    RGBSearch(const unsigned char *pucPixels, const RGBTerms &rTerms) : m_rTerms(rTerms), m_rWindow(rTerms.m_rWindow)
    {
        const Window &w = m_rWindow;
        m_bLongRanges = false;
        for (int i = 0; i < 4; i++)
            m_bLongRanges = m_bLongRanges || m_rTerms.m_aiYCount[i] > 8;
        for (int i = 0; i < 4 && m_bLongRanges; i++)
        {
            // First sums (Y + J, Y + K, blue numerator) from which on each term never falls: those whose
            // level's byte reaches the pixel's.
            for (int c = 0; c < 3; c++)
            {
                int v = 0;
                while (v < 31 && ucFiveToEight(v) < pucPixels[4 * i + c])
                    v++;
                m_aaiRise[i][c] = c == 2 ? 4 * v : v;
            }
            const int n = m_rTerms.m_aiYCount[i], s = w.m_iStep;
            vSmallest(m_rTerms.m_aadRed[i], w.m_iJHigh - w.m_iJLow + 1, n, s, m_aadJBound[i]);
            vSmallest(m_rTerms.m_aadGreen[i], w.m_iKHigh - w.m_iKLow + 1, n, s, m_aadKBound[i]);
            vSmallest(m_rTerms.m_aadBlue[i], 2 * (w.m_iJHigh - w.m_iJLow) + w.m_iKHigh - w.m_iKLow + 1, n, 5 * s,
                      m_aadBlueBound[i]);
        }
    }

    void vRun(int iSeedJ, int iSeedK, YJKValues &rValues) const
    {
        int aY[4];
        const double aNoBound[4] = {0.0, 0.0, 0.0, 0.0};
        double dLimit = dLimitAbove(dTotal(iSeedJ, iSeedK, DBL_MAX, aY, aNoBound));
        for (int iJ = m_rWindow.m_iJLow; iJ <= m_rWindow.m_iJHigh; iJ++)
            for (int iK = m_rWindow.m_iKLow; iK <= m_rWindow.m_iKHigh; iK++)
            {
                double aBound[4] = {0.0, 0.0, 0.0, 0.0};
                if (m_bLongRanges)
                {
                    vBounds(iJ, iK, aBound);
                    if (aBound[0] + aBound[1] + aBound[2] + aBound[3] >= dLimit)
                        continue;
                }
                const double d = dTotal(iJ, iK, dLimit, aY, aBound);
                if (d < dLimit)
                {
                    dLimit = d;
                    vAccept(iJ, iK, aY, rValues);
                    if (d == 0.0)
                        return;
                }
            }
    }

private:
    // pdOut[x] = the smallest of iCount terms from pdTerm[x] on, iStride apart, for x below iPositions.
    // Along the sums a channel's terms fall (never rise) up to some place and rise (never fall) after
    // it, and so do the terms iStride apart; such a run's smallest term over a stretch lies at the run's
    // first smallest term, or at the stretch's end nearest to it.
    static void vSmallest(const double *pdTerm, int iPositions, int iCount, int iStride, double *pdOut)
    {
        const int iTerms = iPositions + (iCount - 1) * iStride;
        for (int r = 0; r < iStride && r < iPositions; r++)
        {
            int iLowest = r;
            for (int x = r + iStride; x < iTerms; x += iStride)
                iLowest = pdTerm[x] < pdTerm[iLowest] ? x : iLowest;
            for (int x = r; x < iPositions; x += iStride)
            {
                const int iLast = x + (iCount - 1) * iStride;
                pdOut[x] = pdTerm[iLowest < x ? x : (iLowest > iLast ? iLast : iLowest)];
            }
        }
    }

    inline void vBounds(int iJ, int iK, double *pdBound) const
    {
        const int iJIndex = iJ - m_rWindow.m_iJLow, iKIndex = iK - m_rWindow.m_iKLow;
        const int iBlueIndex = 2 * (m_rWindow.m_iJHigh - iJ) + m_rWindow.m_iKHigh - iK;
        for (int i = 0; i < 4; i++)
        {
            double d = m_aadJBound[i][iJIndex];
            d = m_aadKBound[i][iKIndex] > d ? m_aadKBound[i][iKIndex] : d;
            pdBound[i] = m_aadBlueBound[i][iBlueIndex] > d ? m_aadBlueBound[i][iBlueIndex] : d;
        }
    }

    // Total of (J, K) over short Y ranges of step S, as the generic total.
    template <int S>
    double dShortTotal(int iJ, int iK, double dLimit, int *piY) const
    {
        const RGBTerms &t = m_rTerms;
        const int iJIndex = iJ - m_rWindow.m_iJLow, iKIndex = iK - m_rWindow.m_iKLow;
        const int iBlueIndex = 2 * (m_rWindow.m_iJHigh - iJ) + m_rWindow.m_iKHigh - iK;
        double dSum = 0.0;
        for (int i = 0; i < 4; i++)
        {
            const double *pdR = t.m_aadRed[i] + iJIndex, *pdG = t.m_aadGreen[i] + iKIndex,
                         *pdB = t.m_aadBlue[i] + iBlueIndex;
            const int n = t.m_aiYCount[i];
            double dMin = pdR[0] + pdG[0] + pdB[0];
            int iBest = 0;
            for (int k = 1; k < n; k++)
            {
                pdR += S;
                pdG += S;
                pdB += 5 * S;
                const double d = pdR[0] + pdG[0] + pdB[0];
                if (d < dMin)
                {
                    dMin = d;
                    iBest = k;
                }
            }
            piY[i] = m_rWindow.m_aiYLow[i] + iBest * S;
            dSum = i == 0 ? dMin : dSum + dMin;
            if (dSum >= dLimit)
                break;
        }
        return dSum;
    }

    // Pixel i's smallest delta at (J, K) over a long Y range and the first Y with it. Each term falls (never
    // rises) with Y while its level lies below its rise and never falls from its rise on; rounding keeps
    // sums of such terms falling or rising too. While all three terms fall the delta never rises, so the
    // smallest there is the last one, first reached where the run of deltas equal to it begins; once all
    // three rise no later Y can be strictly smaller. Only the Ys in between are measured one by one.
    double dPixelMinLong(int i, int iJ, int iK, double dBefore, double dLimit, int &rBestY) const
    {
        const double *pdR = m_rTerms.pdRed(i, iJ), *pdG = m_rTerms.pdGreen(i, iK), *pdB = m_rTerms.pdBlue(i, iJ, iK);
        const int *piRise = m_aaiRise[i];
        const int n = m_rTerms.m_aiYCount[i], s = m_rWindow.m_iStep, iYLow = m_rWindow.m_aiYLow[i];
        const int iBlue = 2 - 2 * iJ - iK; // blue numerator less 5Y
        auto dAt = [&](int k) { return pdR[k * s] + pdG[k * s] + pdB[5 * k * s]; };
        const int iLastFalling = std::min(std::min(piRise[0] - 1 - iJ, piRise[1] - 1 - iK),
                                          iFloorDivide(piRise[2] - 1 - iBlue, 5));
        const int iFirstRising =
            std::max(std::max(piRise[0] - iJ, piRise[1] - iK), -iFloorDivide(iBlue - piRise[2], 5));
        const int kFalling = std::min(iFloorDivide(iLastFalling - iYLow, s), n - 1);
        const int kRising = std::min(-iFloorDivide(iYLow - iFirstRising, s), n - 1);
        int kBest = kFalling < 0 ? 0 : kFalling;
        double dMin = dAt(kBest);
        for (; kBest > 0 && dAt(kBest - 1) == dMin; kBest--)
        {
        }
        // A term that has risen to the smallest delta so far, or far enough for dBefore plus it to reach
        // the limit, rules out every later Y.
        auto bOut = [&](double dTerm) { return dTerm >= dMin || dBefore + dTerm >= dLimit; };
        for (int k = (kFalling < 0 ? 0 : kFalling) + 1; k <= kRising; k++)
        {
            const int iY = iYLow + k * s;
            const double dR = pdR[k * s], dG = pdG[k * s], dB = pdB[5 * k * s];
            const double d = dR + dG + dB;
            if (d < dMin)
            {
                dMin = d;
                kBest = k;
            }
            if ((iY + iJ >= piRise[0] && bOut(dR)) || (iY + iK >= piRise[1] && bOut(dG)) ||
                (5 * iY + iBlue >= piRise[2] && bOut(dB)))
                break;
        }
        rBestY = iYLow + kBest * s;
        return dMin;
    }

    static inline int iFloorDivide(int a, int b)
    {
        return a >= 0 ? a / b : -((-a + b - 1) / b);
    }

    // As the generic total; stops early once the partial sum, or the partial sum with the bounds of the
    // pixels still to come, reaches the limit.
    double dTotal(int iJ, int iK, double dLimit, int *piY, const double *pdBound) const
    {
        if (!m_bLongRanges)
            return m_rWindow.m_iStep == 1 ? dShortTotal<1>(iJ, iK, dLimit, piY) : dShortTotal<2>(iJ, iK, dLimit, piY);
        double dSum = 0.0;
        for (int i = 0; i < 4; i++)
        {
            const double d = dPixelMinLong(i, iJ, iK, dSum, dLimit, piY[i]);
            dSum = i == 0 ? d : dSum + d;
            if (dSum >= dLimit)
                break;
            double dRest = dSum;
            for (int k = i + 1; k < 4; k++)
                dRest += pdBound[k];
            if (dRest >= dLimit)
                return dRest;
        }
        return dSum;
    }

    const RGBTerms &m_rTerms;
    const Window &m_rWindow;
    bool m_bLongRanges;
    int m_aaiRise[4][3];
    double m_aadJBound[4][64];
    double m_aadKBound[4][64];
    double m_aadBlueBound[4][190];
};

void vWindowSearch(const Measure &oMeasure, const Window &w, int iSeedJ, int iSeedK, YJKValues &rValues)
{
    if (oMeasure.m_iDeltaMethod != DELTA_RGB)
    {
        vSearch(MeasureDelta{oMeasure}, w, iSeedJ, iSeedK, rValues);
        return;
    }
    const RGBTerms oTerms(oMeasure.m_pucPixels, w);
    if (oMeasure.m_dExponent == 1.0)
        RGBSearch(oMeasure.m_pucPixels, oTerms).vRun(iSeedJ, iSeedK, rValues);
    else
        vSearch(RGBPowerDelta{oTerms, oMeasure.m_dExponent}, w, iSeedJ, iSeedK, rValues);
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
    vWindowSearch(oMeasure, w, iJ, iK, rValues);
}

// Every candidate; the least-squares estimate only gives the first limit.
void vBruteForce(const Measure &oMeasure, int iStep, YJKValues &rValues)
{
    Window w = {-32, 31, -32, 31, {0, 0, 0, 0}, {31, 31, 31, 31}, iStep};
    YJKValues oSeed;
    vEstimate(oMeasure.m_pucPixels, RGB2YJK_LEAST_SQUARES, iStep == 2, oSeed);
    rValues = YJKValues{{0, 0, 0, 0}, 0, 0};
    vWindowSearch(oMeasure, w, oSeed.m_iJ, oSeed.m_iK, rValues);
}

} // namespace

void vInitYJKTable()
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

namespace
{
// The encodings fill the tables on first use, so that no caller converts against empty ones: once,
// by the first caller on any thread while the others wait (a function-local static). Afterwards a
// call costs one test of the guard.
inline void vEnsureYJKTable()
{
    static const bool s_bFilled = (vInitYJKTable(), true);
    (void)s_bFilled;
}
} // namespace

void dRGBToYJK(const unsigned char *pucPixels, unsigned char *pucBytes, unsigned char *pucDisplayed, int iMethod,
               unsigned char ucEvenY, int iDeltaMethod, double dExponent, double dBrightnessWeight)
{
    vEnsureYJKTable();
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

double dRGBToYJKWithPalette(const unsigned char *pucPixels, unsigned char *pucBytes, unsigned char *pucDisplayed,
                            const unsigned char (*paPalette)[4], unsigned char ucEvenY, int iPixel,
                            double dBrightnessWeight, int iDeltaMethod)
{
    vEnsureYJKTable();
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
