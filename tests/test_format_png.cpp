/*
 * Checks the PNG and JPEG readers and the PNG writer against files made by libpng and libjpeg
 * themselves. A PNGFixture describes a picture; aPackRow and a setjmp-guarded libpng call write
 * it, and aExpectedTexel derives from the same description the bytes each pixel must read as.
 * Written PNGs are read back with plain libpng into PNGReadBack. Broken or oversized files are
 * made by truncating, patching headers or inserting chunks, and reads that could allocate huge
 * buffers run in a forked child whose peak memory is measured. The readers' images keep the file's
 * top row last in m_pPixels, and the offset arithmetic throughout relies on that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zuv/format_png.h"
#include "zuv/image.h"
#include "zuv/settings.h"

namespace
{

// The process id in the name keeps two copies of the binary running at once from overwriting each
// other's files in the shared temporary directory.
std::string oTempPath(const std::string &oName)
{
    return testing::TempDir() + "zuv_format_png_" + std::to_string(getpid()) + "_" + oName;
}

// ---------------------------------------------------------------- PNG fixtures, written by libpng

struct PNGFixture
{
    // The default 5 x 3 has an odd width, so sub-byte depths leave spare bits at each row's end:
    // at 2 bits a grey row holds 10 bits in 2 bytes.
    int m_iWidth = 5;
    int m_iHeight = 3;
    int m_iColorType = PNG_COLOR_TYPE_RGB;
    int m_iBitDepth = 8;
    bool m_bInterlaced = false;
    // PLTE entries, written only when the list is non-empty; palette samples in m_aSamples index
    // into it.
    std::vector<png_color> m_aPalette;
    std::vector<png_byte> m_aPaletteAlpha;   // palette tRNS
    bool m_bTransparentColor = false;        // grey / RGB tRNS
    // Compared with the raw samples at the fixture's bit depth, not with values scaled to 8 bits.
    png_color_16 m_oTransparentColor = {};
    // A pHYs chunk is written only when this is set; the densities may be zero.
    bool m_bPhys = false;
    png_uint_32 m_uPhysX = 0, m_uPhysY = 0;
    int m_iPhysUnit = PNG_RESOLUTION_METER;
    // Samples, top row first, channels interleaved, each within the bit depth.
    std::vector<unsigned> m_aSamples;
};

// Each value not listed, RGB_ALPHA among them, counts as four samples per pixel.
int iChannels(int iColorType)
{
    switch (iColorType)
    {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

// Packs one row of samples into PNG bytes: several samples per byte MSB first, or 16 bits big-endian.
std::vector<png_byte> aPackRow(const PNGFixture &f, int y)
{
    // Row length in bytes rounds the bit count up: 5 grey samples at 1 bit give (5 + 7) / 8 = 1
    // byte, at 16 bits 10 bytes.
    const int iSamples = f.m_iWidth * iChannels(f.m_iColorType);
    std::vector<png_byte> aRow((static_cast<size_t>(iSamples) * f.m_iBitDepth + 7) / 8, 0);
    for (int i = 0; i < iSamples; ++i)
    {
        const unsigned v = f.m_aSamples[static_cast<size_t>(y) * iSamples + i];
        if (f.m_iBitDepth == 16)
        {
            // 16-bit samples are stored high byte first, as PNG requires.
            aRow[2 * i] = static_cast<png_byte>(v >> 8);
            aRow[2 * i + 1] = static_cast<png_byte>(v);
        }
        else
        {
            // Sub-byte samples fill each byte from the top bit down: at depth 2, sample 5 starts
            // at bit 10, so it goes to byte 1 shifted left by 8 - 2 - 2 = 4. The row starts
            // zeroed, so OR-ing is enough.
            const int iBit = i * f.m_iBitDepth;
            aRow[iBit / 8] |= static_cast<png_byte>(v << (8 - f.m_iBitDepth - iBit % 8));
        }
    }
    return aRow;
}

// Holds no objects with destructors, so a libpng error that long-jumps back to the setjmp skips no
// cleanup; the caller still owns and frees the structs and the file.
bool bWritePNGFixtureGuarded(png_structp pPNG, png_infop pInfo, FILE *pFile, const PNGFixture &f, png_bytep *ppRows)
{
    // libpng jumps here on any error while writing; the fixture is then reported as not written.
    if (setjmp(png_jmpbuf(pPNG)))
        return false;
    png_init_io(pPNG, pFile);
    png_set_IHDR(pPNG, pInfo, f.m_iWidth, f.m_iHeight, f.m_iBitDepth, f.m_iColorType,
                 f.m_bInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette fixtures need PLTE before tRNS, and png_write_info emits them in the order PNG
    // requires.
    if (!f.m_aPalette.empty())
        png_set_PLTE(pPNG, pInfo, f.m_aPalette.data(), static_cast<int>(f.m_aPalette.size()));
    // Palette tRNS: one alpha per leading palette entry; entries past the list stay opaque.
    if (!f.m_aPaletteAlpha.empty())
        png_set_tRNS(pPNG, pInfo, f.m_aPaletteAlpha.data(), static_cast<int>(f.m_aPaletteAlpha.size()), nullptr);
    // Grey or RGB tRNS: a single sample value (gray, or red/green/blue) that marks pixels fully
    // transparent.
    if (f.m_bTransparentColor)
        png_set_tRNS(pPNG, pInfo, nullptr, 0, &f.m_oTransparentColor);
    if (f.m_bPhys)
        png_set_pHYs(pPNG, pInfo, f.m_uPhysX, f.m_uPhysY, f.m_iPhysUnit);
    // Header and ancillary chunks first, then every row (interlacing handled by libpng), then
    // IEND.
    png_write_info(pPNG, pInfo);
    png_write_image(pPNG, ppRows);
    png_write_end(pPNG, nullptr);
    return true;
}

// Writes a fixture with libpng's defaults; tests call this before reading the file through the
// reader under test.
void vWritePNGFixture(const PNGFixture &f, const std::string &oPath)
{
    std::vector<std::vector<png_byte>> aRows;
    std::vector<png_bytep> apRows;
    for (int y = 0; y < f.m_iHeight; ++y)
        aRows.push_back(aPackRow(f, y));
    // The pointer list is filled only once every row exists, and aRows outlives the write that
    // reads through it.
    for (auto &aRow : aRows)
        apRows.push_back(aRow.data());
    FILE *pFile = std::fopen(oPath.c_str(), "wb");
    // ASSERT in a void helper returns from the helper only; the calling test goes on and fails on
    // the missing file.
    ASSERT_NE(nullptr, pFile);
    png_structp pPNG = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pInfo = png_create_info_struct(pPNG);
    // EXPECT rather than ASSERT, so the libpng structs are destroyed and the file closed even when
    // the write failed.
    EXPECT_TRUE(bWritePNGFixtureGuarded(pPNG, pInfo, pFile, f, apRows.data()));
    png_destroy_write_struct(&pPNG, &pInfo);
    std::fclose(pFile);
}

// Rewrites the size in a PNG's header (and the header's CRC), leaving the rest as it was.
void vPatchPNGSize(const std::string &oPath, png_uint_32 uWidth, png_uint_32 uHeight)
{
    FILE *pFile = std::fopen(oPath.c_str(), "r+b");
    ASSERT_NE(nullptr, pFile);
    // 33 bytes: 8 of signature, 4 of chunk length, 4 of type at offset 12, 13 of IHDR data (width
    // at 16, height at 20), then the 4-byte CRC at 29.
    unsigned char aHeader[33];
    ASSERT_EQ(sizeof(aHeader), std::fread(aHeader, 1, sizeof(aHeader), pFile));
    ASSERT_EQ(0, std::memcmp(aHeader + 12, "IHDR", 4));
    png_save_uint_32(aHeader + 16, uWidth);
    png_save_uint_32(aHeader + 20, uHeight);
    // The CRC covers the chunk type and data, 4 + 13 = 17 bytes from offset 12, so it must be
    // recomputed or libpng rejects the header before judging the size.
    png_save_uint_32(aHeader + 29, static_cast<png_uint_32>(crc32(crc32(0, nullptr, 0), aHeader + 12, 17)));
    // Rewind after the read so the patched header overwrites the first 33 bytes in place; the rest
    // of the file keeps its old, now mismatched, image data.
    std::fseek(pFile, 0, SEEK_SET);
    std::fwrite(aHeader, 1, sizeof(aHeader), pFile);
    std::fclose(pFile);
}

// A fixture whose samples differ from pixel to pixel and channel to channel.
PNGFixture oFixture(int iColorType, int iBitDepth)
{
    PNGFixture f;
    f.m_iColorType = iColorType;
    f.m_iBitDepth = iBitDepth;
    // Largest sample at this depth: 1 for 1 bit, 15 for 4 bits, 65535 for 16 bits.
    const unsigned uMax = (1u << iBitDepth) - 1;
    const int iChannelCount = iChannels(iColorType);
    // A palette of uMax + 1 entries gives every possible index a colour; the byte casts wrap
    // values past 255, which only varies the colours further.
    if (iColorType == PNG_COLOR_TYPE_PALETTE)
        for (unsigned i = 0; i <= uMax; ++i)
            f.m_aPalette.push_back(png_color{static_cast<png_byte>(i * 10 + 5), static_cast<png_byte>(250 - i * 3),
                                             static_cast<png_byte>(i * 37)});
    // Multiplying by the large constant in unsigned arithmetic (wrapping modulo 2^32) and masking
    // to the depth makes neighbouring pixels and channels differ, so swapped or misplaced samples
    // show up.
    for (int y = 0; y < f.m_iHeight; ++y)
        for (int x = 0; x < f.m_iWidth; ++x)
            for (int c = 0; c < iChannelCount; ++c)
                f.m_aSamples.push_back((static_cast<unsigned>(x * 7 + y * 13 + c * 5) * 2654435761u >> 7) & uMax);
    return f;
}

// The bytes one pixel of the fixture should read as.
std::vector<unsigned char> aExpectedTexel(const PNGFixture &f, int x, int y)
{
    const int iChannelCount = iChannels(f.m_iColorType);
    // Samples of pixel (x, y), counted with y from the top as in m_aSamples.
    const unsigned *s = &f.m_aSamples[(static_cast<size_t>(y) * f.m_iWidth + x) * iChannelCount];
    // Scales a sample to 8 bits: 16-bit keeps its high byte (0x12FF gives 0x12); smaller depths
    // stretch to 0..255, so at depth 2 the value 2 gives 2 * 255 / 3 = 170.
    auto to8 = [&](unsigned v) -> unsigned char {
        if (f.m_iBitDepth == 16)
            return static_cast<unsigned char>(v >> 8);
        return static_cast<unsigned char>(v * 255 / ((1u << f.m_iBitDepth) - 1));
    };
    std::vector<unsigned char> aTexel;
    if (f.m_iColorType == PNG_COLOR_TYPE_PALETTE)
    {
        // Palette pixels read as the entry's RGB; palette index samples are never scaled.
        const png_color &e = f.m_aPalette[s[0]];
        aTexel = {e.red, e.green, e.blue};
        if (!f.m_aPaletteAlpha.empty())
            aTexel.push_back(s[0] < f.m_aPaletteAlpha.size() ? f.m_aPaletteAlpha[s[0]] : 255);
        return aTexel;
    }
    for (int c = 0; c < iChannelCount; ++c)
        aTexel.push_back(to8(s[c]));
    // A transparent colour adds an alpha byte: 0 only when the raw samples equal the tRNS value
    // exactly, 255 otherwise.
    if (f.m_bTransparentColor)
    {
        const png_color_16 &t = f.m_oTransparentColor;
        const bool bTransparent = f.m_iColorType == PNG_COLOR_TYPE_GRAY
                                      ? s[0] == t.gray
                                      : s[0] == t.red && s[1] == t.green && s[2] == t.blue;
        aTexel.push_back(bTransparent ? 0 : 255);
    }
    return aTexel;
}

Image *poReadPNG(const std::string &oPath)
{
    FILE *pFile = std::fopen(oPath.c_str(), "rb");
    // Reports a file that cannot be opened but returns nullptr instead of passing a null stream to
    // the reader.
    EXPECT_NE(nullptr, pFile);
    if (pFile == nullptr)
        return nullptr;
    Image *pImage = poReadImageFromPNGFile(pFile);
    std::fclose(pFile);
    return pImage;
}

void vExpectFixturePixels(const PNGFixture &f, const Image *pImage, const std::string &oLabel)
{
    ASSERT_NE(nullptr, pImage) << oLabel;
    ASSERT_EQ(f.m_iWidth, pImage->m_iWidth) << oLabel;
    ASSERT_EQ(f.m_iHeight, pImage->m_iHeight) << oLabel;
    // The texel size is judged from the first pixel; aExpectedTexel gives every pixel of one
    // fixture the same length.
    const std::vector<unsigned char> aFirst = aExpectedTexel(f, 0, 0);
    ASSERT_EQ(static_cast<int>(aFirst.size()), pImage->m_iTexelSize) << oLabel;
    for (int y = 0; y < f.m_iHeight; ++y)
        for (int x = 0; x < f.m_iWidth; ++x)
        {
            const std::vector<unsigned char> aTexel = aExpectedTexel(f, x, y);
            // The fixture counts rows from the top but the image stores the top row last: with
            // height 3, fixture row 0 is stored row 2.
            const size_t uOffset = aTexel.size() * (x + static_cast<size_t>(f.m_iHeight - 1 - y) * f.m_iWidth);
            EXPECT_EQ(0, std::memcmp(aTexel.data(), pImage->m_pPixels + uOffset, aTexel.size()))
                << oLabel << " at " << x << "," << y;
        }
}

// ---------------------------------------------------------------- reading PNG back for the writer tests

struct PNGReadBack
{
    bool m_bValid = false;
    png_uint_32 m_uWidth = 0, m_uHeight = 0;
    int m_iColorType = -1, m_iBitDepth = 0;
    // Starts true, so a read that fails before png_read_info leaves it true and a check for a
    // missing pHYs fails too.
    bool m_bHasPhys = true;
    std::vector<std::vector<png_byte>> m_aRows;   // top row first
    // Row pointers for png_read_image, filled only after m_aRows has its final size.
    std::vector<png_bytep> m_apRows;

    // Assumes one byte per sample, which holds for the 8-bit files the writer tests check.
    const png_byte *pPixel(int x, int y) const
    {
        return &m_aRows[y][static_cast<size_t>(x) * iChannels(m_iColorType)];
    }
};

// Reads with libpng's own defaults; everything that must survive a long jump lives in o.
bool bReadBackGuarded(png_structp pPNG, png_infop pInfo, FILE *pFile, PNGReadBack *o)
{
    if (setjmp(png_jmpbuf(pPNG)))
        return false;
    png_init_io(pPNG, pFile);
    png_read_info(pPNG, pInfo);
    o->m_uWidth = png_get_image_width(pPNG, pInfo);
    o->m_uHeight = png_get_image_height(pPNG, pInfo);
    o->m_iColorType = png_get_color_type(pPNG, pInfo);
    o->m_iBitDepth = png_get_bit_depth(pPNG, pInfo);
    o->m_bHasPhys = png_get_valid(pPNG, pInfo, PNG_INFO_pHYs) != 0;
    // Rows are sized by png_get_rowbytes with no transforms set, so they hold samples exactly as
    // stored in the file.
    o->m_aRows.assign(o->m_uHeight, std::vector<png_byte>(png_get_rowbytes(pPNG, pInfo)));
    for (auto &aRow : o->m_aRows)
        o->m_apRows.push_back(aRow.data());
    png_read_image(pPNG, o->m_apRows.data());
    png_read_end(pPNG, nullptr);
    return true;
}

PNGReadBack oReadBack(const std::string &oPath)
{
    PNGReadBack o;
    FILE *pFile = std::fopen(oPath.c_str(), "rb");
    if (pFile == nullptr)
        return o;
    png_structp pPNG = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pInfo = png_create_info_struct(pPNG);
    // The structs and file are released here whether or not the guarded read finished; m_bValid
    // tells which.
    o.m_bValid = bReadBackGuarded(pPNG, pInfo, pFile, &o);
    png_destroy_read_struct(&pPNG, &pInfo, nullptr);
    std::fclose(pFile);
    return o;
}

// Gathers the channels into the four-byte RGBA array that Image::vSetPixel takes; alpha defaults
// to opaque.
void vSetPixel(Image &oImage, int x, int y, unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255)
{
    const unsigned char aRGBA[4] = {r, g, b, a};
    oImage.vSetPixel(x, y, aRGBA);
}

// Exact comparison: the writer tests expect every error field to be exactly zero.
bool bZeroStats(const ConversionStats &o)
{
    return o.m_dErrorR == 0.0 && o.m_dErrorG == 0.0 && o.m_dErrorB == 0.0;
}

// Writes through oWriteImageToPNGFile to a file; returns the success flag.
bool bWriteTo(const std::string &oPath, const Image &oSource, const ConversionSettings &oSettings)
{
    FILE *pFile = std::fopen(oPath.c_str(), "wb");
    EXPECT_NE(nullptr, pFile);
    bool bWritten = false;
    // No preview pointer is passed, so only the file output is exercised; bWritten starts false
    // and is read back as the result.
    const ConversionStats oStats = oWriteImageToPNGFile(&oSource, &oSettings, pFile, nullptr, &bWritten);
    EXPECT_TRUE(bZeroStats(oStats));
    std::fclose(pFile);
    return bWritten;
}

// ---------------------------------------------------------------- JPEG fixtures, written by libjpeg

// By default every component at full resolution, quality 100, baseline with the standard tables.
struct JPEGOptions
{
    // Progressive files go through jpeg_simple_progression, which builds a multi-scan script.
    bool m_bProgressive = false;
    bool m_bSubsampled = false;   // the library's default 2 x 2 luminance sampling
    bool m_bOptimized = false;    // Huffman tables made for the picture
    int m_iQuality = 100;
};

// Writes a JPEG from top-down interleaved samples, eInput describing the samples and eStored the
// colour space coded in the file. Errors go through libjpeg's standard handler.
std::string oWriteJPEGFixture(const std::string &oName, int iWidth, int iHeight, J_COLOR_SPACE eInput,
                              int iComponents, J_COLOR_SPACE eStored, const std::vector<unsigned char> &aTopDown,
                              const JPEGOptions &rOptions = JPEGOptions())
{
    const std::string oPath = oTempPath(oName);
    FILE *pFile = std::fopen(oPath.c_str(), "wb");
    EXPECT_NE(nullptr, pFile);
    jpeg_compress_struct oInfo;
    jpeg_error_mgr oError;
    oInfo.err = jpeg_std_error(&oError);
    jpeg_create_compress(&oInfo);
    jpeg_stdio_dest(&oInfo, pFile);
    oInfo.image_width = iWidth;
    oInfo.image_height = iHeight;
    oInfo.input_components = iComponents;
    oInfo.in_color_space = eInput;
    // jpeg_set_defaults reads in_color_space, so the input description must be set before it; the
    // stored colour space is chosen afterwards.
    jpeg_set_defaults(&oInfo);
    jpeg_set_colorspace(&oInfo, eStored);
    // Without subsampling every component gets sampling factors 1, so chroma stays at full
    // resolution.
    if (!rOptions.m_bSubsampled)
        for (int c = 0; c < oInfo.num_components; ++c)
            oInfo.comp_info[c].h_samp_factor = oInfo.comp_info[c].v_samp_factor = 1;
    // TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(&oInfo, rOptions.m_iQuality, TRUE);
    oInfo.optimize_coding = rOptions.m_bOptimized ? TRUE : FALSE;
    // Must follow the colour space choice, because the scan script is built per component.
    if (rOptions.m_bProgressive)
        jpeg_simple_progression(&oInfo);
    jpeg_start_compress(&oInfo, TRUE);
    while (oInfo.next_scanline < oInfo.image_height)
    {
        // next_scanline advances with each written line, so the loop feeds the top-down buffer one
        // row at a time.
        JSAMPROW pRow = const_cast<JSAMPROW>(&aTopDown[static_cast<size_t>(oInfo.next_scanline) * iWidth * iComponents]);
        jpeg_write_scanlines(&oInfo, &pRow, 1);
    }
    jpeg_finish_compress(&oInfo);
    jpeg_destroy_compress(&oInfo);
    std::fclose(pFile);
    return oPath;
}

Image *poReadJPEG(const std::string &oPath, std::string *pOutput = nullptr)
{
    FILE *pFile = std::fopen(oPath.c_str(), "rb");
    EXPECT_NE(nullptr, pFile);
    if (pFile == nullptr)
        return nullptr;
    // The JPEG reader's messages go to standard output; capturing them lets tests require a
    // specific message or none.
    testing::internal::CaptureStdout();
    Image *pImage = poReadImageFromJPEGFile(pFile);
    const std::string oOutput = testing::internal::GetCapturedStdout();
    if (pOutput)
        *pOutput = oOutput;
    std::fclose(pFile);
    return pImage;
}

// Quadrants of a 16 x 16 picture: top-left red, top-right green, bottom-left blue, bottom-right white.
const unsigned char g_aQuadrants[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// 16 x 16 RGB picture, top row first; the quadrant index is (y / 8) * 2 + x / 8, so (12, 3) falls
// in quadrant 1, green.
std::vector<unsigned char> aQuadrantPicture()
{
    std::vector<unsigned char> a;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                a.push_back(g_aQuadrants[(y / 8) * 2 + x / 8][c]);
    return a;
}

void vTruncate(const std::string &oFrom, const std::string &oTo, long lBytes)
{
    FILE *pIn = std::fopen(oFrom.c_str(), "rb");
    ASSERT_NE(nullptr, pIn);
    // One spare byte keeps the buffer non-empty when lBytes is 0, so data() can be passed to fread
    // and fwrite.
    std::vector<unsigned char> a(static_cast<size_t>(lBytes) + 1);   // never empty: data() is not null
    const size_t uRead = std::fread(a.data(), 1, static_cast<size_t>(lBytes), pIn);
    std::fclose(pIn);
    FILE *pOut = std::fopen(oTo.c_str(), "wb");
    ASSERT_NE(nullptr, pOut);
    // Only what was read is written, so asking for more bytes than the source holds copies the
    // whole file.
    std::fwrite(a.data(), 1, uRead, pOut);
    std::fclose(pOut);
}

// Returns -1 when the file cannot be opened.
long lFileSize(const std::string &oPath)
{
    FILE *pFile = std::fopen(oPath.c_str(), "rb");
    if (pFile == nullptr)
        return -1;
    std::fseek(pFile, 0, SEEK_END);
    const long l = std::ftell(pFile);
    std::fclose(pFile);
    return l;
}

// The whole file as bytes; empty when it cannot be read.
std::string oReadWholeFile(const std::string &oPath)
{
    std::string oFile;
    FILE *pFile = std::fopen(oPath.c_str(), "rb");
    if (pFile == nullptr)
        return oFile;
    int c;
    while ((c = std::fgetc(pFile)) != EOF)
        oFile.push_back(static_cast<char>(c));
    std::fclose(pFile);
    return oFile;
}

void vWriteWholeFile(const std::string &oPath, const std::string &oFile)
{
    FILE *pFile = std::fopen(oPath.c_str(), "wb");
    ASSERT_NE(nullptr, pFile);
    std::fwrite(oFile.data(), 1, oFile.size(), pFile);
    std::fclose(pFile);
}

// What a reader did in a child process (standard output silenced), whose peak memory tells what it
// allocated.
struct ChildRead
{
    // The forked child's id, or -1 when fork failed.
    pid_t m_iChild;
    // What wait4 returned; equal to m_iChild when the child was reaped.
    pid_t m_iWaited;
    int m_iStatus;
    // The child's peak resident set size from wait4's rusage, in kilobytes on Linux.
    long m_lPeakKB;
};

template <class Read>
ChildRead oReadInChild(Read fRead)
{
    // Flushes every stdio stream first, so output buffered before the fork is not written a second
    // time by the child.
    std::fflush(nullptr);
    ChildRead o = {fork(), -1, 0, 0};
    if (o.m_iChild == 0)
    {
        // The reader's messages are discarded in the child; only its exit status and memory are
        // used.
        std::freopen("/dev/null", "w", stdout);
        Image *pImage = fRead();
        // Exit status 0 means no picture, 1 a picture. _exit skips atexit handlers and gtest's
        // teardown in the child, and the image is never freed because the process ends.
        _exit(pImage == nullptr ? 0 : 1);
    }
    if (o.m_iChild == -1)
        return o;
    rusage oUsage = {};
    // Blocks until the child ends; wait4 also fills oUsage with that child's resource use.
    o.m_iWaited = wait4(o.m_iChild, &o.m_iStatus, 0, &oUsage);
    o.m_lPeakKB = oUsage.ru_maxrss;
    return o;
}

} // namespace

// ================================================================ PNG reading

TEST(PNGRead, EveryColorTypeAndBitDepth)
{
    // One case per colour type and depth PNG allows, plus transparency and Adam7 variants.
    struct Case
    {
        int m_iColorType, m_iBitDepth;
        int m_iTransparency;   // 0 none; 1 tRNS
        bool m_bInterlaced;
        // Bytes per pixel the reader should give: a tRNS chunk adds an alpha byte, and palettes
        // expand to RGB or RGBA.
        int m_iTexelSize;
    };
    const Case aCases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, 0, false, 1},       {PNG_COLOR_TYPE_GRAY, 2, 0, false, 1},
        {PNG_COLOR_TYPE_GRAY, 4, 0, false, 1},       {PNG_COLOR_TYPE_GRAY, 8, 0, false, 1},
        {PNG_COLOR_TYPE_GRAY, 16, 0, false, 1},      {PNG_COLOR_TYPE_GRAY, 2, 1, false, 2},
        {PNG_COLOR_TYPE_GRAY, 8, 1, false, 2},       {PNG_COLOR_TYPE_GRAY, 16, 1, false, 2},
        {PNG_COLOR_TYPE_RGB, 8, 0, false, 3},        {PNG_COLOR_TYPE_RGB, 16, 0, false, 3},
        {PNG_COLOR_TYPE_RGB, 8, 1, false, 4},        {PNG_COLOR_TYPE_RGB, 16, 1, false, 4},
        {PNG_COLOR_TYPE_PALETTE, 1, 0, false, 3},    {PNG_COLOR_TYPE_PALETTE, 2, 0, false, 3},
        {PNG_COLOR_TYPE_PALETTE, 4, 0, false, 3},    {PNG_COLOR_TYPE_PALETTE, 8, 0, false, 3},
        {PNG_COLOR_TYPE_PALETTE, 2, 1, false, 4},    {PNG_COLOR_TYPE_PALETTE, 8, 1, false, 4},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, false, 2}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 0, false, 2},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, false, 4},  {PNG_COLOR_TYPE_RGB_ALPHA, 16, 0, false, 4},
        {PNG_COLOR_TYPE_RGB, 8, 0, true, 3},         {PNG_COLOR_TYPE_GRAY, 4, 0, true, 1},
        {PNG_COLOR_TYPE_PALETTE, 1, 1, true, 4},
    };
    for (const Case &c : aCases)
    {
        PNGFixture f = oFixture(c.m_iColorType, c.m_iBitDepth);
        f.m_bInterlaced = c.m_bInterlaced;
        // Palette alpha {7, 0}: index 0 gets alpha 7, index 1 alpha 0, every other index stays
        // 255.
        if (c.m_iTransparency && c.m_iColorType == PNG_COLOR_TYPE_PALETTE)
            f.m_aPaletteAlpha = {7, 0};   // entries past the list stay opaque
        else if (c.m_iTransparency)
        {
            // Make the pixel (1, 1) the transparent colour.
            const int n = iChannels(c.m_iColorType);
            // The raw samples of pixel (1, 1); any other pixel with the same samples also becomes
            // transparent, which aExpectedTexel accounts for pixel by pixel.
            const unsigned *s = &f.m_aSamples[(1 * f.m_iWidth + 1) * n];
            f.m_bTransparentColor = true;
            f.m_oTransparentColor.gray = static_cast<png_uint_16>(s[0]);
            f.m_oTransparentColor.red = static_cast<png_uint_16>(s[0]);
            f.m_oTransparentColor.green = static_cast<png_uint_16>(n > 1 ? s[1] : 0);
            f.m_oTransparentColor.blue = static_cast<png_uint_16>(n > 2 ? s[2] : 0);
        }
        const std::string oLabel = "type " + std::to_string(c.m_iColorType) + " depth " +
                                   std::to_string(c.m_iBitDepth) + (c.m_iTransparency ? " tRNS" : "") +
                                   (c.m_bInterlaced ? " interlaced" : "");
        // Every case reuses one path and removes it at the end of the iteration.
        const std::string oPath = oTempPath("fixture.png");
        vWritePNGFixture(f, oPath);
        testing::internal::CaptureStdout();
        Image *pImage = poReadPNG(oPath);
        // A valid file must be read without any message on standard output.
        EXPECT_EQ("", testing::internal::GetCapturedStdout()) << oLabel;
        ASSERT_NE(nullptr, pImage) << oLabel;
        EXPECT_EQ(c.m_iTexelSize, pImage->m_iTexelSize) << oLabel;
        // No pHYs chunk is written in these cases, so the aspect ratio must be exactly 1.
        EXPECT_EQ(1.0, pImage->m_dPixelAspectRatio) << oLabel;
        vExpectFixturePixels(f, pImage, oLabel);
        delete pImage;
        std::remove(oPath.c_str());
    }
}

TEST(PNGRead, OneBitGreyGivesFullLevelsAndSixteenBitKeepsHighBytes)
{
    PNGFixture f = oFixture(PNG_COLOR_TYPE_GRAY, 1);
    // Rows from the top: {0 1 0 1 1}, {1 1 0 0 0}, {0 0 1 1 0}.
    f.m_aSamples = {0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0};
    const std::string oPath = oTempPath("grey1.png");
    vWritePNGFixture(f, oPath);
    Image *pImage = poReadPNG(oPath);
    ASSERT_NE(nullptr, pImage);
    // uiGetPixel takes y from the top and packs alpha in the high byte; a 1-bit 0 reads as opaque
    // black and a 1 as opaque white, so grey levels reach the full 0..255 range.
    EXPECT_EQ(0xFF000000u, pImage->uiGetPixel(0, 0));
    EXPECT_EQ(0xFFFFFFFFu, pImage->uiGetPixel(1, 0));
    EXPECT_EQ(0xFFFFFFFFu, pImage->uiGetPixel(3, 2));
    delete pImage;

    PNGFixture g = oFixture(PNG_COLOR_TYPE_GRAY, 16);
    g.m_iWidth = 2;
    g.m_iHeight = 1;
    // Only the high bytes 0x12 and 0xAB may survive; the low bytes 0xFF and 0x01 would show if
    // they were used instead.
    g.m_aSamples = {0x12FF, 0xAB01};
    vWritePNGFixture(g, oPath);
    pImage = poReadPNG(oPath);
    ASSERT_NE(nullptr, pImage);
    EXPECT_EQ(1, pImage->m_iTexelSize);
    EXPECT_EQ(0x12, pImage->m_pPixels[0]);
    EXPECT_EQ(0xAB, pImage->m_pPixels[1]);
    delete pImage;
    std::remove(oPath.c_str());
}

TEST(PNGRead, TopRowIsStoredLast)
{
    PNGFixture f;
    f.m_iWidth = f.m_iHeight = 2;
    // Top row: red, black; bottom row: black, black.
    f.m_aSamples = {255, 0, 0, 0, 0, 0, /* bottom */ 0, 0, 0, 0, 0, 0};
    const std::string oPath = oTempPath("red.png");
    vWritePNGFixture(f, oPath);
    Image *pImage = poReadPNG(oPath);
    ASSERT_NE(nullptr, pImage);
    // Red sits in the low byte of uiGetPixel's value: opaque red at the top left is 0xFF0000FF.
    EXPECT_EQ(0xFF0000FFu, pImage->uiGetPixel(0, 0));
    // With 2 pixels of 3 bytes per row, offset 6 is the start of stored row 1, which holds the top
    // row.
    EXPECT_EQ(255, pImage->m_pPixels[6]);
    EXPECT_EQ(0, pImage->m_pPixels[0]);
    delete pImage;
    std::remove(oPath.c_str());
}

