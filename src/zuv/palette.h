#ifndef ZUV_PALETTE_H
#define ZUV_PALETTE_H

#include <cstdint>
#include <cstdio>

class Image;
struct FitRect;
struct ByteBuffer;

// One cell of the 9-bit colour histogram (cell index R3 * 64 + G3 * 8 + B3).
struct HistogramEntry
{
    unsigned char m_bUsed;            // still a candidate: present and not merged away
    double m_dWeight;                 // pixel count, or encoding error for the Screen 10 palette
    double m_dRemovalCost;            // error added if this candidate were removed
    HistogramEntry *m_pNearest;       // nearest candidate (itself for a candidate), or null
    HistogramEntry *m_pSecondNearest; // second-nearest candidate, or null
};

// Index of the entry nearest to uiColor (R, G, B in its low three bytes) by dColorDelta with exponent 1;
// the lowest index wins ties and a NaN delta never wins. 0 when iCount is 0.
int iFindNearestColor(uint32_t uiColor, const unsigned char (*paEntries)[4], int iCount, int iDeltaMethod,
                      double dMaximum, double dBrightnessWeight);

// Up to 16 MSX colours (R, G, B and a fourth byte carried along uninterpreted) with the working
// histograms that reduce a picture's colours to 16. While a palette is generated the entries hold
// 3-bit levels; otherwise 8-bit values.
class Palette
{
public:
    int m_iColorCount;
    unsigned char m_aColors[16][4];
    double m_dDeltaExponent;
    int m_iCandidateCount;
    HistogramEntry m_aHistogram[512];
    HistogramEntry m_aOriginalHistogram[512];

    Palette();
    explicit Palette(const unsigned char aColors[16][4]);
    // Copies keep their neighbour pointers inside their own histograms.
    Palette(const Palette &oOther);
    Palette &operator=(const Palette &oOther);
    ~Palette();

    // Entry i (its 4 bytes); i is kept within 0..15.
    unsigned char *pucGetColor(int i);
    const unsigned char *pucGetColor(int i) const;

    // Sets the count (kept within 0..16); unused entries repeat the last real one.
    void vSetSize(int n);

    // Nearest of the first m_iColorCount 8-bit entries.
    int iGetNearest(uint32_t uiColor, int iDeltaMethod, double dBrightnessWeight) const;
    // Nearest of the first m_iColorCount entries holding 3-bit levels: the entry's 4 bytes as one value.
    uint32_t iGetNearest3Bit(uint32_t uiColor, int iDeltaMethod, double dBrightnessWeight) const;
    // Delta between the 3-bit colours of two cells of m_aHistogram, exponent m_dDeltaExponent.
    double dHistogramDelta(const HistogramEntry *pA, const HistogramEntry *pB, int iDeltaMethod,
                           double dBrightnessWeight) const;
    void vSortByBrightness();

    // Palette generation (entries become 8-bit again at the end).
    void vGeneratePalette(Image *pImage, int iColorCount, const FitRect *pRect, int iDeltaMethod,
                          double dExponent, double dBrightnessWeight);
    void vGenerateYJKPalette(Image *pImage, const FitRect *pRect, int iRGB2YJKMethod, int iDeltaMethod,
                             double dPaletteExponent, double dYJKExponent, double dBrightnessWeight);
    void vCreatePalette(int iDeltaMethod, double dBrightnessWeight);
    void vAddColor(uint32_t uiColor);
    void vAddWeightedColor(uint32_t uiColor, double dWeight);
    void vReduceColors(int iTargetCount, int iDeltaMethod, double dBrightnessWeight);
    double dUpdateNeighbours(HistogramEntry *pCell, int iDeltaMethod, double dBrightnessWeight);
    double dGetRemovalCost(const HistogramEntry *pCell, int iDeltaMethod, double dBrightnessWeight) const;
    double dGetTotalError(int iDeltaMethod, double dBrightnessWeight) const;
    void vRefineHillClimbing(int iDeltaMethod, double dBrightnessWeight);
    void vRefineExhaustive(int iDeltaMethod, double dBrightnessWeight);

    // Palette words and files.
    void vWriteToFile(FILE *pFile) const;
    void vWriteQAVPaletteCommand(ByteBuffer *pBuffer) const;
    void vLoadFromTextFile(const char *pcFileName);
    void vResetAndLoadFromTextFile(const char *pcFileName);
    // Writes one "R G B" line per entry under the name with the extension ".gpl" forced; whole or not
    // at all (an existing file is replaced only by a complete one), silently; *pbWritten, when given,
    // tells whether the file was written.
    void vSaveToTextFile(void *pIgnored, const char *pcFileName, bool *pbWritten = nullptr) const;
};

#endif
