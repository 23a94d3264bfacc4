// Writes the seed corpus of every fuzz target into the directory given: files made by the engine's own
// writers (and by libpng and libjpeg for the variants the engine does not write) from small pictures,
// laid out as each target reads its input, plus truncated copies.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>

#include "fuzz_common.h"
#include "fuzz_settings_bytes.h"

#include "zuv/format_png.h"
#include "zuv/format_sc.h"
#include "zuv/format_sr.h"
#include "zuv/format_zuv.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"

namespace
{

// Set by main before any seed is written; vSeed puts it in front of every path.
std::string g_oRoot;

void vMakeDir(const std::string &rPath)
{
    // The result of mkdir is ignored, so a directory that already exists is fine. Any other
    // failure only shows up when vSeed's write fails.
    mkdir(rPath.c_str(), 0777);
}

// Creates the target's subdirectory on every call, then writes one seed file. The process exits
// with status 1 if the file cannot be written.
void vSeed(const char *pcTarget, const std::string &rName, const std::string &rBytes)
{
    const std::string oDir = g_oRoot + "/" + pcTarget;
    vMakeDir(oDir);
    if (!bWriteFile(oDir + "/" + rName, rBytes))
    {
        std::fprintf(stderr, "cannot write %s/%s\n", oDir.c_str(), rName.c_str());
        std::exit(1);
    }
}

// What a writer puts into a stream.
std::string oCapture(const std::function<void(FILE *)> &rWrite)
{
    FILE *pFile = std::tmpfile();
    if (pFile == nullptr)
    {
        std::fprintf(stderr, "no temporary file\n");
        std::exit(1);
    }
    // The writer gets a real FILE stream, so engine writers and libraries that only take FILE
    // pointers can be captured.
    rWrite(pFile);
    // Flushed and rewound so that every byte the writer buffered is in the file before it is read
    // back from the start.
    std::fflush(pFile);
    std::rewind(pFile);
    std::string oBytes;
    char acBuffer[65536];
    size_t uRead;
    while ((uRead = std::fread(acBuffer, 1, sizeof(acBuffer), pFile)) > 0)
        oBytes.append(acBuffer, uRead);
    std::fclose(pFile);
    return oBytes;
}

std::string oHead(const std::string &rBytes, size_t uLength)
{
    // The length is clamped, so asking for 33 bytes of a 20-byte string returns all 20.
    return rBytes.substr(0, uLength < rBytes.size() ? uLength : rBytes.size());
}

// A small picture with smooth ramps, a few hard edges and odd dimensions.
Image *poMakePicture(int iWidth, int iHeight, int iTexel)
{
    Image *pImage = new Image(iWidth, iHeight, iTexel, 0, 1.0);
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            // The first two channels ramp from 0 to 255 across the width and the height; with
            // width 13, x = 6 gives 6*255/12 = 127. The guard stops a division by zero when a side
            // is 1. The third channel alternates 200 and 30 in blocks 4 wide and 3 high.
            unsigned char auc[4] = {static_cast<unsigned char>(x * 255 / (iWidth > 1 ? iWidth - 1 : 1)),
                                    static_cast<unsigned char>(y * 255 / (iHeight > 1 ? iHeight - 1 : 1)),
                                    static_cast<unsigned char>(((x / 4 + y / 3) & 1) ? 200 : 30),
                                    static_cast<unsigned char>(255 - x)};
            pImage->vSetPixel(x, y, auc);
        }
    return pImage;
}

// ---- PNG ----

struct PNGVariant
{
    const char *m_pcName;
    int m_iWidth, m_iHeight, m_iBitDepth, m_iColorType;
    bool m_bTransparency, m_bInterlaced, m_bDensity;
};

