// Palette generation from a picture of many colours against a reference written out plainly from the
// rules of the generation: the 9-bit histogram, the greedy removal of the cheapest candidate (with
// every neighbour and cost worked out afresh at each step), the merged weights, the heaviest-first
// order, hill climbing and one exhaustive pass, then the 8-bit values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zuv/colordelta.h"
#include "zuv/image.h"
#include "zuv/palette.h"

namespace
{

struct Levels
{
    unsigned char m_auc[4];
};

Levels oCellLevels(int iCell)
{
    return Levels{{(unsigned char)(iCell / 64), (unsigned char)(iCell / 8 % 8), (unsigned char)(iCell % 8), 0}};
}

// Rounds an 8-bit value to the nearest of eight levels. Example: 128 gives (896 + 127) / 255 = 4,
// 0 gives 0, and 255 gives 7.
int iLevel(int c)
{
    return (c * 7 + 127) / 255;
}

struct Measure
{
    int m_iMethod;
    double m_dExponent;
    double m_dWeight;
    // The exponent is a parameter, not m_dExponent, so that dTotalError can pick the nearest entry
    // at exponent 1.0 and still score it at the measure's own exponent.
    double dDelta(const unsigned char *a, const unsigned char *b, double dExponent) const
    {
        return dColorDelta(a, b, m_iMethod, dExponent, 7.0, m_dWeight);
    }
};

class ReferenceGeneration
{
public:
    // Builds the reference palette from a 512-cell histogram of the picture. The steps must run in
    // this order: reduction needs the delta table, entry creation needs the merged weights, and
    // hill climbing and the exhaustive pass need the entries.
    ReferenceGeneration(const Image &rImage, int iTarget, const Measure &rMeasure) : m(rMeasure)
    {
        // Nothing here but symmetric measures, so the order of the two colours of a delta is free.
        for (int y = 0; y < rImage.m_iHeight; y++)
            for (int x = 0; x < rImage.m_iWidth; x++)
            {
                const uint32_t ui = rImage.uiGetPixel(x, y);
                // The pixel's low byte becomes the first level. Example: a low byte of 128 gives
                // level 4, so it adds 4 * 64 to the cell index.
                m_adWeight[iLevel(ui & 255) * 64 + iLevel(ui >> 8 & 255) * 8 + iLevel(ui >> 16 & 255)] += 1.0;
            }
        // vReduce later overwrites the weights with merged ones, but dTotalError must weigh each
        // colour by its own pixel count, so the counts are kept here.
        std::memcpy(m_adOriginal, m_adWeight, sizeof(m_adWeight));
        for (int i = 0; i < 512; i++)
            m_abUsed[i] = m_adWeight[i] != 0.0;
        // Only columns of candidates that occur are filled. Removal only shrinks that set, so the
        // table never needs filling again, and the zero columns are never read.
        for (int a = 0; a < 512; a++)
            for (int b = 0; b < 512; b++)
                if (m_abUsed[b])
                    m_adDelta[a * 512 + b] = m.dDelta(oCellLevels(a).m_auc, oCellLevels(b).m_auc, m.m_dExponent);
        vReduce(iTarget);
        vCreateEntries();
        vHillClimbing();
        vExhaustive();
        // Turns levels back into 8-bit values with (l * 255 + 3) / 7. Example: level 4 gives 1023
        // / 7 = 146, and level 7 gives 255.
        for (int e = 0; e < m_iCount; e++)
            for (int c = 0; c < 3; c++)
                m_aEntries[e].m_auc[c] = (unsigned char)((m_aEntries[e].m_auc[c] * 255 + 3) / 7);
    }

    int m_iCount = 0;
    Levels m_aEntries[16] = {};

private:
    const Measure m;
    double m_adWeight[512] = {};
    double m_adOriginal[512] = {};
    bool m_abUsed[512] = {};
    std::vector<double> m_adDelta = std::vector<double>(512 * 512); // [cell * 512 + candidate], at the exponent
    // Filled for every cell, including removed and empty ones. That way a removed cell's pixels
    // keep following whichever candidate is now nearest.
    int m_aiNearest[512] = {};
    double dDelta(int iCell, int iCandidate) const { return m_adDelta[iCell * 512 + iCandidate]; }
    int m_aiSecond[512] = {};

