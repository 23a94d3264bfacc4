// Which setting reaches which parameter: every screen mode converted through the writers with each
// setting it uses at a distinct value away from its default, against the fit, the palette
// generation and the encoder called directly with the arguments the conversion is meant to pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "streambytes.h"
#include "zuv/bitstream.h"
#include "zuv/encode_bitmap.h"
#include "zuv/encode_screen2.h"
#include "zuv/encode_yjk.h"
#include "zuv/format_qav.h"
#include "zuv/format_sc.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

namespace
{

struct TableSetup : public ::testing::Environment
{
    void SetUp() override { vInitYJKTable(); }
};
const ::testing::Environment *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new TableSetup);


// One set of settings. Every double differs from every other and from its default, every int from
// the ints it could be swapped with, so that an argument dropped, defaulted or swapped changes the
// result. The YJK methods stay clear of Brute force, which no swap should be able to reach from the
// first row (the rows stop at the first failure).
struct Row
{
    const char *m_pcName;
    int m_iDeltaMethod;
    int m_iRGB2YJKMethod;
    int m_iDitheringMode;
    double m_dDiffusion;
    double m_dPaletteExponent;
    double m_dScreen2Exponent;
    double m_dYJKExponent;
    double m_dWeight;
    double m_dBayerFactor, m_dBayerLow, m_dBayerHigh;
    int m_iHShift;
    int m_iFitMode;
    int m_iResizeFilter;
    int m_iOutputAspectType;   // 0 Auto or 3 50Hz
    bool m_bRealMSXAspect;
    bool m_bScreen10Palette;
    int m_iPaletteType;        // 0 Auto or 1 Custom
    bool m_bInterlaced;
};

const Row g_aRows[] = {
    {"Oklab, diffusion, crop", 5, 2, 1, 0.6, 0.7, 1.3, 0.8, 1.7, 0.1, 0.0, 1.0, 5, 2, 3, 0, false, true, 0, false},
    {"Tuk9918, real aspect, 50Hz, interlaced", 4, 2, 1, 0.45, 1.4, 0.6, 1.25, 2.5, 0.1, 0.0, 1.0, -7, 1, 4, 3, true,
     true, 0, true},
    {"XYZ, Bayer 4x4, custom palette", 1, 0, 3, 0.8, 0.9, 1.1, 0.65, 0.3, 0.3, 0.15, 0.85, 3, 5, 2, 0, false, false,
     1, false},
};

// A custom palette unlike every built-in one: MSX levels, no two entries alike.
const unsigned char g_aCustom[16][4] = {
    {255, 255, 255, 0}, {0, 0, 0, 0},     {219, 36, 73, 0},   {36, 182, 109, 0},  {73, 73, 219, 0},  {255, 219, 0, 0},
    {146, 0, 182, 0},   {0, 219, 219, 0}, {182, 109, 36, 0},  {109, 109, 109, 0}, {36, 36, 36, 0},   {219, 182, 146, 0},
    {0, 109, 0, 0},     {255, 73, 255, 0}, {146, 219, 36, 0}, {73, 146, 255, 0},
};

struct Screen
{
    int m_iWidth, m_iHeight;
    double m_dAspectFactor;   // natural pixel aspect = MSX aspect x factor
    int m_iPaletteSize;       // 0: no palette
};
const Screen g_aScreens[8] = {
    {256, 192, 1.0, 16}, {64, 48, 1.0, 16}, {256, 212, 1.0, 16}, {512, 212, 0.5, 4},
    {512, 212, 0.5, 16}, {256, 212, 1.0, 0}, {256, 212, 1.0, 16}, {256, 212, 1.0, 0},
};

