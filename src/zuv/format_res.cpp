/*
 * Writes two MSX resource outputs from a source picture. The SPR path maps every pixel to its
 * nearest palette index, with -1 for transparent pixels. It notes which colours occur and emits
 * one-colour sprite patterns per 16x16 tile through a bit encoder. The RES path clones the source,
 * fits it to the output size, checks that the size fits the header and applies ordered dithering.
 * bEncodeResource then writes the header, the optional palette and the encoded picture. Both paths
 * set pbWritten only after the stream has been flushed.
 */
#include "zuv/format_res.h"

#include <cstdint>
#include <vector>

#include "zuv/bitstream.h"
#include "zuv/encode_bitmap.h"
#include "zuv/encode_yjk.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/report.h"
#include "zuv/settings.h"

namespace
{

const char *const s_pcSourceFile = "/src/zuv/format_res";
const int kSpriteSize = 16;
// Width and height are stored as 16-bit words in the header, so 0xFFFF is the largest value either
// can take.
const int kLargestHeaderSize = 0xFFFF;
// Set in header byte 0 when the palette follows. The palette size sits in the low bits and is at
// most 16 (0x10), so it never reaches this bit.
const unsigned char kWritePaletteFlag = 0x80;

// The palette holds 16 entries and the SPR flag table one per colour: larger or non-positive sizes
// would index past them.
int iResourcePaletteSize(const ConversionSettings *pSettings)
{
    // Examples: 0 becomes 1, 20 becomes 16, 7 stays 7.
    const int iSize = pSettings->m_iResourcePaletteSize;
    return iSize < 1 ? 1 : (iSize > 16 ? 16 : iSize);
}

void vSetWritten(bool *pbWritten, bool bWritten)
{
    if (pbWritten != nullptr)
        *pbWritten = bWritten;
}

// Only the three error fields are set. Callers use it when nothing was encoded, and SPR output
// always returns it.
ConversionStats oZeroStats()
{
    ConversionStats oStats;
    oStats.m_dErrorR = 0.0;
    oStats.m_dErrorG = 0.0;
    oStats.m_dErrorB = 0.0;
    return oStats;
}

bool bWrite(const void *pData, size_t uiLength, FILE *pFile)
{
    // A zero-length write counts as success without calling fwrite.
    return uiLength == 0 || fwrite(pData, 1, uiLength, pFile) == uiLength;
}

// Buffered bytes may only fail when they reach the file, so the stream is flushed before success is
// claimed; the stream itself stays open for its owner.
bool bFlushed(FILE *pFile)
{
    return fflush(pFile) == 0 && ferror(pFile) == 0;
}

// Nearest palette index of every pixel of the source, or -1 for a transparent one.
std::vector<int8_t> oIndexMap(Image *pSource, const Palette &oPalette, const ConversionSettings *pSettings)
{
    const int iWidth = pSource->m_iWidth;
    const int iHeight = pSource->m_iHeight;
    // One byte per pixel, row-major. int8_t holds both -1 and the indices 0..15.
    std::vector<int8_t> oMap(static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight));
    size_t uiAt = 0;
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            const uint32_t uiColor = pSource->uiGetPixel(x, y);
            // A zero alpha byte (top 8 bits) marks the pixel transparent. Any other pixel takes
            // the nearest entry under the settings' delta method and brightness weight.
            oMap[uiAt++] = (uiColor >> 24) == 0 ? int8_t(-1)
                                                : static_cast<int8_t>(oPalette.iGetNearest(
                                                      uiColor, pSettings->m_iDeltaMethod, pSettings->m_dBrightnessWeight));
        }
    return oMap;
}

// One row of eight columns of a pattern: bit 7 is the leftmost column. Outside the picture the pixel is
// opaque black, whose index is iOutsideIndex.
int iPatternByte(const std::vector<int8_t> &oMap, int iWidth, int iHeight, int x0, int y, int iColor,
                 int iOutsideIndex)
{
    int iByte = 0;
    for (int i = 0; i < 8; i++)
    {
        const int x = x0 + i;
        // Columns or rows past the picture take iOutsideIndex, which pads tiles on the right and
        // bottom edges. Example: with a width of 12, the half at x0 = 8 reads columns 8..11 from
        // the map, and columns 12..15 act as black.
        const int iIndex = (x < iWidth && y < iHeight) ? oMap[static_cast<size_t>(y) * iWidth + x] : iOutsideIndex;
        // Each new column shifts earlier ones left, so the first column ends in bit 7.
        iByte = iByte << 1 | (iIndex == iColor ? 1 : 0);
    }
    return iByte;
}

