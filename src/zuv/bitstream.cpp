/*
 * Packs bit fields of any width into bytes and sends each byte through one of three coders chosen
 * at construction: mode 0 passes it on, mode 1 run-length codes it and mode 2 LZW codes it. The
 * caller calls vStart with a ByteBuffer, feeds fields with vPutBits, calls vFinish, and can then
 * write the buffer with vWriteOutputToFile. Coded bytes reach the buffer either raw or, in text
 * mode, as assembler db lines. The LZW coder writes variable-width tokens through a second bit
 * accumulator and keeps its dictionary in HashTable, an open-addressing table of fixed-size
 * entries whose first byte marks a slot empty, used or removed.
 */
#include "zuv/bitstream.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// ByteBuffer

void ByteBuffer::vResize(int n)
{
    // With n == 0 an owned block is released, but a block the buffer does not own is kept and only
    // the length drops to 0.
    assert(n >= 0);
    if (n == 0)
    {
        if (m_bOwnsData)
        {
            free(m_pData);
            m_pData = nullptr;
            m_iCapacity = 0;
        }
        m_iLength = 0;
        return;
    }
    if (n > m_iCapacity)
    {
        // Growth starts at 128 and doubles until n fits: from capacity 0, n = 300 goes 128, 256,
        // then 512.
        int iCapacity = m_iCapacity < 128 ? 128 : m_iCapacity;
        while (iCapacity < n)
            iCapacity *= 2;
        uint8_t *pData = static_cast<uint8_t *>(realloc(m_pData, static_cast<size_t>(iCapacity)));
        if (!pData)
            abort(); // out of memory: nothing sensible to go on with
        m_pData = pData;
        m_iCapacity = iCapacity;
    }
    else if (m_iCapacity > 128 && n <= m_iCapacity / 2 && m_bOwnsData)
    {
        // The shrink halves only once per call, and only for an owned block above 128 bytes:
        // capacity 1024 with n = 400 ends at 512, not 256.
        int iCapacity = m_iCapacity / 2;
        uint8_t *pData = static_cast<uint8_t *>(realloc(m_pData, static_cast<size_t>(iCapacity)));
        if (pData) // a failed shrink keeps the larger block, which is still valid
        {
            m_pData = pData;
            m_iCapacity = iCapacity;
        }
    }
    m_iLength = n;
}

// ---------------------------------------------------------------------------------------------
// HashTable

HashTable::HashTable(int iCapacity, int iPayloadSize, int iKeyLength)
    : m_iEntrySize(iPayloadSize + 1), m_iKeyLength(iKeyLength), m_iCapacity(iCapacity), m_iCount(0)
{
    // Each entry is one state byte (0 empty, 1 used, 2 removed) followed by the payload, and the
    // key is the payload's first iKeyLength bytes, so the key may not be longer than the payload.
    assert(iCapacity > 0 && iKeyLength > 0 && iKeyLength <= iPayloadSize);
    // The slot count is the smallest odd prime not below three times the capacity: capacity 3
    // gives 9, which 3 divides, so 11; capacity 1 keeps 3 as it is.
    unsigned int n = 3u * static_cast<unsigned int>(iCapacity);
    if (n > 3)
    {
        // Smallest prime not below n (the divisor loop starts at 3 on odd candidates).
        if (n % 2 == 0)
            n++;
        for (unsigned int d = 3; d <= n / d; d++)
        {
            if (n % d == 0)
            {
                n += 2;
                // On a divisor the next odd candidate is tried, and d is set to 2 so that the
                // loop's increment restarts the trial at 3.
                d = 2;
            }
        }
    }
    m_iSlotCount = n;
    size_t uiBytes = static_cast<size_t>(n) * static_cast<size_t>(m_iEntrySize);
    // calloc leaves every state byte 0, so all slots start empty.
    m_pSlots = static_cast<uint8_t *>(calloc(uiBytes, 1));
    if (!m_pSlots)
        abort();
    m_pEnd = m_pSlots + uiBytes;
    m_pCursor = m_pSlots;
}

HashTable::~HashTable()
{
    vFree();
}

void HashTable::vFree()
{
    free(m_pSlots);
    m_pSlots = nullptr;
    m_pCursor = nullptr;
    m_pEnd = nullptr;
    m_iSlotCount = 0;
    m_iCount = 0;
}

