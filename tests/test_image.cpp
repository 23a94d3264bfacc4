/*
 * Exercises the Image class. The tests cover pixel storage (rows bottom first, one to four bytes
 * each), reads and writes out of range, fills, ordered dithering applied as pixels are read,
 * blits, canvas resizing and colour counting. They also cover every scaling filter and the fitting
 * of a picture into a canvas. Grey pictures are built from rows listed top first with poGrey and
 * read back with oGreyRows, which hides the bottom-first storage. The box, bicubic and linear
 * filters are compared byte for byte with reference versions written from their definitions and
 * run on pseudo-random pictures.
 */
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "zuv/image.h"

namespace
{

using Rows = std::vector<std::vector<int>>; // grey values, top row first

std::unique_ptr<Image> poGrey(const Rows &rRows)
{
    // The width comes from the first row, so there must be at least one row and every row must be
    // as long.
    const int h = (int)rRows.size(), w = (int)rRows[0].size();
    std::unique_ptr<Image> po(new Image(w, h, 1, 0, 1.0));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // Equal R, G and B written to a one-byte texel store (R + G + B + 1) / 3, which is v
            // again: (3v + 1) / 3 = v.
            const unsigned char v = (unsigned char)rRows[y][x];
            const unsigned char a[4] = {v, v, v, 255};
            po->vSetPixel(x, y, a);
        }
    return po;
}

Rows oGreyRows(const Image &r)
{
    // Reads the low byte of each packed pixel, which is red and, for grey pictures, the grey
    // value; rows come back top first.
    Rows o((size_t)r.m_iHeight, std::vector<int>((size_t)r.m_iWidth));
    for (int y = 0; y < r.m_iHeight; y++)
        for (int x = 0; x < r.m_iWidth; x++)
            o[y][x] = (int)(r.uiGetPixel(x, y) & 0xFF);
    return o;
}

void vPut(Image &r, int x, int y, unsigned char R, unsigned char G, unsigned char B, unsigned char A = 255)
{
    const unsigned char a[4] = {R, G, B, A};
    r.vSetPixel(x, y, a);
}

size_t uiBytes(const Image &r)
{
    // The cast to size_t comes before the multiplications, so large pictures do not overflow int.
    return (size_t)r.m_iWidth * r.m_iHeight * r.m_iTexelSize;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Pixels

TEST(ImagePixels, SetAndGetEachTexelSizeAtItsStorageOffset)
{
    struct Case
    {
        int iTexel;
        unsigned char aIn[4];
        uint32_t uiOut;
        std::vector<int> oStored;
    };
    // A one-byte texel stores the grey (R + G + B + 1) / 3, e.g. (255 + 255 + 254 + 1) / 3 = 255,
    // and reads back as opaque grey. Two bytes store that grey and alpha, three store R, G, B and
    // read alpha as 255, and four store all of them. The packed value has red in the low byte and
    // alpha in the high one.
    const Case aCases[] = {
        {1, {1, 1, 0, 9}, 0xFF010101u, {1}},
        {1, {0, 0, 1, 9}, 0xFF000000u, {0}},
        {1, {255, 255, 254, 9}, 0xFFFFFFFFu, {255}},
        {2, {10, 20, 31, 128}, 0x80141414u, {20, 128}},
        {3, {10, 20, 30, 7}, 0xFF1E140Au, {10, 20, 30}},
        {4, {10, 20, 30, 7}, 0x071E140Au, {10, 20, 30, 7}},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.iTexel);
        Image o(3, 2, c.iTexel, 0, 1.0);
        o.vSetPixel(1, 0, c.aIn); // top row, which is stored second: offset texel * (1 + 1 * 3)
        EXPECT_EQ(o.uiGetPixel(1, 0), c.uiOut);
        const size_t uiOffset = (size_t)c.iTexel * 4;
        // Every byte outside the written pixel must still be zero, so a write touches only its own
        // texel.
        for (size_t i = 0; i < uiBytes(o); i++)
        {
            const bool bInside = i >= uiOffset && i < uiOffset + c.oStored.size();
            EXPECT_EQ(o.m_pPixels[i], bInside ? c.oStored[i - uiOffset] : 0) << "byte " << i;
        }
    }
}

TEST(ImagePixels, TopLeftPixelOfTwoByTwoSitsAtOffsetSix)
{
    // With rows bottom first, (0, 0) of a 2 x 2 picture is pixel 0 + 1 * 2 = 2, which starts at
    // byte 2 * 3 = 6.
    Image o(2, 2, 3, 0, 1.0);
    vPut(o, 0, 0, 10, 20, 30);
    EXPECT_EQ(o.m_pPixels[6], 10);
    EXPECT_EQ(o.m_pPixels[7], 20);
    EXPECT_EQ(o.m_pPixels[8], 30);
    EXPECT_EQ(o.uiGetPixel(0, 0), 0xFF1E140Au);
}

TEST(ImagePixels, OutsideReadsOpaqueBlackAndWritesAreIgnored)
{
    Image o(3, 2, 4, 0, 1.0);
    // Includes the int limits, so the bounds checks must not overflow while forming an offset.
    // Reads give opaque black, and the writes leave every byte at zero.
    const std::pair<int, int> aPositions[] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}};
    for (auto p : aPositions)
    {
        EXPECT_EQ(o.uiGetPixel(p.first, p.second), 0xFF000000u);
        vPut(o, p.first, p.second, 1, 2, 3, 4);
    }
    for (size_t i = 0; i < uiBytes(o); i++)
        EXPECT_EQ(o.m_pPixels[i], 0);
}

TEST(ImagePixels, CheckerboardFillAndZeroFill)
{
    // Fill 1 draws white where x + y is even, so (0, 0) is white and (1, 0) black. Fills 0 and 2
    // leave zeros, and a zero-width picture with fill 1 is accepted.
    Image o(3, 2, 3, 1, 1.0);
    EXPECT_EQ(oGreyRows(o), (Rows{{255, 0, 255}, {0, 255, 0}}));
    EXPECT_EQ(o.uiGetPixel(1, 0), 0xFF000000u);
    for (int iFill : {0, 2})
    {
        Image z(3, 2, 3, iFill, 1.0);
        for (size_t i = 0; i < uiBytes(z); i++)
            EXPECT_EQ(z.m_pPixels[i], 0);
    }
    Image e(0, 5, 3, 1, 1.0);
    EXPECT_EQ(e.m_iWidth, 0);
}

// Every texel size and thin or odd shapes against the rule itself: white where x + y is even, each pixel
// stored as vSetPixel stores opaque white or black.
TEST(ImagePixels, CheckerboardMatchesPixelByPixelPainting)
{
    const std::pair<int, int> aSizes[] = {{1, 1}, {1, 6}, {6, 1}, {7, 4}, {4, 7}, {2, 3}, {33, 5}};
    for (int iTexel = 1; iTexel <= 4; iTexel++)
        for (auto d : aSizes)
        {
            SCOPED_TRACE(testing::Message() << "texel " << iTexel << " " << d.first << "x" << d.second);
            // oExpected starts zero-filled and is painted pixel by pixel, so the two buffers must
            // match byte for byte and not merely when read back.
            Image o(d.first, d.second, iTexel, 1, 1.0), oExpected(d.first, d.second, iTexel, 0, 1.0);
            for (int y = 0; y < d.second; y++)
                for (int x = 0; x < d.first; x++)
                {
                    const unsigned char v = (x + y) % 2 == 0 ? 255 : 0;
                    vPut(oExpected, x, y, v, v, v, 255);
                }
            ASSERT_EQ(o.m_iWidth, d.first);
            EXPECT_EQ(std::vector<unsigned char>(o.m_pPixels, o.m_pPixels + uiBytes(o)),
                      std::vector<unsigned char>(oExpected.m_pPixels, oExpected.m_pPixels + uiBytes(oExpected)));
        }
}

