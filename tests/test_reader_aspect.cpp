// Pixel aspect of the pictures that the SC, SR and ZUV readers return: the decoded screen's own
// aspect times the MSX pixel aspect that RealMSXAspectRatio selects (1.138, else 53/48).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zuv/format_sc.h"
#include "zuv/format_sr.h"
#include "zuv/format_zuv.h"
#include "zuv/image.h"
#include "zuv/readerwriter.h"
#include "zuv/settings.h"

namespace
{

// One row per screen: the mode index the writers take, the screen number the SC and SR readers
// take, and the aspect expected before the MSX factor, plain and interlaced.
struct Screen
{
    int m_iScreenMode;
    int m_iScreenNumber;
    double m_dAspect;            // of the decoded picture, before the MSX aspect
    double m_dInterlacedAspect;  // 0: never interlaced
};

// Interlacing doubles each aspect, e.g. screen 6 goes from 0.5 to 1.0. A zero interlaced value
// skips that pass, so screens 2 and 3 are read only plain.
const Screen g_aScreens[] = {
    {0, 2, 1.0, 0.0}, {1, 3, 1.0, 0.0}, {2, 5, 1.0, 2.0}, {3, 6, 0.5, 1.0},
    {4, 7, 0.5, 1.0}, {5, 8, 1.0, 2.0}, {6, 10, 1.0, 2.0}, {7, 12, 1.0, 2.0},
};

const double g_adMSXAspect[2] = {53.0 / 48.0, 1.138};

Image *poSource()
{
    Image *pImage = new Image(19, 13, 3, 0, 1.0);
    for (int y = 0; y < 13; y++)
        for (int x = 0; x < 19; x++)
        {
            // At the far corner: 18·13 = 234, 12·19 = 228 and 18·12 = 216, so no channel passes
            // 255 and the colours vary along both axes.
            const unsigned char auc[4] = {(unsigned char)(x * 13), (unsigned char)(y * 19), (unsigned char)(x * y), 255};
            pImage->vSetPixel(x, y, auc);
        }
    return pImage;
}

// The YJK method is pinned to 1 and dithering is off, so calls differ only in mode, output type,
// interlace and the aspect switch.
ConversionSettings oSettings(int iScreenMode, int iConversionType, bool bInterlaced, bool bReal)
{
    ConversionSettings s;
    s.m_iScreenMode = iScreenMode;
    s.m_iConversionType = iConversionType;
    s.m_bInterlacedMode = bInterlaced;
    s.m_bRealMSXAspectRatio = bReal;
    s.m_iRGB2YJKMethod = 1;
    s.m_iDitheringMode = 0;
    return s;
}

// The three files of one conversion, rewound for reading.
struct Files
{
    FILE *m_pFile = std::tmpfile();
    FILE *m_pPalette = std::tmpfile();
    FILE *m_pSecond = std::tmpfile();
    ~Files()
    {
        for (FILE *p : {m_pFile, m_pPalette, m_pSecond})
            std::fclose(p);
    }
    // Needed before each read pass: writing leaves every position at the end, and each file is
    // read once per aspect setting.
    void vRewind()
    {
        for (FILE *p : {m_pFile, m_pPalette, m_pSecond})
            std::rewind(p);
    }
};

// ASSERT_NE returns only from this helper, so a null picture fails the test while the loops go on.
void vExpectAspect(Image *pImage, double dExpected, const char *pcReader)
{
    ASSERT_NE(pImage, nullptr) << pcReader;
    EXPECT_DOUBLE_EQ(pImage->m_dPixelAspectRatio, dExpected) << pcReader;
    delete pImage;
}

} // namespace

