#include "zuv/image.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "zuv/report.h"

#define ZUV_SOURCE "/src/zuv/image"

// Recursive Bayer index matrices, M2k = [[4Mk, 4Mk+2], [4Mk+3, 4Mk+1]], as offsets around 0.
#define B2(m) ((m) / 4.0 - 0.5)
#define B4(m) ((m) / 16.0 - 0.5)
#define B8(m) ((m) / 64.0 - 0.5)

const double g_aBayer2x2[4] = {B2(0), B2(2), B2(3), B2(1)};

const double g_aBayer4x4[16] = {
    B4(0), B4(8),  B4(2), B4(10), //
    B4(12), B4(4), B4(14), B4(6), //
    B4(3), B4(11), B4(1), B4(9),  //
    B4(15), B4(7), B4(13), B4(5), //
};

const double g_aBayer8x8[64] = {
    B8(0),  B8(32), B8(8),  B8(40), B8(2),  B8(34), B8(10), B8(42), //
    B8(48), B8(16), B8(56), B8(24), B8(50), B8(18), B8(58), B8(26), //
    B8(12), B8(44), B8(4),  B8(36), B8(14), B8(46), B8(6),  B8(38), //
    B8(60), B8(28), B8(52), B8(20), B8(62), B8(30), B8(54), B8(22), //
    B8(3),  B8(35), B8(11), B8(43), B8(1),  B8(33), B8(9),  B8(41), //
    B8(51), B8(19), B8(59), B8(27), B8(49), B8(17), B8(57), B8(25), //
    B8(15), B8(47), B8(7),  B8(39), B8(13), B8(45), B8(5),  B8(37), //
    B8(63), B8(31), B8(55), B8(23), B8(61), B8(29), B8(53), B8(21), //
};

#undef B2
#undef B4
#undef B8

