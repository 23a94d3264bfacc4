#include "zuv/colordelta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "colour_samples.h"

namespace
{

const unsigned char g_aBlack[4] = {0, 0, 0, 255};
const unsigned char g_aWhite[4] = {255, 255, 255, 255};
const unsigned char g_aBlackLevel[4] = {0, 0, 0, 0};
const unsigned char g_aWhiteLevel[4] = {7, 7, 7, 0};

// The measures written out directly from the published formulas, one call at a time, for comparison with
// the table-driven and cached road of dColorDelta.
double dDirect(const unsigned char *a, const unsigned char *b, int iMethod, double dExponent, double dMaximum,
               double dWeight)
{
    const double s = 1.0 / dMaximum;
    const double r1 = a[0] * s, g1 = a[1] * s, b1 = a[2] * s, r2 = b[0] * s, g2 = b[1] * s, b2 = b[2] * s;
    const double dRGB = (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
    double d = dRGB;
    double x1, y1, z1, x2, y2, z2;
    switch (iMethod)
    {
    case 1:
        vRGBToXYZ(r1, g1, b1, &x1, &y1, &z1);
        vRGBToXYZ(r2, g2, b2, &x2, &y2, &z2);
        d = (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2);
        break;
    case 2:
        vRGBToLab(r1, g1, b1, &x1, &y1, &z1);
        vRGBToLab(r2, g2, b2, &x2, &y2, &z2);
        d = (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2);
        break;
    case 3:
        d = dCIEDE2000FromRGB(r1, g1, b1, r2, g2, b2);
        break;
    case 4:
    {
        const double l1 = std::sqrt(0.299 * r1 * r1 + 0.587 * g1 * g1 + 0.114 * b1 * b1);
        const double l2 = std::sqrt(0.299 * r2 * r2 + 0.587 * g2 * g2 + 0.114 * b2 * b2);
        d = dRGB + (dWeight * (l1 - l2)) * (dWeight * (l1 - l2));
        break;
    }
    case 5:
        d = dOklabDelta(r1, g1, b1, r2, g2, b2);
        break;
    default:
        break;
    }
    return dExponent == 1.0 ? d : std::pow(d, dExponent);
}

inline bool bSameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

} // namespace

TEST(ColorDelta, BlackAgainstWhite)
{
    struct Case
    {
        int iMethod;
        double dExponent, dWeight, dExpected;
    } aCases[] = {
        {0, 1.0, 1.0, 3.0},
        {0, 0.5, 1.0, std::sqrt(3.0)},
        {0, 2.0, 1.0, 9.0},
        {4, 1.0, 0.0, 3.0},
        {4, 1.0, 1.0, 4.0},
        {4, 1.0, 2.0, 7.0},
        // X, Y, Z of white are the row sums of the sRGB matrix.
        {1, 1.0, 1.0, 0.95047 * 0.95047 + 1.0000001 * 1.0000001 + 1.08883 * 1.08883},
        // White has Y = 1.0000001, so L* = 100.0000038667, with the a* 0.0122586 and b* 0.0104143 of the
        // 0.9504 / 1.089 white (worked out to 30 digits).
        {2, 1.0, 1.0, 10000.0010320636},
        // Delta E 2000 against black at mean lightness 50 (SL = 1) is the L* difference; chroma ~1e-5.
        {3, 1.0, 1.0, 10000.000773},
        {5, 1.0, 1.0, 1.0},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.iMethod);
        const double dTolerance = c.iMethod == 2 || c.iMethod == 3 ? 1e-5 : 1e-6;
        EXPECT_NEAR(dColorDelta(g_aBlack, g_aWhite, c.iMethod, c.dExponent, 255.0, c.dWeight), c.dExpected, dTolerance);
        // The same colours as MSX levels give the same values.
        EXPECT_EQ(dColorDelta(g_aBlackLevel, g_aWhiteLevel, c.iMethod, c.dExponent, 7.0, c.dWeight),
                  dColorDelta(g_aBlack, g_aWhite, c.iMethod, c.dExponent, 255.0, c.dWeight));
    }
}

TEST(ColorDelta, EqualColoursAreZeroInEveryMethod)
{
    const unsigned char aColours[][3] = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {200, 30, 90}, {1, 254, 7}};
    for (int iMethod = 0; iMethod <= 5; iMethod++)
        for (const auto &c : aColours)
            for (double dExponent : {1.0, 0.5, 2.0})
                EXPECT_EQ(dColorDelta(c, c, iMethod, dExponent, 255.0, 1.0), 0.0) << iMethod;
}

