// The SR screen-dump reader: a screen number, settings flags, then the picture file, its palette file and
// its second page, each present when flagged.

#include "fuzz_common.h"
#include "fuzz_settings_bytes.h"

#include "zuv/format_sr.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    FuzzInput oInput(pData, uSize);
    // The screen byte comes first and the flag byte second, the same order in which make_corpus
    // writes the SR seeds.
    const int iScreen = iPickScreenNumber(oInput.ucByte());
    const uint8_t ucFlags = oInput.ucByte();
    ConversionSettings oSettings;
    vApplyReaderFlags(oSettings, ucFlags);
    // All three parts are read whatever the flags say, so the input layout never shifts. The flags
    // only decide which companion streams are opened; the others are passed as null.
    const std::string oPicture = oInput.oPart();
    const std::string oPaletteFile = oInput.oPart();
    const std::string oSecond = oInput.oRest();

    FILE *pFile = pOpenMemory(oPicture);
    FILE *pPaletteFile = bHasPaletteFile(ucFlags) ? pOpenMemory(oPaletteFile) : nullptr;
    FILE *pSecond = bHasSecondPage(ucFlags) ? pOpenMemory(oSecond) : nullptr;
    Palette oPalette;
    Image *pImage = poReadImageFromSRFile(iScreen, &oSettings, pFile, pPaletteFile, pSecond,
                                          bWantsPaletteOut(ucFlags) ? &oPalette : nullptr);
    std::fclose(pFile);
    if (pPaletteFile != nullptr)
        std::fclose(pPaletteFile);
    if (pSecond != nullptr)
        std::fclose(pSecond);
    vCheckImage(pImage);
    // The palette is checked even when no palette was asked for and it was never passed to the
    // reader.
    vCheckPalette(oPalette);
    delete pImage;
    return 0;
}
