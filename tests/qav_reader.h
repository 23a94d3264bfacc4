/*
 * Reads QAV containers for the tests without relying on the writer's code. oParseContainer checks
 * the signature and header, then hands each block's packed bytes to oUnpack. oUnpack pulls flag
 * bits and data bytes from one BlockReader, so flag bytes sit in the same byte stream, ahead of
 * the bytes they govern. The unpacked blocks are joined into one stream, and oParseCommands splits
 * that stream into typed commands that end with 0xFF. Any truncated or out-of-range input leaves
 * the ok flag false; nothing throws.
 */
#ifndef ZUV_TESTS_QAV_READER_H
#define ZUV_TESTS_QAV_READER_H

// An independent reader of QAV containers for the tests, written from the container and packed block
// formats: unpacks the blocks and splits the command stream.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

typedef std::vector<uint8_t> QAVBytes;

struct Unpacked
{
    bool bOk = false;
    QAVBytes oBytes;
    std::set<int> oDistances; // distances of matches of 8 bytes or more
};

class BlockReader
{
public:
    explicit BlockReader(const QAVBytes &r) : m_r(r) {}
    // A new flag byte is fetched from the shared position only when the previous one has no bits
    // left, so a flag byte appears just before the data bytes whose flags it holds. Bits are taken
    // from the most significant bit down.
    bool bBit(int &riBit)
    {
        if (m_iBitsLeft == 0)
        {
            if (m_i >= m_r.size())
                return false;
            m_ucFlags = m_r[m_i++];
            m_iBitsLeft = 8;
        }
        --m_iBitsLeft;
        riBit = (m_ucFlags >> m_iBitsLeft) & 1;
        return true;
    }
    bool bByte(int &riByte)
    {
        if (m_i >= m_r.size())
            return false;
        riByte = m_r[m_i++];
        return true;
    }
    // Everything consumed, and the unused flag bits of the last flag byte are zero.
    bool bCleanEnd() const { return m_i == m_r.size() && (m_ucFlags & ((1 << m_iBitsLeft) - 1)) == 0; }

private:
    const QAVBytes &m_r;
    size_t m_i = 0;
    uint8_t m_ucFlags = 0;
    int m_iBitsLeft = 0;
};

inline Unpacked oUnpack(const QAVBytes &rPacked)
{
    Unpacked o;
    BlockReader r(rPacked);
    for (;;)
    {
        int iBit;
        if (!r.bBit(iBit))
            return o;
        int iByte;
        if (!r.bByte(iByte))
            return o;
        // A 0 flag means a literal byte. A 1 flag means the byte starts a match offset.
        if (iBit == 0)
        {
            o.oBytes.push_back((uint8_t)iByte);
            continue;
        }
        int iOffset = iByte;
        // With the high bit set, the offset is the byte's low 7 bits plus four more flag bits
        // placed at bits 10 down to 7, which gives 11 bits. For example, 0x85 followed by the bits
        // 1,0,0,1 gives 5 | 1024 | 128 = 1157, which is distance 1158.
        if (iByte & 0x80)
        {
            iOffset = iByte & 0x7F;
            for (int i = 0; i < 4; ++i)
            {
                if (!r.bBit(iBit))
                    return o;
                iOffset |= iBit << (10 - i);
            }
        }
        // The match length is coded as k one bits and a terminating zero, then k bits appended
        // after an implicit leading 1. For example, 1,1,0 then 0,1 gives k = 2 and v = 0b101 = 5,
        // so the length is 6. The smallest length is therefore 2.
        int k = 0;
        for (;;)
        {
            if (!r.bBit(iBit))
                return o;
            if (!iBit)
                break;
            ++k;
        }
        long v = 1;
        for (int i = 0; i < k; ++i)
        {
            if (!r.bBit(iBit))
                return o;
            v = v << 1 | iBit;
        }
        // v == 65536 is the end mark. It only counts as a valid end with an offset byte of 0,
        // exactly 16 length bits and a clean end.
        if (v == 65536)
        {
            o.bOk = iByte == 0 && k == 16 && r.bCleanEnd();
            return o;
        }
        const int iDistance = iOffset + 1;
        const long iLength = v + 1;
        // The distance must lie within the bytes already produced and be at most 2047. Otherwise
        // the block is rejected with bOk still false.
        if (iDistance > (int)o.oBytes.size() || iDistance > 2047 || k > 16)
            return o;
        // Bytes are copied one at a time, so a match may overlap its own output. With distance 1
        // and length 5, the last byte repeats five times.
        for (long i = 0; i < iLength; ++i)
            o.oBytes.push_back(o.oBytes[o.oBytes.size() - iDistance]);
        if (iLength >= 8)
            o.oDistances.insert(iDistance);
    }
}

