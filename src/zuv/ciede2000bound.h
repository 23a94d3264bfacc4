#ifndef ZUV_CIEDE2000BOUND_H
#define ZUV_CIEDE2000BOUND_H

#include <algorithm>
#include <cmath>

#include "zuv/colordelta.h"

// Bounds of the CIEDE2000 delta, so that a search can pass over candidates that cannot beat its best, and
// decide comparisons without the formula, and still find what the literal search finds. Colours are their
// CIEDE2000 coordinates (vGetDeltaCoordinates: L*, a*, b* and the chroma); a lower bound never lies above,
// an upper bound never below, the double dCIEDE2000OfCoordinates (dColorDelta at exponent 1) gives for the
// two colours in either order. With x and y the chroma and hue terms the formula is
// (dL' / SL)^2 + x^2 + y^2 + RT x y, and the bounds rest on these facts:
// - SL (dCIEDE2000LightnessWeight) grows with |Lm - 50|, below 1 + 0.015 |Lm - 50| and 1.7471;
// - G (dCIEDE2000ChromaAdjustment) falls from 0.5 to 0 as the mean chroma Cm grows, and each adjusted
//   chroma lies within C .. (1 + G) C, so the adjusted mean chroma Cm' is at most (1 + G) Cm, and G Cm
//   stays below 6.4, so Cm' is also at most Cm + 6.5;
// - dC'^2 + dH'^2 is the squared distance of the adjusted (a', b) points, at least da*^2 + db*^2;
// - the hue weight SH = 1 + 0.015 Cm' T with T within 0.362 .. 1.5725 for any mean hue, 0.578 .. 1.389 for
//   mean hues within 0 .. 180 degrees (both b* at least 0), so SH <= SC = 1 + 0.045 Cm';
// - RT = -sin(2 theta) RC with theta (dCIEDE2000RotationAngle) of the mean hue's distance from 275 degrees
//   and RC (dCIEDE2000RotationFactor) growing with Cm': |RT| is at most 0.866 RC, and tiny for mean hues far
//   from blue;
// - x^2 + y^2 + RT x y >= (1 - |RT| / 2) (x^2 + y^2).
// Tabulated weights are taken at the end of their interval that errs towards the looser bound, and a little
// more for the rounding of their own computation; each bound's last factor and offset cover the rounding of
// the formula and of the bound, and the chroma below 1e-12 that the formula counts as zero.
//
// Two families serve two kinds of search. The one-sided bounds (quick, box, close) are for a colour
// measured against many candidates, the smallest delta found so far being the limit: the YJK searches,
// the Screen 2 pairs. The tabulated bound and the pair bounds are for exact searches that compare two deltas
// at a time (the palette bitmap modes and Screen 8); the tabulated bound, on the whole tighter than the
// quick bound for about the same work, is also the first bound of the YJK searches and the Screen 10
// palette.

// A colour's CIEDE2000 coordinates and which of eight hue arcs hold its adjusted hue whatever the
// adjustment of a* (a factor of 1 to 1.5): arc i spans 87.5 degrees either side of 45 i degrees. Two
// colours in a common arc (shorter than a half turn) have their mean hue in it too, which bounds the
// rotation term.
struct Ciede2000Colour
{
    DeltaCoordinates m_oLab;
    unsigned m_uArcs;
};

void vGetCiede2000Colour(const DeltaCoordinates &rLab, Ciede2000Colour *pColour);

// The hue arcs (Ciede2000Colour::m_uArcs) of the colour of coordinates rLab.
unsigned uCiede2000Arcs(const DeltaCoordinates &rLab);

// Never above the delta of colours whose lightness differs by dGap (either way): the lightness term
// with its weight at the largest it reaches (1.7471), a little less, and nothing for the other terms.
inline double dCiede2000LightnessBound(double dGap)
{
    return dGap > 0.0 ? 0.3258 * dGap * dGap - 2e-6 : 0.0;
}

// The tables of the bounds, built once (oCiede2000BoundTables).
class Ciede2000BoundTables
{
public:
    Ciede2000BoundTables();

