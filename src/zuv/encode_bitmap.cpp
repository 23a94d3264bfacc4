#include "zuv/encode_bitmap.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "zuv/bitstream.h"
#include "zuv/colordelta.h"
#include "zuv/diffusion.h"
#include "zuv/image.h"
#include "zuv/palette.h"

namespace
{

inline uint32_t uiRGBKey(const unsigned char *pucPixel)
{
    return (uint32_t)pucPixel[0] | (uint32_t)pucPixel[1] << 8 | (uint32_t)pucPixel[2] << 16;
}

// Result of a colour choice remembered per RGB colour. Each choice below is a pure function of the
// pixel's R, G and B within one call, so a remembered result is the one the search would give again;
// pictures repeat colours a lot, and a search costs up to hundreds of colour deltas.
class ChoiceCache
{
public:
    ChoiceCache()
    {
        m_puiSlots = (uint64_t *)malloc(sizeof(uint64_t) << kSlotBits);
        assert(m_puiSlots != nullptr);
        for (int i = 0; i < (1 << kSlotBits); i++)
            m_puiSlots[i] = kEmpty;
    }
    ~ChoiceCache() { free(m_puiSlots); }
    ChoiceCache(const ChoiceCache &) = delete;
    ChoiceCache &operator=(const ChoiceCache &) = delete;

    // Slot for a 24-bit colour key; bHolds tells whether it already holds that colour's choice.
    uint64_t *puiSlot(uint32_t uiKey) { return &m_puiSlots[(uiKey * 0x9E3779B1u) >> (32 - kSlotBits)]; }
    static bool bHolds(const uint64_t *puiSlot, uint32_t uiKey) { return (*puiSlot >> 8) == uiKey; }
    static int iValue(const uint64_t *puiSlot) { return (int)(*puiSlot & 0xFF); }
    static void vStore(uint64_t *puiSlot, uint32_t uiKey, int iValue)
    {
        *puiSlot = (uint64_t)uiKey << 8 | (uint64_t)(iValue & 0xFF);
    }

private:
    static const int kSlotBits = 15;
    static const uint64_t kEmpty = ~(uint64_t)0; // its key part is no 24-bit colour
    uint64_t *m_puiSlots;
};

// Values of any bit width into a BitStreamEncoder, handed over a whole byte at a time: the bit
// writer is MSB first, so the stream is the same as with one vPutBits per value.
class BitPacker
{
public:
    BitPacker(ByteBuffer *pOutput, int iCompressionMode) : m_oEncoder(iCompressionMode, 0, false)
    {
        m_oEncoder.vStart(pOutput, 8);
    }
    void vPut(uint32_t uiValue, int iBits)
    {
        m_uiBits = m_uiBits << iBits | uiValue;
        m_iBitCount += iBits;
        while (m_iBitCount >= 8)
        {
            m_iBitCount -= 8;
            m_oEncoder.vPutBits((int)((m_uiBits >> m_iBitCount) & 0xFF), 8);
        }
        m_uiBits &= (1u << m_iBitCount) - 1;
    }
    void vFinish()
    {
        if (m_iBitCount > 0)
            m_oEncoder.vPutBits((int)m_uiBits, (uint8_t)m_iBitCount);
        m_iBitCount = 0;
        m_uiBits = 0;
        m_oEncoder.vFinish();
    }

private:
    BitStreamEncoder m_oEncoder;
    uint32_t m_uiBits = 0;
    int m_iBitCount = 0;
};

// The up to two output streams of a conversion and the line rule that routes lines to them: with a
// second buffer the odd lines go there and the even lines to the first; otherwise all go to the first.
class LineOutputs
{
public:
    LineOutputs(ByteBuffer *pFirst, ByteBuffer *pSecond, int iCompressionMode)
    {
        m_pFirst = pFirst != nullptr ? new BitPacker(pFirst, iCompressionMode) : nullptr;
        m_pSecond = pSecond != nullptr ? new BitPacker(pSecond, iCompressionMode) : nullptr;
    }
    ~LineOutputs()
    {
        if (m_pFirst != nullptr)
            m_pFirst->vFinish();
        if (m_pSecond != nullptr)
            m_pSecond->vFinish();
        delete m_pFirst;
        delete m_pSecond;
    }
    LineOutputs(const LineOutputs &) = delete;
    LineOutputs &operator=(const LineOutputs &) = delete;

