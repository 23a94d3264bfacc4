// Reading by file name: byte 0 picks the extension (the 32 the dispatch knows and some it must turn
// down), byte 1 is the reader flag byte (bit 7: no main file at all), byte 2 the input aspect type and
// custom ratios (bit 7: extension in capitals); then the file, its palette file and its second page, which
// are written under the companion names into a private directory.

#include "fuzz_common.h"
#include "fuzz_settings_bytes.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "zuv/image.h"
#include "zuv/readerwriter.h"
#include "zuv/settings.h"

namespace
{

const char *const g_apcExtensions[] = {
    ".png", ".jpg", ".jpeg", ".zuv",
    ".sr2", ".sr3", ".sr5", ".sr6", ".sr7", ".sr8", ".sra", ".src",
    ".si5", ".si6", ".si7", ".si8", ".sia", ".sic",
    ".sc2", ".sc3", ".sc5", ".sc6", ".sc7", ".sc8", ".sca", ".scc",
    ".sk5", ".sk6", ".sk7", ".sk8", ".ska", ".skc",
    // Names no reader takes, or takes only as a companion.
    ".jpe", ".gif", ".sr4", ".si2", ".sl5", ".pl5", "", ".qav",
};
const int g_iExtensionCount = sizeof(g_apcExtensions) / sizeof(g_apcExtensions[0]);

const int g_aiAspectTypes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, INT_MIN, INT_MAX, 0, 1, 1};
// Custom input aspects for type 1, including those the front end would refuse.
const double g_adCustomAspects[4] = {1.0, 0.5, 0.0, -3.0};

std::string oCased(const char *pcText, bool bUpper)
{
    std::string oText(pcText);
    if (bUpper)
        for (char &c : oText)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return oText;
}

// "f.sr5" with the two letters before the screen letter replaced, in the case of the extension.
std::string oCompanion(const std::string &rExtension, const char *pcLetters, bool bUpper)
{
    return "f." + oCased(pcLetters, bUpper) + rExtension.substr(3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    FuzzInput oInput(pData, uSize);
    const std::string &rDir = rGetScratchDir();
    const uint8_t ucExtension = oInput.ucByte();
    const uint8_t ucFlags = oInput.ucByte();
    const uint8_t ucAspect = oInput.ucByte();
    const bool bUpper = (ucAspect & 0x80) != 0;
    const bool bNoFile = (ucFlags & 0x80) != 0;
    const std::string oExtension = oCased(g_apcExtensions[ucExtension % g_iExtensionCount], bUpper);

    ConversionSettings oSettings;
    vApplyReaderFlags(oSettings, ucFlags);
    oSettings.m_iInputAspectRatioType = g_aiAspectTypes[ucAspect & 15];
    oSettings.m_dCustomInputAspectRatio = g_adCustomAspects[(ucAspect >> 4) & 3];
    oSettings.m_dCustomOutputAspectRatio = (ucAspect & 0x40) ? 2.0 : 1.0;

    const std::string oName = "f" + oExtension;
    const std::string oPicture = oInput.oPart();
    const std::string oPaletteFile = oInput.oPart();
    const std::string oSecond = oInput.oRest();
    std::vector<std::string> aWritten;
    auto vPut = [&](const std::string &rFile, const std::string &rBytes) {
        if (!bWriteFile(rDir + "/" + rFile, rBytes))
            vFuzzFailure("cannot write %s", rFile.c_str());
        aWritten.push_back(rDir + "/" + rFile);
    };
    if (!bNoFile)
        vPut(oName, oPicture);
    // Companions exist only for the four-character dump extensions; both rules get the same bytes.
    if (oExtension.size() == 4)
    {
        if (bHasPaletteFile(ucFlags))
        {
            vPut(oCompanion(oExtension, "pl", bUpper), oPaletteFile);
            vPut(oCompanion(oExtension, "pi", bUpper), oPaletteFile);
        }
        if (bHasSecondPage(ucFlags))
        {
            vPut(oCompanion(oExtension, "sj", bUpper), oSecond);
            vPut(oCompanion(oExtension, "sl", bUpper), oSecond);
        }
    }

    const std::string oPath = rDir + "/" + oName;
    Image *pImage = poReadImageFromFile(oPath.c_str(), &oSettings);
    vCheckImage(pImage);
    delete pImage;
    for (const std::string &rFile : aWritten)
        vRemoveFile(rFile);
    return 0;
}
