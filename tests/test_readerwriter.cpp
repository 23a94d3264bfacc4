/*
 * Tests the name-based read and save dispatch: choosing a reader by extension, which files each
 * output type writes and how large they are, and leaving the disk unchanged when a save fails.
 * Fixtures are written into a TempDir by the format writers or by a full save. poRead and bSave
 * then call the dispatch with stderr captured, so each test can look for the exact messages.
 * Failure tests block a name with a directory, limit the file size in a child process, make the
 * directory read-only or write to /dev/full, then compare listings or snapshots taken before and
 * after. The last two tests check the pixel aspect the SC, SR and ZUV readers return.
 */
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "zuv/format_png.h"
#include "zuv/format_sc.h"
#include "zuv/format_sr.h"
#include "zuv/format_zuv.h"
#include "zuv/image.h"
#include "zuv/readerwriter.h"
#include "zuv/settings.h"

#include "filesizelimit.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace
{

// The temporary stream closes at the end of the statement, so the file is complete on disk when
// the call returns.
void vWriteText(const std::string &oPath, const std::string &oText)
{
    std::ofstream(oPath, std::ios::binary) << oText;
}

// Solid picture of one colour, odd width so that no size works out by accident.
struct Source
{
    Image m_oImage{37, 23, 3, 0, 1.0};
    // The default colour is the one oSettings puts in every palette slot, so a read through that
    // palette shows exactly this colour; other colours give contrast, as the black source in the
    // palette test does.
    explicit Source(unsigned char ucR = 109, unsigned char ucG = 36, unsigned char ucB = 255)
    {
        const unsigned char aucColor[4] = {ucR, ucG, ucB, 255};
        for (int y = 0; y < m_oImage.m_iHeight; y++)
            for (int x = 0; x < m_oImage.m_iWidth; x++)
                m_oImage.vSetPixel(x, y, aucColor);
    }
};

// Custom palette of one colour in all 16 slots, which no default palette holds.
ConversionSettings oSettings(int iType, int iScreenMode, bool bInterlaced = false, bool bScreen10Palette = false)
{
    ConversionSettings oResult;
    oResult.m_iConversionType = iType;
    oResult.m_iScreenMode = iScreenMode;
    oResult.m_bInterlacedMode = bInterlaced ? 1 : 0;
    oResult.m_bScreen10Palette = bScreen10Palette ? 1 : 0;
    oResult.m_iPaletteType = 1;
    for (auto &rSlot : oResult.m_aCustomPalette)
    {
        rSlot[0] = 109;
        rSlot[1] = 36;
        rSlot[2] = 255;
        rSlot[3] = 0;
    }
    return oResult;
}

// Saves a fresh Source through the full dispatch and returns the writer's flag. bWritten starts
// false, so a path that never sets it counts as a failure. stderr is captured for the whole call,
// and the errors and statistics are handed out only when asked for.
bool bSave(const std::string &oName, const ConversionSettings &rSettings, std::string *pErrors = nullptr,
           ConversionStats *pStats = nullptr)
{
    Source oSource;
    bool bWritten = false;
    testing::internal::CaptureStderr();
    const ConversionStats oStats =
        oWriteImageToFile(&oSource.m_oImage, oName.c_str(), &rSettings, nullptr, nullptr, &bWritten);
    const std::string oErrors = testing::internal::GetCapturedStderr();
    if (pErrors != nullptr)
        *pErrors = oErrors;
    if (pStats != nullptr)
        *pStats = oStats;
    return bWritten;
}

// Default settings except the input aspect type, whose default 0 is what the reading tests call
// Auto. pErrors must not be null, because the captured stderr is always stored through it.
Image *poRead(const std::string &oName, std::string *pErrors, int iInputAspectType = 0)
{
    ConversionSettings oReadSettings;
    oReadSettings.m_iInputAspectRatioType = iInputAspectType;
    testing::internal::CaptureStderr();
    Image *pImage = poReadImageFromFile(oName.c_str(), &oReadSettings);
    *pErrors = testing::internal::GetCapturedStderr();
    return pImage;
}

// The exact wording printed for a path that cannot be opened; tests search for it as a substring
// of the captured stderr.
std::string oOpenMessage(const std::string &oPath)
{
    return "Message: Unable to open " + oPath + ".";
}

// ---------------------------------------------------------------- fixtures written by the format writers

void vWriteJPEG(const std::string &oPath)
{
    // Writes an 8 by 4 greyscale JPEG with libjpeg. Because ASSERT_NE returns only from this
    // function, a failed fopen leaves no fixture and the read that follows finds nothing.
    FILE *pFile = std::fopen(oPath.c_str(), "wb");
    ASSERT_NE(nullptr, pFile);
    jpeg_compress_struct oInfo;
    jpeg_error_mgr oError;
    oInfo.err = jpeg_std_error(&oError);
    jpeg_create_compress(&oInfo);
    jpeg_stdio_dest(&oInfo, pFile);
    oInfo.image_width = 8;
    oInfo.image_height = 4;
    oInfo.input_components = 1;
    oInfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&oInfo);
    jpeg_start_compress(&oInfo, TRUE);
    unsigned char aucRow[8] = {0, 32, 64, 96, 128, 160, 192, 224};
    // jpeg_write_scanlines advances next_scanline, so the loop writes the same ramp row 0, 32, …,
    // 224 four times.
    while (oInfo.next_scanline < oInfo.image_height)
    {
        JSAMPROW pRow = aucRow;
        jpeg_write_scanlines(&oInfo, &pRow, 1);
    }
    jpeg_finish_compress(&oInfo);
    jpeg_destroy_compress(&oInfo);
    std::fclose(pFile);
}

void vWritePNG(const std::string &oPath)
{
    Source oSource;
    ConversionSettings oPNG = oSettings(0, 5);
    FILE *pFile = std::fopen(oPath.c_str(), "wb");
    ASSERT_NE(nullptr, pFile);
    // stdout is captured and dropped so that nothing the PNG writer prints reaches the test log.
    testing::internal::CaptureStdout();
    oWriteImageToPNGFile(&oSource.m_oImage, &oPNG, pFile, nullptr);
    testing::internal::GetCapturedStdout();
    std::fclose(pFile);
}