// Gradients, a saturated bar, a hard edge and some noise in an odd size with square pixels.
Image *poSource()
{
    const int iWidth = 83, iHeight = 57;
    Image *pImage = new Image(iWidth, iHeight, 3, 0, 1.0);
    unsigned int uiNoise = 7;
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            uiNoise = uiNoise * 1103515245u + 12345u;
            const int n = (int)((uiNoise >> 16) % 41) - 20;
            auto clamp = [](int v) { return (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v)); };
            unsigned char auc[4] = {clamp(x * 3 + n), clamp(y * 4 - n), clamp(x < 30 ? 220 - y * 2 : 40 + y), 255};
            if (y > 20 && y < 27)
            {
                auc[0] = 250;
                auc[1] = (unsigned char)(x * 2);
                auc[2] = 10;
            }
            pImage->vSetPixel(x, y, auc);
        }
    return pImage;
}

ConversionSettings oSettingsOf(const Row &r, int iScreenMode)
{
    ConversionSettings s;
    s.m_iScreenMode = iScreenMode;
    s.m_iConversionType = 3; // SC
    s.m_iDeltaMethod = r.m_iDeltaMethod;
    s.m_iRGB2YJKMethod = r.m_iRGB2YJKMethod;
    s.m_iDitheringMode = r.m_iDitheringMode;
    s.m_dErrorDiffusionFactor = r.m_dDiffusion;
    s.m_dPaletteDetailsEnhancement = r.m_dPaletteExponent;
    s.m_dScreen2DetailsEnhancement = r.m_dScreen2Exponent;
    s.m_dYJKDetailsEnhancement = r.m_dYJKExponent;
    s.m_dBrightnessWeight = r.m_dWeight;
    s.m_dBayerFactor = r.m_dBayerFactor;
    s.m_dBayerLowThreshold = r.m_dBayerLow;
    s.m_dBayerHighThreshold = r.m_dBayerHigh;
    s.m_iHShift = r.m_iHShift;
    s.m_iFitMode = r.m_iFitMode;
    s.m_iResizeFilter = r.m_iResizeFilter;
    s.m_iOutputAspectRatioType = r.m_iOutputAspectType;
    s.m_bRealMSXAspectRatio = r.m_bRealMSXAspect;
    s.m_bScreen10Palette = r.m_bScreen10Palette;
    s.m_iPaletteType = r.m_iPaletteType;
    std::memcpy(s.m_aCustomPalette, g_aCustom, sizeof(g_aCustom));
    s.m_bInterlacedMode = r.m_bInterlaced;
    return s;
}

struct Buffer
{
    ByteBuffer m_o;
    ~Buffer() { m_o.vResize(0); }
    Bytes oBytes() const { return Bytes(m_o.m_pData, m_o.m_pData + m_o.m_iLength); }
};

struct Result
{
    Image *m_pPreview = nullptr;
    Palette m_oPalette;
    Bytes m_oFirst, m_oSecond;
    ConversionStats m_oStats{};
    ~Result() { delete m_pPreview; }
};

