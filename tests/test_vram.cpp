#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/vram.h"
#include "zuv/yjk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace
{

// The start-up palette as colours, one line per entry (R, G, B).
const unsigned char g_aDefaultColours[16][3] = {
    {0, 0, 0},       {0, 0, 0},       {36, 219, 36},   {109, 255, 109}, {36, 36, 255},   {73, 109, 255},
    {182, 36, 36},   {73, 219, 255},  {255, 36, 36},   {255, 109, 109}, {219, 219, 36},  {219, 219, 146},
    {36, 146, 36},   {219, 73, 182},  {182, 182, 182}, {255, 255, 255},
};

uint32_t uiPacked(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | 0xFF000000u;
}

uint32_t uiPacked(int r, int g, int b)
{
    return (uint32_t)(r | g << 8 | b << 16) | 0xFF000000u;
}

// Distinct, recognisable palette colours: entry i is (16 i, 255 - 16 i, i).
void vDistinctPalette(VramImage &v)
{
    for (int i = 0; i < 16; i++)
    {
        v.m_pPalette[4 * i] = (unsigned char)(16 * i);
        v.m_pPalette[4 * i + 1] = (unsigned char)(255 - 16 * i);
        v.m_pPalette[4 * i + 2] = (unsigned char)i;
    }
}

uint32_t uiEntry(int i)
{
    return uiPacked(16 * i, 255 - 16 * i, i);
}

struct Geometry
{
    int iWidth, iHeight;
    double dAspect;
};

void vExpectGeometry(const Image *p, Geometry g)
{
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_iWidth, g.iWidth);
    EXPECT_EQ(p->m_iHeight, g.iHeight);
    EXPECT_EQ(p->m_iTexelSize, 3);
    EXPECT_EQ(p->m_dPixelAspectRatio, g.dAspect);
}

FILE *pTempFileWith(const unsigned char *p, size_t n)
{
    FILE *f = std::tmpfile();
    if (f != nullptr)
    {
        std::fwrite(p, 1, n, f);
        std::rewind(f);
    }
    return f;
}

int iFiveToEight(int c)
{
    return (c < 0 ? 0 : (c > 31 ? 31 : c)) * 255 / 31 + ((c < 0 ? 0 : (c > 31 ? 31 : c)) * 255 % 31 >= 16 ? 1 : 0);
}

} // namespace

TEST(Vram, StartsClearedWithDefaultPaletteWordsAndBlackEntries)
{
    VramImage v;
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(v.m_pPalette[i], 0) << i;
    int iNonZero = 0;
    for (int a = 0; a < g_iVramSize; a++)
        iNonZero += v.m_pVram[a] != 0;
    EXPECT_EQ(iNonZero, 2 * 28); // 14 non-zero words at each of the two addresses
    EXPECT_EQ(std::memcmp(v.m_pVram + 0x7680, g_aDefaultVDPPalette, 32), 0);
    EXPECT_EQ(std::memcmp(v.m_pVram + 0xFA80, g_aDefaultVDPPalette, 32), 0);
    v.m_pVram[5] = 9;
    v.vReset();
    EXPECT_EQ(v.m_pVram[5], 0);
}

TEST(Vram, PaletteFromVramAtBothDefaultAddresses)
{
    for (int iAddress : {0x7680, 0xFA80})
    {
        VramImage v;
        v.m_pPalette[4 * 7 + 3] = 0x5A; // the fourth byte is left alone
        Palette oPalette;
        oPalette.m_iColorCount = 3;
        v.vReadPaletteFromVram(iAddress, 16, &oPalette);
        EXPECT_EQ(oPalette.m_iColorCount, 16);
        for (int i = 0; i < 16; i++)
        {
            EXPECT_EQ(std::memcmp(v.m_pPalette + 4 * i, g_aDefaultColours[i], 3), 0) << i;
            EXPECT_EQ(std::memcmp(oPalette.m_aColors[i], v.m_pPalette + 4 * i, 4), 0) << i;
        }
        EXPECT_EQ(v.m_pPalette[4 * 7 + 3], 0x5A);
    }
    // Screen 2 and 3 palettes live where vReset puts nothing: all black.
    VramImage v;
    v.vReadPaletteFromVram(0x1B80, 16, nullptr);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(v.m_pPalette[i], 0);
}

