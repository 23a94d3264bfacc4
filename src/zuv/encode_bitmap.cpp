#include "zuv/encode_bitmap.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "zuv/bitstream.h"
#include "zuv/ciede2000bound.h"
#include "zuv/colordelta.h"
#include "zuv/diffusion.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/screen8table.h"
#include "zuv/wavefront.h"

namespace
{

inline uint32_t uiRGBKey(const unsigned char *pucPixel)
{
    return (uint32_t)pucPixel[0] | (uint32_t)pucPixel[1] << 8 | (uint32_t)pucPixel[2] << 16;
}

// Result of a colour choice remembered per RGB colour. Each choice below is a pure function of the
// pixel's R, G and B within one call, so a remembered result is the one the search would give again;
// pictures repeat colours a lot, and a search costs up to hundreds of colour deltas. A slot holds the
// colour and its choice in 32 bits, and there are 2^17 of them (512 KB): a photo with diffusion meets up
// to some 70 000 colours, which in 2^15 slots pushed each other out and were searched again. Without
// memory for the slots every colour shares one (and is mostly searched again).
class ChoiceCache
{
public:
    ChoiceCache()
    {
        m_puiSlots = (uint32_t *)malloc(sizeof(uint32_t) << kSlotBits);
        if (m_puiSlots != nullptr)
            memset(m_puiSlots, 0xFF, sizeof(uint32_t) << kSlotBits);
        else
        {
            m_puiSlots = &m_uiOwnSlot;
            m_uiMask = 0;
        }
    }
    ~ChoiceCache()
    {
        if (m_puiSlots != &m_uiOwnSlot)
            free(m_puiSlots);
    }
    ChoiceCache(const ChoiceCache &) = delete;
    ChoiceCache &operator=(const ChoiceCache &) = delete;

    // Slot for a 24-bit colour key; bHolds tells whether it already holds that colour's choice.
    uint32_t *puiSlot(uint32_t uiKey) { return &m_puiSlots[(uiKey * 0x9E3779B1u) >> (32 - kSlotBits) & m_uiMask]; }
    // An empty slot reads as white's choice 255, which it may really be: such a choice is made again.
    static bool bHolds(const uint32_t *puiSlot, uint32_t uiKey)
    {
        return *puiSlot >> 8 == uiKey && *puiSlot != kEmpty;
    }
    static int iValue(const uint32_t *puiSlot) { return (int)(*puiSlot & 0xFF); }
    static void vStore(uint32_t *puiSlot, uint32_t uiKey, int iValue)
    {
        *puiSlot = uiKey << 8 | (uint32_t)(iValue & 0xFF);
    }

private:
    static const uint32_t kEmpty = 0xFFFFFFFFu;
    static const int kSlotBits = 17;
    uint32_t *m_puiSlots;
    uint32_t m_uiMask = (1u << kSlotBits) - 1;
    uint32_t m_uiOwnSlot = kEmpty;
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

// The displayable Screen 8 colours for CIEDE2000, and the ranges of their lightness (which grows with
// every channel) that let the search pass over whole rows and greens.
struct Screen8Ciede2000Space
{
    Ciede2000Colour m_aaa[8][8][4];
    int m_aaaiHueBin[8][8][4];    // their bins of Ciede2000HueSines
    double m_aadCellHigh[8][8];   // largest lightness of the four blues of r, g
    double m_aadRowLowFrom[8][8]; // smallest lightness in row r from green g on
    double m_aadLowFrom[8][8];    // smallest lightness in rows r..7 from green g on

    Screen8Ciede2000Space()
    {
        for (int r = 7; r >= 0; r--)
            for (int g = 7; g >= 0; g--)
            {
                double dLow = HUGE_VAL, dHigh = -HUGE_VAL;
                for (int b = 0; b < 4; b++)
                {
                    DeltaCoordinates oLab;
                    vGetDeltaCoordinates(g_oScreen8Colors.m_aaaauc[r][g][b], DELTA_CIEDE2000, 255.0, &oLab);
                    vGetCiede2000Colour(oLab, &m_aaa[r][g][b]);
                    m_aaaiHueBin[r][g][b] = Ciede2000HueSines::iBin(oLab);
                    dLow = std::min(dLow, oLab.m_ad[0]);
                    dHigh = std::max(dHigh, oLab.m_ad[0]);
                }
                m_aadCellHigh[r][g] = dHigh;
                m_aadRowLowFrom[r][g] = g == 7 ? dLow : std::min(dLow, m_aadRowLowFrom[r][g + 1]);
                m_aadLowFrom[r][g] =
                    r == 7 ? m_aadRowLowFrom[r][g] : std::min(m_aadRowLowFrom[r][g], m_aadLowFrom[r + 1][g]);
            }
    }
};

const Screen8Ciede2000Space &oScreen8Ciede2000Space()
{
    static const Screen8Ciede2000Space s_oSpace;
    return s_oSpace;
}

// The window search with CIEDE2000. A candidate replaces the best only when its delta is strictly
// below the best's: bounds decide that mostly, the deltas themselves are computed only where bounds
// overlap. What cannot be below the best's upper bound is skipped: rows and greens by lightness, single
// candidates by the tabulated bound, its rotation term bounded by the hues of candidate and pixel. The
// best therefore moves exactly as in the literal scan.
class Screen8Ciede2000Search
{
public:
    explicit Screen8Ciede2000Search(const unsigned char *pucPixel)
        : m_rSpace(oScreen8Ciede2000Space()), m_rTables(oCiede2000BoundTables())
    {
        DeltaCoordinates oLab;
        vGetDeltaCoordinates(pucPixel, DELTA_CIEDE2000, 255.0, &oLab);
        vGetCiede2000Colour(oLab, &m_oPixel);
        m_dL = oLab.m_ad[0];
        const int iBin = Ciede2000HueSines::iBin(oLab);
        for (int t = 0; t < Ciede2000HueSines::kTurns; t++)
            m_apfSines[t] = oCiede2000HueSines().pfRow(t, iBin);
    }

    void vRun(int &riR, int &riG, int &riB)
    {
        const int r0 = iMax(0, riR - 4), iFirstG = iMax(0, riG - 4);
        // The first candidate always becomes the best, whatever it measures.
        m_pBest = &m_aPairs[0];
        m_pTrial = &m_aPairs[1];
        m_pBest->vStart(m_rSpace.m_aaa[r0][iFirstG][0], m_oPixel, m_rTables);
        m_iBestR = r0;
        m_iBestG = iFirstG;
        m_iBestB = 0;
        vScanCell(r0, iFirstG, 1);
        vScanRow(r0, iFirstG + 1);
        for (int r = r0 + 1; r <= iMin(m_iBestR + 4, 7); r++)
        {
            const int g0 = iMax(0, m_iBestG - 4);
            if (dCiede2000LightnessBound(m_rSpace.m_aadLowFrom[r][g0] - m_dL) >= m_pBest->dHigh())
                break;
            vScanRow(r, g0);
        }
        riR = m_iBestR;
        riG = m_iBestG;
        riB = m_iBestB;
    }

private:
    void vScanRow(int r, int g)
    {
        for (; g <= iMin(m_iBestG + 4, 7); g++)
        {
            if (dCiede2000LightnessBound(m_rSpace.m_aadRowLowFrom[r][g] - m_dL) >= m_pBest->dHigh())
                break;
            if (dCiede2000LightnessBound(m_dL - m_rSpace.m_aadCellHigh[r][g]) < m_pBest->dHigh())
                vScanCell(r, g, 0);
        }
    }

