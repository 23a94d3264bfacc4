/*
 * Exercises Palette's file input and output: packing entries into two-byte MSX palette words, the
 * QAV palette command, loading text and raw word files through vLoadFromTextFile, saving text
 * through vSaveToTextFile, and the reset-then-load path. The PaletteFiles fixture gives each test
 * its own TempDir with helpers to write, read and probe files there. vFillMarked seeds distinct
 * bytes so a check can tell which entries and bytes a load overwrote. The loader picks its parser
 * by name: only names ending in .gpl, in any letter case, are read as text, and every other name
 * is read as raw words.
 */
#include "zuv/bitstream.h"
#include "zuv/palette.h"
#include "zuv/settings.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filesizelimit.h"
#include "tempdir.h"

namespace
{

class PaletteFiles : public ::testing::Test
{
protected:
    std::string oPath(const std::string &oName) const { return m_oTemp / oName; }
    // ASSERT_NE inside this void helper only returns from the helper, so the calling test goes on
    // with the file unwritten.
    void vWrite(const std::string &oName, const std::string &oBytes) const
    {
        FILE *pFile = fopen(oPath(oName).c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        fwrite(oBytes.data(), 1, oBytes.size(), pFile);
        fclose(pFile);
    }
    std::string oRead(const std::string &oName) const
    {
        std::string oBytes;
        FILE *pFile = fopen(oPath(oName).c_str(), "rb");
        // A marker rather than an empty string, so a missing file never matches expected text.
        if (!pFile)
            return "<missing>";
        int c;
        while ((c = fgetc(pFile)) != EOF)
            oBytes += (char)c;
        fclose(pFile);
        return oBytes;
    }
    bool bExists(const std::string &oName) const { return access(oPath(oName).c_str(), F_OK) == 0; }

    TempDir m_oTemp;
    // Declared after m_oTemp so the reference binds to a member that is already constructed.
    const std::string &m_oDir = m_oTemp.m_oPath;
};

// A palette whose every byte is distinct, to see what a load overwrites.
void vFillMarked(Palette &oPalette)
{
    // Entry i, byte k becomes 100 + 4i + k, so entry 0's fourth byte is 103, the value later tests
    // check to show that a load left it alone.
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k)
            oPalette.m_aColors[i][k] = (unsigned char)(100 + i * 4 + k);
}

void vExpectColor(const Palette &oPalette, int i, int r, int g, int b, const std::string &oWhat)
{
    EXPECT_EQ(oPalette.m_aColors[i][0], r) << oWhat << ", entry " << i;
    EXPECT_EQ(oPalette.m_aColors[i][1], g) << oWhat << ", entry " << i;
    EXPECT_EQ(oPalette.m_aColors[i][2], b) << oWhat << ", entry " << i;
}

std::string oWordsOf(const Palette &oPalette)
{
    // An anonymous temporary file captures exactly the bytes vWriteToFile emits, with no name to
    // clean up.
    FILE *pFile = tmpfile();
    oPalette.vWriteToFile(pFile);
    std::string oBytes;
    rewind(pFile);
    int c;
    while ((c = fgetc(pFile)) != EOF)
        oBytes += (char)c;
    fclose(pFile);
    return oBytes;
}

} // namespace

TEST(PaletteWords, BytesAreRedBlueThenGreen)
{
    struct Case
    {
        int r, g, b;
        unsigned char ucLow, ucHigh;
    };
    // Each channel becomes a level 0..7, with red in the high nibble and blue in the low nibble of
    // the first byte and green in the second: (73, 182, 73) is levels 2, 5, 2, giving 0x22 and
    // 0x05. The levels fit rounding v * 7 / 255 to the nearest, so 18 gives 0.49 and level 0,
    // while 19 gives 0.52 and level 1.
    const Case aCases[] = {
        {255, 255, 255, 0x77, 0x07}, {73, 182, 73, 0x22, 0x05}, {0, 0, 0, 0x00, 0x00},
        {18, 19, 236, 0x06, 0x01},   // 18 is level 0, 19 level 1, 236 level 6
        {237, 0, 128, 0x74, 0x00},   // 237 is level 7, 128 level 4
        {100, 54, 55, 0x32, 0x01},
    };
    for (const Case &oCase : aCases)
    {
        Palette oPalette;
        oPalette.m_aColors[0][0] = (unsigned char)oCase.r;
        oPalette.m_aColors[0][1] = (unsigned char)oCase.g;
        oPalette.m_aColors[0][2] = (unsigned char)oCase.b;
        oPalette.m_aColors[0][3] = 0xFF; // never part of the word
        oPalette.m_iColorCount = 1;
        std::string oBytes = oWordsOf(oPalette);
        ASSERT_EQ(oBytes.size(), 2u);
        EXPECT_EQ((unsigned char)oBytes[0], oCase.ucLow) << oCase.r << " " << oCase.g << " " << oCase.b;
        EXPECT_EQ((unsigned char)oBytes[1], oCase.ucHigh) << oCase.r << " " << oCase.g << " " << oCase.b;
    }
}

