#include "zuv/colordelta.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/yjk.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct Rgb
{
    int r, g, b;
};

// A picture of the given colours, each repeated as often as asked, laid out row by row.
Image *poPictureOf(const std::vector<std::pair<Rgb, int>> &vColours, int iWidth)
{
    int iPixels = 0;
    for (const auto &oColour : vColours)
        iPixels += oColour.second;
    int iHeight = (iPixels + iWidth - 1) / iWidth;
    Image *pImage = new Image(iWidth, iHeight, 3, 0, 1.0);
    int i = 0;
    for (const auto &oColour : vColours)
    {
        for (int n = 0; n < oColour.second; ++n, ++i)
        {
            const unsigned char aucRGBA[4] = {(unsigned char)oColour.first.r, (unsigned char)oColour.first.g,
                                              (unsigned char)oColour.first.b, 255};
            pImage->vSetPixel(i % iWidth, i / iWidth, aucRGBA);
        }
    }
    // Any remainder of the last row repeats the last colour.
    for (; i < iWidth * iHeight; ++i)
    {
        const Rgb &oLast = vColours.back().first;
        const unsigned char aucRGBA[4] = {(unsigned char)oLast.r, (unsigned char)oLast.g, (unsigned char)oLast.b, 255};
        pImage->vSetPixel(i % iWidth, i / iWidth, aucRGBA);
    }
    return pImage;
}

void vExpectEntries(const Palette &oPalette, const std::vector<Rgb> &vExpected, const std::string &oWhat)
{
    ASSERT_EQ(oPalette.m_iColorCount, (int)vExpected.size()) << oWhat;
    for (size_t i = 0; i < vExpected.size(); ++i)
    {
        EXPECT_EQ(oPalette.m_aColors[i][0], vExpected[i].r) << oWhat << ", entry " << i;
        EXPECT_EQ(oPalette.m_aColors[i][1], vExpected[i].g) << oWhat << ", entry " << i;
        EXPECT_EQ(oPalette.m_aColors[i][2], vExpected[i].b) << oWhat << ", entry " << i;
    }
}

// Deterministic pseudo-random numbers for the larger fixtures.
struct Lcg
{
    uint32_t m_uiState;
    int iNext(int iRange)
    {
        m_uiState = m_uiState * 1664525u + 1013904223u;
        return (int)((m_uiState >> 8) % (uint32_t)iRange);
    }
};

// Fills the histograms with a weight per cell as palette generation would, ready for vCreatePalette.
void vFillHistogram(Palette &oPalette, int iColorCount, double dExponent, uint32_t uiSeed, int iCells)
{
    oPalette.m_iColorCount = iColorCount;
    oPalette.m_dDeltaExponent = dExponent;
    Lcg oRandom = {uiSeed};
    for (int n = 0; n < iCells; ++n)
    {
        uint32_t uiCell = (uint32_t)oRandom.iNext(512);
        uint32_t uiColor = (uiCell >> 6) | ((uiCell >> 3) & 7) << 8 | (uiCell & 7) << 16;
        oPalette.vAddWeightedColor(uiColor, 1 + oRandom.iNext(50));
    }
    memcpy(oPalette.m_aOriginalHistogram, oPalette.m_aHistogram, sizeof oPalette.m_aHistogram);
}

} // namespace

TEST(PaletteGeneration, FewColoursAreKeptExactlyHeaviestFirst)
{
    // Weights 5, 3, 3, 2, 1; the two colours of weight 3 keep their cell order (lower R3 first).
    std::unique_ptr<Image> pImage(poPictureOf({{{255, 0, 0}, 3},
                                               {{0, 0, 255}, 2},
                                               {{36, 219, 146}, 5},
                                               {{0, 255, 0}, 3},
                                               {{109, 109, 109}, 1}},
                                              7)); // 14 pixels: the last row is full
    for (int iMethod : {0, 2, 3, 5})
    {
        Palette oPalette;
        oPalette.vGeneratePalette(pImage.get(), 16, nullptr, iMethod, 1.0, 0.0);
        vExpectEntries(oPalette, {{36, 219, 146}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {109, 109, 109}},
                       "method " + std::to_string(iMethod));
        EXPECT_EQ(oPalette.m_iCandidateCount, 5);
        EXPECT_EQ(oPalette.m_aOriginalHistogram[1 * 64 + 6 * 8 + 4].m_dWeight, 5.0);
        // Entries after the count are 3-bit copies of the last one until a writer sizes the palette.
        EXPECT_EQ(oPalette.m_aColors[5][0], 3);
        oPalette.vSetSize(16);
        EXPECT_EQ(oPalette.m_aColors[15][0], 109);
    }
}

TEST(PaletteGeneration, SixteenColoursOffTheGridAreRoundedAndKept)
{
    std::vector<std::pair<Rgb, int>> vColours;
    std::vector<Rgb> vExpected;
    for (int i = 0; i < 16; ++i)
    {
        // 16 distinct cells with weights 16 down to 1; values just inside their level's range.
        int r = i & 1 ? 237 : 18, g = (i >> 1) & 1 ? 201 : 19, b = i >> 2 ? (i >> 2) * 55 : 0;
        vColours.push_back({{r, g, b}, 16 - i});
        auto lLevel = [](int c) { return ((c * 7 + 127) / 255 * 255 + 3) / 7; };
        vExpected.push_back({lLevel(r), lLevel(g), lLevel(b)});
    }
    std::unique_ptr<Image> pImage(poPictureOf(vColours, 8));
    Palette oPalette;
    oPalette.vGeneratePalette(pImage.get(), 16, nullptr, 0, 1.0, 0.0);
    vExpectEntries(oPalette, vExpected, "16 colours");
}

