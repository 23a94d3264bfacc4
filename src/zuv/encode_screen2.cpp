#include "zuv/encode_screen2.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zuv/bitstream.h"
#include "zuv/ciede2000bound.h"
#include "zuv/colordelta.h"
#include "zuv/diffusion.h"
#include "zuv/encode_bitmap.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/report.h"
#include "zuv/wavefront.h"

namespace
{

const int kScreen2Width = 256;
const int kScreen2Height = 192;
const int kScreen2TableSize = 6144;
const int kScreen3Width = 64;
const int kScreen3Height = 48;
const int kScreen3TableSize = 1536;
const int kBlockWidth = 8;
const int kEntryCount = 16;

// The MSX shows palette colours opaque; the entry's fourth byte is not a colour component.
inline void vShownColor(const unsigned char *pucEntry, unsigned char *pucShown)
{
    pucShown[0] = pucEntry[0];
    pucShown[1] = pucEntry[1];
    pucShown[2] = pucEntry[2];
    pucShown[3] = 255;
}

// Deltas between a pixel colour and the 16 palette entries, remembered per colour. The pair search
// meets the same few colours over and over (neighbouring blocks, rows), and the delta of a colour pair
// never changes within a call, so a remembered value is exactly what dColorDelta would return again.
// A colour's coordinates (vGetDeltaCoordinates) are worked out once, the entries' once per call, and a
// delta is dDeltaOfCoordinates of the two, raised to the exponent as dColorDelta raises it: the same
// doubles. Every measure but CIEDE2000 costs a few multiplications then, so a new colour gets all 16.
class EntryDeltaCache
{
public:
    EntryDeltaCache(const unsigned char *const *ppucEntries, int iDeltaMethod, double dExponent,
                    double dBrightnessWeight)
        : m_iDeltaMethod(iDeltaMethod), m_dExponent(dExponent), m_dBrightnessWeight(dBrightnessWeight)
    {
        m_pSlots = (Slot *)malloc(sizeof(Slot) << kSlotBits);
        if (m_pSlots == nullptr)
        {
            // The pair search has no way to go on without its slots.
            vReportError("/src/zuv/encode_screen2", "EntryDeltaCache", __LINE__, "Out of memory (%d colour slots).",
                         1 << kSlotBits);
            abort();
        }
        for (int i = 0; i < (1 << kSlotBits); i++)
            m_pSlots[i].m_uiKey = kEmpty;
        m_bFormula = iDeltaMethod == DELTA_CIEDE2000;
        m_bBounds = m_bFormula && dExponent == 1.0;
        if (m_bBounds)
            m_pBounds = &oCiede2000BoundTables();
        for (int e = 0; e < kEntryCount; e++)
        {
            vGetDeltaCoordinates(ppucEntries[e], iDeltaMethod, 255.0, &m_aEntries[e]);
            m_adEntryHues[e] = dCIEDE2000Hue(m_aEntries[e].m_ad[2], m_aEntries[e].m_ad[1]);
        }
        m_bAllAtOnce = iDeltaMethod == DELTA_RGB && dExponent == 1.0;
        for (int e = 0; e < kEntryCount; e++)
        {
            m_aadScaledEntries[0][e] = ppucEntries[e][0] * kScale;
            m_aadScaledEntries[1][e] = ppucEntries[e][1] * kScale;
            m_aadScaledEntries[2][e] = ppucEntries[e][2] * kScale;
        }
    }
    ~EntryDeltaCache() { free(m_pSlots); }
    EntryDeltaCache(const EntryDeltaCache &) = delete;
    EntryDeltaCache &operator=(const EntryDeltaCache &) = delete;

    // Whether vBounds gives bounds; otherwise it must not be called.
    bool bHasBounds() const { return m_bBounds; }

    // RGB at exponent 1: all 16 deltas cost less to work out (vGetAll) than to look up.
    bool bAllAtOnce() const { return m_bAllAtOnce; }

    // The 16 deltas of the RGB measure at exponent 1 as dColorDelta gives them: the same terms added in
    // the same order, only the entries' scaled components are worked out once.
    void vGetAll(const unsigned char *pucPixel, double *pdDeltas) const
    {
        assert(m_bAllAtOnce);
        // Two entries at a time: each lane does the scalar arithmetic, so every bit is the same.
        typedef double Pair __attribute__((vector_size(16)));
        const double r = pucPixel[0] * kScale, g = pucPixel[1] * kScale, b = pucPixel[2] * kScale;
        const Pair r2 = {r, r}, g2 = {g, g}, b2 = {b, b};
        for (int e = 0; e < kEntryCount; e += 2)
        {
            Pair eR, eG, eB;
            memcpy(&eR, &m_aadScaledEntries[0][e], sizeof(Pair));
            memcpy(&eG, &m_aadScaledEntries[1][e], sizeof(Pair));
            memcpy(&eB, &m_aadScaledEntries[2][e], sizeof(Pair));
            const Pair dR = r2 - eR, dG = g2 - eG, dB = b2 - eB;
            const Pair d = dR * dR + dG * dG + dB * dB;
            memcpy(pdDeltas + e, &d, sizeof(Pair));
        }
    }

    // All 16 deltas known at once (a measure other than CIEDE2000 at exponent 1): copies them.
    bool bGetKnown(const unsigned char *pucPixel, double *pdDeltas)
    {
        if (m_bFormula || m_dExponent != 1.0)
            return false;
        memcpy(pdDeltas, pLookup(pucPixel)->m_adDelta, sizeof(double) * kEntryCount);
        return true;
    }

    double dGet(const unsigned char *pucPixel, int iEntry)
    {
        Slot *pSlot = pLookup(pucPixel);
        const uint32_t uiBit = 1u << iEntry;
        if ((pSlot->m_uiValid & uiBit) == 0)
        {
            // Without the formula the slot holds the delta at exponent 1 until it is raised.
            double d = m_bFormula ? dOfPoint(pSlot->m_oPoint, iEntry) : pSlot->m_adDelta[iEntry];
            if (m_dExponent != 1.0)
                d = std::pow(d, m_dExponent);
            pSlot->m_adDelta[iEntry] = d;
            pSlot->m_uiValid |= uiBit;
        }
        return pSlot->m_adDelta[iEntry];
    }

    // The delta when known (rdLow = rdHigh = the delta), else bounds of it.
    void vBounds(const unsigned char *pucPixel, int iEntry, double &rdLow, double &rdHigh)
    {
        Slot *pSlot = pLookup(pucPixel);
        const uint32_t uiBit = 1u << iEntry;
        if ((pSlot->m_uiValid & uiBit) != 0)
        {
            rdLow = rdHigh = pSlot->m_adDelta[iEntry];
            return;
        }
        if ((pSlot->m_uiBounded & uiBit) == 0)
        {
            vBoundsOfPoint(pSlot->m_oPoint, iEntry, pSlot->m_adDelta[iEntry], pSlot->m_adUpper[iEntry]);
            pSlot->m_uiBounded |= uiBit;
        }
        rdLow = pSlot->m_adDelta[iEntry];
        rdHigh = pSlot->m_adUpper[iEntry];
    }

