// Whole conversions pinned bit for bit: the SC files (both pages), the preview pixels, the palette
// out and the statistics of each case are hashed and compared with the values this engine produced
// before its hot loops were rewritten. A speed-up that changes one byte, one pixel or the last bit
// of an error figure fails here. With ZUV_GOLDEN_PRINT set the test prints the table it computes
// instead (for a deliberate change of results, which a speed-up never is).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zuv/bitstream.h"
#include "zuv/encode_yjk.h"
#include "zuv/format_sc.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/yjk.h"

namespace
{

struct Hash
{
    uint64_t m_uValue = 1469598103934665603ull; // FNV-1a, 64 bits
    // Multi-byte values are hashed as they lie in memory, so the expected values hold only on
    // hosts with the same byte order and type sizes.
    void vAdd(const void *pData, size_t uSize)
    {
        const unsigned char *puc = static_cast<const unsigned char *>(pData);
        // Each byte is folded in with an xor followed by a multiply that wraps modulo 2^64. Only
        // the concatenated byte sequence matters, not how it is split between calls, which is why
        // lengths are hashed next to variable-sized data below.
        for (size_t i = 0; i < uSize; i++)
            m_uValue = (m_uValue ^ puc[i]) * 1099511628211ull;
    }
    // Hashes the double's object representation, so every bit counts: 0.0 and -0.0 hash
    // differently, and so would two NaNs with different payloads.
    void vAdd(double d) { vAdd(&d, sizeof d); }
};

// A photo-like picture: smooth gradients, grain, a bright disc, a striped block and hard edges, at a
// size that the fit has to shrink (and, for the 512-wide modes, to stretch).
Image *poMakePhoto()
{
    const int iWidth = 400, iHeight = 300;
    // Three bytes per pixel, zero fill and square pixels, with the constructor arguments in the
    // order the image tests use them.
    Image *pImage = new Image(iWidth, iHeight, 3, 0, 1.0);
    // The fixed seed makes the grain identical in every run, which the bit-exact hashes depend on.
    uint32_t uiState = 987654321u;
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            // A linear congruential step. Unsigned arithmetic wraps modulo 2^32, so the sequence
            // is the same with every conforming compiler.
            uiState = uiState * 1664525u + 1013904223u;
            // Takes the top eight bits of the state; modulo 31 then minus 15 gives grain from -15
            // to 15.
            const int iNoise = static_cast<int>((uiState >> 24) % 31) - 15;
            // Before grain, red spans about 18 to 238 and green 10 to 190, and blue runs from 40
            // on the top row towards 220 at the bottom.
            double r = 128 + 110 * std::sin(x * 0.017) * std::cos(y * 0.011);
            double g = 100 + 90 * std::cos((x + 2 * y) * 0.009);
            double b = 40 + 180.0 * y / iHeight;
            // Disc of radius 60 centred at (260, 110); the strict comparison leaves points exactly
            // 60 away outside it.
            const double dx = x - 260, dy = y - 110;
            if (dx * dx + dy * dy < 60 * 60)
            {
                r = 235;
                g = 205 + 25 * std::sin(x * 0.2);
                b = 110;
            }
            // Inside x 41..139 and y 171..279, x / 3 alternates every three columns, giving
            // stripes three pixels wide in two dark colours.
            if (x > 40 && x < 140 && y > 170 && y < 280)
            {
                const bool bStripe = (x / 3) % 2 == 0;
                r = bStripe ? 20 : 70;
                g = bStripe ? 45 : 100;
                b = bStripe ? 80 : 40;
            }
            if (x > 330 && y < 60) // saturated corner: pure primaries and white
            {
                // Columns in groups of ten cycle through red, green and neither, while blue
                // toggles every 20 rows.
                r = (x / 10) % 3 == 0 ? 255 : 0;
                g = (x / 10) % 3 == 1 ? 255 : 0;
                b = (y / 20) % 2 == 0 ? 255 : 0;
            }
            // The same grain goes on all three channels of a pixel after each channel is truncated
            // toward zero. Sums outside 0..255 saturate, so the corner's pure 255 and 0 become
            // 240..255 and 0..15.
            auto clamp = [iNoise](double v) {
                const int i = static_cast<int>(v) + iNoise;
                return static_cast<unsigned char>(i < 0 ? 0 : (i > 255 ? 255 : i));
            };
            // Alpha 255 is passed even though a three-byte picture keeps no alpha.
            const unsigned char aucPixel[4] = {clamp(r), clamp(g), clamp(b), 255};
            pImage->vSetPixel(x, y, aucPixel);
        }
    return pImage;
}