TEST(PaletteGeneration, SingleColourGivesOneEntry)
{
    std::unique_ptr<Image> pImage(poPictureOf({{{140, 60, 250}, 35}}, 5));
    for (int iCount : {16, 4, 1})
    {
        Palette oPalette;
        oPalette.vGeneratePalette(pImage.get(), iCount, nullptr, 3, 2.0, 0.0);
        vExpectEntries(oPalette, {{146, 73, 255}}, "count " + std::to_string(iCount));
        oPalette.vSetSize(16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(memcmp(oPalette.m_aColors[i], oPalette.m_aColors[0], 4), 0);
    }
}

TEST(PaletteGeneration, ChannelValuesFallIntoTheirLevels)
{
    std::unique_ptr<Image> pImage(poPictureOf({{{18, 236, 0}, 4}, {{19, 237, 0}, 2}}, 3));
    Palette oPalette;
    oPalette.vGeneratePalette(pImage.get(), 16, nullptr, 0, 1.0, 0.0);
    vExpectEntries(oPalette, {{0, 219, 0}, {36, 255, 0}}, "18/19 and 236/237");
}

TEST(PaletteGeneration, FiveToFourRemovesTheLowerCellOfATie)
{
    // Black x10 with (1,0,0) x1, and green (0,7,0) x10 with (1,7,0) x1: both light cells cost 1/49 to
    // remove (the same red step), so the one with the lower cell index, (1,0,0) = cell 64, goes first.
    // White x10 is far from everything.
    Palette oPalette;
    oPalette.m_iColorCount = 4;
    oPalette.m_dDeltaExponent = 1.0;
    const std::pair<uint32_t, int> aCells[] = {
        {0x000000, 10}, {0x000001, 1}, {0x000700, 10}, {0x000701, 1}, {0x070707, 10}};
    for (const auto &oCell : aCells)
        for (int n = 0; n < oCell.second; ++n)
            oPalette.vAddColor(oCell.first);
    ASSERT_EQ(oPalette.m_iCandidateCount, 5);
    oPalette.vCreatePalette(0, 0.0);
    // Black carries 11; green (cell 56) precedes white (cell 511) at weight 10.
    ASSERT_EQ(oPalette.m_iColorCount, 4);
    const int aExpected[4][3] = {{0, 0, 0}, {0, 7, 0}, {7, 7, 7}, {1, 7, 0}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(oPalette.m_aColors[i][k], aExpected[i][k]) << "entry " << i;
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(memcmp(oPalette.m_aColors[i], oPalette.m_aColors[3], 4), 0);
    EXPECT_EQ(oPalette.m_aHistogram[0].m_dWeight, 11.0);
    EXPECT_EQ(oPalette.m_aHistogram[64].m_dWeight, 0.0);
    EXPECT_EQ(oPalette.m_aHistogram[64].m_bUsed, 0);
    EXPECT_EQ(oPalette.m_aHistogram[120].m_bUsed, 1);
    EXPECT_EQ(oPalette.m_aHistogram[120].m_dWeight, 1.0);
    EXPECT_EQ(oPalette.m_aHistogram[0].m_pNearest, nullptr);
    EXPECT_EQ(oPalette.m_aHistogram[64].m_pNearest, &oPalette.m_aHistogram[0]);
}

TEST(PaletteGeneration, MergedColourGoesToTheLaterOfTwoEqualNeighbours)
{
    // Red levels 0 and 4 weigh 5 each; level 2 (weight 1) lies exactly between them and is removed.
    // Equal deltas make the later cell the nearest, so level 4 takes the weight and comes first.
    Palette oPalette;
    oPalette.m_iColorCount = 2;
    oPalette.m_dDeltaExponent = 1.0;
    oPalette.vAddWeightedColor(0x000000, 5.0);
    oPalette.vAddWeightedColor(0x000002, 1.0);
    oPalette.vAddWeightedColor(0x000004, 5.0);
    oPalette.vCreatePalette(0, 0.0);
    ASSERT_EQ(oPalette.m_iColorCount, 2);
    EXPECT_EQ(oPalette.m_aColors[0][0], 4);
    EXPECT_EQ(oPalette.m_aColors[1][0], 0);
    EXPECT_EQ(oPalette.m_aHistogram[4 * 64].m_dWeight, 6.0);
    EXPECT_EQ(oPalette.m_aHistogram[2 * 64].m_pNearest, &oPalette.m_aHistogram[4 * 64]);
}

TEST(PaletteGeneration, EqualDeltasMakeTheLaterCellNearestAndSecond)
{
    // Candidates (0,0,0), (0,0,1), (0,0,2) and (0,1,0): cells 0, 1, 2 and 8. Seen from cell 1 itself,
    // cells 0 and 2 are equally far and the later one becomes the second nearest. Seen from (0,1,1),
    // which is no candidate, cells 1 and 8 are equally near: 8 is the nearest and 1 the second.
    Palette oPalette;
    oPalette.m_dDeltaExponent = 1.0;
    for (uint32_t uiColor : {0x000000u, 0x010000u, 0x020000u, 0x000100u})
        oPalette.vAddWeightedColor(uiColor, 1.0);
    HistogramEntry *const pCells = oPalette.m_aHistogram;
    oPalette.dUpdateNeighbours(&pCells[1], 0, 0.0);
    EXPECT_EQ(pCells[1].m_pNearest, &pCells[1]);
    EXPECT_EQ(pCells[1].m_pSecondNearest, &pCells[2]);
    oPalette.dUpdateNeighbours(&pCells[9], 0, 0.0);
    EXPECT_EQ(pCells[9].m_pNearest, &pCells[8]);
    EXPECT_EQ(pCells[9].m_pSecondNearest, &pCells[1]);
}

TEST(PaletteGeneration, FiveToFourFromAPicture)
{
    std::unique_ptr<Image> pImage(poPictureOf({{{0, 0, 0}, 10},
                                               {{36, 0, 0}, 1},
                                               {{0, 255, 0}, 10},
                                               {{36, 255, 0}, 1},
                                               {{255, 255, 255}, 10}},
                                              8));
    Palette oPalette;
    oPalette.vGeneratePalette(pImage.get(), 4, nullptr, 0, 1.0, 0.0);
    // After the reduction above only (1,0,0) is off, by 1/49. Hill climbing finds no single step that
    // helps; the exhaustive pass finds that green 0 for the last entry, (1,0,0), errs by the same 1/49
    // (now on (1,7,0)) and, being the first level with that error, takes it.
    EXPECT_EQ(oPalette.m_aOriginalHistogram[64].m_dWeight, 1.0);
    vExpectEntries(oPalette, {{0, 0, 0}, {0, 255, 0}, {255, 255, 255}, {36, 0, 0}}, "5 to 4");
}

TEST(PaletteGeneration, RemovalCostOfTheLastCandidatesIsInfinite)
{
    Palette oPalette;
    oPalette.m_dDeltaExponent = 1.0;
    oPalette.vAddWeightedColor(0x000000, 3.0);
    oPalette.vAddWeightedColor(0x070707, 1.0);
    oPalette.vReduceColors(1, 0, 0.0);
    // Black (weight 3) outweighs white: white went and its weight moved over.
    EXPECT_EQ(oPalette.m_aHistogram[0].m_bUsed, 1);
    EXPECT_EQ(oPalette.m_aHistogram[511].m_bUsed, 0);
    EXPECT_EQ(oPalette.m_aHistogram[0].m_dWeight, 4.0);
    // The merged cells weigh nothing now, so nothing counts against removing black...
    EXPECT_EQ(oPalette.dGetRemovalCost(&oPalette.m_aHistogram[0], 0, 0.0), 0.0);
    // ...until its own neighbours are computed: a lone candidate has nowhere to send its colours.
    EXPECT_EQ(oPalette.dUpdateNeighbours(&oPalette.m_aHistogram[0], 0, 0.0), HUGE_VAL);
    EXPECT_EQ(oPalette.m_aHistogram[0].m_pNearest, &oPalette.m_aHistogram[0]);
    EXPECT_EQ(oPalette.m_aHistogram[0].m_pSecondNearest, nullptr);
}

TEST(PaletteGeneration, TargetsOfZeroOrOneKeepOneColour)
{
    std::unique_ptr<Image> pImage(
        poPictureOf({{{0, 0, 0}, 3}, {{255, 0, 0}, 2}, {{0, 0, 255}, 6}, {{255, 255, 255}, 1}}, 4));
    for (int iCount : {1, 0, -2})
    {
        Palette oPalette;
        oPalette.vGeneratePalette(pImage.get(), iCount, nullptr, 0, 1.0, 0.0);
        ASSERT_EQ(oPalette.m_iColorCount, 1) << "count " << iCount;
        // Everything merges into blue, the heaviest; the refinements then pull it towards the mean.
        EXPECT_LE(oPalette.m_aColors[0][0], 146) << "count " << iCount;
        EXPECT_GE(oPalette.m_aColors[0][2], 109) << "count " << iCount;
    }
}

TEST(PaletteGeneration, TargetAboveSixteenIsReportedAndCut)
{
    std::vector<std::pair<Rgb, int>> vColours;
    for (int i = 0; i < 20; ++i)
        vColours.push_back({{(i % 8) * 36, (i / 8) * 109, 0}, 1});
    std::unique_ptr<Image> pImage(poPictureOf(vColours, 5));
    Palette oPalette;
    ::testing::internal::CaptureStderr();
    oPalette.vGeneratePalette(pImage.get(), 20, nullptr, 0, 1.0, 0.0);
    std::string oReport = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(oPalette.m_iColorCount, 16);
    size_t uiReports = 0;
    for (size_t i = oReport.find("Message: Error while reducing colors."); i != std::string::npos;
         i = oReport.find("Message: Error while reducing colors.", i + 1))
        ++uiReports;
    EXPECT_EQ(uiReports, 4u) << oReport;
    EXPECT_NE(oReport.find("Function: vCreatePalette\n"), std::string::npos);
}

TEST(PaletteGeneration, LetterboxBarsAreLeftOutThroughTheFitRect)
{
    // 6 x 5 canvas: black bars on the top and bottom rows and in the left column, picture colours inside.
    Image oCanvas(6, 5, 3, 0, 1.0);
    const unsigned char aucRed[4] = {255, 0, 0, 255}, aucBlue[4] = {0, 0, 255, 255};
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x < 6; ++x)
            oCanvas.vSetPixel(x, y, (x + y) % 3 ? aucRed : aucBlue);
    FitRect oRect = {1, 1, 5, 3};
    Palette oPalette;
    oPalette.vGeneratePalette(&oCanvas, 16, &oRect, 0, 1.0, 0.0);
    vExpectEntries(oPalette, {{255, 0, 0}, {0, 0, 255}}, "inside the rect");
    EXPECT_EQ(oPalette.m_aOriginalHistogram[0].m_dWeight, 0.0);

    Palette oWhole;
    oWhole.vGeneratePalette(&oCanvas, 16, nullptr, 0, 1.0, 0.0);
    vExpectEntries(oWhole, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}, "whole canvas");

    // A rect reaching left of the canvas starts at 0 and keeps its width.
    FitRect oLeft = {-3, 1, 1, 1};
    Palette oLeftPalette;
    oLeftPalette.vGeneratePalette(&oCanvas, 16, &oLeft, 0, 1.0, 0.0);
    vExpectEntries(oLeftPalette, {{0, 0, 0}}, "left column only");
}