    // A colour's coordinates and hue, for dOfPoint and vBoundsOfPoint. The close bounds read the hues of
    // a pair only when one of its b* lies below 0, so the hue is worked out when such a pair first comes;
    // until then it is 0, a hue the close bounds cannot turn within 0 .. 360, which only loosens them.
    struct Point
    {
        DeltaCoordinates m_oCoordinates;
        double m_dHue;
        bool m_bHue; // m_dHue is the hue
    };

    void vGetPoint(const unsigned char *pucPixel, Point *pPoint) const
    {
        vGetDeltaCoordinates(pucPixel, m_iDeltaMethod, 255.0, &pPoint->m_oCoordinates);
        pPoint->m_dHue = 0.0;
        pPoint->m_bHue = false;
    }

    // The CIEDE2000 delta of the colour to the entry at exponent 1, as dGet gives it at that exponent.
    double dOfPoint(const Point &rPoint, int iEntry) const
    {
        assert(m_bFormula);
        return dCIEDE2000OfCoordinates(rPoint.m_oCoordinates, m_aEntries[iEntry]);
    }

    // Starts the pair bounds of the colour's delta to the entry (the colour first, as dOfPoint measures).
    void vStartPair(const Point &rPoint, int iEntry, Ciede2000Pair &rPair) const
    {
        assert(m_bBounds);
        rPair.vStart(&rPoint.m_oCoordinates, &m_aEntries[iEntry], kAnyRotationSine);
    }

    // The quick bound of the colour's delta to the entry at exponent 1 (a lower bound, cheaper than the
    // close bounds).
    double dQuickOfPoint(const Point &rPoint, int iEntry) const
    {
        assert(m_bBounds);
        return m_pBounds->dQuickBound(rPoint.m_oCoordinates, m_aEntries[iEntry]);
    }

    // In line: the trial tree's out-of-line close bounds are this and little more.
    __attribute__((always_inline)) void vBoundsOfPoint(Point &rPoint, int iEntry, double &rdLow, double &rdHigh) const
    {
        assert(m_bBounds);
        if (!rPoint.m_bHue && !(rPoint.m_oCoordinates.m_ad[2] >= 0.0 && m_aEntries[iEntry].m_ad[2] >= 0.0))
        {
            rPoint.m_dHue = dCIEDE2000Hue(rPoint.m_oCoordinates.m_ad[2], rPoint.m_oCoordinates.m_ad[1]);
            rPoint.m_bHue = true;
        }
        m_pBounds->vCloseBounds(rPoint.m_oCoordinates, rPoint.m_dHue, m_aEntries[iEntry], m_adEntryHues[iEntry],
                                rdLow, rdHigh);
    }

    // Whether the pixel's delta to entry i is above its delta to entry j, told by the bounds where they can.
    bool bFarther(const unsigned char *pucPixel, int i, int j)
    {
        if (m_bBounds)
        {
            double li, hi, lj, hj;
            vBounds(pucPixel, i, li, hi);
            vBounds(pucPixel, j, lj, hj);
            if (li > hj)
                return true;
            if (hi <= lj)
                return false;
        }
        return dGet(pucPixel, i) > dGet(pucPixel, j);
    }

private:
    struct Slot
    {
        uint32_t m_uiKey;     // R | G << 8 | B << 16, or kEmpty
        uint32_t m_uiValid;   // bit e set: m_adDelta[e] is the delta
        uint32_t m_uiBounded; // bit e set: m_adDelta[e] and m_adUpper[e] bound the delta (until it is known)
        double m_adDelta[kEntryCount];
        double m_adUpper[kEntryCount];
        Point m_oPoint;
    };

    Slot *pLookup(const unsigned char *pucPixel)
    {
        const uint32_t uiKey = (uint32_t)pucPixel[0] | (uint32_t)pucPixel[1] << 8 | (uint32_t)pucPixel[2] << 16;
        Slot *pSlot = &m_pSlots[(uiKey * 0x9E3779B1u) >> (32 - kSlotBits)];
        if (pSlot->m_uiKey != uiKey)
            vFill(pSlot, uiKey, pucPixel);
        return pSlot;
    }

    void vFill(Slot *pSlot, uint32_t uiKey, const unsigned char *pucPixel)
    {
        pSlot->m_uiKey = uiKey;
        pSlot->m_uiValid = 0;
        pSlot->m_uiBounded = 0;
        vGetPoint(pucPixel, &pSlot->m_oPoint);
        if (m_bFormula)
            return;
        const DeltaCoordinates &rPixel = pSlot->m_oPoint.m_oCoordinates;
        for (int e = 0; e < kEntryCount; e++)
            pSlot->m_adDelta[e] = dDeltaOfCoordinates(rPixel, m_aEntries[e], m_iDeltaMethod, m_dBrightnessWeight);
        if (m_dExponent == 1.0)
            pSlot->m_uiValid = (1u << kEntryCount) - 1;
    }

    static const int kSlotBits = 12;
    // sin(2 theta) for any mean hue: theta is at most 30 degrees.
    static constexpr double kAnyRotationSine = 0.8660255;
    static const uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr double kScale = 1.0 / 255.0; // as dColorDelta scales 8-bit components
    Slot *m_pSlots;
    int m_iDeltaMethod;
    double m_dExponent;
    double m_dBrightnessWeight;
    bool m_bFormula; // CIEDE2000: each delta is worked out when it is needed
    bool m_bBounds;
    bool m_bAllAtOnce;
    const Ciede2000BoundTables *m_pBounds = nullptr;
    DeltaCoordinates m_aEntries[kEntryCount];
    double m_adEntryHues[kEntryCount];
    double m_aadScaledEntries[3][kEntryCount];
};

void vWriteBytes(ByteBuffer *pOutput, int iCompressionMode, const unsigned char *const *ppucParts,
                 const int *piSizes, int iPartCount)
{
    BitStreamEncoder oEncoder(iCompressionMode, 0, false);
    oEncoder.vStart(pOutput, 8);
    for (int p = 0; p < iPartCount; p++)
        for (int i = 0; i < piSizes[p]; i++)
            oEncoder.vPutBits(ppucParts[p][i], 8);
    oEncoder.vFinish();
}

inline int iScreen2TablePosition(int iX0, int iY)
{
    return (iY / 64) * 2048 + ((iY / 8) % 8) * 256 + (iX0 / 8) * 8 + (iY % 8);
}

// The trials of one block share their beginnings: pixel k's colour (after the carried error) depends
// only on the colour of pixel k - 1 and the entry it takes, since within a trial nothing but pixel k - 1
// adds to the error that pixel k reads (its right-hand share). The colours met are kept in a tree of
// taken entries with their deltas, so a trial only walks the tree, and a new node's colour is the
// block's carried error plus the parent's right-hand share, added and rounded by the ditherer itself:
// the trials leave the ditherer as they found it, without saving and restoring it. Two paths that bring
// pixel k to the same colour go on alike from there (the same deltas, the same colours after), so they
// share one node with bounds (where a node's deltas are dear): the tree is a graph of the colours met
// per pixel then. The ditherer is the pass's (one worker) or a row's (ErrorRow, several workers).
template <class Diffuser>
class TrialTree
{
    struct Node;

public:
    // A trial that went through all 8 pixels: its path and bounds of its sum (both the sum once known).
    struct Trial
    {
        Node *m_apPath[kBlockWidth];
        int m_aiTaken[kBlockWidth];
        double m_dLow, m_dHigh;
    };

