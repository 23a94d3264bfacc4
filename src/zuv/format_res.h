#ifndef ZUV_FORMAT_RES_H
#define ZUV_FORMAT_RES_H

#include <cstdio>

#include "zuv/stats.h"

class Image;
struct ConversionSettings;

// Cuts the unscaled source into 16x16 tiles and writes, per tile, the one-colour sprite pattern of every
// palette colour 1..ResourcePaletteSize-1 that occurs in the picture. The statistics are always zero.
// The source is not changed. With a null file nothing is written. ResourcePaletteSize is kept within
// 1..16. pbWritten, when given, receives whether the file was written completely (false without a
// file or when a write failed).
ConversionStats oWriteImageToSPRFile(Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     bool *pbWritten = nullptr);

// Writes a resource: 5-byte header, optionally the palette, then the picture encoded by ResourceMode
// (0 palette bitmap, 1 Screen 8, 2 Screen 12). Returns the encoder's statistics, zero when nothing was
// encoded. ResourcePaletteSize is kept within 1..16; a size beyond the header's 16 bits is reported.
// pbWritten, when given, receives whether the file was written completely (false without a file, for
// an unknown mode, a size the header cannot hold or when a write failed).
ConversionStats oWriteImageToRESFile(Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     bool *pbWritten = nullptr);

#endif