TEST(ColorDelta, UnknownMethodMeasuresLikeRGB)
{
    const unsigned char a[3] = {10, 200, 30}, b[3] = {90, 20, 250};
    for (int iMethod : {6, -1, 1000})
    {
        EXPECT_EQ(dColorDelta(a, b, iMethod, 1.0, 255.0, 1.0), dColorDelta(a, b, 0, 1.0, 255.0, 1.0));
        EXPECT_EQ(dColorDelta(a, b, iMethod, 0.7, 7.0 * 40, 1.0), dColorDelta(a, b, 0, 0.7, 7.0 * 40, 1.0));
        EXPECT_GT(dColorDelta(a, b, iMethod, 1.0, 255.0, 1.0), 0.0);
    }
}

TEST(ColorDelta, ExponentRule)
{
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(dColorDelta(g_aBlack, g_aWhite, 0, dNaN, 255.0, 1.0)));
    EXPECT_EQ(dColorDelta(g_aBlack, g_aWhite, 0, 3.0, 255.0, 1.0), 27.0);
    EXPECT_EQ(dColorDelta(g_aBlack, g_aWhite, 0, 0.0, 255.0, 1.0), 1.0);
}

TEST(ColorDelta, LabMethodAndCIEDE2000RoadHaveDifferentWhites)
{
    double L, a, b;
    vRGBToLab(1.0, 1.0, 1.0, &L, &a, &b);
    EXPECT_NEAR(L, 100.0, 1e-4);
    EXPECT_NEAR(a, 0.0123, 1e-4);
    EXPECT_NEAR(b, 0.0104, 1e-4);
    // On the CIEDE2000 road white is neutral (L* 100.0000038667, a* and b* ~1e-5): measured against black it
    // agrees with the neutral L*a*b* white, while the LAB method's a* and b* would add ~2.6e-4.
    const double dWhiteL = 100.0000038667;
    EXPECT_NEAR(dCIEDE2000FromRGB(1.0, 1.0, 1.0, 0.0, 0.0, 0.0), dCIEDE2000FromLab(dWhiteL, 0, 0, 0, 0, 0), 1e-6);
    EXPECT_GT(dCIEDE2000FromLab(dWhiteL, a, b, 0, 0, 0) - dCIEDE2000FromLab(dWhiteL, 0, 0, 0, 0, 0), 1e-4);
}

// Both sides of the linear segment of the sRGB curve; 0.04045 itself is on the linear side.
TEST(ColorDelta, SRGBThreshold)
{
    const double dRowSum = 0.2126729, dLinear = 0.04045 * (1.0 / 12.92);
    const double dGamma = std::pow((0.04045 + 0.055) * (1.0 / 1.055), 2.4);
    ASSERT_NE(dLinear, dGamma);
    double dX, dY, dZ;
    vRGBToXYZ(0.04045, 0.0, 0.0, &dX, &dY, &dZ);
    EXPECT_EQ(dY, dRowSum * dLinear);
    const double dAbove = std::nextafter(0.04045, 1.0);
    vRGBToXYZ(dAbove, 0.0, 0.0, &dX, &dY, &dZ);
    EXPECT_EQ(dY, dRowSum * std::pow((dAbove + 0.055) * (1.0 / 1.055), 2.4));
    EXPECT_NE(dY, dRowSum * dAbove * (1.0 / 12.92));

    // Bytes 10 and 11 lie either side of it (0.0392 and 0.0431): XYZ delta to black through the tables.
    const unsigned char a10[3] = {10, 0, 0}, a11[3] = {11, 0, 0};
    const double l10 = (10 * (1.0 / 255.0)) * (1.0 / 12.92);
    const double l11 = std::pow((11 * (1.0 / 255.0) + 0.055) * (1.0 / 1.055), 2.4);
    auto dSquaredColumn = [](double l) {
        return (0.4124564 * l) * (0.4124564 * l) + (0.2126729 * l) * (0.2126729 * l) +
               (0.0193339 * l) * (0.0193339 * l);
    };
    EXPECT_EQ(dColorDelta(a10, g_aBlack, 1, 1.0, 255.0, 1.0), dSquaredColumn(l10));
    EXPECT_EQ(dColorDelta(a11, g_aBlack, 1, 1.0, 255.0, 1.0), dSquaredColumn(l11));
}