    // The bounds of the four blues come first, two at a time (a bound does not depend on the best).
    void vScanCell(int r, int g, int b)
    {
        const Ciede2000Colour *pCandidates = m_rSpace.m_aaa[r][g];
        double adSine[4], adBound[4];
        for (int i = 0; i < 4; i++)
        {
            const int iTurn = Ciede2000HueSines::iTurn(pCandidates[i].m_oLab.m_ad[3] + m_oPixel.m_oLab.m_ad[3]);
            adSine[i] = m_apfSines[iTurn][m_rSpace.m_aaaiHueBin[r][g][i]];
        }
        m_rTables.vBoundsWithSine2(pCandidates[0], pCandidates[1], m_oPixel, adSine[0], adSine[1], adBound[0],
                                   adBound[1]);
        m_rTables.vBoundsWithSine2(pCandidates[2], pCandidates[3], m_oPixel, adSine[2], adSine[3], adBound[2],
                                   adBound[3]);
        for (; b <= 3; b++)
        {
            const Ciede2000Colour &rCandidate = pCandidates[b];
            if (adBound[b] >= m_pBest->dHigh())
                continue;
            m_pTrial->vStart(rCandidate, m_oPixel, m_rTables);
            if (m_pTrial->bBelow(*m_pBest))
            {
                std::swap(m_pBest, m_pTrial);
                m_iBestR = r;
                m_iBestG = g;
                m_iBestB = b;
            }
        }
    }

    const Screen8Ciede2000Space &m_rSpace;
    const Ciede2000BoundTables &m_rTables;
    Ciede2000Colour m_oPixel;
    double m_dL;
    const float *m_apfSines[Ciede2000HueSines::kTurns]; // the rotation's largest sines for the pixel's hue
    Ciede2000Pair m_aPairs[2];
    Ciede2000Pair *m_pBest = nullptr, *m_pTrial = nullptr;
    int m_iBestR = 0, m_iBestG = 0, m_iBestB = 0;
};

// The byte a measure's search gave for each colour, kept for the process: the preview converts the same
// picture again with every change of a setting. Per block of 4 x 4 x 4 colours a record of their bytes
// and of which are known, made on the block's first colour; records are handed out in turn from chunks,
// so that the pages a conversion touches are few (new pages cost far more than the bytes in them), and
// the blocks' record numbers start at 0 (none yet: static storage, whose untouched pages cost nothing).
// Threads store the same byte for a colour.
class Screen8KeptBytes
{
public:
    // The byte kept for the pixel's colour, or -1 when none is known yet.
    int iKnown(const unsigned char *pucPixel) const
    {
        const uint32_t u = m_auiRecord[screen8table::iBlock(pucPixel)].load(std::memory_order_acquire);
        if (u == 0)
            return -1;
        const Record &r = m_apChunks[(u - 1) / kChunk].load(std::memory_order_acquire)[(u - 1) % kChunk];
        const int i = screen8table::iInBlock(pucPixel);
        if (((r.m_uiKnown.load(std::memory_order_acquire) >> i) & 1) == 0)
            return -1;
        return r.m_aucByte[i].load(std::memory_order_relaxed);
    }

    void vKnow(const unsigned char *pucPixel, int iByte)
    {
        std::atomic<uint32_t> &rIndex = m_auiRecord[screen8table::iBlock(pucPixel)];
        uint32_t u = rIndex.load(std::memory_order_acquire);
        if (u == 0)
        {
            // A number lost to another thread's record for the block, or to a chunk there was no memory
            // for, stays unused; once the numbers run out no more are drawn, so the count never wraps.
            if (m_uiNextRecord.load(std::memory_order_relaxed) >= (uint32_t)(kChunks * kChunk))
                return; // not kept: searched again when next met
            const uint32_t uNew = m_uiNextRecord.fetch_add(1, std::memory_order_relaxed) + 1;
            if (uNew > (uint32_t)(kChunks * kChunk) || pChunk((uNew - 1) / kChunk) == nullptr)
                return;
            if (rIndex.compare_exchange_strong(u, uNew, std::memory_order_acq_rel))
                u = uNew;
        }
        Record &r = m_apChunks[(u - 1) / kChunk].load(std::memory_order_acquire)[(u - 1) % kChunk];
        const int i = screen8table::iInBlock(pucPixel);
        r.m_aucByte[i].store((uint8_t)iByte, std::memory_order_relaxed);
        r.m_uiKnown.fetch_or((uint64_t)1 << i, std::memory_order_release);
    }

private:
    static const int kChunk = 4096; // records per chunk
    static const int kChunks = screen8table::kBlocks / kChunk + 16; // room for numbers lost to other threads

    struct Record
    {
        std::atomic<uint64_t> m_uiKnown; // bit i: m_aucByte[i] is the byte of colour i of the block
        std::atomic<uint8_t> m_aucByte[64];
    };

    // Chunk c, made when it is not there yet; null when there is no memory for it.
    Record *pChunk(uint32_t c)
    {
        Record *p = m_apChunks[c].load(std::memory_order_acquire);
        if (p != nullptr)
            return p;
        Record *pNew = new (std::nothrow) Record[kChunk]();
        if (pNew == nullptr)
            return nullptr;
        if (m_apChunks[c].compare_exchange_strong(p, pNew, std::memory_order_acq_rel))
            return pNew;
        delete[] pNew;
        return p;
    }

    // Per block of 4 x 4 x 4 colours (numbered as in the tables) its record's number + 1, 0 while it has none.
    std::atomic<uint32_t> m_auiRecord[screen8table::kBlocks];
    std::atomic<Record *> m_apChunks[kChunks];
    std::atomic<uint32_t> m_uiNextRecord;
};

// Zero-initialised static storage is its starting state (no record, no chunk).
static_assert(std::is_trivially_default_constructible<Screen8KeptBytes>::value, "kept bytes start as zeros");

// The kept bytes of each measure that searches (XYZ, LAB, CIEDE2000, Oklab), or null for any other.
Screen8KeptBytes *pScreen8KeptBytes(int iDeltaMethod)
{
    static Screen8KeptBytes s_aoKept[4];
    switch (iDeltaMethod)
    {
    case DELTA_XYZ:
        return &s_aoKept[0];
    case DELTA_LAB:
        return &s_aoKept[1];
    case DELTA_CIEDE2000:
        return &s_aoKept[2];
    case DELTA_OKLAB:
        return &s_aoKept[3];
    default:
        return nullptr;
    }
}

// Coordinates of the displayable Screen 8 colours for one distance measure (XYZ, LAB, Oklab; an
// unknown method measures like RGB), kept by red and green with the four blues side by side. One
// coordinate that grows with every channel (lightness, Y, or green) orders the candidates: its
// range over the rest of a row, over all later rows and within each red and green tells the search
// where nothing nearer can be.
struct Screen8Space
{
    // Two doubles side by side; each lane is computed exactly like a double.
    typedef double Pair __attribute__((vector_size(16)));
    struct Cell
    {
        Pair m_aa[3][2]; // coordinate, blues 0-1 and 2-3
    };
    Cell m_aaCells[8][8];
    double m_aaadRowLow[8][8][3], m_aaadRowHigh[8][8][3]; // box of row r, greens g..7
    int m_iAxis;
    double m_aadCellHigh[8][8];  // largest axis value of the four blues of r, g
    double m_aadRowLowFrom[8][8]; // smallest axis value in row r from green g on
    double m_aadLowFrom[8][8];    // smallest axis value in rows r..7 from green g on
    // Distance from each candidate (index r * 32 + g * 4 + b) to the nearest of the four blues of each
    // red and green (index r * 8 + g), made smaller by far more than the rounding of the squares, sum
    // and root (a few units in the last place), so never above the distance of the coordinates.
    double m_aadNear[256][64];
    double m_aadPoints[256][4]; // the coordinates again, by candidate index r * 32 + g * 4 + b

