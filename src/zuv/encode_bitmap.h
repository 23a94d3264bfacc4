#ifndef ZUV_ENCODE_BITMAP_H
#define ZUV_ENCODE_BITMAP_H

#include <cstdint>

#include "zuv/ciede2000bound.h"
#include "zuv/colordelta.h"
#include "zuv/stats.h"

class Image;
class Palette;
struct ByteBuffer;

// Palette bitmap modes (Screen 5, 6, 7 and the resource palette mode): each pixel becomes the index of
// its nearest palette entry, packed MSB first in as many bits as the largest index needs. With a second
// buffer the odd lines go there (interlace). With no buffer at all the call only renders and measures.
ConversionStats oConvertToPaletteBitmap(Image *pSource, Palette *pPalette, ByteBuffer *pFirst,
                                        ByteBuffer *pSecond, int iCompressionMode, double dDiffusionFactor,
                                        double dBrightnessWeight, Image *pPreview, int iDeltaMethod);

// Screen 8: one GGGRRRBB byte per pixel; the delta methods other than RGB and Tuk9918 refine the
// per-channel quantisation by a local search over displayable colours.
ConversionStats oConvertToScreen8(Image *pSource, ByteBuffer *pFirst, ByteBuffer *pSecond, int iCompressionMode,
                                  Image *pPreview, double dDiffusionFactor, int iDeltaMethod);

// The candidates of red level iRed (bit 4 * green + blue) among which the Screen 8 search looks for
// that row's nearest displayable colour to the pixel (R, G, B) first; 0 for the measures that have no
// such lists (all but XYZ, LAB and Oklab). The row's nearest is always among them.
uint32_t uiScreen8RowCandidates(const unsigned char *pucPixel, int iRed, int iDeltaMethod);

// The Screen 8 byte of the pixel (R, G, B) by the search of a measure that searches (XYZ, LAB, CIEDE2000,
// Oklab; any other number is measured like RGB; the conversion does not search with RGB or Tuk9918), which
// the built-in tables (screen8table.h) hold for nearly every colour.
int iScreen8SearchByte(const unsigned char *pucPixel, int iDeltaMethod);

// Tests: false has the Screen 8 conversions started from then on search every colour, as where no table
// holds together (the bytes found are kept as ever); true, the start, restores the tables.
void vUseScreen8Tables(bool bUse);

// The palette's nearest entry as iGetNearest finds it: the smallest delta, the lowest index among equal
// ones, entry 0 when nothing is below infinity. The entries' coordinates are computed once and each
// pixel's once. With CIEDE2000 the entry nearest by plain L*a*b* distance is measured first, and the
// others only when their bounds allow them to win; comparisons are decided by bounds where they can.
// Exponent 1: the search for encoders that measure plain deltas.
class PaletteNearest
{
public:
    PaletteNearest(const Palette &rPalette, int iDeltaMethod, double dBrightnessWeight);
    int iFind(const unsigned char *pucPixel);

private:
    int iFindCiede2000(const DeltaCoordinates &rPixel);

    int m_iDeltaMethod;
    double m_dBrightnessWeight;
    const Ciede2000BoundTables &m_rTables;
    int m_iCount;
    DeltaCoordinates m_aEntries[16];
    Ciede2000Colour m_aColours[16];
    double m_aadLab[3][16]; // the entries' L*, a*, b* by column (0 beyond the count)
};

// Bits per stored palette index: enough for every index below iColorCount (0 for one colour).
int iGetPaletteIndexBits(int iColorCount);

// Screen 8 per-channel quantisation of an 8-bit value and the colour the MSX shows for the levels.
int iQuantizeScreen8Level(int iValue);
int iQuantizeScreen8Blue(int iValue);
int iScreen8LevelToValue(int iLevel);
int iScreen8BlueToValue(int iLevel);

#endif
