/*
 * Tests the block compressor and the container writer by reading their output back with the
 * helpers from qav_reader.h. The block tests compress whole buffers with oPack and compare the
 * result against fixed bytes, then unpack it to check the round trip, the match distances used and
 * the size bounds. The container tests write a small source image through oWriteImageToQAVFile
 * into a temporary file and parse the bytes back into blocks and commands. They then check the
 * palette, register and VRAM commands, the block sizes, appending a second container, and the
 * failure reports. Every test relies on the YJK table being built first by the global environment.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

#include "streambytes.h"
#include "zuv/bitstream.h"
#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

#include "qav_reader.h"

namespace
{

// Registered with gtest so that vInitYJKTable runs once, before any test in the binary.
struct TableSetup : public ::testing::Environment
{
    void SetUp() override { vInitYJKTable(); }
};
// gtest takes ownership of the environment; the pointer is kept only so the registration runs
// during static initialisation.
const ::testing::Environment *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new TableSetup);


// Compresses the whole buffer as a single block with a freshly initialised compressor (argument
// 2048, which the tests treat as the match window). Because the compressor is freed afterwards, no
// state carries over from one call to the next. The buffer is shrunk to zero before delete, as
// BlocksAreIndependent also does.
Bytes oPack(const Bytes &rRaw)
{
    vInitBlockCompressor(2048);
    ByteBuffer *p = poCompressBlock(rRaw.data(), (int)rRaw.size());
    Bytes o(p->m_pData, p->m_pData + p->m_iLength);
    p->vResize(0);
    delete p;
    vFreeBlockCompressor();
    return o;
}

// Copies the characters without the terminating NUL, so "" gives an empty buffer.
Bytes oString(const char *pc) { return Bytes(pc, pc + std::string(pc).size()); }

// Gives the same bytes for the same seed. The values lie in 0..iAlphabet-1; for example, an
// alphabet of 3 gives only 0, 1 and 2.
Bytes oRandom(size_t n, unsigned uiSeed, int iAlphabet = 256)
{
    std::mt19937 oRandom(uiSeed);
    Bytes o(n);
    for (auto &b : o)
        b = (uint8_t)(oRandom() % (unsigned)iAlphabet);
    return o;
}

// Order-2 de Bruijn sequence over the 256 byte values (the Lyndon words a and ab, b > a, in order,
// then the first byte again): no byte pair occurs twice.
Bytes oNoPairRepeats(size_t n)
{
    // The full sequence is 256 + 2·32640 + 1 = 65537 bytes, which holds 65536 distinct pairs.
    // resize truncates it; asking for more would pad with zeros, and the pair (0,0) would repeat.
    Bytes o;
    for (int a = 0; a < 256; ++a)
    {
        o.push_back((uint8_t)a);
        for (int b = a + 1; b < 256; ++b)
        {
            o.push_back((uint8_t)a);
            o.push_back((uint8_t)b);
        }
    }
    o.push_back(0);
    o.resize(n);
    return o;
}

// Random bytes in which a 40-byte piece repeats at the given distance.
Bytes oRepeatAt(int iDistance)
{
    // The bytes at 500..539 are copied to 500+iDistance onward. 3000 bytes is enough for distances
    // up to 2048 (500+2048+40 = 2588). The seed depends on the distance, so each case gets its own
    // random background.
    Bytes o = oRandom(3000, 7u + (unsigned)iDistance);
    for (int i = 0; i < 40; ++i)
        o[500 + iDistance + i] = o[500 + i];
    return o;
}

// ---- Packed blocks ------------------------------------------------------------------------------

TEST(QAVBlock, PacksTheWorkedExamples)
{
    struct Case
    {
        const char *pcRaw;
        Bytes oPacked;
    } aCases[] = {
        {"", {0xFF, 0x00, 0xFF, 0x80, 0x00, 0x00}},
        {"A", {0x7F, 0x41, 0x00, 0xFF, 0xC0, 0x00, 0x00}},
        {"AAAA", {0x67, 0x41, 0x00, 0x00, 0xFF, 0xFC, 0x00, 0x00}},
        {"ABABABAB", {0x39, 0x41, 0x42, 0x01, 0xFF, 0x00, 0xFF, 0x80, 0x00, 0x00}},
        // Two matches of equal length: the nearer one is taken (distance 3, not 6).
        {"ABxAByAB", {0x12, 0x41, 0x42, 0x78, 0x02, 0x79, 0x02, 0xFF, 0x00, 0xFF, 0x80, 0x00, 0x00}},
        // Seven flag bits before the end code: its last bit opens a new flag byte, which is still written.
        {"ABCDEFG", {0x01, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00}},
    };
    // For each case, the packed bytes must match exactly, and the reader must accept them and give
    // back the raw string.
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pcRaw);
        EXPECT_EQ(oPack(oString(c.pcRaw)), c.oPacked);
        Unpacked u = oUnpack(c.oPacked);
        EXPECT_TRUE(u.bOk);
        EXPECT_EQ(u.oBytes, oString(c.pcRaw));
    }
}

TEST(QAVBlock, RoundTripsAndFindsMatchesAcrossTheWindow)
{
    // Slowly rising values, with index multiples of 3 raised by one. For example, i = 0..3 gives
    // 1, 0, 0, 1. Values past 255 wrap through the cast.
    Bytes oRamps;
    for (int i = 0; i < 16384; ++i)
        oRamps.push_back((uint8_t)(i / 37 + (i % 3 == 0)));
    struct Case
    {
        const char *pcName;
        Bytes oRaw;
        // Only checked when non-zero. The 2048 case uses 0 because that distance must never
        // appear.
        int iDistance; // a match that must be used, 0 for none
    } aCases[] = {
        {"random", oRandom(16384, 1), 0},
        {"three letters", oRandom(16384, 2, 3), 0},
        {"slow ramps", oRamps, 0},
        {"run longer than the window", Bytes(5000, 0x5A), 1},
        {"distance 128", oRepeatAt(128), 128},
        {"distance 129", oRepeatAt(129), 129},
        {"distance 2047", oRepeatAt(2047), 2047},
        {"distance 2048, out of the window", oRepeatAt(2048), 0},
        {"one byte", Bytes(1, 0x80), 0},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pcName);
        const Bytes oPacked = oPack(c.oRaw);
        Unpacked u = oUnpack(oPacked);
        EXPECT_TRUE(u.bOk);
        EXPECT_EQ(u.oBytes, c.oRaw);
        // oDistances holds the match distances the reader saw; the planted repeat must have been
        // coded at exactly its distance.
        if (c.iDistance)
        {
            EXPECT_EQ(u.oDistances.count(c.iDistance), 1u);
        }
        // A distance of 2048 falls outside the window, so no block may ever use it.
        EXPECT_EQ(u.oDistances.count(2048), 0u);
        // At most 9 bits per byte plus the 42 bits of the end code.
        EXPECT_LE(oPacked.size(), (9 * c.oRaw.size() + 42 + 7) / 8);
    }
}

TEST(QAVBlock, WorstCaseOfTheLargestBlockFitsSixteenBits)
{
    // Without any repeated pair every byte is a literal: the bound is reached exactly.
    const Bytes oRaw = oNoPairRepeats(g_iQAVMaxBlockSize);
    // Indexed by first byte · 256 + second byte. This proves that the input has no repeated pair,
    // so the compressor can find no match.
    std::vector<bool> oSeen(65536);
    for (size_t i = 0; i + 1 < oRaw.size(); ++i)
    {
        const int iPair = oRaw[i] << 8 | oRaw[i + 1];
        ASSERT_FALSE(oSeen[iPair]);
        oSeen[iPair] = true;
    }
    const Bytes oPacked = oPack(oRaw);
    // 65535 is the largest size a 16-bit length can hold.
    EXPECT_EQ(oPacked.size(), 65535u);
    Unpacked u = oUnpack(oPacked);
    EXPECT_TRUE(u.bOk);
    EXPECT_EQ(u.oBytes, oRaw);

    // One byte more would not fit.
    const Bytes oLonger = oNoPairRepeats(g_iQAVMaxBlockSize + 1);
    // A single extra literal pushes the packed size to 65536, which no longer fits 16 bits.
    EXPECT_EQ(oPack(oLonger).size(), 65536u);
}

// The second block's source is the second half of the first block's data and sits right after it
// in memory. Its output must still equal a fresh pack of "ABCABC", so no history is carried from
// one block to the next.
TEST(QAVBlock, BlocksAreIndependent)
{
    const Bytes oFirst = oString("ABCABCABCABC");
    vInitBlockCompressor(2048);
    ByteBuffer *p1 = poCompressBlock(oFirst.data(), (int)oFirst.size());
    ByteBuffer *p2 = poCompressBlock(oFirst.data() + 6, 6);
    const Bytes oSecond(p2->m_pData, p2->m_pData + p2->m_iLength);
    // Both buffers are released the same way oPack releases its buffer.
    for (ByteBuffer *p : {p1, p2})
    {
        p->vResize(0);
        delete p;
    }
    vFreeBlockCompressor();
    EXPECT_EQ(oSecond, oPack(oString("ABCABC")));
    EXPECT_EQ(oUnpack(oSecond).oBytes, oString("ABCABC"));
}

// ---- Container ----------------------------------------------------------------------------------

// Smooth colours with some detail, odd size.
std::unique_ptr<Image> poSource()
{
    // 37×23, so neither dimension is a multiple of a tile or byte size. The red, green and blue
    // channels change at different rates; blue wraps through the cast.
    std::unique_ptr<Image> p(new Image(37, 23, 3, 0, 1.0));
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
        {
            const unsigned char auc[4] = {(unsigned char)(x * 7), (unsigned char)(y * 11), (unsigned char)((x ^ y) * 9),
                                          255};
            p->vSetPixel(x, y, auc);
        }
    return p;
}

// iScreenMode follows the tests' own labels: 0 is Screen 2, 1 Screen 3, 2 Screen 5, 3 Screen 6, 4
// Screen 7, 5 Screen 8, 6 Screen 10, 7 Screen 12.
ConversionSettings oQAVSettings(int iScreenMode, bool bInterlaced = false)
{
    ConversionSettings o;
    o.m_iConversionType = 6;
    o.m_iScreenMode = iScreenMode;
    o.m_bInterlacedMode = bInterlaced ? 1 : 0;
    return o;
}

// Collects everything the writer hands back. The writer fills pPreview, and this struct deletes
// it.
struct Written
{
    Bytes oFile;
    bool bWritten = false;
    Image *pPreview = nullptr;
    Palette oPalette;
    ~Written() { delete pPreview; }
};

// A failed ASSERT here returns only from this helper, so callers then see an empty file. Closing
// the temporary file also removes it.
void vWrite(const ConversionSettings &rSettings, Written &rOut)
{
    std::unique_ptr<Image> pSource = poSource();
    FILE *pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    oWriteImageToQAVFile(pSource.get(), &rSettings, pFile, &rOut.pPreview, &rOut.oPalette, 0, &rOut.bWritten);
    rOut.oFile = oStreamBytes(pFile);
    std::fclose(pFile);
}

// Scales each 0..255 channel to 0..7 with rounding. For example, 255 gives (1785+127)/255 = 7, and
// 128 gives 1023/255 = 4. Each entry becomes two bytes: red in the high nibble and blue in the low
// nibble, then green.
Bytes oPaletteWords(const Palette &r, int n)
{
    Bytes o;
    for (int i = 0; i < n; ++i)
    {
        const unsigned char *p = r.m_aColors[i];
        const int iR = (p[0] * 7 + 127) / 255, iG = (p[1] * 7 + 127) / 255, iB = (p[2] * 7 + 127) / 255;
        o.push_back((uint8_t)(iR << 4 | iB));
        o.push_back((uint8_t)iG);
    }
    return o;
}

TEST(QAVContainer, Screen5CommandStreamAndPixels)
{
    Written w;
    vWrite(oQAVSettings(2), w);
    EXPECT_TRUE(w.bWritten);
    Container c = oParseContainer(w.oFile, 0);
    ASSERT_TRUE(c.bOk);
    EXPECT_EQ(c.uiEnd, w.oFile.size());
    EXPECT_EQ(c.iKind, 1);
    ASSERT_EQ(c.oBlocks.size(), 2u);
    EXPECT_EQ(c.oBlocks[0].iRaw, 16384);

    // Palette command header, followed by the 16 palette words.
    Bytes oExpected = {0x01, 0x00, 0x10};
    const Bytes oWords = oPaletteWords(w.oPalette, 16);
    oExpected.insert(oExpected.end(), oWords.begin(), oWords.end());
    const Bytes oRegisters = {0x00, 0x08, 0, 0x06, 0xFF, 1, 0x00, 0x98, 3, 0x80, 0xFF, 4, 0x00, 0xFF, 8, 0x22, 0x22,
                              2,    0x1F, 0xFF, 7, 0x00, 0x0F, 9, 0x80, 0x8C};
    oExpected.insert(oExpected.end(), oRegisters.begin(), oRegisters.end());
    const Bytes oVram = {0x02, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x00};
    oExpected.insert(oExpected.end(), oVram.begin(), oVram.end());
    // 27136 = 212 lines × 128 bytes, since two 4-bit pixels share a byte across 256 columns. The
    // final byte is the end command.
    ASSERT_EQ(c.oStream.size(), oExpected.size() + 27136 + 1);
    EXPECT_EQ(Bytes(c.oStream.begin(), c.oStream.begin() + oExpected.size()), oExpected);
    EXPECT_EQ(c.oStream.back(), 0xFF);

    // Each nibble is the palette entry that the preview shows at its pixel.
    ASSERT_NE(w.pPreview, nullptr);
    ASSERT_EQ(w.pPreview->m_iWidth, 256);
    ASSERT_EQ(w.pPreview->m_iHeight, 212);
    int iMismatches = 0;
    for (int y = 0; y < 212; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // The even column is the high nibble and the odd column is the low nibble. For
            // example, x = 5, y = 2 reads offset 258 and takes its low nibble.
            const uint8_t b = c.oStream[oExpected.size() + y * 128 + x / 2];
            const unsigned char *p = w.oPalette.m_aColors[(x & 1) ? (b & 15) : (b >> 4)];
            const uint32_t uiShown = w.pPreview->uiGetPixel(x, y) & 0xFFFFFF;
            // The preview's pixel is compared, alpha masked off, with the palette colour packed as
            // red in the low byte.
            iMismatches += uiShown != (uint32_t)(p[0] | p[1] << 8 | p[2] << 16);
        }
    EXPECT_EQ(iMismatches, 0);
}

TEST(QAVContainer, CommandStreamPerScreen)
{
    struct VramCommand
    {
        int iAddress;
        int iLength;
    };
    struct Case
    {
        const char *pcName;
        int iScreenMode;
        bool bInterlaced;
        int iBordercolor;
        int iKind;
        // Screens 8 and 12 have no palette command.
        int iPaletteWords; // -1: no palette command
        Bytes oRegisters;  // count byte and entries
        std::vector<VramCommand> oVram;
    } aCases[] = {
        {"Screen 2", 0, false, 0, 0, 16,
         {0x08, 0, 0x02, 0xFF, 1, 0x80, 0x98, 3, 0xFF, 0xFF, 4, 0x03, 0xFF, 5, 0x36, 0xFF, 6, 0x07, 0xFF, 2, 0x06,
          0xFF, 7, 0x00, 0x0F},
         {{0, 14336}}},
        {"Screen 3, border 0x4C", 1, false, 0x4C, 0, 16,
         {0x08, 0, 0x00, 0xFF, 1, 0x88, 0x98, 3, 0x00, 0xFF, 4, 0x00, 0xFF, 5, 0x36, 0xFF, 6, 0x07, 0xFF, 2, 0x02,
          0xFF, 7, 0x0C, 0x0F},
         {{0, 1536}}},
        {"Screen 6 interlaced", 3, true, 0, 1, 4,
         {0x08, 0, 0x08, 0xFF, 1, 0x00, 0x98, 3, 0x80, 0xFF, 4, 0x00, 0xFF, 8, 0x22, 0x22, 2, 0x3F, 0xFF, 7, 0x00,
          0x0F, 9, 0x8C, 0x8C},
         {{0, 27136}, {0x8000, 27136}}},
        {"Screen 7 interlaced", 4, true, 0, 1, 16,
         {0x08, 0, 0x0A, 0xFF, 1, 0x00, 0x98, 3, 0xFF, 0xFF, 4, 0x01, 0xFF, 8, 0x22, 0x22, 2, 0x3F, 0xFF, 7, 0x00,
          0x0F, 9, 0x8C, 0x8C},
         {{0, 54272}, {0x10000, 54272}}},
        {"Screen 8, border 0x4C", 5, false, 0x4C, 1, -1,
         {0x08, 0, 0x0E, 0xFF, 1, 0x00, 0x98, 3, 0xFF, 0xFF, 4, 0x01, 0xFF, 8, 0x02, 0x22, 2, 0x1F, 0xFF, 7, 0x4C,
          0xFF, 9, 0x80, 0x8C},
         {{0, 54272}}},
        {"Screen 10 without its palette", 6, false, 0, 2, 16,
         {0x09, 0, 0x0E, 0xFF, 1, 0x00, 0x98, 3, 0x80, 0xFF, 4, 0x00, 0xFF, 8, 0x22, 0x22, 25, 0x18, 0xFF, 2, 0x1F,
          0xFF, 7, 0x00, 0x0F, 9, 0x80, 0x8C},
         {{0, 54272}}},
        {"Screen 12 interlaced, border 0xC3", 7, true, 0xC3, 2, -1,
         {0x09, 0, 0x0E, 0xFF, 1, 0x00, 0x98, 3, 0x80, 0xFF, 4, 0x00, 0xFF, 8, 0x02, 0x22, 25, 0x08, 0xFF, 2, 0x3F,
          0xFF, 7, 0xC3, 0xFF, 9, 0x8C, 0x8C},
         {{0, 54272}, {0x10000, 54272}}},
    };
    // For each case, the expected order is an optional palette command, the register command, one
    // VRAM command per page, and then the end command.
    for (const Case &k : aCases)
    {
        SCOPED_TRACE(k.pcName);
        ConversionSettings oSettings = oQAVSettings(k.iScreenMode, k.bInterlaced);
        // The border colour shows up only in the register bytes expected for that case.
        oSettings.m_ucBordercolor = (unsigned char)k.iBordercolor;
        Written w;
        vWrite(oSettings, w);
        EXPECT_TRUE(w.bWritten);
        Container c = oParseContainer(w.oFile, 0);
        ASSERT_TRUE(c.bOk);
        EXPECT_EQ(c.iKind, k.iKind);
        bool bOk;
        std::vector<Command> oCommands = oParseCommands(c.oStream, bOk);
        ASSERT_TRUE(bOk);
        size_t i = 0;
        if (k.iPaletteWords >= 0)
        {
            ASSERT_EQ(oCommands[i].iType, 0x01);
            EXPECT_EQ(oCommands[i].oBytes, oPaletteWords(w.oPalette, k.iPaletteWords));
            ++i;
        }
        ASSERT_EQ(oCommands[i].iType, 0x00);
        EXPECT_EQ(oCommands[i].oBytes, k.oRegisters);
        ++i;
        // Checked before the loop, so indexing the VRAM commands and the end command stays within
        // the parsed list.
        ASSERT_EQ(oCommands.size(), i + k.oVram.size() + 1);
        for (const VramCommand &v : k.oVram)
        {
            EXPECT_EQ(oCommands[i].iType, 0x02);
            EXPECT_EQ(oCommands[i].iAddress, v.iAddress);
            EXPECT_EQ((int)oCommands[i].oBytes.size(), v.iLength);
            ++i;
        }
        EXPECT_EQ(oCommands[i].iType, 0xFF);
    }
}

TEST(QAVContainer, BlockSizesAreKeptInRange)
{
    struct Case
    {
        int iScreenMode;
        bool bInterlaced;
        int iBlockSize;
        // A single value of 1 means every block must hold exactly one raw byte.
        std::vector<int> oRaw; // expected raw lengths; a single value repeated when the list has one
        size_t uiBlocks;
    } aCases[] = {
        // 26 bytes of registers, two VRAM commands of 54279 bytes, the end byte: 108585 bytes.
        {5, true, 16384, {16384, 16384, 16384, 16384, 16384, 16384, 10281}, 7},
        {5, true, 1000000, {58248, 50337}, 2},
        {5, true, 65535, {58248, 50337}, 2},
        {5, true, 58248, {58248, 50337}, 2},
        {1, false, 0, {1}, 0},
        {1, false, -7, {1}, 0},
        {1, false, 1, {1}, 0},
    };
    for (const Case &k : aCases)
    {
        SCOPED_TRACE(k.iBlockSize);
        ConversionSettings oSettings = oQAVSettings(k.iScreenMode, k.bInterlaced);
        oSettings.m_iQAVBlockSize = k.iBlockSize;
        // Requests of 1 or less become 1; anything larger is capped at g_iQAVMaxBlockSize. The
        // 1000000 and 65535 cases expect 58248-byte blocks, so they rely on that cap being 58248.
        EXPECT_EQ(iGetQAVBlockSize(&oSettings), k.oRaw[0] == 1 ? 1 : std::min(k.iBlockSize, g_iQAVMaxBlockSize));
        Written w;
        vWrite(oSettings, w);
        Container c = oParseContainer(w.oFile, 0);
        ASSERT_TRUE(c.bOk);
        if (k.uiBlocks)
        {
            ASSERT_EQ(c.oBlocks.size(), k.uiBlocks);
            for (size_t i = 0; i < k.uiBlocks; ++i)
                EXPECT_EQ(c.oBlocks[i].iRaw, k.oRaw[i]);
            // 26 + 2 × 54279 + 1 = 108585, which also equals 6 × 16384 + 10281 and 58248 + 50337.
            EXPECT_EQ(c.oStream.size(), 108585u);
        }
        else
        {
            // With one raw byte per block, there is one block for each stream byte.
            EXPECT_EQ(c.oBlocks.size(), c.oStream.size());
            for (const Block &b : c.oBlocks)
                EXPECT_EQ(b.iRaw, 1);
        }
        for (const Block &b : c.oBlocks)
            EXPECT_LE(b.iPacked, 65535);
    }
}

TEST(QAVContainer, AppendingKeepsTheFirstContainer)
{
    std::unique_ptr<Image> pSource = poSource();
    FILE *pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    const ConversionSettings oFirst = oQAVSettings(1);
    bool bWritten = false;
    oWriteImageToQAVFile(pSource.get(), &oFirst, pFile, nullptr, nullptr, 0, &bWritten);
    EXPECT_TRUE(bWritten);
    const Bytes oAlone = oStreamBytes(pFile);

    // As a second save does: the same stream, moved to its end.
    ASSERT_EQ(std::fseek(pFile, 0, SEEK_END), 0);
    const ConversionSettings oSecond = oQAVSettings(5);
    oWriteImageToQAVFile(pSource.get(), &oSecond, pFile, nullptr, nullptr, 0, &bWritten);
    EXPECT_TRUE(bWritten);
    // The writer must leave the position at the end of its output, even though it goes back to
    // fill in the size field.
    const long lEnd = std::ftell(pFile);
    const Bytes oBoth = oStreamBytes(pFile);
    EXPECT_EQ(lEnd, (long)oBoth.size());
    std::fclose(pFile);

    ASSERT_GT(oBoth.size(), oAlone.size());
    EXPECT_EQ(Bytes(oBoth.begin(), oBoth.begin() + oAlone.size()), oAlone);
    Container a = oParseContainer(oBoth, 0);
    ASSERT_TRUE(a.bOk);
    EXPECT_EQ(a.uiEnd, oAlone.size());
    EXPECT_EQ(a.iKind, 0);
    // The second container is parsed from where the first ended. Its size field leaves out 6 bytes
    // of the container.
    Container b = oParseContainer(oBoth, a.uiEnd);
    ASSERT_TRUE(b.bOk);
    EXPECT_EQ(b.uiEnd, oBoth.size());
    EXPECT_EQ(b.iKind, 1);
    EXPECT_EQ(b.uiSize, oBoth.size() - a.uiEnd - 6);
}

TEST(QAVContainer, UnknownScreenModeWritesOnlyTheEndCommand)
{
    Written w;
    // The writer reports the unknown mode on stderr, but still produces a valid container.
    testing::internal::CaptureStderr();
    vWrite(oQAVSettings(9), w);
    const std::string oMessage = testing::internal::GetCapturedStderr();
    EXPECT_NE(oMessage.find("Unhandled screen type."), std::string::npos);
    EXPECT_TRUE(w.bWritten);
    Container c = oParseContainer(w.oFile, 0);
    ASSERT_TRUE(c.bOk);
    EXPECT_EQ(c.oStream, Bytes{0xFF});
    EXPECT_EQ(c.iKind, 1);
}

TEST(QAVContainer, ReportsFailedWrites)
{
    std::unique_ptr<Image> pSource = poSource();
    const ConversionSettings oSettings = oQAVSettings(1);

    // Each case starts from true, so a false result can only come from the writer.
    bool bWritten = true;
    oWriteImageToQAVFile(pSource.get(), &oSettings, nullptr, nullptr, nullptr, 0, &bWritten);
    EXPECT_FALSE(bWritten);

    // A stream open for reading only refuses every write.
    FILE *pReadOnly = std::fopen(ZUV_SOURCE_DIR "/CMakeLists.txt", "rb");
    ASSERT_NE(pReadOnly, nullptr);
    bWritten = true;
    oWriteImageToQAVFile(pSource.get(), &oSettings, pReadOnly, nullptr, nullptr, 0, &bWritten);
    EXPECT_FALSE(bWritten);
    std::fclose(pReadOnly);

    // An append-only stream cannot take the size field back at its place.
    FILE *pAppend = std::tmpfile();
    ASSERT_NE(pAppend, nullptr);
    // A separate descriptor, so each FILE can be closed on its own. In append mode every write
    // lands at the end, so the size field cannot be overwritten in place.
    const int iAppend = dup(fileno(pAppend));
    FILE *pAppendOnly = fdopen(iAppend, "ab");
    ASSERT_NE(pAppendOnly, nullptr);
    bWritten = true;
    oWriteImageToQAVFile(pSource.get(), &oSettings, pAppendOnly, nullptr, nullptr, 0, &bWritten);
    EXPECT_FALSE(bWritten);
    std::fclose(pAppendOnly);
    std::fclose(pAppend);

    // A full device accepts buffered bytes and fails when they are flushed.
    FILE *pFull = std::fopen("/dev/full", "wb");
    // The case is skipped where the device cannot be opened.
    if (pFull)
    {
        bWritten = true;
        oWriteImageToQAVFile(pSource.get(), &oSettings, pFull, nullptr, nullptr, 0, &bWritten);
        EXPECT_FALSE(bWritten);
        std::fclose(pFull);
    }
}

} // namespace