TEST(PNGRead, PhysicalPixelDimensionsGiveTheAspect)
{
    struct Case
    {
        bool m_bPhys;
        png_uint_32 m_uX, m_uY;
        int m_iUnit;
        double m_dAspect;
    };
    // The aspect is the y density over the x density: 5670 / 2835 gives 2, 2835 / 5670 gives 0.5,
    // whatever the unit.
    const Case aCases[] = {
        {true, 2835, 5670, PNG_RESOLUTION_METER, 2.0},
        {true, 5670, 2835, PNG_RESOLUTION_METER, 0.5},
        {true, 1, 3, PNG_RESOLUTION_UNKNOWN, 3.0},
        {false, 0, 0, 0, 1.0},
        {true, 0, 5670, PNG_RESOLUTION_METER, 1.0},   // a zero density counts as none
        {true, 5670, 0, PNG_RESOLUTION_METER, 1.0},
        {true, 0, 0, PNG_RESOLUTION_UNKNOWN, 1.0},
    };
    for (const Case &c : aCases)
    {
        PNGFixture f = oFixture(PNG_COLOR_TYPE_RGB, 8);
        f.m_bPhys = c.m_bPhys;
        f.m_uPhysX = c.m_uX;
        f.m_uPhysY = c.m_uY;
        f.m_iPhysUnit = c.m_iUnit;
        const std::string oPath = oTempPath("phys.png");
        vWritePNGFixture(f, oPath);
        testing::internal::CaptureStdout();
        Image *pImage = poReadPNG(oPath);
        // Any message the reader prints for odd densities is captured and dropped; only the aspect
        // is checked.
        testing::internal::GetCapturedStdout();
        ASSERT_NE(nullptr, pImage) << c.m_uX << "x" << c.m_uY;
        EXPECT_EQ(c.m_dAspect, pImage->m_dPixelAspectRatio) << c.m_uX << "x" << c.m_uY;
        delete pImage;
        std::remove(oPath.c_str());
    }
}

