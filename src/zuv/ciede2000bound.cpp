#include "zuv/ciede2000bound.h"

#include <cmath>

namespace
{

const double g_d25Pow7 = 6103515625.0;

double dRC(double dCm)
{
    const double dCm2 = dCm * dCm, dCm7 = dCm2 * dCm2 * dCm2 * dCm;
    return 2.0 * std::sqrt(dCm7 / (dCm7 + g_d25Pow7));
}

// Table values a little lowered (weights that must not be too large) or raised (those that must not be too
// small) for the rounding of their own computation.
const double g_dLower = 1.0 - 1e-12, g_dRaise = 1.0 + 1e-12;

} // namespace

Ciede2000Tables::Ciede2000Tables()
{
    for (int i = 0; i < kLightness; i++)
    {
        const double dSL = 1.0 + 0.0075 * (i + 1) * 0.25;
        m_adInvSL2[i] = g_dLower / (dSL * dSL);
    }
    for (int i = 0; i < kChromaSum; i++)
    {
        const double dCm = 0.5 * (i + 1) * 0.25 + 6.5, dSC = 1.0 + 0.045 * dCm;
        const bool bLast = i == kChromaSum - 1; // beyond the chroma of any colour: the lightness alone
        m_adQuickWarm[i] = bLast ? 0.0 : 0.999998 * g_dLower / (dSC * dSC);
        m_adQuickCool[i] = bLast ? 0.0 : (1.0 - 0.4330128 * dRC(dCm)) * g_dLower / (dSC * dSC);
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
        m_adRC[i] = bLast ? 2.0 : dRC((i + 1) * 0.25) * g_dRaise;
    }
    for (int i = 0; i < kHueDistance; i++)
    {
        const double dRatio = i * 0.25 / 25.0;
        const double dTheta = 30.0 * std::exp(-dRatio * dRatio);
        m_adSine[i] = std::sin(2.0 * dTheta * 0.017453292519943295) * (1.0 + 1e-9) + 1e-12;
    }
}

const Ciede2000Tables g_oCiede2000Tables;

double dCIEDE2000PointHue(const double *pdPoint)
{
    const double h = std::atan2(pdPoint[2], pdPoint[1]) * 57.29577951308232 + 360.0;
    return h >= 360.0 ? h - 360.0 : h;
}