// Zeroing also drops the removed markers, so probe chains are as short as in a new table.
void HashTable::vClear()
{
    if (m_pSlots)
        memset(m_pSlots, 0, static_cast<size_t>(m_pEnd - m_pSlots));
    m_iCount = 0;
    m_pCursor = m_pSlots;
}

// Polynomial hash over the key bytes only, h = h * 53 + byte with 32-bit wraparound, reduced to a
// slot index.
unsigned int HashTable::uiHash(const void *pKey) const
{
    const uint8_t *pucKey = static_cast<const uint8_t *>(pKey);
    uint32_t h = 0;
    for (int i = 0; i < m_iKeyLength; i++)
        h = h * 53u + pucKey[i];
    return h % m_iSlotCount;
}

void HashTable::vSeek(const void *pKey)
{
    m_pCursor = m_pSlots + static_cast<size_t>(uiHash(pKey)) * static_cast<size_t>(m_iEntrySize);
}

void HashTable::vNextSlot()
{
    m_pCursor += m_iEntrySize;
    if (m_pCursor >= m_pEnd)
        m_pCursor = m_pSlots;
}

bool HashTable::bKeyMatches(const uint8_t *pSlot, const void *pKey) const
{
    return memcmp(pSlot + 1, pKey, static_cast<size_t>(m_iKeyLength)) == 0;
}

// Linear probing from the hash slot: an empty slot ends the search, while removed slots are
// stepped over because the key may lie past them. On success the cursor stays on the slot, which
// vRemove relies on.
uint8_t *HashTable::pFind(const void *pKey)
{
    vSeek(pKey);
    // Bounded by the slot count so that a table without empty slots cannot probe forever.
    for (unsigned int i = 0; i < m_iSlotCount; i++, vNextSlot())
    {
        if (m_pCursor[0] == 0)
            return nullptr;
        if (m_pCursor[0] == 1 && bKeyMatches(m_pCursor, pKey))
            return m_pCursor + 1;
    }
    return nullptr;
}

// Only the payload's key part is hashed, so insert and lookup probe from the same slot. The first
// empty or removed slot is taken without looking for an equal key further on, so inserting a key
// already present makes a second entry.
uint8_t *HashTable::pInsert(const void *pPayload)
{
    vSeek(pPayload);
    for (unsigned int i = 0; i < m_iSlotCount; i++, vNextSlot())
    {
        if (m_pCursor[0] != 1)
        {
            m_pCursor[0] = 1;
            memcpy(m_pCursor + 1, pPayload, static_cast<size_t>(m_iEntrySize - 1));
            m_iCount++;
            return m_pCursor + 1;
        }
    }
    assert(!"hash table has no free slot");
    return nullptr;
}

void HashTable::vRemove(const void *pKey)
{
    if (pFind(pKey))
    {
        // Marked removed rather than empty, so that entries placed past this slot by probing stay
        // reachable.
        m_pCursor[0] = 2;
        m_iCount--;
    }
}

bool HashTable::bIsFull() const
{
    // Compares against the capacity given at construction, not the slot count, which is about
    // three times larger.
    return static_cast<unsigned int>(m_iCount) >= static_cast<unsigned int>(m_iCapacity);
}

int HashTable::iGetCount() const
{
    return m_iCount;
}

// Iteration walks slots in memory order and shares the cursor with pFind, pInsert and vRemove, so
// calling any of them between pFirstEntry and pNextEntry moves the walk.
uint8_t *HashTable::pFirstEntry()
{
    m_pCursor = m_pSlots;
    while (m_pCursor < m_pEnd && m_pCursor[0] != 1)
        m_pCursor += m_iEntrySize;
    return m_pCursor < m_pEnd ? m_pCursor + 1 : nullptr;
}

uint8_t *HashTable::pNextEntry()
{
    if (m_pCursor >= m_pEnd)
        return nullptr;
    do
        m_pCursor += m_iEntrySize;
    while (m_pCursor < m_pEnd && m_pCursor[0] != 1);
    return m_pCursor < m_pEnd ? m_pCursor + 1 : nullptr;
}

bool HashTable::bIsAtEnd() const
{
    return m_pCursor >= m_pEnd;
}

// ---------------------------------------------------------------------------------------------
// BitStreamEncoder

namespace
{
// kNoPrefix marks an LZW coder with no pending prefix; kCodeFlag sets a code token apart from a
// plain byte symbol. A dictionary entry is three ints (prefix, symbol, code), the first two
// forming the key.
const int kNoPrefix = 0x2000;
const int kCodeFlag = 0x4000;
const int kDefaultDictionarySize = 4094;
const int kLzwPayloadSize = 12;
const int kLzwKeyLength = 8;
const int kMaxRun = 127;
const int kMaxLiterals = 127;
} // namespace

