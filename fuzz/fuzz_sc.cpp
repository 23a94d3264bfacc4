// The SC screen-dump reader: a screen number, settings flags, the dump and, when flagged, its second page.

#include "fuzz_common.h"
#include "fuzz_settings_bytes.h"

#include "zuv/format_sc.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    FuzzInput oInput(pData, uSize);
    const int iScreen = iPickScreenNumber(oInput.ucByte());
    const uint8_t ucFlags = oInput.ucByte();
    ConversionSettings oSettings;
    vApplyReaderFlags(oSettings, ucFlags);
    // The dump comes as a length-prefixed part. Everything after it is the second page.
    const std::string oDump = oInput.oPart();
    const std::string oSecond = oInput.oRest();

    FILE *pFile = pOpenMemory(oDump);
    // A second page is opened only when the flags ask for it; otherwise the reader gets null.
    FILE *pSecond = bHasSecondPage(ucFlags) ? pOpenMemory(oSecond) : nullptr;
    Palette oPalette;
    // A palette pointer is passed only when the flags want one. oPalette is checked at the end
    // either way, so it must stay valid even when it is not filled.
    Image *pImage = poReadImageFromSCFile(iScreen, &oSettings, pFile, pSecond,
                                          bWantsPaletteOut(ucFlags) ? &oPalette : nullptr);
    std::fclose(pFile);
    if (pSecond != nullptr)
        std::fclose(pSecond);
    vCheckImage(pImage);
    vCheckPalette(oPalette);
    delete pImage;
    return 0;
}