TEST(PNGRead, TruncatedFileIsAnError)
{
    PNGFixture f = oFixture(PNG_COLOR_TYPE_RGB, 8);
    f.m_iWidth = f.m_iHeight = 40;
    f.m_aSamples.clear();
    // Samples taken from the top byte of a scrambled counter, so the image data is sizeable and
    // half the file lies inside it.
    for (int i = 0; i < 40 * 40 * 3; ++i)
        f.m_aSamples.push_back((static_cast<unsigned>(i) * 2654435761u) >> 24);
    const std::string oPath = oTempPath("whole.png");
    const std::string oCut = oTempPath("cut.png");
    vWritePNGFixture(f, oPath);
    const long lSize = lFileSize(oPath);
    // An IEND chunk takes 12 bytes, so lSize - 13 also cuts the last byte of the chunk before it.
    // 30 bytes stop inside IHDR, which ends at byte 33.
    const long aLengths[] = {lSize / 2, lSize - 13, 30, 8, 0};   // in the data, before IEND, in IHDR, signature, empty
    for (long lLength : aLengths)
    {
        vTruncate(oPath, oCut, lLength);
        testing::internal::CaptureStdout();
        Image *pImage = poReadPNG(oCut);
        const std::string oOutput = testing::internal::GetCapturedStdout();
        EXPECT_EQ(nullptr, pImage) << lLength;
        delete pImage;
        // The libpng message must come first on standard output, and the reader's own summary
        // last.
        EXPECT_EQ(0u, oOutput.find("Pnglib error: ")) << oOutput;
        // The missing bytes are noticed as such, not parsed as whatever the buffer held.
        EXPECT_NE(std::string::npos, oOutput.find("end of file")) << oOutput;
        const std::string oTail = " (PNG)\nPNG read error";
        ASSERT_GE(oOutput.size(), oTail.size());
        EXPECT_EQ(oTail, oOutput.substr(oOutput.size() - oTail.size())) << oOutput;
    }
    std::remove(oPath.c_str());
    std::remove(oCut.c_str());
}