    // ---- One colour against many candidates

    // The quick bound: (dL / SL)^2 + (1 - |RT| / 2) (da*^2 + db*^2) / SC^2 with the largest SL the mean
    // lightness allows, and the largest SC and |RT| the chroma sum allows (Cm' at most Cm + 6.5).
    double dQuickBound(const DeltaCoordinates &rA, const DeltaCoordinates &rB) const
    {
        const double *pdA = rA.m_ad, *pdB = rB.m_ad;
        const double dL = pdA[0] - pdB[0], dA = pdA[1] - pdB[1], dB = pdA[2] - pdB[2];
        const int iChroma = iQuarter(pdA[3] + pdB[3], kChromaSum);
        const double dChroma = (pdA[2] < 0.0 || pdB[2] < 0.0) ? m_adQuickCool[iChroma] : m_adQuickWarm[iChroma];
        return dLowered(dL * dL * dInverseSL2(pdA[0] + pdB[0]) + (dA * dA + dB * dB) * dChroma);
    }

    // The quick bound of every colour within the box from rLow to rHigh (L*, a*, b* and chroma each within
    // their two values) against rB: the distances from the box, the lightness weight at the end of the box
    // where it is smallest, the chroma weight at the box's largest chroma, and the rotation for a pair that
    // may be bluish as soon as the box reaches a negative b*.
    double dBoxBound(const DeltaCoordinates &rLow, const DeltaCoordinates &rHigh, const DeltaCoordinates &rB) const
    {
        const double *pdLow = rLow.m_ad, *pdHigh = rHigh.m_ad, *pdB = rB.m_ad;
        auto dOutside = [](double dLow, double dHigh, double d) {
            return d < dLow ? dLow - d : (d > dHigh ? d - dHigh : 0.0);
        };
        const double dL = dOutside(pdLow[0], pdHigh[0], pdB[0]);
        const double dA = dOutside(pdLow[1], pdHigh[1], pdB[1]);
        const double dB = dOutside(pdLow[2], pdHigh[2], pdB[2]);
        const double dInvSL2 = std::min(dInverseSL2(pdLow[0] + pdB[0]), dInverseSL2(pdHigh[0] + pdB[0]));
        const int iChroma = iQuarter(pdHigh[3] + pdB[3], kChromaSum);
        const double dChroma = (pdLow[2] < 0.0 || pdB[2] < 0.0) ? m_adQuickCool[iChroma] : m_adQuickWarm[iChroma];
        return dLowered(dL * dL * dInvSL2 + (dA * dA + dB * dB) * dChroma);
    }

    // The close bound, for two square roots and a division more; dHueA and dHueB are the colours' hues
    // (dCIEDE2000Hue of b*, a*). G, C', dC' and Cm' are worked out as the formula does (up to rounding) and
    // dH'^2 is the squared distance of (a1', b1) and (a2', b2) less dC'^2. The hue term lies between dH'
    // over the largest and over the smallest SH, and with the rotation at its most negative, z^2 - k x z
    // (x, z the chroma and hue terms) is smallest at z = k x / 2, kept within that range. k is RC times the
    // largest sin(2 theta) of the mean hues the pair can have: a' = a* (1 + G) turns a hue by at most G / 2
    // radians (28.65 G degrees).
    double dCloseBound(const DeltaCoordinates &rA, double dHueA, const DeltaCoordinates &rB, double dHueB) const
    {
        return dCloseLow(oCloseTerms(rA, dHueA, rB, dHueB));
    }

    // The close bound (rdLow, the very double of dCloseBound) and an upper bound (rdHigh) at once, for a
    // search that must also tell which of two candidates is nearer: the lightness weight at its smallest,
    // the chroma term as the close bound works it out, the hue term over the smallest SH, and the rotation
    // term at its largest, k |x| |z| (RT = -sin(2 theta) RC is never positive).
    void vCloseBounds(const DeltaCoordinates &rA, double dHueA, const DeltaCoordinates &rB, double dHueB,
                      double &rdLow, double &rdHigh) const
    {
        const CloseTerms o = oCloseTerms(rA, dHueA, rB, dHueB);
        rdLow = dCloseLow(o);
        rdHigh = dRaised(o.m_dL2 * dInverseSL2Least(o.m_dLightnessSum) + o.m_dX * o.m_dX + o.m_dZMax * o.m_dZMax +
                         o.m_dK * o.m_dX * o.m_dZMax);
    }

