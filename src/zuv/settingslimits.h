#ifndef ZUV_SETTINGSLIMITS_H
#define ZUV_SETTINGSLIMITS_H

#include <cstddef>

#include "zuv/commandline.h"

// Which option values the engine and the window's controls can work with. Values from outside
// (a hand-edited settings store, a typed text, a parsed option) that fail these checks are not
// taken: the field keeps its default, or the value it had. Needs no Qt.

enum
{
    SETTINGS_MAX_OUTPUT_SIZE = 8192,      // per side of a PNG, RAW or RES output
    SETTINGS_MAX_QAV_BLOCK_SIZE = 32768   // a packed block of this size still fits 16-bit lengths
};

// dValue is the field's value (integers and bytes exactly as numbers). Combo-box indexes must be
// in their list, sizes 1..SETTINGS_MAX_OUTPUT_SIZE, aspect ratios finite and above 0, doubles
// shown by a slider finite with a thousandfold that fits an int, the QAV block size
// 1..SETTINGS_MAX_QAV_BLOCK_SIZE, the resource palette size 2, 4, 8 or 16. Every other field
// takes any value its type holds.
bool bIsUsableOptionValue(const SettingsOption &oOption, double dValue);

// A width or height of the output, and a custom pixel aspect ratio.
bool bIsUsableOutputSize(double dValue);
bool bIsUsableAspectRatio(double dValue);

// The field at uOffset of ConversionSettings (one of the 34 options' fields).
bool bIsUsableFieldValue(size_t uOffset, double dValue);

// Every option field of oSettings whose value is not usable takes its value from
// g_oDefaultSettings; the other fields are untouched.
void vResetUnusableSettings(ConversionSettings &oSettings);

#endif
