#ifndef ZUV_FORMAT_SC_H
#define ZUV_FORMAT_SC_H

#include <cstdio>

#include "zuv/stats.h"

class Image;
class Palette;
class VramImage;
struct ConversionSettings;

// BSAVE header: type byte 0xFE, start, end (inclusive) and execution address, little-endian words.
constexpr int g_iBSAVEHeaderSize = 7;

// SC headers by ScreenMode (Screen 2, 3, 5, 6, 7, 8, 10, 12): data from VRAM 0 to the end of the tables.
extern const unsigned char g_aSCHeaders[8][g_iBSAVEHeaderSize];

// Writes the VRAM image from address 0 to the header's end address, palette words at the screen's
// palette address (Screen 6: its 4 colours padded to the 16 words the header spans; Screen 3: with the
// name table at 0x0800 that shows the pattern table as it is), at the stream's position (the stream
// stays open). An interlaced picture needs both
// streams: its odd lines go to the second page, a file of the same form; with only one of the two
// nothing is written and the missing page is reported. Without a stream only the conversion runs.
// pbWritten, when given, receives whether every file was written completely (false without a file,
// for an unknown screen mode, a missing second page or when a write failed).
ConversionStats oWriteImageToSCFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                    FILE *pSecondFile, Image **ppPreview, Palette *pPaletteOut,
                                    bool *pbWritten = nullptr);

// iScreen: MSX screen number 2, 3, 5, 6, 7, 8, 10 (11 reads as 10) or 12. The picture is interlaced
// when a second page is given. Null for an unknown screen number.
Image *poReadImageFromSCFile(int iScreen, const ConversionSettings *pSettings, FILE *pFile, FILE *pSecondFile,
                             Palette *pPaletteOut);

// Loads one BSAVE file from the stream's position into VRAM at iBase + start. A header that cannot be
// read or describes no data (start above end, start outside VRAM) loads nothing; data beyond the VRAM
// end and a file shorter than its header says leave the rest of VRAM as it was.
void vReadBSAVEData(FILE *pFile, VramImage *pVram, int iBase);

// Shared by the SC and SR readers once the files are loaded: loads the second page (when given) at
// the screen's base, reads the screen's palette from VRAM into the VRAM image and pPaletteOut, decodes
// and applies the MSX pixel aspect. Null for an unknown screen number.
Image *poDecodeScreenDump(VramImage *pVram, int iScreen, const ConversionSettings *pSettings, FILE *pSecondFile,
                          Palette *pPaletteOut);
// Whether iScreen is a screen number the readers handle.
bool bIsDumpScreenNumber(int iScreen);

// False, after reporting the missing page with the writer's names, when an interlaced picture has a
// stream for one of its two pages only.
bool bHasCompletePages(FILE *pFile, FILE *pSecondFile, bool bInterlaced, const char *pcSource,
                       const char *pcFunction);

#endif
