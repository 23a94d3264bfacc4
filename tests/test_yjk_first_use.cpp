// The YJK table is filled by the first encoding when nobody called vInitYJKTable: each test runs in
// a process of its own (a re-executed death-test child), where nothing has touched the table yet.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zuv/format_sc.h"
#include "zuv/image.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

namespace
{

int iClamp31(int v)
{
    return v < 0 ? 0 : (v > 31 ? 31 : v);
}

// The colour that (J, K, Y) shows, from the YJK formula.
void vYJKColor(int iJ, int iK, int iY, unsigned char *pucRGB)
{
    const int aiFive[3] = {iClamp31(iY + iJ), iClamp31(iY + iK), iClamp31((5 * iY - 2 * iJ - iK + 2) / 4)};
    for (int c = 0; c < 3; c++)
        pucRGB[c] = (unsigned char)((aiFive[c] * 255 + 15) / 31);
    pucRGB[3] = 255;
}

// Chroma and luminance of each group and pixel, kept clear of clamping so that every colour has
// exactly one YJK encoding.
void vGroupValues(int iGroup, int iLine, int &riJ, int &riK, int *piY)
{
    riJ = (iGroup * 7 + iLine) % 11 - 5;
    riK = (iGroup * 3 + iLine * 5) % 11 - 5;
    for (int i = 0; i < 4; i++)
        piY[i] = 8 + (iGroup + 3 * i + iLine) % 13;
}

bool bTableIsEmpty()
{
    for (const auto &rEntry : g_aYJKTable)
        if (rEntry[0] | rEntry[1] | rEntry[2] | rEntry[3])
            return false;
    return true;
}

[[noreturn]] void vFail(const std::string &oMessage)
{
    std::fprintf(stderr, "%s\n", oMessage.c_str());
    std::exit(1);
}

// A Screen 12 picture of exact YJK colours, converted through the SC writer as the first thing the
// process does with YJK: the preview must show the picture itself and the bytes must encode it.
void vConvertScreen12First()
{
    if (!bTableIsEmpty())
        vFail("the table was filled before the first conversion");
    Image oSource(256, 212, 3, 0, 53.0 / 48.0);
    for (int y = 0; y < 212; y++)
        for (int g = 0; g < 64; g++)
        {
            int iJ, iK, aiY[4];
            vGroupValues(g, y, iJ, iK, aiY);
            for (int i = 0; i < 4; i++)
            {
                unsigned char auc[4];
                vYJKColor(iJ, iK, aiY[i], auc);
                oSource.vSetPixel(4 * g + i, y, auc);
            }
        }
    ConversionSettings s;
    s.m_iScreenMode = 7;
    s.m_iConversionType = 3;
    s.m_iFitMode = 5;
    s.m_iDitheringMode = 0;
    FILE *pFile = std::tmpfile();
    if (pFile == nullptr)
        vFail("no temporary file");
    Image *pPreview = nullptr;
    bool bWritten = false;
    const ConversionStats oStats = oWriteImageToSCFile(&oSource, &s, pFile, nullptr, &pPreview, nullptr, &bWritten);
    std::vector<unsigned char> oFile(7 + 54272);
    std::rewind(pFile);
    const size_t uiRead = std::fread(oFile.data(), 1, oFile.size(), pFile);
    std::fclose(pFile);
    if (!bWritten || uiRead != oFile.size() || pPreview == nullptr)
        vFail("the conversion wrote no complete file");
    if (oStats.m_dErrorR != 0.0 || oStats.m_dErrorG != 0.0 || oStats.m_dErrorB != 0.0)
        vFail("exact YJK colours converted with an error");
    for (int y = 0; y < 212; y++)
        for (int x = 0; x < 256; x++)
            if ((pPreview->uiGetPixel(x, y) & 0xFFFFFF) != (oSource.uiGetPixel(x, y) & 0xFFFFFF))
                vFail("preview differs at " + std::to_string(x) + ", " + std::to_string(y));
    delete pPreview;
    for (int y = 0; y < 212; y++)
        for (int g = 0; g < 64; g++)
        {
            int iJ, iK, aiY[4];
            vGroupValues(g, y, iJ, iK, aiY);
            const unsigned char *puc = oFile.data() + 7 + y * 256 + 4 * g;
            const unsigned char aucExpected[4] = {
                (unsigned char)(aiY[0] << 3 | (iK & 7)), (unsigned char)(aiY[1] << 3 | ((iK >> 3) & 7)),
                (unsigned char)(aiY[2] << 3 | (iJ & 7)), (unsigned char)(aiY[3] << 3 | ((iJ >> 3) & 7))};
            if (std::memcmp(puc, aucExpected, 4) != 0)
                vFail("group " + std::to_string(g) + " of line " + std::to_string(y) + " has other bytes");
        }
    std::exit(0);
}

// Several threads meet the empty table at the same moment; each must see it complete.
void vEncodeFromThreadsFirst()
{
    if (!bTableIsEmpty())
        vFail("the table was filled before the first encoding");
    const int iJ = 3, iK = -2, aiY[4] = {9, 14, 20, 11};
    unsigned char aucPixels[16];
    for (int i = 0; i < 4; i++)
        vYJKColor(iJ, iK, aiY[i], aucPixels + 4 * i);
    std::atomic<bool> bGo(false);
    std::atomic<int> iWrong(0);
    std::vector<std::thread> oThreads;
    for (int t = 0; t < 8; t++)
        oThreads.emplace_back([&, t]() {
            while (!bGo.load())
                std::this_thread::yield();
            unsigned char aucBytes[4], aucShown[16];
            dRGBToYJK(aucPixels, aucBytes, aucShown, t % 2 ? RGB2YJK_AREA_SEARCH : RGB2YJK_BRUTE_FORCE, 0, 0, 1.0, 1.0);
            if (std::memcmp(aucShown, aucPixels, 16) != 0)
                iWrong++;
        });
    bGo = true;
    for (std::thread &rThread : oThreads)
        rThread.join();
    if (iWrong != 0)
        vFail(std::to_string(iWrong.load()) + " of 8 threads saw another colour");
    std::exit(0);
}

class YJKFirstUse : public ::testing::Test
{
protected:
    // Re-executed children start from nothing; forked ones would inherit this process's table.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(YJKFirstUse, Screen12ConversionWithoutInitShowsThePicture)
{
    EXPECT_EXIT(vConvertScreen12First(), ::testing::ExitedWithCode(0), "");
}

TEST_F(YJKFirstUse, ThreadsMeetingTheEmptyTableAllSeeItComplete)
{
    EXPECT_EXIT(vEncodeFromThreadsFirst(), ::testing::ExitedWithCode(0), "");
}