TEST(Vram, FourWordPaletteEndsWithSixteenEntries)
{
    VramImage v;
    Palette oPalette;
    v.vReadPaletteFromVram(0x7680, 4, &oPalette);
    EXPECT_EQ(oPalette.m_iColorCount, 16);
    for (int i = 4; i < 16; i++)
        EXPECT_EQ(std::memcmp(oPalette.m_aColors[i], g_aDefaultColours[3], 3), 0) << i;
    const unsigned char aBlack[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(v.m_pPalette + 16, aBlack, 4), 0); // entry 4 of the VRAM image was not read
}

TEST(Vram, PaletteFromFileAndFromAShortFile)
{
    // Words: G<<8 | R<<4 | B. 0x0777 white, 0x0070 red, 0x0700 green, then a word cut off after one byte.
    const unsigned char aWords[7] = {0x77, 0x07, 0x70, 0x00, 0x00, 0x07, 0x05};
    std::unique_ptr<FILE, int (*)(FILE *)> f(pTempFileWith(aWords, sizeof(aWords)), std::fclose);
    ASSERT_TRUE(f);
    VramImage v;
    std::memset(v.m_pPalette, 0xEE, 64);
    for (int i = 0; i < 16; i++)
        v.m_pPalette[4 * i + 3] = 0;
    Palette oPalette;
    v.vReadPalette(f.get(), 16, &oPalette);
    const uint32_t aExpected[16] = {uiPacked(255, 255, 255), uiPacked(255, 0, 0), uiPacked(0, 255, 0)};
    for (int i = 0; i < 16; i++)
    {
        EXPECT_EQ(uiPacked(v.m_pPalette + 4 * i), i < 3 ? aExpected[i] : uiPacked(0, 0, 0)) << i;
        EXPECT_EQ(std::memcmp(oPalette.m_aColors[i], v.m_pPalette + 4 * i, 4), 0) << i;
    }
    EXPECT_EQ(oPalette.m_iColorCount, 16);
    EXPECT_EQ(std::ftell(f.get()), 7);
}

TEST(Vram, SplitPageLayout)
{
    VramImage v;
    for (int a = 0; a < g_iVramSize; a++)
        v.m_pVram[a] = (unsigned char)(a * 7 + (a >> 8) * 13 + (a >> 16));
    const struct
    {
        int iIndex, iBytesPerLine, iAddress;
    } aCases[] = {
        {0, 128, 0x0000},     {5, 128, 0x0005},     {128, 128, 0x8000},    {256, 128, 0x0080},
        {384 + 9, 128, 0x8089}, {423 * 128 + 127, 128, 0x8000 + 211 * 128 + 127},
        {256, 256, 0x10000},  {512, 256, 0x0100},   {768 + 1, 256, 0x10101}, {423 * 256 + 255, 256, 0x10000 + 211 * 256 + 255},
        {300, 0, 300},        {54271, 0, 54271},    {300, 64, 300},
    };
    for (const auto &c : aCases)
        EXPECT_EQ(v.ucGetVramByte(c.iIndex, c.iBytesPerLine), v.m_pVram[c.iAddress]) << c.iIndex << "/" << c.iBytesPerLine;
}

TEST(Vram, Screen2UsesNamesAndTheBankOfEachThird)
{
    VramImage v;
    vDistinctPalette(v);
    v.m_pVram[0x1800 + 1] = 5;              // line 0, column 1: name 5
    v.m_pVram[5 * 8] = 0xA0;                // its pattern, first bank: 1010 0000
    v.m_pVram[0x2000 + 5 * 8] = 0x3A;       // foreground 3, background 10
    v.m_pVram[0x1800 + 16 * 32] = 7;        // line 130 (third third, row 2), column 0: name 7
    v.m_pVram[2 * 2048 + 7 * 8 + 2] = 0x01; // third bank
    v.m_pVram[0x2000 + 2 * 2048 + 7 * 8 + 2] = 0xF1;
    std::unique_ptr<Image> p(v.poDecodeScreen2());
    vExpectGeometry(p.get(), {256, 192, 1.0});
    const int aLine0[8] = {3, 10, 3, 10, 10, 10, 10, 10};
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(p->uiGetPixel(8 + k, 0), uiEntry(aLine0[k])) << k;
    EXPECT_EQ(p->uiGetPixel(0, 0), uiEntry(0)); // name 0, pattern 0, colour 0
    EXPECT_EQ(p->uiGetPixel(7, 130), uiEntry(15));
    EXPECT_EQ(p->uiGetPixel(0, 130), uiEntry(1));
    EXPECT_EQ(p->uiGetPixel(7, 129), uiEntry(0)); // row 1 of the same name is empty
}