// A screen dump under exactly the given names; an empty name leaves that file out.
void vWriteDump(bool bSC, int iScreenMode, const std::string &oPicture, const std::string &oSecond,
                const std::string &oPalette)
{
    Source oSource;
    // Interlace is on exactly when a second-page name is given. bSC selects type 3 and the SC
    // writer; otherwise type 2 and the SR writer, the only one here that is handed a palette file.
    const ConversionSettings oDump = oSettings(bSC ? 3 : 2, iScreenMode, !oSecond.empty());
    FILE *pFile = std::fopen(oPicture.c_str(), "wb");
    FILE *pSecond = oSecond.empty() ? nullptr : std::fopen(oSecond.c_str(), "wb");
    FILE *pPalette = oPalette.empty() ? nullptr : std::fopen(oPalette.c_str(), "wb");
    bool bWritten = false;
    if (bSC)
        oWriteImageToSCFile(&oSource.m_oImage, &oDump, pFile, pSecond, nullptr, nullptr, &bWritten);
    else
        oWriteImageToSRFile(&oSource.m_oImage, &oDump, pFile, pPalette, pSecond, nullptr, nullptr, &bWritten);
    EXPECT_TRUE(bWritten) << oPicture;
    // Only streams that were actually opened are closed, so an empty name or a failed fopen is
    // skipped.
    for (FILE *p : {pFile, pSecond, pPalette})
        if (p != nullptr)
            std::fclose(p);
}

// kSC5WithStray adds a text file under the second-page name, and kSR5InterlacedNoSecond writes an
// interlaced SR set and then deletes its second page.
enum Fixture
{
    kNone,
    kPNG,
    kJPEG,
    kZUV5,
    kSC2,
    kSR6,
    kSC5Interlaced,
    kSC5WithStray,
    kSR5InterlacedNoSecond,
    kSR10Interlaced
};

void vMakeFixture(const TempDir &rDir, Fixture eFixture, const std::string &oName)
{
    const std::string oPath = rDir / oName;
    // The companions are named here by hand, independent of the dispatch's own rule.
    const std::string oStem = oPath.substr(0, oPath.size() - 3);
    // The companions follow the case of the extension's middle letter. "PIC.SK5" has 'K', so its
    // second page is "PIC.SL5"; "Pic.Si5" has 'i', so its companions are lower case.
    const char cLetter = oName[oName.size() - 2];
    const bool bUpper = cLetter >= 'A' && cLetter <= 'Z';
    auto oExt = [&](const char *pcLower, const char *pcUpper) { return oStem + (bUpper ? pcUpper : pcLower); };
    switch (eFixture)
    {
    case kNone:
        break;
    case kPNG:
        vWritePNG(oPath);
        break;
    case kJPEG:
        vWriteJPEG(oPath);
        break;
    case kZUV5:
    {
        // Unlike the dumps, this fixture goes through bSave, the whole name-based save, under the
        // given name.
        const ConversionSettings oZUV = oSettings(1, 2);
        ASSERT_TRUE(bSave(oPath, oZUV));
        break;
    }
    case kSC2:
        vWriteDump(true, 0, oPath, "", "");
        break;
    case kSR6:
        vWriteDump(false, 3, oPath, "", oExt("pl6", "PL6"));
        break;
    case kSC5Interlaced:
        vWriteDump(true, 2, oPath, oExt("sl5", "SL5"), "");
        break;
    case kSC5WithStray:
        vWriteDump(true, 2, oPath, "", "");
        // The stray file is not a page, and the table expects pic.sc5 to read as a plain 256 by
        // 212 picture with no message.
        vWriteText(oExt("sl5", "SL5"), "not a page");
        break;
    case kSR5InterlacedNoSecond:
        // All three files are written and then the second page is deleted, so the reader must name
        // it as missing and still return a picture.
        vWriteDump(false, 2, oPath, oExt("sj5", "SJ5"), oExt("pi5", "PI5"));
        fs::remove(oExt("sj5", "SJ5"));
        break;
    case kSR10Interlaced:
        // Screen 10 is mode 6, whose letter is 'a'; no palette file is written for it.
        vWriteDump(false, 6, oPath, oExt("sja", "SJA"), "");
        break;
    }
}

uint32_t uiRGB(const Image *pImage, int iX, int iY)
{
    // Drops the top byte, leaving blue in bits 16 to 23, green in 8 to 15 and red in 0 to 7, the
    // layout the expected colours use.
    return pImage->uiGetPixel(iX, iY) & 0xFFFFFFu;
}

} // namespace

TEST(ScreenSuffix, LetterPerScreenModeAndNoneOutside)
{
    // Modes 6 and 7 are screens 10 and 12, so their letters are 'a' and 'c'; every other mode's
    // letter is its screen digit.
    const char *apcExpected[8] = {"2", "3", "5", "6", "7", "8", "a", "c"};
    for (int i = 0; i < 8; i++)
        EXPECT_STREQ(apcExpected[i], pcGetScreenSuffix(i)) << i;
    EXPECT_EQ(nullptr, pcGetScreenSuffix(-1));
    EXPECT_EQ(nullptr, pcGetScreenSuffix(8));
}

// ---------------------------------------------------------------- reading

struct ReadCase
{
    const char *m_pcName;
    Fixture m_eFixture;
    int m_iWidth;   // 0: null expected; -1: any picture
    int m_iHeight;
    const char *m_pcMissing;  // the file the reader must report, or null for no message
};

