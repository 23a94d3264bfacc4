// Conversions whose rows run on several workers give the bytes, preview pixels and error figures of
// the one-worker run, bit for bit, for every encoder with a row loop that the workers share.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <sched.h>

#include "screen8_searched_blocks.h"
#include "streambytes.h"
#include "zuv/bitstream.h"
#include "zuv/colordelta.h"
#include "zuv/encode_bitmap.h"
#include "zuv/encode_screen2.h"
#include "zuv/encode_yjk.h"
#include "zuv/format_sc.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/screen8table.h"
#include "zuv/settings.h"
#include "zuv/wavefront.h"
#include "zuv/yjk.h"

namespace
{

struct TableSetup : public ::testing::Environment
{
    void SetUp() override { vInitYJKTable(); }
};
const ::testing::Environment *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new TableSetup);

// Restores the automatic worker count however the test ends.
struct ForcedWorkers
{
    explicit ForcedWorkers(int iWorkers) { vSetConversionWorkers(iWorkers); }
    ~ForcedWorkers() { vSetConversionWorkers(0); }
};

const int g_aiWorkerCounts[] = {2, 3, 7};
const int g_aiMeasures[] = {DELTA_RGB, DELTA_CIEDE2000, DELTA_OKLAB};
const double g_adDiffusions[] = {0.0, 0.8};

// Gradients with grain and a few transparent pixels; the grain makes neighbouring rows carry different
// errors, so that an error added out of order shows in some later pixel.
Image *poMakePicture(int iWidth, int iHeight)
{
    Image *pImage = new Image(iWidth, iHeight, 4, 0, 1.0);
    uint32_t uiState = 12345u + (uint32_t)iWidth * 31u + (uint32_t)iHeight;
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            uiState = uiState * 1664525u + 1013904223u;
            const int iNoise = (int)((uiState >> 24) % 41) - 20;
            auto clamp = [](int i) { return (unsigned char)(i < 0 ? 0 : (i > 255 ? 255 : i)); };
            const unsigned char aucPixel[4] = {clamp(30 + x * 200 / (iWidth + 1) + iNoise),
                                               clamp(220 - y * 180 / (iHeight + 1) - iNoise / 2),
                                               clamp(90 + ((x * 7 + y * 13) % 120) + iNoise),
                                               (unsigned char)((x * 5 + y * 3) % 29 == 11 ? 0 : 255)};
            pImage->vSetPixel(x, y, aucPixel);
        }
    return pImage;
}

enum Encoder
{
    kScreen12,
    kScreen10,
    kScreen10Palette,
    kPalette16, // Screens 5 and 7
    kPalette4,  // Screen 6
    kScreen8
};

const char *const g_apcEncoders[] = {"Screen12", "Screen10", "Screen10Palette", "Palette16", "Palette4", "Screen8"};

struct Result
{
    std::vector<uint8_t> m_aoFirst, m_aoSecond;
    std::vector<uint32_t> m_aoPreview;
    ConversionStats m_oStats;
};

std::vector<uint8_t> oTake(ByteBuffer &r)
{
    std::vector<uint8_t> o(r.m_pData, r.m_pData + r.m_iLength);
    std::free(r.m_pData);
    r.m_pData = nullptr;
    return o;
}

std::vector<uint32_t> oPixels(const Image *pImage)
{
    std::vector<uint32_t> o;
    if (pImage != nullptr)
        for (int y = 0; y < pImage->m_iHeight; y++)
            for (int x = 0; x < pImage->m_iWidth; x++)
                o.push_back(pImage->uiGetPixel(x, y));
    return o;
}

enum Output
{
    kOneStream,
    kTwoStreams, // interlaced: the odd lines to the second
    kPreviewOnly
};

const char *const g_apcOutputs[] = {"", " interlaced", " preview only"};

