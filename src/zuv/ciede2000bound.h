#ifndef ZUV_CIEDE2000BOUND_H
#define ZUV_CIEDE2000BOUND_H

#include <algorithm>
#include <cmath>

#include "zuv/colordelta.h"

// Bounds of the CIEDE2000 delta for exact searches: a search skips a candidate whose lower bound is not
// below the best's upper bound, and decides most comparisons by bounds alone, computing the formula
// only where they overlap. Every bound holds the very double that dColorDelta returns.

// A colour's CIEDE2000 coordinates (L*, a*, b*, chroma) and which of eight hue arcs hold its adjusted
// hue whatever the adjustment of a* (a factor of 1 to 1.5): arc i spans 87.5 degrees either side of
// 45 i degrees. Two colours in a common arc (shorter than a half turn) have their mean hue in it too,
// which bounds the formula's rotation term, large only for mean hues near the blue 275 degrees.
struct Ciede2000Colour
{
    DeltaCoordinates m_oLab;
    unsigned m_uArcs;
};

void vGetCiede2000Colour(const DeltaCoordinates &rLab, Ciede2000Colour *pColour);

// Never above the delta of colours whose lightness differs by dGap (either way): the lightness term
// with its weight at the largest it reaches (1.7471), a little less, and nothing for the other terms.
inline double dCiede2000LightnessBound(double dGap)
{
    return dGap > 0.0 ? 0.3258 * dGap * dGap - 2e-6 : 0.0;
}

// A bound of a few multiplications: the weights at their extremes within a small interval of mean
// lightness and of mean chroma (tabulated), the adjusted chroma difference at its largest (it takes the
// larger weight), and the rotation term at its most negative; for two colours within one of the arcs
// (whose mean hue lies there too, 60 degrees or more from 275) the rotation term is tiny.
class Ciede2000BoundTables
{
public:
    Ciede2000BoundTables();

    double dBound(const Ciede2000Colour &rA, const Ciede2000Colour &rB) const
    {
        const double *a = rA.m_oLab.m_ad, *b = rB.m_oLab.m_ad;
        // Lightness lies within 0 .. 100.000004 and chroma below 135; truncation takes a rounding
        // below 0 to 0.
        const int k = std::min(1000, (int)((a[0] + b[0]) * 5.0));
        const int j = std::min(600, (int)((a[3] + b[3]) * 2.0));
        const double dL = a[0] - b[0], dA = a[1] - b[1], dB = a[2] - b[2];
        // Of the adjusted difference D^2 = dC'^2 + dH'^2 the chroma part is at most
        // (|C1 - C2| + G max(C1, C2))^2, each adjusted chroma lying within C .. (1 + G) C.
        const double dD2 = m_adG2[j] * dA * dA + dB * dB;
        const double dCMax = std::fabs(a[3] - b[3]) + m_adGMax[j] * std::max(a[3], b[3]);
        const double dC2 = std::min(dD2, dCMax * dCMax);
        const double dChromaHue = (dD2 - dC2) * m_adInverseSH2[j] + dC2 * m_adInverseSC2[j];
        // The rotation term takes at most half of its largest |RT| of Y^2 + Z^2.
        const double dK = 1.0 - 0.5 * dRotationSine(rA, rB) * m_adRCMax[j];
        return (dL * dL * m_adInverseSL2[k] + dK * dChromaHue) * (1.0 - 1e-9) - 1e-9;
    }

    // The largest sin(2 theta) of the rotation term for the mean hue of the two colours.
    double dRotationSine(const Ciede2000Colour &rA, const Ciede2000Colour &rB) const
    {
        return m_adRotationSine[rA.m_uArcs & rB.m_uArcs & 255];
    }

private:
    double m_adInverseSL2[1001];  // per 0.1 of mean lightness: 1 / SL^2, SL at its largest
    double m_adG2[601];           // per 0.25 of mean chroma: (1 + G)^2 at its smallest
    double m_adGMax[601];         // G at its largest
    double m_adRCMax[601];        // RC at its largest
    double m_adInverseSC2[601];   // 1 / SC^2 and 1 / SH^2, both at their largest
    double m_adInverseSH2[601];
    double m_adRotationSine[256]; // per set of common arcs
};

const Ciede2000BoundTables &oCiede2000BoundTables();