    // ---- Two candidates at once

    // dQuickBound of rA1 and of rA2 against rB at once, in two lanes that run its very operations, so that
    // each is the double dQuickBound gives.
    void vQuickBounds2(const DeltaCoordinates &rA1, const DeltaCoordinates &rA2, const DeltaCoordinates &rB,
                       double &rd1, double &rd2) const
    {
        typedef double Two __attribute__((vector_size(2 * sizeof(double))));
        const double *pd1 = rA1.m_ad, *pd2 = rA2.m_ad, *pdB = rB.m_ad;
        const Two oL = Two{pd1[0], pd2[0]} - pdB[0], oA = Two{pd1[1], pd2[1]} - pdB[1];
        const Two oB = Two{pd1[2], pd2[2]} - pdB[2];
        const int i1 = iQuarter(pd1[3] + pdB[3], kChromaSum), i2 = iQuarter(pd2[3] + pdB[3], kChromaSum);
        const bool bCoolB = pdB[2] < 0.0;
        const Two oChroma = {(pd1[2] < 0.0 || bCoolB) ? m_adQuickCool[i1] : m_adQuickWarm[i1],
                             (pd2[2] < 0.0 || bCoolB) ? m_adQuickCool[i2] : m_adQuickWarm[i2]};
        const Two oInvSL2 = {dInverseSL2(pd1[0] + pdB[0]), dInverseSL2(pd2[0] + pdB[0])};
        const Two o = (oL * oL * oInvSL2 + (oA * oA + oB * oB) * oChroma) * 0.9999 - 1e-9;
        rd1 = o[0];
        rd2 = o[1];
    }

    // dBoxBound of the boxes rLow1 .. rHigh1 and rLow2 .. rHigh2 against rB at once, likewise each the
    // double dBoxBound gives.
    void vBoxBounds2(const DeltaCoordinates &rLow1, const DeltaCoordinates &rHigh1, const DeltaCoordinates &rLow2,
                     const DeltaCoordinates &rHigh2, const DeltaCoordinates &rB, double &rd1, double &rd2) const
    {
        typedef double Two __attribute__((vector_size(2 * sizeof(double))));
        const double *pdLow1 = rLow1.m_ad, *pdHigh1 = rHigh1.m_ad, *pdLow2 = rLow2.m_ad, *pdHigh2 = rHigh2.m_ad;
        const double *pdB = rB.m_ad;
        auto oOutside = [&](int c) {
            const Two oLow = {pdLow1[c], pdLow2[c]}, oHigh = {pdHigh1[c], pdHigh2[c]};
            const Two o = {pdB[c], pdB[c]}, oZero = {0.0, 0.0};
            return o < oLow ? oLow - o : (o > oHigh ? o - oHigh : oZero);
        };
        const Two oL = oOutside(0), oA = oOutside(1), oB = oOutside(2);
        const Two oInvSL2 = {std::min(dInverseSL2(pdLow1[0] + pdB[0]), dInverseSL2(pdHigh1[0] + pdB[0])),
                             std::min(dInverseSL2(pdLow2[0] + pdB[0]), dInverseSL2(pdHigh2[0] + pdB[0]))};
        const int i1 = iQuarter(pdHigh1[3] + pdB[3], kChromaSum), i2 = iQuarter(pdHigh2[3] + pdB[3], kChromaSum);
        const bool bCoolB = pdB[2] < 0.0;
        const Two oChroma = {(pdLow1[2] < 0.0 || bCoolB) ? m_adQuickCool[i1] : m_adQuickWarm[i1],
                             (pdLow2[2] < 0.0 || bCoolB) ? m_adQuickCool[i2] : m_adQuickWarm[i2]};
        const Two o = (oL * oL * oInvSL2 + (oA * oA + oB * oB) * oChroma) * 0.9999 - 1e-9;
        rd1 = o[0];
        rd2 = o[1];
    }