TEST(PaletteWords, WriteToFileWritesCountWordsAndNothingWithoutAStream)
{
    Palette oPalette;
    const unsigned char aucRed[4] = {0, 18, 19, 55};
    for (int i = 0; i < 16; ++i)
        oPalette.m_aColors[i][0] = i < 4 ? aucRed[i] : 255;
    oPalette.m_iColorCount = 4;
    // Only m_iColorCount entries are written, two bytes each, so the red 255 set in entries 4..15
    // never appears.
    std::string oBytes = oWordsOf(oPalette);
    ASSERT_EQ(oBytes.size(), 8u);
    // Red 0, 18, 19, 55 are levels 0, 0, 1, 2: in the high nibble of the low byte.
    EXPECT_EQ(oBytes, std::string("\x00\x00\x00\x00\x10\x00\x20\x00", 8));
    oPalette.vWriteToFile(nullptr); // must not crash
}

TEST(PaletteWords, QAVPaletteCommandIsAppended)
{
    Palette oPalette;
    for (int i = 0; i < 16; ++i)
    {
        oPalette.m_aColors[i][0] = (unsigned char)(255 - i * 16);
        oPalette.m_aColors[i][1] = (unsigned char)(i * 16);
        oPalette.m_aColors[i][2] = (unsigned char)(i * 8);
    }
    ByteBuffer oBuffer;
    oBuffer.vAppend(0xAB);
    oPalette.vWriteQAVPaletteCommand(&oBuffer);
    // The command is appended after the byte already present: a three-byte head whose third byte
    // is the entry count (0x10 here), then the same 32 bytes vWriteToFile produces.
    ASSERT_EQ(oBuffer.m_iLength, 1 + 35);
    EXPECT_EQ(oBuffer.m_pData[0], 0xAB);
    EXPECT_EQ(oBuffer.m_pData[1], 0x01);
    EXPECT_EQ(oBuffer.m_pData[2], 0x00);
    EXPECT_EQ(oBuffer.m_pData[3], 0x10);
    std::string oWords = oWordsOf(oPalette);
    ASSERT_EQ(oWords.size(), 32u);
    EXPECT_EQ(memcmp(oBuffer.m_pData + 4, oWords.data(), 32), 0);

    oPalette.m_iColorCount = 2;
    oPalette.vWriteQAVPaletteCommand(&oBuffer);
    // With two entries the second command is 3 + 4 bytes and starts at offset 36, so its count
    // byte lands at 36 + 2.
    ASSERT_EQ(oBuffer.m_iLength, 36 + 7);
    EXPECT_EQ(oBuffer.m_pData[36 + 2], 0x02);
    oPalette.vWriteQAVPaletteCommand(nullptr);
    free(oBuffer.m_pData);
}

