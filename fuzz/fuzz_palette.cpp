// The palette file loaders: byte 0 picks the name (text ".gpl" in either case, or raw), whether the file
// exists, whether the palette is reset first, and the palette's colours before the load; the rest is the
// file. The loaded palette is then written back as words, as a QAV command and as text.

#include "fuzz_common.h"
#include "fuzz_settings_bytes.h"

#include <cstdlib>

#include "zuv/bitstream.h"
#include "zuv/palette.h"
#include "zuv/settings.h"

namespace
{

const char *const g_apcNames[4] = {"/palette.gpl", "/PALETTE.GPL", "/palette.pal", "/p.gp"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    FuzzInput oInput(pData, uSize);
    const uint8_t ucFlags = oInput.ucByte();
    const std::string oName = rGetScratchDir() + g_apcNames[ucFlags & 3];
    const bool bMissing = (ucFlags & 0x04) != 0 && (ucFlags & 0x08) != 0;
    const bool bReset = (ucFlags & 0x10) != 0;
    const std::string oBytes = oInput.oRest();
    if (bMissing)
        vRemoveFile(oName);
    else if (!bWriteFile(oName, oBytes))
        vFuzzFailure("cannot write %s", oName.c_str());

    Palette oPalette(ucFlags & 0x20 ? g_aMSX2Palette : g_aMSX1Palette);
    oPalette.m_iColorCount = (ucFlags >> 6) * 5;   // 0, 5, 10, 15 colours before the load
    if (bReset)
        oPalette.vResetAndLoadFromTextFile(oName.c_str());
    else
        oPalette.vLoadFromTextFile(oName.c_str());
    vRemoveFile(oName);
    vCheckPalette(oPalette);

    FILE *pWords = std::fopen("/dev/null", "wb");
    oPalette.vWriteToFile(pWords);
    std::fclose(pWords);
    ByteBuffer oCommand;
    oPalette.vWriteQAVPaletteCommand(&oCommand);
    if (oCommand.m_iLength != 3 + 2 * oPalette.m_iColorCount)
        vFuzzFailure("QAV palette command of %d bytes for %d colours", oCommand.m_iLength, oPalette.m_iColorCount);
    std::free(oCommand.m_pData);
    const std::string oText = rGetScratchDir() + "/saved.gpl";
    oPalette.vSaveToTextFile(nullptr, oText.c_str());
    vRemoveFile(oText);
    return 0;
}
