#include "zuv/readerwriter.h"

const char *pcGetScreenSuffix(int) { return nullptr; }
Image *poReadImageFromFile(const char *, const ConversionSettings *) { return nullptr; }
ConversionStats oWriteImageToFile(const Image *, const char *, const ConversionSettings *, void *, FILE *, bool *pbWritten)
{
    if (pbWritten)
        *pbWritten = false;
    return ConversionStats{0.0, 0.0, 0.0};
}