    bool bHasBounds() const { return m_bBounds; }

    TrialTree(Diffuser &rDiffuser, EntryDeltaCache &rCache, const unsigned char *const *ppucEntries)
        : m_rDiffuser(rDiffuser), m_rCache(rCache), m_ppucEntries(ppucEntries), m_bBounds(rCache.bHasBounds())
    {
    }

    // New block: the ditherer holds the state before the block's first pixel.
    void vStartBlock(const unsigned char (*paucBlock)[4], int iX0)
    {
        m_paucBlock = paucBlock;
        m_iX0 = iX0;
        m_iNodeCount = 0;
        if (++m_uiBlock == 0)
        {
            memset(m_auiLookupStamp, 0, sizeof(m_auiLookupStamp));
            m_uiBlock = 1;
        }
        unsigned char aucPixel[4];
        memcpy(aucPixel, paucBlock[0], 4);
        m_rDiffuser.vApplyError(iX0, aucPixel);
        iNewNode(aucPixel);
    }

    // The first pixel's delta to the entry (every trial of the block starts there), or with bounds a lower
    // bound of it: its close bound (or a narrower one), or the delta once known. Every trial passes the
    // first pixel and the pairs are tried in the order of these bounds, so the close bounds of all 16
    // entries pay there (the quick ones ordered the pairs worse and let more of them be tried).
    double dFirst(int iEntry)
    {
        if (!m_bBounds)
            return dExact(m_aNodes[0], iEntry);
        double dLow, dHigh;
        vBounds(m_aNodes[0], iEntry, dLow, dHigh);
        return dLow;
    }

    // Summed delta of the pair (i, j) on the block; stops early once the sum exceeds dBound, since the
    // deltas are never negative and such a pair cannot win any more. Where bounds are known, a pixel's
    // entry is told by them and its lower bound stands in for its delta: a sum of lower bounds never lies
    // above the sum of the deltas added in the same order, so a trial stopped by it is lost. With bounds, a
    // trial that gets through leaves its path in rTrial with the sum of the lower bounds (returned too) and
    // that of the upper bounds, the sum itself where every delta is known; dExactSum works the sum out.
    __attribute__((noinline)) double dTry(int i, int j, double dBound, Trial &rTrial)
    {
        const uint32_t uiPair = 1u << i | 1u << j;
        double dSum = 0.0;
        bool bExact = true;
        Node *apPath[kBlockWidth];
        int aiTaken[kBlockWidth];
        Node *p = &m_aNodes[0];
        for (int k = 0;; k++)
        {
            int iTaken;
            double dTaken;
            if ((p->m_uiExact & uiPair) == uiPair)
            {
                const double di = p->m_adDelta[i], dj = p->m_adDelta[j];
                iTaken = dj <= di ? j : i;
                dTaken = dj <= di ? dj : di;
            }
            else
            {
                iTaken = iTake(*p, i, j, dSum, dBound, dTaken);
                bExact = bExact && ((p->m_uiExact >> iTaken) & 1) != 0;
            }
            dSum += dTaken;
            apPath[k] = p;
            aiTaken[k] = iTaken;
            if (dSum > dBound)
                return dSum;
            if (k + 1 == kBlockWidth)
            {
                assert(bExact || m_bBounds);
                if (!m_bBounds)
                    return dSum;
                memcpy(rTrial.m_apPath, apPath, sizeof(apPath));
                memcpy(rTrial.m_aiTaken, aiTaken, sizeof(aiTaken));
                rTrial.m_dLow = dSum;
                rTrial.m_dHigh = bExact ? dSum : dHighSum(rTrial);
                return dSum;
            }
            int iChild = p->m_asChild[iTaken];
            if (iChild < 0)
            {
                iChild = iNewChild(k, *p, iTaken);
                p->m_asChild[iTaken] = (short)iChild;
            }
            p = &m_aNodes[iChild];
        }
    }

    // The trial's sum, its deltas added in the trial's order, which becomes both of its bounds. Stops
    // (leaving the bounds as they were) and returns a lower bound of the sum once that lies above dStop:
    // the deltas worked out so far and the lower bounds of the others, added in the same order.
    double dExactSum(Trial &rTrial, double dStop)
    {
        if (rTrial.m_dLow == rTrial.m_dHigh)
            return rTrial.m_dLow;
        double dSum = 0.0;
        for (int k = 0; k < kBlockWidth; k++)
        {
            dSum += dExact(*rTrial.m_apPath[k], rTrial.m_aiTaken[k]);
            double dLeast = dSum;
            for (int m = k + 1; m < kBlockWidth; m++)
                dLeast += rTrial.m_apPath[m]->m_adDelta[rTrial.m_aiTaken[m]];
            if (dLeast > dStop)
                return dLeast;
        }
        rTrial.m_dLow = rTrial.m_dHigh = dSum;
        return dSum;
    }

    // Narrows the bounds of a trial's sum with the pair bounds (to their second step, the mean hue; the
    // third costs more than it saves) of the deltas on its path that are not known yet: far cheaper than
    // the formula, and often enough to tell two sums apart.
    void vTighten(Trial &rTrial)
    {
        if (rTrial.m_dLow == rTrial.m_dHigh)
            return;
        double dLow = 0.0;
        for (int k = 0; k < kBlockWidth; k++)
        {
            Node &r = *rTrial.m_apPath[k];
            const int e = rTrial.m_aiTaken[k];
            if (((r.m_uiExact | r.m_uiRefined) >> e & 1) == 0)
            {
                Ciede2000Pair o;
                m_rCache.vStartPair(r.m_oPoint, e, o);
                while (o.iStep() < 2)
                    o.vRefine();
                vKeepPair(r, e, o);
            }
            dLow += r.m_adDelta[e];
        }
        rTrial.m_dLow = dLow;
        rTrial.m_dHigh = dHighSum(rTrial);
    }

