/*
 * Models MSX video memory with a 16-entry palette and decodes it into RGB pictures, one decoder
 * per screen mode. Readers fill m_pVram and call vReadPalette or vReadPaletteFromVram, which turn
 * 3-bit VDP levels into 8-bit entries of m_pPalette. The decoders read bytes either at their plain
 * address or through ucGetVramByte's split-page layout. They map each pixel through m_pPalette,
 * through direct colour levels (screen 8), or from YJK luma and chroma (screens 10 and 12).
 * Palette-indexed pixels decoded before any palette read are black. Each decoder returns a new
 * Image that the caller deletes.
 */
#include "zuv/vram.h"

#include "zuv/image.h"
#include "zuv/palette.h"

#include <cassert>
#include <cstring>

// G<<8 | R<<4 | B, little-endian.
const unsigned char g_aDefaultVDPPalette[32] = {
    0x00, 0x00, 0x00, 0x00, 0x11, 0x06, 0x33, 0x07, 0x17, 0x01, 0x27, 0x03, 0x51, 0x01, 0x27, 0x06,
    0x71, 0x01, 0x73, 0x03, 0x61, 0x06, 0x64, 0x06, 0x11, 0x04, 0x65, 0x02, 0x55, 0x05, 0x77, 0x07,
};

// Tap k weighs the chroma of group g - 3 + k. The Lanczos rows are not normalised: the filter divides by
// the sum of the taps it uses.
const int32_t g_aYJKInterpolationTaps[4][4][7] = {
    {
        {0, 0, 0, 65536, 0, 0, 0},
        {0, 0, 0, 65536, 0, 0, 0},
        {0, 0, 0, 65536, 0, 0, 0},
        {0, 0, 0, 65536, 0, 0, 0},
    },
    {
        {0, 0, 24576, 40960, 0, 0, 0},
        {0, 0, 8192, 57344, 0, 0, 0},
        {0, 0, 0, 57344, 8192, 0, 0},
        {0, 0, 0, 40960, 24576, 0, 0},
    },
    {
        {0, -2581, 26116, 48473, -5396, 0, 0},
        {0, -282, 6510, 63455, -3938, 0, 0},
        {0, 0, -3938, 63455, 6510, -282, 0},
        {0, 0, -5396, 48473, 26116, -2581, 0},
    },
    {
        {1022, -6910, 28682, 50083, -9651, 1986, 0},
        {120, -2003, 7899, 63682, -5565, 1339, 0},
        {0, 1339, -5565, 63682, 7899, -2003, 120},
        {0, 1986, -9651, 50083, 28682, -6910, 1022},
    },
};

namespace
{

const int g_iScreenLines = 212;
const int g_iPaletteEntries = 16;

// Scales a 3-bit level 0..7 to 0..255, rounded. Example: 3 gives (765 + 3) / 7 = 109, and 7 gives
// 255.
inline unsigned char ucLevelToEight(int v)
{
    return (unsigned char)((v * 255 + 3) / 7);
}

inline int iClamp31(int v)
{
    return v < 0 ? 0 : (v > 31 ? 31 : v);
}

// Clamps to 0..31, then scales to 0..255 rounded. Example: 16 gives (4080 + 15) / 31 = 132.
inline unsigned char ucFiveToEight(int c)
{
    return (unsigned char)((iClamp31(c) * 255 + 15) / 31);
}

// Reads a 6-bit two's-complement value. Example: 40 becomes -24.
inline int iSignExtend6(int v)
{
    return (v & 32) ? v - 64 : v;
}

// K takes its low three bits from byte 0 and its high three from byte 1; J does the same from
// bytes 2 and 3, as vPack in yjk.cpp writes them.
inline int iGroupK(const unsigned char *pucGroup)
{
    return iSignExtend6((pucGroup[0] & 7) | (pucGroup[1] & 7) << 3);
}

inline int iGroupJ(const unsigned char *pucGroup)
{
    return iSignExtend6((pucGroup[2] & 7) | (pucGroup[3] & 7) << 3);
}

// Picture of a bitmap mode: 212 lines, or 424 interlaced with pixels twice as wide relative to their height.
Image *poNewBitmapPicture(int iWidth, bool bInterlaced)
{
    // A 512-wide picture halves the pixel aspect and interlace doubles it. Example: 512 wide and
    // interlaced gives 1.0.
    const double dAspect = (iWidth == 512 ? 0.5 : 1.0) * (bInterlaced ? 2.0 : 1.0);
    return new Image(iWidth, bInterlaced ? 2 * g_iScreenLines : g_iScreenLines, 3, 0, dAspect);
}

void vClampCount(int &riCount)
{
    // Clamped after the assert as well, so builds without asserts still stay inside the 16-entry
    // buffers.
    assert(riCount >= 0 && riCount <= g_iPaletteEntries && "VramImage: palette word count outside 0..16");
    riCount = riCount < 0 ? 0 : (riCount > g_iPaletteEntries ? g_iPaletteEntries : riCount);
}

} // namespace

