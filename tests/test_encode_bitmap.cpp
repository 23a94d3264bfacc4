#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zuv/bitstream.h"
#include "zuv/colordelta.h"
#include "zuv/diffusion.h"
#include "zuv/encode_bitmap.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/screen8table.h"
#include "zuv/settings.h"
#include "zuv/vram.h"

#include "screen8_searched_blocks.h"

namespace
{

typedef std::vector<unsigned char> Bytes;

const unsigned char g_aDistinct[16][4] = {
    {0, 0, 0, 0},       {255, 255, 255, 0}, {200, 30, 40, 0},  {30, 200, 40, 0},
    {40, 30, 200, 0},   {220, 220, 40, 0},  {40, 220, 220, 0}, {220, 40, 220, 0},
    {120, 120, 120, 0}, {60, 60, 60, 0},    {180, 110, 50, 0}, {90, 160, 100, 0},
    {100, 90, 160, 0},  {250, 150, 150, 0}, {150, 250, 150, 0}, {150, 150, 250, 0}};

struct BufferHolder
{
    ByteBuffer m_oBuffer;
    ~BufferHolder() { free(m_oBuffer.m_pData); }
    Bytes oBytes() const { return Bytes(m_oBuffer.m_pData, m_oBuffer.m_pData + m_oBuffer.m_iLength); }
};

void vPut(Image &rImage, int x, int y, int r, int g, int b, int a = 255)
{
    const unsigned char auc[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a};
    rImage.vSetPixel(x, y, auc);
}

void vPaintPhoto(Image &rImage, uint32_t uiSeed)
{
    uint32_t s = uiSeed;
    for (int y = 0; y < rImage.m_iHeight; y++)
        for (int x = 0; x < rImage.m_iWidth; x++)
        {
            const double fx = x / (double)rImage.m_iWidth, fy = y / (double)rImage.m_iHeight;
            double ad[3] = {128 + 100 * sin(6.0 * fx + 2.0 * fy), 128 + 90 * cos(4.0 * fy - 3.0 * fx),
                            60 + 180 * fx * fy};
            if (((x / 37) + (y / 23)) % 5 == 0)
            {
                ad[0] = 255 - ad[0];
                ad[2] += 50;
            }
            int ai[3];
            for (int c = 0; c < 3; c++)
            {
                s = s * 1664525u + 1013904223u;
                const double v = ad[c] + (int)((s >> 24) % 25) - 12;
                ai[c] = v < 0 ? 0 : (v > 255 ? 255 : (int)v);
            }
            vPut(rImage, x, y, ai[0], ai[1], ai[2]);
        }
}

void vUnpack(uint32_t u, unsigned char *puc)
{
    for (int c = 0; c < 4; c++)
        puc[c] = (unsigned char)(u >> (8 * c));
}

void vExpectSamePixels(const Image &a, const Image &b)
{
    int iDifferent = 0;
    for (int y = 0; y < a.m_iHeight; y++)
        for (int x = 0; x < a.m_iWidth; x++)
            iDifferent += a.uiGetPixel(x, y) != b.uiGetPixel(x, y);
    EXPECT_EQ(iDifferent, 0);
}

void vExpectSameStats(const ConversionStats &a, const ConversionStats &b)
{
    EXPECT_EQ(a.m_dErrorR, b.m_dErrorR);
    EXPECT_EQ(a.m_dErrorG, b.m_dErrorG);
    EXPECT_EQ(a.m_dErrorB, b.m_dErrorB);
}

ConversionStats oRms(const Image &a, const Image &b)
{
    double ad[3] = {0, 0, 0};
    for (int y = 0; y < a.m_iHeight; y++)
        for (int x = 0; x < a.m_iWidth; x++)
        {
            const uint32_t u = a.uiGetPixel(x, y), v = b.uiGetPixel(x, y);
            for (int c = 0; c < 3; c++)
            {
                const double d = (double)((u >> (8 * c)) & 255) - (double)((v >> (8 * c)) & 255);
                ad[c] += d * d;
            }
        }
    const double n = (double)a.m_iWidth * a.m_iHeight;
    return ConversionStats{sqrt(ad[0] / n), sqrt(ad[1] / n), sqrt(ad[2] / n)};
}

// Screen 8 byte for a pixel, written from the rules: per-channel levels, then for the methods other
// than RGB and Tuk9918 the window search with the window following the best candidate.
int iReferenceScreen8(const unsigned char *p, int iMethod)
{
    if (p[3] == 0)
        return 0;
    int R = (p[0] * 7 + 127) / 255, G = (p[1] * 7 + 127) / 255;
    int B = p[2] <= 36 ? 0 : p[2] <= 109 ? 1 : p[2] <= 200 ? 2 : 3;
    if (iMethod != 0 && iMethod != 4)
    {
        double dBest = DBL_MAX;
        int Rb = R, Gb = G, Bb = B;
        bool bFirst = true;
        for (int r = std::max(0, R - 4); r <= std::min(Rb + 4, 7); r++)
            for (int g = std::max(0, Gb - 4); g <= std::min(Gb + 4, 7); g++)
                for (int b = 0; b <= 3; b++)
                {
                    const unsigned char c[3] = {(unsigned char)((r * 255 + 3) / 7), (unsigned char)((g * 255 + 3) / 7),
                                                (unsigned char)(b == 3 ? 255 : 73 * b)};
                    const double d = dColorDelta(c, p, iMethod, 1.0, 255.0, 0.0);
                    if (bFirst || d < dBest)
                    {
                        bFirst = false;
                        dBest = d;
                        Rb = r;
                        Gb = g;
                        Bb = b;
                    }
                }
        R = Rb;
        G = Gb;
        B = Bb;
    }
    return G << 5 | R << 2 | B;
}

void vScreen8Shown(int iByte, unsigned char *puc)
{
    static const int aiBlue[4] = {0, 73, 146, 255};
    puc[0] = (unsigned char)((((iByte >> 2) & 7) * 255 + 3) / 7);
    puc[1] = (unsigned char)(((iByte >> 5) * 255 + 3) / 7);
    puc[2] = (unsigned char)aiBlue[iByte & 3];
    puc[3] = 255;
}

// Straight per-pixel loops with their own ditherer, no remembered choices.
ConversionStats oReferenceScreen8(const Image &rSource, Bytes &rOut, Image &rPreview, double dFactor, int iMethod)
{
    ErrorDiffuser oDiffuser(rSource.m_iWidth, rSource.m_iHeight, rSource.m_dPixelAspectRatio, dFactor);
    for (int y = 0; y < rSource.m_iHeight; y++)
    {
        for (int x = 0; x < rSource.m_iWidth; x++)
        {
            unsigned char p[4], c[4];
            vUnpack(rSource.uiGetPixel(x, y), p);
            oDiffuser.vApplyError(x, p);
            const int iByte = iReferenceScreen8(p, iMethod);
            vScreen8Shown(iByte, c);
            oDiffuser.vDiffuse(x, p, c);
            rPreview.vSetPixel(x, y, c);
            rOut.push_back((unsigned char)iByte);
        }
        oDiffuser.vNextLine();
    }
    return oDiffuser.oGetStats();
}

ConversionStats oReferencePaletteIndices(const Image &rSource, const Palette &rPalette, std::vector<int> &rOut,
                                         Image &rPreview, double dFactor, double dWeight, int iMethod)
{
    ErrorDiffuser oDiffuser(rSource.m_iWidth, rSource.m_iHeight, rSource.m_dPixelAspectRatio, dFactor);
    for (int y = 0; y < rSource.m_iHeight; y++)
    {
        for (int x = 0; x < rSource.m_iWidth; x++)
        {
            unsigned char p[4];
            vUnpack(rSource.uiGetPixel(x, y), p);
            oDiffuser.vApplyError(x, p);
            const int i = p[3] == 0 ? 0
                                    : rPalette.iGetNearest(p[0] | p[1] << 8 | p[2] << 16, iMethod, dWeight);
            const unsigned char *e = rPalette.pucGetColor(i);
            const unsigned char c[4] = {e[0], e[1], e[2], 255};
            oDiffuser.vDiffuse(x, p, c);
            rPreview.vSetPixel(x, y, c);
            rOut.push_back(i);
        }
        oDiffuser.vNextLine();
    }
    return oDiffuser.oGetStats();
}

Bytes oThroughCoder(const Bytes &rRaw, int iMode)
{
    BufferHolder o;
    BitStreamEncoder oEncoder(iMode, 0, false);
    oEncoder.vStart(&o.m_oBuffer, 8);
    for (unsigned char uc : rRaw)
        oEncoder.vPutBits(uc, 8);
    oEncoder.vFinish();
    return o.oBytes();
}

} // namespace

