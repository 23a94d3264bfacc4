/*
 * Reads and writes ZUV containers: a type byte holding the screen code in its low nibble and an
 * interlace flag in bit 4, a zero byte, 16 palette words for screens that have a palette, then an
 * LZW bit stream of VRAM bytes. The reader takes the header and palette, runs vDecodeZUVData into
 * a VramImage, picks the screen decoder by code and applies the MSX pixel aspect. The bit reader
 * and code table are file-level globals reset by each decode, so only one decode may run at a
 * time. The writer leaves the bit stream to oEncodeConversion and writes its buffer after the
 * palette.
 */
#include "zuv/format_zuv.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "zuv/convert.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/vram.h"

namespace
{
// Entry c + 1 describes code c: its string is the string of m_iLink (a byte, or a code with
// g_iZUVCodeFlag) followed by m_ucLastByte.
struct ZUVDecodeEntry
{
    uint8_t m_ucLastByte;
    int32_t m_iLink;
};

constexpr int g_iZUVTableSize = 4096;
// This is above every byte value and every 12-bit code, so one link can hold either kind.
constexpr int32_t g_iZUVCodeFlag = 0x10000;

// Decoder state: one read at a time.
int g_iZUVBitBuffer = 0;
int g_iZUVBitsLeft = 0;
ZUVDecodeEntry g_aZUVDecodeTable[g_iZUVTableSize];

// Screen code of the type byte by ScreenMode (Screen 2, 3, 5, 6, 7, 8, 10, 12).
const int g_aiZUVScreenCodes[8] = {8, 9, 0, 1, 2, 3, 4, 5};

// The low n bits of *piValue, most significant first; false at the end of the file.
bool bReadBits(FILE *pFile, int n, int *piValue)
{
    int iValue = 0;
    for (int i = 0; i < n; ++i)
    {
        // A byte is fetched only when the last one is used up, so bits carry over between calls.
        if (g_iZUVBitsLeft == 0)
        {
            const int c = getc(pFile);
            if (c == EOF)
                return false;
            g_iZUVBitBuffer = c;
            g_iZUVBitsLeft = 8;
        }
        --g_iZUVBitsLeft;
        iValue = (iValue << 1) | ((g_iZUVBitBuffer >> g_iZUVBitsLeft) & 1);
    }
    *piValue = iValue;
    return true;
}

// Writes code C's string at pucOut, back to front, keeping only the bytes that fall within iRoom;
// returns its length. Completes entry n with the string's first byte before writing, since C may
// be the code that this very entry finishes.
int iWriteCodeString(int iCode, int n, uint8_t *pucOut, int iRoom)
{
    // Two counts the link's byte and the entry's own last byte; each code link in the chain adds
    // one.
    int iLength = 2;
    int32_t iLink = g_aZUVDecodeTable[iCode + 1].m_iLink;
    while (iLink & g_iZUVCodeFlag)
    {
        // Links point to strictly older entries of the same generation.
        assert((iLink & 0xFFFF) < iCode);
        iLink = g_aZUVDecodeTable[(iLink & 0xFFFF) + 1].m_iLink;
        ++iLength;
    }
    // The chain ends at a plain byte, the string's first byte, which finishes code n - 1.
    g_aZUVDecodeTable[n].m_ucLastByte = (uint8_t)iLink;
    int i = iLength - 1;
    int iEntry = iCode + 1;
    for (;;)
    {
        // Bytes beyond VRAM are skipped but still counted, so the caller gets the full length.
        if (i < iRoom)
            pucOut[i] = g_aZUVDecodeTable[iEntry].m_ucLastByte;
        --i;
        iLink = g_aZUVDecodeTable[iEntry].m_iLink;
        if (!(iLink & g_iZUVCodeFlag))
            break;
        iEntry = (iLink & 0xFFFF) + 1;
    }
    assert(i == 0);
    if (iRoom > 0)
        pucOut[0] = (uint8_t)iLink;
    return iLength;
}

// Maps a container screen code to its VRAM decoder; codes 6, 7 and above 9 give null.
Image *poDecodeByCode(VramImage &rVram, int iCode, bool bInterlaced, int iInterpolation)
{
    switch (iCode)
    {
    case 0:
        return rVram.poDecodeScreen5(bInterlaced, false);
    case 1:
        return rVram.poDecodeScreen6(bInterlaced, false);
    case 2:
        return rVram.poDecodeScreen7(bInterlaced, false);
    case 3:
        return rVram.poDecodeScreen8(bInterlaced, false);
    case 4:
        return rVram.poDecodeScreen10(bInterlaced, iInterpolation, false);
    case 5:
        return rVram.poDecodeScreen12(bInterlaced, iInterpolation, false);
    case 8:
        return rVram.poDecodeScreen2();
    case 9:
        return rVram.poDecodeScreen3();
    default:
        return nullptr;
    }
}

bool bWriteBytes(FILE *pFile, const void *pBytes, size_t uiCount)
{
    return uiCount == 0 || fwrite(pBytes, 1, uiCount, pFile) == uiCount;
}
} // namespace

