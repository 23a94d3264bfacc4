/*
 * Builds four ready-made lookup tables into the library's read-only data with inline assembly,
 * checks each table's layout once, and answers per-pixel lookups from a checked table. A pixel's
 * block number picks a group of 64 blocks. Two bit words per group give each block's kind, and bit
 * counts over the blocks before it, added to the group's stored offset, find the block's details
 * without a per-block index. pucScreen8Table keeps the checked pointers in a function-local
 * static. iScreen8TableByte relies on a table that has passed bScreen8TableHoldsTogether.
 */
#include "zuv/screen8table.h"

#include <cstdint>
#include <cstring>

// uiWord and uiOffset copy table bytes straight into integers, so a big-endian build would misread
// every word; the build stops instead.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the table's words are read as they lie");

// The table files (kapcFile) go into the library as they are (read-only data: only the pages a picture's
// colours touch are ever read in), each with its size beside it.
#define ZUV_SCREEN8_TABLE(table, size, file)                                                                     \
    ".balign 64\n.globl " table "\n.hidden " table "\n" table ":\n"                                              \
    ".incbin \"" ZUV_SCREEN8_TABLE_DIR "/" file "\"\n1:\n"                                                      \
    ".balign 8\n.globl " size "\n.hidden " size "\n" size ":\n.quad 1b - " table "\n"
// Defined by the assembly below; each size is the distance from the table's label to the local
// label after its data.
extern "C" const unsigned char g_aucScreen8XYZTable[], g_aucScreen8LABTable[], g_aucScreen8Ciede2000Table[],
    g_aucScreen8OklabTable[];
extern "C" const uint64_t g_uiScreen8XYZTableSize, g_uiScreen8LABTableSize, g_uiScreen8Ciede2000TableSize,
    g_uiScreen8OklabTableSize;
// ".previous" returns to the section that was active before, so later code is not placed in
// read-only data.
__asm__(".section .rodata\n"
        ZUV_SCREEN8_TABLE("g_aucScreen8XYZTable", "g_uiScreen8XYZTableSize", "screen8xyz.bin")
        ZUV_SCREEN8_TABLE("g_aucScreen8LABTable", "g_uiScreen8LABTableSize", "screen8lab.bin")
        ZUV_SCREEN8_TABLE("g_aucScreen8Ciede2000Table", "g_uiScreen8Ciede2000TableSize", "screen8ciede2000.bin")
        ZUV_SCREEN8_TABLE("g_aucScreen8OklabTable", "g_uiScreen8OklabTableSize", "screen8oklab.bin")
        ".previous\n");

using namespace screen8table;