TEST(Screen8, ChannelThresholds)
{
    struct Case
    {
        int r, g, b, iByte, sr, sg, sb; // pixel, written byte, shown colour
    };
    const Case aCases[] = {
        {0, 0, 0, 0x00, 0, 0, 0},           {255, 255, 255, 0xFF, 255, 255, 255},
        {18, 0, 0, 0x00, 0, 0, 0},          {19, 0, 0, 0x04, 36, 0, 0},
        {0, 18, 0, 0x00, 0, 0, 0},          {0, 19, 0, 0x20, 0, 36, 0},
        {0, 0, 36, 0x00, 0, 0, 0},          {0, 0, 37, 0x01, 0, 0, 73},
        {0, 0, 109, 0x01, 0, 0, 73},        {0, 0, 110, 0x02, 0, 0, 146},
        {0, 0, 200, 0x02, 0, 0, 146},       {0, 0, 201, 0x03, 0, 0, 255},
        {146, 109, 37, 0x71, 146, 109, 73}, {127, 128, 128, 0x8E, 109, 146, 146},
        {236, 237, 0, 0xF8, 219, 255, 0}};
    const int n = (int)(sizeof(aCases) / sizeof(aCases[0]));
    Image oSource(n, 1, 3, 0, 1.0), oPreview(n, 1, 3, 0, 1.0);
    for (int i = 0; i < n; i++)
        vPut(oSource, i, 0, aCases[i].r, aCases[i].g, aCases[i].b);
    for (int iMethod : {0, 4})
    {
        BufferHolder oOut;
        oConvertToScreen8(&oSource, &oOut.m_oBuffer, nullptr, 0, &oPreview, 0.0, iMethod);
        const Bytes o = oOut.oBytes();
        ASSERT_EQ((int)o.size(), n);
        for (int i = 0; i < n; i++)
        {
            const Case &c = aCases[i];
            EXPECT_EQ(o[i], c.iByte) << "method " << iMethod << " case " << i;
            EXPECT_EQ(oPreview.uiGetPixel(i, 0), 0xFF000000u | c.sr | c.sg << 8 | c.sb << 16) << i;
        }
    }
}

// The red window ends 4 levels above the best candidate so far, not above the starting level: with XYZ
// the pixel (120, 222, 207) starts at red 3, the best moves to red 0 while red 0 is scanned, and red 5,
// whose 0xD6 is nearer still, is never reached.
TEST(Screen8, SearchWindowFollowsTheBestCandidate)
{
    Image oSource(1, 1, 3, 0, 1.0);
    vPut(oSource, 0, 0, 120, 222, 207);
    BufferHolder oOut;
    oConvertToScreen8(&oSource, &oOut.m_oBuffer, nullptr, 0, nullptr, 0.0, 1);
    EXPECT_EQ(oOut.oBytes(), Bytes{0xE2});
    const unsigned char p[3] = {120, 222, 207};
    unsigned char aFound[4], aNearer[4];
    vScreen8Shown(0xE2, aFound);
    vScreen8Shown(0xD6, aNearer);
    EXPECT_LT(dColorDelta(aNearer, p, 1, 1.0, 255.0, 0.0), dColorDelta(aFound, p, 1, 1.0, 255.0, 0.0));
}

