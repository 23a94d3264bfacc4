/*
 * Writes and reads MSX SC files, which are BSAVE dumps of VRAM. Writing runs the shared
 * conversion: begin, palette, encode and, always, end. bWriteSCPage then lays each page's bytes
 * into a zeroed VRAM image whose length comes from the header's end address. It splices the
 * palette words in at the screen's palette address. An interlaced picture needs a second file, and
 * that file receives the second page. Reading copies a dump into a VramImage at a base address,
 * then poDecodeScreenDump loads the optional second page and the palette and calls the screen's
 * decoder.
 */
#include "zuv/format_sc.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "zuv/convert.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/report.h"
#include "zuv/settings.h"
#include "zuv/vram.h"

// BSAVE header: 0xFE, then little-endian start and end addresses and a zero execution address.
#define ZUV_BSAVE(start, end) {0xFE, (start) & 0xFF, (start) >> 8, (end) & 0xFF, (end) >> 8, 0, 0}

// Indexed by ScreenMode. The end address fixes the byte count, so 0x37FF writes 0x3800 bytes from
// address 0.
const unsigned char g_aSCHeaders[8][g_iBSAVEHeaderSize] = {
    ZUV_BSAVE(0x0000, 0x37FF), ZUV_BSAVE(0x0000, 0x203F), ZUV_BSAVE(0x0000, 0x769F), ZUV_BSAVE(0x0000, 0x769F),
    ZUV_BSAVE(0x0000, 0xFA9F), ZUV_BSAVE(0x0000, 0xD3FF), ZUV_BSAVE(0x0000, 0xFA9F), ZUV_BSAVE(0x0000, 0xD3FF),
};

#undef ZUV_BSAVE

namespace
{
const char *const g_pcSource = "/src/zuv/format_sc";

// Where an SC file keeps its palette words, by ScreenMode; -1 for the screens without a palette.
const int g_aiSCPaletteAddress[8] = {0x1B80, 0x2020, 0x7680, 0x7680, 0xFA80, -1, 0xFA80, -1};

// Screen 3 shows its pattern table through the name table at 0x0800 (R2 = 0x02): character row r,
// column c shows name (r / 4) * 32 + c, whose pattern bytes (r % 4) * 2 and + 1 are the two block rows.
const int g_iScreen3NameTable = 0x0800;

enum DumpDecoder
{
    kScreen2,
    kScreen3,
    kScreen5,
    kScreen6,
    kScreen7,
    kScreen8,
    kScreen10,
    kScreen12,
};

struct DumpReading
{
    int m_iScreen;            // MSX screen number
    int m_iSecondPageBase;    // -1: no second page
    int m_iPaletteAddress;    // -1: no palette
    int m_iPaletteCount;
    DumpDecoder m_eDecoder;
};

// Screen 11 shares the Screen 10 decoder. Second pages start at 0x8000 for Screens 5 and 6 and at
// 0x10000 for Screens 7 and above. Screen 6 reads 4 palette words.
const DumpReading g_aDumpReadings[] = {
    {2, -1, 0x1B80, 16, kScreen2},       {3, -1, 0x2020, 16, kScreen3},       {5, 0x8000, 0x7680, 16, kScreen5},
    {6, 0x8000, 0x7680, 4, kScreen6},    {7, 0x10000, 0xFA80, 16, kScreen7},  {8, 0x10000, -1, 0, kScreen8},
    {10, 0x10000, 0xFA80, 16, kScreen10}, {11, 0x10000, 0xFA80, 16, kScreen10}, {12, 0x10000, -1, 0, kScreen12},
};

// Returns the first matching row, or null for a screen not listed.
const DumpReading *pFindDumpReading(int iScreen)
{
    for (const DumpReading &r : g_aDumpReadings)
        if (r.m_iScreen == iScreen)
            return &r;
    return nullptr;
}

int iHeaderWord(const unsigned char *pucHeader, int iOffset)
{
    // Little-endian word.
    return pucHeader[iOffset] | pucHeader[iOffset + 1] << 8;
}

void vWriteScreen3Names(unsigned char *pucVram)
{
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 32; c++)
            pucVram[g_iScreen3NameTable + r * 32 + c] = (unsigned char)((r / 4) * 32 + c);
}

bool bWriteBlock(FILE *pFile, const unsigned char *pucBytes, size_t uiLength)
{
    return uiLength == 0 || std::fwrite(pucBytes, 1, uiLength, pFile) == uiLength;
}

