#include "zuv/encode_yjk.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "zuv/bitstream.h"
#include "zuv/ciede2000bound.h"
#include "zuv/colordelta.h"
#include "zuv/diffusion.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/wavefront.h"
#include "zuv/yjk.h"

namespace
{

const int kGroupSize = 4;

// Encodes one group of four pixels: plain YJK, or YJK in competition with the palette colours.
// The nearest palette colour of each pixel slot is kept until that slot's pixel changes, because
// diffusion changes one pixel at a time and the competition re-reads every pixel on each pass.
class GroupCoder
{
public:
    GroupCoder(Palette *pPalette, int iMethod, uint8_t ucEvenY, int iDeltaMethod, double dExponent,
               double dWeight)
        : m_pPalette(pPalette), m_iMethod(iMethod), m_ucEvenY(ucEvenY), m_iDeltaMethod(iDeltaMethod),
          m_dExponent(dExponent), m_dWeight(dWeight)
    {
        for (int i = 0; i < kGroupSize; i++)
            m_abNearestKnown[i] = false;
        if (m_pPalette != nullptr)
        {
            const int n = m_pPalette->m_iColorCount;
            m_iEntries = n < 0 ? 0 : (n > 16 ? 16 : n);
            for (int e = 0; e < 16; e++)
            {
                vGetDeltaCoordinates(m_pPalette->pucGetColor(e), m_iDeltaMethod, 255.0, &m_aEntryPoint[e]);
                m_auiEntryArcs[e] = uiArcs(m_aEntryPoint[e]);
            }
        }
    }

    void vEncode(const uint8_t *pucPixels, uint8_t *pucBytes, uint8_t *pucShown)
    {
        if (m_pPalette == nullptr)
            vEncodeYJK(pucPixels, pucBytes, pucShown);
        else
            vEncodeWithPalette(pucPixels, pucBytes, pucShown);
    }

private:
    void vEncodeYJK(const uint8_t *pucPixels, uint8_t *pucBytes, uint8_t *pucShown) const
    {
        dRGBToYJK(pucPixels, pucBytes, pucShown, m_iMethod, m_ucEvenY, m_iDeltaMethod, m_dExponent, m_dWeight);
    }

    // Index and delta of the palette colour nearest to pixel slot i (the palette's iGetNearest and its
    // delta), recomputed only when the slot's colour changed.
    void vNearest(int i, const uint8_t *pucPixel, int *piIndex, double *pdDelta)
    {
        uint32_t uiKey = uiPackColor(pucPixel) & 0xFFFFFFu;
        if (!m_abNearestKnown[i] || m_auiNearestKey[i] != uiKey)
        {
            DeltaCoordinates oPixel;
            vGetDeltaCoordinates(pucPixel, m_iDeltaMethod, 255.0, &oPixel);
            m_aiNearestIndex[i] = iNearestEntry(oPixel, &m_adNearestDelta[i]);
            m_auiNearestKey[i] = uiKey;
            m_abNearestKnown[i] = true;
        }
        *piIndex = m_aiNearestIndex[i];
        *pdDelta = m_adNearestDelta[i];
    }

    // CIEDE2000: the hue arcs of a colour, for the tabulated bounds.
    unsigned uiArcs(const DeltaCoordinates &rPoint) const
    {
        return m_iDeltaMethod == DELTA_CIEDE2000 ? uCiede2000Arcs(rPoint) : 0;
    }