BitStreamEncoder::BitStreamEncoder(int iMode, int iDictionarySize, bool bTextMode)
    : m_pDictionary(nullptr), m_iPrefix(kNoPrefix), m_iSymbol(0), m_iNextCode(0), m_iMode(iMode),
      m_pOutput(nullptr), m_ucInputBits(0), m_ucInputBitsLeft(7), m_ucOutputBits(0), m_ucOutputBitsLeft(7),
      m_ucCodeWidth(2), m_ucSymbolWidth(8), m_iCodeCount(0), m_iWidthPeriod(2), m_iWidthCountdown(3),
      m_bTextMode(bTextMode), m_iTextColumn(0), m_ucLiteralCount(0), m_ucRunLength(0), m_aucLiterals(),
      m_ucRunByte(0)
{
    assert(iMode >= 0 && iMode <= 2);
    // Only mode 2 gets a dictionary; a size of 0 picks 4094 entries.
    if (iMode == 2)
        m_pDictionary = new HashTable(iDictionarySize ? iDictionarySize : kDefaultDictionarySize,
                                      kLzwPayloadSize, kLzwKeyLength);
    vReset();
}

BitStreamEncoder::~BitStreamEncoder()
{
    delete m_pDictionary;
}

// Returns the LZW coder to its starting code width and token count and empties the dictionary; the
// symbol width, both bit accumulators and the text column are left alone.
void BitStreamEncoder::vReset()
{
    m_ucCodeWidth = 2;
    m_iWidthPeriod = 2;
    m_iWidthCountdown = 3;
    m_iCodeCount = 0;
    m_ucRunLength = 0;
    m_ucLiteralCount = 0;
    m_iPrefix = kNoPrefix;
    if (m_pDictionary)
        m_pDictionary->vClear();
}

void BitStreamEncoder::vStart(ByteBuffer *pOutput, uint8_t ucSymbolWidth)
{
    m_pOutput = pOutput;
    vReset();
    // Set after vReset, which does not touch it.
    m_ucSymbolWidth = ucSymbolWidth;
    m_ucInputBits = 0;
    m_ucInputBitsLeft = 7;
    m_ucOutputBits = 0;
    m_ucOutputBitsLeft = 7;
    m_iTextColumn = 0;
}

// The accumulator holds the k pending bits as (bits << 1) with k = 7 - bits left; whole bytes are
// cut off as soon as they are complete, which gives the same stream as feeding bit by bit.
void BitStreamEncoder::vPutBits(int iValue, uint8_t ucBitCount)
{
    assert(ucBitCount <= 32);
    uint32_t uiValue = static_cast<uint32_t>(iValue);
    int n = ucBitCount;
    while (n > 0)
    {
        // From an empty accumulator (7 bits left), 3 bits of 5 are kept as 101 shifted left,
        // giving 10 with 4 left; then 6 bits of 51 (110011) need 5 to complete the byte, so
        // 10111001 (185) goes to the coder and the last 1 stays pending with 6 left.
        int iNeed = m_ucInputBitsLeft + 1;
        int iPending = m_ucInputBits >> 1;
        if (n >= iNeed)
        {
            uint32_t uiChunk = (uiValue >> (n - iNeed)) & ((1u << iNeed) - 1u);
            n -= iNeed;
            m_ucInputBits = 0;
            m_ucInputBitsLeft = 7;
            vEncodeByte(static_cast<uint8_t>((iPending << iNeed) | uiChunk));
        }
        else
        {
            uint32_t uiChunk = uiValue & ((1u << n) - 1u);
            m_ucInputBits = static_cast<uint8_t>(((iPending << n) | uiChunk) << 1);
            m_ucInputBitsLeft = static_cast<uint8_t>(m_ucInputBitsLeft - n);
            n = 0;
        }
    }
}