TEST(PNGRead, NotAPNGAndOversizedHeadersAreRefused)
{
    const std::string oPath = oTempPath("bad.png");
    FILE *pFile = std::fopen(oPath.c_str(), "wb");
    ASSERT_NE(nullptr, pFile);
    // Readable bytes without the PNG signature: the reader must refuse them with its read error.
    std::fputs("GIF89a not a PNG at all, just some bytes", pFile);
    std::fclose(pFile);
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, poReadPNG(oPath));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("PNG read error"));

    // Headers claiming huge sizes over a tiny picture: the sizes alone must be turned down, before any
    // pixel buffer exists and before the data runs out.
    struct Case
    {
        int m_iWidth, m_iHeight, m_iColorType;
    };
    // 32768 x 32768 RGBA would need 4 GiB of pixels, from a file of a few hundred bytes.
    const Case aCases[] = {{40000, 1, PNG_COLOR_TYPE_GRAY}, {1, 40000, PNG_COLOR_TYPE_GRAY},
                           {32768, 32768, PNG_COLOR_TYPE_RGB_ALPHA}};
    for (const Case &c : aCases)
    {
        PNGFixture f = oFixture(c.m_iColorType, 8);
        vWritePNGFixture(f, oPath);
        // The fixture's data still describes a 5 x 3 picture, so only the header size is wrong.
        vPatchPNGSize(oPath, static_cast<png_uint_32>(c.m_iWidth), static_cast<png_uint_32>(c.m_iHeight));
        testing::internal::CaptureStdout();
        Image *pImage = poReadPNG(oPath);
        const std::string oOutput = testing::internal::GetCapturedStdout();
        EXPECT_EQ(nullptr, pImage) << c.m_iWidth << "x" << c.m_iHeight;
        delete pImage;
        EXPECT_NE(std::string::npos, oOutput.find("Pnglib error: ")) << oOutput;
        // No "end of file" message: the size alone must be rejected, before any attempt to read
        // rows runs out of data.
        EXPECT_EQ(std::string::npos, oOutput.find("end of file")) << c.m_iWidth << "x" << c.m_iHeight << " " << oOutput;
    }
    std::remove(oPath.c_str());
}