TEST(PaletteGeneration, EmptyRegionLeavesTheEntriesAlone)
{
    std::unique_ptr<Image> pImage(poPictureOf({{{255, 0, 0}, 4}}, 2));
    FitRect oShiftedOut = {300, 0, -66, 2};
    Palette oPalette;
    for (int i = 0; i < 16; ++i)
        oPalette.m_aColors[i][0] = (unsigned char)(200 + i);
    oPalette.vGeneratePalette(pImage.get(), 16, &oShiftedOut, 0, 1.0, 0.0);
    EXPECT_EQ(oPalette.m_iColorCount, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(oPalette.m_aColors[i][0], 200 + i);
}

struct RefineCase
{
    int iDeltaMethod;
    double dExponent;
    double dBrightnessWeight;
    int iColorCount;
};

TEST(PaletteGeneration, RefinementsNeverIncreaseTheError)
{
    const RefineCase aCases[] = {{0, 1.0, 0.0, 16}, {1, 1.0, 0.0, 16}, {2, 0.5, 0.0, 16}, {3, 1.0, 0.0, 16},
                                 {4, 1.0, 1.0, 4},  {5, 2.0, 0.0, 16}, {3, 0.25, 0.0, 4}, {0, 1.0, 0.0, 1}};
    uint32_t uiSeed = 1;
    for (const RefineCase &oCase : aCases)
    {
        SCOPED_TRACE("method " + std::to_string(oCase.iDeltaMethod) + ", exponent " +
                     std::to_string(oCase.dExponent) + ", count " + std::to_string(oCase.iColorCount));
        Palette oPalette;
        vFillHistogram(oPalette, oCase.iColorCount, oCase.dExponent, uiSeed++, 120);
        oPalette.vCreatePalette(oCase.iDeltaMethod, oCase.dBrightnessWeight);
        ASSERT_EQ(oPalette.m_iColorCount, oCase.iColorCount);
        double dCreated = oPalette.dGetTotalError(oCase.iDeltaMethod, oCase.dBrightnessWeight);
        oPalette.vRefineHillClimbing(oCase.iDeltaMethod, oCase.dBrightnessWeight);
        double dClimbed = oPalette.dGetTotalError(oCase.iDeltaMethod, oCase.dBrightnessWeight);
        EXPECT_LE(dClimbed, dCreated);
        // Hill climbing stops only where no single step of one level lowers the error.
        for (int e = 0; e < oPalette.m_iColorCount; ++e)
        {
            for (int k = 0; k < 3; ++k)
            {
                unsigned char &ucLevel = oPalette.m_aColors[e][k];
                ASSERT_LE(ucLevel, 7);
                const unsigned char ucKept = ucLevel;
                for (int iStep : {-1, 1})
                {
                    if (ucKept + iStep < 0 || ucKept + iStep > 7)
                        continue;
                    ucLevel = (unsigned char)(ucKept + iStep);
                    EXPECT_GE(oPalette.dGetTotalError(oCase.iDeltaMethod, oCase.dBrightnessWeight), dClimbed)
                        << "entry " << e << " channel " << k << " step " << iStep;
                    ucLevel = ucKept;
                }
            }
        }
        oPalette.vRefineExhaustive(oCase.iDeltaMethod, oCase.dBrightnessWeight);
        double dExhausted = oPalette.dGetTotalError(oCase.iDeltaMethod, oCase.dBrightnessWeight);
        EXPECT_LE(dExhausted, dClimbed);
        // The last channel visited holds the first of its best levels.
        unsigned char &ucLast = oPalette.m_aColors[oPalette.m_iColorCount - 1][2];
        const unsigned char ucChosen = ucLast;
        for (int iLevel = 0; iLevel < 8; ++iLevel)
        {
            ucLast = (unsigned char)iLevel;
            double d = oPalette.dGetTotalError(oCase.iDeltaMethod, oCase.dBrightnessWeight);
            if (iLevel < ucChosen)
                EXPECT_GT(d, dExhausted) << "level " << iLevel;
            else
                EXPECT_GE(d, dExhausted) << "level " << iLevel;
        }
        ucLast = ucChosen;
    }
}

TEST(PaletteGeneration, TotalErrorWeighsEachCellByItsNearestEntry)
{
    Palette oPalette;
    oPalette.m_iColorCount = 2;
    oPalette.m_dDeltaExponent = 0.5;
    const unsigned char aucA[4] = {0, 0, 0, 0}, aucB[4] = {7, 7, 7, 0};
    memcpy(oPalette.m_aColors[0], aucA, 4);
    memcpy(oPalette.m_aColors[1], aucB, 4);
    oPalette.m_aOriginalHistogram[1].m_dWeight = 2.0;        // (0,0,1): distance 1/7 to black
    oPalette.m_aOriginalHistogram[7 * 64 + 4].m_dWeight = 3.0; // (7,0,4): sqrt(58)/7 to white, sqrt(65)/7 to black
    oPalette.m_aHistogram[2].m_dWeight = 100.0;                // the working histogram plays no part
    double dExpected = 2.0 * (1.0 / 7.0) + 3.0 * std::sqrt(58.0) / 7.0;
    EXPECT_NEAR(oPalette.dGetTotalError(0, 0.0), dExpected, 1e-12);
}

struct ClimbCase
{
    const char *pcName;
    int iStart;                             // red level of the single entry
    std::vector<std::pair<int, double>> vCells; // red level of a cell and its weight (green, blue 0)
    double dExponent;
    int iExpected;
};

TEST(PaletteGeneration, HillClimbingStepsAndTies)
{
    const ClimbCase aCases[] = {
        {"level 0 only tries upwards", 0, {{1, 1.0}}, 1.0, 1},
        {"level 7 only tries downwards", 7, {{6, 1.0}}, 1.0, 6},
        {"climbs several steps", 0, {{5, 1.0}}, 1.0, 5},
        {"equal trials below the error go down", 3, {{2, 1.0}, {4, 1.0}}, 0.25, 2},
        {"convex error stays at the midpoint", 3, {{2, 1.0}, {4, 1.0}}, 1.0, 3},
        // Infinite errors everywhere: there is nowhere better to go, and never below level 0 or above 7.
        {"infinite error at level 0", 0, {{3, HUGE_VAL}}, 1.0, 0},
        {"infinite error at level 7", 7, {{3, HUGE_VAL}}, 1.0, 7},
    };
    for (const ClimbCase &oCase : aCases)
    {
        Palette oPalette;
        oPalette.m_iColorCount = 1;
        oPalette.m_dDeltaExponent = oCase.dExponent;
        oPalette.m_aColors[0][0] = (unsigned char)oCase.iStart;
        for (const auto &oCell : oCase.vCells)
            oPalette.m_aOriginalHistogram[oCell.first * 64].m_dWeight = oCell.second;
        oPalette.vRefineHillClimbing(0, 0.0);
        EXPECT_EQ(oPalette.m_aColors[0][0], oCase.iExpected) << oCase.pcName;
        EXPECT_EQ(oPalette.m_aColors[0][1], 0) << oCase.pcName;
        EXPECT_EQ(oPalette.m_aColors[0][2], 0) << oCase.pcName;
    }
}

TEST(PaletteGeneration, ExhaustiveRefinementTakesTheFirstBestLevel)
{
    // Cells at red 2 and 4 with equal weights. With the square error level 3 is best; with exponent 0.25
    // the error is concave, levels 2 and 4 tie exactly (one cell exact, the other two levels off) and the
    // first of them wins.
    for (const auto &oCase : {std::make_pair(1.0, 3), std::make_pair(0.25, 2)})
    {
        Palette oPalette;
        oPalette.m_iColorCount = 1;
        oPalette.m_dDeltaExponent = oCase.first;
        oPalette.m_aColors[0][0] = 6;
        oPalette.m_aOriginalHistogram[2 * 64].m_dWeight = 1.0;
        oPalette.m_aOriginalHistogram[4 * 64].m_dWeight = 1.0;
        oPalette.vRefineExhaustive(0, 0.0);
        EXPECT_EQ(oPalette.m_aColors[0][0], oCase.second) << "exponent " << oCase.first;
    }
}

TEST(PaletteGeneration, YJKPaletteWeighsColoursByTheirYJKError)
{
    vInitYJKTable();
    // Black renders exactly in YJK: nothing is counted, and the entries stay as they were.
    Image oBlack(8, 2, 3, 0, 1.0);
    Palette oUnchanged;
    oUnchanged.m_aColors[3][1] = 77;
    oUnchanged.vGenerateYJKPalette(&oBlack, nullptr, 0, 0, 1.0, 1.0, 0.0);
    EXPECT_EQ(oUnchanged.m_iColorCount, 0);
    EXPECT_EQ(oUnchanged.m_iCandidateCount, 0);
    EXPECT_EQ(oUnchanged.m_aColors[3][1], 77);

    // Groups of black, red, green and blue: the error of each pixel is what YJK shows instead.
    Image oPicture(5, 1, 3, 0, 1.0); // the second group reaches past the picture: black is read there
    const unsigned char aucPixels[4][4] = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int x = 0; x < 4; ++x)
        oPicture.vSetPixel(x, 0, aucPixels[x]);
    oPicture.vSetPixel(4, 0, aucPixels[1]);
    Palette oPalette;
    oPalette.vGenerateYJKPalette(&oPicture, nullptr, 1, 0, 1.0, 1.0, 0.0);

    double adExpected[512] = {};
    for (int iGroup = 0; iGroup < 2; ++iGroup)
    {
        unsigned char aucGroup[16], aucBytes[4], aucShown[16];
        for (int k = 0; k < 4; ++k)
        {
            uint32_t ui = oPicture.uiGetPixel(iGroup * 4 + k, 0);
            for (int c = 0; c < 4; ++c)
                aucGroup[4 * k + c] = (unsigned char)(ui >> (8 * c));
        }
        dRGBToYJK(aucGroup, aucBytes, aucShown, 1, 1, 0, 1.0, 0.0);
        for (int k = 0; k < 4; ++k)
        {
            const unsigned char *p = aucGroup + 4 * k;
            int iCell = (p[0] * 7 + 127) / 255 * 64 + (p[1] * 7 + 127) / 255 * 8 + (p[2] * 7 + 127) / 255;
            adExpected[iCell] += dColorDelta(p, aucShown + 4 * k, 0, 1.0, 255.0, 0.0);
        }
    }
    int iCells = 0;
    for (int i = 0; i < 512; ++i)
    {
        EXPECT_DOUBLE_EQ(oPalette.m_aOriginalHistogram[i].m_dWeight, adExpected[i]) << "cell " << i;
        iCells += adExpected[i] != 0.0;
    }
    EXPECT_GT(iCells, 0);
    EXPECT_EQ(oPalette.m_iColorCount, iCells);
}