namespace
{

// Byte count of a buffer; false when a size is negative or the product does not fit.
bool bBufferBytes(int iWidth, int iHeight, int iTexelSize, size_t &ruiBytes)
{
    if (iWidth < 0 || iHeight < 0 || iTexelSize < 0)
        return false;
    size_t uiPixels;
    if (__builtin_mul_overflow((size_t)iWidth, (size_t)iHeight, &uiPixels) ||
        __builtin_mul_overflow(uiPixels, (size_t)iTexelSize, &ruiBytes) || ruiBytes > (size_t)PTRDIFF_MAX)
        return false;
    return true;
}

// Zero-filled buffer; an empty size needs no block. Reports a failure and returns false.
bool bAllocatePixels(int iWidth, int iHeight, int iTexelSize, unsigned char *&rpPixels, const char *pcFunction)
{
    rpPixels = nullptr;
    size_t uiBytes = 0;
    if (!bBufferBytes(iWidth, iHeight, iTexelSize, uiBytes))
    {
        vReportError(ZUV_SOURCE, pcFunction, __LINE__, "Invalid picture size %dx%d.", iWidth, iHeight);
        return false;
    }
    if (uiBytes == 0)
        return true;
    rpPixels = (unsigned char *)calloc(uiBytes, 1);
    if (rpPixels == nullptr)
    {
        vReportError(ZUV_SOURCE, pcFunction, __LINE__, "Out of memory (%zu bytes).", uiBytes);
        return false;
    }
    return true;
}

// Half away from zero, clamped into [iLow, iHigh]; NaN gives 0 (clamped).
int iRoundClamped(double d, int iLow, int iHigh)
{
    if (std::isnan(d))
        d = 0.0;
    d = std::round(d);
    if (d < (double)iLow)
        return iLow;
    if (d > (double)iHigh)
        return iHigh;
    return (int)d;
}

// Truncation toward zero of a threshold in 0..255 units; values far outside only need to stay outside.
int iThreshold(double d, int iNaN)
{
    if (std::isnan(d))
        return iNaN;
    d *= 255.0;
    if (d < -1e9)
        return -1000000000;
    if (d > 1e9)
        return 1000000000;
    return (int)d;
}

bool bUsableAspect(double d)
{
    return std::isfinite(d) && d > 0.0;
}

// Keys cubic kernel, a = -0.5.
inline double dKeys(double d)
{
    d = std::fabs(d);
    if (d <= 1.0)
        return 1.5 * d * d * d - 2.5 * d * d + 1.0;
    if (d < 2.0)
        return -0.5 * d * d * d + 2.5 * d * d - 4.0 * d + 2.0;
    return 0.0;
}

// Nearest source index for target index j of D, corners aligned.
inline int iNearestIndex(int j, int iS, int iD)
{
    if (iD <= 1)
        return 0;
    return (int)(((long long)j * (iS - 1) + (iD - 1) / 2) / (iD - 1));
}

// Linear source pair and fraction (over D - 1) for target index j.
struct LinearTap
{
    int m_i0;
    int m_i1;
    long long m_iFraction;
};

inline LinearTap oLinearTap(int j, int iS, int iD)
{
    LinearTap o{0, 0, 0};
    if (iD <= 1)
        return o;
    const long long t = (long long)j * (iS - 1);
    o.m_i0 = (int)(t / (iD - 1));
    o.m_iFraction = t % (iD - 1);
    o.m_i1 = o.m_i0 < iS - 1 ? o.m_i0 + 1 : o.m_i0;
    return o;
}

// floor(n / d) for every n below 2^31 by a multiplication and a shift. With c = ceil(log2 d), k = 31 + c
// and m = ceil(2^k / d) (below 2^32), n * m / 2^k = n / d + n * e / (d * 2^k) where e = m * d - 2^k < d;
// the excess is below 1 / d and cannot carry the quotient to the next integer. A 32 x 32-bit product
// is what vector units multiply.
class ExactDivider
{
public:
    explicit ExactDivider(uint32_t uiDivisor)
    {
        int c = 0;
        while (((uint64_t)1 << c) < uiDivisor)
            c++;
        m_iShift = 31 + c;
        m_uiMultiplier = (uint32_t)((((uint64_t)1 << m_iShift) + uiDivisor - 1) / uiDivisor);
    }
    uint32_t operator()(uint32_t uiN) const { return (uint32_t)(((uint64_t)uiN * m_uiMultiplier) >> m_iShift); }

private:
    uint32_t m_uiMultiplier;
    int m_iShift;
};

// Columns of the linear filter as byte offsets and weights (X - fx, fx) of the two source texels.
struct LinearColumn
{
    size_t m_ui0;
    size_t m_ui1;
    uint32_t m_uiWeight0;
    uint32_t m_uiWeight1;
};

// The horizontal half of the linear filter for one source row: P[c0] * (X - fx) + P[c1] * fx for every
// target byte, at most 255 * X (below 2^22 for any accepted size). Each source row is combined once,
// however many target rows read it.
template <int T>
void vLinearRowTerms(const unsigned char *pRow, const LinearColumn *pColumns, int iWidth, uint32_t *pTerms)
{
    for (int j = 0; j < iWidth; j++, pTerms += T)
    {
        const LinearColumn &c = pColumns[j];
        for (int b = 0; b < T; b++)
            pTerms[b] = pRow[c.m_ui0 + b] * c.m_uiWeight0 + pRow[c.m_ui1 + b] * c.m_uiWeight1;
    }
}

void vLinearRowTerms(const unsigned char *pRow, const LinearColumn *pColumns, int iWidth, int t, uint32_t *pTerms)
{
    switch (t)
    {
    case 1: vLinearRowTerms<1>(pRow, pColumns, iWidth, pTerms); break;
    case 2: vLinearRowTerms<2>(pRow, pColumns, iWidth, pTerms); break;
    case 3: vLinearRowTerms<3>(pRow, pColumns, iWidth, pTerms); break;
    case 4: vLinearRowTerms<4>(pRow, pColumns, iWidth, pTerms); break;
    default:
        for (int j = 0; j < iWidth; j++)
            for (int b = 0; b < t; b++)
                pTerms[(size_t)j * t + b] = pRow[pColumns[j].m_ui0 + b] * pColumns[j].m_uiWeight0 +
                                            pRow[pColumns[j].m_ui1 + b] * pColumns[j].m_uiWeight1;
        break;
    }
}

// The vertical half: ((Y - fy) * upper terms + fy * lower terms) / (X * Y), at most 255, so no clamp is
// needed. The sum fits 32 bits unless 255 * X * Y reaches 2^31 (targets beyond about 2900 x 2900).
void vLinearCombine(const uint32_t *pTerms0, const uint32_t *pTerms1, size_t uiCount, uint32_t uiWeight0,
                    uint32_t uiWeight1, const ExactDivider oDivide, unsigned char *pOut)
{
    for (size_t n = 0; n < uiCount; n++)
        pOut[n] = (unsigned char)oDivide(uiWeight0 * pTerms0[n] + uiWeight1 * pTerms1[n]);
}

void vLinearCombineWide(const uint32_t *pTerms0, const uint32_t *pTerms1, size_t uiCount, uint64_t uiWeight0,
                        uint64_t uiWeight1, uint64_t uiDivisor, unsigned char *pOut)
{
    for (size_t n = 0; n < uiCount; n++)
        pOut[n] = (unsigned char)((uiWeight0 * pTerms0[n] + uiWeight1 * pTerms1[n]) / uiDivisor);
}

// Box coverage of one target cell in one dimension: first source index, count and per-source weights.
struct BoxSpan
{
    int m_iFirst;
    int m_iCount;
    size_t m_uiWeights; // index of the first weight in the shared weight array
};

// Builds the spans of all D target cells over S source cells; weights exactly as the 2-D rule forms them
// per dimension, so that weight = row weight * column weight matches the pixel-by-pixel definition.
bool bBuildBoxSpans(int iS, int iD, BoxSpan *pSpans, double *&rpWeights, size_t &ruiWeights)
{
    const double dStepD = 1.0 / iD, dStepS = 1.0 / iS;
    size_t uiTotal = 0;
    for (int j = 0; j < iD; j++)
    {
        const double x0 = j * dStepD, x1 = x0 + dStepD;
        long long iFirst = (long long)std::floor(iS * x0);
        long long iLast = (long long)std::floor(iS * x1);
        if (iLast > iS - 1)
            iLast = iS - 1;
        if (iFirst > iS - 1)
            iFirst = iS - 1;
        if (iFirst < 0)
            iFirst = 0;
        pSpans[j].m_iFirst = (int)iFirst;
        pSpans[j].m_iCount = iLast >= iFirst ? (int)(iLast - iFirst + 1) : 0;
        pSpans[j].m_uiWeights = uiTotal;
        uiTotal += (size_t)pSpans[j].m_iCount;
    }
    rpWeights = (double *)malloc((uiTotal ? uiTotal : 1) * sizeof(double));
    if (rpWeights == nullptr)
        return false;
    ruiWeights = uiTotal;
    for (int j = 0; j < iD; j++)
    {
        const double x0 = j * dStepD, x1 = x0 + dStepD;
        for (int n = 0; n < pSpans[j].m_iCount; n++)
        {
            const int k = pSpans[j].m_iFirst + n;
            const double s0 = k * dStepS, s1 = s0 + dStepS;
            const double w = std::fmin(s1, x1) - std::fmax(s0, x0);
            rpWeights[pSpans[j].m_uiWeights + n] = w > 0.0 ? w : 0.0;
        }
        // Cells that only touch a source cell add nothing; leaving them out spares the pixel loop a test.
        BoxSpan &r = pSpans[j];
        while (r.m_iCount > 0 && rpWeights[r.m_uiWeights] == 0.0)
        {
            r.m_iFirst++;
            r.m_uiWeights++;
            r.m_iCount--;
        }
        while (r.m_iCount > 0 && rpWeights[r.m_uiWeights + r.m_iCount - 1] == 0.0)
            r.m_iCount--;
    }
    return true;
}

// One target row of the box filter, for a texel size known at compile time. Source rows are the outer
// loop so that neighbouring target pixels form independent sums; each pixel still adds its terms in
// row-then-column order.
template <int T>
void vBoxRow(const unsigned char *pSource, int iSw, const BoxSpan &rRow, const double *pRowWeights,
             const BoxSpan *pColumns, const double *pColumnWeights, int iWidth, double dArea, double *pSums,
             unsigned char *pOut)
{
    memset(pSums, 0, sizeof(double) * (size_t)iWidth * T);
    for (int m = 0; m < rRow.m_iCount; m++)
    {
        const double wy = pRowWeights[rRow.m_uiWeights + m];
        const unsigned char *pRow = pSource + (size_t)(rRow.m_iFirst + m) * iSw * T;
        for (int j = 0; j < iWidth; j++)
        {
            const BoxSpan &c = pColumns[j];
            const double *pwx = pColumnWeights + c.m_uiWeights;
            const unsigned char *p = pRow + (size_t)c.m_iFirst * T;
            double *pSum = pSums + (size_t)j * T;
            // Sums in registers: the byte source may alias anything, which would force a store per term.
            double adSum[T];
            for (int b = 0; b < T; b++)
                adSum[b] = pSum[b];
            for (int k = 0; k < c.m_iCount; k++, p += T)
            {
                const double w = wy * pwx[k];
                for (int b = 0; b < T; b++)
                    adSum[b] += p[b] * w;
            }
            for (int b = 0; b < T; b++)
                pSum[b] = adSum[b];
        }
    }
    for (size_t i = 0; i < (size_t)iWidth * T; i++)
    {
        const double d = pSums[i] * dArea + 0.5;
        pOut[i] = (unsigned char)(d >= 255.0 ? 255 : (int)d);
    }
}

// Bicubic taps of target index j: four clamped source indices and their weights.
struct CubicTap
{
    int m_ai[4];
    double m_ad[4];
};

void vCubicTaps(int iS, int iD, CubicTap *pTaps)
{
    const double dScale = iD > 1 ? (double)(iS - 1) / (double)(iD - 1) : 0.0;
    for (int j = 0; j < iD; j++)
    {
        const double x = j * dScale;
        const double dI = std::floor(x);
        const double t = x - dI;
        const long long I = (long long)dI;
        for (int n = 0; n < 4; n++)
        {
            long long k = I - 1 + n;
            if (k < 0)
                k = 0;
            if (k > iS - 1)
                k = iS - 1;
            pTaps[j].m_ai[n] = (int)k;
            pTaps[j].m_ad[n] = dKeys(t + 1.0 - n);
        }
    }
}

// One target row of the bicubic filter; the 16 weight products are shared by the channels.
template <int T>
void vBicubicRow(const unsigned char *pSource, int iSw, const CubicTap &rRow, const CubicTap *pColumns, int iWidth,
                 unsigned char *pOut)
{
    const unsigned char *apRows[4];
    for (int m = 0; m < 4; m++)
        apRows[m] = pSource + (size_t)rRow.m_ai[m] * iSw * T;
    for (int j = 0; j < iWidth; j++, pOut += T)
    {
        const CubicTap &c = pColumns[j];
        double adWeight[16], dWeights = 0.0;
        for (int m = 0; m < 4; m++)
            for (int n = 0; n < 4; n++)
            {
                adWeight[m * 4 + n] = rRow.m_ad[m] * c.m_ad[n];
                dWeights += adWeight[m * 4 + n];
            }
        for (int b = 0; b < T; b++)
        {
            double dSum = 0.0;
            for (int m = 0; m < 4; m++)
                for (int n = 0; n < 4; n++)
                    dSum += adWeight[m * 4 + n] * apRows[m][(size_t)c.m_ai[n] * T + b];
            if (dWeights != 0.0)
                dSum /= dWeights;
            pOut[b] = (unsigned char)iRoundClamped(dSum, 0, 255);
        }
    }
}


} // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction, pixels, dithering