void vWriteSpritePatterns(const std::vector<int8_t> &oMap, int iWidth, int iHeight, const bool *pbOccurs,
                          int iPaletteSize, int iOutsideIndex, BitStreamEncoder &oEncoder)
{
    // Tiles go row by row. For each colour that occurs anywhere in the picture, 32 bytes are
    // written: the left 8 columns for 16 rows, then the right 8 columns. A tile therefore gets a
    // pattern even when that colour is absent from it, and colour 0 is never written. Example: a
    // 20x16 picture with two occurring colours has 2 tiles × 2 colours × 32 = 128 bytes.
    for (int y0 = 0; y0 < iHeight; y0 += kSpriteSize)
        for (int x0 = 0; x0 < iWidth; x0 += kSpriteSize)
            for (int c = 1; c < iPaletteSize; c++)
            {
                if (!pbOccurs[c])
                    continue;
                for (int iHalf = 0; iHalf < 2; iHalf++)
                    for (int y = y0; y < y0 + kSpriteSize; y++)
                        oEncoder.vPutBits(iPatternByte(oMap, iWidth, iHeight, x0 + 8 * iHalf, y, c, iOutsideIndex), 8);
            }
}

void vLittleEndian16(unsigned char *puc, int iValue)
{
    puc[0] = static_cast<unsigned char>(iValue & 0xFF);
    puc[1] = static_cast<unsigned char>((iValue >> 8) & 0xFF);
}

bool bFitsHeader(int iWidth, int iHeight)
{
    return iWidth >= 0 && iHeight >= 0 && iWidth <= kLargestHeaderSize && iHeight <= kLargestHeaderSize;
}

void vReportSize(int iWidth, int iHeight)
{
    vReportError(s_pcSourceFile, "oWriteImageToRESFile", __LINE__,
                 "Resource size %dx%d does not fit in the header.", iWidth, iHeight);
}

// Header, palette and encoded picture of one resource mode; false when the mode is unknown.
bool bEncodeResource(Image *pCopy, Palette &oPalette, const ConversionSettings *pSettings, FILE *pFile,
                     ByteBuffer *pBuffer, ConversionStats *pStats, bool *pbWritten)
{
    const int iMode = pSettings->m_iResourceMode;
    // An unknown mode returns before any byte is written, so the caller's pbWritten stays
    // unchanged.
    if (iMode < 0 || iMode > 2)
        return false;
    const int iPaletteSize = iResourcePaletteSize(pSettings);
    const bool bWritePalette = iMode == 0 && pSettings->m_bResourceWritePalette != 0;
    const double dDiffusion = pSettings->dGetDiffusionFactor();

    unsigned char aucHeader[5];
    // Example: mode 0 with a palette size of 16 and the palette written gives 0x10 | 0x80 = 0x90.
    // Modes 1 and 2 write 0.
    aucHeader[0] = iMode == 0 ? static_cast<unsigned char>(iPaletteSize | (bWritePalette ? kWritePaletteFlag : 0)) : 0;
    vLittleEndian16(aucHeader + 1, pCopy->m_iWidth);
    vLittleEndian16(aucHeader + 3, pCopy->m_iHeight);
    // A failed header write is remembered, but encoding and the picture write still go ahead.
    bool bWritten = bWrite(aucHeader, sizeof aucHeader, pFile);

    switch (iMode)
    {
    case 0:
        // Palette type 0 builds the palette from the fitted copy. Otherwise the palette the caller
        // took from the settings is kept and only resized to the resource size.
        if (pSettings->m_iPaletteType == 0)
            oPalette.vGeneratePalette(pCopy, iPaletteSize, nullptr, pSettings->m_iDeltaMethod,
                                      pSettings->m_dPaletteDetailsEnhancement, pSettings->m_dBrightnessWeight);
        oPalette.vSetSize(iPaletteSize);
        // The palette lies between the header and the picture bytes.
        if (bWritePalette)
            oPalette.vWriteToFile(pFile);
        *pStats = oConvertToPaletteBitmap(pCopy, &oPalette, pBuffer, nullptr, 0, dDiffusion,
                                          pSettings->m_dBrightnessWeight, nullptr, pSettings->m_iDeltaMethod);
        break;
    case 1:
        *pStats = oConvertToScreen8(pCopy, pBuffer, nullptr, 0, nullptr, dDiffusion, pSettings->m_iDeltaMethod);
        break;
    default:
        *pStats = oConvertToScreen12(pCopy, pBuffer, nullptr, 0, pSettings->m_iRGB2YJKMethod, dDiffusion,
                                     pSettings->m_dYJKDetailsEnhancement, pSettings->m_dBrightnessWeight, nullptr,
                                     pSettings->m_iDeltaMethod);
        break;
    }
    // The write is evaluated before the && with the earlier result, so the picture is written even
    // after a failed header.
    bWritten = bWrite(pBuffer->m_pData, static_cast<size_t>(pBuffer->m_iLength), pFile) && bWritten;
    *pbWritten = bFlushed(pFile) && bWritten;
    return true;
}

} // namespace