    explicit Screen8Space(int iDeltaMethod)
    {
        m_iAxis = iDeltaMethod == DELTA_LAB || iDeltaMethod == DELTA_OKLAB ? 0 : 1;
        for (int r = 7; r >= 0; r--)
            for (int g = 7; g >= 0; g--)
            {
                Cell &rCell = m_aaCells[r][g];
                double aad[3][4];
                for (int b = 0; b < 4; b++)
                {
                    DeltaCoordinates o;
                    vGetDeltaCoordinates(g_oScreen8Colors.m_aaaauc[r][g][b], iDeltaMethod, 255.0, &o);
                    for (int k = 0; k < 3; k++)
                        aad[k][b] = o.m_ad[k];
                }
                for (int k = 0; k < 3; k++)
                {
                    const double *pd = aad[k];
                    rCell.m_aa[k][0] = Pair{pd[0], pd[1]};
                    rCell.m_aa[k][1] = Pair{pd[2], pd[3]};
                    const double dLow = std::min(std::min(pd[0], pd[1]), std::min(pd[2], pd[3]));
                    const double dHigh = std::max(std::max(pd[0], pd[1]), std::max(pd[2], pd[3]));
                    m_aaadRowLow[r][g][k] = g == 7 ? dLow : std::min(dLow, m_aaadRowLow[r][g + 1][k]);
                    m_aaadRowHigh[r][g][k] = g == 7 ? dHigh : std::max(dHigh, m_aaadRowHigh[r][g + 1][k]);
                    if (k == m_iAxis)
                        m_aadCellHigh[r][g] = dHigh;
                }
                m_aadRowLowFrom[r][g] = m_aaadRowLow[r][g][m_iAxis];
                m_aadLowFrom[r][g] =
                    r == 7 ? m_aadRowLowFrom[r][g] : std::min(m_aadRowLowFrom[r][g], m_aadLowFrom[r + 1][g]);
            }
        for (int i = 0; i < 256; i++)
        {
            for (int k = 0; k < 3; k++)
                m_aadPoints[i][k] = dCoordinate(i, k);
            m_aadPoints[i][3] = 0.0;
        }
        for (int i = 0; i < 256; i++)
            for (int j = 0; j < 64; j++)
            {
                double ad[4];
                const double adC[3] = {dCoordinate(i, 0), dCoordinate(i, 1), dCoordinate(i, 2)};
                const Pair aP[3] = {{adC[0], adC[0]}, {adC[1], adC[1]}, {adC[2], adC[2]}};
                vCellDeltas(m_aaCells[j >> 3][j & 7], aP, ad);
                m_aadNear[i][j] = std::sqrt(std::min(std::min(ad[0], ad[1]), std::min(ad[2], ad[3]))) * (1.0 - 1e-9);
            }
    }

    double dCoordinate(int iCandidate, int k) const
    {
        return m_aaCells[iCandidate >> 5][(iCandidate >> 2) & 7].m_aa[k][(iCandidate >> 1) & 1][iCandidate & 1];
    }

    // The deltas of the four blues, as dColorDelta gives them (candidate first).
    static void vCellDeltas(const Cell &rCell, const Pair *pP, double *pdOut)
    {
        const Pair d01 = tSumOfSquares(rCell.m_aa[0][0] - pP[0], rCell.m_aa[1][0] - pP[1], rCell.m_aa[2][0] - pP[2]);
        const Pair d23 = tSumOfSquares(rCell.m_aa[0][1] - pP[0], rCell.m_aa[1][1] - pP[1], rCell.m_aa[2][1] - pP[2]);
        pdOut[0] = d01[0];
        pdOut[1] = d01[1];
        pdOut[2] = d23[0];
        pdOut[3] = d23[1];
    }
};

const Screen8Space &oScreen8Space(int iDeltaMethod)
{
    switch (iDeltaMethod)
    {
    case DELTA_XYZ:
    {
        static const Screen8Space s_oXYZ(DELTA_XYZ);
        return s_oXYZ;
    }
    case DELTA_LAB:
    {
        static const Screen8Space s_oLab(DELTA_LAB);
        return s_oLab;
    }
    case DELTA_OKLAB:
    {
        static const Screen8Space s_oOklab(DELTA_OKLAB);
        return s_oOklab;
    }
    default:
    {
        static const Screen8Space s_oUnits(DELTA_RGB);
        return s_oUnits;
    }
    }
}

// For pixels in blocks of 8 x 8 x 8 colours (index (R >> 3) << 10 | (G >> 3) << 5 | B >> 3), the
// candidates of each red row (bit 4 * green + blue) that can be the row's nearest to some pixel of the
// block: those whose distance from the block's box of coordinates is not above the smallest distance
// that some one candidate reaches from every point of the box. Any other candidate of the row is
// farther than that one from every pixel of the block. The box holds the coordinates of every colour of
// the block: it is built from its two corner colours through the quantities that grow with every
// channel (XYZ; f(X), f(Y), f(Z) of the LAB method; Oklab's l, m, s), and widened by far more than the
// rounding of the coordinates; the distances are compared with a margin for their own rounding.
// A block's lists are worked out when a pixel first needs them and kept: a picture uses a small part of
// the colours. Threads that meet in a block work out and store the same values.
class Screen8RowLists
{
public:
    Screen8RowLists(const Screen8Space &rSpace, int iDeltaMethod) : m_iDeltaMethod(iDeltaMethod)
    {
        for (int i = 0; i < 256; i++)
            for (int k = 0; k < 3; k++)
                m_aaaCandidates[i >> 5][k][(i & 31) >> 1][i & 1] = rSpace.m_aadPoints[i][k];
        vInvert(g_aadOklabFromLMS, m_aadOklabInverse);
        for (std::atomic<uint32_t> &r : m_auiReady)
            r.store(0, std::memory_order_relaxed);
    }

    static int iBlock(const unsigned char *pucPixel)
    {
        return (pucPixel[0] >> 3) << 10 | (pucPixel[1] >> 3) << 5 | pucPixel[2] >> 3;
    }

