#include "zuv/ciede2000bound.h"

#include <cmath>

namespace
{

// Table values a little lowered (weights that must not be too large) or raised (those that must not be too
// small) for the rounding of their own computation.
const double g_dLower = 1.0 - 1e-12, g_dRaise = 1.0 + 1e-12;

// The largest sin(2 theta) for mean hues dDistance degrees or more from 275, a little raised.
double dRotationSineBeyond(double dDistance)
{
    return std::sin(2.0 * dCIEDE2000RotationAngle(dDistance) * g_dDegToRad) * (1.0 + 1e-9) + 1e-12;
}

// Cosine and sine of the arcs' centres, 45 i degrees.
const double g_aadArcCentres[8][2] = {{1.0, 0.0},
                                      {0.70710678118654757, 0.70710678118654757},
                                      {0.0, 1.0},
                                      {-0.70710678118654757, 0.70710678118654757},
                                      {-1.0, 0.0},
                                      {-0.70710678118654757, -0.70710678118654757},
                                      {0.0, -1.0},
                                      {0.70710678118654757, -0.70710678118654757}};

// The largest sin(2 theta) for mean hues within every arc of the set, each taken 87.6 degrees either side of its centre (wider than the colours' test).
// Arcs shorter than a half turn that share a point meet in one arc: from the largest start to the
// smallest end, measured around the first arc's centre.
double dRotationSineOfArcs(unsigned uArcs)
{
    double dLow = -1e9, dHigh = 1e9, dCentre0 = 0.0;
    bool bFirst = true;
    for (int i = 0; i < 8; i++)
    {
        if (!(uArcs & (1u << i)))
            continue;
        double c = 45.0 * i;
        if (bFirst)
            dCentre0 = c;
        bFirst = false;
        while (c - dCentre0 > 180.0)
            c -= 360.0;
        while (c - dCentre0 < -180.0)
            c += 360.0;
        dLow = std::max(dLow, c - 87.6);
        dHigh = std::min(dHigh, c + 87.6);
    }
    double dDistance = 0.0; // from 275 to the nearest mean hue allowed
    if (!bFirst && dLow <= dHigh)
    {
        double t = 275.0;
        while (t - dCentre0 > 180.0)
            t -= 360.0;
        while (t - dCentre0 < -180.0)
            t += 360.0;
        if (t < dLow || t > dHigh)
        {
            const double dToLow = std::fabs(t - dLow), dToHigh = std::fabs(t - dHigh);
            dDistance = std::min(std::min(dToLow, 360.0 - dToLow), std::min(dToHigh, 360.0 - dToHigh));
        }
    }
    return dRotationSineBeyond(dDistance);
}

} // namespace

// An arc holds both hues of (a, b) and (1.5 a, b) when both lie within 87.5 degrees (cosine 0.04362)
// of its centre, with room for rounding; the hues of (f a, b) for f in 1 .. 1.5 lie between them.
unsigned uCiede2000Arcs(const DeltaCoordinates &rLab)
{
    const double a = rLab.m_ad[1], b = rLab.m_ad[2];
    const double dNear = 0.04364 * std::sqrt(a * a + b * b) + 1e-9;
    const double dFar = 0.04364 * std::sqrt(2.25 * a * a + b * b) + 1e-9;
    unsigned uArcs = 0;
    for (int i = 0; i < 8; i++)
    {
        const double x = g_aadArcCentres[i][0], y = g_aadArcCentres[i][1];
        if (a * x + b * y >= dNear && 1.5 * a * x + b * y >= dFar)
            uArcs |= 1u << i;
    }
    return uArcs;
}

void vGetCiede2000Colour(const DeltaCoordinates &rLab, Ciede2000Colour *pColour)
{
    pColour->m_oLab = rLab;
    pColour->m_uArcs = uCiede2000Arcs(rLab);
}

