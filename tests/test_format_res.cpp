#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zuv/format_res.h"
#include "zuv/image.h"
#include "zuv/settings.h"
#include "zuv/stats.h"
#include "zuv/yjk.h"

namespace
{

struct TableSetup : public ::testing::Environment
{
    void SetUp() override { vInitYJKTable(); }
};
const ::testing::Environment *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new TableSetup);

typedef ConversionStats (*Writer)(Image *, const ConversionSettings *, FILE *, bool *);

struct Written
{
    std::vector<uint8_t> oBytes;
    ConversionStats oStats;
    bool bWritten;
};

Written oWrite(Writer pWriter, Image *pSource, const ConversionSettings &rSettings)
{
    Written o;
    FILE *pFile = std::tmpfile();
    EXPECT_NE(pFile, nullptr);
    o.bWritten = false;
    o.oStats = pWriter(pSource, &rSettings, pFile, &o.bWritten);
    std::rewind(pFile);
    int c;
    while ((c = std::fgetc(pFile)) != EOF)
        o.oBytes.push_back((uint8_t)c);
    std::fclose(pFile);
    return o;
}

// Custom palette, no dithering: exact palette colours map to their own index.
ConversionSettings oSettings()
{
    ConversionSettings o;
    o.m_iPaletteType = 1;
    o.m_iDitheringMode = 0;
    return o;
}

void vSetColor(Image *p, int x, int y, const unsigned char *pucRGB, unsigned char ucAlpha = 255)
{
    const unsigned char auc[4] = {pucRGB[0], pucRGB[1], pucRGB[2], ucAlpha};
    p->vSetPixel(x, y, auc);
}

// A picture painted with palette indices of a settings record's custom palette.
std::unique_ptr<Image> poIndexed(const ConversionSettings &rSettings, int iWidth, int iHeight,
                                 const std::function<int(int, int)> &fIndex)
{
    std::unique_ptr<Image> p(new Image(iWidth, iHeight, 3, 0, 1.0));
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
            vSetColor(p.get(), x, y, rSettings.m_aCustomPalette[fIndex(x, y)]);
    return p;
}

// The 32-byte pattern of colour c of the tile at (x0, y0), from an index function that covers the outside.
std::vector<uint8_t> oPattern(const std::function<int(int, int)> &fIndex, int x0, int y0, int c)
{
    std::vector<uint8_t> o;
    for (int iHalf = 0; iHalf < 2; iHalf++)
        for (int y = y0; y < y0 + 16; y++)
        {
            int iByte = 0;
            for (int x = x0 + 8 * iHalf; x < x0 + 8 * iHalf + 8; x++)
                iByte = iByte << 1 | (fIndex(x, y) == c);
            o.push_back((uint8_t)iByte);
        }
    return o;
}

int iLevel(int c) { return (c * 7 + 127) / 255; }

// Colours 3 and 7 of the MSX1 palette in an asymmetric shape.
int iTwoColours(int x, int y) { return (x * x + 3 * y) % 7 == 0 || x == 15 || y == 0 ? 7 : 3; }

} // namespace

TEST(FormatSPR, TwoColourTileGivesItsTwoPatterns)
{
    ConversionSettings o = oSettings();
    std::unique_ptr<Image> poSource = poIndexed(o, 16, 16, iTwoColours);
    Written w = oWrite(oWriteImageToSPRFile, poSource.get(), o);
    std::vector<uint8_t> oExpected = oPattern(iTwoColours, 0, 0, 3);
    std::vector<uint8_t> o7 = oPattern(iTwoColours, 0, 0, 7);
    oExpected.insert(oExpected.end(), o7.begin(), o7.end());
    EXPECT_TRUE(w.bWritten);
    EXPECT_EQ(w.oBytes, oExpected);
    // Row 0 is colour 7 throughout; column 15 is colour 7 in every row.
    EXPECT_EQ(w.oBytes[0], 0x00);
    EXPECT_EQ(w.oBytes[32], 0xFF);
    EXPECT_EQ(w.oBytes[32 + 16 + 5] & 1, 1);
    EXPECT_EQ(w.oStats.m_dErrorR + w.oStats.m_dErrorG + w.oStats.m_dErrorB, 0.0);
}