TEST(ImagePixels, InvalidConstructorSizesGiveAnEmptyPicture)
{
    // Negative sizes, and sizes whose byte count overflows, are all rejected.
    const int aSizes[][3] = {{-1, 5, 3}, {5, -1, 3}, {5, 5, -3}, {INT_MAX, INT_MAX, 4}};
    for (auto &s : aSizes)
    {
        testing::internal::CaptureStderr();
        Image o(s[0], s[1], s[2], 1, 1.0);
        // Rejection prints a line containing "Message: " to stderr and leaves an empty picture
        // with no buffer. Reads then give opaque black, and vScale can still give it a size
        // afterwards.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Message: "), std::string::npos);
        EXPECT_EQ(o.m_iWidth, 0);
        EXPECT_EQ(o.m_iHeight, 0);
        EXPECT_EQ(o.m_pPixels, nullptr);
        EXPECT_EQ(o.uiGetPixel(0, 0), 0xFF000000u);
        o.vScale(4, 4, 0);
        EXPECT_EQ(o.m_iWidth, 4);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Ordered dithering

TEST(ImageDithering, BayerTablesHoldTheRecursiveIndexMatrices)
{
    // Reference index matrices. Each stored table value is index / N - 0.5, so it lies in [-0.5,
    // 0.5).
    const int a2[4] = {0, 2, 3, 1};
    const int a4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    const int a8First[8] = {0, 32, 8, 40, 2, 34, 10, 42}, a8Last[8] = {63, 31, 55, 23, 61, 29, 53, 21};
    for (int i = 0; i < 4; i++)
        EXPECT_DOUBLE_EQ(g_aBayer2x2[i], a2[i] / 4.0 - 0.5);
    for (int i = 0; i < 16; i++)
        EXPECT_DOUBLE_EQ(g_aBayer4x4[i], a4[i] / 16.0 - 0.5);
    for (int i = 0; i < 8; i++)
    {
        EXPECT_DOUBLE_EQ(g_aBayer8x8[i], a8First[i] / 64.0 - 0.5);
        EXPECT_DOUBLE_EQ(g_aBayer8x8[56 + i], a8Last[i] / 64.0 - 0.5);
    }
    // Every index once, and each 2x2 quarter of the 8x8 is 4 * M4 + the quarter's M2 entry.
    std::vector<int> oSeen(64, 0);
    // For example, r = 0, c = 4 gives 4 * a4[0] + a2[1] = 2, matching a8First[4], and r = 0, c = 1
    // gives 4 * 8 + 0 = 32.
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
        {
            // Turns a table value back into its index; lround absorbs any rounding in the stored
            // double.
            const int m = (int)std::lround((g_aBayer8x8[r * 8 + c] + 0.5) * 64);
            ASSERT_GE(m, 0);
            ASSERT_LT(m, 64);
            oSeen[m]++;
            EXPECT_EQ(m, 4 * a4[(r % 4) * 4 + c % 4] + a2[(r / 4) * 2 + c / 4]);
        }
    for (int n : oSeen)
        EXPECT_EQ(n, 1);
}

TEST(ImageDithering, OffsetTablesRoundHalfAwayFromZero)
{
    struct Case
    {
        double dFactor;
        std::vector<int> oTable;
    };
    // Tables scale with the factor: factor 1.0 puts -128 at the -0.5 entry. A negative factor
    // flips the signs and NaN gives zeros. 1e300 saturates at -255 and 255 while the 0 entry stays
    // 0.
    const Case aCases[] = {{0.1, {-13, 0, 6, -6}}, {1.0, {-128, 0, 64, -64}}, {-1.0, {128, 0, -64, 64}},
                           {0.0, {0, 0, 0, 0}}, {std::nan(""), {0, 0, 0, 0}}, {1e300, {-255, 0, 255, -255}}};
    for (const Case &c : aCases)
    {
        Image o(2, 2, 3, 0, 1.0);
        // Mode 2 uses the 2 x 2 matrix, whose values -0.5, 0, 0.25 and -0.25 set the sign pattern
        // of each expected table.
        o.vSetOrderedDithering(2, c.dFactor, 0.0, 1.0);
        ASSERT_NE(o.m_pDitheringTable, nullptr);
        EXPECT_EQ(std::vector<int>(o.m_pDitheringTable, o.m_pDitheringTable + 4), c.oTable) << c.dFactor;
    }
}

TEST(ImageDithering, NegativeCoordinatesUseTheLowBits)
{
    Image o(2, 2, 3, 0, 1.0);
    o.vSetOrderedDithering(2, 1.0, 0.0, 1.0);
    // Factor 1.0 gives the table {-128, 0, 64, -64}, and thresholds 0.0 and 1.0 become 0 and 255.
    // Outside pixels read as black and are then dithered. The entry comes from the low bit of each
    // coordinate: (-1, -1) takes entry 3, (-2, -1) entry 2 and (-2, -2) entry 0.
    EXPECT_EQ(o.m_iDitheringLowThreshold, 0);
    EXPECT_EQ(o.m_iDitheringHighThreshold, 255);
    EXPECT_EQ(o.uiGetPixel(-1, -1), 0xFF000000u); // -64, clamped at 0
    EXPECT_EQ(o.uiGetPixel(-2, -1), 0xFF404040u); // +64
    EXPECT_EQ(o.uiGetPixel(-2, -2), 0xFF000000u); // -128
}

TEST(ImageDithering, ThresholdsAreInclusiveAndPerChannel)
{
    Image o(4, 4, 4, 0, 1.0);
    vPut(o, 0, 0, 50, 51, 204, 77);  // index 0: -13
    vPut(o, 1, 0, 100, 51, 205, 77); // index 8: 0
    vPut(o, 2, 1, 51, 204, 205, 0);  // index 14: +10
    vPut(o, 2, 0, 250, 60, 0, 0);    // index 2: -10
    // Mode 3 uses the 4 x 4 matrix, indexed by y * 4 + x, and thresholds 0.2 and 0.8 become 51 and
    // 204. Only channels from 51 to 204 inclusive are shifted, each judged on its own, and alpha
    // never changes.
    o.vSetOrderedDithering(3, 0.1, 0.2, 0.8);
    EXPECT_EQ(o.m_iDitheringLowThreshold, 51);
    EXPECT_EQ(o.m_iDitheringHighThreshold, 204);
    EXPECT_EQ(o.uiGetPixel(0, 0), 0x4DBF2632u); // 50 kept, 51 -> 38, 204 -> 191, alpha kept
    EXPECT_EQ(o.uiGetPixel(1, 0), 0x4DCD3364u);
    EXPECT_EQ(o.uiGetPixel(2, 1), 0x00CDD63Du); // 51 -> 61, 204 -> 214, 205 kept
    EXPECT_EQ(o.uiGetPixel(2, 0), 0x000032FAu); // 250 above the high threshold, 60 -> 50, 0 below
    // Widening the thresholds to 0..255 still shifts 51 by +10.
    o.vSetOrderedDithering(3, 0.1, 0.0, 1.0);
    EXPECT_EQ(o.uiGetPixel(2, 1) & 0xFF, 61u);
    // Mode 0 drops the table, and reads return the stored bytes again (R 50, G 51, B 204, alpha
    // 77), so dithering never altered the buffer.
    o.vSetOrderedDithering(0, 0, 0, 0);
    EXPECT_EQ(o.m_pDitheringTable, nullptr);
    EXPECT_EQ(o.uiGetPixel(0, 0), 0x4DCC3332u);
}

TEST(ImageDithering, SaturatesAtBothEnds)
{
    Image o(2, 2, 3, 0, 1.0);
    vPut(o, 0, 1, 250, 5, 128);
    // Thresholds outside 0..1 clamp to 0..255. At +64, 250 saturates to 255 while 5 becomes 69 and
    // 128 becomes 192. At -128, 250 becomes 122 and the other two saturate to 0.
    o.vSetOrderedDithering(2, 1.0, -1.0, 2.0); // (0,1) is index 2: +64
    EXPECT_EQ(o.uiGetPixel(0, 1), 0xFFC045FFu);
    vPut(o, 0, 0, 250, 5, 128);
    EXPECT_EQ(o.uiGetPixel(0, 0), 0xFF00007Au); // -128
}

TEST(ImageDithering, UnusualModesAndThresholdsDoNotDither)
{
    // These modes are stored as given but build no table, and pixels read back unchanged.
    for (int iMode : {0, 1, 5, -2, INT_MIN})
    {
        Image o(2, 2, 3, 0, 1.0);
        vPut(o, 0, 0, 100, 100, 100);
        o.vSetOrderedDithering(iMode, 1.0, 0.0, 1.0);
        EXPECT_EQ(o.m_iDitheringMode, iMode);
        EXPECT_EQ(o.m_pDitheringTable, nullptr);
        EXPECT_EQ(o.uiGetPixel(0, 0), 0xFF646464u);
    }
    Image o(2, 2, 3, 0, 1.0);
    vPut(o, 0, 0, 100, 100, 100);
    const double dInf = std::numeric_limits<double>::infinity();
    o.vSetOrderedDithering(4, 1.0, dInf, -dInf); // empty range
    EXPECT_EQ(o.uiGetPixel(0, 0), 0xFF646464u);
    // NaN thresholds fall back to the full range 0..255.
    o.vSetOrderedDithering(4, 1.0, std::nan(""), std::nan(""));
    EXPECT_EQ(o.m_iDitheringLowThreshold, 0);
    EXPECT_EQ(o.m_iDitheringHighThreshold, 255);
}

TEST(ImageDithering, CloneCarriesNoDithering)
{
    Image o(8, 8, 3, 1, 0.75);
    o.vSetOrderedDithering(4, 1.0, 0.0, 1.0);
    // poClone copies the pixels and the aspect ratio, but the copy starts with no dithering.
    std::unique_ptr<Image> c(o.poClone());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->m_iDitheringMode, 0);
    EXPECT_EQ(c->m_pDitheringTable, nullptr);
    EXPECT_EQ(c->m_dPixelAspectRatio, 0.75);
    EXPECT_EQ(0, memcmp(c->m_pPixels, o.m_pPixels, uiBytes(o)));
    EXPECT_EQ(c->uiGetPixel(2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(o.uiGetPixel(2, 0), 0xFF9F9F9Fu); // index 8 of the 8x8: -96
}

// ---------------------------------------------------------------------------------------------------------
// Blit, canvas, colours

TEST(ImageBlit, ClipsToTheDestination)
{
    Image oSource(4, 4, 3, 0, 1.0);
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 4; y++)
            vPut(oSource, x, y, (unsigned char)(1 + x * 16 + y), 0, 0);
    struct Case
    {
        int iX, iY;
        std::vector<std::array<int, 3>> oWritten; // destination x, y, red
    };
    // At (-2, 3), source columns 2 and 3 land on destination columns 0 and 1, and only source row
    // 0 lands, on destination row 3. At (3, -3), only source (0, 3) lands, on (3, 0). The offsets
    // at the int limits must clip without overflowing.
    const Case aCases[] = {
        {-2, 3, {{0, 3, 1 + 2 * 16}, {1, 3, 1 + 3 * 16}}},
        {3, -3, {{3, 0, 1 + 3}}},
        {4, 0, {}},
        {0, -4, {}},
        {INT_MAX, INT_MAX, {}},
        {INT_MIN, INT_MIN, {}},
        {INT_MIN, 0, {}},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.iX);
        Image oDest(4, 4, 3, 0, 1.0);
        oDest.vBlit(&oSource, c.iX, c.iY);
        int iWritten = 0;
        for (int x = 0; x < 4; x++)
            for (int y = 0; y < 4; y++)
                iWritten += oDest.uiGetPixel(x, y) != 0xFF000000u;
        EXPECT_EQ(iWritten, (int)c.oWritten.size());
        for (auto &w : c.oWritten)
            EXPECT_EQ(oDest.uiGetPixel(w[0], w[1]), 0xFF000000u | (uint32_t)w[2]);
    }
}

TEST(ImageBlit, EveryTexelSizePairMatchesPixelByPixelCopy)
{
    for (int iFrom = 1; iFrom <= 4; iFrom++)
        for (int iTo = 1; iTo <= 4; iTo++)
            for (const std::array<int, 2> &rAt : {std::array<int, 2>{-2, 1}, std::array<int, 2>{1, -1}})
            {
                SCOPED_TRACE(testing::Message() << iFrom << " -> " << iTo << " at " << rAt[0] << "," << rAt[1]);
                Image oSource(5, 3, iFrom, 0, 1.0);
                for (int y = 0; y < 3; y++)
                    for (int x = 0; x < 5; x++)
                        vPut(oSource, x, y, (unsigned char)(7 + 40 * x), (unsigned char)(90 + 31 * y),
                             (unsigned char)(x * y * 13), (unsigned char)(200 - 17 * x));
                Image oDest(4, 4, iTo, 0, 1.0), oExpected(4, 4, iTo, 0, 1.0);
                for (int y = 0; y < 4; y++)
                    for (int x = 0; x < 4; x++)
                    {
                        // Prefilled with 1, 2, 3, 4, so untouched pixels stand apart from written
                        // black.
                        vPut(oDest, x, y, 1, 2, 3, 4);
                        vPut(oExpected, x, y, 1, 2, 3, 4);
                    }
                // The expectation reads each source pixel and writes it with vSetPixel. The blit
                // must therefore convert exactly as a read followed by a write does, clipping
                // included.
                for (int y = 0; y < 3; y++)
                    for (int x = 0; x < 5; x++)
                    {
                        unsigned char a[4];
                        vUnpackColor(oSource.uiGetPixel(x, y), a);
                        oExpected.vSetPixel(x + rAt[0], y + rAt[1], a);
                    }
                oDest.vBlit(&oSource, rAt[0], rAt[1]);
                for (int y = 0; y < 4; y++)
                    for (int x = 0; x < 4; x++)
                        EXPECT_EQ(oExpected.uiGetPixel(x, y), oDest.uiGetPixel(x, y)) << x << "," << y;
            }
}

TEST(ImageBlit, StoresInTheDestinationFormatWithoutBlending)
{
    Image oSource(1, 1, 4, 0, 1.0);
    // Source alpha 0 must still replace the destination, since the blit does not blend.
    vPut(oSource, 0, 0, 30, 60, 90, 0);
    Image oRGB(1, 1, 3, 0, 1.0), oGreyAlpha(1, 1, 2, 0, 1.0);
    vPut(oRGB, 0, 0, 200, 200, 200);
    oRGB.vBlit(&oSource, 0, 0);
    // Alpha reads as 255 because the destination has three bytes per pixel.
    EXPECT_EQ(oRGB.uiGetPixel(0, 0), 0xFF5A3C1Eu);
    oGreyAlpha.vBlit(&oSource, 0, 0);
    EXPECT_EQ(oGreyAlpha.uiGetPixel(0, 0), 0x003C3C3Cu); // (30 + 60 + 90 + 1) / 3 = 60
    oSource.vSetOrderedDithering(2, 1.0, 0.0, 1.0);     // the source's dithering is applied
    // At (0, 0) the 2 x 2 entry is -128, which takes 30, 60 and 90 all to 0.
    oRGB.vBlit(&oSource, 0, 0);
    EXPECT_EQ(oRGB.uiGetPixel(0, 0), 0xFF000000u);
}

TEST(ImageCanvas, ResizeKeepsTheBottomLeftAnchor)
{
    std::unique_ptr<Image> o = poGrey({{1, 2}, {3, 4}});
    // Rows are stored bottom first, so growing to 3 x 3 adds the new row on top and the new column
    // on the right, both zero. Shrinking to 1 x 2 keeps the bottom-left part.
    o->vResizeCanvas(3, 3);
    EXPECT_EQ(oGreyRows(*o), (Rows{{0, 0, 0}, {1, 2, 0}, {3, 4, 0}}));
    o->vResizeCanvas(1, 2);
    EXPECT_EQ(oGreyRows(*o), (Rows{{1}, {3}}));
    unsigned char *p = o->m_pPixels;
    // Resizing to the current size keeps the same buffer.
    o->vResizeCanvas(1, 2);
    EXPECT_EQ(o->m_pPixels, p);
    testing::internal::CaptureStderr();
    // A negative size prints a message and leaves the picture as it was.
    o->vResizeCanvas(-1, 2);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(oGreyRows(*o), (Rows{{1}, {3}}));
}

TEST(ImageCanvas, SwapsRedAndBlue)
{
    Image o(2, 1, 4, 0, 1.0);
    vPut(o, 0, 0, 1, 2, 3, 4);
    vPut(o, 1, 0, 5, 6, 7, 8);
    // Swaps the stored first and third bytes, so pixel (1, 2, 3, 4) reads back with red 3 and blue
    // 1 while green and alpha stay.
    o.vRGBToBGR();
    EXPECT_EQ(o.uiGetPixel(0, 0), 0x04010203u);
    EXPECT_EQ(o.uiGetPixel(1, 0), 0x08050607u);
}

TEST(ImageCanvas, CountsColoursIgnoringAlpha)
{
    Image o(3, 2, 4, 0, 1.0);
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 2; y++)
            vPut(o, x, y, 9, 8, 7, (unsigned char)(x * 2 + y));
    // Six pixels that differ only in alpha count as one colour. Two changed pixels make three
    // colours, and an empty picture has none.
    EXPECT_EQ(o.iCountColors(), 1);
    vPut(o, 2, 1, 255, 255, 255, 0);
    vPut(o, 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(o.iCountColors(), 3);
    Image e(1.0);
    EXPECT_EQ(e.iCountColors(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Resampling

TEST(ImageScale, HandWorkedValues)
{
    struct Case
    {
        const char *pcName;
        int iFilter;
        Rows oSource;
        int iWidth, iHeight;
        Rows oExpected;
    };
    // Case names give the filter numbers: 1 nearest, 2 linear, 3 box, 4 bicubic and 0 auto; an
    // unknown number leaves the picture. Linear 2 -> 4 maps output j to source j / 3, so 0, 33.3,
    // 66.7 and 100 truncate to 0, 33, 66 and 100. Box 3 -> 2 averages source [0, 1.5): (0 + 90 *
    // 0.5) / 1.5 = 30. A target side of 1 takes the first stored row or column, i.e. the bottom
    // row or the left column.
    const Case aCases[] = {
        {"nearest 4->2", 1, {{10, 20, 30, 40}}, 2, 1, {{10, 40}}},
        {"nearest 3->5", 1, {{10, 20, 30}}, 5, 1, {{10, 20, 20, 30, 30}}},
        {"nearest 2->3", 1, {{10, 20}}, 3, 1, {{10, 20, 20}}},
        {"nearest rows 2->3, tie to the upper row", 1, {{1}, {2}}, 1, 3, {{1}, {1}, {2}}},
        {"nearest width 1", 1, {{1, 2, 3}, {4, 5, 6}}, 1, 2, {{1}, {4}}},
        {"nearest height 1", 1, {{1, 2, 3}, {4, 5, 6}}, 3, 1, {{4, 5, 6}}},
        {"nearest 1x1", 1, {{1, 2}, {3, 4}}, 1, 1, {{3}}},
        {"linear 2->3", 2, {{0, 255}, {0, 255}}, 3, 2, {{0, 127, 255}, {0, 127, 255}}},
        {"linear 2->4", 2, {{0, 100}}, 4, 1, {{0, 33, 66, 100}}},
        {"linear 3->2 aligns corners", 2, {{0, 100, 200}}, 2, 1, {{0, 200}}},
        {"linear 2x2->3x3", 2, {{10, 20}, {30, 40}}, 3, 3, {{10, 15, 20}, {20, 25, 30}, {30, 35, 40}}},
        {"linear width 1", 2, {{1, 2, 3}, {4, 5, 6}}, 1, 2, {{1}, {4}}},
        {"linear height 1", 2, {{10, 20}, {30, 40}}, 3, 1, {{30, 35, 40}}},
        {"linear 1x1", 2, {{1, 2}, {3, 4}}, 1, 1, {{3}}},
        {"box 4->2", 3, {{10, 20, 30, 40}}, 2, 1, {{15, 35}}},
        {"box 3->2", 3, {{0, 90, 180}}, 2, 1, {{30, 150}}},
        {"box 2->4", 3, {{0, 100}}, 4, 1, {{0, 0, 100, 100}}},
        {"box 1x1", 3, {{10, 20}, {30, 40}}, 1, 1, {{25}}},
        {"box 2->3 rows", 3, {{0}, {90}}, 1, 3, {{0}, {45}, {90}}},
        {"bicubic 2->3", 4, {{0, 100}}, 3, 1, {{0, 50, 100}}},
        {"bicubic overshoot", 4, {{0, 100, 100, 100}}, 3, 1, {{0, 106, 100}}},
        {"bicubic undershoot clamps", 4, {{0, 0, 0, 100}}, 3, 1, {{0, 0, 100}}},
        {"bicubic 1x1", 4, {{1, 2}, {3, 4}}, 1, 1, {{3}}},
        {"auto shrinking is box", 0, {{0, 90, 180}}, 2, 1, {{30, 150}}},
        {"auto enlarging is linear", 0, {{0, 100}}, 4, 1, {{0, 33, 66, 100}}},
        {"unknown filter keeps the picture", 7, {{0, 100}}, 4, 1, {{0, 100}}},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pcName);
        std::unique_ptr<Image> o = poGrey(c.oSource);
        o->vScale(c.iWidth, c.iHeight, c.iFilter);
        EXPECT_EQ(oGreyRows(*o), c.oExpected);
    }
}

namespace
{

// The area-average rule written out pixel by pixel, straight from its definition.
unsigned char ucBoxByDefinition(const Image &r, int iDw, int iDh, int j, int i, int b)
{
    // Output pixel (j, i) covers [j / Dw, (j + 1) / Dw) by [i / Dh, (i + 1) / Dh) of the unit
    // square. Each source pixel it touches counts with its overlap area, and the sum is multiplied
    // by Dw * Dh and rounded half up. Indices follow storage order throughout.
    const int iSw = r.m_iWidth, iSh = r.m_iHeight;
    const double x0 = j * (1.0 / iDw), x1 = x0 + 1.0 / iDw, y0 = i * (1.0 / iDh), y1 = y0 + 1.0 / iDh;
    double dSum = 0.0;
    // The upper bound can reach a pixel that only touches the edge; its overlap is zero and the w
    // > 0 test skips it, while min keeps the index inside the picture.
    for (int m = (int)std::floor(iSh * y0); m <= std::min(iSh - 1, (int)std::floor(iSh * y1)); m++)
        for (int k = (int)std::floor(iSw * x0); k <= std::min(iSw - 1, (int)std::floor(iSw * x1)); k++)
        {
            const double dRow = m * (1.0 / iSh), dColumn = k * (1.0 / iSw);
            const double w = std::max(0.0, std::min(dRow + 1.0 / iSh, y1) - std::max(dRow, y0)) *
                             std::max(0.0, std::min(dColumn + 1.0 / iSw, x1) - std::max(dColumn, x0));
            if (w > 0.0)
                dSum += r.m_pPixels[((size_t)m * iSw + k) * r.m_iTexelSize + b] * w;
        }
    return (unsigned char)(int)(dSum * ((double)iDw * iDh) + 0.5);
}

double dKeysByDefinition(double d)
{
    // Piecewise cubic in |d|: 1 at 0, and 0 at 1, at 2 and beyond. At d = 1, for example, 1.5 -
    // 2.5 + 1 = 0.
    d = std::fabs(d);
    return d <= 1 ? 1.5 * d * d * d - 2.5 * d * d + 1 : (d < 2 ? -0.5 * d * d * d + 2.5 * d * d - 4 * d + 2 : 0);
}

unsigned char ucBicubicByDefinition(const Image &r, int iDw, int iDh, int j, int i, int b)
{
    const int iSw = r.m_iWidth, iSh = r.m_iHeight;
    // Corners are aligned: outputs 0 and D - 1 map to source 0 and S - 1. A target side of 1 uses
    // scale 0, i.e. the first stored row or column.
    const double sx = iDw > 1 ? (double)(iSw - 1) / (iDw - 1) : 0, sy = iDh > 1 ? (double)(iSh - 1) / (iDh - 1) : 0;
    const double x = j * sx, y = i * sy;
    const int I = (int)std::floor(x), J = (int)std::floor(y);
    double dSum = 0, dWeights = 0;
    for (int m = 0; m < 4; m++)
        for (int n = 0; n < 4; n++)
        {
            // Taps beyond the picture repeat the edge pixel.
            const int iRow = std::min(std::max(J - 1 + m, 0), iSh - 1), iColumn = std::min(std::max(I - 1 + n, 0), iSw - 1);
            const double w = dKeysByDefinition(y - J + 1 - m) * dKeysByDefinition(x - I + 1 - n);
            dSum += w * r.m_pPixels[((size_t)iRow * iSw + iColumn) * r.m_iTexelSize + b];
            dWeights += w;
        }
    // The weights are normalised by their sum before the result is rounded and clamped to 0..255.
    if (dWeights != 0)
        dSum /= dWeights;
    return (unsigned char)std::min(255.0, std::max(0.0, std::round(dSum)));
}

} // namespace

TEST(ImageScale, BoxAndBicubicMatchTheirDefinitionsPixelByPixel)
{
    Image o(13, 7, 3, 0, 1.0);
    uint32_t ui = 99;
    // Every byte is pseudo-random from a fixed seed, so a difference can show in any channel.
    for (size_t i = 0; i < uiBytes(o); i++)
    {
        ui = ui * 1664525u + 1013904223u;
        o.m_pPixels[i] = (unsigned char)(ui >> 24);
    }
    // Enlarging, shrinking, mixed, 1 x 1 and same-width targets.
    const std::pair<int, int> aSizes[] = {{5, 3}, {4, 4}, {26, 14}, {17, 11}, {1, 1}, {13, 2}, {3, 7}};
    for (auto d : aSizes)
        for (int iFilter : {3, 4})
        {
            std::unique_ptr<Image> c(o.poClone());
            c->vScale(d.first, d.second, iFilter);
            for (int i = 0; i < d.second; i++)
                for (int j = 0; j < d.first; j++)
                    for (int b = 0; b < 3; b++)
                    {
                        const unsigned char uc = iFilter == 3 ? ucBoxByDefinition(o, d.first, d.second, j, i, b)
                                                              : ucBicubicByDefinition(o, d.first, d.second, j, i, b);
                        // The ASSERT stops at the first mismatched byte and reports its position.
                        ASSERT_EQ(c->m_pPixels[((size_t)i * d.first + j) * 3 + b], uc)
                            << "filter " << iFilter << " " << d.first << "x" << d.second << " at " << j << "," << i;
                    }
        }
}

namespace
{

// The linear rule written out from its definition: integer taps per dimension, the 2-D weighted sum in
// 64 bits divided by X * Y, and the rules for a target dimension of 1.
unsigned char ucLinearByDefinition(const Image &r, int iDw, int iDh, int j, int i, int b)
{
    const long long Sw = r.m_iWidth, Sh = r.m_iHeight, t = r.m_iTexelSize;
    auto P = [&](long long m, long long k) { return (long long)r.m_pPixels[(m * Sw + k) * t + b]; };
    long long r0 = 0, r1 = 0, fy = 0, c0 = 0, c1 = 0, fx = 0;
    // X and Y are the output spans. Per dimension the first tap is j * (S - 1) / X and the
    // remainder is the weight. For 2 -> 4 columns, j = 2 gives c0 = 0 and fx = 2, so (0 * 1 + 100
    // * 2) / 3 = 66.
    const long long X = iDw - 1, Y = iDh - 1;
    if (iDh > 1)
    {
        r0 = i * (Sh - 1) / Y;
        fy = i * (Sh - 1) % Y;
        // The second tap repeats the first only at the last source row, where fy is zero anyway;
        // the same holds for columns and fx.
        r1 = r0 < Sh - 1 ? r0 + 1 : r0;
    }
    if (iDw > 1)
    {
        c0 = j * (Sw - 1) / X;
        fx = j * (Sw - 1) % X;
        c1 = c0 < Sw - 1 ? c0 + 1 : c0;
    }
    long long v;
    // A target side of 1 drops the division by that dimension's span, which would be zero.
    if (iDw == 1 && iDh == 1)
        v = P(0, 0);
    else if (iDh == 1)
        v = (P(0, c0) * (X - fx) + P(0, c1) * fx) / X;
    else if (iDw == 1)
        v = ((Y - fy) * P(r0, 0) + fy * P(r1, 0)) / Y;
    else
        v = ((Y - fy) * (P(r0, c0) * (X - fx) + P(r0, c1) * fx) + fy * (P(r1, c0) * (X - fx) + P(r1, c1) * fx)) /
            (X * Y);
    return (unsigned char)std::min(255LL, std::max(0LL, v));
}

void vFillRandom(Image &r, uint32_t uiSeed)
{
    for (size_t i = 0; i < uiBytes(r); i++)
    {
        // The same linear congruential step as in the other tests; the top byte of the state fills
        // each buffer byte.
        uiSeed = uiSeed * 1664525u + 1013904223u;
        r.m_pPixels[i] = (unsigned char)(uiSeed >> 24);
    }
}

// Linear resampling of r to iDw x iDh against the definition on the rows in iRows (all rows when empty);
// returns the resampled picture.
std::unique_ptr<Image> poExpectLinearByDefinition(const Image &r, int iDw, int iDh, std::vector<int> oRows = {})
{
    std::unique_ptr<Image> c(r.poClone());
    // Scales a copy with filter 2, so the untouched source stays available for the reference.
    c->vScale(iDw, iDh, 2);
    EXPECT_EQ(c->m_iWidth, iDw);
    EXPECT_EQ(c->m_iHeight, iDh);
    // With a wrong size the byte comparison would mean nothing, so it returns after the size
    // failures.
    if (c->m_iWidth != iDw || c->m_iHeight != iDh)
        return c;
    if (oRows.empty())
        for (int i = 0; i < iDh; i++)
            oRows.push_back(i);
    const int t = r.m_iTexelSize;
    int iWrong = 0;
    // Every mismatch is counted, but only the first is reported with its position.
    for (int i : oRows)
        for (int j = 0; j < iDw; j++)
            for (int b = 0; b < t; b++)
                if (c->m_pPixels[((size_t)i * iDw + j) * t + b] != ucLinearByDefinition(r, iDw, iDh, j, i, b) &&
                    iWrong++ == 0)
                    ADD_FAILURE() << r.m_iWidth << "x" << r.m_iHeight << " texel " << t << " -> " << iDw << "x"
                                  << iDh << " first differs at " << j << "," << i << " byte " << b;
    EXPECT_EQ(iWrong, 0);
    return c;
}

} // namespace

TEST(ImageScale, LinearMatchesItsDefinitionPixelByPixel)
{
    // The sources include 1 x 1, single-row and single-column pictures, and each texel size gets
    // its own seed.
    const std::pair<int, int> aSources[] = {{13, 7}, {1, 1}, {1, 5}, {6, 1}, {2, 2}};
    const std::pair<int, int> aTargets[] = {{26, 14}, {5, 3},  {1, 1},   {1, 9}, {9, 1},
                                            {13, 2},  {3, 17}, {101, 61}, {2, 2}, {255, 3}};
    for (int iTexel = 1; iTexel <= 4; iTexel++)
        for (auto s : aSources)
        {
            Image o(s.first, s.second, iTexel, 0, 1.0);
            vFillRandom(o, 99u + (uint32_t)iTexel);
            for (auto d : aTargets)
                poExpectLinearByDefinition(o, d.first, d.second);
        }
}

// Around the size where 255 * X * Y reaches 2^31 the sums no longer fit 32 bits; both sides match the
// definition (sampled rows, all columns).
TEST(ImageScale, LinearLargeTargetsMatchTheirDefinition)
{
    Image o(5, 3, 1, 0, 1.0);
    vFillRandom(o, 7);
    // 2902 * 2901 * 255 is just below 2^31, 4099 * 2059 * 255 just above.
    const std::pair<int, int> aTargets[] = {{2903, 2902}, {4100, 2060}};
    for (auto d : aTargets)
        poExpectLinearByDefinition(o, d.first, d.second, {0, 1, 2, 777, d.second / 2, d.second - 2, d.second - 1});
    // Stored rows v, v + 1 / v + 1, v + 1: at fx = X - 1, fy = Y - 1 (the last column and row but one) the
    // sum is v * X * Y + X * Y - 1, one short of the next multiple, the hardest case for the division.
    Image oEdge(2, 2, 1, 0, 1.0);
    const unsigned char aucEdge[4] = {254, 255, 255, 255};
    // memcpy fills the stored bytes directly, so 254 is the bottom-left pixel.
    memcpy(oEdge.m_pPixels, aucEdge, 4);
    for (auto d : aTargets)
    {
        // Row Dh - 2 is where i * (2 - 1) = Y - 1 gives fy = Y - 1. Its byte in column Dw - 2 has
        // fx = X - 1, so the sum is 1 * (254 * 1 + 255 * (X - 1)) + (Y - 1) * 255 * X = 255XY - 1,
        // which truncates to 254.
        std::unique_ptr<Image> c = poExpectLinearByDefinition(oEdge, d.first, d.second, {d.second - 2});
        if (c->m_iWidth == d.first && c->m_iHeight == d.second)
        {
            EXPECT_EQ(c->m_pPixels[(size_t)(d.second - 2) * d.first + d.first - 2], 254);
        }
    }
}

TEST(ImageScale, ChannelsAndAlphaAreResampledAlike)
{
    for (int iFilter = 1; iFilter <= 4; iFilter++)
    {
        // A 2 x 1 RGBA picture with aspect 2.0 shrunk to a single pixel by each filter.
        Image o(2, 1, 4, 0, 2.0);
        vPut(o, 0, 0, 0, 100, 200, 255);
        vPut(o, 1, 0, 100, 0, 0, 55);
        o.vScale(1, 1, iFilter);
        EXPECT_EQ(o.m_iTexelSize, 4);
        EXPECT_EQ(o.m_dPixelAspectRatio, 2.0);
        const uint32_t ui = o.uiGetPixel(0, 0);
        // Box gives (0 + 100) / 2 = 50, (100 + 0) / 2 = 50, (200 + 0) / 2 = 100 and alpha (255 +
        // 55) / 2 = 155. The left column read by the other filters is 0, 100, 200, 255.
        if (iFilter == 3)
            EXPECT_EQ(ui, 0x9B643232u) << iFilter; // box averages
        else
            EXPECT_EQ(ui, 0xFFC86400u) << iFilter; // the others take the left column
    }
}

TEST(ImageScale, KeepsDitheringFields)
{
    Image o(4, 4, 3, 1, 1.0);
    o.vSetOrderedDithering(3, 0.5, 0.1, 0.9);
    const int32_t *p = o.m_pDitheringTable;
    // Scaling keeps the mode and the very same table. The low threshold for 0.1 reads 25, so 25.5
    // is not rounded up.
    o.vScale(2, 2, 1);
    EXPECT_EQ(o.m_iDitheringMode, 3);
    EXPECT_EQ(o.m_pDitheringTable, p);
    EXPECT_EQ(o.m_iDitheringLowThreshold, 25);
}

TEST(ImageScale, BicubicKeepsConstantsAndCorners)
{
    Image o(5, 4, 3, 0, 1.0);
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 4; y++)
            vPut(o, x, y, 77, 77, 77);
    vPut(o, 0, 0, 1, 2, 3);
    vPut(o, 4, 0, 250, 251, 252);
    vPut(o, 0, 3, 9, 8, 7);
    vPut(o, 4, 3, 100, 0, 200);
    std::unique_ptr<Image> c(o.poClone());
    // Corner outputs land exactly on source corners, where the kernel weighs the pixel 1 and its
    // neighbours 0, so the corners are reproduced. A constant picture stays constant because the
    // weights are normalised.
    o.vScale(13, 7, 4);
    EXPECT_EQ(o.uiGetPixel(0, 0), c->uiGetPixel(0, 0));
    EXPECT_EQ(o.uiGetPixel(12, 0), c->uiGetPixel(4, 0));
    EXPECT_EQ(o.uiGetPixel(0, 6), c->uiGetPixel(0, 3));
    EXPECT_EQ(o.uiGetPixel(12, 6), c->uiGetPixel(4, 3));
    Image k(3, 3, 1, 0, 1.0);
    const unsigned char a[4] = {123, 123, 123, 255};
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 3; y++)
            k.vSetPixel(x, y, a);
    k.vScale(8, 5, 4);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 5; y++)
            EXPECT_EQ(k.uiGetPixel(x, y), 0xFF7B7B7Bu);
}