std::string oLibPNG(const PNGVariant &rVariant)
{
    return oCapture([&](FILE *pFile) {
        png_structp pPNG = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop pInfo = png_create_info_struct(pPNG);
        // On a libpng error, control comes back here. The structs are destroyed and whatever bytes
        // were already written stay in the capture.
        if (setjmp(png_jmpbuf(pPNG)))
        {
            png_destroy_write_struct(&pPNG, &pInfo);
            return;
        }
        png_init_io(pPNG, pFile);
        png_set_IHDR(pPNG, pInfo, rVariant.m_iWidth, rVariant.m_iHeight, rVariant.m_iBitDepth, rVariant.m_iColorType,
                     rVariant.m_bInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Entry i is (16i, 255-16i, 5i); for example i = 3 gives (48, 207, 15). It is only
        // attached to palette images.
        png_color aPalette[16];
        for (int i = 0; i < 16; i++)
            aPalette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16), static_cast<png_byte>(i * 5)};
        if (rVariant.m_iColorType == PNG_COLOR_TYPE_PALETTE)
            png_set_PLTE(pPNG, pInfo, aPalette, 16);
        if (rVariant.m_bTransparency)
        {
            png_byte aucAlpha[4] = {0, 128, 255, 64};
            png_color_16 oGrey = {0, 0, 0, 0, 3};
            // For palette images the four alpha values apply to the first four entries; for grey
            // images the grey level 3 is the transparent one.
            png_set_tRNS(pPNG, pInfo, aucAlpha, 4, &oGrey);
        }
        if (rVariant.m_bDensity)
            png_set_pHYs(pPNG, pInfo, 2835, 5670, PNG_RESOLUTION_METER);
        png_write_info(pPNG, pInfo);
        const int iChannels = rVariant.m_iColorType == PNG_COLOR_TYPE_RGB        ? 3
                              : rVariant.m_iColorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                              : rVariant.m_iColorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                                    : 1;
        // Rows are rounded up to whole bytes; for example grey1 with width 10 has 10 bits, so
        // (10+7)/8 = 2 bytes.
        const size_t uRowBytes = (static_cast<size_t>(rVariant.m_iWidth) * iChannels * rVariant.m_iBitDepth + 7) / 8;
        std::vector<png_byte> aucImage(uRowBytes * rVariant.m_iHeight);
        for (size_t i = 0; i < aucImage.size(); i++)
        {
            // At 4 bits each nibble already lies in 0..15, so only 8-bit palette samples need
            // masking.
            aucImage[i] = static_cast<png_byte>(i * 37 + (i >> 3));
            if (rVariant.m_iColorType == PNG_COLOR_TYPE_PALETTE && rVariant.m_iBitDepth == 8)
                aucImage[i] &= 15;   // within the 16 palette entries
        }
        // Every row pointer points into the one buffer, uRowBytes apart.
        std::vector<png_bytep> apRows(rVariant.m_iHeight);
        for (int r = 0; r < rVariant.m_iHeight; r++)
            apRows[r] = &aucImage[r * uRowBytes];
        png_write_image(pPNG, apRows.data());
        png_write_end(pPNG, nullptr);
        png_destroy_write_struct(&pPNG, &pInfo);
    });
}

// The order is fixed: the two engine files (texel 3, then texel 1), then the libpng variants in
// table order. The dispatch seeds pick entries by index, so index 7 is rgba-adam7-phys.
std::vector<std::string> g_aPNGs;

