/*
 * Unit tests for ErrorDiffuser, checked through its fields: weights derived from pixel aspect and
 * factor, rounding and clamping when error is applied, the spread of one pixel's error to the
 * right, below and both diagonals, row rotation, RMS statistics, and saving and restoring a
 * block's state. Each pixel is driven as an encoder drives it: vApplyError adds the carried error
 * to the pixel, a colour is chosen, vDiffuse spreads the adjusted pixel minus the chosen colour
 * and adds its square to the per-channel sums, and vNextLine follows every row. Snapshot records
 * the state a restore must give back, and Random makes the pixel sequence the same on every run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "zuv/diffusion.h"

namespace
{

// Used as an aspect or factor that no weight can be derived from, and as an error that must clamp.
const double g_dInf = std::numeric_limits<double>::infinity();

struct Snapshot
{
    int64_t aiSums[3];
    std::vector<double> oCurrent, oNext; // entries 0 .. width - 1, the ones that reach pixels
};

// Copies the three error sums and then red, green and blue of each entry in pixel order, so width
// 4 gives 12 doubles per row.
Snapshot oSnapshot(const ErrorDiffuser &r)
{
    Snapshot o;
    memcpy(o.aiSums, r.m_aiErrorSums, sizeof o.aiSums);
    for (int x = 0; x < r.m_iWidth; x++)
    {
        for (const ErrorEntry *p : {&r.m_pCurrentRow[x]})
            o.oCurrent.insert(o.oCurrent.end(), {p->m_dR, p->m_dG, p->m_dB});
        for (const ErrorEntry *p : {&r.m_pNextRow[x]})
            o.oNext.insert(o.oNext.end(), {p->m_dR, p->m_dG, p->m_dB});
    }
    return o;
}

// Comparing with memcmp also tells apart values that == would call equal, such as -0.0 and 0.0.
bool operator==(const Snapshot &a, const Snapshot &b)
{
    // Bitwise: a restore must give back exactly what was there.
    return memcmp(a.aiSums, b.aiSums, sizeof a.aiSums) == 0 && a.oCurrent.size() == b.oCurrent.size() &&
           memcmp(a.oCurrent.data(), b.oCurrent.data(), a.oCurrent.size() * sizeof(double)) == 0 &&
           memcmp(a.oNext.data(), b.oNext.data(), a.oNext.size() * sizeof(double)) == 0;
}

// Linear congruential generator with a fixed seed; ucNext returns the top eight bits of the state,
// whose low bits cycle with short periods.
struct Random
{
    uint32_t m_ui = 12345;
    unsigned char ucNext()
    {
        m_ui = m_ui * 1664525u + 1013904223u;
        return (unsigned char)(m_ui >> 24);
    }
};

// One pixel as an encoder handles it.
void vStep(ErrorDiffuser &r, int x, Random &rRandom)
{
    unsigned char aPixel[4] = {rRandom.ucNext(), rRandom.ucNext(), rRandom.ucNext(), 255};
    const unsigned char aChosen[4] = {rRandom.ucNext(), rRandom.ucNext(), rRandom.ucNext(), 0};
    // Apply comes before diffuse, so the spread error is measured from the pixel after its carried
    // error was added.
    r.vApplyError(x, aPixel);
    r.vDiffuse(x, aPixel, aChosen);
}

} // namespace

TEST(Diffusion, WeightsFollowTheAspectAndAddUpToTheFactor)
{
    struct Case
    {
        double dAspect, dRight, dBelow, dDiagonal;
    };
    // Each row keeps right + below + 2 * diagonal at 1 within rounding, e.g. 0.3171 + 0.3501 + 2 *
    // 0.1664 = 1.0000.
    const Case aCases[] = {
        {1.0, 1.0 / 3, 1.0 / 3, 1.0 / 6},
        {53.0 / 48, 0.3171, 0.3501, 0.1664},
        {0.5521, 0.4418, 0.2439, 0.1571},
    };
    for (const Case &c : aCases)
    {
        ErrorDiffuser o(4, 2, c.dAspect, 1.0);
        EXPECT_NEAR(o.m_dRightWeight, c.dRight, 5e-5) << c.dAspect;
        EXPECT_NEAR(o.m_dBelowWeight, c.dBelow, 5e-5) << c.dAspect;
        EXPECT_NEAR(o.m_dDiagonalWeight, c.dDiagonal, 5e-5) << c.dAspect;
        // The factor scales every weight, so the sum with both diagonals equals it; a negative
        // factor of -0.5 still leaves diffusion enabled.
        for (double f : {0.25, 0.8, 2.0, -0.5})
        {
            ErrorDiffuser p(4, 2, c.dAspect, f);
            EXPECT_TRUE(p.m_bEnabled);
            EXPECT_NEAR(p.m_dRightWeight + p.m_dBelowWeight + 2 * p.m_dDiagonalWeight, f, 1e-12);
        }
    }
}

TEST(Diffusion, UnusableAspectCountsAsSquareAndUnusableFactorAsZero)
{
    // Zero, negative, infinite and NaN aspects all fall back to the square weights 1/3, 1/3 and
    // 1/6.
    for (double a : {0.0, -1.0, g_dInf, -g_dInf, std::nan("")})
    {
        ErrorDiffuser o(4, 2, a, 1.0);
        EXPECT_DOUBLE_EQ(o.m_dRightWeight, 1.0 / 3) << a;
        EXPECT_DOUBLE_EQ(o.m_dDiagonalWeight, 1.0 / 6) << a;
    }
    // A NaN, infinite or zero factor disables diffusion; vDiffuse then spreads nothing but still
    // adds the squared error, red 100 against 0 giving 10000.
    for (double f : {std::nan(""), g_dInf, -g_dInf, 0.0})
    {
        ErrorDiffuser o(4, 2, 1.0, f);
        EXPECT_FALSE(o.m_bEnabled) << f;
        EXPECT_EQ(o.m_dRightWeight, 0.0);
        unsigned char a[4] = {100, 100, 100, 9};
        const unsigned char c[4] = {0, 0, 0, 0};
        o.vDiffuse(0, a, c);
        EXPECT_EQ(o.m_pCurrentRow[1].m_dR, 0.0);
        EXPECT_EQ(o.m_aiErrorSums[0], 10000);
    }
}

TEST(Diffusion, ApplyRoundsHalfAwayFromZeroAndClamps)
{
    struct Case
    {
        int iChannel;
        double dError;
        int iExpected;
    };
    // Example: 100 + 2.5 gives 103 and 100 - 2.5 gives 97; 254 + 2.5 clamps to 255; infinities
    // clamp to the ends and NaN leaves the channel as it was.
    const Case aCases[] = {
        {254, 2.5, 255}, {1, -2.5, 0},    {100, 0.49, 100}, {100, -0.49, 100}, {100, 2.5, 103},
        {100, -2.5, 97}, {100, 0.5, 101}, {100, -0.5, 99},  {100, 1.5, 102},   {100, -1.5, 98},
        {0, 1e9, 255},   {255, -1e9, 0},  {100, g_dInf, 255}, {100, -g_dInf, 0}, {100, std::nan(""), 100},
    };
    for (const Case &c : aCases)
    {
        ErrorDiffuser o(3, 1, 1.0, 1.0);
        // The error sits in entry 1 of the current row, the one vApplyError reads for column 1; a
        // blue error of 0 shows channels are kept apart.
        o.m_pCurrentRow[1] = ErrorEntry{c.dError, c.dError, 0.0};
        const unsigned char ucChannel = (unsigned char)c.iChannel;
        unsigned char a[4] = {ucChannel, ucChannel, ucChannel, ucChannel};
        o.vApplyError(1, a);
        EXPECT_EQ(a[0], c.iExpected) << c.iChannel << " " << c.dError;
        EXPECT_EQ(a[1], c.iExpected);
        EXPECT_EQ(a[2], c.iChannel); // no error on blue
        EXPECT_EQ(a[3], c.iChannel); // alpha never changes
    }
    // With factor 0 a stored error of 50 is ignored and the pixel comes back unchanged.
    ErrorDiffuser oOff(3, 1, 1.0, 0.0);
    oOff.m_pCurrentRow[1] = ErrorEntry{50.0, 50.0, 50.0};
    unsigned char a[4] = {1, 2, 3, 4};
    oOff.vApplyError(1, a);
    EXPECT_EQ(a[0], 1);
}

TEST(Diffusion, SpreadsToFourNeighboursAndDropsAtTheEdges)
{
    struct Case
    {
        int x;
        std::vector<double> oCurrent, oNext; // red of entries 0 .. width (5)
    };
    // e = 60 with a = 1, f = 1: right and below 20, diagonals 10.
    const Case aCases[] = {
        {2, {0, 0, 0, 20, 0, 0}, {0, 10, 20, 10, 0, 0}},
        {0, {0, 20, 0, 0, 0, 0}, {20, 10, 0, 0, 0, 0}},
        {4, {0, 0, 0, 0, 0, 20}, {0, 0, 0, 10, 20, 10}},
    };
    for (const Case &c : aCases)
    {
        ErrorDiffuser o(5, 2, 1.0, 1.0);
        const unsigned char aPixel[4] = {100, 10, 255, 0}, aChosen[4] = {40, 40, 255, 0};
        o.vDiffuse(c.x, aPixel, aChosen);
        // Entries 0 .. 5 include entry 5, where the right-hand spill of column 4 lands; for column
        // 0 the left diagonal appears in none of them.
        for (int i = 0; i <= 5; i++)
        {
            EXPECT_NEAR(o.m_pCurrentRow[i].m_dR, c.oCurrent[i], 1e-12) << c.x << " " << i;
            EXPECT_NEAR(o.m_pNextRow[i].m_dR, c.oNext[i], 1e-12) << c.x << " " << i;
            EXPECT_NEAR(o.m_pNextRow[i].m_dG, -c.oNext[i] / 2, 1e-12); // e = -30
            EXPECT_EQ(o.m_pNextRow[i].m_dB, 0.0);
        }
        // The sums hold the pixel's squared errors: 60 * 60 and -30 * -30; blue 255 against 255
        // adds 0.
        EXPECT_EQ(o.m_aiErrorSums[0], 3600);
        EXPECT_EQ(o.m_aiErrorSums[1], 900);
        EXPECT_EQ(o.m_aiErrorSums[2], 0);
        // vNextLine makes the next row current and clears the new next row.
        o.vNextLine();
        for (int i = 0; i <= 5; i++)
        {
            EXPECT_NEAR(o.m_pCurrentRow[i].m_dR, c.oNext[i], 1e-12);
            EXPECT_EQ(o.m_pNextRow[i].m_dR, 0.0);
        }
    }
}

TEST(Diffusion, CarriesErrorToTheNextPixel)
{
    ErrorDiffuser o(2, 1, 1.0, 1.0);
    unsigned char a[4] = {100, 100, 100, 255};
    // The error is (10, -10, 0); a third of it, 3.33, goes to column 1 and rounds to 3 there.
    const unsigned char c[4] = {90, 110, 100, 0};
    o.vApplyError(0, a);
    o.vDiffuse(0, a, c); // +10 / 3 and -10 / 3 to the right
    unsigned char b[4] = {100, 100, 100, 255};
    o.vApplyError(1, b);
    EXPECT_EQ(b[0], 103);
    EXPECT_EQ(b[1], 97);
    EXPECT_EQ(b[2], 100);
}

TEST(Diffusion, StatsAreTheRMSOverAllPixels)
{
    // Over a single pixel the RMS is the absolute error: |10 - 13| = 3 for red, 100 for green.
    ErrorDiffuser o1(1, 1, 1.0, 1.0);
    const unsigned char a[4] = {10, 200, 0, 0}, c[4] = {13, 100, 0, 0};
    o1.vDiffuse(0, a, c);
    ConversionStats s = o1.oGetStats();
    EXPECT_DOUBLE_EQ(s.m_dErrorR, 3.0);
    EXPECT_DOUBLE_EQ(s.m_dErrorG, 100.0);
    EXPECT_DOUBLE_EQ(s.m_dErrorB, 0.0);

    // Factor 0: nothing spreads, the sums still grow.
    ErrorDiffuser o(2, 2, 1.0, 0.0);
    // Red errors per pixel in row order; RMS is sqrt((0 + 16 + 36 + 64) / 4) over the four pixels.
    const int aiRed[4] = {0, 4, 6, 8};
    for (int y = 0, i = 0; y < 2; y++, o.vNextLine())
        for (int x = 0; x < 2; x++, i++)
        {
            unsigned char p[4] = {(unsigned char)(100 + aiRed[i]), 50, 50, 255};
            const unsigned char q[4] = {100, 50, 50, 0};
            o.vApplyError(x, p);
            // Factor 0 carries no error, so each red stays as it was set.
            EXPECT_EQ(p[0], 100 + aiRed[i]);
            o.vDiffuse(x, p, q);
        }
    s = o.oGetStats();
    EXPECT_DOUBLE_EQ(s.m_dErrorR, std::sqrt((0 + 16 + 36 + 64) / 4.0));
    EXPECT_EQ(s.m_dErrorG, 0.0);
}

TEST(Diffusion, EmptyAndNegativeSizesGiveZeroStats)
{
    // Zero and negative sizes: the width stays non-negative and, with no pixels counted, the stats
    // come out 0 and not NaN.
    for (auto s : {std::pair<int, int>{0, 0}, {0, 5}, {5, 0}, {-5, 3}, {3, -5}})
    {
        ErrorDiffuser o(s.first, s.second, 1.0, 1.0);
        EXPECT_GE(o.m_iWidth, 0);
        o.vNextLine();
        const ConversionStats c = o.oGetStats();
        EXPECT_EQ(c.m_dErrorR, 0.0);
        EXPECT_EQ(c.m_dErrorB, 0.0);
    }
}

TEST(Diffusion, SaveTrialRestoreLeavesTheStateAsAFullCopy)
{
    Random oRandom;
    // Widths around the 8-pixel block and its multiples cover blocks that end exactly at, or run
    // past, the row end.
    for (int iWidth : {1, 2, 7, 8, 9, 10, 16, 17, 23})
        for (double dAspect : {1.0, 53.0 / 48, 0.5521})
            for (double dFactor : {0.0, 0.8, 1.0})
            {
                SCOPED_TRACE(testing::Message() << iWidth << " " << dAspect << " " << dFactor);
                ErrorDiffuser o(iWidth, 3, dAspect, dFactor);
                // The first row leaves error in the next row, so after vNextLine the current row
                // that the trials read and write is not all zero.
                for (int x = 0; x < iWidth; x++)
                    vStep(o, x, oRandom);
                o.vNextLine();
                // Every block start an encoder could use, and every other position too.
                for (int x0 = 0; x0 < iWidth; x0++)
                {
                    const Snapshot oBefore = oSnapshot(o);
                    // Every trial runs up to 8 pixels from x0, and the restore must give back the
                    // saved state bitwise; three trials show that a restore also undoes a trial
                    // made after an earlier restore.
                    o.vSaveState(x0);
                    for (int iTrial = 0; iTrial < 3; iTrial++)
                    {
                        for (int x = x0; x < x0 + 8 && x < iWidth; x++)
                            vStep(o, x, oRandom);
                        o.vRestoreState(x0);
                        ASSERT_TRUE(oSnapshot(o) == oBefore) << "block at " << x0 << " trial " << iTrial;
                    }
                    vStep(o, x0, oRandom); // the final pass moves on by one pixel
                }
                o.vNextLine();
            }
}

TEST(Diffusion, PositionsOutsideTheRowAreRefused)
{
    ErrorDiffuser o(4, 2, 1.0, 1.0);
    unsigned char a[4] = {1, 2, 3, 4};
    const unsigned char c[4] = {0, 0, 0, 0};
#ifdef NDEBUG
    const Snapshot oBefore = oSnapshot(o);
    // In release builds these positions, even a far one of 1 << 30, do nothing: the state and the
    // pixel stay as they were.
    for (int x : {-1, 4, 1 << 30})
    {
        o.vApplyError(x, a);
        o.vDiffuse(x, a, c);
        o.vSaveState(x);
        o.vRestoreState(x);
    }
    EXPECT_TRUE(oSnapshot(o) == oBefore);
    EXPECT_EQ(a[0], 1);
#else
    // In debug builds each call stops with a message containing "outside the row".
    EXPECT_DEATH(o.vApplyError(4, a), "outside the row");
    EXPECT_DEATH(o.vDiffuse(-1, a, c), "outside the row");
    EXPECT_DEATH(o.vSaveState(4), "outside the row");
    EXPECT_DEATH(o.vRestoreState(-1), "outside the row");
#endif
}

// One pixel's error, seen the way an encoder sees it: added to the pixels that follow, on the row and
// on the next row, here near both edges of a 7-pixel row. Error e = (60, -30, 90) on grey 100.
TEST(Diffusion, SpreadOfOnePixelNearTheEdgesAsTheNextPixelsSeeIt)
{
    struct Weights
    {
        double dAspect, dFactor;
        int aiRight[3], aiBelow[3], aiDiagonal[3]; // e times each weight, rounded half away from zero
    };
    // Example for aspect 53/48 and factor 0.8, right weight 0.2537: 60 * 0.2537 = 15.2 gives 15,
    // -30 * 0.2537 = -7.6 gives -8, and 90 * 0.2537 = 22.8 gives 23.
    const Weights aWeights[] = {
        {1.0, 1.0, {20, -10, 30}, {20, -10, 30}, {10, -5, 15}},
        {53.0 / 48, 0.8, {15, -8, 23}, {17, -8, 25}, {8, -4, 12}}, // right 0.2537, below 0.2801, diagonal 0.1331
        {0.5521, 1.0, {27, -13, 40}, {15, -7, 22}, {9, -5, 14}},   // right 0.4418, below 0.2439, diagonal 0.1571
    };
    const int iWidth = 7;
    for (const Weights &w : aWeights)
        for (int iColumn : {0, 1, 2, iWidth - 2, iWidth - 1})
        {
            SCOPED_TRACE("aspect " + std::to_string(w.dAspect) + ", column " + std::to_string(iColumn));
            ErrorDiffuser o(iWidth, 2, w.dAspect, w.dFactor);
            unsigned char aPixel[4] = {160, 70, 190, 255};
            const unsigned char aChosen[4] = {100, 100, 100, 0};
            // Nothing has been spread yet, so the pixel stays (160, 70, 190) against the chosen
            // grey 100.
            o.vApplyError(iColumn, aPixel);
            o.vDiffuse(iColumn, aPixel, aChosen);
            auto vExpectSeen = [&](int x, const int *piOffset, const char *pcWhere) {
                unsigned char a[4] = {100, 100, 100, 255};
                o.vApplyError(x, a);
                for (int c = 0; c < 3; c++)
                    EXPECT_EQ(a[c], 100 + (piOffset ? piOffset[c] : 0)) << pcWhere << " column " << x << " channel " << c;
                EXPECT_EQ(a[3], 255);
            };
            // On the same row only the pixel just right of the column gets error; for column 6
            // this loop does not run.
            for (int x = iColumn + 1; x < iWidth; x++)
                vExpectSeen(x, x == iColumn + 1 ? w.aiRight : nullptr, "same row");
            o.vNextLine();
            // On the next row, the below weight goes to the column, the diagonal weight to each
            // side, and nothing goes anywhere else.
            for (int x = 0; x < iWidth; x++)
            {
                const int *piOffset = nullptr;
                if (x == iColumn)
                    piOffset = w.aiBelow;
                else if (x == iColumn - 1 || x == iColumn + 1)
                    piOffset = w.aiDiagonal;
                vExpectSeen(x, piOffset, "next row");
            }
            // The statistics count the pixel's whole error, wherever the spread went.
            EXPECT_EQ(o.m_aiErrorSums[0], 3600);
            EXPECT_EQ(o.m_aiErrorSums[1], 900);
            EXPECT_EQ(o.m_aiErrorSums[2], 8100);
        }
}