    // Nearest and second-nearest candidate of every cell: the last of the smallest deltas in cell order,
    // then the last of the smallest among the others.
    void vNeighbours()
    {
        // The <= comparisons let later cells win ties. The reference must keep this, because its
        // nearest and second choices decide which candidate goes first.
        for (int q = 0; q < 512; q++)
        {
            int n = -1, s = -1;
            for (int p = 0; p < 512; p++)
                if (m_abUsed[p] && (n < 0 || dDelta(q, p) <= dDelta(q, n)))
                    n = p;
            for (int p = 0; p < 512; p++)
                if (m_abUsed[p] && p != n && (s < 0 || dDelta(q, p) <= dDelta(q, s)))
                    s = p;
            m_aiNearest[q] = n;
            m_aiSecond[q] = s;
        }
    }

    // What moving every colour that p stands for to its second-nearest candidate would add.
    double dCost(int p) const
    {
        // Uses the unmerged counts. Cells already removed keep their weight and add to the cost of
        // whatever candidate is now nearest to them.
        double d = 0.0;
        for (int q = 0; q < 512; q++)
            if (m_aiNearest[q] == p)
                d += m_adWeight[q] * std::fabs(dDelta(q, p) - dDelta(q, m_aiSecond[q]));
        return d;
    }

    void vReduce(int iTarget)
    {
        // If the picture already has no more colours than the target, the loop never runs and
        // nothing is removed.
        int n = (int)std::count(m_abUsed, m_abUsed + 512, true);
        vNeighbours();
        while (n > iTarget)
        {
            int iCheapest = -1;
            double dCheapest = 0.0;
            for (int p = 0; p < 512; p++)
                if (m_abUsed[p])
                {
                    const double d = dCost(p);
                    // The strict < keeps the lowest-indexed of equally cheap candidates. This is
                    // the opposite tie rule from vNeighbours.
                    if (iCheapest < 0 || d < dCheapest)
                    {
                        iCheapest = p;
                        dCheapest = d;
                    }
                }
            m_abUsed[iCheapest] = false;
            // Every neighbour is worked out again after each removal, not only those that pointed
            // at the removed candidate.
            vNeighbours();
            n--;
        }
        // Each remaining colour carries the weight of the colours it now stands for.
        double adMerged[512];
        std::memcpy(adMerged, m_adWeight, sizeof(adMerged));
        // Each cell that has pixels but was removed gives its weight to its nearest candidate.
        // That candidate is still in use, because the neighbours were recomputed after the last
        // removal.
        for (int q = 0; q < 512; q++)
            if (!m_abUsed[q] && m_adWeight[q] != 0.0)
            {
                adMerged[m_aiNearest[q]] += m_adWeight[q];
                adMerged[q] = 0.0;
            }
        std::memcpy(m_adWeight, adMerged, sizeof(adMerged));
    }

    void vCreateEntries()
    {
        std::vector<int> oCells;
        for (int p = 0; p < 512; p++)
            if (m_abUsed[p])
                oCells.push_back(p);
        // Heaviest first. The stable sort keeps equal weights in cell order, lower index first.
        std::stable_sort(oCells.begin(), oCells.end(), [this](int a, int b) { return m_adWeight[a] > m_adWeight[b]; });
        m_iCount = (int)oCells.size();
        // All 16 slots are filled. Slots past the count repeat the last entry, and the test
        // compares them too.
        for (int e = 0; e < 16; e++)
            m_aEntries[e] = oCellLevels(oCells[e < m_iCount ? e : m_iCount - 1]);
    }