    // Stream of line y, or null when the line is written nowhere.
    BitPacker *pForLine(int y) const { return (m_pSecond != nullptr && (y & 1) != 0) ? m_pSecond : m_pFirst; }

private:
    BitPacker *m_pFirst;
    BitPacker *m_pSecond;
};

const int g_aiScreen8Blue[4] = {0, 73, 146, 255};

// Displayed colour (R, G, B) of every Screen 8 level triple, indexed [r][g][b].
struct Screen8Colors
{
    unsigned char m_aaaauc[8][8][4][4];
    Screen8Colors()
    {
        for (int r = 0; r < 8; r++)
            for (int g = 0; g < 8; g++)
                for (int b = 0; b < 4; b++)
                {
                    unsigned char *puc = m_aaaauc[r][g][b];
                    puc[0] = (unsigned char)iScreen8LevelToValue(r);
                    puc[1] = (unsigned char)iScreen8LevelToValue(g);
                    puc[2] = (unsigned char)iScreen8BlueToValue(b);
                    puc[3] = 255;
                }
    }
};
const Screen8Colors g_oScreen8Colors;

inline int iMin(int a, int b) { return a < b ? a : b; }
inline int iMax(int a, int b) { return a > b ? a : b; }

// Points of all displayable Screen 8 colours, for the CIEDE2000 bound.
struct Screen8Points
{
    Ciede2000Point m_aaa[8][8][4];
    Screen8Points()
    {
        for (int r = 0; r < 8; r++)
            for (int g = 0; g < 8; g++)
                for (int b = 0; b < 4; b++)
                    vGetCiede2000Point(g_oScreen8Colors.m_aaaauc[r][g][b], &m_aaa[r][g][b]);
    }
};

const Screen8Points &oScreen8Points()
{
    static const Screen8Points s_oPoints;
    return s_oPoints;
}

// Moves the per-channel levels to the displayable colour nearest to the pixel within a window of
// +-4 red and green levels that follows the best candidate; the earliest candidate wins ties. With
// CIEDE2000 a candidate whose lower bound is not below the best is skipped: it could not replace it.
void vRefineScreen8(const unsigned char *pucPixel, int iDeltaMethod, int &riR, int &riG, int &riB)
{
    const bool bBound = iDeltaMethod == DELTA_CIEDE2000;
    Ciede2000Point oPixel = {0, 0, 0, 0};
    if (bBound)
        vGetCiede2000Point(pucPixel, &oPixel);
    const Screen8Points *pPoints = bBound ? &oScreen8Points() : nullptr;
    double dBest = DBL_MAX;
    bool bFirst = true;
    int iBestR = riR, iBestG = riG, iBestB = riB;
    for (int r = iMax(0, riR - 4); r <= iMin(iBestR + 4, 7); r++)
        for (int g = iMax(0, iBestG - 4); g <= iMin(iBestG + 4, 7); g++)
            for (int b = 0; b <= 3; b++)
            {
                if (bBound && !bFirst &&
                    (dCiede2000QuickBound(pPoints->m_aaa[r][g][b], oPixel) >= dBest ||
                     dCiede2000LowerBound(pPoints->m_aaa[r][g][b], oPixel) >= dBest))
                    continue;
                const double d =
                    dColorDelta(g_oScreen8Colors.m_aaaauc[r][g][b], pucPixel, iDeltaMethod, 1.0, 255.0, 0.0);
                if (bFirst || d < dBest)
                {
                    bFirst = false;
                    dBest = d;
                    iBestR = r;
                    iBestG = g;
                    iBestB = b;
                }
            }
    riR = iBestR;
    riG = iBestG;
    riB = iBestB;
}

// The palette's nearest entry by CIEDE2000 as iGetNearest finds it (smallest delta, lowest index among
// equal ones, nothing that is not below infinity), trying the entry with the smallest bound first so
// that the others can mostly be skipped.
class Ciede2000Nearest
{
public:
    explicit Ciede2000Nearest(const Palette &rPalette)
    {
        m_iCount = rPalette.m_iColorCount < 0 ? 0 : (rPalette.m_iColorCount > 16 ? 16 : rPalette.m_iColorCount);
        for (int e = 0; e < m_iCount; e++)
        {
            m_apucEntries[e] = rPalette.pucGetColor(e);
            vGetCiede2000Point(m_apucEntries[e], &m_aPoints[e]);
        }
    }