TEST(ReadImageFromFile, ReaderByExtension)
{
    // Extension case does not matter. .jpe is no reader's extension and gives null with no
    // message. A missing picture gives null and the open message. An interlaced SR set without its
    // second page still gives 212 lines and names that page in the case of the given name.
    const ReadCase aCases[] = {
        {"pic.png", kPNG, -1, -1, nullptr},
        {"PIC.PNG", kPNG, -1, -1, nullptr},
        {"photo.JPG", kJPEG, 8, 4, nullptr},
        {"photo.jpeg", kJPEG, 8, 4, nullptr},
        {"photo.jpe", kJPEG, 0, 0, nullptr},
        {"missing.png", kNone, 0, 0, "missing.png"},
        {"pic.zuv", kZUV5, 256, 212, nullptr},
        {"pic.sc2", kSC2, 256, 192, nullptr},
        {"PIC.SR6", kSR6, 512, 212, nullptr},
        {"pic.sk5", kSC5Interlaced, 256, 424, nullptr},
        {"PIC.SK5", kSC5Interlaced, 256, 424, nullptr},
        {"pic.sc5", kSC5WithStray, 256, 212, nullptr},
        {"pic.si5", kSR5InterlacedNoSecond, 256, 212, "pic.sj5"},
        {"PIC.SI5", kSR5InterlacedNoSecond, 256, 212, "PIC.SJ5"},
        {"pic.sia", kSR10Interlaced, 256, 424, nullptr},
        // Looks interlaced but is no reader's: not read, no second page looked for.
        {"pic.si2", kSC2, 0, 0, nullptr},
    };
    for (const ReadCase &rCase : aCases)
    {
        SCOPED_TRACE(rCase.m_pcName);
        // A fresh directory per case, so no fixture sees another's companions.
        TempDir oDir;
        vMakeFixture(oDir, rCase.m_eFixture, rCase.m_pcName);
        std::string oErrors;
        Image *pImage = poRead(oDir / rCase.m_pcName, &oErrors);
        // Either the message names the expected missing file exactly, or stderr must stay empty.
        if (rCase.m_pcMissing != nullptr)
            EXPECT_NE(std::string::npos, oErrors.find(oOpenMessage(oDir / rCase.m_pcMissing))) << oErrors;
        else
            EXPECT_EQ("", oErrors);
        // Width 0 expects null, and the size and aspect checks are skipped.
        if (rCase.m_iWidth == 0)
        {
            EXPECT_EQ(nullptr, pImage);
            continue;
        }
        ASSERT_NE(nullptr, pImage);
        // -1 accepts any size, so only the non-null picture and its aspect are checked.
        if (rCase.m_iWidth > 0)
        {
            EXPECT_EQ(rCase.m_iWidth, pImage->m_iWidth);
            EXPECT_EQ(rCase.m_iHeight, pImage->m_iHeight);
        }
        // Input aspect Auto keeps what the file gave, and the file's aspect is remembered.
        EXPECT_EQ(g_dFileAspectRatio, pImage->m_dPixelAspectRatio);
        delete pImage;
    }
}

TEST(ReadImageFromFile, InputAspectTypeOverridesTheFile)
{
    TempDir oDir;
    vMakeFixture(oDir, kJPEG, "photo.jpg");
    struct AspectCase
    {
        int m_iType;
        double m_dExpected;
    };
    // Custom, then 50Hz (53/48 x 1.2): neither is the file's own square pixel.
    for (const AspectCase &rCase : {AspectCase{1, 1.75}, AspectCase{3, 53.0 / 48.0 * 1.2}})
    {
        SCOPED_TRACE(rCase.m_iType);
        ConversionSettings oReadSettings;
        oReadSettings.m_iInputAspectRatioType = rCase.m_iType;
        // Set on both passes, but only type 1 is expected to use it; type 3 expects 53/48 × 1.2 =
        // 1.325.
        oReadSettings.m_dCustomInputAspectRatio = 1.75;
        Image *pImage = poReadImageFromFile((oDir / "photo.jpg").c_str(), &oReadSettings);
        ASSERT_NE(nullptr, pImage);
        EXPECT_DOUBLE_EQ(rCase.m_dExpected, pImage->m_dPixelAspectRatio);
        // The remembered file aspect stays the JPEG's own 1.0 even while the picture's aspect is
        // overridden.
        EXPECT_DOUBLE_EQ(1.0, g_dFileAspectRatio);
        delete pImage;
    }
}

TEST(ReadImageFromFile, InterlacedPictureTakesItsInterlacedPaletteWithoutSecondPage)
{
    TempDir oDir;
    vMakeFixture(oDir, kSR5InterlacedNoSecond, "pic.si5");
    // A plain palette beside it must not be taken: its colour is black.
    {
        Source oBlack(0, 0, 0);
        ConversionSettings oPlain = oSettings(2, 2);
        for (auto &rSlot : oPlain.m_aCustomPalette)
            rSlot[0] = rSlot[1] = rSlot[2] = 0;
        FILE *pPicture = std::fopen((oDir / "other.sr5").c_str(), "wb");
        FILE *pPalette = std::fopen((oDir / "pic.pl5").c_str(), "wb");
        oWriteImageToSRFile(&oBlack.m_oImage, &oPlain, pPicture, pPalette, nullptr, nullptr, nullptr);
        std::fclose(pPicture);
        std::fclose(pPalette);
    }
    std::string oErrors;
    Image *pWithPalette = poRead(oDir / "pic.si5", &oErrors);
    // With the interlaced palette gone, the second read has to fall back; the test requires only
    // that its colour differs.
    fs::remove(oDir / "pic.pi5");
    Image *pWithout = poRead(oDir / "pic.si5", &oErrors);
    ASSERT_NE(nullptr, pWithPalette);
    ASSERT_NE(nullptr, pWithout);
    // 109, 36, 255 on 3-bit levels 3, 1, 7.
    const uint32_t uiExpected = (255u << 16) | (36u << 8) | 109u;
    // (128, 106) lies inside the 256 by 212 picture that the set reads back as.
    EXPECT_EQ(uiExpected, uiRGB(pWithPalette, 128, 106));
    EXPECT_NE(uiExpected, uiRGB(pWithout, 128, 106));
    delete pWithPalette;
    delete pWithout;
}

// ---------------------------------------------------------------- writing: names and sizes

struct WriteCase
{
    int m_iType;
    int m_iScreenMode;
    bool m_bInterlaced;
    bool m_bScreen10Palette;
    // A bare stem, to which the dispatch adds the extension, or a full name. A full name may be
    // kept, or extended when it does not fit the type, as "pic.sk5" for a plain SC becomes
    // "pic.sk5.sc5".
    const char *m_pcName;
    std::map<std::string, long long> m_oFiles;  // size -1: any size above zero; -3: any size
};

