/*
 * Tests the conversion of RGB images into four-pixel YJK byte groups for Screen 12, plain Screen
 * 10 and Screen 10 with a 16-colour palette. oConvert drives the library converters and gathers
 * their byte buffers, preview image and error statistics into a Result, while poPhoto supplies a
 * reproducible test picture. Two independent references judge the output. vDecodeGroup turns bytes
 * back into colours. PlainEncoder re-runs encoding and error diffusion step by step, and its
 * bytes, preview and statistics must match the library's exactly. The global environment builds
 * the YJK table before any test runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zuv/bitstream.h"
#include "zuv/colordelta.h"
#include "zuv/diffusion.h"
#include "zuv/encode_yjk.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/yjk.h"

namespace
{

// Registered as a global environment, so gtest calls SetUp once before the first test. The
// converters need the table, and so does the last test, which reads g_aYJKTable directly.
struct TableSetup : public ::testing::Environment
{
    void SetUp() override { vInitYJKTable(); }
};
// gtest takes ownership of the environment object. The initialiser makes the registration happen
// before main runs.
const ::testing::Environment *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new TableSetup);

// Selects the converter and palette in oConvert. SCREEN12 calls oConvertToScreen12. The other two
// values call oConvertToScreen10, and only SCREEN10_PALETTE passes it a palette.
enum Screen
{
    SCREEN12,
    SCREEN10,
    SCREEN10_PALETTE
};

// Output of one conversion. The tests expect all lines in oFirst when only the first buffer is
// given. When both buffers are given, they expect even lines in oFirst and odd lines in oSecond.
struct Result
{
    std::vector<uint8_t> oFirst;
    std::vector<uint8_t> oSecond;
    std::unique_ptr<Image> poPreview;
    ConversionStats oStats;
};

// Copies the buffer's m_iLength bytes and then empties the buffer. The tests expect a buffer the
// converter was never given to come back empty.
std::vector<uint8_t> oBytes(ByteBuffer &rBuffer)
{
    std::vector<uint8_t> o(rBuffer.m_pData, rBuffer.m_pData + rBuffer.m_iLength);
    rBuffer.vResize(0);
    return o;
}

// A 16-colour palette of MSX colours, spread over the cube.
Palette oTestPalette()
{
    static const unsigned char aColors[16][4] = {
        {0, 0, 0, 0},       {255, 255, 255, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
        {0, 0, 255, 0},     {255, 255, 0, 0},   {0, 255, 255, 0},   {255, 0, 255, 0},
        {146, 73, 36, 0},   {36, 146, 73, 0},   {73, 36, 146, 0},   {219, 182, 146, 0},
        {109, 109, 109, 0}, {182, 36, 219, 0},  {36, 219, 182, 0},  {219, 109, 0, 0}};
    return Palette(aColors);
}

// Gives both converters one argument order. A buffer is handed over only when its flag is set, and
// the preview is always allocated at the source size. The palette defaults to oTestPalette and is
// used only for SCREEN10_PALETTE.
Result oConvert(Screen eScreen, Image *pSource, int iMethod, double dFactor, bool bFirst, bool bSecond,
                int iDeltaMethod = DELTA_RGB, double dExponent = 1.0, double dWeight = 1.0,
                const Palette *pPalette = nullptr)
{
    Result o;
    o.poPreview.reset(new Image(pSource->m_iWidth, pSource->m_iHeight, 3, 0, 1.0));
    ByteBuffer oFirst, oSecond;
    Palette oPalette = pPalette != nullptr ? *pPalette : oTestPalette();
    // oConvertToScreen12 takes iMethod before dFactor, while oConvertToScreen10 takes it after
    // dWeight, so the two calls order their arguments differently.
    if (eScreen == SCREEN12)
        o.oStats = oConvertToScreen12(pSource, bFirst ? &oFirst : nullptr, bSecond ? &oSecond : nullptr, 0, iMethod,
                                      dFactor, dExponent, dWeight, o.poPreview.get(), iDeltaMethod);
    else
        o.oStats = oConvertToScreen10(pSource, eScreen == SCREEN10_PALETTE ? &oPalette : nullptr,
                                      bFirst ? &oFirst : nullptr, bSecond ? &oSecond : nullptr, 0, dFactor, dExponent,
                                      dWeight, iMethod, o.poPreview.get(), iDeltaMethod);
    o.oFirst = oBytes(oFirst);
    o.oSecond = oBytes(oSecond);
    return o;
}

// Stores red, green and blue in the first three bytes, with alpha 255. The tests compare
// uiGetPixel results against r | g << 8 | b << 16.
void vSet(Image *p, int x, int y, int r, int g, int b)
{
    const unsigned char auc[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b, 255};
    p->vSetPixel(x, y, auc);
}

// Smooth colour fields, a few hard edges and noise, reproducible.
std::unique_ptr<Image> poPhoto(int iWidth, int iHeight)
{
    std::unique_ptr<Image> p(new Image(iWidth, iHeight, 3, 0, 1.0));
    uint32_t uiSeed = 2463534242u;
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            // A xorshift with shifts 13, 17 and 5 from a fixed non-zero seed, so every run draws
            // the same noise.
            uiSeed ^= uiSeed << 13;
            uiSeed ^= uiSeed >> 17;
            uiSeed ^= uiSeed << 5;
            // The noise n lies in -12..12. It is added to red and green and subtracted from blue.
            const int n = (int)(uiSeed % 25) - 12;
            const double fx = x * 0.11, fy = y * 0.07;
            int r = (int)(128 + 100 * std::sin(fx + 0.5 * fy)) + n;
            int g = (int)(120 + 90 * std::sin(0.7 * fx - fy + 1.0)) + n;
            int b = (int)(110 + 110 * std::cos(0.3 * fx + 0.9 * fy)) - n;
            // Cells of 13 by 9 pixels form diagonal bands, and one cell position in five replaces
            // the smooth colour with a hard reddish edge. At (0,0) the sum is 0, so the first
            // pixel is such an edge pixel.
            if ((x / 13 + y / 9) % 5 == 0)
                r = 250 - r / 4, g = g / 3, b = 30;
            // Sums can leave the byte range, for example blue at 110 - 110 - 12 = -12, so each
            // channel is clamped to 0..255.
            auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
            vSet(p.get(), x, y, clamp(r), clamp(g), clamp(b));
        }
    return p;
}

// Joins the low three bits of two bytes into a six-bit two's-complement value, with the first byte
// giving bits 0-2. For example, low bits 1 and 7 give 1 | 56 = 57, which is at least 32 and
// becomes -7.
int iSigned6(int iLow, int iHigh)
{
    const int v = (iLow & 7) | (iHigh & 7) << 3;
    return v >= 32 ? v - 64 : v;
}

// What the MSX shows for one group, from the hardware formula (independent of the encoder's table).
void vDecodeGroup(const uint8_t *pucBytes, const Palette *pPalette, uint8_t aucOut[4][3])
{
    // K comes from bytes 0 and 1 and J from bytes 2 and 3. All four pixels share them, and each
    // byte's top five bits give its own Y.
    const int k = iSigned6(pucBytes[0], pucBytes[1]);
    const int j = iSigned6(pucBytes[2], pucBytes[3]);
    // Clamps a level to 0..31 and scales it to 0..255 with rounding: 16 gives (4080 + 15) / 31 =
    // 132.
    auto level = [](int c) { return (uint8_t)(((c < 0 ? 0 : (c > 31 ? 31 : c)) * 255 + 15) / 31); };
    for (int i = 0; i < 4; i++)
    {
        const int y = pucBytes[i] >> 3;
        // With a palette, bit 3 marks a palette pixel and bits 4-7 give its index. Its low three
        // bits still count toward J and K, which the other pixels use.
        if (pPalette != nullptr && (pucBytes[i] & 8) != 0)
        {
            std::memcpy(aucOut[i], pPalette->pucGetColor(pucBytes[i] >> 4), 3);
            continue;
        }
        aucOut[i][0] = level(y + j);
        aucOut[i][1] = level(y + k);
        // Blue truncates toward zero before clamping. For bytes 0x41 0x47 0x47 0x42, K = -7, J =
        // 23 and Y = 8. Red is level 31, which gives 255, and green is level 1, which gives 8.
        // Blue is (40 - 46 + 7 + 2) / 4 = 0, which gives 0.
        aucOut[i][2] = level((5 * y - 2 * j - k + 2) / 4);
    }
}

// Drops the top byte (alpha) so comparisons look at colour only.
uint32_t uiRGB(uint32_t ui) { return ui & 0xFFFFFFu; }

// Encoder written straight from the rules: every encoding recomputed, the palette competition from scratch.
struct PlainEncoder
{
    // The palette that competes with YJK, or null for YJK-only encoding.
    const Palette *m_pPalette;
    int m_iMethod;
    // Passed to dRGBToYJK only on the YJK-only path; the palette path always passes 1.
    uint8_t m_ucEvenY;
    int m_iDeltaMethod = DELTA_RGB;
    double m_dExponent = 1.0, m_dWeight = 1.0;

    // Each encoding from scratch: a group of other colours first, so that nothing a search keeps from one
    // call for the next serves this one.
    void vFreshYJK(const uint8_t *p, uint8_t *pucBytes, uint8_t *pucShown, uint8_t ucEvenY) const
    {
        // Four RGBA pixels unrelated to the real input. The bytes and shown colours from this
        // first call are thrown away.
        static const uint8_t s_aucOther[16] = {1, 2, 3, 255, 251, 7, 9, 255, 13, 247, 17, 255, 19, 23, 243, 255};
        uint8_t aucBytes[4], aucShown[16];
        dRGBToYJK(s_aucOther, aucBytes, aucShown, m_iMethod, ucEvenY, m_iDeltaMethod, m_dExponent, m_dWeight);
        dRGBToYJK(p, pucBytes, pucShown, m_iMethod, ucEvenY, m_iDeltaMethod, m_dExponent, m_dWeight);
    }

    // Produces four bytes and four shown RGBA colours for one group p of four RGBA pixels.
    void vEncode(const uint8_t *p, uint8_t *pucBytes, uint8_t *pucShown) const
    {
        if (m_pPalette == nullptr)
        {
            vFreshYJK(p, pucBytes, pucShown, m_ucEvenY);
            return;
        }
        // The competition works on a copy because pixels won by the palette are overwritten with
        // white.
        uint8_t w[16];
        std::memcpy(w, p, 16);
        int aiIndex[4] = {-1, -1, -1, -1};
        // Each pass re-encodes the whole working group, so pixels already taken by the palette no
        // longer shape the chroma of the rest. A pass that assigns nothing ends the loop. Each
        // pixel is assigned at most once, so there are at most five passes.
        for (bool bChanged = true; bChanged;)
        {
            bChanged = false;
            vFreshYJK(w, pucBytes, pucShown, 1);
            for (int i = 0; i < 4; i++)
            {
                // Compares the error of showing the pixel by YJK with the error of showing it by
                // its nearest palette entry. Both use the same delta method and weight.
                const double dY = dColorDelta(w + 4 * i, pucShown + 4 * i, m_iDeltaMethod, 1.0, 255.0, m_dWeight);
                uint32_t ui;
                std::memcpy(&ui, w + 4 * i, 4);
                const int n = m_pPalette->iGetNearest(ui, m_iDeltaMethod, m_dWeight);
                const double dP =
                    dColorDelta(w + 4 * i, m_pPalette->pucGetColor(n), m_iDeltaMethod, 1.0, 255.0, m_dWeight);
                int k = aiIndex[i];
                // A tie goes to the palette. Once taken, the pixel is painted white in the working
                // copy and the group is encoded again, because its chroma changes for the other
                // pixels.
                if (k < 0 && dY >= dP)
                {
                    k = aiIndex[i] = n;
                    w[4 * i] = w[4 * i + 1] = w[4 * i + 2] = 255;
                    bChanged = true;
                }
                // An assigned pixel keeps only the low three chroma bits of its YJK byte. Bit 3
                // flags the palette and bits 4-7 hold the index, so index 5 with chroma bits 2
                // gives 0x5A.
                if (k >= 0)
                {
                    std::memcpy(pucShown + 4 * i, m_pPalette->pucGetColor(k), 3);
                    pucBytes[i] = (uint8_t)((pucBytes[i] & 7) | k << 4 | 8);
                }
            }
        }
    }

    // Runs vEncode over the image group by group and line by line, feeding an ErrorDiffuser.
    // Returns the bytes in oFirst only, the preview and the diffuser's statistics.
    Result oRun(Image *pSource, double dFactor) const
    {
        Result o;
        o.poPreview.reset(new Image(pSource->m_iWidth, pSource->m_iHeight, 3, 0, 1.0));
        ErrorDiffuser oDiffuser(pSource->m_iWidth, pSource->m_iHeight, pSource->m_dPixelAspectRatio, dFactor);
        for (int y = 0; y < pSource->m_iHeight; y++)
        {
            for (int x = 0; x < pSource->m_iWidth; x += 4)
            {
                // Pixels past the right edge still fill the group and are encoded. Only the
                // iInside real pixels are diffused and previewed, but four bytes are written for
                // every group.
                const int iInside = std::min(4, pSource->m_iWidth - x);
                uint8_t p[16], aucBytes[4], aucShown[16];
                for (int i = 0; i < 4; i++)
                {
                    const uint32_t ui = pSource->uiGetPixel(x + i, y);
                    std::memcpy(p + 4 * i, &ui, 4);
                }
                // With a zero factor the group is encoded once, and each inside pixel is handed to
                // vDiffuse with its shown colour.
                if (dFactor == 0.0)
                {
                    vEncode(p, aucBytes, aucShown);
                    for (int i = 0; i < iInside; i++)
                        oDiffuser.vDiffuse(x + i, p + 4 * i, aucShown + 4 * i);
                }
                else
                {
                    // Pixels are corrected one at a time. Error is applied to pixel i in place,
                    // the whole group is re-encoded with the corrected values, and pixel i's error
                    // is diffused against that encoding. The bytes and preview come from the last
                    // encoding, made after every inside pixel was corrected.
                    for (int i = 0; i < iInside; i++)
                    {
                        oDiffuser.vApplyError(x + i, p + 4 * i);
                        vEncode(p, aucBytes, aucShown);
                        oDiffuser.vDiffuse(x + i, p + 4 * i, aucShown + 4 * i);
                    }
                }
                o.oFirst.insert(o.oFirst.end(), aucBytes, aucBytes + 4);
                for (int i = 0; i < iInside; i++)
                {
                    // Sets the shown colour's fourth byte to 255 before the pixel goes into the
                    // preview.
                    aucShown[4 * i + 3] = 255;
                    o.poPreview->vSetPixel(x + i, y, aucShown + 4 * i);
                }
            }
            // Called once per line, after all of that line's groups.
            oDiffuser.vNextLine();
        }
        o.oStats = oDiffuser.oGetStats();
        return o;
    }
};

// The ASSERT stops at the first differing pixel and reports its position; alpha is ignored.
void vExpectSameImage(const Image &a, const Image &b)
{
    ASSERT_EQ(a.m_iWidth, b.m_iWidth);
    ASSERT_EQ(a.m_iHeight, b.m_iHeight);
    for (int y = 0; y < a.m_iHeight; y++)
        for (int x = 0; x < a.m_iWidth; x++)
            ASSERT_EQ(uiRGB(a.uiGetPixel(x, y)), uiRGB(b.uiGetPixel(x, y))) << "at " << x << "," << y;
}

// Uses exact equality, not a tolerance, so both encoders must produce identical error values.
void vExpectSameStats(const ConversionStats &a, const ConversionStats &b)
{
    EXPECT_EQ(a.m_dErrorR, b.m_dErrorR);
    EXPECT_EQ(a.m_dErrorG, b.m_dErrorG);
    EXPECT_EQ(a.m_dErrorB, b.m_dErrorB);
}

// RMS between the source and the preview over the picture's own pixels.
ConversionStats oMeasure(const Image &rSource, const Image &rPreview)
{
    // Sums squared differences per channel, with channel 0 being red in the low byte. Padding
    // pixels past the width are never visited.
    double ad[3] = {0, 0, 0};
    for (int y = 0; y < rSource.m_iHeight; y++)
        for (int x = 0; x < rSource.m_iWidth; x++)
        {
            const uint32_t a = rSource.uiGetPixel(x, y), b = rPreview.uiGetPixel(x, y);
            for (int c = 0; c < 3; c++)
            {
                const double d = (double)((a >> 8 * c) & 255) - (double)((b >> 8 * c) & 255);
                ad[c] += d * d;
            }
        }
    // Divides by width × height. A 5×1 picture is averaged over 5 pixels even though the encoder
    // writes two groups.
    const double n = (double)rSource.m_iWidth * rSource.m_iHeight;
    return ConversionStats{std::sqrt(ad[0] / n), std::sqrt(ad[1] / n), std::sqrt(ad[2] / n)};
}

} // namespace

// Uses uniform groups with known bytes and shown colours. With equal pixels and no diffusion, each
// RMS error equals the plain difference: grey 128 shown as 132 gives 4.
TEST(EncodeYJK, Screen12PacksAndShowsKnownGroups)
{
    struct Case
    {
        int r, g, b;
        uint8_t aucBytes[4];
        int aiShown[3];
    };
    // Grey decodes with K = J = 2 and Y = 14, giving level 16, which is 132, in all three
    // channels.
    const Case aCases[] = {
        {128, 128, 128, {0x72, 0x70, 0x72, 0x70}, {132, 132, 132}},
        {255, 0, 0, {0x41, 0x47, 0x47, 0x42}, {255, 8, 0}},
    };
    for (const Case &c : aCases)
    {
        Image oSource(4, 1, 3, 0, 1.0);
        for (int x = 0; x < 4; x++)
            vSet(&oSource, x, 0, c.r, c.g, c.b);
        Result o = oConvert(SCREEN12, &oSource, RGB2YJK_STANDARD, 0.0, true, false);
        ASSERT_EQ(o.oFirst, std::vector<uint8_t>(c.aucBytes, c.aucBytes + 4));
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(uiRGB(o.poPreview->uiGetPixel(x, 0)),
                      (uint32_t)(c.aiShown[0] | c.aiShown[1] << 8 | c.aiShown[2] << 16));
        EXPECT_DOUBLE_EQ(o.oStats.m_dErrorR, std::abs(c.r - c.aiShown[0]));
        EXPECT_DOUBLE_EQ(o.oStats.m_dErrorG, std::abs(c.g - c.aiShown[1]));
        EXPECT_DOUBLE_EQ(o.oStats.m_dErrorB, std::abs(c.b - c.aiShown[2]));
    }
}

TEST(EncodeYJK, PreviewIsWhatTheBytesShow)
{
    std::unique_ptr<Image> poSource = poPhoto(48, 10);
    Palette oPalette = oTestPalette();
    for (Screen eScreen : {SCREEN12, SCREEN10, SCREEN10_PALETTE})
    {
        Result o = oConvert(eScreen, poSource.get(), RGB2YJK_AREA_SEARCH, 0.8, true, false);
        // Width 48 gives 12 groups of four bytes per line, one byte per pixel.
        ASSERT_EQ(o.oFirst.size(), 48u * 10u);
        int iPalettePixels = 0;
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 48; x += 4)
            {
                const uint8_t *puc = &o.oFirst[y * 48 + x];
                uint8_t aucShown[4][3];
                vDecodeGroup(puc, eScreen == SCREEN10_PALETTE ? &oPalette : nullptr, aucShown);
                for (int i = 0; i < 4; i++)
                {
                    // Bit 3 is counted only for Screen 10, where the tests expect it to mark
                    // palette pixels; in Screen 12 it is part of Y.
                    if (eScreen != SCREEN12)
                        iPalettePixels += (puc[i] >> 3) & 1;
                    const uint32_t uiShown = aucShown[i][0] | aucShown[i][1] << 8 | aucShown[i][2] << 16;
                    ASSERT_EQ(uiRGB(o.poPreview->uiGetPixel(x + i, y)), uiShown) << eScreen << " " << x + i << "," << y;
                }
            }
        if (eScreen == SCREEN10)
        {
            EXPECT_EQ(iPalettePixels, 0);
        }
        else if (eScreen == SCREEN10_PALETTE)
        {
            EXPECT_GT(iPalettePixels, 0);
        }
    }
}

TEST(EncodeYJK, MatchesTheRulesRunLiterally)
{
    // Odd width: the last group of each line reaches past the edge.
    std::unique_ptr<Image> poSource = poPhoto(37, 7);
    Palette oPalette = oTestPalette();
    struct Case
    {
        Screen eScreen;
        int iMethod;
        double dFactor;
    };
    // Covers the three screens, three methods, and factors with and without diffusion.
    const Case aCases[] = {
        {SCREEN12, RGB2YJK_STANDARD, 0.8},          {SCREEN12, RGB2YJK_AREA_SEARCH, 0.8},
        {SCREEN12, RGB2YJK_GRADIENT_DESCENT, 0.0},  {SCREEN10, RGB2YJK_AREA_SEARCH, 0.6},
        {SCREEN10_PALETTE, RGB2YJK_STANDARD, 0.8},  {SCREEN10_PALETTE, RGB2YJK_AREA_SEARCH, 0.8},
        {SCREEN10_PALETTE, RGB2YJK_AREA_SEARCH, 0.0},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.eScreen << " method " << c.iMethod << " factor " << c.dFactor);
        // The reference passes ucEvenY 0 for Screen 12 and 1 for both Screen 10 variants.
        PlainEncoder oPlain{c.eScreen == SCREEN10_PALETTE ? &oPalette : nullptr, c.iMethod,
                            (uint8_t)(c.eScreen == SCREEN12 ? 0 : 1)};
        Result oExpected = oPlain.oRun(poSource.get(), c.dFactor);
        Result o = oConvert(c.eScreen, poSource.get(), c.iMethod, c.dFactor, true, false);
        EXPECT_EQ(o.oFirst, oExpected.oFirst);
        vExpectSameImage(*o.poPreview, *oExpected.poPreview);
        vExpectSameStats(o.oStats, oExpected.oStats);
    }
}

TEST(EncodeYJK, Screen10PixelEqualToAPaletteColourShowsIt)
{
    unsigned char aColors[16][4];
    // Fifteen entries are magenta, and entry 5 is the green pixel's exact colour.
    for (int i = 0; i < 16; i++)
        aColors[i][0] = 255, aColors[i][1] = 0, aColors[i][2] = 255, aColors[i][3] = 0;
    const unsigned char aucGreen[4] = {36, 219, 36, 0};
    std::memcpy(aColors[5], aucGreen, 4);
    Palette oPalette(aColors);

    Image oSource(4, 1, 3, 0, 1.0);
    for (int x = 0; x < 4; x++)
        vSet(&oSource, x, 0, 128, 128, 128);
    // The green pixel equals entry 5 exactly, so its palette error is zero and the tie rule gives
    // it to the palette.
    vSet(&oSource, 1, 0, 36, 219, 36);
    Image oPreview(4, 1, 3, 0, 1.0);
    ByteBuffer oBuffer;
    oConvertToScreen10(&oSource, &oPalette, &oBuffer, nullptr, 0, 0.0, 1.0, 1.0, RGB2YJK_STANDARD, &oPreview,
                       DELTA_RGB);
    std::vector<uint8_t> o = oBytes(oBuffer);

    // The group's chroma is that of the encoding with the palette pixel turned white.
    const uint8_t aucWork[16] = {128, 128, 128, 255, 255, 255, 255, 255, 128, 128, 128, 255, 128, 128, 128, 255};
    uint8_t aucBytes[4], aucShown[16];
    dRGBToYJK(aucWork, aucBytes, aucShown, RGB2YJK_STANDARD, 1, DELTA_RGB, 1.0, 1.0);
    ASSERT_EQ(o.size(), 4u);
    // 5 << 4 | 8 is 0x58, plus the low three chroma bits of the encoding with white in place of
    // pixel 1.
    EXPECT_EQ(o[1], (5 << 4) | 8 | (aucBytes[1] & 7));
    for (int i : {0, 2, 3})
    {
        EXPECT_EQ(o[i], aucBytes[i]) << i;
        EXPECT_EQ(o[i] & 8, 0) << i;
    }
    // The preview shows the palette colour itself.
    EXPECT_EQ(uiRGB(oPreview.uiGetPixel(1, 0)), 36u | 219u << 8 | 36u << 16);
}

TEST(EncodeYJK, Screen10GroupOfFourPaletteColoursCarriesTheChromaOfWhite)
{
    Palette oPalette = oTestPalette();
    Image oSource(4, 1, 3, 0, 1.0);
    // Every pixel equals a palette entry, so all four go to the palette and the working group
    // becomes four whites. Index 2 therefore gives 0x28 plus the chroma bits of an all-white
    // group.
    const int aiIndex[4] = {2, 9, 13, 4};
    for (int x = 0; x < 4; x++)
    {
        const unsigned char *puc = oPalette.pucGetColor(aiIndex[x]);
        vSet(&oSource, x, 0, puc[0], puc[1], puc[2]);
    }
    ByteBuffer oBuffer;
    oConvertToScreen10(&oSource, &oPalette, &oBuffer, nullptr, 0, 0.0, 1.0, 1.0, RGB2YJK_AREA_SEARCH, nullptr,
                       DELTA_RGB);
    std::vector<uint8_t> o = oBytes(oBuffer);

    uint8_t aucWhite[16], aucBytes[4], aucShown[16];
    std::memset(aucWhite, 255, sizeof aucWhite);
    dRGBToYJK(aucWhite, aucBytes, aucShown, RGB2YJK_AREA_SEARCH, 1, DELTA_RGB, 1.0, 1.0);
    ASSERT_EQ(o.size(), 4u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(o[i], aiIndex[i] << 4 | 8 | (aucBytes[i] & 7)) << i;
}

TEST(EncodeYJK, WidthNotAMultipleOfFourMeasuresOnlyThePicture)
{
    for (int iWidth : {1, 3, 5, 6, 7, 10})
        for (Screen eScreen : {SCREEN12, SCREEN10_PALETTE})
        {
            SCOPED_TRACE(testing::Message() << "width " << iWidth << " screen " << eScreen);
            // Saturated red next to the black padding: the shared chroma shows the padding far from black.
            Image oSource(iWidth, 3, 3, 0, 1.0);
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < iWidth; x++)
                    vSet(&oSource, x, y, 255, 20 * y, 40 * (x & 1));
            // Groups per line round up: width 5 gives 2 groups, which is 8 bytes per line and 24
            // for three lines.
            const int iGroups = (iWidth + 3) / 4;

            // The diffused run checks only the byte count.
            Result oDiffused = oConvert(eScreen, &oSource, RGB2YJK_AREA_SEARCH, 0.9, true, false);
            EXPECT_EQ(oDiffused.oFirst.size(), (size_t)(iGroups * 4 * 3));

            Result o = oConvert(eScreen, &oSource, RGB2YJK_STANDARD, 0.0, true, false);
            ASSERT_EQ(o.oFirst.size(), (size_t)(iGroups * 4 * 3));
            // The statistics must equal the RMS over the picture's own pixels, which excludes
            // padding.
            const ConversionStats oExpected = oMeasure(oSource, *o.poPreview);
            EXPECT_DOUBLE_EQ(o.oStats.m_dErrorR, oExpected.m_dErrorR);
            EXPECT_DOUBLE_EQ(o.oStats.m_dErrorG, oExpected.m_dErrorG);
            EXPECT_DOUBLE_EQ(o.oStats.m_dErrorB, oExpected.m_dErrorB);
        }

    // The fixture is meaningful: a padding pixel of Screen 12 is not shown black.
    Image oSource(5, 1, 3, 0, 1.0);
    for (int x = 0; x < 5; x++)
        vSet(&oSource, x, 0, 255, 0, 0);
    Result o = oConvert(SCREEN12, &oSource, RGB2YJK_STANDARD, 0.0, true, false);
    uint8_t aucShown[4][3];
    // Bytes 4 to 7 are the second group of width 5, and its entry 1 is x = 5, a padding pixel.
    vDecodeGroup(&o.oFirst[4], nullptr, aucShown);
    EXPECT_GT(aucShown[1][0] + aucShown[1][1] + aucShown[1][2], 0);
}

TEST(EncodeYJK, BuffersDoNotChangeTheConversion)
{
    std::unique_ptr<Image> poSource = poPhoto(256, 6);
    for (Screen eScreen : {SCREEN12, SCREEN10_PALETTE})
    {
        SCOPED_TRACE(eScreen);
        Result oOne = oConvert(eScreen, poSource.get(), RGB2YJK_STANDARD, 0.8, true, false);
        Result oTwo = oConvert(eScreen, poSource.get(), RGB2YJK_STANDARD, 0.8, true, true);
        Result oOdd = oConvert(eScreen, poSource.get(), RGB2YJK_STANDARD, 0.8, false, true);
        Result oNone = oConvert(eScreen, poSource.get(), RGB2YJK_STANDARD, 0.8, false, false);

        ASSERT_EQ(oOne.oFirst.size(), 256u * 6u);
        EXPECT_TRUE(oOne.oSecond.empty());
        std::vector<uint8_t> oEven, oOddLines;
        // Width 256 gives 256 bytes per line, so line y starts at byte y × 256. Even lines go to
        // oEven and odd lines to oOddLines.
        for (int y = 0; y < 6; y++)
            ((y & 1) ? oOddLines : oEven).insert(((y & 1) ? oOddLines : oEven).end(), &oOne.oFirst[y * 256],
                                                 &oOne.oFirst[y * 256] + 256);
        EXPECT_EQ(oTwo.oFirst, oEven);
        EXPECT_EQ(oTwo.oSecond, oOddLines);
        EXPECT_TRUE(oOdd.oFirst.empty());
        EXPECT_EQ(oOdd.oSecond, oOddLines);

        // The buffer choice changes only where the bytes go; preview and statistics must match the
        // single-buffer run.
        for (const Result *p : {&oTwo, &oOdd, &oNone})
        {
            vExpectSameImage(*p->poPreview, *oOne.poPreview);
            vExpectSameStats(p->oStats, oOne.oStats);
        }
    }
}

TEST(EncodeYJK, ZeroFactorMeasuresThePlainConversion)
{
    std::unique_ptr<Image> poSource = poPhoto(16, 4);
    for (Screen eScreen : {SCREEN12, SCREEN10, SCREEN10_PALETTE})
    {
        // No buffers are given at all, but the preview and statistics are still produced.
        Result o = oConvert(eScreen, poSource.get(), RGB2YJK_AREA_SEARCH, 0.0, false, false, DELTA_CIEDE2000);
        const ConversionStats oExpected = oMeasure(*poSource, *o.poPreview);
        EXPECT_DOUBLE_EQ(o.oStats.m_dErrorR, oExpected.m_dErrorR);
        EXPECT_DOUBLE_EQ(o.oStats.m_dErrorG, oExpected.m_dErrorG);
        EXPECT_DOUBLE_EQ(o.oStats.m_dErrorB, oExpected.m_dErrorB);
        // A non-zero error ensures the comparison with oMeasure is not met trivially.
        EXPECT_GT(o.oStats.m_dErrorR + o.oStats.m_dErrorG + o.oStats.m_dErrorB, 0.0);
    }
}

// Every measure, with exponents and brightness weights, against the rules run literally; the palette has
// equal entries and entries the YJK table shows exactly, so that ties between palette entries and between
// a palette colour and a YJK colour are met.
TEST(EncodeYJK, EveryMeasureMatchesTheRulesRunLiterally)
{
    // Width 29 gives seven full groups and a last group with one pixel.
    std::unique_ptr<Image> poSource = poPhoto(29, 5);
    unsigned char aColors[16][4];
    std::memcpy(aColors, oTestPalette().m_aColors, sizeof aColors);
    std::memcpy(aColors[6], aColors[3], 4);      // equal entries: the first wins
    // Copies three bytes of a YJK table entry, which the global environment fills before the
    // tests. A pixel of that colour ties between this entry and a YJK colour.
    std::memcpy(aColors[9], g_aYJKTable[(35 * 64 + 30) * 32 + 18], 3); // a YJK colour: ties with it
    std::memcpy(aColors[12], g_aYJKTable[(20 * 64 + 40) * 32 + 9], 3);
    const Palette oPalette(aColors);
    // Pixels x = 0, 5, 10, 15, 20 and 25 take entries 0, 3, 6, 9, 12 and 15. The row therefore
    // holds the equal pair 3 and 6 and both YJK-colour entries.
    for (int x = 0; x < 29; x += 5) // pixels equal to palette colours
    {
        const unsigned char *puc = oPalette.pucGetColor((x / 5) * 3 % 16);
        vSet(poSource.get(), x, 2, puc[0], puc[1], puc[2]);
    }
    struct Case
    {
        Screen eScreen;
        int iDeltaMethod;
        double dExponent, dWeight, dFactor;
    };
    std::vector<Case> oCases;
    // Each delta method value 0 through 6 runs with the palette at weight 1 and on Screen 12 at
    // weight 2.5. Four further cases vary the exponent, weight and factor.
    for (int iDeltaMethod = 0; iDeltaMethod <= 6; iDeltaMethod++)
    {
        oCases.push_back({SCREEN10_PALETTE, iDeltaMethod, 1.0, 1.0, 0.8});
        oCases.push_back({SCREEN12, iDeltaMethod, 1.0, 2.5, 0.8});
    }
    oCases.push_back({SCREEN10_PALETTE, DELTA_TUK9918, 1.0, 3.0, 0.0});
    oCases.push_back({SCREEN10_PALETTE, DELTA_CIEDE2000, 0.7, 1.0, 0.8});
    oCases.push_back({SCREEN10, DELTA_CIEDE2000, 1.0, 1.0, 0.8});
    oCases.push_back({SCREEN12, DELTA_LAB, 1.6, 1.0, 0.6});
    for (const Case &c : oCases)
    {
        SCOPED_TRACE(testing::Message() << c.eScreen << " delta " << c.iDeltaMethod << " exponent " << c.dExponent
                                        << " weight " << c.dWeight << " factor " << c.dFactor);
        // The reference takes the same delta method, exponent and weight as the converter. The
        // same palette is passed to oConvert explicitly.
        PlainEncoder oPlain{c.eScreen == SCREEN10_PALETTE ? &oPalette : nullptr, RGB2YJK_AREA_SEARCH,
                            (uint8_t)(c.eScreen == SCREEN12 ? 0 : 1), c.iDeltaMethod, c.dExponent, c.dWeight};
        Result oExpected = oPlain.oRun(poSource.get(), c.dFactor);
        Result o = oConvert(c.eScreen, poSource.get(), RGB2YJK_AREA_SEARCH, c.dFactor, true, false, c.iDeltaMethod,
                            c.dExponent, c.dWeight, &oPalette);
        EXPECT_EQ(o.oFirst, oExpected.oFirst);
        vExpectSameImage(*o.poPreview, *oExpected.poPreview);
        vExpectSameStats(o.oStats, oExpected.oStats);
    }
}
