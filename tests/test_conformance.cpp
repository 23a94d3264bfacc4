// Shows our SC files on an emulated MSX (openMSX with the C-BIOS system ROMs) and compares its
// screenshot with our own rendering of the same conversion, pixel for pixel in MSX colour levels.

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "zuv/format_qav.h"
#include "zuv/format_sc.h"
#include "zuv/image.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

namespace
{
namespace fs = std::filesystem;

// Describes how one screen mode is loaded and shown in the emulator and how its screenshot maps
// onto our preview; m_iScreenMode runs from 0 for Screen2 to 7 for Screen12 in the table below.
struct EmulatorMode
{
    const char *m_pcName;
    int m_iScreenMode;
    const char *m_pcRegisters; // VDP register/value pairs that show the mode
    int m_iPaletteOffset;      // file offset of the palette words, -1 for none
    bool m_bInterleaved;       // VRAM split across the two banks by address parity
    // 192 or 212 lines; the value also picks the vertical offset of the MSX area in the
    // screenshot.
    int m_iLines;
    int m_iShownWidth;         // MSX pixels per line: 256 or 512
    int m_iShiftRight;         // MSX pixels the emulator draws the picture to the right
    int m_iLevelBits;          // compare levels of 3 or 5 bits
    int m_iBlock;              // MSX pixels per picture pixel and side (Screen 3: 4 x 4 blocks)
};

// The register strings and palette offsets are passed unchanged to the Tcl script, which loads the
// file into VRAM. Only Screen10 and Screen12 are compared in 5-bit levels and shifted 4 MSX pixels
// right; Screen3 previews at 64 x 48, one preview pixel per 4 x 4 MSX block.
const EmulatorMode g_aModes[] = {
    {"Screen2", 0, "0 0x02 1 0xC0 2 0x06 3 0xFF 4 0x03 5 0x36 6 0x07 7 0 8 0x2A 9 0", 0x1B87, false, 192, 256, 0, 3, 1},
    {"Screen3", 1, "0 0 1 0xC8 2 0x02 3 0 4 0 5 0x36 6 0x07 7 0 8 0x2A 9 0", 0x2027, false, 192, 256, 0, 3, 4},
    {"Screen5", 2, "0 0x06 1 0x40 2 0x1F 7 0 8 0x2A 9 0x80", 0x7687, false, 212, 256, 0, 3, 1},
    {"Screen6", 3, "0 0x08 1 0x40 2 0x1F 7 0 8 0x2A 9 0x80", 0x7687, false, 212, 512, 0, 3, 1},
    {"Screen7", 4, "0 0x0A 1 0x40 2 0x1F 7 0 8 0x2A 9 0x80", 0xFA87, true, 212, 512, 0, 3, 1},
    {"Screen8", 5, "0 0x0E 1 0x40 2 0x1F 7 0 8 0x0A 9 0x80", -1, true, 212, 256, 0, 3, 1},
    {"Screen10", 6, "0 0x0E 1 0x40 2 0x1F 7 0 8 0x2A 9 0x80 25 0x18", 0xFA87, true, 212, 256, 4, 5, 1},
    {"Screen12", 7, "0 0x0E 1 0x40 2 0x1F 7 0 8 0x2A 9 0x80 25 0x08", -1, true, 212, 256, 4, 5, 1},
};

// Googletest uses this overload to print the parameter as its mode name instead of a byte dump.
void PrintTo(const EmulatorMode &rMode, std::ostream *pStream)
{
    *pStream << rMode.m_pcName;
}

// Screenshot geometry of "screenshot -raw -doublesize": 640 x 480, MSX area from x 64.
const int g_iShotWidth = 640;
const int g_iShotHeight = 480;
// (640 - 2 * 256) / 2 = 64, so the doubled 512-pixel-wide MSX area is centred across.
const int g_iAreaX = 64;

bool bOnPath(const char *pcProgram)
{
    // An unset PATH is treated as empty, so the program is reported as missing.
    const char *pcPath = std::getenv("PATH");
    std::string oPath = pcPath ? pcPath : "";
    size_t uiStart = 0;
    // Looping while start <= size also visits the segment after the last ':'; empty segments are
    // skipped rather than taken to mean the current directory.
    while (uiStart <= oPath.size())
    {
        size_t uiEnd = oPath.find(':', uiStart);
        if (uiEnd == std::string::npos)
            uiEnd = oPath.size();
        std::string oDir = oPath.substr(uiStart, uiEnd - uiStart);
        if (!oDir.empty() && access((oDir + "/" + pcProgram).c_str(), X_OK) == 0)
            return true;
        uiStart = uiEnd + 1;
    }
    return false;
}

// A cartridge that takes over at boot and stops the CPU, so that nothing but the test touches the VDP.
bool bWriteHaltRom(const std::string &oName)
{
    // The image is 16 KiB of zeros with the two header letters, the two bytes that follow them,
    // and the loop code copied to offset 0x10.
    std::vector<unsigned char> aucRom(16384, 0);
    aucRom[0] = 'A';
    aucRom[1] = 'B';
    aucRom[2] = 0x10;
    aucRom[3] = 0x40;
    const unsigned char aucCode[3] = {0xF3, 0x18, 0xFE}; // DI; JR $
    std::memcpy(&aucRom[0x10], aucCode, sizeof(aucCode));
    FILE *pFile = std::fopen(oName.c_str(), "wb");
    if (!pFile)
        return false;
    const bool bOk = std::fwrite(aucRom.data(), 1, aucRom.size(), pFile) == aucRom.size();
    // The close result counts as well, so a failed final flush makes the write fail.
    return std::fclose(pFile) == 0 && bOk;
}

// Small, asymmetric and colourful: gradients in all three channels, a white corner block, a black bar.
Image *poTestPicture()
{
    // Red runs over x as x * 255 / 44 and green over y as y * 255 / 30. Blue is (x * 11 + y * 23)
    // % 256, so x 2, y 1 gives 45. The white block covers x 0..5, y 0..3 and the black bar covers
    // rows 21..23 from x 26.
    const int iWidth = 45, iHeight = 31;
    Image *pImage = new Image(iWidth, iHeight, 3, 0, 1.0);
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            unsigned char aucPixel[4] = {(unsigned char)(x * 255 / (iWidth - 1)), (unsigned char)(y * 255 / (iHeight - 1)),
                                         (unsigned char)((x * 11 + y * 23) % 256), 255};
            if (x < 6 && y < 4)
                aucPixel[0] = aucPixel[1] = aucPixel[2] = 255;
            if (y > 20 && y < 24 && x > 25)
                aucPixel[0] = aucPixel[1] = aucPixel[2] = 0;
            pImage->vSetPixel(x, y, aucPixel);
        }
    return pImage;
}