TEST(Vram, Screen3Blocks)
{
    VramImage v;
    vDistinctPalette(v);
    v.m_pVram[1 * 256 + 2 * 8 + 2] = 0x4C; // blocks (4, 10) and (5, 10)
    v.m_pVram[5 * 256 + 31 * 8 + 7] = 0x9E; // blocks (62, 47) and (63, 47)
    std::unique_ptr<Image> p(v.poDecodeScreen3());
    vExpectGeometry(p.get(), {64, 48, 1.0});
    EXPECT_EQ(p->uiGetPixel(4, 10), uiEntry(4));
    EXPECT_EQ(p->uiGetPixel(5, 10), uiEntry(12));
    EXPECT_EQ(p->uiGetPixel(62, 47), uiEntry(9));
    EXPECT_EQ(p->uiGetPixel(63, 47), uiEntry(14));
    EXPECT_EQ(p->uiGetPixel(4, 11), uiEntry(0));
}

TEST(Vram, PaletteBitmapModesAndTheirPages)
{
    VramImage v;
    vDistinctPalette(v);
    // Screen 5 and 6: 128 bytes per line, second page at 0x8000.
    v.m_pVram[0x0000] = 0x12;
    v.m_pVram[0x8000] = 0x34;
    v.m_pVram[0x0080] = 0x56;
    v.m_pVram[0x8080] = 0x78;
    {
        std::unique_ptr<Image> p(v.poDecodeScreen5(true, true));
        vExpectGeometry(p.get(), {256, 424, 2.0});
        const int aLeft[4] = {1, 3, 5, 7};
        for (int y = 0; y < 4; y++)
        {
            EXPECT_EQ(p->uiGetPixel(0, y), uiEntry(aLeft[y])) << y;
            EXPECT_EQ(p->uiGetPixel(1, y), uiEntry(aLeft[y] + 1)) << y;
        }
        std::unique_ptr<Image> q(v.poDecodeScreen5(false, false));
        vExpectGeometry(q.get(), {256, 212, 1.0});
        EXPECT_EQ(q->uiGetPixel(0, 1), uiEntry(5)); // line 1 right after line 0
        std::unique_ptr<Image> r(v.poDecodeScreen5(true, false));
        vExpectGeometry(r.get(), {256, 424, 2.0});
        EXPECT_EQ(r->uiGetPixel(1, 1), uiEntry(6));
    }
    {
        v.m_pVram[0x0001] = 0xE4; // 11 10 01 00
        std::unique_ptr<Image> p(v.poDecodeScreen6(false, false));
        vExpectGeometry(p.get(), {512, 212, 0.5});
        const int aPixels[8] = {0, 1, 0, 2, 3, 2, 1, 0}; // 0x12 = 00 01 00 10, then 0xE4
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(p->uiGetPixel(x, 0), uiEntry(aPixels[x])) << x;
        std::unique_ptr<Image> q(v.poDecodeScreen6(true, true));
        vExpectGeometry(q.get(), {512, 424, 1.0});
        EXPECT_EQ(q->uiGetPixel(3, 1), uiEntry(0)); // 0x34 = 00 11 01 00
        EXPECT_EQ(q->uiGetPixel(1, 1), uiEntry(3));
    }
    // Screen 7: 256 bytes per line, second page at 0x10000.
    v.m_pVram[0x0100] = 0x9A;
    v.m_pVram[0x10000] = 0xBC;
    {
        std::unique_ptr<Image> p(v.poDecodeScreen7(false, false));
        vExpectGeometry(p.get(), {512, 212, 0.5});
        EXPECT_EQ(p->uiGetPixel(0, 1), uiEntry(9));
        EXPECT_EQ(p->uiGetPixel(1, 1), uiEntry(10));
        std::unique_ptr<Image> q(v.poDecodeScreen7(true, true));
        vExpectGeometry(q.get(), {512, 424, 1.0});
        EXPECT_EQ(q->uiGetPixel(0, 1), uiEntry(11));
        EXPECT_EQ(q->uiGetPixel(1, 2), uiEntry(10));
    }
}