TEST(ImageScale, AutoPicksBoxWhenEitherSideShrinks)
{
    Image o(5, 5, 3, 0, 1.0);
    for (int x = 0; x < 5; x++)
        for (int y = 0; y < 5; y++)
            vPut(o, x, y, (unsigned char)(x * 50), (unsigned char)(y * 60), (unsigned char)(x * y * 10));
    struct Case
    {
        int iWidth, iHeight, iSameAs, iDiffersFrom;
    };
    // 10 x 3 grows the width but shrinks the height and gets box; 10 x 5 only grows and gets
    // linear; 4 x 9 shrinks the width and gets box. Each result must also differ from the other
    // filter, so the choice is visible.
    for (const Case &c : {Case{10, 3, 3, 2}, Case{10, 5, 2, 3}, Case{4, 9, 3, 2}})
    {
        std::unique_ptr<Image> a(o.poClone()), b(o.poClone()), d(o.poClone());
        a->vScale(c.iWidth, c.iHeight, 0);
        b->vScale(c.iWidth, c.iHeight, c.iSameAs);
        d->vScale(c.iWidth, c.iHeight, c.iDiffersFrom);
        EXPECT_EQ(0, memcmp(a->m_pPixels, b->m_pPixels, uiBytes(*a)));
        EXPECT_NE(0, memcmp(a->m_pPixels, d->m_pPixels, uiBytes(*a)));
    }
}