// Puts a chunk with the given declared length and data right after the header (whose 33 bytes stay first).
void vInsertChunkAfterHeader(const std::string &oPath, const char *pcType, png_uint_32 uDeclaredLength,
                             const std::string &oData)
{
    // The insert position 33 relies on IHDR being the first chunk right after the signature, as
    // libpng writes it.
    std::string oFile = oReadWholeFile(oPath);
    ASSERT_FALSE(oFile.empty());
    unsigned char aucLength[4], aucCRC[4];
    // The declared length is written as given and may exceed oData, which is how a chunk can claim
    // more bytes than the file holds.
    png_save_uint_32(aucLength, uDeclaredLength);
    std::string oChunk = std::string(pcType, 4) + oData;
    // The CRC covers type and data, computed over what is actually inserted.
    png_save_uint_32(aucCRC, static_cast<png_uint_32>(
                                 crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(oChunk.data()),
                                       static_cast<uInt>(oChunk.size()))));
    oChunk = std::string(reinterpret_cast<char *>(aucLength), 4) + oChunk + std::string(reinterpret_cast<char *>(aucCRC), 4);
    // A second call inserts its chunk before the first, both still after IHDR.
    oFile.insert(33, oChunk);
    vWriteWholeFile(oPath, oFile);
}

TEST(PNGRead, ChunksClaimingHugeLengthsAllocateNothing)
{
    // A few hundred bytes whose text chunk claims 1.6 GB: libpng would allocate and clear that much
    // before noticing that the file ends. Read in a child process, whose peak memory tells.
    const std::string oPath = oTempPath("huge-text.png");
    vWritePNGFixture(oFixture(PNG_COLOR_TYPE_RGB, 8), oPath);
    // 0x60000000 is 1610612736 bytes declared, while only the 7 bytes of "Comment" follow.
    vInsertChunkAfterHeader(oPath, "tEXt", 0x60000000u, "Comment");
    // The reader runs in a child so that a huge allocation, if any, is measured there and cannot
    // exhaust the test process.
    const ChildRead o = oReadInChild([&] { return poReadPNG(oPath); });
    ASSERT_NE(-1, o.m_iChild);
    ASSERT_EQ(o.m_iChild, o.m_iWaited);
    std::remove(oPath.c_str());
    ASSERT_TRUE(WIFEXITED(o.m_iStatus));
    // The declared chunk runs past the end of the file, so no picture may come back.
    EXPECT_EQ(0, WEXITSTATUS(o.m_iStatus)) << "a cut file gives no picture";
    // A bound of 512 MB, far above what a few hundred bytes need and far below the 1.6 GB claimed.
    EXPECT_LT(o.m_lPeakKB, 512L * 1024) << "peak memory in KB";
}

TEST(PNGRead, AncillaryChunksTheReaderDoesNotUseAreNotParsed)
{
    // Broken text and profile chunks would each draw a libpng warning if they were read.
    const std::string oPath = oTempPath("ancillary.png");
    const PNGFixture f = oFixture(PNG_COLOR_TYPE_RGB, 8);
    vWritePNGFixture(f, oPath);
    // Declared lengths equal the data given, so both chunks are well formed as chunks and only
    // their contents are unusable.
    vInsertChunkAfterHeader(oPath, "zTXt", 9, std::string("key\0\0junk", 9));
    vInsertChunkAfterHeader(oPath, "iCCP", 10, std::string("icc\0\0\x78\x9c\xff\xff\xff", 10));
    testing::internal::CaptureStdout();
    Image *pImage = poReadPNG(oPath);
    const std::string oOutput = testing::internal::GetCapturedStdout();
    // No warning at all, and the pixels must still match the fixture.
    EXPECT_EQ("", oOutput);
    vExpectFixturePixels(f, pImage, "with skipped chunks");
    delete pImage;
    std::remove(oPath.c_str());
}

// ================================================================ JPEG reading