TEST(WriteImageToFile, FilesCreatedPerOutputType)
{
    // An upper-case extension makes companions upper case, while the bare stem "PIC" gets
    // lower-case extensions. Screen 10 writes a palette only when m_bScreen10Palette is set.
    // Interlaced SR and SC rows list both pages, equal in size.
    const WriteCase aCases[] = {
        {2, 2, false, false, "pic", {{"pic.sr5", 27143}, {"pic.pl5", 39}}},
        {2, 2, true, false, "pic", {{"pic.si5", 27143}, {"pic.sj5", 27143}, {"pic.pi5", 39}}},
        {2, 5, true, false, "pic", {{"pic.si8", 54279}, {"pic.sj8", 54279}}},
        {2, 6, false, false, "pic", {{"pic.sra", 54279}}},
        {2, 6, false, true, "pic", {{"pic.sra", 54279}, {"pic.pla", 39}}},
        {2, 3, false, false, "PIC.SR6", {{"PIC.SR6", 27143}, {"PIC.PL6", -1}}},
        {3, 2, true, false, "pic", {{"pic.sk5", 30375}, {"pic.sl5", 30375}}},
        {3, 2, true, false, "pic.sk5", {{"pic.sk5", 30375}, {"pic.sl5", 30375}}},
        {3, 2, true, false, "PIC.SK5", {{"PIC.SK5", 30375}, {"PIC.SL5", 30375}}},
        {3, 2, true, false, "PIC", {{"PIC.sk5", 30375}, {"PIC.sl5", 30375}}},
        {3, 4, false, false, "pic", {{"pic.sc7", 64167}}},
        {3, 2, false, false, "pic.sk5", {{"pic.sk5.sc5", 30375}}},
        {0, 5, false, false, "pic", {{"pic.png", -1}}},
        {0, 5, false, false, "pic.PNG", {{"pic.PNG", -1}}},
        {1, 2, false, false, "pic", {{"pic.zuv", -1}}},
        {4, 2, false, false, "pic", {{"pic.spr", -3}}},
        {6, 2, false, false, "pic.png", {{"pic.png.qav", -1}}},
        {7, 2, false, false, "pic", {{"pic.res", -1}}},
        {5, 2, false, false, "pic.raw", {{"pic.raw", 32 + 27136}}},
        {5, 5, false, false, "pic", {{"pic", 54272}}},
    };
    for (const WriteCase &rCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << "type " << rCase.m_iType << " mode " << rCase.m_iScreenMode << " "
                                        << rCase.m_pcName << (rCase.m_bInterlaced ? " interlaced" : ""));
        TempDir oDir;
        std::string oErrors;
        testing::internal::CaptureStdout();
        const bool bWritten =
            bSave(oDir / rCase.m_pcName,
                  oSettings(rCase.m_iType, rCase.m_iScreenMode, rCase.m_bInterlaced, rCase.m_bScreen10Palette),
                  &oErrors);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(bWritten);
        EXPECT_EQ("", oErrors);
        std::map<std::string, long long> oFound = oDir.oListing();
        // Each found size is replaced by the case's placeholder when it fits: -3 for any size, -1
        // for a size above zero. The map comparison then checks names and exact sizes together;
        // for example, a 0-byte pic.png against -1 stays 0 and fails.
        for (auto &rFile : oFound)
        {
            const auto oExpected = rCase.m_oFiles.find(rFile.first);
            if (oExpected != rCase.m_oFiles.end() && rFile.second >= 0 &&
                (oExpected->second == -3 || (oExpected->second == -1 && rFile.second > 0)))
                rFile.second = oExpected->second;
        }
        EXPECT_EQ(rCase.m_oFiles, oFound);

        // The names the front end asks about before saving are exactly the files the save wrote.
        char *apcNames[3] = {nullptr, nullptr, nullptr};
        const std::string oPath = oDir / rCase.m_pcName;
        const ConversionSettings oNaming =
            oSettings(rCase.m_iType, rCase.m_iScreenMode, rCase.m_bInterlaced, rCase.m_bScreen10Palette);
        const int iNames = iGetOutputFileNames(oPath.c_str(), &oNaming, apcNames);
        std::map<std::string, long long> oNamed;
        for (int i = 0; i < iNames; i++)
        {
            const std::string oName = apcNames[i];
            // Every reported name must lie in the directory of the path that was given.
            EXPECT_EQ(oDir / "", oName.substr(0, oName.rfind('/') + 1));
            oNamed[oName.substr(oName.rfind('/') + 1)] = oFound[oName.substr(oName.rfind('/') + 1)];
            free(apcNames[i]);
        }
        // oNamed holds only the reported names, so a file the save wrote but the naming left out
        // makes this fail.
        EXPECT_EQ(oFound, oNamed);
    }
}

TEST(WriteImageToFile, QAVIsAppendedToAnExistingFile)
{
    TempDir oDir;
    const ConversionSettings oQAV = oSettings(6, 2);
    // The first save, to the stem, creates pic.qav. The second, to the full name, must append an
    // identical copy rather than replace it, and must add no file.
    ASSERT_TRUE(bSave(oDir / "pic", oQAV));
    const std::string oFirst = oReadFile(oDir / "pic.qav");
    ASSERT_FALSE(oFirst.empty());
    ASSERT_TRUE(bSave(oDir / "pic.qav", oQAV));
    EXPECT_EQ(oFirst + oFirst, oReadFile(oDir / "pic.qav"));
    EXPECT_EQ(1u, oDir.oListing().size());
}

TEST(WriteImageToFile, RawIntoTheCallersStream)
{
    TempDir oDir;
    const ConversionSettings oRaw = oSettings(5, 2);
    FILE *pStream = std::fopen((oDir / "stream").c_str(), "wb");
    ASSERT_NE(nullptr, pStream);
    std::fputs("AB", pStream);
    Source oSource;
    bool bWritten = false;
    // With a caller's stream, the name is not used for a file: the picture goes after "AB", and
    // the directory keeps only "stream".
    oWriteImageToFile(&oSource.m_oImage, "ignored", &oRaw, nullptr, pStream, &bWritten);
    EXPECT_TRUE(bWritten);
    // The stream stays open for the caller.
    EXPECT_LE(0, std::fputs("CD", pStream));
    std::fclose(pStream);
    const std::string oContent = oReadFile(oDir / "stream");
    // 2 + 32 + 27136 + 2 = 27172: the caller's two bytes on each side, and the same size the table
    // expects for pic.raw.
    ASSERT_EQ(2u + 32u + 27136u + 2u, oContent.size());
    EXPECT_EQ("AB", oContent.substr(0, 2));
    EXPECT_EQ("CD", oContent.substr(oContent.size() - 2));
    EXPECT_EQ(1u, oDir.oListing().size());
}

// ---------------------------------------------------------------- round trip with companions