TEST_F(PaletteFiles, GimpPaletteLoadsItsColourLines)
{
    // Header, Name, Columns and lines starting with # are skipped, even one holding three numbers;
    // colour lines may start with spaces and carry a name after a tab.
    vWrite("fixture.gpl", "GIMP Palette\n"
                          "Name: Two colours\n"
                          "Columns: 16\n"
                          "#\n"
                          "# 1 2 3 in a comment\n"
                          "  0   0   0\tBlack\n"
                          "255 255 255\tWhite\n");
    Palette oPalette;
    vFillMarked(oPalette);
    oPalette.vLoadFromTextFile(oPath("fixture.gpl").c_str());
    EXPECT_EQ(oPalette.m_iColorCount, 2);
    vExpectColor(oPalette, 0, 0, 0, 0, "black");
    vExpectColor(oPalette, 1, 255, 255, 255, "white");
    EXPECT_EQ(oPalette.m_aColors[0][3], 103); // fourth byte untouched
    // Entries past the loaded count are filled with the last loaded entry, fourth byte included,
    // while the loaded entries keep their own fourth bytes.
    for (int i = 2; i < 16; ++i)
    {
        vExpectColor(oPalette, i, 255, 255, 255, "filled with the last colour");
        EXPECT_EQ(oPalette.m_aColors[i][3], oPalette.m_aColors[1][3]);
    }
}

TEST_F(PaletteFiles, TextValuesAreRoundedToMSXLevelsAndClamped)
{
    // Values are rounded to the nearest of eight levels and stored as that level scaled back: 100
    // is level 3 and becomes 109, and 19 is level 1 and becomes 36. Values beyond 0..255, even
    // ones too large for a 64-bit integer, are clamped, and +54 is read as a signed number. Lines
    // without three leading integers are skipped, while 7-8 9 reads as 7, -8 and 9 because a sign
    // ends the previous number.
    vWrite("values.GPL", "100 18 19\n"
                         "236 237 128\n"
                         "300 -5 274\n"
                         "99999999999999999999 -99999999999999999999 +54\n"
                         "1,2,3 is not a colour line\n"
                         "1 2\n"
                         "7-8 9\n");
    Palette oPalette;
    oPalette.vLoadFromTextFile(oPath("values.GPL").c_str());
    EXPECT_EQ(oPalette.m_iColorCount, 4 + 1);
    vExpectColor(oPalette, 0, 109, 0, 36, "100, 18, 19");
    vExpectColor(oPalette, 1, 219, 255, 146, "236, 237, 128");
    vExpectColor(oPalette, 2, 255, 0, 255, "out of range");
    vExpectColor(oPalette, 3, 255, 0, 36, "overflowing numbers");
    vExpectColor(oPalette, 4, 0, 0, 0, "7 -8 9");
}

TEST_F(PaletteFiles, TextReadingStopsAfterSixteenColours)
{
    // Twenty lines with red 0, 12, ..., 228; only the first 16 become entries, so entry 15 is red
    // 180, which rounds to level 5 and is stored as 182.
    std::string oText = "GIMP Palette\n";
    for (int i = 0; i < 20; ++i)
        oText += std::to_string(i * 12) + " 0 0 colour\n";
    vWrite("many.gpl", oText);
    Palette oPalette;
    oPalette.vLoadFromTextFile(oPath("many.gpl").c_str());
    EXPECT_EQ(oPalette.m_iColorCount, 16);
    vExpectColor(oPalette, 15, 182, 0, 0, "entry 15 is 180 rounded");
}

TEST_F(PaletteFiles, LongLinesArriveInPieces)
{
    // 1023 characters fill one read; the numbers after them form a line of their own.
    vWrite("long.gpl", std::string(1023, 'x') + "73 146 219\n" + std::string(2000, ' ') + "\n");
    Palette oPalette;
    oPalette.vLoadFromTextFile(oPath("long.gpl").c_str());
    // With at most 1023 characters per read, the line of 2000 spaces arrives in more than one
    // piece; none of them is a colour, so the count stays 1.
    EXPECT_EQ(oPalette.m_iColorCount, 1);
    vExpectColor(oPalette, 0, 73, 146, 219, "after a long line");
}

TEST_F(PaletteFiles, FileWithoutColoursKeepsTheEntries)
{
    vWrite("empty.gpl", "GIMP Palette\nName: none\n#\n");
    vWrite("empty.pal", "");
    vWrite("one.pal", "\x77");
    for (const char *pcName : {"empty.gpl", "empty.pal", "one.pal"})
    {
        Palette oPalette;
        vFillMarked(oPalette);
        Palette oBefore(oPalette);
        // An empty text palette, an empty raw file and a single byte, less than one two-byte word,
        // all load no colour: the count drops to 0 and no entry is filled or changed.
        oPalette.vLoadFromTextFile(oPath(pcName).c_str());
        EXPECT_EQ(oPalette.m_iColorCount, 0) << pcName;
        EXPECT_EQ(memcmp(oPalette.m_aColors, oBefore.m_aColors, sizeof oBefore.m_aColors), 0) << pcName;
    }
}

