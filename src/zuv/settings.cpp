/*
 * Defines the default settings record, the fixed palettes, the process-wide values that "Original"
 * size and the "Auto" aspect types read, and the members that derive values from a record. Default
 * construction copies the constant-initialised defaults byte for byte, then fills the custom
 * palette. The static setters write plain globals that vGetOutputSize and the aspect getters read
 * later, so a conversion must store them before it asks for those values. Every record reads the
 * same globals.
 */
#include "zuv/settings.h"

#include <cstring>

#include "zuv/palette.h"

// Constant initialisation makes the defaults ready before any dynamic initialiser copies them,
// including a global record constructed in another file.
constexpr ConversionSettings g_oDefaultSettings{ConversionSettings::DefaultsTag()};

// Each slot is R, G, B and then 0, the same layout as m_aCustomPalette, so vGetPalette can copy
// whole tables.
const unsigned char g_aMSX1Palette[16][4] = {
    {0, 0, 0, 0},       {0, 0, 0, 0},       {73, 182, 73, 0},   {109, 219, 109, 0},
    {73, 73, 182, 0},   {146, 109, 255, 0}, {182, 73, 36, 0},   {73, 219, 255, 0},
    {219, 109, 73, 0},  {255, 146, 109, 0}, {219, 219, 73, 0},  {219, 219, 146, 0},
    {36, 146, 36, 0},   {182, 109, 182, 0}, {219, 219, 219, 0}, {255, 255, 255, 0},
};

const unsigned char g_aMSX2Palette[16][4] = {
    {0, 0, 0, 0},       {0, 0, 0, 0},       {36, 219, 36, 0},   {109, 255, 109, 0},
    {36, 36, 255, 0},   {73, 109, 255, 0},  {182, 36, 36, 0},   {73, 219, 255, 0},
    {255, 36, 36, 0},   {255, 109, 109, 0}, {219, 219, 36, 0},  {219, 219, 146, 0},
    {36, 146, 36, 0},   {219, 73, 182, 0},  {182, 182, 182, 0}, {255, 255, 255, 0},
};

// Only the first eight slots hold levels; the rest are zero.
const unsigned char g_aGreyPalette[16][4] = {
    {0, 0, 0, 0},       {36, 36, 36, 0},    {73, 73, 73, 0},    {109, 109, 109, 0},
    {146, 146, 146, 0}, {182, 182, 182, 0}, {219, 219, 219, 0}, {255, 255, 255, 0},
    {0, 0, 0, 0},       {0, 0, 0, 0},       {0, 0, 0, 0},       {0, 0, 0, 0},
    {0, 0, 0, 0},       {0, 0, 0, 0},       {0, 0, 0, 0},       {0, 0, 0, 0},
};

int g_iOriginalWidth = 0;
int g_iOriginalHeight = 0;
double g_dSourceAspectRatio = 0.0;
double g_dFileAspectRatio = 0.0;

namespace
{

// Types 1, 2, 3 and 6 (ZUV, SR, SC and QAV in the header's list) are the conversions that have a
// screen mode.
bool bIsMSXConversion(int iConversionType)
{
    return iConversionType == 1 || iConversionType == 2 || iConversionType == 3 || iConversionType == 6;
}

// Ratio of an aspect type; the Auto value and the custom value are the caller's. Types outside the
// table leave the ratio alone; they are compared unsigned, so negatives fall out too.
void vAspectRatioOfType(int iType, double dAuto, double dCustom, double dMSX, double &dRatio)
{
    // Types 5 to 8 double or halve the plain and 50 Hz ratios. Example: with m_bRealMSXAspectRatio
    // off, dMSX = 53/48 ≈ 1.104, type 3 gives 1.325 and type 8 gives 0.6625.
    const double d50Hz = dMSX * 1.2;
    switch (static_cast<unsigned>(iType))
    {
    case 0: dRatio = dAuto; break;
    case 1: dRatio = dCustom; break;
    case 2: dRatio = dMSX; break;
    case 3: dRatio = d50Hz; break;
    case 4: dRatio = 1.0; break;
    case 5: dRatio = dMSX * 2; break;
    case 6: dRatio = dMSX * 0.5; break;
    case 7: dRatio = d50Hz * 2; break;
    case 8: dRatio = d50Hz * 0.5; break;
    default: break;
    }
}

} // namespace

ConversionSettings::ConversionSettings()
{
    // Copying the whole record also zeroes the pad bytes that byte-wise comparison depends on; the
    // void* cast avoids a compiler warning about memcpy into a class object.
    std::memcpy(static_cast<void *>(this), &g_oDefaultSettings, sizeof(ConversionSettings));
    // The default record's palette is zero, so the custom palette starts as the MSX1 colours
    // instead.
    std::memcpy(m_aCustomPalette, g_aMSX1Palette, sizeof(m_aCustomPalette));
}