TEST(ImageScale, SameSizeLeavesTheBufferUntouched)
{
    // Includes the unknown filter 9.
    for (int iFilter : {0, 1, 2, 3, 4, 9})
    {
        Image o(3, 2, 3, 1, 1.0);
        unsigned char *p = o.m_pPixels;
        o.vScale(3, 2, iFilter);
        EXPECT_EQ(o.m_pPixels, p);
    }
}

TEST(ImageScale, ZeroNegativeAndHugeTargets)
{
    for (int iFilter = 0; iFilter <= 4; iFilter++)
    {
        SCOPED_TRACE(iFilter);
        Image o(3, 2, 3, 1, 1.0);
        // With a zero width, every filter but bicubic gives a zero-width picture; bicubic keeps 3
        // x 2.
        o.vScale(0, 5, iFilter);
        EXPECT_EQ(o.m_iWidth, iFilter == 4 ? 3 : 0); // bicubic leaves the picture as it is
        // Negative targets, targets above g_iMaxImageSize and INT_MAX all leave the picture
        // unchanged.
        for (auto s : {std::pair<int, int>{-1, 4}, {4, -1}, {INT_MIN, INT_MIN}, {g_iMaxImageSize + 1, 2}, {2, INT_MAX}})
        {
            Image p(3, 2, 3, 1, 1.0);
            testing::internal::CaptureStderr();
            p.vScale(s.first, s.second, iFilter);
            const std::string oErr = testing::internal::GetCapturedStderr();
            EXPECT_EQ(p.m_iWidth, 3);
            EXPECT_EQ(p.m_iHeight, 2);
            // Bicubic need not print the message when a side is not positive.
            if (iFilter != 4 || (s.first > 0 && s.second > 0))
            {
                EXPECT_NE(oErr.find("Invalid target size"), std::string::npos) << oErr;
            }
        }
    }
}

