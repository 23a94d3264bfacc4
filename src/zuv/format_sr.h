#ifndef ZUV_FORMAT_SR_H
#define ZUV_FORMAT_SR_H

#include <cstdio>

#include "zuv/format_sc.h"
#include "zuv/stats.h"

class Image;
class Palette;
struct ConversionSettings;

// SR picture headers by ScreenMode (Screen 2, 3, 5, 6, 7, 8, 10, 12): the picture bytes only.
extern const unsigned char g_aSRHeaders[8][g_iBSAVEHeaderSize];
// SR palette file headers: 0 Screen 2, 1 Screen 3, 2 Screen 5 and 6, 3 Screen 7 and 10.
extern const unsigned char g_aSRPaletteHeaders[4][g_iBSAVEHeaderSize];
// Palette header index of a ScreenMode, -1 for the screens without a palette and unknown modes.
int iGetSRPaletteHeaderIndex(int iScreenMode);

// Writes the picture bytes behind the SR header to the picture stream and the palette words behind their
// own header to the palette stream (Screen 2, 3, 5, 6, 7 and 10; each stream when given). An interlaced
// picture needs the second-page stream as well: with the picture stream but no second page (or the
// reverse) nothing is written and the missing page is reported.
// With ConversionType 5 (RAW) no headers are written and the target is cut to OutputWidth x
// OutputHeight: pass one stream as picture and palette stream; it gets the palette words, then the
// picture bytes (Screen 2 without name table). Streams stay open.
// pbWritten, when given, receives whether every given file was written completely (false without a
// file, for an unknown screen mode, a missing second page or when a write failed).
ConversionStats oWriteImageToSRFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                    FILE *pPaletteFile, FILE *pSecondFile, Image **ppPreview,
                                    Palette *pPaletteOut, bool *pbWritten = nullptr);

// With a stream: the palette header of iHeaderIndex when it is 0 or more, then the palette's words
// (m_iColorCount of them). Nothing without a stream. pbWritten as above.
void vWriteSRPaletteFile(FILE *pFile, const Palette *pPalette, int iHeaderIndex, bool *pbWritten = nullptr);

// The picture file, then the palette file (when given; its header says where its words land) at base 0;
// the rest as the SC reader. Null for an unknown screen number.
Image *poReadImageFromSRFile(int iScreen, const ConversionSettings *pSettings, FILE *pFile, FILE *pPaletteFile,
                             FILE *pSecondFile, Palette *pPaletteOut);

#endif
