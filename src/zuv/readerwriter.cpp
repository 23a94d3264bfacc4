#include "zuv/readerwriter.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "zuv/format_png.h"
#include "zuv/format_qav.h"
#include "zuv/format_res.h"
#include "zuv/format_sc.h"
#include "zuv/format_sr.h"
#include "zuv/format_zuv.h"
#include "zuv/image.h"
#include "zuv/report.h"
#include "zuv/savefile.h"
#include "zuv/settings.h"

namespace
{

const char *const g_pcSource = "/src/zuv/readerwriter";

const char *const g_apcScreenSuffixes[8] = {"2", "3", "5", "6", "7", "8", "a", "c"};

enum Reader
{
    kReaderPNG = 0,
    kReaderJPEG = 1,
    kReaderZUV = 2,
    kReaderSC = 3,
    kReaderSR = 4
};

struct ReaderEntry
{
    const char *m_pcExtension;
    int m_iReader;
    int m_iScreen;
    bool m_bInterlaced;
};

const ReaderEntry g_aReaderTable[] = {
    {".png", kReaderPNG, 0, false},  {".jpg", kReaderJPEG, 0, false}, {".jpeg", kReaderJPEG, 0, false},
    {".zuv", kReaderZUV, 0, false},

    {".sr2", kReaderSR, 2, false},   {".sr3", kReaderSR, 3, false},   {".sr5", kReaderSR, 5, false},
    {".sr6", kReaderSR, 6, false},   {".sr7", kReaderSR, 7, false},   {".sr8", kReaderSR, 8, false},
    {".sra", kReaderSR, 10, false},  {".src", kReaderSR, 12, false},

    {".si5", kReaderSR, 5, true},    {".si6", kReaderSR, 6, true},    {".si7", kReaderSR, 7, true},
    {".si8", kReaderSR, 8, true},    {".sia", kReaderSR, 10, true},   {".sic", kReaderSR, 12, true},

    {".sc2", kReaderSC, 2, false},   {".sc3", kReaderSC, 3, false},   {".sc5", kReaderSC, 5, false},
    {".sc6", kReaderSC, 6, false},   {".sc7", kReaderSC, 7, false},   {".sc8", kReaderSC, 8, false},
    {".sca", kReaderSC, 10, false},  {".scc", kReaderSC, 12, false},

    {".sk5", kReaderSC, 5, true},    {".sk6", kReaderSC, 6, true},    {".sk7", kReaderSC, 7, true},
    {".sk8", kReaderSC, 8, true},    {".ska", kReaderSC, 10, true},   {".skc", kReaderSC, 12, true},

    {nullptr, 0, 0, false},
};

// Companion letters for the two letters before the screen letter of a dump extension.
const char *const g_pcSRSecondPage = "sj";
const char *const g_pcSCSecondPage = "sl";
const char *const g_pcPalette = "pl";
const char *const g_pcInterlacedPalette = "pi";

// Reader and writer both name companions through this one rule, so that they agree on a case-sensitive
// file system: the letters take the case of the letters they replace (PIC.SK5 -> PIC.SL5). The name
// always ends with a four-character dump extension here.
char *pcGetCompanionName(const char *pcName, const char *pcLetters)
{
    assert(strlen(pcName) >= 4);
    return pcReplaceSuffix(pcName, -3, pcLetters);
}

const ReaderEntry *pFindReader(const char *pcName)
{
    for (const ReaderEntry *pEntry = g_aReaderTable; pEntry->m_pcExtension != nullptr; pEntry++)
        if (bHasExtension(pcName, pEntry->m_pcExtension))
            return pEntry;
    return nullptr;
}

// Opens a companion for reading; the palette file may be missing silently, the second page not.
FILE *pOpenCompanion(const char *pcName, const char *pcLetters, bool bReportMissing)
{
    char *pcCompanion = pcGetCompanionName(pcName, pcLetters);
    FILE *pFile = poOpenFile(nullptr, pcCompanion, "rb");
    if (pFile == nullptr && bReportMissing)
        vReportError(g_pcSource, "poReadImageFromFile", __LINE__, "Unable to open %s.", pcCompanion);
    free(pcCompanion);
    return pFile;
}

void vClose(FILE *pFile)
{
    if (pFile != nullptr)
        fclose(pFile);
}

// ----- writing -----

enum ConversionType
{
    kTypePNG = 0,
    kTypeZUV = 1,
    kTypeSR = 2,
    kTypeSC = 3,
    kTypeSPR = 4,
    kTypeRAW = 5,
    kTypeQAV = 6,
    kTypeRES = 7,
    kTypeCount = 8
};

struct OutputType
{
    const char *m_pcExtension;            // without the screen letter for the dumps; null for RAW
    const char *m_pcInterlacedExtension;  // dumps only
    bool m_bUsesScreenMode;               // the output is a conversion for ScreenMode
};

const OutputType g_aOutputTypes[kTypeCount] = {
    {".png", nullptr, false}, {".zuv", nullptr, true}, {".sr", ".si", true},   {".sc", ".sk", true},
    {".spr", nullptr, false}, {nullptr, nullptr, true}, {".qav", nullptr, true}, {".res", nullptr, false},
};

// A file to be written, with the name, mode and manner (appending or not) of its output type. Every
// file of a save is staged beside its target and replaces it only when the whole save succeeded, so a
// file that cannot be opened, a writer that gives up and a disk that fills up all leave every existing
// file as it was and no new file behind.
struct OutputFile
{
    char *m_pcName = nullptr;
    const char *m_pcMode = "wb";
    bool m_bAppend = false;
};

void vReportOpen(const char *pcName)
{
    vReportError(g_pcSource, "oWriteImageToFile", __LINE__, "Unable to open %s.", pcName);
}

void vReportWrite(const char *pcName)
{
    vReportError(g_pcSource, "oWriteImageToFile", __LINE__, "Unable to write %s.", pcName);
}

// Opens the stream of every file, in the order given; on failure the first that cannot be opened is
// reported and nothing is left.
bool bOpenAll(const OutputFile *pFiles, SaveFile *pSaves, int iCount)
{
    for (int i = 0; i < iCount; i++)
        if (!bOpenSaveFile(pSaves[i], pFiles[i].m_pcName, pFiles[i].m_pcMode, pFiles[i].m_bAppend))
        {
            vReportOpen(pFiles[i].m_pcName);
            vDiscardSaveFiles(pSaves, i);
            return false;
        }
    return true;
}

// Ends the save: a failed writer (reported with the picture's name, the last file) leaves every file as
// it was; a good one has all its files put in place, unless one of them cannot be completed, which is
// reported with its name. True when the save succeeded.
bool bCloseAll(const OutputFile *pFiles, SaveFile *pSaves, int iCount, bool bWritten)
{
    if (!bWritten)
    {
        vReportWrite(pFiles[iCount - 1].m_pcName);
        vDiscardSaveFiles(pSaves, iCount);
        return false;
    }
    const int iFailed = iCommitSaveFiles(pSaves, iCount);
    if (iFailed >= 0)
        vReportWrite(pFiles[iFailed].m_pcName);
    return iFailed < 0;
}

const ConversionStats g_oZeroStats = {0.0, 0.0, 0.0};

ConversionStats oWriteRaw(const Image *pSource, const char *pcFileName, const ConversionSettings *pSettings,
                          FILE *pRawFile, bool *pbWritten)
{
    if (pRawFile != nullptr)
    {
        const ConversionStats oStats =
            oWriteImageToSRFile(pSource, pSettings, pRawFile, pRawFile, nullptr, nullptr, nullptr, pbWritten);
        if (*pbWritten)
            return oStats;
        vReportWrite(pcFileName != nullptr ? pcFileName : "");
        return g_oZeroStats;
    }
    OutputFile oFile;
    oFile.m_pcName = const_cast<char *>(pcFileName);
    SaveFile oSave;
    if (!bOpenAll(&oFile, &oSave, 1))
        return g_oZeroStats;
    const ConversionStats oStats =
        oWriteImageToSRFile(pSource, pSettings, oSave.m_pFile, oSave.m_pFile, nullptr, nullptr, nullptr, pbWritten);
    *pbWritten = bCloseAll(&oFile, &oSave, 1, *pbWritten);
    return *pbWritten ? oStats : g_oZeroStats;
}

// The picture's name with the extension of its type (not doubled when the name carries it already).
char *pcGetPictureName(const char *pcFileName, const OutputType &rType, const char *pcLetter, bool bInterlaced)
{
    char *pcExtension = pcLetter != nullptr && rType.m_pcInterlacedExtension != nullptr
                            ? pcConcat(bInterlaced ? rType.m_pcInterlacedExtension : rType.m_pcExtension, pcLetter)
                            : pcConcat(rType.m_pcExtension, nullptr);
    char *pcName = bHasExtension(pcFileName, pcExtension) ? pcConcat(pcFileName, nullptr)
                                                          : pcConcat(pcFileName, pcExtension);
    free(pcExtension);
    return pcName;
}

// Companions first, the picture last; returns the number of files.
int iNameFiles(const ConversionSettings *pSettings, char *pcPicture, OutputFile *pFiles)
{
    const int iType = pSettings->m_iConversionType;
    const bool bInterlaced = pSettings->bIsInterlaced();
    int iCount = 0;
    if (iType == kTypeSR && pSettings->bHasPalette())
    {
        pFiles[iCount].m_pcName = pcGetCompanionName(pcPicture, bInterlaced ? g_pcInterlacedPalette : g_pcPalette);
        pFiles[iCount++].m_pcMode = "wt";
    }
    if ((iType == kTypeSR || iType == kTypeSC) && bInterlaced)
        pFiles[iCount++].m_pcName =
            pcGetCompanionName(pcPicture, iType == kTypeSR ? g_pcSRSecondPage : g_pcSCSecondPage);
    pFiles[iCount].m_pcName = pcPicture;
    pFiles[iCount++].m_bAppend = iType == kTypeQAV;
    return iCount;
}

ConversionStats oRunWriter(const Image *pSource, const ConversionSettings *pSettings, const SaveFile *pFiles,
                           int iCount, bool *pbWritten)
{
    FILE *pFile = pFiles[iCount - 1].m_pFile;
    // The SPR and RES writers take a modifiable picture but leave it unchanged.
    Image *pMutableSource = const_cast<Image *>(pSource);
    switch (pSettings->m_iConversionType)
    {
    case kTypePNG:
        return oWriteImageToPNGFile(pSource, pSettings, pFile, nullptr, pbWritten);
    case kTypeZUV:
        return oWriteImageToZUVFile(pSource, pSettings, pFile, nullptr, nullptr, 2, pbWritten);
    case kTypeSR:
    {
        FILE *pPalette = pSettings->bHasPalette() ? pFiles[0].m_pFile : nullptr;
        FILE *pSecond = pSettings->bIsInterlaced() ? pFiles[iCount - 2].m_pFile : nullptr;
        return oWriteImageToSRFile(pSource, pSettings, pFile, pPalette, pSecond, nullptr, nullptr, pbWritten);
    }
    case kTypeSC:
    {
        FILE *pSecond = pSettings->bIsInterlaced() ? pFiles[iCount - 2].m_pFile : nullptr;
        return oWriteImageToSCFile(pSource, pSettings, pFile, pSecond, nullptr, nullptr, pbWritten);
    }
    case kTypeSPR:
        return oWriteImageToSPRFile(pMutableSource, pSettings, pFile, pbWritten);
    case kTypeQAV:
        return oWriteImageToQAVFile(pSource, pSettings, pFile, nullptr, nullptr, 0, pbWritten);
    case kTypeRES:
        return oWriteImageToRESFile(pMutableSource, pSettings, pFile, pbWritten);
    default:
        assert(false);
        *pbWritten = false;
        return g_oZeroStats;
    }
}

} // namespace