ConversionStats oWriteImageToSPRFile(Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     bool *pbWritten)
{
    // A 16-entry palette is always used here, so map indices range over 0..15. Only indices below
    // the resource palette size count as occurring.
    Palette oPalette;
    pSettings->vGetPalette(oPalette);
    if (pSettings->m_iPaletteType == 0)
        oPalette.vGeneratePalette(pSource, 16, nullptr, pSettings->m_iDeltaMethod,
                                  pSettings->m_dPaletteDetailsEnhancement, pSettings->m_dBrightnessWeight);
    oPalette.vSetSize(16);

    const int iPaletteSize = iResourcePaletteSize(pSettings);
    const std::vector<int8_t> oMap = oIndexMap(pSource, oPalette, pSettings);
    bool abOccurs[16] = {};
    for (int8_t iIndex : oMap)
        if (iIndex >= 0 && iIndex < iPaletteSize)
            abOccurs[iIndex] = true;

    bool bComplete = false;
    if (pFile != nullptr)
    {
        // Pixels past the picture's edge count as opaque black, matched to its nearest palette
        // index once here.
        const int iOutsideIndex = oPalette.iGetNearest(0xFF000000u, pSettings->m_iDeltaMethod,
                                                       pSettings->m_dBrightnessWeight);
        ByteBuffer oBuffer;
        BitStreamEncoder oEncoder(0, 0, false);
        oEncoder.vStart(&oBuffer, 8);
        vWriteSpritePatterns(oMap, pSource->m_iWidth, pSource->m_iHeight, abOccurs, iPaletteSize, iOutsideIndex,
                             oEncoder);
        oEncoder.vFinish();
        bComplete = bWrite(oBuffer.m_pData, static_cast<size_t>(oBuffer.m_iLength), pFile) && bFlushed(pFile);
        oBuffer.vResize(0);
    }
    vSetWritten(pbWritten, bComplete);
    // No colour error is measured for sprites.
    return oZeroStats();
}

ConversionStats oWriteImageToRESFile(Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     bool *pbWritten)
{
    ConversionStats oStats = oZeroStats();
    // Set to false first, so every early return reports an incomplete file.
    vSetWritten(pbWritten, false);
    // Fitting and dithering change only this clone, never the source.
    Image *pCopy = pSource->poClone();
    if (pCopy == nullptr)
        return oStats;

    ConversionSettings::vSetOriginalSize(pCopy->m_iWidth, pCopy->m_iHeight);
    ConversionSettings::vSetSourceAspectRatio(pCopy->m_dPixelAspectRatio);
    int iWidth = 0;
    int iHeight = 0;
    pSettings->vGetOutputSize(iWidth, iHeight);
    double dAspect = pCopy->m_dPixelAspectRatio;
    pSettings->vGetOutputAspectRatio(dAspect);

    // A zero width or height keeps the clone's own size. Otherwise the requested size is checked
    // before any resizing.
    if (iWidth != 0 && iHeight != 0)
    {
        if (!bFitsHeader(iWidth, iHeight))
        {
            vReportSize(iWidth, iHeight);
            delete pCopy;
            return oStats;
        }
        FitRect oRect;
        pCopy->vFit(iWidth, iHeight, pSettings->m_iFitMode, pSettings->m_iResizeFilter, oRect, dAspect, 0, 0);
    }
    // Checked again because an unfitted clone can still exceed 16 bits.
    if (!bFitsHeader(pCopy->m_iWidth, pCopy->m_iHeight))
    {
        vReportSize(pCopy->m_iWidth, pCopy->m_iHeight);
        delete pCopy;
        return oStats;
    }
    pCopy->vSetOrderedDithering(pSettings->m_iDitheringMode, pSettings->m_dBayerFactor,
                                pSettings->m_dBayerLowThreshold, pSettings->m_dBayerHighThreshold);
    Palette oPalette;
    pSettings->vGetPalette(oPalette);

    bool bComplete = false;
    if (pFile != nullptr)
    {
        ByteBuffer oBuffer;
        bool bWritten = false;
        const bool bKnownMode = bEncodeResource(pCopy, oPalette, pSettings, pFile, &oBuffer, &oStats, &bWritten);
        // bWritten only counts when the mode was known.
        bComplete = bKnownMode && bWritten;
        oBuffer.vResize(0);
    }
    vSetWritten(pbWritten, bComplete);

    // Dithering is cleared before the copy is deleted.
    pCopy->vSetOrderedDithering(0, 0.0, 0.0, 0.0);
    delete pCopy;
    return oStats;
}