const Image *pPhoto()
{
    // The function-local static is built once, on first use, even if several threads call; every
    // case then reads the same constant picture.
    static const Image *s_pPhoto = poMakePhoto();
    return s_pPhoto;
}

// Appends one stream's whole contents to the hash, prefixed by its length. A null stream, as for
// an absent second page, adds nothing at all.
void vHashStream(Hash &rHash, FILE *pFile)
{
    if (!pFile)
        return;
    // Flush pushes out any bytes still buffered, and rewind returns to the start from wherever the
    // writer left the position.
    std::fflush(pFile);
    std::rewind(pFile);
    std::vector<unsigned char> oBytes;
    unsigned char aucChunk[4096];
    size_t uRead;
    while ((uRead = std::fread(aucChunk, 1, sizeof aucChunk, pFile)) > 0)
        oBytes.insert(oBytes.end(), aucChunk, aucChunk + uRead);
    // Hashing the length first keeps the boundary between first and second page significant: bytes
    // moving from one file to the other change the hash.
    const uint64_t uSize = oBytes.size();
    rHash.vAdd(&uSize, sizeof uSize);
    rHash.vAdd(oBytes.data(), oBytes.size());
}

// Hashes size, aspect ratio and every pixel as uiGetPixel returns it, packed with alpha. Pictures
// that differ only in texel size but read back alike therefore hash alike, and any ordered
// dithering set on the picture enters the hash.
void vHashPicture(Hash &rHash, const Image *pImage)
{
    // An ASSERT inside a helper returns only from the helper. The caller goes on, and its hash
    // then lacks the picture and cannot match.
    ASSERT_NE(pImage, nullptr);
    rHash.vAdd(&pImage->m_iWidth, sizeof pImage->m_iWidth);
    rHash.vAdd(&pImage->m_iHeight, sizeof pImage->m_iHeight);
    rHash.vAdd(pImage->m_dPixelAspectRatio);
    for (int y = 0; y < pImage->m_iHeight; y++)
        for (int x = 0; x < pImage->m_iWidth; x++)
        {
            const uint32_t uiPixel = pImage->uiGetPixel(x, y);
            rHash.vAdd(&uiPixel, sizeof uiPixel);
        }
}

// One whole conversion. The screen mode and delta method are set on default settings, then
// m_pfnAdjust changes further settings before the conversion runs.
struct GoldenCase
{
    const char *m_pcName;
    int m_iScreenMode;
    int m_iDeltaMethod;
    void (*m_pfnAdjust)(ConversionSettings &);
    uint64_t m_uExpected;
};

