// Page order of interlaced files: the even lines of the picture form the first page and the odd lines
// the second, in every file that keeps them apart (SC, SR, QAV) and when the files are read back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zuv/bitstream.h"
#include "zuv/encode_bitmap.h"
#include "zuv/encode_yjk.h"
#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/readerwriter.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

#include "qav_reader.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace
{

struct TableSetup : public ::testing::Environment
{
    void SetUp() override { vInitYJKTable(); }
};
const ::testing::Environment *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new TableSetup);

typedef std::vector<unsigned char> Bytes;

// Sixteen different MSX colours; the even lines use the first half of the palette, the odd lines the
// second half, so that no line of one page could pass for a line of the other.
const unsigned char g_aCustom[16][4] = {
    {0, 0, 0, 0},       {255, 255, 255, 0}, {219, 36, 73, 0},  {36, 182, 109, 0}, {73, 73, 219, 0},   {255, 219, 0, 0},
    {146, 0, 182, 0},   {0, 219, 219, 0},   {182, 109, 36, 0}, {109, 109, 109, 0}, {36, 36, 36, 0},   {219, 182, 146, 0},
    {0, 109, 0, 0},     {255, 73, 255, 0},  {146, 219, 36, 0}, {73, 146, 255, 0},
};

struct Mode
{
    int m_iScreenMode;
    const char *m_pcLetter;
    int m_iWidth;
    int m_iColors;        // palette entries the screen shows; 16 for the modes without palette
    int m_iPageBytes;     // 212 lines
    int m_iSecondPage;    // VRAM address of the second page
    bool m_bPaletteFile;  // SR output has a palette file
};

const Mode g_aModes[] = {
    {2, "5", 256, 16, 27136, 0x08000, true},  {3, "6", 512, 4, 27136, 0x08000, true},
    {4, "7", 512, 16, 54272, 0x10000, true},  {5, "8", 256, 16, 54272, 0x10000, false},
    {6, "a", 256, 16, 54272, 0x10000, false}, {7, "c", 256, 16, 54272, 0x10000, false},
};

int iColorIndex(const Mode &rMode, int x, int y)
{
    const int iHalf = rMode.m_iColors / 2;
    if (y % 2 == 0)
        return (x / 5 + y / 2) % iHalf;
    return iHalf + (x / 3 + y * 3) % iHalf;
}

// The interlaced canvas itself (424 lines), so that the fit changes nothing.
Image *poSource(const Mode &rMode)
{
    Image *pImage = new Image(rMode.m_iWidth, 424, 3, 0, 1.0);
    for (int y = 0; y < 424; y++)
        for (int x = 0; x < rMode.m_iWidth; x++)
            pImage->vSetPixel(x, y, g_aCustom[iColorIndex(rMode, x, y)]);
    return pImage;
}

// Lines iFirst, iFirst + 2, ... of the picture.
Image *poEveryOtherLine(const Image *pImage, int iFirst)
{
    Image *pHalf = new Image(pImage->m_iWidth, pImage->m_iHeight / 2, 3, 0, 1.0);
    for (int y = 0; y < pHalf->m_iHeight; y++)
        for (int x = 0; x < pHalf->m_iWidth; x++)
        {
            const uint32_t ui = pImage->uiGetPixel(x, 2 * y + iFirst);
            const unsigned char auc[4] = {(unsigned char)ui, (unsigned char)(ui >> 8), (unsigned char)(ui >> 16), 255};
            pHalf->vSetPixel(x, y, auc);
        }
    return pHalf;
}

ConversionSettings oSettings(const Mode &rMode, int iConversionType)
{
    ConversionSettings s;
    s.m_iScreenMode = rMode.m_iScreenMode;
    s.m_iConversionType = iConversionType;
    s.m_bInterlacedMode = 1;
    s.m_iFitMode = 5;       // fill: the canvas size leaves the picture as it is
    s.m_iDitheringMode = 0; // each line encoded on its own
    s.m_iPaletteType = 1;
    s.m_iRGB2YJKMethod = 1;
    std::memcpy(s.m_aCustomPalette, g_aCustom, sizeof(g_aCustom));
    return s;
}

// What one page must hold: the lines of that page encoded as a picture of their own.
Bytes oPageBytes(const Mode &rMode, const Image *pSource, int iFirstLine)
{
    Image *pHalf = poEveryOtherLine(pSource, iFirstLine);
    Palette oPalette(g_aCustom);
    oPalette.vSetSize(rMode.m_iColors);
    ByteBuffer oBuffer;
    switch (rMode.m_iScreenMode)
    {
    case 5: oConvertToScreen8(pHalf, &oBuffer, nullptr, 0, nullptr, 0.0, 0); break;
    case 6: oConvertToScreen10(pHalf, nullptr, &oBuffer, nullptr, 0, 0.0, 1.0, 1.0, 1, nullptr, 0); break;
    case 7: oConvertToScreen12(pHalf, &oBuffer, nullptr, 0, 1, 0.0, 1.0, 1.0, nullptr, 0); break;
    default: oConvertToPaletteBitmap(pHalf, &oPalette, &oBuffer, nullptr, 0, 0.0, 1.0, nullptr, 0); break;
    }
    Bytes o(oBuffer.m_pData, oBuffer.m_pData + oBuffer.m_iLength);
    oBuffer.vResize(0);
    delete pHalf;
    return o;
}

Bytes oFile(const std::string &oPath)
{
    const std::string o = oReadFile(oPath);
    return Bytes(o.begin(), o.end());
}