    // ---- Exact searches

    // A bound of a few multiplications: the weights at their extremes within a small interval of mean
    // lightness and of mean chroma, the adjusted chroma difference at its largest (it takes the larger
    // weight), and the rotation term at its most negative; for two colours within one of the arcs (whose
    // mean hue lies there too, 60 degrees or more from 275) the rotation term is tiny.
    double dBound(const Ciede2000Colour &rA, const Ciede2000Colour &rB) const
    {
        return dBoundWithSine(rA, rB, HUGE_VAL);
    }

    // dBound with dSine as a further bound of the largest sin(2 theta) of the pair's mean hue (from
    // Ciede2000HueSines, say).
    double dBoundWithSine(const Ciede2000Colour &rA, const Ciede2000Colour &rB, double dSine) const
    {
        return dBoundOfSine(rA.m_oLab, rB.m_oLab, std::min(dSine, dRotationSine(rA, rB)));
    }

    // The largest sin(2 theta) of the rotation term for the mean hue of the two colours.
    double dRotationSine(const Ciede2000Colour &rA, const Ciede2000Colour &rB) const
    {
        return dArcsSine(rA.m_uArcs, rB.m_uArcs);
    }

    // dBoundWithSine of rA1 (with dSine1) and of rA2 (with dSine2) against rB at once, each the double
    // dBoundWithSine gives.
    void vBoundsWithSine2(const Ciede2000Colour &rA1, const Ciede2000Colour &rA2, const Ciede2000Colour &rB,
                          double dSine1, double dSine2, double &rd1, double &rd2) const
    {
        typedef double Two __attribute__((vector_size(2 * sizeof(double))));
        const Two oSine = {dSine1, dSine2}, oRotation = {dRotationSine(rA1, rB), dRotationSine(rA2, rB)};
        const Two oLeast = oRotation < oSine ? oRotation : oSine;
        vBoundsOfSine2(rA1.m_oLab, rA2.m_oLab, rB.m_oLab, oLeast[0], oLeast[1], rd1, rd2);
    }

    // ---- The tabulated bound by coordinates and hue arcs (also the YJK area search's first bound: on
    // the whole tighter than the quick bound, for about as many operations)

    // The largest sin(2 theta) of the rotation term for two colours of the hue arcs uArcs1 and uArcs2
    // (Ciede2000Colour::m_uArcs): dRotationSine of the two colours.
    double dArcsSine(unsigned uArcs1, unsigned uArcs2) const
    {
        return m_adRotationSine[uArcs1 & uArcs2 & 255];
    }

    // The tabulated bound of colours given by their coordinates, dSine bounding the largest sin(2 theta)
    // of their mean hue (at most their dArcsSine; dBoundWithSine takes the smaller of the two).
    double dBoundOfSine(const DeltaCoordinates &rA, const DeltaCoordinates &rB, double dSine) const
    {
        const double *a = rA.m_ad, *b = rB.m_ad;
        // Chroma lies below 135; truncation takes a rounding below 0 to 0.
        const int j = std::min(kChroma - 1, (int)((a[3] + b[3]) * 2.0));
        const double dL = a[0] - b[0], dA = a[1] - b[1], dB = a[2] - b[2];
        // Of the adjusted difference D^2 = dC'^2 + dH'^2 the chroma part is at most
        // (|C1 - C2| + G max(C1, C2))^2, each adjusted chroma lying within C .. (1 + G) C.
        const double dD2 = m_adG2[j] * dA * dA + dB * dB;
        const double dCMax = std::fabs(a[3] - b[3]) + m_adGMax[j] * std::max(a[3], b[3]);
        const double dC2 = std::min(dD2, dCMax * dCMax);
        const double dChromaHue = (dD2 - dC2) * m_adInverseSH2[j] + dC2 * m_adInverseSC2[j];
        // The rotation term takes at most half of its largest |RT| of Y^2 + Z^2.
        const double dK = 1.0 - 0.5 * dSine * m_adRCMax[j];
        return (dL * dL * dInverseSL2(a[0] + b[0]) + dK * dChromaHue) * (1.0 - 1e-9) - 1e-9;
    }

