/*
 * Writes and reads SR pictures: the picture bytes behind one BSAVE header, with the palette words
 * in a separate file behind a header of their own. The writer runs bBeginConversion, builds the
 * palette, writes the palette file, encodes, writes each page, and always finishes with
 * oEndConversion, even when nothing was written. The reader loads the picture file and then the
 * palette file into one VRAM image and leaves decoding to poDecodeScreenDump.
 */
#include "zuv/format_sr.h"

#include <cassert>
#include <cstring>

#include "zuv/convert.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/report.h"
#include "zuv/settings.h"
#include "zuv/vram.h"

// Seven bytes with each word low byte first: ZUV_BSAVE(0x1B80, 0x1B9F) gives FE 80 1B 9F 1B 00 00.
#define ZUV_BSAVE(start, end) {0xFE, (start) & 0xFF, (start) >> 8, (end) & 0xFF, (end) >> 8, 0, 0}

// Every picture header starts at 0 and its end is inclusive, so 0x37FF means 0x3800 bytes.
const unsigned char g_aSRHeaders[8][g_iBSAVEHeaderSize] = {
    ZUV_BSAVE(0x0000, 0x37FF), ZUV_BSAVE(0x0000, 0x05FF), ZUV_BSAVE(0x0000, 0x69FF), ZUV_BSAVE(0x0000, 0x69FF),
    ZUV_BSAVE(0x0000, 0xD3FF), ZUV_BSAVE(0x0000, 0xD3FF), ZUV_BSAVE(0x0000, 0xD3FF), ZUV_BSAVE(0x0000, 0xD3FF),
};

// Each range is 0x1B9F - 0x1B80 + 1 = 32 bytes, which is 16 two-byte words.
const unsigned char g_aSRPaletteHeaders[4][g_iBSAVEHeaderSize] = {
    ZUV_BSAVE(0x1B80, 0x1B9F),
    ZUV_BSAVE(0x2020, 0x203F),
    ZUV_BSAVE(0x7680, 0x769F),
    ZUV_BSAVE(0xFA80, 0xFA9F),
};

#undef ZUV_BSAVE

namespace
{
const char *const g_pcSource = "/src/zuv/format_sr";

// ScreenModes 2 and 3 share header 2, and 4 and 6 share header 3; modes 5 and 7 get no palette
// file.
const int g_aiPaletteHeaderIndex[8] = {0, 1, 2, 2, 3, -1, 3, -1};

bool bWriteBlock(FILE *pFile, const unsigned char *pucBytes, size_t uiLength)
{
    return uiLength == 0 || std::fwrite(pucBytes, 1, uiLength, pFile) == uiLength;
}

bool bFlushed(FILE *pFile)
{
    // ferror also catches earlier writes whose result went unchecked, such as the palette words.
    return std::fflush(pFile) == 0 && !std::ferror(pFile);
}

// One picture page: the header (none for RAW), then the page's bytes.
bool bWriteSRPage(FILE *pFile, const unsigned char *pucHeader, const ByteBuffer &rData)
{
    bool bOk = pucHeader == nullptr || bWriteBlock(pFile, pucHeader, g_iBSAVEHeaderSize);
    // The page is written and flushed even after a failed header, so each call stands before && to
    // keep it from being skipped.
    bOk = bWriteBlock(pFile, rData.m_pData, rData.m_iLength) && bOk;
    return bFlushed(pFile) && bOk;
}
} // namespace

int iGetSRPaletteHeaderIndex(int iScreenMode)
{
    if (iScreenMode < 0 || iScreenMode > 7)
        return -1;
    return g_aiPaletteHeaderIndex[iScreenMode];
}

void vWriteSRPaletteFile(FILE *pFile, const Palette *pPalette, int iHeaderIndex, bool *pbWritten)
{
    assert(pPalette && iHeaderIndex < 4);
    bool bOk = false;
    if (pFile)
    {
        // A negative index (RAW) writes no header and counts as success.
        bOk = iHeaderIndex < 0 || iHeaderIndex > 3 ||
              bWriteBlock(pFile, g_aSRPaletteHeaders[iHeaderIndex], g_iBSAVEHeaderSize);
        pPalette->vWriteToFile(pFile);
        bOk = bFlushed(pFile) && bOk;
    }
    if (pbWritten)
        *pbWritten = bOk;
}