void vMakePNGSeeds()
{
    ConversionSettings oSettings;
    oSettings.m_iConversionType = 0;
    oSettings.m_iOutputSizeType = 1;
    for (int iTexel : {3, 1})
    {
        // Texel 3 gives a 13 x 7 picture and texel 1 a 9 x 7 picture.
        Image *pImage = poMakePicture(iTexel == 3 ? 13 : 9, 7, iTexel);
        const std::string oBytes = oCapture([&](FILE *pFile) { oWriteImageToPNGFile(pImage, &oSettings, pFile, nullptr); });
        delete pImage;
        g_aPNGs.push_back(oBytes);
        vSeed("png", "engine-texel" + std::to_string(iTexel) + ".png", oBytes);
    }
    const PNGVariant aVariants[] = {
        {"palette-trns", 6, 5, 4, PNG_COLOR_TYPE_PALETTE, true, false, false},
        {"palette", 5, 3, 8, PNG_COLOR_TYPE_PALETTE, false, false, false},
        {"grey16", 3, 3, 16, PNG_COLOR_TYPE_GRAY, false, false, false},
        {"grey1", 10, 2, 1, PNG_COLOR_TYPE_GRAY, false, false, false},
        {"grey2-trns", 7, 3, 2, PNG_COLOR_TYPE_GRAY, true, false, false},
        {"rgba-adam7-phys", 7, 7, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, true, true},
        {"greyalpha", 4, 4, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, false, false},
        {"rgb16", 3, 2, 16, PNG_COLOR_TYPE_RGB, false, false, true},
    };
    for (const PNGVariant &rVariant : aVariants)
    {
        const std::string oBytes = oLibPNG(rVariant);
        g_aPNGs.push_back(oBytes);
        vSeed("png", std::string(rVariant.m_pcName) + ".png", oBytes);
    }
    vSeed("png", "cut-half.png", oHead(g_aPNGs[0], g_aPNGs[0].size() / 2));
    // 33 bytes are the 8-byte signature plus the complete IHDR chunk (length, type, 13 data bytes,
    // CRC). The next seed keeps only the signature.
    vSeed("png", "cut-header.png", oHead(g_aPNGs[0], 33));
    vSeed("png", "cut-signature.png", oHead(g_aPNGs[0], 8));
}

// ---- JPEG ----

std::string oLibJPEG(int iWidth, int iHeight, int iComponents, J_COLOR_SPACE eSpace, bool bRGBStored, bool bProgressive)
{
    return oCapture([&](FILE *pFile) {
        jpeg_compress_struct oInfo;
        jpeg_error_mgr oError;
        // With the standard error manager, a libjpeg error ends the process instead of returning.
        oInfo.err = jpeg_std_error(&oError);
        jpeg_create_compress(&oInfo);
        jpeg_stdio_dest(&oInfo, pFile);
        oInfo.image_width = iWidth;
        oInfo.image_height = iHeight;
        oInfo.input_components = iComponents;
        oInfo.in_color_space = eSpace;
        // jpeg_set_defaults reads in_color_space, so the colour space must be set before it is
        // called.
        jpeg_set_defaults(&oInfo);
        if (bRGBStored)
            jpeg_set_colorspace(&oInfo, JCS_RGB);
        if (bProgressive)
            jpeg_simple_progression(&oInfo);
        // TRUE forces baseline quantisation tables.
        jpeg_set_quality(&oInfo, 50, TRUE);
        jpeg_start_compress(&oInfo, TRUE);
        std::vector<JSAMPLE> aucRow(static_cast<size_t>(iWidth) * iComponents);
        while (oInfo.next_scanline < oInfo.image_height)
        {
            for (size_t i = 0; i < aucRow.size(); i++)
                aucRow[i] = static_cast<JSAMPLE>(i * 23 + oInfo.next_scanline * 11);
            JSAMPROW pRow = aucRow.data();
            jpeg_write_scanlines(&oInfo, &pRow, 1);
        }
        jpeg_finish_compress(&oInfo);
        jpeg_destroy_compress(&oInfo);
    });
}

// Indexed in table order: 0 grey, 1 ycbcr, 4 progressive. The cut seeds and dispatch seeds rely on
// these indexes.
std::vector<std::string> g_aJPEGs;