TEST(WriteImageToFile, UpperCaseNamesReadBackWithTheirCompanions)
{
    struct RoundTrip
    {
        int m_iType;
        const char *m_pcName;
    };
    // Interlaced SC writes two pages; SR also writes the palette, giving three files. The names
    // are all upper case or mixed case.
    for (const RoundTrip &rCase : {RoundTrip{3, "PIC.SK5"}, RoundTrip{2, "PIC.SI5"}, RoundTrip{2, "Pic.Si5"}})
    {
        SCOPED_TRACE(rCase.m_pcName);
        TempDir oDir;
        ASSERT_TRUE(bSave(oDir / rCase.m_pcName, oSettings(rCase.m_iType, 2, true)));
        EXPECT_EQ(rCase.m_iType == 2 ? 3u : 2u, oDir.oListing().size());
        std::string oErrors;
        Image *pImage = poRead(oDir / rCase.m_pcName, &oErrors);
        EXPECT_EQ("", oErrors);
        ASSERT_NE(nullptr, pImage);
        EXPECT_EQ(424, pImage->m_iHeight);
        // Both pages and the palette arrived: every line shows the picture's colour.
        const uint32_t uiExpected = (255u << 16) | (36u << 8) | 109u;
        // 211 is odd and in the upper half, 212 is even and in the lower half, so both pages are
        // sampled however they are combined.
        EXPECT_EQ(uiExpected, uiRGB(pImage, 128, 211));
        EXPECT_EQ(uiExpected, uiRGB(pImage, 128, 212));
        delete pImage;
    }
}

// ---------------------------------------------------------------- writing: failures

TEST(WriteImageToFile, MissingDirectoryIsReportedAndNothingIsWritten)
{
    TempDir oDir;
    std::string oErrors;
    // The statistics start non-zero so that the test sees a failed save reset them to zero.
    ConversionStats oStats = {1.0, 1.0, 1.0};
    EXPECT_FALSE(bSave(oDir / "nosuch/pic", oSettings(3, 2, true), &oErrors, &oStats));
    // For an interlaced SC save into a missing directory, the reported path is the second page,
    // pic.sl5.
    EXPECT_NE(std::string::npos, oErrors.find(oOpenMessage(oDir / "nosuch/pic.sl5"))) << oErrors;
    EXPECT_EQ(0.0, oStats.m_dErrorR + oStats.m_dErrorG + oStats.m_dErrorB);
    EXPECT_TRUE(oDir.oListing().empty());

    EXPECT_FALSE(bSave(oDir / "nosuch/pic", oSettings(0, 2), &oErrors));
    EXPECT_NE(std::string::npos, oErrors.find(oOpenMessage(oDir / "nosuch/pic.png"))) << oErrors;
}

struct BlockedCase
{
    int m_iType;
    const char *m_pcBlocked;                         // made a directory, so it cannot be opened
    std::vector<const char *> m_apcExisting;         // hold "OLD" before the save and after it
};

TEST(WriteImageToFile, FileThatCannotBeOpenedLeavesEveryOtherAsItWas)
{
    // Each file of an interlaced SC or SR set is blocked in turn while the others already hold
    // "OLD". The last row blocks the picture with nothing else present.
    const BlockedCase aCases[] = {
        {3, "pic.sl5", {"pic.sk5"}},
        {3, "pic.sk5", {"pic.sl5"}},
        {2, "pic.si5", {"pic.pi5", "pic.sj5"}},
        {2, "pic.sj5", {"pic.si5", "pic.pi5"}},
        {2, "pic.pi5", {"pic.si5", "pic.sj5"}},
        // Companions the save would have created are not left behind.
        {2, "pic.si5", {}},
    };
    for (const BlockedCase &rCase : aCases)
    {
        SCOPED_TRACE(rCase.m_pcBlocked);
        TempDir oDir;
        // A directory under the target name cannot be opened as a file for writing, so exactly
        // that open fails.
        fs::create_directory(oDir / rCase.m_pcBlocked);
        std::map<std::string, long long> oBefore;
        for (const char *pcName : rCase.m_apcExisting)
            vWriteText(oDir / pcName, "OLD");
        oBefore = oDir.oListing();
        std::string oErrors;
        EXPECT_FALSE(bSave(oDir / "pic", oSettings(rCase.m_iType, 2, true), &oErrors));
        EXPECT_NE(std::string::npos, oErrors.find(oOpenMessage(oDir / rCase.m_pcBlocked))) << oErrors;
        // An equal listing means no file was created, removed or resized; the contents are then
        // checked one by one.
        EXPECT_EQ(oBefore, oDir.oListing());
        for (const char *pcName : rCase.m_apcExisting)
            EXPECT_EQ("OLD", oReadFile(oDir / pcName)) << pcName;
    }
}

TEST(WriteImageToFile, WriterThatGivesUpLeavesEveryFileAsItWas)
{
    struct Case
    {
        const char *m_pcWhat;
        int m_iResourceMode, m_iOutputSizeType, m_iOutputWidth;
    };
    // Each setting makes the type 7 save fail. It is run once over an existing pic.res and once
    // with none, and each time an unable-to-write message for pic.res is expected with the
    // directory unchanged.
    const Case aCases[] = {
        {"unknown resource mode", 5, 1, 0},
        {"size beyond the header", 1, 0, 70000},
    };
    for (const Case &rCase : aCases)
        for (bool bExisting : {true, false})
        {
            SCOPED_TRACE(testing::Message() << rCase.m_pcWhat << (bExisting ? ", existing file" : ", new file"));
            TempDir oDir;
            if (bExisting)
                vWriteText(oDir / "pic.res", "OLD");
            const std::map<std::string, long long> oBefore = oDir.oListing();
            ConversionSettings o = oSettings(7, 2);
            o.m_iResourceMode = rCase.m_iResourceMode;
            o.m_iOutputSizeType = rCase.m_iOutputSizeType;
            o.m_iOutputWidth = rCase.m_iOutputWidth;
            o.m_iOutputHeight = 10;
            std::string oErrors;
            EXPECT_FALSE(bSave(oDir / "pic", o, &oErrors));
            EXPECT_NE(std::string::npos, oErrors.find("Message: Unable to write " + (oDir / "pic.res") + "."))
                << oErrors;
            EXPECT_EQ(oBefore, oDir.oListing());
            if (bExisting)
            {
                EXPECT_EQ("OLD", oReadFile(oDir / "pic.res"));
            }
        }
}

TEST(WriteImageToFile, FailedWriteIsReported)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::string oErrors;
    // Writes to /dev/full fail for lack of space, so the failure must be detected on write or
    // close and reported with the name.
    EXPECT_FALSE(bSave("/dev/full", oSettings(5, 2), &oErrors));
    EXPECT_NE(std::string::npos, oErrors.find("Message: Unable to write /dev/full.")) << oErrors;

    FILE *pFull = std::fopen("/dev/full", "wb");
    ASSERT_NE(nullptr, pFull);
    Source oSource;
    const ConversionSettings oRaw = oSettings(5, 2);
    // Starts true so that only the writer clearing it can make the check pass.
    bool bWritten = true;
    testing::internal::CaptureStderr();
    oWriteImageToFile(&oSource.m_oImage, "/dev/full", &oRaw, nullptr, pFull, &bWritten);
    oErrors = testing::internal::GetCapturedStderr();
    std::fclose(pFull);
    EXPECT_FALSE(bWritten);
    EXPECT_NE(std::string::npos, oErrors.find("Message: Unable to write /dev/full.")) << oErrors;
}

