/*
 * Tests the conversion driver through three routes: oWriteImageToQAVFile as the preview converter;
 * the steps bBeginConversion, vMakeConversionPalette, oEncodeConversion and oEndConversion, called
 * in that order; and oConvertImage, which runs them in one call. Cases check preview size and
 * pixel aspect per screen mode, the lengths of the buffers the encoders fill, when a palette is
 * handed back, how an unknown screen mode is reported, and that the returned statistics are the
 * per-channel RMS error between source and preview. Sources come from poMakePicture or hand-built
 * flat or striped images, and settings from oSettingsFor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "zuv/convert.h"
#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

namespace
{
// 53/48, about 1.104; the expected aspects below are this value, half of it or twice it.
const double kMSXAspect = 53.0 / 48.0;

class ConvertTest : public ::testing::Test
{
protected:
    // Runs once before the suite's tests; every conversion here depends on the YJK table.
    static void SetUpTestSuite() { vInitYJKTable(); }
};

// Smooth colours with an edge, so that every mode has something to choose.
Image *poMakePicture(int iWidth, int iHeight)
{
    Image *pImage = new Image(iWidth, iHeight, 3, 0, 1.0);
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            // Width or height 1 uses divisor 1 instead of 0. At width 40, x 39 gives red 255, and
            // iWidth / 3 = 13 gives blue 200 for x 0..12 and 40 elsewhere.
            unsigned char aucPixel[4] = {static_cast<unsigned char>(x * 255 / (iWidth > 1 ? iWidth - 1 : 1)),
                                         static_cast<unsigned char>(y * 255 / (iHeight > 1 ? iHeight - 1 : 1)),
                                         static_cast<unsigned char>(x < iWidth / 3 ? 200 : 40), 255};
            pImage->vSetPixel(x, y, aucPixel);
        }
    return pImage;
}

ConversionSettings oSettingsFor(int iScreenMode, int iConversionType)
{
    ConversionSettings oSettings;
    oSettings.m_iScreenMode = iScreenMode;
    oSettings.m_iConversionType = iConversionType;
    oSettings.m_iRGB2YJKMethod = 0; // the fastest YJK search; the driver passes it through unchanged
    return oSettings;
}

bool bIsBlack(const Image *pImage)
{
    for (int y = 0; y < pImage->m_iHeight; y++)
        for (int x = 0; x < pImage->m_iWidth; x++)
            if ((pImage->uiGetPixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

double dStatsSum(const ConversionStats &rStats)
{
    // Sum of the three channel RMS errors; the tests use it as zero or not zero.
    return rStats.m_dErrorR + rStats.m_dErrorG + rStats.m_dErrorB;
}
} // namespace

// Target size and output pixel aspect of the preview converter, per screen mode and interlace.
TEST_F(ConvertTest, PreviewSizeAndAspectByScreenMode)
{
    const struct
    {
        int iScreenMode, iConversionType;
        bool bInterlaced;
        int iWidth, iHeight;
        double dAspect;
    } aCases[] = {
        {0, 3, false, 256, 192, kMSXAspect},       {0, 3, true, 256, 192, kMSXAspect},
        {1, 3, false, 64, 48, kMSXAspect},         {1, 6, true, 64, 48, kMSXAspect},
        {2, 3, false, 256, 212, kMSXAspect},       {2, 3, true, 256, 424, 2 * kMSXAspect},
        {3, 3, false, 512, 212, kMSXAspect / 2},   {3, 6, true, 512, 424, kMSXAspect},
        {4, 3, true, 512, 424, kMSXAspect},        {4, 4, true, 512, 212, kMSXAspect / 2},
        {4, 5, true, 512, 212, kMSXAspect / 2},    {5, 1, true, 256, 424, 2 * kMSXAspect},
        {6, 2, false, 256, 212, kMSXAspect},       {7, 6, true, 256, 424, 2 * kMSXAspect},
    };
    Image *pSource = poMakePicture(40, 30);
    for (const auto &rCase : aCases)
    {
        ConversionSettings oSettings = oSettingsFor(rCase.iScreenMode, rCase.iConversionType);
        oSettings.m_bInterlacedMode = rCase.bInterlaced;
        Image *pPreview = nullptr;
        oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, nullptr, 0);
        ASSERT_NE(pPreview, nullptr);
        EXPECT_EQ(pPreview->m_iWidth, rCase.iWidth) << rCase.iScreenMode << "/" << rCase.iConversionType;
        EXPECT_EQ(pPreview->m_iHeight, rCase.iHeight) << rCase.iScreenMode << "/" << rCase.iConversionType;
        EXPECT_NEAR(pPreview->m_dPixelAspectRatio, rCase.dAspect, 1e-12) << rCase.iScreenMode;
        EXPECT_EQ(pPreview->m_iTexelSize, 3);
        // A non-black preview shows the conversion actually ran, not just that an image of the
        // right size came back.
        EXPECT_FALSE(bIsBlack(pPreview)) << rCase.iScreenMode;
        delete pPreview;
    }
    delete pSource;
}

TEST_F(ConvertTest, OutputAspectTypeAndRealMSXAspect)
{
    Image *pSource = poMakePicture(20, 20);
    const struct
    {
        int iScreenMode, iAspectType;
        bool bReal;
        double dAspect;
    } aCases[] = {
        {2, 0, true, 1.138}, {4, 0, true, 1.138 / 2}, {2, 4, false, 1.0}, {4, 3, false, kMSXAspect * 1.2},
    };
    for (const auto &rCase : aCases)
    {
        ConversionSettings oSettings = oSettingsFor(rCase.iScreenMode, 6);
        oSettings.m_iOutputAspectRatioType = rCase.iAspectType;
        oSettings.m_bRealMSXAspectRatio = rCase.bReal;
        Image *pPreview = nullptr;
        oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, nullptr, 0);
        ASSERT_NE(pPreview, nullptr);
        EXPECT_NEAR(pPreview->m_dPixelAspectRatio, rCase.dAspect, 1e-12);
        delete pPreview;
    }
    delete pSource;
}

// The RAW cut never hands an encoder less than one block, nor a width that is not whole blocks.
TEST_F(ConvertTest, RawSizeCutKeepsWholeBlocks)
{
    const struct
    {
        int iScreenMode, iOutputWidth, iOutputHeight;
        int iWidth, iHeight, iBytes;
    } aCases[] = {
        {2, 128, 100, 128, 100, 6400},  // Screen 5: 64 bytes a line
        {5, 1000, 1000, 256, 212, 54272},
        {0, 100, 50, 96, 50, 12288},    // Screen 2 tables are whole, name table left out
        {0, 0, 0, 8, 1, 12288},
        {0, -7, 500, 8, 192, 12288},
        {1, 7, -5, 6, 1, 1536},
        {6, 255, 300, 252, 212, 252 * 212},
        {7, 3, 1, 4, 1, 4},
        {3, 1, 1, 1, 1, 1},             // Screen 6, one pixel: two bits padded to a byte
    };
    Image *pSource = poMakePicture(50, 40);
    for (const auto &rCase : aCases)
    {
        ConversionSettings oSettings = oSettingsFor(rCase.iScreenMode, 5);
        oSettings.m_iOutputWidth = rCase.iOutputWidth;
        oSettings.m_iOutputHeight = rCase.iOutputHeight;
        oSettings.m_bInterlacedMode = 1; // RAW is never interlaced
        // Positional initializer; in DataBuffersFollowTheWriterRecord the fifth and seventh values
        // are each case's bSecond and bNameTable.
        ConversionWriter oWriter = {"/test", "test", 0, true, false, true, false};
        Conversion oConversion;
        Image *pPreview = nullptr;
        // The steps must run in this order: begin sizes the conversion, the palette is made before
        // encoding, and end releases the buffers.
        ASSERT_TRUE(bBeginConversion(oConversion, pSource, &oSettings, oWriter, &pPreview));
        EXPECT_EQ(oConversion.m_iWidth, rCase.iWidth) << rCase.iScreenMode << " " << rCase.iOutputWidth;
        EXPECT_EQ(oConversion.m_iHeight, rCase.iHeight) << rCase.iScreenMode << " " << rCase.iOutputHeight;
        vMakeConversionPalette(oConversion);
        ConversionStats oStats = oEncodeConversion(oConversion);
        EXPECT_EQ(oConversion.m_oFirstData.m_iLength, rCase.iBytes) << rCase.iScreenMode;
        EXPECT_TRUE(std::isfinite(dStatsSum(oStats)));
        oEndConversion(oConversion, nullptr);
        // The preview is checked only after oEndConversion, and it has the cut size, not the
        // screen's size.
        ASSERT_NE(pPreview, nullptr);
        EXPECT_EQ(pPreview->m_iWidth, rCase.iWidth);
        EXPECT_EQ(pPreview->m_iHeight, rCase.iHeight);
        delete pPreview;
    }

    // The preview of the same settings goes through the QAV writer and keeps the screen's size.
    ConversionSettings oSettings = oSettingsFor(2, 5);
    oSettings.m_iOutputWidth = 128;
    oSettings.m_iOutputHeight = 100;
    Image *pPreview = nullptr;
    oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, nullptr, 0);
    ASSERT_NE(pPreview, nullptr);
    EXPECT_EQ(pPreview->m_iWidth, 256);
    EXPECT_EQ(pPreview->m_iHeight, 212);
    delete pPreview;
    delete pSource;
}

TEST_F(ConvertTest, DataBuffersFollowTheWriterRecord)
{
    Image *pSource = poMakePicture(30, 30);
    const struct
    {
        int iScreenMode;
        bool bInterlaced, bSecond, bNameTable;
        int iFirst, iSecond;
    } aCases[] = {
        {2, false, false, true, 27136, 0},  {2, true, true, true, 27136, 27136},
        {2, true, false, true, 54272, 0},   {5, true, true, true, 54272, 54272},
        {0, false, false, true, 14336, 0},  {0, false, false, false, 12288, 0},
        {1, false, false, true, 1536, 0},   {4, false, false, true, 54272, 0},
    };
    for (const auto &rCase : aCases)
    {
        ConversionSettings oSettings = oSettingsFor(rCase.iScreenMode, 3);
        oSettings.m_bInterlacedMode = rCase.bInterlaced;
        ConversionWriter oWriter = {"/test", "test", 0, true, rCase.bSecond, false, rCase.bNameTable};
        Conversion oConversion;
        ASSERT_TRUE(bBeginConversion(oConversion, pSource, &oSettings, oWriter, nullptr));
        vMakeConversionPalette(oConversion);
        oEncodeConversion(oConversion);
        EXPECT_EQ(oConversion.m_oFirstData.m_iLength, rCase.iFirst) << rCase.iScreenMode;
        EXPECT_EQ(oConversion.m_oSecondData.m_iLength, rCase.iSecond) << rCase.iScreenMode;
        // A second image exists exactly when the writer asks for a second buffer.
        EXPECT_EQ(oConversion.m_pSecond != nullptr, rCase.bSecond);
        oEndConversion(oConversion, nullptr);
        // After oEndConversion the first buffer and the working image are released and their
        // pointers set to null.
        EXPECT_EQ(oConversion.m_oFirstData.m_pData, nullptr);
        EXPECT_EQ(oConversion.m_pImage, nullptr);
    }
    delete pSource;
}

// Screen 6 with an Auto palette picks 4 colours; the palette out repeats the fourth.
TEST_F(ConvertTest, Screen6PaletteOutHoldsFourColoursThenCopies)
{
    // Exact MSX colours in stripes of different widths; Fill with the canvas size keeps them unscaled.
    const unsigned char aucColors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Stripe widths 200, 150, 100 and 62 decrease, so ordering by weight gives red, green, blue,
    // white.
    const int aiEnds[4] = {200, 350, 450, 512};
    // The source is exactly the 512 x 212 canvas with Screen 6's pixel aspect.
    Image *pSource = new Image(512, 212, 3, 0, kMSXAspect / 2);
    for (int y = 0; y < 212; y++)
        for (int x = 0, s = 0; x < 512; x++)
        {
            // Steps to the next stripe once x reaches the current stripe's end.
            while (x >= aiEnds[s])
                s++;
            unsigned char aucPixel[4] = {aucColors[s][0], aucColors[s][1], aucColors[s][2], 255};
            pSource->vSetPixel(x, y, aucPixel);
        }
    ConversionSettings oSettings = oSettingsFor(3, 3);
    oSettings.m_iFitMode = 5;
    Palette oPalette;
    Image *pPreview = nullptr;
    ConversionStats oStats = oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, &oPalette, 0);
    EXPECT_EQ(oPalette.m_iColorCount, 16);
    for (int i = 0; i < 16; i++)
    {
        const int c = i < 4 ? i : 3; // heaviest first, then copies of the fourth
        EXPECT_EQ(oPalette.m_aColors[i][0], aucColors[c][0]) << i;
        EXPECT_EQ(oPalette.m_aColors[i][1], aucColors[c][1]) << i;
        EXPECT_EQ(oPalette.m_aColors[i][2], aucColors[c][2]) << i;
    }
    // Every source colour is an exact MSX colour, so the error is zero.
    EXPECT_EQ(dStatsSum(oStats), 0.0);
    ASSERT_NE(pPreview, nullptr);
    // Red is stored in the low byte and alpha 0xFF in the top byte.
    EXPECT_EQ(pPreview->uiGetPixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(pPreview->uiGetPixel(511, 211), 0xFFFFFFFFu);
    delete pPreview;
    delete pSource;
}

TEST_F(ConvertTest, ChosenPaletteTypeIsUsedUnchanged)
{
    Image *pSource = poMakePicture(64, 64);
    const struct
    {
        int iPaletteType;
        const unsigned char (*paColors)[4];
    } aCases[] = {{2, g_aMSX1Palette}, {3, g_aMSX2Palette}, {4, g_aGreyPalette}};
    for (const auto &rCase : aCases)
    {
        ConversionSettings oSettings = oSettingsFor(2, 6);
        oSettings.m_iPaletteType = rCase.iPaletteType;
        Palette oPalette;
        oWriteImageToQAVFile(pSource, &oSettings, nullptr, nullptr, &oPalette, 0);
        EXPECT_EQ(oPalette.m_iColorCount, 16);
        EXPECT_EQ(memcmp(oPalette.m_aColors, rCase.paColors, sizeof(oPalette.m_aColors)), 0)
            << rCase.iPaletteType;
    }

    // The custom palette, in Screen 6: its first four entries, then copies of the fourth.
    ConversionSettings oSettings = oSettingsFor(3, 6);
    oSettings.m_iPaletteType = 1;
    Palette oPalette;
    oWriteImageToQAVFile(pSource, &oSettings, nullptr, nullptr, &oPalette, 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(memcmp(oPalette.m_aColors[i], g_aMSX1Palette[i < 4 ? i : 3], 4), 0) << i;
    delete pSource;
}

TEST_F(ConvertTest, PaletteOutOnlyWhenTheOutputStoresAPalette)
{
    Image *pSource = poMakePicture(64, 64);
    const struct
    {
        int iScreenMode, iConversionType;
        bool bScreen10Palette, bFilled;
    } aCases[] = {
        {6, 6, false, false}, // Screen 10 without palette colours
        {6, 6, true, true},
        {5, 6, false, false}, // Screen 8
        {7, 3, false, false}, // Screen 12
        {2, 5, false, false}, // RAW stores no palette of this kind
        {2, 3, false, true},
    };
    for (const auto &rCase : aCases)
    {
        ConversionSettings oSettings = oSettingsFor(rCase.iScreenMode, rCase.iConversionType);
        oSettings.m_bScreen10Palette = rCase.bScreen10Palette;
        Palette oPalette;
        // The count 7 and the 0x5A fill act as sentinels: if they are still there, no palette was
        // written.
        oPalette.m_iColorCount = 7;
        memset(oPalette.m_aColors, 0x5A, sizeof(oPalette.m_aColors));
        Image *pPreview = nullptr;
        ConversionStats oStats = oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, &oPalette, 0);
        // A non-zero error and a non-black preview show the conversion ran even in cases where the
        // palette is left alone.
        EXPECT_GT(dStatsSum(oStats), 0.0) << rCase.iScreenMode;
        ASSERT_NE(pPreview, nullptr);
        EXPECT_FALSE(bIsBlack(pPreview));
        delete pPreview;
        if (rCase.bFilled)
        {
            EXPECT_EQ(oPalette.m_iColorCount, 16) << rCase.iScreenMode;
            EXPECT_NE(oPalette.m_aColors[0][0], 0x5A);
        }
        else
        {
            EXPECT_EQ(oPalette.m_iColorCount, 7) << rCase.iScreenMode << "/" << rCase.iConversionType;
            EXPECT_EQ(oPalette.m_aColors[0][0], 0x5A);
            EXPECT_EQ(oPalette.m_aColors[15][3], 0x5A);
        }
    }
    delete pSource;
}

// Screen 10 without palette colours: no byte has the attribute bit.
TEST_F(ConvertTest, Screen10WithoutPaletteWritesPureYJK)
{
    Image *pSource = poMakePicture(80, 60);
    ConversionSettings oSettings = oSettingsFor(6, 6);
    ConversionWriter oWriter = {"/test", "test", 0, true, false, false, true};
    Conversion oConversion;
    ASSERT_TRUE(bBeginConversion(oConversion, pSource, &oSettings, oWriter, nullptr));
    vMakeConversionPalette(oConversion);
    oEncodeConversion(oConversion);
    // Screen 10 holds one byte per pixel, 256 * 212 = 54272.
    ASSERT_EQ(oConversion.m_oFirstData.m_iLength, 54272);
    int iAttributes = 0;
    for (int i = 0; i < oConversion.m_oFirstData.m_iLength; i++)
        iAttributes += (oConversion.m_oFirstData.m_pData[i] & 8) != 0;
    EXPECT_EQ(iAttributes, 0);
    oEndConversion(oConversion, nullptr);
    delete pSource;
}

TEST_F(ConvertTest, UnknownScreenModeReportsAndLeavesABlackPreview)
{
    Image *pSource = poMakePicture(30, 20);
    const struct
    {
        int iScreenMode;
        bool bInterlaced;
        int iHeight;
    } aCases[] = {{9, false, 212}, {9, true, 424}, {-1, false, 212}, {8, false, 212}};
    for (const auto &rCase : aCases)
    {
        ConversionSettings oSettings = oSettingsFor(rCase.iScreenMode, 6);
        oSettings.m_bInterlacedMode = rCase.bInterlaced;
        Palette oPalette;
        oPalette.m_iColorCount = 5;
        Image *pPreview = nullptr;
        // Googletest's internal capture API collects what the converter writes to stderr.
        testing::internal::CaptureStderr();
        ConversionStats oStats = oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, &oPalette, 0);
        std::string oError = testing::internal::GetCapturedStderr();
        // The report must contain the source file and function header and end with the message
        // line.
        EXPECT_NE(oError.find("File: /src/zuv/format_qav\nFunction: oWriteImageToQAVFile\nLine: "),
                  std::string::npos);
        const std::string oTail = "\nMessage: Unhandled screen type.";
        ASSERT_GE(oError.size(), oTail.size());
        EXPECT_EQ(oError.substr(oError.size() - oTail.size()), oTail) << oError;
        EXPECT_EQ(oStats.m_dErrorR, 0.0);
        EXPECT_EQ(oStats.m_dErrorG, 0.0);
        EXPECT_EQ(oStats.m_dErrorB, 0.0);
        // On an unknown mode the palette and statistics are left at zero or unchanged.
        EXPECT_EQ(oPalette.m_iColorCount, 5);
        ASSERT_NE(pPreview, nullptr);
        EXPECT_EQ(pPreview->m_iWidth, 256);
        EXPECT_EQ(pPreview->m_iHeight, rCase.iHeight);
        EXPECT_TRUE(bIsBlack(pPreview));
        delete pPreview;
    }
    delete pSource;
}

// With the fit an identity and no dithering, the statistics are the RMS difference between the
// source and the preview, and the source itself is not touched.
TEST_F(ConvertTest, StatisticsMeasureTheRenderingOfAnUntouchedSource)
{
    const int aiModes[] = {0, 2, 5, 6, 7};
    for (int iMode : aiModes)
    {
        // The source is exactly the screen's size and pixel aspect, so with fit mode 5 the preview
        // lines up pixel for pixel with the source.
        const int iHeight = iMode == 0 ? 192 : 212;
        Image *pSource = poMakePicture(256, iHeight);
        pSource->m_dPixelAspectRatio = kMSXAspect;
        const size_t uiBytes = 256u * iHeight * 3;
        // A copy of the source bytes, used afterwards to check the converter did not write into
        // the source.
        unsigned char *pucCopy = new unsigned char[uiBytes];
        memcpy(pucCopy, pSource->m_pPixels, uiBytes);

        ConversionSettings oSettings = oSettingsFor(iMode, 6);
        oSettings.m_iFitMode = 5;
        oSettings.m_iDitheringMode = 0;
        Image *pPreview = nullptr;
        ConversionStats oStats = oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, nullptr, 0);
        ASSERT_NE(pPreview, nullptr);
        double adSums[3] = {0, 0, 0};
        for (int y = 0; y < iHeight; y++)
            for (int x = 0; x < 256; x++)
            {
                uint32_t a = pSource->uiGetPixel(x, y), b = pPreview->uiGetPixel(x, y);
                for (int c = 0; c < 3; c++)
                {
                    // Channel c is byte c of each packed pixel; the expected value per channel is
                    // sqrt(sum of squared differences / pixel count).
                    double d = double((a >> (8 * c)) & 255) - double((b >> (8 * c)) & 255);
                    adSums[c] += d * d;
                }
            }
        const double n = 256.0 * iHeight;
        EXPECT_NEAR(oStats.m_dErrorR, std::sqrt(adSums[0] / n), 1e-9) << iMode;
        EXPECT_NEAR(oStats.m_dErrorG, std::sqrt(adSums[1] / n), 1e-9) << iMode;
        EXPECT_NEAR(oStats.m_dErrorB, std::sqrt(adSums[2] / n), 1e-9) << iMode;
        EXPECT_GT(dStatsSum(oStats), 0.0);
        EXPECT_EQ(memcmp(pucCopy, pSource->m_pPixels, uiBytes), 0) << iMode;
        delete[] pucCopy;
        delete pPreview;
        delete pSource;
    }
}

TEST_F(ConvertTest, ThinPictureStaysVisible)
{
    // Fitted to Screen 5's wide pixels, one column of 400 or 16000 rows is narrower than half a pixel.
    for (int iHeight : {400, 16000})
    {
        SCOPED_TRACE(iHeight);
        // One white column 400 or 16000 rows high; the test expects it to be drawn, not lost.
        Image oSource(1, iHeight, 3, 0, 1.0);
        const unsigned char aucWhite[4] = {255, 255, 255, 255};
        for (int y = 0; y < iHeight; y++)
            oSource.vSetPixel(0, y, aucWhite);
        ConversionSettings oSettings = oSettingsFor(2, 6);
        oSettings.m_iPaletteType = 2;   // MSX1: black and white as they are
        Image *pPreview = nullptr;
        oWriteImageToQAVFile(&oSource, &oSettings, nullptr, &pPreview, nullptr, 0);
        ASSERT_NE(pPreview, nullptr);
        ASSERT_EQ(pPreview->m_iWidth, 256);
        int iWhite = 0, iOther = 0;
        for (int y = 0; y < pPreview->m_iHeight; y++)
            for (int x = 0; x < pPreview->m_iWidth; x++)
            {
                const uint32_t ui = pPreview->uiGetPixel(x, y) & 0xFFFFFF;
                // The column must land at x 128, white on every line, and every other pixel must
                // be pure black.
                iWhite += x == 128 && ui == 0xFFFFFF;
                iOther += x != 128 && ui != 0;
            }
        EXPECT_EQ(iWhite, 212);
        EXPECT_EQ(iOther, 0);
        delete pPreview;
    }
}

TEST_F(ConvertTest, OrderedDitheringReachesTheEncoder)
{
    // A flat grey between two Screen 8 levels renders flat without ordered dithering and mixed with it.
    Image *pSource = new Image(256, 212, 3, 0, kMSXAspect);
    const unsigned char aucGrey[4] = {90, 90, 90, 255};
    for (int y = 0; y < 212; y++)
        for (int x = 0; x < 256; x++)
            pSource->vSetPixel(x, y, aucGrey);
    // 1 if the top-left 4 x 4 block is one colour, 2 if any pixel there differs.
    int aiColors[2];
    for (int iDither = 0; iDither < 2; iDither++)
    {
        ConversionSettings oSettings = oSettingsFor(5, 6);
        oSettings.m_iFitMode = 5;
        // Dithering mode 3 with a Bayer factor of 0.2 against mode 0, on the same flat grey.
        oSettings.m_iDitheringMode = iDither ? 3 : 0;
        oSettings.m_dBayerFactor = 0.2;
        Image *pPreview = nullptr;
        oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, nullptr, 0);
        ASSERT_NE(pPreview, nullptr);
        uint32_t uiFirst = pPreview->uiGetPixel(0, 0);
        aiColors[iDither] = 1;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                if (pPreview->uiGetPixel(x, y) != uiFirst)
                    aiColors[iDither] = 2;
        delete pPreview;
    }
    EXPECT_EQ(aiColors[0], 1);
    EXPECT_EQ(aiColors[1], 2);
    delete pSource;
}

// The palette is generated from the ordered-dithered canvas: a flat grey between two MSX levels gives one
// colour without ordered dithering and two with it.
TEST_F(ConvertTest, OrderedDitheringReachesPaletteGeneration)
{
    Image *pSource = new Image(256, 212, 3, 0, kMSXAspect);
    const unsigned char aucGrey[4] = {90, 90, 90, 255};
    for (int y = 0; y < 212; y++)
        for (int x = 0; x < 256; x++)
            pSource->vSetPixel(x, y, aucGrey);
    for (int iDither = 0; iDither < 2; iDither++)
    {
        ConversionSettings oSettings = oSettingsFor(2, 6);
        // Palette type 0 makes the palette from the picture, which is what the dithering is
        // expected to reach.
        oSettings.m_iPaletteType = 0;
        oSettings.m_iFitMode = 5;
        oSettings.m_iDitheringMode = iDither ? 3 : 0;
        oSettings.m_dBayerFactor = 0.2;
        Palette oPalette;
        oWriteImageToQAVFile(pSource, &oSettings, nullptr, nullptr, &oPalette, 0);
        ASSERT_EQ(oPalette.m_iColorCount, 16);
        // Grey 90 is level 2 (73); the Bayer offsets reach level 3 (109) as well.
        bool abSeen[256] = {};
        int iDistinct = 0;
        for (int i = 0; i < 16; i++)
        {
            const unsigned char *puc = oPalette.m_aColors[i];
            EXPECT_TRUE(puc[0] == puc[1] && puc[1] == puc[2]) << i;
            // Counts each grey value once through abSeen, indexed by the red byte; all three bytes
            // are checked equal first.
            iDistinct += !abSeen[puc[0]];
            abSeen[puc[0]] = true;
        }
        EXPECT_EQ(iDistinct, iDither ? 2 : 1) << "dithering " << iDither;
        EXPECT_TRUE(abSeen[73]) << "dithering " << iDither;
        EXPECT_EQ(abSeen[109], iDither == 1) << "dithering " << iDither;
    }
    delete pSource;
}

// The steps run as one call give what the preview converter gives.
TEST_F(ConvertTest, WholeConversionCallMatchesThePreviewConverter)
{
    Image *pSource = poMakePicture(70, 50);
    for (int iMode = 0; iMode < 8; iMode++)
    {
        ConversionSettings oSettings = oSettingsFor(iMode, 6);
        // Unlike the RAW and buffer tests, the fourth value here is false.
        ConversionWriter oWriter = {"/test", "test", 0, false, false, false, true};
        Image *pFirst = nullptr, *pSecond = nullptr;
        Palette oFirst, oSecond;
        ConversionStats a = oConvertImage(pSource, &oSettings, oWriter, &pFirst, &oFirst);
        // The same settings through both routes must give identical statistics, preview bytes and
        // palettes, with exact equality rather than a tolerance.
        ConversionStats b = oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pSecond, &oSecond, 0);
        EXPECT_EQ(a.m_dErrorR, b.m_dErrorR) << iMode;
        EXPECT_EQ(a.m_dErrorG, b.m_dErrorG) << iMode;
        EXPECT_EQ(a.m_dErrorB, b.m_dErrorB) << iMode;
        ASSERT_TRUE(pFirst && pSecond);
        // Pixel counts are compared first, so the byte comparison below cannot read past the
        // smaller preview.
        ASSERT_EQ(pFirst->m_iWidth * pFirst->m_iHeight, pSecond->m_iWidth * pSecond->m_iHeight);
        EXPECT_EQ(memcmp(pFirst->m_pPixels, pSecond->m_pPixels, size_t(pFirst->m_iWidth) * pFirst->m_iHeight * 3), 0);
        EXPECT_EQ(memcmp(oFirst.m_aColors, oSecond.m_aColors, sizeof(oFirst.m_aColors)), 0);
        delete pFirst;
        delete pSecond;
    }
    delete pSource;
}