TEST(JPEGRead, GreyAndColourPictures)
{
    struct Case
    {
        const char *m_pcName;
        J_COLOR_SPACE m_eInput, m_eStored;
        int m_iComponents;
    };
    // YCbCr, RGB and grey storage; the RGB file codes RGB directly without conversion.
    const Case aCases[] = {
        {"ycc.jpg", JCS_RGB, JCS_YCbCr, 3},
        {"rgb.jpg", JCS_RGB, JCS_RGB, 3},
        {"grey.jpg", JCS_GRAYSCALE, JCS_GRAYSCALE, 1},
    };
    const std::vector<unsigned char> aColour = aQuadrantPicture();
    std::vector<unsigned char> aGrey;
    for (size_t i = 0; i < aColour.size(); i += 3)
        aGrey.push_back(static_cast<unsigned char>((aColour[i] + aColour[i + 1] * 2 + aColour[i + 2] * 3) / 6));
    for (const Case &c : aCases)
    {
        const std::vector<unsigned char> &aSource = c.m_iComponents == 1 ? aGrey : aColour;
        const std::string oPath =
            oWriteJPEGFixture(c.m_pcName, 16, 16, c.m_eInput, c.m_iComponents, c.m_eStored, aSource);
        std::string oOutput;
        Image *pImage = poReadJPEG(oPath, &oOutput);
        ASSERT_NE(nullptr, pImage) << c.m_pcName;
        EXPECT_EQ("", oOutput);
        // The reader gives one byte per component: 3 for both colour files, 1 for grey.
        EXPECT_EQ(c.m_iComponents, pImage->m_iTexelSize) << c.m_pcName;
        EXPECT_EQ(16, pImage->m_iWidth);
        EXPECT_EQ(16, pImage->m_iHeight);
        EXPECT_EQ(1.0, pImage->m_dPixelAspectRatio);
        // Compare quadrant centres; the top row of the file is the last stored row.
        const int aX[] = {3, 12}, aY[] = {3, 12};
        for (int y : aY)
            for (int x : aX)
            {
                // The source is top-down; the image stores the top row last, so row y is found at
                // stored row 15 - y.
                const unsigned char *pExpected = &aSource[(static_cast<size_t>(y) * 16 + x) * c.m_iComponents];
                const unsigned char *pGot =
                    pImage->m_pPixels + (static_cast<size_t>(15 - y) * 16 + x) * c.m_iComponents;
                for (int k = 0; k < c.m_iComponents; ++k)
                    EXPECT_NEAR(pExpected[k], pGot[k], 6) << c.m_pcName << " at " << x << "," << y;
            }
        delete pImage;
        std::remove(oPath.c_str());
    }
}

TEST(JPEGRead, CMYKAndYCCKAreDeclinedSilently)
{
    std::vector<unsigned char> aCMYK;
    for (int i = 0; i < 8 * 8; ++i)
    {
        // The fourth channel varies per pixel; the other three stay fixed.
        const unsigned char a[4] = {10, 200, 30, static_cast<unsigned char>(i)};
        aCMYK.insert(aCMYK.end(), a, a + 4);
    }
    const J_COLOR_SPACE aStored[] = {JCS_CMYK, JCS_YCCK};
    for (J_COLOR_SPACE eStored : aStored)
    {
        const std::string oPath = oWriteJPEGFixture("cmyk.jpg", 8, 8, JCS_CMYK, 4, eStored, aCMYK);
        std::string oOutput;
        // Both four-component colour spaces must give no picture and print nothing.
        EXPECT_EQ(nullptr, poReadJPEG(oPath, &oOutput)) << eStored;
        EXPECT_EQ("", oOutput);
        std::remove(oPath.c_str());
    }
}

TEST(JPEGRead, HugeProgressivePictureFromAFewBytesAllocatesNothing)
{
    // A small progressive file whose frame header claims 18000 x 18000 pixels with full-resolution chroma:
    // within the pixel budget, but libjpeg would keep twice as many bytes of coefficients beside it and
    // clear them all. Read in a child process, whose peak memory tells.
    std::vector<unsigned char> aPixels(16 * 16 * 3, 128);
    JPEGOptions oProgressive;
    oProgressive.m_bProgressive = true;
    const std::string oPath = oWriteJPEGFixture("huge.jpg", 16, 16, JCS_RGB, 3, JCS_YCbCr, aPixels, oProgressive);
    std::string oFile = oReadWholeFile(oPath);
    ASSERT_FALSE(oFile.empty());
    // The progressive frame header starts with the 0xFF 0xC2 marker; after it come a 2-byte length
    // and 1-byte precision, so height is at +5 and width at +7.
    const size_t uFrame = oFile.find("\xFF\xC2");
    ASSERT_NE(std::string::npos, uFrame);
    for (size_t i : {uFrame + 5, uFrame + 7})   // height, then width, big-endian
    {
        // 18000 = 0x4650, written high byte first.
        oFile[i] = static_cast<char>(18000 >> 8);
        oFile[i + 1] = static_cast<char>(18000 & 0xFF);
    }
    vWriteWholeFile(oPath, oFile);

    const ChildRead o = oReadInChild([&] {
        FILE *pJPEG = std::fopen(oPath.c_str(), "rb");
        // Opens the file inside the child, so the reader runs entirely there.
        return pJPEG != nullptr ? poReadImageFromJPEGFile(pJPEG) : nullptr;
    });
    ASSERT_NE(-1, o.m_iChild);
    ASSERT_EQ(o.m_iChild, o.m_iWaited);
    std::remove(oPath.c_str());
    ASSERT_TRUE(WIFEXITED(o.m_iStatus));
    EXPECT_EQ(0, WEXITSTATUS(o.m_iStatus)) << "no picture";
    // 18000 x 18000 x 3 is 972 MB of pixels alone, so staying under 512 MB shows nothing was
    // allocated for the claimed size.
    EXPECT_LT(o.m_lPeakKB, 512L * 1024) << "peak memory in KB";
}

TEST(JPEGRead, BrokenFiles)
{
    const std::string oPath = oWriteJPEGFixture("whole.jpg", 16, 16, JCS_RGB, 3, JCS_YCbCr, aQuadrantPicture());
    const std::string oCut = oTempPath("cut.jpg");

    // Cut inside the scan: an error, like a PNG cut short; the library's message is printed.
    vTruncate(oPath, oCut, lFileSize(oPath) - 40);
    std::string oOutput;
    EXPECT_EQ(nullptr, poReadJPEG(oCut, &oOutput));
    EXPECT_EQ("Premature end of JPEG file\n", oOutput);

    // Cut inside the header, empty, or not a JPEG: fatal, no picture.
    const long aLengths[] = {20, 2, 0};
    for (long lLength : aLengths)
    {
        vTruncate(oPath, oCut, lLength);
        EXPECT_EQ(nullptr, poReadJPEG(oCut)) << lLength;
    }
    FILE *pFile = std::fopen(oCut.c_str(), "wb");
    ASSERT_NE(nullptr, pFile);
    // Starts like a PNG, not with a JPEG marker; refused without any message, and oOutput is
    // overwritten by this call.
    std::fputs("\x89PNG not a JPEG", pFile);
    std::fclose(pFile);
    EXPECT_EQ(nullptr, poReadJPEG(oCut, &oOutput));
    EXPECT_EQ("", oOutput);
    std::remove(oPath.c_str());
    std::remove(oCut.c_str());
}

namespace
{

// Something like a photograph: smooth light, a hard edge, fine texture; 4:2:0 at the usual quality.
std::string oWritePhoto(const std::string &oName, bool bProgressive)
{
    // 121 x 87 is not a multiple of 16, so the last row and column of coded blocks are partly
    // outside the picture.
    const int iWidth = 121, iHeight = 87;
    std::vector<unsigned char> aPixels;
    uint32_t uState = 7;
    for (int y = 0; y < iHeight; ++y)
        for (int x = 0; x < iWidth; ++x)
        {
            // A linear congruential step; its top 5 bits give noise from -16 to 15.
            uState = uState * 1664525u + 1013904223u;
            const int iNoise = static_cast<int>(uState >> 27) - 16;
            // Above the diagonal x + y = 110 red and blue are raised by 60, a hard edge across the
            // picture.
            const int iSky = x + y < 110 ? 60 : 0;
            // Each channel is clamped to 0..255 before the byte cast, so noise cannot wrap.
            aPixels.push_back(static_cast<unsigned char>(std::min(255, std::max(0, 40 + x + iSky + iNoise))));
            aPixels.push_back(static_cast<unsigned char>(std::min(255, std::max(0, 30 + 2 * y + iNoise))));
            aPixels.push_back(static_cast<unsigned char>(std::min(255, std::max(0, 200 - y + iSky - iNoise))));
        }
    JPEGOptions oOptions;
    oOptions.m_bProgressive = bProgressive;
    oOptions.m_bSubsampled = true;
    oOptions.m_iQuality = 85;
    return oWriteJPEGFixture(oName, iWidth, iHeight, JCS_RGB, 3, JCS_YCbCr, aPixels, oOptions);
}

} // namespace