// Four bytes per entry: R, G, B and a fourth byte, which only the constructor's memset writes.
VramImage::VramImage() : m_pPalette(new unsigned char[g_iPaletteEntries * 4]), m_pVram(new unsigned char[g_iVramSize])
{
    vReset();
    // Pictures decoded before (or without) a palette read show black, never stale heap bytes.
    std::memset(m_pPalette, 0, g_iPaletteEntries * 4);
}

VramImage::~VramImage()
{
    delete[] m_pPalette;
    delete[] m_pVram;
}

void VramImage::vReset()
{
    std::memset(m_pVram, 0, g_iVramSize);
    // The default palette words go to both tables the readers may take a palette from.
    std::memcpy(m_pVram + 0x7680, g_aDefaultVDPPalette, sizeof(g_aDefaultVDPPalette));
    std::memcpy(m_pVram + 0xFA80, g_aDefaultVDPPalette, sizeof(g_aDefaultVDPPalette));
}

void VramImage::vWordsToPalette(const unsigned char *pucWords, int iCount, Palette *pPalette)
{
    for (int i = 0; i < iCount; i++)
    {
        // Each word is little-endian, with red in bits 4-6, green in bits 8-10 and blue in bits
        // 0-2. Entries from iCount on keep their earlier values.
        const int w = pucWords[2 * i] | pucWords[2 * i + 1] << 8;
        unsigned char *pucEntry = m_pPalette + 4 * i;
        pucEntry[0] = ucLevelToEight((w >> 4) & 7);
        pucEntry[1] = ucLevelToEight((w >> 8) & 7);
        pucEntry[2] = ucLevelToEight(w & 7);
    }
    // m_pPalette is always updated; copying into a Palette object is optional.
    if (pPalette == nullptr)
        return;
    for (int i = 0; i < iCount; i++)
        std::memcpy(pPalette->m_aColors[i], m_pPalette + 4 * i, 4);
    pPalette->m_iColorCount = iCount;
    pPalette->vSetSize(16);
}

void VramImage::vReadPalette(FILE *pFile, int iCount, Palette *pPalette)
{
    assert(pFile != nullptr && "VramImage::vReadPalette: no file");
    vClampCount(iCount);
    // Zero-filled, so the words a short read leaves out decode as black.
    unsigned char aWords[2 * g_iPaletteEntries] = {};
    const size_t uiRead = pFile != nullptr ? std::fread(aWords, 1, 2 * iCount, pFile) : 0;
    // An odd byte count leaves half a word, which is cleared. Example: with 5 bytes read, word 2
    // loses its low byte and decodes as 0.
    if (uiRead & 1)
        aWords[uiRead - 1] = 0; // a word cut by the end of the file counts as missing
    vWordsToPalette(aWords, iCount, pPalette);
}

