/*
 * Maps each conversion option to a field of ConversionSettings through one table that holds the
 * option text, the settings key, the storage type and the field's byte offset. The same table
 * serves both directions: printing a command line and parsing arguments back into settings. A
 * field is reached by adding the entry's offset to the record's address and copying with memcpy,
 * so one set of accessors covers byte, int and double fields. vGetCommandLine prints only fields
 * that differ from g_oDefaultSettings, in table order, and bParseOption takes the first entry
 * whose option text begins the argument.
 */
#include "zuv/commandline.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// offsetof gives the byte position that pucField adds to the record's address; the type argument
// must match the field's real type, or the accessors copy the wrong number of bytes.
#define ZUV_OPTION(option, key, type, field) \
    { option, key, SETTINGS_OPTION_##type, offsetof(ConversionSettings, field) }

// Table order is the order of options in the printed command line. No option text here is a prefix
// of another, so the first-match search in bParseOption can only hit one entry.
const SettingsOption g_aSettingsOptions[SETTINGS_OPTION_COUNT] = {
    ZUV_OPTION("-bc", "Bordercolor", BYTE, m_ucBordercolor),
    ZUV_OPTION("-bw", "BrightnessWeight", DOUBLE, m_dBrightnessWeight),
    ZUV_OPTION("-ciar", "CustomInputAspectRatio", DOUBLE, m_dCustomInputAspectRatio),
    ZUV_OPTION("-coar", "CustomOutputAspectRatio", DOUBLE, m_dCustomOutputAspectRatio),
    ZUV_OPTION("-ct", "ConversionType", INT, m_iConversionType),
    ZUV_OPTION("-df", "DisplayFilter", INT, m_iDisplayFilter),
    ZUV_OPTION("-dem", "DeltaMethod", INT, m_iDeltaMethod),
    ZUV_OPTION("-ed", "ErrorDiffusionFactor", DOUBLE, m_dErrorDiffusionFactor),
    ZUV_OPTION("-fm", "FitMode", INT, m_iFitMode),
    ZUV_OPTION("-hs", "HShift", INT, m_iHShift),
    ZUV_OPTION("-iart", "InputAspectRatioType", INT, m_iInputAspectRatioType),
    ZUV_OPTION("-im", "InterlacedMode", BYTE, m_bInterlacedMode),
    ZUV_OPTION("-mbs", "QAVBlockSize", INT, m_iQAVBlockSize),
    ZUV_OPTION("-oart", "OutputAspectRatioType", INT, m_iOutputAspectRatioType),
    ZUV_OPTION("-oh", "OutputHeight", INT, m_iOutputHeight),
    ZUV_OPTION("-ost", "OutputSizeType", INT, m_iOutputSizeType),
    ZUV_OPTION("-ow", "OutputWidth", INT, m_iOutputWidth),
    ZUV_OPTION("-pde", "PaletteDetailsEnhancement", DOUBLE, m_dPaletteDetailsEnhancement),
    ZUV_OPTION("-pt", "PaletteType", INT, m_iPaletteType),
    ZUV_OPTION("-r2y", "RGB2YJKMethod", INT, m_iRGB2YJKMethod),
    ZUV_OPTION("-rf", "ResizeFilter", INT, m_iResizeFilter),
    ZUV_OPTION("-rm", "ResourceMode", INT, m_iResourceMode),
    ZUV_OPTION("-rps", "ResourcePaletteSize", INT, m_iResourcePaletteSize),
    ZUV_OPTION("-rwp", "ResourceWritePalette", BYTE, m_bResourceWritePalette),
    ZUV_OPTION("-s10p", "Screen10Palette", BYTE, m_bScreen10Palette),
    ZUV_OPTION("-s2de", "Screen2DetailsEnhancement", DOUBLE, m_dScreen2DetailsEnhancement),
    ZUV_OPTION("-sm", "ScreenMode", INT, m_iScreenMode),
    ZUV_OPTION("-y2r", "YJK2RGBInterpolation", INT, m_iYJK2RGBInterpolation),
    ZUV_OPTION("-yde", "YJKDetailsEnhancement", DOUBLE, m_dYJKDetailsEnhancement),
    ZUV_OPTION("-mra", "RealMSXAspectRatio", BYTE, m_bRealMSXAspectRatio),
    ZUV_OPTION("-dim", "DitheringMode", INT, m_iDitheringMode),
    ZUV_OPTION("-bf", "BayerFactor", DOUBLE, m_dBayerFactor),
    ZUV_OPTION("-blt", "BayerLowThreshold", DOUBLE, m_dBayerLowThreshold),
    ZUV_OPTION("-bht", "BayerHighThreshold", DOUBLE, m_dBayerHighThreshold),
};

#undef ZUV_OPTION

namespace
{

// The text is built with strcat into the caller's buffer; the longest possible one
// (34 options, each with its widest value) stays below this.
const size_t kCommandLineLimit = 700;

// Address of the field's first byte, computed from the record's address plus the entry's offset.
const unsigned char *pucField(const ConversionSettings &oSettings, const SettingsOption &oOption)
{
    return reinterpret_cast<const unsigned char *>(&oSettings) + oOption.m_uOffset;
}

unsigned char *pucField(ConversionSettings &oSettings, const SettingsOption &oOption)
{
    return reinterpret_cast<unsigned char *>(&oSettings) + oOption.m_uOffset;
}

bool bIsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's syntax (blanks, optional sign, decimal digits, rest ignored, none gives 0) without its
// undefined overflow: the value wraps modulo 2^32.
int iParseInteger(const char *pcText)
{
    // Leading blanks are skipped, as atoi does.
    while (bIsBlank(*pcText))
        ++pcText;
    bool bNegative = false;
    // At most one sign is taken; "--5" stops at the second '-' and gives 0.
    if (*pcText == '+' || *pcText == '-')
        bNegative = *pcText++ == '-';
    uint32_t uValue = 0;
    // Unsigned arithmetic wraps instead of overflowing: "4294967297" leaves 1.
    for (; *pcText >= '0' && *pcText <= '9'; ++pcText)
        uValue = uValue * 10u + static_cast<uint32_t>(*pcText - '0');
    // Negation modulo 2^32: "-5" gives 4294967291, whose bits read as -5.
    if (bNegative)
        uValue = 0u - uValue;
    int32_t iValue;
    // memcpy reinterprets the bits as two's complement, which avoids the implementation-defined
    // conversion of an out-of-range unsigned value.
    std::memcpy(&iValue, &uValue, sizeof(iValue));
    return iValue;
}

} // namespace

int iGetOptionInteger(const ConversionSettings &oSettings, const SettingsOption &oOption)
{
    assert(oOption.m_eType != SETTINGS_OPTION_DOUBLE && "integer access to a double option");
    // Byte fields are widened, so a byte reads as 0..255, never negative.
    if (oOption.m_eType == SETTINGS_OPTION_BYTE)
        return *pucField(oSettings, oOption);
    int iValue;
    std::memcpy(&iValue, pucField(oSettings, oOption), sizeof(iValue));
    return iValue;
}

double dGetOptionDouble(const ConversionSettings &oSettings, const SettingsOption &oOption)
{
    assert(oOption.m_eType == SETTINGS_OPTION_DOUBLE && "double access to an integer option");
    double dValue;
    std::memcpy(&dValue, pucField(oSettings, oOption), sizeof(dValue));
    return dValue;
}

void vSetOptionInteger(ConversionSettings &oSettings, const SettingsOption &oOption, int iValue)
{
    assert(oOption.m_eType != SETTINGS_OPTION_DOUBLE && "integer access to a double option");
    // Only the low 8 bits are kept: 300 is stored as 44, and -1 as 255.
    if (oOption.m_eType == SETTINGS_OPTION_BYTE)
        *pucField(oSettings, oOption) = static_cast<unsigned char>(iValue & 0xFF);
    else
        std::memcpy(pucField(oSettings, oOption), &iValue, sizeof(iValue));
}

void vSetOptionDouble(ConversionSettings &oSettings, const SettingsOption &oOption, double dValue)
{
    assert(oOption.m_eType == SETTINGS_OPTION_DOUBLE && "double access to an integer option");
    std::memcpy(pucField(oSettings, oOption), &dValue, sizeof(dValue));
}

// Compares against the field at the same offset in g_oDefaultSettings, using the entry's own type.
bool bOptionDiffersFromDefault(const ConversionSettings &oSettings, const SettingsOption &oOption)
{
    if (oOption.m_eType == SETTINGS_OPTION_DOUBLE)
        return dGetOptionDouble(oSettings, oOption) != dGetOptionDouble(g_oDefaultSettings, oOption);
    return iGetOptionInteger(oSettings, oOption) != iGetOptionInteger(g_oDefaultSettings, oOption);
}

// strcat appends at the current NUL, so pcText must already be terminated and have room; 64 bytes
// holds any "%d".
void vAppendInteger(char *pcText, int iValue)
{
    char acScratch[64];
    std::snprintf(acScratch, sizeof(acScratch), "%d", iValue);
    std::strcat(pcText, acScratch);
}

// "%lg" keeps six significant digits, so 0.1234567 prints as 0.123457 and parses back as that
// value.
void vAppendDouble(char *pcText, double dValue)
{
    char acScratch[64];
    std::snprintf(acScratch, sizeof(acScratch), "%lg", dValue);
    std::strcat(pcText, acScratch);
}

void vGetCommandLine(const ConversionSettings &oSettings, char *pcBuffer)
{
    // strcpy starts the text over, discarding whatever the buffer held.
    std::strcpy(pcBuffer, "zuv <input_file>");
    for (const SettingsOption &oOption : g_aSettingsOptions)
    {
        if (!bOptionDiffersFromDefault(oSettings, oOption))
            continue;
        // The value follows the option text with no space, e.g. " -dem3", which is the form
        // bParseOption reads.
        std::strcat(pcBuffer, " ");
        std::strcat(pcBuffer, oOption.m_pcOption);
        if (oOption.m_eType == SETTINGS_OPTION_DOUBLE)
            vAppendDouble(pcBuffer, dGetOptionDouble(oSettings, oOption));
        else
            vAppendInteger(pcBuffer, iGetOptionInteger(oSettings, oOption));
    }
    std::strcat(pcBuffer, " -of<output_file>");
    // The length is checked only after writing, so the caller's buffer must already hold
    // kCommandLineLimit bytes.
    assert(std::strlen(pcBuffer) < kCommandLineLimit && "command-line text longer than its bound");
}

bool bParseOption(ConversionSettings &oSettings, const char *pcArgument)
{
    for (const SettingsOption &oOption : g_aSettingsOptions)
    {
        const size_t uLength = std::strlen(oOption.m_pcOption);
        // Prefix match: the rest of the argument is the value, so "-dem3" stores 3 for
        // DeltaMethod.
        if (std::strncmp(pcArgument, oOption.m_pcOption, uLength) != 0)
            continue;
        const char *pcValue = pcArgument + uLength;
        // Trailing text after the number is ignored, and an argument with no digits, such as
        // "-dem" alone, stores 0 or 0.0.
        if (oOption.m_eType == SETTINGS_OPTION_DOUBLE)
            vSetOptionDouble(oSettings, oOption, std::strtod(pcValue, nullptr));
        else
            vSetOptionInteger(oSettings, oOption, iParseInteger(pcValue));
        return true;
    }
    return false;
}