void vMakeJPEGSeeds()
{
    struct
    {
        const char *m_pcName;
        int m_iWidth, m_iHeight, m_iComponents;
        J_COLOR_SPACE m_eSpace;
        bool m_bRGBStored, m_bProgressive;
    } const aVariants[] = {
        {"grey", 8, 8, 1, JCS_GRAYSCALE, false, false},
        {"ycbcr", 16, 9, 3, JCS_RGB, false, false},
        {"rgb", 8, 8, 3, JCS_RGB, true, false},
        {"cmyk", 8, 8, 4, JCS_CMYK, false, false},
        {"progressive", 17, 13, 3, JCS_RGB, false, true},
    };
    for (const auto &rVariant : aVariants)
    {
        const std::string oBytes = oLibJPEG(rVariant.m_iWidth, rVariant.m_iHeight, rVariant.m_iComponents,
                                            rVariant.m_eSpace, rVariant.m_bRGBStored, rVariant.m_bProgressive);
        g_aJPEGs.push_back(oBytes);
        vSeed("jpeg", std::string(rVariant.m_pcName) + ".jpg", oBytes);
    }
    vSeed("jpeg", "cut-half.jpg", oHead(g_aJPEGs[1], g_aJPEGs[1].size() / 2));
    vSeed("jpeg", "cut-header.jpg", oHead(g_aJPEGs[1], 200));
    // Two thirds of the progressive file, so the input stops partway through its scans.
    vSeed("jpeg", "cut-progressive.jpg", oHead(g_aJPEGs[4], g_aJPEGs[4].size() * 2 / 3));
}

// ---- screens: ZUV, SC, SR ----

const char *const g_apcLetters[8] = {"2", "3", "5", "6", "7", "8", "a", "c"};
// Parallel to g_apcLetters; both are indexed by the screen mode iMode.
const int g_aiScreens[8] = {2, 3, 5, 6, 7, 8, 10, 12};

ConversionSettings oScreenSettings(int iType, int iMode, bool bInterlaced)
{
    ConversionSettings oSettings;
    oSettings.m_iConversionType = iType;
    oSettings.m_iScreenMode = iMode;
    oSettings.m_bInterlacedMode = bInterlaced ? 1 : 0;
    // Only mode 6 sets this flag, and g_aiScreens[6] is Screen 10.
    oSettings.m_bScreen10Palette = iMode == 6 ? 1 : 0;
    return oSettings;
}

struct Dump
{
    // The picture and the two companion streams one writer produced; each stays empty when not
    // written.
    std::string m_oPicture, m_oPalette, m_oSecond;
};

// Filled in loop order, so the entry for each screen follows the sequence listed before the
// dispatch seeds; later seeds index into these vectors.
std::vector<std::string> g_aZUVs;
std::vector<Dump> g_aSCs, g_aSRs;