    // The lists of the pixel's block, row by row.
    void vGet(const unsigned char *pucPixel, uint32_t *puiRows)
    {
        const int iAt = iBlock(pucPixel);
        if (m_auiReady[iAt].load(std::memory_order_acquire) == 0)
        {
            vBuild(iAt);
            m_auiReady[iAt].store(1, std::memory_order_release);
        }
        for (int r = 0; r < 8; r++)
            puiRows[r] = m_aauiLists[iAt][r].load(std::memory_order_relaxed);
    }

private:
    void vBuild(int iAt)
    {
        const unsigned char aucLow[3] = {(unsigned char)((iAt >> 10) << 3), (unsigned char)(((iAt >> 5) & 31) << 3),
                                         (unsigned char)((iAt & 31) << 3)};
        const unsigned char aucHigh[3] = {(unsigned char)(aucLow[0] + 7), (unsigned char)(aucLow[1] + 7),
                                          (unsigned char)(aucLow[2] + 7)};
        DeltaCoordinates oLow, oHigh;
        vGetDeltaCoordinates(aucLow, m_iDeltaMethod, 255.0, &oLow);
        vGetDeltaCoordinates(aucHigh, m_iDeltaMethod, 255.0, &oHigh);
        double adLow[3], adHigh[3];
        if (m_iDeltaMethod == DELTA_LAB)
        {
            double aadF[2][3]; // f(X), f(Y), f(Z) of the corners
            const DeltaCoordinates *apCorner[2] = {&oLow, &oHigh};
            for (int c = 0; c < 2; c++)
            {
                const double *pd = apCorner[c]->m_ad;
                aadF[c][1] = (pd[0] + 16.0) / 116.0;
                aadF[c][0] = aadF[c][1] + pd[1] / 500.0;
                aadF[c][2] = aadF[c][1] - pd[2] / 200.0;
            }
            adLow[0] = oLow.m_ad[0];
            adHigh[0] = oHigh.m_ad[0];
            adLow[1] = 500.0 * (aadF[0][0] - aadF[1][1]);
            adHigh[1] = 500.0 * (aadF[1][0] - aadF[0][1]);
            adLow[2] = 200.0 * (aadF[0][1] - aadF[1][2]);
            adHigh[2] = 200.0 * (aadF[1][1] - aadF[0][2]);
        }
        else if (m_iDeltaMethod == DELTA_OKLAB)
        {
            double adLMSLow[3], adLMSHigh[3];
            vApply(m_aadOklabInverse, oLow.m_ad, adLMSLow);
            vApply(m_aadOklabInverse, oHigh.m_ad, adLMSHigh);
            for (int k = 0; k < 3; k++)
            {
                adLow[k] = adHigh[k] = 0.0;
                for (int j = 0; j < 3; j++)
                {
                    const double dW = g_aadOklabFromLMS[k][j];
                    adLow[k] += dW * (dW >= 0.0 ? adLMSLow[j] : adLMSHigh[j]);
                    adHigh[k] += dW * (dW >= 0.0 ? adLMSHigh[j] : adLMSLow[j]);
                }
            }
        }
        else // XYZ, which grows with every channel
            for (int k = 0; k < 3; k++)
            {
                adLow[k] = oLow.m_ad[k];
                adHigh[k] = oHigh.m_ad[k];
            }
        for (int k = 0; k < 3; k++)
        {
            adLow[k] -= 1e-7 * (1.0 + std::fabs(adLow[k]));
            adHigh[k] += 1e-7 * (1.0 + std::fabs(adHigh[k]));
        }
        for (int r = 0; r < 8; r++)
        {
            // The farthest reach is taken of the two candidates nearest to the box, which is where the
            // smallest lies but for odd boxes (any candidate's would do, only less well).
            Pair aNear[16];
            const Pair aLow[3] = {{adLow[0], adLow[0]}, {adLow[1], adLow[1]}, {adLow[2], adLow[2]}};
            const Pair aHigh[3] = {{adHigh[0], adHigh[0]}, {adHigh[1], adHigh[1]}, {adHigh[2], adHigh[2]}};
            const Pair oZero = {0.0, 0.0};
            for (int j = 0; j < 16; j++)
            {
                Pair aGap[3];
                for (int k = 0; k < 3; k++)
                {
                    const Pair c = m_aaaCandidates[r][k][j];
                    const Pair oBelow = aLow[k] - c, oAbove = c - aHigh[k];
                    const Pair oOut = oBelow > oAbove ? oBelow : oAbove;
                    aGap[k] = oOut > oZero ? oOut : oZero;
                }
                aNear[j] = aGap[0] * aGap[0] + aGap[1] * aGap[1] + aGap[2] * aGap[2];
            }
            const double *adNear = (const double *)aNear;
            int aiNearest[2] = {0, 1};
            if (adNear[1] < adNear[0])
                std::swap(aiNearest[0], aiNearest[1]);
            for (int i = 2; i < 32; i++)
                if (adNear[i] < adNear[aiNearest[1]])
                {
                    aiNearest[1] = i;
                    if (adNear[i] < adNear[aiNearest[0]])
                        std::swap(aiNearest[0], aiNearest[1]);
                }
            double dReach = HUGE_VAL;
            for (int i : aiNearest)
            {
                double dFar = 0.0;
                for (int k = 0; k < 3; k++)
                {
                    const double c = m_aaaCandidates[r][k][i >> 1][i & 1];
                    const double dSpan = std::max(c - adLow[k], adHigh[k] - c);
                    dFar += dSpan * dSpan;
                }
                dReach = std::min(dReach, dFar);
            }
            uint32_t ui = 0;
            for (int i = 0; i < 32; i++)
                if (adNear[i] * (1.0 - 1e-9) <= dReach * (1.0 + 1e-9))
                    ui |= (uint32_t)1 << i;
            m_aauiLists[iAt][r].store(ui, std::memory_order_relaxed);
        }
    }

    static void vApply(const double aad[3][3], const double *pdIn, double *pdOut)
    {
        for (int k = 0; k < 3; k++)
            pdOut[k] = aad[k][0] * pdIn[0] + aad[k][1] * pdIn[1] + aad[k][2] * pdIn[2];
    }
    static void vInvert(const double aad[3][3], double aadOut[3][3])
    {
        const double dDet = aad[0][0] * (aad[1][1] * aad[2][2] - aad[1][2] * aad[2][1]) -
                            aad[0][1] * (aad[1][0] * aad[2][2] - aad[1][2] * aad[2][0]) +
                            aad[0][2] * (aad[1][0] * aad[2][1] - aad[1][1] * aad[2][0]);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
            {
                // Cofactor of element (j, i), by the cyclic indices.
                const int j1 = (j + 1) % 3, j2 = (j + 2) % 3, i1 = (i + 1) % 3, i2 = (i + 2) % 3;
                aadOut[i][j] = (aad[j1][i1] * aad[j2][i2] - aad[j1][i2] * aad[j2][i1]) / dDet;
            }
    }

    typedef Screen8Space::Pair Pair;

