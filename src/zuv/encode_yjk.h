#ifndef ZUV_ENCODE_YJK_H
#define ZUV_ENCODE_YJK_H

#include "zuv/stats.h"

class Image;
class Palette;
struct ByteBuffer;

// Screen 12: every group of four pixels in YJK with a 5-bit Y per pixel. One byte per pixel goes to
// pFirst (all lines, or the even lines when pSecond is given) or pSecond (odd lines); either may be
// null. pPreview, when given, receives what the MSX displays for the bytes.
ConversionStats oConvertToScreen12(Image *pSource, ByteBuffer *pFirst, ByteBuffer *pSecond,
                                   int iCompressionMode, int iRGB2YJKMethod, double dDiffusionFactor,
                                   double dYJKExponent, double dBrightnessWeight, Image *pPreview,
                                   int iDeltaMethod);

// Screen 10: YJK with a 4-bit Y; with a palette, a pixel whose nearest palette colour is at least as
// good as its YJK colour shows that palette colour instead (attribute bit 3 set). pPalette may be null.
ConversionStats oConvertToScreen10(Image *pSource, Palette *pPalette, ByteBuffer *pFirst,
                                   ByteBuffer *pSecond, int iCompressionMode, double dDiffusionFactor,
                                   double dYJKExponent, double dBrightnessWeight, int iRGB2YJKMethod,
                                   Image *pPreview, int iDeltaMethod);

#endif