void VramImage::vReadPaletteFromVram(int iAddress, int iCount, Palette *pPalette)
{
    vClampCount(iCount);
    // A bad address asserts, and each byte outside VRAM still reads as 0.
    assert(iAddress >= 0 && iAddress + 2 * iCount <= g_iVramSize && "VramImage: palette address outside VRAM");
    unsigned char aWords[2 * g_iPaletteEntries] = {};
    for (int i = 0; i < 2 * iCount; i++)
    {
        const int iByte = iAddress + i;
        aWords[i] = (iByte >= 0 && iByte < g_iVramSize) ? m_pVram[iByte] : 0;
    }
    vWordsToPalette(aWords, iCount, pPalette);
}

unsigned char VramImage::ucGetVramByte(int iIndex, int iBytesPerLine) const
{
    int iAddress = iIndex;
    if (iIndex >= 0 && (iBytesPerLine == 128 || iBytesPerLine == 256))
    {
        const int iLine = iIndex / iBytesPerLine;
        const int iPage = (iLine & 1) ? (iBytesPerLine == 128 ? 0x08000 : 0x10000) : 0;
        iAddress = iPage + (iLine >> 1) * iBytesPerLine + iIndex % iBytesPerLine;
    }
    // Any other iBytesPerLine, such as the 0 that decoders pass without split pages, uses iIndex
    // as the address.
    assert(iAddress >= 0 && iAddress < g_iVramSize && "VramImage::ucGetVramByte: address outside VRAM");
    return (iAddress >= 0 && iAddress < g_iVramSize) ? m_pVram[iAddress] : 0;
}

Image *VramImage::poDecodeScreen2()
{
    Image *pImage = new Image(256, 192, 3, 0, 1.0);
    for (int y = 0; y < 192; y++)
    {
        // The 192 lines form three thirds, each with 2048 bytes of patterns. The name table at
        // 0x1800 picks a pattern for each of 32 columns per 8-line row. The colour table at 0x2000
        // has the same layout, and a set pattern bit takes its high nibble.
        const int iRow = (y >> 6) * 2048 + (y & 7);
        for (int c = 0; c < 32; c++)
        {
            const int n = m_pVram[0x1800 + (y >> 3) * 32 + c];
            const int iPattern = m_pVram[iRow + n * 8];
            const int iColors = m_pVram[0x2000 + iRow + n * 8];
            for (int k = 0; k < 8; k++)
            {
                const int iEntry = ((iPattern >> (7 - k)) & 1) ? iColors >> 4 : iColors & 15;
                pImage->vSetPixel(c * 8 + k, y, m_pPalette + 4 * iEntry);
            }
        }
    }
    return pImage;
}

Image *VramImage::poDecodeScreen3()
{
    Image *pImage = new Image(64, 48, 3, 0, 1.0);
    for (int y = 0; y < 48; y++)
    {
        for (int x = 0; x < 64; x++)
        {
            // Each byte holds two horizontally adjacent blocks, the left one in the high nibble.
            // Each band of 8 lines takes 256 bytes.
            const int b = m_pVram[(y >> 3) * 256 + (x >> 1) * 8 + (y & 7)];
            pImage->vSetPixel(x, y, m_pPalette + 4 * ((x & 1) ? b & 15 : b >> 4));
        }
    }
    return pImage;
}

Image *VramImage::poDecodeNibbles(int iWidth, bool bInterlaced, bool bSplitPages, int iBytesPerLine)
{
    Image *pImage = poNewBitmapPicture(iWidth, bInterlaced);
    // Layout 0 makes ucGetVramByte read the linear address.
    const int iLayout = bSplitPages ? iBytesPerLine : 0;
    const int iHeight = bInterlaced ? 2 * g_iScreenLines : g_iScreenLines;
    for (int y = 0; y < iHeight; y++)
    {
        for (int c = 0; c < iBytesPerLine; c++)
        {
            // The high nibble is the left pixel.
            const int b = ucGetVramByte(y * iBytesPerLine + c, iLayout);
            pImage->vSetPixel(2 * c, y, m_pPalette + 4 * (b >> 4));
            pImage->vSetPixel(2 * c + 1, y, m_pPalette + 4 * (b & 15));
        }
    }
    return pImage;
}