TEST(JPEGRead, CutPhotoIsAnError)
{
    const std::string oCut = oTempPath("cut-photo.jpg");
    // Both a single-scan and a multi-scan file, so cuts land in different scans.
    for (bool bProgressive : {false, true})
    {
        const std::string oPath = oWritePhoto("photo.jpg", bProgressive);
        std::string oOutput;
        Image *pWhole = poReadJPEG(oPath, &oOutput);
        // The whole file must read cleanly first, so any failure below comes from the cut.
        ASSERT_NE(nullptr, pWhole);
        EXPECT_EQ(121, pWhole->m_iWidth);
        EXPECT_EQ("", oOutput);
        delete pWhole;
        const long lSize = lFileSize(oPath);
        // In the first scan, in a later one (or the middle of the only one), and the end marker missing.
        for (long lLength : {lSize / 3, lSize * 3 / 4, lSize - 2})
        {
            SCOPED_TRACE(testing::Message() << (bProgressive ? "progressive" : "baseline") << " cut to " << lLength
                                            << " of " << lSize);
            vTruncate(oPath, oCut, lLength);
            EXPECT_EQ(nullptr, poReadJPEG(oCut, &oOutput));
            // Even a file missing just its end marker is no picture, with libjpeg's message
            // printed.
            EXPECT_EQ("Premature end of JPEG file\n", oOutput);
        }
        std::remove(oPath.c_str());
    }
    std::remove(oCut.c_str());
}

TEST(JPEGRead, SizeBeyondWhatTheFileHoldsIsRefusedBeforeAllocating)
{
    // A small grey picture whose frame header claims 30000 x 30000: within the pixel budget, and its
    // end marker is in place, so libjpeg would only warn about the short data and make up 900 MB of
    // picture. Read in a child process, whose peak memory tells.
    std::vector<unsigned char> aPixels(16 * 16);
    for (size_t i = 0; i < aPixels.size(); ++i)
        aPixels[i] = static_cast<unsigned char>(i * 7);
    const std::string oPath = oWriteJPEGFixture("claims.jpg", 16, 16, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, aPixels);
    std::string oFile = oReadWholeFile(oPath);
    // The baseline frame header marker is 0xFF 0xC0; height and width sit at the same offsets as
    // in the progressive case.
    const size_t uFrame = oFile.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, uFrame);
    for (size_t i : {uFrame + 5, uFrame + 7})
    {
        // 30000 = 0x7530, high byte first.
        oFile[i] = static_cast<char>(30000 >> 8);
        oFile[i + 1] = static_cast<char>(30000 & 0xFF);
    }
    vWriteWholeFile(oPath, oFile);
    // The file stays under 2 KB while claiming 30000 x 30000 grey, 900 MB of pixels.
    ASSERT_LT(oFile.size(), 2048u);

    const ChildRead o = oReadInChild([&] {
        FILE *pJPEG = std::fopen(oPath.c_str(), "rb");
        return pJPEG != nullptr ? poReadImageFromJPEGFile(pJPEG) : nullptr;
    });
    ASSERT_NE(-1, o.m_iChild);
    ASSERT_EQ(o.m_iChild, o.m_iWaited);
    ASSERT_TRUE(WIFEXITED(o.m_iStatus));
    EXPECT_EQ(0, WEXITSTATUS(o.m_iStatus)) << "no picture";
    EXPECT_LT(o.m_lPeakKB, 512L * 1024) << "peak memory in KB";
    // The in-process read runs only when the child stayed under the bound, so a reader that does
    // allocate the full size does so only in the child.
    if (o.m_lPeakKB < 512L * 1024)
    {
        std::string oOutput;
        EXPECT_EQ(nullptr, poReadJPEG(oPath, &oOutput));
        // In-process, the reader must also report the short data with libjpeg's message.
        EXPECT_EQ("Premature end of JPEG file\n", oOutput);
    }
    std::remove(oPath.c_str());
}

TEST(JPEGRead, FlatPicturesAsSmallAsTheirCodingAllowsAreRead)
{
    // One colour with tables made for it: about two bits per block (one per block in a progressive
    // file's first scan), the least the size check allows.
    struct Case
    {
        bool m_bProgressive;
        bool m_bColour;
    };
    // Every combination of baseline or progressive with grey or colour.
    for (const Case &c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}})
    {
        SCOPED_TRACE(testing::Message() << (c.m_bProgressive ? "progressive" : "baseline")
                                        << (c.m_bColour ? " colour" : " grey"));
        // 1024 is a multiple of 16, so every block is whole and the block counts below are exact.
        const int iSide = 1024;
        const int iComponents = c.m_bColour ? 3 : 1;
        const std::vector<unsigned char> aPixels(static_cast<size_t>(iSide) * iSide * iComponents, 128);
        JPEGOptions oOptions;
        oOptions.m_bProgressive = c.m_bProgressive;
        oOptions.m_bSubsampled = true;
        oOptions.m_bOptimized = true;
        const std::string oPath =
            oWriteJPEGFixture("flat.jpg", iSide, iSide, c.m_bColour ? JCS_RGB : JCS_GRAYSCALE, iComponents,
                              c.m_bColour ? JCS_YCbCr : JCS_GRAYSCALE, aPixels, oOptions);
        // Blocks of the first scan: the luminance, and for colour both chroma planes at half size.
        const long lBlocks = (iSide / 8) * (iSide / 8) * (c.m_bColour ? 3 : 2) / 2;
        // Baseline at two bits per block gives 4096 bytes grey, 6144 colour; progressive at one
        // bit gives 2048 and 3072.
        const long lLeast = lBlocks * (c.m_bProgressive ? 1 : 2) / 8;
        // A progressive file refines the DC in a second scan, with one more bit per block.
        EXPECT_LT(lFileSize(oPath), lLeast * (c.m_bProgressive ? 2 : 1) + 1024) << "the file is near the bound";
        std::string oOutput;
        Image *pImage = poReadJPEG(oPath, &oOutput);
        ASSERT_NE(nullptr, pImage);
        EXPECT_EQ("", oOutput);
        EXPECT_EQ(iSide, pImage->m_iHeight);
        // The middle byte of the buffer: for grey the first pixel of row 512, for colour a byte
        // midway along row 512. Flat grey 128 must survive within 2 levels.
        EXPECT_NEAR(128, pImage->m_pPixels[static_cast<size_t>(iSide) * iSide * iComponents / 2], 2);
        delete pImage;
        std::remove(oPath.c_str());
    }
}

// ================================================================ PNG writing

class PNGWrite : public testing::Test
{
protected:
    // 100 x 100 RGB, all one colour except a green top-left pixel.
    Image m_oSquare{100, 100, 3, 0, 1.0};
    // Conversion type 0 and fit mode 1 are set in SetUp for every test; each test picks the output
    // size type.
    ConversionSettings m_oSettings;
    std::string m_oPath = oTempPath("out.png");

    void SetUp() override
    {
        // The whole square is dark red first, then one green pixel at (0, 0) marks the top-left
        // corner, so a vertical flip can be detected.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                vSetPixel(m_oSquare, x, y, 200, 10, 10);
        vSetPixel(m_oSquare, 0, 0, 0, 255, 0);
        m_oSettings.m_iConversionType = 0;
        m_oSettings.m_iFitMode = 1;
    }
    void TearDown() override { std::remove(m_oPath.c_str()); }
};

TEST_F(PNGWrite, FittedIntoOutputSizeWithBlackBars)
{
    // Size type 3 gives a 256 x 212 output, as the checks below require.
    m_oSettings.m_iOutputSizeType = 3;
    ASSERT_TRUE(bWriteTo(m_oPath, m_oSquare, m_oSettings));
    const PNGReadBack o = oReadBack(m_oPath);
    ASSERT_TRUE(o.m_bValid);
    EXPECT_EQ(256u, o.m_uWidth);
    EXPECT_EQ(212u, o.m_uHeight);
    EXPECT_EQ(PNG_COLOR_TYPE_RGB, o.m_iColorType);
    EXPECT_EQ(8, o.m_iBitDepth);
    // The writer adds no pHYs chunk.
    EXPECT_FALSE(o.m_bHasPhys);
    // Fit: the picture occupies x 22..233, full height.
    const int aBlack[][2] = {{0, 0}, {21, 100}, {234, 100}, {255, 211}, {10, 50}, {245, 0}};
    for (const auto &p : aBlack)
        EXPECT_EQ(0, o.pPixel(p[0], p[1])[0] | o.pPixel(p[0], p[1])[1] | o.pPixel(p[0], p[1])[2]) << p[0] << "," << p[1];
    // Points inside the picture: column 24, 128 and 233, top and bottom rows.
    const int aRed[][2] = {{24, 100}, {128, 0}, {128, 211}, {233, 105}};
    for (const auto &p : aRed)
    {
        EXPECT_EQ(200, o.pPixel(p[0], p[1])[0]) << p[0] << "," << p[1];
        EXPECT_EQ(10, o.pPixel(p[0], p[1])[1]) << p[0] << "," << p[1];
    }
    // The green corner lands at the top left of the picture, not the bottom.
    EXPECT_GT(o.pPixel(22, 0)[1], 100);
    EXPECT_LT(o.pPixel(22, 211)[1], 100);
}

