#ifndef ZUV_FORMAT_QAV_H
#define ZUV_FORMAT_QAV_H

#include <cstdio>

#include "zuv/stats.h"

class Image;
class Palette;
struct ByteBuffer;
struct ConversionSettings;

// Register tables by ScreenMode (Screen 2, 3, 5, 6, 7, 8, 10, 12): entries of register number,
// value and mask, 3 bytes each; g_aiQAVRegisterTableLengths gives each table's length in bytes.
extern const unsigned char g_aQAVRegisterTables[8][18];
extern const int g_aiQAVRegisterTableLengths[8];

// Largest raw block: n raw bytes pack to at most ceil((9 n + 42) / 8) bytes (9 bits per literal,
// fewer per matched byte, 42 bits of end code), which must fit the 16-bit packed length.
constexpr int g_iQAVMaxBlockSize = 58248;

// QAVBlockSize brought into 1..g_iQAVMaxBlockSize.
int iGetQAVBlockSize(const ConversionSettings *pSettings);

// Converts the source for the screen mode of the settings. Without a file this is the preview
// converter: ppPreview, when given, receives a new picture of what the MSX shows (the caller
// deletes it) and pPaletteOut, when given and the settings store a palette, the palette used
// (16 entries). The statistics are zero when nothing was encoded.
// With a file, one QAV container is written at the stream's current position (the stream stays
// open and ends up after the container). pbWritten, when given, receives whether the container
// was written completely (false without a file or when a write or seek failed).
ConversionStats oWriteImageToQAVFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     Image **ppPreview, Palette *pPaletteOut, int iCompressionMode,
                                     bool *pbWritten = nullptr);

// Command stream pieces.
void vWriteQAVRegisterCommand(const ConversionSettings *pSettings, ByteBuffer *pCommand,
                              const unsigned char *pucTable, int iTableLength, bool bInterlaced, int iKind);
// Nothing when pData is null.
void vWriteQAVVramCommand(ByteBuffer *pCommand, const ByteBuffer *pData, int iAddress);

// Block compressor (LZ77 with flag bits, gamma-coded lengths). One user at a time: the tables are
// static. vInitBlockCompressor takes a window of 1 to 2048 bytes.
void vInitBlockCompressor(int iWindowSize);
// New buffer with the packed block; the caller frees its m_pData and deletes it.
ByteBuffer *poCompressBlock(const unsigned char *pucBytes, int iLength);
void vFreeBlockCompressor();

#endif
