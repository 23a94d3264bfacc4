#ifndef ZUV_SCREEN8TABLE_H
#define ZUV_SCREEN8TABLE_H

#include <cstddef>

// The Screen 8 byte of every 8-bit colour with CIEDE2000, as the window search gives it
// (iScreen8Ciede2000SearchByte), built into the library: a first conversion then costs what a later one
// does, without a search per new colour. tests/make_screen8_table.cpp writes it from the search, and the
// tests check it against the search for every colour.
//
// Layout (little-endian): the colours in blocks of 4 x 4 x 4 (numbered by iBlock and iInBlock, as the
// Screen 8 kept bytes count them too), 64 blocks to a group.
// - kMagic (8 bytes), then the size of the details (4 bytes), then 4 bytes of zeros;
// - per block the byte of its colour 0;
// - per group two words of 64 bits, bit b for block b of the group: in the first, the block has two bytes;
//   in the second, three or four; in both, more (its colours are searched);
// - per group the offset of its first block's details within the details (4 bytes);
// - the details, block after block in order: for two bytes, the other byte and 64 bits (bit i: colour i
//   has the other byte); for three or four, the other bytes (three) and 2 bits per colour (0: the byte of
//   colour 0, else the other byte at that place).
namespace screen8table
{
const char kMagic[9] = "ZUV8DE00";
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

// Whether a table of uSize bytes has the magic, its size and details that follow one another from 0 to
// their size, so that no lookup reads past it; the built-in table is used only then.
bool bScreen8TableHoldsTogether(const unsigned char *pucTable, size_t uSize);

// The table's byte for the pixel (R, G, B), or -1 where the colour is to be searched (a block of more
// than four bytes, or a table that does not hold together).
int iScreen8Ciede2000TableByte(const unsigned char *pucPixel);

#endif
