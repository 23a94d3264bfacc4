#include "zuv/colordelta.h"

#include <cassert>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

// Every measure is a plain function of the two colours. The work that depends on one colour alone (the
// scaling, the sRGB linearisation, the conversion into L*a*b* or Oklab) is looked up instead of redone: the
// linearisation of the two usual component scales comes from tables, converted colours and CIEDE2000 pair
// results are kept in small per-thread caches, and the CIEDE2000 results of the 512 MSX colours in one
// shared table. Table, cache and direct computation run the very same expressions, so every result is
// identical to computing it afresh.

const double g_dLabLinearSlope = (29.0 / 6.0) * (29.0 / 6.0) / 3.0;
const double g_aadOklabFromLMS[3][3] = {{0.2104542553, 0.793617785, -0.0040720468},
                                        {1.9779984951, -2.428592205, 0.4505937099},
                                        {0.0259040371, 0.7827717662, -0.808675766}};

// The library's cube root takes the mantissa and exponent apart and puts them together by two calls
// (frexp, ldexp), which cost about as much as its arithmetic and keep the three cube roots of a colour
// from overlapping. Here its very steps run in line, with the exponent taken apart by its bits, which is
// exact for every normal argument: a polynomial guess of the mantissa's root, one rational step, a factor
// for the exponent's remainder by 3. Zeros, subnormals, infinities and NaNs go to the library. Separate
// multiplications and additions, as the library's (the engine is built without fused multiply-adds).
__attribute__((always_inline)) static inline double dCubeRootInLine(double x)
{
    static const double adFactor[5] = {1.0 / 1.5874010519681994748, 1.0 / 1.2599210498948731648, 1.0,
                                       1.2599210498948731648, 1.5874010519681994748};
    uint64_t u;
    memcpy(&u, &x, sizeof(u));
    const int iBiased = (int)((u >> 52) & 0x7FF);
    if (iBiased == 0 || iBiased == 0x7FF)
        return std::cbrt(x);
    const int iExponent = iBiased - 1022; // x = xm 2^iExponent, xm within [0.5, 1)
    const uint64_t uMantissa = (u & 0x000FFFFFFFFFFFFFull) | (uint64_t)1022 << 52;
    double xm;
    memcpy(&xm, &uMantissa, sizeof(xm));
    const double v =
        0.354895765043919860 +
        (1.50819193781584896 +
         (-2.11499494167371287 +
          (2.44693122563534430 + (-1.83469277483613086 + (0.784932344976639262 - 0.145263899385486377 * xm) * xm) *
                                     xm) *
              xm) *
             xm) *
            xm;
    const double v3 = v * v * v;
    double ym = v * (v3 + 2.0 * xm) / (2.0 * v3 + xm) * adFactor[2 + iExponent % 3];
    if (!(x > 0.0))
        ym = -ym;
    // iExponent / 3 lies within -340..341: 2^(iExponent / 3) is a normal double, the product exact.
    const uint64_t uScale = (uint64_t)(1023 + iExponent / 3) << 52;
    double dScale;
    memcpy(&dScale, &uScale, sizeof(dScale));
    return ym * dScale;
}

// Likewise the library's hypot (its kernel: the square root of the sum of the squares, corrected by one step
// on the error of its own square) in line where no scaling is needed; a pair near the ends of the range
// (well inside the library's own limits, 2^511 and 2^-459), or one whose smaller part vanishes beside the
// larger, goes to the library.
__attribute__((always_inline)) static inline double dHypotInLine(double x, double y)
{
    const double fx = std::fabs(x), fy = std::fabs(y);
    const double ax = fx < fy ? fy : fx, ay = fx < fy ? fx : fy;
    if (!(ax <= 0x1p+500 && ay >= 0x1p-400) || ay <= ax * 0x1p-54)
        return std::hypot(x, y);
    double h = std::sqrt(ax * ax + ay * ay), t1, t2;
    if (h <= 2.0 * ay)
    {
        const double d = h - ay;
        t1 = ax * (2.0 * d - ax);
        t2 = (d - 2.0 * (ax - ay)) * d;
    }
    else
    {
        const double d = h - ax;
        t1 = 2.0 * d * (ax - 2.0 * ay);
        t2 = (4.0 * d - ay) * ay + d * d;
    }
    return h - (t1 + t2) / (2.0 * h);
}

