/*
 * Turns a converted picture into an MSXQAV container: a command stream of a palette, register
 * entries, VRAM loads and a closing 0xFF is cut into blocks, and each block is packed by an
 * LZ-style compressor that interleaves flag bytes with data bytes. oWriteImageToQAVFile runs the
 * conversion, vWriteCommandStream builds the commands and bWriteContainer writes the header, the
 * length-prefixed packed blocks and a size patched in at the end. The compressor keeps its state
 * in file-level globals, so vInitBlockCompressor must come before any poCompressBlock and
 * vFreeBlockCompressor after the last, and only one block is packed at a time. Each block starts
 * from empty match chains, so no block refers back into an earlier one.
 */
#include "zuv/format_qav.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "zuv/bitstream.h"
#include "zuv/convert.h"
#include "zuv/palette.h"
#include "zuv/settings.h"

// One row per ScreenMode, each a run of three-byte register entries that vWriteQAVRegisterCommand
// copies verbatim; the used lengths below must be multiples of three, as that function asserts.
const unsigned char g_aQAVRegisterTables[8][18] = {
    {0, 0x02, 0xFF, 1, 0x80, 0x98, 3, 0xFF, 0xFF, 4, 0x03, 0xFF, 5, 0x36, 0xFF, 6, 0x07, 0xFF},
    {0, 0x00, 0xFF, 1, 0x88, 0x98, 3, 0x00, 0xFF, 4, 0x00, 0xFF, 5, 0x36, 0xFF, 6, 0x07, 0xFF},
    {0, 0x06, 0xFF, 1, 0x00, 0x98, 3, 0x80, 0xFF, 4, 0x00, 0xFF, 8, 0x22, 0x22},
    {0, 0x08, 0xFF, 1, 0x00, 0x98, 3, 0x80, 0xFF, 4, 0x00, 0xFF, 8, 0x22, 0x22},
    {0, 0x0A, 0xFF, 1, 0x00, 0x98, 3, 0xFF, 0xFF, 4, 0x01, 0xFF, 8, 0x22, 0x22},
    {0, 0x0E, 0xFF, 1, 0x00, 0x98, 3, 0xFF, 0xFF, 4, 0x01, 0xFF, 8, 0x02, 0x22},
    {0, 0x0E, 0xFF, 1, 0x00, 0x98, 3, 0x80, 0xFF, 4, 0x00, 0xFF, 8, 0x22, 0x22, 25, 0x18, 0xFF},
    {0, 0x0E, 0xFF, 1, 0x00, 0x98, 3, 0x80, 0xFF, 4, 0x00, 0xFF, 8, 0x02, 0x22, 25, 0x08, 0xFF},
};
// Rows of length 15 leave their last three bytes zero, and those bytes are never copied.
const int g_aiQAVRegisterTableLengths[8] = {18, 18, 15, 15, 15, 15, 18, 18};

