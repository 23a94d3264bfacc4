#ifndef ZUV_DIFFUSION_H
#define ZUV_DIFFUSION_H

#include <cstdint>

#include "zuv/stats.h"

// Error carried to one pixel, per channel.
struct ErrorEntry
{
    double m_dR;
    double m_dG;
    double m_dB;
};

// Error-diffusion ditherer and colour-error meter of one conversion pass (rows top to bottom, pixels left
// to right). The four neighbour weights follow the source pixel aspect ratio and add up to the factor.
class ErrorDiffuser
{
public:
    int64_t m_aiErrorSums[3];
    int64_t m_aiSavedErrorSums[3];
    bool m_bEnabled;
    ErrorEntry *m_pCurrentRow; // width + 1 entries; the last only catches error pushed past the right edge
    ErrorEntry *m_pNextRow;
    ErrorEntry m_aSavedCurrentRow[10];
    ErrorEntry m_aSavedNextRow[10];
    double m_dRightWeight;
    double m_dDiagonalWeight;
    double m_dBelowWeight;
    int m_iWidth;
    int m_iHeight;

    // A non-finite factor counts as 0, a non-finite or non-positive aspect as 1, a negative size as 0.
    ErrorDiffuser(int iWidth, int iHeight, double dPixelAspectRatio, double dDiffusionFactor);
    ~ErrorDiffuser();
    ErrorDiffuser(const ErrorDiffuser &) = delete;
    ErrorDiffuser &operator=(const ErrorDiffuser &) = delete;

    void vReset();
    // Adds the error carried to pixel iX to R, G, B of pucPixel (4 bytes R, G, B, A), in place.
    void vApplyError(int iX, unsigned char *pucPixel);
    // pucPixel as vApplyError left it, pucChosen the colour shown (R, G, B).
    void vDiffuse(int iX, const unsigned char *pucPixel, const unsigned char *pucChosen);
    void vNextLine();
    // Save and restore the sums and the row window touched by trials of the 8-pixel block starting at iX.
    void vSaveState(int iX);
    void vRestoreState(int iX);
    ConversionStats oGetStats() const;

private:
    void vWindow(int iX, int &riFirst, int &riCount) const;
};

// One row of a pass whose rows run on several workers: vApplyError and vDiffuse as ErrorDiffuser's, on
// the row's carried errors and the next row's in an ErrorRowRing, with sums of its own (add them into
// the pass's m_aiErrorSums at the end). An entry that receives its errors in the order one worker
// would add them holds the same doubles. Without diffusion it touches no entry and needs no rows.
class ErrorRow
{
public:
    int64_t m_aiErrorSums[3];
    bool m_bEnabled;
    ErrorEntry *m_pCurrentRow;
    ErrorEntry *m_pNextRow;
    double m_dRightWeight;
    double m_dDiagonalWeight;
    double m_dBelowWeight;
    int m_iWidth;

    explicit ErrorRow(const ErrorDiffuser &rPass);
    void vApplyError(int iX, unsigned char *pucPixel);
    void vDiffuse(int iX, const unsigned char *pucPixel, const unsigned char *pucChosen);
};

// The carried errors of the rows in flight, iRows + 1 rows of them (the last one in flight writes into
// the next), as wide as rPass's rows; none when rPass does not diffuse. Row y uses entries y and y + 1
// modulo their count.
class ErrorRowRing
{
public:
    ErrorRowRing(const ErrorDiffuser &rPass, int iRows);
    ~ErrorRowRing();
    ErrorRowRing(const ErrorRowRing &) = delete;
    ErrorRowRing &operator=(const ErrorRowRing &) = delete;

    int iCount() const { return m_iCount; }
    // Points rRow at row y and clears row y + 1. The rows that used those entries last, y + 1 - iCount()
    // and the one before, must have finished (a row that waits for the row above to finish before its
    // own end needs wait only for the first), and row y + 1 must not have started.
    void vStartRow(int y, ErrorRow &rRow);

private:
    ErrorEntry *m_pEntries;
    int m_iWidth;
    int m_iCount;
};

#endif