TEST(ImageScale, EmptySourceGivesAZeroPicture)
{
    for (int iFilter = 0; iFilter <= 4; iFilter++)
    {
        // A zero-width source; for every filter the new picture is zero-filled.
        Image o(0, 3, 3, 0, 1.0);
        o.vScale(4, 2, iFilter);
        ASSERT_EQ(o.m_iWidth, 4);
        ASSERT_EQ(o.m_iHeight, 2);
        for (size_t i = 0; i < uiBytes(o); i++)
            EXPECT_EQ(o.m_pPixels[i], 0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Fitting

namespace
{

struct FitCase
{
    const char *pcName;
    int iSourceWidth, iSourceHeight;
    double dSourceAspect;
    int iWidth, iHeight, iMode;
    double dTargetAspect;
    int iShift;
    // The rectangle vFit should report. Its width can be negative when the shift pushes the
    // picture off the canvas.
    FitRect oExpected;
};

// A constant picture, so that every filter draws exactly the colour inside the rectangle.
void vCheckFit(const FitCase &c, int iFilter)
{
    SCOPED_TRACE(testing::Message() << c.pcName << " filter " << iFilter);
    // Alpha 0 plus 2 x 2 dithering at factor 0.5. Red 200 cannot fall to 0 under that dithering,
    // so every drawn pixel reads as non-black.
    Image o(c.iSourceWidth, c.iSourceHeight, 4, 0, c.dSourceAspect);
    for (int x = 0; x < c.iSourceWidth; x++)
        for (int y = 0; y < c.iSourceHeight; y++)
            vPut(o, x, y, 200, 100, 50, 0);
    o.vSetOrderedDithering(2, 0.5, 0.0, 1.0);
    // -7 in every field shows if vFit leaves any field unwritten.
    FitRect r{-7, -7, -7, -7};
    // The seventh argument is the canvas fill, as in the constructor. It is 0 here, so everything
    // outside the rectangle stays black.
    o.vFit(c.iWidth, c.iHeight, c.iMode, iFilter, r, c.dTargetAspect, 0, c.iShift);
    EXPECT_EQ(r.m_iX, c.oExpected.m_iX);
    EXPECT_EQ(r.m_iY, c.oExpected.m_iY);
    EXPECT_EQ(r.m_iWidth, c.oExpected.m_iWidth);
    EXPECT_EQ(r.m_iHeight, c.oExpected.m_iHeight);
    ASSERT_EQ(o.m_iWidth, c.iWidth);
    ASSERT_EQ(o.m_iHeight, c.iHeight);
    // Whatever the source had, the result has three bytes per pixel, the target's aspect ratio and
    // no dithering.
    EXPECT_EQ(o.m_iTexelSize, 3);
    EXPECT_EQ(o.m_dPixelAspectRatio, c.dTargetAspect);
    EXPECT_EQ(o.m_iDitheringMode, 0);
    EXPECT_EQ(o.m_pDitheringTable, nullptr);
    // The drawn pixels are exactly the rectangle (the source's dithering is applied while drawing).
    long long iInside = 0, iOutside = 0;
    for (int x = 0; x < o.m_iWidth; x++)
        for (int y = 0; y < o.m_iHeight; y++)
        {
            const bool bIn = x >= r.m_iX && x < r.m_iX + r.m_iWidth && y >= r.m_iY && y < r.m_iY + r.m_iHeight;
            const uint32_t ui = o.uiGetPixel(x, y);
            (bIn ? iInside : iOutside) += (ui != 0xFF000000u);
        }
    // A rectangle with a zero or negative side must draw nothing.
    EXPECT_EQ(iInside, r.m_iWidth > 0 && r.m_iHeight > 0 ? (long long)r.m_iWidth * r.m_iHeight : 0);
    EXPECT_EQ(iOutside, 0);
}

} // namespace

TEST(ImageFit, EveryModeSquare)
{
    // 100 x 100 into 256 x 212: mode 0 centres at (256 - 100) / 2 = 78 and (212 - 100) / 2 = 56,
    // and mode 1 scales by 2.12 to 212 x 212 at x 22. A 0.5 target aspect doubles that width to
    // 424, at x 44. Shift 300 moves x to 322 and leaves width 256 - 322 = -66, and (8 - 3) / 2 =
    // 2.5 truncates to 2.
    const FitCase aCases[] = {
        {"none", 100, 100, 1.0, 256, 212, 0, 1.0, 0, {78, 56, 100, 100}},
        {"fit", 100, 100, 1.0, 256, 212, 1, 1.0, 0, {22, 0, 212, 212}},
        {"crop", 100, 100, 1.0, 256, 212, 2, 1.0, 0, {0, 0, 256, 212}},
        {"crop width", 100, 100, 1.0, 256, 212, 3, 1.0, 0, {22, 0, 212, 212}},
        {"crop height", 100, 100, 1.0, 256, 212, 4, 1.0, 0, {0, 0, 256, 212}},
        {"fill", 100, 100, 1.0, 256, 212, 5, 1.0, 0, {0, 0, 256, 212}},
        {"fit half-wide target", 100, 100, 1.0, 512, 212, 1, 0.5, 0, {44, 0, 424, 212}},
        {"fit shifted out", 100, 100, 1.0, 256, 212, 1, 1.0, 300, {322, 0, -66, 212}},
        {"none, odd difference truncates", 3, 3, 1.0, 8, 6, 0, 1.0, 0, {2, 1, 3, 3}},
        {"none, larger than the canvas", 9, 9, 1.0, 4, 4, 0, 1.0, 0, {0, 0, 4, 4}},
    };
    for (const FitCase &c : aCases)
        vCheckFit(c, 0);
}

TEST(ImageFit, EveryModeWithNonSquareAspectAndShift)
{
    // 100 x 50 pixels twice as wide as high (200 x 50 physical) into 512 x 212 of half-wide pixels
    // (256 x 212 physical), shifted 10 to the right.
    const FitCase aCases[] = {
        {"none", 100, 50, 2.0, 512, 212, 0, 0.5, 10, {216, 81, 100, 50}},
        {"fit (scale 1.28)", 100, 50, 2.0, 512, 212, 1, 0.5, 10, {10, 74, 502, 64}},
        {"crop (scale 4.24)", 100, 50, 2.0, 512, 212, 2, 0.5, 10, {0, 0, 512, 212}},
        {"crop width", 100, 50, 2.0, 512, 212, 3, 0.5, 10, {0, 0, 512, 212}},
        {"crop height", 100, 50, 2.0, 512, 212, 4, 0.5, 10, {10, 74, 502, 64}},
        {"fill", 100, 50, 2.0, 512, 212, 5, 0.5, 10, {10, 0, 502, 212}},
        {"fit, shifted left", 100, 50, 2.0, 512, 212, 1, 0.5, -20, {0, 74, 492, 64}},
        {"crop width, tall picture", 10, 100, 1.0, 64, 50, 3, 2.0, -3, {28, 0, 3, 50}},
    };
    for (const FitCase &c : aCases)
        for (int iFilter = 0; iFilter <= 4; iFilter++)
            vCheckFit(c, iFilter);
}

TEST(ImageFit, ThinPicturesKeepAPixelEachWay)
{
    // Scaled by fit, a side would come out below half a pixel and round to nothing.
    const FitCase aCases[] = {
        {"1 x 400 on MSX pixels (0.48 wide)", 1, 400, 1.0, 256, 212, 1, 53.0 / 48.0, 0, {128, 0, 1, 212}},
        {"1 x 400 crop width", 1, 400, 1.0, 256, 212, 3, 53.0 / 48.0, 0, {128, 0, 1, 212}},
        {"1 x 16000", 1, 16000, 1.0, 256, 212, 1, 1.0, 0, {128, 0, 1, 212}},
        {"16000 x 1", 16000, 1, 1.0, 256, 212, 1, 1.0, 0, {0, 106, 256, 1}},
        {"16000 x 1 crop height", 16000, 1, 1.0, 256, 212, 4, 1.0, 0, {0, 106, 256, 1}},
    };
    for (const FitCase &c : aCases)
        for (int iFilter = 0; iFilter <= 4; iFilter++)
            vCheckFit(c, iFilter);
}

TEST(ImageFit, CropDrawsTheCentre)
{
    std::unique_ptr<Image> o = poGrey({{10, 20, 30, 40}, {50, 60, 70, 80}});
    FitRect r;
    // Mode 2 with filter 1 and fill 1. Scale 1 keeps the size, so cropping four columns to two
    // drops one on each side.
    o->vFit(2, 2, 2, 1, r, 1.0, 1, 0); // scale 1: the middle two columns
    EXPECT_EQ(oGreyRows(*o), (Rows{{20, 30}, {60, 70}}));
    EXPECT_EQ(r.m_iX, 0);
    EXPECT_EQ(r.m_iWidth, 2);
}

TEST(ImageFit, UncoveredCanvasKeepsItsFill)
{
    Image o(1, 1, 1, 0, 1.0);
    FitRect r;
    // Mode 0 with fill 1 and shift 100: x = (4 - 1) / 2 + 100 = 101 and width 4 - 101 = -97. The
    // source pixel falls outside, and the checkerboard stays.
    o.vFit(4, 2, 0, 0, r, 1.0, 1, 100);
    EXPECT_EQ(oGreyRows(o), (Rows{{255, 0, 255, 0}, {0, 255, 0, 255}}));
    EXPECT_EQ(r.m_iX, 101);
    EXPECT_EQ(r.m_iWidth, -97);
}

TEST(ImageFit, UnknownModeIsFitAndUnknownFilterIsAuto)
{
    Image oRef(7, 5, 3, 1, 1.0);
    std::unique_ptr<Image> oExpected(oRef.poClone());
    FitRect oExpectedRect;
    oExpected->vFit(40, 20, 1, 0, oExpectedRect, 1.0, 0, 0);
    // Modes 6, -1, INT_MAX and 99 must act as mode 1, and filters 5, -1 and INT_MIN as filter 0;
    // the rectangle and the pixels are compared byte for byte.
    for (auto m : {std::pair<int, int>{6, 0}, {-1, 0}, {INT_MAX, 0}, {1, 5}, {1, -1}, {99, INT_MIN}})
    {
        std::unique_ptr<Image> o(oRef.poClone());
        FitRect r;
        o->vFit(40, 20, m.first, m.second, r, 1.0, 0, 0);
        EXPECT_EQ(memcmp(&r, &oExpectedRect, sizeof r), 0) << m.first << " " << m.second;
        EXPECT_EQ(memcmp(o->m_pPixels, oExpected->m_pPixels, uiBytes(*o)), 0);
    }
}

TEST(ImageFit, UnusableAspectRatiosCountAsSquare)
{
    const double dInf = std::numeric_limits<double>::infinity(), dNaN = std::nan("");
    // Zero, negative, infinite and NaN ratios, on both sides at once, act as 1.0 for the rectangle
    // and for the result's aspect.
    for (double d : {0.0, -1.0, dInf, -dInf, dNaN})
    {
        Image o(100, 100, 3, 0, d);
        FitRect r;
        o.vFit(256, 212, 1, 0, r, d, 0, 0);
        EXPECT_EQ(r.m_iX, 22) << d;
        EXPECT_EQ(r.m_iWidth, 212) << d;
        EXPECT_EQ(o.m_dPixelAspectRatio, 1.0);
    }
}

TEST(ImageFit, AbsurdArgumentsStayWithinTheCanvas)
{
    const double dTiny = 1e-300, dHuge = 1e300, dDenormal = 1e-310;
    struct Case
    {
        int iWidth, iHeight, iMode;
        double dSourceAspect, dTargetAspect;
        int iShift;
    };
    // Extreme aspect ratios, shifts at both int limits, and zero, negative and oversized canvases.
    const Case aCases[] = {
        {256, 212, 2, 1e6, 1.0, 0},    {256, 212, 2, 1e-6, 1.0, 0},   {256, 212, 1, dHuge, dTiny, 0},
        {256, 212, 2, dTiny, dHuge, 0}, {256, 212, 4, 1.0, dDenormal, 0}, {256, 212, 3, dDenormal, 1.0, 0},
        {256, 212, 1, 1.0, 1.0, INT_MAX}, {256, 212, 2, 1.0, 1.0, INT_MIN}, {0, 212, 1, 1.0, 1.0, 0},
        {256, 0, 2, 1.0, 1.0, 0},       {-5, 212, 1, 1.0, 1.0, 0},     {256, INT_MIN, 5, 1.0, 1.0, 0},
        {INT_MAX, 3, 1, 1.0, 1.0, 0},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.iWidth << "x" << c.iHeight << " mode " << c.iMode << " a "
                                        << c.dSourceAspect << " A " << c.dTargetAspect);
        Image o(100, 100, 3, 1, c.dSourceAspect);
        FitRect r;
        // stderr is captured only to keep messages out of the test output.
        testing::internal::CaptureStderr();
        o.vFit(c.iWidth, c.iHeight, c.iMode, 0, r, c.dTargetAspect, 0, c.iShift);
        testing::internal::GetCapturedStderr();
        // Whatever the input, the canvas stays within 0..g_iMaxImageSize and the origin is never
        // negative. A rectangle with positive sides lies inside the canvas.
        EXPECT_GE(o.m_iWidth, 0);
        EXPECT_LE(o.m_iWidth, g_iMaxImageSize);
        EXPECT_GE(o.m_iHeight, 0);
        EXPECT_LE(o.m_iHeight, g_iMaxImageSize);
        EXPECT_GE(r.m_iX, 0);
        EXPECT_GE(r.m_iY, 0);
        EXPECT_LE(r.m_iWidth, o.m_iWidth);
        EXPECT_LE(r.m_iHeight, o.m_iHeight);
        if (r.m_iWidth > 0)
        {
            EXPECT_LE(r.m_iX + r.m_iWidth, o.m_iWidth);
        }
        if (r.m_iHeight > 0)
        {
            EXPECT_LE(r.m_iY + r.m_iHeight, o.m_iHeight);
        }
    }
}

TEST(ImageFit, EmptyPictureIsCentredAndDrawsNothing)
{
    for (int iMode = 0; iMode <= 5; iMode++)
    {
        Image o(1.0);
        FitRect r;
        // An empty source with fill 1: in every mode the canvas gets the target size and the
        // checkerboard, and the rectangle has width 0.
        o.vFit(8, 6, iMode, 0, r, 1.0, 1, 0);
        EXPECT_EQ(o.m_iWidth, 8);
        EXPECT_EQ(r.m_iWidth, 0);
        EXPECT_EQ(o.uiGetPixel(0, 0), 0xFFFFFFFFu); // checkerboard untouched
    }
}

TEST(ImageFit, GreyAndAlphaSourcesBecomeRGB)
{
    Image o(2, 2, 2, 0, 1.0);
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2; y++)
            vPut(o, x, y, 90, 90, 90, 0);
    FitRect r;
    // Mode 5 with filter 1 at the same size. Grey plus alpha becomes three bytes per pixel with
    // alpha read as 255, so grey 90 shows as 0x5A in each channel.
    o.vFit(2, 2, 5, 1, r, 1.0, 0, 0);
    EXPECT_EQ(o.m_iTexelSize, 3);
    EXPECT_EQ(o.uiGetPixel(1, 1), 0xFF5A5A5Au);
}