// What a search knows of the delta of one pair (first, second as dColorDelta takes them), refined only
// as far as a comparison needs. Step 1: the terms that need no hue angle (the hue difference from the
// cross and dot products of the adjusted a*b* vectors), with the hue weight T within 0.362 .. 1.5725 and
// the rotation at its extremes. Step 2: T of the mean hue (its cosine and sine from the sum of the unit
// hue vectors, their multiples by identities), the rotation bounded by the mean hue's distance from
// blue. Step 3: the rotation's angle itself. Step 4: the formula. The bounds of each step hold the
// formula's own double with a margin some fifty times the worst rounding of either road. Pairs with a
// chroma at or near zero, or hues so nearly opposite that the formula's mean hue may fall on either
// side, start at step 4.
class Ciede2000Pair
{
public:
    // dRotationSine: the largest sin(2 theta) the pair's mean hue allows.
    void vStart(const DeltaCoordinates *pFirst, const DeltaCoordinates *pSecond, double dRotationSine);
    void vStart(const Ciede2000Colour &rFirst, const Ciede2000Colour &rSecond, const Ciede2000BoundTables &rTables)
    {
        vStart(&rFirst.m_oLab, &rSecond.m_oLab, rTables.dRotationSine(rFirst, rSecond));
    }

    double dLow() const { return m_dLow; }
    double dHigh() const { return m_dHigh; }
    int iStep() const { return m_iStep; }
    void vRefine();

    // Whether this delta is strictly below rOther's, refining the less refined of the two until their
    // bounds decide; equal deltas are not below.
    bool bBelow(Ciede2000Pair &rOther)
    {
        for (;;)
        {
            if (m_dLow >= rOther.m_dHigh)
                return false;
            if (m_dHigh < rOther.m_dLow)
                return true;
            if (m_iStep == 4 && rOther.m_iStep == 4)
                return m_dLow < rOther.m_dLow;
            if (m_iStep <= rOther.m_iStep && m_iStep < 4)
                vRefine();
            else
                rOther.vRefine();
        }
    }

private:
    void vSetBounds(double dSHLow, double dSHHigh, double dSinLow, double dSinHigh);
    void vMeanHue();
    void vRotationAngle();
    void vMakeExact();

    // Set by vStart and the steps; a search keeps a few pairs per pixel, uninitialised until then.
    const DeltaCoordinates *m_pFirst;
    const DeltaCoordinates *m_pSecond;
    int m_iStep;
    double m_dLow, m_dHigh;
    double m_dA1, m_dA2, m_dB1, m_dB2, m_dC1, m_dC2;
    double m_dL2, m_dCmp, m_dRC, m_dY, m_dH;
    double m_dCos, m_dSin, m_dCos275, m_dSH;
};

// Lower bounds of the CIEDE2000 delta of two points (vGetDeltaCoordinates: L*, a*, b*, chroma), for searches that
// skip the full formula for candidates that cannot beat their best. A bound never lies above
// dCIEDE2000OfCoordinates of the same points. With x, y the chroma and hue terms the formula is
// (dL'/SL)^2 + x^2 + y^2 + RT x y, and the bounds rest on these facts:
// - SL = 1 + 0.015 (Lm - 50)^2 / sqrt(20 + (Lm - 50)^2) is at most 1 + 0.015 |Lm - 50|;
// - the hue weight SH = 1 + 0.015 Cm' T with T within 0.362..1.573 for any mean hue, 0.578..1.389 for mean
//   hues within 0..180 degrees, so SH <= SC = 1 + 0.045 Cm';
// - G lies within 0..0.5 and G Cm below 6.4 for every Cm, so Cm' = |(a1', b1)| / 2 + |(a2', b2)| / 2 is at
//   most (1 + G) Cm <= Cm + 6.5 (a' = a* (1 + G));
// - dC'^2 + dH'^2 is the squared distance of (a1', b1) and (a2', b2), at least da*^2 + db*^2;
// - RT = -sin(2 dTheta) RC <= 0 with 2 dTheta within 0..60 degrees, RC growing with Cm'; when both b* are at
//   least 0 both hues and their mean lie within 0..180 degrees, where dTheta stays below 2e-5 degrees and
//   |RT| below 2e-6;
// - x^2 + y^2 + RT x y >= (1 - |RT| / 2)(x^2 + y^2).
// The weights come from tables of monotonic functions in quarter steps, each entry taken at the end of its
// step that errs towards a smaller bound, a little more for rounding; the last factor and offset of each
// bound cover the rounding of the formula and of the bound, and the chroma below 1e-12 that the formula
// counts as zero.