Image::Image(int iWidth, int iHeight, int iTexelSize, int iFill, double dPixelAspectRatio)
    : m_iWidth(iWidth), m_iHeight(iHeight), m_iTexelSize(iTexelSize), m_pPixels(nullptr),
      m_dPixelAspectRatio(dPixelAspectRatio), m_iDitheringMode(0), m_pDitheringTable(nullptr),
      m_iDitheringLowThreshold(0), m_iDitheringHighThreshold(0)
{
    if (!bAllocatePixels(iWidth, iHeight, iTexelSize, m_pPixels, "Image"))
    {
        // An unusable size leaves an empty picture that every operation handles.
        m_iWidth = m_iHeight = 0;
        if (m_iTexelSize < 0)
            m_iTexelSize = 0;
        return;
    }
    if (iFill == 1 && m_iWidth > 0 && m_iHeight > 0)
    {
        // The two top rows pixel by pixel; every row below repeats the one two rows up.
        static const unsigned char aWhite[4] = {255, 255, 255, 255};
        static const unsigned char aBlack[4] = {0, 0, 0, 255};
        for (int y = 0; y < 2 && y < m_iHeight; y++)
            for (int x = 0; x < m_iWidth; x++)
                vSetPixel(x, y, ((x + y) & 1) ? aBlack : aWhite);
        const size_t uiRowBytes = (size_t)m_iWidth * (size_t)m_iTexelSize;
        for (int y = 2; y < m_iHeight; y++)
            memcpy(m_pPixels + uiOffset(0, y), m_pPixels + uiOffset(0, y & 1), uiRowBytes);
    }
}