TEST(Vram, Screen8Colours)
{
    VramImage v;
    const struct
    {
        unsigned char b;
        uint32_t uiColour;
    } aCases[] = {
        {0x00, uiPacked(0, 0, 0)},     {0xFF, uiPacked(255, 255, 255)}, {0x56, uiPacked(182, 73, 146)},
        {0x01, uiPacked(0, 0, 73)},    {0x03, uiPacked(0, 0, 255)},     {0x1C, uiPacked(255, 0, 0)},
        {0xE0, uiPacked(0, 255, 0)},   {0x24, uiPacked(36, 36, 0)},
    };
    for (int i = 0; i < 8; i++)
        v.m_pVram[0x10000 + 256 + i] = aCases[i].b; // line 3 of an interlaced picture
    std::unique_ptr<Image> p(v.poDecodeScreen8(true, true));
    vExpectGeometry(p.get(), {256, 424, 2.0});
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(p->uiGetPixel(i, 3), aCases[i].uiColour) << i;
    std::unique_ptr<Image> q(v.poDecodeScreen8(false, true));
    vExpectGeometry(q.get(), {256, 212, 1.0});
}

TEST(Vram, Screen12ShowsTheTableEntryOfEveryPixel)
{
    vInitYJKTable();
    VramImage v;
    std::mt19937 oRandom(3);
    for (int a = 0; a < 212 * 256; a++)
        v.m_pVram[a] = (unsigned char)oRandom();
    for (int iMethod : {0, 4, -1, 99}) // unknown filters decode without one
    {
        std::unique_ptr<Image> p(v.poDecodeScreen12(false, iMethod, false));
        vExpectGeometry(p.get(), {256, 212, 1.0});
        for (int y = 0; y < 212; y += 7)
            for (int x = 0; x < 256; x++)
            {
                const unsigned char *g = v.m_pVram + y * 256 + (x & ~3);
                const int K = ((g[0] & 7) | (g[1] & 7) << 3) - ((g[1] & 4) ? 64 : 0);
                const int J = ((g[2] & 7) | (g[3] & 7) << 3) - ((g[3] & 4) ? 64 : 0);
                const unsigned char *e = g_pYJKTableCentre[J * 2048 + K * 32 + (g[x & 3] >> 3)];
                ASSERT_EQ(p->uiGetPixel(x, y), uiPacked(e)) << x << "," << y << " method " << iMethod;
            }
    }
}

TEST(Vram, Screen10AttributeBitShowsThePalette)
{
    VramImage v;
    vDistinctPalette(v);
    // Group 0 of line 0: K = -8 and J = -1 from the low bits, pixels 1 and 3 palette pixels.
    const unsigned char aGroup[4] = {0x00 | 0, 0x9F, 0x10 | 7, 0x9F};
    std::memcpy(v.m_pVram, aGroup, 4);
    for (int iMethod : {0, 1, 3})
    {
        std::unique_ptr<Image> p(v.poDecodeScreen10(false, iMethod, false));
        vExpectGeometry(p.get(), {256, 212, 1.0});
        EXPECT_EQ(p->uiGetPixel(1, 0), uiEntry(9));
        EXPECT_EQ(p->uiGetPixel(3, 0), uiEntry(9));
        if (iMethod == 0) // Y 2: R5 1, G5 -6 -> 0, B5 (10 + 2 + 8 + 2) / 4 = 5
        {
            EXPECT_EQ(p->uiGetPixel(2, 0), uiPacked(8, 0, 41));
        }
    }
    // Interlaced with split pages: line 1 from 0x10000.
    v.m_pVram[0x10000] = 0x5F;
    std::unique_ptr<Image> p(v.poDecodeScreen10(true, 0, true));
    vExpectGeometry(p.get(), {256, 424, 2.0});
    EXPECT_EQ(p->uiGetPixel(0, 1), uiEntry(5));
}

