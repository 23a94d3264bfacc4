#ifndef ZUV_WAVEFRONT_H
#define ZUV_WAVEFRONT_H

#include <atomic>
#include <cstdint>

#include "zuv/diffusion.h"

// The workers of a conversion's row loops. Rows are claimed one at a time, top to bottom, and each row
// publishes how far it has got, so that the row below follows it at a distance that keeps every result
// what one worker would give.

// How many workers a conversion of iRows rows and iPixels pixels uses: the CPUs this process may run on,
// at most one per row, and one for small pictures (their threads would cost more than they save). A loop
// too light for workers at any size passes 0 pixels.
int iConversionWorkers(int iRows, int64_t iPixels);

// Tests and benchmarks: a fixed worker count (still at most one per row); 0 restores the automatic count.
void vSetConversionWorkers(int iWorkers);

class RowWavefront
{
public:
    explicit RowWavefront(int iRows);
    ~RowWavefront();
    RowWavefront(const RowWavefront &) = delete;
    RowWavefront &operator=(const RowWavefront &) = delete;

    // The next row nobody has claimed yet, or -1 when all are taken.
    int iClaimRow()
    {
        const int y = m_iNextRow.fetch_add(1, std::memory_order_relaxed);
        return y < m_iRows ? y : -1;
    }
    // Everything row y wrote before this call, up to its iDone-th unit, is seen by whoever waits for it.
    void vPublish(int y, int iDone) { m_pProgress[y].m_iDone.store(iDone, std::memory_order_release); }
    // Returns once row y has published at least iDone units (at once for y < 0). Spins briefly, then
    // yields, so that workers outnumbering the free CPUs still let the row they wait for run.
    void vWaitFor(int y, int iDone) const
    {
        if (y >= 0 && m_pProgress[y].m_iDone.load(std::memory_order_acquire) < iDone)
            vWaitSlowly(y, iDone);
    }

private:
    struct alignas(64) Progress
    {
        std::atomic<int> m_iDone;
    };

    void vWaitSlowly(int y, int iDone) const;

    int m_iRows;
    Progress *m_pProgress;
    std::atomic<int> m_iNextRow;
};

// What the workers of one diffusing pass share: the rows' progress, in units of the caller's choosing
// (pixels, groups, blocks), the carried errors of the rows in flight and the error sums. A worker
// takes rows with iStartRow, waits for the row above before each unit and publishes after it; without
// diffusion the rows touch no carried error.
class RowPass
{
public:
    // iRows rows of iUnits units each; weights, width and sums are rDiffuser's.
    RowPass(ErrorDiffuser &rDiffuser, int iRows, int iUnits, int iWorkers);
    RowPass(const RowPass &) = delete;
    RowPass &operator=(const RowPass &) = delete;

    ErrorDiffuser &m_rDiffuser;

    // The next row nobody has claimed, with rRow on its carried errors once the rows that used those
    // entries last have finished; -1 when all rows are taken.
    int iStartRow(ErrorRow &rRow);
    // Returns once the row above y has published iUnits units (the whole row at most).
    void vWaitAbove(int y, int iUnits) const { m_oWavefront.vWaitFor(y - 1, iUnits < m_iUnits ? iUnits : m_iUnits); }
    void vPublish(int y, int iUnits) { m_oWavefront.vPublish(y, iUnits); }
    // A worker's sums, once it has run out of rows.
    void vAddSums(const ErrorRow &rRow);
    // Runs pfnWork(pContext) on the pass's workers, then puts their sums into the pass.
    void vRun(void (*pfnWork)(void *pContext), void *pContext);

private:
    RowWavefront m_oWavefront;
    ErrorRowRing m_oRing;
    std::atomic<int64_t> m_aiErrorSums[3];
    int m_iUnits;
    int m_iWorkers;
};

// Runs pfnWork(pContext) on iWorkers threads, the calling one among them, and returns when all have
// returned. A thread that cannot be started leaves its share to the others; the count that ran is
// returned. pfnWork must therefore take its work from shared claims (RowWavefront::iClaimRow).
int iRunWorkers(int iWorkers, void (*pfnWork)(void *pContext), void *pContext);

#endif
