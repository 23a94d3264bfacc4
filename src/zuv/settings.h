#ifndef ZUV_SETTINGS_H
#define ZUV_SETTINGS_H

#include <type_traits>

class Palette;

// Every choice that drives a conversion. The record is copied whole and compared byte for byte
// (the front end detects changes that way), so it is trivially copyable and has no implicit
// padding: the explicit m_aucPad* bytes fill every hole and are always zero. Make records by
// default construction (a copy of g_oDefaultSettings) or by copying another record.
struct ConversionSettings
{
    unsigned char m_aCustomPalette[16][4];   // R, G, B, 0 per slot; palette of PaletteType 1
    double m_dErrorDiffusionFactor;
    double m_dCustomInputAspectRatio;
    double m_dCustomOutputAspectRatio;
    double m_dPaletteDetailsEnhancement;
    double m_dScreen2DetailsEnhancement;
    double m_dYJKDetailsEnhancement;
    int m_iHShift;
    int m_iOutputWidth;
    int m_iOutputHeight;
    int m_iInputAspectRatioType;
    int m_iOutputAspectRatioType;
    int m_iConversionType;                   // 0 PNG, 1 ZUV, 2 SR, 3 SC, 4 SPR, 5 RAW, 6 QAV, 7 RES
    int m_iFitMode;
    unsigned char m_bInterlacedMode;
    unsigned char m_aucPad0[3];
    int m_iOutputSizeType;
    int m_iPaletteType;                      // 0 Auto, 1 Custom, 2 MSX1, 3 MSX2, 4 Grey
    int m_iRGB2YJKMethod;
    int m_iDeltaMethod;
    double m_dBrightnessWeight;
    int m_iResizeFilter;
    int m_iDisplayFilter;
    unsigned char m_bScreen10Palette;
    unsigned char m_aucPad1[3];
    int m_iScreenMode;                       // 0..7: Screen 2, 3, 5, 6, 7, 8, 10, 12
    int m_iYJK2RGBInterpolation;
    int m_iResourceMode;
    int m_iResourcePaletteSize;
    unsigned char m_bResourceWritePalette;
    unsigned char m_aucPad2[3];
    int m_iQAVBlockSize;
    unsigned char m_ucBordercolor;
    unsigned char m_bRealMSXAspectRatio;
    unsigned char m_aucPad3[2];
    int m_iSelectedColor;                    // front end only; -1 none
    char m_acFileName[2048];                 // front end only
    int m_iDitheringMode;                    // 0 None, 1 Error diffusion, 2..4 Bayer 2x2, 4x4, 8x8
    double m_dBayerFactor;
    double m_dBayerLowThreshold;
    double m_dBayerHighThreshold;

    // Copies g_oDefaultSettings, then puts the MSX1 colours into the custom palette.
    ConversionSettings();

    // Copies the palette that m_iPaletteType selects into the palette's colours (all four bytes of
    // the 16 entries); Auto and unknown types leave it unchanged. Returns the same palette.
    Palette &vGetPalette(Palette &oPalette) const;
    double dGetDiffusionFactor() const;
    bool bHasPalette() const;
    bool bIsInterlaced() const;
    void vGetOutputSize(int &iWidth, int &iHeight) const;
    double dGetMSXAspectRatio() const;
    void vGetOutputAspectRatio(double &dRatio) const;
    void vGetInputAspectRatio(double &dRatio) const;

    static void vSetOriginalSize(int iWidth, int iHeight);
    static void vSetSourceAspectRatio(double dRatio);
    static void vSetFileAspectRatio(double dRatio);

