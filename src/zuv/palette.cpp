/*
 * Builds 16-entry colour palettes whose channels are 3-bit levels (0..7, stored as 8-bit values
 * once finished), reads and writes them as ".gpl" text or raw 2-byte words, and finds the nearest
 * entry for a colour. Generation counts pixels into a 512-cell histogram indexed r*64 + g*8 + b,
 * greedily removes the candidate cell whose colours would gain least error by moving to their
 * second-nearest candidate, and turns the survivors, heaviest first, into entries. Hill climbing
 * and then an exhaustive per-channel search lower the weighted error against a copy of the
 * histogram taken before reduction. Only after that are levels converted to 8-bit values.
 * ReductionModel and ErrorModel cache deltas to reach the same results as the literal steps in
 * dUpdateNeighbours, dGetRemovalCost and dGetTotalError, which share the histogram's neighbour
 * pointers, removal costs and m_iCandidateCount.
 */
#include "zuv/palette.h"

#include "zuv/bitstream.h"
#include "zuv/colordelta.h"
#include "zuv/image.h"
#include "zuv/report.h"
#include "zuv/savefile.h"
#include "zuv/yjk.h"

#include <cassert>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Source path handed to vReportError together with the function name and __LINE__.
static const char *const s_pcSourceFile = "/src/zuv/palette";

