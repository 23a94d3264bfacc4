#ifndef ZUV_SCREEN8TABLE_H
#define ZUV_SCREEN8TABLE_H

#include <cstddef>

#include "zuv/colordelta.h"

// The Screen 8 byte of every 8-bit colour for each measure that searches (XYZ, LAB, CIEDE2000, Oklab), as
// its search gives it (iScreen8SearchByte), built into the library: a first conversion then costs what a
// later one does, without a search per new colour. tests/make_screen8_table.cpp writes the tables from the
// searches, and the tests check them against the searches for every colour.
//
// Layout of a table (little-endian): the colours in blocks of 4 x 4 x 4 (numbered by iBlock and iInBlock,
// as the Screen 8 kept bytes count them too), 64 blocks to a group.
// - the measure's magic (8 bytes), then the size of the details (4 bytes), then 4 bytes of zeros;
// - per block the byte of its colour 0;
// - per group two words of 64 bits, bit b for block b of the group: in the first, the block has two bytes;
//   in the second, three or four; in both, more (its colours are searched);
// - per group the offset of its first block's details within the details (4 bytes);
// - the details, block after block in order: for two bytes, the other byte and 64 bits (bit i: colour i
//   has the other byte); for three or four, the other bytes (three) and 2 bits per colour (0: the byte of
//   colour 0, else the other byte at that place).
namespace screen8table
{
// The measures that have a table, and each table's magic and file (in src/zuv).
const int kTables = 4;
const int kaiMeasure[kTables] = {DELTA_XYZ, DELTA_LAB, DELTA_CIEDE2000, DELTA_OKLAB};
const char kaacMagic[kTables][9] = {"ZUV8XYZ0", "ZUV8LAB0", "ZUV8DE00", "ZUV8OKLB"};
const char *const kapcFile[kTables] = {"screen8xyz.bin", "screen8lab.bin", "screen8ciede2000.bin",
                                       "screen8oklab.bin"};

// The place of the measure's table in those lists, or -1 when it has none.
inline int iTableOf(int iDeltaMethod)
{
    for (int t = 0; t < kTables; t++)
        if (kaiMeasure[t] == iDeltaMethod)
            return t;
    return -1;
}

const int kHeaderSize = 16;
const int kBlocks = 1 << 18;
const int kGroups = kBlocks / 64;
const int kTwoSize = 1 + 8;
const int kFourSize = 3 + 16;
const int kFirstAt = kHeaderSize;
const int kOneBitsAt = kFirstAt + kBlocks;
const int kTwoBitsAt = kOneBitsAt + kGroups * 8;
const int kOffsetsAt = kTwoBitsAt + kGroups * 8;
const int kDetailsAt = kOffsetsAt + kGroups * 4;

inline int iBlock(const unsigned char *pucPixel)
{
    return (pucPixel[0] >> 2) << 12 | (pucPixel[1] >> 2) << 6 | pucPixel[2] >> 2;
}

inline int iInBlock(const unsigned char *pucPixel)
{
    return (pucPixel[0] & 3) << 4 | (pucPixel[1] & 3) << 2 | (pucPixel[2] & 3);
}

// Colour i of block iBlock (opaque): what iBlock and iInBlock number so.
inline void vBlockColour(int iBlock, int i, unsigned char *pucPixel)
{
    pucPixel[0] = (unsigned char)((iBlock >> 12) << 2 | i >> 4);
    pucPixel[1] = (unsigned char)(((iBlock >> 6) & 63) << 2 | ((i >> 2) & 3));
    pucPixel[2] = (unsigned char)((iBlock & 63) << 2 | (i & 3));
    pucPixel[3] = 255;
}
} // namespace screen8table

// Whether a table of uSize bytes has the magic of table t, its size and details that follow one another
// from 0 to their size, so that no lookup reads past it; a built-in table is used only then.
bool bScreen8TableHoldsTogether(const unsigned char *pucTable, size_t uSize, int t);

// The measure's built-in table, or null for a measure without one (and for a table that does not hold
// together): what a conversion looks up once, before its pixels.
const unsigned char *pucScreen8Table(int iDeltaMethod);

// The byte of table pucTable (of pucScreen8Table, not null) for the pixel (R, G, B), or -1 where the colour
// is to be searched (a block of more than four bytes).
int iScreen8TableByte(const unsigned char *pucTable, const unsigned char *pucPixel);

#endif