struct Block
{
    int iRaw;
    int iPacked;
};

struct Container
{
    bool bOk = false;
    size_t uiEnd = 0; // offset after the container
    uint32_t uiSize = 0;
    int iKind = -1;
    std::vector<Block> oBlocks;
    QAVBytes oStream;
};

// Reads n bytes little-endian, low byte first. The caller must have checked that i + n is within
// r.
inline int iLE(const QAVBytes &r, size_t i, int n)
{
    int v = 0;
    for (int k = n - 1; k >= 0; --k)
        v = v << 8 | r[i + k];
    return v;
}

inline Container oParseContainer(const QAVBytes &r, size_t uiStart)
{
    Container o;
    // At least 13 bytes are needed: the 6-byte signature, the 4-byte size, the kind byte and the
    // first block's 2-byte raw size.
    if (r.size() < uiStart + 13 || QAVBytes(r.begin() + uiStart, r.begin() + uiStart + 6) != QAVBytes{'M', 'S', 'X', 'Q', 'A', 'V'})
        return o;
    o.uiSize = (uint32_t)iLE(r, uiStart + 6, 4);
    o.iKind = r[uiStart + 10];
    size_t i = uiStart + 11;
    // Each block is a raw size, then a packed size, then the packed bytes. A raw size of 0 ends
    // the list. Every block must unpack cleanly to exactly its raw size.
    for (;;)
    {
        if (i + 2 > r.size())
            return o;
        const int iRaw = iLE(r, i, 2);
        i += 2;
        if (iRaw == 0)
            break;
        if (i + 2 > r.size())
            return o;
        const int iPacked = iLE(r, i, 2);
        i += 2;
        if (i + iPacked > r.size())
            return o;
        Unpacked u = oUnpack(QAVBytes(r.begin() + i, r.begin() + i + iPacked));
        if (!u.bOk || (int)u.oBytes.size() != iRaw)
            return o;
        o.oStream.insert(o.oStream.end(), u.oBytes.begin(), u.oBytes.end());
        o.oBlocks.push_back({iRaw, iPacked});
        i += iPacked;
    }
    // uiEnd is set even when the size check below fails.
    o.uiEnd = i;
    // The size field counts the bytes from just after the signature through the terminating zero
    // raw size.
    o.bOk = o.uiSize == i - (uiStart + 6);
    return o;
}

struct Command
{
    int iType;
    int iAddress;
    QAVBytes oBytes; // palette words, register entries (count byte first) or VRAM bytes
};

inline std::vector<Command> oParseCommands(const QAVBytes &r, bool &rbOk)
{
    std::vector<Command> o;
    rbOk = false;
    size_t i = 0;
    while (i < r.size())
    {
        // Commands: 0x00 is a count byte followed by 3 bytes per entry, and the count is kept in
        // oBytes. 0x01 is a zero byte, a count, and 2 bytes per palette word. 0x02 is a 3-byte
        // address, a 3-byte length and the data.
        Command c{r[i], 0, {}};
        if (c.iType == 0xFF)
        {
            o.push_back(c);
            // The 0xFF end command is only accepted as the stream's very last byte.
            rbOk = i + 1 == r.size();
            return o;
        }
        size_t n;
        size_t uiData;
        if (c.iType == 0x01 && i + 3 <= r.size() && r[i + 1] == 0)
        {
            n = 2 * r[i + 2];
            uiData = i + 3;
        }
        else if (c.iType == 0x00 && i + 2 <= r.size())
        {
            n = 1 + 3 * r[i + 1];
            uiData = i + 1;
        }
        else if (c.iType == 0x02 && i + 7 <= r.size())
        {
            c.iAddress = iLE(r, i + 1, 3);
            n = (size_t)iLE(r, i + 4, 3);
            uiData = i + 7;
        }
        else
            return o;
        if (uiData + n > r.size())
            return o;
        c.oBytes.assign(r.begin() + uiData, r.begin() + uiData + n);
        o.push_back(c);
        i = uiData + n;
    }
    // If the stream runs out without 0xFF, rbOk stays false.
    return o;
}

#endif
