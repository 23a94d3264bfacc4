// The colour spaces behind the delta methods against published values: the sRGB primaries
// (ITU-R BT.709 chromaticities) and the D65 white, in XYZ and in L*a*b*.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zuv/colordelta.h"

namespace
{

const double g_adPrimaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}; // x, y of R, G, B
const double g_adD65[3] = {0.95047, 1.0, 1.08883};                            // X, Y, Z of the white

// RGB to XYZ from the primaries and the white: each primary's XYZ at Y = 1, scaled so that the
// three add up to the white (Cramer's rule).
struct Matrix
{
    double m_ad[3][3];
    Matrix()
    {
        double adP[3][3];
        for (int j = 0; j < 3; j++)
        {
            const double x = g_adPrimaries[j][0], y = g_adPrimaries[j][1];
            adP[0][j] = x / y;
            adP[1][j] = 1.0;
            adP[2][j] = (1.0 - x - y) / y;
        }
        auto det = [](const double (*a)[3]) {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        const double dDet = det(adP);
        for (int j = 0; j < 3; j++)
        {
            double adA[3][3];
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    adA[r][c] = c == j ? g_adD65[r] : adP[r][c];
            const double dScale = det(adA) / dDet;
            for (int r = 0; r < 3; r++)
                m_ad[r][j] = adP[r][j] * dScale;
        }
    }
};

double dLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// CIE L*a*b* of an XYZ colour against a white.
void vLab(const double *pdXYZ, const double *pdWhite, double *pdLab)
{
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : t * 841.0 / 108.0 + 4.0 / 29.0; };
    const double fx = f(pdXYZ[0] / pdWhite[0]), fy = f(pdXYZ[1] / pdWhite[1]), fz = f(pdXYZ[2] / pdWhite[2]);
    pdLab[0] = 116.0 * fy - 16.0;
    pdLab[1] = 500.0 * (fx - fy);
    pdLab[2] = 200.0 * (fy - fz);
}

struct Colour
{
    const char *m_pcName;
    double m_adRGB[3];
    bool m_bPublished;
    double m_adLab[3]; // published L*a*b* (D65) of the sRGB colour
};

// With two colours off the primaries, one of them on the linear part of the sRGB curve.
const Colour g_aColours[] = {
    {"red", {1, 0, 0}, true, {53.2408, 80.0925, 67.2032}},
    {"green", {0, 1, 0}, true, {87.7347, -86.1827, 83.1793}},
    {"blue", {0, 0, 1}, true, {32.2970, 79.1875, -107.8602}},
    {"white", {1, 1, 1}, true, {100.0, 0.0, 0.0}},
    {"black", {0, 0, 0}, true, {0.0, 0.0, 0.0}},
    {"mid grey", {0.5, 0.5, 0.5}, false, {}},
    {"dark orange", {0.6, 0.3, 0.02}, false, {}},
};

// XYZ of an sRGB colour by the derived matrix.
void vReferenceXYZ(const Matrix &rM, const double *pdRGB, double *pdXYZ)
{
    for (int r = 0; r < 3; r++)
    {
        pdXYZ[r] = 0.0;
        for (int j = 0; j < 3; j++)
            pdXYZ[r] += rM.m_ad[r][j] * dLinear(pdRGB[j]);
    }
}

} // namespace

// The published sRGB matrix (0.4124564 0.3575761 ...) is this derivation rounded to 7 decimals,
// which leaves each coefficient within 5e-8 of it; any change of a coefficient shows.
TEST(ColourSpaces, XYZOfThePrimariesAndTheWhite)
{
    const Matrix oM;
    for (const Colour &c : g_aColours)
    {
        SCOPED_TRACE(c.m_pcName);
        double adXYZ[3], adExpected[3];
        vRGBToXYZ(c.m_adRGB[0], c.m_adRGB[1], c.m_adRGB[2], &adXYZ[0], &adXYZ[1], &adXYZ[2]);
        vReferenceXYZ(oM, c.m_adRGB, adExpected);
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(adXYZ[r], adExpected[r], 5e-8 * 3) << "row " << r;
    }
    for (int j = 0; j < 3; j++)
    {
        double adRGB[3] = {0, 0, 0}, adXYZ[3];
        adRGB[j] = 1.0;
        vRGBToXYZ(adRGB[0], adRGB[1], adRGB[2], &adXYZ[0], &adXYZ[1], &adXYZ[2]);
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(adXYZ[r], oM.m_ad[r][j], 5e-8) << "primary " << j << " row " << r;
        // The chromaticity of each primary is the published one.
        const double dSum = adXYZ[0] + adXYZ[1] + adXYZ[2];
        EXPECT_NEAR(adXYZ[0] / dSum, g_adPrimaries[j][0], 2e-7);
        EXPECT_NEAR(adXYZ[1] / dSum, g_adPrimaries[j][1], 2e-7);
    }
    double adWhite[3];
    vRGBToXYZ(1, 1, 1, &adWhite[0], &adWhite[1], &adWhite[2]);
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(adWhite[r], g_adD65[r], 2e-7);
}

