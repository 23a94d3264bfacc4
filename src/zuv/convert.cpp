/*
 * Converts one image for an MSX screen mode in four steps that share a Conversion record.
 * bBeginConversion clones the source, fits it to the mode's canvas and sets the aspect;
 * vMakeConversionPalette generates or sizes the palette; oEncodeConversion runs the mode's
 * encoder; oEndConversion releases the working data and hands back the statistics and the palette.
 * The mode table supplies, per ScreenMode index, the canvas size, aspect factor, encoder block
 * width and palette size. oConvertImage runs the steps in that order and always ends the
 * conversion, even when the first step fails.
 */
#include "zuv/convert.h"

#include <cassert>
#include <cstdlib>

#include "zuv/encode_bitmap.h"
#include "zuv/encode_screen2.h"
#include "zuv/encode_yjk.h"
#include "zuv/report.h"
#include "zuv/settings.h"

namespace
{
// Screen 2, 3, 5, 6, 7, 8, 10, 12 by ScreenMode. Screen 3's canvas has one pixel per 4 x 4 block.
const ScreenModeInfo g_aScreenModes[8] = {
    {2, 256, 192, 1.0, 8, 16},
    {3, 64, 48, 1.0, 2, 16},
    {5, 256, 212, 1.0, 1, 16},
    {6, 512, 212, 0.5, 1, 4},
    {7, 512, 212, 0.5, 1, 16},
    {8, 256, 212, 1.0, 1, 0},
    {10, 256, 212, 1.0, 4, 16},
    {12, 256, 212, 1.0, 4, 0},
};

// What an unknown screen mode is sized as before it fails.
const ScreenModeInfo g_oUnknownScreen = {0, 256, 212, 1.0, 1, 0};

// Statistics of a conversion that has not encoded anything yet.
const ConversionStats g_oZeroStats = {0.0, 0.0, 0.0};

// A side cut to the user's size, kept walkable: at least one block, whole blocks only.
int iCutSide(int iSide, int iLimit, int iBlock)
{
    int iCut = iLimit < iSide ? iLimit : iSide;
    iCut -= iCut % iBlock;
    return iCut < iBlock ? iBlock : iCut;
}

void vFreeData(ByteBuffer &rBuffer)
{
    rBuffer.vResize(0);
}
} // namespace

// The index is the ScreenMode setting, not the MSX screen number: 3 gives screen 6.
const ScreenModeInfo *pGetScreenModeInfo(int iScreenMode)
{
    if (iScreenMode < 0 || iScreenMode > 7)
        return nullptr;
    return &g_aScreenModes[iScreenMode];
}

// Starts with no image, no screen and zero statistics, so the destructor and oEndConversion work
// even when bBeginConversion never ran or failed.
Conversion::Conversion()
    : m_pSettings(nullptr), m_oWriter(), m_pScreen(nullptr), m_bInterlaced(false), m_iWidth(0), m_iHeight(0),
      m_dAspectRatio(1.0), m_pImage(nullptr), m_pPreview(nullptr), m_oPalette(), m_oRect(), m_oFirstData(),
      m_oSecondData(), m_pFirst(nullptr), m_pSecond(nullptr), m_oStats(g_oZeroStats)
{
}

// The preview is not deleted here, because the caller owns it.
Conversion::~Conversion()
{
    delete m_pImage;
    vFreeData(m_oFirstData);
    vFreeData(m_oSecondData);
}