    int m_iDeltaMethod;
    Pair m_aaaCandidates[8][3][16]; // by row, coordinate, candidate pair
    double m_aadOklabInverse[3][3];
    std::atomic<uint32_t> m_auiReady[32768];
    std::atomic<uint32_t> m_aauiLists[32768][8];
};

// The row lists of the measures that have them (XYZ, LAB, Oklab), else null.
Screen8RowLists *pScreen8RowLists(int iDeltaMethod)
{
    switch (iDeltaMethod)
    {
    case DELTA_XYZ:
    {
        static Screen8RowLists s_oXYZ(oScreen8Space(DELTA_XYZ), DELTA_XYZ);
        return &s_oXYZ;
    }
    case DELTA_LAB:
    {
        static Screen8RowLists s_oLab(oScreen8Space(DELTA_LAB), DELTA_LAB);
        return &s_oLab;
    }
    case DELTA_OKLAB:
    {
        static Screen8RowLists s_oOklab(oScreen8Space(DELTA_OKLAB), DELTA_OKLAB);
        return &s_oOklab;
    }
    default:
        return nullptr;
    }
}

// Never above dDistanceSquared3(c, p) for a point c inside the box: each gap is a difference that
// rounds no farther from zero than c - p does, and squaring and summing in the same order keep that.
inline double dBoxBound(const double *pdLow, const double *pdHigh, const double *pdP)
{
    static const double s_adOrigin[3] = {0.0, 0.0, 0.0};
    double adGap[3];
    for (int k = 0; k < 3; k++)
        adGap[k] = pdP[k] < pdLow[k] ? pdLow[k] - pdP[k] : (pdP[k] > pdHigh[k] ? pdHigh[k] - pdP[k] : 0.0);
    return dDistanceSquared3(adGap, s_adOrigin);
}

// True when a candidate whose ordering coordinate lies dGap or more beyond the pixel's measures at
// least dBest: that coordinate's term of its delta alone is that large, as computed.
inline bool bBeyond(double dGap, double dBest) { return dGap > 0.0 && dGap * dGap >= dBest; }

// The same search for the distance measures, on coordinates computed once. Whatever cannot hold a
// candidate strictly nearer than the best so far is skipped: rows whose box is too far, later rows and
// greens that lie above the pixel on the ordering coordinate by more than the best allows, greens
// below it, and greens that are too far from the best itself for any of their blues to be nearer to
// the pixel (twice the best distance, by the triangle inequality, with a margin for rounding). The
// best therefore changes exactly where the literal scan changes it, and the window follows alike.
// With XYZ, LAB and Oklab a row is first settled from its few candidates in the row lists, the scan
// above being what is left for the rows the lists cannot settle.
class Screen8DistanceSearch
{
public:
    Screen8DistanceSearch(const Screen8Space &rSpace, const unsigned char *pucPixel, int iDeltaMethod)
        : m_rSpace(rSpace)
    {
        Screen8RowLists *pLists = pScreen8RowLists(iDeltaMethod);
        m_puiCandidates = nullptr;
        if (pLists != nullptr)
        {
            pLists->vGet(pucPixel, m_auiLists);
            m_puiCandidates = m_auiLists;
        }
        DeltaCoordinates oPixel;
        vGetDeltaCoordinates(pucPixel, iDeltaMethod, 255.0, &oPixel);
        for (int k = 0; k < 3; k++)
        {
            m_adP[k] = oPixel.m_ad[k];
            m_aP[k] = Screen8Space::Pair{m_adP[k], m_adP[k]};
        }
        m_dAxis = m_adP[rSpace.m_iAxis];
    }

    void vRun(int &riR, int &riG, int &riB)
    {
        const int r0 = iMax(0, riR - 4), iFirstG = iMax(0, riG - 4);
        // The first candidate always becomes the best, whatever it measures.
        double ad[4];
        Screen8Space::vCellDeltas(m_rSpace.m_aaCells[r0][iFirstG], m_aP, ad);
        m_dBest = ad[0];
        m_iBestR = r0;
        m_iBestG = iFirstG;
        m_iBestB = 0;
        if (m_puiCandidates == nullptr || !bScanRowByList(r0, 4 * iFirstG + 1, true))
        {
            vTakeRecords(r0, iFirstG, ad, 1);
            vScanRow(r0, iFirstG + 1);
        }
        for (int r = r0 + 1; r <= iMin(m_iBestR + 4, 7); r++)
        {
            const int g0 = iMax(0, m_iBestG - 4);
            if (bBeyond(m_rSpace.m_aadLowFrom[r][g0] - m_dAxis, m_dBest))
                break;
            if ((m_puiCandidates == nullptr || !bScanRowByList(r, 4 * g0, false)) &&
                dBoxBound(m_rSpace.m_aaadRowLow[r][g0], m_rSpace.m_aaadRowHigh[r][g0], m_adP) < m_dBest)
            {
                vSetReach();
                vScanRow(r, g0);
            }
        }
        riR = m_iBestR;
        riG = m_iBestG;
        riB = m_iBestB;
    }

private:
    // Delta of candidate i (4 * green + blue) of row r, as vCellDeltas gives it.
    double dDelta(int r, int i) const
    {
        return dDistanceSquared3(m_rSpace.m_aadPoints[r * 32 + i], m_adP);
    }

    // Row r from candidate iFirst on (4 * green + blue; its green the window's first) by the row lists;
    // in the first row the candidate before iFirst is the first of the scan, which is the best.
    // The row's first nearest candidate is among those listed for the pixel's block; when it lies at
    // iFirst or later and the literal scan is sure to reach it, it is the best after the row if it is
    // nearer than the best, and nothing in the row is otherwise. The scan reaches green m when m is
    // within the window's end as the row starts and no candidate of the greens five or more before m
    // is nearer than the best (none can end the window before m). False when that is not sure: the
    // row is then to be scanned literally, the best not having changed.
    bool bScanRowByList(int r, int iFirst, bool bFirstRow)
    {
        double dMin = HUGE_VAL;
        int iAt = -1;
        for (uint32_t ui = m_puiCandidates[r]; ui != 0; ui &= ui - 1)
        {
            const int i = __builtin_ctz(ui);
            const double d = dDelta(r, i);
            if (d < dMin)
            {
                dMin = d;
                iAt = i;
            }
        }
        if (iAt < iFirst)
            return bFirstRow && iAt == iFirst - 1; // the first candidate itself: none is nearer
        if (!(dMin < m_dBest))
            return true;
        const int iAtG = iAt >> 2;
        if (iAtG > iMin(m_iBestG + 4, 7))
            return false;
        for (int i = iFirst; i < 4 * (iAtG - 4); i++)
            if (dDelta(r, i) < m_dBest)
                return false;
        m_dBest = dMin;
        m_iBestR = r;
        m_iBestG = iAtG;
        m_iBestB = iAt & 3;
        return true;
    }

    void vSetReach()
    {
        m_pdNear = m_rSpace.m_aadNear[m_iBestR * 32 + m_iBestG * 4 + m_iBestB];
        m_dReach = 2.0 * std::sqrt(m_dBest) * (1.0 + 1e-9);
    }

    void vScanRow(int r, int g)
    {
        for (; g <= iMin(m_iBestG + 4, 7); g++)
        {
            if (bBeyond(m_rSpace.m_aadRowLowFrom[r][g] - m_dAxis, m_dBest))
                break;
            if (bBeyond(m_dAxis - m_rSpace.m_aadCellHigh[r][g], m_dBest) || m_pdNear[r * 8 + g] >= m_dReach)
                continue;
            double ad[4];
            Screen8Space::vCellDeltas(m_rSpace.m_aaCells[r][g], m_aP, ad);
            if (std::min(std::min(ad[0], ad[1]), std::min(ad[2], ad[3])) < m_dBest)
                vTakeRecords(r, g, ad, 0);
        }
    }

