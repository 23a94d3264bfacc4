// How many palette entries the MSX1 encoders look at: Screen 2 all 16 whatever the palette's colour
// count says, Screen 3 only the first m_iColorCount.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zuv/bitstream.h"
#include "zuv/encode_screen2.h"
#include "zuv/image.h"
#include "zuv/palette.h"

namespace
{

// Sixteen different colours, none of them twice.
const unsigned char g_aColors[16][4] = {
    {0, 0, 0, 0},       {255, 255, 255, 0}, {219, 36, 73, 0},  {36, 182, 109, 0}, {73, 73, 219, 0},   {255, 219, 0, 0},
    {146, 0, 182, 0},   {0, 219, 219, 0},   {182, 109, 36, 0}, {109, 109, 109, 0}, {36, 36, 36, 0},   {219, 182, 146, 0},
    {0, 109, 0, 0},     {255, 73, 255, 0},  {146, 219, 36, 0}, {73, 146, 255, 0},
};

const int g_aiCounts[] = {0, 1, 2, 5, 15, 16};

Palette oPaletteWithCount(int iCount)
{
    Palette o(g_aColors);
    o.m_iColorCount = iCount; // the entries stay as they are
    return o;
}

// Block colour of the Screen 2 block bx (0..31) of line y, and of the Screen 3 block (x, y).
int iScreen2Color(int bx, int y)
{
    return (bx + y) % 16;
}
int iScreen3Color(int x, int y)
{
    return (x * 3 + y) % 16;
}

Image *poPicture(int iWidth, int iHeight, bool bScreen2)
{
    Image *pImage = new Image(iWidth, iHeight, 3, 0, 1.0);
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
            pImage->vSetPixel(x, y, g_aColors[bScreen2 ? iScreen2Color(x / 8, y) : iScreen3Color(x, y)]);
    return pImage;
}

// Nearest of the first iCount colours by the RGB distance, the lowest index among equals; 0 for none.
int iNearestOf(int c, int iCount)
{
    int iBest = 0;
    long lBest = -1;
    for (int i = 0; i < iCount; i++)
    {
        long l = 0;
        for (int k = 0; k < 3; k++)
        {
            const long d = (long)g_aColors[c][k] - g_aColors[i][k];
            l += d * d;
        }
        if (lBest < 0 || l < lBest)
        {
            lBest = l;
            iBest = i;
        }
    }
    return iBest;
}

} // namespace

// A block of entry c alone: every pair holding c sums to 0 and the last of them wins, (c, 15), or
// (14, 15) for c = 15. That needs entries beyond the count.
TEST(PaletteCount, Screen2ChoosesAmongAllSixteenEntries)
{
    Image *pSource = poPicture(256, 192, true);
    for (int iCount : g_aiCounts)
    {
        SCOPED_TRACE("colour count " + std::to_string(iCount));
        Palette oPalette = oPaletteWithCount(iCount);
        ByteBuffer oBuffer;
        Image oPreview(256, 192, 3, 0, 1.0);
        oConvertToScreen2(pSource, &oPalette, &oBuffer, 0, &oPreview, 0.0, 1.0, 1.0, false, 0);
        ASSERT_EQ(oBuffer.m_iLength, 12288);
        int iWrong = 0;
        for (int y = 0; y < 192; y++)
            for (int bx = 0; bx < 32; bx++)
            {
                const int c = iScreen2Color(bx, y);
                const int iAt = (y / 64) * 2048 + ((y / 8) % 8) * 256 + bx * 8 + y % 8;
                const int iColors = c < 15 ? c * 16 + 15 : 0xEF, iPattern = c < 15 ? 0xFF : 0x00;
                iWrong += oBuffer.m_pData[iAt] != iPattern || oBuffer.m_pData[6144 + iAt] != iColors;
                iWrong += (oPreview.uiGetPixel(bx * 8 + 3, y) & 0xFFFFFF) != (pSource->uiGetPixel(bx * 8 + 3, y) & 0xFFFFFF);
            }
        EXPECT_EQ(iWrong, 0);
        oBuffer.vResize(0);
    }
    delete pSource;
}

TEST(PaletteCount, Screen3ChoosesAmongTheCountedEntries)
{
    Image *pSource = poPicture(64, 48, false);
    for (int iCount : g_aiCounts)
    {
        SCOPED_TRACE("colour count " + std::to_string(iCount));
        Palette oPalette = oPaletteWithCount(iCount);
        ByteBuffer oBuffer;
        oConvertToScreen3(pSource, &oPalette, &oBuffer, 0, nullptr, 0.0, 1.0, 0);
        ASSERT_EQ(oBuffer.m_iLength, 1536);
        int iWrong = 0;
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++)
            {
                const int b = oBuffer.m_pData[(y / 8) * 256 + (y % 8) + (x / 2) * 8];
                iWrong += ((x & 1) ? (b & 15) : (b >> 4)) != iNearestOf(iScreen3Color(x, y), iCount);
            }
        EXPECT_EQ(iWrong, 0);
        oBuffer.vResize(0);
    }
    delete pSource;
}