// The conversion as it is meant to run, step by step, with the row's values as the arguments.
void vReference(const Image *pSource, const Row &r, int iMode, Result &rOut)
{
    const Screen &rScreen = g_aScreens[iMode];
    const bool bInterlaced = r.m_bInterlaced && iMode >= 2;
    const double m = r.m_bRealMSXAspect ? 1.138 : 53.0 / 48.0;
    int iHeight = rScreen.m_iHeight;
    double a = m * rScreen.m_dAspectFactor;
    if (bInterlaced)
    {
        iHeight *= 2;
        a *= 2.0;
    }
    if (r.m_iOutputAspectType == 3)
        a = m * 1.2;

    Image *pCanvas = pSource->poClone();
    FitRect oRect;
    pCanvas->vFit(rScreen.m_iWidth, iHeight, r.m_iFitMode, r.m_iResizeFilter, oRect, a, 0, r.m_iHShift);
    pCanvas->vSetOrderedDithering(r.m_iDitheringMode, r.m_dBayerFactor, r.m_dBayerLow, r.m_dBayerHigh);

    Palette &p = rOut.m_oPalette;
    if (r.m_iPaletteType == 1)
        std::memcpy(p.m_aColors, g_aCustom, sizeof(g_aCustom));
    const bool bAuto = r.m_iPaletteType == 0;
    if (iMode <= 4)
    {
        if (bAuto)
            p.vGeneratePalette(pCanvas, rScreen.m_iPaletteSize, &oRect, r.m_iDeltaMethod, r.m_dPaletteExponent,
                               r.m_dWeight);
        p.vSetSize(rScreen.m_iPaletteSize);
    }
    else if (iMode == 6)
    {
        if (bAuto && r.m_bScreen10Palette)
            p.vGenerateYJKPalette(pCanvas, &oRect, r.m_iRGB2YJKMethod, r.m_iDeltaMethod, r.m_dPaletteExponent,
                                  r.m_dYJKExponent, r.m_dWeight);
        p.vSetSize(16);
    }

    const double d = r.m_iDitheringMode == 1 ? r.m_dDiffusion : 0.0;
    rOut.m_pPreview = new Image(rScreen.m_iWidth, iHeight, 3, 2, a);
    Image *pPreview = rOut.m_pPreview;
    Buffer oFirst, oSecond;
    ByteBuffer *pSecond = bInterlaced ? &oSecond.m_o : nullptr;
    ConversionStats &s = rOut.m_oStats;
    switch (iMode)
    {
    case 0:
        s = oConvertToScreen2(pCanvas, &p, &oFirst.m_o, 0, pPreview, d, r.m_dScreen2Exponent, r.m_dWeight, true,
                              r.m_iDeltaMethod);
        break;
    case 1:
        s = oConvertToScreen3(pCanvas, &p, &oFirst.m_o, 0, pPreview, d, r.m_dWeight, r.m_iDeltaMethod);
        break;
    case 2:
    case 3:
    case 4:
        s = oConvertToPaletteBitmap(pCanvas, &p, &oFirst.m_o, pSecond, 0, d, r.m_dWeight, pPreview, r.m_iDeltaMethod);
        break;
    case 5:
        s = oConvertToScreen8(pCanvas, &oFirst.m_o, pSecond, 0, pPreview, d, r.m_iDeltaMethod);
        break;
    case 6:
        s = oConvertToScreen10(pCanvas, r.m_bScreen10Palette ? &p : nullptr, &oFirst.m_o, pSecond, 0, d,
                               r.m_dYJKExponent, r.m_dWeight, r.m_iRGB2YJKMethod, pPreview, r.m_iDeltaMethod);
        break;
    case 7:
        s = oConvertToScreen12(pCanvas, &oFirst.m_o, pSecond, 0, r.m_iRGB2YJKMethod, d, r.m_dYJKExponent, r.m_dWeight,
                               pPreview, r.m_iDeltaMethod);
        break;
    }
    rOut.m_oFirst = oFirst.oBytes();
    rOut.m_oSecond = oSecond.oBytes();
    pCanvas->vSetOrderedDithering(0, 0, 0, 0);
    delete pCanvas;
}

// The SC writer: header, picture bytes from VRAM 0, palette words at the palette address.
void vThroughTheWriter(const Image *pSource, const ConversionSettings &rSettings, Result &rOut)
{
    FILE *pFile = std::tmpfile();
    FILE *pSecond = rSettings.bIsInterlaced() ? std::tmpfile() : nullptr;
    ASSERT_NE(pFile, nullptr);
    rOut.m_oStats = oWriteImageToSCFile(pSource, &rSettings, pFile, pSecond, &rOut.m_pPreview, &rOut.m_oPalette);
    rOut.m_oFirst = oStreamBytes(pFile);
    std::fclose(pFile);
    if (pSecond)
    {
        rOut.m_oSecond = oStreamBytes(pSecond);
        std::fclose(pSecond);
    }
}

// Screen 2 keeps its palette words inside the gap after the name table, at 0x1B80.
void vPutScreen2PaletteWords(Bytes &rVram, const Palette &rPalette)
{
    for (int i = 0; i < 16 && 0x1B80 + 2 * i + 1 < (int)rVram.size(); i++)
    {
        const unsigned char *c = rPalette.m_aColors[i];
        const int r = (c[0] * 7 + 127) / 255, g = (c[1] * 7 + 127) / 255, b = (c[2] * 7 + 127) / 255;
        rVram[0x1B80 + 2 * i] = (unsigned char)(r << 4 | b);
        rVram[0x1B80 + 2 * i + 1] = (unsigned char)g;
    }
}