TEST(ReaderAspect, ScreenAspectTimesTheChosenMSXAspect)
{
    Image *pSource = poSource();
    for (const Screen &r : g_aScreens)
        for (bool bInterlaced : {false, true})
        {
            if (bInterlaced && r.m_dInterlacedAspect == 0.0)
                continue;
            const double dScreenAspect = bInterlaced ? r.m_dInterlacedAspect : r.m_dAspect;
            // The files do not depend on the setting; each is read with both.
            Files oSC, oSR, oZUV;
            // Types 3, 2 and 1 give SC, SR and ZUV output. The second page is handed over only in
            // the interlaced pass, and only the SR writer gets the palette file.
            const ConversionSettings oWriteSC = oSettings(r.m_iScreenMode, 3, bInterlaced, false);
            oWriteImageToSCFile(pSource, &oWriteSC, oSC.m_pFile, bInterlaced ? oSC.m_pSecond : nullptr, nullptr,
                                nullptr);
            const ConversionSettings oWriteSR = oSettings(r.m_iScreenMode, 2, bInterlaced, false);
            oWriteImageToSRFile(pSource, &oWriteSR, oSR.m_pFile, oSR.m_pPalette, bInterlaced ? oSR.m_pSecond : nullptr,
                                nullptr, nullptr);
            const ConversionSettings oWriteZUV = oSettings(r.m_iScreenMode, 1, bInterlaced, false);
            oWriteImageToZUVFile(pSource, &oWriteZUV, oZUV.m_pFile, nullptr, nullptr, 2);
            for (int iReal = 0; iReal < 2; iReal++)
            {
                SCOPED_TRACE("screen " + std::to_string(r.m_iScreenNumber) + (bInterlaced ? " interlaced" : "") +
                             (iReal ? ", real MSX aspect" : ", 53/48"));
                // E.g. screen 7 plain with the real aspect: 0.5 × 1.138 = 0.569; interlaced with
                // 53/48: 1.0 × 53/48 ≈ 1.104.
                const double dExpected = dScreenAspect * g_adMSXAspect[iReal];
                // Read settings are always not interlaced and type 3; only the aspect switch
                // changes between the two passes.
                const ConversionSettings oRead = oSettings(r.m_iScreenMode, 3, false, iReal == 1);
                for (Files *p : {&oSC, &oSR, &oZUV})
                    p->vRewind();
                vExpectAspect(poReadImageFromSCFile(r.m_iScreenNumber, &oRead, oSC.m_pFile,
                                                    bInterlaced ? oSC.m_pSecond : nullptr, nullptr),
                              dExpected, "SC");
                vExpectAspect(poReadImageFromSRFile(r.m_iScreenNumber, &oRead, oSR.m_pFile, oSR.m_pPalette,
                                                    bInterlaced ? oSR.m_pSecond : nullptr, nullptr),
                              dExpected, "SR");
                vExpectAspect(poReadImageFromZUVFile(oZUV.m_pFile, &oRead, nullptr), dExpected, "ZUV");
            }
        }
    delete pSource;
}

// The dispatch keeps what the reader gave when the input aspect is Auto.
TEST(ReaderAspect, ReadingByNameKeepsTheReadersAspect)
{
    Image *pSource = poSource();
    const std::string oName = testing::TempDir() + "zuv_reader_aspect_" + std::to_string(getpid());
    const ConversionSettings oWrite = oSettings(4, 3, true, false);
    bool bWritten = false;
    // Mode 4 is screen 7, and an interlaced type 3 save writes the .sk7 picture and its .sl7
    // second page.
    oWriteImageToFile(pSource, oName.c_str(), &oWrite, nullptr, nullptr, &bWritten);
    ASSERT_TRUE(bWritten);
    for (int iReal = 0; iReal < 2; iReal++)
    {
        const ConversionSettings oRead = oSettings(4, 3, false, iReal == 1);
        // Screen 7 interlaced has aspect 1.0, so the expected value is the MSX factor alone.
        vExpectAspect(poReadImageFromFile((oName + ".sk7").c_str(), &oRead), 1.0 * g_adMSXAspect[iReal], "by name");
    }
    // Both pages are removed by hand because they sit in the shared gtest temporary directory,
    // kept apart from other runs only by the process id.
    std::remove((oName + ".sk7").c_str());
    std::remove((oName + ".sl7").c_str());
    delete pSource;
}