Image *VramImage::poDecodeScreen5(bool bInterlaced, bool bSplitPages)
{
    return poDecodeNibbles(256, bInterlaced, bSplitPages, 128);
}

Image *VramImage::poDecodeScreen6(bool bInterlaced, bool bSplitPages)
{
    Image *pImage = poNewBitmapPicture(512, bInterlaced);
    const int iLayout = bSplitPages ? 128 : 0;
    const int iHeight = bInterlaced ? 2 * g_iScreenLines : g_iScreenLines;
    for (int y = 0; y < iHeight; y++)
    {
        for (int c = 0; c < 128; c++)
        {
            const int b = ucGetVramByte(y * 128 + c, iLayout);
            // Four 2-bit pixels per byte, the leftmost in the top bits, so only palette entries
            // 0-3 appear.
            for (int k = 0; k < 4; k++)
                pImage->vSetPixel(4 * c + k, y, m_pPalette + 4 * ((b >> (6 - 2 * k)) & 3));
        }
    }
    return pImage;
}

Image *VramImage::poDecodeScreen7(bool bInterlaced, bool bSplitPages)
{
    return poDecodeNibbles(512, bInterlaced, bSplitPages, 256);
}

Image *VramImage::poDecodeScreen8(bool bInterlaced, bool bSplitPages)
{
    static const unsigned char s_aBlue[4] = {0, 73, 146, 255};
    Image *pImage = poNewBitmapPicture(256, bInterlaced);
    const int iLayout = bSplitPages ? 256 : 0;
    const int iHeight = bInterlaced ? 2 * g_iScreenLines : g_iScreenLines;
    for (int y = 0; y < iHeight; y++)
    {
        for (int x = 0; x < 256; x++)
        {
            const int b = ucGetVramByte(y * 256 + x, iLayout);
            // The byte holds green in bits 5-7, red in bits 2-4 and two blue bits, which s_aBlue
            // spreads over 0..255. Example: 0xFF gives white.
            const unsigned char aColor[4] = {ucLevelToEight((b >> 2) & 7), ucLevelToEight(b >> 5), s_aBlue[b & 3],
                                             255};
            pImage->vSetPixel(x, y, aColor);
        }
    }
    return pImage;
}

void VramImage::vInterpolateYJKGroup(const unsigned char *pucLine, int iGroup, unsigned char (*paColors)[4],
                                     int iMethod)
{
    // Without asserts, any method outside 0..3 uses table 0, which keeps each group's own chroma.
    assert(iMethod >= 1 && iMethod <= 3 && "VramImage::vInterpolateYJKGroup: unknown filter");
    assert(iGroup >= 0 && iGroup < 64 && "VramImage::vInterpolateYJKGroup: group outside the line");
    if (iMethod < 0 || iMethod > 3)
        iMethod = 0;
    iGroup &= 63;
    const int32_t(*paTaps)[7] = g_aYJKInterpolationTaps[iMethod];
    // Groups beyond the line's ends are left out, and E sums only the taps used, which
    // renormalises the filter. Example: group 0, pixel 0, method 1 uses just 40960, so only its
    // own chroma counts.
    const int iFirst = iGroup - 3 < 0 ? 0 : iGroup - 3;
    const int iLast = iGroup + 3 > 63 ? 63 : iGroup + 3;
    // The neighbours' chroma once for the four pixels.
    int32_t aiJ[7], aiK[7];
    // Slots outside iFirst..iLast are never filled and never read.
    for (int g = iFirst; g <= iLast; g++)
    {
        aiJ[g - iGroup + 3] = iGroupJ(pucLine + 4 * g);
        aiK[g - iGroup + 3] = iGroupK(pucLine + 4 * g);
    }
    for (int i = 0; i < 4; i++)
    {
        int32_t E = 0, SJ = 0, SK = 0;
        for (int n = iFirst - iGroup + 3; n <= iLast - iGroup + 3; n++)
        {
            const int32_t t = paTaps[i][n];
            E += t;
            SJ += t * aiJ[n];
            SK += t * aiK[n];
        }
        assert(E > 0);
        // D is Y scaled by E, so adding the tap-weighted chroma and dividing by E with E/2
        // rounding gives Y + J and Y + K. Blue uses (5Y - 2J - K + 2) / 4 on the same scale.
        const int32_t D = (pucLine[4 * iGroup + i] >> 3) * E;
        paColors[i][0] = ucFiveToEight((D + SJ + E / 2) / E);
        paColors[i][1] = ucFiveToEight((D + SK + E / 2) / E);
        paColors[i][2] = ucFiveToEight(((5 * D - 2 * SJ - SK + 2) / 4 + E / 2) / E);
    }
}