// Keeps the defaults; the plain per-mode, per-measure rows use it.
void vNone(ConversionSettings &) {}
void vNoDithering(ConversionSettings &r) { r.m_iDitheringMode = 0; }
void vBayer4(ConversionSettings &r)
{
    r.m_iDitheringMode = 3;
    r.m_dBayerFactor = 0.3;
    r.m_dBayerLowThreshold = 0.1;
    r.m_dBayerHighThreshold = 0.9;
}
void vInterlaced(ConversionSettings &r) { r.m_bInterlacedMode = 1; }
void vExponents(ConversionSettings &r)
{
    r.m_dPaletteDetailsEnhancement = 0.6;
    r.m_dScreen2DetailsEnhancement = 1.7;
    r.m_dYJKDetailsEnhancement = 0.5;
}
void vStrongExponents(ConversionSettings &r)
{
    r.m_dPaletteDetailsEnhancement = 1.4;
    r.m_dScreen2DetailsEnhancement = 0.45;
    r.m_dYJKDetailsEnhancement = 1.8;
}
void vBrightness(ConversionSettings &r) { r.m_dBrightnessWeight = 2.5; }
void vWeakDiffusion(ConversionSettings &r) { r.m_dErrorDiffusionFactor = 0.35; }
void vStandard(ConversionSettings &r) { r.m_iRGB2YJKMethod = 0; }
void vLeastSquares(ConversionSettings &r) { r.m_iRGB2YJKMethod = 1; }
void vGradient(ConversionSettings &r) { r.m_iRGB2YJKMethod = 2; }
void vPalette10(ConversionSettings &r) { r.m_bScreen10Palette = 1; }
void vPalette10Gradient(ConversionSettings &r)
{
    r.m_bScreen10Palette = 1;
    r.m_iRGB2YJKMethod = 2;
}
void vPalette10Brightness(ConversionSettings &r)
{
    r.m_bScreen10Palette = 1;
    r.m_dBrightnessWeight = 0.4;
}
void vMSX2Palette(ConversionSettings &r) { r.m_iPaletteType = 3; }
void vGreyPalette(ConversionSettings &r) { r.m_iPaletteType = 4; }
// Changes three settings at once, so a fit mode, a negative shift and a resize filter are pinned
// together in one case.
void vCropShifted(ConversionSettings &r)
{
    r.m_iFitMode = 2;
    r.m_iHShift = -7;
    r.m_iResizeFilter = 4;
}