TEST(WriteImageToFile, ScreenModeWithoutLetterWritesNothing)
{
    // Modes -1 and 8 have no letter, so every screen-based type must refuse before touching a
    // file, and the 3-byte pic.zuv stays.
    for (int iType : {1, 2, 3, 5, 6})
        for (int iMode : {-1, 8})
        {
            SCOPED_TRACE(testing::Message() << "type " << iType << " mode " << iMode);
            TempDir oDir;
            vWriteText(oDir / "pic.zuv", "OLD");
            std::string oErrors;
            EXPECT_FALSE(bSave(oDir / "pic", oSettings(iType, iMode), &oErrors));
            EXPECT_NE(std::string::npos, oErrors.find("Message: Unhandled screen type.")) << oErrors;
            EXPECT_EQ((std::map<std::string, long long>{{"pic.zuv", 3}}), oDir.oListing());
        }
}

TEST(WriteImageToFile, UnknownOutputTypeTouchesNoFile)
{
    TempDir oDir;
    std::string oErrors;
    // Type 8 is beyond the known types: the save must fail and create nothing; no message is
    // checked.
    EXPECT_FALSE(bSave(oDir / "pic", oSettings(8, 2), &oErrors));
    EXPECT_TRUE(oDir.oListing().empty());
}

// ---------------------------------------------------------------- writing: all or nothing

namespace
{

// Varied colours through a fixed palette, so that no output type compresses to next to nothing.
struct NoisySource
{
    Image m_oImage{61, 47, 3, 0, 1.0};
    NoisySource()
    {
        // A fixed seed gives the same bytes on every run. uState >> 23 leaves 9 bits, and the cast
        // keeps the low 8 of them.
        uint32_t uState = 12345;
        for (int i = 0; i < 61 * 47 * 3; i++)
        {
            uState = uState * 1103515245u + 12345u;
            m_oImage.m_pPixels[i] = static_cast<unsigned char>(uState >> 23);
        }
    }
};

ConversionSettings oNoisySettings(int iType, int iScreenMode, bool bInterlaced)
{
    ConversionSettings o = oSettings(iType, iScreenMode, bInterlaced);
    o.m_iPaletteType = 3;
    return o;
}

// Copies the reported names into strings and frees the heap copies; the returned count bounds the
// loop.
std::vector<std::string> aOutputNames(const std::string &oName, const ConversionSettings &rSettings)
{
    char *apcNames[3] = {nullptr, nullptr, nullptr};
    const int iCount = iGetOutputFileNames(oName.c_str(), &rSettings, apcNames);
    std::vector<std::string> aNames;
    for (int i = 0; i < iCount; i++)
    {
        aNames.push_back(apcNames[i]);
        free(apcNames[i]);
    }
    return aNames;
}

// Every entry of the directory with its bytes and permission bits.
std::map<std::string, std::string> oSnapshot(const TempDir &rDir)
{
    std::map<std::string, std::string> oFiles;
    for (const fs::directory_entry &rEntry : fs::directory_iterator(rDir.m_oPath))
    {
        struct stat oStat = {};
        // lstat describes a link itself rather than its target. The mode is stored in decimal, so
        // 0640 becomes "416:" followed by the bytes.
        lstat(rEntry.path().c_str(), &oStat);
        oFiles[rEntry.path().filename().string()] =
            std::to_string(oStat.st_mode & 07777) + ":" + oReadFile(rEntry.path().string());
    }
    return oFiles;
}

size_t uCount(const std::string &oText, const std::string &oWhat)
{
    size_t uFound = 0;
    // The search restarts one past each match, so overlapping matches count too; the tests use it
    // to require exactly one "Message: ".
    for (size_t u = oText.find(oWhat); u != std::string::npos; u = oText.find(oWhat, u + 1))
        uFound++;
    return uFound;
}

// The save as the child runs it: 0 failed with zero statistics, 1 written, 2 failed with statistics.
int iChildSave(const std::string &oName, const ConversionSettings &rSettings)
{
    NoisySource oSource;
    // Starts true, so a failure counts only when the writer clears it. Error sums that are all
    // zero on failure give 0, and any other values give 2.
    bool bWritten = true;
    const ConversionStats o = oWriteImageToFile(&oSource.m_oImage, oName.c_str(), &rSettings, nullptr, nullptr, &bWritten);
    if (bWritten)
        return 1;
    return o.m_dErrorR == 0.0 && o.m_dErrorG == 0.0 && o.m_dErrorB == 0.0 ? 0 : 2;
}

struct TypeCase
{
    int m_iType;
    int m_iScreenMode;
    bool m_bInterlaced;
};

// Every output type 0 to 7 at least once, with interlaced SR for screens 5 and 12 and interlaced
// SC, so sets of one to three files are covered.
const TypeCase g_aEveryType[] = {
    {0, 2, false}, {1, 2, false}, {2, 2, false}, {2, 2, true}, {2, 7, true}, {3, 4, false},
    {3, 2, true},  {4, 2, false}, {5, 2, false}, {6, 2, false}, {7, 2, false},
};

} // namespace