ConversionStats oWriteImageToSRFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                    FILE *pPaletteFile, FILE *pSecondFile, Image **ppPreview,
                                    Palette *pPaletteOut, bool *pbWritten)
{
    const char *pcFunction = "oWriteImageToSRFile";
    const bool bRaw = pSettings->m_iConversionType == 5;
    const bool bInterlaced = pSettings->bIsInterlaced();
    // A second page of a picture that is not interlaced would take every other line away from the first.
    FILE *pSecond = bInterlaced ? pSecondFile : nullptr;
    const int iMode = pSettings->m_iScreenMode;
    const bool bKnown = pGetScreenModeInfo(iMode) != nullptr;
    // When this is false the conversion still runs for the preview and stats, but no stream is
    // touched.
    const bool bOutput = bKnown && bHasCompletePages(pFile, pSecond, bInterlaced, g_pcSource, pcFunction);

    ConversionWriter oWriter;
    oWriter.m_pcSourceName = g_pcSource;
    oWriter.m_pcFunctionName = pcFunction;
    oWriter.m_iCompressionMode = 0;
    oWriter.m_bFirstBuffer = bOutput && pFile != nullptr;
    oWriter.m_bSecondBuffer = bOutput && pSecond != nullptr;
    oWriter.m_bCutToOutputSize = bRaw;
    oWriter.m_bWriteNameTable = !bRaw;

    bool bAny = false;
    bool bOk = true;
    Conversion oConversion;
    if (bBeginConversion(oConversion, pSource, pSettings, oWriter, ppPreview))
    {
        vMakeConversionPalette(oConversion);
        const int iHeader = iGetSRPaletteHeaderIndex(iMode);
        if (bOutput && pPaletteFile && iHeader >= 0)
        {
            bool bPalette = false;
            if (bRaw)
                vWriteSRPaletteFile(pPaletteFile, &oConversion.m_oPalette, -1, &bPalette);
            else
            {
                // Screen 6 shows 4 colours, but its palette header spans all 16 words.
                Palette oWords(oConversion.m_oPalette);
                // The copy leaves the conversion palette at its own size for the encoder.
                oWords.vSetSize(16);
                vWriteSRPaletteFile(pPaletteFile, &oWords, iHeader, &bPalette);
            }
            bAny = true;
            bOk = bPalette;
        }
        oEncodeConversion(oConversion);
        if (oWriter.m_bFirstBuffer)
        {
            bAny = true;
            bOk = bWriteSRPage(pFile, bRaw ? nullptr : g_aSRHeaders[iMode], oConversion.m_oFirstData) && bOk;
        }
        // The second page always has a header, RAW or not; bHasCompletePages only lets it through
        // when the first page is there too.
        if (oWriter.m_bSecondBuffer)
            bOk = bWriteSRPage(pSecond, g_aSRHeaders[iMode], oConversion.m_oSecondData) && bOk;
    }
    ConversionStats oStats = oEndConversion(oConversion, pPaletteOut);
    if (pbWritten)
        *pbWritten = bAny && bOk;
    return oStats;
}

Image *poReadImageFromSRFile(int iScreen, const ConversionSettings *pSettings, FILE *pFile, FILE *pPaletteFile,
                             FILE *pSecondFile, Palette *pPaletteOut)
{
    if (!bIsDumpScreenNumber(iScreen))
    {
        vReportError(g_pcSource, "poReadImageFromSRFile", __LINE__, "Unhandled screen type.");
        return nullptr;
    }
    VramImage oVram;
    vReadBSAVEData(pFile, &oVram, 0);
    // The palette file is loaded after the picture, so its words replace whatever the picture left
    // at the palette address.
    if (pPaletteFile)
        vReadBSAVEData(pPaletteFile, &oVram, 0);
    return poDecodeScreenDump(&oVram, iScreen, pSettings, pSecondFile, pPaletteOut);
}