// Expected hashes: taken from the engine as it was before the speed work.
const GoldenCase g_aCases[] = {
    {"Screen2_RGB", 0, 0, vNone, 0x6746f8d963c84612ull},
    {"Screen2_XYZ", 0, 1, vNone, 0x2d0fa0c4ba3ff308ull},
    {"Screen2_LAB", 0, 2, vNone, 0x9fcf20d049a461e8ull},
    {"Screen2_CIEDE2000", 0, 3, vNone, 0x62e987f8303d1255ull},
    {"Screen2_Tuk9918", 0, 4, vNone, 0x85e50dd10e64f44dull},
    {"Screen2_Oklab", 0, 5, vNone, 0x78700da797d52c3dull},
    {"Screen3_RGB", 1, 0, vNone, 0x251708f1ae09f2c1ull},
    {"Screen3_XYZ", 1, 1, vNone, 0x319c0a8339c05a99ull},
    {"Screen3_LAB", 1, 2, vNone, 0x1217ed1dda42069full},
    {"Screen3_CIEDE2000", 1, 3, vNone, 0x4fde857ce23a7639ull},
    {"Screen3_Tuk9918", 1, 4, vNone, 0xcc0f147d173fdd07ull},
    {"Screen3_Oklab", 1, 5, vNone, 0xf5dcc97d1c5ce626ull},
    {"Screen5_RGB", 2, 0, vNone, 0x986443eccde00448ull},
    {"Screen5_XYZ", 2, 1, vNone, 0xe03dc08720db3f14ull},
    {"Screen5_LAB", 2, 2, vNone, 0x33407ccd1a6fa389ull},
    {"Screen5_CIEDE2000", 2, 3, vNone, 0x3a1c2663406a302full},
    {"Screen5_Tuk9918", 2, 4, vNone, 0x70795b15d5d8f6b0ull},
    {"Screen5_Oklab", 2, 5, vNone, 0x512e420755ce3218ull},
    {"Screen6_RGB", 3, 0, vNone, 0x8a634efc110aeb2aull},
    {"Screen6_XYZ", 3, 1, vNone, 0x4f0a883f0d96b145ull},
    {"Screen6_LAB", 3, 2, vNone, 0x01b379f0b485ed36ull},
    {"Screen6_CIEDE2000", 3, 3, vNone, 0xd5a1aaf6df0b474eull},
    {"Screen6_Tuk9918", 3, 4, vNone, 0xded8623af72e9e35ull},
    {"Screen6_Oklab", 3, 5, vNone, 0x55b6a7aca1b22947ull},
    {"Screen7_RGB", 4, 0, vNone, 0xea2300094caeb6fcull},
    {"Screen7_XYZ", 4, 1, vNone, 0x34408e0125d1d57full},
    {"Screen7_LAB", 4, 2, vNone, 0xc9508ff28c9af9f5ull},
    {"Screen7_CIEDE2000", 4, 3, vNone, 0xeea86b872c4880adull},
    {"Screen7_Tuk9918", 4, 4, vNone, 0x89eb4b72d97274e3ull},
    {"Screen7_Oklab", 4, 5, vNone, 0x623ff9fc8c20efdaull},
    {"Screen8_RGB", 5, 0, vNone, 0x277d1c154b5cc97bull},
    {"Screen8_XYZ", 5, 1, vNone, 0xeeec2140d72052afull},
    {"Screen8_LAB", 5, 2, vNone, 0x932c4d82e0a22147ull},
    {"Screen8_CIEDE2000", 5, 3, vNone, 0xb7efff74b614ea9aull},
    {"Screen8_Tuk9918", 5, 4, vNone, 0x277d1c154b5cc97bull},
    {"Screen8_Oklab", 5, 5, vNone, 0x687cc48c56c36398ull},
    {"Screen10_RGB", 6, 0, vNone, 0xf037bd52da86a21cull},
    {"Screen10_XYZ", 6, 1, vNone, 0x151d6e236905ba66ull},
    {"Screen10_LAB", 6, 2, vNone, 0x78710430fdf4b708ull},
    {"Screen10_CIEDE2000", 6, 3, vNone, 0x6af9648ccc2470dcull},
    {"Screen10_Tuk9918", 6, 4, vNone, 0x1a3695e993651939ull},
    {"Screen10_Oklab", 6, 5, vNone, 0xf397a5a109f223cdull},
    {"Screen12_RGB", 7, 0, vNone, 0xb7d93854fc2d5869ull},
    {"Screen12_XYZ", 7, 1, vNone, 0x5f18f6eb7687214bull},
    {"Screen12_LAB", 7, 2, vNone, 0x94352b1b4b50d626ull},
    {"Screen12_CIEDE2000", 7, 3, vNone, 0x7d5227a86e36be39ull},
    {"Screen12_Tuk9918", 7, 4, vNone, 0x8f859d3ee6342f48ull},
    {"Screen12_Oklab", 7, 5, vNone, 0x80f6ffb51bd2abceull},
    {"Screen2_RGB_NoDithering", 0, 0, vNoDithering, 0x4d52dc279c37026cull},
    {"Screen2_LAB_Exponents", 0, 2, vExponents, 0x278e50989782faa3ull},
    {"Screen2_CIEDE2000_StrongExponents", 0, 3, vStrongExponents, 0xb736ddcc3a77c365ull},
    {"Screen2_Tuk9918_Brightness", 0, 4, vBrightness, 0x0bdae02368331ba1ull},
    {"Screen2_RGB_Bayer4", 0, 0, vBayer4, 0xc0cb2dd4cb79d7e1ull},
    {"Screen2_Oklab_MSX2Palette", 0, 5, vMSX2Palette, 0xa739fdc90c3ccf24ull},
    {"Screen3_CIEDE2000_Grey", 1, 3, vGreyPalette, 0xd4c9882752e711d1ull},
    {"Screen3_RGB_Exponents", 1, 0, vExponents, 0x72bc38a80d8a87a4ull},
    {"Screen5_RGB_Interlaced", 2, 0, vInterlaced, 0xb162426346b2f22eull},
    {"Screen5_LAB_Bayer4", 2, 2, vBayer4, 0x68307e2226db161cull},
    {"Screen5_Oklab_Exponents", 2, 5, vExponents, 0xc9f015f227075523ull},
    {"Screen5_CIEDE2000_MSX2Palette", 2, 3, vMSX2Palette, 0x2dfa9675f7f7e372ull},
    {"Screen5_Tuk9918_Brightness", 2, 4, vBrightness, 0x1955acf19d4587e1ull},
    {"Screen5_XYZ_NoDithering", 2, 1, vNoDithering, 0x5077b86a365e5324ull},
    {"Screen6_CIEDE2000_StrongExponents", 3, 3, vStrongExponents, 0xcffe7f1d32d089feull},
    {"Screen7_Oklab_Interlaced", 4, 5, vInterlaced, 0x4ec943afb5f8fef3ull},
    {"Screen7_RGB_CropShifted", 4, 0, vCropShifted, 0x3137731bc18e3c63ull},
    {"Screen8_RGB_Interlaced", 5, 0, vInterlaced, 0xe560919c154fa009ull},
    {"Screen8_LAB_NoDithering", 5, 2, vNoDithering, 0x334bcfcb114693e0ull},
    {"Screen8_CIEDE2000_WeakDiffusion", 5, 3, vWeakDiffusion, 0x59dd6774be8423a1ull},
    {"Screen8_Oklab_Bayer4", 5, 5, vBayer4, 0x94953cce58a64aadull},
    {"Screen8_XYZ_CropShifted", 5, 1, vCropShifted, 0xd7273d8d1476c632ull},
    {"Screen10_RGB_Palette", 6, 0, vPalette10, 0x7ac0804b68db378dull},
    {"Screen10_CIEDE2000_Palette", 6, 3, vPalette10, 0xa34d0bad1809806aull},
    {"Screen10_Tuk9918_PaletteBrightness", 6, 4, vPalette10Brightness, 0x8159a8c708c16962ull},
    {"Screen10_LAB_PaletteGradient", 6, 2, vPalette10Gradient, 0xded701a22be66fcaull},
    {"Screen10_Oklab_Exponents", 6, 5, vExponents, 0x1c4a74a8982f19a7ull},
    {"Screen10_XYZ_Standard", 6, 1, vStandard, 0xc745dfafe71252ceull},
    {"Screen10_RGB_Interlaced", 6, 0, vInterlaced, 0xca617b7fbaa37b38ull},
    {"Screen12_RGB_Interlaced", 7, 0, vInterlaced, 0xafb33aaf290297b2ull},
    {"Screen12_RGB_Standard", 7, 0, vStandard, 0xa1b9af1d815578deull},
    {"Screen12_RGB_LeastSquares", 7, 0, vLeastSquares, 0x45e1a856c536f1d0ull},
    {"Screen12_RGB_Gradient", 7, 0, vGradient, 0x5aad5315af229b0aull},
    {"Screen12_LAB_Gradient", 7, 2, vGradient, 0x4ed365391cff66d8ull},
    {"Screen12_CIEDE2000_Exponents", 7, 3, vExponents, 0x06c10208f3bbc755ull},
    {"Screen12_XYZ_StrongExponents", 7, 1, vStrongExponents, 0xddca201f0b3609bfull},
    {"Screen12_Oklab_NoDithering", 7, 5, vNoDithering, 0x786a4d304bed344cull},
    {"Screen12_Tuk9918_Brightness", 7, 4, vBrightness, 0x5f33a65cc22a5479ull},
    {"Screen12_RGB_Bayer4", 7, 0, vBayer4, 0xc81e83132c0e7ce4ull},
    {"Screen12_CIEDE2000_WeakDiffusion", 7, 3, vWeakDiffusion, 0x2292f1b433115f28ull},
};