// The LAB method normalises by 0.9504, 1.0, 1.089 (so its white keeps a* = 0.0123, b* = 0.0104);
// the CIEDE2000 road by the D65 white, where the published values hold. The 7-decimal matrix leaves
// L*a*b* within 1e-4 of the derived one.
TEST(ColourSpaces, LabOfThePrimariesAndTheWhite)
{
    const Matrix oM;
    const double adLabMethodWhite[3] = {0.9504, 1.0, 1.089};
    for (const Colour &c : g_aColours)
    {
        SCOPED_TRACE(c.m_pcName);
        double adXYZ[3], adExpected[3], adD65[3], adLab[3];
        vReferenceXYZ(oM, c.m_adRGB, adXYZ);
        vLab(adXYZ, adLabMethodWhite, adExpected);
        vLab(adXYZ, g_adD65, adD65);
        vRGBToLab(c.m_adRGB[0], c.m_adRGB[1], c.m_adRGB[2], &adLab[0], &adLab[1], &adLab[2]);
        for (int k = 0; k < 3; k++)
        {
            EXPECT_NEAR(adLab[k], adExpected[k], 1e-4) << "LAB method, coordinate " << k;
            if (!c.m_bPublished)
                continue;
            EXPECT_NEAR(adD65[k], c.m_adLab[k], 1e-4) << "published, coordinate " << k;
            EXPECT_NEAR(adLab[k], c.m_adLab[k], 0.015) << "LAB method near the published value, coordinate " << k;
        }
    }
    double adWhite[3];
    vRGBToLab(1, 1, 1, &adWhite[0], &adWhite[1], &adWhite[2]);
    EXPECT_NEAR(adWhite[0], 100.0, 1e-5);
    EXPECT_NEAR(adWhite[1], 0.0123, 1e-4);
    EXPECT_NEAR(adWhite[2], 0.0104, 1e-4);

    // CIEDE2000 between the sRGB colours is CIEDE2000 between their D65 coordinates: those worked out
    // here (the 7-decimal matrix moves a distance by less than 5e-5, its square d by 1e-4 d) and the
    // published ones (given to four decimals: 3.5e-4 and 7e-4 d).
    // The greys are measured against black only: their chroma of a few rounding errors gives them a
    // hue, and against a colour CIEDE2000 then takes its branch for two hues, which a zero chroma avoids.
    auto bGrey = [](const Colour &c) { return c.m_adRGB[0] == c.m_adRGB[1] && c.m_adRGB[1] == c.m_adRGB[2]; };
    auto bBlack = [](const Colour &c) { return c.m_adRGB[0] == 0 && c.m_adRGB[1] == 0 && c.m_adRGB[2] == 0; };
    for (const Colour &a : g_aColours)
        for (const Colour &b : g_aColours)
        {
            if ((bGrey(a) || bGrey(b)) && !bBlack(a) && !bBlack(b))
                continue;
            SCOPED_TRACE(std::string(a.m_pcName) + " / " + b.m_pcName);
            const double dFromRGB = dCIEDE2000FromRGB(a.m_adRGB[0], a.m_adRGB[1], a.m_adRGB[2], b.m_adRGB[0],
                                                      b.m_adRGB[1], b.m_adRGB[2]);
            double adXYZ[3], adA[3], adB[3];
            vReferenceXYZ(oM, a.m_adRGB, adXYZ);
            vLab(adXYZ, g_adD65, adA);
            vReferenceXYZ(oM, b.m_adRGB, adXYZ);
            vLab(adXYZ, g_adD65, adB);
            const double dWorked = dCIEDE2000FromLab(adA[0], adA[1], adA[2], adB[0], adB[1], adB[2]);
            EXPECT_NEAR(dFromRGB, dWorked, 1e-4 * std::sqrt(dWorked) + 1e-9);
            if (a.m_bPublished && b.m_bPublished)
            {
                const double dPublished = dCIEDE2000FromLab(a.m_adLab[0], a.m_adLab[1], a.m_adLab[2], b.m_adLab[0],
                                                            b.m_adLab[1], b.m_adLab[2]);
                EXPECT_NEAR(dFromRGB, dPublished, 7e-4 * std::sqrt(dPublished) + 1e-7);
            }
        }
}
