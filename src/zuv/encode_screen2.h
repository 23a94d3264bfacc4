#ifndef ZUV_ENCODE_SCREEN2_H
#define ZUV_ENCODE_SCREEN2_H

#include "zuv/stats.h"

class Image;
class Palette;
struct ByteBuffer;

// Screen 2 (256 x 192): each 8 x 1 block shows two of the 16 palette entries; all 120 pairs are tried
// with the error diffusion simulated over the block and the pair with the smallest summed delta kept.
// Writes the pattern table, optionally the name table and the gap up to 0x2000, then the colour table.
ConversionStats oConvertToScreen2(Image *pSource, Palette *pPalette, ByteBuffer *pOutput, int iCompressionMode,
                                  Image *pPreview, double dDiffusionFactor, double dExponent,
                                  double dBrightnessWeight, bool bWriteNameTable, int iDeltaMethod);

// Screen 3 (64 x 48 blocks): each block takes its nearest palette entry; writes the 1536-byte pattern table.
ConversionStats oConvertToScreen3(Image *pSource, Palette *pPalette, ByteBuffer *pOutput, int iCompressionMode,
                                  Image *pPreview, double dDiffusionFactor, double dBrightnessWeight,
                                  int iDeltaMethod);

#endif