TEST(FormatSPR, EdgeTilesTakeTheOutsideAsOpaqueBlack)
{
    ConversionSettings o = oSettings();
    const unsigned char aColors[5][3] = {{255, 255, 255}, {255, 36, 36}, {0, 0, 0}, {36, 219, 36}, {36, 36, 255}};
    for (int i = 0; i < 16; i++)
        std::memcpy(o.m_aCustomPalette[i], aColors[i < 5 ? i : 4], 3);
    auto fInside = [](int x, int y) { return x == 0 && y == 0 ? 2 : (x == 19 && y == 19 ? 1 : 3); };
    auto fIndex = [&](int x, int y) { return x < 20 && y < 20 ? fInside(x, y) : 2; };
    std::unique_ptr<Image> poSource = poIndexed(o, 20, 20, fInside);
    Written w = oWrite(oWriteImageToSPRFile, poSource.get(), o);

    std::vector<uint8_t> oExpected;
    for (int y0 : {0, 16})
        for (int x0 : {0, 16})
            for (int c : {1, 2, 3})
            {
                std::vector<uint8_t> oOne = oPattern(fIndex, x0, y0, c);
                oExpected.insert(oExpected.end(), oOne.begin(), oOne.end());
            }
    ASSERT_EQ(w.oBytes.size(), 4u * 3u * 32u);
    EXPECT_EQ(w.oBytes, oExpected);
    // Right tile, colour 2 (black): columns 20-23 of the left half and the whole right half are outside.
    EXPECT_EQ(w.oBytes[3 * 32 + 32 + 4], 0x0F);
    EXPECT_EQ(w.oBytes[3 * 32 + 32 + 16 + 4], 0xFF);
}

TEST(FormatSPR, TransparentPixelsSetNoBitsAndNoColour)
{
    ConversionSettings o = oSettings();
    Image oSource(16, 16, 4, 0, 1.0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            vSetColor(&oSource, x, y, o.m_aCustomPalette[x == 9 && y == 4 ? 3 : 7], x == 9 && y == 4 ? 255 : 0);
    Written w = oWrite(oWriteImageToSPRFile, &oSource, o);
    ASSERT_EQ(w.oBytes.size(), 32u);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(w.oBytes[i], i == 16 + 4 ? 0x40 : 0) << i;
}

TEST(FormatSPR, PaletteSizeIsKeptWithinTheSixteenEntries)
{
    ConversionSettings o = oSettings();
    std::unique_ptr<Image> poSource = poIndexed(o, 16, 16, iTwoColours);
    struct Case
    {
        int iSize;
        size_t uiBytes;
    };
    for (const Case &c : {Case{-3, 0}, Case{0, 0}, Case{1, 0}, Case{4, 32}, Case{7, 32}, Case{8, 64}, Case{16, 64},
                          Case{17, 64}, Case{1000, 64}})
    {
        o.m_iResourcePaletteSize = c.iSize;
        Written w = oWrite(oWriteImageToSPRFile, poSource.get(), o);
        EXPECT_EQ(w.oBytes.size(), c.uiBytes) << c.iSize;
        EXPECT_TRUE(w.bWritten) << c.iSize;
    }
}

TEST(FormatSPR, NullFileAndFailedWrite)
{
    ConversionSettings o;
    std::unique_ptr<Image> poSource = poIndexed(oSettings(), 20, 9, iTwoColours);
    bool bWritten = true;
    oWriteImageToSPRFile(poSource.get(), &o, nullptr, &bWritten);
    EXPECT_FALSE(bWritten); // nothing was written
    FILE *pFull = std::fopen("/dev/full", "wb");
    if (pFull == nullptr)
        GTEST_SKIP() << "no /dev/full";
    bWritten = true;
    oWriteImageToSPRFile(poSource.get(), &o, pFull, &bWritten);
    std::fclose(pFull);
    EXPECT_FALSE(bWritten);
}

TEST(FormatRES, HeaderAndPayloadLengthPerMode)
{
    struct Case
    {
        int iMode, bWritePalette, iPaletteSize, iWidth, iHeight;
        int iFirstByte;
        size_t uiPaletteWords, uiPayload;
    };
    const Case aCases[] = {
        {0, 1, 16, 5, 3, 0x90, 16, 8}, {0, 0, 16, 5, 3, 0x10, 0, 8}, {0, 1, 4, 5, 3, 0x84, 4, 4},
        {0, 1, 2, 5, 3, 0x82, 2, 2},   {0, 0, 8, 5, 3, 0x08, 0, 6},  {0, 1, 1, 5, 3, 0x81, 1, 0},
        {0, 1, 0, 5, 3, 0x81, 1, 0},   {0, 1, -7, 5, 3, 0x81, 1, 0}, {0, 1, 40, 5, 3, 0x90, 16, 8},
        {1, 1, 16, 5, 3, 0x00, 0, 15}, {1, 0, 4, 7, 2, 0x00, 0, 14}, {2, 1, 16, 5, 3, 0x00, 0, 24},
        {2, 1, 16, 8, 2, 0x00, 0, 16}, {2, 0, 16, 1, 1, 0x00, 0, 4},
        // Five colours take as many bits as eight.
        {0, 0, 5, 5, 3, 0x05, 0, 6},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.iMode << " size " << c.iPaletteSize << " palette "
                                        << c.bWritePalette << " " << c.iWidth << "x" << c.iHeight);
        ConversionSettings o = oSettings();
        o.m_iResourceMode = c.iMode;
        o.m_bResourceWritePalette = (unsigned char)c.bWritePalette;
        o.m_iResourcePaletteSize = c.iPaletteSize;
        std::unique_ptr<Image> poSource =
            poIndexed(o, c.iWidth, c.iHeight, [](int x, int y) { return (x + 2 * y) % 4; });
        Written w = oWrite(oWriteImageToRESFile, poSource.get(), o);
        EXPECT_TRUE(w.bWritten);
        ASSERT_EQ(w.oBytes.size(), 5 + 2 * c.uiPaletteWords + c.uiPayload);
        EXPECT_EQ(w.oBytes[0], c.iFirstByte);
        EXPECT_EQ(w.oBytes[1] | w.oBytes[2] << 8, c.iWidth);
        EXPECT_EQ(w.oBytes[3] | w.oBytes[4] << 8, c.iHeight);
        for (size_t i = 0; i < c.uiPaletteWords; i++)
        {
            const unsigned char *puc = o.m_aCustomPalette[i];
            const int iWord = iLevel(puc[1]) << 8 | iLevel(puc[0]) << 4 | iLevel(puc[2]);
            EXPECT_EQ(w.oBytes[5 + 2 * i] | w.oBytes[6 + 2 * i] << 8, iWord) << i;
        }
    }
}