TEST_F(PNGWrite, OriginalSizeKeepsThePicture)
{
    m_oSettings.m_iOutputSizeType = 1;
    ASSERT_TRUE(bWriteTo(m_oPath, m_oSquare, m_oSettings));
    const PNGReadBack o = oReadBack(m_oPath);
    ASSERT_TRUE(o.m_bValid);
    EXPECT_EQ(100u, o.m_uWidth);
    EXPECT_EQ(100u, o.m_uHeight);
    EXPECT_EQ(PNG_COLOR_TYPE_RGB, o.m_iColorType);
    // At the original size the green pixel is exactly at the top-left of PNG row 0, the rest is
    // dark red.
    EXPECT_EQ(255, o.pPixel(0, 0)[1]);
    EXPECT_EQ(200, o.pPixel(0, 99)[0]);
    EXPECT_EQ(200, o.pPixel(99, 0)[0]);
}

TEST_F(PNGWrite, PreviewRoadWritesNothing)
{
    m_oSettings.m_iOutputSizeType = 3;
    Image *pPreview = nullptr;
    bool bWritten = true;
    // A null stream with a preview pointer: the sized picture is handed back instead of written,
    // and bWritten is cleared from its true start.
    const ConversionStats oStats = oWriteImageToPNGFile(&m_oSquare, &m_oSettings, nullptr, &pPreview, &bWritten);
    EXPECT_TRUE(bZeroStats(oStats));
    EXPECT_FALSE(bWritten);
    ASSERT_NE(nullptr, pPreview);
    EXPECT_EQ(256, pPreview->m_iWidth);
    EXPECT_EQ(212, pPreview->m_iHeight);
    EXPECT_EQ(3, pPreview->m_iTexelSize);
    // The top-left of the preview falls in the black bar, opaque black.
    EXPECT_EQ(0xFF000000u, pPreview->uiGetPixel(0, 0));
    delete pPreview;

    // Neither stream nor preview: the sized picture is dropped (the leak checker watches).
    EXPECT_TRUE(bZeroStats(oWriteImageToPNGFile(&m_oSquare, &m_oSettings, nullptr, nullptr)));
    // The source is untouched.
    EXPECT_EQ(100, m_oSquare.m_iWidth);
    // Opaque green at the top left: the writer resized a copy and left the source's pixels alone.
    EXPECT_EQ(0xFF00FF00u, m_oSquare.uiGetPixel(0, 0));
}

TEST_F(PNGWrite, UnfittableSizesWriteThePictureAsItIs)
{
    struct Case
    {
        int m_iConversionType, m_iSizeType, m_iWidth, m_iHeight;
    };
    // Zero, negative, too large and INT_MIN sizes, an unknown size type 8, and conversion type 3;
    // each must write the 100 x 100 picture unchanged. INT_MIN is spelled -2147483647 - 1 because
    // the literal 2147483648 does not fit in int.
    const Case aCases[] = {{0, 0, 0, 212}, {0, 0, 256, 0}, {0, 0, -5, 10}, {0, 0, 100000, 100},
                           {0, 8, 256, 212}, {3, 3, 256, 212}, {0, 0, -2147483647 - 1, -1}};
    for (const Case &c : aCases)
    {
        m_oSettings.m_iConversionType = c.m_iConversionType;
        m_oSettings.m_iOutputSizeType = c.m_iSizeType;
        m_oSettings.m_iOutputWidth = c.m_iWidth;
        m_oSettings.m_iOutputHeight = c.m_iHeight;
        // The same output path is rewritten for every case.
        ASSERT_TRUE(bWriteTo(m_oPath, m_oSquare, m_oSettings)) << c.m_iWidth << "x" << c.m_iHeight;
        const PNGReadBack o = oReadBack(m_oPath);
        ASSERT_TRUE(o.m_bValid);
        EXPECT_EQ(100u, o.m_uWidth) << c.m_iWidth << "x" << c.m_iHeight;
        EXPECT_EQ(100u, o.m_uHeight);
    }
}

TEST_F(PNGWrite, UnfittedPicturesKeepTheirLayout)
{
    // Output size 0: the picture goes out as it is, in a colour type matching its texels.
    m_oSettings.m_iOutputSizeType = 0;
    m_oSettings.m_iOutputWidth = 0;
    struct Case
    {
        int m_iTexelSize, m_iColorType;
    };
    // Texel sizes 1 to 4 map one to one onto the four 8-bit colour types without a palette.
    const Case aCases[] = {{1, PNG_COLOR_TYPE_GRAY}, {2, PNG_COLOR_TYPE_GRAY_ALPHA}, {3, PNG_COLOR_TYPE_RGB},
                           {4, PNG_COLOR_TYPE_RGB_ALPHA}};
    for (const Case &c : aCases)
    {
        Image oSource(3, 2, c.m_iTexelSize, 0, 1.0);
        const size_t uBytes = static_cast<size_t>(3 * 2 * c.m_iTexelSize);
        for (size_t i = 0; i < uBytes; ++i)
            oSource.m_pPixels[i] = static_cast<unsigned char>(i * 11 + 1);
        ASSERT_TRUE(bWriteTo(m_oPath, oSource, m_oSettings)) << c.m_iTexelSize;
        const PNGReadBack o = oReadBack(m_oPath);
        ASSERT_TRUE(o.m_bValid);
        EXPECT_EQ(3u, o.m_uWidth);
        EXPECT_EQ(2u, o.m_uHeight);
        EXPECT_EQ(c.m_iColorType, o.m_iColorType) << c.m_iTexelSize;
        EXPECT_EQ(8, o.m_iBitDepth);
        const size_t uRow = static_cast<size_t>(3 * c.m_iTexelSize);
        ASSERT_EQ(uRow, o.m_aRows[0].size());
        // PNG row 0 is the top row, the last one stored.
        EXPECT_EQ(0, std::memcmp(o.m_aRows[0].data(), oSource.m_pPixels + uRow, uRow)) << c.m_iTexelSize;
        EXPECT_EQ(0, std::memcmp(o.m_aRows[1].data(), oSource.m_pPixels, uRow)) << c.m_iTexelSize;
    }
}

TEST_F(PNGWrite, WriteErrorsAreReported)
{
    m_oSettings.m_iOutputSizeType = 3;
    struct Case
    {
        const char *m_pcPath;
        const char *m_pcMode;
    };
    // A stream open for reading only fails at once; /dev/full fails when the data is flushed.
    FILE *pCreate = std::fopen(m_oPath.c_str(), "wb");
    ASSERT_NE(nullptr, pCreate);
    std::fclose(pCreate);
    const Case aCases[] = {{m_oPath.c_str(), "rb"}, {"/dev/full", "wb"}};
    for (const Case &c : aCases)
    {
        FILE *pFile = std::fopen(c.m_pcPath, c.m_pcMode);
        if (pFile == nullptr)
        {
            ADD_FAILURE() << "cannot open " << c.m_pcPath;
            continue;
        }
        Image *pPreview = nullptr;
        bool bWritten = true;
        testing::internal::CaptureStdout();
        // Both streams are captured: the writer's message is checked on standard output, anything
        // on standard error is dropped.
        testing::internal::CaptureStderr();
        const ConversionStats oStats = oWriteImageToPNGFile(&m_oSquare, &m_oSettings, pFile, &pPreview, &bWritten);
        const std::string oOutput = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        std::fclose(pFile);
        EXPECT_TRUE(bZeroStats(oStats));
        EXPECT_FALSE(bWritten) << c.m_pcPath;
        // Even with a preview pointer given, a failed write hands back no preview.
        EXPECT_EQ(nullptr, pPreview) << c.m_pcPath;
        // The exact output, with no trailing newline.
        EXPECT_EQ("PNG write error", oOutput) << c.m_pcPath;
    }
}

TEST_F(PNGWrite, EmptyPictureIsAWriteError)
{
    // A 0 x 0 picture kept at its original size cannot be written as a PNG.
    Image oEmpty(0, 0, 3, 0, 1.0);
    m_oSettings.m_iOutputSizeType = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // bWriteTo still requires zero error statistics for the empty picture.
    const bool bWritten = bWriteTo(m_oPath, oEmpty, m_oSettings);
    EXPECT_EQ("PNG write error", testing::internal::GetCapturedStdout());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(bWritten);
}

TEST_F(PNGWrite, WrittenFileReadsBackThroughTheReader)
{
    // Size type 2 gives 256 x 192.
    m_oSettings.m_iOutputSizeType = 2;
    ASSERT_TRUE(bWriteTo(m_oPath, m_oSquare, m_oSettings));
    Image *pImage = poReadPNG(m_oPath);
    ASSERT_NE(nullptr, pImage);
    EXPECT_EQ(256, pImage->m_iWidth);
    EXPECT_EQ(192, pImage->m_iHeight);
    // The writer adds no pHYs chunk, so the reader falls back to an aspect of exactly 1.
    EXPECT_EQ(1.0, pImage->m_dPixelAspectRatio);
    delete pImage;
}
