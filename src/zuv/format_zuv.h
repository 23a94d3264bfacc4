#ifndef ZUV_FORMAT_ZUV_H
#define ZUV_FORMAT_ZUV_H

#include <cstdio>

#include "zuv/stats.h"

class Image;
class Palette;
class VramImage;
struct ConversionSettings;

// Writes one ZUV container (type byte, 0, palette words when the screen has them, the VRAM bytes
// through the encoders' bit stream in iCompressionMode; only LZW, 2, can be read back). Without a
// file only the conversion runs. pbWritten, when given, receives whether the container was written
// completely (false without a file, for an unknown screen mode or when a write failed).
ConversionStats oWriteImageToZUVFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     Image **ppPreview, Palette *pPaletteOut, int iCompressionMode,
                                     bool *pbWritten = nullptr);

// Reads a ZUV container from the stream's position; null for an unknown screen code. A damaged
// stream gives the picture of what was decoded before the damage (the rest of VRAM as it starts).
Image *poReadImageFromZUVFile(FILE *pFile, const ConversionSettings *pSettings, Palette *pPaletteOut);

// Decodes the LZW stream from the stream's position into VRAM from address 0. Stops at the end
// code, at the end of the file, when VRAM is full (a string reaching beyond it is cut), or at the
// first token the code table cannot hold.
void vDecodeZUVData(FILE *pFile, VramImage *pVram);

#endif
