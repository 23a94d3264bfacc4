/*
 * Tests the error reporter and the path helpers from zuv/report.h. vReportError writes labelled
 * File, Function, Line and Message fields to stderr and keeps the formatted message, which
 * pcGetLastReport returns until vClearLastReport empties it. That stored message lives across
 * calls and tests, so the test that reads it clears it first. The path helpers return heap
 * strings, which oTake turns into std::string values and frees. poOpenFile is checked to open
 * files and to fail quietly, printing nothing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "zuv/report.h"

namespace
{

// Takes ownership of a heap string from the helpers.
std::string oTake(char *pc)
{
    // A null result fails the test but still yields an empty string, so the caller's comparison
    // runs instead of crashing.
    EXPECT_NE(pc, nullptr);
    std::string o = pc ? pc : "";
    // This assumes the helpers allocate with malloc. free(nullptr) is a no-op, so the null case
    // needs no branch.
    free(pc);
    return o;
}

} // namespace

// The three reports are compared as one string with no separators, which shows that no newline is
// appended. Printf-style arguments are expanded and a negative line number is printed as is.
TEST(Report, WritesTheExactBytesWithoutANewline)
{
    // Capture lasts until GetCapturedStderr, which returns the text and ends the redirection.
    testing::internal::CaptureStderr();
    vReportError("/src/zuv/readerwriter", "poReadImageFromFile", 42, "Unable to open %s.", "a.png");
    vReportError("/src/zuv/palette", "vCreatePalette", 7, "Error while reducing colors.");
    // "%d%%" with 5 expands to "5%", so the message is formatted, not copied.
    vReportError("f", "g", -3, "%d%%", 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "File: /src/zuv/readerwriter\nFunction: poReadImageFromFile\nLine: 42\nMessage: Unable to open a.png."
              "File: /src/zuv/palette\nFunction: vCreatePalette\nLine: 7\nMessage: Error while reducing colors."
              "File: f\nFunction: g\nLine: -3\nMessage: 5%");
}

TEST(Report, NullStringsPrintNothingForThem)
{
    testing::internal::CaptureStderr();
    // Null file, function and format each print as nothing after their label, but the line number
    // still appears.
    vReportError(nullptr, nullptr, 1, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "File: \nFunction: \nLine: 1\nMessage: ");
}

TEST(Report, KeepsTheLastMessageFormatted)
{
    // Clear first, because an earlier test in the same process may have left a stored message.
    vClearLastReport();
    EXPECT_STREQ(pcGetLastReport(), "");
    // Stderr is captured only to keep the reports out of the test log; the text is thrown away
    // when capture ends below.
    testing::internal::CaptureStderr();
    vReportError("/src/zuv/readerwriter", "poReadImageFromFile", 42, "Unable to open %s.", "a.png");
    EXPECT_STREQ(pcGetLastReport(), "Unable to open a.png.");
    vReportError("f", "g", 3, "%d%% of %s", 5, "it");
    EXPECT_STREQ(pcGetLastReport(), "5% of it");
    // A report without a message leaves none behind it.
    vReportError("f", "g", 4, nullptr);
    EXPECT_STREQ(pcGetLastReport(), "");
    // A message longer than the store is cut, never written past it.
    const std::string oLong(5000, 'x');
    vReportError("f", "g", 5, "%s!", oLong.c_str());
    const std::string oKept = pcGetLastReport();
    // The store holds more than 500 but fewer than 5000 characters, and every kept character is
    // 'x'. The trailing '!' is lost, so truncation drops the end of the message.
    EXPECT_GT(oKept.size(), 500u);
    EXPECT_LT(oKept.size(), oLong.size());
    EXPECT_EQ(oKept, std::string(oKept.size(), 'x'));
    testing::internal::GetCapturedStderr();
    vClearLastReport();
    EXPECT_STREQ(pcGetLastReport(), "");
}

// Suffix matching ignores ASCII case. '@' and '`' differ by the same 0x20 bit as 'P' and 'p', so
// the "a.p@g" case fails any folding that just sets that bit on every character. A null path
// behaves as empty, and an empty or null suffix matches every path.
TEST(PathHelpers, HasExtension)
{
    struct Case
    {
        const char *pcPath, *pcSuffix;
        bool bExpected;
    };
    const Case aCases[] = {
        {"IMAGE.SC5", ".sc5", true}, {"photo.PNG", ".png", true}, {"a.sc5x", ".sc5", false},
        {"a", ".png", false},        {"", "", true},              {"abc", "", true},
        {".png", ".png", true},      {"a.pnG", ".PnG", true},     {"a.p@g", ".p`g", false}, // only letters fold
        {nullptr, "", true},         {nullptr, ".png", false},    {"x.png", nullptr, true},
    };
    for (const Case &c : aCases)
        EXPECT_EQ(bHasExtension(c.pcPath, c.pcSuffix), c.bExpected)
            << (c.pcPath ? c.pcPath : "(null)") << " " << (c.pcSuffix ? c.pcSuffix : "(null)");
}

TEST(PathHelpers, Concat)
{
    // A null second part is treated as empty.
    EXPECT_EQ(oTake(pcConcat("sj", "5")), "sj5");
    EXPECT_EQ(oTake(pcConcat("", "")), "");
    EXPECT_EQ(oTake(pcConcat("pic", nullptr)), "pic");
}

// Only a dot after the last '/' starts an extension. Otherwise "." and the new extension are
// appended, as in "my.dir/file" becoming "my.dir/file.gpl". A leading dot counts as a start, so
// ".hidden" becomes ".gpl".
TEST(PathHelpers, ReplaceExtension)
{
    struct Case
    {
        const char *pcPath, *pcExtension, *pcExpected;
    };
    const Case aCases[] = {
        {"a.txt", "gpl", "a.gpl"},          {"a", "gpl", "a.gpl"},       {"my.dir/file", "gpl", "my.dir/file.gpl"},
        {"dir/", "gpl", "dir/.gpl"},         {"a.b.c", "x", "a.b.x"},     {".hidden", "gpl", ".gpl"},
        {"", "gpl", ".gpl"},                 {"a.", "sc5", "a.sc5"},      {"d/.x/f.y", "z", "d/.x/f.z"},
        {"a.txt", "", "a."},
    };
    for (const Case &c : aCases)
        EXPECT_EQ(oTake(pcReplaceExtension(c.pcPath, c.pcExtension)), c.pcExpected) << c.pcPath;
}

// Letters overwrite the path starting iOffset characters from its end, and each copied letter
// takes the case of the letter it replaces: "PIC.SI5", -3, "pl" gives "PIC.PL5". Letters past the
// end are dropped, and offsets before the start clamp to the first character, even INT_MIN. An
// offset of zero or more changes nothing.
TEST(PathHelpers, ReplaceSuffix)
{
    struct Case
    {
        const char *pcPath;
        int iOffset;
        const char *pcLetters, *pcExpected;
    };
    const Case aCases[] = {
        {"PIC.SI5", -3, "pl", "PIC.PL5"},
        {"pic.si5", -2, "j", "pic.sj5"},
        {"Pic.Si7", -2, "j", "Pic.Sj7"},
        {"PIC.SR8", -3, "pi", "PIC.PI8"},
        {"pic.sr5", -3, "pi", "pic.pi5"},
        {"pic.si5", -2, "jklmn", "pic.sjk"}, // never longer than the path
        {"ab", -3, "pl", "pl"},              // shorter than the offset: starts at the first character
        {"x", -3, "pl", "p"},
        {"", -2, "j", ""},
        {"abc", INT_MIN, "Z", "Zbc"},
        {"abc", 0, "z", "abc"},
        {"abc", 5, "z", "abc"},
        {"AB", -1, "5", "A5"}, // only letters change case
        {"pic.sc5", -1, "", "pic.sc5"},
    };
    for (const Case &c : aCases)
        EXPECT_EQ(oTake(pcReplaceSuffix(c.pcPath, c.iOffset, c.pcLetters)), c.pcExpected)
            << c.pcPath << " " << c.iOffset;
}

TEST(PathHelpers, OpenFile)
{
    // mkstemp creates a unique file, which is closed at once so that poOpenFile can reopen it by
    // name.
    char acName[] = "/tmp/zuv_report_XXXXXX";
    const int iDescriptor = mkstemp(acName);
    ASSERT_GE(iDescriptor, 0);
    close(iDescriptor);
    FILE *p = poOpenFile(nullptr, acName, "wb");
    ASSERT_NE(p, nullptr);
    fputs("zuv", p);
    fclose(p);
    int x = 0;
    // The first argument may be null or point to an int; both calls open the file.
    p = poOpenFile(&x, acName, "r+b");
    ASSERT_NE(p, nullptr);
    char ac[4] = {};
    EXPECT_EQ(fread(ac, 1, 3, p), 3u);
    EXPECT_STREQ(ac, "zuv");
    fclose(p);
    remove(acName);
    // Failures return null and, unlike vReportError, write nothing to stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(poOpenFile(nullptr, "/nonexistent-dir/zuv/none.png", "rb"), nullptr);
    EXPECT_EQ(poOpenFile(nullptr, nullptr, "rb"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // reports nothing
}
