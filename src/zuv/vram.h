#ifndef ZUV_VRAM_H
#define ZUV_VRAM_H

#include <cstdint>
#include <cstdio>

class Image;
class Palette;

// Size of the modelled video memory: addresses 0x00000 to 0x1FFFF.
constexpr int g_iVramSize = 0x20000;

// The 16 VDP palette words of the MSX2 start-up palette, little-endian.
extern const unsigned char g_aDefaultVDPPalette[32];

// Chroma filter taps in 16.16 fixed point: [method][pixel in group][group g-3 .. g+3].
extern const int32_t g_aYJKInterpolationTaps[4][4][7];

// MSX video memory with 16 palette colours, into which the screen-dump and container readers load a file
// before one of the decoders turns it into a picture (texel size 3, caller deletes).
class VramImage
{
public:
    unsigned char *m_pPalette; // 16 entries of R, G, B, x
    unsigned char *m_pVram;    // g_iVramSize bytes

    // VRAM as vReset leaves it; every palette entry black (0, 0, 0, 0) until a palette is read.
    VramImage();
    ~VramImage();
    VramImage(const VramImage &) = delete;
    VramImage &operator=(const VramImage &) = delete;

    // Clears the VRAM and stores the default palette words at 0x7680 and 0xFA80.
    void vReset();
    // Reads iCount (at most 16) little-endian VDP words into palette entries 0..iCount-1; a word the file
    // ends before reads as 0. With a Palette, also copies the entries into it, then sets its count to
    // iCount and sizes it to 16.
    void vReadPalette(FILE *pFile, int iCount, Palette *pPalette);
    // The same with the words taken from VRAM at iAddress, iAddress + 2, ...
    void vReadPaletteFromVram(int iAddress, int iCount, Palette *pPalette);
    // VRAM byte of picture byte iIndex = line * bytes per line + column. iBytesPerLine 128 or 256: even
    // lines in the first page, odd lines in the second (0x08000 or 0x10000); otherwise address iIndex.
    unsigned char ucGetVramByte(int iIndex, int iBytesPerLine) const;

    Image *poDecodeScreen2();
    Image *poDecodeScreen3();
    Image *poDecodeScreen5(bool bInterlaced, bool bSplitPages);
    Image *poDecodeScreen6(bool bInterlaced, bool bSplitPages);
    Image *poDecodeScreen7(bool bInterlaced, bool bSplitPages);
    Image *poDecodeScreen8(bool bInterlaced, bool bSplitPages);
    // iInterpolation: the YJK2RGBInterpolation setting (0 None, 1 Linear, 2 Lanczos2, 3 Lanczos3; any other
    // value decodes without a filter).
    Image *poDecodeScreen10(bool bInterlaced, int iInterpolation, bool bSplitPages);
    Image *poDecodeScreen12(bool bInterlaced, int iInterpolation, bool bSplitPages);

    // Colours (R, G, B; the fourth byte of each is not written) of the four pixels of group iGroup (0..63)
    // of the 256-byte line pucLine, its chroma filtered over the neighbouring groups with method 1..3.
    static void vInterpolateYJKGroup(const unsigned char *pucLine, int iGroup, unsigned char (*paColors)[4],
                                     int iMethod);

private:
    void vWordsToPalette(const unsigned char *pucWords, int iCount, Palette *pPalette);
    Image *poDecodeNibbles(int iWidth, bool bInterlaced, bool bSplitPages, int iBytesPerLine);
    Image *poDecodeYJK(bool bInterlaced, int iInterpolation, bool bSplitPages, bool bAttributes);
};

#endif