Image::Image(double dPixelAspectRatio)
    : m_iWidth(0), m_iHeight(0), m_iTexelSize(0), m_pPixels(nullptr), m_dPixelAspectRatio(dPixelAspectRatio),
      m_iDitheringMode(0), m_pDitheringTable(nullptr), m_iDitheringLowThreshold(0), m_iDitheringHighThreshold(0)
{
}

Image::~Image()
{
    free(m_pPixels);
    free(m_pDitheringTable);
}

void Image::vSetPixel(int iX, int iY, const unsigned char *pucRGBA)
{
    if (iX < 0 || iY < 0 || iX >= m_iWidth || iY >= m_iHeight)
        return;
    unsigned char *p = m_pPixels + uiOffset(iX, iY);
    switch (m_iTexelSize)
    {
    case 1: p[0] = (unsigned char)((pucRGBA[0] + pucRGBA[1] + pucRGBA[2] + 1) / 3); break;
    case 2:
        p[0] = (unsigned char)((pucRGBA[0] + pucRGBA[1] + pucRGBA[2] + 1) / 3);
        p[1] = pucRGBA[3];
        break;
    case 3: memcpy(p, pucRGBA, 3); break;
    case 4: memcpy(p, pucRGBA, 4); break;
    default: break;
    }
}

Image *Image::poClone() const
{
    Image *po = new (std::nothrow) Image(m_iWidth, m_iHeight, m_iTexelSize, 0, m_dPixelAspectRatio);
    if (po == nullptr)
    {
        vReportError(ZUV_SOURCE, "poClone", __LINE__, "Out of memory.");
        return nullptr;
    }
    if (po->m_iWidth != m_iWidth || po->m_iHeight != m_iHeight)
    {
        delete po; // reported by the constructor
        return nullptr;
    }
    size_t uiBytes = 0;
    if (bBufferBytes(m_iWidth, m_iHeight, m_iTexelSize, uiBytes) && uiBytes > 0)
        memcpy(po->m_pPixels, m_pPixels, uiBytes);
    return po;
}

void Image::vBlit(const Image *pSource, int iX, int iY)
{
    if (pSource == nullptr)
        return;
    // Clip in 64 bits so that positions near the int limits cannot wrap.
    const long long iFirstColumn = iX < 0 ? -(long long)iX : 0;
    const long long iEndColumn = std::min((long long)pSource->m_iWidth, (long long)m_iWidth - iX);
    const long long iFirstRow = iY < 0 ? -(long long)iY : 0;
    const long long iEndRow = std::min((long long)pSource->m_iHeight, (long long)m_iHeight - iY);
    if (iFirstColumn >= iEndColumn || iFirstRow >= iEndRow)
        return;
    if (pSource->m_iTexelSize == m_iTexelSize && !pSource->bDithers())
    {
        // Same layout and nothing to apply: whole rows, as the pixel-by-pixel conversion would leave them.
        const size_t uiRowBytes = (size_t)(iEndColumn - iFirstColumn) * (size_t)m_iTexelSize;
        for (long long k = iFirstRow; k < iEndRow; k++)
            memmove(m_pPixels + uiOffset((int)(iX + iFirstColumn), (int)(iY + k)),
                   pSource->m_pPixels + pSource->uiOffset((int)iFirstColumn, (int)k), uiRowBytes);
        return;
    }
    for (long long k = iFirstRow; k < iEndRow; k++)
        for (long long i = iFirstColumn; i < iEndColumn; i++)
        {
            unsigned char a[4];
            vUnpackColor(pSource->uiGetPixel((int)i, (int)k), a);
            vSetPixel((int)(iX + i), (int)(iY + k), a);
        }
}