bool bReadRGB(const std::string &oName, std::vector<unsigned char> &raucPixels, int &riWidth, int &riHeight)
{
    // libpng's simplified API needs the structure zeroed and its version set before the first
    // call.
    png_image oImage;
    std::memset(&oImage, 0, sizeof(oImage));
    oImage.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&oImage, oName.c_str()))
        return false;
    // Asking for RGB makes libpng convert any file layout to 3 bytes per pixel, which the
    // comparison below indexes directly.
    oImage.format = PNG_FORMAT_RGB;
    raucPixels.resize(PNG_IMAGE_SIZE(oImage));
    // A row stride of 0 means rows are packed, matching the PNG_IMAGE_SIZE buffer.
    if (!png_image_finish_read(&oImage, nullptr, raucPixels.data(), 0, nullptr))
        return false;
    riWidth = (int)oImage.width;
    riHeight = (int)oImage.height;
    return true;
}

int iLevel(int iValue, int iBits)
{
    // Rounds a byte to the nearest of 2^bits levels: with 3 bits the maximum is 7 and 90 gives 90
    // * 7 / 255 = 2.47, or level 2. Comparing levels lets our bytes and the emulator's match
    // whenever they stand for the same level.
    const int iMax = (1 << iBits) - 1;
    return (int)std::lround(iValue * iMax / 255.0);
}

class ConformanceTest : public ::testing::TestWithParam<EmulatorMode>
{
protected:
    // The YJK table is built once for the whole suite, before any conversion.
    static void SetUpTestSuite() { vInitYJKTable(); }
    void SetUp() override
    {
        // Without openmsx the test is skipped; m_oDir stays empty, so TearDown removes nothing.
        if (!bOnPath("openmsx"))
            GTEST_SKIP() << "openmsx is not installed";
        char acDir[] = "/tmp/zuv_conformance_XXXXXX";
        // mkdtemp replaces the X's in place with a unique name and creates the directory.
        ASSERT_NE(mkdtemp(acDir), nullptr);
        m_oDir = acDir;
    }
    void TearDown() override
    {
        if (!m_oDir.empty())
        {
            std::error_code oError;
            // Removal errors are collected and ignored so that cleanup cannot fail a test.
            fs::remove_all(m_oDir, oError);
        }
    }
    std::string m_oDir;
};

