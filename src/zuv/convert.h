#ifndef ZUV_CONVERT_H
#define ZUV_CONVERT_H

#include "zuv/bitstream.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/stats.h"

struct ConversionSettings;

// Per screen mode (ScreenMode 0..7): the target canvas, the natural pixel aspect as a factor of the
// MSX pixel aspect, the smallest width the mode's encoder walks, and the palette it shows.
struct ScreenModeInfo
{
    int m_iScreenNumber;     // MSX screen number: 2, 3, 5, 6, 7, 8, 10, 12
    int m_iWidth;
    int m_iHeight;           // not interlaced
    double m_dAspectFactor;  // natural pixel aspect = MSX aspect x factor
    int m_iBlockWidth;       // pixels per horizontal block of the encoder
    int m_iPaletteSize;      // palette entries the screen stores (0: none)
};

// Null outside 0..7.
const ScreenModeInfo *pGetScreenModeInfo(int iScreenMode);

// What one writer (QAV, ZUV, SC, SR/RAW) asks of the shared conversion.
struct ConversionWriter
{
    const char *m_pcSourceName;   // named, with the function, when the screen mode is unknown
    const char *m_pcFunctionName;
    int m_iCompressionMode;       // for the encoders: 0 raw, 1 RLE, 2 LZW
    bool m_bFirstBuffer;          // collect the VRAM bytes: all lines, or the even lines with m_bSecondBuffer
    bool m_bSecondBuffer;         // collect the odd lines apart
    bool m_bCutToOutputSize;      // RAW: target no larger than OutputWidth x OutputHeight
    bool m_bWriteNameTable;       // Screen 2: name table and gap between patterns and colours
};

// The objects of one conversion. A writer runs, in this order:
//   bBeginConversion       clone, palette type, target size and aspect, preview, fit, ordered dithering
//   vMakeConversionPalette palette generation and sizing (only when the screen mode is known)
//   oEncodeConversion      the mode's encoder into the data buffers and the preview
//   oEndConversion         end of ordered dithering, clean-up, palette out; returns the statistics
// and adds its own output steps in between (headers before the palette, palette words before the
// encoder, the buffers after it).
struct Conversion
{
    const ConversionSettings *m_pSettings;
    ConversionWriter m_oWriter;
    const ScreenModeInfo *m_pScreen;  // null for an unknown screen mode
    bool m_bInterlaced;
    int m_iWidth;
    int m_iHeight;
    double m_dAspectRatio;            // output pixel aspect of the canvas and the preview
    Image *m_pImage;                  // the fitted working copy; owned
    Image *m_pPreview;                // handed to the caller; not owned
    Palette m_oPalette;
    FitRect m_oRect;
    ByteBuffer m_oFirstData;
    ByteBuffer m_oSecondData;
    ByteBuffer *m_pFirst;             // &m_oFirstData or null
    ByteBuffer *m_pSecond;            // &m_oSecondData or null
    ConversionStats m_oStats;

    Conversion();
    ~Conversion();
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;
};

// Steps up to the fitted, ordered-dithered canvas. With ppPreview the caller receives a new black
// RGB picture of the target size, which the encoder paints. Returns false, after reporting
// "Unhandled screen type." with the writer's names, when the screen mode is unknown.
bool bBeginConversion(Conversion &rConversion, const Image *pSource, const ConversionSettings *pSettings,
                      const ConversionWriter &rWriter, Image **ppPreview);
void vMakeConversionPalette(Conversion &rConversion);
ConversionStats oEncodeConversion(Conversion &rConversion);
// With pPaletteOut and a settings record that stores a palette, the palette is copied out, 16 entries.
ConversionStats oEndConversion(Conversion &rConversion, Palette *pPaletteOut);

// The whole conversion for a writer that adds no steps of its own.
ConversionStats oConvertImage(const Image *pSource, const ConversionSettings *pSettings,
                              const ConversionWriter &rWriter, Image **ppPreview, Palette *pPaletteOut);

#endif
