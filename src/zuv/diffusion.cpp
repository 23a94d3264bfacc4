/*
 * Dithers by error diffusion and measures each channel's colour error. ErrorDiffuser keeps a
 * current and a next row of carried errors, each width + 1 entries, and vNextLine swaps them. For
 * each pixel the caller runs vApplyError, then chooses a colour, then vDiffuse, which adds squared
 * errors to the sums and spreads the error to the right, below and both diagonal neighbours.
 * vSaveState and vRestoreState snapshot a 10-entry window of both rows plus the sums, so trial
 * encodings of an 8-pixel block can be undone. ErrorRow does the same spreading on rows lent by an
 * ErrorRowRing, so several workers can each take a row.
 */
#include "zuv/diffusion.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zuv/report.h"

namespace
{

// Half away from zero, without branches (the sign of the carried error is as good as random). Errors
// beyond +-1024 saturate any channel anyway; NaN (only reachable through absurd factors overflowing to
// infinities) carries nothing.
inline unsigned char ucAddError(unsigned char uc, double dError)
{
    // NaN is the only value unequal to itself.
    double d = dError == dError ? dError : 0.0;
    d = d < -1024.0 ? -1024.0 : (d > 1024.0 ? 1024.0 : d);
    // The int cast truncates toward zero, so adding ±0.5 first rounds half away from zero. For
    // example, 100 plus 2.5 gives 103, and 100 minus 2.5 gives 97.
    const int i = uc + (int)(d + std::copysign(0.5, d));
    return (unsigned char)std::min(std::max(i, 0), 255);
}

inline void vAddEntry(const ErrorEntry &e, unsigned char *pucPixel)
{
    pucPixel[0] = ucAddError(pucPixel[0], e.m_dR);
    pucPixel[1] = ucAddError(pucPixel[1], e.m_dG);
    pucPixel[2] = ucAddError(pucPixel[2], e.m_dB);
}

// The sums and spread of ErrorDiffuser::vDiffuse, for it and ErrorRow alike (iX inside the row).
template <class Pass>
inline void vSpread(Pass &r, int iX, const unsigned char *pucPixel, const unsigned char *pucChosen)
{
    // Each difference lies in -255..255, so a square is at most 65025, and the int64 sums have
    // room for huge images.
    const int er = pucPixel[0] - pucChosen[0];
    const int eg = pucPixel[1] - pucChosen[1];
    const int eb = pucPixel[2] - pucChosen[2];
    r.m_aiErrorSums[0] += er * er;
    r.m_aiErrorSums[1] += eg * eg;
    r.m_aiErrorSums[2] += eb * eb;
    // The sums grow even without diffusion, so oGetStats still reports the error of plain
    // quantisation.
    if (!r.m_bEnabled)
        return;
    auto spread = [er, eg, eb](ErrorEntry &rEntry, double dWeight) {
        rEntry.m_dR += dWeight * er;
        rEntry.m_dG += dWeight * eg;
        rEntry.m_dB += dWeight * eb;
    };
    // At the last pixel, iX + 1 is the spare entry at index width, which vApplyError never reads.
    spread(r.m_pCurrentRow[iX + 1], r.m_dRightWeight);
    spread(r.m_pNextRow[iX], r.m_dBelowWeight);
    spread(r.m_pNextRow[iX + 1], r.m_dDiagonalWeight);
    // At the left edge the left-diagonal share is dropped.
    if (iX > 0)
        spread(r.m_pNextRow[iX - 1], r.m_dDiagonalWeight);
}

ErrorEntry *pAllocateRow(size_t uiEntries)
{
    // calloc starts every entry at zero error.
    ErrorEntry *p = (ErrorEntry *)calloc(uiEntries, sizeof(ErrorEntry));
    if (p == nullptr)
    {
        // The encoders have no way to go on without their rows.
        vReportError("/src/zuv/diffusion", "ErrorDiffuser", __LINE__, "Out of memory (%zu error entries).", uiEntries);
        // Aborts rather than returning null, because callers index the rows without checking.
        abort();
    }
    return p;
}

} // namespace

