/*
 * Chooses worker counts and runs a conversion's row loops on several threads; RowWavefront makes
 * each row trail the row above it. Rows are claimed from a shared atomic counter. A row's progress
 * is published with a release store and waited for with acquire loads, so whatever a row wrote
 * before publishing is seen by the row that waits. RowPass joins a wavefront, an ErrorRowRing of
 * carried errors and atomic error sums. vRun copies those sums into the ErrorDiffuser once
 * iRunWorkers has joined every thread.
 */
#include "zuv/wavefront.h"

#include <pthread.h>
#include <sched.h>

#include <thread>

namespace
{

// Below this many pixels per worker a thread's start and the rows' waiting outweigh what it takes over.
const int64_t kMinPixelsPerWorker = 8192;
// More workers than this gain little: the rows' start-up lag grows with their number.
const int kMaxWorkers = 16;

// 0 means the count is chosen automatically.
std::atomic<int> g_iForcedWorkers(0);

// Prefers the affinity mask's CPU count, then hardware_concurrency, and never returns less than 1.
int iAvailableCpus()
{
    cpu_set_t oSet;
    CPU_ZERO(&oSet);
    if (sched_getaffinity(0, sizeof oSet, &oSet) == 0)
    {
        const int n = CPU_COUNT(&oSet);
        if (n > 0)
            return n;
    }
    const unsigned u = std::thread::hardware_concurrency();
    return u > 0 ? (int)u : 1;
}

struct WorkerStart
{
    void (*m_pfnWork)(void *);
    void *m_pContext;
};

// p points at a WorkerStart on iRunWorkers' stack, which stays valid because iRunWorkers joins
// every thread before it returns.
void *pRunWorker(void *p)
{
    const WorkerStart *pStart = (const WorkerStart *)p;
    pStart->m_pfnWork(pStart->m_pContext);
    return nullptr;
}

} // namespace

int iConversionWorkers(int iRows, int64_t iPixels)
{
    int n = g_iForcedWorkers.load(std::memory_order_relaxed);
    if (n <= 0)
    {
        n = iAvailableCpus();
        if (n > kMaxWorkers)
            n = kMaxWorkers;
        // Example: 100000 pixels allow 12 workers, so 8 CPUs give 8. A count of 0 pixels gives 0,
        // which the end raises to 1.
        const int64_t iByWork = iPixels / kMinPixelsPerWorker;
        if (iByWork < n)
            n = (int)iByWork;
    }
    // A forced count is capped by the rows too; zero rows still give 1.
    if (n > iRows)
        n = iRows;
    return n > 1 ? n : 1;
}

void vSetConversionWorkers(int iWorkers)
{
    g_iForcedWorkers.store(iWorkers > 0 ? iWorkers : 0, std::memory_order_relaxed);
}

RowWavefront::RowWavefront(int iRows) : m_iRows(iRows > 0 ? iRows : 0), m_iNextRow(0)
{
    // Always allocates at least one entry, so m_pProgress is never null.
    m_pProgress = new Progress[m_iRows > 0 ? m_iRows : 1];
    for (int y = 0; y < m_iRows; y++)
        m_pProgress[y].m_iDone.store(0, std::memory_order_relaxed);
}

RowWavefront::~RowWavefront()
{
    delete[] m_pProgress;
}

void RowWavefront::vWaitSlowly(int y, int iDone) const
{
    const std::atomic<int> &r = m_pProgress[y].m_iDone;
    // Spins 256 times before it falls back to yielding.
    for (int i = 0; i < 256; i++)
    {
        if (r.load(std::memory_order_acquire) >= iDone)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause(); // leaves the core's other thread, maybe the one waited for, its share
#endif
    }
    while (r.load(std::memory_order_acquire) < iDone)
        sched_yield();
}

// pthread_create reports a failure by its result, where std::thread would throw.
int iRunWorkers(int iWorkers, void (*pfnWork)(void *pContext), void *pContext)
{
    WorkerStart oStart{pfnWork, pContext};
    pthread_t aoThreads[kMaxWorkers];
    int iStarted = 0;
    const int iWanted = iWorkers < kMaxWorkers ? iWorkers : kMaxWorkers;
    // The calling thread is one of the workers, so at most iWanted - 1 threads are started. The
    // first failed create stops the loop.
    while (iStarted + 1 < iWanted && pthread_create(&aoThreads[iStarted], nullptr, pRunWorker, &oStart) == 0)
        iStarted++;
    pfnWork(pContext);
    for (int i = 0; i < iStarted; i++)
        pthread_join(aoThreads[i], nullptr);
    return iStarted + 1;
}

RowPass::RowPass(ErrorDiffuser &rDiffuser, int iRows, int iUnits, int iWorkers)
    : m_rDiffuser(rDiffuser), m_oWavefront(iRows), m_oRing(rDiffuser, iWorkers), m_iUnits(iUnits),
      m_iWorkers(iWorkers)
{
    for (int c = 0; c < 3; c++)
        m_aiErrorSums[c].store(0, std::memory_order_relaxed);
}

int RowPass::iStartRow(ErrorRow &rRow)
{
    const int y = m_oWavefront.iClaimRow();
    if (y >= 0 && rRow.m_bEnabled)
    {
        // Before rRow takes over its ring entries, waits until the row that last used them has
        // finished all its units. Example: with 4 entries, row 10 waits for row 7; rows below the
        // ring size wait for no row.
        m_oWavefront.vWaitFor(y + 1 - m_oRing.iCount(), m_iUnits);
        m_oRing.vStartRow(y, rRow);
    }
    return y;
}

void RowPass::vAddSums(const ErrorRow &rRow)
{
    for (int c = 0; c < 3; c++)
        m_aiErrorSums[c].fetch_add(rRow.m_aiErrorSums[c], std::memory_order_relaxed);
}

void RowPass::vRun(void (*pfnWork)(void *pContext), void *pContext)
{
    iRunWorkers(m_iWorkers, pfnWork, pContext);
    // The atomic sums are read only after every worker has been joined.
    for (int c = 0; c < 3; c++)
        m_rDiffuser.m_aiErrorSums[c] = m_aiErrorSums[c].load(std::memory_order_relaxed);
}