// Each interval of the lightness and of the exact searches' chroma is widened a little on both sides so
// that rounding of the index cannot leave it; the one-sided bounds' chroma and hue tables take each entry
// at the end of its quarter step that errs towards the looser bound. SL grows with the distance of the
// mean lightness from 50, so it is largest at an end; G falls as the mean chroma Cm grows; SC, SH and RC
// grow with the adjusted mean chroma. The last chroma entries stand for chromas beyond any colour's and
// count no chroma at all.
Ciede2000BoundTables::Ciede2000BoundTables()
{
    for (int k = 0; k < kLightness; k++)
    {
        const double dLow = k * 0.1 - 0.01, dHigh = (k + 1) * 0.1 + 0.01;
        const double dSL =
            std::max(dCIEDE2000LightnessWeight(dLow), dCIEDE2000LightnessWeight(dHigh)) * g_dRaise;
        m_adInverseSL2[k] = 1.0 / (dSL * dSL);
        const double dSLLeast = dLow <= 50.0 && dHigh >= 50.0
                                    ? 1.0
                                    : std::min(dCIEDE2000LightnessWeight(dLow), dCIEDE2000LightnessWeight(dHigh)) *
                                          g_dLower;
        m_adInverseSL2Least[k] = 1.0 / (dSLLeast * dSLLeast);
    }

    // One colour against many: the adjusted mean chroma at most Cm + 6.5 for the chroma sum's weight.
    for (int i = 0; i < kChromaSum; i++)
    {
        const double dCm = 0.5 * (i + 1) * 0.25 + 6.5, dSC = 1.0 + 0.045 * dCm;
        const bool bLast = i == kChromaSum - 1;
        m_adQuickWarm[i] = bLast ? 0.0 : 0.999998 * g_dLower / (dSC * dSC);
        m_adQuickCool[i] = bLast ? 0.0 : (1.0 - 0.4330128 * dCIEDE2000RotationFactor(dCm)) * g_dLower / (dSC * dSC);
    }
    for (int i = 0; i < kChromaMean; i++)
    {
        const bool bLast = i == kChromaMean - 1;
        for (int iWarm = 0; iWarm < 2; iWarm++)
        {
            const double dMost = iWarm ? 1.389 : 1.573, dLeast = iWarm ? 0.578 : 0.362;
            m_adInvSHMost[iWarm][i] = bLast ? 0.0 : g_dLower / (1.0 + 0.015 * dMost * (i + 1) * 0.25);
            m_adInvSHLeast[iWarm][i] = g_dRaise / (1.0 + 0.015 * dLeast * i * 0.25);
        }
        m_adRC[i] = bLast ? 2.0 : dCIEDE2000RotationFactor((i + 1) * 0.25) * g_dRaise;
    }
    for (int i = 0; i < kHueDistance; i++)
        m_adSine[i] = dRotationSineBeyond(i * 0.25);

    // Exact searches: the adjusted mean chroma at most (1 + G) Cm, C' lying within C .. (1 + G) C; the
    // last interval stands for everything above 150.
    for (int j = 0; j < kChroma - 1; j++)
    {
        const double dLow = std::max(0.0, j * 0.25 - 0.01), dHigh = (j + 1) * 0.25 + 0.01;
        const double dG = dCIEDE2000ChromaAdjustment(dHigh) * g_dLower, dGMax = dCIEDE2000ChromaAdjustment(dLow);
        const double dCmp = (1.0 + dGMax) * dHigh * g_dRaise;
        const double dSC = 1.0 + 0.045 * dCmp, dSH = 1.0 + 0.015 * 1.5725 * dCmp;
        m_adG2[j] = (1.0 + dG) * (1.0 + dG);
        m_adGMax[j] = dGMax * g_dRaise;
        m_adRCMax[j] = dCIEDE2000RotationFactor(dCmp) * g_dRaise;
        m_adInverseSC2[j] = 1.0 / (dSC * dSC);
        m_adInverseSH2[j] = 1.0 / (dSH * dSH);
    }
    m_adG2[kChroma - 1] = 1.0;
    m_adGMax[kChroma - 1] = 0.5;
    m_adRCMax[kChroma - 1] = 2.0;
    m_adInverseSC2[kChroma - 1] = m_adInverseSH2[kChroma - 1] = 0.0;
    for (unsigned u = 0; u < 256; u++)
        m_adRotationSine[u] = dRotationSineOfArcs(u);
}

