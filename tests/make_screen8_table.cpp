// Writes the Screen 8 tables (src/zuv/screen8*.bin) from the measures' searches, on all cores:
//   make_screen8_table src/zuv
// Run it again whenever a search's answer for a colour may change (which a speed-up never does); the
// tests check each table against its search for every colour.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zuv/encode_bitmap.h"
#include "zuv/screen8table.h"

using namespace screen8table;

namespace
{

// Appends the low iBytes bytes of u, least significant first. For example, u = 0x0102 with iBytes
// 2 appends 02 then 01.
void vPut(std::vector<unsigned char> &r, uint64_t u, int iBytes)
{
    for (int k = 0; k < iBytes; k++)
        r.push_back((unsigned char)(u >> (8 * k)));
}

// Uses the same byte order as vPut but overwrites bytes that are already there. r must already
// hold uAt + iBytes bytes.
void vSet(std::vector<unsigned char> &r, size_t uAt, uint64_t u, int iBytes)
{
    for (int k = 0; k < iBytes; k++)
        r[uAt + k] = (unsigned char)(u >> (8 * k));
}

// Table t (screen8table::kaacMagic) as bytes.
std::vector<unsigned char> oMakeTable(int t)
{
    const int iDeltaMethod = kaiMeasure[t];
    // The search's byte of every colour, block by block (colour i of block b at b * 64 + i).
    std::vector<unsigned char> oBytes((size_t)kBlocks * 64);
    // hardware_concurrency can report 0 when the count is unknown, and one thread is used then.
    const unsigned uThreads = std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
    std::vector<std::thread> oThreads;
    for (unsigned u = 0; u < uThreads; u++)
        oThreads.emplace_back([&oBytes, u, uThreads, iDeltaMethod] {
            // Each thread strides through the blocks. With 4 threads, thread 1 takes blocks 1, 5,
            // 9 and so on, so no two threads write the same element and no lock is needed. The
            // join below makes all results visible before they are read.
            for (int iBlock = (int)u; iBlock < kBlocks; iBlock += (int)uThreads)
                for (int i = 0; i < 64; i++)
                {
                    unsigned char auc[4];
                    vBlockColour(iBlock, i, auc);
                    oBytes[(size_t)iBlock * 64 + i] = (unsigned char)iScreen8SearchByte(auc, iDeltaMethod);
                }
        });
    for (std::thread &r : oThreads)
        r.join();

    // The fixed part is zero-filled up to kDetailsAt. The detail records are built separately and
    // appended at the end.
    std::vector<unsigned char> oTable(kDetailsAt, 0);
    memcpy(oTable.data(), kaacMagic[t], 8);
    std::vector<unsigned char> oDetails;
    int aiKinds[4] = {};
    for (int g = 0; g < kGroups; g++)
    {
        uint64_t uiOne = 0, uiTwo = 0;
        // The group's offset is the length of the details written so far, so it is recorded before
        // this group's blocks append to them.
        vSet(oTable, kOffsetsAt + 4 * (size_t)g, oDetails.size(), 4);
        for (int b = 0; b < 64; b++)
        {
            const int iBlock = g * 64 + b;
            const unsigned char *puc = &oBytes[(size_t)iBlock * 64];
            oTable[kFirstAt + iBlock] = puc[0];
            // The block's bytes in the order they first come, colour 0's first.
            unsigned char aucPlaces[64];
            int n = 0, aiPlace[64];
            // Builds the block's distinct bytes in first-seen order, with aiPlace[i] giving colour
            // i's index among them. Colour 0 is always place 0, and its byte is already in the
            // kFirstAt entries, so the details leave it out. For example, bytes 5,5,9,5 give
            // places {5,9} and aiPlace 0,0,1,0.
            for (int i = 0; i < 64; i++)
            {
                int p = 0;
                while (p < n && aucPlaces[p] != puc[i])
                    p++;
                if (p == n)
                    aucPlaces[n++] = puc[i];
                aiPlace[i] = p;
            }
            // With two bytes, only the one-bit flag is set. The record is 9 bytes: the second
            // byte, then a 64-bit mask whose bit i is colour i's place.
            if (n == 2)
            {
                uiOne |= (uint64_t)1 << b;
                uint64_t uiMask = 0;
                for (int i = 0; i < 64; i++)
                    uiMask |= (uint64_t)aiPlace[i] << i;
                oDetails.push_back(aucPlaces[1]);
                vPut(oDetails, uiMask, 8);
            }
            else if (n == 3 || n == 4)
            {
                // With three or four bytes, only the two-bit flag is set. The record is 19 bytes:
                // three bytes (0 when there is no fourth), then 16 bytes, each packing four 2-bit
                // places with colour 4k in the low bits.
                uiTwo |= (uint64_t)1 << b;
                for (int p = 1; p < 4; p++)
                    oDetails.push_back(p < n ? aucPlaces[p] : 0);
                for (int k = 0; k < 16; k++)
                    oDetails.push_back((unsigned char)(aiPlace[4 * k] | aiPlace[4 * k + 1] << 2 |
                                                       aiPlace[4 * k + 2] << 4 | aiPlace[4 * k + 3] << 6));
            }
            else if (n > 4)
            {
                // With more than four bytes, both flags are set and no record is written. A block
                // with one byte sets neither flag and needs only its first byte.
                uiOne |= (uint64_t)1 << b;
                uiTwo |= (uint64_t)1 << b;
            }
            aiKinds[n == 1 ? 0 : n == 2 ? 1 : n <= 4 ? 2 : 3]++;
        }
        vSet(oTable, kOneBitsAt + 8 * (size_t)g, uiOne, 8);
        vSet(oTable, kTwoBitsAt + 8 * (size_t)g, uiTwo, 8);
    }
    // The total length of the details goes into the 4 bytes right after the 8 magic bytes.
    vSet(oTable, 8, oDetails.size(), 4);
    oTable.insert(oTable.end(), oDetails.begin(), oDetails.end());
    printf("%s: %zu bytes: %d blocks of one byte, %d of two, %d of three or four, %d searched\n", kapcFile[t],
           oTable.size(), aiKinds[0], aiKinds[1], aiKinds[2], aiKinds[3]);
    return oTable;
}

} // namespace

int main(int argc, char **argv)
{
    // Takes exactly one argument, the output directory. Usage errors exit with 2 and write errors
    // with 1.
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s directory\n", argv[0]);
        return 2;
    }
    for (int t = 0; t < kTables; t++)
    {
        const std::vector<unsigned char> oTable = oMakeTable(t);
        const std::string oPath = std::string(argv[1]) + "/" + kapcFile[t];
        FILE *pFile = fopen(oPath.c_str(), "wb");
        // A failed open, a short write or a failed close stops the run. Tables written before that
        // one stay on disk.
        if (pFile == nullptr || fwrite(oTable.data(), 1, oTable.size(), pFile) != oTable.size() || fclose(pFile) != 0)
        {
            fprintf(stderr, "cannot write %s\n", oPath.c_str());
            return 1;
        }
    }
    return 0;
}