bool bBeginConversion(Conversion &rConversion, const Image *pSource, const ConversionSettings *pSettings,
                      const ConversionWriter &rWriter, Image **ppPreview)
{
    assert(pSource && pSettings);
    Conversion &c = rConversion;
    const ConversionSettings &s = *pSettings;
    // Only the pointer is kept, so the settings must outlive the conversion.
    c.m_pSettings = pSettings;
    c.m_oWriter = rWriter;
    c.m_oStats = g_oZeroStats;
    c.m_pScreen = pGetScreenModeInfo(s.m_iScreenMode);
    c.m_bInterlaced = s.bIsInterlaced();

    // A record that is reused drops its previous working copy first.
    delete c.m_pImage;
    c.m_pImage = pSource->poClone();
    // When the writer does not ask for a buffer, the encoder receives null for it.
    c.m_pFirst = rWriter.m_bFirstBuffer ? &c.m_oFirstData : nullptr;
    c.m_pSecond = rWriter.m_bSecondBuffer ? &c.m_oSecondData : nullptr;

    s.vGetPalette(c.m_oPalette);

    // An unknown mode is still sized and fitted, with the fallback canvas, before it fails below.
    const ScreenModeInfo &rScreen = c.m_pScreen ? *c.m_pScreen : g_oUnknownScreen;
    // Example: screen 6 has factor 0.5, which halves the MSX aspect for its 512-wide canvas.
    double dAspect = s.dGetMSXAspectRatio() * rScreen.m_dAspectFactor;
    int iWidth = rScreen.m_iWidth;
    int iHeight = rScreen.m_iHeight;
    if (rWriter.m_bCutToOutputSize)
    {
        // Only the width is cut in whole encoder blocks; the height is cut line by line.
        iWidth = iCutSide(iWidth, s.m_iOutputWidth, rScreen.m_iBlockWidth);
        iHeight = iCutSide(iHeight, s.m_iOutputHeight, 1);
    }
    // Interlacing doubles the line count, so 212 becomes 424, and doubles the aspect to match.
    if (c.m_bInterlaced)
    {
        iHeight *= 2;
        dAspect *= 2.0;
    }
    // Static setter called on the class rather than on s; it runs before the output aspect is
    // derived.
    ConversionSettings::vSetSourceAspectRatio(dAspect);
    s.vGetOutputAspectRatio(dAspect);
    // The dAspect held after vGetOutputAspectRatio is the value kept here and the one the preview
    // and the fit use.
    c.m_iWidth = iWidth;
    c.m_iHeight = iHeight;
    c.m_dAspectRatio = dAspect;

    // A preview from an earlier run is not reused; the new one goes to the caller, and the record
    // only keeps the pointer so the encoder can paint it.
    c.m_pPreview = nullptr;
    if (ppPreview)
    {
        c.m_pPreview = new Image(iWidth, iHeight, 3, 2, dAspect);
        *ppPreview = c.m_pPreview;
    }

    // The rectangle is zeroed first, so it stays zero when there is no working image.
    c.m_oRect = FitRect{0, 0, 0, 0};
    if (c.m_pImage)
    {
        c.m_pImage->vFit(iWidth, iHeight, s.m_iFitMode, s.m_iResizeFilter, c.m_oRect, dAspect, 0, s.m_iHShift);
        c.m_pImage->vSetOrderedDithering(s.m_iDitheringMode, s.m_dBayerFactor, s.m_dBayerLowThreshold,
                                         s.m_dBayerHighThreshold);
    }

    // The failure is reported only after sizing, so the caller may already hold a preview;
    // oEndConversion must still be called.
    if (!c.m_pScreen)
    {
        vReportError(rWriter.m_pcSourceName, rWriter.m_pcFunctionName, __LINE__, "Unhandled screen type.");
        return false;
    }
    return true;
}

void vMakeConversionPalette(Conversion &rConversion)
{
    Conversion &c = rConversion;
    assert(c.m_pScreen && c.m_pSettings);
    const ConversionSettings &s = *c.m_pSettings;
    const int iScreen = c.m_pScreen->m_iScreenNumber;
    // Screens 8 and 12 store no palette, so the settings' palette is left as it was, unsized.
    if (iScreen == 8 || iScreen == 12)
        return;
    const int n = c.m_pScreen->m_iPaletteSize;
    // Only palette type 0 generates from the image. Screen 10 generates only when Screen10Palette
    // is set; otherwise the palette from the settings is kept.
    if (s.m_iPaletteType == 0 && c.m_pImage)
    {
        if (iScreen != 10)
            c.m_oPalette.vGeneratePalette(c.m_pImage, n, &c.m_oRect, s.m_iDeltaMethod,
                                          s.m_dPaletteDetailsEnhancement, s.m_dBrightnessWeight);
        else if (s.m_bScreen10Palette)
            c.m_oPalette.vGenerateYJKPalette(c.m_pImage, &c.m_oRect, s.m_iRGB2YJKMethod, s.m_iDeltaMethod,
                                             s.m_dPaletteDetailsEnhancement, s.m_dYJKDetailsEnhancement,
                                             s.m_dBrightnessWeight);
    }
    // Every other mode trims or extends the palette to its size: 4 entries for screen 6, 16 for
    // the rest.
    c.m_oPalette.vSetSize(n);
}