const Ciede2000BoundTables &oCiede2000BoundTables()
{
    static const Ciede2000BoundTables s_oTables;
    return s_oTables;
}

void Ciede2000Pair::vStart(const DeltaCoordinates *pFirst, const DeltaCoordinates *pSecond, double dRotationSine)
{
    m_pFirst = pFirst;
    m_pSecond = pSecond;
    const double L1 = pFirst->m_ad[0], A1 = pFirst->m_ad[1], L2 = pSecond->m_ad[0], A2 = pSecond->m_ad[1];
    m_dB1 = pFirst->m_ad[2];
    m_dB2 = pSecond->m_ad[2];
    const double dG1 = 1.0 + dCIEDE2000ChromaAdjustment((pFirst->m_ad[3] + pSecond->m_ad[3]) * 0.5);
    m_dA1 = A1 * dG1;
    m_dA2 = A2 * dG1;
    m_dC1 = std::sqrt(m_dA1 * m_dA1 + m_dB1 * m_dB1);
    m_dC2 = std::sqrt(m_dA2 * m_dA2 + m_dB2 * m_dB2);
    const double dP = m_dC1 * m_dC2, dDot = m_dA1 * m_dA2 + m_dB1 * m_dB2;
    // The formula's zero chroma is below 1e-12 (among 8-bit colours only black comes near), and for
    // hues more than 177 degrees apart its mean hue may fall on either side.
    if (m_dC1 < 1e-9 || m_dC2 < 1e-9 || dP + dDot < 1e-3 * dP)
    {
        vMakeExact();
        return;
    }
    const double dL = (L2 - L1) / dCIEDE2000LightnessWeight((L1 + L2) * 0.5);
    m_dL2 = dL * dL;
    m_dCmp = (m_dC1 + m_dC2) * 0.5;
    m_dRC = dCIEDE2000RotationFactor(m_dCmp);
    m_dY = (m_dC2 - m_dC1) / (1.0 + 0.045 * m_dCmp);
    // 2 sqrt(C1 C2) sin(dh / 2) by the half-angle identity, signed like dh.
    m_dH = 1.4142135623730951 * (m_dA1 * m_dB2 - m_dA2 * m_dB1) / std::sqrt(dP + dDot);
    m_iStep = 1;
    vSetBounds(1.0 + 0.015 * 0.362 * m_dCmp, 1.0 + 0.015 * 1.5725 * m_dCmp, 0.0, dRotationSine);
}

void Ciede2000Pair::vRefine()
{
    if (m_iStep == 1)
        vMeanHue();
    else if (m_iStep == 2)
        vRotationAngle();
    else
        vMakeExact();
}

// Bounds for SH within dSHLow .. dSHHigh and sin(2 theta) within dSinLow .. dSinHigh.
void Ciede2000Pair::vSetBounds(double dSHLow, double dSHHigh, double dSinLow, double dSinHigh)
{
    const double dZLow = m_dH / dSHHigh, dZHigh = m_dH / dSHLow; // the sign of dH
    const double dYY = m_dY * m_dY;
    const double dSumLow = m_dL2 + dYY + dZLow * dZLow, dSumHigh = m_dL2 + dYY + dZHigh * dZHigh;
    // RT Y Z with RT = -sin(2 theta) RC: extremes at the corners.
    const double dRT1 = -dSinLow * m_dRC, dRT2 = -dSinHigh * m_dRC;
    const double dYZ1 = m_dY * dZLow, dYZ2 = m_dY * dZHigh;
    const double a = dRT1 * dYZ1, b = dRT1 * dYZ2, c = dRT2 * dYZ1, d = dRT2 * dYZ2;
    const double dMargin = 1e-9 * (1.0 + dSumHigh);
    m_dLow = dSumLow + std::min(std::min(a, b), std::min(c, d)) - dMargin;
    m_dHigh = dSumHigh + std::max(std::max(a, b), std::max(c, d)) + dMargin;
}