void Image::vResizeCanvas(int iWidth, int iHeight)
{
    if (iWidth == m_iWidth && iHeight == m_iHeight)
        return;
    unsigned char *pNew = nullptr;
    if (!bAllocatePixels(iWidth, iHeight, m_iTexelSize, pNew, "vResizeCanvas"))
        return;
    const size_t uiOldRow = (size_t)m_iWidth * m_iTexelSize, uiNewRow = (size_t)iWidth * m_iTexelSize;
    const size_t uiCopy = uiOldRow < uiNewRow ? uiOldRow : uiNewRow;
    const int iRows = m_iHeight < iHeight ? m_iHeight : iHeight;
    if (uiCopy > 0)
        for (int r = 0; r < iRows; r++)
            memcpy(pNew + r * uiNewRow, m_pPixels + r * uiOldRow, uiCopy);
    vReplacePixels(pNew, iWidth, iHeight);
}

void Image::vRGBToBGR()
{
    assert((m_iTexelSize == 4) || (m_iTexelSize == 3));
    if (m_iTexelSize != 3 && m_iTexelSize != 4)
        return;
    const size_t uiPixels = (size_t)m_iWidth * m_iHeight;
    for (size_t i = 0; i < uiPixels; i++)
    {
        unsigned char *p = m_pPixels + i * m_iTexelSize;
        const unsigned char uc = p[0];
        p[0] = p[2];
        p[2] = uc;
    }
}

int64_t Image::iCountColors() const
{
    uint8_t *pBits = (uint8_t *)calloc((size_t)1 << 21, 1);
    if (pBits == nullptr)
    {
        vReportError(ZUV_SOURCE, "iCountColors", __LINE__, "Out of memory (%zu bytes).", (size_t)1 << 21);
        return -1;
    }
    int64_t iCount = 0;
    for (int y = 0; y < m_iHeight; y++)
        for (int x = 0; x < m_iWidth; x++)
        {
            const uint32_t ui = uiGetPixel(x, y) & 0xFFFFFFu;
            const uint8_t uiMask = (uint8_t)(1u << (ui & 7));
            if (!(pBits[ui >> 3] & uiMask))
            {
                pBits[ui >> 3] |= uiMask;
                iCount++;
            }
        }
    free(pBits);
    return iCount;
}

void Image::vSetOrderedDithering(int iMode, double dFactor, double dLowThreshold, double dHighThreshold)
{
    free(m_pDitheringTable);
    m_pDitheringTable = nullptr;
    m_iDitheringMode = iMode;
    m_iDitheringLowThreshold = iThreshold(dLowThreshold, 0);
    m_iDitheringHighThreshold = iThreshold(dHighThreshold, 255);
    if (iMode < 2 || iMode > 4)
        return;
    static const double *const apTables[3] = {g_aBayer2x2, g_aBayer4x4, g_aBayer8x8};
    const int n = 1 << (iMode - 1);
    m_pDitheringTable = (int32_t *)malloc(sizeof(int32_t) * n * n);
    if (m_pDitheringTable == nullptr)
    {
        vReportError(ZUV_SOURCE, "vSetOrderedDithering", __LINE__, "Out of memory (%d entries).", n * n);
        m_iDitheringMode = 0;
        return;
    }
    if (std::isnan(dFactor))
        dFactor = 0.0;
    // Offsets beyond +-255 saturate every channel alike, so clamping there changes no pixel.
    for (int i = 0; i < n * n; i++)
        m_pDitheringTable[i] = iRoundClamped((apTables[iMode - 2][i] * dFactor) * 255.0, -255, 255);
}

// ---------------------------------------------------------------------------------------------------------
// Resampling

bool Image::bAcceptTargetSize(int iWidth, int iHeight, const char *pcFunction) const
{
    if (iWidth < 0 || iHeight < 0 || iWidth > g_iMaxImageSize || iHeight > g_iMaxImageSize)
    {
        vReportError(ZUV_SOURCE, pcFunction, __LINE__, "Invalid target size %dx%d.", iWidth, iHeight);
        return false;
    }
    return true;
}

void Image::vReplacePixels(unsigned char *pNewPixels, int iWidth, int iHeight)
{
    free(m_pPixels);
    m_pPixels = pNewPixels;
    m_iWidth = iWidth;
    m_iHeight = iHeight;
}

void Image::vScale(int iWidth, int iHeight, int iFilter)
{
    if (iWidth == m_iWidth && iHeight == m_iHeight)
        return;
    switch (iFilter)
    {
    case 0: vScaleAuto(iWidth, iHeight); break;
    case 1: vScaleNearest(iWidth, iHeight); break;
    case 2: vScaleBilinear(iWidth, iHeight); break;
    case 3: vScaleBox(iWidth, iHeight); break;
    case 4: vScaleBicubic(iWidth, iHeight); break;
    default: break;
    }
}