Result oEncode(int iEncoder, Image *pSource, int iMeasure, double dDiffusion, int iOutput, int iWorkers)
{
    ForcedWorkers oForced(iWorkers);
    Palette oPalette(g_aMSX2Palette);
    if (iEncoder == kPalette4)
        oPalette.m_iColorCount = 4;
    ByteBuffer oFirst, oSecondBuffer;
    ByteBuffer *pFirst = iOutput == kPreviewOnly ? nullptr : &oFirst;
    ByteBuffer *pSecond = iOutput == kTwoStreams ? &oSecondBuffer : nullptr;
    Image oPreview(pSource->m_iWidth, pSource->m_iHeight, 4, 0, 1.0);
    Result o;
    switch (iEncoder)
    {
    case kScreen12:
        o.m_oStats = oConvertToScreen12(pSource, pFirst, pSecond, 0, RGB2YJK_AREA_SEARCH, dDiffusion, 1.0, 1.0, &oPreview, iMeasure);
        break;
    case kScreen10:
    case kScreen10Palette:
        o.m_oStats = oConvertToScreen10(pSource, iEncoder == kScreen10Palette ? &oPalette : nullptr, pFirst,
                                        pSecond, 0, dDiffusion, 1.0, 1.0, RGB2YJK_AREA_SEARCH, &oPreview, iMeasure);
        break;
    case kPalette16:
    case kPalette4:
        o.m_oStats = oConvertToPaletteBitmap(pSource, &oPalette, pFirst, pSecond, 0, dDiffusion, 1.0, &oPreview,
                                             iMeasure);
        break;
    default:
        o.m_oStats = oConvertToScreen8(pSource, pFirst, pSecond, 0, &oPreview, dDiffusion, iMeasure);
        break;
    }
    o.m_aoFirst = oTake(oFirst);
    o.m_aoSecond = oTake(oSecondBuffer);
    o.m_aoPreview = oPixels(&oPreview);
    return o;
}

void vExpectSame(const Result &rOne, const Result &rMany, const std::string &rCase)
{
    EXPECT_EQ(rOne.m_aoFirst, rMany.m_aoFirst) << rCase;
    EXPECT_EQ(rOne.m_aoSecond, rMany.m_aoSecond) << rCase;
    EXPECT_EQ(rOne.m_aoPreview, rMany.m_aoPreview) << rCase;
    // The very doubles, not merely close ones.
    EXPECT_EQ(0, std::memcmp(&rOne.m_oStats, &rMany.m_oStats, sizeof(ConversionStats))) << rCase;
}

struct Size
{
    int m_iWidth, m_iHeight;
};

// Widths 1 to 5 on one and two rows; widths that are no multiple of 4 on enough rows for every worker.
const Size g_aSizes[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {1, 2}, {2, 2}, {3, 2},
                         {4, 2}, {5, 2}, {5, 9}, {6, 11}, {37, 23}, {62, 17}};

class ParallelEncoder : public ::testing::TestWithParam<int>
{
};

TEST_P(ParallelEncoder, EveryWorkerCountGivesTheOneWorkerResult)
{
    const int iEncoder = GetParam();
    for (const Size &rSize : g_aSizes)
    {
        Image *pSource = poMakePicture(rSize.m_iWidth, rSize.m_iHeight);
        for (int iMeasure : g_aiMeasures)
            for (double dDiffusion : g_adDiffusions)
                for (int iOutput = kOneStream; iOutput <= kPreviewOnly; iOutput++)
                {
                    const Result oOne = oEncode(iEncoder, pSource, iMeasure, dDiffusion, iOutput, 1);
                    ASSERT_EQ(oOne.m_aoPreview.size(), (size_t)rSize.m_iWidth * rSize.m_iHeight);
                    ASSERT_EQ(oOne.m_aoFirst.empty(), iOutput == kPreviewOnly);
                    for (int iWorkers : g_aiWorkerCounts)
                    {
                        char acCase[160];
                        std::snprintf(acCase, sizeof acCase, "%s %dx%d measure %d diffusion %g%s, %d workers",
                                      g_apcEncoders[iEncoder], rSize.m_iWidth, rSize.m_iHeight, iMeasure,
                                      dDiffusion, g_apcOutputs[iOutput], iWorkers);
                        vExpectSame(oOne, oEncode(iEncoder, pSource, iMeasure, dDiffusion, iOutput, iWorkers), acCase);
                    }
                }
        delete pSource;
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, ParallelEncoder, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int> &rInfo) {
                             return std::string(g_apcEncoders[rInfo.param]);
                         });