    // dBoundOfSine of rA1 (with dSine1) and of rA2 (with dSine2) against rB at once, in two lanes that
    // run its very operations (std::min and std::max as the comparisons they are, fabs as a sign flip of
    // a negative difference), so that each is the double dBoundOfSine gives.
    void vBoundsOfSine2(const DeltaCoordinates &rA1, const DeltaCoordinates &rA2, const DeltaCoordinates &rB,
                        double dSine1, double dSine2, double &rd1, double &rd2) const
    {
        typedef double Two __attribute__((vector_size(2 * sizeof(double))));
        const double *a1 = rA1.m_ad, *a2 = rA2.m_ad, *b = rB.m_ad;
        const int j1 = std::min(kChroma - 1, (int)((a1[3] + b[3]) * 2.0));
        const int j2 = std::min(kChroma - 1, (int)((a2[3] + b[3]) * 2.0));
        const Two oZero = {0.0, 0.0};
        const Two oL = Two{a1[0], a2[0]} - b[0], oA = Two{a1[1], a2[1]} - b[1], oB = Two{a1[2], a2[2]} - b[2];
        const Two oC = {a1[3], a2[3]}, oCB = {b[3], b[3]};
        const Two oD2 = Two{m_adG2[j1], m_adG2[j2]} * oA * oA + oB * oB;
        const Two oCGap = oC - oCB;
        const Two oCMax = (oCGap < oZero ? -oCGap : oCGap) + Two{m_adGMax[j1], m_adGMax[j2]} * (oC < oCB ? oCB : oC);
        const Two oCMax2 = oCMax * oCMax;
        const Two oC2 = oCMax2 < oD2 ? oCMax2 : oD2;
        const Two oChromaHue = (oD2 - oC2) * Two{m_adInverseSH2[j1], m_adInverseSH2[j2]} +
                               oC2 * Two{m_adInverseSC2[j1], m_adInverseSC2[j2]};
        const Two oK = 1.0 - 0.5 * Two{dSine1, dSine2} * Two{m_adRCMax[j1], m_adRCMax[j2]};
        const Two oSL = {dInverseSL2(a1[0] + b[0]), dInverseSL2(a2[0] + b[0])};
        const Two o = (oL * oL * oSL + oK * oChromaHue) * (1.0 - 1e-9) - 1e-9;
        rd1 = o[0];
        rd2 = o[1];
    }

private:
    static const int kLightness = 1001;  // mean lightness by tenths
    static const int kChromaSum = 1200;  // C1 + C2 by quarters
    static const int kChromaMean = 1000; // Cm' by quarters
    static const int kHueDistance = 1441; // distance of the mean hue from 275 degrees by quarters
    static const int kChroma = 601;      // mean chroma by quarters

    static int iQuarter(double d, int iCount)
    {
        const int i = (int)(d * 4.0);
        return i < iCount ? i : iCount - 1;
    }

    // 1 / SL^2 at its smallest for the lightness sum L1 + L2. Lightness lies within 0 .. 100.000004;
    // truncation takes a rounding below 0 to 0.
    double dInverseSL2(double dLightnessSum) const
    {
        return m_adInverseSL2[std::min(kLightness - 1, (int)(dLightnessSum * 5.0))];
    }

    // The margin of the one-sided bounds.
    static double dLowered(double d) { return d * 0.9999 - 1e-9; }
    static double dRaised(double d) { return d * 1.0001 + 1e-9; }

    // What the close bounds work out of the two colours: dL^2 and L1 + L2, the chroma term x = |dC'| / SC,
    // the hue term's range (dH' over the largest and the smallest SH) and the largest |RT|.
    struct CloseTerms
    {
        double m_dL2, m_dLightnessSum, m_dX, m_dZMin, m_dZMax, m_dK;
    };