void Image::vScaleAuto(int iWidth, int iHeight)
{
    if (iWidth < m_iWidth || iHeight < m_iHeight)
        vScaleBox(iWidth, iHeight);
    else
        vScaleBilinear(iWidth, iHeight);
}

void Image::vScaleNearest(int iWidth, int iHeight)
{
    if (!bAcceptTargetSize(iWidth, iHeight, "vScaleNearest"))
        return;
    unsigned char *pNew = nullptr;
    if (!bAllocatePixels(iWidth, iHeight, m_iTexelSize, pNew, "vScaleNearest"))
        return;
    const int iSw = m_iWidth, iSh = m_iHeight, t = m_iTexelSize;
    if (pNew != nullptr && iSw > 0 && iSh > 0)
    {
        int *pColumns = (int *)malloc(sizeof(int) * (size_t)iWidth);
        if (pColumns == nullptr)
        {
            vReportError(ZUV_SOURCE, "vScaleNearest", __LINE__, "Out of memory.");
            free(pNew);
            return;
        }
        for (int j = 0; j < iWidth; j++)
            pColumns[j] = iNearestIndex(j, iSw, iWidth);
        for (int i = 0; i < iHeight; i++)
        {
            const unsigned char *pRow = m_pPixels + (size_t)iNearestIndex(i, iSh, iHeight) * iSw * t;
            unsigned char *pOut = pNew + (size_t)i * iWidth * t;
            for (int j = 0; j < iWidth; j++)
                memcpy(pOut + (size_t)j * t, pRow + (size_t)pColumns[j] * t, (size_t)t);
        }
        free(pColumns);
    }
    vReplacePixels(pNew, iWidth, iHeight);
}

void Image::vScaleBilinear(int iWidth, int iHeight)
{
    if (!bAcceptTargetSize(iWidth, iHeight, "vScaleBilinear"))
        return;
    unsigned char *pNew = nullptr;
    if (!bAllocatePixels(iWidth, iHeight, m_iTexelSize, pNew, "vScaleBilinear"))
        return;
    const int iSw = m_iWidth, iSh = m_iHeight, t = m_iTexelSize;
    if (pNew != nullptr && iSw > 0 && iSh > 0)
    {
        const size_t uiRowBytes = (size_t)iWidth * t;
        LinearColumn *pColumns = (LinearColumn *)malloc(sizeof(LinearColumn) * (size_t)iWidth);
        uint32_t *pTerms = (uint32_t *)malloc(sizeof(uint32_t) * 2 * uiRowBytes);
        if (pColumns == nullptr || pTerms == nullptr)
        {
            vReportError(ZUV_SOURCE, "vScaleBilinear", __LINE__, "Out of memory.");
            free(pColumns);
            free(pTerms);
            free(pNew);
            return;
        }
        // A dimension of 1 is a weight of 1 on source position 0: X (or Y) = 1 with fraction 0.
        const uint32_t X = iWidth > 1 ? (uint32_t)iWidth - 1 : 1, Y = iHeight > 1 ? (uint32_t)iHeight - 1 : 1;
        for (int j = 0; j < iWidth; j++)
        {
            const LinearTap o = oLinearTap(j, iSw, iWidth);
            pColumns[j] = LinearColumn{(size_t)o.m_i0 * t, (size_t)o.m_i1 * t, X - (uint32_t)o.m_iFraction,
                                       (uint32_t)o.m_iFraction};
        }
        const uint64_t uiXY = (uint64_t)X * Y;
        const bool bNarrow = 255 * uiXY < ((uint64_t)1 << 31);
        const ExactDivider oDivide(bNarrow ? (uint32_t)uiXY : 1);
        // The terms of the two source rows in use, kept while consecutive target rows share them.
        uint32_t *apTerms[2] = {pTerms, pTerms + uiRowBytes};
        int aiTermRow[2] = {-1, -1};
        const size_t uiSourceRow = (size_t)iSw * t;
        for (int i = 0; i < iHeight; i++)
        {
            const LinearTap oRow = oLinearTap(i, iSh, iHeight);
            if (aiTermRow[0] != oRow.m_i0)
            {
                if (aiTermRow[1] == oRow.m_i0)
                {
                    std::swap(apTerms[0], apTerms[1]);
                    std::swap(aiTermRow[0], aiTermRow[1]);
                }
                else
                {
                    vLinearRowTerms(m_pPixels + (size_t)oRow.m_i0 * uiSourceRow, pColumns, iWidth, t, apTerms[0]);
                    aiTermRow[0] = oRow.m_i0;
                }
            }
            if (oRow.m_i1 != oRow.m_i0 && aiTermRow[1] != oRow.m_i1)
            {
                vLinearRowTerms(m_pPixels + (size_t)oRow.m_i1 * uiSourceRow, pColumns, iWidth, t, apTerms[1]);
                aiTermRow[1] = oRow.m_i1;
            }
            const uint32_t *pTerms1 = oRow.m_i1 != oRow.m_i0 ? apTerms[1] : apTerms[0];
            const uint32_t fy = (uint32_t)oRow.m_iFraction;
            unsigned char *pOut = pNew + (size_t)i * uiRowBytes;
            if (bNarrow)
                vLinearCombine(apTerms[0], pTerms1, uiRowBytes, Y - fy, fy, oDivide, pOut);
            else
                vLinearCombineWide(apTerms[0], pTerms1, uiRowBytes, Y - fy, fy, uiXY, pOut);
        }
        free(pColumns);
        free(pTerms);
    }
    vReplacePixels(pNew, iWidth, iHeight);
}