// Screen 8 with CIEDE2000 searches the colours its table leaves out (those of its blocks of more than four
// bytes) and keeps the bytes it found for the whole process, shared by the workers. Every row holds
// colours of each such block, so that workers make and fill the same blocks' records at once (a race
// there shows under ThreadSanitizer); each pixel still gets the byte of the search for its colour.
TEST(ParallelScreen8Ciede2000, WorkersMeetingInNewBlocksGiveTheSearchByte)
{
    const std::vector<int> oSearched = oScreen8SearchedBlocks(DELTA_CIEDE2000);
    ASSERT_GT(oSearched.size(), 40u);
    const int iBlocks = (int)oSearched.size(), iWidth = iBlocks, iHeight = 64;
    Image oSource(iWidth, iHeight, 4, 0, 1.0);
    std::vector<std::vector<unsigned char>> oColours;
    for (int i = 0; i < iBlocks * 64; i++)
    {
        unsigned char auc[4];
        screen8table::vBlockColour(oSearched[i % iBlocks], i / iBlocks, auc);
        oSource.vSetPixel(i % iWidth, i / iWidth, auc);
        oColours.push_back(std::vector<unsigned char>(auc, auc + 4));
    }
    ByteBuffer oBytes;
    {
        ForcedWorkers oForced(7);
        oConvertToScreen8(&oSource, &oBytes, nullptr, 0, nullptr, 0.0, DELTA_CIEDE2000);
    }
    const std::vector<uint8_t> o = oTake(oBytes);
    ASSERT_EQ(o.size(), oColours.size());
    int iWrong = 0;
    for (size_t i = 0; i < o.size(); i++)
        if (o[i] != iScreen8SearchByte(oColours[i].data(), DELTA_CIEDE2000) && ++iWrong < 5)
            ADD_FAILURE() << "pixel " << i << ": " << (int)o[i];
    EXPECT_EQ(iWrong, 0);
}

// Brute force keeps its own memories per thread (the last group's chroma seeds the next search); a few
// groups on three rows, as whole screens would take too long.
TEST(ParallelBruteForce, EveryWorkerCountGivesTheOneWorkerResult)
{
    Image *pSource = poMakePicture(7, 3);
    for (int iMeasure : g_aiMeasures)
    {
        auto oRun = [&](int iWorkers) {
            ForcedWorkers oForced(iWorkers);
            ByteBuffer oBytes;
            Image oPreview(pSource->m_iWidth, pSource->m_iHeight, 4, 0, 1.0);
            Result o;
            o.m_oStats = oConvertToScreen12(pSource, &oBytes, nullptr, 0, RGB2YJK_BRUTE_FORCE, 0.8, 1.0, 1.0,
                                            &oPreview, iMeasure);
            o.m_aoFirst = oTake(oBytes);
            o.m_aoPreview = oPixels(&oPreview);
            return o;
        };
        const Result oOne = oRun(1);
        ASSERT_EQ(oOne.m_aoFirst.size(), (size_t)8 * 3);
        for (int iWorkers : {2, 3})
            vExpectSame(oOne, oRun(iWorkers), "brute force, measure " + std::to_string(iMeasure) + ", " +
                                                  std::to_string(iWorkers) + " workers");
    }
    delete pSource;
}

