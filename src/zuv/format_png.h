#ifndef ZUV_FORMAT_PNG_H
#define ZUV_FORMAT_PNG_H

#include <cstdio>

#include "zuv/stats.h"

class Image;
struct ConversionSettings;

// Readers: the stream is open at the start of the file; it is neither rewound nor closed.
// They return a new picture (rows stored bottom first) or null; library messages go to stdout.
Image *poReadImageFromPNGFile(FILE *pFile);
Image *poReadImageFromJPEGFile(FILE *pFile);

// Sizes a clone of the source as a PNG conversion would and, with a stream, writes it as an
// 8-bit PNG (the stream stays open). With ppPreview the caller receives the sized picture,
// otherwise it is deleted. The statistics are always zero; pbWritten, when given, receives
// whether the PNG was written completely (false without a stream or on any write error).
ConversionStats oWriteImageToPNGFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     Image **ppPreview, bool *pbWritten = nullptr);

#endif