// Empty fixture; it only gives TEST_P its parameter type.
class Golden : public ::testing::TestWithParam<GoldenCase>
{
};

// Runs one case end to end and returns the hash of everything it produced: both files, the preview
// pixels, the palette and the three error figures, always in that order.
uint64_t uConvertAndHash(const GoldenCase &rCase)
{
    // Called before every conversion, so no case relies on an earlier case having run it.
    vInitYJKTable();
    ConversionSettings oSettings;
    oSettings.m_iConversionType = 3; // SC
    oSettings.m_iScreenMode = rCase.m_iScreenMode;
    oSettings.m_iDeltaMethod = rCase.m_iDeltaMethod;
    // Applied last, so an adjustment can also override the mode or measure set just above.
    rCase.m_pfnAdjust(oSettings);
    FILE *pFile = std::tmpfile();
    // A second temporary file is opened only when the settings report interlacing. Otherwise
    // nullptr is passed, and vHashStream skips it.
    FILE *pSecond = oSettings.bIsInterlaced() ? std::tmpfile() : nullptr;
    EXPECT_NE(pFile, nullptr);
    Image *pPreview = nullptr;
    Palette oPaletteOut;
    bool bWritten = false;
    // The converter hands back the preview through pPreview; this function deletes it after
    // hashing.
    const ConversionStats oStats =
        oWriteImageToSCFile(pPhoto(), &oSettings, pFile, pSecond, &pPreview, &oPaletteOut, &bWritten);
    EXPECT_TRUE(bWritten);
    Hash oHash;
    vHashStream(oHash, pFile);
    vHashStream(oHash, pSecond);
    vHashPicture(oHash, pPreview);
    // The whole colour array is hashed, entries past m_iColorCount included, so unused slots are
    // pinned as well.
    oHash.vAdd(oPaletteOut.m_aColors, sizeof oPaletteOut.m_aColors);
    oHash.vAdd(&oPaletteOut.m_iColorCount, sizeof oPaletteOut.m_iColorCount);
    oHash.vAdd(oStats.m_dErrorR);
    oHash.vAdd(oStats.m_dErrorG);
    oHash.vAdd(oStats.m_dErrorB);
    delete pPreview;
    // Closing a std::tmpfile stream also removes the file.
    std::fclose(pFile);
    if (pSecond)
        std::fclose(pSecond);
    return oHash.m_uValue;
}