TEST(PaletteGeneration, YJKGroupsStartAtTheRegionsLeftEdge)
{
    vInitYJKTable();
    // 10 x 2 picture of distinct colours; the region is row 1 (the bottom row), columns 1 to 5. Groups
    // start at x = 1 and x = 5, and the second one still takes its pixels 6 to 8 from outside the region.
    Image oPicture(10, 2, 3, 0, 1.0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
        {
            const unsigned char aucRGBA[4] = {(unsigned char)(x * 27), (unsigned char)(200 - x * 19),
                                              (unsigned char)(y ? 90 + x * 13 : 250), 255};
            oPicture.vSetPixel(x, y, aucRGBA);
        }
    FitRect oRect = {1, 1, 5, 1};
    Palette oPalette;
    oPalette.vGenerateYJKPalette(&oPicture, &oRect, 0, 0, 1.0, 1.0, 0.0);

    double adExpected[512] = {};
    for (int x0 : {1, 5})
    {
        unsigned char aucGroup[16], aucBytes[4], aucShown[16];
        for (int k = 0; k < 4; ++k)
        {
            uint32_t ui = oPicture.uiGetPixel(x0 + k, 1);
            for (int c = 0; c < 4; ++c)
                aucGroup[4 * k + c] = (unsigned char)(ui >> (8 * c));
        }
        dRGBToYJK(aucGroup, aucBytes, aucShown, 0, 1, 0, 1.0, 0.0);
        for (int k = 0; k < 4; ++k)
        {
            const unsigned char *p = aucGroup + 4 * k;
            int iCell = (p[0] * 7 + 127) / 255 * 64 + (p[1] * 7 + 127) / 255 * 8 + (p[2] * 7 + 127) / 255;
            adExpected[iCell] += dColorDelta(p, aucShown + 4 * k, 0, 1.0, 255.0, 0.0);
        }
    }
    int iCells = 0;
    for (int i = 0; i < 512; ++i)
    {
        EXPECT_DOUBLE_EQ(oPalette.m_aOriginalHistogram[i].m_dWeight, adExpected[i]) << "cell " << i;
        iCells += adExpected[i] != 0.0;
    }
    EXPECT_GT(iCells, 4);
    EXPECT_EQ(oPalette.m_iCandidateCount, iCells);
}

namespace
{

// The greedy reduction written from its rules, on its own cells: nearest and second nearest by index,
// -1 for none.
struct ReferenceReduction
{
    struct Cell
    {
        bool bUsed;
        double dWeight, dCost;
        int iNearest, iSecond;
    };
    Cell aCells[512];
    int iMethod;
    double dExponent, dWeight;

    double dDelta(int a, int b) const
    {
        const unsigned char aucA[3] = {(unsigned char)(a >> 6), (unsigned char)((a >> 3) & 7), (unsigned char)(a & 7)};
        const unsigned char aucB[3] = {(unsigned char)(b >> 6), (unsigned char)((b >> 3) & 7), (unsigned char)(b & 7)};
        return dColorDelta(aucA, aucB, iMethod, dExponent, 7.0, dWeight);
    }
    double dCost(int p) const
    {
        double d = 0.0;
        for (int q = 0; q < 512; q++)
        {
            if (aCells[q].iNearest != p)
                continue;
            if (aCells[q].iSecond < 0)
                d += aCells[q].dWeight != 0.0 ? HUGE_VAL : 0.0;
            else
                d += aCells[q].dWeight * std::fabs(dDelta(p, q) - dDelta(aCells[q].iSecond, q));
        }
        return d;
    }
    void vUpdate(int c)
    {
        int n = -1, s = -1;
        double dn = HUGE_VAL, ds = HUGE_VAL;
        for (int k = 0; k < 512; k++)
        {
            if (!aCells[k].bUsed)
                continue;
            const double d = dDelta(c, k);
            if (d <= dn)
            {
                s = n;
                ds = dn;
                n = k;
                dn = d;
            }
            else if (d <= ds)
            {
                s = k;
                ds = d;
            }
        }
        const int iOld = aCells[c].iNearest;
        aCells[c].iNearest = n;
        aCells[c].iSecond = s;
        if (iOld >= 0)
            aCells[iOld].dCost = dCost(iOld);
        if (n >= 0)
            aCells[n].dCost = dCost(n);
    }
    void vReduce(int iTarget, int iCandidates)
    {
        for (int i = 0; i < 512; i++)
            vUpdate(i);
        for (int n = iCandidates; n > iTarget; n--)
        {
            int r = -1;
            for (int i = 0; i < 512; i++)
                if (aCells[i].bUsed && (r < 0 || aCells[i].dCost < aCells[r].dCost))
                    r = i;
            ASSERT_GE(r, 0) << "more candidates counted than cells in use";
            aCells[r].bUsed = false;
            for (int i = 0; i < 512; i++)
                if (aCells[i].iNearest == r || aCells[i].iSecond == r)
                    vUpdate(i);
        }
        for (int i = 0; i < 512; i++)
        {
            if (aCells[i].bUsed)
                aCells[i].iNearest = aCells[i].iSecond = -1;
            else if (aCells[i].iNearest >= 0)
            {
                aCells[aCells[i].iNearest].dWeight += aCells[i].dWeight;
                aCells[i].dWeight = 0.0;
            }
        }
    }
};

int iIndexOf(const Palette &rPalette, const HistogramEntry *p)
{
    return p ? (int)(p - rPalette.m_aHistogram) : -1;
}

bool bSameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// The reduction leaves every field of every cell (flags, merged weights, removal costs, neighbours) as
// the rules give them, for every measure, exponents and brightness weights, with equal weights and
// cells placed symmetrically (equal deltas), and also when it has to take the steps one by one (an
// exponent that makes deltas infinite, neighbours left from an earlier reduction).
TEST(PaletteGeneration, ReductionAsTheRulesGiveIt)
{
    struct Case
    {
        int iMethod;
        double dExponent, dWeight;
        int iTarget, iCells;
        bool bTies, bAgain;
    };
    const Case aCases[] = {
        {0, 1.0, 0.0, 16, 150, false, false}, {1, 1.0, 0.0, 16, 120, true, false}, {2, 0.6, 0.0, 4, 150, false, false},
        {3, 1.0, 0.0, 16, 150, false, false}, {3, 1.4, 0.0, 4, 90, true, false},  {4, 1.0, 2.5, 16, 150, true, false},
        {5, 1.0, 0.0, 16, 150, false, false}, {5, 2.0, 0.0, 1, 60, false, false}, {0, 1.0, 0.0, 4, 200, true, false},
        {6, 1.0, 0.0, 8, 80, true, false},    {0, -1.0, 0.0, 4, 40, false, false}, {2, 1.0, 0.0, 6, 50, false, true}};
    uint32_t uiSeed = 77;
    for (const Case &c : aCases)
    {
        SCOPED_TRACE("method " + std::to_string(c.iMethod) + ", exponent " + std::to_string(c.dExponent) +
                     ", target " + std::to_string(c.iTarget));
        Palette oPalette;
        oPalette.m_dDeltaExponent = c.dExponent;
        Lcg oRandom = {uiSeed++};
        for (int n = 0; n < c.iCells; ++n)
        {
            // With ties: mirrored cells of equal weight around a centre, so that deltas come out equal.
            uint32_t uiCell = (uint32_t)oRandom.iNext(512);
            const double dW = c.bTies ? 1.0 + (n / 2) % 3 : 1 + oRandom.iNext(50);
            if (c.bTies && (n & 1))
                uiCell = 511 - uiCell;
            oPalette.vAddWeightedColor((uiCell >> 6) | ((uiCell >> 3) & 7) << 8 | (uiCell & 7) << 16, dW);
        }
        if (c.bAgain)
        {
            // A second reduction of what is left: neighbours are set, and the count is the cells in use.
            oPalette.vReduceColors(c.iTarget + 10, c.iMethod, c.dWeight);
            oPalette.m_iCandidateCount = 0;
            for (int i = 0; i < 512; i++)
                oPalette.m_iCandidateCount += oPalette.m_aHistogram[i].m_bUsed != 0;
        }
        ReferenceReduction oReference;
        oReference.iMethod = c.iMethod;
        oReference.dExponent = c.dExponent;
        oReference.dWeight = c.dWeight;
        int iCandidates = 0;
        for (int i = 0; i < 512; i++)
        {
            const HistogramEntry &r = oPalette.m_aHistogram[i];
            oReference.aCells[i] = {r.m_bUsed != 0, r.m_dWeight, r.m_dRemovalCost, iIndexOf(oPalette, r.m_pNearest),
                                    iIndexOf(oPalette, r.m_pSecondNearest)};
            iCandidates += r.m_bUsed != 0;
        }
        oReference.vReduce(c.iTarget, oPalette.m_iCandidateCount);
        oPalette.vReduceColors(c.iTarget, c.iMethod, c.dWeight);
        int iDifferent = 0;
        for (int i = 0; i < 512; i++)
        {
            const HistogramEntry &r = oPalette.m_aHistogram[i];
            const ReferenceReduction::Cell &e = oReference.aCells[i];
            iDifferent += (r.m_bUsed != 0) != e.bUsed || !bSameDouble(r.m_dWeight, e.dWeight) ||
                          !bSameDouble(r.m_dRemovalCost, e.dCost) || iIndexOf(oPalette, r.m_pNearest) != e.iNearest ||
                          iIndexOf(oPalette, r.m_pSecondNearest) != e.iSecond;
        }
        EXPECT_EQ(iDifferent, 0);
        EXPECT_GT(iCandidates, c.iTarget);
    }
}

namespace
{

// dGetTotalError written from its rules: each weighted cell of the original histogram against its
// nearest entry (exponent 1, the lowest index on ties, entry 0 when none is below infinity), that delta
// raised to the palette's exponent.
double dReferenceTotalError(const Palette &rPalette, int iMethod, double dWeight)
{
    double dTotal = 0.0;
    for (int i = 0; i < 512; i++)
    {
        const double w = rPalette.m_aOriginalHistogram[i].m_dWeight;
        if (w == 0.0)
            continue;
        const unsigned char aucCell[3] = {(unsigned char)(i >> 6), (unsigned char)((i >> 3) & 7), (unsigned char)(i & 7)};
        int iBest = 0;
        double dBest = HUGE_VAL;
        for (int e = 0; e < rPalette.m_iColorCount; e++)
        {
            const double d = dColorDelta(aucCell, rPalette.m_aColors[e], iMethod, 1.0, 7.0, dWeight);
            if (d < dBest)
            {
                dBest = d;
                iBest = e;
            }
        }
        dTotal += w * dColorDelta(aucCell, rPalette.m_aColors[iBest], iMethod, rPalette.m_dDeltaExponent, 7.0, dWeight);
    }
    return dTotal;
}

void vReferenceHillClimbing(Palette &rPalette, int iMethod, double dWeight)
{
    if (rPalette.m_iColorCount == 0)
        return;
    for (bool bChanged = true; bChanged;)
    {
        bChanged = false;
        double E = dReferenceTotalError(rPalette, iMethod, dWeight);
        for (int e = 0; e < rPalette.m_iColorCount; e++)
            for (int k = 0; k < 3; k++)
            {
                unsigned char &v = rPalette.m_aColors[e][k];
                const unsigned char v0 = v;
                double dMinus = DBL_MAX, dPlus = DBL_MAX;
                if (v0 > 0)
                {
                    v = (unsigned char)(v0 - 1);
                    dMinus = dReferenceTotalError(rPalette, iMethod, dWeight);
                }
                if (v0 <= 6)
                {
                    v = (unsigned char)(v0 + 1);
                    dPlus = dReferenceTotalError(rPalette, iMethod, dWeight);
                }
                v = v0;
                if (E > dPlus || E > dMinus)
                {
                    v = (unsigned char)(dPlus < dMinus ? v0 + 1 : v0 - 1);
                    E = std::min(dPlus, dMinus);
                    bChanged = true;
                }
            }
    }
}

void vReferenceExhaustive(Palette &rPalette, int iMethod, double dWeight)
{
    for (int e = 0; e < rPalette.m_iColorCount; e++)
        for (int k = 0; k < 3; k++)
        {
            double dBest = 0.0;
            int iBest = 0;
            for (int l = 0; l < 8; l++)
            {
                rPalette.m_aColors[e][k] = (unsigned char)l;
                const double E = dReferenceTotalError(rPalette, iMethod, dWeight);
                if (l == 0 || E < dBest)
                {
                    dBest = E;
                    iBest = l;
                }
            }
            rPalette.m_aColors[e][k] = (unsigned char)iBest;
        }
}

} // namespace

// Both refinements move every level exactly as their rules do, for every measure and several exponents.
TEST(PaletteGeneration, RefinementsAsTheRulesGiveThem)
{
    const RefineCase aCases[] = {{0, 1.0, 0.0, 16}, {1, 1.0, 0.0, 16}, {2, 0.5, 0.0, 16}, {3, 1.0, 0.0, 8},
                                 {4, 1.0, 1.7, 4},  {5, 2.0, 0.0, 16}, {3, 0.25, 0.0, 4}, {6, 1.0, 0.0, 5}};
    uint32_t uiSeed = 41;
    for (const RefineCase &c : aCases)
    {
        SCOPED_TRACE("method " + std::to_string(c.iDeltaMethod) + ", exponent " + std::to_string(c.dExponent));
        Palette oPalette;
        vFillHistogram(oPalette, c.iColorCount, c.dExponent, uiSeed++, 100);
        oPalette.vCreatePalette(c.iDeltaMethod, c.dBrightnessWeight);
        Palette oReference = oPalette;
        oPalette.vRefineHillClimbing(c.iDeltaMethod, c.dBrightnessWeight);
        vReferenceHillClimbing(oReference, c.iDeltaMethod, c.dBrightnessWeight);
        EXPECT_EQ(std::memcmp(oPalette.m_aColors, oReference.m_aColors, sizeof oPalette.m_aColors), 0);
        oPalette.vRefineExhaustive(c.iDeltaMethod, c.dBrightnessWeight);
        vReferenceExhaustive(oReference, c.iDeltaMethod, c.dBrightnessWeight);
        EXPECT_EQ(std::memcmp(oPalette.m_aColors, oReference.m_aColors, sizeof oPalette.m_aColors), 0);
        EXPECT_TRUE(bSameDouble(oPalette.dGetTotalError(c.iDeltaMethod, c.dBrightnessWeight),
                                dReferenceTotalError(oReference, c.iDeltaMethod, c.dBrightnessWeight)));
    }
}