    int iFind(const unsigned char *pucPixel) const
    {
        if (m_iCount == 0)
            return 0;
        Ciede2000Point oPixel;
        vGetCiede2000Point(pucPixel, &oPixel);
        double adBound[16];
        int iFirst = 0;
        for (int e = 0; e < m_iCount; e++)
        {
            adBound[e] = dCiede2000LowerBound(m_aPoints[e], oPixel);
            if (adBound[e] < adBound[iFirst])
                iFirst = e;
        }
        double dBest = HUGE_VAL;
        int iBest = 0;
        const double dFirst = dColorDelta(pucPixel, m_apucEntries[iFirst], DELTA_CIEDE2000, 1.0, 255.0, 0.0);
        if (dFirst < dBest)
        {
            dBest = dFirst;
            iBest = iFirst;
        }
        for (int e = 0; e < m_iCount; e++)
        {
            if (e == iFirst || adBound[e] > dBest || (adBound[e] == dBest && e > iBest))
                continue;
            const double d = dColorDelta(pucPixel, m_apucEntries[e], DELTA_CIEDE2000, 1.0, 255.0, 0.0);
            if (d < dBest || (d == dBest && e < iBest && d < HUGE_VAL))
            {
                dBest = d;
                iBest = e;
            }
        }
        return iBest;
    }

private:
    int m_iCount;
    const unsigned char *m_apucEntries[16];
    Ciede2000Point m_aPoints[16];
};

inline int iScreen8Byte(int iR, int iG, int iB) { return iG << 5 | iR << 2 | iB; }

int iChooseScreen8Byte(const unsigned char *pucPixel, int iDeltaMethod)
{
    int iR = iQuantizeScreen8Level(pucPixel[0]);
    int iG = iQuantizeScreen8Level(pucPixel[1]);
    int iB = iQuantizeScreen8Blue(pucPixel[2]);
    if (iDeltaMethod != DELTA_RGB && iDeltaMethod != DELTA_TUK9918)
        vRefineScreen8(pucPixel, iDeltaMethod, iR, iG, iB);
    return iScreen8Byte(iR, iG, iB);
}

// sRGB decoding of the 8-bit values, as the CIEDE2000 measure does it.
struct LinearTable
{
    double m_ad[256];
    LinearTable()
    {
        for (int v = 0; v < 256; v++)
        {
            const double c = v * (1.0 / 255.0);
            m_ad[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
    }
};

inline double dCompand(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : t / (108.0 / 841.0) + 16.0 / 116.0; }

} // namespace

void vGetCiede2000Point(const unsigned char *pucRGB, Ciede2000Point *pPoint)
{
    static const LinearTable s_oLinear;
    const double r = s_oLinear.m_ad[pucRGB[0]], g = s_oLinear.m_ad[pucRGB[1]], b = s_oLinear.m_ad[pucRGB[2]];
    const double dX = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double dY = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
    const double dZ = 0.0193339 * r + 0.119192 * g + 0.9503041 * b;
    const double fx = dCompand(dX / 0.95047), fy = dCompand(dY), fz = dCompand(dZ / 1.08883);
    pPoint->m_dL = 116.0 * fy - 16.0;
    pPoint->m_dA = 500.0 * (fx - fy);
    pPoint->m_dB = 200.0 * (fy - fz);
    pPoint->m_dC = std::sqrt(pPoint->m_dA * pPoint->m_dA + pPoint->m_dB * pPoint->m_dB);
}

int iGetPaletteIndexBits(int iColorCount)
{
    int iBits = 0;
    while (iColorCount > (1 << iBits))
        iBits++;
    return iBits;
}

int iQuantizeScreen8Level(int iValue) { return (iValue * 7 + 127) / 255; }

int iQuantizeScreen8Blue(int iValue)
{
    // Midpoints between the displayed blues 0, 73, 146 and 255.
    if (iValue <= 36)
        return 0;
    if (iValue <= 109)
        return 1;
    if (iValue <= 200)
        return 2;
    return 3;
}

int iScreen8LevelToValue(int iLevel) { return (iLevel * 255 + 3) / 7; }

int iScreen8BlueToValue(int iLevel) { return g_aiScreen8Blue[iLevel & 3]; }

ConversionStats oConvertToPaletteBitmap(Image *pSource, Palette *pPalette, ByteBuffer *pFirst,
                                        ByteBuffer *pSecond, int iCompressionMode, double dDiffusionFactor,
                                        double dBrightnessWeight, Image *pPreview, int iDeltaMethod)
{
    // Enough bits for every index, so that a count that is not a power of two loses no colour.
    const int iBits = iGetPaletteIndexBits(pPalette->m_iColorCount);
    ErrorDiffuser oDiffuser(pSource->m_iWidth, pSource->m_iHeight, pSource->m_dPixelAspectRatio, dDiffusionFactor);
    LineOutputs oOutputs(pFirst, pSecond, iCompressionMode);
    ChoiceCache oNearest;
    Ciede2000Nearest *pBounded = iDeltaMethod == DELTA_CIEDE2000 ? new Ciede2000Nearest(*pPalette) : nullptr;
    for (int y = 0; y < pSource->m_iHeight; y++)
    {
        BitPacker *pOutput = oOutputs.pForLine(y);
        for (int x = 0; x < pSource->m_iWidth; x++)
        {
            unsigned char aucPixel[4];
            vUnpackColor(pSource->uiGetPixel(x, y), aucPixel);
            oDiffuser.vApplyError(x, aucPixel);
            int iIndex = 0;
            if (aucPixel[3] != 0)
            {
                const uint32_t uiKey = uiRGBKey(aucPixel);
                uint64_t *puiSlot = oNearest.puiSlot(uiKey);
                if (ChoiceCache::bHolds(puiSlot, uiKey))
                    iIndex = ChoiceCache::iValue(puiSlot);
                else
                {
                    iIndex = pBounded != nullptr ? pBounded->iFind(aucPixel)
                                                 : pPalette->iGetNearest(uiKey, iDeltaMethod, dBrightnessWeight);
                    ChoiceCache::vStore(puiSlot, uiKey, iIndex);
                }
            }
            const unsigned char *pucEntry = pPalette->pucGetColor(iIndex);
            // The MSX shows palette colours opaque; the entry's fourth byte is not a colour component.
            const unsigned char aucShown[4] = {pucEntry[0], pucEntry[1], pucEntry[2], 255};
            oDiffuser.vDiffuse(x, aucPixel, aucShown);
            if (pPreview != nullptr)
                pPreview->vSetPixel(x, y, aucShown);
            if (pOutput != nullptr && iBits > 0)
                pOutput->vPut((uint32_t)iIndex, iBits);
        }
        oDiffuser.vNextLine();
    }
    delete pBounded;
    return oDiffuser.oGetStats();
}

ConversionStats oConvertToScreen8(Image *pSource, ByteBuffer *pFirst, ByteBuffer *pSecond, int iCompressionMode,
                                  Image *pPreview, double dDiffusionFactor, int iDeltaMethod)
{
    ErrorDiffuser oDiffuser(pSource->m_iWidth, pSource->m_iHeight, pSource->m_dPixelAspectRatio, dDiffusionFactor);
    LineOutputs oOutputs(pFirst, pSecond, iCompressionMode);
    const bool bRefine = iDeltaMethod != DELTA_RGB && iDeltaMethod != DELTA_TUK9918;
    ChoiceCache *pChoices = bRefine ? new ChoiceCache : nullptr;
    for (int y = 0; y < pSource->m_iHeight; y++)
    {
        BitPacker *pOutput = oOutputs.pForLine(y);
        for (int x = 0; x < pSource->m_iWidth; x++)
        {
            unsigned char aucPixel[4];
            vUnpackColor(pSource->uiGetPixel(x, y), aucPixel);
            oDiffuser.vApplyError(x, aucPixel);
            int iByte = 0;
            if (aucPixel[3] != 0)
            {
                if (pChoices == nullptr)
                    iByte = iChooseScreen8Byte(aucPixel, iDeltaMethod);
                else
                {
                    const uint32_t uiKey = uiRGBKey(aucPixel);
                    uint64_t *puiSlot = pChoices->puiSlot(uiKey);
                    if (ChoiceCache::bHolds(puiSlot, uiKey))
                        iByte = ChoiceCache::iValue(puiSlot);
                    else
                    {
                        iByte = iChooseScreen8Byte(aucPixel, iDeltaMethod);
                        ChoiceCache::vStore(puiSlot, uiKey, iByte);
                    }
                }
            }
            const unsigned char *pucShown = g_oScreen8Colors.m_aaaauc[(iByte >> 2) & 7][iByte >> 5][iByte & 3];
            oDiffuser.vDiffuse(x, aucPixel, pucShown);
            if (pPreview != nullptr)
                pPreview->vSetPixel(x, y, pucShown);
            // G3, R3, B2 in one go: the same bits as three writes of 3, 3 and 2 bits.
            if (pOutput != nullptr)
                pOutput->vPut((uint32_t)iByte, 8);
        }
        oDiffuser.vNextLine();
    }
    delete pChoices;
    return oDiffuser.oGetStats();
}