Bytes oPicturePart(const Bytes &rFile, size_t uiLength)
{
    if (rFile.size() < 7 + uiLength)
        return Bytes();
    return Bytes(rFile.begin() + 7, rFile.begin() + 7 + (long)uiLength);
}

void vExpectSamePicture(const Image *pActual, const Image *pExpected, const char *pcWhat)
{
    ASSERT_NE(pActual, nullptr) << pcWhat;
    ASSERT_EQ(pActual->m_iWidth, pExpected->m_iWidth) << pcWhat;
    ASSERT_EQ(pActual->m_iHeight, pExpected->m_iHeight) << pcWhat;
    EXPECT_DOUBLE_EQ(pActual->m_dPixelAspectRatio, pExpected->m_dPixelAspectRatio) << pcWhat;
    EXPECT_EQ(std::memcmp(pActual->m_pPixels, pExpected->m_pPixels, (size_t)pExpected->m_iWidth * pExpected->m_iHeight * 3),
              0)
        << pcWhat;
}

void vExpectSameStats(const ConversionStats &a, const ConversionStats &b, const char *pcWhat)
{
    EXPECT_EQ(a.m_dErrorR, b.m_dErrorR) << pcWhat;
    EXPECT_EQ(a.m_dErrorG, b.m_dErrorG) << pcWhat;
    EXPECT_EQ(a.m_dErrorB, b.m_dErrorB) << pcWhat;
}

} // namespace

TEST(ConversionRouting, EverySettingReachesItsParameterInEveryMode)
{
    Image *pSource = poSource();
    for (const Row &r : g_aRows)
        for (int iMode = 0; iMode < 8; iMode++)
        {
            SCOPED_TRACE(std::string(r.m_pcName) + ", screen mode " + std::to_string(iMode));
            const ConversionSettings s = oSettingsOf(r, iMode);
            Result oExpected, oFile;
            vReference(pSource, r, iMode, oExpected);
            vThroughTheWriter(pSource, s, oFile);

            vExpectSamePicture(oFile.m_pPreview, oExpected.m_pPreview, "SC preview");
            vExpectSameStats(oFile.m_oStats, oExpected.m_oStats, "SC statistics");
            EXPECT_FALSE(oExpected.m_oFirst.empty());
            if (iMode == 0)
                vPutScreen2PaletteWords(oExpected.m_oFirst, oExpected.m_oPalette);
            EXPECT_TRUE(oPicturePart(oFile.m_oFirst, oExpected.m_oFirst.size()) == oExpected.m_oFirst) << "first page";
            EXPECT_TRUE(oPicturePart(oFile.m_oSecond, oExpected.m_oSecond.size()) == oExpected.m_oSecond)
                << "second page";
            EXPECT_EQ(oFile.m_oSecond.empty(), oExpected.m_oSecond.empty());
            if (s.bHasPalette())
            {
                Palette oWords = oExpected.m_oPalette;
                oWords.vSetSize(16);
                EXPECT_EQ(oFile.m_oPalette.m_iColorCount, 16);
                EXPECT_EQ(std::memcmp(oFile.m_oPalette.m_aColors, oWords.m_aColors, sizeof(oWords.m_aColors)), 0)
                    << "palette out";
            }

            // The front end's converter, the QAV writer without a file, runs the same steps.
            if (&r == &g_aRows[0])
            {
                Result oPreview;
                oPreview.m_oStats = oWriteImageToQAVFile(pSource, &s, nullptr, &oPreview.m_pPreview, nullptr, 0);
                vExpectSamePicture(oPreview.m_pPreview, oExpected.m_pPreview, "QAV preview");
                vExpectSameStats(oPreview.m_oStats, oExpected.m_oStats, "QAV statistics");
            }

            // A routing fault in one row could send a later row into a minutes-long search.
            if (HasFailure())
            {
                delete pSource;
                return;
            }
        }
    delete pSource;
}