void vMakeScreenSeeds(const Image *pImage)
{
    for (int iMode = 0; iMode < 8; iMode++)
        for (bool bInterlaced : {false, true})
        {
            // Interlacing exists from Screen 5 on; two interlaced seeds per container are enough.
            if (bInterlaced && iMode != 2 && iMode != 4 && iMode != 7)
                continue;
            // For example mode 2 with interlacing gives "screen5-interlaced".
            const std::string oTag = std::string("screen") + g_apcLetters[iMode] + (bInterlaced ? "-interlaced" : "");
            // Filters matter for the YJK screens only.
            const uint8_t ucFlags = (iMode >= 6 ? static_cast<uint8_t>(1 + iMode % 3) : 0) | FUZZ_FLAG_PALETTE_OUT;

            const ConversionSettings oZUV = oScreenSettings(1, iMode, bInterlaced);
            const std::string oZUVBytes = oCapture(
                [&](FILE *pFile) { oWriteImageToZUVFile(pImage, &oZUV, pFile, nullptr, nullptr, 2); });
            g_aZUVs.push_back(oZUVBytes);
            // The flag byte goes in front of the container, the layout the ZUV target reads.
            vSeed("zuv", oTag + ".zuv", std::string(1, static_cast<char>(ucFlags)) + oZUVBytes);

            const ConversionSettings oSC = oScreenSettings(3, iMode, bInterlaced);
            Dump oSCDump;
            // Exists only for interlaced screens. The SC writer fills it, and it is copied out
            // through a second capture before being closed.
            FILE *pSecond = bInterlaced ? std::tmpfile() : nullptr;
            oSCDump.m_oPicture = oCapture(
                [&](FILE *pFile) { oWriteImageToSCFile(pImage, &oSC, pFile, pSecond, nullptr, nullptr); });
            if (pSecond != nullptr)
            {
                oSCDump.m_oSecond = oCapture([&](FILE *pFile) {
                    std::rewind(pSecond);
                    int c;
                    while ((c = std::fgetc(pSecond)) != EOF)
                        std::fputc(c, pFile);
                });
                std::fclose(pSecond);
            }
            g_aSCs.push_back(oSCDump);
            std::string oSCSeed;
            // Layout matches the SR-style readers: screen byte, flags with the second-page bit
            // when interlaced, the picture as a part, then the second page as the rest.
            oSCSeed.push_back(static_cast<char>(ucScreenByte(g_aiScreens[iMode])));
            oSCSeed.push_back(static_cast<char>(ucFlags | (bInterlaced ? FUZZ_FLAG_SECOND_PAGE : 0)));
            vAppendPart(oSCSeed, oSCDump.m_oPicture);
            oSCSeed += oSCDump.m_oSecond;
            vSeed("sc", oTag + ".sc", oSCSeed);

            const ConversionSettings oSR = oScreenSettings(2, iMode, bInterlaced);
            Dump oSRDump;
            // A palette file is requested only when these settings report a palette.
            FILE *pPalette = oSR.bHasPalette() ? std::tmpfile() : nullptr;
            pSecond = bInterlaced ? std::tmpfile() : nullptr;
            oSRDump.m_oPicture = oCapture([&](FILE *pFile) {
                oWriteImageToSRFile(pImage, &oSR, pFile, pPalette, pSecond, nullptr, nullptr);
            });
            for (FILE **ppCompanion : {&pPalette, &pSecond})
                if (*ppCompanion != nullptr)
                {
                    // The destination is chosen by which companion pointer the loop is on.
                    std::string &rBytes = ppCompanion == &pPalette ? oSRDump.m_oPalette : oSRDump.m_oSecond;
                    std::rewind(*ppCompanion);
                    int c;
                    while ((c = std::fgetc(*ppCompanion)) != EOF)
                        rBytes.push_back(static_cast<char>(c));
                    std::fclose(*ppCompanion);
                }
            g_aSRs.push_back(oSRDump);
            std::string oSRSeed;
            oSRSeed.push_back(static_cast<char>(ucScreenByte(g_aiScreens[iMode])));
            // The palette-file bit is set only when the writer actually produced palette bytes.
            oSRSeed.push_back(static_cast<char>(ucFlags | (bInterlaced ? FUZZ_FLAG_SECOND_PAGE : 0) |
                                                (oSRDump.m_oPalette.empty() ? 0 : FUZZ_FLAG_PALETTE_FILE)));
            vAppendPart(oSRSeed, oSRDump.m_oPicture);
            vAppendPart(oSRSeed, oSRDump.m_oPalette);
            oSRSeed += oSRDump.m_oSecond;
            vSeed("sr", oTag + ".sr", oSRSeed);
        }

    // A stream whose code refers to the code being defined (eight equal bytes), and damaged containers.
    vSeed("zuv", "selfref.zuv", std::string("\x00\x03\x00\xA0\x82\x0A", 6));
    // The leading zero is an empty flag byte; entry 2 is the non-interlaced Screen 5 container,
    // cut in half.
    vSeed("zuv", "cut-screen5.zuv", std::string(1, '\0') + oHead(g_aZUVs[2], g_aZUVs[2].size() / 2));
    // Three other bytes replace the first two bytes of the Screen 2 container, which is kept to 40
    // bytes.
    vSeed("zuv", "bad-code.zuv", std::string("\x00\x06\x00", 3) + oHead(g_aZUVs[0], 40).substr(2));

    std::string oCut;
    // ucScreenByte(5) is 2; the flag byte 0 asks for nothing else.
    oCut.push_back(static_cast<char>(ucScreenByte(5)));
    oCut.push_back(0);
    // The picture is cut to 107 bytes of the Screen 5 dump.
    vAppendPart(oCut, oHead(g_aSCs[2].m_oPicture, 7 + 100));
    vSeed("sc", "cut-screen5.sc", oCut);
    std::string oBackwards;
    // The picture part is built by hand instead of taken from a writer.
    oBackwards.push_back(static_cast<char>(ucScreenByte(8)));
    oBackwards.push_back(0);
    vAppendPart(oBackwards, std::string("\xFE\x00\x10\x00\x00\x00\x00", 7) + std::string(64, '\x55'));
    vSeed("sc", "start-after-end.sc", oBackwards);
    std::string oHigh;
    oHigh.push_back(static_cast<char>(ucScreenByte(7)));
    oHigh.push_back(FUZZ_FLAG_SECOND_PAGE);
    // Entry 5 is the non-interlaced Screen 7 dump. A hand-built second page follows it as the
    // rest, and the flags carry only the second-page bit.
    vAppendPart(oHigh, oHead(g_aSCs[5].m_oPicture, 300));
    oHigh += std::string("\xFE\x00\xF0\xFF\xFF\x00\x00", 7) + std::string(200, '\x21');
    vSeed("sc", "second-page-to-ffff.sc", oHigh);
}