TEST(WriteImageToFile, FullDiskKeepsEveryFileAndLeavesNoneNew)
{
    for (const TypeCase &rCase : g_aEveryType)
    {
        const ConversionSettings o = oNoisySettings(rCase.m_iType, rCase.m_iScreenMode, rCase.m_bInterlaced);
        // A good save shows how large the files become; the largest then does not fit, while a
        // smaller companion may.
        long long llLargest = 0;
        {
            TempDir oProbe;
            ASSERT_EQ(1, iChildSave(oProbe / "pic", o));
            for (const auto &rFile : oProbe.oListing())
                llLargest = std::max(llLargest, rFile.second);
            // Over 64 bytes, so that a limit one byte under the largest file still leaves room to
            // write.
            ASSERT_GT(llLargest, 64);
        }
        for (bool bExisting : {true, false})
            // Without a spare descriptor no temporary file can be made anywhere but for the save's own
            // files (and for QAV, the old content it reads), as when the temporary directory is unusable.
            for (bool bNoSpareFile : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "type " << rCase.m_iType << " mode " << rCase.m_iScreenMode
                                                << (rCase.m_bInterlaced ? " interlaced" : "")
                                                << (bExisting ? ", existing files" : ", new files")
                                                << (bNoSpareFile ? ", no spare file" : ""));
                TempDir oDir;
                const std::vector<std::string> aNames = aOutputNames(oDir / "pic", o);
                ASSERT_FALSE(aNames.empty());
                if (bExisting)
                    for (const std::string &rName : aNames)
                    {
                        // Each old file holds its own name, so a swapped or mixed-up file would
                        // show; 0640 checks that permissions survive.
                        vWriteText(rName, "OLD " + rName.substr(rName.rfind('/') + 1));
                        chmod(rName.c_str(), 0640);
                    }
                const std::map<std::string, std::string> oBefore = oSnapshot(oDir);

                // For type 6 the count is one higher, e.g. a single pic.qav allows two
                // descriptors.
                const int iFiles = static_cast<int>(aNames.size()) + (rCase.m_iType == 6 ? 1 : 0);
                // The child may write up to llLargest - 1 bytes per file. For SR screen 5, with
                // files of 27143 and 39 bytes, the limit is 27142, so the palette fits and the
                // picture does not.
                const LimitedRun oRun =
                    oRunWithFileSizeLimit(static_cast<rlim_t>(llLargest - 1),
                                          [&] { return iChildSave(oDir / "pic", o); }, bNoSpareFile ? iFiles : -1);
                EXPECT_EQ(0, oRun.m_iExitCode) << "0: failed with zero statistics, 1: written, 2: non-zero statistics";
                EXPECT_EQ(1u, uCount(oRun.m_oErrors, "Message: ")) << oRun.m_oErrors;
                bool bNamed = false;
                for (const std::string &rName : aNames)
                    bNamed = bNamed || oRun.m_oErrors.find("Message: Unable to write " + rName + ".") != std::string::npos;
                EXPECT_TRUE(bNamed) << oRun.m_oErrors;
                // Equal snapshots mean no temporary or partial file is left, and every old file
                // keeps its bytes and mode.
                EXPECT_EQ(oBefore, oSnapshot(oDir));
            }
    }
}

TEST(WriteImageToFile, FailedQAVAppendKeepsTheOldContainers)
{
    TempDir oDir;
    const ConversionSettings o = oNoisySettings(6, 2, false);
    ASSERT_TRUE(bSave(oDir / "pic", o));
    ASSERT_TRUE(bSave(oDir / "pic", o));
    const std::string oOld = oReadFile(oDir / "pic.qav");
    ASSERT_GT(oOld.size(), 100u);
    // Two saves gave two identical containers, so each half of the file is one container.
    ASSERT_EQ(oOld.substr(0, oOld.size() / 2), oOld.substr(oOld.size() / 2));

    // Room for the old bytes and a little more, not for a whole new container.
    const LimitedRun oRun = oRunWithFileSizeLimit(static_cast<rlim_t>(oOld.size() + 40),
                                                  [&] { return iChildSave(oDir / "pic", o); });
    EXPECT_EQ(0, oRun.m_iExitCode);
    EXPECT_NE(std::string::npos, oRun.m_oErrors.find("Message: Unable to write " + (oDir / "pic.qav") + "."))
        << oRun.m_oErrors;
    EXPECT_EQ(oOld, oReadFile(oDir / "pic.qav"));
    EXPECT_EQ(1u, oDir.oListing().size());

    // And the next save that fits still appends.
    ASSERT_TRUE(bSave(oDir / "pic", o));
    // The file now holds three containers: the two old ones and one new one.
    EXPECT_EQ(oOld + oOld.substr(0, oOld.size() / 2), oReadFile(oDir / "pic.qav"));
}

TEST(WriteImageToFile, ReadOnlyDirectoryKeepsEveryFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories";
    for (const TypeCase &rCase : {TypeCase{0, 2, false}, TypeCase{2, 2, true}, TypeCase{6, 2, false}})
        for (bool bExisting : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "type " << rCase.m_iType << (bExisting ? ", existing files" : ""));
            TempDir oDir;
            const ConversionSettings o = oSettings(rCase.m_iType, rCase.m_iScreenMode, rCase.m_bInterlaced);
            const std::vector<std::string> aNames = aOutputNames(oDir / "pic", o);
            if (bExisting)
                for (const std::string &rName : aNames)
                    vWriteText(rName, "OLD");
            const std::map<std::string, std::string> oBefore = oSnapshot(oDir);
            ASSERT_EQ(0, chmod(oDir.m_oPath.c_str(), 0555));
            std::string oErrors;
            ConversionStats oStats = {1.0, 1.0, 1.0};
            const bool bWritten = bSave(oDir / "pic", o, &oErrors, &oStats);
            // Restored right after the save and before any check, so oSnapshot and the rest of the
            // test run on a writable directory.
            chmod(oDir.m_oPath.c_str(), 0755);
            EXPECT_FALSE(bWritten);
            EXPECT_EQ(1u, uCount(oErrors, "Message: ")) << oErrors;
            // Only the start of the path is checked, since which file fails to open first is left
            // open.
            EXPECT_NE(std::string::npos, oErrors.find("Message: Unable to open " + (oDir / "")) ) << oErrors;
            EXPECT_EQ(0.0, oStats.m_dErrorR + oStats.m_dErrorG + oStats.m_dErrorB);
            EXPECT_EQ(oBefore, oSnapshot(oDir));
        }
}