// Screen 2 takes whole blocks of 8 pixels (the driver fits the picture): one to nine blocks on one and
// two rows and on odd numbers of rows, with the MSX1 palette, whose two blacks make pairs tie. The
// detail enhancement at 1 lets the trial tree show the final pass, at 1.7 a second delta memory does,
// and at 400 every CIEDE2000 delta above 6 overflows to infinity, so that many blocks are won by no
// pair and keep the previous block's, the first of a row the last one of the row above.
struct Screen2Size
{
    int m_iBlocks, m_iHeight;
};

const Screen2Size g_aScreen2Sizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 2}, {5, 3}, {2, 9}, {9, 23}};

Result oEncodeScreen2(Image *pSource, int iMeasure, double dDiffusion, double dExponent, int iWorkers)
{
    ForcedWorkers oForced(iWorkers);
    Palette oPalette(g_aMSX1Palette);
    ByteBuffer oBytes;
    Image oPreview(pSource->m_iWidth, pSource->m_iHeight, 4, 0, 1.0);
    Result o;
    o.m_oStats = oConvertToScreen2(pSource, &oPalette, &oBytes, 0, &oPreview, dDiffusion,
                                   dExponent, 1.0, true, iMeasure);
    o.m_aoFirst = oTake(oBytes);
    o.m_aoPreview = oPixels(&oPreview);
    return o;
}

TEST(ParallelScreen2, EveryWorkerCountGivesTheOneWorkerResult)
{
    for (const Screen2Size &rSize : g_aScreen2Sizes)
    {
        Image *pSource = poMakePicture(rSize.m_iBlocks * 8, rSize.m_iHeight);
        for (int iMeasure : g_aiMeasures)
            for (double dDiffusion : g_adDiffusions)
                for (double dExponent : {1.0, 1.7, 400.0})
                {
                    const Result oOne = oEncodeScreen2(pSource, iMeasure, dDiffusion, dExponent, 1);
                    ASSERT_EQ(oOne.m_aoFirst.size(), (size_t)14336);
                    for (int iWorkers : g_aiWorkerCounts)
                    {
                        char acCase[160];
                        std::snprintf(acCase, sizeof acCase,
                                      "Screen2 %dx%d measure %d diffusion %g exponent %g, %d workers", rSize.m_iBlocks * 8,
                                      rSize.m_iHeight, iMeasure, dDiffusion, dExponent, iWorkers);
                        vExpectSame(oOne, oEncodeScreen2(pSource, iMeasure, dDiffusion, dExponent, iWorkers), acCase);
                    }
                }
        delete pSource;
    }
}

// The whole road through the settings (fit, palette, both pages of an interlaced picture, SC files),
// on a picture whose fitted rows outnumber the workers many times over.
struct RoadCase
{
    const char *m_pcName;
    int m_iScreenMode;
    bool m_bInterlaced;
    bool m_bScreen10Palette;
};

const RoadCase g_aRoadCases[] = {
    {"Screen2", 0, false, false},  {"Screen5", 2, false, false}, {"Screen6", 3, false, false},
    {"Screen7i", 4, true, false},  {"Screen8i", 5, true, false}, {"Screen10", 6, false, false},
    {"Screen10Palette", 6, false, true}, {"Screen12i", 7, true, false},
};

// The stream's bytes; the stream is closed.
Bytes oReadBack(FILE *pFile)
{
    const Bytes o = oStreamBytes(pFile);
    if (pFile != nullptr)
        std::fclose(pFile);
    return o;
}

