/*
 * Checks whether a value for an option field of ConversionSettings can be used, and resets the
 * fields whose value cannot. A field is keyed by its byte offset in ConversionSettings.
 * bIsUsableFieldValue tries that offset against the integer ranges first, then the palette size,
 * then the three offset lists; a field found in none takes any value. vResetUnusableSettings walks
 * g_aSettingsOptions, reads each field as a double or an integer by its option type, and copies
 * the default over every value that fails.
 */
#include "zuv/settingslimits.h"

#include <cmath>
#include <cstddef>

namespace
{

// Inclusive bounds of one whole-number field, found by the field's offset.
struct IntegerRange
{
    size_t m_uOffset;
    int m_iMinimum;
    int m_iMaximum;
};

// Offsets are the only key, so each table here and each caller must pass the same offsetof value.
#define ZUV_FIELD(field) offsetof(ConversionSettings, field)

// Combo-box lists are indexed from 0; QAV blocks are written with 16-bit raw and packed lengths.
const IntegerRange g_aIntegerRanges[] = {
    {ZUV_FIELD(m_iConversionType), 0, 7},
    {ZUV_FIELD(m_iDisplayFilter), 0, 4},
    {ZUV_FIELD(m_iDeltaMethod), 0, 5},
    {ZUV_FIELD(m_iFitMode), 0, 5},
    {ZUV_FIELD(m_iInputAspectRatioType), 0, 8},
    {ZUV_FIELD(m_iOutputAspectRatioType), 0, 8},
    {ZUV_FIELD(m_iOutputSizeType), 0, 7},
    {ZUV_FIELD(m_iPaletteType), 0, 4},
    {ZUV_FIELD(m_iRGB2YJKMethod), 0, 4},
    {ZUV_FIELD(m_iResizeFilter), 0, 4},
    {ZUV_FIELD(m_iScreenMode), 0, 7},
    {ZUV_FIELD(m_iYJK2RGBInterpolation), 0, 3},
    {ZUV_FIELD(m_iDitheringMode), 0, 4},
    {ZUV_FIELD(m_iQAVBlockSize), 1, SETTINGS_MAX_QAV_BLOCK_SIZE},
};

const size_t g_auSizeFields[] = {
    ZUV_FIELD(m_iOutputWidth),
    ZUV_FIELD(m_iOutputHeight),
};

const size_t g_auAspectRatioFields[] = {
    ZUV_FIELD(m_dCustomInputAspectRatio),
    ZUV_FIELD(m_dCustomOutputAspectRatio),
};

// Shown by sliders in thousandths: the thousandfold is cut to an int.
const size_t g_auThousandthsFields[] = {
    ZUV_FIELD(m_dBrightnessWeight),
    ZUV_FIELD(m_dBayerLowThreshold),
    ZUV_FIELD(m_dBayerHighThreshold),
    ZUV_FIELD(m_dErrorDiffusionFactor),
    ZUV_FIELD(m_dPaletteDetailsEnhancement),
    ZUV_FIELD(m_dScreen2DetailsEnhancement),
    ZUV_FIELD(m_dYJKDetailsEnhancement),
    ZUV_FIELD(m_dBayerFactor),
};

template <size_t N>
bool bContains(const size_t (&auFields)[N], size_t uOffset)
{
    for (size_t uField : auFields)
        if (uField == uOffset)
            return true;
    return false;
}

// NaN fails every comparison and infinities fail the range, so both are rejected. Example: 3.5 in
// 0..7 fails because floor gives 3.
bool bIsWholeNumberIn(double dValue, double dMinimum, double dMaximum)
{
    return dValue >= dMinimum && dValue <= dMaximum && std::floor(dValue) == dValue;
}

} // namespace

bool bIsUsableOutputSize(double dValue)
{
    return bIsWholeNumberIn(dValue, 1, SETTINGS_MAX_OUTPUT_SIZE);
}

bool bIsUsableAspectRatio(double dValue)
{
    // Zero, negatives, NaN and infinities are all rejected.
    return std::isfinite(dValue) && dValue > 0.0;
}

bool bIsUsableFieldValue(size_t uOffset, double dValue)
{
    // The ranges are tried first, so they win for a field that also sits in a later list.
    for (const IntegerRange &oRange : g_aIntegerRanges)
        if (oRange.m_uOffset == uOffset)
            return bIsWholeNumberIn(dValue, oRange.m_iMinimum, oRange.m_iMaximum);
    if (uOffset == ZUV_FIELD(m_iResourcePaletteSize))
        // The palette holds 16 colours at most and packs whole bits per index.
        return dValue == 2 || dValue == 4 || dValue == 8 || dValue == 16;
    if (bContains(g_auSizeFields, uOffset))
        return bIsUsableOutputSize(dValue);
    if (bContains(g_auAspectRatioFields, uOffset))
        return bIsUsableAspectRatio(dValue);
    // Both bounds are exclusive, so the thousandfold truncated toward zero fits an int. Example:
    // 2147483.647 gives 2147483647 and passes; 2147483.648 fails.
    if (bContains(g_auThousandthsFields, uOffset))
        return std::isfinite(dValue) && dValue * 1000.0 > -2147483649.0 && dValue * 1000.0 < 2147483648.0;
    // Offsets outside every table take any value.
    return true;
}

bool bIsUsableOptionValue(const SettingsOption &oOption, double dValue)
{
    return bIsUsableFieldValue(oOption.m_uOffset, dValue);
}

void vResetUnusableSettings(ConversionSettings &oSettings)
{
    for (const SettingsOption &oOption : g_aSettingsOptions)
    {
        // Integer options are widened to double for the check, which is exact for int values.
        if (oOption.m_eType == SETTINGS_OPTION_DOUBLE)
        {
            if (!bIsUsableOptionValue(oOption, dGetOptionDouble(oSettings, oOption)))
                vSetOptionDouble(oSettings, oOption, dGetOptionDouble(g_oDefaultSettings, oOption));
        }
        else if (!bIsUsableOptionValue(oOption, iGetOptionInteger(oSettings, oOption)))
        {
            // Only a failing field is overwritten; every other field keeps its value.
            vSetOptionInteger(oSettings, oOption, iGetOptionInteger(g_oDefaultSettings, oOption));
        }
    }
}