    // The final pass of the block (trial deltas at exponent 1): the entry pixel k shows, i unless its delta
    // is above j's. The pixel's colour is the tree's along the entries shown before it, the ditherer
    // adding the same right-hand shares, so the tree's deltas and bounds decide; a colour the trials never
    // met (after a pixel that showed another entry than its trial took) gets a node of its own.
    int iShown(int k, const unsigned char *pucPixel, int i, int j)
    {
        int n = 0;
        if (k > 0)
        {
            n = m_aNodes[m_iShownNode].m_asChild[m_iShownEntry];
            if (n < 0)
                n = iNewNode(pucPixel);
        }
        Node &r = m_aNodes[n];
        assert(memcmp(r.m_aucPixel, pucPixel, 3) == 0);
        bool bFarther;
        double li, hi, lj, hj;
        if (m_bBounds && (vBounds(r, i, li, hi), vBounds(r, j, lj, hj), li > hj || hi <= lj))
            bFarther = li > hj;
        else
            bFarther = dExact(r, i) > dExact(r, j);
        m_iShownNode = n;
        m_iShownEntry = bFarther ? j : i;
        return m_iShownEntry;
    }

private:
    // At most the root and one node per pixel 1 to 7 of each of the 120 trials, and of the final pass.
    static const int kMaxNodes = 1 + 121 * (kBlockWidth - 1);
    // With bounds a node keeps its colour's coordinates itself: few colours recur, and what the node
    // learns stays at hand for the block's other trials.
    struct Node
    {
        unsigned char m_aucPixel[4];
        uint32_t m_uiExact; // bit e set: m_adDelta[e] is the delta to entry e
        uint32_t m_uiBounded; // bit e set: m_adDelta[e] and m_adUpper[e] bound it (until the delta is known)
        uint32_t m_uiRefined; // bit e set: those bounds are the pair bounds' (second step) or narrower
        uint32_t m_uiQuick; // bit e set: m_adDelta[e] is the quick bound (until bounds or the delta come)
        short m_asChild[kEntryCount]; // node of the next pixel by the entry this pixel takes, or -1
        EntryDeltaCache::Point m_oPoint; // with bounds
        double m_adDelta[kEntryCount];
        double m_adUpper[kEntryCount];
    };

    double dExact(Node &r, int iEntry)
    {
        const uint32_t uiBit = 1u << iEntry;
        if ((r.m_uiExact & uiBit) == 0)
        {
            r.m_adDelta[iEntry] =
                m_bBounds ? m_rCache.dOfPoint(r.m_oPoint, iEntry) : m_rCache.dGet(r.m_aucPixel, iEntry);
            r.m_uiExact |= uiBit;
        }
        return r.m_adDelta[iEntry];
    }

    // The quick bound of the node's delta to the entry, worked out once per node (the trials through a
    // node ask for it again and again), or the close lower bound or the delta once known.
    double dQuick(Node &r, int iEntry)
    {
        const uint32_t uiBit = 1u << iEntry;
        if (((r.m_uiQuick | r.m_uiExact | r.m_uiBounded) & uiBit) == 0)
        {
            r.m_adDelta[iEntry] = m_rCache.dQuickOfPoint(r.m_oPoint, iEntry);
            r.m_uiQuick |= uiBit;
        }
        return r.m_adDelta[iEntry];
    }

    // The close bounds of the node's delta to the entry, or the delta itself. The trials mostly find them
    // known, so only their working out is out of line.
    void vBounds(Node &r, int iEntry, double &rdLow, double &rdHigh)
    {
        const uint32_t uiBit = 1u << iEntry;
        if (((r.m_uiExact | r.m_uiBounded) & uiBit) == 0)
            vCloseBounds(r, iEntry);
        rdLow = r.m_adDelta[iEntry];
        rdHigh = (r.m_uiExact & uiBit) != 0 ? rdLow : r.m_adUpper[iEntry];
    }

    __attribute__((noinline)) void vCloseBounds(Node &r, int iEntry)
    {
        m_rCache.vBoundsOfPoint(r.m_oPoint, iEntry, r.m_adDelta[iEntry], r.m_adUpper[iEntry]);
        r.m_uiBounded |= 1u << iEntry;
    }

    // The upper bounds of the deltas along a trial's path, added in the trial's order: never below the sum
    // of the deltas. Every node on the path has bounds (or the delta) of the entry taken.
    double dHighSum(const Trial &rTrial) const
    {
        double dSum = 0.0;
        for (int k = 0; k < kBlockWidth; k++)
        {
            const Node &r = *rTrial.m_apPath[k];
            const int e = rTrial.m_aiTaken[k];
            dSum += ((r.m_uiExact >> e) & 1) != 0 ? r.m_adDelta[e] : r.m_adUpper[e];
        }
        return dSum;
    }

    // The entry the pixel takes, j when dj <= di, and its delta or, while that is unknown, a lower bound of
    // it. With bounds, a delta is only worked out when the bounds leave the choice open; when even the
    // smaller lower bound takes the sum past dBound, that bound stands in (the trial is lost either way).
    __attribute__((always_inline)) int iTake(Node &r, int i, int j, double dSum, double dBound, double &rdTaken)
    {
        if (m_bBounds)
        {
            // The quick bounds first where the close bounds are still to come: they cost far less, often
            // lose the trial just as well, and the close bounds of the entry nearer by them often tell it
            // apart from the other's quick bound alone.
            const uint32_t uiPair = 1u << i | 1u << j, uiKnown = r.m_uiExact | r.m_uiBounded;
            if ((uiKnown & uiPair) != uiPair)
            {
                const double qi = dQuick(r, i), qj = dQuick(r, j);
                const double dLeast = qi < qj ? qi : qj;
                if (dSum + dLeast > dBound)
                {
                    rdTaken = dLeast;
                    return qj <= qi ? j : i;
                }
                double dLow, dHigh;
                if (qi <= qj)
                {
                    // di <= hi < qj <= dj
                    vBounds(r, i, dLow, dHigh);
                    if (dHigh < qj)
                    {
                        rdTaken = dLow;
                        return i;
                    }
                }
                else
                {
                    // dj <= hj <= qi <= di
                    vBounds(r, j, dLow, dHigh);
                    if (dHigh <= qi)
                    {
                        rdTaken = dLow;
                        return j;
                    }
                }
            }
            double li, hi, lj, hj;
            vBounds(r, i, li, hi);
            vBounds(r, j, lj, hj);
            const double dLeast = li < lj ? li : lj;
            if (dSum + dLeast > dBound)
            {
                rdTaken = dLeast;
                return lj <= li ? j : i;
            }
            // dj <= hj <= li <= di, or di <= hi < lj <= dj.
            if (hj <= li)
            {
                rdTaken = lj;
                return j;
            }
            if (hi < lj)
            {
                rdTaken = li;
                return i;
            }
            // The bounds overlap: the pair bounds refine the deltas step by step until they tell the
            // entries apart, and what they learn stays with the node.
            const int iTaken = iTakeByPairs(r, i, j);
            rdTaken = r.m_adDelta[iTaken];
            return iTaken;
        }
        const double di = dExact(r, i), dj = dExact(r, j);
        if (dj <= di)
        {
            rdTaken = dj;
            return j;
        }
        rdTaken = di;
        return i;
    }