namespace
{

// Keeps a count within 0..16, the number of rows in m_aColors, so loops over entries never leave
// the array.
int iClampCount(int n)
{
    return n < 0 ? 0 : (n > 16 ? 16 : n);
}

// Rounds an 8-bit value to the nearest of 8 levels: 0 gives 0, 100 gives (700 + 127) / 255 = 3,
// 128 gives 4 and 255 gives 7.
int iLevelOf(int c)
{
    return (c * 7 + 127) / 255;
}

// Inverse of iLevelOf, rounded to nearest: level 1 gives 36, level 3 gives 109, level 4 gives 146
// and level 7 gives 255.
int iValueOfLevel(int iLevel)
{
    return (iLevel * 255 + 3) / 7;
}

// Word layout is green level in bits 8..10, red in bits 4..6 and blue in bits 0..2; for example R
// 255, G 146, B 0 gives levels 7, 4, 0 and the word 0x0470.
uint16_t usPaletteWord(const unsigned char *pucColor)
{
    return (uint16_t)((iLevelOf(pucColor[1]) << 8) | (iLevelOf(pucColor[0]) << 4) | iLevelOf(pucColor[2]));
}

// Entries from iCount to 15 repeat entry iCount - 1 (all four bytes).
void vRepeatLast(unsigned char (*paColors)[4], int iCount)
{
    // iCount must be at least 1, since entry iCount - 1 is read; with iCount 16 nothing is copied.
    for (int i = iCount; i < 16; ++i)
        memcpy(paColors[i], paColors[iCount - 1], 4);
}

// Reads one number the way "%d" would, but saturating instead of overflowing; the magnitude is
// capped far above anything a colour channel needs.
bool bScanInt(const char *&pc, int &iValue)
{
    while (isspace((unsigned char)*pc))
        ++pc;
    bool bNegative = false;
    if (*pc == '+' || *pc == '-')
        bNegative = *pc++ == '-';
    // A sign without a following digit fails; pc has moved past the sign, but the only caller
    // drops the line in that case.
    if (!isdigit((unsigned char)*pc))
        return false;
    int iMagnitude = 0;
    while (isdigit((unsigned char)*pc))
    {
        // Once the magnitude reaches 100000000, further digits are consumed but not added, so
        // "12345678901" reads as 123456789, which still fits in an int.
        if (iMagnitude < 100000000)
            iMagnitude = iMagnitude * 10 + (*pc - '0');
        ++pc;
    }
    iValue = bNegative ? -iMagnitude : iMagnitude;
    return true;
}

bool bScanColorLine(const char *pcLine, int *piRGB)
{
    const char *pc = pcLine;
    // Three numbers separated by whitespace must start the line; anything after them, such as a
    // colour name in a .gpl line, is ignored. Header and comment lines fail here and are skipped.
    for (int k = 0; k < 3; ++k)
        if (!bScanInt(pc, piRGB[k]))
            return false;
    return true;
}

unsigned char ucRoundToMSX(int iValue)
{
    // Clamps to 0..255 and then snaps to the nearest level's value: 300 becomes 255, and 100
    // becomes level 3, that is 109.
    int c = iValue < 0 ? 0 : (iValue > 255 ? 255 : iValue);
    return (unsigned char)iValueOfLevel(iLevelOf(c));
}

int iReadTextColors(FILE *pFile, unsigned char (*paColors)[4])
{
    char acLine[1024];
    int iCount = 0;
    // Stops after 16 colours. Lines that fail to parse are not counted, and the alpha byte of each
    // entry is left as it was.
    while (iCount < 16 && fgets(acLine, sizeof acLine, pFile))
    {
        int aiRGB[3];
        if (!bScanColorLine(acLine, aiRGB))
            continue;
        for (int k = 0; k < 3; ++k)
            paColors[iCount][k] = ucRoundToMSX(aiRGB[k]);
        ++iCount;
    }
    return iCount;
}

int iReadRawColors(FILE *pFile, unsigned char (*paColors)[4])
{
    int iCount = 0;
    unsigned char aucWord[2];
    while (iCount < 16 && fread(aucWord, 1, 2, pFile) == 2)
    {
        // Little-endian word: the bytes 0x47 0x05 give 0x0547, which is red level 4, green level 5
        // and blue level 7. A trailing odd byte is never read as a colour.
        int iWord = aucWord[0] | (aucWord[1] << 8);
        paColors[iCount][0] = (unsigned char)iValueOfLevel((iWord >> 4) & 7);
        paColors[iCount][1] = (unsigned char)iValueOfLevel((iWord >> 8) & 7);
        paColors[iCount][2] = (unsigned char)iValueOfLevel(iWord & 7);
        ++iCount;
    }
    return iCount;
}

// Nearest entry and its delta (exponent 1). When no entry wins (count 0 or every delta NaN) the
// result is entry 0 and the delta is the one to entry 0, as a plain recomputation would give.
int iNearestWithDelta(const unsigned char *pucColor, const unsigned char (*paEntries)[4], int iCount,
                      int iDeltaMethod, double dMaximum, double dBrightnessWeight, double &dDelta)
{
    int iBest = 0;
    double dBest = HUGE_VAL;
    double dFirst = 0.0;
    // The strict comparison below keeps the lowest index among equal deltas.
    for (int i = 0; i < iCount; ++i)
    {
        double d = dColorDelta(pucColor, paEntries[i], iDeltaMethod, 1.0, dMaximum, dBrightnessWeight);
        if (i == 0)
            dFirst = d;
        if (d < dBest)
        {
            dBest = d;
            iBest = i;
        }
    }
    // With no entries the delta is still measured against entry 0, so the array must hold at least
    // one readable entry.
    if (iCount == 0)
        dFirst = dColorDelta(pucColor, paEntries[0], iDeltaMethod, 1.0, dMaximum, dBrightnessWeight);
    dDelta = dBest < HUGE_VAL ? dBest : dFirst;
    return iBest;
}

// The cell of pTarget at the place that pCell has in pSource; null for anything else.
HistogramEntry *pRebase(const HistogramEntry *pCell, const HistogramEntry *pSource, HistogramEntry *pTarget)
{
    // Works on addresses so that a pointer into some other array can be tested without comparing
    // pointers from unrelated objects; the offset divided by the entry size keeps the same cell
    // index in the target.
    uintptr_t uiCell = (uintptr_t)pCell, uiSource = (uintptr_t)pSource;
    if (!pCell || uiCell < uiSource || uiCell >= uiSource + 512 * sizeof(HistogramEntry))
        return nullptr;
    return pTarget + (uiCell - uiSource) / sizeof(HistogramEntry);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Model and nearest-colour search

int iFindNearestColor(uint32_t uiColor, const unsigned char (*paEntries)[4], int iCount, int iDeltaMethod,
                      double dMaximum, double dBrightnessWeight)
{
    // Deltas use exponent 1 and the caller's maximum channel value. The strict comparison keeps
    // the lowest index on ties, and a count of 0 returns entry 0.
    unsigned char aucColor[4];
    vUnpackColor(uiColor, aucColor);
    int iBest = 0;
    double dBest = HUGE_VAL;
    for (int i = 0; i < iCount; ++i)
    {
        double d = dColorDelta(aucColor, paEntries[i], iDeltaMethod, 1.0, dMaximum, dBrightnessWeight);
        if (d < dBest)
        {
            dBest = d;
            iBest = i;
        }
    }
    return iBest;
}

Palette::Palette()
{
    // Starts with 16 black entries, no histogram candidates and exponent 0, which generation
    // replaces before it measures anything.
    m_iColorCount = 16;
    memset(m_aColors, 0, sizeof m_aColors);
    m_dDeltaExponent = 0.0;
    m_iCandidateCount = 0;
    memset(m_aHistogram, 0, sizeof m_aHistogram);
    memset(m_aOriginalHistogram, 0, sizeof m_aOriginalHistogram);
}

Palette::Palette(const unsigned char aColors[16][4]) : Palette()
{
    memcpy(m_aColors, aColors, sizeof m_aColors);
}

Palette::Palette(const Palette &oOther)
{
    *this = oOther;
}

// Neighbour pointers are rebased so that a copy never points into the other palette's histogram.
Palette &Palette::operator=(const Palette &oOther)
{
    // Self-assignment returns early.
    if (this == &oOther)
        return *this;
    m_iColorCount = oOther.m_iColorCount;
    memcpy(m_aColors, oOther.m_aColors, sizeof m_aColors);
    m_dDeltaExponent = oOther.m_dDeltaExponent;
    m_iCandidateCount = oOther.m_iCandidateCount;
    // The working and original histograms are each rebased against their own counterpart, so a
    // pointer into oOther's working histogram becomes the same cell of this palette's working
    // histogram.
    const HistogramEntry *apSource[2] = {oOther.m_aHistogram, oOther.m_aOriginalHistogram};
    HistogramEntry *apTarget[2] = {m_aHistogram, m_aOriginalHistogram};
    for (int h = 0; h < 2; ++h)
    {
        for (int i = 0; i < 512; ++i)
        {
            const HistogramEntry &oFrom = apSource[h][i];
            HistogramEntry &oTo = apTarget[h][i];
            oTo = oFrom;
            // Pointers that do not fall inside the matching source histogram become null.
            oTo.m_pNearest = pRebase(oFrom.m_pNearest, apSource[h], apTarget[h]);
            oTo.m_pSecondNearest = pRebase(oFrom.m_pSecondNearest, apSource[h], apTarget[h]);
        }
    }
    return *this;
}

Palette::~Palette() = default;

unsigned char *Palette::pucGetColor(int i)
{
    // The assertion catches a bad index in debug builds; without assertions the index is clamped
    // to 0..15 instead.
    assert(i >= 0 && i < 16 && "palette entry index out of range");
    return m_aColors[i < 0 ? 0 : (i > 15 ? 15 : i)];
}

const unsigned char *Palette::pucGetColor(int i) const
{
    assert(i >= 0 && i < 16 && "palette entry index out of range");
    return m_aColors[i < 0 ? 0 : (i > 15 ? 15 : i)];
}

void Palette::vSetSize(int n)
{
    // Only entries that were already valid are repeated. Growing from 4 to 8 copies entry 3 into
    // entries 4..15; a count of 0 repeats entry 0; a count of 16 or more copies nothing.
    int c = m_iColorCount < n ? m_iColorCount : n;
    if (c >= 1 && c <= 15)
        vRepeatLast(m_aColors, c);
    else if (c == 0)
        vRepeatLast(m_aColors, 1);
    // Negative or too large requests are stored clamped to 0..16.
    m_iColorCount = iClampCount(n);
}

int Palette::iGetNearest(uint32_t uiColor, int iDeltaMethod, double dBrightnessWeight) const
{
    // Colours and entries are compared as 8-bit channels (maximum 255), with exponent 1.
    return iFindNearestColor(uiColor, m_aColors, iClampCount(m_iColorCount), iDeltaMethod, 255.0,
                             dBrightnessWeight);
}

uint32_t Palette::iGetNearest3Bit(uint32_t uiColor, int iDeltaMethod, double dBrightnessWeight) const
{
    // Passes 7 as the maximum channel value, the scale used for 3-bit levels elsewhere in this
    // file, and returns the winning entry's four bytes packed the same way as uiPackColor.
    int i = iFindNearestColor(uiColor, m_aColors, iClampCount(m_iColorCount), iDeltaMethod, 7.0,
                              dBrightnessWeight);
    const unsigned char *puc = m_aColors[i];
    return (uint32_t)puc[0] | ((uint32_t)puc[1] << 8) | ((uint32_t)puc[2] << 16) | ((uint32_t)puc[3] << 24);
}

double Palette::dHistogramDelta(const HistogramEntry *pA, const HistogramEntry *pB, int iDeltaMethod,
                                double dBrightnessWeight) const
{
    assert(pA >= m_aHistogram && pA < m_aHistogram + 512 && pB >= m_aHistogram && pB < m_aHistogram + 512 &&
           "histogram delta of a cell outside the working histogram");
    // The cell index is recovered from the pointer's position; & 511 keeps it inside 0..511 when
    // assertions are off.
    int a = (int)(pA - m_aHistogram) & 511;
    int b = (int)(pB - m_aHistogram) & 511;
    // Cell index to levels: red from bits 6..8, green from bits 3..5 and blue from bits 0..2, so
    // cell 300 is 4, 5, 4.
    const unsigned char aucA[3] = {(unsigned char)(a >> 6), (unsigned char)((a >> 3) & 7), (unsigned char)(a & 7)};
    const unsigned char aucB[3] = {(unsigned char)(b >> 6), (unsigned char)((b >> 3) & 7), (unsigned char)(b & 7)};
    // Unlike the nearest-entry searches, this uses the palette's own exponent, so removal costs
    // and neighbours are measured on the powered deltas.
    return dColorDelta(aucA, aucB, iDeltaMethod, m_dDeltaExponent, 7.0, dBrightnessWeight);
}

void Palette::vSortByBrightness()
{
    // Bubble sort over the used entries only, which is stable and ends darkest first.
    int iCount = iClampCount(m_iColorCount);
    auto lKey = [](const unsigned char *puc, long &lSum, long &lValue) {
        lSum = puc[0] + puc[1] + puc[2];
        lValue = puc[0] * 65536L + puc[1] * 256L + puc[2];
    };
    bool bSwapped = true;
    while (bSwapped)
    {
        bSwapped = false;
        for (int i = 0; i + 1 < iCount; ++i)
        {
            long lSumA, lValueA, lSumB, lValueB;
            lKey(m_aColors[i], lSumA, lValueA);
            lKey(m_aColors[i + 1], lSumB, lValueB);
            // Key is R + G + B, with ties broken by the packed RGB value: (0, 0, 255) and (255, 0,
            // 0) both sum to 255, so (0, 0, 255) comes first.
            if (lSumA > lSumB || (lSumA == lSumB && lValueA > lValueB))
            {
                unsigned char aucSwap[4];
                memcpy(aucSwap, m_aColors[i], 4);
                memcpy(m_aColors[i], m_aColors[i + 1], 4);
                memcpy(m_aColors[i + 1], aucSwap, 4);
                bSwapped = true;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Palette words and files

void Palette::vWriteToFile(FILE *pFile) const
{
    // A null file writes nothing, and a count of 0 writes zero bytes.
    if (!pFile)
        return;
    unsigned char aucWords[32];
    int iCount = iClampCount(m_iColorCount);
    for (int i = 0; i < iCount; ++i)
    {
        uint16_t usWord = usPaletteWord(m_aColors[i]);
        aucWords[2 * i] = (unsigned char)(usWord & 0xFF);
        aucWords[2 * i + 1] = (unsigned char)(usWord >> 8);
    }
    if (iCount > 0)
        (void)fwrite(aucWords, 1, (size_t)(2 * iCount), pFile);
}

void Palette::vWriteQAVPaletteCommand(ByteBuffer *pBuffer) const
{
    if (!pBuffer)
        return;
    int iCount = iClampCount(m_iColorCount);
    // m_pData is read only after vResize, so the write pointer refers to the buffer as resized.
    int iStart = pBuffer->m_iLength;
    pBuffer->vResize(iStart + 3 + 2 * iCount);
    // Appends 3 + 2 * count bytes: 0x01, 0x00, the count, then each palette word low byte first.
    uint8_t *puc = pBuffer->m_pData + iStart;
    *puc++ = 0x01;
    *puc++ = 0x00;
    *puc++ = (uint8_t)(iCount & 0xFF);
    for (int i = 0; i < iCount; ++i)
    {
        uint16_t usWord = usPaletteWord(m_aColors[i]);
        *puc++ = (uint8_t)(usWord & 0xFF);
        *puc++ = (uint8_t)(usWord >> 8);
    }
}

void Palette::vLoadFromTextFile(const char *pcFileName)
{
    // A null name is treated like a missing file: an error is reported and the palette is left
    // untouched.
    FILE *pFile = pcFileName ? fopen(pcFileName, "rt") : nullptr;
    if (!pFile)
    {
        vReportError(s_pcSourceFile, "vLoadFromTextFile", __LINE__, "Palette file not found.");
        return;
    }
    // Read into a copy so that a file without any colour leaves every entry as it was.
    unsigned char aColors[16][4];
    memcpy(aColors, m_aColors, sizeof aColors);
    // Names ending in ".gpl" are parsed as text lines of numbers; any other name is read as raw
    // 2-byte palette words.
    bool bText = bHasExtension(pcFileName, ".gpl");
    int iCount = bText ? iReadTextColors(pFile, aColors) : iReadRawColors(pFile, aColors);
    fclose(pFile);
    // The count is replaced even when nothing was read, so an empty file leaves the palette with 0
    // colours but its old entries.
    m_iColorCount = iCount;
    if (iCount == 0)
        return;
    // Entries past the colours read repeat the last one, so all 16 rows hold a real colour.
    vRepeatLast(aColors, iCount);
    memcpy(m_aColors, aColors, sizeof m_aColors);
}

void Palette::vResetAndLoadFromTextFile(const char *pcFileName)
{
    // Clears the generation state and all entries first, so entries that the file does not supply
    // stay black.
    m_dDeltaExponent = 0.0;
    m_iCandidateCount = 0;
    memset(m_aHistogram, 0, sizeof m_aHistogram);
    memset(m_aOriginalHistogram, 0, sizeof m_aOriginalHistogram);
    memset(m_aColors, 0, sizeof m_aColors);
    vLoadFromTextFile(pcFileName);
}

void Palette::vSaveToTextFile(void *, const char *pcFileName, bool *pbWritten) const
{
    if (pbWritten)
        *pbWritten = false;
    if (!pcFileName)
        return;
    // A name without the .gpl extension gets one; the built name is released with free at the end,
    // and stays null otherwise.
    char *pcBuilt = bHasExtension(pcFileName, ".gpl") ? nullptr : pcReplaceExtension(pcFileName, "gpl");
    // Saved whole or not at all: a full disk leaves the previous palette file as it was. Nothing is
    // reported either way.
    SaveFile oFile;
    if (bOpenSaveFile(oFile, pcBuilt ? pcBuilt : pcFileName, "wt", false))
    {
        int iCount = iClampCount(m_iColorCount);
        // Only "R G B" lines are written, with no header, which is the form iReadTextColors reads
        // back.
        for (int i = 0; i < iCount; ++i)
            fprintf(oFile.m_pFile, "%d %d %d\n", m_aColors[i][0], m_aColors[i][1], m_aColors[i][2]);
        const bool bWritten = iCommitSaveFiles(&oFile, 1) < 0;
        if (pbWritten)
            *pbWritten = bWritten;
    }
    free(pcBuilt);
}

// ---------------------------------------------------------------------------------------------
// Palette generation

namespace
{

// iLevelOf of every 8-bit value.
struct LevelTable
{
    unsigned char m_auc[256];
    // Filled once at static initialisation, so uiPackLevels is a table lookup per channel.
    LevelTable()
    {
        for (int c = 0; c < 256; ++c)
            m_auc[c] = (unsigned char)iLevelOf(c);
    }
};
const LevelTable g_oLevels;

uint32_t uiPackLevels(uint32_t uiColor)
{
    // Drops alpha and converts R, G, B to levels: R 255, G 128, B 0 becomes 0x00000407.
    const unsigned char *puc = g_oLevels.m_auc;
    return (uint32_t)puc[uiColor & 0xFF] | (uint32_t)puc[(uiColor >> 8) & 0xFF] << 8 |
           (uint32_t)puc[(uiColor >> 16) & 0xFF] << 16;
}

void vCellColor(int iCell, unsigned char *pucOut)
{
    // Inverse of the r*64 + g*8 + b index; alpha is set to 0 so histogram colours never carry it.
    pucOut[0] = (unsigned char)(iCell >> 6);
    pucOut[1] = (unsigned char)((iCell >> 3) & 7);
    pucOut[2] = (unsigned char)(iCell & 7);
    pucOut[3] = 0;
}

struct Region
{
    int m_iX0, m_iY0, m_iColumns, m_iRows;
};

Region oGetRegion(const Image *pImage, const FitRect *pRect)
{
    // Without a rectangle the whole picture is used. With one, a negative origin becomes 0 and
    // each extent is capped at the picture's size.
    Region oRegion = {0, 0, pImage->m_iWidth, pImage->m_iHeight};
    if (pRect)
    {
        oRegion.m_iX0 = pRect->m_iX > 0 ? pRect->m_iX : 0;
        oRegion.m_iY0 = pRect->m_iY > 0 ? pRect->m_iY : 0;
        oRegion.m_iColumns = pRect->m_iWidth < pImage->m_iWidth ? pRect->m_iWidth : pImage->m_iWidth;
        oRegion.m_iRows = pRect->m_iHeight < pImage->m_iHeight ? pRect->m_iHeight : pImage->m_iHeight;
    }
    return oRegion;
}

// The weighted error of the original histogram against the entries (dGetTotalError), keeping every
// cell-to-entry delta so that trying another level for one entry re-measures only that entry.
class ErrorModel
{
public:
    // Keeps only cells with weight in the original histogram, so dTotal sums over exactly the
    // cells that dGetTotalError would count.
    ErrorModel(Palette &oPalette, int iDeltaMethod, double dBrightnessWeight)
        : m_oPalette(oPalette), m_iDeltaMethod(iDeltaMethod), m_dBrightnessWeight(dBrightnessWeight),
          m_iCellCount(0), m_iEntryCount(iClampCount(oPalette.m_iColorCount))
    {
        for (int i = 0; i < 512; ++i)
        {
            if (oPalette.m_aOriginalHistogram[i].m_dWeight == 0.0)
                continue;
            vCellColor(i, m_aCells[m_iCellCount]);
            m_aiCells[m_iCellCount] = i;
            vGetDeltaCoordinates(m_aCells[m_iCellCount], iDeltaMethod, 7.0, &m_aCellCoordinates[m_iCellCount]);
            m_adWeights[m_iCellCount++] = oPalette.m_aOriginalHistogram[i].m_dWeight;
        }
        // One row of 16 columns per kept cell; columns at or beyond the entry count stay 0 and are
        // never read by dTotal.
        m_vDeltas.resize((size_t)m_iCellCount * 16);
        for (int e = 0; e < m_iEntryCount; ++e)
            vMeasureEntry(e);
    }

    // dColorDelta from every cell to the entry at exponent 1: on coordinates, or for CIEDE2000 from the
    // shared table of MSX colour pairs.
    void vMeasureEntry(int iEntry)
    {
        // Reads the entry straight from the palette, so callers must change the entry's levels
        // first and then call this to bring its column up to date.
        const unsigned char *pucEntry = m_oPalette.m_aColors[iEntry];
        assert(pucEntry[0] <= 7 && pucEntry[1] <= 7 && pucEntry[2] <= 7 && "palette level outside 0..7");
        if (m_iDeltaMethod == DELTA_CIEDE2000)
        {
            double adDeltas[512];
            // The entry is passed as its own cell index built from its three levels, the same
            // layout as the histogram.
            vCIEDE2000ToLevelCell(m_aiCells, m_iCellCount, pucEntry[0] << 6 | pucEntry[1] << 3 | pucEntry[2],
                                  adDeltas);
            for (int k = 0; k < m_iCellCount; ++k)
                m_vDeltas[(size_t)k * 16 + iEntry] = adDeltas[k];
            return;
        }
        // Cell coordinates were computed once in the constructor; only the entry's coordinates
        // change per call.
        DeltaCoordinates oEntry;
        vGetDeltaCoordinates(pucEntry, m_iDeltaMethod, 7.0, &oEntry);
        for (int k = 0; k < m_iCellCount; ++k)
            m_vDeltas[(size_t)k * 16 + iEntry] =
                dDeltaOfCoordinates(m_aCellCoordinates[k], oEntry, m_iDeltaMethod, m_dBrightnessWeight);
    }

    void vSaveEntry(int iEntry, double *pdOut) const
    {
        // Saving and restoring one column lets a trial level be undone without measuring every
        // cell again.
        for (int k = 0; k < m_iCellCount; ++k)
            pdOut[k] = m_vDeltas[(size_t)k * 16 + iEntry];
    }

    void vRestoreEntry(int iEntry, const double *pdIn)
    {
        for (int k = 0; k < m_iCellCount; ++k)
            m_vDeltas[(size_t)k * 16 + iEntry] = pdIn[k];
    }

    // Same sum, in the same order, as dGetTotalError: the nearest entry by exponent 1 (lowest index on
    // ties), its delta then raised to the palette's exponent.
    double dTotal() const
    {
        // The exponent is applied after choosing the nearest, matching dGetTotalError, which picks
        // the nearest at exponent 1.
        const double dExponent = m_oPalette.m_dDeltaExponent;
        double dSum = 0.0;
        for (int k = 0; k < m_iCellCount; ++k)
        {
            const double *pd = &m_vDeltas[(size_t)k * 16];
            double dBest = HUGE_VAL;
            for (int e = 0; e < m_iEntryCount; ++e)
                if (pd[e] < dBest)
                    dBest = pd[e];
            // When every delta of a cell is infinite or NaN, the fallback to column 0 matches
            // iNearestWithDelta's fallback to entry 0.
            double d = dBest < HUGE_VAL ? dBest : pd[0];
            dSum += m_adWeights[k] * (dExponent == 1.0 ? d : pow(d, dExponent));
        }
        return dSum;
    }

    int iCellCount() const { return m_iCellCount; }

private:
    Palette &m_oPalette;
    int m_iDeltaMethod;
    double m_dBrightnessWeight;
    int m_iCellCount;
    int m_iEntryCount;
    // m_aCells holds the kept cells' level colours, m_adWeights their original weights; index k in
    // these arrays is row k of m_vDeltas.
    unsigned char m_aCells[512][4];
    int m_aiCells[512]; // their cell indices
    DeltaCoordinates m_aCellCoordinates[512];
    double m_adWeights[512];
    std::vector<double> m_vDeltas;
};

// The greedy reduction of vReduceColors, step for step, on a table of the deltas it needs: from every
// cell to every candidate and back, computed once instead of at every visit, with the cells that point
// at each candidate kept in bit sets so that a removal cost visits only the colours it sums. The
// neighbour pointers, removal costs and their order of computation are exactly those of the literal
// steps, so every field of the histogram ends as it would; cells of weight 0 add exactly 0 to a cost
// and are left out of the sums. It applies when the histogram starts without neighbour pointers (as
// palette generation leaves it) and every delta and weight is finite; otherwise the literal steps run.
class ReductionModel
{
public:
    ReductionModel(Palette &rPalette, int iDeltaMethod, double dBrightnessWeight)
        : m_rPalette(rPalette), m_pCells(rPalette.m_aHistogram), m_bUsable(true)
    {
        memset(m_aauiNearestOf, 0, sizeof m_aauiNearestOf);
        memset(m_aauiSecondOf, 0, sizeof m_aauiSecondOf);
        memset(m_auiWeighted, 0, sizeof m_auiWeighted);
        m_iCandidates = 0;
        for (int i = 0; i < 512; ++i)
        {
            const HistogramEntry &rCell = m_pCells[i];
            if (rCell.m_pNearest || rCell.m_pSecondNearest || !std::isfinite(rCell.m_dWeight))
                m_bUsable = false;
            // One bit per cell: cell i sits in word i >> 6 at bit i & 63, so cell 130 is word 2,
            // bit 2.
            if (rCell.m_dWeight != 0.0)
                m_auiWeighted[i >> 6] |= 1ull << (i & 63);
            m_aiSlot[i] = -1;
            if (rCell.m_bUsed)
            {
                // Cells in use become candidates in ascending cell order and get a table column
                // that they keep even after removal.
                m_aiSlot[i] = m_iCandidates;
                m_aiCandidates[m_iCandidates++] = i;
            }
        }
        if (m_bUsable)
            vMeasure(iDeltaMethod, dBrightnessWeight);
    }

    bool bUsable() const { return m_bUsable; }

    // As vReduceColors before its final merge, target at least 1.
    void vReduce(int iTargetCount)
    {
        // Like the literal steps, every cell gets its neighbours before the first removal.
        for (int i = 0; i < 512; ++i)
            vUpdateNeighbours(i);
        int n = m_rPalette.m_iCandidateCount;
        while (n > iTargetCount)
        {
            int iRemoved = -1;
            for (int k = 0; k < m_iCandidates; ++k)
            {
                const int i = m_aiCandidates[k];
                // Candidates are scanned in ascending order with a strict comparison, so the
                // lowest cell index wins ties, as in the 0..511 scan of the literal steps.
                if (iRemoved < 0 || m_pCells[i].m_dRemovalCost < m_pCells[iRemoved].m_dRemovalCost)
                    iRemoved = i;
            }
            assert(iRemoved >= 0 && "more candidates counted than cells in use");
            if (iRemoved < 0)
                break;
            // Only m_bUsed is cleared; the removed cell keeps its column, so later cost sums can
            // still read its deltas.
            m_pCells[iRemoved].m_bUsed = 0;
            int k = 0;
            while (m_aiCandidates[k] != iRemoved)
                ++k;
            // Closing the gap keeps m_aiCandidates ascending, which the tie rules above depend on.
            memmove(&m_aiCandidates[k], &m_aiCandidates[k + 1], sizeof(int) * (size_t)(m_iCandidates - k - 1));
            --m_iCandidates;
            uint64_t auiPointing[8];
            for (int w = 0; w < 8; ++w)
                auiPointing[w] = m_aauiNearestOf[iRemoved][w] | m_aauiSecondOf[iRemoved][w];
            // The set is copied before any update, because vUpdateNeighbours edits these bit sets.
            // Updating one cell changes only its own pointers and some removal costs, so the copy
            // names the same cells, in the same ascending order, that the literal scan would
            // visit.
            for (int w = 0; w < 8; ++w)
                for (uint64_t ui = auiPointing[w]; ui != 0; ui &= ui - 1)
                    vUpdateNeighbours(w * 64 + __builtin_ctzll(ui));
            --n;
        }
    }

private:
    // Delta from cell c to the candidate in slot k, and from that candidate to cell c.
    double dCellToCandidate(int c, int k) const { return m_vCellFirst[(size_t)c * m_iSlots + k]; }
    double dCandidateToCell(int k, int c) const
    {
        // For methods other than CIEDE2000 the second table is empty, and the cell-first table is
        // read in either direction, relying on the symmetry noted above.
        return m_vCandidateFirst.empty() ? m_vCellFirst[(size_t)c * m_iSlots + k]
                                         : m_vCandidateFirst[(size_t)k * 512 + c];
    }

    // dHistogramDelta of every pair the reduction can ask for. The distance measures and Tuk9918 are
    // symmetric bit for bit (they square differences that only change sign); CIEDE2000 gets both orders.
    void vMeasure(int iDeltaMethod, double dBrightnessWeight)
    {
        // Columns are fixed at the starting candidates; the table never grows or shrinks during
        // reduction.
        m_iSlots = m_iCandidates;
        const bool bBothOrders = iDeltaMethod == DELTA_CIEDE2000;
        m_vCellFirst.resize((size_t)512 * m_iSlots);
        if (bBothOrders)
            m_vCandidateFirst.resize((size_t)512 * m_iSlots);
        const double dExponent = m_rPalette.m_dDeltaExponent;
        bool bFinite = true;
        if (bBothOrders)
        {
            // The shared table of MSX colour pairs answers these, a cell's row at a time.
            int aiCells[512];
            for (int i = 0; i < 512; ++i)
                aiCells[i] = i;
            // Cell-first rows hold the delta from each of the 512 cells to each starting
            // candidate, as dUpdateNeighbours asks for them.
            for (int c = 0; c < 512; ++c)
                vCIEDE2000FromLevelCell(c, m_aiCandidates, m_iSlots, m_vCellFirst.data() + (size_t)c * m_iSlots);
            // Candidate-first rows hold the delta from each candidate to every cell, the order
            // dGetRemovalCost uses.
            for (int k = 0; k < m_iSlots; ++k)
                vCIEDE2000FromLevelCell(m_aiCandidates[k], aiCells, 512, m_vCandidateFirst.data() + (size_t)k * 512);
            // The palette exponent is applied after the lookup, because dHistogramDelta passes it
            // into dColorDelta; a single non-finite value sends the reduction to the literal
            // steps.
            for (std::vector<double> *pv : {&m_vCellFirst, &m_vCandidateFirst})
                for (double &d : *pv)
                {
                    if (dExponent != 1.0)
                        d = std::pow(d, dExponent);
                    bFinite = bFinite && std::isfinite(d);
                }
            m_bUsable = bFinite;
            return;
        }
        // Candidates are themselves cells, so one coordinate per cell serves both ends of every
        // pair.
        DeltaCoordinates aCoordinates[512];
        for (int i = 0; i < 512; ++i)
        {
            unsigned char aucCell[4];
            vCellColor(i, aucCell);
            vGetDeltaCoordinates(aucCell, iDeltaMethod, 7.0, &aCoordinates[i]);
        }
        for (int c = 0; c < 512; ++c)
            for (int k = 0; k < m_iSlots; ++k)
            {
                double d = dDeltaOfCoordinates(aCoordinates[c], aCoordinates[m_aiCandidates[k]], iDeltaMethod,
                                               dBrightnessWeight);
                if (dExponent != 1.0)
                    d = std::pow(d, dExponent);
                m_vCellFirst[(size_t)c * m_iSlots + k] = d;
                bFinite = bFinite && std::isfinite(d);
            }
        m_bUsable = bFinite;
    }

    // dUpdateNeighbours(cell c).
    void vUpdateNeighbours(int c)
    {
        // The comparison <= lets a later candidate with an equal delta become nearest and push the
        // earlier one to second, the same as dUpdateNeighbours.
        int iNearest = -1, iSecond = -1;
        double dNearest = HUGE_VAL, dSecond = HUGE_VAL;
        for (int k = 0; k < m_iCandidates; ++k)
        {
            const int i = m_aiCandidates[k];
            const double d = dCellToCandidate(c, m_aiSlot[i]);
            if (d <= dNearest)
            {
                iSecond = iNearest;
                dSecond = dNearest;
                iNearest = i;
                dNearest = d;
            }
            else if (d <= dSecond)
            {
                iSecond = i;
                dSecond = d;
            }
        }
        HistogramEntry &rCell = m_pCells[c];
        // Pointers become cell indices by subtraction; they are null at construction, which
        // bUsable requires, and are set only here afterwards.
        const int iOldNearest = rCell.m_pNearest ? (int)(rCell.m_pNearest - m_pCells) : -1;
        const int iOldSecond = rCell.m_pSecondNearest ? (int)(rCell.m_pSecondNearest - m_pCells) : -1;
        const uint64_t uiBit = 1ull << (c & 63);
        if (iOldNearest >= 0)
            m_aauiNearestOf[iOldNearest][c >> 6] &= ~uiBit;
        if (iOldSecond >= 0)
            m_aauiSecondOf[iOldSecond][c >> 6] &= ~uiBit;
        rCell.m_pNearest = iNearest >= 0 ? &m_pCells[iNearest] : nullptr;
        rCell.m_pSecondNearest = iSecond >= 0 ? &m_pCells[iSecond] : nullptr;
        if (iNearest >= 0)
            m_aauiNearestOf[iNearest][c >> 6] |= uiBit;
        if (iSecond >= 0)
            m_aauiSecondOf[iSecond][c >> 6] |= uiBit;
        // The old nearest is recosted before the new one, the same order as the literal steps,
        // since a cell may have left it.
        if (iOldNearest >= 0)
            m_pCells[iOldNearest].m_dRemovalCost = dRemovalCost(iOldNearest);
        if (iNearest >= 0)
            m_pCells[iNearest].m_dRemovalCost = dRemovalCost(iNearest);
    }

    // dGetRemovalCost(cell p), summed over the weighted cells that have p as their nearest, in cell order.
    double dRemovalCost(int p) const
    {
        // The candidate's own column stays valid after its removal, because slots are never
        // reassigned.
        const int k = m_aiSlot[p];
        double dCost = 0.0;
        for (int w = 0; w < 8; ++w)
            for (uint64_t ui = m_aauiNearestOf[p][w] & m_auiWeighted[w]; ui != 0; ui &= ui - 1)
            {
                const int q = w * 64 + __builtin_ctzll(ui);
                const HistogramEntry &rCell = m_pCells[q];
                // Only weighted cells are visited, so the literal rule of HUGE_VAL for a weighted
                // cell without a second nearest applies unchanged.
                if (!rCell.m_pSecondNearest)
                {
                    dCost += HUGE_VAL;
                    continue;
                }
                // A second nearest is always one of the starting candidates, so its slot is never
                // -1.
                const int s = m_aiSlot[rCell.m_pSecondNearest - m_pCells];
                dCost += rCell.m_dWeight * fabs(dCandidateToCell(k, q) - dCandidateToCell(s, q));
            }
        return dCost;
    }

    Palette &m_rPalette;
    HistogramEntry *m_pCells;
    bool m_bUsable;
    int m_iCandidates;           // cells still in use
    int m_aiCandidates[512];     // their indices, ascending
    int m_iSlots;                // cells in use at the start
    int m_aiSlot[512];           // a cell's column in the tables (-1: never in use)
    // Cell-first deltas are indexed [cell * m_iSlots + slot], candidate-first deltas [slot * 512 +
    // cell]; the second table is filled only for CIEDE2000.
    std::vector<double> m_vCellFirst, m_vCandidateFirst;
    uint64_t m_aauiNearestOf[512][8]; // per cell: the cells that have it as nearest
    uint64_t m_aauiSecondOf[512][8];  // and as second nearest
    uint64_t m_auiWeighted[8];        // cells of weight other than 0
};

// The steps shared by both generators once the histogram is filled.
void vFinishGeneration(Palette &oPalette, int iDeltaMethod, double dBrightnessWeight)
{
    // The copy is taken before reduction merges weights, so both refinements measure the entries
    // against the colours as counted.
    memcpy(oPalette.m_aOriginalHistogram, oPalette.m_aHistogram, sizeof oPalette.m_aHistogram);
    oPalette.vCreatePalette(iDeltaMethod, dBrightnessWeight);
    oPalette.vRefineHillClimbing(iDeltaMethod, dBrightnessWeight);
    oPalette.vRefineExhaustive(iDeltaMethod, dBrightnessWeight);
    int iCount = iClampCount(oPalette.m_iColorCount);
    // Entries hold levels 0..7 until here; then each channel of the first iCount entries becomes
    // its 8-bit value, for example level 4 becomes 146.
    for (int i = 0; i < iCount; ++i)
        for (int k = 0; k < 3; ++k)
            oPalette.m_aColors[i][k] = (unsigned char)iValueOfLevel(oPalette.m_aColors[i][k]);
}

} // namespace

void Palette::vAddColor(uint32_t uiColor)
{
    vAddWeightedColor(uiColor, 1.0);
}

void Palette::vAddWeightedColor(uint32_t uiColor, double dWeight)
{
    // A zero weight is ignored so that the colour never becomes a candidate; in the YJK generator,
    // pixels shown exactly therefore add nothing.
    if (dWeight == 0.0)
        return;
    uint32_t r = uiColor & 0xFF, g = (uiColor >> 8) & 0xFF, b = (uiColor >> 16) & 0xFF;
    assert(r <= 7 && g <= 7 && b <= 7 && "histogram colour is not made of 3-bit levels");
    // The masks keep the index within 0..511 even when assertions are off.
    HistogramEntry &oCell = m_aHistogram[(r & 7) * 64 + (g & 7) * 8 + (b & 7)];
    // The first nonzero weight makes the cell a candidate, counts it and clears its pointers, so
    // reduction starts without neighbour pointers.
    if (oCell.m_dWeight == 0.0)
    {
        ++m_iCandidateCount;
        oCell.m_bUsed = 1;
        oCell.m_pNearest = nullptr;
        oCell.m_pSecondNearest = nullptr;
    }
    oCell.m_dWeight += dWeight;
}

void Palette::vGeneratePalette(Image *pImage, int iColorCount, const FitRect *pRect, int iDeltaMethod,
                               double dExponent, double dBrightnessWeight)
{
    assert(pImage && "palette generation without a picture");
    // The requested count is not clamped here; vCreatePalette compares the candidate count against
    // it.
    m_iColorCount = iColorCount;
    m_dDeltaExponent = dExponent;
    Region oRegion = oGetRegion(pImage, pRect);
    memset(m_aHistogram, 0, sizeof m_aHistogram);
    m_iCandidateCount = 0;
    // uiGetPixel applies the picture's ordered dithering, so the histogram counts the dithered
    // colours; uiPackLevels drops alpha.
    for (int y = oRegion.m_iY0; y < oRegion.m_iY0 + oRegion.m_iRows; ++y)
        for (int x = oRegion.m_iX0; x < oRegion.m_iX0 + oRegion.m_iColumns; ++x)
            vAddColor(uiPackLevels(pImage->uiGetPixel(x, y)));
    vFinishGeneration(*this, iDeltaMethod, dBrightnessWeight);
}

void Palette::vGenerateYJKPalette(Image *pImage, const FitRect *pRect, int iRGB2YJKMethod, int iDeltaMethod,
                                  double dPaletteExponent, double dYJKExponent, double dBrightnessWeight)
{
    assert(pImage && "palette generation without a picture");
    // The YJK palette always asks for 16 colours.
    m_iColorCount = 16;
    m_dDeltaExponent = dPaletteExponent;
    Region oRegion = oGetRegion(pImage, pRect);
    memset(m_aHistogram, 0, sizeof m_aHistogram);
    m_iCandidateCount = 0;
    for (int y = oRegion.m_iY0; y < oRegion.m_iY0 + oRegion.m_iRows; ++y)
    {
        // Pixels are handled in groups of four along a row; for pixels past the picture's right
        // edge, uiGetPixel gives opaque black.
        for (int x = oRegion.m_iX0; x < oRegion.m_iX0 + oRegion.m_iColumns; x += 4)
        {
            uint32_t auiPixels[4];
            unsigned char aucPixels[16], aucBytes[4], aucShown[16];
            for (int k = 0; k < 4; ++k)
            {
                auiPixels[k] = pImage->uiGetPixel(x + k, y);
                vUnpackColor(auiPixels[k], aucPixels + 4 * k);
            }
            // The four pixels go to dRGBToYJK together, and each pixel's weight below is its delta
            // to the matching four bytes of aucShown. Colours that the conversion renders badly
            // therefore weigh more.
            dRGBToYJK(aucPixels, aucBytes, aucShown, iRGB2YJKMethod, 1, iDeltaMethod, dYJKExponent,
                      dBrightnessWeight);
            for (int k = 0; k < 4; ++k)
            {
                // Deltas here are on 8-bit channels (maximum 255) with the palette exponent, while
                // the histogram cell is the pixel's level colour.
                double e = dColorDelta(aucPixels + 4 * k, aucShown + 4 * k, iDeltaMethod, dPaletteExponent, 255.0,
                                       dBrightnessWeight);
                vAddWeightedColor(uiPackLevels(auiPixels[k]), e);
            }
        }
    }
    vFinishGeneration(*this, iDeltaMethod, dBrightnessWeight);
}

void Palette::vCreatePalette(int iDeltaMethod, double dBrightnessWeight)
{
    // Reduction runs only when there are more candidates than the requested count; otherwise every
    // counted colour becomes an entry.
    if (m_iCandidateCount > m_iColorCount)
        vReduceColors(m_iColorCount, iDeltaMethod, dBrightnessWeight);
    double adWeights[16];
    m_iColorCount = 0;
    for (int i = 0; i < 512; ++i)
    {
        if (!m_aHistogram[i].m_bUsed)
            continue;
        // Surviving cells beyond 16, possible when more than 16 colours were requested, are
        // reported and left out.
        if (m_iColorCount >= 16)
        {
            vReportError(s_pcSourceFile, "vCreatePalette", __LINE__, "Error while reducing colors.");
            continue;
        }
        unsigned char aucCell[4];
        // Entries take the cell's three levels; the alpha byte of the entry is not written.
        vCellColor(i, aucCell);
        memcpy(m_aColors[m_iColorCount], aucCell, 3);
        adWeights[m_iColorCount++] = m_aHistogram[i].m_dWeight;
    }
    // An empty histogram, for example from a zero-size region, leaves the count at 0 and the old
    // entries in place.
    if (m_iColorCount == 0)
        return;
    // Insertion sort: heaviest first, equal weights keep their cell order.
    for (int i = 1; i < m_iColorCount; ++i)
    {
        // Weights 5, 9, 9 in cell order become 9, 9, 5, with the two 9s keeping their cell order,
        // because only a strictly lighter predecessor is passed.
        for (int j = i; j > 0 && adWeights[j - 1] < adWeights[j]; --j)
        {
            double dSwap = adWeights[j];
            adWeights[j] = adWeights[j - 1];
            adWeights[j - 1] = dSwap;
            unsigned char aucSwap[4];
            memcpy(aucSwap, m_aColors[j], 4);
            memcpy(m_aColors[j], m_aColors[j - 1], 4);
            memcpy(m_aColors[j - 1], aucSwap, 4);
        }
    }
    // Fills entries from the count up to 15 with copies of the last entry; the count itself stays
    // the same.
    vSetSize(m_iColorCount);
}

namespace
{

// The reduction as described, one dUpdateNeighbours and dGetRemovalCost at a time.
void vReduceColorsLiterally(Palette &rPalette, int iTargetCount, int iDeltaMethod, double dBrightnessWeight)
{
    // Every cell, candidate or not, gets its nearest and second-nearest candidate before any
    // removal.
    HistogramEntry *pCells = rPalette.m_aHistogram;
    for (int i = 0; i < 512; ++i)
        rPalette.dUpdateNeighbours(&pCells[i], iDeltaMethod, dBrightnessWeight);
    int n = rPalette.m_iCandidateCount;
    while (n > iTargetCount)
    {
        HistogramEntry *pRemoved = nullptr;
        // The candidate with the lowest removal cost goes; the strict comparison in a 0..511 scan
        // keeps the lowest cell index on ties.
        for (int i = 0; i < 512; ++i)
        {
            HistogramEntry *p = &pCells[i];
            if (p->m_bUsed && (!pRemoved || p->m_dRemovalCost < pRemoved->m_dRemovalCost))
                pRemoved = p;
        }
        assert(pRemoved && "more candidates counted than cells in use");
        if (!pRemoved)
            break;
        pRemoved->m_bUsed = 0;
        // Only cells that named the removed candidate as nearest or second need new neighbours,
        // and they are updated in ascending cell order.
        for (int i = 0; i < 512; ++i)
        {
            HistogramEntry *p = &pCells[i];
            if (p->m_pNearest == pRemoved || p->m_pSecondNearest == pRemoved)
                rPalette.dUpdateNeighbours(p, iDeltaMethod, dBrightnessWeight);
        }
        --n;
    }
}

} // namespace

void Palette::vReduceColors(int iTargetCount, int iDeltaMethod, double dBrightnessWeight)
{
    // At least one candidate must survive: every removal re-homes colours on the remaining ones.
    if (iTargetCount < 1)
        iTargetCount = 1;
    // The model is built on every call; when it declines (existing pointers or non-finite values),
    // the literal steps give the same histogram.
    ReductionModel oModel(*this, iDeltaMethod, dBrightnessWeight);
    if (oModel.bUsable())
        oModel.vReduce(iTargetCount);
    else
        vReduceColorsLiterally(*this, iTargetCount, iDeltaMethod, dBrightnessWeight);
    // Final merge: survivors lose their pointers, which leaves the histogram as ReductionModel
    // requires for a later run.
    for (int i = 0; i < 512; ++i)
    {
        HistogramEntry &oCell = m_aHistogram[i];
        if (oCell.m_bUsed)
        {
            oCell.m_pNearest = nullptr;
            oCell.m_pSecondNearest = nullptr;
        }
        else if (oCell.m_pNearest)
        {
            // A removed cell's weight moves to its nearest candidate, so the entries carry the
            // weight of the colours they replace.
            oCell.m_pNearest->m_dWeight += oCell.m_dWeight;
            oCell.m_dWeight = 0.0;
        }
    }
}


double Palette::dUpdateNeighbours(HistogramEntry *pCell, int iDeltaMethod, double dBrightnessWeight)
{
    // Only cells in use are considered; with <= a later candidate wins an equal delta for nearest.
    HistogramEntry *pNearest = nullptr, *pSecond = nullptr;
    double dNearest = HUGE_VAL, dSecond = HUGE_VAL;
    for (int i = 0; i < 512; ++i)
    {
        HistogramEntry *pCandidate = &m_aHistogram[i];
        if (!pCandidate->m_bUsed)
            continue;
        double d = dHistogramDelta(pCell, pCandidate, iDeltaMethod, dBrightnessWeight);
        if (d <= dNearest)
        {
            pSecond = pNearest;
            dSecond = dNearest;
            pNearest = pCandidate;
            dNearest = d;
        }
        else if (d <= dSecond)
        {
            pSecond = pCandidate;
            dSecond = d;
        }
    }
    // The old nearest is kept because it may have lost this cell, so its removal cost is
    // recomputed before the new nearest's.
    HistogramEntry *pOldNearest = pCell->m_pNearest;
    pCell->m_pNearest = pNearest;
    pCell->m_pSecondNearest = pSecond;
    if (pOldNearest)
        pOldNearest->m_dRemovalCost = dGetRemovalCost(pOldNearest, iDeltaMethod, dBrightnessWeight);
    // When no candidate is in use both pointers become null and HUGE_VAL is returned, after the
    // old nearest has been recosted.
    if (!pNearest)
        return HUGE_VAL;
    pNearest->m_dRemovalCost = dGetRemovalCost(pNearest, iDeltaMethod, dBrightnessWeight);
    return pNearest->m_dRemovalCost;
}

double Palette::dGetRemovalCost(const HistogramEntry *pCell, int iDeltaMethod, double dBrightnessWeight) const
{
    // Sums the extra error of moving each colour that has this candidate as nearest to its
    // second-nearest candidate.
    double dCost = 0.0;
    for (int i = 0; i < 512; ++i)
    {
        const HistogramEntry &oCell = m_aHistogram[i];
        if (oCell.m_pNearest != pCell)
            continue;
        // Without a second candidate the colour would have nowhere to go: removal costs everything.
        if (!oCell.m_pSecondNearest)
        {
            dCost += oCell.m_dWeight != 0.0 ? HUGE_VAL : 0.0;
            continue;
        }
        // Weight times the gap between the two deltas: weight 3, delta 1.0 to this candidate and
        // 2.5 to the second gives 4.5.
        dCost += oCell.m_dWeight * fabs(dHistogramDelta(pCell, &oCell, iDeltaMethod, dBrightnessWeight) -
                                        dHistogramDelta(oCell.m_pSecondNearest, &oCell, iDeltaMethod,
                                                        dBrightnessWeight));
    }
    return dCost;
}

double Palette::dGetTotalError(int iDeltaMethod, double dBrightnessWeight) const
{
    // Measured against the original histogram, so merged weights from reduction do not change the
    // error.
    int iCount = iClampCount(m_iColorCount);
    double dTotal = 0.0;
    for (int i = 0; i < 512; ++i)
    {
        double dWeight = m_aOriginalHistogram[i].m_dWeight;
        if (dWeight == 0.0)
            continue;
        unsigned char aucCell[4];
        vCellColor(i, aucCell);
        double d;
        // Nearest entry at exponent 1 with maximum 7, so entries must still hold levels 0..7 when
        // this runs.
        iNearestWithDelta(aucCell, m_aColors, iCount, iDeltaMethod, 7.0, dBrightnessWeight, d);
        dTotal += dWeight * (m_dDeltaExponent == 1.0 ? d : pow(d, m_dDeltaExponent));
    }
    return dTotal;
}

void Palette::vRefineHillClimbing(int iDeltaMethod, double dBrightnessWeight)
{
    // Moves one channel of one entry by a single level at a time, whenever that lowers the total,
    // and repeats full passes until a pass changes nothing.
    int iCount = iClampCount(m_iColorCount);
    if (iCount == 0)
        return;
    ErrorModel oModel(*this, iDeltaMethod, dBrightnessWeight);
    // Three columns per cell (current, one level down, one level up); the extra element keeps the
    // buffer non-empty when no cell has weight.
    std::vector<double> vSaved((size_t)oModel.iCellCount() * 3 + 1);
    double *pdCurrent = vSaved.data(), *pdDown = pdCurrent + oModel.iCellCount(),
           *pdUp = pdDown + oModel.iCellCount();
    bool bChanged = true;
    while (bChanged)
    {
        bChanged = false;
        // E is the total at the current levels and is updated after each move, so later trials in
        // the pass compare with the improved total.
        double E = oModel.dTotal();
        for (int e = 0; e < iCount; ++e)
        {
            for (int k = 0; k < 3; ++k)
            {
                unsigned char &ucLevel = m_aColors[e][k];
                const int v = ucLevel;
                assert(v >= 0 && v <= 7 && "palette level outside 0..7");
                // Down needs a level above 0 and up needs v + 1 to stay at most 7.
                const bool bDown = v > 0, bUp = v <= 6;
                double dMinus = DBL_MAX, dPlus = DBL_MAX;
                // Each trial re-measures only entry e; the saved column restores the model to
                // level v afterwards.
                oModel.vSaveEntry(e, pdCurrent);
                if (bDown)
                {
                    ucLevel = (unsigned char)(v - 1);
                    oModel.vMeasureEntry(e);
                    dMinus = oModel.dTotal();
                    oModel.vSaveEntry(e, pdDown);
                }
                if (bUp)
                {
                    ucLevel = (unsigned char)(v + 1);
                    oModel.vMeasureEntry(e);
                    dPlus = oModel.dTotal();
                    oModel.vSaveEntry(e, pdUp);
                }
                ucLevel = (unsigned char)v;
                oModel.vRestoreEntry(e, pdCurrent);
                // A direction that leaves 0..7 is never taken, whatever the errors are.
                int iStep = 0;
                // Moves when either neighbour beats E, going up only if it is strictly better than
                // down: with E 10, down 9 and up 9, the step is -1.
                if (bDown && bUp)
                {
                    if (E > dPlus || E > dMinus)
                        iStep = dPlus < dMinus ? 1 : -1;
                }
                else if (bUp)
                    iStep = E > dPlus ? 1 : 0;
                else if (bDown)
                    iStep = E > dMinus ? -1 : 0;
                if (iStep == 0)
                    continue;
                ucLevel = (unsigned char)(v + iStep);
                // The column measured during the trial is restored instead of measuring the chosen
                // level again.
                oModel.vRestoreEntry(e, iStep > 0 ? pdUp : pdDown);
                E = iStep > 0 ? dPlus : dMinus;
                bChanged = true;
            }
        }
    }
}

void Palette::vRefineExhaustive(int iDeltaMethod, double dBrightnessWeight)
{
    // One pass over every entry and channel, trying all eight levels while the other channels stay
    // fixed.
    int iCount = iClampCount(m_iColorCount);
    if (iCount == 0)
        return;
    ErrorModel oModel(*this, iDeltaMethod, dBrightnessWeight);
    // The extra element keeps the buffer non-empty when no cell has weight.
    std::vector<double> vBest((size_t)oModel.iCellCount() + 1);
    for (int e = 0; e < iCount; ++e)
    {
        for (int k = 0; k < 3; ++k)
        {
            double dBest = 0.0;
            int iBestLevel = 0;
            for (int iLevel = 0; iLevel < 8; ++iLevel)
            {
                m_aColors[e][k] = (unsigned char)iLevel;
                oModel.vMeasureEntry(e);
                double E = oModel.dTotal();
                // Level 0 is always taken first and later levels only when strictly better, so the
                // lowest level wins ties.
                if (iLevel == 0 || E < dBest)
                {
                    dBest = E;
                    iBestLevel = iLevel;
                    oModel.vSaveEntry(e, vBest.data());
                }
            }
            m_aColors[e][k] = (unsigned char)iBestLevel;
            // The model last measured level 7, so the best level's saved column is restored to
            // keep it matching the palette.
            oModel.vRestoreEntry(e, vBest.data());
        }
    }
}