TEST_F(PaletteFiles, MissingFileIsReportedAndChangesNothing)
{
    Palette oPalette;
    vFillMarked(oPalette);
    oPalette.m_iColorCount = 5;
    Palette oBefore(oPalette);
    ::testing::internal::CaptureStderr();
    oPalette.vLoadFromTextFile(oPath("absent.gpl").c_str());
    std::string oReport = ::testing::internal::GetCapturedStderr();
    // The report on standard error names the function and the source path and ends with the
    // message, while the count and every entry stay as before.
    EXPECT_NE(oReport.find("Function: vLoadFromTextFile\n"), std::string::npos) << oReport;
    EXPECT_NE(oReport.find("/src/zuv/palette"), std::string::npos) << oReport;
    EXPECT_EQ(oReport.substr(oReport.size() - std::strlen("Message: Palette file not found.")),
              "Message: Palette file not found.");
    EXPECT_EQ(oPalette.m_iColorCount, 5);
    EXPECT_EQ(memcmp(oPalette.m_aColors, oBefore.m_aColors, sizeof oBefore.m_aColors), 0);
}

TEST_F(PaletteFiles, RawFilesOfAnyLength)
{
    // Words with stray bits set: only bits 0-2, 4-6 and 8-10 count.
    const unsigned char aucWords[40] = {0x77, 0x07, 0x22, 0x05, 0x88, 0xF8, 0xFF, 0xFF, 0x10, 0x02};
    struct Case
    {
        size_t uiLength;
        int iCount;
    };
    // A raw file yields one entry per complete two-byte word, at most 16: 5 bytes give 2 entries,
    // 9 give 4, and 33 or 40 give 16.
    const Case aCases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 2}, {9, 4}, {32, 16}, {33, 16}, {40, 16}};
    for (const Case &oCase : aCases)
    {
        std::string oName = "raw" + std::to_string(oCase.uiLength) + ".txt";
        vWrite(oName, std::string((const char *)aucWords, oCase.uiLength));
        Palette oPalette;
        vFillMarked(oPalette);
        oPalette.vLoadFromTextFile(oPath(oName).c_str());
        EXPECT_EQ(oPalette.m_iColorCount, oCase.iCount) << oName;
        if (oCase.iCount >= 1)
            vExpectColor(oPalette, 0, 255, 255, 255, oName);
        if (oCase.iCount >= 2)
            vExpectColor(oPalette, 1, 73, 182, 73, oName);
        if (oCase.iCount >= 4)
        {
            vExpectColor(oPalette, 2, 0, 0, 0, oName);       // 0x88, 0xF8: only stray bits
            vExpectColor(oPalette, 3, 255, 255, 255, oName); // 0xFFFF
        }
        if (oCase.iCount == 16)
        {
            // Word 0x0210 has red level 1 and green level 2, stored as 36 and 73.
            vExpectColor(oPalette, 4, 36, 73, 0, oName);
            vExpectColor(oPalette, 5, 0, 0, 0, oName); // zero words from the rest of the buffer
        }
        // As with text, entries after the loaded ones copy the last loaded entry, and entry 0
        // keeps its marked fourth byte 103.
        if (oCase.iCount >= 1 && oCase.iCount < 16)
        {
            for (int i = oCase.iCount; i < 16; ++i)
                EXPECT_EQ(memcmp(oPalette.m_aColors[i], oPalette.m_aColors[oCase.iCount - 1], 4), 0) << oName;
        }
        if (oCase.iCount >= 1)
        {
            EXPECT_EQ(oPalette.m_aColors[0][3], 103) << oName;
        }
    }
}