    // The first entry with the smallest dColorDelta(pixel, entry) at exponent 1, measured by points. With
    // CIEDE2000 the entries are measured from the smallest lower bound (the tabulated bound with the hue
    // arcs' rotation) on, and an entry whose bound lies above the smallest delta found (or equals it at a
    // later index) cannot replace it.
    int iNearestEntry(const DeltaCoordinates &rPixel, double *pdDelta) const
    {
        if (m_iEntries == 0)
        {
            *pdDelta = dDeltaOfCoordinates(rPixel, m_aEntryPoint[0], m_iDeltaMethod, m_dWeight);
            return 0;
        }
        int iBest = 0;
        double dBest = HUGE_VAL;
        if (m_iDeltaMethod != DELTA_CIEDE2000)
        {
            for (int e = 0; e < m_iEntries; e++)
            {
                const double d = dDeltaOfCoordinates(rPixel, m_aEntryPoint[e], m_iDeltaMethod, m_dWeight);
                if (d < dBest)
                {
                    dBest = d;
                    iBest = e;
                }
            }
            // No delta below infinity (none is NaN for colours): the first entry, as the palette's search.
            *pdDelta =
                dBest < HUGE_VAL ? dBest : dDeltaOfCoordinates(rPixel, m_aEntryPoint[0], m_iDeltaMethod, m_dWeight);
            return iBest;
        }
        const Ciede2000BoundTables &rTables = oCiede2000BoundTables();
        const unsigned uiPixelArcs = uiArcs(rPixel);
        double adBound[16];
        int iFirst = 0;
        for (int e = 0; e < m_iEntries; e++)
        {
            adBound[e] =
                rTables.dBoundOfSine(rPixel, m_aEntryPoint[e], rTables.dArcsSine(uiPixelArcs, m_auiEntryArcs[e]));
            iFirst = adBound[e] < adBound[iFirst] ? e : iFirst;
        }
        iBest = iFirst;
        dBest = dCIEDE2000OfCoordinates(rPixel, m_aEntryPoint[iFirst]);
        for (int e = 0; e < m_iEntries; e++)
        {
            if (e == iFirst || adBound[e] > dBest || (adBound[e] == dBest && e > iBest))
                continue;
            const double d = dCIEDE2000OfCoordinates(rPixel, m_aEntryPoint[e]);
            if (d < dBest || (d == dBest && e < iBest))
            {
                dBest = d;
                iBest = e;
            }
        }
        *pdDelta = dBest;
        return iBest;
    }

    void vShowPaletteColor(int i, int iIndex, uint8_t *pucBytes, uint8_t *pucShown) const
    {
        const uint8_t *pucEntry = m_pPalette->pucGetColor(iIndex);
        pucShown[4 * i + 0] = pucEntry[0];
        pucShown[4 * i + 1] = pucEntry[1];
        pucShown[4 * i + 2] = pucEntry[2];
        pucShown[4 * i + 3] = 255;
        pucBytes[i] = static_cast<uint8_t>((pucBytes[i] & 7) | iIndex << 4 | 8);
    }

    // A pixel that a palette colour shows at least as well as YJK becomes a palette pixel and is
    // white for the following encodings, so that the group's chroma serves the remaining pixels.
    void vEncodeWithPalette(const uint8_t *pucPixels, uint8_t *pucBytes, uint8_t *pucShown)
    {
        uint8_t aucWork[4 * kGroupSize];
        std::memcpy(aucWork, pucPixels, sizeof aucWork);
        int aiIndex[kGroupSize] = {-1, -1, -1, -1};
        bool bChanged = true;
        for (int iPass = 0; bChanged && iPass <= kGroupSize; iPass++)
        {
            bChanged = false;
            vEncodeYJK(aucWork, pucBytes, pucShown);
            for (int i = 0; i < kGroupSize; i++)
            {
                if (aiIndex[i] >= 0)
                {
                    vShowPaletteColor(i, aiIndex[i], pucBytes, pucShown);
                    continue;
                }
                const uint8_t *pucPixel = pucPixels + 4 * i;
                double dYJK = dColorDelta(pucPixel, pucShown + 4 * i, m_iDeltaMethod, 1.0, 255.0, m_dWeight);
                int iNearest;
                double dPalette;
                vNearest(i, pucPixel, &iNearest, &dPalette);
                if (!(dYJK < dPalette))
                {
                    aiIndex[i] = iNearest;
                    vShowPaletteColor(i, iNearest, pucBytes, pucShown);
                    aucWork[4 * i + 0] = 255;
                    aucWork[4 * i + 1] = 255;
                    aucWork[4 * i + 2] = 255;
                    bChanged = true;
                }
            }
        }
    }

