#ifndef ZUV_BITSTREAM_H
#define ZUV_BITSTREAM_H

#include <cstdint>
#include <cstdio>

// Growable byte array. The block lives on the C heap (malloc/realloc/free), so a creator that
// is done with it frees m_pData with free() (or calls vResize(0)) and then the record.
struct ByteBuffer
{
    uint8_t *m_pData = nullptr;
    int m_iLength = 0;
    int m_iCapacity = 0;
    bool m_bOwnsData = true;

    // Length becomes n; the block grows by doubling from 128 and shrinks by halving.
    void vResize(int n);

    void vAppend(uint8_t ucByte)
    {
        vResize(m_iLength + 1);
        m_pData[m_iLength - 1] = ucByte;
    }
};

// Open addressing with linear probing. Each slot is a state byte (0 empty, 1 used, 2 deleted)
// followed by the payload, whose first m_iKeyLength bytes are the key.
class HashTable
{
public:
    HashTable(int iCapacity, int iPayloadSize, int iKeyLength);
    ~HashTable();
    HashTable(const HashTable &) = delete;
    HashTable &operator=(const HashTable &) = delete;

    void vFree();
    void vClear();
    uint8_t *pFind(const void *pKey);
    uint8_t *pInsert(const void *pPayload);
    void vRemove(const void *pKey);
    bool bIsFull() const;

    unsigned int uiHash(const void *pKey) const;
    void vSeek(const void *pKey);
    void vNextSlot();

    int iGetCount() const;
    uint8_t *pFirstEntry();
    uint8_t *pNextEntry();
    bool bIsAtEnd() const;

    unsigned int m_iSlotCount;
    int m_iEntrySize;
    int m_iKeyLength;
    int m_iCapacity;
    int m_iCount;
    uint8_t *m_pSlots;
    uint8_t *m_pCursor;
    uint8_t *m_pEnd;

private:
    bool bKeyMatches(const uint8_t *pSlot, const void *pKey) const;
};

// MSB-first bit writer whose assembled bytes pass through a raw (0), run-length (1) or
// LZW (2) byte coder into a ByteBuffer. Use: construct, vStart, vPutBits..., vFinish.
class BitStreamEncoder
{
public:
    BitStreamEncoder(int iMode, int iDictionarySize, bool bTextMode);
    ~BitStreamEncoder();
    BitStreamEncoder(const BitStreamEncoder &) = delete;
    BitStreamEncoder &operator=(const BitStreamEncoder &) = delete;

    void vStart(ByteBuffer *pOutput, uint8_t ucSymbolWidth);
    void vPutBits(int iValue, uint8_t ucBitCount);
    void vFinish();
    void vWriteOutputToFile(FILE *pFile) const;

    // Internal steps, public so that the state can be inspected.
    void vReset();
    void vEncodeByte(uint8_t ucByte);
    void vWriteToken(int iToken);
    void vWriteBits(int iValue, uint8_t ucBitCount);
    void vEmitByte(uint8_t ucByte);

    HashTable *m_pDictionary;
    int m_iPrefix;
    int m_iSymbol;
    int m_iNextCode;
    int m_iMode;
    ByteBuffer *m_pOutput;
    uint8_t m_ucInputBits;
    uint8_t m_ucInputBitsLeft;
    uint8_t m_ucOutputBits;
    uint8_t m_ucOutputBitsLeft;
    uint8_t m_ucCodeWidth;
    uint8_t m_ucSymbolWidth;
    int m_iCodeCount;
    int m_iWidthPeriod;
    int m_iWidthCountdown;
    bool m_bTextMode;
    int m_iTextColumn;
    uint8_t m_ucLiteralCount;
    uint8_t m_ucRunLength;
    uint8_t m_aucLiterals[128];
    uint8_t m_ucRunByte;

private:
    void vEncodeRLE(uint8_t ucByte);
    void vEncodeLZW(uint8_t ucByte);
    void vFlushLiterals(int iCount);
    void vFinishRLE();
    void vFinishLZW();
};

#endif