    // Only for g_oDefaultSettings: a constant-initialised record of the defaults (palette zero).
    struct DefaultsTag
    {
    };
    constexpr explicit ConversionSettings(DefaultsTag)
        : m_aCustomPalette{},
          m_dErrorDiffusionFactor(0.8),
          m_dCustomInputAspectRatio(1.0),
          m_dCustomOutputAspectRatio(1.0),
          m_dPaletteDetailsEnhancement(1.0),
          m_dScreen2DetailsEnhancement(1.0),
          m_dYJKDetailsEnhancement(1.0),
          m_iHShift(0),
          m_iOutputWidth(256),
          m_iOutputHeight(212),
          m_iInputAspectRatioType(0),
          m_iOutputAspectRatioType(0),
          m_iConversionType(0),
          m_iFitMode(1),
          m_bInterlacedMode(0),
          m_aucPad0{},
          m_iOutputSizeType(1),
          m_iPaletteType(0),
          m_iRGB2YJKMethod(3),
          m_iDeltaMethod(0),
          m_dBrightnessWeight(1.0),
          m_iResizeFilter(0),
          m_iDisplayFilter(0),
          m_bScreen10Palette(0),
          m_aucPad1{},
          m_iScreenMode(5),
          m_iYJK2RGBInterpolation(0),
          m_iResourceMode(0),
          m_iResourcePaletteSize(16),
          m_bResourceWritePalette(1),
          m_aucPad2{},
          m_iQAVBlockSize(16384),
          m_ucBordercolor(0),
          m_bRealMSXAspectRatio(0),
          m_aucPad3{},
          m_iSelectedColor(-1),
          m_acFileName{},
          m_iDitheringMode(1),
          m_dBayerFactor(0.1),
          m_dBayerLowThreshold(0.0),
          m_dBayerHighThreshold(1.0)
    {
    }
};

static_assert(std::is_trivially_copyable<ConversionSettings>::value, "settings are copied as bytes");
static_assert(std::is_standard_layout<ConversionSettings>::value, "option table uses offsetof");
static_assert(sizeof(ConversionSettings) == 2288, "no implicit padding in the settings record");

extern const ConversionSettings g_oDefaultSettings;

extern const unsigned char g_aMSX1Palette[16][4];
extern const unsigned char g_aMSX2Palette[16][4];
extern const unsigned char g_aGreyPalette[16][4];

// Process-wide values behind "Original" size and the two "Auto" aspect types; stored by the
// conversion in progress just before it asks for the derived values.
extern int g_iOriginalWidth;
extern int g_iOriginalHeight;
extern double g_dSourceAspectRatio;
extern double g_dFileAspectRatio;

// Free-function spellings of the members, for callers holding a reference or a pointer.
inline Palette &vGetPalette(const ConversionSettings &oSettings, Palette &oPalette) { return oSettings.vGetPalette(oPalette); }
inline Palette *vGetPalette(const ConversionSettings *pSettings, Palette *pPalette) { pSettings->vGetPalette(*pPalette); return pPalette; }
inline double dGetDiffusionFactor(const ConversionSettings &oSettings) { return oSettings.dGetDiffusionFactor(); }
inline double dGetDiffusionFactor(const ConversionSettings *pSettings) { return pSettings->dGetDiffusionFactor(); }
inline bool bHasPalette(const ConversionSettings &oSettings) { return oSettings.bHasPalette(); }
inline bool bHasPalette(const ConversionSettings *pSettings) { return pSettings->bHasPalette(); }
inline bool bIsInterlaced(const ConversionSettings &oSettings) { return oSettings.bIsInterlaced(); }
inline bool bIsInterlaced(const ConversionSettings *pSettings) { return pSettings->bIsInterlaced(); }
inline void vGetOutputSize(const ConversionSettings &oSettings, int &iWidth, int &iHeight) { oSettings.vGetOutputSize(iWidth, iHeight); }
inline void vGetOutputSize(const ConversionSettings *pSettings, int *piWidth, int *piHeight) { pSettings->vGetOutputSize(*piWidth, *piHeight); }
inline double dGetMSXAspectRatio(const ConversionSettings &oSettings) { return oSettings.dGetMSXAspectRatio(); }
inline double dGetMSXAspectRatio(const ConversionSettings *pSettings) { return pSettings->dGetMSXAspectRatio(); }
inline void vGetOutputAspectRatio(const ConversionSettings &oSettings, double &dRatio) { oSettings.vGetOutputAspectRatio(dRatio); }
inline void vGetOutputAspectRatio(const ConversionSettings *pSettings, double *pdRatio) { pSettings->vGetOutputAspectRatio(*pdRatio); }
inline void vGetInputAspectRatio(const ConversionSettings &oSettings, double &dRatio) { oSettings.vGetInputAspectRatio(dRatio); }
inline void vGetInputAspectRatio(const ConversionSettings *pSettings, double *pdRatio) { pSettings->vGetInputAspectRatio(*pdRatio); }
inline void vSetOriginalSize(int iWidth, int iHeight) { ConversionSettings::vSetOriginalSize(iWidth, iHeight); }
inline void vSetSourceAspectRatio(double dRatio) { ConversionSettings::vSetSourceAspectRatio(dRatio); }
inline void vSetFileAspectRatio(double dRatio) { ConversionSettings::vSetFileAspectRatio(dRatio); }

#endif
