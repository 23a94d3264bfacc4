#ifndef ZUV_COMMANDLINE_H
#define ZUV_COMMANDLINE_H

#include <cstddef>

#include "zuv/settings.h"

// How an option's field is stored in ConversionSettings.
enum SettingsOptionType
{
    SETTINGS_OPTION_BYTE,    // unsigned char, printed "%d", parsed keeping the low 8 bits
    SETTINGS_OPTION_INT,     // 32-bit int, "%d"
    SETTINGS_OPTION_DOUBLE   // double, "%lg"
};

// One conversion option: command-line option, persisted settings key and the field it holds.
struct SettingsOption
{
    const char *m_pcOption;   // "-bc"
    const char *m_pcKey;      // "Bordercolor"
    SettingsOptionType m_eType;
    size_t m_uOffset;         // offset of the field in ConversionSettings
};

enum
{
    SETTINGS_OPTION_COUNT = 34
};

// The 34 options in their fixed order; the command-line text, the parser and the settings store
// all walk this one table.
extern const SettingsOption g_aSettingsOptions[SETTINGS_OPTION_COUNT];

// Field access through a table entry. Integers of byte fields are read as 0..255 and stored as
// their low 8 bits.
int iGetOptionInteger(const ConversionSettings &oSettings, const SettingsOption &oOption);
double dGetOptionDouble(const ConversionSettings &oSettings, const SettingsOption &oOption);
void vSetOptionInteger(ConversionSettings &oSettings, const SettingsOption &oOption, int iValue);
void vSetOptionDouble(ConversionSettings &oSettings, const SettingsOption &oOption, double dValue);
// Ints and bytes by value, doubles by floating-point inequality (NaN always differs).
bool bOptionDiffersFromDefault(const ConversionSettings &oSettings, const SettingsOption &oOption);

// Writes "zuv <input_file>", each option that differs from its default, then " -of<output_file>"
// into pcBuffer (NUL-terminated; the text is always shorter than 700 bytes).
void vGetCommandLine(const ConversionSettings &oSettings, char *pcBuffer);
inline void vGetCommandLine(const ConversionSettings *pSettings, char *pcBuffer) { vGetCommandLine(*pSettings, pcBuffer); }

// When pcArgument begins with one of the options, stores the value after it and returns true;
// otherwise returns false and leaves the settings alone.
bool bParseOption(ConversionSettings &oSettings, const char *pcArgument);
inline bool bParseOption(ConversionSettings *pSettings, const char *pcArgument) { return bParseOption(*pSettings, pcArgument); }

// Append the value formatted with "%d" / "%lg" to pcText.
void vAppendInteger(char *pcText, int iValue);
void vAppendDouble(char *pcText, double dValue);

#endif