// Both sides of the linear segment of the L*a*b* companding (t = 216/24389): greys whose Y lies just
// below and just above it.
TEST(ColorDelta, LabThreshold)
{
    const double dEpsilon = 216.0 / 24389.0;
    const double dSlope = (29.0 / 6.0) * (29.0 / 6.0) / 3.0;
    EXPECT_DOUBLE_EQ(g_dLabLinearSlope, 841.0 / 108.0);
    // Grey c has Y = lin(c) * (sum of the middle matrix row): 0.0088547 for 0.0922, 0.0088691 for 0.0923.
    for (double c : {0.0922, 0.0923})
    {
        double dX, dY, dZ, L, a, b;
        vRGBToXYZ(c, c, c, &dX, &dY, &dZ);
        vRGBToLab(c, c, c, &L, &a, &b);
        const double dLinearSide = 116.0 * (dY * dSlope + 16.0 / 116.0) - 16.0;
        const double dCubeSide = 116.0 * std::pow(dY, 1.0 / 3.0) - 16.0;
        ASSERT_NE(dLinearSide, dCubeSide);
        if (dY <= dEpsilon)
            EXPECT_EQ(L, dLinearSide) << c;
        else
            EXPECT_EQ(L, dCubeSide) << c;
    }
    double dX, dY, dZ;
    vRGBToXYZ(0.0922, 0.0922, 0.0922, &dX, &dY, &dZ);
    EXPECT_LT(dY, dEpsilon);
    vRGBToXYZ(0.0923, 0.0923, 0.0923, &dX, &dY, &dZ);
    EXPECT_GT(dY, dEpsilon);
}

