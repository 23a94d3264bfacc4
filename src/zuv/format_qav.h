#ifndef ZUV_FORMAT_QAV_H
#define ZUV_FORMAT_QAV_H

#include <cstdio>

#include "zuv/stats.h"

class Image;
class Palette;
struct ConversionSettings;

// Converts the source for the screen mode of the settings. Without a file this is the preview
// converter: ppPreview, when given, receives a new picture of what the MSX shows (the caller
// deletes it) and pPaletteOut, when given and the settings store a palette, the palette used
// (16 entries). The statistics are zero when nothing was encoded.
ConversionStats oWriteImageToQAVFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     Image **ppPreview, Palette *pPaletteOut, int iCompressionMode);

#endif
