// The ZUV container reader: one byte of settings (chroma filter, aspect, palette out), then the file.

#include "fuzz_common.h"
#include "fuzz_settings_bytes.h"

#include "zuv/format_zuv.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    FuzzInput oInput(pData, uSize);
    const uint8_t ucFlags = oInput.ucByte();
    ConversionSettings oSettings;
    vApplyReaderFlags(oSettings, ucFlags);
    const std::string oBytes = oInput.oRest();

    FILE *pFile = pOpenMemory(oBytes);
    Palette oPalette;
    Image *pImage = poReadImageFromZUVFile(pFile, &oSettings, bWantsPaletteOut(ucFlags) ? &oPalette : nullptr);
    std::fclose(pFile);
    vCheckImage(pImage);
    vCheckPalette(oPalette);
    delete pImage;
    return 0;
}