ErrorDiffuser::ErrorDiffuser(int iWidth, int iHeight, double dPixelAspectRatio, double dDiffusionFactor)
{
    m_iWidth = iWidth > 0 ? iWidth : 0;
    m_iHeight = iHeight > 0 ? iHeight : 0;
    if (m_iWidth == 2147483647)
        m_iWidth = 2147483646; // keeps width + 1 representable
    if (!std::isfinite(dDiffusionFactor))
        dDiffusionFactor = 0.0;
    if (!std::isfinite(dPixelAspectRatio) || dPixelAspectRatio <= 0.0)
        dPixelAspectRatio = 1.0;
    m_bEnabled = dDiffusionFactor != 0.0;
    const double a = dPixelAspectRatio;
    // The weights are right k/a, below k and two diagonals of k/(a+1) each, which sum to the
    // factor. With a = 1, k = f/3, giving f/3 + f/3 + f/6 + f/6 = f.
    const double k = dDiffusionFactor / (1.0 / a + 1.0 + 2.0 / (a + 1.0));
    m_dRightWeight = k / a;
    m_dDiagonalWeight = k / (a + 1.0);
    m_dBelowWeight = k;
    m_pCurrentRow = pAllocateRow((size_t)m_iWidth + 1);
    m_pNextRow = pAllocateRow((size_t)m_iWidth + 1);
    memset(m_aiSavedErrorSums, 0, sizeof(m_aiSavedErrorSums));
    memset(m_aSavedCurrentRow, 0, sizeof(m_aSavedCurrentRow));
    memset(m_aSavedNextRow, 0, sizeof(m_aSavedNextRow));
    // Zeroes the sums. It also zeroes the rows again, though calloc already did.
    vReset();
}

ErrorDiffuser::~ErrorDiffuser()
{
    free(m_pCurrentRow);
    free(m_pNextRow);
}

void ErrorDiffuser::vReset()
{
    memset(m_aiErrorSums, 0, sizeof(m_aiErrorSums));
    memset(m_pCurrentRow, 0, sizeof(ErrorEntry) * ((size_t)m_iWidth + 1));
    memset(m_pNextRow, 0, sizeof(ErrorEntry) * ((size_t)m_iWidth + 1));
}

void ErrorDiffuser::vApplyError(int iX, unsigned char *pucPixel)
{
    assert(iX >= 0 && iX < m_iWidth && "vApplyError: pixel outside the row");
    // Release builds ignore an out-of-range x. With diffusion off every entry stays zero, so there
    // is nothing to add.
    if (iX < 0 || iX >= m_iWidth || !m_bEnabled)
        return;
    vAddEntry(m_pCurrentRow[iX], pucPixel);
}

void ErrorDiffuser::vDiffuse(int iX, const unsigned char *pucPixel, const unsigned char *pucChosen)
{
    assert(iX >= 0 && iX < m_iWidth && "vDiffuse: pixel outside the row");
    if (iX < 0 || iX >= m_iWidth)
        return;
    vSpread(*this, iX, pucPixel, pucChosen);
}

void ErrorDiffuser::vNextLine()
{
    // The old next row becomes current. The old current row is reused as the next one once it is
    // cleared.
    ErrorEntry *p = m_pCurrentRow;
    m_pCurrentRow = m_pNextRow;
    m_pNextRow = p;
    memset(m_pNextRow, 0, sizeof(ErrorEntry) * ((size_t)m_iWidth + 1));
}

// Entries x - 1 .. x + 8 (0 .. 8 for the first block), never past width - 1: at most 10.
void ErrorDiffuser::vWindow(int iX, int &riFirst, int &riCount) const
{
    // With width 20: iX = 8 gives entries 7..16 (10 entries), iX = 0 gives 0..8 (9 entries), and
    // iX = 16 gives 15..19 (5 entries). These are all the entries read or written inside the width
    // while diffusing pixels iX..iX+7.
    riFirst = iX > 0 ? iX - 1 : 0;
    const int iLast = (iX + 8 < m_iWidth - 1) ? iX + 8 : m_iWidth - 1;
    riCount = iLast - riFirst + 1;
}

void ErrorDiffuser::vSaveState(int iX)
{
    assert(iX >= 0 && iX < m_iWidth && "vSaveState: block outside the row");
    if (iX < 0 || iX >= m_iWidth)
        return;
    int iFirst, iCount;
    vWindow(iX, iFirst, iCount);
    // The window lies inside the current row and the next row alike, so one pair of copies undoes
    // every trial write.
    memcpy(m_aSavedCurrentRow, m_pCurrentRow + iFirst, sizeof(ErrorEntry) * (size_t)iCount);
    memcpy(m_aSavedNextRow, m_pNextRow + iFirst, sizeof(ErrorEntry) * (size_t)iCount);
    memcpy(m_aiSavedErrorSums, m_aiErrorSums, sizeof(m_aiErrorSums));
}