    CloseTerms oCloseTerms(const DeltaCoordinates &rA, double dHueA, const DeltaCoordinates &rB, double dHueB) const
    {
        const double *pdA = rA.m_ad, *pdB = rB.m_ad;
        const double dL = pdA[0] - pdB[0];
        const double dG = dCIEDE2000ChromaAdjustment((pdA[3] + pdB[3]) * 0.5);
        const double dA1 = pdA[1] * (1.0 + dG), dA2 = pdB[1] * (1.0 + dG);
        const double dC1 = std::sqrt(dA1 * dA1 + pdA[2] * pdA[2]), dC2 = std::sqrt(dA2 * dA2 + pdB[2] * pdB[2]);
        const double dC = dC1 - dC2, dA = dA1 - dA2, dB = pdA[2] - pdB[2];
        const double dH2 = dA * dA + dB * dB - dC * dC;
        const double dH = dH2 > 0.0 ? std::sqrt(dH2) : 0.0;
        const double dCmp = (dC1 + dC2) * 0.5;
        const int iCmp = iQuarter(dCmp, kChromaMean);
        const bool bWarm = pdA[2] >= 0.0 && pdB[2] >= 0.0;
        CloseTerms o;
        o.m_dL2 = dL * dL;
        o.m_dLightnessSum = pdA[0] + pdB[0];
        o.m_dX = std::fabs(dC) / (1.0 + 0.045 * dCmp);
        o.m_dZMin = dH * m_adInvSHMost[bWarm][iCmp];
        o.m_dZMax = dH * m_adInvSHLeast[bWarm][iCmp];
        o.m_dK = bWarm ? 2e-6 : dCoolSine(pdA, dHueA, pdB, dHueB, dG) * m_adRC[iCmp];
        return o;
    }

    // The close bound from its terms: x^2 + z^2 - k x z is smallest at z = k x / 2, kept within the hue
    // term's range. One expression, so that both close-bound forms give the same double.
    double dCloseLow(const CloseTerms &o) const
    {
        double dZ = 0.5 * o.m_dK * o.m_dX;
        dZ = dZ < o.m_dZMin ? o.m_dZMin : (dZ > o.m_dZMax ? o.m_dZMax : dZ);
        return dLowered(o.m_dL2 * dInverseSL2(o.m_dLightnessSum) + o.m_dX * o.m_dX + dZ * dZ - o.m_dK * o.m_dX * dZ);
    }

    // 1 / SL^2 at its largest for the lightness sum (SL at its smallest).
    double dInverseSL2Least(double dLightnessSum) const
    {
        return m_adInverseSL2Least[std::min(kLightness - 1, (int)(dLightnessSum * 5.0))];
    }

    // The close bound's largest sin(2 theta) for a pair that may be bluish: that of the mean hues the
    // formula can take for hues turned by up to 28.65 G degrees each. The formula's mean hue is half the
    // sum when the hues lie at most 180 apart, else half the sum raised or lowered by 360; a pair that may
    // fall either way, or whose hues may cross 0, keeps the general bound.
    double dCoolSine(const double *pdA, double dHueA, const double *pdB, double dHueB, double dG) const
    {
        const double dTurn = 28.65 * dG + 1e-6;
        const double dLow1 = dHueA - dTurn, dHigh1 = dHueA + dTurn, dLow2 = dHueB - dTurn, dHigh2 = dHueB + dTurn;
        if (!(pdA[3] > 1e-6 && pdB[3] > 1e-6 && dLow1 >= 0.0 && dHigh1 < 360.0 && dLow2 >= 0.0 && dHigh2 < 360.0))
            return m_adSine[0];
        const double dDifferenceLow = dLow1 - dHigh2, dDifferenceHigh = dHigh1 - dLow2;
        const bool bNear = dDifferenceHigh < 180.0 && dDifferenceLow > -180.0;
        const bool bFar = dDifferenceLow > 180.0 || dDifferenceHigh < -180.0;
        double dTurnSum;
        if (bNear)
            dTurnSum = 0.0;
        else if (bFar && dHigh1 + dHigh2 < 360.0)
            dTurnSum = 360.0;
        else if (bFar && dLow1 + dLow2 >= 360.0)
            dTurnSum = -360.0;
        else
            return m_adSine[0];
        const double dMeanLow = (dLow1 + dLow2 + dTurnSum) * 0.5;
        const double dMeanHigh = (dHigh1 + dHigh2 + dTurnSum) * 0.5;
        const double dDistance = dMeanLow > 275.0 ? dMeanLow - 275.0 : (dMeanHigh < 275.0 ? 275.0 - dMeanHigh : 0.0);
        return m_adSine[iQuarter(dDistance, kHueDistance)];
    }