    // j when dj <= di, else i, for a node with bounds of both deltas (or the deltas).
    int iTakeByPairs(Node &r, int i, int j)
    {
        const bool bExactI = ((r.m_uiExact >> i) & 1) != 0, bExactJ = ((r.m_uiExact >> j) & 1) != 0;
        bool bJ;
        if (!bExactI && !bExactJ)
        {
            Ciede2000Pair oI, oJ;
            m_rCache.vStartPair(r.m_oPoint, i, oI);
            m_rCache.vStartPair(r.m_oPoint, j, oJ);
            bJ = !oI.bBelow(oJ);
            vKeepPair(r, i, oI);
            vKeepPair(r, j, oJ);
        }
        else if (bExactI)
        {
            const double di = r.m_adDelta[i];
            Ciede2000Pair oJ;
            m_rCache.vStartPair(r.m_oPoint, j, oJ);
            while (oJ.iStep() < 4 && !(oJ.dHigh() <= di || oJ.dLow() > di))
                oJ.vRefine();
            bJ = oJ.dHigh() <= di;
            if (!bExactJ)
                vKeepPair(r, j, oJ);
        }
        else
        {
            const double dj = r.m_adDelta[j];
            Ciede2000Pair oI;
            m_rCache.vStartPair(r.m_oPoint, i, oI);
            while (oI.iStep() < 4 && !(oI.dLow() >= dj || oI.dHigh() < dj))
                oI.vRefine();
            bJ = oI.dLow() >= dj;
            vKeepPair(r, i, oI);
        }
        return bJ ? j : i;
    }

    // The node's bounds of the delta to the entry narrowed to the pair's, or its delta once the pair has it.
    void vKeepPair(Node &r, int iEntry, const Ciede2000Pair &rPair)
    {
        if (rPair.iStep() == 4)
        {
            r.m_adDelta[iEntry] = rPair.dLow();
            r.m_uiExact |= 1u << iEntry;
            return;
        }
        if (rPair.iStep() >= 2)
            r.m_uiRefined |= 1u << iEntry;
        if (rPair.dLow() > r.m_adDelta[iEntry])
            r.m_adDelta[iEntry] = rPair.dLow();
        if (rPair.dHigh() < r.m_adUpper[iEntry])
            r.m_adUpper[iEntry] = rPair.dHigh();
    }

    int iNewNode(const unsigned char *pucPixel)
    {
        assert(m_iNodeCount < kMaxNodes);
        Node &r = m_aNodes[m_iNodeCount];
        memcpy(r.m_aucPixel, pucPixel, 4);
        r.m_uiExact = 0;
        r.m_uiBounded = 0;
        r.m_uiRefined = 0;
        r.m_uiQuick = 0;
        if (m_rCache.bAllAtOnce())
        {
            m_rCache.vGetAll(pucPixel, r.m_adDelta);
            r.m_uiExact = (1u << kEntryCount) - 1;
        }
        else if (m_bBounds)
            m_rCache.vGetPoint(pucPixel, &r.m_oPoint);
        else if (m_rCache.bGetKnown(pucPixel, r.m_adDelta))
            r.m_uiExact = (1u << kEntryCount) - 1;
        memset(r.m_asChild, 0xFF, sizeof(r.m_asChild));
        return m_iNodeCount++;
    }

    // Pixel k + 1's colour after pixel k (the parent's colour) took iTaken: the right-hand share that
    // vDiffuse would add to the carried error, then vApplyError on it; the carried error is put back.
    int iNewChild(int k, const Node &rParent, int iTaken)
    {
        const int x = m_iX0 + k + 1;
        ErrorEntry &rCarried = m_rDiffuser.m_pCurrentRow[x];
        const ErrorEntry oCarried = rCarried;
        const unsigned char *pucEntry = m_ppucEntries[iTaken];
        const double dWeight = m_rDiffuser.m_dRightWeight;
        rCarried.m_dR += dWeight * (rParent.m_aucPixel[0] - pucEntry[0]);
        rCarried.m_dG += dWeight * (rParent.m_aucPixel[1] - pucEntry[1]);
        rCarried.m_dB += dWeight * (rParent.m_aucPixel[2] - pucEntry[2]);
        unsigned char aucPixel[4];
        memcpy(aucPixel, m_paucBlock[k + 1], 4);
        m_rDiffuser.vApplyError(x, aucPixel);
        rCarried = oCarried;
        if (!m_bBounds)
            return iNewNode(aucPixel); // a node costs less than looking for its twin
        const uint32_t uiKey = (uint32_t)(k + 1) << 24 | (uint32_t)aucPixel[0] | (uint32_t)aucPixel[1] << 8 |
                               (uint32_t)aucPixel[2] << 16;
        const uint32_t uiMask = (1u << kLookupBits) - 1;
        uint32_t s = (uiKey * 0x9E3779B1u) >> (32 - kLookupBits);
        for (; m_auiLookupStamp[s] == m_uiBlock; s = (s + 1) & uiMask)
            if (m_auiLookupKey[s] == uiKey)
                return m_asLookupNode[s];
        const int n = iNewNode(aucPixel);
        m_auiLookupStamp[s] = m_uiBlock;
        m_auiLookupKey[s] = uiKey;
        m_asLookupNode[s] = (short)n;
        return n;
    }

    Diffuser &m_rDiffuser;
    EntryDeltaCache &m_rCache;
    const unsigned char *const *m_ppucEntries;
    const bool m_bBounds;
    const unsigned char (*m_paucBlock)[4] = nullptr;
    int m_iX0 = 0;
    int m_iNodeCount = 0;
    int m_iShownNode = 0, m_iShownEntry = 0; // the final pass's last pixel
    Node m_aNodes[kMaxNodes];
    // The block's nodes of pixels 1 to 7 by pixel and colour (slot s in use when its stamp is m_uiBlock),
    // twice as many slots as nodes at most.
    static const int kLookupBits = 11;
    static_assert((1 << kLookupBits) >= 2 * kMaxNodes, "the lookup has room for every node");
    uint32_t m_uiBlock = 0;
    uint32_t m_auiLookupStamp[1 << kLookupBits] = {};
    uint32_t m_auiLookupKey[1 << kLookupBits];
    short m_asLookupNode[1 << kLookupBits];
};

// Without diffusion every trial sees the same 8 colours, and the diffuser has nothing to carry.
struct BlockDeltas
{
    double m_aadDelta[kBlockWidth][kEntryCount];
    uint32_t m_auiValid[kBlockWidth];