const char *pcGetScreenSuffix(int iScreenMode)
{
    if (iScreenMode < 0 || iScreenMode > 7)
        return nullptr;
    return g_apcScreenSuffixes[iScreenMode];
}

Image *poReadImageFromFile(const char *pcFileName, const ConversionSettings *pSettings)
{
    assert(pSettings != nullptr);
    FILE *pFile = poOpenFile(nullptr, pcFileName, "rb");
    if (pFile == nullptr)
    {
        vReportError(g_pcSource, "poReadImageFromFile", __LINE__, "Unable to open %s.",
                     pcFileName != nullptr ? pcFileName : "");
        return nullptr;
    }
    const ReaderEntry *pEntry = pFindReader(pcFileName);
    FILE *pSecondFile = nullptr;
    FILE *pPaletteFile = nullptr;
    if (pEntry != nullptr && pEntry->m_bInterlaced)
        pSecondFile = pOpenCompanion(pcFileName, pEntry->m_iReader == kReaderSR ? g_pcSRSecondPage : g_pcSCSecondPage,
                                     true);
    // The palette belongs to the picture's own extension: an interlaced picture keeps its interlaced
    // palette even when its second page is missing.
    if (pEntry != nullptr && pEntry->m_iReader == kReaderSR)
        pPaletteFile = pOpenCompanion(pcFileName, pEntry->m_bInterlaced ? g_pcInterlacedPalette : g_pcPalette, false);

    Image *pImage = nullptr;
    if (pEntry != nullptr)
        switch (pEntry->m_iReader)
        {
        case kReaderPNG:
            pImage = poReadImageFromPNGFile(pFile);
            break;
        case kReaderJPEG:
            pImage = poReadImageFromJPEGFile(pFile);
            break;
        case kReaderZUV:
            pImage = poReadImageFromZUVFile(pFile, pSettings, nullptr);
            break;
        case kReaderSC:
            pImage = poReadImageFromSCFile(pEntry->m_iScreen, pSettings, pFile, pSecondFile, nullptr);
            break;
        default:
            pImage = poReadImageFromSRFile(pEntry->m_iScreen, pSettings, pFile, pPaletteFile, pSecondFile, nullptr);
            break;
        }
    if (pImage != nullptr)
    {
        vSetFileAspectRatio(pImage->m_dPixelAspectRatio);
        pSettings->vGetInputAspectRatio(pImage->m_dPixelAspectRatio);
    }
    vClose(pFile);
    vClose(pPaletteFile);
    vClose(pSecondFile);
    return pImage;
}

