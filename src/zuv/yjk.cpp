#include "zuv/yjk.h"

#include "zuv/colordelta.h"

#include <cassert>
#include <cfloat>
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

// Every (J, K) of the window in ascending order, each pixel taking its best Y of its window.
void vWindowSearch(const Measure &oMeasure, int iStep, int iJLow, int iJHigh, int iKLow, int iKHigh,
                   const int *piYLow, const int *piYHigh, YJKValues &rValues)
{
    double dBest = DBL_MAX;
    for (int iJ = iJLow; iJ <= iJHigh; iJ++)
    {
        for (int iK = iKLow; iK <= iKHigh; iK++)
        {
            double aBest[4];
            int aY[4];
            for (int i = 0; i < 4; i++)
            {
                aY[i] = piYLow[i];
                aBest[i] = oMeasure.dPixel(iJ, iK, piYLow[i], i);
                for (int iY = piYLow[i] + iStep; iY <= piYHigh[i]; iY += iStep)
                {
                    const double d = oMeasure.dPixel(iJ, iK, iY, i);
                    if (d < aBest[i])
                    {
                        aBest[i] = d;
                        aY[i] = iY;
                    }
                }
            }
            const double dTotal = aBest[0] + aBest[1] + aBest[2] + aBest[3];
            if (dTotal < dBest)
            {
                dBest = dTotal;
                std::memcpy(rValues.m_aY, aY, sizeof(aY));
                rValues.m_iJ = iJ;
                rValues.m_iK = iK;
                if (dTotal == 0.0)
                    return;
            }
        }
    }
}

void vAreaSearch(const Measure &oMeasure, int iStep, bool bEvenY, YJKValues &rValues)
{
    int aYLow[4], aYHigh[4];
    for (int i = 0; i < 4; i++)
    {
        aYLow[i] = rValues.m_aY[i] - 2 < 0 ? 0 : rValues.m_aY[i] - 2;
        aYHigh[i] = rValues.m_aY[i] + 2 > 31 ? 31 : rValues.m_aY[i] + 2;
        if (bEvenY)
        {
            aYLow[i] &= ~1;
            aYHigh[i] &= ~1;
        }
    }
    const int iJ = rValues.m_iJ, iK = rValues.m_iK;
    vWindowSearch(oMeasure, iStep, iClamp(iJ - 3, -32, 31), iClamp(iJ + 3, -32, 31), iClamp(iK - 3, -32, 31),
                  iClamp(iK + 3, -32, 31), aYLow, aYHigh, rValues);
}

void vBruteForce(const Measure &oMeasure, int iStep, YJKValues &rValues)
{
    const int aYLow[4] = {0, 0, 0, 0};
    const int iTop = iStep == 2 ? 30 : 31;
    const int aYHigh[4] = {iTop, iTop, iTop, iTop};
    rValues = YJKValues{{0, 0, 0, 0}, 0, 0};
    vWindowSearch(oMeasure, iStep, -32, 31, -32, 31, aYLow, aYHigh, rValues);
}

} // namespace

void vInitYJKTable()
{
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

void dRGBToYJK(const unsigned char *pucPixels, unsigned char *pucBytes, unsigned char *pucDisplayed, int iMethod,
               unsigned char ucEvenY, int iDeltaMethod, double dExponent, double dBrightnessWeight)
{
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
