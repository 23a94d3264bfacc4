/*
 * Exercises the in-memory behaviour of Palette: construction and copying, bounds on entry lookup,
 * nearest-colour search and its tie rule, the histogram distance, resizing and sorting by
 * brightness. Each test builds a Palette, writes public fields such as m_aColors and m_iColorCount
 * directly, calls one member and checks the fields or the result. The nearest-colour cases run
 * through both the free function iFindNearestColor and Palette::iGetNearest, so the two must give
 * the same answers.
 */
#include "zuv/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Red goes in the low byte and alpha in the top one, so uiPack(3, 4, 5, 0x99) is 0x99050403, the
// layout the expected iGetNearest3Bit results use.
uint32_t uiPack(int r, int g, int b, int a = 255)
{
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | (uint32_t)a << 24;
}

// Only the bytes listed are written; a row of three values leaves that entry's fourth byte as it
// was, and any entry not listed keeps all four.
void vSetEntries(Palette &oPalette, const std::vector<std::vector<int>> &vEntries)
{
    for (size_t i = 0; i < vEntries.size(); ++i)
        for (size_t k = 0; k < vEntries[i].size(); ++k)
            oPalette.m_aColors[i][k] = (unsigned char)vEntries[i][k];
}

bool bAllZero(const void *p, size_t n)
{
    const unsigned char *puc = (const unsigned char *)p;
    for (size_t i = 0; i < n; ++i)
        if (puc[i])
            return false;
    return true;
}

} // namespace

TEST(Palette, DefaultConstructionIsAllZeroWithSixteenEntries)
{
    Palette oPalette;
    EXPECT_EQ(oPalette.m_iColorCount, 16);
    EXPECT_EQ(oPalette.m_dDeltaExponent, 0.0);
    EXPECT_EQ(oPalette.m_iCandidateCount, 0);
    EXPECT_TRUE(bAllZero(oPalette.m_aColors, sizeof oPalette.m_aColors));
    EXPECT_TRUE(bAllZero(oPalette.m_aHistogram, sizeof oPalette.m_aHistogram));
    EXPECT_TRUE(bAllZero(oPalette.m_aOriginalHistogram, sizeof oPalette.m_aOriginalHistogram));
}

TEST(Palette, ConstructionFromEntriesCopiesAllFourBytes)
{
    unsigned char aColors[16][4];
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k)
            aColors[i][k] = (unsigned char)(i * 16 + k * 3 + 1);
    Palette oPalette(aColors);
    EXPECT_EQ(oPalette.m_iColorCount, 16);
    EXPECT_EQ(memcmp(oPalette.m_aColors, aColors, sizeof aColors), 0);
    EXPECT_EQ(oPalette.pucGetColor(5), oPalette.m_aColors[5]);
    EXPECT_EQ(oPalette.pucGetColor(15)[3], aColors[15][3]);
}

TEST(Palette, GetColorStaysInsideTheEntries)
{
    Palette oPalette;
#ifdef NDEBUG
    // In builds with NDEBUG the index is clamped into 0..15, so 16 yields entry 15 and -1 yields
    // entry 0; otherwise an out-of-range index ends the process with the message checked below.
    EXPECT_EQ(oPalette.pucGetColor(16), oPalette.m_aColors[15]);
    EXPECT_EQ(oPalette.pucGetColor(-1), oPalette.m_aColors[0]);
#else
    EXPECT_DEATH(oPalette.pucGetColor(16), "palette entry index out of range");
#endif
}

// One nearest-colour query: vEntries fills the first rows of a zeroed 16-entry table, iCount
// limits how many entries are searched and iDeltaMethod selects the distance; the case names tie 3
// to CIEDE2000 and 5 to Oklab.
struct NearestCase
{
    const char *pcName;
    std::vector<std::vector<int>> vEntries;
    int iCount;
    uint32_t uiColor;
    int iDeltaMethod;
    int iExpected;
};