Palette &ConversionSettings::vGetPalette(Palette &oPalette) const
{
    static_assert(sizeof(oPalette.m_aColors) == sizeof(m_aCustomPalette), "16 entries of 4 bytes");
    const unsigned char(*pSource)[4] = nullptr;
    switch (m_iPaletteType)
    {
    case 1: pSource = m_aCustomPalette; break;
    case 2: pSource = g_aMSX1Palette; break;
    case 3: pSource = g_aMSX2Palette; break;
    case 4: pSource = g_aGreyPalette; break;
    default: break;   // Auto: the conversion generates one
    }
    if (pSource)
        std::memcpy(&oPalette.m_aColors, pSource, sizeof(m_aCustomPalette));
    return oPalette;
}

double ConversionSettings::dGetDiffusionFactor() const
{
    // Only error diffusion (mode 1) uses the factor; None and the Bayer modes get 0.
    return m_iDitheringMode == 1 ? m_dErrorDiffusionFactor : 0.0;
}

bool ConversionSettings::bHasPalette() const
{
    if (!bIsMSXConversion(m_iConversionType))
        return false;
    // The unsigned cast makes negative modes fail the test. Modes 0 to 4 (Screen 2 to 7) have a
    // palette, mode 6 (Screen 10) has one only with m_bScreen10Palette, and Screens 8 and 12 never
    // do.
    const unsigned uScreen = static_cast<unsigned>(m_iScreenMode);
    return uScreen <= 4 || (uScreen == 6 && m_bScreen10Palette);
}

bool ConversionSettings::bIsInterlaced() const
{
    // Screen 2 and Screen 3 (modes 0 and 1) are never interlaced.
    return bIsMSXConversion(m_iConversionType) && static_cast<unsigned>(m_iScreenMode) > 1 && m_bInterlacedMode;
}

void ConversionSettings::vGetOutputSize(int &iWidth, int &iHeight) const
{
    // Only PNG, RAW and RES take an output size; every other conversion gets 0 x 0.
    if (m_iConversionType != 0 && m_iConversionType != 5 && m_iConversionType != 7)
    {
        iWidth = 0;
        iHeight = 0;
        return;
    }
    // Rows 0 and 1 are never read, since types 0 and 1 are handled below.
    static const int s_aSizes[8][2] = {{0, 0},     {0, 0},     {256, 192}, {256, 212},
                                       {512, 424}, {640, 480}, {800, 600}, {1024, 768}};
    const unsigned uType = static_cast<unsigned>(m_iOutputSizeType);
    // Example: type 3 gives 256 x 212. Types of 8 or more, and negative types through the unsigned
    // cast, leave both outputs unchanged.
    if (uType == 0)
    {
        iWidth = m_iOutputWidth;
        iHeight = m_iOutputHeight;
    }
    else if (uType == 1)
    {
        iWidth = g_iOriginalWidth;
        iHeight = g_iOriginalHeight;
    }
    else if (uType < 8)
    {
        iWidth = s_aSizes[uType][0];
        iHeight = s_aSizes[uType][1];
    }
}

double ConversionSettings::dGetMSXAspectRatio() const
{
    return m_bRealMSXAspectRatio ? 1.138 : 53.0 / 48.0;
}

void ConversionSettings::vGetOutputAspectRatio(double &dRatio) const
{
    // Output "Auto" takes the source ratio, while input "Auto" takes the file ratio.
    vAspectRatioOfType(m_iOutputAspectRatioType, g_dSourceAspectRatio, m_dCustomOutputAspectRatio,
                       dGetMSXAspectRatio(), dRatio);
}

void ConversionSettings::vGetInputAspectRatio(double &dRatio) const
{
    vAspectRatioOfType(m_iInputAspectRatioType, g_dFileAspectRatio, m_dCustomInputAspectRatio,
                       dGetMSXAspectRatio(), dRatio);
}

void ConversionSettings::vSetOriginalSize(int iWidth, int iHeight)
{
    // Read by vGetOutputSize when m_iOutputSizeType is 1.
    g_iOriginalWidth = iWidth;
    g_iOriginalHeight = iHeight;
}

void ConversionSettings::vSetSourceAspectRatio(double dRatio)
{
    g_dSourceAspectRatio = dRatio;
}

void ConversionSettings::vSetFileAspectRatio(double dRatio)
{
    g_dFileAspectRatio = dRatio;
}