namespace
{
// Container kind by ScreenMode: 0 Screen 2 and 3, 1 the bitmap modes, 2 the YJK modes.
const int g_aiQAVKinds[8] = {0, 0, 1, 1, 1, 1, 2, 2};
// An unknown screen mode gets a container holding only the end command; it is sized like Screen 5.
const int g_iUnknownScreenKind = 1;

const int g_iQAVWindowSize = 2048;
// Distance - 1 is stored as 7 bits in a byte plus 4 flag bits, which keeps distances under 2048,
// as vPutMatch asserts.
const int g_iMaxWindowSize = 2048; // distances above 2047 do not fit 7 + 4 bits

// Block compressor state: one block at a time.
int g_iCompressorWindow = g_iQAVWindowSize;
// Per byte value, the oldest and newest window slot holding that value (-1 for none);
// g_aiNextPosition links each slot to the next newer slot of the same value, so each chain runs
// oldest to newest.
int g_aiFirstPosition[256];
int g_aiLastPosition[256];
int *g_aiNextPosition = nullptr;
// Counts the positions entered in the block, reduced modulo the window once the window is full; it
// names the slot that the next position takes.
int g_iCompressorPosition = 0;
ByteBuffer *g_pCompressorOutput = nullptr;
// Flag bits are shifted in most significant first; the data bytes they govern wait in
// g_aucPendingBytes until their flag byte has gone out ahead of them.
uint8_t g_ucFlagByte = 0;
uint8_t g_ucFlagBitCount = 0;
uint8_t g_aucPendingBytes[8];
uint8_t g_ucPendingCount = 0;
// Bounds of the block being packed; match lengths are capped at the end.
const uint8_t *g_pBlockStart = nullptr;
const uint8_t *g_pBlockEnd = nullptr;

// Least significant byte first: for example, 0x10000 in three bytes is 00 00 01.
void vAppendLE(ByteBuffer &rBuffer, uint32_t uiValue, int iBytes)
{
    for (int i = 0; i < iBytes; ++i)
        rBuffer.vAppend((uint8_t)(uiValue >> (8 * i)));
}

void vQueueByte(uint8_t ucByte)
{
    assert(g_ucPendingCount < 8 && "one data byte per flag bit");
    g_aucPendingBytes[g_ucPendingCount++] = ucByte;
}

// A flag byte goes out only when the first bit of the next one arrives, followed by the data
// bytes queued since the previous flag byte.
void vPutFlagBit(int iBit)
{
    if (g_ucFlagBitCount == 8)
    {
        g_pCompressorOutput->vAppend(g_ucFlagByte);
        for (int i = 0; i < g_ucPendingCount; ++i)
            g_pCompressorOutput->vAppend(g_aucPendingBytes[i]);
        g_ucPendingCount = 0;
        // The new bit starts the next flag byte and reaches bit 7 once seven more bits have been
        // shifted in behind it.
        g_ucFlagByte = (uint8_t)iBit;
        g_ucFlagBitCount = 1;
        return;
    }
    g_ucFlagByte = (uint8_t)((g_ucFlagByte << 1) | iBit);
    ++g_ucFlagBitCount;
}

// Elias gamma of n + 1: k ones, a zero, then the k bits below the top bit.
void vPutGammaLength(int n)
{
    // For n = 3, v = 4 = 100b gives k = 2 and the bits 1 1 0 0 0.
    const unsigned int v = (unsigned int)n + 1;
    int k = 0;
    while ((v >> (k + 1)) != 0)
        ++k;
    for (int i = 0; i < k; ++i)
        vPutFlagBit(1);
    vPutFlagBit(0);
    for (int i = k - 1; i >= 0; --i)
        vPutFlagBit((int)((v >> i) & 1));
}

void vPutMatch(int iDistance, int iLength)
{
    assert(iDistance >= 1 && iDistance < g_iMaxWindowSize && iLength >= 2);
    vPutFlagBit(1);
    const int o = iDistance - 1;
    if (o < 128)
    {
        // Offsets under 128 leave bit 7 clear, which sets them apart from the long form below.
        vQueueByte((uint8_t)o);
    }
    else
    {
        // Distance 300 gives o = 299: this byte is 0xAB (low 7 bits 0x2B with bit 7 set), and the
        // flag bits 0 0 1 0 carry o >> 7 = 2.
        vQueueByte((uint8_t)((o & 0x7F) | 0x80));
        const int h = o >> 7;
        vPutFlagBit((h & 8) != 0);
        vPutFlagBit((h & 4) != 0);
        vPutFlagBit((h & 2) != 0);
        vPutFlagBit((h & 1) != 0);
    }
    // Lengths start at 2, so a length of 2 is coded as gamma of 1, the single bit 0.
    vPutGammaLength(iLength - 2);
}

// Enters p into the window and, when asked, returns the longest match length (the newest among
// equal lengths) with its position in *ppMatch; 1 when there is none.
int iFindMatch(const uint8_t *p, bool bWantMatch, const uint8_t **ppMatch)
{
    const int iWindow = g_iCompressorWindow;
    // Once a full window of positions lies behind p, the byte a window back is dropped before the
    // search, which keeps every candidate distance below the window and frees its slot for p.
    if (p - g_pBlockStart >= iWindow)
    {
        g_iCompressorPosition %= iWindow;
        const int iSlot = g_iCompressorPosition;
        const uint8_t ucLeaving = p[-iWindow];
        assert(g_aiFirstPosition[ucLeaving] == iSlot);
        // The leaving position is the oldest one entered, so it is always at the head of its
        // chain.
        g_aiFirstPosition[ucLeaving] = g_aiNextPosition[iSlot];
        g_aiNextPosition[iSlot] = -1;
    }
    const int iCounter = g_iCompressorPosition;
    const uint8_t b = *p;
    // With no earlier occurrence of this byte, there can be no match; the byte starts a new chain.
    if (g_aiFirstPosition[b] < 0)
    {
        g_aiFirstPosition[b] = iCounter;
        g_aiLastPosition[b] = iCounter;
        ++g_iCompressorPosition;
        return 1;
    }
    int iBest = 1;
    if (bWantMatch)
    {
        const int iMaximum = (int)(g_pBlockEnd - p);
        for (int q = g_aiFirstPosition[b]; q >= 0; q = g_aiNextPosition[q])
        {
            // Slots wrap, so a slot number at or after the current one lies a window earlier: with
            // window 2048, counter 5 and slot 2000, the distance is 5 - 2000 + 2048 = 53.
            int iDistance = iCounter - q;
            if (iDistance <= 0)
                iDistance += iWindow;
            const uint8_t *pCandidate = p - iDistance;
            int iLength = 0;
            // The candidate may overlap p; the comparison only reads bytes already inside the
            // block and stops at its end.
            while (iLength < iMaximum && pCandidate[iLength] == p[iLength])
                ++iLength;
            // With >=, a later and therefore newer candidate wins a tie, so among equally long
            // matches the shortest distance is chosen.
            if (iLength >= iBest)
            {
                iBest = iLength;
                *ppMatch = pCandidate;
            }
        }
    }
    // p joins the tail of its byte's chain, which keeps chains oldest first, as the removal above
    // requires.
    g_aiNextPosition[g_aiLastPosition[b]] = iCounter;
    g_aiLastPosition[b] = iCounter;
    ++g_iCompressorPosition;
    return iBest;
}

bool bWriteBytes(FILE *pFile, const void *pBytes, size_t uiCount)
{
    // A zero count is accepted without calling fwrite, so an empty buffer's pointer never reaches
    // it.
    return uiCount == 0 || fwrite(pBytes, 1, uiCount, pFile) == uiCount;
}

void vWriteCommandStream(const Conversion &rConversion, ByteBuffer &rCommand)
{
    const Conversion &c = rConversion;
    const int iMode = c.m_pSettings->m_iScreenMode;
    const int iScreen = c.m_pScreen->m_iScreenNumber;
    if (c.m_pScreen->m_iPaletteSize > 0)
        c.m_oPalette.vWriteQAVPaletteCommand(&rCommand);
    vWriteQAVRegisterCommand(c.m_pSettings, &rCommand, g_aQAVRegisterTables[iMode], g_aiQAVRegisterTableLengths[iMode],
                             c.m_bInterlaced, g_aiQAVKinds[iMode]);
    vWriteQAVVramCommand(&rCommand, c.m_pFirst, 0);
    // Only screens 5 and above get the second buffer: at 0x08000 for Screens 5 and 6 and at
    // 0x10000 otherwise; a null buffer adds nothing.
    if (iScreen >= 5)
        vWriteQAVVramCommand(&rCommand, c.m_pSecond, (iScreen == 5 || iScreen == 6) ? 0x08000 : 0x10000);
}

// Magic, size, kind, the packed blocks and the closing 0, at the stream's position; the size is
// filled in afterwards and the stream left at the container's end.
bool bWriteContainer(FILE *pFile, const ByteBuffer &rCommand, int iKind, int iBlockSize)
{
    bool bOk = bWriteBytes(pFile, "MSXQAV", 6);
    // Remembered so the size field can be patched once the container's length is known.
    const long lSizePosition = ftell(pFile);
    bOk = bOk && lSizePosition >= 0;
    const uint8_t aucHeader[5] = {0, 0, 0, 0, (uint8_t)iKind};
    // In each such line the write comes before && bOk, so later writes still happen after a
    // failure.
    bOk = bWriteBytes(pFile, aucHeader, sizeof aucHeader) && bOk;

    vInitBlockCompressor(g_iQAVWindowSize);
    for (int i = 0; i < rCommand.m_iLength;)
    {
        // The last block takes the remainder: 5000 bytes with block size 2048 give blocks of 2048,
        // 2048 and 904.
        const int n = rCommand.m_iLength - i < iBlockSize ? rCommand.m_iLength - i : iBlockSize;
        ByteBuffer *pPacked = poCompressBlock(rCommand.m_pData + i, n);
        const int iPacked = pPacked->m_iLength;
        assert(iPacked <= 0xFFFF && "block size clamp too large");
        // Each block is preceded by its unpacked and packed lengths, two bytes each, low byte
        // first.
        const uint8_t aucLengths[4] = {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)iPacked, (uint8_t)(iPacked >> 8)};
        bOk = bWriteBytes(pFile, aucLengths, sizeof aucLengths) && bOk;
        bOk = bWriteBytes(pFile, pPacked->m_pData, (size_t)iPacked) && bOk;
        pPacked->vResize(0);
        delete pPacked;
        i += n;
    }
    vFreeBlockCompressor();
    // Two zero bytes stand where the next block's unpacked length would be.
    const uint8_t aucEnd[2] = {0, 0};
    bOk = bWriteBytes(pFile, aucEnd, sizeof aucEnd) && bOk;