TEST(FormatRES, PaletteBitmapAndScreen8Bytes)
{
    ConversionSettings o = oSettings();
    o.m_bResourceWritePalette = 0;
    auto fIndex = [](int x, int) { return x == 0 ? 15 : (x == 1 ? 2 : 9); };
    std::unique_ptr<Image> poSource = poIndexed(o, 3, 1, fIndex);
    Written w = oWrite(oWriteImageToRESFile, poSource.get(), o);
    EXPECT_EQ(w.oBytes, (std::vector<uint8_t>{0x10, 3, 0, 1, 0, 0xF2, 0x90}));

    o.m_iResourceMode = 1;
    w = oWrite(oWriteImageToRESFile, poSource.get(), o);
    // White, then MSX1 colour 2 (73, 182, 73): G3 5, R3 2, B2 1; then colour 9 (255, 146, 109): 4, 7, 1.
    EXPECT_EQ(w.oBytes, (std::vector<uint8_t>{0, 3, 0, 1, 0, 0xFF, 5 << 5 | 2 << 2 | 1, 4 << 5 | 7 << 2 | 1}));
}

TEST(FormatRES, CustomSizeGoesIntoTheHeader)
{
    ConversionSettings o = oSettings();
    o.m_iResourceMode = 1;
    o.m_iOutputSizeType = 0;
    o.m_iOutputWidth = 100;
    o.m_iOutputHeight = 50;
    std::unique_ptr<Image> poSource = poIndexed(o, 31, 17, iTwoColours);
    Written w = oWrite(oWriteImageToRESFile, poSource.get(), o);
    ASSERT_EQ(w.oBytes.size(), 5u + 100u * 50u);
    EXPECT_EQ(w.oBytes[1] | w.oBytes[2] << 8, 100);
    EXPECT_EQ(w.oBytes[3] | w.oBytes[4] << 8, 50);
}

