// Any settings record through a conversion: the input's raw bytes are laid over the record's fields,
// the rest are option arguments for bParseOption, one per line. The record then converts a tiny picture
// with the preview converters and with the writer of its output type into a private directory.
//
// Built twice: fuzz_settings passes the record through the checks the front end applies when it loads
// settings, so every conversion must succeed sensibly; fuzz_settings_raw skips them, so only the engine's
// own defences stand between the record and the conversion (whose output may then be meaningless, but
// which must not crash, hang or touch memory it does not own).
//
// Input: byte 0 the picture (bits 0-1 texel size - 1, bits 2-4 width - 1, bits 5-7 height - 1), byte 1
// its pixels, byte 2 bits 0-2 its pixel aspect, bit 3 existing files under every name a save may use,
// bit 4 RAW output into a stream; bytes 3-4 the length of the record bytes, the record bytes, then the
// arguments.

#include "fuzz_common.h"
#include "fuzz_settings_bytes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <vector>

#include "zuv/commandline.h"
#include "zuv/format_png.h"
#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/readerwriter.h"
#include "zuv/settings.h"

#ifndef ZUV_FUZZ_SETTINGS_RAW
#include "zuv/settingslimits.h"
#endif

namespace
{

// Pixel aspects the readers can hand over: PNG densities give any ratio of two 32-bit counts.
const double g_adSourceAspects[8] = {1.0, 2.0, 0.5, 53.0 / 48.0, 1.0 / 4294967295.0, 4294967295.0, 2.276, 0.25};

const char g_acSentinel[] = "existing file, to be kept when a save fails\n";

// ---- Validation hook ----
// The checks the front end applies to settings it loads (and to every value it takes from outside).
// They live beside the front end but need no Qt; should the engine get its own, call it here.
void vValidateSettings(ConversionSettings &rSettings)
{
#if defined(ZUV_FUZZ_SETTINGS_RAW) || defined(ZUV_FUZZ_NO_FRONT_END_CHECKS)
    (void)rSettings;
#else
    vResetUnusableSettings(rSettings);
#endif
}

constexpr bool g_bValidated =
#if defined(ZUV_FUZZ_SETTINGS_RAW) || defined(ZUV_FUZZ_NO_FRONT_END_CHECKS)
    false;
#else
    true;
#endif

Image *poMakePicture(uint8_t ucShape, uint8_t ucSeed, double dAspect)
{
    const int iTexel = 1 + (ucShape & 3), iWidth = 1 + ((ucShape >> 2) & 7), iHeight = 1 + (ucShape >> 5);
    Image *pImage = new Image(iWidth, iHeight, iTexel, 0, dAspect);
    uint32_t uState = 0x9E3779B9u ^ (ucSeed * 0x01000193u);
    for (int i = 0; i < iWidth * iHeight * iTexel; i++)
    {
        uState ^= uState << 13;
        uState ^= uState >> 17;
        uState ^= uState << 5;
        pImage->m_pPixels[i] = static_cast<unsigned char>(uState >> 24);
    }
    return pImage;
}

void vParseArguments(ConversionSettings &rSettings, const std::string &rText)
{
    size_t uStart = 0;
    while (uStart < rText.size())
    {
        size_t uEnd = rText.find('\n', uStart);
        if (uEnd == std::string::npos)
            uEnd = rText.size();
        const std::string oArgument = rText.substr(uStart, uEnd - uStart);
        bParseOption(rSettings, oArgument.c_str());
        uStart = uEnd + 1;
    }
}

void vCheckStats(const ConversionStats &rStats, const char *pcWhat)
{
    if (!g_bValidated)
        return;
    const double adErrors[3] = {rStats.m_dErrorR, rStats.m_dErrorG, rStats.m_dErrorB};
    for (double d : adErrors)
        if (!(d >= 0.0 && d <= 255.0 * 1.0000001))
            vFuzzFailure("%s: RMS error %g of a usable record", pcWhat, d);
}

std::vector<std::string> oListDir(const std::string &rDir)
{
    std::vector<std::string> aNames;
    if (DIR *pDir = opendir(rDir.c_str()))
    {
        while (const dirent *pEntry = readdir(pDir))
            if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
                aNames.push_back(pEntry->d_name);
        closedir(pDir);
    }
    return aNames;
}

void vClearDir(const std::string &rDir)
{
    for (const std::string &rName : oListDir(rDir))
        vRemoveFile(rDir + "/" + rName);
}

// Every name a save to "out" may use: the picture of each type and the dump companions of the letter.
std::vector<std::string> oSaveNames(const ConversionSettings &rSettings)
{
    std::vector<std::string> aNames = {"out", "out.png", "out.zuv", "out.spr", "out.qav", "out.res"};
    if (const char *pcLetter = pcGetScreenSuffix(rSettings.m_iScreenMode))
        for (const char *pcKind : {"sr", "si", "pl", "pi", "sj", "sc", "sk", "sl"})
            aNames.push_back(std::string("out.") + pcKind + pcLetter);
    return aNames;
}

void vCheckCommandLine(const ConversionSettings &rSettings)
{
    // Exactly the room the text is promised to fit, so that the address sanitizer sees any overrun.
    const size_t uRoom = 700;
    char *pcText = static_cast<char *>(std::malloc(uRoom));
    vGetCommandLine(rSettings, pcText);
    if (std::strlen(pcText) >= uRoom)
        vFuzzFailure("command line of %zu characters", std::strlen(pcText));
    std::free(pcText);
}

std::string oDescribe(const ConversionSettings &rSettings)
{
    std::string oText(16384, '\0');
    vGetCommandLine(rSettings, &oText[0]);
    oText.resize(std::strlen(oText.c_str()));
    return oText;
}

void vSaveAndCheck(const Image *pSource, const ConversionSettings &rSettings, bool bExisting, bool bRawStream)
{
    const std::string &rDir = rGetScratchDir();
    vClearDir(rDir);
    const std::vector<std::string> aNames = oSaveNames(rSettings);
    if (bExisting)
        for (const std::string &rName : aNames)
            if (!bWriteFile(rDir + "/" + rName, g_acSentinel))
                vFuzzFailure("cannot write %s", rName.c_str());

    FILE *pRawFile = nullptr;
    if (bRawStream && rSettings.m_iConversionType == 5)
        pRawFile = std::fopen((rDir + "/stream").c_str(), "w+b");
    bool bWritten = false;
    const std::string oPath = rDir + "/out";
    const ConversionStats oStats =
        oWriteImageToFile(pSource, oPath.c_str(), &rSettings, nullptr, pRawFile, &bWritten);
    if (pRawFile != nullptr)
        std::fclose(pRawFile);
    if (bWritten)
        vCheckStats(oStats, "oWriteImageToFile");

    if (!bWritten)
    {
        // A save that failed keeps every file that was there and leaves none behind that was not.
        for (const std::string &rName : oListDir(rDir))
        {
            bool bKnown = rName == "stream";
            for (const std::string &rExisting : aNames)
                bKnown = bKnown || (bExisting && rName == rExisting);
            if (!bKnown)
                vFuzzFailure("failed save left %s behind: %s", rName.c_str(), oDescribe(rSettings).c_str());
        }
        if (bExisting)
            for (const std::string &rName : aNames)
            {
                std::string oBytes;
                if (!bReadFile(rDir + "/" + rName, oBytes) || oBytes != g_acSentinel)
                    vFuzzFailure("failed save changed the existing %s: %s", rName.c_str(),
                                 oDescribe(rSettings).c_str());
            }
    }
    vClearDir(rDir);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    FuzzInput oInput(pData, uSize);
    const uint8_t ucShape = oInput.ucByte();
    const uint8_t ucSeed = oInput.ucByte();
    const uint8_t ucOptions = oInput.ucByte();
    size_t uRecord = oInput.ucByte();
    uRecord |= static_cast<size_t>(oInput.ucByte()) << 8;
    if (uRecord > oInput.uLeft())
        uRecord = oInput.uLeft();

    ConversionSettings oSettings;
    vApplyRecordBytes(oSettings, oInput.pucHere(), uRecord);
    oInput.vSkip(uRecord);
    vParseArguments(oSettings, oInput.oRest());
    vValidateSettings(oSettings);

    // As the reader dispatch leaves a picture: the file's aspect, then the input aspect of the settings.
    Image *pSource = poMakePicture(ucShape, ucSeed, g_adSourceAspects[ucOptions & 7]);
    ConversionSettings::vSetFileAspectRatio(pSource->m_dPixelAspectRatio);
    oSettings.vGetInputAspectRatio(pSource->m_dPixelAspectRatio);
    const size_t uSourceBytes =
        static_cast<size_t>(pSource->m_iWidth) * pSource->m_iHeight * pSource->m_iTexelSize;
    const std::string oSourceBytes(reinterpret_cast<const char *>(pSource->m_pPixels), uSourceBytes);
    const ConversionSettings oBefore = oSettings;

    vCheckCommandLine(oSettings);

    Image *pPreview = nullptr;
    Palette oPalette;
    vCheckStats(oWriteImageToQAVFile(pSource, &oSettings, nullptr, &pPreview, &oPalette, 0),
                "oWriteImageToQAVFile");
    vCheckImage(pPreview);
    vCheckPalette(oPalette);
    delete pPreview;
    if (oSettings.m_iConversionType == 0)
    {
        pPreview = nullptr;
        oWriteImageToPNGFile(pSource, &oSettings, nullptr, &pPreview);
        vCheckImage(pPreview);
        delete pPreview;
    }

    vSaveAndCheck(pSource, oSettings, (ucOptions & 0x08) != 0, (ucOptions & 0x10) != 0);

    if (std::memcmp(&oBefore, &oSettings, sizeof(oSettings)) != 0)
        vFuzzFailure("a conversion changed its settings record");
    if (std::memcmp(oSourceBytes.data(), pSource->m_pPixels, uSourceBytes) != 0)
        vFuzzFailure("a conversion changed its source picture");
    delete pSource;
    return 0;
}
