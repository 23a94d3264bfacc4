#include "zuv/screen8table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zuv/encode_bitmap.h"

namespace
{

// Every colour where the search costs little enough (an optimised build without sanitizers); else the
// colours of every 61st block.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
const int kBlockStep = 1;
#else
const int kBlockStep = 61;
#endif

std::vector<unsigned char> oTableFile(int t)
{
    std::vector<unsigned char> o;
    FILE *pFile = fopen((std::string(ZUV_SOURCE_DIR "/src/zuv/") + screen8table::kapcFile[t]).c_str(), "rb");
    if (pFile == nullptr)
        return o;
    unsigned char auc[65536];
    for (size_t n; (n = fread(auc, 1, sizeof auc, pFile)) > 0;)
        o.insert(o.end(), auc, auc + n);
    fclose(pFile);
    return o;
}

} // namespace

// Each built-in table gives its measure's search's byte for every colour it holds, and holds all but the
// colours of the few blocks of more than four bytes.
class Screen8Table : public ::testing::TestWithParam<int>
{
};

TEST_P(Screen8Table, EveryColourAsTheSearch)
{
    const int t = GetParam(), iDeltaMethod = screen8table::kaiMeasure[t];
    const int aiSearchedBlocks[screen8table::kTables] = {131, 68, 81, 23};
    const unsigned char *const pucTable = pucScreen8Table(iDeltaMethod);
    ASSERT_NE(pucTable, nullptr);
    std::atomic<long> lWrong(0), lSearched(0), lChecked(0);
    const unsigned uThreads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> oThreads;
    for (unsigned u = 0; u < uThreads; u++)
        oThreads.emplace_back([&, u] {
            long lMyWrong = 0, lMySearched = 0, lMyChecked = 0;
            for (int iBlock = (int)u * kBlockStep; iBlock < screen8table::kBlocks; iBlock += (int)uThreads * kBlockStep)
                for (int i = 0; i < 64; i++)
                {
                    unsigned char auc[4];
                    screen8table::vBlockColour(iBlock, i, auc);
                    ASSERT_EQ(screen8table::iBlock(auc), iBlock);
                    ASSERT_EQ(screen8table::iInBlock(auc), i);
                    const int iByte = iScreen8TableByte(pucTable, auc);
                    lMyChecked++;
                    if (iByte < 0)
                        lMySearched++;
                    else if (iByte != iScreen8SearchByte(auc, iDeltaMethod) && ++lMyWrong < 5)
                        ADD_FAILURE() << (int)auc[0] << "," << (int)auc[1] << "," << (int)auc[2] << ": " << iByte
                                      << " instead of " << iScreen8SearchByte(auc, iDeltaMethod);
                }
            lWrong += lMyWrong;
            lSearched += lMySearched;
            lChecked += lMyChecked;
        });
    for (std::thread &r : oThreads)
        r.join();
    EXPECT_EQ(lWrong.load(), 0);
    EXPECT_GE(lChecked.load(), 64L * screen8table::kBlocks / kBlockStep);
    if (kBlockStep == 1)
    {
        EXPECT_EQ(lSearched.load(), aiSearchedBlocks[t] * 64L);
    }
    else
    {
        EXPECT_LT(lSearched.load(), lChecked.load() / 500);
    }
}

// A table is used only when it holds together: the file as it is does; cut short, with another magic (that
// of another measure's table too), with an offset moved or with a block's kind changed (so that the details
// no longer follow one another), it does not, and no lookup may read it.
TEST_P(Screen8Table, OnlyATableThatHoldsTogether)
{
    using namespace screen8table;
    const int t = GetParam();
    const std::vector<unsigned char> o = oTableFile(t);
    ASSERT_GT(o.size(), (size_t)kDetailsAt);
    EXPECT_TRUE(bScreen8TableHoldsTogether(o.data(), o.size(), t));
    for (int u = -1; u <= kTables; u++)
    {
        if (u != t)
        {
            EXPECT_FALSE(bScreen8TableHoldsTogether(o.data(), o.size(), u)) << u;
        }
    }
    EXPECT_FALSE(bScreen8TableHoldsTogether(o.data(), o.size() - 1, t));
    EXPECT_FALSE(bScreen8TableHoldsTogether(o.data(), kDetailsAt - 1, t));
    EXPECT_FALSE(bScreen8TableHoldsTogether(o.data(), 0, t));
    std::vector<unsigned char> oLonger = o;
    oLonger.push_back(0);
    EXPECT_FALSE(bScreen8TableHoldsTogether(oLonger.data(), oLonger.size(), t));
    auto bChanged = [&](size_t uAt, unsigned char ucXor) {
        std::vector<unsigned char> oCopy = o;
        oCopy[uAt] ^= ucXor;
        return bScreen8TableHoldsTogether(oCopy.data(), oCopy.size(), t);
    };
    EXPECT_FALSE(bChanged(0, 1));                              // magic
    EXPECT_FALSE(bChanged(8, 1));                              // the details' size
    EXPECT_FALSE(bChanged(kOffsetsAt + 4 * 100, 1));           // a group's offset
    EXPECT_FALSE(bChanged(kOffsetsAt + 4 * (kGroups - 1) + 3, 0x80));
    // Group 0 starts with blocks of one byte (black's corner): made blocks of two bytes, they would want
    // details that are not there.
    EXPECT_FALSE(bChanged(kOneBitsAt, 1));
    EXPECT_TRUE(bChanged(kFirstAt + 12345, 0x10)); // a first byte is no length: the table still holds
}

std::string oTableName(const ::testing::TestParamInfo<int> &rInfo)
{
    const char *const apc[screen8table::kTables] = {"XYZ", "LAB", "CIEDE2000", "Oklab"};
    return apc[rInfo.param];
}

INSTANTIATE_TEST_SUITE_P(Measures, Screen8Table, ::testing::Range(0, screen8table::kTables), oTableName);

// A measure without a table (RGB and Tuk9918 take the quantisation; an unknown measure) has no bytes in
// any table.
TEST(Screen8Table, NoneForTheOtherMeasures)
{
    const unsigned char auc[4] = {100, 150, 200, 255};
    const int aiOthers[] = {DELTA_RGB, DELTA_TUK9918, -1, 6};
    for (int iDeltaMethod : aiOthers)
        EXPECT_EQ(pucScreen8Table(iDeltaMethod), nullptr) << iDeltaMethod;
    ASSERT_NE(pucScreen8Table(DELTA_XYZ), nullptr);
    EXPECT_GE(iScreen8TableByte(pucScreen8Table(DELTA_XYZ), auc), 0);
}