    // The blues from iFrom on in scan order, each replacing the best when strictly nearer.
    void vTakeRecords(int r, int g, const double *pdDeltas, int iFrom)
    {
        for (int b = iFrom; b <= 3; b++)
            if (pdDeltas[b] < m_dBest)
            {
                m_dBest = pdDeltas[b];
                m_iBestR = r;
                m_iBestG = g;
                m_iBestB = b;
            }
        vSetReach();
    }

    const Screen8Space &m_rSpace;
    uint32_t m_auiLists[8];
    const uint32_t *m_puiCandidates; // row lists of the pixel's block, or null
    double m_adP[3];
    Screen8Space::Pair m_aP[3];
    double m_dAxis;
    double m_dBest = DBL_MAX, m_dReach = DBL_MAX;
    const double *m_pdNear = nullptr;
    int m_iBestR = 0, m_iBestG = 0, m_iBestB = 0;
};

void vRefineScreen8Distance(const unsigned char *pucPixel, int iDeltaMethod, int &riR, int &riG, int &riB)
{
    Screen8DistanceSearch oSearch(oScreen8Space(iDeltaMethod), pucPixel, iDeltaMethod);
    oSearch.vRun(riR, riG, riB);
}

} // namespace

PaletteNearest::PaletteNearest(const Palette &rPalette, int iDeltaMethod, double dBrightnessWeight)
    : m_iDeltaMethod(iDeltaMethod), m_dBrightnessWeight(dBrightnessWeight), m_rTables(oCiede2000BoundTables())
{
    m_iCount = rPalette.m_iColorCount < 0 ? 0 : (rPalette.m_iColorCount > 16 ? 16 : rPalette.m_iColorCount);
    for (int e = 0; e < m_iCount; e++)
    {
        vGetDeltaCoordinates(rPalette.pucGetColor(e), iDeltaMethod, 255.0, &m_aEntries[e]);
        if (iDeltaMethod == DELTA_CIEDE2000)
            vGetCiede2000Colour(m_aEntries[e], &m_aColours[e]);
    }
    // Entries beyond the count are measured by the CIEDE2000 search's first loop, infinitely far.
    for (int e = 0; e < 16; e++)
        for (int c = 0; c < 3; c++)
            m_aadLab[c][e] = e < m_iCount ? m_aEntries[e].m_ad[c] : HUGE_VAL;
}

int PaletteNearest::iFind(const unsigned char *pucPixel)
{
    DeltaCoordinates oPixel;
    vGetDeltaCoordinates(pucPixel, m_iDeltaMethod, 255.0, &oPixel);
    if (m_iDeltaMethod == DELTA_CIEDE2000)
        return iFindCiede2000(oPixel);
    int iBest = 0;
    double dBest = HUGE_VAL;
    for (int e = 0; e < m_iCount; e++)
    {
        const double d = dDeltaOfCoordinates(oPixel, m_aEntries[e], m_iDeltaMethod, m_dBrightnessWeight);
        if (d < dBest)
        {
            dBest = d;
            iBest = e;
        }
    }
    return iBest;
}

// The deltas of valid colours are finite, so some entry is always below infinity. The search starts
// from the entry nearest by plain L*a*b* distance, which is mostly the nearest by CIEDE2000 too (the
// entry the previous pixel took seldom is: with error diffusion neighbours alternate between entries),
// so that lightness alone rules out most of the others. Any first entry finds the same one, as each
// comparison keeps the lower index among equal deltas. The distances and lightness bounds of all
// entries come first, in one loop over the entries' columns that the compiler runs two at a time; an
// entry that the first entry's upper bound rules out by lightness stays ruled out whatever entry is
// best later: the best changes only to a smaller delta, or to an equal one of a lower index.
int PaletteNearest::iFindCiede2000(const DeltaCoordinates &rPixel)
{
    if (m_iCount == 0)
        return 0;
    // Lanes of two entries: e and e + 1. Each lane runs the very operations of dDistanceSquared3 and
    // dCiede2000LightnessBound, so they give the same doubles.
    typedef double Two __attribute__((vector_size(2 * sizeof(double))));
    typedef long long TwoIndices __attribute__((vector_size(2 * sizeof(long long))));
    double adLightness[16];
    const Two oL = {rPixel.m_ad[0], rPixel.m_ad[0]}, oA = {rPixel.m_ad[1], rPixel.m_ad[1]};
    const Two oB = {rPixel.m_ad[2], rPixel.m_ad[2]}, oZero = {0.0, 0.0};
    Two oNearest = {HUGE_VAL, HUGE_VAL};
    TwoIndices oNearestIndex = {0, 1};
    for (int e = 0; e < 16; e += 2)
    {
        Two oEntryL, oEntryA, oEntryB;
        std::memcpy(&oEntryL, &m_aadLab[0][e], sizeof oEntryL);
        std::memcpy(&oEntryA, &m_aadLab[1][e], sizeof oEntryA);
        std::memcpy(&oEntryB, &m_aadLab[2][e], sizeof oEntryB);
        const Two oGap = oL - oEntryL;
        const Two oDistance = tSumOfSquares(oGap, oA - oEntryA, oB - oEntryB);
        const Two oAbsolute = oGap < oZero ? -oGap : oGap;
        const Two oLightness = oAbsolute > oZero ? 0.3258 * oAbsolute * oAbsolute - 2e-6 : oZero;
        std::memcpy(&adLightness[e], &oLightness, sizeof oLightness);
        // Per lane the first of equal distances stays.
        const TwoIndices oNearer = oDistance < oNearest;
        oNearest = oNearer ? oDistance : oNearest;
        oNearestIndex = oNearer ? TwoIndices{e, e + 1} : oNearestIndex;
    }
    const bool bOdd = oNearest[1] < oNearest[0] || (oNearest[1] == oNearest[0] && oNearestIndex[1] < oNearestIndex[0]);
    int iBest = (int)(bOdd ? oNearestIndex[1] : oNearestIndex[0]);
    Ciede2000Colour oPixel;
    vGetCiede2000Colour(rPixel, &oPixel);
    Ciede2000Pair aPairs[2];
    Ciede2000Pair *pBest = &aPairs[0], *pTrial = &aPairs[1];
    pBest->vStart(oPixel, m_aColours[iBest], m_rTables);
    // A later index must be strictly nearer, an earlier one at least as near.
    const double dFirstLimit = pBest->dHigh();
    unsigned uOpen = 0;
    for (int e = 0; e < m_iCount; e++)
    {
        const bool bOut = adLightness[e] > dFirstLimit || (adLightness[e] >= dFirstLimit && e > iBest);
        uOpen |= (unsigned)!bOut << e;
    }
    uOpen &= ~(1u << iBest);
    for (; uOpen != 0; uOpen &= uOpen - 1)
    {
        const int e = __builtin_ctz(uOpen);
        const double dLimit = pBest->dHigh();
        if (adLightness[e] > dLimit || (adLightness[e] >= dLimit && e > iBest))
            continue;
        const double dBound = m_rTables.dBound(oPixel, m_aColours[e]);
        if (dBound > dLimit || (dBound >= dLimit && e > iBest))
            continue;
        pTrial->vStart(oPixel, m_aColours[e], m_rTables);
        if (e > iBest ? pTrial->bBelow(*pBest) : !pBest->bBelow(*pTrial))
        {
            std::swap(pBest, pTrial);
            iBest = e;
        }
    }
    return iBest;
}

namespace
{

inline int iScreen8Byte(int iR, int iG, int iB) { return iG << 5 | iR << 2 | iB; }

// Whether the Screen 8 byte of a pixel comes from a search, rather than from the quantisation alone.
inline bool bScreen8Searches(int iDeltaMethod) { return iDeltaMethod != DELTA_RGB && iDeltaMethod != DELTA_TUK9918; }

std::atomic<bool> g_bScreen8Tables(true); // vUseScreen8Tables

// pucTable: the measure's built-in table (pucScreen8Table), which holds the search's byte of nearly every
// colour, or null; pKept: the measure's kept bytes (pScreen8KeptBytes), or null.
int iChooseScreen8Byte(const unsigned char *pucPixel, int iDeltaMethod, const unsigned char *pucTable,
                       Screen8KeptBytes *pKept)
{
    if (!bScreen8Searches(iDeltaMethod))
        return iScreen8Byte(iQuantizeScreen8Level(pucPixel[0]), iQuantizeScreen8Level(pucPixel[1]),
                            iQuantizeScreen8Blue(pucPixel[2]));
    const int iTable = pucTable != nullptr ? iScreen8TableByte(pucTable, pucPixel) : -1;
    if (iTable >= 0)
        return iTable;
    int iByte = pKept != nullptr ? pKept->iKnown(pucPixel) : -1;
    if (iByte >= 0)
        return iByte;
    iByte = iScreen8SearchByte(pucPixel, iDeltaMethod);
    if (pKept != nullptr)
        pKept->vKnow(pucPixel, iByte);
    return iByte;
}

} // namespace

uint32_t uiScreen8RowCandidates(const unsigned char *pucPixel, int iRed, int iDeltaMethod)
{
    Screen8RowLists *pLists = pScreen8RowLists(iDeltaMethod);
    if (pLists == nullptr)
        return 0;
    uint32_t auiRows[8];
    pLists->vGet(pucPixel, auiRows);
    return auiRows[iRed & 7];
}

void vUseScreen8Tables(bool bUse)
{
    g_bScreen8Tables.store(bUse, std::memory_order_relaxed);
}

int iScreen8SearchByte(const unsigned char *pucPixel, int iDeltaMethod)
{
    int iR = iQuantizeScreen8Level(pucPixel[0]), iG = iQuantizeScreen8Level(pucPixel[1]);
    int iB = iQuantizeScreen8Blue(pucPixel[2]);
    if (iDeltaMethod == DELTA_CIEDE2000)
    {
        Screen8Ciede2000Search oSearch(pucPixel);
        oSearch.vRun(iR, iG, iB);
    }
    else
        vRefineScreen8Distance(pucPixel, iDeltaMethod, iR, iG, iB);
    return iScreen8Byte(iR, iG, iB);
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

namespace
{

// The palette bitmap's choice of a pixel: the index of the nearest entry, remembered per colour.
class PaletteChooser
{
public:
    PaletteChooser(const Palette *pPalette, int iDeltaMethod, double dBrightnessWeight)
        : m_pPalette(pPalette), m_oSearch(*pPalette, iDeltaMethod, dBrightnessWeight)
    {
    }

    // The value for the stream; pucShown receives the colour shown (R, G, B, A).
    int iChoose(const unsigned char *pucPixel, unsigned char *pucShown)
    {
        int iIndex = 0;
        if (pucPixel[3] != 0)
        {
            const uint32_t uiKey = uiRGBKey(pucPixel);
            uint32_t *puiSlot = m_oNearest.puiSlot(uiKey);
            if (ChoiceCache::bHolds(puiSlot, uiKey))
                iIndex = ChoiceCache::iValue(puiSlot);
            else
            {
                iIndex = m_oSearch.iFind(pucPixel);
                ChoiceCache::vStore(puiSlot, uiKey, iIndex);
            }
        }
        const unsigned char *pucEntry = m_pPalette->pucGetColor(iIndex);
        // The MSX shows palette colours opaque; the entry's fourth byte is not a colour component.
        pucShown[0] = pucEntry[0];
        pucShown[1] = pucEntry[1];
        pucShown[2] = pucEntry[2];
        pucShown[3] = 255;
        return iIndex;
    }

private:
    const Palette *m_pPalette;
    ChoiceCache m_oNearest;
    PaletteNearest m_oSearch;
};

// The Screen 8 byte of a pixel, remembered per colour for the measures that search.
class Screen8Chooser
{
public:
    explicit Screen8Chooser(int iDeltaMethod)
        : m_iDeltaMethod(iDeltaMethod),
          m_pucTable(g_bScreen8Tables.load(std::memory_order_relaxed) ? pucScreen8Table(iDeltaMethod) : nullptr),
          m_pKept(pScreen8KeptBytes(iDeltaMethod))
    {
        // The measures with kept bytes remember their choices for the process.
        const bool bRefine = bScreen8Searches(iDeltaMethod) && m_pKept == nullptr;
        m_pChoices = bRefine ? new ChoiceCache : nullptr;
    }
    ~Screen8Chooser() { delete m_pChoices; }
    Screen8Chooser(const Screen8Chooser &) = delete;
    Screen8Chooser &operator=(const Screen8Chooser &) = delete;

    int iChoose(const unsigned char *pucPixel, unsigned char *pucShown)
    {
        int iByte = 0;
        if (pucPixel[3] != 0)
        {
            if (m_pChoices == nullptr)
                iByte = iChooseScreen8Byte(pucPixel, m_iDeltaMethod, m_pucTable, m_pKept);
            else
            {
                const uint32_t uiKey = uiRGBKey(pucPixel);
                uint32_t *puiSlot = m_pChoices->puiSlot(uiKey);
                if (ChoiceCache::bHolds(puiSlot, uiKey))
                    iByte = ChoiceCache::iValue(puiSlot);
                else
                {
                    iByte = iChooseScreen8Byte(pucPixel, m_iDeltaMethod, m_pucTable, m_pKept);
                    ChoiceCache::vStore(puiSlot, uiKey, iByte);
                }
            }
        }
        std::memcpy(pucShown, g_oScreen8Colors.m_aaaauc[(iByte >> 2) & 7][iByte >> 5][iByte & 3], 4);
        return iByte;
    }

private:
    int m_iDeltaMethod;
    const unsigned char *m_pucTable;
    Screen8KeptBytes *m_pKept;
    ChoiceCache *m_pChoices;
};

template <class Chooser, class Diffuser>
inline int iConvertPixel(const Image *pSource, int x, int y, Chooser &rChooser, Diffuser &rDiffuser,
                         Image *pPreview)
{
    unsigned char aucPixel[4];
    vUnpackColor(pSource->uiGetPixel(x, y), aucPixel);
    rDiffuser.vApplyError(x, aucPixel);
    unsigned char aucShown[4];
    const int iValue = rChooser.iChoose(aucPixel, aucShown);
    rDiffuser.vDiffuse(x, aucPixel, aucShown);
    if (pPreview != nullptr)
        pPreview->vSetPixel(x, y, aucShown);
    return iValue;
}

// Pixels a row publishes its progress in: fewer stores and loads of the shared counters.
const int kPixelSpan = 16;

// What the workers of one pixel loop share. Row y takes pixel x once row y - 1 has diffused pixel x + 2:
// pixel x sends error right to x + 1, whose entry row y - 1 fills from its pixels x .. x + 2, so every
// entry then receives its errors in the one-worker order. Values are kept per row (one byte a pixel)
// and go to the streams in row order at the end.
template <class Setup>
struct PixelRows
{
    const Image *m_pSource;
    const Setup *m_pSetup;
    RowPass *m_pPass;
    Image *m_pPreview;
    uint8_t *m_pucValues; // null when nothing is written
};

template <class Setup>
void vConvertPixelRows(void *p)
{
    PixelRows<Setup> &r = *(PixelRows<Setup> *)p;
    typename Setup::ChooserType oChooser(r.m_pSetup->oMake()); // remembers this worker's choices
    ErrorRow oRow(r.m_pPass->m_rDiffuser);
    const int iWidth = r.m_pSource->m_iWidth;
    for (int y = r.m_pPass->iStartRow(oRow); y >= 0; y = r.m_pPass->iStartRow(oRow))
    {
        uint8_t *pucValues = r.m_pucValues != nullptr ? r.m_pucValues + (size_t)y * (size_t)iWidth : nullptr;
        for (int x0 = 0; x0 < iWidth; x0 += kPixelSpan)
        {
            const int x1 = iWidth - x0 < kPixelSpan ? iWidth : x0 + kPixelSpan;
            // Without diffusion the rows follow no other row.
            if (oRow.m_bEnabled)
                r.m_pPass->vWaitAbove(y, x1 + 2);
            for (int x = x0; x < x1; x++)
            {
                const int iValue = iConvertPixel(r.m_pSource, x, y, oChooser, oRow, r.m_pPreview);
                if (pucValues != nullptr)
                    pucValues[x] = (uint8_t)iValue;
            }
            r.m_pPass->vPublish(y, x1);
        }
    }
    r.m_pPass->vAddSums(oRow);
}

// Runs the pixel loop on iWorkers workers; the values then go to the streams, iBits each, in row order.
template <class Setup>
void vConvertOnWorkers(Image *pSource, const Setup &rSetup, ErrorDiffuser &rDiffuser, LineOutputs &rOutputs,
                       int iBits, Image *pPreview, int iWorkers)
{
    const int iWidth = pSource->m_iWidth;
    const int iHeight = pSource->m_iHeight;
    RowPass oPass(rDiffuser, iHeight, iWidth, iWorkers);
    bool bOutput = false;
    for (int y = 0; y < iHeight && y < 2; y++)
        bOutput = bOutput || rOutputs.pForLine(y) != nullptr;
    PixelRows<Setup> oRows;
    oRows.m_pSource = pSource;
    oRows.m_pSetup = &rSetup;
    oRows.m_pPass = &oPass;
    oRows.m_pPreview = pPreview;
    oRows.m_pucValues = bOutput && iBits > 0 ? new uint8_t[(size_t)iWidth * (size_t)iHeight] : nullptr;
    oPass.vRun(vConvertPixelRows<Setup>, &oRows);
    if (oRows.m_pucValues != nullptr)
        for (int y = 0; y < iHeight; y++)
        {
            BitPacker *pOutput = rOutputs.pForLine(y);
            if (pOutput != nullptr)
                for (int x = 0; x < iWidth; x++)
                    pOutput->vPut(oRows.m_pucValues[(size_t)y * (size_t)iWidth + x], iBits);
        }
    delete[] oRows.m_pucValues;
}

struct PaletteSetup
{
    typedef PaletteChooser ChooserType;
    const Palette *m_pPalette;
    int m_iDeltaMethod;
    double m_dBrightnessWeight;
    PaletteChooser oMake() const { return PaletteChooser(m_pPalette, m_iDeltaMethod, m_dBrightnessWeight); }
};

struct Screen8Setup
{
    typedef Screen8Chooser ChooserType;
    int m_iDeltaMethod;
    Screen8Chooser oMake() const { return Screen8Chooser(m_iDeltaMethod); }
};

} // namespace

ConversionStats oConvertToPaletteBitmap(Image *pSource, Palette *pPalette, ByteBuffer *pFirst,
                                        ByteBuffer *pSecond, int iCompressionMode, double dDiffusionFactor,
                                        double dBrightnessWeight, Image *pPreview, int iDeltaMethod)
{
    // Enough bits for every index, so that a count that is not a power of two loses no colour.
    const int iBits = iGetPaletteIndexBits(pPalette->m_iColorCount);
    ErrorDiffuser oDiffuser(pSource->m_iWidth, pSource->m_iHeight, pSource->m_dPixelAspectRatio, dDiffusionFactor);
    LineOutputs oOutputs(pFirst, pSecond, iCompressionMode);
    const int iWorkers = iConversionWorkers(pSource->m_iHeight, (int64_t)pSource->m_iWidth * pSource->m_iHeight);
    if (iWorkers > 1)
    {
        const PaletteSetup oSetup{pPalette, iDeltaMethod, dBrightnessWeight};
        vConvertOnWorkers(pSource, oSetup, oDiffuser, oOutputs, iBits, pPreview, iWorkers);
        return oDiffuser.oGetStats();
    }
    PaletteChooser oChooser(pPalette, iDeltaMethod, dBrightnessWeight);
    for (int y = 0; y < pSource->m_iHeight; y++)
    {
        BitPacker *pOutput = oOutputs.pForLine(y);
        for (int x = 0; x < pSource->m_iWidth; x++)
        {
            const int iIndex = iConvertPixel(pSource, x, y, oChooser, oDiffuser, pPreview);
            if (pOutput != nullptr && iBits > 0)
                pOutput->vPut((uint32_t)iIndex, iBits);
        }
        oDiffuser.vNextLine();
    }
    return oDiffuser.oGetStats();
}

ConversionStats oConvertToScreen8(Image *pSource, ByteBuffer *pFirst, ByteBuffer *pSecond, int iCompressionMode,
                                  Image *pPreview, double dDiffusionFactor, int iDeltaMethod)
{
    ErrorDiffuser oDiffuser(pSource->m_iWidth, pSource->m_iHeight, pSource->m_dPixelAspectRatio, dDiffusionFactor);
    LineOutputs oOutputs(pFirst, pSecond, iCompressionMode);
    // Without a search a pixel is a quantisation and a table lookup: no worker would earn its start.
    const int iWorkers = iConversionWorkers(
        pSource->m_iHeight, bScreen8Searches(iDeltaMethod) ? (int64_t)pSource->m_iWidth * pSource->m_iHeight : 0);
    if (iWorkers > 1)
    {
        const Screen8Setup oSetup{iDeltaMethod};
        vConvertOnWorkers(pSource, oSetup, oDiffuser, oOutputs, 8, pPreview, iWorkers);
        return oDiffuser.oGetStats();
    }
    Screen8Chooser oChooser(iDeltaMethod);
    for (int y = 0; y < pSource->m_iHeight; y++)
    {
        BitPacker *pOutput = oOutputs.pForLine(y);
        for (int x = 0; x < pSource->m_iWidth; x++)
        {
            const int iByte = iConvertPixel(pSource, x, y, oChooser, oDiffuser, pPreview);
            // G3, R3, B2 in one go: the same bits as three writes of 3, 3 and 2 bits.
            if (pOutput != nullptr)
                pOutput->vPut((uint32_t)iByte, 8);
        }
        oDiffuser.vNextLine();
    }
    return oDiffuser.oGetStats();
}
