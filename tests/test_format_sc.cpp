/*
 * Tests the SC and SR screen-dump writers and readers end to end. Each test converts one small
 * synthetic picture through oWriteImageToSCFile or oWriteImageToSRFile into temporary streams. It
 * then checks the bytes against expected BSAVE layouts, reads them back with poReadImageFromSCFile
 * or poReadImageFromSRFile, and compares the result with the preview from the same conversion or
 * from oWriteImageToQAVFile. Conversion settings come from oSettings, and a global environment
 * builds the YJK table before any test runs. Later tests feed truncated, hostile and random input
 * to vReadBSAVEData and to both readers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "streambytes.h"
#include "zuv/format_qav.h"
#include "zuv/format_sc.h"
#include "zuv/format_sr.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/vram.h"
#include "zuv/yjk.h"

namespace
{

// gtest runs SetUp of every registered environment before the first test, so the YJK table is
// ready whichever test runs first.
struct TableSetup : public ::testing::Environment
{
    void SetUp() override { vInitYJKTable(); }
};
// Registered during static initialisation; gtest takes ownership of the environment object.
const ::testing::Environment *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new TableSetup);


// Maps the settings' screen-mode index 0 to 7 to the screen number the readers take, e.g. index 2
// is Screen 5 and index 6 is Screen 10.
const int g_aiScreenNumbers[8] = {2, 3, 5, 6, 7, 8, 10, 12};

// Small, asymmetric and colourful; odd size so that the fit leaves borders.
Image *poTestPicture()
{
    const int iWidth = 45, iHeight = 31;
    Image *pImage = new Image(iWidth, iHeight, 3, 0, 1.0);
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            // Red ramps with x, green with y, and blue mixes both modulo 256, e.g. pixel (44, 30)
            // is (255, 255, (484 + 690) % 256 = 150); alpha is opaque.
            unsigned char aucPixel[4] = {(unsigned char)(x * 255 / (iWidth - 1)),
                                         (unsigned char)(y * 255 / (iHeight - 1)),
                                         (unsigned char)((x * 11 + y * 23) % 256), 255};
            // A white 6 × 4 patch in the top-left corner, so a flipped or shifted read shows up as
            // differing pixels.
            if (x < 6 && y < 4)
                aucPixel[0] = aucPixel[1] = aucPixel[2] = 255;
            pImage->vSetPixel(x, y, aucPixel);
        }
    return pImage;
}

// Builds settings for one screen-mode index and conversion type; these tests use type 3 for SC
// files, 2 for SR files and 5 for raw data.
ConversionSettings oSettings(int iScreenMode, int iConversionType, bool bInterlaced = false)
{
    ConversionSettings o;
    o.m_iScreenMode = iScreenMode;
    o.m_iConversionType = iConversionType;
    o.m_bInterlacedMode = bInterlaced ? 1 : 0;
    o.m_iRGB2YJKMethod = 1; // quick; the files do not depend on the method
    return o;
}

Bytes oHeader(int iStart, int iEnd)
{
    // Seven-byte BSAVE header: type byte 0xFE, start and end addresses little-endian, then two
    // zero bytes; e.g. oHeader(0x7680, 0x769F) is FE 80 76 9F 76 00 00, as the Screen 5 palette
    // test checks.
    return {0xFE, (uint8_t)(iStart & 255), (uint8_t)(iStart >> 8), (uint8_t)(iEnd & 255), (uint8_t)(iEnd >> 8), 0, 0};
}

// The VDP word of an 8-bit colour, worked out from the level rule.
Bytes oWordBytes(const unsigned char *pucColor)
{
    // Each channel rounds to the nearest of eight levels: 200 gives (1400 + 127) / 255 = 5, and
    // 255 gives 7. Red fills the high nibble of the first byte, blue the low nibble and green the
    // second byte, so pure red is 70 00.
    const int r = (pucColor[0] * 7 + 127) / 255, g = (pucColor[1] * 7 + 127) / 255, b = (pucColor[2] * 7 + 127) / 255;
    return {(uint8_t)(r << 4 | b), (uint8_t)g};
}

// Concatenates the two-byte words of the first iCount colours in index order, 32 bytes for 16
// colours.
Bytes oPaletteWords(const Palette &rPalette, int iCount)
{
    Bytes o;
    for (int i = 0; i < iCount; i++)
    {
        Bytes w = oWordBytes(rPalette.m_aColors[i]);
        o.insert(o.end(), w.begin(), w.end());
    }
    return o;
}

Bytes oSlice(const Bytes &rBytes, size_t uiOffset, size_t uiLength)
{
    // An offset past the end yields an empty slice and a length running past the end is clipped,
    // so a short file compares unequal instead of reading out of range.
    if (uiOffset >= rBytes.size())
        return Bytes();
    const size_t uiEnd = uiOffset + uiLength < rBytes.size() ? uiOffset + uiLength : rBytes.size();
    return Bytes(rBytes.begin() + uiOffset, rBytes.begin() + uiEnd);
}

bool bAllZero(const Bytes &rBytes, size_t uiOffset, size_t uiLength)
{
    // A range that reaches past the end counts as not all zero, so a file that is too short fails
    // the check.
    for (size_t i = uiOffset; i < uiOffset + uiLength; i++)
        if (i >= rBytes.size() || rBytes[i] != 0)
            return false;
    return true;
}

int iDifferentPixels(const Image *pA, const Image *pB)
{
    // Returns -1 for different sizes, which no comparison with 0 accepts; otherwise counts pixels
    // whose low 24 colour bits differ, ignoring the top byte.
    if (pA->m_iWidth != pB->m_iWidth || pA->m_iHeight != pB->m_iHeight)
        return -1;
    int n = 0;
    for (int y = 0; y < pA->m_iHeight; y++)
        for (int x = 0; x < pA->m_iWidth; x++)
            n += (pA->uiGetPixel(x, y) & 0xFFFFFF) != (pB->uiGetPixel(x, y) & 0xFFFFFF);
    return n;
}

// One SC or SR conversion with its files.
struct Dump
{
    // Bytes of the picture file, the SR palette file and the second interlaced page, as captured
    // from their streams.
    Bytes m_oFile, m_oPalette, m_oSecond;
    // Allocated by the writer and owned here; the destructor deletes it.
    Image *m_pPreview = nullptr;
    Palette m_oPaletteOut;
    ConversionStats m_oStats{};
    // Set by the writers through their last argument.
    bool m_bWritten = false;
    ~Dump() { delete m_pPreview; }
};

// Writes the test picture as an SC file, optionally with a second page, captures each temporary
// stream and closes it; bFile false passes a null picture stream to the writer.
void vWriteSC(Dump &rDump, const ConversionSettings &rSettings, bool bFile = true, bool bSecond = false)
{
    Image *pSource = poTestPicture();
    FILE *pFile = bFile ? std::tmpfile() : nullptr;
    FILE *pSecond = bSecond ? std::tmpfile() : nullptr;
    rDump.m_oStats = oWriteImageToSCFile(pSource, &rSettings, pFile, pSecond, &rDump.m_pPreview, &rDump.m_oPaletteOut,
                                         &rDump.m_bWritten);
    rDump.m_oFile = oStreamBytes(pFile);
    rDump.m_oSecond = oStreamBytes(pSecond);
    if (pFile)
        std::fclose(pFile);
    if (pSecond)
        std::fclose(pSecond);
    delete pSource;
}

// Same as vWriteSC, with a separate SR palette stream that is requested by default.
void vWriteSR(Dump &rDump, const ConversionSettings &rSettings, bool bFile = true, bool bPalette = true,
              bool bSecond = false)
{
    Image *pSource = poTestPicture();
    FILE *pFile = bFile ? std::tmpfile() : nullptr;
    FILE *pPalette = bPalette ? std::tmpfile() : nullptr;
    FILE *pSecond = bSecond ? std::tmpfile() : nullptr;
    rDump.m_oStats = oWriteImageToSRFile(pSource, &rSettings, pFile, pPalette, pSecond, &rDump.m_pPreview,
                                         &rDump.m_oPaletteOut, &rDump.m_bWritten);
    rDump.m_oFile = oStreamBytes(pFile);
    rDump.m_oPalette = oStreamBytes(pPalette);
    rDump.m_oSecond = oStreamBytes(pSecond);
    for (FILE *p : {pFile, pPalette, pSecond})
        if (p)
            std::fclose(p);
    delete pSource;
}

// Replays the bytes through temporary read streams; the caller owns the returned image, which is
// null when the reader refuses the screen number.
Image *poReadSC(int iScreen, const ConversionSettings &rSettings, const Bytes &rFile, const Bytes *pSecond = nullptr,
                Palette *pPaletteOut = nullptr)
{
    FILE *pFile = poStreamWith(rFile);
    FILE *pSecondFile = pSecond ? poStreamWith(*pSecond) : nullptr;
    Image *pImage = poReadImageFromSCFile(iScreen, &rSettings, pFile, pSecondFile, pPaletteOut);
    std::fclose(pFile);
    if (pSecondFile)
        std::fclose(pSecondFile);
    return pImage;
}

Image *poReadSR(int iScreen, const ConversionSettings &rSettings, const Bytes &rFile, const Bytes *pPalette,
                const Bytes *pSecond = nullptr, Palette *pPaletteOut = nullptr)
{
    FILE *pFile = poStreamWith(rFile);
    FILE *pPaletteFile = pPalette ? poStreamWith(*pPalette) : nullptr;
    FILE *pSecondFile = pSecond ? poStreamWith(*pSecond) : nullptr;
    Image *pImage = poReadImageFromSRFile(iScreen, &rSettings, pFile, pPaletteFile, pSecondFile, pPaletteOut);
    for (FILE *p : {pFile, pPaletteFile, pSecondFile})
        if (p)
            std::fclose(p);
    return pImage;
}

// ---------------------------------------------------------------- sizes and headers

struct DumpLayout
{
    int m_iScreenMode;
    // Last address of the SC file's range, so the file holds 7 + end + 1 bytes, e.g. 0x769F gives
    // 30375.
    int m_iSCEnd;
    // VRAM address of the 16 palette words inside the SC dump.
    int m_iPaletteAddress; // -1: none
    // Last address of the SR picture file, which stops at the picture: 0x69FF + 1 = 27136 bytes
    // for Screen 5.
    int m_iSREnd;
    int m_iPictureBytes;
};

// One row per screen-mode index 0 to 7. The SC range extends over the palette, while the SR range
// stops at the picture, except for Screen 2 where both end at 0x37FF.
const DumpLayout g_aLayouts[] = {
    {0, 0x37FF, 0x1B80, 0x37FF, 14336}, {1, 0x203F, 0x2020, 0x05FF, 1536}, {2, 0x769F, 0x7680, 0x69FF, 27136},
    {3, 0x769F, 0x7680, 0x69FF, 27136}, {4, 0xFA9F, 0xFA80, 0xD3FF, 54272}, {5, 0xD3FF, -1, 0xD3FF, 54272},
    {6, 0xFA9F, 0xFA80, 0xD3FF, 54272}, {7, 0xD3FF, -1, 0xD3FF, 54272},
};

TEST(ScreenDumpLayout, SCFileEndsAtItsHeaderEndWithThePaletteInside)
{
    for (const DumpLayout &l : g_aLayouts)
    {
        SCOPED_TRACE("screen mode " + std::to_string(l.m_iScreenMode));
        Dump d;
        vWriteSC(d, oSettings(l.m_iScreenMode, 3));
        EXPECT_TRUE(d.m_bWritten);
        // The header's end address fixes the file length exactly, so no padding or trailing bytes
        // are tolerated.
        ASSERT_EQ(d.m_oFile.size(), (size_t)(7 + l.m_iSCEnd + 1));
        EXPECT_EQ(oSlice(d.m_oFile, 0, 7), oHeader(0, l.m_iSCEnd));
        // The g_aSCHeaders table must agree with the header actually written.
        EXPECT_EQ(Bytes(g_aSCHeaders[l.m_iScreenMode], g_aSCHeaders[l.m_iScreenMode] + 7), oHeader(0, l.m_iSCEnd));
        if (l.m_iPaletteAddress >= 0)
        {
            // Palette words lie at file offset 7 plus their VRAM address, because the header takes
            // the first seven bytes.
            EXPECT_EQ(oSlice(d.m_oFile, 7 + l.m_iPaletteAddress, 32), oPaletteWords(d.m_oPaletteOut, 16));
        }
    }
}

TEST(ScreenDumpLayout, SRPictureAndPaletteFiles)
{
    // SR palette files start where the SC dumps keep their palette; -1 marks Screen 8 and Screen
    // 12, which get no palette file.
    const int aiPaletteStart[8] = {0x1B80, 0x2020, 0x7680, 0x7680, 0xFA80, -1, 0xFA80, -1};
    for (const DumpLayout &l : g_aLayouts)
    {
        SCOPED_TRACE("screen mode " + std::to_string(l.m_iScreenMode));
        ConversionSettings s = oSettings(l.m_iScreenMode, 2);
        // With this option set, Screen 10 writes a palette file too.
        s.m_bScreen10Palette = 1;
        Dump d;
        vWriteSR(d, s);
        EXPECT_TRUE(d.m_bWritten);
        ASSERT_EQ(d.m_oFile.size(), (size_t)(7 + l.m_iSREnd + 1));
        EXPECT_EQ((int)d.m_oFile.size() - 7, l.m_iPictureBytes);
        EXPECT_EQ(oSlice(d.m_oFile, 0, 7), oHeader(0, l.m_iSREnd));
        const int iStart = aiPaletteStart[l.m_iScreenMode];
        if (iStart < 0)
        {
            EXPECT_TRUE(d.m_oPalette.empty());
            continue;
        }
        // 7 header bytes plus 16 two-byte words.
        ASSERT_EQ(d.m_oPalette.size(), 39u);
        EXPECT_EQ(oSlice(d.m_oPalette, 0, 7), oHeader(iStart, iStart + 31));
        EXPECT_EQ(oSlice(d.m_oPalette, 7, 32), oPaletteWords(d.m_oPaletteOut, 16));
    }
}

TEST(ScreenDumpLayout, SCScreen5KeepsPictureGapAndPalette)
{
    Dump sc, sr;
    vWriteSC(sc, oSettings(2, 3));
    vWriteSR(sr, oSettings(2, 2));
    // 0x769F + 1 + 7 = 30375, so the SC file runs past the picture to include the palette.
    ASSERT_EQ(sc.m_oFile.size(), 30375u);
    EXPECT_EQ(oSlice(sc.m_oFile, 7, 27136), oSlice(sr.m_oFile, 7, 27136));
    // 27143 = 7 + 27136 ends the picture and 30343 = 7 + 0x7680 starts the palette; every byte
    // between them is zero.
    EXPECT_TRUE(bAllZero(sc.m_oFile, 27143, 30343 - 27143));
    EXPECT_EQ(oSlice(sc.m_oFile, 30343, 32), oPaletteWords(sc.m_oPaletteOut, 16));
    EXPECT_EQ(oSlice(sr.m_oPalette, 0, 7), Bytes({0xFE, 0x80, 0x76, 0x9F, 0x76, 0x00, 0x00}));
}

TEST(ScreenDumpLayout, Screen6PadsItsFourColoursToTheSixteenWordsItsHeadersSpan)
{
    Dump sc, sr;
    vWriteSC(sc, oSettings(3, 3));
    vWriteSR(sr, oSettings(3, 2));
    ASSERT_EQ(sc.m_oFile.size(), 30375u);
    ASSERT_EQ(sr.m_oPalette.size(), 39u);
    // Only four colours are defined, yet 16 words are written, with words 4 to 15 repeating colour
    // 3; 0x7687 is 7 + 0x7680.
    Bytes oWords = oPaletteWords(sc.m_oPaletteOut, 4);
    for (int i = 4; i < 16; i++)
    {
        Bytes w = oWordBytes(sc.m_oPaletteOut.m_aColors[3]);
        oWords.insert(oWords.end(), w.begin(), w.end());
    }
    EXPECT_EQ(oSlice(sc.m_oFile, 0x7687, 32), oWords);
    EXPECT_EQ(oSlice(sr.m_oPalette, 7, 32), oWords);
}

TEST(ScreenDumpLayout, SCScreen2PaletteReplacesZeroBytesAfterTheNameTable)
{
    Dump d;
    vWriteSC(d, oSettings(0, 3));
    ASSERT_EQ(d.m_oFile.size(), 14343u);
    // The name table at 0x1800 counts 0 to 255 three times over 768 bytes.
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(d.m_oFile[7 + 0x1800 + i], i & 255) << i;
    // 0x1B00 to 0x1B7F stay zero, the palette fills 0x1B80 to 0x1B9F (file offset 0x1B87 on), and
    // zeros run up to 0x2000.
    EXPECT_TRUE(bAllZero(d.m_oFile, 7 + 0x1B00, 0x80));
    EXPECT_EQ(oSlice(d.m_oFile, 0x1B87, 32), oPaletteWords(d.m_oPaletteOut, 16));
    EXPECT_TRUE(bAllZero(d.m_oFile, 0x1BA7, 7 + 0x2000 - 0x1BA7));
}

TEST(ScreenDumpLayout, SCScreen3HoldsTheStandardNameTable)
{
    Dump sc, sr;
    vWriteSC(sc, oSettings(1, 3));
    vWriteSR(sr, oSettings(1, 2));
    ASSERT_EQ(sc.m_oFile.size(), 8263u);
    EXPECT_EQ(oSlice(sc.m_oFile, 7, 1536), oSlice(sr.m_oFile, 7, 1536));
    // The 1536 picture bytes end at 0x600, and zeros pad up to the name table at 0x800.
    EXPECT_TRUE(bAllZero(sc.m_oFile, 7 + 1536, 0x800 - 1536));
    // The name at row r, column c is (r / 4) × 32 + c, so four rows share each run of 32 names;
    // e.g. row 5, column 3 holds 35.
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 32; c++)
            ASSERT_EQ(sc.m_oFile[7 + 0x800 + r * 32 + c], (r / 4) * 32 + c) << r << " " << c;
    EXPECT_TRUE(bAllZero(sc.m_oFile, 7 + 0xB00, 0x2020 - 0xB00));
    // Pattern bytes as the names show them: block (x, y) of character row y / 2 and column x / 2.
    Image *pImage = poReadSC(3, oSettings(1, 3), sc.m_oFile);
    ASSERT_NE(pImage, nullptr);
    const unsigned char *pucVram = sc.m_oFile.data() + 7;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
        {
            // Worked example: pixel (5, 9) lies in row 4, column 2, whose name is 34. Its pattern
            // byte is at 34 × 8 + 0 × 2 + 1 = 273, and because x is odd, the low nibble picks the
            // colour.
            const int r = y / 2, c = x / 2;
            const int n = pucVram[0x800 + r * 32 + c];
            const int b = pucVram[n * 8 + (r % 4) * 2 + (y & 1)];
            const unsigned char *pucColor = sc.m_oPaletteOut.m_aColors[(x & 1) ? b & 15 : b >> 4];
            const uint32_t uiPixel = pImage->uiGetPixel(x, y);
            // Pixels pack red in the low byte, then green, then blue.
            ASSERT_EQ(uiPixel & 0xFFFFFF, (uint32_t)(pucColor[0] | pucColor[1] << 8 | pucColor[2] << 16)) << x << " " << y;
        }
    delete pImage;
}

TEST(ScreenDumpLayout, RawContents)
{
    struct RawCase
    {
        int m_iScreenMode;
        bool m_bScreen10Palette;
        int m_iWidth, m_iHeight;
        size_t m_uiPaletteBytes, m_uiPictureBytes;
    };
    // Palette bytes are 32 for sixteen words, 8 for Screen 6's four, and none for Screen 8 and 12.
    // Picture bytes follow from the size at half a byte per pixel, e.g. 128 × 100 / 2 = 6400;
    // Screen 2 has 12288, two blocks of 6144.
    const RawCase aCases[] = {
        {0, false, 256, 212, 32, 12288}, {1, false, 256, 212, 32, 1536},  {2, false, 256, 212, 32, 27136},
        {2, false, 128, 100, 32, 6400},  {3, false, 512, 212, 8, 27136},  {4, false, 512, 212, 32, 54272},
        {5, false, 256, 212, 0, 54272},  {6, false, 256, 212, 32, 54272}, {6, true, 256, 212, 32, 54272},
        {7, false, 256, 212, 0, 54272},
    };
    for (const RawCase &k : aCases)
    {
        SCOPED_TRACE("screen mode " + std::to_string(k.m_iScreenMode) + " " + std::to_string(k.m_iWidth));
        ConversionSettings s = oSettings(k.m_iScreenMode, 5);
        s.m_bScreen10Palette = k.m_bScreen10Palette;
        s.m_iOutputWidth = k.m_iWidth;
        s.m_iOutputHeight = k.m_iHeight;
        Image *pSource = poTestPicture();
        FILE *pStream = std::tmpfile();
        bool bWritten = false;
        // The same stream is passed as picture and palette file, so the raw output is the palette
        // bytes followed directly by the picture bytes; no preview, palette or second page is
        // asked for.
        oWriteImageToSRFile(pSource, &s, pStream, pStream, nullptr, nullptr, nullptr, &bWritten);
        Bytes oRaw = oStreamBytes(pStream);
        std::fclose(pStream);
        delete pSource;
        EXPECT_TRUE(bWritten);
        ASSERT_EQ(oRaw.size(), k.m_uiPaletteBytes + k.m_uiPictureBytes);
        if (k.m_iScreenMode == 6 && !k.m_bScreen10Palette)
        {
            // Screen 10 without its palette option still fills the 32-byte palette slot, with
            // zeros.
            EXPECT_TRUE(bAllZero(oRaw, 0, 32));
        }

        // The same bytes as the SR files, without their headers (Screen 2 without its name table).
        ConversionSettings t = oSettings(k.m_iScreenMode, 2);
        t.m_bScreen10Palette = k.m_bScreen10Palette;
        // The 128-wide case has no SR file of the same size to compare with.
        if (k.m_iWidth == 128)
            continue;
        Dump sr;
        vWriteSR(sr, t);
        EXPECT_EQ(oSlice(oRaw, 0, k.m_uiPaletteBytes), oSlice(sr.m_oPalette, 7, k.m_uiPaletteBytes));
        if (k.m_iScreenMode == 0)
        {
            // Screen 2's raw blocks match SR file offsets 0 and 0x2000, skipping the name table in
            // between.
            EXPECT_EQ(oSlice(oRaw, 32, 6144), oSlice(sr.m_oFile, 7, 6144));
            EXPECT_EQ(oSlice(oRaw, 32 + 6144, 6144), oSlice(sr.m_oFile, 7 + 0x2000, 6144));
        }
        else
            EXPECT_EQ(oSlice(oRaw, k.m_uiPaletteBytes, k.m_uiPictureBytes), oSlice(sr.m_oFile, 7, k.m_uiPictureBytes));
    }
}

// ---------------------------------------------------------------- round trips

struct RoundTrip
{
    int m_iScreenMode;
    bool m_bInterlaced;
    bool m_bScreen10Palette;
};

// Interlaced cases cover Screen 5, 7 and 8, and Screen 10 runs both with and without its palette.
const RoundTrip g_aRoundTrips[] = {
    {0, false, false}, {1, false, false}, {2, false, false}, {2, true, false}, {3, false, false}, {4, false, false},
    {4, true, false},  {5, false, false}, {5, true, false},  {6, false, true}, {6, false, false}, {7, false, false},
};

TEST(ScreenDumpRoundTrip, ReadingBackGivesThePreview)
{
    for (const RoundTrip &k : g_aRoundTrips)
    {
        const int iScreen = g_aiScreenNumbers[k.m_iScreenMode];
        SCOPED_TRACE("screen " + std::to_string(iScreen) + (k.m_bInterlaced ? " interlaced" : "") +
                     (k.m_bScreen10Palette ? " with palette" : ""));
        // Each case is written first as SC (type 3), then as SR (type 2).
        for (int iType : {3, 2})
        {
            ConversionSettings s = oSettings(k.m_iScreenMode, iType, k.m_bInterlaced);
            s.m_bScreen10Palette = k.m_bScreen10Palette;
            Dump d;
            if (iType == 3)
                vWriteSC(d, s, true, k.m_bInterlaced);
            else
                vWriteSR(d, s, true, true, k.m_bInterlaced);
            ASSERT_TRUE(d.m_bWritten);

            // The file's conversion is the previewed one.
            Image *pPreview = nullptr;
            Image *pSource = poTestPicture();
            // A QAV conversion without a file yields the preview and statistics that the dump's
            // own conversion must reproduce.
            ConversionStats oStats = oWriteImageToQAVFile(pSource, &s, nullptr, &pPreview, nullptr, 0);
            delete pSource;
            EXPECT_EQ(iDifferentPixels(pPreview, d.m_pPreview), 0);
            // Red and blue errors must match exactly; the green error is only required to be
            // positive.
            EXPECT_EQ(oStats.m_dErrorR, d.m_oStats.m_dErrorR);
            EXPECT_EQ(oStats.m_dErrorB, d.m_oStats.m_dErrorB);
            EXPECT_GT(d.m_oStats.m_dErrorG, 0.0);

            const Bytes *pSecond = k.m_bInterlaced ? &d.m_oSecond : nullptr;
            if (k.m_bInterlaced)
            {
                // A second page has the same size and header as the first.
                EXPECT_EQ(d.m_oSecond.size(), d.m_oFile.size());
                EXPECT_EQ(oSlice(d.m_oSecond, 0, 7), oSlice(d.m_oFile, 0, 7));
            }
            Palette oRead;
            Image *pImage = iType == 3 ? poReadSC(iScreen, s, d.m_oFile, pSecond, &oRead)
                                       : poReadSR(iScreen, s, d.m_oFile, &d.m_oPalette, pSecond, &oRead);
            ASSERT_NE(pImage, nullptr);
            EXPECT_EQ(iDifferentPixels(pImage, pPreview), 0) << (iType == 3 ? "SC" : "SR");
            EXPECT_DOUBLE_EQ(pImage->m_dPixelAspectRatio, pPreview->m_dPixelAspectRatio);
            if (bHasPalette(s))
            {
                EXPECT_EQ(std::memcmp(oRead.m_aColors, d.m_oPaletteOut.m_aColors, sizeof(oRead.m_aColors)), 0);
            }
            delete pImage;
            delete pPreview;
        }
    }
}

TEST(ScreenDumpRoundTrip, Screen11ReadsAsScreen10)
{
    ConversionSettings s = oSettings(6, 3);
    s.m_bScreen10Palette = 1;
    Dump d;
    vWriteSC(d, s);
    // Reading the same dump as Screen 10 and as Screen 11 must give identical pixels.
    Image *p10 = poReadSC(10, s, d.m_oFile);
    Image *p11 = poReadSC(11, s, d.m_oFile);
    ASSERT_TRUE(p10 && p11);
    EXPECT_EQ(iDifferentPixels(p10, p11), 0);
    delete p10;
    delete p11;
}

TEST(ScreenDumpRoundTrip, InterlacedSRScreen7PlacesTheSecondPageAt0x10000)
{
    Dump d;
    // Mode index 4 is Screen 7; each page holds 54272 picture bytes plus the header.
    vWriteSR(d, oSettings(4, 2, true), true, true, true);
    ASSERT_EQ(d.m_oFile.size(), 54279u);
    ASSERT_EQ(d.m_oSecond.size(), 54279u);
    EXPECT_EQ(oSlice(d.m_oFile, 0, 7), oSlice(d.m_oSecond, 0, 7));
    Image *pImage = poReadSR(7, oSettings(4, 2), d.m_oFile, &d.m_oPalette, &d.m_oSecond);
    ASSERT_NE(pImage, nullptr);
    // Two 212-line pages interleave into 424 lines, even lines from the first file and odd lines
    // from the second.
    ASSERT_EQ(pImage->m_iHeight, 424);
    // Line 1 is the second page's line 0.
    Palette oPalette;
    Image *pFirst = poReadSR(7, oSettings(4, 2), d.m_oFile, &d.m_oPalette, nullptr, &oPalette);
    for (int x = 0; x < 512; x++)
    {
        const int b = d.m_oSecond[7 + x / 2];
        const unsigned char *c = oPalette.m_aColors[(x & 1) ? b & 15 : b >> 4];
        ASSERT_EQ(pImage->uiGetPixel(x, 1) & 0xFFFFFF, (uint32_t)(c[0] | c[1] << 8 | c[2] << 16)) << x;
        ASSERT_EQ(pImage->uiGetPixel(x, 2), pFirst->uiGetPixel(x, 1)) << x;
    }
    delete pFirst;
    delete pImage;
}

// ---------------------------------------------------------------- missing companions and failures

TEST(ScreenDumpReading, SRWithoutPaletteFile)
{
    // Screen 5: the default palette words that VRAM holds at 0x7680.
    Dump d5;
    vWriteSR(d5, oSettings(2, 2));
    Palette oPalette;
    // With no palette stream, the colours come from what VRAM holds at the palette address, here
    // the default words.
    Image *pImage = poReadSR(5, oSettings(2, 2), d5.m_oFile, nullptr, nullptr, &oPalette);
    ASSERT_NE(pImage, nullptr);
    const unsigned char aucDefault[16][3] = {{0, 0, 0},     {0, 0, 0},       {36, 219, 36},   {109, 255, 109},
                                             {36, 36, 255}, {73, 109, 255},  {182, 36, 36},   {73, 219, 255},
                                             {255, 36, 36}, {255, 109, 109}, {219, 219, 36},  {219, 219, 146},
                                             {36, 146, 36}, {219, 73, 182},  {182, 182, 182}, {255, 255, 255}};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(std::memcmp(oPalette.m_aColors[i], aucDefault[i], 3), 0) << i;
    delete pImage;

    // Screen 2: VRAM at 0x1B80 holds zeros, so every colour is black.
    Dump d2;
    vWriteSR(d2, oSettings(0, 2));
    // Screen 2 reads zeros at 0x1B80, so the palette and every sampled pixel come out black.
    pImage = poReadSR(2, oSettings(0, 2), d2.m_oFile, nullptr, nullptr, &oPalette);
    ASSERT_NE(pImage, nullptr);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(oPalette.m_aColors[i][0] | oPalette.m_aColors[i][1] | oPalette.m_aColors[i][2], 0) << i;
    for (int y = 0; y < pImage->m_iHeight; y += 7)
        for (int x = 0; x < pImage->m_iWidth; x += 5)
            ASSERT_EQ(pImage->uiGetPixel(x, y) & 0xFFFFFF, 0u);
    delete pImage;
}

TEST(ScreenDumpReading, InterlacedDumpWithoutSecondPageReadsTheFirstPage)
{
    for (int iType : {3, 2})
    {
        Dump d;
        if (iType == 3)
            vWriteSC(d, oSettings(2, 3, true), true, true);
        else
            vWriteSR(d, oSettings(2, 2, true), true, true, true);
        // Settings without the interlace flag and no second stream: the result is the first page
        // alone.
        Image *pImage = iType == 3 ? poReadSC(5, oSettings(2, 3), d.m_oFile)
                                   : poReadSR(5, oSettings(2, 2), d.m_oFile, &d.m_oPalette);
        ASSERT_NE(pImage, nullptr);
        ASSERT_EQ(pImage->m_iHeight, 212);
        for (int y = 0; y < 212; y += 3)
            for (int x = 0; x < 256; x += 3)
                ASSERT_EQ(pImage->uiGetPixel(x, y), d.m_pPreview->uiGetPixel(x, 2 * y)) << x << " " << y;
        delete pImage;
    }
}

TEST(ScreenDumpWriting, InterlacedPictureWithOneOfItsPagesWritesNothing)
{
    struct Case
    {
        int m_iType;
        bool m_bFile, m_bSecond;
    };
    // Each case supplies exactly one of the two pages that an interlaced picture needs.
    for (Case k : {Case{3, true, false}, Case{3, false, true}, Case{2, true, false}, Case{2, false, true}})
    {
        SCOPED_TRACE(std::to_string(k.m_iType) + " " + std::to_string(k.m_bFile));
        Dump d;
        ::testing::internal::CaptureStderr();
        if (k.m_iType == 3)
            vWriteSC(d, oSettings(4, 3, true), k.m_bFile, k.m_bSecond);
        else
            vWriteSR(d, oSettings(4, 2, true), k.m_bFile, true, k.m_bSecond);
        // Diagnostics go to stderr, and capturing them lets the test match the function name and
        // the word "page".
        const std::string oError = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(oError.find(k.m_iType == 3 ? "oWriteImageToSCFile" : "oWriteImageToSRFile"), std::string::npos);
        EXPECT_NE(oError.find("page"), std::string::npos) << oError;
        EXPECT_FALSE(d.m_bWritten);
        EXPECT_TRUE(d.m_oFile.empty());
        EXPECT_TRUE(d.m_oPalette.empty());
        EXPECT_TRUE(d.m_oSecond.empty());
        // The conversion itself still ran.
        ASSERT_NE(d.m_pPreview, nullptr);
        EXPECT_EQ(d.m_pPreview->m_iHeight, 424);
        EXPECT_GT(d.m_oStats.m_dErrorR, 0.0);
    }
}

TEST(ScreenDumpWriting, SecondPageOfAPictureThatIsNotInterlacedStaysEmpty)
{
    Dump sc, sr;
    // Second streams requested for a non-interlaced picture stay empty, while the first files keep
    // their usual sizes.
    vWriteSC(sc, oSettings(2, 3), true, true);
    vWriteSR(sr, oSettings(2, 2), true, true, true);
    EXPECT_EQ(sc.m_oFile.size(), 30375u);
    EXPECT_EQ(sr.m_oFile.size(), 27143u);
    EXPECT_TRUE(sc.m_oSecond.empty());
    EXPECT_TRUE(sr.m_oSecond.empty());
}

TEST(ScreenDumpWriting, UnknownScreenModeWritesNothing)
{
    for (int iType : {3, 2})
    {
        Dump d;
        ::testing::internal::CaptureStderr();
        if (iType == 3)
            vWriteSC(d, oSettings(9, 3));
        else
            vWriteSR(d, oSettings(9, 2));
        const std::string oError = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(oError.find("Unhandled screen type."), std::string::npos);
        // The message includes the source path of the writer's file.
        EXPECT_NE(oError.find(iType == 3 ? "/src/zuv/format_sc" : "/src/zuv/format_sr"), std::string::npos);
        EXPECT_FALSE(d.m_bWritten);
        EXPECT_TRUE(d.m_oFile.empty());
        EXPECT_TRUE(d.m_oPalette.empty());
        // Unlike the page-mismatch case, no conversion runs, so the statistics stay zero.
        EXPECT_EQ(d.m_oStats.m_dErrorR, 0.0);
    }
}

TEST(ScreenDumpWriting, WriteFailureIsSignalled)
{
    // /dev/full opens but fails writes, so the writers must report bWritten false; the test is
    // skipped where the device is absent.
    FILE *pFull = std::fopen("/dev/full", "wb");
    if (!pFull)
        GTEST_SKIP() << "no /dev/full";
    Image *pSource = poTestPicture();
    ConversionSettings s = oSettings(2, 3);
    bool bWritten = true;
    ConversionStats oStats = oWriteImageToSCFile(pSource, &s, pFull, nullptr, nullptr, nullptr, &bWritten);
    EXPECT_FALSE(bWritten);
    // Conversion statistics are still returned after the failed write.
    EXPECT_GT(oStats.m_dErrorR, 0.0);
    bWritten = true;
    s.m_iConversionType = 2;
    // SR case: no picture stream, only a palette stream that fails.
    oWriteImageToSRFile(pSource, &s, nullptr, pFull, nullptr, nullptr, nullptr, &bWritten);
    EXPECT_FALSE(bWritten);
    std::fclose(pFull);
    delete pSource;
}

TEST(ScreenDumpReading, UnknownScreenNumber)
{
    // A header for 16 bytes with no data; the contents do not matter, because these screen numbers
    // are refused.
    const Bytes oFile = oHeader(0, 15);
    for (int iScreen : {0, 1, 4, 9, 13})
    {
        ::testing::internal::CaptureStderr();
        Image *pSC = poReadSC(iScreen, oSettings(2, 3), oFile);
        Image *pSR = poReadSR(iScreen, oSettings(2, 2), oFile, nullptr);
        const std::string oError = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(pSC, nullptr);
        EXPECT_EQ(pSR, nullptr);
        EXPECT_NE(oError.find("poReadImageFromSCFile"), std::string::npos);
        EXPECT_NE(oError.find("poReadImageFromSRFile"), std::string::npos);
    }
}

TEST(SRPaletteFile, HeaderIndexAndNoStream)
{
    Palette oPalette;
    for (int i = 0; i < 16; i++)
        for (int c = 0; c < 3; c++)
            oPalette.m_aColors[i][c] = (unsigned char)((i * 37 + c * 91) % 256);
    oPalette.m_iColorCount = 16;
    FILE *pFile = std::tmpfile();
    bool bWritten = false;
    // Index 1 selects the palette address 0x2020, the one Screen 3 uses, giving a header for
    // 0x2020 to 0x203F.
    vWriteSRPaletteFile(pFile, &oPalette, 1, &bWritten);
    EXPECT_TRUE(bWritten);
    Bytes oBytes = oStreamBytes(pFile);
    std::fclose(pFile);
    ASSERT_EQ(oBytes.size(), 39u);
    EXPECT_EQ(oSlice(oBytes, 0, 7), oHeader(0x2020, 0x203F));
    EXPECT_EQ(oSlice(oBytes, 7, 32), oPaletteWords(oPalette, 16));

    pFile = std::tmpfile();
    // -1 writes the 32 words without a header.
    vWriteSRPaletteFile(pFile, &oPalette, -1);
    EXPECT_EQ(oStreamBytes(pFile), oPaletteWords(oPalette, 16));
    std::fclose(pFile);

    bWritten = true;
    // A null stream writes nothing and reports false.
    vWriteSRPaletteFile(nullptr, &oPalette, 2, &bWritten);
    EXPECT_FALSE(bWritten);
}

// ---------------------------------------------------------------- hostile files

struct BsaveCase
{
    const char *m_pcName;
    Bytes m_oHeader;
    int m_iDataBytes; // bytes after the header
    // VRAM offset added to the header addresses, e.g. 0x10000 for the second page.
    int m_iBase;
    int m_iFirst;     // first VRAM address expected to change, -1 for none
    int m_iCount;     // bytes expected to change
};

TEST(BSAVELoading, HostileHeaders)
{
    // The expectations put the end of VRAM at 0x20000, since 0x10000 + 0xFFFF is its last byte.
    // Loads are clipped at that end (0x1FF80 + 0x100 keeps 0x80 bytes), skipped when the start
    // falls outside it, and shortened to the bytes the file actually has.
    const BsaveCase aCases[] = {
        {"start above end", oHeader(0x2000, 0x1FFF), 64, 0, -1, 0},
        {"second page up to the VRAM end", oHeader(0x0000, 0xFFFF), 0x10010, 0x10000, 0x10000, 0x10000},
        {"last byte of VRAM", oHeader(0xFFFF, 0xFFFF), 1, 0x10000, 0x1FFFF, 1},
        {"end beyond VRAM for its base", oHeader(0x0000, 0x00FF), 0x100, 0x1FF80, 0x1FF80, 0x80},
        {"start beyond VRAM for its base", oHeader(0x0100, 0x0200), 0x101, 0x1FF80, -1, 0},
        {"base beyond VRAM", oHeader(0x0000, 0x0010), 0x11, 0x20000, -1, 0},
        {"file shorter than its header says", oHeader(0x0100, 0xFFFF), 10, 0, 0x0100, 10},
        {"truncated header", Bytes({0xFE, 0x00, 0x00, 0xFF}), 0, 0, -1, 0},
        {"empty file", Bytes(), 0, 0, -1, 0},
        {"type byte not tested", Bytes({0x00, 0x10, 0x00, 0x1F, 0x00, 0x00, 0x00}), 16, 0, 0x10, 16},
    };
    for (const BsaveCase &k : aCases)
    {
        SCOPED_TRACE(k.m_pcName);
        Bytes oFile = k.m_oHeader;
        for (int i = 0; i < k.m_iDataBytes; i++)
            oFile.push_back((uint8_t)(i % 251 + 1)); // never zero: every loaded byte shows
        FILE *pFile = poStreamWith(oFile);
        VramImage oVram;
        // A snapshot of VRAM before loading; changes are found by comparing against it rather than
        // by assuming zeros.
        Bytes oBefore(oVram.m_pVram, oVram.m_pVram + g_iVramSize);
        vReadBSAVEData(pFile, &oVram, k.m_iBase);
        std::fclose(pFile);
        int iFirst = -1, iLast = -1, iChanged = 0;
        for (int a = 0; a < g_iVramSize; a++)
            if (oVram.m_pVram[a] != oBefore[a])
            {
                if (iFirst < 0)
                    iFirst = a;
                iLast = a;
                iChanged++;
            }
        EXPECT_EQ(iFirst, k.m_iFirst);
        EXPECT_EQ(iChanged, k.m_iCount);
        if (k.m_iCount > 0)
        {
            EXPECT_EQ(iLast, k.m_iFirst + k.m_iCount - 1);
            // The first changed byte must be the first data byte, value 1, so a load cannot be
            // shifted.
            EXPECT_EQ(oVram.m_pVram[k.m_iFirst], 1);
        }
    }
}

TEST(BSAVELoading, TruncatedPaletteFileKeepsTheRestAsInVram)
{
    // Screen 2: two and a half words, then VRAM's zeros.
    Dump d;
    vWriteSR(d, oSettings(0, 2));
    // The header promises 32 bytes, but only five follow.
    Bytes oPalette = oHeader(0x1B80, 0x1B9F);
    const Bytes oWords = {0x70, 0x00, 0x07, 0x07, 0x77};
    oPalette.insert(oPalette.end(), oWords.begin(), oWords.end());
    Palette oRead;
    Image *pImage = poReadSR(2, oSettings(0, 2), d.m_oFile, &oPalette, nullptr, &oRead);
    ASSERT_NE(pImage, nullptr);
    // The words are 70 00, 07 07, and 77 whose missing second byte stays VRAM's zero. They decode
    // to red, cyan (r 0, b 7, g 7) and magenta (r 7, b 7, g 0), and every later colour is black.
    const unsigned char aucExpected[4][3] = {{255, 0, 0}, {0, 255, 255}, {255, 0, 255}, {0, 0, 0}};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(std::memcmp(oRead.m_aColors[i], aucExpected[i < 3 ? i : 3], 3), 0) << i;
    delete pImage;
}

TEST(BSAVELoading, RandomFilesNeverReadOutsideTheirBuffers)
{
    uint32_t uiSeed = 12345;
    // A small linear congruential generator with a fixed seed, so every run feeds the same bytes;
    // it returns the top 24 bits.
    auto uiNext = [&uiSeed]() {
        uiSeed = uiSeed * 1103515245u + 12345u;
        return uiSeed >> 8;
    };
    // Includes Screen 11, which the writers have no mode for.
    const int aiScreens[] = {2, 3, 5, 6, 7, 8, 10, 11, 12};
    for (int iRound = 0; iRound < 40; iRound++)
    {
        const int iScreen = aiScreens[iRound % 9];
        Bytes oFile(uiNext() % 600), oPalette(uiNext() % 50), oSecond(uiNext() % 600);
        for (Bytes *p : {&oFile, &oPalette, &oSecond})
            for (uint8_t &b : *p)
                b = (uint8_t)uiNext();
        // Odd rounds overwrite the start with a header claiming the full 0 to 0xFFFF range, so the
        // readers also meet a valid header over too little data.
        if (iRound % 2 && oFile.size() >= 7)
        {
            const Bytes oValid = oHeader(0, 0xFFFF); // random bytes after a valid header
            std::copy(oValid.begin(), oValid.end(), oFile.begin());
        }
        ConversionSettings s = oSettings(0, 3);
        // Cycles through the four YJK interpolation settings.
        s.m_iYJK2RGBInterpolation = iRound % 4;
        Palette oRead;
        // The second page goes to the SC reader in two rounds out of three and to the SR reader in
        // the third.
        Image *pSC = poReadSC(iScreen, s, oFile, iRound % 3 ? &oSecond : nullptr, &oRead);
        Image *pSR = poReadSR(iScreen, s, oFile, &oPalette, iRound % 3 ? nullptr : &oSecond, &oRead);
        ASSERT_NE(pSC, nullptr);
        ASSERT_NE(pSR, nullptr);
        EXPECT_GT(pSC->m_iWidth, 0);
        delete pSC;
        delete pSR;
    }
}

} // namespace