// ---- palette files ----

void vMakePaletteSeeds()
{
    Palette oPalette(g_aMSX2Palette);
    // Set after construction so that all 16 entries are written.
    oPalette.m_iColorCount = 16;
    const std::string oWords = oCapture([&](FILE *pFile) { oPalette.vWriteToFile(pFile); });
    vSeed("palette", "words.pal", std::string(1, '\x02') + oWords);
    vSeed("palette", "words-5-bytes.pal", std::string(1, '\x02') + oHead(oWords, 5));
    // One byte is added after the full file, with a different lead byte.
    vSeed("palette", "words-33-bytes.pal", std::string(1, '\x03') + oWords + "x");
    std::string oText;
    // One "r g b" line for each of the 16 MSX1 colours.
    for (int i = 0; i < 16; i++)
        oText += std::to_string(g_aMSX1Palette[i][0]) + " " + std::to_string(g_aMSX1Palette[i][1]) + " " +
                 std::to_string(g_aMSX1Palette[i][2]) + "\n";
    vSeed("palette", "plain.gpl", std::string(1, '\x00') + oText);
    vSeed("palette", "gimp.gpl", std::string(1, '\x41') +
                                     "GIMP Palette\nName: test\nColumns: 4\n# comment\n  0   0   0\tBlack\n"
                                     "255 255 255\tWhite\n100 18 19 named\n");
    vSeed("palette", "odd-values.gpl", std::string(1, '\x11') + "274 -55 1000\n-2147483648 2147483647 0\n1 2\n");
    vSeed("palette", "long-line.gpl", std::string(1, '\x00') + std::string(1500, '7') + " 1 2\n3 4 5\n");
    // Only the lead byte, with no file bytes after it.
    vSeed("palette", "missing.gpl", std::string(1, '\x0C'));
}

// ---- reading by name ----

void vDispatchSeed(const std::string &rName, uint8_t ucExtension, uint8_t ucFlags, uint8_t ucAspect,
                   const std::string &rPicture, const std::string &rPalette, const std::string &rSecond)
{
    // Layout: extension byte, flags, aspect byte, picture and palette as parts, then the second
    // page as the rest.
    std::string oSeed;
    oSeed.push_back(static_cast<char>(ucExtension));
    oSeed.push_back(static_cast<char>(ucFlags));
    oSeed.push_back(static_cast<char>(ucAspect));
    vAppendPart(oSeed, rPicture);
    vAppendPart(oSeed, rPalette);
    oSeed += rSecond;
    vSeed("dispatch", rName, oSeed);
}

