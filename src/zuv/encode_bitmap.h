#ifndef ZUV_ENCODE_BITMAP_H
#define ZUV_ENCODE_BITMAP_H

#include <cmath>

#include "zuv/stats.h"

class Image;
class Palette;
struct ByteBuffer;

// Palette bitmap modes (Screen 5, 6, 7 and the resource palette mode): each pixel becomes the index of
// its nearest palette entry, packed MSB first in as many bits as the largest index needs. With a second
// buffer the odd lines go there (interlace). With no buffer at all the call only renders and measures.
ConversionStats oConvertToPaletteBitmap(Image *pSource, Palette *pPalette, ByteBuffer *pFirst,
                                        ByteBuffer *pSecond, int iCompressionMode, double dDiffusionFactor,
                                        double dBrightnessWeight, Image *pPreview, int iDeltaMethod);

// Screen 8: one GGGRRRBB byte per pixel; the delta methods other than RGB and Tuk9918 refine the
// per-channel quantisation by a local search over displayable colours.
ConversionStats oConvertToScreen8(Image *pSource, ByteBuffer *pFirst, ByteBuffer *pSecond, int iCompressionMode,
                                  Image *pPreview, double dDiffusionFactor, int iDeltaMethod);

// Bits per stored palette index: enough for every index below iColorCount (0 for one colour).
int iGetPaletteIndexBits(int iColorCount);

// Screen 8 per-channel quantisation of an 8-bit value and the colour the MSX shows for the levels.
int iQuantizeScreen8Level(int iValue);
int iQuantizeScreen8Blue(int iValue);
int iScreen8LevelToValue(int iLevel);
int iScreen8BlueToValue(int iLevel);

// Shared by the encoders: a cheap lower bound of the CIEDE2000 delta that dColorDelta gives for 8-bit
// colours at exponent 1, so that a search can skip candidates that cannot beat its best so far without
// changing what it finds. A point is the colour's CIE L*a*b* (D65) with its chroma.
struct Ciede2000Point
{
    double m_dL;
    double m_dA;
    double m_dB;
    double m_dC;
};

void vGetCiede2000Point(const unsigned char *pucRGB, Ciede2000Point *pPoint);

// A coarser bound that costs a few multiplications: the lightness weight at its largest (below 1.75),
// the rotation term at its most negative for any hue (at most 1.7321 times the product of the chroma and
// hue terms, which leaves 0.134 of their squares), the adjusted a* at least a*, and the adjusted chroma
// at most 1.5 times the chroma.
inline double dCiede2000QuickBound(const Ciede2000Point &rA, const Ciede2000Point &rB)
{
    const double dL = rA.m_dL - rB.m_dL, dA = rA.m_dA - rB.m_dA, dB = rA.m_dB - rB.m_dB;
    const double dSC = 1.0 + 0.0675 * (rA.m_dC + rB.m_dC) * 0.5;
    return (dL * dL * 0.3265 + 0.1339 * (dA * dA + dB * dB) / (dSC * dSC)) * 0.999 - 1e-6;
}

// Never above the delta. The lightness term and the adjusted chromas are those of CIEDE2000; the hue
// difference comes without angles from the distance in the adjusted a*b* plane; only the hue weight
// (its T factor lies within 0.362..1.573) and the rotation term (at most 0.866 of its RC factor times
// the chroma and hue terms) are bounded, the latter at its worst for the hue term's possible range.
// The last factor and offset cover rounding in the delta and in these points.
inline double dCiede2000LowerBound(const Ciede2000Point &rA, const Ciede2000Point &rB)
{
    const double dCm = (rA.m_dC + rB.m_dC) * 0.5;
    const double dCm2 = dCm * dCm, dCm7 = dCm2 * dCm2 * dCm2 * dCm;
    const double dG1 = 1.0 + 0.5 * (1.0 - std::sqrt(dCm7 / (dCm7 + 6103515625.0)));
    const double dA1 = rA.m_dA * dG1, dA2 = rB.m_dA * dG1;
    const double dC1 = std::sqrt(dA1 * dA1 + rA.m_dB * rA.m_dB), dC2 = std::sqrt(dA2 * dA2 + rB.m_dB * rB.m_dB);
    const double dDeltaC = dC1 - dC2, dDeltaA = dA1 - dA2, dDeltaB = rA.m_dB - rB.m_dB;
    double dDeltaH2 = dDeltaA * dDeltaA + dDeltaB * dDeltaB - dDeltaC * dDeltaC;
    if (dDeltaH2 < 0.0 || dC1 < 1e-12 || dC2 < 1e-12)
        dDeltaH2 = 0.0;
    const double dDeltaH = std::sqrt(dDeltaH2);

    const double dLm = (rA.m_dL + rB.m_dL) * 0.5 - 50.0, dL50 = dLm * dLm;
    const double dSL = 1.0 + 0.015 * dL50 / std::sqrt(20.0 + dL50);
    const double dCmp = (dC1 + dC2) * 0.5, dCmp2 = dCmp * dCmp, dCmp7 = dCmp2 * dCmp2 * dCmp2 * dCmp;
    const double dSC = 1.0 + 0.045 * dCmp;
    const double dRotation = 0.8660254 * 2.0 * std::sqrt(dCmp7 / (dCmp7 + 6103515625.0));

    const double dX = (rA.m_dL - rB.m_dL) / dSL, dY = std::fabs(dDeltaC) / dSC;
    const double dZMin = dDeltaH / (1.0 + 0.015 * 1.58 * dCmp), dZMax = dDeltaH / (1.0 + 0.015 * 0.36 * dCmp);
    // z^2 - k y z is smallest at z = k y / 2, kept within the hue term's range.
    double dZ = 0.5 * dRotation * dY;
    dZ = dZ < dZMin ? dZMin : (dZ > dZMax ? dZMax : dZ);
    return (dX * dX + dY * dY + dZ * dZ - dRotation * dY * dZ) * 0.999 - 1e-6;
}

#endif