TEST(Screen8, LevelHelpers)
{
    const int aiValues[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    for (int l = 0; l < 8; l++)
    {
        EXPECT_EQ(iScreen8LevelToValue(l), aiValues[l]);
        EXPECT_EQ(iQuantizeScreen8Level(aiValues[l]), l);
    }
    EXPECT_EQ(iScreen8BlueToValue(2), 146);
    EXPECT_EQ(iScreen8BlueToValue(3), 255);
}

class Screen8Refined : public ::testing::TestWithParam<int>
{
};

// The search moves some pixels off the per-channel levels, never to a colour the method finds farther,
// and gives what the rules give pixel by pixel.
TEST_P(Screen8Refined, FollowsTheWindowSearch)
{
    const int iMethod = GetParam();
    Image oSource(96, 40, 3, 0, 53.0 / 48.0), oPreview(96, 40, 3, 0, 1.0), oExpectedPreview(96, 40, 3, 0, 1.0);
    vPaintPhoto(oSource, 21);
    BufferHolder oOut;
    const ConversionStats s = oConvertToScreen8(&oSource, &oOut.m_oBuffer, nullptr, 0, &oPreview, 0.8, iMethod);
    Bytes oExpected;
    const ConversionStats r = oReferenceScreen8(oSource, oExpected, oExpectedPreview, 0.8, iMethod);
    EXPECT_EQ(oOut.oBytes(), oExpected);
    vExpectSamePixels(oPreview, oExpectedPreview);
    vExpectSameStats(s, r);

    // Without diffusion: compare with plain quantisation pixel by pixel.
    BufferHolder oPlain;
    oConvertToScreen8(&oSource, &oPlain.m_oBuffer, nullptr, 0, nullptr, 0.0, iMethod);
    const Bytes o = oPlain.oBytes();
    int iMoved = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 96; x++)
        {
            unsigned char p[4], c[4], q[4];
            vUnpack(oSource.uiGetPixel(x, y), p);
            const int iQuantised = iReferenceScreen8(p, 0);
            vScreen8Shown(o[y * 96 + x], c);
            vScreen8Shown(iQuantised, q);
            iMoved += o[y * 96 + x] != iQuantised;
            EXPECT_LE(dColorDelta(c, p, iMethod, 1.0, 255.0, 0.0), dColorDelta(q, p, iMethod, 1.0, 255.0, 0.0));
        }
    EXPECT_GT(iMoved, 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, Screen8Refined, ::testing::Values(1, 2, 3, 5));

// Pixels where searches tend to go wrong: every displayed level, the midpoints between neighbouring
// levels (exact ties for a measure on the plain components) and the values beside them, in every
// combination; then random colours. Transparent pixels in between.
std::vector<std::array<unsigned char, 4>> oTieProneAndRandomPixels(int iRandom, uint32_t uiSeed)
{
    const int aiValues[] = {0, 1, 18, 19, 36, 54, 55, 73, 91, 109, 110, 127, 128, 146, 164, 182,
                            200, 201, 219, 237, 254, 255};
    std::vector<std::array<unsigned char, 4>> oPixels;
    for (int r : aiValues)
        for (int g : aiValues)
            for (int b : aiValues)
                oPixels.push_back({(unsigned char)r, (unsigned char)g, (unsigned char)b, 255});
    uint32_t s = uiSeed;
    for (int i = 0; i < iRandom; i++)
    {
        std::array<unsigned char, 4> a;
        for (int c = 0; c < 3; c++)
        {
            s = s * 1664525u + 1013904223u;
            a[c] = (unsigned char)(s >> 24);
        }
        a[3] = i % 97 == 0 ? 0 : 255;
        oPixels.push_back(a);
    }
    return oPixels;
}

class Screen8Literal : public ::testing::TestWithParam<int>
{
};

// Without diffusion each pixel is a search of its own: every byte is what the literal window search
// gives, for every refined measure and for an unknown one (which measures like RGB, with exact ties).
TEST_P(Screen8Literal, EveryPixelAsTheLiteralSearch)
{
    const int iMethod = GetParam();
    const std::vector<std::array<unsigned char, 4>> oPixels =
        oTieProneAndRandomPixels(iMethod == DELTA_CIEDE2000 ? 3000 : 20000, 5 + iMethod);
    const int n = (int)oPixels.size(), iWidth = 211, iHeight = (n + iWidth - 1) / iWidth;
    Image oSource(iWidth, iHeight, 4, 0, 1.0);
    for (int i = 0; i < n; i++)
        oSource.vSetPixel(i % iWidth, i / iWidth, oPixels[i].data());
    BufferHolder oOut;
    oConvertToScreen8(&oSource, &oOut.m_oBuffer, nullptr, 0, nullptr, 0.0, iMethod);
    const Bytes o = oOut.oBytes();
    ASSERT_EQ((int)o.size(), iWidth * iHeight);
    int iWrong = 0, iMoved = 0;
    for (int i = 0; i < n; i++)
    {
        const int iExpected = iReferenceScreen8(oPixels[i].data(), iMethod);
        iWrong += o[i] != iExpected;
        iMoved += iExpected != iReferenceScreen8(oPixels[i].data(), 0);
        if (o[i] != iExpected && iWrong < 5)
            ADD_FAILURE() << "pixel " << (int)oPixels[i][0] << "," << (int)oPixels[i][1] << "," << (int)oPixels[i][2]
                          << ": " << (int)o[i] << " instead of " << iExpected;
    }
    EXPECT_EQ(iWrong, 0);
    EXPECT_GT(iMoved, n / 20);
}

INSTANTIATE_TEST_SUITE_P(Methods, Screen8Literal, ::testing::Values(1, 2, 3, 5, 6));

class Screen8RowLists : public ::testing::TestWithParam<int>
{
};

// The candidates a row's search starts from hold the row's nearest colour (by dColorDelta, the first of
// equal ones) for every red row and every pixel tried: the corners and edges of the colour blocks the
// lists are kept for, tie-prone values and random colours. The lists must also leave most candidates out.
TEST_P(Screen8RowLists, HoldEachRowsNearest)
{
    const int iMethod = GetParam();
    std::vector<std::array<unsigned char, 4>> oPixels = oTieProneAndRandomPixels(6000, 77 + iMethod);
    const int aiEdges[] = {0, 1, 15, 16, 17, 31, 32, 63, 64, 112, 127, 128, 143, 144, 207, 208, 239, 240, 254, 255};
    for (int r : aiEdges)
        for (int g : aiEdges)
            for (int b : aiEdges)
                oPixels.push_back({(unsigned char)r, (unsigned char)g, (unsigned char)b, 255});
    long iMissing = 0, iListed = 0, iRows = 0;
    for (const std::array<unsigned char, 4> &p : oPixels)
        for (int r = 0; r < 8; r++)
        {
            double dBest = DBL_MAX;
            int iBest = -1;
            for (int i = 0; i < 32; i++)
            {
                const int g = i >> 2, b = i & 3;
                const unsigned char c[3] = {(unsigned char)((r * 255 + 3) / 7), (unsigned char)((g * 255 + 3) / 7),
                                            (unsigned char)(b == 3 ? 255 : 73 * b)};
                const double d = dColorDelta(c, p.data(), iMethod, 1.0, 255.0, 0.0);
                if (d < dBest)
                {
                    dBest = d;
                    iBest = i;
                }
            }
            const uint32_t uiList = uiScreen8RowCandidates(p.data(), r, iMethod);
            iMissing += ((uiList >> iBest) & 1) == 0;
            iListed += __builtin_popcount(uiList);
            iRows++;
        }
    EXPECT_EQ(iMissing, 0);
    EXPECT_LT((double)iListed / (double)iRows, 16.0);
}

INSTANTIATE_TEST_SUITE_P(Methods, Screen8RowLists, ::testing::Values(1, 2, 5));

namespace
{

// Adds the 64 colours (opaque) of the cube of 4 x 4 x 4 from (r, g, b), blue fastest.
void vAddCubeColours(std::vector<std::array<unsigned char, 4>> &rColours, int r, int g, int b)
{
    for (int i = 0; i < 64; i++)
        rColours.push_back({(unsigned char)(r + (i >> 4)), (unsigned char)(g + ((i >> 2) & 3)),
                            (unsigned char)(b + (i & 3)), 255});
}

// Checks the engine's search against the literal search for the first iCount colours that bChecked (of
// the index and the colour) picks; returns how many were checked.
template <class Checked>
int iCheckedByTheRules(const std::vector<std::array<unsigned char, 4>> &rColours, int iCount, const Checked &bChecked)
{
    int iChecked = 0;
    for (int i = 0; i < iCount; i++)
    {
        const unsigned char *p = rColours[i].data();
        if (!bChecked(i, p))
            continue;
        EXPECT_EQ(iScreen8SearchByte(p, DELTA_CIEDE2000), iReferenceScreen8(p, DELTA_CIEDE2000))
            << (int)p[0] << "," << (int)p[1] << "," << (int)p[2];
        iChecked++;
    }
    return iChecked;
}

// Converts the colours, iWidth to a row (whole rows only), to Screen 8 with the measure (CIEDE2000 unless
// given) and no diffusion; returns how many bytes are not the window search's for their colour (the
// engine's own search with CIEDE2000, the rules' otherwise), reporting the first few.
int iBytesUnlikeTheSearch(const std::vector<std::array<unsigned char, 4>> &rColours, int iWidth,
                          int iMethod = DELTA_CIEDE2000)
{
    const int n = (int)rColours.size() / iWidth * iWidth;
    Image oSource(iWidth, n / iWidth, 4, 0, 1.0);
    for (int i = 0; i < n; i++)
        oSource.vSetPixel(i % iWidth, i / iWidth, rColours[i].data());
    BufferHolder oOut;
    oConvertToScreen8(&oSource, &oOut.m_oBuffer, nullptr, 0, nullptr, 0.0, iMethod);
    const Bytes o = oOut.oBytes();
    EXPECT_EQ((int)o.size(), n);
    if ((int)o.size() != n)
        return n;
    int iWrong = 0;
    for (int i = 0; i < n; i++)
    {
        const unsigned char *p = rColours[i].data();
        const int iExpected =
            iMethod == DELTA_CIEDE2000 ? iScreen8SearchByte(p, DELTA_CIEDE2000) : iReferenceScreen8(p, iMethod);
        if (o[i] != iExpected && ++iWrong < 5)
            ADD_FAILURE() << "pixel " << (int)p[0] << "," << (int)p[1] << "," << (int)p[2] << ": " << (int)o[i]
                          << " instead of " << iExpected;
    }
    return iWrong;
}

} // namespace

// The conversion takes the tables' bytes: for each measure that searches, every colour of many 4 x 4 x 4
// blocks (spread over the whole cube, and those whose colours start the scan at two red or green levels)
// gives the byte of the window search (the rules' own with XYZ, LAB and Oklab), and with CIEDE2000 for the
// blocks whose colours start the scan at two levels the byte of the literal search too.
TEST(Screen8Tables, EveryColourOfABlockAsTheSearch)
{
    std::vector<std::array<int, 3>> oBlocks;
    for (int r : {16, 52, 124, 200, 236})
        for (int g : {16, 52, 200, 236})
            for (int b : {0, 36, 108, 252})
                oBlocks.push_back({r, g, b});
    for (int i = 0; i < 400; i++)
    {
        const int iBlock = (int)(((uint32_t)i * 2654435761u) >> 14); // 18 bits: 64 x 64 x 64 blocks
        oBlocks.push_back({(iBlock >> 12) << 2, ((iBlock >> 6) & 63) << 2, (iBlock & 63) << 2});
    }
    std::vector<std::array<unsigned char, 4>> oPixels;
    for (const std::array<int, 3> &a : oBlocks)
        vAddCubeColours(oPixels, a[0], a[1], a[2]);
    for (int iMethod : {DELTA_XYZ, DELTA_LAB, DELTA_CIEDE2000, DELTA_OKLAB})
        EXPECT_EQ(iBytesUnlikeTheSearch(oPixels, 256, iMethod), 0) << "measure " << iMethod;
    // The first 80 blocks include those whose colours start the scan at two levels; their first colours
    // also by the rules.
    const int iLiteral = iCheckedByTheRules(oPixels, 80 * 64, [](int i, const unsigned char *p) {
        return (p[0] >= 200 || p[1] >= 200) && (i & 3) == 1;
    });
    EXPECT_GT(iLiteral, 500);
}

// The greyish blocks, whose colours lie near several levels at once: for each measure that searches,
// every colour of the blocks along the grey diagonal (and one block off it in green and blue) gives the
// byte of the window search, and with CIEDE2000 some of them the byte of the literal search too.
TEST(Screen8Tables, EveryColourOfTheGreyishBlocksAsTheSearch)
{
    std::vector<std::array<unsigned char, 4>> oPixels;
    for (int r = 0; r < 64; r++)
        for (int g = std::max(0, r - 1); g <= std::min(63, r + 1); g++)
            for (int b = std::max(0, r - 1); b <= std::min(63, r + 1); b++)
                vAddCubeColours(oPixels, r * 4, g * 4, b * 4);
    const int iWidth = 193;
    for (int iMethod : {DELTA_XYZ, DELTA_LAB, DELTA_CIEDE2000, DELTA_OKLAB})
        EXPECT_EQ(iBytesUnlikeTheSearch(oPixels, iWidth, iMethod), 0) << "measure " << iMethod;
    const int iLiteral = iCheckedByTheRules(oPixels, (int)oPixels.size() / iWidth * iWidth,
                                            [](int i, const unsigned char *) { return i % 61 == 7; });
    EXPECT_GT(iLiteral, 500);
}

// The byte found for a colour is kept for the process, per measure: colours met again, later in the same
// picture and in the next conversion (in another order), each read back the byte of that measure's search
// for that colour, whichever measure converted them before. The tables hold nearly every colour, so the
// first pass leaves them out, as where none holds together; the second takes them, and among the colours
// are two blocks that each table leaves to the search.
TEST(Screen8KeptBytes, ServeTheirOwnColoursPerMeasure)
{
    const int aiMethods[] = {DELTA_CIEDE2000, DELTA_XYZ, DELTA_LAB, DELTA_OKLAB};
    std::vector<std::array<unsigned char, 4>> oColours;
    for (int k = 0; k < 8; k++)
        vAddCubeColours(oColours, 40 + 24 * k, 172 - 16 * k, 96 + 20 * k);
    for (int iMethod : aiMethods)
    {
        const std::vector<int> oSearched = oScreen8SearchedBlocks(iMethod, 2);
        EXPECT_EQ(oSearched.size(), 2u) << "measure " << iMethod;
        for (int iBlock : oSearched)
        {
            unsigned char auc[4];
            screen8table::vBlockColour(iBlock, 0, auc);
            vAddCubeColours(oColours, auc[0], auc[1], auc[2]);
        }
    }
    const int n = (int)oColours.size();
    const std::vector<std::array<unsigned char, 4>> oBack(oColours.rbegin(), oColours.rend());
    for (int m = 0; m < 4; m++)
    {
        // The measures choose apart for some of these colours, so bytes kept under one measure and read
        // under another would show.
        if (m > 0)
        {
            int iApart = 0;
            for (const std::array<unsigned char, 4> &a : oColours)
                iApart += iReferenceScreen8(a.data(), aiMethods[m]) != iReferenceScreen8(a.data(), aiMethods[m - 1]);
            EXPECT_GT(iApart, 10) << aiMethods[m];
        }
        // Every colour, then every colour again from the other end (the second pass the other way round);
        // the first pass without the tables, the second with them.
        for (int iPass = 0; iPass < 2; iPass++)
        {
            std::vector<std::array<unsigned char, 4>> oPixels = iPass == 0 ? oColours : oBack;
            oPixels.insert(oPixels.end(), iPass == 0 ? oBack.begin() : oColours.begin(),
                           iPass == 0 ? oBack.end() : oColours.end());
            vUseScreen8Tables(iPass != 0);
            EXPECT_EQ(iBytesUnlikeTheSearch(oPixels, n, aiMethods[m]), 0) << "measure " << aiMethods[m] << ", pass " << iPass;
        }
    }
    vUseScreen8Tables(true);
}

TEST(Screen8NoRowLists, ForTheOtherMeasures)
{
    const unsigned char p[3] = {100, 150, 200};
    for (int iMethod : {0, 3, 4, 6})
        EXPECT_EQ(uiScreen8RowCandidates(p, 3, iMethod), 0u);
}

TEST(PaletteBitmap, Packing)
{
    struct Case
    {
        int iCount;
        std::vector<int> oIndices;
        Bytes oExpected;
    };
    const Case aCases[] = {
        {16, {1, 2, 3, 15}, {0x12, 0x3F}},
        {16, {10, 11, 12}, {0xAB, 0xC0}},
        {4, {1, 2, 3, 0}, {0x6C}},
        {4, {0, 1, 2, 3, 3, 2, 1, 0}, {0x1B, 0xE4}},
        {2, {1, 0, 1, 1, 0, 0, 0, 1, 1}, {0xB1, 0x80}},
        {1, {0, 0, 0, 0}, {}},
        // Not powers of two: enough bits for the highest index.
        {5, {4, 1, 2, 3, 0, 4, 4, 1}, {0x85, 0x31, 0x21}},
        {3, {2, 1, 0, 2}, {0x92}},
        {9, {8, 1}, {0x81}},
    };
    for (const Case &c : aCases)
    {
        Palette oPalette(g_aDistinct);
        oPalette.vSetSize(c.iCount);
        const int n = (int)c.oIndices.size();
        Image oSource(n, 1, 3, 0, 1.0), oPreview(n, 1, 3, 0, 1.0);
        for (int x = 0; x < n; x++)
        {
            const unsigned char *e = g_aDistinct[c.oIndices[x]];
            vPut(oSource, x, 0, e[0], e[1], e[2]);
        }
        BufferHolder oOut;
        oConvertToPaletteBitmap(&oSource, &oPalette, &oOut.m_oBuffer, nullptr, 0, 0.0, 1.0, &oPreview, 0);
        EXPECT_EQ(oOut.oBytes(), c.oExpected) << c.iCount << " colours";
        vExpectSamePixels(oSource, oPreview);
    }
}

TEST(PaletteBitmap, IndexBits)
{
    const int aiBits[17] = {0, 0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
    for (int n = 0; n <= 16; n++)
        EXPECT_EQ(iGetPaletteIndexBits(n), aiBits[n]) << n;
}

// A transparent pixel shows index 0 / byte 0 and its difference is measured and diffused.
TEST(Encoders, TransparentPixel)
{
    Palette oPalette(g_aDistinct);
    Image oOne(1, 1, 4, 0, 1.0), oPreview(1, 1, 3, 0, 1.0);
    vPut(oOne, 0, 0, 30, 60, 90, 0);
    BufferHolder oA, oB;
    const ConversionStats a = oConvertToPaletteBitmap(&oOne, &oPalette, &oA.m_oBuffer, nullptr, 0, 1.0, 1.0, &oPreview, 0);
    EXPECT_EQ(oA.oBytes(), Bytes{0x00});
    EXPECT_EQ(oPreview.uiGetPixel(0, 0), 0xFF000000u);
    vExpectSameStats(a, ConversionStats{30, 60, 90});
    const ConversionStats b = oConvertToScreen8(&oOne, &oB.m_oBuffer, nullptr, 0, &oPreview, 1.0, 3);
    EXPECT_EQ(oB.oBytes(), Bytes{0x00});
    vExpectSameStats(b, ConversionStats{30, 60, 90});

    // The next pixel, black, receives a third of (201, 201, 201): 67.
    Image oTwo(2, 1, 4, 0, 1.0);
    vPut(oTwo, 0, 0, 201, 201, 201, 0);
    vPut(oTwo, 1, 0, 0, 0, 0, 255);
    BufferHolder oC, oD;
    oConvertToPaletteBitmap(&oTwo, &oPalette, &oC.m_oBuffer, nullptr, 0, 1.0, 1.0, nullptr, 0);
    EXPECT_EQ(oC.oBytes(), Bytes{0x09});
    oConvertToScreen8(&oTwo, &oD.m_oBuffer, nullptr, 0, nullptr, 1.0, 0);
    EXPECT_EQ(oD.oBytes(), (Bytes{0x00, 0x49}));
}

TEST(Encoders, InterlaceRouting)
{
    // Line y is pure red of level y: Screen 8 byte y << 2.
    Image o8(2, 5, 3, 0, 1.0);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 2; x++)
            vPut(o8, x, y, (y * 255 + 3) / 7, 0, 0);
    // Line y of the 4-colour picture is index y throughout: one byte per line.
    Palette oPalette(g_aDistinct);
    oPalette.vSetSize(4);
    Image o4(4, 4, 3, 0, 1.0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            vPut(o4, x, y, g_aDistinct[y][0], g_aDistinct[y][1], g_aDistinct[y][2]);

    struct Case
    {
        bool bFirst, bSecond;
        Bytes o8First, o8Second, o4First, o4Second;
    };
    const Case aCases[] = {
        {true, false, {0, 0, 4, 4, 8, 8, 12, 12, 16, 16}, {}, {0x00, 0x55, 0xAA, 0xFF}, {}},
        {true, true, {0, 0, 8, 8, 16, 16}, {4, 4, 12, 12}, {0x00, 0xAA}, {0x55, 0xFF}},
        {false, true, {}, {4, 4, 12, 12}, {}, {0x55, 0xFF}},
    };
    for (const Case &c : aCases)
    {
        BufferHolder a, b, d, e;
        oConvertToScreen8(&o8, c.bFirst ? &a.m_oBuffer : nullptr, c.bSecond ? &b.m_oBuffer : nullptr, 0, nullptr, 0.8,
                          0);
        oConvertToPaletteBitmap(&o4, &oPalette, c.bFirst ? &d.m_oBuffer : nullptr, c.bSecond ? &e.m_oBuffer : nullptr,
                                0, 0.8, 1.0, nullptr, 0);
        EXPECT_EQ(a.oBytes(), c.o8First);
        EXPECT_EQ(b.oBytes(), c.o8Second);
        EXPECT_EQ(d.oBytes(), c.o4First);
        EXPECT_EQ(e.oBytes(), c.o4Second);
    }
}

// Each given buffer gets its own coder stream: LZW output is the raw bytes of that buffer compressed.
TEST(Encoders, CompressedInterlacedStreams)
{
    Image oSource(64, 24, 3, 0, 1.0);
    vPaintPhoto(oSource, 8);
    Palette oPalette(g_aDistinct);
    BufferHolder r1, r2, z1, z2, p1, p2, q1, q2;
    oConvertToScreen8(&oSource, &r1.m_oBuffer, &r2.m_oBuffer, 0, nullptr, 0.8, 0);
    oConvertToScreen8(&oSource, &z1.m_oBuffer, &z2.m_oBuffer, 2, nullptr, 0.8, 0);
    EXPECT_EQ(z1.oBytes(), oThroughCoder(r1.oBytes(), 2));
    EXPECT_EQ(z2.oBytes(), oThroughCoder(r2.oBytes(), 2));
    oConvertToPaletteBitmap(&oSource, &oPalette, &p1.m_oBuffer, &p2.m_oBuffer, 0, 0.8, 1.0, nullptr, 0);
    oConvertToPaletteBitmap(&oSource, &oPalette, &q1.m_oBuffer, &q2.m_oBuffer, 1, 0.8, 1.0, nullptr, 0);
    EXPECT_EQ(p1.oBytes().size(), 64u * 12 / 2);
    EXPECT_EQ(q1.oBytes(), oThroughCoder(p1.oBytes(), 1));
    EXPECT_EQ(q2.oBytes(), oThroughCoder(p2.oBytes(), 1));
}

class PaletteBitmapReference : public ::testing::TestWithParam<int>
{
};

// Remembered nearest indices change nothing: the same as searching every pixel.
TEST_P(PaletteBitmapReference, MatchesPerPixelSearch)
{
    const int iMethod = GetParam();
    Palette oPalette(g_aMSX1Palette);
    Image oSource(120, 50, 3, 0, 0.5521), oPreview(120, 50, 3, 0, 1.0), oExpectedPreview(120, 50, 3, 0, 1.0);
    vPaintPhoto(oSource, 13);
    oSource.vSetOrderedDithering(3, 0.1, 0.0, 1.0);
    BufferHolder oOut;
    const ConversionStats s =
        oConvertToPaletteBitmap(&oSource, &oPalette, &oOut.m_oBuffer, nullptr, 0, 0.8, 0.7, &oPreview, iMethod);
    std::vector<int> oIndices;
    const ConversionStats r =
        oReferencePaletteIndices(oSource, oPalette, oIndices, oExpectedPreview, 0.8, 0.7, iMethod);
    Bytes oExpected;
    for (size_t i = 0; i < oIndices.size(); i += 2)
        oExpected.push_back((unsigned char)(oIndices[i] << 4 | oIndices[i + 1]));
    EXPECT_EQ(oOut.oBytes(), oExpected);
    vExpectSamePixels(oPreview, oExpectedPreview);
    vExpectSameStats(s, r);
}

INSTANTIATE_TEST_SUITE_P(Methods, PaletteBitmapReference, ::testing::Values(0, 1, 2, 3, 4, 5, 6));

// The nearest entry by the rules: the smallest delta (pixel first, exponent 1), the lowest index among
// equal ones, entry 0 when none is below infinity.
int iReferenceNearest(const unsigned char *p, const unsigned char (*paEntries)[4], int iCount, int iMethod,
                      double dWeight)
{
    int iBest = 0;
    double dBest = HUGE_VAL;
    for (int e = 0; e < iCount; e++)
    {
        const double d = dColorDelta(p, paEntries[e], iMethod, 1.0, 255.0, dWeight);
        if (d < dBest)
        {
            dBest = d;
            iBest = e;
        }
    }
    return iBest;
}

struct NearestCase
{
    int iMethod;
    double dWeight;
    int iPalette; // 0 MSX1 (two blacks), 1 distinct, 2 levels two apart (exact ties between them), 3 MSX2
    int iCount;
};

class PaletteBitmapLiteral : public ::testing::TestWithParam<NearestCase>
{
};

// Without diffusion every pixel is a search of its own: each index written is the nearest entry by
// the rules, over tie-prone and random pixels, with transparent ones among them.
TEST_P(PaletteBitmapLiteral, EveryPixelAsTheRules)
{
    const NearestCase &c = GetParam();
    unsigned char aaEntries[16][4];
    for (int e = 0; e < 16; e++)
    {
        const unsigned char *puc = c.iPalette == 0   ? g_aMSX1Palette[e]
                                   : c.iPalette == 1 ? g_aDistinct[e]
                                   : c.iPalette == 3 ? g_aMSX2Palette[e]
                                                     : nullptr;
        const unsigned char aucTwoApart[4] = {(unsigned char)((e & 3) * 73), (unsigned char)((e >> 2) * 73),
                                              (unsigned char)(e * 17), 0};
        std::memcpy(aaEntries[e], puc != nullptr ? puc : aucTwoApart, 4);
    }
    Palette oPalette(aaEntries);
    oPalette.vSetSize(c.iCount);
    const std::vector<std::array<unsigned char, 4>> oPixels =
        oTieProneAndRandomPixels(c.iMethod == DELTA_CIEDE2000 ? 2000 : 6000, 3 + c.iMethod);
    const int n = (int)oPixels.size(), iWidth = 202, iHeight = (n + iWidth - 1) / iWidth;
    Image oSource(iWidth, iHeight, 4, 0, 1.0);
    for (int i = 0; i < n; i++)
        oSource.vSetPixel(i % iWidth, i / iWidth, oPixels[i].data());
    BufferHolder oOut;
    oConvertToPaletteBitmap(&oSource, &oPalette, &oOut.m_oBuffer, nullptr, 0, 0.0, c.dWeight, nullptr, c.iMethod);
    const Bytes o = oOut.oBytes();
    const int iBits = iGetPaletteIndexBits(c.iCount), iPerByte = 8 / iBits;
    ASSERT_EQ((int)o.size(), (iWidth * iHeight * iBits + 7) / 8);
    int iWrong = 0;
    for (int i = 0; i < n; i++)
    {
        const int iIndex = (o[i / iPerByte] >> (8 - iBits * (i % iPerByte + 1))) & ((1 << iBits) - 1);
        const int iExpected = oPixels[i][3] == 0
                                  ? 0
                                  : iReferenceNearest(oPixels[i].data(), oPalette.m_aColors, c.iCount, c.iMethod,
                                                      c.dWeight);
        if (iIndex != iExpected && ++iWrong < 5)
            ADD_FAILURE() << "pixel " << (int)oPixels[i][0] << "," << (int)oPixels[i][1] << ","
                          << (int)oPixels[i][2] << ": " << iIndex << " instead of " << iExpected;
    }
    EXPECT_EQ(iWrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteBitmapLiteral,
    ::testing::Values(NearestCase{0, 1.0, 0, 16}, NearestCase{0, 1.0, 2, 16}, NearestCase{1, 1.0, 1, 16},
                      NearestCase{2, 1.0, 0, 16}, NearestCase{2, 1.0, 2, 4}, NearestCase{3, 1.0, 0, 16},
                      NearestCase{3, 1.0, 2, 16}, NearestCase{3, 1.0, 3, 16}, NearestCase{3, 1.0, 1, 4},
                      NearestCase{4, 0.0, 2, 16}, NearestCase{4, 2.5, 0, 16}, NearestCase{4, 0.7, 3, 4},
                      NearestCase{5, 1.0, 3, 16}, NearestCase{5, 1.0, 2, 16}, NearestCase{6, 1.0, 2, 16},
                      NearestCase{3, 1.0, 1, 2}, NearestCase{3, 1.0, 1, 3}, NearestCase{3, 1.0, 3, 11}));

TEST(Encoders, WithoutBuffersSamePreviewAndStats)
{
    Palette oPalette(g_aMSX1Palette);
    Image oSource(80, 30, 3, 0, 53.0 / 48.0), oA(80, 30, 3, 0, 1.0), oB(80, 30, 3, 0, 1.0);
    vPaintPhoto(oSource, 17);
    for (int iMethod : {0, 3})
    {
        BufferHolder b1, b2, b3;
        ConversionStats a = oConvertToPaletteBitmap(&oSource, &oPalette, &b1.m_oBuffer, &b2.m_oBuffer, 0, 0.8, 1.0,
                                                    &oA, iMethod);
        ConversionStats b = oConvertToPaletteBitmap(&oSource, &oPalette, nullptr, nullptr, 0, 0.8, 1.0, &oB, iMethod);
        vExpectSamePixels(oA, oB);
        vExpectSameStats(a, b);
        a = oConvertToScreen8(&oSource, &b3.m_oBuffer, nullptr, 0, &oA, 0.8, iMethod);
        b = oConvertToScreen8(&oSource, nullptr, nullptr, 0, &oB, 0.8, iMethod);
        vExpectSamePixels(oA, oB);
        vExpectSameStats(a, b);
        vExpectSameStats(a, oConvertToScreen8(&oSource, nullptr, nullptr, 0, nullptr, 0.8, iMethod));
    }
}

TEST(Encoders, NoDiffusionErrorIsTheRenderingsRms)
{
    Palette oPalette(g_aMSX1Palette);
    Image oSource(50, 30, 3, 0, 1.0), oPreview(50, 30, 3, 0, 1.0);
    vPaintPhoto(oSource, 19);
    ConversionStats s = oConvertToPaletteBitmap(&oSource, &oPalette, nullptr, nullptr, 0, 0.0, 1.0, &oPreview, 0);
    ConversionStats r = oRms(oSource, oPreview);
    EXPECT_NEAR(s.m_dErrorR, r.m_dErrorR, 1e-9);
    EXPECT_NEAR(s.m_dErrorG, r.m_dErrorG, 1e-9);
    EXPECT_NEAR(s.m_dErrorB, r.m_dErrorB, 1e-9);
    EXPECT_GT(s.m_dErrorG, 1.0);
    s = oConvertToScreen8(&oSource, nullptr, nullptr, 0, &oPreview, 0.0, 5);
    r = oRms(oSource, oPreview);
    EXPECT_NEAR(s.m_dErrorR, r.m_dErrorR, 1e-9);
    EXPECT_NEAR(s.m_dErrorG, r.m_dErrorG, 1e-9);
    EXPECT_NEAR(s.m_dErrorB, r.m_dErrorB, 1e-9);
    EXPECT_GT(s.m_dErrorB, 1.0);
}

// What the MSX shows for the bytes written is the preview: the streams loaded at their VRAM addresses
// (an interlaced picture's odd lines on the second page, or all lines in display order) and decoded.
TEST(Encoders, DecodedBytesShowThePreview)
{
    struct Case
    {
        int iScreen, iWidth, iHeight, iColours, iMethod;
        double dFactor;
        bool bSplit;
    } aCases[] = {
        {5, 256, 424, 16, 3, 0.8, true}, {6, 512, 212, 4, 4, 1.0, false}, {7, 512, 424, 16, 0, 0.8, true},
        {8, 256, 424, 0, 5, 0.8, true},  {8, 256, 424, 0, 0, 1.0, false}, {8, 256, 212, 0, 2, 0.0, false},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE("screen " + std::to_string(c.iScreen) + " method " + std::to_string(c.iMethod));
        const bool bInterlaced = c.iHeight == 424;
        Image oSource(c.iWidth, c.iHeight, 3, 0, 53.0 / 48.0), oPreview(c.iWidth, c.iHeight, 3, 0, 1.0);
        vPaintPhoto(oSource, 31);
        Palette oPalette(g_aDistinct);
        BufferHolder oFirst, oSecond;
        ByteBuffer *pSecond = c.bSplit ? &oSecond.m_oBuffer : nullptr;
        if (c.iScreen == 8)
            oConvertToScreen8(&oSource, &oFirst.m_oBuffer, pSecond, 0, &oPreview, c.dFactor, c.iMethod);
        else
        {
            oPalette.vSetSize(c.iColours);
            oConvertToPaletteBitmap(&oSource, &oPalette, &oFirst.m_oBuffer, pSecond, 0, c.dFactor, 0.6, &oPreview,
                                    c.iMethod);
        }
        const int iBytesPerLine = c.iScreen == 5 || c.iScreen == 6 ? 128 : 256;
        const Bytes a = oFirst.oBytes(), b = oSecond.oBytes();
        ASSERT_EQ((int)(a.size() + b.size()), c.iHeight * iBytesPerLine);
        VramImage oVram;
        std::memcpy(oVram.m_pPalette, oPalette.m_aColors, 64);
        std::memcpy(oVram.m_pVram, a.data(), a.size());
        if (c.bSplit)
            std::memcpy(oVram.m_pVram + (iBytesPerLine == 128 ? 0x8000 : 0x10000), b.data(), b.size());
        std::unique_ptr<Image> pShown(c.iScreen == 5   ? oVram.poDecodeScreen5(bInterlaced, c.bSplit)
                                      : c.iScreen == 6 ? oVram.poDecodeScreen6(bInterlaced, c.bSplit)
                                      : c.iScreen == 7 ? oVram.poDecodeScreen7(bInterlaced, c.bSplit)
                                                       : oVram.poDecodeScreen8(bInterlaced, c.bSplit));
        ASSERT_EQ(pShown->m_iWidth, c.iWidth);
        ASSERT_EQ(pShown->m_iHeight, c.iHeight);
        vExpectSamePixels(*pShown, oPreview);
    }
}