    const long lEnd = ftell(pFile);
    if (lSizePosition >= 0 && lEnd >= lSizePosition)
    {
        // The size counts from the size field itself to the container's end, including the 4 size
        // bytes.
        const uint32_t uiSize = (uint32_t)(lEnd - lSizePosition);
        const uint8_t aucSize[4] = {(uint8_t)uiSize, (uint8_t)(uiSize >> 8), (uint8_t)(uiSize >> 16),
                                    (uint8_t)(uiSize >> 24)};
        bOk = fseek(pFile, lSizePosition, SEEK_SET) == 0 && bOk;
        bOk = bWriteBytes(pFile, aucSize, sizeof aucSize) && bOk;
        // An append-only stream puts the size behind the container instead.
        bOk = ftell(pFile) == lSizePosition + 4 && bOk;
        bOk = fseek(pFile, lEnd, SEEK_SET) == 0 && bOk;
    }
    else
    {
        bOk = false;
    }
    // Flushing brings out write errors that the stream only reports when its buffer is written.
    bOk = fflush(pFile) == 0 && bOk;
    return bOk && !ferror(pFile);
}
} // namespace

int iGetQAVBlockSize(const ConversionSettings *pSettings)
{
    const int n = pSettings->m_iQAVBlockSize;
    // A block size of 0 or below becomes 1, and one above g_iQAVMaxBlockSize becomes that maximum.
    return n < 1 ? 1 : (n > g_iQAVMaxBlockSize ? g_iQAVMaxBlockSize : n);
}

