#ifndef ZUV_COLORDELTA_H
#define ZUV_COLORDELTA_H

#include <cmath>

// Colour difference measures. Every choice between colours in the engine goes through dColorDelta.

// Values of the DeltaMethod setting.
enum DeltaMethod
{
    DELTA_RGB = 0,
    DELTA_XYZ = 1,
    DELTA_LAB = 2,
    DELTA_CIEDE2000 = 3,
    DELTA_TUK9918 = 4,
    DELTA_OKLAB = 5
};

// Slope of the linear segment of the L*a*b* companding function, (29/6)^2 / 3.
extern const double g_dLabLinearSlope;
// Oklab's matrix from the cube roots of l, m, s to L, a, b (rows L, a, b).
extern const double g_aadOklabFromLMS[3][3];

// Squared distance between the colours whose first three bytes (R, G, B) pucA and pucB point to, raised to
// dExponent unless it is exactly 1. dMaximum is the component maximum: 255.0 for 8-bit values, 7.0 for
// MSX levels (any other positive value works too, more slowly). dBrightnessWeight is read by Tuk9918 only.
// An unknown method measures like RGB. Components above the maximum are a caller bug (asserted).
// Conversions and CIEDE2000 results are cached; the caches never change a result.
inline double dColorDelta(const unsigned char *pucA, const unsigned char *pucB, int iDeltaMethod, double dExponent,
                          double dMaximum, double dBrightnessWeight);

// dColorDelta for every method and scale; dColorDelta itself only inlines the common RGB case.
double dColorDeltaGeneral(const unsigned char *pucA, const unsigned char *pucB, int iDeltaMethod, double dExponent,
                          double dMaximum, double dBrightnessWeight);

// std::cbrt(x), the very double, without its library calls for normal arguments.
double dCubeRoot(double x);
// std::hypot(x, y), the very double, without the library call where it needs no scaling.
double dHypot(double x, double y);

// Gamma-encoded sRGB components in 0..1 to CIE XYZ (D65).
void vRGBToXYZ(double dR, double dG, double dB, double *pdX, double *pdY, double *pdZ);
// sRGB components in 0..1 to CIE L*a*b* as the LAB method measures it (white point 0.9504, 1.0, 1.089).
void vRGBToLab(double dR, double dG, double dB, double *pdL, double *pdA, double *pdBStar);
// Square of Delta E 2000 between two sRGB colours in 0..1 (D65 white 0.95047, 1.0, 1.08883).
double dCIEDE2000FromRGB(double dR1, double dG1, double dB1, double dR2, double dG2, double dB2);
// Square of Delta E 2000 between two L*a*b* colours (kL = kC = kH = 1).
double dCIEDE2000FromLab(double dL1, double dA1, double dB1, double dL2, double dA2, double dB2);
// Squared Oklab distance between two sRGB colours in 0..1.
double dOklabDelta(double dR1, double dG1, double dB1, double dR2, double dG2, double dB2);

// ---------------------------------------------------------------------------------------------
// Coordinates, for searches that measure one colour against many: what dColorDelta derives from one
// colour, derived once. dDeltaOfCoordinates runs the very operations of dColorDelta at exponent 1 on
// them, so it returns the same doubles.

// RGB (and unknown methods): the scaled components; XYZ: CIE XYZ; LAB: the L*a*b* of the LAB method;
// CIEDE2000: the L*a*b* of its road and the chroma; Tuk9918: the scaled components and the brightness;
// Oklab: L, a, b. Unused values are 0.
struct DeltaCoordinates
{
    double m_ad[4];
};

// Components 0-255 with dMaximum 255.0, or MSX levels 0-7 with dMaximum 7.0.
void vGetDeltaCoordinates(const unsigned char *pucRGB, int iDeltaMethod, double dMaximum, DeltaCoordinates *pOut);

