/*
 * Tests the ConversionSettings record and its accessors. The FIELD table lists every member's
 * offset and size in declaration order. The layout tests check that these spans tile the record
 * exactly, which lets whole records be compared with memcmp. Other tests compare the constructed
 * record and g_oDefaultSettings, check the fixed MSX palettes, and check the getters for palette,
 * interlace, output size, aspect ratio, diffusion factor and palette choice. Output size and the
 * auto aspect ratios read global values set by vSetOriginalSize, vSetSourceAspectRatio and
 * vSetFileAspectRatio, so those calls must come before the getters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "zuv/palette.h"
#include "zuv/settings.h"

namespace
{

// offsetof and sizeof with a qualified member name need no object, so the table can be a constant.
#define FIELD(name) {offsetof(ConversionSettings, name), sizeof(ConversionSettings::name)}

// One member's byte range within ConversionSettings.
struct FieldSpan
{
    size_t m_uOffset;
    size_t m_uSize;
};

// Every member in declaration order, explicit padding included.
const FieldSpan g_aFields[] = {
    FIELD(m_aCustomPalette), FIELD(m_dErrorDiffusionFactor), FIELD(m_dCustomInputAspectRatio),
    FIELD(m_dCustomOutputAspectRatio), FIELD(m_dPaletteDetailsEnhancement), FIELD(m_dScreen2DetailsEnhancement),
    FIELD(m_dYJKDetailsEnhancement), FIELD(m_iHShift), FIELD(m_iOutputWidth), FIELD(m_iOutputHeight),
    FIELD(m_iInputAspectRatioType), FIELD(m_iOutputAspectRatioType), FIELD(m_iConversionType), FIELD(m_iFitMode),
    FIELD(m_bInterlacedMode), FIELD(m_aucPad0), FIELD(m_iOutputSizeType), FIELD(m_iPaletteType),
    FIELD(m_iRGB2YJKMethod), FIELD(m_iDeltaMethod), FIELD(m_dBrightnessWeight), FIELD(m_iResizeFilter),
    FIELD(m_iDisplayFilter), FIELD(m_bScreen10Palette), FIELD(m_aucPad1), FIELD(m_iScreenMode),
    FIELD(m_iYJK2RGBInterpolation), FIELD(m_iResourceMode), FIELD(m_iResourcePaletteSize),
    FIELD(m_bResourceWritePalette), FIELD(m_aucPad2), FIELD(m_iQAVBlockSize), FIELD(m_ucBordercolor),
    FIELD(m_bRealMSXAspectRatio), FIELD(m_aucPad3), FIELD(m_iSelectedColor), FIELD(m_acFileName),
    FIELD(m_iDitheringMode), FIELD(m_dBayerFactor), FIELD(m_dBayerLowThreshold), FIELD(m_dBayerHighThreshold),
};

#undef FIELD

// 53/48 is about 1.1042, the value dGetMSXAspectRatio returns when the real-ratio flag is clear.
const double kMSX = 53.0 / 48.0;

} // namespace

TEST(Settings, MembersLeaveNoHoles)
{
    size_t uEnd = 0;
    for (const FieldSpan &oField : g_aFields)
    {
        // Any padding the compiler inserts shows up as a gap between the previous member's end and
        // this offset.
        EXPECT_EQ(oField.m_uOffset, uEnd);
        uEnd = oField.m_uOffset + oField.m_uSize;
    }
    // This also catches tail padding after the last member.
    EXPECT_EQ(uEnd, sizeof(ConversionSettings));
}

TEST(Settings, RecordsHaveNoIndeterminateBytes)
{
    // Built over different garbage, two records must still be equal byte for byte.
    alignas(ConversionSettings) unsigned char aA[sizeof(ConversionSettings)];
    alignas(ConversionSettings) unsigned char aB[sizeof(ConversionSettings)];
    std::memset(aA, 0xAA, sizeof(aA));
    std::memset(aB, 0x55, sizeof(aB));
    // The () value-initialises the record. If any byte kept the 0xAA or 0x55 fill, the two records
    // would differ.
    ConversionSettings *pA = new (aA) ConversionSettings();
    ConversionSettings *pB = new (aB) ConversionSettings();
    EXPECT_EQ(0, std::memcmp(pA, pB, sizeof(ConversionSettings)));

    // The copy must match byte for byte too. This works because the pad bytes are real members and
    // so are copied like any other field.
    ConversionSettings oCopy(*pA);
    EXPECT_EQ(0, std::memcmp(&oCopy, pB, sizeof(ConversionSettings)));
    for (unsigned char uc : pA->m_aucPad0)
        EXPECT_EQ(0, uc);
}

TEST(Settings, DefaultsRecordHoldsTheDefaults)
{
    const ConversionSettings &d = g_oDefaultSettings;
    EXPECT_EQ(0.8, d.m_dErrorDiffusionFactor);
    EXPECT_EQ(1.0, d.m_dCustomInputAspectRatio);
    EXPECT_EQ(256, d.m_iOutputWidth);
    EXPECT_EQ(212, d.m_iOutputHeight);
    EXPECT_EQ(1, d.m_iFitMode);
    EXPECT_EQ(1, d.m_iOutputSizeType);
    EXPECT_EQ(3, d.m_iRGB2YJKMethod);
    EXPECT_EQ(5, d.m_iScreenMode);
    EXPECT_EQ(16, d.m_iResourcePaletteSize);
    EXPECT_EQ(1, d.m_bResourceWritePalette);
    EXPECT_EQ(16384, d.m_iQAVBlockSize);
    EXPECT_EQ(-1, d.m_iSelectedColor);
    EXPECT_EQ(1, d.m_iDitheringMode);
    EXPECT_EQ(0.1, d.m_dBayerFactor);
    EXPECT_EQ(1.0, d.m_dBayerHighThreshold);
    EXPECT_EQ('\0', d.m_acFileName[0]);
    // The defaults record's custom palette is 16 entries of four zero bytes.
    const unsigned char aZero[16][4] = {};
    EXPECT_EQ(0, std::memcmp(d.m_aCustomPalette, aZero, sizeof(aZero)));
}

TEST(Settings, ConstructedRecordDiffersFromDefaultsOnlyInPalette)
{
    ConversionSettings o;
    EXPECT_EQ(0, std::memcmp(o.m_aCustomPalette, g_aMSX1Palette, sizeof(o.m_aCustomPalette)));
    // This skips only the palette, relying on it being the first member at offset 0, as the field
    // table puts it and MembersLeaveNoHoles checks.
    const size_t uRest = sizeof(o.m_aCustomPalette);
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const unsigned char *>(&o) + uRest,
                             reinterpret_cast<const unsigned char *>(&g_oDefaultSettings) + uRest,
                             sizeof(ConversionSettings) - uRest));
}

TEST(Settings, FixedPalettesAreExpandedMSXLevels)
{
    const unsigned char(*apPalettes[])[4] = {g_aMSX1Palette, g_aMSX2Palette, g_aGreyPalette};
    for (const unsigned char(*pPalette)[4] : apPalettes)
        for (int i = 0; i < 16; ++i)
        {
            for (int c = 0; c < 3; ++c)
            {
                // Rounds the byte to the nearest 3-bit level and then expands it back. For example
                // 109 gives (763+127)/255 = 3, and 3 gives (765+3)/7 = 109, so only the eight
                // expanded levels survive the round trip.
                const int v = (pPalette[i][c] * 7 + 127) / 255;
                EXPECT_EQ((v * 255 + 3) / 7, pPalette[i][c]) << "entry " << i;
            }
            // The fourth byte of every fixed entry is zero.
            EXPECT_EQ(0, pPalette[i][3]);
        }
    // The green channel of the first eight grey entries climbs through the levels 0 to 7.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ((i * 255 + 3) / 7, g_aGreyPalette[i][1]);
    EXPECT_EQ(0, g_aGreyPalette[15][0]);
}

TEST(Settings, FixedPalettesHoldThePublishedLevels)
{
    // The TMS9918 colours and the V9938 power-on palette as 3-bit R, G, B levels, the form in which
    // they are usually published.
    const int aMSX1[16][3] = {{0, 0, 0}, {0, 0, 0}, {2, 5, 2}, {3, 6, 3}, {2, 2, 5}, {4, 3, 7}, {5, 2, 1}, {2, 6, 7},
                              {6, 3, 2}, {7, 4, 3}, {6, 6, 2}, {6, 6, 4}, {1, 4, 1}, {5, 3, 5}, {6, 6, 6}, {7, 7, 7}};
    const int aMSX2[16][3] = {{0, 0, 0}, {0, 0, 0}, {1, 6, 1}, {3, 7, 3}, {1, 1, 7}, {2, 3, 7}, {5, 1, 1}, {2, 6, 7},
                              {7, 1, 1}, {7, 3, 3}, {6, 6, 1}, {6, 6, 4}, {1, 4, 1}, {6, 2, 5}, {5, 5, 5}, {7, 7, 7}};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
        {
            // Each published 3-bit level is expanded with the same (v*255+3)/7 rule.
            EXPECT_EQ((aMSX1[i][c] * 255 + 3) / 7, g_aMSX1Palette[i][c]) << "MSX1 entry " << i << " channel " << c;
            EXPECT_EQ((aMSX2[i][c] * 255 + 3) / 7, g_aMSX2Palette[i][c]) << "MSX2 entry " << i << " channel " << c;
        }
}

TEST(Settings, HasPalette)
{
    struct Case
    {
        int m_iConversionType, m_iScreenMode, m_iScreen10Palette;
        bool m_bExpected;
    };
    // Type 3 has a palette on screens 0 to 4, and on screen 6 only when m_bScreen10Palette is set;
    // screens 5, 7 and those out of range have none. Types 1, 2 and 6 have one on screen 2. Types
    // 0, 4, 5, 7 and out-of-range types never have one.
    const Case aCases[] = {
        {3, 0, 0, true},  {3, 1, 0, true},  {3, 2, 0, true},   {3, 3, 0, true},  {3, 4, 0, true},
        {3, 5, 1, false}, {3, 7, 1, false}, {3, 6, 0, false},  {3, 6, 1, true},  {3, -1, 1, false},
        {3, 8, 1, false}, {1, 2, 0, true},  {2, 2, 0, true},   {6, 6, 1, true},  {0, 2, 1, false},
        {4, 2, 1, false}, {5, 0, 1, false}, {7, 4, 1, false},  {-1, 2, 0, false}, {8, 2, 0, false},
    };
    for (const Case &c : aCases)
    {
        ConversionSettings o;
        o.m_iConversionType = c.m_iConversionType;
        o.m_iScreenMode = c.m_iScreenMode;
        o.m_bScreen10Palette = static_cast<unsigned char>(c.m_iScreen10Palette);
        EXPECT_EQ(c.m_bExpected, o.bHasPalette())
            << "type " << c.m_iConversionType << " screen " << c.m_iScreenMode;
        // The free function must agree with the member.
        EXPECT_EQ(c.m_bExpected, bHasPalette(&o));
    }
}

TEST(Settings, IsInterlaced)
{
    struct Case
    {
        int m_iConversionType, m_iScreenMode, m_iInterlaced;
        bool m_bExpected;
    };
    // Types 1, 2, 3 and 6 are interlaced when the flag is non-zero (44 counts) on any screen
    // except 0 and 1, including -1. Every other type is never interlaced.
    const Case aCases[] = {
        {6, 0, 1, false}, {6, 1, 1, false}, {6, 2, 1, true},  {6, 5, 1, true},  {6, 7, 1, true},
        {6, -1, 1, true}, {6, 2, 0, false}, {1, 3, 1, true},  {2, 4, 1, true},  {3, 6, 1, true},
        {0, 2, 1, false}, {4, 2, 1, false}, {5, 2, 1, false}, {7, 2, 1, false}, {6, 2, 44, true},
    };
    for (const Case &c : aCases)
    {
        ConversionSettings o;
        o.m_iConversionType = c.m_iConversionType;
        o.m_iScreenMode = c.m_iScreenMode;
        o.m_bInterlacedMode = static_cast<unsigned char>(c.m_iInterlaced);
        EXPECT_EQ(c.m_bExpected, o.bIsInterlaced())
            << "type " << c.m_iConversionType << " screen " << c.m_iScreenMode;
    }
}

TEST(Settings, OutputSize)
{
    struct Case
    {
        int m_iConversionType, m_iSizeType, m_iWidth, m_iHeight;
    };
    // -7 marks "left as the caller put it".
    const Case aCases[] = {
        {0, 0, 300, 100}, {0, 1, 33, 17},    {0, 2, 256, 192},  {0, 3, 256, 212}, {0, 4, 512, 424},
        {0, 5, 640, 480}, {0, 6, 800, 600},  {0, 7, 1024, 768}, {0, 8, -7, -7},   {0, -1, -7, -7},
        {5, 3, 256, 212}, {7, 1, 33, 17},    {1, 0, 0, 0},      {1, 3, 0, 0},     {1, 8, 0, 0},
        {2, 7, 0, 0},     {4, 3, 0, 0},      {6, 1, 0, 0},      {-1, 3, 0, 0},
    };
    // The original size is global state and must be set before vGetOutputSize reads it.
    vSetOriginalSize(33, 17);
    for (const Case &c : aCases)
    {
        ConversionSettings o;
        o.m_iConversionType = c.m_iConversionType;
        o.m_iOutputSizeType = c.m_iSizeType;
        o.m_iOutputWidth = 300;
        o.m_iOutputHeight = 100;
        int iWidth = -7, iHeight = -7;
        o.vGetOutputSize(iWidth, iHeight);
        EXPECT_EQ(c.m_iWidth, iWidth) << "type " << c.m_iConversionType << " size " << c.m_iSizeType;
        EXPECT_EQ(c.m_iHeight, iHeight) << "type " << c.m_iConversionType << " size " << c.m_iSizeType;
    }
    // vSetOriginalSize stores into these globals.
    EXPECT_EQ(33, g_iOriginalWidth);
    EXPECT_EQ(17, g_iOriginalHeight);
}

TEST(Settings, AspectRatioTypes)
{
    struct Case
    {
        int m_iType, m_iReal;
        double m_dExpected;   // NAN: unchanged
    };
    const double kReal = 1.138;
    // Both getters follow one table. Types 2 to 8 multiply the MSX ratio, except 4, which gives
    // 1.0, and 7, which gives 2.65 unless the real flag is set. With the flag the base becomes
    // 1.138, so type 6 gives 0.569 and type 7 gives 1.138*1.2*2. Unknown types leave the 42
    // untouched.
    const Case aCases[] = {
        {2, 0, kMSX},           {3, 0, kMSX * 1.2},        {4, 0, 1.0},         {5, 0, kMSX * 2},
        {6, 0, kMSX * 0.5},     {7, 0, 2.65},              {8, 0, kMSX * 0.6},  {2, 1, kReal},
        {6, 1, 0.569},          {7, 1, kReal * 1.2 * 2},   {9, 0, NAN},         {-1, 0, NAN},
        {-2147483647 - 1, 0, NAN},
    };
    for (const Case &c : aCases)
    {
        ConversionSettings o;
        o.m_bRealMSXAspectRatio = static_cast<unsigned char>(c.m_iReal);
        o.m_iOutputAspectRatioType = c.m_iType;
        o.m_iInputAspectRatioType = c.m_iType;
        double dOut = 42.0, dIn = 42.0;
        o.vGetOutputAspectRatio(dOut);
        o.vGetInputAspectRatio(dIn);
        const double dExpected = std::isnan(c.m_dExpected) ? 42.0 : c.m_dExpected;
        EXPECT_NEAR(dExpected, dOut, 1e-12) << "type " << c.m_iType;
        EXPECT_NEAR(dExpected, dIn, 1e-12) << "type " << c.m_iType;
    }
}

TEST(Settings, AutoAndCustomAspectTypesKeepInputAndOutputApart)
{
    ConversionSettings o;
    o.m_dCustomInputAspectRatio = 0.75;
    o.m_dCustomOutputAspectRatio = 2.5;
    vSetSourceAspectRatio(1.25);
    vSetFileAspectRatio(3.0);

    double dOut = 0, dIn = 0;
    // Under the record's default types, output takes the source ratio 1.25 and input takes the
    // file ratio 3.0.
    o.vGetOutputAspectRatio(dOut);
    o.vGetInputAspectRatio(dIn);
    EXPECT_EQ(1.25, dOut);
    EXPECT_EQ(3.0, dIn);

    // Type 1 takes each direction's own custom ratio, so the two values never cross.
    o.m_iOutputAspectRatioType = 1;
    o.m_iInputAspectRatioType = 1;
    o.vGetOutputAspectRatio(dOut);
    o.vGetInputAspectRatio(dIn);
    EXPECT_EQ(2.5, dOut);
    EXPECT_EQ(0.75, dIn);
}

TEST(Settings, MSXAspectRatio)
{
    ConversionSettings o;
    EXPECT_EQ(53.0 / 48.0, o.dGetMSXAspectRatio());
    EXPECT_NEAR(1.1041666666666667, o.dGetMSXAspectRatio(), 1e-15);
    o.m_bRealMSXAspectRatio = 1;
    EXPECT_EQ(1.138, o.dGetMSXAspectRatio());
}

TEST(Settings, DiffusionFactorOnlyForErrorDiffusion)
{
    const int aModes[] = {0, 1, 2, 3, 4, -1, 5};
    for (int iMode : aModes)
    {
        ConversionSettings o;
        o.m_iDitheringMode = iMode;
        o.m_dErrorDiffusionFactor = 0.37;
        // Only dithering mode 1 returns the stored factor; every other mode, including unknown
        // ones, returns 0.
        EXPECT_EQ(iMode == 1 ? 0.37 : 0.0, o.dGetDiffusionFactor()) << "mode " << iMode;
    }
}

TEST(Settings, GetPalette)
{
    // The marker bytes run from 1 to 64 and are all different, so any partial overwrite of the
    // palette shows up.
    unsigned char aMarker[16][4];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c)
            aMarker[i][c] = static_cast<unsigned char>(i * 4 + c + 1);

    ConversionSettings o;
    o.m_aCustomPalette[3][0] = 11;
    o.m_aCustomPalette[3][3] = 99;   // the fourth byte travels too
    struct Case
    {
        int m_iType;
        const unsigned char (*m_pExpected)[4];
    };
    const Case aCases[] = {{0, aMarker},       {1, o.m_aCustomPalette}, {2, g_aMSX1Palette}, {3, g_aMSX2Palette},
                           {4, g_aGreyPalette}, {5, aMarker},            {-1, aMarker}};
    for (const Case &c : aCases)
    {
        // A fresh palette is built each pass so one case cannot leak into the next.
        Palette oPalette(aMarker);
        oPalette.m_iColorCount = 7;
        o.m_iPaletteType = c.m_iType;
        // vGetPalette returns its argument. Types 0, 5 and -1 leave the colours alone, and no type
        // changes m_iColorCount.
        EXPECT_EQ(&oPalette, &o.vGetPalette(oPalette));
        EXPECT_EQ(0, std::memcmp(oPalette.m_aColors, c.m_pExpected, sizeof(oPalette.m_aColors))) << "type " << c.m_iType;
        EXPECT_EQ(7, oPalette.m_iColorCount);
    }
}