// Same packing as vPutBits on the output side, used for the variable-width LZW tokens; whole bytes
// go to vEmitByte.
void BitStreamEncoder::vWriteBits(int iValue, uint8_t ucBitCount)
{
    assert(ucBitCount <= 32);
    uint32_t uiValue = static_cast<uint32_t>(iValue);
    int n = ucBitCount;
    while (n > 0)
    {
        int iNeed = m_ucOutputBitsLeft + 1;
        int iPending = m_ucOutputBits >> 1;
        if (n >= iNeed)
        {
            uint32_t uiChunk = (uiValue >> (n - iNeed)) & ((1u << iNeed) - 1u);
            n -= iNeed;
            m_ucOutputBits = 0;
            m_ucOutputBitsLeft = 7;
            vEmitByte(static_cast<uint8_t>((iPending << iNeed) | uiChunk));
        }
        else
        {
            uint32_t uiChunk = uiValue & ((1u << n) - 1u);
            m_ucOutputBits = static_cast<uint8_t>(((iPending << n) | uiChunk) << 1);
            m_ucOutputBitsLeft = static_cast<uint8_t>(m_ucOutputBitsLeft - n);
            n = 0;
        }
    }
}

void BitStreamEncoder::vEmitByte(uint8_t ucByte)
{
    assert(m_pOutput);
    if (!m_bTextMode)
    {
        m_pOutput->vAppend(ucByte);
        return;
    }
    static const char acHex[] = "0123456789ABCDEF";
    char acText[9];
    int iLength = 0;
    // In text mode each byte becomes a hex number with a leading 0 and a trailing h, the first on
    // a line after tab, db, tab and the rest after commas: 0x3C gives 03Ch.
    if (m_iTextColumn == 0)
    {
        memcpy(acText, "\tdb\t", 4);
        iLength = 4;
    }
    else
        acText[iLength++] = ',';
    acText[iLength++] = '0';
    acText[iLength++] = acHex[ucByte >> 4];
    acText[iLength++] = acHex[ucByte & 15];
    acText[iLength++] = 'h';
    for (int i = 0; i < iLength; i++)
        m_pOutput->vAppend(static_cast<uint8_t>(acText[i]));
    // Twenty bytes per line; a last line left short gets no newline.
    if (++m_iTextColumn == 20)
    {
        m_pOutput->vAppend('\n');
        m_iTextColumn = 0;
    }
}

void BitStreamEncoder::vEncodeByte(uint8_t ucByte)
{
    switch (m_iMode)
    {
    case 1:
        vEncodeRLE(ucByte);
        break;
    case 2:
        vEncodeLZW(ucByte);
        break;
    default:
        vEmitByte(ucByte);
        break;
    }
}

void BitStreamEncoder::vFlushLiterals(int iCount)
{
    assert(iCount > 0 && iCount <= kMaxLiterals && iCount <= m_ucLiteralCount);
    vEmitByte(static_cast<uint8_t>(iCount));
    for (int i = 0; i < iCount; i++)
        vEmitByte(m_aucLiterals[i]);
}

// A run is written as 0x80 | length followed by the byte, with length 3 to 127; a literal group as
// its count (1 to 127) followed by its bytes.
void BitStreamEncoder::vEncodeRLE(uint8_t ucByte)
{
    if (m_ucRunLength > 0)
    {
        // A run that has reached 127 is closed when the next equal byte arrives, and that byte
        // starts a literal group instead of a run.
        if (ucByte == m_ucRunByte && m_ucRunLength < kMaxRun)
        {
            m_ucRunLength++;
            return;
        }
        vEmitByte(static_cast<uint8_t>(0x80 | m_ucRunLength));
        vEmitByte(m_ucRunByte);
        m_ucRunLength = 0;
        m_aucLiterals[0] = ucByte;
        m_ucLiteralCount = 1;
        return;
    }
    int iCount = m_ucLiteralCount;
    // The third equal byte in a row turns the last two literals into a run: literals A B B
    // followed by B emit 01 A and start a run of B with length 3.
    if (iCount >= 2 && m_aucLiterals[iCount - 1] == ucByte && m_aucLiterals[iCount - 2] == ucByte)
    {
        if (iCount > 2)
            vFlushLiterals(iCount - 2);
        m_ucRunByte = ucByte;
        m_ucRunLength = 3;
        m_ucLiteralCount = 0;
        return;
    }
    m_aucLiterals[iCount] = ucByte;
    m_ucLiteralCount = static_cast<uint8_t>(iCount + 1);
    // A full group is emitted at once, so the literal buffer never holds more than 127 bytes.
    if (m_ucLiteralCount == kMaxLiterals)
    {
        vFlushLiterals(kMaxLiterals);
        m_ucLiteralCount = 0;
    }
}