// Group 0: J 8, K 0; group 1: J 0, K 0, pixel 0 with Y 10. Linear gives pixel 0 of group 1 the chroma
// 3/8 of group 0 + 5/8 of its own: R5 = (10 * 65536 + 8 * 24576 + 32768) / 65536 = 13, G5 = 10,
// B5 = ((5 * 655360 - 2 * 196608 + 2) / 4 + 32768) / 65536 = 11.
TEST(Vram, LinearChromaWorkedByHand)
{
    unsigned char aLine[256] = {};
    aLine[0] = 12 << 3;           // group 0, pixel 0: Y 12
    aLine[2] = 0;                 // J low bits 0
    aLine[3] = 1;                 // J high bits 1: J = 8
    aLine[4] = 10 << 3;           // group 1, pixel 0: Y 10
    unsigned char aColours[4][4];
    std::memset(aColours, 0xAA, sizeof(aColours));
    VramImage::vInterpolateYJKGroup(aLine, 1, aColours, 1);
    EXPECT_EQ(aColours[0][0], 107);
    EXPECT_EQ(aColours[0][1], 82);
    EXPECT_EQ(aColours[0][2], 90);
    EXPECT_EQ(aColours[0][3], 0xAA); // the fourth byte is not written
    // Pixel 0 of group 0 has no group to its left: its own chroma alone, as without a filter.
    VramImage::vInterpolateYJKGroup(aLine, 0, aColours, 1);
    EXPECT_EQ(aColours[0][0], iFiveToEight(12 + 8));
    EXPECT_EQ(aColours[0][1], iFiveToEight(12));
    EXPECT_EQ(aColours[0][2], iFiveToEight((5 * 12 - 16 + 2) / 4));
}

// With the same chroma in every group a filter that divides by the taps it uses changes nothing, at the
// edges of the line too (where only 4 to 6 of the 7 taps remain).
TEST(Vram, FiltersRenormaliseAtTheEdges)
{
    std::mt19937 oRandom(11);
    for (int J : {5, -7})
    {
        const int K = -3;
        unsigned char aLine[256];
        for (int g = 0; g < 64; g++)
        {
            const int aChroma[4] = {K & 7, (K >> 3) & 7, J & 7, (J >> 3) & 7};
            for (int i = 0; i < 4; i++)
                aLine[4 * g + i] = (unsigned char)((oRandom() % 32) << 3 | aChroma[i]);
        }
        for (int iMethod = 1; iMethod <= 3; iMethod++)
            for (int g : {0, 1, 2, 3, 30, 60, 61, 62, 63})
            {
                unsigned char aColours[4][4];
                VramImage::vInterpolateYJKGroup(aLine, g, aColours, iMethod);
                for (int i = 0; i < 4; i++)
                {
                    const int Y = aLine[4 * g + i] >> 3;
                    EXPECT_EQ(aColours[i][0], iFiveToEight(Y + J)) << iMethod << " group " << g << " pixel " << i;
                    EXPECT_EQ(aColours[i][1], iFiveToEight(Y + K)) << iMethod << " group " << g << " pixel " << i;
                }
            }
    }
}