struct Ciede2000Tables
{
    static const int kLightness = 402; // |L1 + L2 - 100| by quarters
    static const int kChromaSum = 1200; // C1 + C2 by quarters
    static const int kChromaMean = 1000; // Cm' by quarters
    static const int kHueDistance = 1441; // distance of the mean hue from 275 degrees by quarters
    double m_adInvSL2[kLightness];
    double m_adQuickWarm[kChromaSum], m_adQuickCool[kChromaSum]; // the weight of da*^2 + db*^2
    double m_adInvSHMost[2][kChromaMean], m_adInvSHLeast[2][kChromaMean]; // [warm][Cm']
    double m_adRC[kChromaMean];
    double m_adSine[kHueDistance]; // the largest sin(2 dTheta)
    Ciede2000Tables();
};

extern const Ciede2000Tables g_oCiede2000Tables;

inline int iQuarterIndex(double d, int iCount)
{
    const int i = (int)(d * 4.0);
    return i < iCount ? i : iCount - 1;
}

// Hue of a point before the formula's a* adjustment: atan2(b*, a*) in degrees, 0..360.
double dCIEDE2000PointHue(const DeltaCoordinates &rPoint);

// The quick bound: (dL / SL)^2 + (1 - |RT| / 2) (da*^2 + db*^2) / SC^2 with the largest SL, SC and |RT| the
// lightness and the chroma sum allow.
inline double dCIEDE2000QuickBound(const DeltaCoordinates &rA, const DeltaCoordinates &rB)
{
    const double *pdA = rA.m_ad, *pdB = rB.m_ad;
    const Ciede2000Tables &t = g_oCiede2000Tables;
    const double dL = pdA[0] - pdB[0], dA = pdA[1] - pdB[1], dB = pdA[2] - pdB[2];
    const double dInvSL2 = t.m_adInvSL2[iQuarterIndex(std::fabs(pdA[0] + pdB[0] - 100.0), Ciede2000Tables::kLightness)];
    const int iChroma = iQuarterIndex(pdA[3] + pdB[3], Ciede2000Tables::kChromaSum);
    const double dChroma = (pdA[2] < 0.0 || pdB[2] < 0.0) ? t.m_adQuickCool[iChroma] : t.m_adQuickWarm[iChroma];
    return (dL * dL * dInvSL2 + (dA * dA + dB * dB) * dChroma) * 0.9999 - 1e-9;
}

// The quick bound of every point within the box from pdLow to pdHigh (L*, a*, b* and chroma each within
// their two values; the chroma is read from pdHigh only): the distances from the box, the lightness weight at
// the box's end that makes it smallest, the chroma weight at the box's largest chroma, and the rotation for
// a pair that may be bluish as soon as the box reaches a negative b*.
inline double dCIEDE2000BoxBound(const DeltaCoordinates &rLow, const DeltaCoordinates &rHigh,
                                 const DeltaCoordinates &rB)
{
    const double *pdLow = rLow.m_ad, *pdHigh = rHigh.m_ad, *pdB = rB.m_ad;
    const Ciede2000Tables &t = g_oCiede2000Tables;
    auto dOutside = [](double dLow, double dHigh, double d) {
        return d < dLow ? dLow - d : (d > dHigh ? d - dHigh : 0.0);
    };
    const double dL = dOutside(pdLow[0], pdHigh[0], pdB[0]);
    const double dA = dOutside(pdLow[1], pdHigh[1], pdB[1]);
    const double dB = dOutside(pdLow[2], pdHigh[2], pdB[2]);
    const double dLow100 = std::fabs(pdLow[0] + pdB[0] - 100.0), dHigh100 = std::fabs(pdHigh[0] + pdB[0] - 100.0);
    const double dInvSL2 =
        t.m_adInvSL2[iQuarterIndex(dLow100 > dHigh100 ? dLow100 : dHigh100, Ciede2000Tables::kLightness)];
    const int iChroma = iQuarterIndex(pdHigh[3] + pdB[3], Ciede2000Tables::kChromaSum);
    const double dChroma = (pdLow[2] < 0.0 || pdB[2] < 0.0) ? t.m_adQuickCool[iChroma] : t.m_adQuickWarm[iChroma];
    return (dL * dL * dInvSL2 + (dA * dA + dB * dB) * dChroma) * 0.9999 - 1e-9;
}

