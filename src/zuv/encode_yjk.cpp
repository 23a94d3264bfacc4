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
                vGetDeltaCoordinates(m_pPalette->pucGetColor(e), m_iDeltaMethod, 255.0, &m_aEntryPoint[e]);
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

    // The first entry with the smallest dColorDelta(pixel, entry) at exponent 1, measured by points. With
    // CIEDE2000 the entries are measured from the smallest lower bound on, and an entry whose bound lies
    // above the smallest delta found (or equals it at a later index) cannot replace it.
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
        double adBound[16];
        int iFirst = 0;
        for (int e = 0; e < m_iEntries; e++)
        {
            adBound[e] = rTables.dQuickBound(rPixel, m_aEntryPoint[e]);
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
    bool m_abNearestKnown[kGroupSize];
    uint32_t m_auiNearestKey[kGroupSize];
    int m_aiNearestIndex[kGroupSize];
    double m_adNearestDelta[kGroupSize];
};

// The frame shared by both screens: groups of four pixels, line by line from the top, one byte per
// pixel to the encoder of the line. Columns at or beyond the width (the padding of a last group that
// reaches past the right edge) take part in the encoding but are neither diffused nor measured.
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

    uint8_t aucPixels[4 * kGroupSize];
    uint8_t aucBytes[kGroupSize];
    uint8_t aucShown[4 * kGroupSize];
    for (int y = 0; y < iHeight; y++)
    {
        BitStreamEncoder *pEncoder = (pSecondEncoder != nullptr && (y & 1) != 0) ? pSecondEncoder : pFirstEncoder;
        for (int x = 0; x < iWidth; x += kGroupSize)
        {
            const int iInside = (iWidth - x < kGroupSize) ? iWidth - x : kGroupSize;
            for (int i = 0; i < kGroupSize; i++)
                vUnpackColor(pSource->uiGetPixel(x + i, y), aucPixels + 4 * i);

            if (!oDiffuser.m_bEnabled)
            {
                oCoder.vEncode(aucPixels, aucBytes, aucShown);
                for (int i = 0; i < iInside; i++)
                    oDiffuser.vDiffuse(x + i, aucPixels + 4 * i, aucShown + 4 * i);
            }
            else
            {
                // Each pixel's carried error reaches the encoding before the pixel is diffused. An
                // unchanged group would encode to the same bytes, so it is not encoded again.
                for (int i = 0; i < iInside; i++)
                {
                    uint8_t *pucPixel = aucPixels + 4 * i;
                    const uint32_t uiBefore = uiPackColor(pucPixel);
                    oDiffuser.vApplyError(x + i, pucPixel);
                    if (i == 0 || uiPackColor(pucPixel) != uiBefore)
                        oCoder.vEncode(aucPixels, aucBytes, aucShown);
                    oDiffuser.vDiffuse(x + i, pucPixel, aucShown + 4 * i);
                }
            }

            if (pEncoder != nullptr)
                for (int i = 0; i < kGroupSize; i++)
                    pEncoder->vPutBits(aucBytes[i], 8);
            if (pPreview != nullptr)
                for (int i = 0; i < iInside; i++)
                    pPreview->vSetPixel(x + i, y, aucShown + 4 * i);
        }
        oDiffuser.vNextLine();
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