void ErrorDiffuser::vRestoreState(int iX)
{
    assert(iX >= 0 && iX < m_iWidth && "vRestoreState: block outside the row");
    if (iX < 0 || iX >= m_iWidth)
        return;
    int iFirst, iCount;
    vWindow(iX, iFirst, iCount);
    memcpy(m_pCurrentRow + iFirst, m_aSavedCurrentRow, sizeof(ErrorEntry) * (size_t)iCount);
    memcpy(m_pNextRow + iFirst, m_aSavedNextRow, sizeof(ErrorEntry) * (size_t)iCount);
    memcpy(m_aiErrorSums, m_aiSavedErrorSums, sizeof(m_aiErrorSums));
}

ConversionStats ErrorDiffuser::oGetStats() const
{
    // The product is taken in 64 bits so width times height cannot overflow. The result is RMS
    // error: R errors of 3 and 4 over 2 pixels give sqrt(25 / 2) ≈ 3.54.
    const int64_t iPixels = (int64_t)m_iWidth * m_iHeight;
    if (iPixels <= 0)
        return ConversionStats{0.0, 0.0, 0.0};
    const double dPixels = (double)iPixels;
    return ConversionStats{std::sqrt(m_aiErrorSums[0] / dPixels), std::sqrt(m_aiErrorSums[1] / dPixels),
                           std::sqrt(m_aiErrorSums[2] / dPixels)};
}

// The row pointers stay null until ErrorRowRing::vStartRow points them at ring entries.
ErrorRow::ErrorRow(const ErrorDiffuser &rPass)
    : m_bEnabled(rPass.m_bEnabled), m_pCurrentRow(nullptr), m_pNextRow(nullptr),
      m_dRightWeight(rPass.m_dRightWeight), m_dDiagonalWeight(rPass.m_dDiagonalWeight),
      m_dBelowWeight(rPass.m_dBelowWeight), m_iWidth(rPass.m_iWidth)
{
    // Each worker's sums start at zero, to be added into the pass's sums afterwards.
    memset(m_aiErrorSums, 0, sizeof(m_aiErrorSums));
}

void ErrorRow::vApplyError(int iX, unsigned char *pucPixel)
{
    assert(iX >= 0 && iX < m_iWidth && "vApplyError: pixel outside the row");
    if (iX < 0 || iX >= m_iWidth || !m_bEnabled)
        return;
    vAddEntry(m_pCurrentRow[iX], pucPixel);
}

void ErrorRow::vDiffuse(int iX, const unsigned char *pucPixel, const unsigned char *pucChosen)
{
    assert(iX >= 0 && iX < m_iWidth && "vDiffuse: pixel outside the row");
    if (iX < 0 || iX >= m_iWidth)
        return;
    vSpread(*this, iX, pucPixel, pucChosen);
}

ErrorRowRing::ErrorRowRing(const ErrorDiffuser &rPass, int iRows)
{
    m_iWidth = rPass.m_iWidth;
    // There are at least two rows, one for the current row and one for the next.
    m_iCount = (iRows > 1 ? iRows : 1) + 1;
    m_pEntries = rPass.m_bEnabled ? pAllocateRow(((size_t)m_iWidth + 1) * (size_t)m_iCount) : nullptr;
}

ErrorRowRing::~ErrorRowRing()
{
    free(m_pEntries);
}

void ErrorRowRing::vStartRow(int y, ErrorRow &rRow)
{
    const size_t uiRow = (size_t)m_iWidth + 1;
    // With 3 rows, row y = 4 uses entry 1 as current and entry 2 as next. Entry 2 is cleared,
    // although row 1 read it as current and row 0 wrote it as next.
    rRow.m_pCurrentRow = m_pEntries + uiRow * (size_t)(y % m_iCount);
    rRow.m_pNextRow = m_pEntries + uiRow * (size_t)((y + 1) % m_iCount);
    memset(rRow.m_pNextRow, 0, sizeof(ErrorEntry) * uiRow);
}