    // Weighted error of the picture's colours, each shown by its nearest entry.
    double dTotalError() const
    {
        // The nearest entry is chosen at exponent 1.0, and the first one wins a tie. Only that
        // entry's delta is then raised to the measure's exponent and weighted by the original
        // count.
        double d = 0.0;
        for (int q = 0; q < 512; q++)
        {
            if (m_adOriginal[q] == 0.0)
                continue;
            const Levels c = oCellLevels(q);
            int iBest = 0;
            double dBest = DBL_MAX;
            for (int e = 0; e < m_iCount; e++)
            {
                const double dE = m.dDelta(c.m_auc, m_aEntries[e].m_auc, 1.0);
                if (dE < dBest)
                {
                    dBest = dE;
                    iBest = e;
                }
            }
            d += m_adOriginal[q] * m.dDelta(c.m_auc, m_aEntries[iBest].m_auc, m.m_dExponent);
        }
        return d;
    }

    // Sets one channel of one entry to v, scores the palette, then puts the old level back, so the
    // entries are unchanged afterwards.
    double dErrorWith(int e, int c, int v)
    {
        const unsigned char uc = m_aEntries[e].m_auc[c];
        m_aEntries[e].m_auc[c] = (unsigned char)v;
        const double d = dTotalError();
        m_aEntries[e].m_auc[c] = uc;
        return d;
    }

    // Repeats passes until a whole pass changes nothing. Each channel steps one level up or down
    // if either step strictly lowers the error. An equal up and down error steps down. DBL_MAX
    // shuts out steps past 0 or 7.
    void vHillClimbing()
    {
        for (bool bChanged = true; bChanged;)
        {
            bChanged = false;
            double E = dTotalError();
            for (int e = 0; e < m_iCount; e++)
                for (int c = 0; c < 3; c++)
                {
                    const int v = m_aEntries[e].m_auc[c];
                    const double dDown = v > 0 ? dErrorWith(e, c, v - 1) : DBL_MAX;
                    const double dUp = v < 7 ? dErrorWith(e, c, v + 1) : DBL_MAX;
                    if (E > dUp || E > dDown)
                    {
                        m_aEntries[e].m_auc[c] = (unsigned char)(dUp < dDown ? v + 1 : v - 1);
                        // The later channels of the same pass are judged against the error after
                        // this step, not against the error at the start of the pass.
                        E = std::min(dUp, dDown);
                        bChanged = true;
                    }
                }
        }
    }

    // One pass only. Each channel takes the level from 0 to 7 with the lowest error, and the
    // lowest level wins a tie. Each channel sees the levels that earlier channels in this pass
    // settled on.
    void vExhaustive()
    {
        for (int e = 0; e < m_iCount; e++)
            for (int c = 0; c < 3; c++)
            {
                int iBest = 0;
                double dBest = 0.0;
                for (int v = 0; v < 8; v++)
                {
                    const double d = dErrorWith(e, c, v);
                    if (v == 0 || d < dBest)
                    {
                        dBest = d;
                        iBest = v;
                    }
                }
                m_aEntries[e].m_auc[c] = (unsigned char)iBest;
            }
    }
};

// About a hundred different 9-bit colours in uneven numbers, each pixel an 8-bit value inside its level.
Image *poManyColours()
{
    Image *pImage = new Image(97, 71, 3, 0, 1.0);
    // A fixed seed makes the picture the same on every run.
    unsigned int uiState = 2024;
    auto next = [&uiState]() {
        uiState = uiState * 1664525u + 1013904223u;
        // Drops the low 8 bits of the state. The caller keeps 24 of the remaining 24 bits as a
        // colour.
        return uiState >> 8;
    };
    std::vector<uint32_t> oColours;
    for (int i = 0; i < 110; i++)
        oColours.push_back(next() & 0xFFFFFF);
    for (int y = 0; y < 71; y++)
        for (int x = 0; x < 97; x++)
        {
            // Low indices far more often than high ones, with runs so that counts differ.
            const unsigned int k = (unsigned int)((next() % 110) * (next() % 110) / 110);
            const uint32_t ui = oColours[k];
            // Byte 0 of the colour goes to channel 0. This matches the reference, which reads the
            // low byte of the pixel as the first level.
            const unsigned char auc[4] = {(unsigned char)ui, (unsigned char)(ui >> 8), (unsigned char)(ui >> 16), 255};
            pImage->vSetPixel(x, y, auc);
        }
    return pImage;
}

// The eight corners of the colour cube, equally often: removal costs, weights and trial errors tie.
Image *poCubeCorners()
{
    Image *pImage = new Image(16, 10, 3, 0, 1.0);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 16; x++)
        {
            // Each row of 16 pixels meets every remainder twice, so each of the 8 corners gets 20
            // of the 160 pixels.
            const int c = (x + y) % 8;
            const unsigned char auc[4] = {(unsigned char)(c & 4 ? 255 : 0), (unsigned char)(c & 2 ? 255 : 0),
                                          (unsigned char)(c & 1 ? 255 : 0), 255};
            pImage->vSetPixel(x, y, auc);
        }
    return pImage;
}