TEST_F(PaletteFiles, OnlyGplNamesAreText)
{
    // The same text read as words gives different colours.
    const std::string oText = "255 255 255\n";
    // The names differ only in their ending; the match ignores letter case but needs the dot, so
    // c.gp, d.txt and a file named gpl are read as raw words.
    for (const char *pcName : {"a.gpl", "b.GpL", "c.gp", "d.txt", "gpl"})
        vWrite(pcName, oText);
    for (const char *pcName : {"a.gpl", "b.GpL"})
    {
        Palette oPalette;
        oPalette.vLoadFromTextFile(oPath(pcName).c_str());
        EXPECT_EQ(oPalette.m_iColorCount, 1) << pcName;
        vExpectColor(oPalette, 0, 255, 255, 255, pcName);
    }
    for (const char *pcName : {"c.gp", "d.txt", "gpl"})
    {
        Palette oPalette;
        oPalette.vLoadFromTextFile(oPath(pcName).c_str());
        EXPECT_EQ(oPalette.m_iColorCount, 6) << pcName; // 12 bytes
        // "25" is 0x32 0x35: word 0x3532, R level 3, G level 5, B level 2.
        vExpectColor(oPalette, 0, 109, 182, 73, pcName);
    }
}

TEST_F(PaletteFiles, SavedTextIsExactlyOneLinePerEntry)
{
    Palette oPalette;
    const int aColors[3][3] = {{0, 0, 0}, {255, 255, 255}, {100, 7, 219}};
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k)
            oPalette.m_aColors[i][k] = (unsigned char)(i < 3 ? aColors[i][k] : 1);
    oPalette.m_iColorCount = 3;
    // Each entry is written as decimal red, green and blue on one line, with no header, no fourth
    // byte and nothing for entries past the count.
    oPalette.vSaveToTextFile(nullptr, oPath("out.gpl").c_str());
    EXPECT_EQ(oRead("out.gpl"), "0 0 0\n255 255 255\n100 7 219\n");
}

TEST_F(PaletteFiles, SavingForcesTheGplExtension)
{
    ASSERT_EQ(mkdir(oPath("dir.x").c_str(), 0700), 0);
    Palette oPalette;
    oPalette.m_iColorCount = 1;
    // The extension is replaced when there is one, added when there is none, and kept when it is
    // already .gpl in any letter case; the dot in the directory name dir.x is not taken as an
    // extension.
    const char *apcCases[][2] = {
        {"dir.x/pal.txt", "dir.x/pal.gpl"},
        {"pal", "pal.gpl"},
        {"keep.GPL", "keep.GPL"},
        {"dir.x/plain", "dir.x/plain.gpl"},
    };
    for (const auto &aCase : apcCases)
    {
        bool bWritten = false;
        oPalette.vSaveToTextFile(nullptr, oPath(aCase[0]).c_str(), &bWritten);
        EXPECT_EQ(oRead(aCase[1]), "0 0 0\n") << aCase[0];
        EXPECT_TRUE(bWritten) << aCase[0];
    }
    EXPECT_FALSE(bExists("dir.x/pal.txt"));
    EXPECT_FALSE(bExists("pal"));
    // A directory that does not exist: nothing is written and nothing is reported, but the caller
    // learns it.
    ::testing::internal::CaptureStderr();
    bool bWritten = true;
    oPalette.vSaveToTextFile(nullptr, oPath("no/such/dir/p.gpl").c_str(), &bWritten);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(bWritten);
}