    double m_adInverseSL2[kLightness]; // 1 / SL^2, SL at its largest
    double m_adInverseSL2Least[kLightness]; // 1 / SL^2, SL at its smallest
    // One colour against many.
    double m_adQuickWarm[kChromaSum], m_adQuickCool[kChromaSum]; // the weight of da*^2 + db*^2
    double m_adInvSHMost[2][kChromaMean], m_adInvSHLeast[2][kChromaMean]; // [warm][Cm']
    double m_adRC[kChromaMean];
    double m_adSine[kHueDistance]; // the largest sin(2 theta)
    // Exact searches, by mean chroma.
    double m_adG2[kChroma];           // (1 + G)^2 at its smallest
    double m_adGMax[kChroma];         // G at its largest
    double m_adRCMax[kChroma];        // RC at its largest
    double m_adInverseSC2[kChroma];   // 1 / SC^2 and 1 / SH^2, both at their largest
    double m_adInverseSH2[kChroma];
    double m_adRotationSine[256];     // per set of common arcs
};

const Ciede2000BoundTables &oCiede2000BoundTables();

// ---- The rotation by hues

// The largest sin(2 theta) of the rotation term for two colours by their hues (dCIEDE2000Hue of b*, a*),
// in bins of 2 degrees, built once. It rests on these facts:
// - the adjustment of a* turns a hue by at most 28.65 G degrees, and never across 0 or 180 (b* keeps its
//   sign), so a hue below 180 stays within 0 .. 180 and one of 180 or more within 180 .. 360;
// - G is at most 0.5, 0.25, 0.1 or 0.03 as the chroma sum C1 + C2 is at least 0, 42.8, 54.4 or 66.9 (G
//   falls as the mean chroma grows; it is 0.25 at 21.37, 0.1 at 27.15 and 0.03 at 33.40);
// - the formula's mean hue is the midpoint of the shorter arc between the adjusted hues (mod 360), or
//   either midpoint when they may be opposite;
// - the rotation's angle falls with the distance of the mean hue from 275 degrees, never less than the
//   circular distance.
// A colour whose chroma may count as zero (the formula then takes its hue as 0) has a bin of its own,
// where nothing is known.
class Ciede2000HueSines
{
public:
    static const int kBins = 181; // 180 of 2 degrees, and the colours of about zero chroma
    static const int kTurns = 4;

    Ciede2000HueSines();

    // The class of the largest turn for two colours of chroma sum dChromaSum.
    static int iTurn(double dChromaSum)
    {
        return (dChromaSum >= 42.8) + (dChromaSum >= 54.4) + (dChromaSum >= 66.9);
    }

    // The bin of a colour's hue (dCIEDE2000Hue of b*, a*).
    static int iBin(const DeltaCoordinates &rLab)
    {
        if (!(rLab.m_ad[3] > 1e-6))
            return kBins - 1;
        const int i = (int)(dCIEDE2000Hue(rLab.m_ad[2], rLab.m_ad[1]) * 0.5);
        return i < 0 ? 0 : (i > kBins - 2 ? kBins - 2 : i);
    }

    // The sines of bin iBin against every bin (either colour first), for turn class iTurn.
    const float *pfRow(int iTurn, int iBin) const { return m_aaafSine[iTurn][iBin]; }

private:
    float m_aaafSine[kTurns][kBins][kBins];
};

const Ciede2000HueSines &oCiede2000HueSines();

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