void vWriteQAVRegisterCommand(const ConversionSettings *pSettings, ByteBuffer *pCommand,
                              const unsigned char *pucTable, int iTableLength, bool bInterlaced, int iKind)
{
    assert(pSettings && pCommand && iTableLength % 3 == 0);
    const int iMode = pSettings->m_iScreenMode;
    const bool bWholeBorder = iMode == 5 || iMode == 7; // Screen 8 and 12 take a full colour byte
    pCommand->vAppend(0x00);
    // The entry count is the table's triples, plus two for registers 2 and 7, plus one for
    // register 9 when the kind is not 0: Screen 5's 15-byte table gives 5 + 2 + 1 = 8.
    pCommand->vAppend((uint8_t)(iTableLength / 3 + 2 + (iKind != 0 ? 1 : 0)));
    for (int i = 0; i < iTableLength; ++i)
        pCommand->vAppend(pucTable[i]);

    const uint8_t ucRegister2 = iMode == 0 ? 0x06 : (iMode == 1 ? 0x02 : (bInterlaced ? 0x3F : 0x1F));
    const uint8_t aucEntries[9] = {
        2,
        ucRegister2,
        0xFF,
        7,
        (uint8_t)(bWholeBorder ? pSettings->m_ucBordercolor : (pSettings->m_ucBordercolor & 0x0F)),
        (uint8_t)(bWholeBorder ? 0xFF : 0x0F),
        9,
        (uint8_t)(bInterlaced ? 0x8C : 0x80),
        0x8C,
    };
    // Kind 0 stops after the register 7 entry and leaves out the register 9 entry, matching the
    // count written above.
    const int iEntryBytes = iKind != 0 ? 9 : 6;
    for (int i = 0; i < iEntryBytes; ++i)
        pCommand->vAppend(aucEntries[i]);
}

void vWriteQAVVramCommand(ByteBuffer *pCommand, const ByteBuffer *pData, int iAddress)
{
    if (!pData)
        return;
    assert(pCommand && pData->m_iLength <= 0xFFFFFF);
    // The command is byte 0x02, a 3-byte address, a 3-byte length and then the data, so no load
    // can exceed 0xFFFFFF bytes.
    pCommand->vAppend(0x02);
    vAppendLE(*pCommand, (uint32_t)iAddress, 3);
    vAppendLE(*pCommand, (uint32_t)pData->m_iLength, 3);
    const int iStart = pCommand->m_iLength;
    pCommand->vResize(iStart + pData->m_iLength);
    for (int i = 0; i < pData->m_iLength; ++i)
        pCommand->m_pData[iStart + i] = pData->m_pData[i];
}

void vInitBlockCompressor(int iWindowSize)
{
    assert(iWindowSize >= 1 && iWindowSize <= g_iMaxWindowSize);
    vFreeBlockCompressor();
    g_iCompressorWindow = iWindowSize;
    // Only the slot links depend on the window size; the per-value heads and tails always have 256
    // entries.
    g_aiNextPosition = new int[iWindowSize];
    g_iCompressorPosition = 0;
    g_pCompressorOutput = nullptr;
    g_ucFlagByte = 0;
    g_ucFlagBitCount = 0;
    g_ucPendingCount = 0;
    g_pBlockStart = nullptr;
    g_pBlockEnd = nullptr;
}