void Image::vScaleBox(int iWidth, int iHeight)
{
    assert(m_iTexelSize <= 4);
    if (m_iTexelSize > 4 || !bAcceptTargetSize(iWidth, iHeight, "vScaleBox"))
        return;
    unsigned char *pNew = nullptr;
    if (!bAllocatePixels(iWidth, iHeight, m_iTexelSize, pNew, "vScaleBox"))
        return;
    const int iSw = m_iWidth, iSh = m_iHeight, t = m_iTexelSize;
    if (pNew != nullptr && iSw > 0 && iSh > 0)
    {
        BoxSpan *pColumns = (BoxSpan *)malloc(sizeof(BoxSpan) * ((size_t)iWidth + iHeight));
        double *pColumnWeights = nullptr, *pRowWeights = nullptr;
        size_t uiColumnWeights = 0, uiRowWeights = 0;
        bool bOk = pColumns != nullptr;
        BoxSpan *pRows = bOk ? pColumns + iWidth : nullptr;
        bOk = bOk && bBuildBoxSpans(iSw, iWidth, pColumns, pColumnWeights, uiColumnWeights);
        bOk = bOk && bBuildBoxSpans(iSh, iHeight, pRows, pRowWeights, uiRowWeights);
        double *pSums = bOk ? (double *)malloc(sizeof(double) * (size_t)iWidth * t) : nullptr;
        if (!bOk || pSums == nullptr)
        {
            vReportError(ZUV_SOURCE, "vScaleBox", __LINE__, "Out of memory.");
            free(pSums);
            free(pColumns);
            free(pColumnWeights);
            free(pRowWeights);
            free(pNew);
            return;
        }
        const double dArea = (double)((long long)iWidth * iHeight);
        for (int i = 0; i < iHeight; i++)
        {
            unsigned char *pOut = pNew + (size_t)i * iWidth * t;
            switch (t)
            {
            case 1: vBoxRow<1>(m_pPixels, iSw, pRows[i], pRowWeights, pColumns, pColumnWeights, iWidth, dArea, pSums, pOut); break;
            case 2: vBoxRow<2>(m_pPixels, iSw, pRows[i], pRowWeights, pColumns, pColumnWeights, iWidth, dArea, pSums, pOut); break;
            case 3: vBoxRow<3>(m_pPixels, iSw, pRows[i], pRowWeights, pColumns, pColumnWeights, iWidth, dArea, pSums, pOut); break;
            case 4: vBoxRow<4>(m_pPixels, iSw, pRows[i], pRowWeights, pColumns, pColumnWeights, iWidth, dArea, pSums, pOut); break;
            default: break;
            }
        }
        free(pSums);
        free(pColumns);
        free(pColumnWeights);
        free(pRowWeights);
    }
    vReplacePixels(pNew, iWidth, iHeight);
}

void Image::vScaleBicubic(int iWidth, int iHeight)
{
    if (iWidth < 1 || iHeight < 1 || !bAcceptTargetSize(iWidth, iHeight, "vScaleBicubic"))
        return;
    unsigned char *pNew = nullptr;
    if (!bAllocatePixels(iWidth, iHeight, m_iTexelSize, pNew, "vScaleBicubic"))
        return;
    const int iSw = m_iWidth, iSh = m_iHeight, t = m_iTexelSize;
    if (pNew != nullptr && iSw > 0 && iSh > 0)
    {
        CubicTap *pColumns = (CubicTap *)malloc(sizeof(CubicTap) * ((size_t)iWidth + iHeight));
        if (pColumns == nullptr)
        {
            vReportError(ZUV_SOURCE, "vScaleBicubic", __LINE__, "Out of memory.");
            free(pNew);
            return;
        }
        CubicTap *pRows = pColumns + iWidth;
        vCubicTaps(iSw, iWidth, pColumns);
        vCubicTaps(iSh, iHeight, pRows);
        for (int i = 0; i < iHeight; i++)
        {
            unsigned char *pOut = pNew + (size_t)i * iWidth * t;
            switch (t)
            {
            case 1: vBicubicRow<1>(m_pPixels, iSw, pRows[i], pColumns, iWidth, pOut); break;
            case 2: vBicubicRow<2>(m_pPixels, iSw, pRows[i], pColumns, iWidth, pOut); break;
            case 3: vBicubicRow<3>(m_pPixels, iSw, pRows[i], pColumns, iWidth, pOut); break;
            case 4: vBicubicRow<4>(m_pPixels, iSw, pRows[i], pColumns, iWidth, pOut); break;
            default: break;
            }
        }
        free(pColumns);
    }
    vReplacePixels(pNew, iWidth, iHeight);
}

// ---------------------------------------------------------------------------------------------------------
// Fitting

