/*
 * Tests the option table g_aSettingsOptions and the code that turns a ConversionSettings record
 * into command-line text and parses single arguments back into it. oCommandLine renders a record
 * through vGetCommandLine, and oParseCommandLine feeds each word of a text to bParseOption, so a
 * round trip can be compared with the original byte for byte. g_aExpected and g_apKeys restate
 * each option string, key and field by index, independently of the table, so a reordered entry or
 * wrong offset fails TableOrderKeysAndFields. The tests expect the text to be framed by "zuv
 * <input_file>" and "-of<output_file>", with options listed in table order only where a field
 * differs from its default.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "zuv/commandline.h"

namespace
{

std::string oCommandLine(const ConversionSettings &oSettings)
{
    // The buffer is filled with 'x' rather than zeros, so the returned string ends only where
    // vGetCommandLine writes its own terminator; 16384 bytes is far above the under-700-byte
    // longest text checked below.
    std::vector<char> aBuffer(16384, 'x');
    vGetCommandLine(oSettings, aBuffer.data());
    return std::string(aBuffer.data());
}

// Parses every option of a command-line text into a default record.
ConversionSettings oParseCommandLine(const std::string &oText)
{
    // A default-constructed record is the base, so every field the text leaves out keeps its
    // default, just as vGetCommandLine leaves out fields that equal their defaults.
    ConversionSettings oResult;
    std::istringstream oStream(oText);
    std::string oWord;
    while (oStream >> oWord)
    {
        // The three frame words are not table options and must be rejected; every other word must
        // be accepted. The word itself is printed on failure.
        const bool bFrame = oWord == "zuv" || oWord == "<input_file>" || oWord == "-of<output_file>";
        EXPECT_EQ(!bFrame, bParseOption(oResult, oWord.c_str())) << oWord;
    }
    return oResult;
}

// How each option's field reads, written out field by field (independently of the table's offsets).
struct OptionField
{
    // Option text as the table should hold it at this index.
    const char *m_pcOption;
    // Reads the field and widens it to double, so byte, int and double fields compare as one type;
    // 7, INT_MIN and the quarter values used below are all exact in a double.
    std::function<double(const ConversionSettings &)> m_fRead;
};

// A capture-less lambda that reads the named member; it is undefined right after the table so the
// name stays local.
#define READ(field) [](const ConversionSettings &s) { return static_cast<double>(s.field); }
// Exactly SETTINGS_OPTION_COUNT entries, in g_aSettingsOptions order, because the tests pair them
// by index.
const OptionField g_aExpected[SETTINGS_OPTION_COUNT] = {
    {"-bc", READ(m_ucBordercolor)},
    {"-bw", READ(m_dBrightnessWeight)},
    {"-ciar", READ(m_dCustomInputAspectRatio)},
    {"-coar", READ(m_dCustomOutputAspectRatio)},
    {"-ct", READ(m_iConversionType)},
    {"-df", READ(m_iDisplayFilter)},
    {"-dem", READ(m_iDeltaMethod)},
    {"-ed", READ(m_dErrorDiffusionFactor)},
    {"-fm", READ(m_iFitMode)},
    {"-hs", READ(m_iHShift)},
    {"-iart", READ(m_iInputAspectRatioType)},
    {"-im", READ(m_bInterlacedMode)},
    {"-mbs", READ(m_iQAVBlockSize)},
    {"-oart", READ(m_iOutputAspectRatioType)},
    {"-oh", READ(m_iOutputHeight)},
    {"-ost", READ(m_iOutputSizeType)},
    {"-ow", READ(m_iOutputWidth)},
    {"-pde", READ(m_dPaletteDetailsEnhancement)},
    {"-pt", READ(m_iPaletteType)},
    {"-r2y", READ(m_iRGB2YJKMethod)},
    {"-rf", READ(m_iResizeFilter)},
    {"-rm", READ(m_iResourceMode)},
    {"-rps", READ(m_iResourcePaletteSize)},
    {"-rwp", READ(m_bResourceWritePalette)},
    {"-s10p", READ(m_bScreen10Palette)},
    {"-s2de", READ(m_dScreen2DetailsEnhancement)},
    {"-sm", READ(m_iScreenMode)},
    {"-y2r", READ(m_iYJK2RGBInterpolation)},
    {"-yde", READ(m_dYJKDetailsEnhancement)},
    {"-mra", READ(m_bRealMSXAspectRatio)},
    {"-dim", READ(m_iDitheringMode)},
    {"-bf", READ(m_dBayerFactor)},
    {"-blt", READ(m_dBayerLowThreshold)},
    {"-bht", READ(m_dBayerHighThreshold)},
};
#undef READ

// Expected m_pcKey of each table entry, by the same index as g_aExpected.
const char *const g_apKeys[SETTINGS_OPTION_COUNT] = {
    "Bordercolor", "BrightnessWeight", "CustomInputAspectRatio", "CustomOutputAspectRatio", "ConversionType",
    "DisplayFilter", "DeltaMethod", "ErrorDiffusionFactor", "FitMode", "HShift", "InputAspectRatioType",
    "InterlacedMode", "QAVBlockSize", "OutputAspectRatioType", "OutputHeight", "OutputSizeType", "OutputWidth",
    "PaletteDetailsEnhancement", "PaletteType", "RGB2YJKMethod", "ResizeFilter", "ResourceMode",
    "ResourcePaletteSize", "ResourceWritePalette", "Screen10Palette", "Screen2DetailsEnhancement", "ScreenMode",
    "YJK2RGBInterpolation", "YJKDetailsEnhancement", "RealMSXAspectRatio", "DitheringMode", "BayerFactor",
    "BayerLowThreshold", "BayerHighThreshold",
};

// A value different from every default that "%lg" and "%d" print exactly.
void vSetDistinctValue(ConversionSettings &oSettings, int i)
{
    // Doubles get multiples of 0.25, for example index 1 gives -0.75 and index 33 gives -8.75,
    // which "%lg" prints in full within six significant digits. Byte fields get 100..133, which
    // fit an unsigned char. Every other type is set through vSetOptionInteger with -1000 - i.
    const SettingsOption &oOption = g_aSettingsOptions[i];
    if (oOption.m_eType == SETTINGS_OPTION_DOUBLE)
        vSetOptionDouble(oSettings, oOption, -0.5 - i * 0.25);
    else if (oOption.m_eType == SETTINGS_OPTION_BYTE)
        vSetOptionInteger(oSettings, oOption, 100 + i);
    else
        vSetOptionInteger(oSettings, oOption, -1000 - i);
}

} // namespace

// Checks each table entry's option and key against the independent lists, then checks that its
// offset and type point at the right field.
TEST(CommandLine, TableOrderKeysAndFields)
{
    for (int i = 0; i < SETTINGS_OPTION_COUNT; ++i)
    {
        const SettingsOption &oOption = g_aSettingsOptions[i];
        EXPECT_STREQ(g_aExpected[i].m_pcOption, oOption.m_pcOption);
        EXPECT_STREQ(g_apKeys[i], oOption.m_pcKey);

        // "<option>7" changes the named field, and only that many bytes of the record.
        ConversionSettings oParsed;
        // Parsing "<option>7" must succeed and read back as 7 through the independently written
        // field reader.
        ASSERT_TRUE(bParseOption(oParsed, (std::string(oOption.m_pcOption) + "7").c_str()));
        EXPECT_EQ(7.0, g_aExpected[i].m_fRead(oParsed)) << oOption.m_pcOption;
        const ConversionSettings oDefault;
        // Tracks the first and last byte that differ from a default record, so a write that spills
        // into a neighbouring field widens the span.
        size_t uChanged = 0, uFirst = 0, uLast = 0;
        for (size_t b = 0; b < sizeof(ConversionSettings); ++b)
            if (reinterpret_cast<const unsigned char *>(&oParsed)[b] != reinterpret_cast<const unsigned char *>(&oDefault)[b])
            {
                if (uChanged++ == 0)
                    uFirst = b;
                uLast = b;
            }
        // Widths by type: 8 for double, 4 for int and 1 for anything else. A double at bytes
        // 16..23 gives a span of 8; a write reaching byte 24 would give 9 and fail.
        const size_t uWidth = oOption.m_eType == SETTINGS_OPTION_DOUBLE ? 8 : oOption.m_eType == SETTINGS_OPTION_INT ? 4 : 1;
        EXPECT_LE(uLast - uFirst + 1, uWidth) << oOption.m_pcOption;
    }
}

// Values follow the option with no separator, so if one option were a prefix of another, an
// argument such as "-bf0.5" could also be read as a shorter option with a value starting at "f".
TEST(CommandLine, NoOptionIsAPrefixOfAnother)
{
    for (const SettingsOption &a : g_aSettingsOptions)
        for (const SettingsOption &b : g_aSettingsOptions)
        {
            if (&a != &b)
            {
                // strncmp over the length of a is zero exactly when a is a prefix of b.
                EXPECT_NE(0, std::strncmp(a.m_pcOption, b.m_pcOption, std::strlen(a.m_pcOption)))
                    << a.m_pcOption << " " << b.m_pcOption;
            }
        }
}

TEST(CommandLine, DefaultsGiveTheBareLine)
{
    // Neither the shared default record nor a fresh one adds any option.
    EXPECT_EQ("zuv <input_file> -of<output_file>", oCommandLine(g_oDefaultSettings));
    // Fields outside the option table, such as the custom palette, selected colour and file name,
    // must never reach the text, even when they differ from their defaults.
    ConversionSettings o;
    o.m_aCustomPalette[4][1] = 200;
    o.m_iSelectedColor = 3;
    std::strcpy(o.m_acFileName, "picture.png");
    EXPECT_EQ("zuv <input_file> -of<output_file>", oCommandLine(o));
}

TEST(CommandLine, Examples)
{
    struct Case
    {
        std::function<void(ConversionSettings &)> m_fChange;
        const char *m_pcExpected;
    };
    // Cases cover table order rather than assignment order (-sm before -bf), six-significant-digit
    // rounding (0.123456789 becomes 0.123457), the exponent form 1e-07, a negative int, a byte
    // above 127, and NaN. They also cover values equal to their defaults: bht 1.0 and sm 5 give
    // the bare line, while rwp0, dim0 and bc1 are printed.
    const Case aCases[] = {
        {[](ConversionSettings &s) { s.m_dBayerFactor = 0.25; s.m_iScreenMode = 2; },
         "zuv <input_file> -sm2 -bf0.25 -of<output_file>"},
        {[](ConversionSettings &s) { s.m_dErrorDiffusionFactor = 0.123456789; }, "zuv <input_file> -ed0.123457 -of<output_file>"},
        {[](ConversionSettings &s) { s.m_iHShift = -3; }, "zuv <input_file> -hs-3 -of<output_file>"},
        {[](ConversionSettings &s) { s.m_ucBordercolor = 200; }, "zuv <input_file> -bc200 -of<output_file>"},
        {[](ConversionSettings &s) { s.m_dErrorDiffusionFactor = 0.0000001; }, "zuv <input_file> -ed1e-07 -of<output_file>"},
        {[](ConversionSettings &s) { s.m_dBayerHighThreshold = 1.0; s.m_iScreenMode = 5; }, "zuv <input_file> -of<output_file>"},
        {[](ConversionSettings &s) { s.m_dBayerHighThreshold = 0.999; }, "zuv <input_file> -bht0.999 -of<output_file>"},
        {[](ConversionSettings &s) { s.m_dBrightnessWeight = NAN; }, "zuv <input_file> -bwnan -of<output_file>"},
        {[](ConversionSettings &s) { s.m_bResourceWritePalette = 0; s.m_iDitheringMode = 0; s.m_ucBordercolor = 1; },
         "zuv <input_file> -bc1 -rwp0 -dim0 -of<output_file>"},
    };
    for (const Case &c : aCases)
    {
        ConversionSettings o;
        c.m_fChange(o);
        EXPECT_EQ(c.m_pcExpected, oCommandLine(o));
    }
}

// Shows how leniently values are read: a missing or non-numeric value gives 0 and still returns
// true; leading spaces, a plus sign and trailing junk are accepted; integers wrap modulo 2^32;
// bytes keep the low 8 bits (300 gives 44, -1 gives 255); and a double beyond range gives
// HUGE_VAL.
TEST(CommandLine, ParseExamples)
{
    struct Case
    {
        const char *m_pcArgument;
        bool m_bResult;
        // Identifies which field to read by matching this option against g_aExpected.
        const char *m_pcOption;   // field to look at, by option
        double m_dValue;
    };
    const Case aCases[] = {
        {"-sm7", true, "-sm", 7},
        {"-smx", true, "-sm", 0},
        {"-im300", true, "-im", 44},
        {"-bc-1", true, "-bc", 255},
        {"-bf.5", true, "-bf", 0.5},
        {"-bf", true, "-bf", 0.0},
        {"-bfabc", true, "-bf", 0.0},
        {"-hs  +42abc", true, "-hs", 42},
        {"-hs-2147483648", true, "-hs", INT_MIN},
        {"-hs2147483648", true, "-hs", INT_MIN},                 // wraps, no overflow trap
        {"-hs99999999999", true, "-hs", 1215752191},            // 99999999999 mod 2^32
        {"-ow99999999999999999999999999999", true, "-ow", -1610612737},   // wraps modulo 2^32
        {"-bf1e400", true, "-bf", HUGE_VAL},
        {"-ed1e-07", true, "-ed", 1e-07},
    };
    for (const Case &c : aCases)
    {
        ConversionSettings o;
        EXPECT_EQ(c.m_bResult, bParseOption(o, c.m_pcArgument)) << c.m_pcArgument;
        // Only the field named by the case is checked; the comparison runs in double, so INT_MIN
        // is exact.
        for (const OptionField &oField : g_aExpected)
        {
            if (std::strcmp(oField.m_pcOption, c.m_pcOption) == 0)
            {
                EXPECT_EQ(c.m_dValue, oField.m_fRead(o)) << c.m_pcArgument;
            }
        }
    }
}

TEST(CommandLine, UnknownArgumentsChangeNothing)
{
    // "-s" and "-b" are prefixes of real options and "-bf" alone is accepted, so an option must
    // match in full. Matching is case-sensitive ("-SM2"), and neither the input file nor any "-of"
    // form is an option.
    const char *apArguments[] = {"-xyz", "input.png", "-of", "-ofout.png", "", "sm2", "-SM2", "-s", "-", "-b"};
    for (const char *pcArgument : apArguments)
    {
        ConversionSettings o;
        EXPECT_FALSE(bParseOption(o, pcArgument)) << pcArgument;
        const ConversionSettings oDefault;
        // The record must be unchanged byte for byte, not just in the named fields.
        EXPECT_EQ(0, std::memcmp(&o, &oDefault, sizeof(o))) << pcArgument;
    }
}

TEST(CommandLine, EveryOptionRoundTrips)
{
    // One option at a time, then all of them together.
    for (int i = 0; i < SETTINGS_OPTION_COUNT; ++i)
    {
        ConversionSettings o;
        vSetDistinctValue(o, i);
        const std::string oText = oCommandLine(o);
        // The option must appear with a leading space, so it is found as a separate word and not
        // inside another option's value.
        EXPECT_NE(std::string::npos, oText.find(std::string(" ") + g_aSettingsOptions[i].m_pcOption)) << oText;
        const ConversionSettings oBack = oParseCommandLine(oText);
        // Every distinct value must parse back into an identical record; this relies on
        // vSetDistinctValue picking values that print exactly.
        EXPECT_EQ(0, std::memcmp(&o, &oBack, sizeof(o))) << oText;
    }
    ConversionSettings oAll;
    for (int i = 0; i < SETTINGS_OPTION_COUNT; ++i)
        vSetDistinctValue(oAll, i);
    const std::string oText = oCommandLine(oAll);
    const ConversionSettings oBack = oParseCommandLine(oText);
    EXPECT_EQ(0, std::memcmp(&oAll, &oBack, sizeof(oAll))) << oText;

    // Options appear in table order.
    size_t uPosition = 0;
    for (const SettingsOption &oOption : g_aSettingsOptions)
    {
        // Each search starts one character past the previous hit, so any option printed before an
        // earlier table entry is not found and the assertion fails.
        const size_t uFound = oText.find(std::string(" ") + oOption.m_pcOption, uPosition);
        ASSERT_NE(std::string::npos, uFound) << oOption.m_pcOption;
        uPosition = uFound + 1;
    }
}

// Doubles are printed to six significant digits, so a longer value comes back as the printed,
// rounded value and not the original.
TEST(CommandLine, RoundedDoublesComeBackRounded)
{
    ConversionSettings o;
    o.m_dBayerFactor = 0.123456789;
    const ConversionSettings oBack = oParseCommandLine(oCommandLine(o));
    EXPECT_EQ(0.123457, oBack.m_dBayerFactor);
}

TEST(CommandLine, LongestTextStaysUnder700Bytes)
{
    ConversionSettings o;
    // INT_MIN and a tiny negative double give the longest forms; byte fields keep only the low 8
    // bits of INT_MIN.
    for (const SettingsOption &oOption : g_aSettingsOptions)
        if (oOption.m_eType == SETTINGS_OPTION_DOUBLE)
            vSetOptionDouble(o, oOption, -1.2345678e-300);
        else
            vSetOptionInteger(o, oOption, INT_MIN);
    // Bytes print at most three digits; the integers and doubles take their widest forms.
    const std::string oText = oCommandLine(o);
    EXPECT_LT(oText.size(), 700u);
    EXPECT_NE(std::string::npos, oText.find("-hs-2147483648"));
    EXPECT_NE(std::string::npos, oText.find("-bf-1.23457e-300"));
}

TEST(CommandLine, AppendHelpers)
{
    // Each helper appends directly to the existing text with no separator: "x", then "-12", then
    // "2.5", then "1e+20", because "%lg" switches to exponent form for 1e20.
    char acText[128] = "x";
    vAppendInteger(acText, -12);
    vAppendDouble(acText, 2.5);
    vAppendDouble(acText, 1e20);
    EXPECT_STREQ("x-122.51e+20", acText);
}

TEST(CommandLine, FieldAccessHelpers)
{
    ConversionSettings o;
    const SettingsOption &oBorder = g_aSettingsOptions[0];
    // Index 0 is "-bc", a byte field, so 511 (0x1FF) keeps its low 8 bits and becomes 255.
    vSetOptionInteger(o, oBorder, 511);
    EXPECT_EQ(255, o.m_ucBordercolor);
    EXPECT_EQ(255, iGetOptionInteger(o, oBorder));
    EXPECT_TRUE(bOptionDiffersFromDefault(o, oBorder));
    // The last entry is "-bht", which starts at its default. NaN must count as different even
    // though it compares unequal to everything, including itself.
    const SettingsOption &oHigh = g_aSettingsOptions[SETTINGS_OPTION_COUNT - 1];
    EXPECT_FALSE(bOptionDiffersFromDefault(o, oHigh));
    vSetOptionDouble(o, oHigh, NAN);
    EXPECT_TRUE(bOptionDiffersFromDefault(o, oHigh));
    EXPECT_TRUE(std::isnan(dGetOptionDouble(o, oHigh)));
}