// Reads the vectors filled by the PNG, JPEG and screen seeds, so it has to run after them.
void vMakeDispatchSeeds()
{
    vDispatchSeed("png", 0, 0, 0, g_aPNGs[0], "", "");
    // Entry 7 is the libpng RGBA file that carries a pHYs chunk.
    vDispatchSeed("png-custom-aspect", 0, 0, 0x11, g_aPNGs[7], "", "");
    vDispatchSeed("jpg", 1, 0, 2, g_aJPEGs[1], "", "");
    vDispatchSeed("jpeg-upper", 2, 0, 0x80, g_aJPEGs[0], "", "");
    vDispatchSeed("zuv", 3, 0, 0, g_aZUVs[1], "", "");
    // The screen seeds run Screen 2, 3, 5, 5 interlaced, 6, 7, 7 interlaced, 8, 10, 12, 12 interlaced.
    vDispatchSeed("sr5", 6, FUZZ_FLAG_PALETTE_FILE, 0, g_aSRs[2].m_oPicture, g_aSRs[2].m_oPalette, "");
    vDispatchSeed("SR5-upper", 6, FUZZ_FLAG_PALETTE_FILE, 0x80, g_aSRs[2].m_oPicture, g_aSRs[2].m_oPalette, "");
    // Entry 6 is Screen 7 interlaced, sent with both its palette and its second page.
    vDispatchSeed("si7", 14, FUZZ_FLAG_PALETTE_FILE | FUZZ_FLAG_SECOND_PAGE, 0, g_aSRs[6].m_oPicture,
                  g_aSRs[6].m_oPalette, g_aSRs[6].m_oSecond);
    // Entry 3 is interlaced Screen 5, but no second page is sent or flagged.
    vDispatchSeed("si5-no-second", 12, FUZZ_FLAG_PALETTE_FILE, 0, g_aSRs[3].m_oPicture, g_aSRs[3].m_oPalette, "");
    vDispatchSeed("sc2", 18, 0, 0, g_aSCs[0].m_oPicture, "", "");
    vDispatchSeed("sk5", 26, FUZZ_FLAG_SECOND_PAGE, 0, g_aSCs[3].m_oPicture, "", g_aSCs[3].m_oSecond);
    // Flag bits 0-1 equal to 3 select chroma filter 3 for the Screen 10 dump in entry 8.
    vDispatchSeed("sca", 24, 3, 0, g_aSCs[8].m_oPicture, "", "");
    // Entry 10 is Screen 12 interlaced, with filter 2 and its second page.
    vDispatchSeed("skc", 31, FUZZ_FLAG_SECOND_PAGE | 2, 5, g_aSCs[10].m_oPicture, "",
                  g_aSCs[10].m_oSecond);
    vDispatchSeed("unknown", 32, 0, 0, g_aPNGs[0], "", "");
    vDispatchSeed("no-file", 20, 0x80, 0, "", "", "");
}

// ---- settings ----

void vSettingsSeed(const std::string &rName, uint8_t ucShape, uint8_t ucOptions, const ConversionSettings *pSettings,
                   const std::string &rArguments)
{
    // Layout: shape byte, name length, option byte, record length as two bytes with the low byte
    // first, the record, then the argument text. A 300-byte record is written as 0x2C 0x01.
    std::string oSeed;
    oSeed.push_back(static_cast<char>(ucShape));
    oSeed.push_back(static_cast<char>(rName.size()));
    oSeed.push_back(static_cast<char>(ucOptions));
    // Without settings the record is empty and its length is 0.
    const std::string oRecord = pSettings != nullptr ? oRecordBytes(*pSettings) : std::string();
    oSeed.push_back(static_cast<char>(oRecord.size() & 0xFF));
    oSeed.push_back(static_cast<char>(oRecord.size() >> 8));
    oSeed += oRecord + rArguments;
    vSeed("settings", rName, oSeed);
}