namespace
{

// memcpy allows unaligned reads, such as the 64-bit mask at pucDetails + 1.
uint64_t uiWord(const unsigned char *puc)
{
    uint64_t u;
    memcpy(&u, puc, sizeof(u));
    return u;
}

// The library's popcount is a call on the baseline x86-64.
int iBitCount(uint64_t u)
{
    // Counts bits in pairs, then nibbles, then bytes; the multiply sums the byte counts into the
    // top byte. Example: 0b1011 gives 3.
    u = u - ((u >> 1) & 0x5555555555555555ull);
    u = (u & 0x3333333333333333ull) + ((u >> 2) & 0x3333333333333333ull);
    u = (u + (u >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (int)((u * 0x0101010101010101ull) >> 56);
}

uint32_t uiOffset(const unsigned char *puc)
{
    uint32_t u;
    memcpy(&u, puc, sizeof(u));
    return u;
}

} // namespace

bool bScreen8TableHoldsTogether(const unsigned char *pucTable, size_t uSize, int t)
{
    // Rejects an unknown table index, a size too small for the fixed parts, or a wrong magic
    // before any offset is read.
    if (t < 0 || t >= kTables || uSize < (size_t)kDetailsAt || memcmp(pucTable, kaacMagic[t], 8) != 0)
        return false;
    const uint32_t uiDetails = uiOffset(pucTable + 8);
    // The declared details size must match the bytes after kDetailsAt exactly, with nothing
    // missing and nothing extra.
    if (uSize - (size_t)kDetailsAt != uiDetails)
        return false;
    uint32_t uiNext = 0;
    for (int g = 0; g < kGroups; g++)
    {
        const uint64_t uiOne = uiWord(pucTable + kOneBitsAt + 8 * g), uiTwo = uiWord(pucTable + kTwoBitsAt + 8 * g);
        // Each group's offset must equal the running total of the details before it. Example: a
        // group with three two-byte blocks and one four-byte block moves the total by 3 * 9 + 19 =
        // 46.
        if (uiOffset(pucTable + kOffsetsAt + 4 * g) != uiNext)
            return false;
        uiNext += (uint32_t)(kTwoSize * iBitCount(uiOne & ~uiTwo) +
                             kFourSize * iBitCount(uiTwo & ~uiOne));
        // Stops as soon as the total passes the declared size, before later offsets are trusted.
        if (uiNext > uiDetails)
            return false;
    }
    return uiNext == uiDetails;
}

namespace
{

// The built-in tables in the order of kaiMeasure, each checked once, at first use; null where it does not
// hold together.
const unsigned char *pucCheckedTable(int t)
{
    static const unsigned char *const s_apucTables[kTables] = {
        g_aucScreen8XYZTable, g_aucScreen8LABTable, g_aucScreen8Ciede2000Table, g_aucScreen8OklabTable};
    static const uint64_t *const s_apuiSizes[kTables] = {&g_uiScreen8XYZTableSize, &g_uiScreen8LABTableSize,
                                                         &g_uiScreen8Ciede2000TableSize, &g_uiScreen8OklabTableSize};
    return bScreen8TableHoldsTogether(s_apucTables[t], (size_t)*s_apuiSizes[t], t) ? s_apucTables[t] : nullptr;
}

} // namespace

const unsigned char *pucScreen8Table(int iDeltaMethod)
{
    // A function-local static is initialised once, so each table is checked only on the first
    // call.
    static const unsigned char *const s_apucTable[kTables] = {pucCheckedTable(0), pucCheckedTable(1),
                                                              pucCheckedTable(2), pucCheckedTable(3)};
    const int t = iTableOf(iDeltaMethod);
    return t >= 0 ? s_apucTable[t] : nullptr;
}

int iScreen8TableByte(const unsigned char *pucTable, const unsigned char *pucPixel)
{
    const unsigned char *puc = pucTable;
    // Example: pixel (8, 4, 255) gives block (2 << 12) | (1 << 6) | 63 = 8319, which is group 129,
    // place 63.
    const int iBlock = screen8table::iBlock(pucPixel), g = iBlock >> 6, b = iBlock & 63;
    const uint64_t uiOne = uiWord(puc + kOneBitsAt + 8 * g), uiTwo = uiWord(puc + kTwoBitsAt + 8 * g);
    // Kind 0 is one byte, 1 is two bytes, 2 is three or four, and 3 means the block is searched.
    const unsigned uKind = (unsigned)((uiOne >> b) & 1) | (unsigned)((uiTwo >> b) & 1) << 1;
    const int iFirst = puc[kFirstAt + iBlock];
    if (uKind == 0)
        return iFirst;
    if (uKind == 3)
        return -1;
    // Bits below b select the earlier blocks of the group. Example: b = 5 with blocks 1 and 3
    // two-byte and block 2 four-byte gives 2 * 9 + 19 = 37 bytes past the group's offset.
    const uint64_t uiBefore = ((uint64_t)1 << b) - 1;
    const unsigned char *pucDetails =
        puc + kDetailsAt + uiOffset(puc + kOffsetsAt + 4 * g) +
        kTwoSize * iBitCount(uiOne & ~uiTwo & uiBefore) +
        kFourSize * iBitCount(uiTwo & ~uiOne & uiBefore);
    const int i = screen8table::iInBlock(pucPixel);
    if (uKind == 1)
        return (uiWord(pucDetails + 1) >> i) & 1 ? pucDetails[0] : iFirst;
    // Two bits per colour, four to a byte from details[3]. Example: i = 6 reads details[4] shifted
    // by 4; places 1 to 3 select details[0] to details[2].
    const int iPlace = (pucDetails[3 + (i >> 2)] >> (2 * (i & 3))) & 3;
    return iPlace == 0 ? iFirst : pucDetails[iPlace - 1];
}
