/*
 * Tests ByteBuffer's growth and shrink rules, HashTable's sizing, hashing and probing, and
 * BitStreamEncoder's raw, RLE, LZW and text output. Short inputs are checked byte for byte against
 * fixed vectors. Long inputs are checked by round trip through bDecodeLZW and bDecodeRLE, which
 * are written here from the stream formats and not from the encoder. Each test frees the buffers
 * it owns with vResize(0).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zuv/bitstream.h"

namespace
{
typedef std::vector<uint8_t> Bytes;

Bytes oBytes(const ByteBuffer &rBuffer)
{
    return Bytes(rBuffer.m_pData, rBuffer.m_pData + rBuffer.m_iLength);
}

// Feeds each input byte as 8 bits. The tests use mode 0 for raw, 1 for RLE and 2 for LZW. The
// result is copied out before the buffer is freed.
Bytes oEncode(int iMode, const Bytes &rInput, bool bTextMode = false)
{
    ByteBuffer oBuffer;
    BitStreamEncoder oEncoder(iMode, 0, bTextMode);
    oEncoder.vStart(&oBuffer, 8);
    for (uint8_t uc : rInput)
        oEncoder.vPutBits(uc, 8);
    oEncoder.vFinish();
    Bytes oResult = oBytes(oBuffer);
    oBuffer.vResize(0);
    return oResult;
}

Bytes oText(const char *pc)
{
    return Bytes(pc, pc + strlen(pc));
}

// MSB-first bit reader over a byte vector.
class BitReader
{
public:
    explicit BitReader(const Bytes &rData) : m_rData(rData), m_uiBit(0) {}
    bool bAtEnd() const { return m_uiBit >= 8 * m_rData.size(); }
    // Reads n bits, most significant first. If fewer than n bits remain it returns false, and
    // rValue then holds only the bits that were read.
    bool bRead(int n, int &rValue)
    {
        rValue = 0;
        for (int i = 0; i < n; i++)
        {
            if (bAtEnd())
                return false;
            rValue = rValue << 1 | ((m_rData[m_uiBit / 8] >> (7 - m_uiBit % 8)) & 1);
            m_uiBit++;
        }
        return true;
    }

private:
    const Bytes &m_rData;
    size_t m_uiBit;
};

// Counts the significant bits: 0 gives 0, 1 gives 1 and 8 gives 4.
int iBitLength(int t)
{
    int n = 0;
    while (t)
    {
        n++;
        t >>= 1;
    }
    return n;
}

// Decoder written from the stream format: a token is a 1 bit and a byte (literal) or a 0 bit and a
// code of max(2, bits of the token's number) bits. Code c stands for the string of token c + 1 followed
// by the first byte of token c + 2; a code equal to the number of tokens before it resets, one above
// that ends the stream.
bool bDecodeLZW(const Bytes &rStream, Bytes &rOutput, int &rResets, std::vector<int> *pResetTokens = nullptr)
{
    BitReader oReader(rStream);
    std::vector<Bytes> aTokens; // strings of the tokens since the last reset
    rOutput.clear();
    rResets = 0;
    for (;;)
    {
        const int n = static_cast<int>(aTokens.size());
        int iFlag;
        if (!oReader.bRead(1, iFlag))
            return false;
        if (iFlag)
        {
            int iByte;
            if (!oReader.bRead(8, iByte))
                return false;
            aTokens.push_back(Bytes(1, static_cast<uint8_t>(iByte)));
        }
        else
        {
            // The width comes from this token's own number, n + 1, counted from 1. With no tokens
            // yet it is 1 bit, raised to 2. After 3 tokens it is 3 bits. After 4095 tokens, 4096
            // needs 13 bits.
            int iWidth = iBitLength(n + 1);
            if (iWidth < 2)
                iWidth = 2;
            int iCode;
            if (!oReader.bRead(iWidth, iCode))
                return false;
            // A reset is recorded under the reset code's own token number, n + 1.
            if (iCode == n)
            {
                if (pResetTokens)
                    pResetTokens->push_back(n + 1);
                aTokens.clear();
                rResets++;
                continue;
            }
            // Any code above n ends the stream successfully with the output gathered so far.
            if (iCode > n)
                return true;
            Bytes oString = aTokens[iCode];
            // Code c expands to token c + 1's string plus the first byte of the token after it.
            // When that next token is the one being defined, its first byte equals token c's first
            // byte, which is how runs such as "AAAAAAAA" decode.
            if (iCode + 1 < n)
                oString.push_back(aTokens[iCode + 1][0]);
            else if (iCode + 1 == n)
                oString.push_back(aTokens[iCode][0]); // defined by this very token
            else
                return false;
            aTokens.push_back(oString);
        }
        rOutput.insert(rOutput.end(), aTokens.back().begin(), aTokens.back().end());
    }
}

// Packets: 1-127 literal count and bytes, 0x83-0xFF a run of (b & 0x7F) copies, 0 the end.
bool bDecodeRLE(const Bytes &rStream, Bytes &rOutput)
{
    rOutput.clear();
    size_t i = 0;
    while (i < rStream.size())
    {
        int b = rStream[i++];
        // The end byte 0 must be the stream's last byte.
        if (b == 0)
            return i == rStream.size();
        if (b & 0x80)
        {
            // Bytes 0x80 to 0x82 would mean runs shorter than 3, which the format does not allow.
            // A run byte with no value byte after it is also rejected.
            if ((b & 0x7F) < 3 || i >= rStream.size())
                return false;
            rOutput.insert(rOutput.end(), b & 0x7F, rStream[i++]);
        }
        else
        {
            if (i + b > rStream.size())
                return false;
            rOutput.insert(rOutput.end(), rStream.begin() + i, rStream.begin() + i + b);
            i += b;
        }
    }
    // Running out without an end byte fails.
    return false;
}

// A mix that fills the dictionary several times: noise, runs, repeated phrases, ramps.
Bytes oMixedInput(size_t uiSize, unsigned int uiSeed)
{
    std::mt19937 oRandom(uiSeed);
    Bytes oData;
    const char *apcPhrases[] = {"the quick brown fox ", "ABABABAB", "\x00\x00\x11\x11", "MSX2+ YJK "};
    while (oData.size() < uiSize)
    {
        switch (oRandom() % 4)
        {
        case 0:
            for (int i = 0, n = 1 + oRandom() % 300; i < n; i++)
                oData.push_back(static_cast<uint8_t>(oRandom()));
            break;
        case 1:
            oData.insert(oData.end(), 1 + oRandom() % 400, static_cast<uint8_t>(oRandom()));
            break;
        case 2:
        {
            const char *pc = apcPhrases[oRandom() % 4];
            // The third phrase starts with a zero byte, so strlen would give 0, and its length of
            // 4 is used instead.
            size_t uiLength = pc[0] ? strlen(pc) : 4;
            for (int k = 0, n = 1 + oRandom() % 20; k < n; k++)
                oData.insert(oData.end(), pc, pc + uiLength);
            break;
        }
        default:
            for (int i = 0, n = oRandom() % 512; i < n; i++)
                oData.push_back(static_cast<uint8_t>(i / 3));
            break;
        }
    }
    // The last chunk may go past uiSize, so it is trimmed off.
    oData.resize(uiSize);
    return oData;
}
} // namespace

// ---------------------------------------------------------------------------------------------

TEST(ByteBuffer, GrowsByDoublingFrom128)
{
    ByteBuffer oBuffer;
    EXPECT_EQ(oBuffer.m_pData, nullptr);
    EXPECT_TRUE(oBuffer.m_bOwnsData);
    const struct
    {
        int iLength, iCapacity;
    } aCases[] = {{1, 128}, {128, 128}, {129, 256}, {300, 512}, {512, 512}, {513, 1024}};
    for (const auto &rCase : aCases)
    {
        oBuffer.vResize(rCase.iLength);
        EXPECT_EQ(oBuffer.m_iLength, rCase.iLength);
        EXPECT_EQ(oBuffer.m_iCapacity, rCase.iCapacity) << rCase.iLength;
    }
    oBuffer.vResize(0);
}

TEST(ByteBuffer, ShrinksByHalvingOncePerCallAndFreesAtZero)
{
    ByteBuffer oBuffer;
    oBuffer.vResize(300);
    for (int i = 0; i < 300; i++)
        oBuffer.m_pData[i] = static_cast<uint8_t>(i);
    // Shrinking from 300 bytes (capacity 512) to 100 halves the capacity once, to 256, and keeps
    // the first 100 bytes.
    oBuffer.vResize(100);
    EXPECT_EQ(oBuffer.m_iCapacity, 256);
    EXPECT_EQ(oBuffer.m_iLength, 100);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(oBuffer.m_pData[i], i);
    oBuffer.vResize(100); // one halving per call
    EXPECT_EQ(oBuffer.m_iCapacity, 128);
    oBuffer.vResize(10);  // 128 never shrinks
    EXPECT_EQ(oBuffer.m_iCapacity, 128);
    oBuffer.vResize(0);
    EXPECT_EQ(oBuffer.m_pData, nullptr);
    EXPECT_EQ(oBuffer.m_iCapacity, 0);
    EXPECT_EQ(oBuffer.m_iLength, 0);
}

TEST(ByteBuffer, NotOwnedBlockIsNeverShrunkOrFreed)
{
    uint8_t aucBlock[512];
    ByteBuffer oBuffer;
    oBuffer.m_pData = aucBlock;
    oBuffer.m_iCapacity = 512;
    oBuffer.m_iLength = 512;
    // The buffer is marked as not owning its block, so the block is on the stack. vResize then
    // only changes the length.
    oBuffer.m_bOwnsData = false;
    oBuffer.vResize(10);
    EXPECT_EQ(oBuffer.m_pData, aucBlock);
    EXPECT_EQ(oBuffer.m_iCapacity, 512);
    oBuffer.vResize(0);
    EXPECT_EQ(oBuffer.m_pData, aucBlock);
    EXPECT_EQ(oBuffer.m_iLength, 0);
}

TEST(HashTable, SlotCountIsPrimeNotBelowThreeTimesCapacity)
{
    const struct
    {
        int iCapacity;
        unsigned int uiSlots;
    } aCases[] = {{4094, 12289}, {1, 3}, {2, 7}, {3, 11}, {4, 13}, {5, 17}, {9, 29}};
    for (const auto &rCase : aCases)
    {
        HashTable oTable(rCase.iCapacity, 12, 8);
        EXPECT_EQ(oTable.m_iSlotCount, rCase.uiSlots) << rCase.iCapacity;
        EXPECT_EQ(oTable.m_iEntrySize, 13);
    }
}

TEST(HashTable, HashIsBase53OverTheKeyBytes)
{
    HashTable oTable(4094, 12, 8);
    const uint8_t aucKey[8] = {1, 2, 0, 0, 0, 0, 0, 3};
    uint32_t h = 0;
    for (uint8_t uc : aucKey)
        h = h * 53u + uc;
    EXPECT_EQ(oTable.uiHash(aucKey), h % 12289u);
}

TEST(HashTable, InsertFindRemoveAndIterate)
{
    HashTable oTable(4, 12, 8);
    // The payload is 12 bytes: the first 8 are the key, and the last int, 7, is stored at byte 8
    // of the entry.
    int aiPayload[3] = {65, 66, 7};
    ASSERT_EQ(oTable.pFind(aiPayload), nullptr);
    uint8_t *p = oTable.pInsert(aiPayload);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(oTable.pFind(aiPayload), p);
    int iStored;
    memcpy(&iStored, p + 8, 4);
    EXPECT_EQ(iStored, 7);
    for (int i = 0; i < 3; i++)
    {
        int aiOther[3] = {i, 0, 100 + i};
        oTable.pInsert(aiOther);
    }
    // The capacity of 4 has been reached, so the table reports full.
    EXPECT_TRUE(oTable.bIsFull());
    EXPECT_EQ(oTable.iGetCount(), 4);
    int iSeen = 0;
    // The iteration must visit each of the 4 live entries exactly once.
    for (uint8_t *pEntry = oTable.pFirstEntry(); !oTable.bIsAtEnd(); pEntry = oTable.pNextEntry())
    {
        ASSERT_NE(pEntry, nullptr);
        iSeen++;
    }
    EXPECT_EQ(iSeen, 4);
    oTable.vRemove(aiPayload);
    EXPECT_EQ(oTable.pFind(aiPayload), nullptr);
    EXPECT_EQ(oTable.iGetCount(), 3);
    EXPECT_FALSE(oTable.bIsFull());
    oTable.vRemove(aiPayload); // absent: nothing happens, no endless probe
    EXPECT_EQ(oTable.iGetCount(), 3);
    int aiKey[3] = {1, 0, 0};
    ASSERT_NE(oTable.pFind(aiKey), nullptr); // found behind the deleted slot, if it was on the way
    oTable.vClear();
    EXPECT_EQ(oTable.iGetCount(), 0);
    EXPECT_EQ(oTable.pFind(aiKey), nullptr);
}

// ---------------------------------------------------------------------------------------------

TEST(BitStreamEncoder, LzwVectors)
{
    const struct
    {
        const char *pcInput;
        Bytes oExpected;
    } aCases[] = {
        {"", {0x20}},
        {"A", {0xA0, 0xA0}},
        {"AB", {0xA0, 0xD0, 0x98}},
        {"ABABABA", {0xA0, 0xD0, 0x81, 0x28}},
        {"AAAAAAAA", {0xA0, 0x82, 0x0A}},
    };
    for (const auto &rCase : aCases)
        EXPECT_EQ(oEncode(2, oText(rCase.pcInput)), rCase.oExpected) << '"' << rCase.pcInput << '"';
}

TEST(BitStreamEncoder, RleVectors)
{
    // 130 distinct bytes exceed one literal packet, so they split into a packet of 127 and a
    // packet of 3.
    Bytes oDistinct;
    for (int i = 0; i < 130; i++)
        oDistinct.push_back(static_cast<uint8_t>(i + 1));
    Bytes oDistinctExpected;
    oDistinctExpected.push_back(127);
    oDistinctExpected.insert(oDistinctExpected.end(), oDistinct.begin(), oDistinct.begin() + 127);
    oDistinctExpected.push_back(3);
    oDistinctExpected.insert(oDistinctExpected.end(), oDistinct.begin() + 127, oDistinct.end());
    oDistinctExpected.push_back(0);

    const struct
    {
        Bytes oInput;
        Bytes oExpected;
    } aCases[] = {
        {{}, {0x00}},
        {oText("AAAA"), {0x84, 0x41, 0x00}},
        {oText("ABC"), {0x03, 0x41, 0x42, 0x43, 0x00}},
        {Bytes(200, 'A'), {0xFF, 0x41, 0xC9, 0x41, 0x00}},
        {oText("ABCCCCCD"), {0x02, 0x41, 0x42, 0x85, 0x43, 0x01, 0x44, 0x00}},
        {oText("AA"), {0x02, 0x41, 0x41, 0x00}},
        {oText("AAAB"), {0x83, 0x41, 0x01, 0x42, 0x00}},
        {oDistinct, oDistinctExpected},
    };
    for (size_t i = 0; i < sizeof(aCases) / sizeof(aCases[0]); i++)
        EXPECT_EQ(oEncode(1, aCases[i].oInput), aCases[i].oExpected) << "case " << i;
}

TEST(BitStreamEncoder, RawPacksMostSignificantBitFirst)
{
    ByteBuffer oBuffer;
    BitStreamEncoder oEncoder(0, 0, false);
    oEncoder.vStart(&oBuffer, 8);
    // 0xABC in 12 bits gives 0xAB, then 0xC padded with zeros.
    oEncoder.vPutBits(0xABC, 12);
    oEncoder.vFinish();
    EXPECT_EQ(oBytes(oBuffer), (Bytes{0xAB, 0xC0}));
    oBuffer.vResize(0);
}

// Any split of a bit sequence into vPutBits calls gives the bytes of the sequence itself.
TEST(BitStreamEncoder, RawMatchesBitByBitPacking)
{
    std::mt19937 oRandom(7);
    std::vector<int> aiBits;
    ByteBuffer oBuffer;
    BitStreamEncoder oEncoder(0, 0, false);
    oEncoder.vStart(&oBuffer, 8);
    for (int i = 0; i < 2000; i++)
    {
        // Widths go from 0 to 32 bits, so writes of zero bits and of a full 32 bits are both
        // covered.
        uint8_t n = static_cast<uint8_t>(oRandom() % 33);
        uint32_t uiValue = oRandom();
        oEncoder.vPutBits(static_cast<int>(uiValue), n);
        for (int b = n - 1; b >= 0; b--)
            aiBits.push_back((uiValue >> b) & 1);
    }
    oEncoder.vFinish();
    while (aiBits.size() % 8)
        aiBits.push_back(0);
    Bytes oExpected(aiBits.size() / 8, 0);
    for (size_t i = 0; i < aiBits.size(); i++)
        oExpected[i / 8] = static_cast<uint8_t>(oExpected[i / 8] | aiBits[i] << (7 - i % 8));
    EXPECT_EQ(oBytes(oBuffer), oExpected);
    oBuffer.vResize(0);
}

TEST(BitStreamEncoder, PartialLastByteIsKeptInEveryMode)
{
    // Three bits 101: raw pads them; RLE and LZW code the padded byte 0xA0 before their end marks.
    const struct
    {
        int iMode;
        Bytes oExpected;
    } aCases[] = {
        {0, {0xA0}},
        {1, {0x01, 0xA0, 0x00}},
    };
    for (const auto &rCase : aCases)
    {
        ByteBuffer oBuffer;
        BitStreamEncoder oEncoder(rCase.iMode, 0, false);
        oEncoder.vStart(&oBuffer, 8);
        oEncoder.vPutBits(5, 3);
        oEncoder.vFinish();
        EXPECT_EQ(oBytes(oBuffer), rCase.oExpected) << "mode " << rCase.iMode;
        oBuffer.vResize(0);
    }

    // LZW: "A" followed by a nibble 0xB.
    ByteBuffer oBuffer;
    // The LZW case is checked by decoding, and the trailing nibble comes back as the padded byte
    // 0xB0.
    BitStreamEncoder oEncoder(2, 0, false);
    oEncoder.vStart(&oBuffer, 8);
    oEncoder.vPutBits('A', 8);
    oEncoder.vPutBits(0xB, 4);
    oEncoder.vFinish();
    Bytes oDecoded;
    int iResets;
    ASSERT_TRUE(bDecodeLZW(oBytes(oBuffer), oDecoded, iResets));
    EXPECT_EQ(oDecoded, (Bytes{0x41, 0xB0}));
    oBuffer.vResize(0);
}

TEST(BitStreamEncoder, TextModeWritesAssemblerLines)
{
    // Text mode writes each byte as two hex digits after a leading 0 with an h suffix, 20 to a
    // line. The 21 bytes below therefore give one full line, a newline and a second line with one
    // byte, without a trailing newline.
    EXPECT_EQ(oEncode(0, Bytes{10, 255}, true), oText("\tdb\t00Ah,0FFh"));

    Bytes oInput(21, 0x5A);
    std::string oLine = "\tdb\t05Ah";
    for (int i = 1; i < 20; i++)
        oLine += ",05Ah";
    std::string oExpected = oLine + "\n\tdb\t05Ah";
    EXPECT_EQ(oEncode(0, oInput, true), oText(oExpected.c_str()));
}

TEST(BitStreamEncoder, LzwRoundTripThroughSeveralDictionaryResets)
{
    const struct
    {
        size_t uiSize;
        unsigned int uiSeed;
    } aCases[] = {{200000, 1}, {50000, 2}, {4097, 3}};
    for (const auto &rCase : aCases)
    {
        Bytes oInput = oMixedInput(rCase.uiSize, rCase.uiSeed);
        Bytes oStream = oEncode(2, oInput);
        Bytes oDecoded;
        int iResets = 0;
        ASSERT_TRUE(bDecodeLZW(oStream, oDecoded, iResets)) << rCase.uiSeed;
        EXPECT_EQ(oDecoded, oInput) << rCase.uiSeed;
        // The minimum reset count is only checked for the two larger inputs.
        if (rCase.uiSize >= 50000)
        {
            EXPECT_GE(iResets, 3) << rCase.uiSeed;
        }
    }

    // Pure noise: each literal token fills one dictionary entry, so resets come every 4096 tokens.
    std::mt19937 oRandom(11);
    Bytes oNoise(30000);
    for (uint8_t &ruc : oNoise)
        ruc = static_cast<uint8_t>(oRandom());
    Bytes oDecoded;
    int iResets = 0;
    ASSERT_TRUE(bDecodeLZW(oEncode(2, oNoise), oDecoded, iResets));
    EXPECT_EQ(oDecoded, oNoise);
    EXPECT_GE(iResets, 5);
}

TEST(BitStreamEncoder, LzwResetComesAsToken4096In13Bits)
{
    // The default dictionary is full after 4094 entries, one per token: then a literal (token 4095)
    // and the reset code 4095 as token 4096, whose code width is 13. The decoder reads widths by the
    // token number, so a wrong width would derail it.
    std::mt19937 oRandom(5);
    Bytes oNoise(9000);
    for (uint8_t &ruc : oNoise)
        ruc = static_cast<uint8_t>(oRandom());
    Bytes oDecoded;
    int iResets = 0;
    std::vector<int> aiResetTokens;
    ASSERT_TRUE(bDecodeLZW(oEncode(2, oNoise), oDecoded, iResets, &aiResetTokens));
    EXPECT_EQ(oDecoded, oNoise);
    ASSERT_GE(aiResetTokens.size(), 1u);
    // Every reset is checked, not just the first, so the width stays right after each refill of
    // the dictionary.
    for (int iToken : aiResetTokens)
        EXPECT_EQ(iToken, 4096);
}

TEST(BitStreamEncoder, RleRoundTrip)
{
    Bytes oInput = oMixedInput(60000, 9);
    Bytes oDecoded;
    ASSERT_TRUE(bDecodeRLE(oEncode(1, oInput), oDecoded));
    EXPECT_EQ(oDecoded, oInput);
}

TEST(BitStreamEncoder, OneEncoderServesSeveralStreams)
{
    ByteBuffer oFirst, oSecond;
    // After vFinish, vStart on another buffer must give the same bytes as a new encoder, so no
    // dictionary or bit state carries over from the first stream.
    BitStreamEncoder oEncoder(2, 0, false);
    oEncoder.vStart(&oFirst, 8);
    for (char c : std::string("ABABABA"))
        oEncoder.vPutBits(c, 8);
    oEncoder.vFinish();
    oEncoder.vStart(&oSecond, 8);
    oEncoder.vPutBits('A', 8);
    oEncoder.vFinish();
    EXPECT_EQ(oBytes(oFirst), (Bytes{0xA0, 0xD0, 0x81, 0x28}));
    EXPECT_EQ(oBytes(oSecond), (Bytes{0xA0, 0xA0}));
    oFirst.vResize(0);
    oSecond.vResize(0);
}