// The rotation's angle is bounded by how far the mean hue h is from 275:
// 120 degrees or more give at most 2.98e-9, 60 at most 0.09454, 30 at most 7.1080.
void Ciede2000Pair::vMeanHue()
{
    const double u = m_dA1 / m_dC1 + m_dA2 / m_dC2, v = m_dB1 / m_dC1 + m_dB2 / m_dC2;
    const double dNorm = std::sqrt(u * u + v * v);
    m_dCos = u / dNorm;
    m_dSin = v / dNorm;
    const double c1 = m_dCos, s1 = m_dSin;
    const double c2 = c1 * c1 - s1 * s1, s2 = 2.0 * c1 * s1;
    const double c3 = c2 * c1 - s2 * s1, s3 = s2 * c1 + c2 * s1;
    const double c4 = c2 * c2 - s2 * s2, s4 = 2.0 * c2 * s2;
    // 1 - 0.17 cos(h - 30) + 0.24 cos 2h + 0.32 cos(3h + 6) - 0.2 cos(4h - 63), angles in degrees.
    const double dT = 1.0 - 0.17 * (c1 * 0.8660254037844387 + s1 * 0.5) + 0.24 * c2 +
                      0.32 * (c3 * 0.9945218953682733 - s3 * 0.10452846326765347) -
                      0.2 * (c4 * 0.45399049973954675 + s4 * 0.8910065241883679);
    m_dSH = 1.0 + 0.015 * m_dCmp * dT;
    m_dCos275 = c1 * 0.08715574274765817 - s1 * 0.9961946980917455;
    double dSinHigh = 0.8660255;
    if (m_dCos275 <= -0.5)
        dSinHigh = 1.1e-10; // sin(2 * 2.98e-9 degrees) = 1.04e-10
    else if (m_dCos275 <= 0.5)
        dSinHigh = 0.0034; // sin(2 * 0.09454 degrees) = 0.0033
    else if (m_dCos275 <= 0.8660254)
        dSinHigh = 0.2457; // sin(2 * 7.1080 degrees) = 0.24556
    m_iStep = 2;
    vSetBounds(m_dSH, m_dSH, 0.0, dSinHigh);
}

void Ciede2000Pair::vRotationAngle()
{
    if (m_dCos275 <= -0.5)
    {
        vMakeExact(); // step 2 is as tight as this step would be
        return;
    }
    m_iStep = 3;
    // The formula's mean hue lies in 0 .. 360; near 0 and 360 it may take either.
    double dThetaLow = 0.0, dThetaHigh = 2.95e-4;
    double h = std::atan2(m_dSin, m_dCos) * g_dRadToDeg;
    if (h < 0.0)
        h += 360.0;
    if (h >= 1e-6 && h <= 360.0 - 1e-6)
    {
        const double dTheta = dCIEDE2000RotationAngle(h - 275.0);
        dThetaLow = std::max(0.0, dTheta - 1e-9);
        dThetaHigh = dTheta + 1e-9;
    }
    // sin grows on 0 .. 60 degrees, and sin x lies within x - x^3 / 6 .. x.
    const double xLow = dThetaLow * (2.0 * g_dDegToRad);
    const double xHigh = dThetaHigh * (2.0 * g_dDegToRad);
    double dSinLow = xLow - xLow * xLow * xLow / 6.0, dSinHigh = xHigh;
    if (xHigh > 1e-4)
    {
        const double dMid = std::sin((xLow + xHigh) * 0.5), dHalf = (xHigh - xLow) * 0.5 + 1e-15;
        dSinLow = dMid - dHalf;
        dSinHigh = dMid + dHalf;
    }
    vSetBounds(m_dSH, m_dSH, dSinLow, dSinHigh);
}