    double dGet(EntryDeltaCache &rCache, const unsigned char *pucPixel, int k, int iEntry)
    {
        const uint32_t uiBit = 1u << iEntry;
        if ((m_auiValid[k] & uiBit) == 0)
        {
            m_aadDelta[k][iEntry] = rCache.dGet(pucPixel, iEntry);
            m_auiValid[k] |= uiBit;
        }
        return m_aadDelta[k][iEntry];
    }
};

double dTryPairPlain(EntryDeltaCache &rCache, BlockDeltas &rDeltas, const unsigned char (*paucBlock)[4], int i,
                     int j, double dBound)
{
    double dSum = 0.0;
    for (int k = 0; k < kBlockWidth; k++)
    {
        const double di = rDeltas.dGet(rCache, paucBlock[k], k, i);
        const double dj = rDeltas.dGet(rCache, paucBlock[k], k, j);
        dSum += (dj <= di) ? dj : di;
        if (dSum > dBound)
            break;
    }
    return dSum;
}

struct PairTable
{
    unsigned char m_aucI[120];
    unsigned char m_aucJ[120];
    PairTable()
    {
        int n = 0;
        for (int i = 0; i < kEntryCount; i++)
            for (int j = i + 1; j < kEntryCount; j++, n++)
            {
                m_aucI[n] = (unsigned char)i;
                m_aucJ[n] = (unsigned char)j;
            }
    }
};
const PairTable g_oPairs;

// A trial with bounds that got through all 8 pixels (rTrial, the pair iPair): whether it beats the best
// so far (rBest with the bounds rdBest and rdBestLow of its sum, the pair riCode, none while !rbFound), which
// it then becomes. Out of line: it serves few trials, and the trials' loop stays small.
template <class Tree>
__attribute__((noinline)) void vSettle(Tree &rTree, typename Tree::Trial &rTrial, int iPair,
                                       typename Tree::Trial &rBest, double &rdBest, double &rdBestLow, int &riCode,
                                       bool &rbFound)
{
    if (!(rbFound ? rTrial.m_dHigh < rdBestLow : rTrial.m_dHigh <= DBL_MAX))
    {
        // Tighter bounds may settle it without either sum going through the formula.
        rTree.vTighten(rTrial);
        if (rTrial.m_dLow > rdBest)
            return;
        if (rbFound && !(rTrial.m_dHigh < rdBestLow))
        {
            rTree.vTighten(rBest);
            rdBest = rBest.m_dHigh;
            rdBestLow = rBest.m_dLow;
            if (rTrial.m_dLow > rdBest)
                return;
        }
    }
    if (!(rbFound ? rTrial.m_dHigh < rdBestLow : rTrial.m_dHigh <= DBL_MAX))
    {
        // Neither lost nor won by the bounds: the sums decide.
        const double dSum = rTree.dExactSum(rTrial, rdBest);
        if (!(dSum <= rdBest))
            return;
        if (rbFound && !(dSum < rdBestLow))
        {
            rdBest = rdBestLow = rTree.dExactSum(rBest, DBL_MAX);
            if (!(dSum <= rdBest && (dSum < rdBest || iPair > riCode)))
                return;
        }
    }
    rBest = rTrial;
    rdBest = rTrial.m_dHigh;
    rdBestLow = rTrial.m_dLow;
    riCode = iPair;
    rbFound = true;
}

// Pair code of the best pair: the smallest sum, the latest pair (in i, then j order) among equal sums;
// a block whose sums are all infinite or NaN keeps iPreviousCode. Which pair wins does not depend on the
// order of the trials (a trial only stops early once it is above the best so far, and ties go by the
// pair code), so the previous block's pair goes first to bound the others early, and then the pairs by
// their first pixel: that pixel alone adds the smaller of the two entries' deltas, so once an entry's
// delta (or a lower bound of it) is above the best, no pair with it or an entry of a larger one can win
// any more. rbFound tells whether a pair won (else the result is iPreviousCode).
template <class Tree>
int iFindBestPair(Tree *pTree, EntryDeltaCache &rCache, const unsigned char (*paucBlock)[4], int iX0,
                  int iPreviousCode, int iAboveCode, bool &rbFound)
{
    const bool bDiffuse = pTree != nullptr;
    if (bDiffuse)
        pTree->vStartBlock(paucBlock, iX0);
    BlockDeltas oDeltas;
    memset(oDeltas.m_auiValid, 0, sizeof(oDeltas.m_auiValid));

    // With bounds the best sum is known by bounds until a trial needs more: dBest is its upper bound and
    // dBestLow its lower bound (both the sum once it is worked out). A trial whose lower bound lies above
    // dBest cannot win, one whose upper bound lies below dBestLow wins without either sum being known.
    double dBest = DBL_MAX, dBestLow = DBL_MAX;
    bool bFound = false;
    int iCode = iPreviousCode;
    const bool bBounds = bDiffuse && pTree->bHasBounds();
    typename Tree::Trial oTrial, oBest;
    uint16_t auTried[kEntryCount] = {}; // bit j of [i]: the pair (i, j) is done
    auto vTry = [&](int i, int j) {
        if ((auTried[i] >> j) & 1)
            return;
        auTried[i] = (uint16_t)(auTried[i] | 1u << j);
        const int iPair = i * 16 + j;
        const double dSum =
            bDiffuse ? pTree->dTry(i, j, dBest, oTrial) : dTryPairPlain(rCache, oDeltas, paucBlock, i, j, dBest);
        if (bBounds)
        {
            if (!(dSum > dBest))
                vSettle(*pTree, oTrial, iPair, oBest, dBest, dBestLow, iCode, bFound);
            return;
        }
        if (dSum <= dBest && (!bFound || dSum < dBest || iPair > iCode))
        {
            dBest = dSum;
            iCode = iPair;
            bFound = true;
        }
    };
    for (int iHint : {iPreviousCode, iAboveCode})
        if ((iHint >> 4) < (iHint & 15))
            vTry(iHint >> 4, iHint & 15);

    // The first pixel's deltas.
    double adFirst[kEntryCount];
    int aiOrder[kEntryCount];
    bool bOrdered = true;
    for (int e = 0; e < kEntryCount; e++)
    {
        adFirst[e] = bDiffuse ? pTree->dFirst(e) : oDeltas.dGet(rCache, paucBlock[0], 0, e);
        bOrdered = bOrdered && !std::isnan(adFirst[e]);
        int n = e;
        for (; n > 0 && adFirst[aiOrder[n - 1]] > adFirst[e]; n--)
            aiOrder[n] = aiOrder[n - 1];
        aiOrder[n] = e;
    }
    if (!bOrdered)
    {
        // A NaN delta takes no part in the smaller of two, so the first deltas order nothing.
        for (int n = 0; n < 120; n++)
            vTry(g_oPairs.m_aucI[n], g_oPairs.m_aucJ[n]);
        rbFound = bFound;
        return iCode;
    }
    for (int a = 0; a < kEntryCount && !(adFirst[aiOrder[a]] > dBest); a++)
        for (int b = a + 1; b < kEntryCount && !(adFirst[aiOrder[a]] > dBest); b++)
        {
            const int i = aiOrder[a] < aiOrder[b] ? aiOrder[a] : aiOrder[b];
            vTry(i, aiOrder[a] ^ aiOrder[b] ^ i);
        }
    rbFound = bFound;
    return iCode;
}

// What the blocks of a conversion read and write.
struct Screen2Frame
{
    const Image *m_pSource;
    Image *m_pPreview;
    const unsigned char *const *m_ppucEntries;
    unsigned char *m_pucPatterns;
    unsigned char *m_pucColors;
};

inline void vReadBlock(const Image *pSource, int x0, int y, unsigned char (*paucBlock)[4])
{
    for (int k = 0; k < kBlockWidth; k++)
        vUnpackColor(pSource->uiGetPixel(x0 + k, y), paucBlock[k]);
}

// The delta memories and the trial tree of one worker. Each worker keeps its own: they change as they
// serve, though no choice they lead to depends on what they served before (a delta is the same double
// whenever it is worked out, and bounds decide only what the deltas would).
template <class Diffuser>
struct BlockSearch
{
    EntryDeltaCache m_oTrialCache;
    EntryDeltaCache *m_pPlainCache;
    TrialTree<Diffuser> *m_pTree;
    bool m_bTreeShows;