TEST(Palette, NearestColourPrefersTheLowestIndexOnTies)
{
    // Worked tie: (1, 0, 0) is 1 away from both (0, 0, 0) and (2, 0, 0), and index 0 wins in
    // either order, so the first minimum found is kept and only a strictly smaller distance
    // replaces it. A count of 1 hides the exact match at index 1, and a count of 0 still answers
    // 0.
    const NearestCase aCases[] = {
        {"exactly between two entries", {{0, 0, 0}, {2, 0, 0}}, 2, uiPack(1, 0, 0), 0, 0},
        {"between, reversed order", {{2, 0, 0}, {0, 0, 0}}, 2, uiPack(1, 0, 0), 0, 0},
        {"equal entries: black twice", {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}}, 3, uiPack(0, 0, 0), 0, 0},
        {"equal entries in CIEDE2000", {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}}, 3, uiPack(0, 0, 0), 3, 0},
        {"duplicate later entries", {{255, 0, 0}, {0, 0, 255}, {9, 9, 9}, {0, 0, 255}}, 4, uiPack(0, 0, 250), 0, 1},
        {"strictly nearer later entry wins", {{0, 0, 0}, {100, 100, 100}}, 2, uiPack(99, 99, 99), 0, 1},
        {"alpha plays no part", {{10, 20, 30, 0}, {10, 20, 31, 255}}, 2, uiPack(10, 20, 30, 255), 0, 0},
        {"entries beyond the count are ignored", {{0, 0, 0}, {200, 0, 0}}, 1, uiPack(200, 0, 0), 0, 0},
        {"no entries", {{200, 0, 0}}, 0, uiPack(200, 0, 0), 0, 0},
        {"grey between in Oklab", {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}}, 3, uiPack(128, 128, 128), 5, 2},
    };
    for (const NearestCase &oCase : aCases)
    {
        unsigned char aEntries[16][4] = {};
        for (size_t i = 0; i < oCase.vEntries.size(); ++i)
            for (size_t k = 0; k < oCase.vEntries[i].size(); ++k)
                aEntries[i][k] = (unsigned char)oCase.vEntries[i][k];
        EXPECT_EQ(iFindNearestColor(oCase.uiColor, aEntries, oCase.iCount, oCase.iDeltaMethod, 255.0, 0.0),
                  oCase.iExpected)
            << oCase.pcName;
        Palette oPalette(aEntries);
        oPalette.m_iColorCount = oCase.iCount;
        EXPECT_EQ(oPalette.iGetNearest(oCase.uiColor, oCase.iDeltaMethod, 0.0), oCase.iExpected) << oCase.pcName;
    }
}

TEST(Palette, NearestThreeBitReturnsTheEntryItself)
{
    Palette oPalette;
    vSetEntries(oPalette, {{0, 0, 0, 0x11}, {3, 4, 5, 0x99}, {7, 7, 7, 0x22}});
    oPalette.m_iColorCount = 3;
    // The result is the chosen entry's four bytes packed, not its index: (3, 4, 6) is nearest (3,
    // 4, 5) and returns that entry's alpha 0x99 in the top byte.
    EXPECT_EQ(oPalette.iGetNearest3Bit(uiPack(3, 4, 6), 0, 0.0), 0x99050403u);
    EXPECT_EQ(oPalette.iGetNearest3Bit(uiPack(6, 7, 7), 2, 0.0), 0x22070707u);
    // A colour between entry 0 and entry 2 goes to entry 0 (not to index 0 of some other meaning).
    vSetEntries(oPalette, {{2, 0, 0, 0x44}, {7, 7, 7, 0}, {4, 0, 0, 0x55}});
    // (3, 0, 0) is one level from both (2, 0, 0) and (4, 0, 0); the tie goes to entry 0 and yields
    // 0x44000002.
    EXPECT_EQ(oPalette.iGetNearest3Bit(uiPack(3, 0, 0), 0, 0.0), 0x44000002u);
}

TEST(Palette, HistogramDeltaUsesTheCellColoursAndTheExponent)
{
    Palette oPalette;
    oPalette.m_dDeltaExponent = 1.0;
    // Cell 0 is black, cell 511 white: RGB distance 3 on the 3-bit scale.
    EXPECT_DOUBLE_EQ(oPalette.dHistogramDelta(&oPalette.m_aHistogram[0], &oPalette.m_aHistogram[511], 0, 0.0), 3.0);
    // Black against white gives 3 with exponent 1 and sqrt(3) with 0.5, and the case below gives
    // (2/7)^2: the expectations fit a sum of squared per-channel level differences, each level
    // divided by 7, raised to m_dDeltaExponent.
    oPalette.m_dDeltaExponent = 0.5;
    EXPECT_DOUBLE_EQ(oPalette.dHistogramDelta(&oPalette.m_aHistogram[0], &oPalette.m_aHistogram[511], 0, 0.0),
                     std::sqrt(3.0));
    // Cell 1 * 64 + 2 * 8 + 3 is (1, 2, 3); against (1, 2, 5): (2/7)^2.
    oPalette.m_dDeltaExponent = 1.0;
    EXPECT_DOUBLE_EQ(oPalette.dHistogramDelta(&oPalette.m_aHistogram[64 + 16 + 3],
                                              &oPalette.m_aHistogram[64 + 16 + 5], 0, 0.0),
                     (2.0 / 7.0) * (2.0 / 7.0));
}

struct SetSizeCase
{
    const char *pcName;
    int iCountBefore;
    int iNewSize;
    int iCountAfter;
    int iFirstCopied; // entries from here to 15 copy iSource; 16 when nothing changes
    int iSource;
};