void Ciede2000Pair::vMakeExact()
{
    m_dLow = m_dHigh = dCIEDE2000OfCoordinates(*m_pFirst, *m_pSecond);
    m_iStep = 4;
}

// ---------------------------------------------------------------------------------------------
// The rotation by hues

// Each bin's hues widened by the largest turn and a little for rounding, within their half of the circle
// (bin 90 holds the hue 180 of b* = 0 and may go either way); the differences of the two ranges lie
// within one interval shorter than a half turn unless the hues may be opposite.
Ciede2000HueSines::Ciede2000HueSines()
{
    const double adG[kTurns] = {0.5, 0.25, 0.1, 0.03};
    const double dMost = dRotationSineBeyond(0.0);
    auto vRange = [](int i, double dTurn, double &rdLow, double &rdHigh) {
        rdLow = 2.0 * i - dTurn;
        rdHigh = 2.0 * (i + 1) + dTurn;
        if (i < 90)
        {
            rdLow = std::max(rdLow, 0.0);
            rdHigh = std::min(rdHigh, 180.0);
        }
        else if (i > 90)
        {
            rdLow = std::max(rdLow, 180.0);
            rdHigh = std::min(rdHigh, 360.0);
        }
    };
    for (int t = 0; t < kTurns; t++)
        for (int i = 0; i < kBins; i++)
            for (int j = 0; j < kBins; j++)
            {
                double dSine = dMost;
                if (i < kBins - 1 && j < kBins - 1)
                {
                    const double dTurn = 28.65 * adG[t] + 1e-3;
                    double dLow1, dHigh1, dLow2, dHigh2;
                    vRange(i, dTurn, dLow1, dHigh1);
                    vRange(j, dTurn, dLow2, dHigh2);
                    // Differences h2 - h1 from dDiffLow on, brought within -180 .. 180.
                    double dDiffLow = dLow2 - dHigh1, dDiffHigh = dHigh2 - dLow1;
                    while (dDiffLow < -180.0)
                    {
                        dDiffLow += 360.0;
                        dDiffHigh += 360.0;
                    }
                    while (dDiffLow >= 180.0)
                    {
                        dDiffLow -= 360.0;
                        dDiffHigh -= 360.0;
                    }
                    if (dDiffLow > -180.0 + 1e-3 && dDiffHigh < 180.0 - 1e-3)
                    {
                        // Mean hues from dMeanLow over dWidth degrees (mod 360); their distance from 275.
                        // The mean is half the sum of the two hues (one shift of the difference for the
                        // whole range), so it spans half of each range.
                        const double dMeanLow = dLow1 + (dDiffLow + (dHigh1 - dLow1)) * 0.5;
                        const double dWidth = ((dHigh1 - dLow1) + (dHigh2 - dLow2)) * 0.5;
                        double d = std::fmod(275.0 - dMeanLow, 360.0);
                        if (d < 0.0)
                            d += 360.0; // 275 lies d degrees past the start
                        const double dDistance = d <= dWidth ? 0.0 : std::min(d - dWidth, 360.0 - d);
                        dSine = dRotationSineBeyond(std::max(0.0, dDistance - 1e-3));
                    }
                }
                float f = (float)dSine;
                if ((double)f < dSine)
                    f = std::nextafter(f, HUGE_VALF);
                m_aaafSine[t][i][j] = f;
            }
    // Each order bounds the same mean hues; the tighter holds for both.
    for (int t = 0; t < kTurns; t++)
        for (int i = 0; i < kBins; i++)
            for (int j = 0; j < i; j++)
                m_aaafSine[t][i][j] = m_aaafSine[t][j][i] = std::min(m_aaafSine[t][i][j], m_aaafSine[t][j][i]);
}

const Ciede2000HueSines &oCiede2000HueSines()
{
    static const Ciede2000HueSines s_oSines;
    return s_oSines;
}