// The sum of every distance measure, in this order; T is double or a vector of doubles (several
// distances at once, each lane computed exactly like a double).
template <typename T>
inline T tSumOfSquares(T d0, T d1, T d2)
{
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Squared distance of the first three values.
inline double dDistanceSquared3(const double *pdA, const double *pdB)
{
    return tSumOfSquares(pdA[0] - pdB[0], pdA[1] - pdB[1], pdA[2] - pdB[2]);
}

// Tuk9918 of two colours given as scaled components and brightness.
inline double dTuk9918OfCoordinates(const double *pdA, const double *pdB, double dBrightnessWeight)
{
    const double dY = dBrightnessWeight * (pdA[3] - pdB[3]);
    return dDistanceSquared3(pdA, pdB) + dY * dY;
}

double dCIEDE2000OfCoordinates(const DeltaCoordinates &rA, const DeltaCoordinates &rB);

inline double dDeltaOfCoordinates(const DeltaCoordinates &rA, const DeltaCoordinates &rB, int iDeltaMethod,
                                  double dBrightnessWeight)
{
    if (iDeltaMethod == DELTA_CIEDE2000)
        return dCIEDE2000OfCoordinates(rA, rB);
    if (iDeltaMethod == DELTA_TUK9918)
        return dTuk9918OfCoordinates(rA.m_ad, rB.m_ad, dBrightnessWeight);
    return dDistanceSquared3(rA.m_ad, rB.m_ad);
}

// ---------------------------------------------------------------------------------------------
// Pieces of the CIEDE2000 formula, written once: dColorDelta computes the formula with them, and the
// bounds of the searches (ciede2000bound.h) bound it with them.

const double g_dDegToRad = 0.017453292519943295;
const double g_dRadToDeg = 57.29577951308232;

// sqrt(C^7 / (C^7 + 25^7)): G = 0.5 (1 - it) of the mean chroma, RC = 2 it of the mean adjusted chroma.
inline double dCIEDE2000ChromaRatio(double dC)
{
    const double dC2 = dC * dC, dC7 = dC2 * dC2 * dC2 * dC;
    return std::sqrt(dC7 / (dC7 + 6103515625.0));
}

// G, which scales a* by 1 + G, of the mean chroma.
inline double dCIEDE2000ChromaAdjustment(double dCm)
{
    return 0.5 * (1.0 - dCIEDE2000ChromaRatio(dCm));
}

// RC of the rotation term, of the mean adjusted chroma.
inline double dCIEDE2000RotationFactor(double dCmp)
{
    return 2.0 * dCIEDE2000ChromaRatio(dCmp);
}

// SL of the mean lightness.
inline double dCIEDE2000LightnessWeight(double dLm)
{
    const double dL50 = (dLm - 50.0) * (dLm - 50.0);
    return 1.0 + 0.015 * dL50 / std::sqrt(20.0 + dL50);
}

// The rotation's angle in degrees for a mean hue dFrom275 degrees away from 275 (either way).
inline double dCIEDE2000RotationAngle(double dFrom275)
{
    const double x = dFrom275 / 25.0;
    return 30.0 * std::exp(-(x * x));
}

// Hue of (a, b) in degrees, 0..360, arguments in the order of atan2; the fmod of the sum by 360 is exact,
// so is the subtraction that replaces it.
inline double dCIEDE2000Hue(double dB, double dA)
{
    const double h = std::atan2(dB, dA) * g_dRadToDeg + 360.0;
    return h >= 360.0 ? h - 360.0 : h;
}

inline double dColorDelta(const unsigned char *pucA, const unsigned char *pucB, int iDeltaMethod, double dExponent,
                          double dMaximum, double dBrightnessWeight)
{
    if (iDeltaMethod != DELTA_RGB || dMaximum != 255.0)
        return dColorDeltaGeneral(pucA, pucB, iDeltaMethod, dExponent, dMaximum, dBrightnessWeight);
    const double s = 1.0 / 255.0;
    const double dR = pucA[0] * s - pucB[0] * s, dG = pucA[1] * s - pucB[1] * s, dB = pucA[2] * s - pucB[2] * s;
    const double d = dR * dR + dG * dG + dB * dB;
    return dExponent == 1.0 ? d : std::pow(d, dExponent);
}

// ---------------------------------------------------------------------------------------------
// CIEDE2000 between MSX level colours by cell (R3 * 64 + G3 * 8 + B3, each within 0..511), for palette
// generation: each value the very double dColorDelta gives for the two cells' colours in that order at
// component maximum 7 and exponent 1, from the same table of level pairs without dColorDelta's dispatch.

// From cell iFrom to each of the n cells piTo points to, into pdOut.
void vCIEDE2000FromLevelCell(int iFrom, const int *piTo, int n, double *pdOut);
// From each of the n cells piFrom points to, to cell iTo, into pdOut.
void vCIEDE2000ToLevelCell(const int *piFrom, int n, int iTo, double *pdOut);

#endif