double dCubeRoot(double x)
{
    return dCubeRootInLine(x);
}

double dHypot(double x, double y)
{
    return dHypotInLine(x, y);
}

namespace
{

const double g_dLabEpsilon = 216.0 / 24389.0;

inline double dSquare(double d)
{
    return d * d;
}

// sRGB decoding, in the two spellings the measures use (the results differ in the last bits).
inline double dLinearByReciprocal(double c)
{
    return c <= 0.04045 ? c * (1.0 / 12.92) : std::pow((c + 0.055) * (1.0 / 1.055), 2.4);
}

inline double dLinearByDivision(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline void vLinearToXYZ(double r, double g, double b, double *pdXYZ)
{
    pdXYZ[0] = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    pdXYZ[1] = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
    pdXYZ[2] = 0.0193339 * r + 0.119192 * g + 0.9503041 * b;
}

// L*a*b* of the LAB method: white 0.9504 / 1.089, reciprocal multiplications, t^(1/3).
inline double dCompandLab(double t)
{
    return t > g_dLabEpsilon ? std::pow(t, 1.0 / 3.0) : t * g_dLabLinearSlope + 16.0 / 116.0;
}

inline void vXYZToLabOfLabMethod(const double *pdXYZ, double *pdLab)
{
    const double fx = dCompandLab(pdXYZ[0] * (1.0 / 0.9504));
    const double fy = dCompandLab(pdXYZ[1]);
    const double fz = dCompandLab(pdXYZ[2] * (1.0 / 1.089));
    pdLab[0] = 116.0 * fy - 16.0;
    pdLab[1] = 500.0 * (fx - fy);
    pdLab[2] = 200.0 * (fy - fz);
}

// L*a*b* of the CIEDE2000 road: D65 white 0.95047 / 1.08883 by division, cbrt.
inline double dCompandCIEDE2000(double t)
{
    return t > g_dLabEpsilon ? dCubeRootInLine(t) : t / (108.0 / 841.0) + 16.0 / 116.0;
}

inline void vXYZToLabOfCIEDE2000(const double *pdXYZ, double *pdLab)
{
    const double fx = dCompandCIEDE2000(pdXYZ[0] / 0.95047);
    const double fy = dCompandCIEDE2000(pdXYZ[1] / 1.0);
    const double fz = dCompandCIEDE2000(pdXYZ[2] / 1.08883);
    pdLab[0] = 116.0 * fy - 16.0;
    pdLab[1] = 500.0 * (fx - fy);
    pdLab[2] = 200.0 * (fy - fz);
}

inline void vLinearToOklab(double r, double g, double b, double *pdLab)
{
    const double l = dCubeRootInLine(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = dCubeRootInLine(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = dCubeRootInLine(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    for (int c = 0; c < 3; c++)
        pdLab[c] = g_aadOklabFromLMS[c][0] * l + g_aadOklabFromLMS[c][1] * m + g_aadOklabFromLMS[c][2] * s;
}

inline double dTukBrightness(double r, double g, double b)
{
    return std::sqrt(0.299 * r * r + 0.587 * g * g + 0.114 * b * b);
}

inline double dTuk9918(double r1, double g1, double b1, double r2, double g2, double b2, double dWeight)
{
    const double adA[4] = {r1, g1, b1, dTukBrightness(r1, g1, b1)};
    const double adB[4] = {r2, g2, b2, dTukBrightness(r2, g2, b2)};
    return dTuk9918OfCoordinates(adA, adB, dWeight);
}

// The published formula; C1 and C2 are hypot(a1, b1) and hypot(a2, b2), which callers may have at hand.
double dCIEDE2000FromLabAndChroma(double dL1, double dA1, double dB1, double C1, double dL2, double dA2, double dB2,
                                  double C2)
{
    const double Cm = (C1 + C2) / 2.0;
    const double G = dCIEDE2000ChromaAdjustment(Cm);
    const double a1p = dA1 * (1.0 + G);
    const double a2p = dA2 * (1.0 + G);
    const double C1p = dHypotInLine(a1p, dB1);
    const double C2p = dHypotInLine(a2p, dB2);
    const bool bZero1 = C1p < 1e-12;
    const bool bZero2 = C2p < 1e-12;
    const double h1p = bZero1 ? 0.0 : dCIEDE2000Hue(dB1, a1p);
    const double h2p = bZero2 ? 0.0 : dCIEDE2000Hue(dB2, a2p);

    const double dLp = dL2 - dL1;
    const double dCp = C2p - C1p;
    double dhp = 0.0;
    if (!bZero1 && !bZero2)
    {
        dhp = h2p - h1p;
        if (dhp > 180.0)
            dhp -= 360.0;
        else if (dhp < -180.0)
            dhp += 360.0;
    }
    const double dHp = 2.0 * std::sqrt(C1p * C2p) * std::sin((dhp / 2.0) * g_dDegToRad);

    const double Lm = (dL1 + dL2) / 2.0;
    const double Cmp = (C1p + C2p) / 2.0;
    double hmp;
    if (bZero1 || bZero2)
        hmp = h1p + h2p;
    else if (std::fabs(h1p - h2p) <= 180.0)
        hmp = (h1p + h2p) / 2.0;
    else if (h1p + h2p < 360.0)
        hmp = (h1p + h2p + 360.0) / 2.0;
    else
        hmp = (h1p + h2p - 360.0) / 2.0;

    const double T = 1.0 - 0.17 * std::cos((hmp - 30.0) * g_dDegToRad) + 0.24 * std::cos((2.0 * hmp) * g_dDegToRad) +
                     0.32 * std::cos((3.0 * hmp + 6.0) * g_dDegToRad) - 0.2 * std::cos((4.0 * hmp - 63.0) * g_dDegToRad);
    const double dTheta = dCIEDE2000RotationAngle(hmp - 275.0);
    const double RC = dCIEDE2000RotationFactor(Cmp);
    const double SL = dCIEDE2000LightnessWeight(Lm);
    const double SC = 1.0 + 0.045 * Cmp;
    const double SH = 1.0 + 0.015 * Cmp * T;
    const double RT = -std::sin((2.0 * dTheta) * g_dDegToRad) * RC;

    const double dLTerm = dLp / SL, dCTerm = dCp / SC, dHTerm = dHp / SH;
    return dLTerm * dLTerm + dCTerm * dCTerm + dHTerm * dHTerm + RT * dCTerm * dHTerm;
}

// Per-component values of one component scale, indexed by the component byte.
struct ScaleTables
{
    double m_aUnit[256];       // v * (1 / maximum)
    double m_aReciprocal[256]; // linearised, reciprocal spelling
    double m_aDivision[256];   // linearised, dividing spelling
    uint32_t m_uiScaleBit;     // tells the scales apart in cache keys

    ScaleTables(double dMaximum, uint32_t uiScaleBit) : m_uiScaleBit(uiScaleBit)
    {
        const double s = 1.0 / dMaximum;
        for (int v = 0; v < 256; v++)
        {
            m_aUnit[v] = v * s;
            m_aReciprocal[v] = dLinearByReciprocal(m_aUnit[v]);
            m_aDivision[v] = dLinearByDivision(m_aUnit[v]);
        }
    }
};

const ScaleTables &oScale8()
{
    static const ScaleTables s_oTables(255.0, 0);
    return s_oTables;
}

const ScaleTables &oScale3()
{
    static const ScaleTables s_oTables(7.0, 1u << 24);
    return s_oTables;
}

// Converted colours: key = valid bit 31, space in bits 25-26, scale bit 24, R, G, B in bits 0-23.
enum ColourSpace
{
    SPACE_LAB = 0,
    SPACE_CIEDE2000_LAB = 1,
    SPACE_OKLAB = 2
};

struct ColourCacheEntry
{
    uint32_t m_uiKey;
    double m_aValue[4]; // L*a*b* or Oklab; for the CIEDE2000 road also the chroma hypot(a*, b*)
};

struct PairCacheEntry
{
    uint64_t m_uiKey;
    double m_dValue;
};

const int g_iColourCacheBits = 12;
const int g_iPairCacheBits = 12;
thread_local ColourCacheEntry t_aColourCache[1 << g_iColourCacheBits];
thread_local PairCacheEntry t_aPairCache[1 << g_iPairCacheBits];

inline uint32_t uiColourKey(const unsigned char *p, const ScaleTables &oScale)
{
    return oScale.m_uiScaleBit | (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
}

void vConvertColour(const unsigned char *p, const ScaleTables &oScale, ColourSpace eSpace, double *pdOut)
{
    double aXYZ[3];
    switch (eSpace)
    {
    case SPACE_LAB:
        vLinearToXYZ(oScale.m_aReciprocal[p[0]], oScale.m_aReciprocal[p[1]], oScale.m_aReciprocal[p[2]], aXYZ);
        vXYZToLabOfLabMethod(aXYZ, pdOut);
        break;
    case SPACE_CIEDE2000_LAB:
        vLinearToXYZ(oScale.m_aDivision[p[0]], oScale.m_aDivision[p[1]], oScale.m_aDivision[p[2]], aXYZ);
        vXYZToLabOfCIEDE2000(aXYZ, pdOut);
        pdOut[3] = dHypotInLine(pdOut[1], pdOut[2]);
        break;
    case SPACE_OKLAB:
        vLinearToOklab(oScale.m_aDivision[p[0]], oScale.m_aDivision[p[1]], oScale.m_aDivision[p[2]], pdOut);
        break;
    }
}

// Copies the colour's coordinates in eSpace into pdOut (a copy: the next lookup may evict the entry).
inline void vGetColour(const unsigned char *p, const ScaleTables &oScale, ColourSpace eSpace, double *pdOut)
{
    const uint32_t uiKey = 0x80000000u | (uint32_t)eSpace << 25 | uiColourKey(p, oScale);
    ColourCacheEntry &rEntry = t_aColourCache[(uiKey * 0x9E3779B1u) >> (32 - g_iColourCacheBits)];
    if (rEntry.m_uiKey != uiKey)
    {
        vConvertColour(p, oScale, eSpace, rEntry.m_aValue);
        rEntry.m_uiKey = uiKey;
    }
    pdOut[0] = rEntry.m_aValue[0];
    pdOut[1] = rEntry.m_aValue[1];
    pdOut[2] = rEntry.m_aValue[2];
    pdOut[3] = rEntry.m_aValue[3];
}

double dCIEDE2000OfColours(const unsigned char *pA, const unsigned char *pB, const ScaleTables &oScale)
{
    double aLab1[4], aLab2[4];
    vGetColour(pA, oScale, SPACE_CIEDE2000_LAB, aLab1);
    vGetColour(pB, oScale, SPACE_CIEDE2000_LAB, aLab2);
    return dCIEDE2000FromLabAndChroma(aLab1[0], aLab1[1], aLab1[2], aLab1[3], aLab2[0], aLab2[1], aLab2[2], aLab2[3]);
}

// Every pair of the 512 MSX colours, measured once (palette generation visits most of them many times).
// 0 stands for "not measured yet"; the only pairs that measure 0 are equal colours, which cost little to
// measure again. Relaxed atomics: threads that meet may both measure a pair, and store the same value.
std::atomic<double> g_aLevelsCIEDE2000[512 * 512];
static_assert(std::atomic<double>::is_always_lock_free, "the levels table relies on plain loads and stores");

inline int iLevelsCell(const unsigned char *p)
{
    return p[0] << 6 | p[1] << 3 | p[2];
}

double dLevelsCIEDE2000(const unsigned char *pA, const unsigned char *pB, const ScaleTables &oScale)
{
    std::atomic<double> &rEntry = g_aLevelsCIEDE2000[iLevelsCell(pA) << 9 | iLevelsCell(pB)];
    double d = rEntry.load(std::memory_order_relaxed);
    if (d == 0.0)
    {
        d = dCIEDE2000OfColours(pA, pB, oScale);
        rEntry.store(d, std::memory_order_relaxed);
    }
    return d;
}

double dTableDelta(const unsigned char *pA, const unsigned char *pB, int iMethod, double dWeight,
                   const ScaleTables &oScale)
{
    switch (iMethod)
    {
    case DELTA_XYZ:
    {
        double aXYZ1[3], aXYZ2[3];
        vLinearToXYZ(oScale.m_aReciprocal[pA[0]], oScale.m_aReciprocal[pA[1]], oScale.m_aReciprocal[pA[2]], aXYZ1);
        vLinearToXYZ(oScale.m_aReciprocal[pB[0]], oScale.m_aReciprocal[pB[1]], oScale.m_aReciprocal[pB[2]], aXYZ2);
        return dDistanceSquared3(aXYZ1, aXYZ2);
    }
    case DELTA_LAB:
    case DELTA_OKLAB:
    {
        const ColourSpace eSpace = iMethod == DELTA_LAB ? SPACE_LAB : SPACE_OKLAB;
        double aLab1[4], aLab2[4];
        vGetColour(pA, oScale, eSpace, aLab1);
        vGetColour(pB, oScale, eSpace, aLab2);
        return dDistanceSquared3(aLab1, aLab2);
    }
    case DELTA_CIEDE2000:
    {
        if (oScale.m_uiScaleBit != 0)
            return dLevelsCIEDE2000(pA, pB, oScale);
        const uint64_t uiKey = 1ull << 63 | (uint64_t)uiColourKey(pA, oScale) << 25 | uiColourKey(pB, oScale);
        PairCacheEntry &rEntry = t_aPairCache[(uiKey * 0x9E3779B97F4A7C15ull) >> (64 - g_iPairCacheBits)];
        if (rEntry.m_uiKey != uiKey)
        {
            rEntry.m_dValue = dCIEDE2000OfColours(pA, pB, oScale);
            rEntry.m_uiKey = uiKey;
        }
        return rEntry.m_dValue;
    }
    case DELTA_TUK9918:
        return dTuk9918(oScale.m_aUnit[pA[0]], oScale.m_aUnit[pA[1]], oScale.m_aUnit[pA[2]], oScale.m_aUnit[pB[0]],
                        oScale.m_aUnit[pB[1]], oScale.m_aUnit[pB[2]], dWeight);
    default: // RGB, and any unknown method
        return dSquare(oScale.m_aUnit[pA[0]] - oScale.m_aUnit[pB[0]]) +
               dSquare(oScale.m_aUnit[pA[1]] - oScale.m_aUnit[pB[1]]) +
               dSquare(oScale.m_aUnit[pA[2]] - oScale.m_aUnit[pB[2]]);
    }
}

// Any other component maximum: computed directly.
double dDirectDelta(const unsigned char *pA, const unsigned char *pB, int iMethod, double dMaximum, double dWeight)
{
    const double s = 1.0 / dMaximum;
    const double r1 = pA[0] * s, g1 = pA[1] * s, b1 = pA[2] * s;
    const double r2 = pB[0] * s, g2 = pB[1] * s, b2 = pB[2] * s;
    assert(!(r1 > 1.0 || g1 > 1.0 || b1 > 1.0 || r2 > 1.0 || g2 > 1.0 || b2 > 1.0) &&
           "dColorDelta: a colour component lies above the component maximum");
    switch (iMethod)
    {
    case DELTA_XYZ:
    {
        double a1[3], a2[3];
        vRGBToXYZ(r1, g1, b1, &a1[0], &a1[1], &a1[2]);
        vRGBToXYZ(r2, g2, b2, &a2[0], &a2[1], &a2[2]);
        return dDistanceSquared3(a1, a2);
    }
    case DELTA_LAB:
    {
        double a1[3], a2[3];
        vRGBToLab(r1, g1, b1, &a1[0], &a1[1], &a1[2]);
        vRGBToLab(r2, g2, b2, &a2[0], &a2[1], &a2[2]);
        return dDistanceSquared3(a1, a2);
    }
    case DELTA_CIEDE2000:
        return dCIEDE2000FromRGB(r1, g1, b1, r2, g2, b2);
    case DELTA_TUK9918:
        return dTuk9918(r1, g1, b1, r2, g2, b2, dWeight);
    case DELTA_OKLAB:
        return dOklabDelta(r1, g1, b1, r2, g2, b2);
    default:
        return dSquare(r1 - r2) + dSquare(g1 - g2) + dSquare(b1 - b2);
    }
}

} // namespace

double dColorDeltaGeneral(const unsigned char *pucA, const unsigned char *pucB, int iDeltaMethod, double dExponent,
                          double dMaximum, double dBrightnessWeight)
{
    double d;
    if (dMaximum == 255.0)
        d = dTableDelta(pucA, pucB, iDeltaMethod, dBrightnessWeight, oScale8());
    else if (dMaximum == 7.0 && (pucA[0] | pucA[1] | pucA[2] | pucB[0] | pucB[1] | pucB[2]) < 8)
        d = dTableDelta(pucA, pucB, iDeltaMethod, dBrightnessWeight, oScale3());
    else
        d = dDirectDelta(pucA, pucB, iDeltaMethod, dMaximum, dBrightnessWeight);
    if (dExponent == 1.0)
        return d;
    return std::pow(d, dExponent);
}

namespace
{

// dTableDelta's CIEDE2000 of two level colours, by cell.
inline double dLevelCellsCIEDE2000(int iA, int iB)
{
    const double d = g_aLevelsCIEDE2000[iA << 9 | iB].load(std::memory_order_relaxed);
    if (d != 0.0)
        return d;
    const unsigned char aucA[3] = {(unsigned char)(iA >> 6), (unsigned char)((iA >> 3) & 7), (unsigned char)(iA & 7)};
    const unsigned char aucB[3] = {(unsigned char)(iB >> 6), (unsigned char)((iB >> 3) & 7), (unsigned char)(iB & 7)};
    return dLevelsCIEDE2000(aucA, aucB, oScale3());
}

} // namespace

void vCIEDE2000FromLevelCell(int iFrom, const int *piTo, int n, double *pdOut)
{
    assert(iFrom >= 0 && iFrom < 512 && "level cell outside 0..511");
    for (int i = 0; i < n; i++)
    {
        assert(piTo[i] >= 0 && piTo[i] < 512 && "level cell outside 0..511");
        pdOut[i] = dLevelCellsCIEDE2000(iFrom & 511, piTo[i] & 511);
    }
}

void vCIEDE2000ToLevelCell(const int *piFrom, int n, int iTo, double *pdOut)
{
    assert(iTo >= 0 && iTo < 512 && "level cell outside 0..511");
    for (int i = 0; i < n; i++)
    {
        assert(piFrom[i] >= 0 && piFrom[i] < 512 && "level cell outside 0..511");
        pdOut[i] = dLevelCellsCIEDE2000(piFrom[i] & 511, iTo & 511);
    }
}

void vRGBToXYZ(double dR, double dG, double dB, double *pdX, double *pdY, double *pdZ)
{
    double aXYZ[3];
    vLinearToXYZ(dLinearByReciprocal(dR), dLinearByReciprocal(dG), dLinearByReciprocal(dB), aXYZ);
    *pdX = aXYZ[0];
    *pdY = aXYZ[1];
    *pdZ = aXYZ[2];
}

void vRGBToLab(double dR, double dG, double dB, double *pdL, double *pdA, double *pdBStar)
{
    double aXYZ[3], aLab[3];
    vLinearToXYZ(dLinearByReciprocal(dR), dLinearByReciprocal(dG), dLinearByReciprocal(dB), aXYZ);
    vXYZToLabOfLabMethod(aXYZ, aLab);
    *pdL = aLab[0];
    *pdA = aLab[1];
    *pdBStar = aLab[2];
}

double dCIEDE2000FromRGB(double dR1, double dG1, double dB1, double dR2, double dG2, double dB2)
{
    double aXYZ[3], aLab1[3], aLab2[3];
    vLinearToXYZ(dLinearByDivision(dR1), dLinearByDivision(dG1), dLinearByDivision(dB1), aXYZ);
    vXYZToLabOfCIEDE2000(aXYZ, aLab1);
    vLinearToXYZ(dLinearByDivision(dR2), dLinearByDivision(dG2), dLinearByDivision(dB2), aXYZ);
    vXYZToLabOfCIEDE2000(aXYZ, aLab2);
    return dCIEDE2000FromLab(aLab1[0], aLab1[1], aLab1[2], aLab2[0], aLab2[1], aLab2[2]);
}

double dCIEDE2000FromLab(double dL1, double dA1, double dB1, double dL2, double dA2, double dB2)
{
    return dCIEDE2000FromLabAndChroma(dL1, dA1, dB1, dHypotInLine(dA1, dB1), dL2, dA2, dB2, dHypotInLine(dA2, dB2));
}

double dOklabDelta(double dR1, double dG1, double dB1, double dR2, double dG2, double dB2)
{
    double aLab1[3], aLab2[3];
    vLinearToOklab(dLinearByDivision(dR1), dLinearByDivision(dG1), dLinearByDivision(dB1), aLab1);
    vLinearToOklab(dLinearByDivision(dR2), dLinearByDivision(dG2), dLinearByDivision(dB2), aLab2);
    return dDistanceSquared3(aLab1, aLab2);
}

// ---------------------------------------------------------------------------------------------
// Coordinates

void vGetDeltaCoordinates(const unsigned char *pucRGB, int iDeltaMethod, double dMaximum, DeltaCoordinates *pOut)
{
    assert((dMaximum == 255.0 || (dMaximum == 7.0 && (pucRGB[0] | pucRGB[1] | pucRGB[2]) < 8)) &&
           "coordinates are kept for 8-bit components and MSX levels only");
    const ScaleTables &oScale = dMaximum == 7.0 ? oScale3() : oScale8();
    double *pd = pOut->m_ad;
    pd[3] = 0.0;
    switch (iDeltaMethod)
    {
    case DELTA_XYZ:
        vLinearToXYZ(oScale.m_aReciprocal[pucRGB[0]], oScale.m_aReciprocal[pucRGB[1]],
                     oScale.m_aReciprocal[pucRGB[2]], pd);
        break;
    case DELTA_LAB:
        vConvertColour(pucRGB, oScale, SPACE_LAB, pd);
        break;
    case DELTA_CIEDE2000:
        vConvertColour(pucRGB, oScale, SPACE_CIEDE2000_LAB, pd);
        break;
    case DELTA_OKLAB:
        vConvertColour(pucRGB, oScale, SPACE_OKLAB, pd);
        break;
    default: // RGB, Tuk9918 and any unknown method
        pd[0] = oScale.m_aUnit[pucRGB[0]];
        pd[1] = oScale.m_aUnit[pucRGB[1]];
        pd[2] = oScale.m_aUnit[pucRGB[2]];
        if (iDeltaMethod == DELTA_TUK9918)
            pd[3] = dTukBrightness(pd[0], pd[1], pd[2]);
        break;
    }
}

double dCIEDE2000OfCoordinates(const DeltaCoordinates &rA, const DeltaCoordinates &rB)
{
    const double *a = rA.m_ad, *b = rB.m_ad;
    return dCIEDE2000FromLabAndChroma(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
}
