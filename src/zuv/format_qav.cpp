#include "zuv/format_qav.h"

#include "zuv/convert.h"
#include "zuv/settings.h"

ConversionStats oWriteImageToQAVFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     Image **ppPreview, Palette *pPaletteOut, int iCompressionMode)
{
    ConversionWriter oWriter;
    oWriter.m_pcSourceName = "/src/zuv/format_qav";
    oWriter.m_pcFunctionName = "oWriteImageToQAVFile";
    oWriter.m_iCompressionMode = iCompressionMode;
    oWriter.m_bFirstBuffer = pFile != nullptr;
    oWriter.m_bSecondBuffer = pFile != nullptr && pSettings->bIsInterlaced();
    oWriter.m_bCutToOutputSize = false;
    oWriter.m_bWriteNameTable = true;

    Conversion oConversion;
    if (bBeginConversion(oConversion, pSource, pSettings, oWriter, ppPreview))
    {
        vMakeConversionPalette(oConversion);
        oEncodeConversion(oConversion);
        // The container around the command stream is not written yet.
    }
    return oEndConversion(oConversion, pPaletteOut);
}