// Bytes uiOffset .. uiOffset + uiLength - 1, or nothing when the file is shorter.
Bytes oPart(const Bytes &rFile, size_t uiOffset, size_t uiLength)
{
    if (rFile.size() < uiOffset + uiLength)
        return Bytes();
    return Bytes(rFile.begin() + (long)uiOffset, rFile.begin() + (long)(uiOffset + uiLength));
}

bool bSave(const Image *pSource, const std::string &oName, const ConversionSettings &rSettings)
{
    bool bWritten = false;
    oWriteImageToFile(pSource, oName.c_str(), &rSettings, nullptr, nullptr, &bWritten);
    return bWritten;
}

// Pixels of the file read back against what the conversion shows, line by line.
void vExpectReadBackAsPreviewed(const std::string &oName, const Image *pPreview)
{
    ConversionSettings oRead;
    Image *pImage = poReadImageFromFile(oName.c_str(), &oRead);
    ASSERT_NE(pImage, nullptr) << oName;
    ASSERT_EQ(pImage->m_iWidth, pPreview->m_iWidth) << oName;
    ASSERT_EQ(pImage->m_iHeight, 424) << oName;
    int iWrongLines = 0;
    for (int y = 0; y < 424; y++)
        for (int x = 0; x < pImage->m_iWidth; x++)
            if ((pImage->uiGetPixel(x, y) & 0xFFFFFF) != (pPreview->uiGetPixel(x, y) & 0xFFFFFF))
            {
                iWrongLines++;
                break;
            }
    EXPECT_EQ(iWrongLines, 0) << oName;
    delete pImage;
}

} // namespace

TEST(InterlacedPages, EvenLinesFirstOddLinesSecondInEveryFile)
{
    for (const Mode &rMode : g_aModes)
    {
        const std::string oLetter = rMode.m_pcLetter;
        SCOPED_TRACE("screen mode " + std::to_string(rMode.m_iScreenMode));
        Image *pSource = poSource(rMode);
        const Bytes oEven = oPageBytes(rMode, pSource, 0);
        const Bytes oOdd = oPageBytes(rMode, pSource, 1);
        const size_t n = oEven.size();
        ASSERT_EQ(n, (size_t)rMode.m_iPageBytes);
        ASSERT_NE(oEven, oOdd);

        Image *pPreview = nullptr;
        const ConversionSettings oQAV = oSettings(rMode, 6);
        oWriteImageToQAVFile(pSource, &oQAV, nullptr, &pPreview, nullptr, 0);
        ASSERT_NE(pPreview, nullptr);
        TempDir oDir;

        // SC: the picture file holds the even lines, its second page the odd ones, both with the palette.
        ASSERT_TRUE(bSave(pSource, oDir / "pic", oSettings(rMode, 3)));
        const Bytes oSC = oFile(oDir / ("pic.sk" + oLetter)), oSCSecond = oFile(oDir / ("pic.sl" + oLetter));
        EXPECT_TRUE(oPart(oSC, 7, n) == oEven) << "SC first page";
        EXPECT_TRUE(oPart(oSCSecond, 7, n) == oOdd) << "SC second page";
        EXPECT_EQ(oSC.size(), oSCSecond.size());
        EXPECT_TRUE(oPart(oSC, 7 + n, oSC.size() - 7 - n) == oPart(oSCSecond, 7 + n, oSC.size() - 7 - n))
            << "the same palette after each page";
        vExpectReadBackAsPreviewed(oDir / ("pic.sk" + oLetter), pPreview);

        // SR: the same pages behind their headers, the palette in a file of its own.
        ASSERT_TRUE(bSave(pSource, oDir / "pic", oSettings(rMode, 2)));
        const Bytes oSR = oFile(oDir / ("pic.si" + oLetter)), oSRSecond = oFile(oDir / ("pic.sj" + oLetter));
        EXPECT_EQ(oSR.size(), 7 + n);
        EXPECT_TRUE(oPart(oSR, 7, n) == oEven) << "SR first page";
        EXPECT_TRUE(oPart(oSRSecond, 7, n) == oOdd) << "SR second page";
        EXPECT_EQ(fs::exists(oDir / ("pic.pi" + oLetter)), rMode.m_bPaletteFile);
        vExpectReadBackAsPreviewed(oDir / ("pic.si" + oLetter), pPreview);

        // QAV: one VRAM command per page, the first page at 0, the second at its page address.
        ASSERT_TRUE(bSave(pSource, oDir / "pic", oQAV));
        const Container oContainer = oParseContainer(oFile(oDir / "pic.qav"), 0);
        ASSERT_TRUE(oContainer.bOk);
        bool bCommandsOk = false;
        std::vector<Command> oVram;
        for (const Command &rCommand : oParseCommands(oContainer.oStream, bCommandsOk))
            if (rCommand.iType == 0x02)
                oVram.push_back(rCommand);
        EXPECT_TRUE(bCommandsOk);
        ASSERT_EQ(oVram.size(), 2u);
        EXPECT_EQ(oVram[0].iAddress, 0);
        EXPECT_TRUE(oVram[0].oBytes == oEven) << "QAV first page";
        EXPECT_EQ(oVram[1].iAddress, rMode.m_iSecondPage);
        EXPECT_TRUE(oVram[1].oBytes == oOdd) << "QAV second page";

        // ZUV keeps the lines in display order.
        ASSERT_TRUE(bSave(pSource, oDir / "pic", oSettings(rMode, 1)));
        vExpectReadBackAsPreviewed(oDir / "pic.zuv", pPreview);

        delete pPreview;
        delete pSource;
    }
}