Result oConvertRoad(const RoadCase &rCase, int iMeasure, double dDiffusion, int iWorkers)
{
    ForcedWorkers oForced(iWorkers);
    static Image *s_pSource = poMakePicture(97, 61);
    ConversionSettings oSettings;
    oSettings.m_iConversionType = 3; // SC
    oSettings.m_iScreenMode = rCase.m_iScreenMode;
    oSettings.m_bInterlacedMode = rCase.m_bInterlaced ? 1 : 0;
    oSettings.m_bScreen10Palette = rCase.m_bScreen10Palette ? 1 : 0;
    oSettings.m_iDeltaMethod = iMeasure;
    oSettings.m_dErrorDiffusionFactor = dDiffusion;
    FILE *pFile = std::tmpfile();
    FILE *pSecond = oSettings.bIsInterlaced() ? std::tmpfile() : nullptr;
    Image *pPreview = nullptr;
    Palette oPaletteOut;
    bool bWritten = false;
    Result o;
    o.m_oStats = oWriteImageToSCFile(s_pSource, &oSettings, pFile, pSecond, &pPreview, &oPaletteOut, &bWritten);
    EXPECT_TRUE(bWritten);
    o.m_aoFirst = oReadBack(pFile);
    o.m_aoSecond = oReadBack(pSecond);
    o.m_aoPreview = oPixels(pPreview);
    delete pPreview;
    return o;
}

void PrintTo(const RoadCase &rCase, std::ostream *pStream) { *pStream << rCase.m_pcName; }

class ParallelRoad : public ::testing::TestWithParam<RoadCase>
{
};

TEST_P(ParallelRoad, EveryWorkerCountGivesTheOneWorkerResult)
{
    const RoadCase &rCase = GetParam();
    // CIEDE2000 on whole screens is left to the encoder cases above, whose pictures are small.
    for (int iMeasure : {DELTA_RGB, DELTA_OKLAB})
        for (double dDiffusion : g_adDiffusions)
        {
            const Result oOne = oConvertRoad(rCase, iMeasure, dDiffusion, 1);
            ASSERT_FALSE(oOne.m_aoPreview.empty());
            ASSERT_FALSE(oOne.m_aoFirst.empty());
            EXPECT_EQ(oOne.m_aoSecond.empty(), !rCase.m_bInterlaced);
            for (int iWorkers : {3, 7})
            {
                char acCase[120];
                std::snprintf(acCase, sizeof acCase, "%s measure %d diffusion %g, %d workers", rCase.m_pcName,
                              iMeasure, dDiffusion, iWorkers);
                vExpectSame(oOne, oConvertRoad(rCase, iMeasure, dDiffusion, iWorkers), acCase);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Modes, ParallelRoad, ::testing::ValuesIn(g_aRoadCases),
                         [](const ::testing::TestParamInfo<RoadCase> &rInfo) {
                             return std::string(rInfo.param.m_pcName);
                         });

TEST(ConversionWorkers, OneForOneRowOrATinyPictureAndNeverMoreThanRows)
{
    EXPECT_EQ(iConversionWorkers(1, 1 << 20), 1);
    EXPECT_EQ(iConversionWorkers(0, 0), 1);
    EXPECT_EQ(iConversionWorkers(200, 16), 1);
    // The CPUs the process may run on decide: a one-CPU mask (taskset -c N) gives the one-worker loop.
    cpu_set_t oSaved;
    ASSERT_EQ(sched_getaffinity(0, sizeof oSaved, &oSaved), 0);
    int aiCpus[2] = {-1, -1};
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; c++)
        if (CPU_ISSET(c, &oSaved))
            aiCpus[n++] = c;
    for (int n = 1; n <= 2 && aiCpus[n - 1] >= 0; n++)
    {
        cpu_set_t oSet;
        CPU_ZERO(&oSet);
        for (int i = 0; i < n; i++)
            CPU_SET(aiCpus[i], &oSet);
        ASSERT_EQ(sched_setaffinity(0, sizeof oSet, &oSet), 0);
        EXPECT_EQ(iConversionWorkers(212, 256 * 212), n);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof oSaved, &oSaved), 0);
    {
        ForcedWorkers oForced(7);
        EXPECT_EQ(iConversionWorkers(100, 5), 7);
        EXPECT_EQ(iConversionWorkers(2, 10), 2);
        EXPECT_EQ(iConversionWorkers(1, 5), 1);
    }
    EXPECT_EQ(iConversionWorkers(200, 16), 1);
}

} // namespace