// Pairs of the published CIEDE2000 test data (Sharma, Wu and Dalal 2005), including the hue-wrap cases.
TEST(ColorDelta, CIEDE2000ReferencePairs)
{
    const double aPairs[][7] = {
        {50.0, 2.6772, -79.7751, 50.0, 0.0, -82.7485, 2.0425},
        {50.0, 3.1571, -77.2803, 50.0, 0.0, -82.7485, 2.8615},
        {50.0, 0.0, 0.0, 50.0, -1.0, 2.0, 2.3669},
        {50.0, 2.49, -0.001, 50.0, -2.49, 0.0009, 7.1792},
        {50.0, 2.49, -0.001, 50.0, -2.49, 0.001, 7.1792},
        {50.0, 2.49, -0.001, 50.0, -2.49, 0.0011, 7.2195},
        {50.0, 2.49, -0.001, 50.0, -2.49, 0.0012, 7.2195},
        {50.0, -0.001, 2.49, 50.0, 0.0009, -2.49, 4.8045},
        {50.0, 2.5, 0.0, 50.0, 0.0, -2.5, 4.3065},
        {50.0, 2.5, 0.0, 73.0, 25.0, -18.0, 27.1492},
        {50.0, 2.5, 0.0, 61.0, -5.0, 29.0, 22.8977},
        {50.0, 2.5, 0.0, 56.0, -27.0, -3.0, 31.9030},
        {50.0, 2.5, 0.0, 58.0, 24.0, 15.0, 19.4535},
        {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
        {2.0776, 0.0795, -1.135, 0.9033, -0.0636, -0.5514, 0.9082},
    };
    for (const auto &p : aPairs)
    {
        const double d = dCIEDE2000FromLab(p[0], p[1], p[2], p[3], p[4], p[5]);
        EXPECT_NEAR(std::sqrt(d), p[6], 5e-5) << p[0] << " " << p[1] << " " << p[2] << " / " << p[3] << " " << p[4]
                                              << " " << p[5];
        EXPECT_NEAR(dCIEDE2000FromLab(p[3], p[4], p[5], p[0], p[1], p[2]), d, 1e-12);
    }
}

// Colours mirrored about the a* axis have hues h and 360 - h: more than 180 apart with a sum of exactly
// 360, where the mean hue is (h1 + h2 - 360) / 2 = 0, not 360. The two readings differ in the rotation
// term (364.3953 against 364.3982); the value is the published formula worked out with these constants.
TEST(ColorDelta, CIEDE2000HueMeanAtASumOf360)
{
    EXPECT_NEAR(dCIEDE2000FromLab(50.0, 20.0, 10.0, 50.0, 40.0, -20.0), 364.3953169568287, 1e-6);
    EXPECT_NEAR(dCIEDE2000FromLab(50.0, 20.0, 10.0, 60.0, 40.0, -20.0), 454.08717528683826, 1e-6);
}

// Published Oklab coordinates of the sRGB primaries; black is the origin.
TEST(ColorDelta, OklabReferenceValues)
{
    const struct
    {
        unsigned char c[3];
        double L, a, b;
    } aRef[] = {
        {{255, 0, 0}, 0.627955, 0.224863, 0.125846},
        {{0, 255, 0}, 0.866440, -0.233888, 0.179498},
        {{0, 0, 255}, 0.452014, -0.032457, -0.311528},
        {{255, 255, 255}, 1.0, 0.0, 0.0},
    };
    for (const auto &r : aRef)
        EXPECT_NEAR(dColorDelta(r.c, g_aBlack, 5, 1.0, 255.0, 1.0), r.L * r.L + r.a * r.a + r.b * r.b, 2e-6);
    const auto &red = aRef[0], &green = aRef[1];
    EXPECT_NEAR(dColorDelta(red.c, green.c, 5, 1.0, 255.0, 1.0),
                (red.L - green.L) * (red.L - green.L) + (red.a - green.a) * (red.a - green.a) +
                    (red.b - green.b) * (red.b - green.b),
                2e-6);
}

// Tables and caches give bit for bit what the direct formulas give, whatever was measured before.
TEST(ColorDelta, FastRoadMatchesDirectFormulas)
{
    std::mt19937 oRandom(12345);
    for (const double dMaximum : {255.0, 7.0, 15.0})
    {
        std::uniform_int_distribution<int> oComponent(0, (int)dMaximum);
        for (int iMethod = 0; iMethod <= 5; iMethod++)
        {
            for (int i = 0; i < 6000; i++)
            {
                unsigned char a[3], b[3];
                for (int c = 0; c < 3; c++)
                {
                    a[c] = (unsigned char)oComponent(oRandom);
                    b[c] = (unsigned char)oComponent(oRandom);
                }
                if (i % 3 == 0) // a few repeated colours so that hits are tested as well as misses
                    b[0] = b[1] = b[2] = (unsigned char)(i / 3 % ((int)dMaximum + 1));
                const double dExponent = (i & 1) ? 1.0 : 0.7;
                const double dWeight = 0.25 + (i & 7);
                const double d = dColorDelta(a, b, iMethod, dExponent, dMaximum, dWeight);
                ASSERT_TRUE(bSameBits(d, dDirect(a, b, iMethod, dExponent, dMaximum, dWeight)))
                    << "method " << iMethod << " max " << dMaximum << " " << int(a[0]) << "," << int(a[1]) << ","
                    << int(a[2]) << " / " << int(b[0]) << "," << int(b[1]) << "," << int(b[2]);
            }
        }
    }
}

// The in-line cube root gives the library's very double: over random bit patterns (every exponent, both
// signs, subnormals), the companding range the colours meet, and the edges of the exponent's remainders.
TEST(ColorDelta, CubeRootIsTheLibrarys)
{
    std::mt19937_64 oRandom(2026);
    std::uniform_real_distribution<double> oCompanding(0.0, 1.2);
    std::vector<double> adArguments = {0.0,
                                       -0.0,
                                       1.0,
                                       -1.0,
                                       8.0,
                                       0.125,
                                       216.0 / 24389.0,
                                       std::numeric_limits<double>::min(),
                                       std::numeric_limits<double>::denorm_min(),
                                       std::numeric_limits<double>::max(),
                                       -std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity()};
    for (int e = -1074; e <= 1023; e++)
        for (const double dMantissa : {1.0, 1.5, std::nextafter(2.0, 0.0)})
            adArguments.push_back(std::ldexp(dMantissa, e));
    for (int i = 0; i < 300000; i++)
    {
        const uint64_t u = oRandom();
        double d;
        memcpy(&d, &u, sizeof(d));
        adArguments.push_back(d);
        adArguments.push_back(oCompanding(oRandom));
    }
    for (const double d : adArguments)
        ASSERT_TRUE(bSameBits(dCubeRoot(d), std::cbrt(d))) << std::hexfloat << d;
    EXPECT_TRUE(std::isnan(dCubeRoot(std::numeric_limits<double>::quiet_NaN())));
}

// The in-line hypot gives the library's very double: over random bit patterns (every exponent, both signs,
// subnormals, infinities and NaNs), the a* and b* the colours meet, pairs of nearly equal parts and of
// parts whose ratio lies about the point where the smaller one vanishes, and pairs of every exponent.
TEST(ColorDelta, HypotIsTheLibrarys)
{
    std::mt19937_64 oRandom(2027);
    std::uniform_real_distribution<double> oLab(-150.0, 150.0), oNear(-1.0, 1.0);
    std::vector<std::pair<double, double>> oArguments = {{0.0, 0.0},
                                                         {-0.0, 0.0},
                                                         {3.0, 4.0},
                                                         {1e-320, 1e-321},
                                                         {1e308, 1e308},
                                                         {std::numeric_limits<double>::infinity(), 1.0},
                                                         {1.0, -std::numeric_limits<double>::infinity()},
                                                         {std::numeric_limits<double>::infinity(),
                                                          std::numeric_limits<double>::quiet_NaN()},
                                                         {std::numeric_limits<double>::max(), 1.0}};
    for (int e = -1074; e <= 1023; e++)
        for (int k = 0; k < 20; k++)
        {
            const double x = std::ldexp(1.0 + (double)(oRandom() >> 11) * 0x1p-53, e);
            oArguments.push_back({x, x * std::ldexp(1.0 + (double)(oRandom() >> 11) * 0x1p-53, -(int)(oRandom() % 70))});
        }
    for (int i = 0; i < 200000; i++)
    {
        const uint64_t u = oRandom(), v = oRandom();
        double x, y;
        memcpy(&x, &u, sizeof(x));
        memcpy(&y, &v, sizeof(y));
        oArguments.push_back({x, y});
        const double a = oLab(oRandom), b = oLab(oRandom);
        oArguments.push_back({a, b});
        oArguments.push_back({a, a * (1.0 + oNear(oRandom) * 1e-10)});
        oArguments.push_back({a, a * 0x1p-54 * (1.0 + oNear(oRandom) * 0.5)});
    }
    // A NaN's sign is left open (the compiler may drop a negation it knows hypot ignores).
    auto bSame = [](double d, double dExpected) {
        return std::isnan(dExpected) ? std::isnan(d) : bSameBits(d, dExpected);
    };
    for (const std::pair<double, double> &r : oArguments)
    {
        ASSERT_TRUE(bSame(dHypot(r.first, r.second), std::hypot(r.first, r.second)))
            << std::hexfloat << r.first << ", " << r.second;
        ASSERT_TRUE(bSame(dHypot(-r.second, r.first), std::hypot(-r.second, r.first)))
            << std::hexfloat << r.first << ", " << r.second;
    }
}

#ifndef NDEBUG
TEST(ColorDeltaDeathTest, ComponentAboveMaximumIsACallerBug)
{
    const unsigned char aLevel8[3] = {8, 0, 0};
    EXPECT_DEATH(dColorDelta(aLevel8, g_aBlackLevel, 0, 1.0, 7.0, 1.0), "above the component maximum");
}
#endif

// The coordinates road gives the very doubles of dColorDelta at exponent 1, in both argument orders,
// on both scales, for every method (and an unknown one) and brightness weight: random pairs, and every
// colour the YJK table shows (candidate first, as its searches measure) against many pixels.
TEST(ColorDelta, CoordinatesGiveTheSameDeltas)
{
    std::mt19937 oRandom(777);
    for (const double dMaximum : {255.0, 7.0})
    {
        std::uniform_int_distribution<int> oComponent(0, (int)dMaximum);
        for (int iMethod = -1; iMethod <= 6; iMethod++)
        {
            for (int i = 0; i < 4000; i++)
            {
                unsigned char a[3], b[3];
                for (int c = 0; c < 3; c++)
                {
                    a[c] = (unsigned char)oComponent(oRandom);
                    b[c] = (unsigned char)oComponent(oRandom);
                }
                if (i % 5 == 0) // greys and near-greys: the zero-chroma branches of CIEDE2000
                    b[0] = b[1] = b[2] = (unsigned char)(a[0] ^ (i & 1));
                const double dWeight = (i & 3) * 0.75;
                DeltaCoordinates oA, oB;
                vGetDeltaCoordinates(a, iMethod, dMaximum, &oA);
                vGetDeltaCoordinates(b, iMethod, dMaximum, &oB);
                ASSERT_TRUE(bSameBits(dDeltaOfCoordinates(oA, oB, iMethod, dWeight),
                                      dColorDelta(a, b, iMethod, 1.0, dMaximum, dWeight)))
                    << "method " << iMethod << " max " << dMaximum << " pair " << i;
                ASSERT_TRUE(bSameBits(dDeltaOfCoordinates(oB, oA, iMethod, dWeight),
                                      dColorDelta(b, a, iMethod, 1.0, dMaximum, dWeight)))
                    << "method " << iMethod << " max " << dMaximum << " pair " << i;
            }
        }
    }

    const std::vector<SampleRgb> oCandidates = oLevelColours();
    const std::vector<SampleRgb> oPixels = oProbePixels(24, 7);
    for (int iMethod = -1; iMethod <= 6; iMethod++)
        for (double dWeight : {1.0, 0.0, 2.75})
        {
            if (dWeight != 1.0 && iMethod != DELTA_TUK9918)
                continue;
            const size_t uStride = iMethod == DELTA_CIEDE2000 ? 3 : 1;
            long iDifferent = 0;
            for (const SampleRgb &p : oPixels)
            {
                DeltaCoordinates oPixel;
                vGetDeltaCoordinates(p.data(), iMethod, 255.0, &oPixel);
                for (size_t c = 0; c < oCandidates.size(); c += uStride)
                {
                    DeltaCoordinates oCandidate;
                    vGetDeltaCoordinates(oCandidates[c].data(), iMethod, 255.0, &oCandidate);
                    const double d = dDeltaOfCoordinates(oCandidate, oPixel, iMethod, dWeight);
                    const double dExpected = dColorDelta(oCandidates[c].data(), p.data(), iMethod, 1.0, 255.0, dWeight);
                    iDifferent += !bSameBits(d, dExpected);
                }
            }
            EXPECT_EQ(iDifferent, 0) << "method " << iMethod << " weight " << dWeight;
        }
}

// The level-cell deltas are the CIEDE2000 of the cells' colours in the order given, the same doubles as
// the coordinates' formula and dColorDelta; measured first (the pairs not yet in the table) and again.
TEST(ColorDelta, CIEDE2000OfLevelCellsMatchesTheFormula)
{
    DeltaCoordinates aCells[512];
    int aiCells[512];
    for (int i = 0; i < 512; i++)
    {
        const unsigned char auc[3] = {(unsigned char)(i >> 6), (unsigned char)((i >> 3) & 7), (unsigned char)(i & 7)};
        vGetDeltaCoordinates(auc, DELTA_CIEDE2000, 7.0, &aCells[i]);
        aiCells[i] = i;
    }
    int iWrong = 0;
    for (int iRound = 0; iRound < 2; iRound++)
        for (int c = iRound; c < 512; c += 3)
        {
            double adFrom[512], adTo[512];
            vCIEDE2000FromLevelCell(c, aiCells, 512, adFrom);
            vCIEDE2000ToLevelCell(aiCells, 512, c, adTo);
            const unsigned char aucC[3] = {(unsigned char)(c >> 6), (unsigned char)((c >> 3) & 7),
                                           (unsigned char)(c & 7)};
            for (int i = 0; i < 512; i++)
            {
                const unsigned char aucI[3] = {(unsigned char)(i >> 6), (unsigned char)((i >> 3) & 7),
                                               (unsigned char)(i & 7)};
                const double dFrom = dCIEDE2000OfCoordinates(aCells[c], aCells[i]);
                const double dTo = dCIEDE2000OfCoordinates(aCells[i], aCells[c]);
                const bool bSame = adFrom[i] == dFrom && adTo[i] == dTo &&
                                   dColorDelta(aucC, aucI, DELTA_CIEDE2000, 1.0, 7.0, 0.0) == dFrom &&
                                   dColorDelta(aucI, aucC, DELTA_CIEDE2000, 1.0, 7.0, 0.0) == dTo;
                if (!bSame && ++iWrong < 5)
                    ADD_FAILURE() << "cells " << c << " and " << i << ": " << adFrom[i] << " / " << adTo[i]
                                  << " instead of " << dFrom << " / " << dTo;
            }
        }
    EXPECT_EQ(iWrong, 0);
}