TEST_P(ConformanceTest, EmulatorShowsOurRendering)
{
    const EmulatorMode &m = GetParam();
    ConversionSettings oSettings;
    oSettings.m_iScreenMode = m.m_iScreenMode;
    // The same conversion type for every mode, so the preview converter and the SC writer get
    // identical settings.
    oSettings.m_iConversionType = 3;
    oSettings.m_bScreen10Palette = 1; // palette pixels too in Screen 10

    Image *pSource = poTestPicture();
    Image *pPreview = nullptr;
    // The preview comes from the QAV converter with no output file.
    oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, nullptr, 0);
    ASSERT_NE(pPreview, nullptr);

    const std::string oDump = m_oDir + "/picture.sc";
    const std::string oShot = m_oDir + "/shot.png";
    const std::string oRom = m_oDir + "/halt.rom";
    const std::string oHome = m_oDir + "/home";
    FILE *pFile = std::fopen(oDump.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    bool bWritten = false;
    Image *pOwnPreview = nullptr;
    // Writes the SC file and takes its own preview of the same conversion, so the emulator shows
    // exactly what we compare against.
    oWriteImageToSCFile(pSource, &oSettings, pFile, nullptr, &pOwnPreview, nullptr, &bWritten);
    std::fclose(pFile);
    delete pSource;
    ASSERT_TRUE(bWritten);
    ASSERT_NE(pOwnPreview, nullptr);
    // The file's own conversion is the one previewed.
    ASSERT_EQ(pOwnPreview->m_iWidth, pPreview->m_iWidth);
    ASSERT_EQ(pOwnPreview->m_iHeight, pPreview->m_iHeight);
    // width * height * 3 bytes, so the previews are compared as packed 3-byte pixels.
    EXPECT_EQ(std::memcmp(pOwnPreview->m_pPixels, pPreview->m_pPixels,
                          (size_t)pPreview->m_iWidth * pPreview->m_iHeight * 3), 0);
    delete pOwnPreview;

    ASSERT_TRUE(bWriteHaltRom(oRom));
    ASSERT_TRUE(fs::create_directory(oHome));
    char acParameters[1024];
    // Tcl set commands defining the globals that render.tcl reads: file, VDP registers, palette
    // offset, colour count, bank interleave and screenshot path.
    std::snprintf(acParameters, sizeof(acParameters),
                  "set ::zuv_file %s; set ::zuv_regs {%s}; set ::zuv_palette %d; set ::zuv_colors 16; "
                  "set ::zuv_interleave %d; set ::zuv_out %s",
                  oDump.c_str(), m.m_pcRegisters, m.m_iPaletteOffset, m.m_bInterleaved ? 1 : 0, oShot.c_str());
    // An empty home keeps user openMSX settings out, the dummy SDL drivers need no display or
    // sound device, and timeout turns a hung emulator into a non-zero status that fails the
    // assertion; the emulator's output goes to log.txt.
    const std::string oCommand = "cd '" + m_oDir + "' && OPENMSX_HOME='" + oHome +
                                 "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 openmsx -machine C-BIOS_MSX2+"
                                 " -cart '" + oRom + "' -command '" + acParameters + "' -script '" ZUV_SOURCE_DIR
                                 "/tests/msx/render.tcl' >'" + m_oDir + "/log.txt' 2>&1";
    ASSERT_EQ(std::system(oCommand.c_str()), 0) << oCommand;

    std::vector<unsigned char> aucShot;
    int iShotWidth = 0, iShotHeight = 0;
    ASSERT_TRUE(bReadRGB(oShot, aucShot, iShotWidth, iShotHeight));
    ASSERT_EQ(iShotWidth, g_iShotWidth);
    ASSERT_EQ(iShotHeight, g_iShotHeight);

    // MSX pixel (x, y) covers a shot pixel pair 2 (256 wide) or 1 (512 wide) across and 2 down.
    const int iAreaY = m.m_iLines == 212 ? 28 : 48;
    // Each MSX pixel covers 2 shot pixels across at 256 wide and 1 at 512 wide.
    const int iStepX = 512 / m.m_iShownWidth;
    int iMismatches = 0;
    std::string oFirst;
    for (int y = 0; y < m.m_iLines; y++)
        for (int x = 0; x < m.m_iShownWidth; x++)
        {
            // Screen3's m_iBlock of 4 maps MSX pixel (10, 5) to preview pixel (2, 1); other modes
            // map one to one.
            const uint32_t uiOurs = pPreview->uiGetPixel(x / m.m_iBlock, y / m.m_iBlock);
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < iStepX; dx++)
                {
                    // For Screen10 and Screen12, MSX x 0 lands at shot x 64 + 4 * 2 = 72.
                    const int sx = g_iAreaX + (x + m.m_iShiftRight) * iStepX + dx;
                    const int sy = iAreaY + y * 2 + dy;
                    const unsigned char *pucShot = &aucShot[((size_t)sy * iShotWidth + sx) * 3];
                    for (int c = 0; c < 3; c++)
                    {
                        // Channel c is byte c of the preview pixel, lowest byte first, matched
                        // against byte c of the RGB shot.
                        const int iOurs = iLevel((uiOurs >> (8 * c)) & 255, m.m_iLevelBits);
                        const int iTheirs = iLevel(pucShot[c], m.m_iLevelBits);
                        if (iOurs != iTheirs)
                        {
                            // Only the first five mismatches are described, to keep the failure
                            // message short, but all of them are counted.
                            if (iMismatches < 5)
                                oFirst += " (" + std::to_string(x) + "," + std::to_string(y) + ") channel " +
                                          std::to_string(c) + ": ours " + std::to_string(iOurs) + ", shown " +
                                          std::to_string(iTheirs) + ";";
                            iMismatches++;
                        }
                    }
                }
        }
    EXPECT_EQ(iMismatches, 0) << oFirst;
    delete pPreview;
}

// Each instance is named after its mode, for example
// AllScreens/ConformanceTest.EmulatorShowsOurRendering/Screen8.
INSTANTIATE_TEST_SUITE_P(AllScreens, ConformanceTest, ::testing::ValuesIn(g_aModes),
                         [](const ::testing::TestParamInfo<EmulatorMode> &rInfo) { return std::string(rInfo.param.m_pcName); });

} // namespace