TEST_P(Golden, ConversionIsUnchanged)
{
    const GoldenCase &rCase = GetParam();
    const uint64_t uHash = uConvertAndHash(rCase);
    // Prints instead of comparing whenever ZUV_GOLDEN_PRINT is set to any value, even an empty
    // one, so in that mode the test always passes. Each printed line has the layout of a g_aCases
    // row.
    if (std::getenv("ZUV_GOLDEN_PRINT"))
        std::printf("GOLDEN {\"%s\", %d, %d, %s, 0x%016llxull},\n", rCase.m_pcName, rCase.m_iScreenMode,
                    rCase.m_iDeltaMethod, "ADJUST", static_cast<unsigned long long>(uHash));
    else
        EXPECT_EQ(uHash, rCase.m_uExpected) << rCase.m_pcName;
}

// Each row of g_aCases becomes one test named by m_pcName, so names must be unique and valid as
// test names. Two rows may share a hash, as Screen8_RGB and Screen8_Tuk9918 do, which pins those
// two conversions to identical output.
INSTANTIATE_TEST_SUITE_P(Conversions, Golden, ::testing::ValuesIn(g_aCases),
                         [](const ::testing::TestParamInfo<GoldenCase> &rInfo) {
                             return std::string(rInfo.param.m_pcName);
                         });

// Brute force is too slow for whole screens in a test; a few groups of the photo through the
// Screen 12 and Screen 10 encoders pin its choices for every colour measure.
struct BruteCase
{
    const char *m_pcName;
    // Chooses oConvertToScreen10 rather than oConvertToScreen12.
    bool m_bScreen10;
    int m_iDeltaMethod;
    uint64_t m_uExpected;
};

// Hashes of the encoded bytes, preview and error figures of the 8 x 3 source, one row for each
// encoder and colour measure.
const BruteCase g_aBruteCases[] = {
    {"Screen12_RGB", false, 0, 0x2585061c9a06afa9ull},
    {"Screen12_XYZ", false, 1, 0x017df82eca9a51fbull},
    {"Screen12_LAB", false, 2, 0x9688c1756b82519cull},
    {"Screen12_CIEDE2000", false, 3, 0x617eb10cef1391f0ull},
    {"Screen12_Tuk9918", false, 4, 0x982ed47f2210ce2bull},
    {"Screen12_Oklab", false, 5, 0x87328a4bf49352bdull},
    {"Screen10_RGB", true, 0, 0x1beb2019939b1633ull},
    {"Screen10_XYZ", true, 1, 0xde32569f8d4c91b3ull},
    {"Screen10_LAB", true, 2, 0xb7ab6c8e09efe4baull},
    {"Screen10_CIEDE2000", true, 3, 0x0b38e6caf0ee0838ull},
    {"Screen10_Tuk9918", true, 4, 0x9490464e61869bfcull},
    {"Screen10_Oklab", true, 5, 0xc133cd5b23bd89baull},
};