    Palette *m_pPalette;
    int m_iMethod;
    uint8_t m_ucEvenY;
    int m_iDeltaMethod;
    double m_dExponent;
    double m_dWeight;
    int m_iEntries = 0;
    DeltaCoordinates m_aEntryPoint[16];
    unsigned m_auiEntryArcs[16] = {};
    bool m_abNearestKnown[kGroupSize];
    uint32_t m_auiNearestKey[kGroupSize];
    int m_aiNearestIndex[kGroupSize];
    double m_adNearestDelta[kGroupSize];
};

// Encodes the group of four pixels at (x, y) into pucBytes and pucShown and diffuses its error. Columns
// at or beyond the width (the padding of a last group that reaches past the right edge) take part in the
// encoding but are neither diffused nor measured.
template <class Diffuser>
inline void vConvertGroup(const Image *pSource, int x, int y, GroupCoder &rCoder, Diffuser &rDiffuser,
                          uint8_t *pucBytes, uint8_t *pucShown)
{
    const int iWidth = pSource->m_iWidth;
    const int iInside = (iWidth - x < kGroupSize) ? iWidth - x : kGroupSize;
    uint8_t aucPixels[4 * kGroupSize];
    for (int i = 0; i < kGroupSize; i++)
        vUnpackColor(pSource->uiGetPixel(x + i, y), aucPixels + 4 * i);

    if (!rDiffuser.m_bEnabled)
    {
        rCoder.vEncode(aucPixels, pucBytes, pucShown);
        for (int i = 0; i < iInside; i++)
            rDiffuser.vDiffuse(x + i, aucPixels + 4 * i, pucShown + 4 * i);
    }
    else
    {
        // Each pixel's carried error reaches the encoding before the pixel is diffused. An unchanged
        // group would encode to the same bytes, so it is not encoded again.
        for (int i = 0; i < iInside; i++)
        {
            uint8_t *pucPixel = aucPixels + 4 * i;
            const uint32_t uiBefore = uiPackColor(pucPixel);
            rDiffuser.vApplyError(x + i, pucPixel);
            if (i == 0 || uiPackColor(pucPixel) != uiBefore)
                rCoder.vEncode(aucPixels, pucBytes, pucShown);
            rDiffuser.vDiffuse(x + i, pucPixel, pucShown + 4 * i);
        }
    }
}

// What the workers of one conversion share. Row y encodes its group g once row y - 1 has finished group
// g + 1: group g's last pixel sends error right, to pixel x, the first of group g + 1, whose entry row
// y - 1 fills from its pixels x - 1 .. x + 1, so every entry then receives its errors in the one-worker
// order. The bytes are kept per row and go to the streams in row order at the end.
struct GroupRows
{
    const Image *m_pSource;
    const GroupCoder *m_pCoder;
    RowPass *m_pPass;
    Image *m_pPreview;
    uint8_t *m_pucBytes; // rows of m_iGroups * kGroupSize bytes
    int m_iGroups;
};

void vConvertGroupRows(void *p)
{
    GroupRows &r = *(GroupRows *)p;
    GroupCoder oCoder(*r.m_pCoder); // its nearest memory is this worker's
    ErrorRow oRow(r.m_pPass->m_rDiffuser);
    const int n = r.m_iGroups;
    uint8_t aucBytes[kGroupSize]; // the bytes when nothing is written
    uint8_t aucShown[4 * kGroupSize];
    for (int y = r.m_pPass->iStartRow(oRow); y >= 0; y = r.m_pPass->iStartRow(oRow))
    {
        uint8_t *pucRow = r.m_pucBytes != nullptr ? r.m_pucBytes + (size_t)y * (size_t)n * kGroupSize : nullptr;
        for (int g = 0; g < n; g++)
        {
            // Without diffusion the rows follow no other row.
            if (oRow.m_bEnabled)
                r.m_pPass->vWaitAbove(y, g + 2);
            const int x = g * kGroupSize;
            vConvertGroup(r.m_pSource, x, y, oCoder, oRow, pucRow != nullptr ? pucRow + x : aucBytes, aucShown);
            if (r.m_pPreview != nullptr)
                for (int i = 0; i < kGroupSize && x + i < r.m_pSource->m_iWidth; i++)
                    r.m_pPreview->vSetPixel(x + i, y, aucShown + 4 * i);
            r.m_pPass->vPublish(y, g + 1);
        }
    }
    r.m_pPass->vAddSums(oRow);
}

// The frame shared by both screens: groups of four pixels, line by line from the top, one byte per
// pixel to the encoder of the line.
ConversionStats oConvertGroups(Image *pSource, GroupCoder &oCoder, ByteBuffer *pFirst, ByteBuffer *pSecond,
                               int iCompressionMode, double dDiffusionFactor, Image *pPreview)
{
    const int iWidth = pSource->m_iWidth;
    const int iHeight = pSource->m_iHeight;
    ErrorDiffuser oDiffuser(iWidth, iHeight, pSource->m_dPixelAspectRatio, dDiffusionFactor);

    BitStreamEncoder *pFirstEncoder = nullptr;
    BitStreamEncoder *pSecondEncoder = nullptr;
    if (pFirst != nullptr)
    {
        pFirstEncoder = new BitStreamEncoder(iCompressionMode, 0, false);
        pFirstEncoder->vStart(pFirst, 8);
    }
    if (pSecond != nullptr)
    {
        pSecondEncoder = new BitStreamEncoder(iCompressionMode, 0, false);
        pSecondEncoder->vStart(pSecond, 8);
    }

    const int iWorkers = iConversionWorkers(iHeight, (int64_t)iWidth * iHeight);
    const int iGroups = (iWidth + kGroupSize - 1) / kGroupSize;
    if (iWorkers > 1)
    {
        RowPass oPass(oDiffuser, iHeight, iGroups, iWorkers);
        GroupRows oRows;
        oRows.m_pSource = pSource;
        oRows.m_pCoder = &oCoder;
        oRows.m_pPass = &oPass;
        oRows.m_pPreview = pPreview;
        oRows.m_iGroups = iGroups;
        const size_t uiRowBytes = (size_t)iGroups * kGroupSize;
        oRows.m_pucBytes = (pFirstEncoder != nullptr || pSecondEncoder != nullptr)
                               ? new uint8_t[uiRowBytes * (size_t)iHeight]
                               : nullptr;
        oPass.vRun(vConvertGroupRows, &oRows);
        if (oRows.m_pucBytes != nullptr)
            for (int y = 0; y < iHeight; y++)
            {
                BitStreamEncoder *pEncoder =
                    (pSecondEncoder != nullptr && (y & 1) != 0) ? pSecondEncoder : pFirstEncoder;
                if (pEncoder != nullptr)
                    for (size_t i = 0; i < uiRowBytes; i++)
                        pEncoder->vPutBits(oRows.m_pucBytes[uiRowBytes * (size_t)y + i], 8);
            }
        delete[] oRows.m_pucBytes;
    }
    else
    {
        uint8_t aucBytes[kGroupSize];
        uint8_t aucShown[4 * kGroupSize];
        for (int y = 0; y < iHeight; y++)
        {
            BitStreamEncoder *pEncoder =
                (pSecondEncoder != nullptr && (y & 1) != 0) ? pSecondEncoder : pFirstEncoder;
            for (int x = 0; x < iWidth; x += kGroupSize)
            {
                vConvertGroup(pSource, x, y, oCoder, oDiffuser, aucBytes, aucShown);
                if (pEncoder != nullptr)
                    for (int i = 0; i < kGroupSize; i++)
                        pEncoder->vPutBits(aucBytes[i], 8);
                if (pPreview != nullptr)
                    for (int i = 0; i < kGroupSize && x + i < iWidth; i++)
                        pPreview->vSetPixel(x + i, y, aucShown + 4 * i);
            }
            oDiffuser.vNextLine();
        }
    }

    if (pFirstEncoder != nullptr)
    {
        pFirstEncoder->vFinish();
        delete pFirstEncoder;
    }
    if (pSecondEncoder != nullptr)
    {
        pSecondEncoder->vFinish();
        delete pSecondEncoder;
    }
    return oDiffuser.oGetStats();
}

} // namespace

ConversionStats oConvertToScreen12(Image *pSource, ByteBuffer *pFirst, ByteBuffer *pSecond, int iCompressionMode,
                                   int iRGB2YJKMethod, double dDiffusionFactor, double dYJKExponent,
                                   double dBrightnessWeight, Image *pPreview, int iDeltaMethod)
{
    GroupCoder oCoder(nullptr, iRGB2YJKMethod, 0, iDeltaMethod, dYJKExponent, dBrightnessWeight);
    return oConvertGroups(pSource, oCoder, pFirst, pSecond, iCompressionMode, dDiffusionFactor, pPreview);
}

ConversionStats oConvertToScreen10(Image *pSource, Palette *pPalette, ByteBuffer *pFirst, ByteBuffer *pSecond,
                                   int iCompressionMode, double dDiffusionFactor, double dYJKExponent,
                                   double dBrightnessWeight, int iRGB2YJKMethod, Image *pPreview, int iDeltaMethod)
{
    GroupCoder oCoder(pPalette, iRGB2YJKMethod, 1, iDeltaMethod, dYJKExponent, dBrightnessWeight);
    return oConvertGroups(pSource, oCoder, pFirst, pSecond, iCompressionMode, dDiffusionFactor, pPreview);
}