// One SC page: the header, the VRAM image up to the header's end with the page's bytes from address 0,
// the palette words (through the palette's own writer) at the screen's palette address.
bool bWriteSCPage(FILE *pFile, int iScreenMode, const ByteBuffer &rData, const Palette *pWords)
{
    const unsigned char *pucHeader = g_aSCHeaders[iScreenMode];
    // The headers all start at 0, so end + 1 is the number of VRAM bytes written.
    const int iSpan = iHeaderWord(pucHeader, 3) + 1;
    std::vector<unsigned char> aucImage(g_iBSAVEHeaderSize + iSpan, 0);
    std::memcpy(aucImage.data(), pucHeader, g_iBSAVEHeaderSize);
    unsigned char *pucVram = aucImage.data() + g_iBSAVEHeaderSize;
    const int iLength = rData.m_iLength < iSpan ? rData.m_iLength : iSpan;
    assert(iLength == rData.m_iLength && "SC picture bytes beyond the header's end");
    if (iLength > 0)
        std::memcpy(pucVram, rData.m_pData, iLength);
    // The Screen 3 name table is written after the page bytes, so it is present whatever the data
    // held there.
    if (iScreenMode == 1)
        vWriteScreen3Names(pucVram);

    // Without palette words the whole image goes out as one block. With them, the file gets the
    // image up to the palette address, then the palette's writer, then the image after 2 × count
    // bytes. Example for Screen 5: split = 7 + 0x7680 and resume = split + 32.
    size_t uiSplit = aucImage.size();
    size_t uiResume = aucImage.size();
    const int iAddress = g_aiSCPaletteAddress[iScreenMode];
    if (pWords && iAddress >= 0)
    {
        assert(iAddress + 2 * pWords->m_iColorCount <= iSpan);
        uiSplit = g_iBSAVEHeaderSize + iAddress;
        uiResume = uiSplit + 2 * pWords->m_iColorCount;
    }
    bool bOk = bWriteBlock(pFile, aucImage.data(), uiSplit);
    if (uiResume > uiSplit)
    {
        pWords->vWriteToFile(pFile);
        bOk = bOk && bWriteBlock(pFile, aucImage.data() + uiResume, aucImage.size() - uiResume);
    }
    // The flush and the ferror check come after the palette writer, so its failures count too even
    // though it returns nothing.
    return std::fflush(pFile) == 0 && !std::ferror(pFile) && bOk;
}
} // namespace

bool bHasCompletePages(FILE *pFile, FILE *pSecondFile, bool bInterlaced, const char *pcSource,
                       const char *pcFunction)
{
    // Only a lone first or a lone second file is reported. When neither file is given this still
    // returns true, and the caller checks pFile itself.
    if (!bInterlaced || (pFile == nullptr) == (pSecondFile == nullptr))
        return true;
    vReportError(pcSource, pcFunction, __LINE__, "No file for the %s page of the interlaced picture.",
                 pFile ? "second" : "first");
    return false;
}

ConversionStats oWriteImageToSCFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                    FILE *pSecondFile, Image **ppPreview, Palette *pPaletteOut, bool *pbWritten)
{
    const char *pcFunction = "oWriteImageToSCFile";
    const bool bInterlaced = pSettings->bIsInterlaced();
    // A second page of a picture that is not interlaced would take every other line away from the first.
    FILE *pSecond = bInterlaced ? pSecondFile : nullptr;
    const bool bKnown = pGetScreenModeInfo(pSettings->m_iScreenMode) != nullptr;
    // Output needs a known screen mode, matching pages and a first file.
    const bool bOutput =
        bKnown && bHasCompletePages(pFile, pSecond, bInterlaced, g_pcSource, pcFunction) && pFile != nullptr;

    ConversionWriter oWriter;
    oWriter.m_pcSourceName = g_pcSource;
    oWriter.m_pcFunctionName = pcFunction;
    oWriter.m_iCompressionMode = 0;
    oWriter.m_bFirstBuffer = bOutput;
    oWriter.m_bSecondBuffer = bOutput && bInterlaced;
    oWriter.m_bCutToOutputSize = false;
    oWriter.m_bWriteNameTable = true;

    bool bWritten = false;
    Conversion oConversion;
    if (bBeginConversion(oConversion, pSource, pSettings, oWriter, ppPreview))
    {
        vMakeConversionPalette(oConversion);
        oEncodeConversion(oConversion);
        if (bOutput)
        {
            const int iMode = pSettings->m_iScreenMode;
            // Screen 6 shows 4 colours, but its header spans all 16 words.
            Palette oWords(oConversion.m_oPalette);
            oWords.vSetSize(16);
            bWritten = bWriteSCPage(pFile, iMode, oConversion.m_oFirstData, &oWords);
            if (bInterlaced)
                bWritten = bWriteSCPage(pSecond, iMode, oConversion.m_oSecondData, &oWords) && bWritten;
        }
    }
    // Runs even when bBeginConversion failed, and returns the statistics and fills pPaletteOut.
    ConversionStats oStats = oEndConversion(oConversion, pPaletteOut);
    if (pbWritten)
        *pbWritten = bWritten;
    return oStats;
}