int iGetOutputFileNames(const char *pcFileName, const ConversionSettings *pSettings, char *apcNames[3])
{
    assert(pSettings != nullptr);
    const int iType = pSettings->m_iConversionType;
    if (pcFileName == nullptr || iType < 0 || iType >= kTypeCount)
        return 0;
    const OutputType &rType = g_aOutputTypes[iType];
    const char *pcLetter = pcGetScreenSuffix(pSettings->m_iScreenMode);
    if (rType.m_bUsesScreenMode && pcLetter == nullptr)
        return 0;
    if (iType == kTypeRAW)
    {
        apcNames[0] = pcConcat(pcFileName, nullptr);
        return 1;
    }
    OutputFile aFiles[3];
    const int iCount =
        iNameFiles(pSettings, pcGetPictureName(pcFileName, rType, pcLetter, pSettings->bIsInterlaced()), aFiles);
    apcNames[0] = aFiles[iCount - 1].m_pcName;
    for (int i = 0; i < iCount - 1; i++)
        apcNames[i + 1] = aFiles[i].m_pcName;
    return iCount;
}

ConversionStats oWriteImageToFile(const Image *pSource, const char *pcFileName, const ConversionSettings *pSettings,
                                  void *, FILE *pRawFile, bool *pbWritten)
{
    assert(pSource != nullptr && pSettings != nullptr);
    bool bWritten = false;
    if (pbWritten == nullptr)
        pbWritten = &bWritten;
    *pbWritten = false;
    ConversionStats oStats = g_oZeroStats;

    const int iType = pSettings->m_iConversionType;
    // An unknown type has nothing to write: no file is touched.
    if (iType < 0 || iType >= kTypeCount)
        return oStats;
    const OutputType &rType = g_aOutputTypes[iType];
    const char *pcLetter = pcGetScreenSuffix(pSettings->m_iScreenMode);
    // Without a screen letter the dump names cannot be formed and no conversion can run: refuse before
    // any file is opened.
    if (rType.m_bUsesScreenMode && pcLetter == nullptr)
    {
        vReportError(g_pcSource, "oWriteImageToFile", __LINE__, "Unhandled screen type.");
        return oStats;
    }
    if (iType == kTypeRAW)
    {
        if (pRawFile == nullptr && pcFileName == nullptr)
            return oStats;
        return oWriteRaw(pSource, pcFileName, pSettings, pRawFile, pbWritten);
    }
    if (pcFileName == nullptr)
        return oStats;

    OutputFile aFiles[3];
    const int iCount =
        iNameFiles(pSettings, pcGetPictureName(pcFileName, rType, pcLetter, pSettings->bIsInterlaced()), aFiles);
    SaveFile aSaves[3];
    if (bOpenAll(aFiles, aSaves, iCount))
    {
        oStats = oRunWriter(pSource, pSettings, aSaves, iCount, pbWritten);
        *pbWritten = bCloseAll(aFiles, aSaves, iCount, *pbWritten);
        if (!*pbWritten)
            oStats = g_oZeroStats;
    }
    for (int i = 0; i < iCount; i++)
        free(aFiles[i].m_pcName);
    return oStats;
}