TEST(WriteImageToFile, ReplacedFileKeepsItsPermissionsAndItsLink)
{
    TempDir oDir;
    const ConversionSettings o = oSettings(1, 2);
    vWriteText(oDir / "pic.zuv", "OLD");
    ASSERT_EQ(0, chmod((oDir / "pic.zuv").c_str(), 0604));
    ASSERT_TRUE(bSave(oDir / "pic", o));
    struct stat oStat = {};
    ASSERT_EQ(0, stat((oDir / "pic.zuv").c_str(), &oStat));
    EXPECT_EQ(0604u, oStat.st_mode & 07777);
    const std::string oNew = oReadFile(oDir / "pic.zuv");
    EXPECT_EQ(0x00, oNew.at(0));   // Screen 5, not interlaced

    // A new file gets what the umask allows, like any file the program creates.
    const mode_t uMask = umask(027);
    ASSERT_TRUE(bSave(oDir / "new", o));
    umask(uMask);
    ASSERT_EQ(0, stat((oDir / "new.zuv").c_str(), &oStat));
    EXPECT_EQ(0640u, oStat.st_mode & 07777);

    // Saving through a link writes the file it leads to; the link stays.
    fs::create_directory(oDir / "real");
    vWriteText(oDir / "real/pic.zuv", "OLD");
    // The link target is relative to the link's own directory, oDir.
    fs::create_symlink("real/pic.zuv", oDir / "link.zuv");
    ASSERT_TRUE(bSave(oDir / "link", o));
    EXPECT_TRUE(fs::is_symlink(oDir / "link.zuv"));
    EXPECT_EQ(oNew, oReadFile(oDir / "real/pic.zuv"));
    // The real directory holds only pic.zuv at the new size, so no temporary file is left beside
    // the target.
    EXPECT_EQ((std::map<std::string, long long>{{"pic.zuv", static_cast<long long>(oNew.size())}}),
              TempDir::oListingOf(oDir / "real"));
}

// Pixel aspect of the pictures that the SC, SR and ZUV readers return: the decoded screen's own
// aspect times the MSX pixel aspect that RealMSXAspectRatio selects (1.138, else 53/48).
namespace
{

struct AspectScreen
{
    int m_iScreenMode;
    int m_iScreenNumber;
    double m_dAspect;            // of the decoded picture, before the MSX aspect
    double m_dInterlacedAspect;  // 0: never interlaced
};

// Interlacing doubles each screen's aspect; screens 2 and 3 have no interlaced pass.
const AspectScreen g_aAspectScreens[] = {
    {0, 2, 1.0, 0.0}, {1, 3, 1.0, 0.0}, {2, 5, 1.0, 2.0}, {3, 6, 0.5, 1.0},
    {4, 7, 0.5, 1.0}, {5, 8, 1.0, 2.0}, {6, 10, 1.0, 2.0}, {7, 12, 1.0, 2.0},
};

// Slot 0 is used with RealMSXAspectRatio off, slot 1 with it on.
const double g_adMSXAspect[2] = {53.0 / 48.0, 1.138};

Image *poAspectSource()
{
    Image *pImage = new Image(19, 13, 3, 0, 1.0);
    for (int y = 0; y < 13; y++)
        for (int x = 0; x < 19; x++)
        {
            const unsigned char auc[4] = {(unsigned char)(x * 13), (unsigned char)(y * 19), (unsigned char)(x * y), 255};
            pImage->vSetPixel(x, y, auc);
        }
    return pImage;
}

ConversionSettings oAspectSettings(int iScreenMode, int iConversionType, bool bInterlaced, bool bReal)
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
struct AspectFiles
{
    FILE *m_pFile = std::tmpfile();
    FILE *m_pPalette = std::tmpfile();
    FILE *m_pSecond = std::tmpfile();
    ~AspectFiles()
    {
        for (FILE *p : {m_pFile, m_pPalette, m_pSecond})
            std::fclose(p);
    }
    void vRewind()
    {
        for (FILE *p : {m_pFile, m_pPalette, m_pSecond})
            std::rewind(p);
    }
};

void vExpectAspect(Image *pImage, double dExpected, const char *pcReader)
{
    ASSERT_NE(pImage, nullptr) << pcReader;
    EXPECT_DOUBLE_EQ(pImage->m_dPixelAspectRatio, dExpected) << pcReader;
    delete pImage;
}

} // namespace

TEST(ReaderAspect, ScreenAspectTimesTheChosenMSXAspect)
{
    Image *pSource = poAspectSource();
    for (const AspectScreen &r : g_aAspectScreens)
        for (bool bInterlaced : {false, true})
        {
            // Screens whose interlaced aspect is zero are read only in the plain pass.
            if (bInterlaced && r.m_dInterlacedAspect == 0.0)
                continue;
            const double dScreenAspect = bInterlaced ? r.m_dInterlacedAspect : r.m_dAspect;
            // The files do not depend on the setting; each is read with both.
            AspectFiles oSC, oSR, oZUV;
            const ConversionSettings oWriteSC = oAspectSettings(r.m_iScreenMode, 3, bInterlaced, false);
            oWriteImageToSCFile(pSource, &oWriteSC, oSC.m_pFile, bInterlaced ? oSC.m_pSecond : nullptr, nullptr,
                                nullptr);
            const ConversionSettings oWriteSR = oAspectSettings(r.m_iScreenMode, 2, bInterlaced, false);
            oWriteImageToSRFile(pSource, &oWriteSR, oSR.m_pFile, oSR.m_pPalette, bInterlaced ? oSR.m_pSecond : nullptr,
                                nullptr, nullptr);
            const ConversionSettings oWriteZUV = oAspectSettings(r.m_iScreenMode, 1, bInterlaced, false);
            oWriteImageToZUVFile(pSource, &oWriteZUV, oZUV.m_pFile, nullptr, nullptr, 2);
            for (int iReal = 0; iReal < 2; iReal++)
            {
                SCOPED_TRACE("screen " + std::to_string(r.m_iScreenNumber) + (bInterlaced ? " interlaced" : "") +
                             (iReal ? ", real MSX aspect" : ", 53/48"));
                // E.g. screen 6 interlaced with the real aspect: 1.0 × 1.138 = 1.138; plain with
                // 53/48: 0.5 × 53/48 ≈ 0.552.
                const double dExpected = dScreenAspect * g_adMSXAspect[iReal];
                const ConversionSettings oRead = oAspectSettings(r.m_iScreenMode, 3, false, iReal == 1);
                for (AspectFiles *p : {&oSC, &oSR, &oZUV})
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
    Image *pSource = poAspectSource();
    TempDir oDir;
    // A per-test directory, so the two pages need no removal by hand.
    const std::string oName = oDir / "aspect";
    const ConversionSettings oWrite = oAspectSettings(4, 3, true, false);
    bool bWritten = false;
    oWriteImageToFile(pSource, oName.c_str(), &oWrite, nullptr, nullptr, &bWritten);
    ASSERT_TRUE(bWritten);
    for (int iReal = 0; iReal < 2; iReal++)
    {
        const ConversionSettings oRead = oAspectSettings(4, 3, false, iReal == 1);
        // Screen 7 interlaced has aspect 1.0, so the expected value is the MSX factor alone.
        vExpectAspect(poReadImageFromFile((oName + ".sk7").c_str(), &oRead), 1.0 * g_adMSXAspect[iReal], "by name");
    }
    delete pSource;
}