void Image::vFit(int iWidth, int iHeight, int iFitMode, int iFilter, FitRect &rRect, double dTargetPixelAspectRatio,
                 int iFill, int iHorizontalShift)
{
    // Settings may come from a file: the engine keeps every value usable rather than trusting it.
    if (iWidth < 0 || iHeight < 0 || iWidth > g_iMaxImageSize || iHeight > g_iMaxImageSize)
    {
        vReportError(ZUV_SOURCE, "vFit", __LINE__, "Invalid target size %dx%d.", iWidth, iHeight);
        iWidth = iWidth < 0 ? 0 : (iWidth > g_iMaxImageSize ? g_iMaxImageSize : iWidth);
        iHeight = iHeight < 0 ? 0 : (iHeight > g_iMaxImageSize ? g_iMaxImageSize : iHeight);
    }
    const double A = bUsableAspect(dTargetPixelAspectRatio) ? dTargetPixelAspectRatio : 1.0;
    const double a = bUsableAspect(m_dPixelAspectRatio) ? m_dPixelAspectRatio : 1.0;
    if (iFitMode < 0 || iFitMode > 5)
        iFitMode = 1;
    if (iFilter < 0 || iFilter > 4)
        iFilter = 0;

    Image oCanvas(iWidth, iHeight, 3, iFill, A);
    if (oCanvas.m_iWidth != iWidth || oCanvas.m_iHeight != iHeight)
    {
        rRect = FitRect{0, 0, 0, 0}; // reported by the constructor; the picture stays as it was
        return;
    }

    const int w = m_iWidth, h = m_iHeight;
    FitRect o{0, 0, w, h};
    if (iFitMode == 0 || w <= 0 || h <= 0 || iWidth == 0 || iHeight == 0)
    {
        // Nothing to scale (or nowhere to draw it): centred as it is.
        o.m_iX = (iWidth - w) / 2;
        o.m_iY = (iHeight - h) / 2;
    }
    else if (iFitMode == 5)
    {
        vScale(iWidth, iHeight, iFilter);
        o = FitRect{0, 0, m_iWidth, m_iHeight};
    }
    else
    {
        const double Tw = iWidth * A, Sw = w * a;
        const double rt = Tw / iHeight, rs = Sw / h;
        const double dToHeight = (double)iHeight / h, dToWidth = Tw / Sw;
        double s = dToWidth;
        if (iFitMode == 3 || (iFitMode == 1 && rt > rs) || (iFitMode == 2 && rs > rt))
            s = dToHeight;
        const double dWidth = std::round(Sw * s / A), dHeight = std::round(s * h);
        // A thin picture keeps a pixel each way rather than vanishing from the canvas.
        o.m_iWidth = iRoundClamped(dWidth, 1, g_iMaxImageSize);
        o.m_iHeight = iRoundClamped(dHeight, 1, g_iMaxImageSize);
        if (!std::isfinite(dWidth) || !std::isfinite(dHeight))
        {
            // Only aspect ratios near the limits of double overflow here; there is nothing sensible to draw.
            o.m_iWidth = o.m_iHeight = 0;
            o.m_iX = iWidth / 2;
            o.m_iY = iHeight / 2;
        }
        else if (dWidth > g_iMaxImageSize || dHeight > g_iMaxImageSize)
        {
            // Extreme aspects ask for more than can be built: keep the centre of a capped picture.
            o.m_iX = (iWidth - o.m_iWidth) / 2;
            o.m_iY = (iHeight - o.m_iHeight) / 2;
        }
        else
        {
            o.m_iX = iRoundClamped((Tw - Sw * s) * 0.5 / A, -g_iMaxImageSize, g_iMaxImageSize);
            o.m_iY = iRoundClamped((iHeight - s * h) * 0.5, -g_iMaxImageSize, g_iMaxImageSize);
        }
        if (o.m_iWidth > 0 && o.m_iHeight > 0)
        {
            vScale(o.m_iWidth, o.m_iHeight, iFilter);
            // A failed resample is reported; the rectangle then describes what is really drawn.
            o.m_iWidth = m_iWidth;
            o.m_iHeight = m_iHeight;
        }
    }

    // Placement and clipping in 64 bits: an unscaled picture may be as large as an int allows.
    long long x = (long long)o.m_iX + iHorizontalShift, y = o.m_iY;
    long long iVisibleWidth = o.m_iWidth, iVisibleHeight = o.m_iHeight;
    if (iVisibleWidth > 0 && iVisibleHeight > 0)
        oCanvas.vBlit(this, (int)std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, x)), (int)y);

    // The picture becomes the canvas, without ordered dithering.
    vReplacePixels(oCanvas.m_pPixels, iWidth, iHeight);
    oCanvas.m_pPixels = nullptr;
    m_iTexelSize = 3;
    m_dPixelAspectRatio = A;
    vSetOrderedDithering(0, 0.0, 0.0, 0.0);

    if (x < 0)
    {
        iVisibleWidth += x;
        x = 0;
    }
    if (x + iVisibleWidth > iWidth)
        iVisibleWidth = iWidth - x;
    if (y < 0)
    {
        iVisibleHeight += y;
        y = 0;
    }
    if (y + iVisibleHeight > iHeight)
        iVisibleHeight = iHeight - y;
    auto iToInt = [](long long v) { return (int32_t)std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)); };
    o = FitRect{iToInt(x), iToInt(y), iToInt(iVisibleWidth), iToInt(iVisibleHeight)};
    rRect = o;
}