void vDecodeZUVData(FILE *pFile, VramImage *pVram)
{
    assert(pFile && pVram);
    g_iZUVBitBuffer = 0;
    g_iZUVBitsLeft = 0;
    memset(g_aZUVDecodeTable, 0, sizeof g_aZUVDecodeTable);
    uint8_t *pucVram = pVram->m_pVram;
    int n = 0;      // tokens since the last reset
    // The width grows by one bit after 3 tokens, then after 4, 8 and so on: tokens 0-2 use 2 bits,
    // 3-6 use 3 and 7-14 use 4, so the restart code n is never above 2^width - 2 and always fits.
    int iWidth = 2; // code width
    int iPeriod = 2;
    int iCountdown = 3;
    int o = 0; // next VRAM address
    for (;;)
    {
        int iBit = 0;
        if (!bReadBits(pFile, 1, &iBit))
            return;
        if (iBit)
        {
            int iByte = 0;
            // Entry n + 1 must exist, so at most 4095 tokens can follow a restart.
            if (!bReadBits(pFile, 8, &iByte) || n + 1 >= g_iZUVTableSize)
                return;
            pucVram[o++] = (uint8_t)iByte;
            if (o == g_iVramSize)
                return; // VRAM is full
            // The literal completes code n - 1, and code n starts as this byte until the next
            // token adds its last byte.
            g_aZUVDecodeTable[n].m_ucLastByte = (uint8_t)iByte;
            g_aZUVDecodeTable[n + 1].m_iLink = iByte;
        }
        else
        {
            int iCode = 0;
            if (!bReadBits(pFile, iWidth, &iCode))
                return;
            // A code equal to the token count restarts the table and the width; the VRAM address
            // keeps going and this token is not counted.
            if (iCode == n)
            {
                n = 0;
                iWidth = 2;
                iPeriod = 2;
                iCountdown = 3;
                continue;
            }
            // Codes above n are not defined yet; code n - 1 is allowed because iWriteCodeString
            // completes it.
            if (iCode > n || n + 1 >= g_iZUVTableSize)
                return;
            g_aZUVDecodeTable[n + 1].m_iLink = iCode | g_iZUVCodeFlag;
            const int iRoom = g_iVramSize - o;
            const int iLength = iWriteCodeString(iCode, n, pucVram + o, iRoom);
            // A string that fills VRAM exactly also ends the decode, since nothing more would fit.
            if (iLength >= iRoom)
                return; // VRAM is full
            o += iLength;
        }
        if (--iCountdown == 0)
        {
            iPeriod *= 2;
            ++iWidth;
            iCountdown = iPeriod;
        }
        ++n;
    }
}

Image *poReadImageFromZUVFile(FILE *pFile, const ConversionSettings *pSettings, Palette *pPaletteOut)
{
    assert(pFile && pSettings);
    VramImage oVram;
    g_iZUVBitsLeft = 0;
    const int iType = getc(pFile);
    (void)getc(pFile);
    if (iType == EOF)
        return nullptr;
    const bool bInterlaced = (iType & 0x10) != 0;
    const int iCode = iType & 0x0F;
    if (iCode == 6 || iCode == 7 || iCode > 9)
        return nullptr;
    // Screen codes 3 and 5 have no palette words; every other code stores 16.
    if (iCode != 3 && iCode != 5)
        oVram.vReadPalette(pFile, 16, pPaletteOut);
    vDecodeZUVData(pFile, &oVram);
    Image *pImage = poDecodeByCode(oVram, iCode, bInterlaced, pSettings->m_iYJK2RGBInterpolation);
    if (pImage)
        pImage->m_dPixelAspectRatio *= pSettings->dGetMSXAspectRatio();
    return pImage;
}

ConversionStats oWriteImageToZUVFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     Image **ppPreview, Palette *pPaletteOut, int iCompressionMode,
                                     bool *pbWritten)
{
    ConversionWriter oWriter;
    oWriter.m_pcSourceName = "/src/zuv/format_zuv";
    oWriter.m_pcFunctionName = "oWriteImageToZUVFile";
    oWriter.m_iCompressionMode = iCompressionMode;
    oWriter.m_bFirstBuffer = pFile != nullptr;
    oWriter.m_bSecondBuffer = false; // interlaced lines stay in picture order
    oWriter.m_bCutToOutputSize = false;
    oWriter.m_bWriteNameTable = true;

    Conversion oConversion;
    bool bWritten = false;
    if (bBeginConversion(oConversion, pSource, pSettings, oWriter, ppPreview))
    {
        const ScreenModeInfo &rScreen = *oConversion.m_pScreen;
        bWritten = pFile != nullptr;
        if (pFile)
        {
            const int iCode = g_aiZUVScreenCodes[pSettings->m_iScreenMode];
            // For example, code 2 interlaced gives 2 + 16 = 18 (0x12); the reader takes bit 4 as
            // interlace and the low nibble, 2, as the code.
            const uint8_t aucType[2] = {(uint8_t)(iCode + (oConversion.m_bInterlaced ? 16 : 0)), 0};
            bWritten = bWriteBytes(pFile, aucType, sizeof aucType);
        }
        vMakeConversionPalette(oConversion);
        // The palette words are not checked here; a failure shows up in the ferror test at the
        // end.
        if (pFile && rScreen.m_iPaletteSize > 0)
        {
            // Always 16 words; Screen 6 repeats its fourth colour and encodes with 4.
            oConversion.m_oPalette.vSetSize(16);
            oConversion.m_oPalette.vWriteToFile(pFile);
            oConversion.m_oPalette.vSetSize(rScreen.m_iPaletteSize);
        }
        oEncodeConversion(oConversion);
        if (pFile)
        {
            const ByteBuffer &rData = oConversion.m_oFirstData;
            // The data is written even after a failed header; the call comes before && so it is
            // never skipped.
            bWritten = bWriteBytes(pFile, rData.m_pData, (size_t)rData.m_iLength) && bWritten;
            bWritten = fflush(pFile) == 0 && bWritten;
            bWritten = bWritten && !ferror(pFile);
        }
    }
    if (pbWritten)
        *pbWritten = bWritten;
    return oEndConversion(oConversion, pPaletteOut);
}