    BlockSearch(const unsigned char *const *ppucEntries, int iDeltaMethod, double dExponent, double dBrightnessWeight,
                Diffuser &rDiffuser)
        : m_oTrialCache(ppucEntries, iDeltaMethod, dExponent, dBrightnessWeight)
    {
        // The final pass compares at exponent 1; with the default exponent the trial deltas are those.
        m_pPlainCache = dExponent == 1.0 ? &m_oTrialCache
                                         : new EntryDeltaCache(ppucEntries, iDeltaMethod, 1.0, dBrightnessWeight);
        m_pTree = rDiffuser.m_bEnabled ? new TrialTree<Diffuser>(rDiffuser, m_oTrialCache, ppucEntries) : nullptr;
        m_bTreeShows = m_pTree != nullptr && m_pPlainCache == &m_oTrialCache;
    }
    ~BlockSearch()
    {
        delete m_pTree;
        if (m_pPlainCache != &m_oTrialCache)
            delete m_pPlainCache;
    }
    BlockSearch(const BlockSearch &) = delete;
    BlockSearch &operator=(const BlockSearch &) = delete;
};

// The final pass of the block at (x0, y) with the pair iCode: the table bytes, the preview, and the
// error of the pixels shown.
template <class Diffuser>
inline void vShowBlock(const Screen2Frame &rFrame, BlockSearch<Diffuser> &rSearch, Diffuser &rDiffuser,
                       const unsigned char (*paucBlock)[4], int x0, int y, int iCode)
{
    const int i = iCode >> 4, j = iCode & 15;
    const int iPosition = iScreen2TablePosition(x0, y);
    rFrame.m_pucColors[iPosition] = (unsigned char)iCode;
    unsigned char ucPattern = 0;
    for (int k = 0; k < kBlockWidth; k++)
    {
        const int x = x0 + k;
        ucPattern = (unsigned char)(ucPattern << 1);
        unsigned char aucPixel[4];
        memcpy(aucPixel, paucBlock[k], 4);
        rDiffuser.vApplyError(x, aucPixel);
        const int iShown = rSearch.m_bTreeShows ? rSearch.m_pTree->iShown(k, aucPixel, i, j)
                                                : (rSearch.m_pPlainCache->bFarther(aucPixel, i, j) ? j : i);
        if (iShown == i)
            ucPattern |= 1;
        rDiffuser.vDiffuse(x, aucPixel, rFrame.m_ppucEntries[iShown]);
        if (rFrame.m_pPreview != nullptr)
        {
            unsigned char aucShown[4];
            vShownColor(rFrame.m_ppucEntries[iShown], aucShown);
            rFrame.m_pPreview->vSetPixel(x, y, aucShown);
        }
    }
    rFrame.m_pucPatterns[iPosition] = ucPattern;
}

// What the workers of one conversion share. Row y handles block b (pixels x .. x + 7, x = 8 b) once row
// y - 1 has finished block b + 1. The block reads the row's carried errors x .. x + 7, its trials add to
// x + 1 .. x + 7 for a while and put them back, and its final pass adds to x + 1 .. x + 8 of the row and
// x - 1 .. x + 8 of the next. Row y - 1 adds to entry e last from its pixel e + 1: to x + 7 from x + 8,
// to x + 8 from x + 9, both in block b + 1. So by then every entry the block touches is final, and the
// block's shares follow the row above's as with one worker; the row above's later pixels add to x + 15
// and beyond, which the block never touches. Without diffusion nothing is carried, and the rows follow
// one block behind for the pair above, the search's first guess. A row's first block tries the pair
// above first instead of the last one of the row above (the order of the trials never changes the
// winner), and waits for the row above to end only when no pair wins it. The tables' bytes and the
// preview's pixels are each row's own.
struct BlockRows
{
    Screen2Frame m_oFrame;
    RowPass *m_pPass;
    int m_iDeltaMethod;
    double m_dExponent;
    double m_dBrightnessWeight;
    int m_iBlocks;
};

void vConvertBlockRows(void *p)
{
    BlockRows &r = *(BlockRows *)p;
    ErrorRow oRow(r.m_pPass->m_rDiffuser);
    BlockSearch<ErrorRow> oSearch(r.m_oFrame.m_ppucEntries, r.m_iDeltaMethod, r.m_dExponent, r.m_dBrightnessWeight,
                                  oRow);
    const int n = r.m_iBlocks;
    for (int y = r.m_pPass->iStartRow(oRow); y >= 0; y = r.m_pPass->iStartRow(oRow))
    {
        int iCode = 0;
        for (int b = 0; b < n; b++)
        {
            r.m_pPass->vWaitAbove(y, oRow.m_bEnabled ? b + 2 : b + 1);
            const int x0 = b * kBlockWidth;
            const int iAbove = y > 0 ? r.m_oFrame.m_pucColors[iScreen2TablePosition(x0, y - 1)] : 0;
            unsigned char aaucBlock[kBlockWidth][4];
            vReadBlock(r.m_oFrame.m_pSource, x0, y, aaucBlock);
            bool bFound;
            iCode = iFindBestPair(oSearch.m_pTree, oSearch.m_oTrialCache, aaucBlock, x0, b > 0 ? iCode : iAbove,
                                  iAbove, bFound);
            if (!bFound && b == 0 && y > 0)
            {
                // A block that no pair wins keeps the previous block's pair: the last one of the row above.
                r.m_pPass->vWaitAbove(y, n);
                iCode = r.m_oFrame.m_pucColors[iScreen2TablePosition((n - 1) * kBlockWidth, y - 1)];
            }
            vShowBlock(r.m_oFrame, oSearch, oRow, aaucBlock, x0, y, iCode);
            r.m_pPass->vPublish(y, b + 1);
        }
    }
    r.m_pPass->vAddSums(oRow);
}

} // namespace

