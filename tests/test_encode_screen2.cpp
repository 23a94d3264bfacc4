/*
 * Tests the Screen 2 encoder (oConvertToScreen2) and the Screen 3 encoder (oConvertToScreen3)
 * through their output bytes, preview image and returned error statistics. Screen 2 is checked on
 * hand-worked cases: uniform blocks, table positions, ties, NaN sums, the name table and
 * compression. It is also compared byte for byte with oReferenceScreen2, which tries every colour
 * pair on a full copy of the ditherer. Screen 3 is compared with a plain nearest-entry search, and
 * both encoders' tables are loaded into a VramImage and decoded to match the preview. Death tests
 * cover pictures of the wrong size and a failed allocation.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include <sys/resource.h>

#include "zuv/bitstream.h"
#include "zuv/colordelta.h"
#include "zuv/diffusion.h"
#include "zuv/encode_screen2.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/vram.h"

namespace
{

// 16 distinct colours, none equal to another, so that a uniform block has one exact match.
const unsigned char g_aDistinct[16][4] = {
    {0, 0, 0, 0},       {255, 255, 255, 0}, {200, 30, 40, 0},  {30, 200, 40, 0},
    {40, 30, 200, 0},   {220, 220, 40, 0},  {40, 220, 220, 0}, {220, 40, 220, 0},
    {120, 120, 120, 0}, {60, 60, 60, 0},    {180, 110, 50, 0}, {90, 160, 100, 0},
    {100, 90, 160, 0},  {250, 150, 150, 0}, {150, 250, 150, 0}, {150, 150, 250, 0}};

// Owns one encoder output buffer and releases its data with free when the holder leaves scope, so
// a failing ASSERT does not leak it. oBytes copies exactly m_iLength bytes out for comparison.
struct BufferHolder
{
    ByteBuffer m_oBuffer;
    ~BufferHolder() { free(m_oBuffer.m_pData); }
    std::vector<unsigned char> oBytes() const
    {
        return std::vector<unsigned char>(m_oBuffer.m_pData, m_oBuffer.m_pData + m_oBuffer.m_iLength);
    }
};

void vPut(Image &rImage, int x, int y, const unsigned char *pucRGB)
{
    // Alpha is forced to 255, so a pixel read back through uiGetPixel carries 0xFF in its top
    // byte, as the preview comparisons expect.
    const unsigned char auc[4] = {pucRGB[0], pucRGB[1], pucRGB[2], 255};
    rImage.vSetPixel(x, y, auc);
}

// Smooth gradients, hard edges and noise, deterministic.
void vPaintPhoto(Image &rImage, uint32_t uiSeed)
{
    // A linear congruential generator seeded per call, so the same seed always paints the same
    // picture.
    uint32_t s = uiSeed;
    for (int y = 0; y < rImage.m_iHeight; y++)
        for (int x = 0; x < rImage.m_iWidth; x++)
        {
            const double fx = x / (double)rImage.m_iWidth, fy = y / (double)rImage.m_iHeight;
            // Smooth base gradients per channel, before the hard edges and noise are added.
            double r = 128 + 100 * sin(6.0 * fx + 2.0 * fy), g = 128 + 90 * cos(4.0 * fy - 3.0 * fx),
                   b = 60 + 180 * fx * fy;
            // Tiles of 37 by 23 pixels whose tile indices sum to a multiple of 5 get red inverted
            // and blue raised, giving hard edges across block boundaries.
            if (((x / 37) + (y / 23)) % 5 == 0)
            {
                r = 255 - r;
                b += 50;
            }
            unsigned char auc[3];
            double ad[3] = {r, g, b};
            for (int c = 0; c < 3; c++)
            {
                s = s * 1664525u + 1013904223u;
                // (s >> 24) % 25 - 12 adds noise in -12..12 per channel; the generator advances
                // once per channel.
                const double v = ad[c] + (int)((s >> 24) % 25) - 12;
                // Clamped to 0..255; for example blue can reach 60 + 180 + 50 + 12 = 302 and
                // becomes 255.
                auc[c] = (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
            vPut(rImage, x, y, auc);
        }
}

// Byte offset of a pixel row of an 8-pixel block in the Screen 2 pattern or colour table: third y
// / 64 times 2048, character row within the third times 256, column times 8, plus the row in the
// character. Example: x0 = 120, y = 130 gives 4096 + 0 + 120 + 2 = 4218.
int iPatternPosition(int x0, int y) { return (y / 64) * 2048 + ((y / 8) % 8) * 256 + (x0 / 8) * 8 + (y % 8); }

// Screen 2 as the straightforward reading of its rules: every pair in order, the whole ditherer
// copied before the trials and copied back after each one.
struct DiffuserCopy
{
    // The ditherer's running error sums and both error rows, each m_iWidth + 1 entries long, as
    // copied out of an ErrorDiffuser.
    int64_t m_aiSums[3];
    std::vector<ErrorEntry> m_oCurrent, m_oNext;

    // Snapshots the ditherer before a block's trials.
    void vTake(const ErrorDiffuser &r)
    {
        memcpy(m_aiSums, r.m_aiErrorSums, sizeof(m_aiSums));
        m_oCurrent.assign(r.m_pCurrentRow, r.m_pCurrentRow + r.m_iWidth + 1);
        m_oNext.assign(r.m_pNextRow, r.m_pNextRow + r.m_iWidth + 1);
    }
    // Writes the snapshot back; the sizes taken in vTake decide how much is copied, so it must
    // follow vTake on the same diffuser.
    void vGive(ErrorDiffuser &r) const
    {
        memcpy(r.m_aiErrorSums, m_aiSums, sizeof(m_aiSums));
        memcpy(r.m_pCurrentRow, m_oCurrent.data(), m_oCurrent.size() * sizeof(ErrorEntry));
        memcpy(r.m_pNextRow, m_oNext.data(), m_oNext.size() * sizeof(ErrorEntry));
    }
};

// Encodes each 8-pixel block in two passes. The trial pass runs every pair i < j with the carried
// error, ties going to j, and sums the chosen deltas. The final pass repeats the block with the
// winning pair to set the pattern bits and diffuse for real. Returns the ditherer's statistics.
ConversionStats oReferenceScreen2(const Image &rSource, Palette &rPalette, std::vector<unsigned char> &rPatterns,
                                  std::vector<unsigned char> &rColors, Image &rPreview, double dFactor,
                                  double dExponent, double dWeight, int iMethod)
{
    rPatterns.assign(6144, 0);
    rColors.assign(6144, 0);
    ErrorDiffuser oDiffuser(256, 192, rSource.m_dPixelAspectRatio, dFactor);
    DiffuserCopy oBackup;
    // Declared outside the block loop: when no trial sum passes the <= test, as with NaN sums, a
    // block keeps the previous block's pair, and 0 for the very first block.
    int iCode = 0;
    for (int y = 0; y < 192; y++)
    {
        for (int x0 = 0; x0 < 256; x0 += 8)
        {
            // uiGetPixel packs byte c at bits 8c, so index 0 is red and 3 is alpha.
            unsigned char aaucOriginal[8][4];
            for (int k = 0; k < 8; k++)
            {
                const uint32_t u = rSource.uiGetPixel(x0 + k, y);
                for (int c = 0; c < 4; c++)
                    aaucOriginal[k][c] = (unsigned char)(u >> (8 * c));
            }
            // Every pair must start from the same error state. Without this copy and the restore
            // after each trial, error from one trial would leak into the next.
            oBackup.vTake(oDiffuser);
            // Only a sum <= DBL_MAX can win, so infinite or NaN sums never replace the code.
            double dBest = DBL_MAX;
            for (int i = 0; i < 16; i++)
                for (int j = i + 1; j < 16; j++)
                {
                    double dSum = 0;
                    for (int k = 0; k < 8; k++)
                    {
                        unsigned char auc[4];
                        memcpy(auc, aaucOriginal[k], 4);
                        oDiffuser.vApplyError(x0 + k, auc);
                        // Trials use dExponent; the final pass below uses exponent 1.0 whatever
                        // dExponent is.
                        const double di = dColorDelta(auc, rPalette.pucGetColor(i), iMethod, dExponent, 255, dWeight);
                        const double dj = dColorDelta(auc, rPalette.pucGetColor(j), iMethod, dExponent, 255, dWeight);
                        // On equal deltas the trial takes the second colour j.
                        const int t = dj <= di ? j : i;
                        dSum += dj <= di ? dj : di;
                        oDiffuser.vDiffuse(x0 + k, auc, rPalette.pucGetColor(t));
                    }
                    // Restores the snapshot after each trial, so the state is unchanged by the
                    // search.
                    oBackup.vGive(oDiffuser);
                    // <= lets a later pair replace an earlier one with an equal sum, which is why
                    // uniform blocks end up with the last pair holding their colour.
                    if (dSum <= dBest)
                    {
                        dBest = dSum;
                        iCode = i * 16 + j;
                    }
                }
            // The colour byte holds i in the high nibble and j in the low one; i < j always,
            // except for code 0.
            const int i = iCode >> 4, j = iCode & 15, p = iPatternPosition(x0, y);
            rColors[p] = (unsigned char)iCode;
            for (int k = 0; k < 8; k++)
            {
                unsigned char auc[4];
                memcpy(auc, aaucOriginal[k], 4);
                oDiffuser.vApplyError(x0 + k, auc);
                const double dj = dColorDelta(auc, rPalette.pucGetColor(j), iMethod, 1.0, 255, dWeight);
                const double di = dColorDelta(auc, rPalette.pucGetColor(i), iMethod, 1.0, 255, dWeight);
                // Unlike the trials, the final pass resolves an equal delta to the first colour i,
                // whose bit is 1.
                const int t = di > dj ? j : i;
                // Bit 7 is the leftmost pixel, as 0x80 >> k for pixel k.
                if (t == i)
                    rPatterns[p] |= (unsigned char)(0x80 >> k);
                oDiffuser.vDiffuse(x0 + k, auc, rPalette.pucGetColor(t));
                vPut(rPreview, x0 + k, y, rPalette.pucGetColor(t));
            }
        }
        // The error rows advance once per picture line, after all 32 blocks.
        oDiffuser.vNextLine();
    }
    return oDiffuser.oGetStats();
}

void vExpectSamePixels(const Image &a, const Image &b)
{
    // Sizes are asserted first so the pixel loop never reads outside either image.
    ASSERT_EQ(a.m_iWidth, b.m_iWidth);
    ASSERT_EQ(a.m_iHeight, b.m_iHeight);
    int iDifferent = 0;
    for (int y = 0; y < a.m_iHeight; y++)
        for (int x = 0; x < a.m_iWidth; x++)
            iDifferent += a.uiGetPixel(x, y) != b.uiGetPixel(x, y);
    EXPECT_EQ(iDifferent, 0);
}

// Exact == on the doubles, not a tolerance: the encoder must reach bitwise the same sums as the
// ditherer it is compared with.
void vExpectSameStats(const ConversionStats &a, const ConversionStats &b)
{
    EXPECT_EQ(a.m_dErrorR, b.m_dErrorR);
    EXPECT_EQ(a.m_dErrorG, b.m_dErrorG);
    EXPECT_EQ(a.m_dErrorB, b.m_dErrorB);
}

// RMS per channel between two pictures, worked out independently of the ditherer.
ConversionStats oRms(const Image &a, const Image &b)
{
    double ad[3] = {0, 0, 0};
    for (int y = 0; y < a.m_iHeight; y++)
        for (int x = 0; x < a.m_iWidth; x++)
        {
            const uint32_t u = a.uiGetPixel(x, y), v = b.uiGetPixel(x, y);
            for (int c = 0; c < 3; c++)
            {
                // Channel c is byte c of the packed pixel, as in the encoder's own pixel reading.
                const double d = (double)((u >> (8 * c)) & 255) - (double)((v >> (8 * c)) & 255);
                ad[c] += d * d;
            }
        }
    // Mean over all pixels; for example one red difference of 10 in a 256 by 192 picture gives
    // sqrt(100 / 49152) for red.
    const double n = (double)a.m_iWidth * a.m_iHeight;
    return ConversionStats{sqrt(ad[0] / n), sqrt(ad[1] / n), sqrt(ad[2] / n)};
}

} // namespace

// Each block uniform in one entry: the last pair holding that entry wins, (c, 15) or (14, 15) for 15.
TEST(Screen2, UniformBlocksTakeTheLastPairWithTheirColour)
{
    Palette oPalette(g_aDistinct);
    Image oSource(256, 192, 3, 0, 1.0), oPreview(256, 192, 3, 0, 1.0);
    // (x / 8 + y) % 16 shifts the colour by one entry per line, so every entry fills blocks in
    // every column and all three thirds.
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++)
            vPut(oSource, x, y, g_aDistinct[(x / 8 + y) % 16]);
    BufferHolder oOut;
    oConvertToScreen2(&oSource, &oPalette, &oOut.m_oBuffer, 0, &oPreview, 0.0, 1.0, 1.0, false, 0);
    const std::vector<unsigned char> o = oOut.oBytes();
    ASSERT_EQ(o.size(), 12288u);
    int iWrong = 0;
    for (int y = 0; y < 192; y++)
        for (int x0 = 0; x0 < 256; x0 += 8)
        {
            const int c = (x0 / 8 + y) % 16, p = iPatternPosition(x0, y);
            // Every pair holding c sums to 0, and the last such pair in i < j order is (c, 15).
            // All pixels then take the first colour c, giving pattern 0xFF. For c = 15 the pair is
            // (14, 15) and all pixels take the second colour, giving pattern 0x00.
            const int iColor = c == 15 ? 0xEF : c * 16 + 15, iPattern = c == 15 ? 0x00 : 0xFF;
            iWrong += o[p] != iPattern || o[6144 + p] != iColor;
        }
    EXPECT_EQ(iWrong, 0);
    // With factor 0.0 and exact matches every preview pixel equals its source pixel.
    vExpectSamePixels(oSource, oPreview);
}

// Two-colour blocks at hand-worked table positions in all three thirds; a 1 bit shows the lower entry.
TEST(Screen2, OddBlocksLandAtTheirTablePositions)
{
    struct Case
    {
        int x0, y, a, b;
        unsigned char ucBits; // 1 where the pixel has entry a
        int iPosition;
    };
    // Positions are worked by hand. For example (96, 100): third 1 gives 2048, character row 12 %
    // 8 = 4 gives 1024, column 96, row 100 % 8 = 4. In every case a < b, so a is the high nibble.
    const Case aCases[] = {
        {0, 0, 2, 9, 0xB2, 0},       {8, 1, 0, 1, 0x01, 9},       {248, 63, 3, 12, 0x80, 2047},
        {16, 64, 5, 6, 0x7E, 2064}, {120, 130, 4, 13, 0x5A, 4218}, {248, 191, 7, 15, 0xC3, 6143},
        {96, 100, 10, 11, 0x0F, 2048 + 4 * 256 + 96 + 4}};
    Palette oPalette(g_aDistinct);
    Image oSource(256, 192, 3, 0, 1.0);
    // A grey background of entry 8 around the cases.
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++)
            vPut(oSource, x, y, g_aDistinct[8]);
    for (const Case &c : aCases)
        for (int k = 0; k < 8; k++)
            vPut(oSource, c.x0 + k, c.y, g_aDistinct[(c.ucBits & (0x80 >> k)) ? c.a : c.b]);
    BufferHolder oOut;
    oConvertToScreen2(&oSource, &oPalette, &oOut.m_oBuffer, 0, nullptr, 0.0, 1.0, 1.0, false, 0);
    const std::vector<unsigned char> o = oOut.oBytes();
    ASSERT_EQ(o.size(), 12288u);
    for (const Case &c : aCases)
    {
        // The helper must agree with each hand-worked position, which checks the helper too.
        EXPECT_EQ(c.iPosition, iPatternPosition(c.x0, c.y));
        EXPECT_EQ(o[c.iPosition], c.ucBits) << c.x0 << "," << c.y;
        EXPECT_EQ(o[6144 + c.iPosition], c.a * 16 + c.b) << c.x0 << "," << c.y;
    }
    // A plain grey block elsewhere: pair (8, 15), all pixels the first colour.
    EXPECT_EQ(o[iPatternPosition(32, 5)], 0xFF);
    EXPECT_EQ(o[6144 + iPatternPosition(32, 5)], 0x8F);
}

// A pixel exactly as far from both colours of the block's pair shows the first colour (bit 1). The two
// entries differ from the pixel by the same amounts in swapped channels, so their deltas are equal to
// the last bit.
TEST(Screen2, FinalPassTieShowsTheFirstColour)
{
    unsigned char aEntries[16][4];
    memcpy(aEntries, g_aDistinct, sizeof(aEntries));
    const unsigned char aFirst[4] = {120, 60, 90, 0}, aSecond[4] = {60, 120, 90, 0}, aMid[3] = {90, 90, 90};
    memcpy(aEntries[8], aFirst, 4);
    memcpy(aEntries[9], aSecond, 4);
    Palette oPalette(aEntries);
    // The tie must be exact under method 0, or the test would not reach the final pass's tie rule.
    ASSERT_EQ(dColorDelta(aMid, aFirst, 0, 1.0, 255.0, 1.0), dColorDelta(aMid, aSecond, 0, 1.0, 255.0, 1.0));
    Image oSource(256, 192, 3, 0, 1.0), oPreview(256, 192, 3, 0, 1.0);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++)
            vPut(oSource, x, y, aFirst);
    // Only the pair (8, 9) leaves nothing but the midway pixel off its colour.
    const unsigned char *apBlock[8] = {aFirst, aFirst, aSecond, aMid, aSecond, aFirst, aSecond, aFirst};
    // Bits for F F S M S F S F read 1 1 0 1 0 1 0 1 = 0xD5 when the midway pixel takes the first
    // colour.
    for (int k = 0; k < 8; k++)
        vPut(oSource, 40 + k, 70, apBlock[k]);
    BufferHolder oOut;
    oConvertToScreen2(&oSource, &oPalette, &oOut.m_oBuffer, 0, &oPreview, 0.0, 1.0, 1.0, false, 0);
    const std::vector<unsigned char> o = oOut.oBytes();
    ASSERT_EQ(o.size(), 12288u);
    const int p = iPatternPosition(40, 70);
    EXPECT_EQ(o[6144 + p], 0x89);
    EXPECT_EQ(o[p], 0xD5);
    // Packed with red in the low byte: alpha 0xFF, blue 90 (0x5A), green 60 (0x3C) and red 120
    // (0x78), the colour aFirst.
    EXPECT_EQ(oPreview.uiGetPixel(43, 70), 0xFF5A3C78u);
}

TEST(Screen2, BlackBlockWithTheMSX1Palette)
{
    Palette oPalette(g_aMSX1Palette);
    // Entries 0 and 1 of this palette share their RGB, so pairs with either entry tie on a black
    // block.
    ASSERT_EQ(memcmp(oPalette.pucGetColor(0), oPalette.pucGetColor(1), 3), 0);
    Image oSource(256, 192, 3, 0, 1.0);
    BufferHolder oOut;
    oConvertToScreen2(&oSource, &oPalette, &oOut.m_oBuffer, 0, nullptr, 0.8, 1.0, 1.0, false, 0);
    const std::vector<unsigned char> o = oOut.oBytes();
    ASSERT_EQ(o.size(), 12288u);
    // Both ends of the tables, the first and last blocks, expect pair (1, 15) with every pixel the
    // first colour, also with diffusion 0.8.
    EXPECT_EQ(o[0], 0xFF);
    EXPECT_EQ(o[6144], 0x1F);
    EXPECT_EQ(o[6143], 0xFF);
    EXPECT_EQ(o[12287], 0x1F);
}

// A NaN exponent makes every trial sum NaN: no pair ever replaces the starting code 0.
TEST(Screen2, NaNSumsKeepTheStartingPair)
{
    // With and without diffusion, since NaN reaches the trial sums in both.
    for (double dFactor : {0.0, 0.8})
    {
        SCOPED_TRACE(dFactor);
        Palette oPalette(g_aDistinct);
        Image oSource(256, 192, 3, 0, 1.0), oPreview(256, 192, 3, 0, 1.0);
        vPaintPhoto(oSource, 7);
        BufferHolder oOut;
        oConvertToScreen2(&oSource, &oPalette, &oOut.m_oBuffer, 0, &oPreview, dFactor, NAN, 1.0, false, 0);
        const std::vector<unsigned char> o = oOut.oBytes();
        ASSERT_EQ(o.size(), 12288u);
        int iWrong = 0;
        // Code 0 is the pair (0, 0). The final pass then resolves every pixel to i, so every
        // pattern byte is 0xFF.
        for (int i = 0; i < 6144; i++)
            iWrong += o[i] != 0xFF || o[6144 + i] != 0x00;
        EXPECT_EQ(iWrong, 0);
        // The preview shows entry 0 everywhere, opaque.
        EXPECT_EQ(oPreview.uiGetPixel(100, 100), 0xFF000000u);
    }
}

TEST(Screen2, NameTableAndSizes)
{
    Palette oPalette(g_aDistinct);
    Image oSource(256, 192, 3, 0, 1.0);
    vPaintPhoto(oSource, 3);
    BufferHolder oWithout, oWith;
    oConvertToScreen2(&oSource, &oPalette, &oWithout.m_oBuffer, 0, nullptr, 0.8, 1.0, 1.0, false, 0);
    oConvertToScreen2(&oSource, &oPalette, &oWith.m_oBuffer, 0, nullptr, 0.8, 1.0, 1.0, true, 0);
    const std::vector<unsigned char> a = oWithout.oBytes(), b = oWith.oBytes();
    ASSERT_EQ(a.size(), 12288u);
    // 14336 = 6144 pattern bytes + 2048 for the name table + 6144 colour bytes.
    ASSERT_EQ(b.size(), 14336u);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 6144, b.begin()));
    // With the name table the colour table moves from 6144 to 8192, unchanged.
    EXPECT_TRUE(std::equal(a.begin() + 6144, a.end(), b.begin() + 8192));
    // The first 768 name bytes count 0..255 once for each third; the rest of the 2048 are 0.
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(b[6144 + i], i < 768 ? (i & 255) : 0) << i;
}

// Compressed output is the same table stream through the LZW coder.
TEST(Screen2, CompressionModeReachesTheCoder)
{
    Palette oPalette(g_aDistinct);
    Image oSource(256, 192, 3, 0, 1.0);
    vPaintPhoto(oSource, 5);
    BufferHolder oRaw, oLzw;
    oConvertToScreen2(&oSource, &oPalette, &oRaw.m_oBuffer, 0, nullptr, 0.8, 1.0, 1.0, true, 0);
    oConvertToScreen2(&oSource, &oPalette, &oLzw.m_oBuffer, 2, nullptr, 0.8, 1.0, 1.0, true, 0);
    BufferHolder oExpected;
    BitStreamEncoder oEncoder(2, 0, false);
    oEncoder.vStart(&oExpected.m_oBuffer, 8);
    // The raw stream, with name table, is fed to a separately built coder 8 bits at a time, in the
    // same order as the bytes.
    for (unsigned char uc : oRaw.oBytes())
        oEncoder.vPutBits(uc, 8);
    oEncoder.vFinish();
    EXPECT_EQ(oLzw.oBytes(), oExpected.oBytes());
}

struct ReferenceCase
{
    int iMethod;
    // Order of the brace initialisers below: exponent, diffusion factor, source pixel aspect ratio
    // and measure weight.
    double dExponent, dFactor, dAspect, dWeight;
    int iPhotoRows; // below them the picture is one palette colour, which keeps slow methods quick
    bool bTies = false; // palette with repeated entries, picture of entries and their midpoints
    bool bNearTies = false; // the same with the repeats one step off in one channel
};

// Entries 8-15 repeat entries 0-7 in another order, so that many pairs show the same two colours and
// tie exactly; 0 and 7 are both black.
const unsigned char g_aRepeating[16][4] = {
    {0, 0, 0, 0},       {200, 40, 40, 0},  {40, 200, 40, 0},   {40, 40, 200, 0},   {220, 220, 60, 0},  {128, 128, 128, 0},
    {250, 250, 250, 0}, {0, 0, 0, 0},      {40, 200, 40, 0},   {128, 128, 128, 0}, {200, 40, 40, 0},   {250, 250, 250, 0},
    {0, 0, 0, 0},       {220, 220, 60, 0}, {40, 40, 200, 0},   {0, 0, 0, 0}};

// g_aRepeating with each repeat one step off in one channel: pairs whose sums differ by a hair, closer than
// the bounds of the sums can tell apart.
const unsigned char g_aNearRepeating[16][4] = {
    {0, 0, 0, 0},       {200, 40, 40, 0},  {40, 200, 40, 0},   {40, 40, 200, 0},   {220, 220, 60, 0},  {128, 128, 128, 0},
    {250, 250, 250, 0}, {1, 0, 0, 0},      {40, 201, 40, 0},   {128, 128, 129, 0}, {201, 40, 40, 0},   {250, 249, 250, 0},
    {0, 1, 0, 0},       {220, 220, 61, 0}, {40, 40, 199, 0},   {0, 0, 1, 0}};

// Rows of blocks whose pixels are entries or exact midpoints of two entries (equal RGB deltas to both).
void vPaintTieProne(Image &rImage, int iRows, uint32_t uiSeed)
{
    uint32_t s = uiSeed;
    for (int y = 0; y < iRows; y++)
        for (int x = 0; x < rImage.m_iWidth; x++)
        {
            s = s * 1664525u + 1013904223u;
            // a and b are among entries 0..6, the ones repeated in both tie palettes.
            const unsigned char *a = g_aRepeating[(s >> 8) % 7], *b = g_aRepeating[(s >> 16) % 7];
            unsigned char auc[3];
            for (int c = 0; c < 3; c++)
                auc[c] = (s >> 28) < 6 ? a[c] : (unsigned char)((a[c] + b[c]) / 2);
            vPut(rImage, x, y, auc);
        }
}

// Googletest uses this to print the failing parameter set instead of raw bytes.
void PrintTo(const ReferenceCase &c, std::ostream *pStream)
{
    *pStream << "method " << c.iMethod << ", exponent " << c.dExponent << ", factor " << c.dFactor << ", aspect "
             << c.dAspect << ", weight " << c.dWeight << ", rows " << c.iPhotoRows << (c.bTies ? ", ties" : "")
             << (c.bNearTies ? ", near ties" : "");
}

class Screen2Reference : public ::testing::TestWithParam<ReferenceCase>
{
};

// The encoder's saved windows, early exits and remembered deltas against the plain reading.
TEST_P(Screen2Reference, MatchesWholeDiffuserCopies)
{
    const ReferenceCase &c = GetParam();
    // Near ties take precedence when both flags are set.
    Palette oPalette(c.bNearTies ? g_aNearRepeating : (c.bTies ? g_aRepeating : g_aMSX1Palette));
    Image oSource(256, 192, 3, 0, c.dAspect), oPreview(256, 192, 3, 0, 1.0), oExpectedPreview(256, 192, 3, 0, 1.0);
    if (c.bTies || c.bNearTies)
        vPaintTieProne(oSource, c.iPhotoRows, 5);
    else
        vPaintPhoto(oSource, 11);
    // Below iPhotoRows every pixel is exactly entry 14 of the palette in use.
    for (int y = c.iPhotoRows; y < 192; y++)
        for (int x = 0; x < 256; x++)
            vPut(oSource, x, y, oPalette.pucGetColor(14));
    std::vector<unsigned char> oPatterns, oColors;
    // Same source, palette and parameters through both paths; only the encoder gets no name table,
    // so the sizes are 12288.
    const ConversionStats oExpected = oReferenceScreen2(oSource, oPalette, oPatterns, oColors, oExpectedPreview,
                                                        c.dFactor, c.dExponent, c.dWeight, c.iMethod);
    BufferHolder oOut;
    const ConversionStats oGot = oConvertToScreen2(&oSource, &oPalette, &oOut.m_oBuffer, 0, &oPreview, c.dFactor,
                                                   c.dExponent, c.dWeight, false, c.iMethod);
    const std::vector<unsigned char> o = oOut.oBytes();
    ASSERT_EQ(o.size(), 12288u);
    EXPECT_TRUE(std::equal(oPatterns.begin(), oPatterns.end(), o.begin()));
    EXPECT_TRUE(std::equal(oColors.begin(), oColors.end(), o.begin() + 6144));
    vExpectSamePixels(oPreview, oExpectedPreview);
    // Statistics must match bitwise, so every error step must come out the same, not just the
    // chosen pairs.
    vExpectSameStats(oGot, oExpected);
    // The picture really is dithered: mixed blocks and several pairs occur.
    int iMixed = 0;
    bool abPairs[256] = {};
    for (int i = 0; i < 6144; i++)
    {
        // A byte other than 0x00 or 0xFF is a block showing both colours of its pair.
        iMixed += o[i] != 0x00 && o[i] != 0xFF;
        abPairs[o[6144 + i]] = true;
    }
    // Guards against a picture so flat that any pair search would agree trivially.
    EXPECT_GT(iMixed, 100);
    EXPECT_GT(std::count(abPairs, abPairs + 256, true), 5);
}

// Fields in order: method, exponent, factor, aspect, weight, photo rows, then the tie flags. For
// example the first case is method 0, exponent 1, factor 0.8, aspect 53 / 48, weight 1 and all 192
// rows.
INSTANTIATE_TEST_SUITE_P(Cases, Screen2Reference,
                         ::testing::Values(ReferenceCase{0, 1.0, 0.8, 53.0 / 48.0, 1.0, 192},
                                           ReferenceCase{4, 1.7, 1.0, 1.0, 0.6, 96},
                                           ReferenceCase{5, 0.5, 0.5, 53.0 / 48.0, 1.0, 96},
                                           ReferenceCase{0, 1.0, 0.0, 1.0, 1.0, 192},
                                           ReferenceCase{3, 1.0, 0.8, 53.0 / 48.0, 1.0, 40},
                                           ReferenceCase{3, 1.0, 0.0, 1.0, 1.0, 40},
                                           // every measure with diffusion, exponents other than 1
                                           ReferenceCase{1, 1.0, 0.8, 53.0 / 48.0, 1.0, 64},
                                           ReferenceCase{2, 2.0, 0.8, 53.0 / 48.0, 1.0, 48},
                                           ReferenceCase{3, 0.7, 0.8, 53.0 / 48.0, 1.0, 16},
                                           ReferenceCase{4, 1.0, 0.8, 53.0 / 48.0, 1.0, 64},
                                           ReferenceCase{5, 1.0, 0.8, 53.0 / 48.0, 1.0, 64},
                                           ReferenceCase{0, 3.0, 0.8, 53.0 / 48.0, 1.0, 96},
                                           ReferenceCase{2, 1.0, 0.0, 1.0, 1.0, 64},
                                           // deltas above 1 overflow to infinity, those below vanish
                                           ReferenceCase{0, 400.0, 0.8, 53.0 / 48.0, 1.0, 48},
                                           // repeated entries and midpoints: exact ties between pairs and pixels
                                           ReferenceCase{0, 1.0, 0.8, 53.0 / 48.0, 1.0, 96, true},
                                           ReferenceCase{0, 1.0, 0.0, 1.0, 1.0, 96, true},
                                           ReferenceCase{3, 1.0, 0.8, 53.0 / 48.0, 1.0, 32, true},
                                           // CIEDE2000 by bounds: other error chains, ties at half strength
                                           ReferenceCase{3, 1.0, 1.0, 1.0, 1.0, 24},
                                           ReferenceCase{3, 1.0, 0.5, 53.0 / 48.0, 1.0, 24, true},
                                           ReferenceCase{5, 0.5, 0.0, 1.0, 1.0, 64, true},
                                           // CIEDE2000 by bounds: sums a hair apart, the best known by bounds
                                           ReferenceCase{3, 1.0, 0.8, 53.0 / 48.0, 1.0, 32, false, true},
                                           ReferenceCase{3, 1.0, 0.3, 1.0, 1.0, 32, false, true}));

TEST(Screen2, WithoutBufferSamePreviewAndStats)
{
    Palette oPalette(g_aMSX1Palette);
    Image oSource(256, 192, 3, 0, 53.0 / 48.0), oA(256, 192, 3, 0, 1.0), oB(256, 192, 3, 0, 1.0);
    vPaintPhoto(oSource, 2);
    // The lower two thirds are flat entry 7, which keeps the CIEDE2000 run (method 3) short.
    for (int y = 64; y < 192; y++)
        for (int x = 0; x < 256; x++)
            vPut(oSource, x, y, g_aMSX1Palette[7]);
    BufferHolder oOut;
    const ConversionStats a = oConvertToScreen2(&oSource, &oPalette, &oOut.m_oBuffer, 0, &oA, 0.8, 1.0, 1.0, true, 3);
    // Without an output buffer, and then also without a preview, the statistics must be the same
    // as with both.
    const ConversionStats b = oConvertToScreen2(&oSource, &oPalette, nullptr, 0, &oB, 0.8, 1.0, 1.0, true, 3);
    const ConversionStats c = oConvertToScreen2(&oSource, &oPalette, nullptr, 0, nullptr, 0.8, 1.0, 1.0, true, 3);
    vExpectSamePixels(oA, oB);
    vExpectSameStats(a, b);
    vExpectSameStats(a, c);
}

TEST(Screen2, NoDiffusionErrorIsTheRenderingsRms)
{
    Palette oPalette(g_aMSX1Palette);
    Image oSource(256, 192, 3, 0, 1.0), oPreview(256, 192, 3, 0, 1.0);
    vPaintPhoto(oSource, 9);
    // With factor 0.0 nothing is carried, so the returned error should be the RMS between the
    // source and what was drawn.
    const ConversionStats s = oConvertToScreen2(&oSource, &oPalette, nullptr, 0, &oPreview, 0.0, 1.0, 1.0, false, 0);
    const ConversionStats r = oRms(oSource, oPreview);
    EXPECT_NEAR(s.m_dErrorR, r.m_dErrorR, 1e-9);
    EXPECT_NEAR(s.m_dErrorG, r.m_dErrorG, 1e-9);
    EXPECT_NEAR(s.m_dErrorB, r.m_dErrorB, 1e-9);
    // A nonzero error shows that the photo is not reproduced exactly, so the match above is not
    // trivial.
    EXPECT_GT(s.m_dErrorR, 1.0);
}

TEST(Screen3, PixelsLandInTheirNibbles)
{
    struct Case
    {
        int x, y, iEntry, iByte;
        bool bHigh;
    };
    // A pixel's byte is (y / 8) * 256 + y % 8 + (x / 2) * 8, with even x in the high nibble. For
    // example (10, 20) gives 512 + 4 + 40 = 556, high.
    const Case aCases[] = {{1, 0, 1, 0, false}, {0, 8, 2, 256, true}, {2, 0, 3, 8, true},
                           {0, 1, 4, 1, true},  {63, 47, 5, 1535, false}, {10, 20, 6, 2 * 256 + 4 + 5 * 8, true}};
    Palette oPalette(g_aDistinct);
    Image oSource(64, 48, 3, 0, 1.0), oPreview(64, 48, 3, 0, 1.0);
    for (const Case &c : aCases)
        vPut(oSource, c.x, c.y, g_aDistinct[c.iEntry]);
    BufferHolder oOut;
    oConvertToScreen3(&oSource, &oPalette, &oOut.m_oBuffer, 0, &oPreview, 0.0, 1.0, 0);
    std::vector<unsigned char> o = oOut.oBytes();
    ASSERT_EQ(o.size(), 1536u);
    for (const Case &c : aCases)
    {
        EXPECT_EQ(c.bHigh ? o[c.iByte] >> 4 : o[c.iByte] & 15, c.iEntry) << c.x << "," << c.y;
        // Each checked byte is cleared, so every other nibble must be entry 0.
        o[c.iByte] = 0;
    }
    for (int i = 0; i < 1536; i++)
        ASSERT_EQ(o[i], 0) << i;
    // The preview equals the source only if the unpainted pixels also map to entry 0 exactly.
    vExpectSamePixels(oSource, oPreview);
}

TEST(Screen3, WithoutBufferSameAndPlainErrorIsRms)
{
    Palette oPalette(g_aMSX1Palette);
    Image oSource(64, 48, 3, 0, 1.0), oA(64, 48, 3, 0, 1.0), oB(64, 48, 3, 0, 1.0);
    vPaintPhoto(oSource, 4);
    BufferHolder oOut;
    const ConversionStats a = oConvertToScreen3(&oSource, &oPalette, &oOut.m_oBuffer, 0, &oA, 0.8, 1.0, 0);
    // A null buffer must not change the preview or statistics.
    const ConversionStats b = oConvertToScreen3(&oSource, &oPalette, nullptr, 0, &oB, 0.8, 1.0, 0);
    vExpectSamePixels(oA, oB);
    vExpectSameStats(a, b);
    // Without diffusion every pixel is its nearest entry, and the error is that rendering's RMS.
    const ConversionStats s = oConvertToScreen3(&oSource, &oPalette, nullptr, 0, &oA, 0.0, 1.0, 0);
    const ConversionStats r = oRms(oSource, oA);
    EXPECT_NEAR(s.m_dErrorR, r.m_dErrorR, 1e-9);
    // Only red and blue are checked against the RMS here.
    EXPECT_NEAR(s.m_dErrorB, r.m_dErrorB, 1e-9);
    const uint32_t u = oSource.uiGetPixel(17, 33);
    // Pixel (17, 33) must show the entry iGetNearest returns for its packed source colour.
    const unsigned char *puc = oPalette.pucGetColor(oPalette.iGetNearest(u, 0, 1.0));
    EXPECT_EQ(oA.uiGetPixel(17, 33), 0xFF000000u | puc[0] | puc[1] << 8 | puc[2] << 16);
}

// Screen 3 as its rules read: each pixel, after the carried error, takes the first of the nearest entries
// among the first m_iColorCount by dColorDelta. Every measure, with and without diffusion, on photo-like
// and tie-prone pictures (repeated entries: the first of them must win), with all or some entries.
TEST(Screen3, MatchesThePlainNearestSearch)
{
    struct Case
    {
        int iMethod;
        double dFactor;
        bool bTies;
        int iCount;
    };
    const Case aCases[] = {{0, 0.8, false, 16}, {1, 0.8, false, 16}, {2, 0.0, false, 16}, {3, 0.8, false, 16},
                           {3, 0.0, false, 11}, {3, 0.8, true, 16},   {3, 0.8, true, 9},   {4, 0.8, true, 16},
                           {5, 0.8, false, 16}, {5, 0.0, true, 13},   {0, 0.8, true, 16}};
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << "method " << c.iMethod << " factor " << c.dFactor << " ties " << c.bTies
                                          << " count " << c.iCount);
        Palette oPalette(c.bTies ? g_aRepeating : g_aMSX2Palette);
        // Only the first iCount entries are eligible; the encoder must ignore the rest.
        oPalette.vSetSize(c.iCount);
        Image oSource(64, 48, 3, 0, 53.0 / 48.0), oPreview(64, 48, 3, 0, 1.0);
        if (c.bTies)
            vPaintTieProne(oSource, 48, 17);
        else
            vPaintPhoto(oSource, 31);
        const double dWeight = 0.7;
        BufferHolder oOut;
        const ConversionStats oGot = oConvertToScreen3(&oSource, &oPalette, &oOut.m_oBuffer, 0, &oPreview, c.dFactor,
                                                       dWeight, c.iMethod);
        const std::vector<unsigned char> o = oOut.oBytes();
        ASSERT_EQ(o.size(), 1536u);

        // An independent ditherer with the same size, aspect and factor as the encoder uses.
        ErrorDiffuser oDiffuser(64, 48, oSource.m_dPixelAspectRatio, c.dFactor);
        int iWrong = 0, iLaterTies = 0;
        bool abUsed[16] = {};
        for (int y = 0; y < 48; y++)
        {
            for (int x = 0; x < 64; x++)
            {
                unsigned char auc[4];
                const uint32_t u = oSource.uiGetPixel(x, y);
                for (int k = 0; k < 4; k++)
                    auc[k] = (unsigned char)(u >> (8 * k));
                oDiffuser.vApplyError(x, auc);
                int iBest = 0;
                // HUGE_VAL with strict <, so the first of several equally near entries stays best.
                double dBest = HUGE_VAL;
                for (int e = 0; e < c.iCount; e++)
                {
                    const double d = dColorDelta(auc, oPalette.pucGetColor(e), c.iMethod, 1.0, 255.0, dWeight);
                    // Counted before the comparison: an entry that equals the best so far is a tie
                    // the strict < resolves toward the earlier entry.
                    iLaterTies += d == dBest;
                    if (d < dBest)
                    {
                        dBest = d;
                        iBest = e;
                    }
                }
                abUsed[iBest] = true;
                oDiffuser.vDiffuse(x, auc, oPalette.pucGetColor(iBest));
                const int iByte = (y / 8) * 256 + (y % 8) + (x / 2) * 8;
                // Even x reads the high nibble, odd x the low one.
                iWrong += ((x % 2 == 0) ? o[iByte] >> 4 : o[iByte] & 15) != iBest;
                const unsigned char *pucEntry = oPalette.pucGetColor(iBest);
                iWrong += oPreview.uiGetPixel(x, y) != (0xFF000000u | pucEntry[0] | pucEntry[1] << 8 | pucEntry[2] << 16);
            }
            oDiffuser.vNextLine();
        }
        EXPECT_EQ(iWrong, 0);
        vExpectSameStats(oGot, oDiffuser.oGetStats());
        // At least four entries used, so the search is really exercised.
        EXPECT_GT(std::count(abUsed, abUsed + 16, true), 3);
        if (c.bTies)
        {
            // The tie-prone pictures must actually produce ties, or the first-wins rule goes
            // untested.
            EXPECT_GT(iLaterTies, 100);
        }
    }
}

// What the MSX shows for the bytes written is the preview: the tables loaded at their VRAM addresses
// and decoded.
TEST(Screen2And3, DecodedTablesShowThePreview)
{
    struct Case
    {
        int iMethod;
        double dExponent, dFactor, dAspect, dWeight;
    } aCases[] = {{0, 1.0, 0.8, 53.0 / 48.0, 1.0}, {4, 1.5, 1.0, 1.0, 0.6}, {0, 1.0, 0.0, 1.0, 1.0}};
    Palette oPalette(g_aDistinct);
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.iMethod);
        VramImage oVram;
        // 64 bytes: 16 palette entries of 4 bytes each.
        std::memcpy(oVram.m_pPalette, oPalette.m_aColors, 64);

        Image oSource2(256, 192, 3, 0, c.dAspect), oPreview2(256, 192, 3, 0, 1.0);
        vPaintPhoto(oSource2, 23);
        BufferHolder o2;
        // The name table is on, so the 14336 bytes are copied into VRAM as one block.
        oConvertToScreen2(&oSource2, &oPalette, &o2.m_oBuffer, 0, &oPreview2, c.dFactor, c.dExponent, c.dWeight,
                          true, c.iMethod);
        ASSERT_EQ(o2.m_oBuffer.m_iLength, 14336);
        std::memcpy(oVram.m_pVram, o2.m_oBuffer.m_pData, 14336);
        std::unique_ptr<Image> pShown2(oVram.poDecodeScreen2());
        vExpectSamePixels(*pShown2, oPreview2);

        Image oSource3(64, 48, 3, 0, c.dAspect), oPreview3(64, 48, 3, 0, 1.0);
        vPaintPhoto(oSource3, 29);
        BufferHolder o3;
        oConvertToScreen3(&oSource3, &oPalette, &o3.m_oBuffer, 0, &oPreview3, c.dFactor, c.dWeight, c.iMethod);
        ASSERT_EQ(o3.m_oBuffer.m_iLength, 1536);
        // Reset before the Screen 3 table is loaded, between the two decodings.
        oVram.vReset();
        std::memcpy(oVram.m_pVram, o3.m_oBuffer.m_pData, 1536);
        std::unique_ptr<Image> pShown3(oVram.poDecodeScreen3());
        vExpectSamePixels(*pShown3, oPreview3);
    }
}

#ifndef NDEBUG
TEST(EncoderSizeDeathTest, FixedTablesAssertTheirSize)
{
    Palette oPalette(g_aDistinct);
    // 264 by 192 and 64 by 50 are not the 256 by 192 and 64 by 48 the fixed tables hold, so both
    // encoders must abort when NDEBUG is unset.
    Image o2(264, 192, 3, 0, 1.0), o3(64, 50, 3, 0, 1.0);
    EXPECT_DEATH(oConvertToScreen2(&o2, &oPalette, nullptr, 0, nullptr, 0.0, 1.0, 1.0, false, 0), "");
    EXPECT_DEATH(oConvertToScreen3(&o3, &oPalette, nullptr, 0, nullptr, 0.0, 1.0, 0), "");
}
#endif

// Under the sanitizers the allocator reports a failed mapping itself.
#if !defined(__SANITIZE_ADDRESS__)
// Leaves the process room for what it has mapped already and half a megabyte more, none for the slots.
static void vLimitAddressSpace()
{
    long lPages = 0;
    // The first field of statm is the process's total size in pages.
    FILE *pFile = fopen("/proc/self/statm", "r");
    // Without a reading there is no sensible limit to set.
    if (pFile == nullptr || fscanf(pFile, "%ld", &lPages) != 1)
        abort();
    fclose(pFile);
    // Pages counted as 4096 bytes, plus 512 KiB of headroom.
    const rlim_t uiLimit = (rlim_t)lPages * 4096 + (512 << 10);
    const struct rlimit oLimit = {uiLimit, uiLimit};
    // Soft and hard limits are both set, so the limit cannot be raised again within the process.
    setrlimit(RLIMIT_AS, &oLimit);
}

// A failed allocation of the pair search's memory is reported and stops the conversion; it is never used.
TEST(EncoderMemoryDeathTest, FailedScreen2AllocationIsReported)
{
    Palette oPalette(g_aDistinct);
    Image oSource(256, 192, 3, 0, 1.0);
    // The limit is applied inside the death test's child through the comma expression, so the
    // parent process keeps its address space. CIEDE2000 is the method whose pair search needs the
    // slots named in the message.
    EXPECT_DEATH((vLimitAddressSpace(), oConvertToScreen2(&oSource, &oPalette, nullptr, 0, nullptr, 0.8, 1.0, 1.0,
                                                          false, DELTA_CIEDE2000)),
                 "Out of memory \\(4096 colour slots\\)");
}
#endif