// The close bound, for two square roots and a division more; dHueA and dHueB are the points' hues. G, C',
// dC' and Cm' are worked out as the formula does (up to rounding) and dH'^2 is the squared distance of
// (a1', b1) and (a2', b2) less dC'^2. The hue term lies between dH' over the largest and over the smallest
// SH, and with the rotation at its most negative, z^2 - k x z (x, z the chroma and hue terms) is smallest at
// z = k x / 2, kept within that range. k is RC times the largest sin(2 dTheta) of the mean hues the pair can
// have: a' = a* (1 + G) turns a hue by at most G / 2 radians (28.65 G degrees).
inline double dCIEDE2000CloseBound(const DeltaCoordinates &rA, double dHueA, const DeltaCoordinates &rB,
                                   double dHueB)
{
    const double *pdA = rA.m_ad, *pdB = rB.m_ad;
    const Ciede2000Tables &t = g_oCiede2000Tables;
    const double dL = pdA[0] - pdB[0];
    const double dInvSL2 = t.m_adInvSL2[iQuarterIndex(std::fabs(pdA[0] + pdB[0] - 100.0), Ciede2000Tables::kLightness)];
    const double dCm = (pdA[3] + pdB[3]) * 0.5, dCm2 = dCm * dCm, dCm7 = dCm2 * dCm2 * dCm2 * dCm;
    const double dG = 0.5 * (1.0 - std::sqrt(dCm7 / (dCm7 + 6103515625.0)));
    const double dA1 = pdA[1] * (1.0 + dG), dA2 = pdB[1] * (1.0 + dG);
    const double dC1 = std::sqrt(dA1 * dA1 + pdA[2] * pdA[2]), dC2 = std::sqrt(dA2 * dA2 + pdB[2] * pdB[2]);
    const double dC = dC1 - dC2, dA = dA1 - dA2, dB = pdA[2] - pdB[2];
    const double dH2 = dA * dA + dB * dB - dC * dC;
    const double dH = dH2 > 0.0 ? std::sqrt(dH2) : 0.0;
    const double dCmp = (dC1 + dC2) * 0.5;
    const int iCmp = iQuarterIndex(dCmp, Ciede2000Tables::kChromaMean);
    const bool bWarm = pdA[2] >= 0.0 && pdB[2] >= 0.0;
    const double dX = std::fabs(dC) / (1.0 + 0.045 * dCmp);
    const double dZMin = dH * t.m_adInvSHMost[bWarm][iCmp], dZMax = dH * t.m_adInvSHLeast[bWarm][iCmp];
    double dK = 2e-6;
    if (!bWarm)
    {
        double dSine = 0.8660255;
        const double dTurn = 28.65 * dG + 1e-6;
        const double dLow1 = dHueA - dTurn, dHigh1 = dHueA + dTurn, dLow2 = dHueB - dTurn, dHigh2 = dHueB + dTurn;
        if (pdA[3] > 1e-6 && pdB[3] > 1e-6 && dLow1 >= 0.0 && dHigh1 < 360.0 && dLow2 >= 0.0 && dHigh2 < 360.0)
        {
            // The formula's mean hue: half the sum when the hues lie at most 180 apart, else half the sum
            // raised or lowered by 360; a pair that may fall either way keeps the general bound.
            const double dDifferenceLow = dLow1 - dHigh2, dDifferenceHigh = dHigh1 - dLow2;
            const bool bNear = dDifferenceHigh < 180.0 && dDifferenceLow > -180.0;
            const bool bFar = dDifferenceLow > 180.0 || dDifferenceHigh < -180.0;
            double dTurnSum = -1.0;
            if (bNear)
                dTurnSum = 0.0;
            else if (bFar && dHigh1 + dHigh2 < 360.0)
                dTurnSum = 360.0;
            else if (bFar && dLow1 + dLow2 >= 360.0)
                dTurnSum = -360.0;
            if (dTurnSum != -1.0)
            {
                const double dMeanLow = (dLow1 + dLow2 + dTurnSum) * 0.5;
                const double dMeanHigh = (dHigh1 + dHigh2 + dTurnSum) * 0.5;
                const double dDistance =
                    dMeanLow > 275.0 ? dMeanLow - 275.0 : (dMeanHigh < 275.0 ? 275.0 - dMeanHigh : 0.0);
                dSine = t.m_adSine[iQuarterIndex(dDistance, Ciede2000Tables::kHueDistance)];
            }
        }
        dK = dSine * t.m_adRC[iCmp];
    }
    double dZ = 0.5 * dK * dX;
    dZ = dZ < dZMin ? dZMin : (dZ > dZMax ? dZMax : dZ);
    return (dL * dL * dInvSL2 + dX * dX + dZ * dZ - dK * dX * dZ) * 0.9999 - 1e-9;
}

#endif