TEST_F(PaletteFiles, SavingOnAFullDiskKeepsThePreviousFile)
{
    vWrite("pal.gpl", "1 2 3\n");
    // A mode set on purpose so the final check can show that replacing the file keeps it.
    ASSERT_EQ(chmod(oPath("pal.gpl").c_str(), 0604), 0);
    const Palette oPalette(g_aMSX2Palette);
    // 16 lines do not fit in 40 bytes: neither the old file nor a new one may be left cut short.
    for (const char *pcName : {"pal.gpl", "new.gpl"})
    {
        // Exit code 0: the save said it wrote nothing.
        const LimitedRun oRun = oRunWithFileSizeLimit(40, [&] {
            bool bWritten = true;
            oPalette.vSaveToTextFile(nullptr, oPath(pcName).c_str(), &bWritten);
            return bWritten ? 1 : 0;
        });
        EXPECT_EQ(oRun.m_iExitCode, 0) << pcName;
        EXPECT_EQ(oRun.m_oErrors, "") << pcName;
    }
    EXPECT_EQ(oRead("pal.gpl"), "1 2 3\n");
    EXPECT_FALSE(bExists("new.gpl"));
    // Listing the directory shows that the failed saves left no temporary or partial file behind:
    // pal.gpl must be its only entry.
    std::vector<std::string> aNames;
    if (DIR *pDir = opendir(m_oDir.c_str()))
    {
        while (const dirent *pEntry = readdir(pDir))
            if (std::string(pEntry->d_name) != "." && std::string(pEntry->d_name) != "..")
                aNames.push_back(pEntry->d_name);
        closedir(pDir);
    }
    EXPECT_EQ(aNames, std::vector<std::string>{"pal.gpl"});

    // With room, the file is replaced and keeps its permissions.
    bool bWritten = false;
    oPalette.vSaveToTextFile(nullptr, oPath("pal.gpl").c_str(), &bWritten);
    EXPECT_TRUE(bWritten);
    EXPECT_EQ(oRead("pal.gpl").substr(0, 6), "0 0 0\n");
    struct stat oStat = {};
    ASSERT_EQ(stat(oPath("pal.gpl").c_str(), &oStat), 0);
    EXPECT_EQ(oStat.st_mode & 07777, 0604u);
}

TEST_F(PaletteFiles, SaveAndLoadRoundTrip)
{
    Palette oSaved;
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k)
            oSaved.m_aColors[i][k] = (unsigned char)(((i + k * 3) % 8 * 255 + 3) / 7);
    // Every value is (n * 255 + 3) / 7 for a level n, such as 36 for 1 and 109 for 3, so it
    // already lies on the grid and loads back unchanged.
    oSaved.vSaveToTextFile(nullptr, oPath("round.gpl").c_str());
    Palette oLoaded;
    oLoaded.vLoadFromTextFile(oPath("round.gpl").c_str());
    EXPECT_EQ(oLoaded.m_iColorCount, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(memcmp(oLoaded.m_aColors[i], oSaved.m_aColors[i], 3), 0) << "entry " << i;

    // Values off the MSX grid are saved as they are and rounded when loaded.
    Palette oOffGrid;
    oOffGrid.m_aColors[0][0] = 100;
    oOffGrid.m_iColorCount = 1;
    oOffGrid.vSaveToTextFile(nullptr, oPath("off.gpl").c_str());
    EXPECT_EQ(oRead("off.gpl"), "100 0 0\n");
    oOffGrid.vLoadFromTextFile(oPath("off.gpl").c_str());
    EXPECT_EQ(oOffGrid.m_aColors[0][0], 109);
}

TEST_F(PaletteFiles, ResetAndLoadClearsEverythingFirst)
{
    vWrite("one.gpl", "36 73 109\n");
    Palette oPalette;
    vFillMarked(oPalette);
    oPalette.m_dDeltaExponent = 2.0;
    oPalette.m_iCandidateCount = 9;
    oPalette.m_aHistogram[5].m_dWeight = 3.0;
    oPalette.m_aOriginalHistogram[6].m_bUsed = 1;
    // Unlike vLoadFromTextFile, which keeps fourth bytes and the other fields, this clears
    // colours, histograms, exponent and candidate count before loading, so after the fill all 16
    // entries hold the one loaded colour with fourth byte 0.
    oPalette.vResetAndLoadFromTextFile(oPath("one.gpl").c_str());
    EXPECT_EQ(oPalette.m_iColorCount, 1);
    EXPECT_EQ(oPalette.m_dDeltaExponent, 0.0);
    EXPECT_EQ(oPalette.m_iCandidateCount, 0);
    EXPECT_EQ(oPalette.m_aHistogram[5].m_dWeight, 0.0);
    EXPECT_EQ(oPalette.m_aOriginalHistogram[6].m_bUsed, 0);
    for (int i = 0; i < 16; ++i)
    {
        vExpectColor(oPalette, i, 36, 73, 109, "reset and loaded");
        EXPECT_EQ(oPalette.m_aColors[i][3], 0);
    }
}