void vMakeSettingsSeeds()
{
    // Shapes: 0x6B is 4 x 4 RGBA, 0x2E 4 x 2 RGB, 0x00 1 x 1 grey, 0xFD 8 x 8 grey and alpha.
    vSettingsSeed("defaults", 0x2E, 0x08, nullptr, "");
    for (int iType = 0; iType < 8; iType++)
    {
        ConversionSettings oSettings = oScreenSettings(iType, 2, false);
        vSettingsSeed("type" + std::to_string(iType), 0x6B, 0x08, &oSettings, "");
    }
    for (int iMode = 0; iMode < 8; iMode++)
    {
        // Only mode 4 is interlaced; palette types cycle with iMode%5, so mode 7 gets 2.
        ConversionSettings oSettings = oScreenSettings(6, iMode, iMode == 4);
        oSettings.m_iPaletteType = iMode % 5;
        vSettingsSeed("qav-screen" + std::string(g_apcLetters[iMode]), 0x2E, 0x01, &oSettings, "");
    }
    // Each later assignment starts from a freshly built record, so fields set for one seed, such
    // as the RGB2YJK method, do not carry into the next.
    ConversionSettings oSettings = oScreenSettings(3, 2, true);
    vSettingsSeed("sc-interlaced", 0xFD, 0x08, &oSettings, "");
    // Mode 6 is Screen 10, made interlaced here.
    oSettings = oScreenSettings(2, 6, true);
    oSettings.m_iRGB2YJKMethod = 1;   // the searches on 424 lines would make the replay slow
    vSettingsSeed("sr-screen10-interlaced", 0x00, 0x08, &oSettings, "");
    oSettings = oScreenSettings(5, 2, false);
    // Arguments are newline-separated and follow the record.
    vSettingsSeed("raw-stream", 0x2E, 0x18, &oSettings, "-ost0\n-ow17\n-oh9\n");
    for (int iMode = 0; iMode < 3; iMode++)
    {
        oSettings = oScreenSettings(7, 5, false);
        oSettings.m_iResourceMode = iMode;
        // Resource modes 0, 1 and 2 get palette sizes 4, 8 and 16.
        oSettings.m_iResourcePaletteSize = 4 << iMode;
        vSettingsSeed("res-mode" + std::to_string(iMode), 0x6B, 0x08, &oSettings, "");
    }
    for (int iDither = 0; iDither < 5; iDither++)
    {
        // Dither 4, for example, gives screen mode 6, delta method 5, RGB2YJK method 0, fit mode 4
        // and resize filter 4.
        oSettings = oScreenSettings(6, 2 + iDither, false);
        oSettings.m_iDitheringMode = iDither;
        oSettings.m_iDeltaMethod = iDither + 1;
        // Brute force takes minutes per screen; the fuzzer reaches it by itself.
        oSettings.m_iRGB2YJKMethod = iDither % 4;
        oSettings.m_iFitMode = iDither;
        oSettings.m_iResizeFilter = iDither;
        vSettingsSeed("dither" + std::to_string(iDither), 0x6B, 0x02, &oSettings, "");
    }
    // With no record given, only the argument text sets the options.
    vSettingsSeed("arguments", 0x2E, 0x00, nullptr, "-sm2\n-ct3\n-im1\n-bf.5\n-hs-3\n-bc200\n");
    vSettingsSeed("png-custom-size", 0x6B, 0x08, nullptr, "-ct0\n-ost0\n-ow300\n-oh200\n-fm2\n-rf4\n");
    vSettingsSeed("custom-aspects", 0x2E, 0x04, nullptr, "-iart1\n-oart1\n-ciar0.001\n-coar1000\n-ct1\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 1;
    }
    // The root must be set before any vSeed call, which builds paths from it.
    g_oRoot = argv[1];
    vMakeDir(g_oRoot);
    vMakePNGSeeds();
    vMakeJPEGSeeds();
    // One 37 x 23 three-channel picture feeds every screen writer; nothing else uses it, so it is
    // deleted right after.
    Image *pImage = poMakePicture(37, 23, 3);
    vMakeScreenSeeds(pImage);
    delete pImage;
    vMakePaletteSeeds();
    // Must come after the PNG, JPEG and screen seeds, whose vectors it indexes.
    vMakeDispatchSeeds();
    vMakeSettingsSeeds();
    return 0;
}