// Every decoder with every layout on a VRAM full of set bits stays inside the 128 KB (checked by the
// address sanitizer build) and produces its full picture.
TEST(Vram, DecodersStayInsideVram)
{
    VramImage v;
    std::memset(v.m_pVram, 0xFF, g_iVramSize);
    vDistinctPalette(v);
    for (int iFlags = 0; iFlags < 4; iFlags++)
    {
        const bool bInterlaced = iFlags & 1, bSplit = iFlags & 2;
        std::unique_ptr<Image> a(v.poDecodeScreen5(bInterlaced, bSplit));
        std::unique_ptr<Image> b(v.poDecodeScreen6(bInterlaced, bSplit));
        std::unique_ptr<Image> c(v.poDecodeScreen7(bInterlaced, bSplit));
        std::unique_ptr<Image> d(v.poDecodeScreen8(bInterlaced, bSplit));
        std::unique_ptr<Image> e(v.poDecodeScreen10(bInterlaced, 3, bSplit));
        std::unique_ptr<Image> f(v.poDecodeScreen12(bInterlaced, 2, bSplit));
        const int iHeight = bInterlaced ? 424 : 212;
        for (const Image *p : {a.get(), b.get(), c.get(), d.get(), e.get(), f.get()})
        {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->m_iHeight, iHeight);
        }
        EXPECT_EQ(a->uiGetPixel(255, iHeight - 1), uiEntry(15));
        EXPECT_EQ(b->uiGetPixel(511, iHeight - 1), uiEntry(3));
        EXPECT_EQ(d->uiGetPixel(255, iHeight - 1), uiPacked(255, 255, 255));
        EXPECT_EQ(e->uiGetPixel(255, iHeight - 1), uiEntry(15));
    }
    std::unique_ptr<Image> g(v.poDecodeScreen2());
    std::unique_ptr<Image> h(v.poDecodeScreen3());
    EXPECT_EQ(g->uiGetPixel(255, 191), uiEntry(15));
    EXPECT_EQ(h->uiGetPixel(63, 47), uiEntry(15));
#ifdef NDEBUG
    EXPECT_EQ(v.ucGetVramByte(g_iVramSize, 0), 0);
    EXPECT_EQ(v.ucGetVramByte(-1, 128), 0);
#endif
}

// The Lanczos rows sum to the figures the filter divides by (independent of how it reads them), and the
// rows of pixels 2 and 3 mirror those of 1 and 0.
TEST(Vram, LanczosTapRows)
{
    const int aiSums[2][4] = {{66612, 65745, 65745, 66612}, {65212, 65472, 65472, 65212}};
    for (int m = 2; m <= 3; m++)
        for (int i = 0; i < 4; i++)
        {
            int iSum = 0;
            for (int k = 0; k < 7; k++)
            {
                iSum += g_aYJKInterpolationTaps[m][i][k];
                EXPECT_EQ(g_aYJKInterpolationTaps[m][i][k], g_aYJKInterpolationTaps[m][3 - i][6 - k]) << m << i << k;
            }
            EXPECT_EQ(iSum, aiSums[m - 2][i]) << "method " << m << " pixel " << i;
        }
}

// Negative taps and truncating divisions, worked by hand from the tap table.
TEST(Vram, LanczosChromaWorkedByHand)
{
    unsigned char aLine[256] = {};
    unsigned char aColours[4][4];
    // Lanczos3, pixel 0 of group 0 (taps 50083, -9651, 1986 of groups 0-2, E = 42418), Y 10, J 8 in
    // group 1: R5 = (424180 - 77208 + 21209) / 42418 = 8, G5 = 10, B5 = (2275318 / 4 + 21209) / 42418 = 13.
    aLine[0] = 10 << 3;
    aLine[4 + 3] = 1; // group 1: J high bits 1
    VramImage::vInterpolateYJKGroup(aLine, 0, aColours, 3);
    EXPECT_EQ(aColours[0][0], 66);
    EXPECT_EQ(aColours[0][1], 82);
    EXPECT_EQ(aColours[0][2], 107);

    // Lanczos2, pixel 3 of group 5 (taps -5396, 48473, 26116, -2581 of groups 4-7, E = 66612), Y 20,
    // K 5 in group 4, J -12 in group 6: R5 = 1052154 / 66612 = 15, G5 = 1338566 / 66612 = 20,
    // B5 = (7314966 / 4 + 33306) / 66612 = 27.
    std::memset(aLine, 0, sizeof(aLine));
    aLine[4 * 5 + 3] = 20 << 3;
    aLine[4 * 4 + 0] = 5;           // K low bits
    aLine[4 * 6 + 2] = -12 & 7;     // J low bits 4
    aLine[4 * 6 + 3] = (-12 >> 3) & 7; // J high bits 6
    VramImage::vInterpolateYJKGroup(aLine, 5, aColours, 2);
    EXPECT_EQ(aColours[3][0], 123);
    EXPECT_EQ(aColours[3][1], 165);
    EXPECT_EQ(aColours[3][2], 222);
}