TEST(Palette, SetSizeRepeatsTheLastColourAndKeepsTheCountInRange)
{
    // The cases fit one rule: entries from min(old count, new size) up to 15 copy the entry just
    // before that point, or entry 0 when the point is 0, and the count becomes the new size held
    // to 0..16. So 3 to 20 copies entry 2 from index 3 on, 16 to 4 copies entry 3 from index 4 on,
    // and a negative size changes no entry.
    const SetSizeCase aCases[] = {
        {"3 colours to 16", 3, 16, 16, 3, 2},
        {"count 0 to 16", 0, 16, 16, 1, 0},
        {"16 colours to 4: the tail repeats entry 3", 16, 4, 4, 4, 3},
        {"16 to 16", 16, 16, 16, 16, 0},
        {"5 colours to 2", 5, 2, 2, 2, 1},
        {"8 colours to 0", 8, 0, 0, 1, 0},
        {"1 colour to 16", 1, 16, 16, 1, 0},
        {"above 16 is kept at 16", 3, 20, 16, 3, 2},
        {"negative: no entry changes, count 0", 7, -3, 0, 16, 0},
    };
    for (const SetSizeCase &oCase : aCases)
    {
        Palette oPalette;
        // Entry i, byte k holds 10i + k, so every byte differs and a copied entry shows in all
        // four bytes.
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 4; ++k)
                oPalette.m_aColors[i][k] = (unsigned char)(i * 10 + k);
        unsigned char aBefore[16][4];
        memcpy(aBefore, oPalette.m_aColors, sizeof aBefore);
        oPalette.m_iColorCount = oCase.iCountBefore;
        oPalette.vSetSize(oCase.iNewSize);
        EXPECT_EQ(oPalette.m_iColorCount, oCase.iCountAfter) << oCase.pcName;
        for (int i = 0; i < 16; ++i)
        {
            const unsigned char *pucExpected = i < oCase.iFirstCopied ? aBefore[i] : aBefore[oCase.iSource];
            EXPECT_EQ(memcmp(oPalette.m_aColors[i], pucExpected, 4), 0) << oCase.pcName << ", entry " << i;
        }
    }
}

TEST(Palette, SortByBrightnessOrdersBySumThenByValue)
{
    Palette oPalette;
    vSetEntries(oPalette, {{255, 255, 255, 1},
                           {0, 0, 10, 2},
                           {10, 0, 0, 3},
                           {0, 10, 0, 4},
                           {5, 5, 0, 5},
                           {0, 0, 0, 6},
                           {200, 0, 0, 7},
                           {9, 9, 9, 8}});
    oPalette.m_iColorCount = 7; // the last entry must stay put
    oPalette.vSortByBrightness();
    // Sum 10: (0,0,10)=10, (0,10,0)=2560, (5,5,0)=328960, (10,0,0)=655360.
    const int aExpected[8][4] = {{0, 0, 0, 6},    {0, 0, 10, 2},      {0, 10, 0, 4}, {5, 5, 0, 5},
                                 {10, 0, 0, 3},   {200, 0, 0, 7},     {255, 255, 255, 1}, {9, 9, 9, 8}};
    // Ties on the sum are broken by red << 16 | green << 8 | blue, as the listed keys show, and
    // each entry's fourth byte moves with it; entry 7 lies past the count of 7 and stays last,
    // though its sum of 27 would put it before (200, 0, 0).
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(oPalette.m_aColors[i][k], aExpected[i][k]) << "entry " << i << " byte " << k;
}

TEST(Palette, CopiesKeepNeighbourPointersInsideTheirOwnHistogram)
{
    Palette *pSource = new Palette;
    pSource->m_aHistogram[3].m_pNearest = &pSource->m_aHistogram[7];
    pSource->m_aHistogram[3].m_pSecondNearest = &pSource->m_aHistogram[9];
    pSource->m_aHistogram[3].m_dWeight = 2.5;
    pSource->m_aOriginalHistogram[4].m_pNearest = &pSource->m_aOriginalHistogram[5];
    pSource->m_aColors[2][1] = 42;
    Palette oCopy(*pSource);
    Palette oAssigned;
    oAssigned = *pSource;
    // The source is deleted before the checks, so a pointer still aimed at its histograms would
    // dangle and could not equal the copy's own element addresses; a null pointer stays null.
    delete pSource;
    for (const Palette *p : {&oCopy, &oAssigned})
    {
        EXPECT_EQ(p->m_aHistogram[3].m_pNearest, &p->m_aHistogram[7]);
        EXPECT_EQ(p->m_aHistogram[3].m_pSecondNearest, &p->m_aHistogram[9]);
        EXPECT_EQ(p->m_aHistogram[3].m_dWeight, 2.5);
        EXPECT_EQ(p->m_aHistogram[4].m_pNearest, nullptr);
        EXPECT_EQ(p->m_aOriginalHistogram[4].m_pNearest, &p->m_aOriginalHistogram[5]);
        EXPECT_EQ(p->m_aColors[2][1], 42);
    }
}