Image *VramImage::poDecodeYJK(bool bInterlaced, int iInterpolation, bool bSplitPages, bool bAttributes)
{
    Image *pImage = poNewBitmapPicture(256, bInterlaced);
    // Methods 1..3 filter; 0 and any other value give each group's four pixels the group's own J
    // and K.
    const bool bFilter = iInterpolation >= 1 && iInterpolation <= 3;
    const int iLayout = bSplitPages ? 256 : 0;
    const int iHeight = bInterlaced ? 2 * g_iScreenLines : g_iScreenLines;
    // The whole line is read first, because the filter reads the neighbouring groups' chroma.
    unsigned char aLine[256];
    for (int y = 0; y < iHeight; y++)
    {
        for (int x = 0; x < 256; x++)
            aLine[x] = ucGetVramByte(y * 256 + x, iLayout);
        for (int g = 0; g < 64; g++)
        {
            const unsigned char *pucGroup = aLine + 4 * g;
            unsigned char aColors[4][4];
            if (bFilter)
            {
                vInterpolateYJKGroup(aLine, g, aColors, iInterpolation);
            }
            else
            {
                // Example: Y 16, J 4, K -2 gives R 20, G 14 and B (80 - 8 + 2 + 2) / 4 = 19,
                // before scaling to 8 bits.
                const int J = iGroupJ(pucGroup), K = iGroupK(pucGroup);
                for (int i = 0; i < 4; i++)
                {
                    const int Y = pucGroup[i] >> 3;
                    aColors[i][0] = ucFiveToEight(Y + J);
                    aColors[i][1] = ucFiveToEight(Y + K);
                    aColors[i][2] = ucFiveToEight((5 * Y - 2 * J - K + 2) / 4);
                }
            }
            for (int i = 0; i < 4; i++)
            {
                aColors[i][3] = 255;
                const unsigned char *pucColor = aColors[i];
                // For screen 10, a byte with bit 3 set shows palette entry byte >> 4 instead of
                // its YJK colour.
                if (bAttributes && (pucGroup[i] & 8))
                    pucColor = m_pPalette + 4 * (pucGroup[i] >> 4);
                pImage->vSetPixel(4 * g + i, y, pucColor);
            }
        }
    }
    return pImage;
}

Image *VramImage::poDecodeScreen10(bool bInterlaced, int iInterpolation, bool bSplitPages)
{
    return poDecodeYJK(bInterlaced, iInterpolation, bSplitPages, true);
}

Image *VramImage::poDecodeScreen12(bool bInterlaced, int iInterpolation, bool bSplitPages)
{
    return poDecodeYJK(bInterlaced, iInterpolation, bSplitPages, false);
}
