#ifndef ZUV_CIEDE2000BOUND_H
#define ZUV_CIEDE2000BOUND_H

#include <algorithm>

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

#endif
