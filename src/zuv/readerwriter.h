#ifndef ZUV_READERWRITER_H
#define ZUV_READERWRITER_H

#include <cstdio>

#include "zuv/stats.h"

class Image;
struct ConversionSettings;

// The screen letter of a ScreenMode used in the dump extensions ("2", "3", "5", "6", "7", "8", "a", "c"
// for Screen 2, 3, 5, 6, 7, 8, 10, 12), null for any other value.
const char *pcGetScreenSuffix(int iScreenMode);

// Reads the picture with the reader its extension selects (letters compared without regard to case),
// with the companion files the screen dumps need: the second page of an interlaced dump and the
// palette file of an SR dump. Companion names take the case of the picture's extension (PIC.SK5 has
// its second page in PIC.SL5). The picture gets the input aspect of the settings. Null when the file
// cannot be opened (reported), no reader takes it (not reported) or the reader fails.
Image *poReadImageFromFile(const char *pcFileName, const ConversionSettings *pSettings);

// The files that oWriteImageToFile(..., pcFileName, pSettings, ..., no RAW stream) writes or appends
// to: the picture first, then its companions (palette file, second page). Each is a new string that
// the caller frees. Returns how many (0 to 3); 0 when the output type or the screen mode gives no
// names. RAW writes to exactly the given name.
int iGetOutputFileNames(const char *pcFileName, const ConversionSettings *pSettings, char *apcNames[3]);

// Converts the source and writes it in the output type of the settings under the name, adding the
// type's extension unless the name ends with it; companions are named from the picture's name by the
// rule the reader uses. A save is all or nothing: every file of it is written beside its target under
// a temporary name and put in its place only once all of them are complete, so when one of the files
// cannot be opened, the screen mode has no letter, the writer fails or the disk fills up (reported
// once), every existing file keeps its bytes and no new file is left. (Only a rename that fails once
// the files are complete, which a single directory hardly ever does, leaves the companions renamed
// before it replaced; that is reported too.) QAV output is appended to an existing file. RAW: with
// pRawFile the content goes into that stream (left open), else into a file of exactly the given name. Returns the writer's statistics, zero when nothing was
// written. pbWritten, when given, receives whether everything was written completely.
ConversionStats oWriteImageToFile(const Image *pSource, const char *pcFileName, const ConversionSettings *pSettings,
                                  void *pIgnored, FILE *pRawFile, bool *pbWritten = nullptr);

#endif
