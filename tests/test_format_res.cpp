/*
 * Checks the SPR and RES writers byte for byte. Each test paints a source picture, runs a writer
 * into a temporary file through oWrite, reads the bytes back and compares them with an expectation
 * built here from the picture. SPR output is one 32-byte pattern, built as oPattern builds it, per
 * occurring palette index from 1 upward, for each 16x16 tile in row-major order. RES output is a
 * five-byte header (flag byte, then little-endian width and height), optional two-byte palette
 * words, and a payload whose form depends on the resource mode. The last RES test rebuilds that
 * output from the library's own fit, dithering, palette and encoder calls under the same settings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "streambytes.h"
#include "zuv/bitstream.h"
#include "zuv/colordelta.h"
#include "zuv/encode_bitmap.h"
#include "zuv/encode_yjk.h"
#include "zuv/format_res.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/stats.h"
#include "zuv/yjk.h"

namespace
{

// A gtest global environment whose SetUp calls vInitYJKTable once, before the first test, so the
// table is built before any writer or encoder runs.
struct TableSetup : public ::testing::Environment
{
    void SetUp() override { vInitYJKTable(); }
};
// Registering during static initialisation hands the environment to gtest; the pointer is kept
// only so the call has a place to run from.
const ::testing::Environment *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new TableSetup);

// The signature shared by oWriteImageToSPRFile and oWriteImageToRESFile: the source, the settings,
// an open file or null, and an out flag the writer sets to tell whether the file was written.
typedef ConversionStats (*Writer)(Image *, const ConversionSettings *, FILE *, bool *);

// What one writer call leaves behind: the file's bytes, the returned error statistics and the
// writer's success flag.
struct Written
{
    std::vector<uint8_t> oBytes;
    ConversionStats oStats;
    bool bWritten;
};

// Runs a writer against a fresh tmpfile and collects the result. bWritten starts false, so a
// writer that never touches the flag reads as a failure. Closing the tmpfile also removes it.
Written oWrite(Writer pWriter, Image *pSource, const ConversionSettings &rSettings)
{
    Written o;
    FILE *pFile = std::tmpfile();
    EXPECT_NE(pFile, nullptr);
    o.bWritten = false;
    o.oStats = pWriter(pSource, &rSettings, pFile, &o.bWritten);
    // The bytes are read only after the writer returns, so an early give-up shows as an empty
    // vector.
    o.oBytes = oStreamBytes(pFile);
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
    // The picture has three channels and a pixel aspect of 1.0. fIndex must return 0 to 15,
    // because it indexes the sixteen-entry custom palette directly.
    std::unique_ptr<Image> p(new Image(iWidth, iHeight, 3, 0, 1.0));
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
            vSetColor(p.get(), x, y, rSettings.m_aCustomPalette[fIndex(x, y)]);
    return p;
}

// The 32-byte pattern of colour c of the tile at (x0, y0), from an index function that covers the outside.
std::vector<uint8_t> oPattern(const std::function<int(int, int)> &fIndex, int x0, int y0, int c)
{
    // Bytes 0-15 hold the left eight columns of rows y0 to y0+15, and bytes 16-31 hold the right
    // eight columns. Within a byte the leftmost column is the top bit, so a row whose only match
    // is at x0+15 gives 0x01 in the second half.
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

// Rounds an 8-bit channel to the nearest of eight levels: 255 gives 1912/255 = 7, 146 gives
// 1149/255 = 4 and 36 gives 379/255 = 1.
int iLevel(int c) { return (c * 7 + 127) / 255; }

// Colours 3 and 7 of the MSX1 palette in an asymmetric shape.
int iTwoColours(int x, int y) { return (x * x + 3 * y) % 7 == 0 || x == 15 || y == 0 ? 7 : 3; }

} // namespace

TEST(FormatSPR, TwoColourTileGivesItsTwoPatterns)
{
    ConversionSettings o = oSettings();
    std::unique_ptr<Image> poSource = poIndexed(o, 16, 16, iTwoColours);
    Written w = oWrite(oWriteImageToSPRFile, poSource.get(), o);
    // Patterns come in ascending index order, so colour 3's 32 bytes precede colour 7's.
    std::vector<uint8_t> oExpected = oPattern(iTwoColours, 0, 0, 3);
    std::vector<uint8_t> o7 = oPattern(iTwoColours, 0, 0, 7);
    oExpected.insert(oExpected.end(), o7.begin(), o7.end());
    EXPECT_TRUE(w.bWritten);
    EXPECT_EQ(w.oBytes, oExpected);
    // Row 0 is colour 7 throughout; column 15 is colour 7 in every row.
    EXPECT_EQ(w.oBytes[0], 0x00);
    // Byte 32 starts colour 7's pattern. Its row 0, left half, is all colour 7, hence 0xFF.
    EXPECT_EQ(w.oBytes[32], 0xFF);
    // Offset 32 + 16 + 5 is colour 7, right half, row 5; its low bit is column 15.
    EXPECT_EQ(w.oBytes[32 + 16 + 5] & 1, 1);
    // Every pixel is an exact palette colour and dithering is off, so the summed error must be
    // exactly zero.
    EXPECT_EQ(w.oStats.m_dErrorR + w.oStats.m_dErrorG + w.oStats.m_dErrorB, 0.0);
}

TEST(FormatSPR, EdgeTilesTakeTheOutsideAsOpaqueBlack)
{
    ConversionSettings o = oSettings();
    const unsigned char aColors[5][3] = {{255, 255, 255}, {255, 36, 36}, {0, 0, 0}, {36, 219, 36}, {36, 36, 255}};
    for (int i = 0; i < 16; i++)
        std::memcpy(o.m_aCustomPalette[i], aColors[i < 5 ? i : 4], 3);
    // Index 2 sits at the top-left pixel, 1 at the bottom-right one and 3 everywhere else, so
    // indices 1, 2 and 3 all occur inside the picture.
    auto fInside = [](int x, int y) { return x == 0 && y == 0 ? 2 : (x == 19 && y == 19 ? 1 : 3); };
    // The expectation treats everything past column 19 or row 19 as index 2, which is black in
    // this palette.
    auto fIndex = [&](int x, int y) { return x < 20 && y < 20 ? fInside(x, y) : 2; };
    std::unique_ptr<Image> poSource = poIndexed(o, 20, 20, fInside);
    Written w = oWrite(oWriteImageToSPRFile, poSource.get(), o);

    std::vector<uint8_t> oExpected;
    // Tiles go row by row, and each tile writes all three colours even where a colour has no pixel
    // in it. Tile (0, 0), for instance, holds no colour 1 and gets an all-zero pattern for it.
    for (int y0 : {0, 16})
        for (int x0 : {0, 16})
            for (int c : {1, 2, 3})
            {
                std::vector<uint8_t> oOne = oPattern(fIndex, x0, y0, c);
                oExpected.insert(oExpected.end(), oOne.begin(), oOne.end());
            }
    // 4 tiles times 3 colours times 32 bytes gives 384.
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
    // A single colour occurs, so the output is one 32-byte pattern.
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
    // Only indices below the size are written. Sizes of 1 or less give no pattern, 4 to 7 keep
    // colour 3 (32 bytes), and 8 and up keep both colours (64). Sizes past 16 behave as 16. Every
    // case, even an empty one, must still report a successful write.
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
    // Default settings are used here; the picture still takes its colours from the custom palette
    // of oSettings.
    ConversionSettings o;
    std::unique_ptr<Image> poSource = poIndexed(oSettings(), 20, 9, iTwoColours);
    bool bWritten = true;
    oWriteImageToSPRFile(poSource.get(), &o, nullptr, &bWritten);
    EXPECT_FALSE(bWritten); // nothing was written
    // /dev/full opens but fails every write for lack of space, so the writer must report failure.
    // Where the device is absent, the rest of the test is skipped.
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
    // In mode 0 the first byte is the palette size, plus 0x80 when palette words follow. The 15
    // pixels of a 5x3 picture pack at 4, 3, 2, 1 or 0 bits each into 8, 6, 4, 2 or 0 bytes, and
    // five colours take 3 bits, as eight do. Sizes below 1 act as 1 and sizes above 16 as 16. Mode
    // 1 gives a byte per pixel (15 and 14 bytes). Mode 2 gives 24 bytes for 5x3, 16 for 8x2 and 4
    // for 1x1, as if the width were rounded up to a multiple of four. Neither of these modes
    // writes palette words.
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
        // The file is the header, then two bytes per palette word, then the payload.
        ASSERT_EQ(w.oBytes.size(), 5 + 2 * c.uiPaletteWords + c.uiPayload);
        EXPECT_EQ(w.oBytes[0], c.iFirstByte);
        EXPECT_EQ(w.oBytes[1] | w.oBytes[2] << 8, c.iWidth);
        EXPECT_EQ(w.oBytes[3] | w.oBytes[4] << 8, c.iHeight);
        for (size_t i = 0; i < c.uiPaletteWords; i++)
        {
            const unsigned char *puc = o.m_aCustomPalette[i];
            // A palette word is green level << 8 | red << 4 | blue, stored low byte first, so the
            // first byte holds red and blue and the second holds green.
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
    // Indices 15, 2 and 9 pack two to a byte, high nibble first, and the odd last pixel leaves a
    // zero low nibble: 0xF2 0x90. The 0x10 header byte is size 16 without the palette flag.
    EXPECT_EQ(w.oBytes, (std::vector<uint8_t>{0x10, 3, 0, 1, 0, 0xF2, 0x90}));

    o.m_iResourceMode = 1;
    // The same picture in mode 1 gives a first byte of 0, then one G3R3B2 byte per pixel.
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
    // With the custom size type, the header carries 100x50 rather than the source's 31x17, and the
    // payload holds one byte for each of the 5000 pixels.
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
    // A width over 65535, a negative height, and a source 65536 wide used at its own size. None of
    // these fits two header bytes, so the writer must say so on stderr and write nothing.
    for (const Case &c : {Case{0, 70000, 10, 4}, Case{0, 10, -5, 4}, Case{1, 0, 0, 65536}})
    {
        ConversionSettings o = oSettings();
        o.m_iResourceMode = 1;
        o.m_iOutputSizeType = c.iSizeType;
        o.m_iOutputWidth = c.iWidth;
        o.m_iOutputHeight = c.iHeight;
        Image oSource(c.iSourceWidth, 1, 3, 0, 1.0);
        // Stderr is captured around the writer call alone, so the message search sees only its
        // output.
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
    // Modes outside 0 to 2 write nothing, report failure and leave the statistics at zero.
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
    // With no file, the writer reports failure and returns zero statistics.
    ConversionStats oStats = oWriteImageToRESFile(poSource.get(), &o, nullptr, &bWritten);
    EXPECT_FALSE(bWritten); // nothing was written
    EXPECT_EQ(oStats.m_dErrorR + oStats.m_dErrorG + oStats.m_dErrorB, 0.0);

    Written w = oWrite(oWriteImageToRESFile, poSource.get(), o);
    EXPECT_TRUE(w.bWritten);
    // The test needs mode 2 to leave some error on these colours, which sets a real write apart
    // from the null-file call's zero.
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
    // Palette type 0 generates the palette from the picture instead of using the custom one,
    // although the picture is still painted from custom-palette entries.
    o.m_iPaletteType = 0;
    // MSX1 colours 9 (8 pixels), 4 (4 pixels), 12 (2 pixels) and 15 (1 pixel).
    auto fIndex = [](int x, int y) {
        const int i = y * 5 + x;
        return i < 8 ? 9 : (i < 12 ? 4 : (i < 14 ? 12 : 15));
    };
    std::unique_ptr<Image> poSource = poIndexed(o, 5, 3, fIndex);
    Written w = oWrite(oWriteImageToRESFile, poSource.get(), o);
    // 16 palette words take 32 bytes, and 15 four-bit indices take 8 bytes.
    ASSERT_EQ(w.oBytes.size(), 5u + 32u + 8u);
    // The generated words follow pixel count, 9 with 8 pixels before 4, 12 and 15, and the twelve
    // unused entries repeat colour 15's word.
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

// ---- Content against the encoders, with settings away from their defaults ----------------------

namespace
{

// Gradients and a hard edge in an odd size, pixels a little wider than high; some pixels transparent.
std::unique_ptr<Image> poVaried(int iWidth, int iHeight, int iTexelSize)
{
    // The pixel aspect is 1.2, and the texel size comes from the caller (4 at every call here).
    std::unique_ptr<Image> p(new Image(iWidth, iHeight, iTexelSize, 0, 1.2));
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            // Red rises across the picture, green falls down the rows, blue switches formula at
            // mid-width, and alpha is 0 where (x*7 + y) % 11 == 0, for example at (0, 0) and (1,
            // 4).
            const unsigned char auc[4] = {(unsigned char)(x * 255 / iWidth), (unsigned char)(255 - y * 9),
                                          (unsigned char)(x < iWidth / 2 ? 40 + 5 * y : 230 - 3 * x),
                                          (unsigned char)((x * 7 + y) % 11 == 0 ? 0 : 255)};
            p->vSetPixel(x, y, auc);
        }
    return p;
}

// One settings combination for the encoder comparison. oResourceSettings copies its fields into a
// settings record, and oReferenceResource reads them again to build the expectation.
struct ResourceRow
{
    const char *pcName;
    int iMode;
    int iDeltaMethod, iRGB2YJKMethod;
    double dPaletteExponent, dYJKExponent, dWeight;
    int iPaletteType, iPaletteSize;
    bool bWritePalette;
    int iSizeType, iWidth, iHeight; // size type 0 custom, 1 the source's own size
    int iFitMode, iResizeFilter, iAspectType;
    int iDitheringMode;
    double dDiffusion, dBayerFactor, dBayerLow, dBayerHigh;
};

// The Tuk9918 rows are small: a delta method passed as the YJK method would be Brute force.
const ResourceRow g_aResourceRows[] = {
    {"bitmap, Oklab, auto palette", 0, 5, 1, 0.7, 1.0, 1.5, 0, 16, true, 0, 48, 30, 2, 3, 0, 1, 0.6, 0.1, 0, 1},
    {"bitmap, Tuk9918, 4 colours", 0, 4, 1, 1.3, 1.0, 2.2, 0, 4, false, 1, 0, 0, 1, 0, 4, 3, 0.8, 0.25, 0.1, 0.9},
    {"bitmap, LAB, custom palette", 0, 2, 1, 0.9, 1.0, 1.0, 1, 8, true, 0, 33, 21, 5, 4, 0, 1, 0.35, 0.1, 0, 1},
    {"Screen 8, LAB", 1, 2, 1, 1.0, 1.0, 1.0, 0, 16, true, 0, 40, 20, 5, 2, 0, 1, 0.45, 0.1, 0, 1},
    {"Screen 8, CIEDE2000, Bayer", 1, 3, 1, 1.0, 1.0, 1.0, 0, 16, true, 1, 0, 0, 1, 0, 0, 2, 0.8, 0.3, 0.2, 0.8},
    {"YJK, Oklab, gradient descent", 2, 5, 2, 1.0, 0.75, 1.8, 0, 16, true, 0, 44, 25, 2, 3, 0, 1, 0.55, 0.1, 0, 1},
    {"YJK, Tuk9918, area search", 2, 4, 3, 1.0, 1.4, 2.5, 0, 16, true, 0, 8, 6, 5, 1, 4, 1, 0.7, 0.1, 0, 1},
};

// Copies a row into a settings record. Everything not listed, the custom palette included, keeps
// its default until the test overwrites it.
ConversionSettings oResourceSettings(const ResourceRow &r)
{
    ConversionSettings o;
    o.m_iConversionType = 7;
    o.m_iResourceMode = r.iMode;
    o.m_iDeltaMethod = r.iDeltaMethod;
    o.m_iRGB2YJKMethod = r.iRGB2YJKMethod;
    o.m_dPaletteDetailsEnhancement = r.dPaletteExponent;
    o.m_dYJKDetailsEnhancement = r.dYJKExponent;
    o.m_dBrightnessWeight = r.dWeight;
    o.m_iPaletteType = r.iPaletteType;
    o.m_iResourcePaletteSize = r.iPaletteSize;
    o.m_bResourceWritePalette = r.bWritePalette;
    o.m_iOutputSizeType = r.iSizeType;
    o.m_iOutputWidth = r.iWidth;
    o.m_iOutputHeight = r.iHeight;
    o.m_iFitMode = r.iFitMode;
    o.m_iResizeFilter = r.iResizeFilter;
    o.m_iOutputAspectRatioType = r.iAspectType;
    o.m_iDitheringMode = r.iDitheringMode;
    o.m_dErrorDiffusionFactor = r.dDiffusion;
    o.m_dBayerFactor = r.dBayerFactor;
    o.m_dBayerLowThreshold = r.dBayerLow;
    o.m_dBayerHighThreshold = r.dBayerHigh;
    return o;
}

// The resource as it is meant to be made, with the row's values as the arguments: the fit (aspect of
// the source for Auto, 1.0 for "1:1"), ordered dithering, palette, header and the mode's encoder.
Written oReferenceResource(const Image *pSource, const ConversionSettings &rCustom, const ResourceRow &r)
{
    // Works on a clone, so the caller's source is handed unchanged to the writer afterwards.
    std::unique_ptr<Image> pCopy(pSource->poClone());
    // Size type 0 takes the row's size; any other type takes the source's own size.
    const int iWidth = r.iSizeType == 0 ? r.iWidth : pSource->m_iWidth;
    const int iHeight = r.iSizeType == 0 ? r.iHeight : pSource->m_iHeight;
    FitRect oRect;
    pCopy->vFit(iWidth, iHeight, r.iFitMode, r.iResizeFilter, oRect,
                r.iAspectType == 4 ? 1.0 : pSource->m_dPixelAspectRatio, 0, 0);
    pCopy->vSetOrderedDithering(r.iDitheringMode, r.dBayerFactor, r.dBayerLow, r.dBayerHigh);
    // The error diffusion factor is passed only for dithering mode 1; every other mode gets 0.
    const double d = r.iDitheringMode == 1 ? r.dDiffusion : 0.0;

    Written o;
    o.bWritten = true;
    // The flag byte is non-zero only in mode 0, where it is the palette size plus 0x80 when
    // palette words follow. Width and height follow low byte first, so 48 gives 0x30 0x00.
    o.oBytes = {(uint8_t)(r.iMode == 0 ? r.iPaletteSize | (r.bWritePalette ? 0x80 : 0) : 0), (uint8_t)iWidth,
                (uint8_t)(iWidth >> 8), (uint8_t)iHeight, (uint8_t)(iHeight >> 8)};
    Palette oPalette(rCustom.m_aCustomPalette);
    ByteBuffer oBuffer;
    if (r.iMode == 0)
    {
        // Only palette type 0 replaces the custom entries, with a palette generated at the
        // resource size.
        if (r.iPaletteType == 0)
            oPalette.vGeneratePalette(pCopy.get(), r.iPaletteSize, nullptr, r.iDeltaMethod, r.dPaletteExponent,
                                      r.dWeight);
        oPalette.vSetSize(r.iPaletteSize);
        // Each entry takes two bytes, red and blue levels first, then green, matching the word
        // layout checked in HeaderAndPayloadLengthPerMode.
        for (int i = 0; r.bWritePalette && i < r.iPaletteSize; i++)
        {
            const unsigned char *puc = oPalette.m_aColors[i];
            o.oBytes.push_back((uint8_t)(iLevel(puc[0]) << 4 | iLevel(puc[2])));
            o.oBytes.push_back((uint8_t)iLevel(puc[1]));
        }
        o.oStats = oConvertToPaletteBitmap(pCopy.get(), &oPalette, &oBuffer, nullptr, 0, d, r.dWeight, nullptr,
                                           r.iDeltaMethod);
    }
    else if (r.iMode == 1)
        o.oStats = oConvertToScreen8(pCopy.get(), &oBuffer, nullptr, 0, nullptr, d, r.iDeltaMethod);
    else
        o.oStats = oConvertToScreen12(pCopy.get(), &oBuffer, nullptr, 0, r.iRGB2YJKMethod, d, r.dYJKExponent,
                                      r.dWeight, nullptr, r.iDeltaMethod);
    // The encoder's buffer becomes the payload, placed straight after the header and any palette
    // words.
    o.oBytes.insert(o.oBytes.end(), oBuffer.m_pData, oBuffer.m_pData + oBuffer.m_iLength);
    oBuffer.vResize(0);
    pCopy->vSetOrderedDithering(0, 0, 0, 0);
    return o;
}

} // namespace

TEST(FormatRES, EveryModeWritesWhatItsEncoderGivesForTheSettings)
{
    for (const ResourceRow &r : g_aResourceRows)
    {
        SCOPED_TRACE(r.pcName);
        // Custom-size rows draw from a 29x19 source and the others from a 36x14 one.
        std::unique_ptr<Image> pSource = poVaried(r.iSizeType == 0 ? 29 : 36, r.iSizeType == 0 ? 19 : 14, 4);
        ConversionSettings o = oResourceSettings(r);
        // A custom palette whose order differs from every built-in one.
        for (int i = 0; i < 16; i++)
            for (int c = 0; c < 3; c++)
                o.m_aCustomPalette[i][c] = (unsigned char)((((i * 5 + c * 3) % 8) * 255 + 3) / 7);
        const Written oExpected = oReferenceResource(pSource.get(), o, r);
        const Written w = oWrite(oWriteImageToRESFile, pSource.get(), o);
        EXPECT_TRUE(w.bWritten);
        EXPECT_EQ(w.oBytes.size(), oExpected.oBytes.size());
        // The writer must match the reference exactly, in its bytes and in each error channel.
        EXPECT_TRUE(w.oBytes == oExpected.oBytes);
        EXPECT_EQ(w.oStats.m_dErrorR, oExpected.oStats.m_dErrorR);
        EXPECT_EQ(w.oStats.m_dErrorG, oExpected.oStats.m_dErrorG);
        EXPECT_EQ(w.oStats.m_dErrorB, oExpected.oStats.m_dErrorB);
        // Each row must also leave some error, so an empty conversion on both sides cannot pass.
        EXPECT_GT(w.oStats.m_dErrorR + w.oStats.m_dErrorG + w.oStats.m_dErrorB, 0.0);
    }
}

// SPR with a generated palette and a measure other than RGB: the patterns against the palette that
// generation gives and a nearest search over its 16 entries; outside the picture is opaque black.
TEST(FormatSPR, PatternsFollowTheGeneratedPaletteAndTheMeasure)
{
    // Each case pairs a measure with an exponent, a weight and a resource size; sizes 8 and 5 drop
    // the higher indices from the patterns.
    const struct
    {
        int iDeltaMethod;
        double dPaletteExponent, dWeight;
        int iPaletteSize;
    } aCases[] = {{DELTA_LAB, 0.6, 1.0, 16}, {DELTA_TUK9918, 1.4, 2.5, 8}, {DELTA_OKLAB, 1.0, 1.0, 5}};
    std::unique_ptr<Image> pSource = poVaried(21, 35, 4);
    for (const auto &c : aCases)
    {
        SCOPED_TRACE("method " + std::to_string(c.iDeltaMethod) + ", size " + std::to_string(c.iPaletteSize));
        ConversionSettings o;
        o.m_iConversionType = 4;
        o.m_iPaletteType = 0;
        o.m_iDeltaMethod = c.iDeltaMethod;
        o.m_dPaletteDetailsEnhancement = c.dPaletteExponent;
        o.m_dBrightnessWeight = c.dWeight;
        o.m_iResourcePaletteSize = c.iPaletteSize;

        Palette oPalette;
        // The reference palette is always generated with 16 entries; the resource size only limits
        // which indices get patterns.
        oPalette.vGeneratePalette(pSource.get(), 16, nullptr, c.iDeltaMethod, c.dPaletteExponent, c.dWeight);
        oPalette.vSetSize(16);
        // Finds the nearest of all 16 entries by dColorDelta. Ties go to the lower index, because
        // only a strictly smaller distance replaces the best. A pixel value holds red in the low
        // byte, then green and blue, with alpha in the top byte.
        auto iNearest = [&](uint32_t ui) {
            const unsigned char auc[3] = {(unsigned char)ui, (unsigned char)(ui >> 8), (unsigned char)(ui >> 16)};
            int iBest = 0;
            double dBest = 0.0;
            for (int i = 0; i < 16; i++)
            {
                const double d = dColorDelta(auc, oPalette.m_aColors[i], c.iDeltaMethod, 1.0, 255.0, c.dWeight);
                if (i == 0 || d < dBest)
                {
                    dBest = d;
                    iBest = i;
                }
            }
            return iBest;
        };
        // Outside pixels count as the entry nearest to opaque black, which need not be index 0.
        const int iBlack = iNearest(0xFF000000u);
        auto fIndex = [&](int x, int y) {
            if (x >= pSource->m_iWidth || y >= pSource->m_iHeight)
                return iBlack;
            const uint32_t ui = pSource->uiGetPixel(x, y);
            // Alpha 0 gives -1, which equals no index, so transparent pixels set no bit.
            return (ui >> 24) == 0 ? -1 : iNearest(ui);
        };
        // Only pixels inside the picture decide which indices occur. The outside black adds a
        // pattern only if its index also occurs inside.
        bool abOccurs[16] = {};
        for (int y = 0; y < pSource->m_iHeight; y++)
            for (int x = 0; x < pSource->m_iWidth; x++)
                if (fIndex(x, y) >= 0)
                    abOccurs[fIndex(x, y)] = true;
        std::vector<uint8_t> oExpected;
        int iColours = 0;
        // Tile order is row-major, and each tile gets a pattern for every occurring index from 1
        // up to the resource size minus one.
        for (int y0 = 0; y0 < pSource->m_iHeight; y0 += 16)
            for (int x0 = 0; x0 < pSource->m_iWidth; x0 += 16)
                for (int i = 1; i < c.iPaletteSize; i++)
                    if (abOccurs[i])
                    {
                        const std::vector<uint8_t> oOne = oPattern(fIndex, x0, y0, i);
                        oExpected.insert(oExpected.end(), oOne.begin(), oOne.end());
                        iColours++;
                    }
        // More than six patterns are required in all, so the comparison covers several tiles and
        // colours rather than a nearly empty file.
        EXPECT_GT(iColours, 6);
        Written w = oWrite(oWriteImageToSPRFile, pSource.get(), o);
        EXPECT_TRUE(w.bWritten);
        EXPECT_EQ(w.oBytes.size(), oExpected.size());
        EXPECT_TRUE(w.oBytes == oExpected);
    }
}