void vExpectAsTheReference(Image *pImage, int iTarget, const Measure &m)
{
    SCOPED_TRACE("target " + std::to_string(iTarget) + ", method " + std::to_string(m.m_iMethod) + ", exponent " +
                 std::to_string(m.m_dExponent));
    // The picture has 3 channels, matching the constructor's use of only the three low bytes of
    // each pixel.
    const ReferenceGeneration oReference(*pImage, iTarget, m);
    Palette oPalette;
    oPalette.vGeneratePalette(pImage, iTarget, nullptr, m.m_iMethod, m.m_dExponent, m.m_dWeight);
    // Both counts must equal the target before the 16 slots are compared.
    ASSERT_EQ(oPalette.m_iColorCount, iTarget);
    ASSERT_EQ(oReference.m_iCount, iTarget);
    for (int e = 0; e < 16; e++)
    {
        const unsigned char *pucExpected = oReference.m_aEntries[e].m_auc;
        const unsigned char *puc = oPalette.m_aColors[e];
        EXPECT_TRUE(puc[0] == pucExpected[0] && puc[1] == pucExpected[1] && puc[2] == pucExpected[2])
            << "entry " << e << ": " << (int)puc[0] << " " << (int)puc[1] << " " << (int)puc[2] << ", expected "
            << (int)pucExpected[0] << " " << (int)pucExpected[1] << " " << (int)pucExpected[2];
    }
}

} // namespace

TEST(PaletteReference, ManyColoursReduceAsTheRulesSay)
{
    Image *pImage = poManyColours();
    int aiSeen[512] = {};
    int iDistinct = 0;
    for (int y = 0; y < 71; y++)
        for (int x = 0; x < 97; x++)
        {
            const uint32_t ui = pImage->uiGetPixel(x, y);
            // The post-increment is zero only on the first pixel of a cell, so each cell is
            // counted once.
            iDistinct += aiSeen[iLevel(ui & 255) * 64 + iLevel(ui >> 8 & 255) * 8 + iLevel(ui >> 16 & 255)]++ == 0;
        }
    // More than 80 cells leaves many removals before 16, 9 or 4 colours, so the removal order is
    // really tested.
    ASSERT_GT(iDistinct, 80);

    const struct
    {
        int iTarget;
        Measure oMeasure;
    } aCases[] = {
        {16, {DELTA_LAB, 0.8, 1.0}},
        {4, {DELTA_TUK9918, 1.3, 2.0}},
        {16, {DELTA_RGB, 1.0, 1.0}},
        {9, {DELTA_OKLAB, 1.0, 1.0}},
    };
    for (const auto &rCase : aCases)
        vExpectAsTheReference(pImage, rCase.iTarget, rCase.oMeasure);
    delete pImage;
}

TEST(PaletteReference, TiesOfTheCubeCornersBreakAsTheRulesSay)
{
    Image *pImage = poCubeCorners();
    // With 8 corners of weight 20 each, going down to 4 or 3 makes removal costs and sort weights
    // tie. The tie rules then decide the result.
    vExpectAsTheReference(pImage, 4, {DELTA_RGB, 1.0, 1.0});
    vExpectAsTheReference(pImage, 3, {DELTA_RGB, 1.0, 1.0});
    vExpectAsTheReference(pImage, 5, {DELTA_LAB, 1.0, 1.0});
    delete pImage;
}