TEST(FormatRES, SizesTheHeaderCannotHoldAreReported)
{
    struct Case
    {
        int iSizeType, iWidth, iHeight, iSourceWidth;
    };
    for (const Case &c : {Case{0, 70000, 10, 4}, Case{0, 10, -5, 4}, Case{1, 0, 0, 65536}})
    {
        ConversionSettings o = oSettings();
        o.m_iResourceMode = 1;
        o.m_iOutputSizeType = c.iSizeType;
        o.m_iOutputWidth = c.iWidth;
        o.m_iOutputHeight = c.iHeight;
        Image oSource(c.iSourceWidth, 1, 3, 0, 1.0);
        testing::internal::CaptureStderr();
        Written w = oWrite(oWriteImageToRESFile, &oSource, o);
        const std::string oError = testing::internal::GetCapturedStderr();
        EXPECT_NE(oError.find("does not fit in the header"), std::string::npos) << oError;
        EXPECT_TRUE(w.oBytes.empty());
        EXPECT_FALSE(w.bWritten);
    }
}

TEST(FormatRES, UnknownModeNullFileAndFailedWrite)
{
    ConversionSettings o = oSettings();
    std::unique_ptr<Image> poSource = poIndexed(o, 8, 4, iTwoColours);
    for (int iMode : {3, -1})
    {
        o.m_iResourceMode = iMode;
        Written w = oWrite(oWriteImageToRESFile, poSource.get(), o);
        EXPECT_TRUE(w.oBytes.empty());
        EXPECT_FALSE(w.bWritten);
        EXPECT_EQ(w.oStats.m_dErrorR + w.oStats.m_dErrorG + w.oStats.m_dErrorB, 0.0);
    }

    o.m_iResourceMode = 2;
    bool bWritten = true;
    ConversionStats oStats = oWriteImageToRESFile(poSource.get(), &o, nullptr, &bWritten);
    EXPECT_FALSE(bWritten); // nothing was written
    EXPECT_EQ(oStats.m_dErrorR + oStats.m_dErrorG + oStats.m_dErrorB, 0.0);

    Written w = oWrite(oWriteImageToRESFile, poSource.get(), o);
    EXPECT_TRUE(w.bWritten);
    EXPECT_GT(w.oStats.m_dErrorR + w.oStats.m_dErrorG + w.oStats.m_dErrorB, 0.0);

    FILE *pFull = std::fopen("/dev/full", "wb");
    if (pFull == nullptr)
        GTEST_SKIP() << "no /dev/full";
    bWritten = true;
    oWriteImageToRESFile(poSource.get(), &o, pFull, &bWritten);
    std::fclose(pFull);
    EXPECT_FALSE(bWritten);
}

TEST(FormatRES, AutoPaletteWritesTheGeneratedWordsHeaviestFirst)
{
    ConversionSettings o = oSettings();
    o.m_iPaletteType = 0;
    // MSX1 colours 9 (8 pixels), 4 (4 pixels), 12 (2 pixels) and 15 (1 pixel).
    auto fIndex = [](int x, int y) {
        const int i = y * 5 + x;
        return i < 8 ? 9 : (i < 12 ? 4 : (i < 14 ? 12 : 15));
    };
    std::unique_ptr<Image> poSource = poIndexed(o, 5, 3, fIndex);
    Written w = oWrite(oWriteImageToRESFile, poSource.get(), o);
    ASSERT_EQ(w.oBytes.size(), 5u + 32u + 8u);
    const int aiOrder[16] = {9, 4, 12, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    for (int i = 0; i < 16; i++)
    {
        const unsigned char *puc = o.m_aCustomPalette[aiOrder[i]];
        const int iWord = iLevel(puc[1]) << 8 | iLevel(puc[0]) << 4 | iLevel(puc[2]);
        EXPECT_EQ(w.oBytes[5 + 2 * i] | w.oBytes[6 + 2 * i] << 8, iWord) << i;
    }
    // Indices into the generated palette: 0 0 0 0 0 0 0 0 1 1 1 1 2 2 3, then a 0 nibble.
    EXPECT_EQ(std::vector<uint8_t>(w.oBytes.begin() + 37, w.oBytes.end()),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x11, 0x11, 0x22, 0x30}));
    EXPECT_EQ(w.oStats.m_dErrorR + w.oStats.m_dErrorG + w.oStats.m_dErrorB, 0.0);
}