ConversionStats oEncodeConversion(Conversion &rConversion)
{
    Conversion &c = rConversion;
    assert(c.m_pScreen && c.m_pSettings);
    const ConversionSettings &s = *c.m_pSettings;
    // Without a working image, the zero statistics set in bBeginConversion are returned.
    if (!c.m_pImage)
        return c.m_oStats;
    Image *pImage = c.m_pImage;
    Palette *pPalette = &c.m_oPalette;
    Image *pPreview = c.m_pPreview;
    const int iMode = c.m_oWriter.m_iCompressionMode;
    const double d = s.dGetDiffusionFactor();
    switch (c.m_pScreen->m_iScreenNumber)
    {
    case 2:
        c.m_oStats = oConvertToScreen2(pImage, pPalette, c.m_pFirst, iMode, pPreview, d,
                                       s.m_dScreen2DetailsEnhancement, s.m_dBrightnessWeight,
                                       c.m_oWriter.m_bWriteNameTable, s.m_iDeltaMethod);
        break;
    case 3:
        c.m_oStats = oConvertToScreen3(pImage, pPalette, c.m_pFirst, iMode, pPreview, d, s.m_dBrightnessWeight,
                                       s.m_iDeltaMethod);
        break;
    case 5:
    case 6:
    case 7:
        c.m_oStats = oConvertToPaletteBitmap(pImage, pPalette, c.m_pFirst, c.m_pSecond, iMode, d,
                                             s.m_dBrightnessWeight, pPreview, s.m_iDeltaMethod);
        break;
    case 8:
        c.m_oStats = oConvertToScreen8(pImage, c.m_pFirst, c.m_pSecond, iMode, pPreview, d, s.m_iDeltaMethod);
        break;
    case 10:
        // Screen 10 receives its palette only when Screen10Palette is set, and null otherwise.
        c.m_oStats = oConvertToScreen10(pImage, s.m_bScreen10Palette ? pPalette : nullptr, c.m_pFirst,
                                        c.m_pSecond, iMode, d, s.m_dYJKDetailsEnhancement, s.m_dBrightnessWeight,
                                        s.m_iRGB2YJKMethod, pPreview, s.m_iDeltaMethod);
        break;
    case 12:
        c.m_oStats = oConvertToScreen12(pImage, c.m_pFirst, c.m_pSecond, iMode, s.m_iRGB2YJKMethod, d,
                                        s.m_dYJKDetailsEnhancement, s.m_dBrightnessWeight, pPreview,
                                        s.m_iDeltaMethod);
        break;
    // The table's screen numbers all have a case above, so this branch is reached only if the two
    // disagree.
    default:
        assert(!"screen table and encoder switch disagree");
        break;
    }
    return c.m_oStats;
}

ConversionStats oEndConversion(Conversion &rConversion, Palette *pPaletteOut)
{
    Conversion &c = rConversion;
    // Ordered dithering is switched off before the working copy is deleted, mirroring the call in
    // bBeginConversion.
    if (c.m_pImage)
        c.m_pImage->vSetOrderedDithering(0, 0, 0, 0);
    delete c.m_pImage;
    c.m_pImage = nullptr;
    // Encoded bytes are dropped here, so a writer must take what it needs from the buffers before
    // this step.
    vFreeData(c.m_oFirstData);
    vFreeData(c.m_oSecondData);
    c.m_pFirst = nullptr;
    c.m_pSecond = nullptr;
    // The palette is copied out with 16 entries whatever the mode's own size; this also happens
    // after a failed begin.
    if (pPaletteOut && c.m_pSettings && c.m_pSettings->bHasPalette())
    {
        *pPaletteOut = c.m_oPalette;
        pPaletteOut->vSetSize(16);
    }
    return c.m_oStats;
}

ConversionStats oConvertImage(const Image *pSource, const ConversionSettings *pSettings,
                              const ConversionWriter &rWriter, Image **ppPreview, Palette *pPaletteOut)
{
    Conversion oConversion;
    if (bBeginConversion(oConversion, pSource, pSettings, rWriter, ppPreview))
    {
        vMakeConversionPalette(oConversion);
        // The returned statistics are not needed here, since oEndConversion returns the m_oStats
        // the encoder stored.
        oEncodeConversion(oConversion);
    }
    // After this step the destructor finds no image and empty buffers, so ending twice frees
    // nothing again.
    return oEndConversion(oConversion, pPaletteOut);
}