ConversionStats oConvertToScreen2(Image *pSource, Palette *pPalette, ByteBuffer *pOutput, int iCompressionMode,
                                  Image *pPreview, double dDiffusionFactor, double dExponent,
                                  double dBrightnessWeight, bool bWriteNameTable, int iDeltaMethod)
{
    // The tables below are laid out for exactly this size; the driver fits the picture first.
    // RAW output cuts the picture to whole blocks within the screen; the tables never grow past it.
    assert(pSource->m_iWidth <= kScreen2Width && pSource->m_iHeight <= kScreen2Height && pSource->m_iWidth % 8 == 0);

    unsigned char aucPatterns[kScreen2TableSize];
    unsigned char aucColors[kScreen2TableSize];
    memset(aucPatterns, 0, sizeof(aucPatterns));
    memset(aucColors, 0, sizeof(aucColors));

    const unsigned char *apucEntries[kEntryCount];
    for (int e = 0; e < kEntryCount; e++)
        apucEntries[e] = pPalette->pucGetColor(e);

    ErrorDiffuser oDiffuser(pSource->m_iWidth, pSource->m_iHeight, pSource->m_dPixelAspectRatio, dDiffusionFactor);
    const Screen2Frame oFrame{pSource, pPreview, apucEntries, aucPatterns, aucColors};

    // The bounds keep a picture of the wrong size (outside the contract) inside the tables.
    const int iHeight = pSource->m_iHeight < kScreen2Height ? pSource->m_iHeight : kScreen2Height;
    const int iWidth = pSource->m_iWidth < kScreen2Width ? pSource->m_iWidth : kScreen2Width;
    const int iBlocks = iWidth / kBlockWidth;
    const int iWorkers = iConversionWorkers(iHeight, (int64_t)iBlocks * kBlockWidth * iHeight);
    if (iWorkers > 1)
    {
        RowPass oPass(oDiffuser, iHeight, iBlocks, iWorkers);
        BlockRows oRows;
        oRows.m_oFrame = oFrame;
        oRows.m_pPass = &oPass;
        oRows.m_iDeltaMethod = iDeltaMethod;
        oRows.m_dExponent = dExponent;
        oRows.m_dBrightnessWeight = dBrightnessWeight;
        oRows.m_iBlocks = iBlocks;
        oPass.vRun(vConvertBlockRows, &oRows);
    }
    else
    {
        BlockSearch<ErrorDiffuser> oSearch(apucEntries, iDeltaMethod, dExponent, dBrightnessWeight, oDiffuser);
        int iCode = 0;
        unsigned char aucAboveCodes[kScreen2Width / kBlockWidth] = {}; // the pairs of the row above
        for (int y = 0; y < iHeight; y++)
        {
            for (int x0 = 0; x0 + kBlockWidth <= iWidth; x0 += kBlockWidth)
            {
                unsigned char aaucBlock[kBlockWidth][4];
                vReadBlock(pSource, x0, y, aaucBlock);
                bool bFound;
                iCode = iFindBestPair(oSearch.m_pTree, oSearch.m_oTrialCache, aaucBlock, x0, iCode,
                                      aucAboveCodes[x0 / kBlockWidth], bFound);
                aucAboveCodes[x0 / kBlockWidth] = (unsigned char)iCode;
                vShowBlock(oFrame, oSearch, oDiffuser, aaucBlock, x0, y, iCode);
            }
            oDiffuser.vNextLine();
        }
    }

    if (pOutput != nullptr)
    {
        // Names 0-255 for each third, then zeros up to the colour table at 0x2000.
        unsigned char aucNames[2048];
        for (int i = 0; i < 768; i++)
            aucNames[i] = (unsigned char)i;
        memset(aucNames + 768, 0, sizeof(aucNames) - 768);
        const unsigned char *apucParts[3];
        int aiSizes[3], iParts = 0;
        apucParts[iParts] = aucPatterns;
        aiSizes[iParts++] = kScreen2TableSize;
        if (bWriteNameTable)
        {
            apucParts[iParts] = aucNames;
            aiSizes[iParts++] = (int)sizeof(aucNames);
        }
        apucParts[iParts] = aucColors;
        aiSizes[iParts++] = kScreen2TableSize;
        vWriteBytes(pOutput, iCompressionMode, apucParts, aiSizes, iParts);
    }
    return oDiffuser.oGetStats();
}

ConversionStats oConvertToScreen3(Image *pSource, Palette *pPalette, ByteBuffer *pOutput, int iCompressionMode,
                                  Image *pPreview, double dDiffusionFactor, double dBrightnessWeight,
                                  int iDeltaMethod)
{
    // The pattern table below is laid out for exactly this size; the driver fits the picture first.
    assert(pSource->m_iWidth <= kScreen3Width && pSource->m_iHeight <= kScreen3Height);

    unsigned char aucTable[kScreen3TableSize];
    memset(aucTable, 0, sizeof(aucTable));
    ErrorDiffuser oDiffuser(pSource->m_iWidth, pSource->m_iHeight, pSource->m_dPixelAspectRatio, dDiffusionFactor);
    PaletteNearest oNearest(*pPalette, iDeltaMethod, dBrightnessWeight);
    const int iHeight = pSource->m_iHeight < kScreen3Height ? pSource->m_iHeight : kScreen3Height;
    const int iWidth = pSource->m_iWidth < kScreen3Width ? pSource->m_iWidth : kScreen3Width;
    for (int y = 0; y < iHeight; y++)
    {
        for (int x0 = 0; x0 + 2 <= iWidth; x0 += 2)
        {
            unsigned char &rucByte = aucTable[(y / 8) * 256 + (y % 8) + (x0 / 2) * 8];
            rucByte = 0;
            for (int x = x0; x < x0 + 2; x++)
            {
                unsigned char aucPixel[4];
                vUnpackColor(pSource->uiGetPixel(x, y), aucPixel);
                oDiffuser.vApplyError(x, aucPixel);
                const int d = oNearest.iFind(aucPixel);
                const unsigned char *pucEntry = pPalette->pucGetColor(d);
                oDiffuser.vDiffuse(x, aucPixel, pucEntry);
                if (pPreview != nullptr)
                {
                    unsigned char aucShown[4];
                    vShownColor(pucEntry, aucShown);
                    pPreview->vSetPixel(x, y, aucShown);
                }
                rucByte = (unsigned char)(rucByte * 16 + d);
            }
        }
        oDiffuser.vNextLine();
    }
    if (pOutput != nullptr)
    {
        const unsigned char *apucParts[1] = {aucTable};
        const int aiSizes[1] = {kScreen3TableSize};
        vWriteBytes(pOutput, iCompressionMode, apucParts, aiSizes, 1);
    }
    return oDiffuser.oGetStats();
}