ByteBuffer *poCompressBlock(const unsigned char *pucBytes, int iLength)
{
    assert(g_aiNextPosition && "vInitBlockCompressor first");
    assert(iLength >= 0 && (pucBytes || iLength == 0));
    ByteBuffer *pOutput = new ByteBuffer;
    g_pCompressorOutput = pOutput;
    // Every block starts with empty chains and a fresh flag byte, so its packed data depends on no
    // earlier block.
    g_iCompressorPosition = 0;
    for (int i = 0; i < 256; ++i)
    {
        g_aiFirstPosition[i] = -1;
        g_aiLastPosition[i] = -1;
    }
    for (int i = 0; i < g_iCompressorWindow; ++i)
        g_aiNextPosition[i] = -1;
    g_pBlockStart = pucBytes;
    g_pBlockEnd = pucBytes + iLength;
    g_ucPendingCount = 0;
    g_ucFlagByte = 0;
    g_ucFlagBitCount = 0;

    const uint8_t *p = g_pBlockStart;
    while (p < g_pBlockEnd)
    {
        const uint8_t *pMatch = nullptr;
        const int iLength = iFindMatch(p, true, &pMatch);
        // A one-byte match does not get a match code; the byte goes out as a flag 0 and a literal.
        if (iLength < 2)
        {
            vPutFlagBit(0);
            vQueueByte(*p);
            ++p;
            continue;
        }
        vPutMatch((int)(p - pMatch), iLength);
        // The bytes a match covers still enter the window, without a search, so later searches and
        // the slot bookkeeping account for every position.
        for (const uint8_t *q = p + 1; q < p + iLength; ++q)
            iFindMatch(q, false, nullptr);
        p += iLength;
    }

    // End code: distance byte 0 and a length of 65537, beyond any block.
    vPutFlagBit(1);
    vQueueByte(0);
    // Length 65537 gives a gamma value of 65536 = 2^16: 16 ones, the 0 separator and 16 zero bits,
    // which makes 17 zeros in all.
    for (int i = 0; i < 16; ++i)
        vPutFlagBit(1);
    for (int i = 0; i < 17; ++i)
        vPutFlagBit(0);
    // Pad until the flag byte holding the last bit of the end code has gone out.
    do
        vPutFlagBit(0);
    while (g_ucFlagBitCount != 1);

    // Nothing keeps pointing into the caller's bytes; the caller owns the returned buffer and must
    // delete it.
    g_pCompressorOutput = nullptr;
    g_pBlockStart = nullptr;
    g_pBlockEnd = nullptr;
    return pOutput;
}

void vFreeBlockCompressor()
{
    delete[] g_aiNextPosition;
    g_aiNextPosition = nullptr;
}

ConversionStats oWriteImageToQAVFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     Image **ppPreview, Palette *pPaletteOut, int iCompressionMode,
                                     bool *pbWritten)
{
    ConversionWriter oWriter;
    oWriter.m_pcSourceName = "/src/zuv/format_qav";
    oWriter.m_pcFunctionName = "oWriteImageToQAVFile";
    oWriter.m_iCompressionMode = iCompressionMode;
    oWriter.m_bFirstBuffer = pFile != nullptr;
    // The second buffer is requested only for interlaced output with a stream; without a stream,
    // neither buffer is requested.
    oWriter.m_bSecondBuffer = pFile != nullptr && pSettings->bIsInterlaced();
    oWriter.m_bCutToOutputSize = false;
    oWriter.m_bWriteNameTable = true;

    Conversion oConversion;
    ByteBuffer oCommand;
    // If the conversion cannot begin, the kind stays at the unknown-screen value and the container
    // holds only the end command.
    int iKind = g_iUnknownScreenKind;
    if (bBeginConversion(oConversion, pSource, pSettings, oWriter, ppPreview))
    {
        vMakeConversionPalette(oConversion);
        oEncodeConversion(oConversion);
        iKind = g_aiQAVKinds[pSettings->m_iScreenMode];
        if (pFile)
            vWriteCommandStream(oConversion, oCommand);
    }
    bool bWritten = false;
    if (pFile)
    {
        // 0xFF ends the command stream and is added even when the conversion did not begin.
        oCommand.vAppend(0xFF);
        bWritten = bWriteContainer(pFile, oCommand, iKind, iGetQAVBlockSize(pSettings));
    }
    oCommand.vResize(0);
    if (pbWritten)
        *pbWritten = bWritten;
    // The statistics and the palette come from the conversion whether or not the file was written.
    return oEndConversion(oConversion, pPaletteOut);
}