void BitStreamEncoder::vWriteToken(int iToken)
{
    m_iCodeCount++;
    // Codes go out in code width + 1 bits with a top bit of 0 (the assert keeps the value below
    // 2^width), byte symbols in symbol width + 1 bits with a top bit of 1: with symbol width 8,
    // byte 0x41 becomes 101000001.
    if (iToken & kCodeFlag)
    {
        assert((iToken & ~kCodeFlag) < (1 << m_ucCodeWidth));
        vWriteBits(iToken & ~kCodeFlag, static_cast<uint8_t>(m_ucCodeWidth + 1));
    }
    else
        vWriteBits((1 << m_ucSymbolWidth) | iToken, static_cast<uint8_t>(m_ucSymbolWidth + 1));
    // The code width grows after 3, 7, 15, 31, ... tokens as each period doubles: width 2 for the
    // first three tokens, 3 for the next four, 4 for the next eight.
    if (--m_iWidthCountdown == 0)
    {
        m_ucCodeWidth++;
        m_iWidthPeriod *= 2;
        m_iWidthCountdown = m_iWidthPeriod;
    }
}

void BitStreamEncoder::vEncodeLZW(uint8_t ucByte)
{
    // The first byte only becomes the prefix; later bytes extend the prefix while the (prefix,
    // byte) pair is in the dictionary, a found pair's flagged code becoming the new prefix.
    if (m_iPrefix == kNoPrefix)
    {
        m_iPrefix = ucByte;
        return;
    }
    m_iSymbol = ucByte;
    int aiPayload[3] = {m_iPrefix, m_iSymbol, 0};
    const uint8_t *pFound = m_pDictionary->pFind(aiPayload);
    if (pFound)
    {
        int iCode;
        memcpy(&iCode, pFound + 2 * sizeof(int), sizeof(int));
        m_iPrefix = iCode | kCodeFlag;
        return;
    }
    // A new entry's code is the running token count, which is the index of the prefix token
    // written just after it.
    m_iNextCode = m_iCodeCount;
    aiPayload[2] = m_iNextCode;
    m_pDictionary->pInsert(aiPayload);
    vWriteToken(m_iPrefix);
    m_iPrefix = ucByte;
    // On a full dictionary the last byte goes out as a literal, then a code token carrying its own
    // token index, and the coder starts over with an empty dictionary and no prefix.
    if (m_pDictionary->bIsFull())
    {
        vWriteToken(ucByte);
        vWriteToken(m_iCodeCount | kCodeFlag);
        vReset();
    }
}

void BitStreamEncoder::vFinishRLE()
{
    // At most one of a run and a literal group is pending, since starting either empties the
    // other.
    if (m_ucRunLength > 0)
    {
        vEmitByte(static_cast<uint8_t>(0x80 | m_ucRunLength));
        vEmitByte(m_ucRunByte);
        m_ucRunLength = 0;
    }
    if (m_ucLiteralCount > 0)
    {
        vFlushLiterals(m_ucLiteralCount);
        m_ucLiteralCount = 0;
    }
    vEmitByte(0);
}

void BitStreamEncoder::vFinishLZW()
{
    if (m_iPrefix != kNoPrefix)
    {
        vWriteToken(m_iPrefix);
        m_iPrefix = kNoPrefix;
    }
    // The end marker carries its own token index plus one, while the full-dictionary marker
    // carries its own index.
    vWriteToken((m_iCodeCount + 1) | kCodeFlag);
}

void BitStreamEncoder::vFinish()
{
    // A partial input byte is completed with 0 bits before the coder closes its stream, so that
    // its bits are coded inside the stream instead of being left behind its end.
    if (m_ucInputBitsLeft != 7)
        vPutBits(0, static_cast<uint8_t>(m_ucInputBitsLeft + 1));
    // The coder is closed after the input padding so that the padded byte passes through it.
    if (m_iMode == 1)
        vFinishRLE();
    else if (m_iMode == 2)
        vFinishLZW();
    // Only LZW tokens can leave a partial output byte; in modes 0 and 1 this pads nothing.
    if (m_ucOutputBitsLeft != 7)
        vWriteBits(0, static_cast<uint8_t>(m_ucOutputBitsLeft + 1));
}

void BitStreamEncoder::vWriteOutputToFile(FILE *pFile) const
{
    // Writes nothing when vStart was never called or the buffer is empty.
    if (m_pOutput && m_pOutput->m_iLength > 0)
        fwrite(m_pOutput->m_pData, 1, static_cast<size_t>(m_pOutput->m_iLength), pFile);
}