// Empty fixture carrying BruteCase for TEST_P.
class GoldenBrute : public ::testing::TestWithParam<BruteCase>
{
};

// Encodes the small source directly with one encoder, with no SC file writer involved, and hashes
// the bytes, the preview and the three error figures.
TEST_P(GoldenBrute, EncodingIsUnchanged)
{
    vInitYJKTable();
    const BruteCase &rCase = GetParam();
    // 8 x 3 pixels from the disc's edge, the stripes and the saturated corner.
    Image oSource(8, 3, 3, 0, 1.0);
    // Each source row copies eight photo pixels along one photo row from its origin. Row 0 runs
    // over x 196..203 at y 100: at x 201, dx = -59 gives 3481 + 100 < 3600, so x 201..203 lie in
    // the disc and 196..200 outside. Row 1, x 60..67 at y 200, changes stripe at 63 and 66. Row 2
    // has x / 10 = 33 and y / 20 = 1 throughout, so it is noisy pure red.
    const int aiOrigin[3][2] = {{196, 100}, {60, 200}, {332, 20}};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 8; x++)
        {
            unsigned char aucPixel[4];
            // Unpacks the packed pixel into the four bytes vSetPixel takes.
            vUnpackColor(pPhoto()->uiGetPixel(aiOrigin[y][0] + x, aiOrigin[y][1]), aucPixel);
            oSource.vSetPixel(x, y, aucPixel);
        }
    // Only the Screen 10 call reads the palette.
    Palette oPalette(g_aMSX2Palette);
    ByteBuffer oBytes;
    Image oPreview(8, 3, 3, 0, 1.0);
    // Both encoders write their bytes into oBytes and their preview into oPreview, which has the
    // source's size. Only the delta method varies between cases.
    const ConversionStats oStats =
        rCase.m_bScreen10
            ? oConvertToScreen10(&oSource, &oPalette, &oBytes, nullptr, 0, 0.8, 1.0, 1.0, 4, &oPreview,
                                 rCase.m_iDeltaMethod)
            : oConvertToScreen12(&oSource, &oBytes, nullptr, 0, 4, 0.8, 1.0, 1.0, &oPreview, rCase.m_iDeltaMethod);
    Hash oHash;
    // Only the first m_iLength bytes are hashed, and the buffer is then released with std::free.
    oHash.vAdd(oBytes.m_pData, static_cast<size_t>(oBytes.m_iLength));
    std::free(oBytes.m_pData);
    vHashPicture(oHash, &oPreview);
    oHash.vAdd(oStats.m_dErrorR);
    oHash.vAdd(oStats.m_dErrorG);
    oHash.vAdd(oStats.m_dErrorB);
    // The same print-instead-of-compare switch as the conversion test.
    if (std::getenv("ZUV_GOLDEN_PRINT"))
        std::printf("GOLDEN {\"%s\", %s, %d, 0x%016llxull},\n", rCase.m_pcName,
                    rCase.m_bScreen10 ? "true" : "false", rCase.m_iDeltaMethod,
                    static_cast<unsigned long long>(oHash.m_uValue));
    else
        EXPECT_EQ(oHash.m_uValue, rCase.m_uExpected) << rCase.m_pcName;
}

INSTANTIATE_TEST_SUITE_P(BruteForce, GoldenBrute, ::testing::ValuesIn(g_aBruteCases),
                         [](const ::testing::TestParamInfo<BruteCase> &rInfo) {
                             return std::string(rInfo.param.m_pcName);
                         });

} // namespace