void vReadBSAVEData(FILE *pFile, VramImage *pVram, int iBase)
{
    assert(pFile && pVram);
    unsigned char aucHeader[g_iBSAVEHeaderSize];
    // A short header leaves VRAM untouched.
    if (std::fread(aucHeader, 1, sizeof(aucHeader), pFile) != sizeof(aucHeader))
        return;
    const int iStart = iHeaderWord(aucHeader, 1);
    const int iEnd = iHeaderWord(aucHeader, 3);
    // The address is computed in long, so base + start cannot overflow int before the range check.
    const long lAddress = (long)iBase + iStart;
    if (iStart > iEnd || iBase < 0 || lAddress >= g_iVramSize)
        return;
    long lCount = (long)iEnd + 1 - iStart;
    // The copy is clipped at the end of VRAM, and file bytes past that point stay unread.
    if (lAddress + lCount > g_iVramSize)
        lCount = g_iVramSize - lAddress;
    // Only bytes the file delivered reach VRAM.
    unsigned char aucChunk[4096];
    unsigned char *pucTarget = pVram->m_pVram + lAddress;
    while (lCount > 0)
    {
        const size_t uiWant = lCount < (long)sizeof(aucChunk) ? (size_t)lCount : sizeof(aucChunk);
        const size_t uiRead = std::fread(aucChunk, 1, uiWant, pFile);
        std::memcpy(pucTarget, aucChunk, uiRead);
        pucTarget += uiRead;
        lCount -= (long)uiRead;
        // A short read stops the copy, but the bytes already delivered stay in VRAM.
        if (uiRead < uiWant)
            break;
    }
}

bool bIsDumpScreenNumber(int iScreen)
{
    return pFindDumpReading(iScreen) != nullptr;
}

Image *poDecodeScreenDump(VramImage *pVram, int iScreen, const ConversionSettings *pSettings, FILE *pSecondFile,
                          Palette *pPaletteOut)
{
    const DumpReading *pReading = pFindDumpReading(iScreen);
    if (!pReading)
        return nullptr;
    // A second file counts only for screens with a second page; for the others it is ignored.
    const bool bInterlaced = pSecondFile != nullptr && pReading->m_iSecondPageBase >= 0;
    if (bInterlaced)
        vReadBSAVEData(pSecondFile, pVram, pReading->m_iSecondPageBase);
    if (pReading->m_iPaletteAddress >= 0)
        pVram->vReadPaletteFromVram(pReading->m_iPaletteAddress, pReading->m_iPaletteCount, pPaletteOut);

    const int iFilter = pSettings->m_iYJK2RGBInterpolation;
    Image *pImage = nullptr;
    switch (pReading->m_eDecoder)
    {
    case kScreen2: pImage = pVram->poDecodeScreen2(); break;
    case kScreen3: pImage = pVram->poDecodeScreen3(); break;
    case kScreen5: pImage = pVram->poDecodeScreen5(bInterlaced, bInterlaced); break;
    case kScreen6: pImage = pVram->poDecodeScreen6(bInterlaced, bInterlaced); break;
    case kScreen7: pImage = pVram->poDecodeScreen7(bInterlaced, bInterlaced); break;
    case kScreen8: pImage = pVram->poDecodeScreen8(bInterlaced, bInterlaced); break;
    case kScreen10: pImage = pVram->poDecodeScreen10(bInterlaced, iFilter, bInterlaced); break;
    case kScreen12: pImage = pVram->poDecodeScreen12(bInterlaced, iFilter, bInterlaced); break;
    }
    if (pImage)
        pImage->m_dPixelAspectRatio *= pSettings->dGetMSXAspectRatio();
    return pImage;
}

Image *poReadImageFromSCFile(int iScreen, const ConversionSettings *pSettings, FILE *pFile, FILE *pSecondFile,
                             Palette *pPaletteOut)
{
    if (!bIsDumpScreenNumber(iScreen))
    {
        vReportError(g_pcSource, "poReadImageFromSCFile", __LINE__, "Unhandled screen type.");
        return nullptr;
    }
    VramImage oVram;
    // The first file always loads at address 0, before poDecodeScreenDump adds the second page.
    vReadBSAVEData(pFile, &oVram, 0);
    return poDecodeScreenDump(&oVram, iScreen, pSettings, pSecondFile, pPaletteOut);
}
