#include "zuv/format_png.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>

#include "zuv/image.h"
#include "zuv/settings.h"

namespace
{

// Bounds on what a file may make us allocate: each side, and the whole pixel buffer.
const uint32_t kMaxFileDimension = 32768;
const uint64_t kMaxPixelBytes = uint64_t(1) << 30;
// The only ancillary chunks the reader uses. libpng skips all others unread: it would otherwise
// allocate (and clear) whatever length a text or profile chunk claims, gigabytes for a few bytes of file.
const png_byte kUsedAncillaryChunks[] = {'t', 'R', 'N', 'S', '\0', 'p', 'H', 'Y', 's', '\0'};
// Bounds on what any chunk still read may make libpng allocate; libpng's own safe-limit defaults.
const png_alloc_size_t kMaxChunkBytes = 8000000;
const png_uint_32 kMaxCachedChunks = 128;

const char *const kPNGErrorContext = "PNG";

bool bIsSaneSize(uint64_t uWidth, uint64_t uHeight, uint64_t uTexelSize)
{
    return uWidth > 0 && uHeight > 0 && uWidth <= kMaxFileDimension && uHeight <= kMaxFileDimension &&
           uWidth * uHeight * uTexelSize <= kMaxPixelBytes;
}

// One pointer per PNG row (top row first) into the bottom-first pixel buffer. Null on failure.
png_bytep *ppRowPointers(const Image *pImage)
{
    const size_t uHeight = static_cast<size_t>(pImage->m_iHeight);
    const size_t uRowBytes = static_cast<size_t>(pImage->m_iWidth) * static_cast<size_t>(pImage->m_iTexelSize);
    png_bytep *ppRows = static_cast<png_bytep *>(std::malloc((uHeight ? uHeight : 1) * sizeof(png_bytep)));
    if (ppRows == nullptr)
        return nullptr;
    for (size_t r = 0; r < uHeight; ++r)
        ppRows[r] = pImage->m_pPixels + (uHeight - 1 - r) * uRowBytes;
    return ppRows;
}

// Everything a PNG read owns, kept outside the function that arms setjmp so that a long jump
// leaves no modified locals behind.
struct PNGReadState
{
    png_structp m_pPNG;
    png_infop m_pInfo;
    png_bytep *m_ppRows;
    Image *m_pImage;
};

void vPNGReadData(png_structp pPNG, png_bytep pData, png_size_t uLength)
{
    FILE *pFile = static_cast<FILE *>(png_get_io_ptr(pPNG));
    if (std::fread(pData, 1, uLength, pFile) != uLength)
        png_error(pPNG, "unexpected end of file");
}

void vPNGWarning(png_structp pPNG, png_const_charp pcMessage)
{
    std::printf("Pnglib warning: %s (%s)\n", pcMessage, static_cast<const char *>(png_get_error_ptr(pPNG)));
}

void vPNGError(png_structp pPNG, png_const_charp pcMessage)
{
    std::printf("Pnglib error: %s (%s)\n", pcMessage, static_cast<const char *>(png_get_error_ptr(pPNG)));
    png_longjmp(pPNG, 1);
}

int iTexelSizeOfPNGColorType(int iColorType)
{
    switch (iColorType)
    {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: std::printf("Unhandled PNG format"); return 4;
    }
}

// The part of a PNG read that libpng may leave by a long jump; returns only on success.
void vReadPNG(PNGReadState *pState, FILE *pFile)
{
    png_structp pPNG = pState->m_pPNG;
    png_infop pInfo = pState->m_pInfo;
    png_set_read_fn(pPNG, pFile, vPNGReadData);
    png_set_user_limits(pPNG, kMaxFileDimension, kMaxFileDimension);
    png_set_chunk_malloc_max(pPNG, kMaxChunkBytes);
    png_set_chunk_cache_max(pPNG, kMaxCachedChunks);
    png_set_keep_unknown_chunks(pPNG, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(pPNG, PNG_HANDLE_CHUNK_AS_DEFAULT, kUsedAncillaryChunks,
                                sizeof(kUsedAncillaryChunks) / 5);
    png_read_info(pPNG, pInfo);

    const int iBitDepth = png_get_bit_depth(pPNG, pInfo);
    const int iColorType = png_get_color_type(pPNG, pInfo);
    if (iColorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(pPNG);
    if (iColorType == PNG_COLOR_TYPE_GRAY && iBitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(pPNG);
    if (png_get_valid(pPNG, pInfo, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(pPNG);
    if (iBitDepth == 16)
        png_set_strip_16(pPNG);
    else if (iBitDepth < 8)
        png_set_packing(pPNG);
    png_set_interlace_handling(pPNG);
    png_read_update_info(pPNG, pInfo);

    const png_uint_32 uWidth = png_get_image_width(pPNG, pInfo);
    const png_uint_32 uHeight = png_get_image_height(pPNG, pInfo);
    png_uint_32 uXPixelsPerUnit = 1, uYPixelsPerUnit = 1;
    int iUnit = 0;
    if (!png_get_pHYs(pPNG, pInfo, &uXPixelsPerUnit, &uYPixelsPerUnit, &iUnit) || uXPixelsPerUnit == 0 ||
        uYPixelsPerUnit == 0)
        uXPixelsPerUnit = uYPixelsPerUnit = 1;   // a zero density says nothing about the shape

    const int iTexelSize = iTexelSizeOfPNGColorType(png_get_color_type(pPNG, pInfo));
    if (!bIsSaneSize(uWidth, uHeight, static_cast<uint64_t>(iTexelSize)))
        png_error(pPNG, "image too large");
    // The rows must be exactly as wide as the buffer's, whatever the transformations made of them.
    if (png_get_rowbytes(pPNG, pInfo) != static_cast<size_t>(uWidth) * static_cast<size_t>(iTexelSize))
        png_error(pPNG, "unexpected row layout");

    pState->m_pImage = new Image(static_cast<int>(uWidth), static_cast<int>(uHeight), iTexelSize, 0, 1.0);
    if (pState->m_pImage->m_pPixels == nullptr)
        png_error(pPNG, "out of memory");
    pState->m_pImage->m_dPixelAspectRatio =
        static_cast<double>(uYPixelsPerUnit) / static_cast<double>(uXPixelsPerUnit);

    pState->m_ppRows = ppRowPointers(pState->m_pImage);
    if (pState->m_ppRows == nullptr)
        png_error(pPNG, "out of memory");
    png_read_image(pPNG, pState->m_ppRows);
    png_read_end(pPNG, nullptr);
}

// Arms the recovery point; true when the whole read succeeded. State owns what was allocated.
bool bReadPNGGuarded(PNGReadState *pState, FILE *pFile)
{
    if (setjmp(png_jmpbuf(pState->m_pPNG)))
        return false;
    vReadPNG(pState, pFile);
    return true;
}

struct JPEGErrorManager
{
    jpeg_error_mgr m_oManager;   // first, so the library's pointer is also ours
    jmp_buf m_oJump;
    void (*m_pfEmitMessage)(j_common_ptr, int);   // the library's own
};

void vJPEGOutputMessage(j_common_ptr pInfo)
{
    char acBuffer[JMSG_LENGTH_MAX];
    (*pInfo->err->format_message)(pInfo, acBuffer);
    std::printf("%s\n", acBuffer);
}

void vJPEGErrorExit(j_common_ptr pInfo)
{
    JPEGErrorManager *pManager = reinterpret_cast<JPEGErrorManager *>(pInfo->err);
    std::longjmp(pManager->m_oJump, 1);
}

// libjpeg takes a file that ends early for a warning and makes up the rest of the picture; like a PNG
// cut short it is an error here: the message is printed and the read gives no picture.
void vJPEGEmitMessage(j_common_ptr pInfo, int iLevel)
{
    JPEGErrorManager *pManager = reinterpret_cast<JPEGErrorManager *>(pInfo->err);
    if (iLevel < 0 && pInfo->err->msg_code == JWRN_JPEG_EOF)
    {
        (*pInfo->err->output_message)(pInfo);
        std::longjmp(pManager->m_oJump, 1);
    }
    (*pManager->m_pfEmitMessage)(pInfo, iLevel);
}

struct JPEGReadState
{
    jpeg_decompress_struct m_oInfo;
    JPEGErrorManager m_oError;
    bool m_bCreated;
    Image *m_pImage;
};

// The fewest bytes the first scan's data can take with Huffman coding: every block of a sequential
// scan holds at least a DC and an AC code, every block of a first progressive DC scan a DC code, each
// at least one bit. Arithmetic coding and other scans can be far smaller and are not bounded.
uint64_t uMinimumFirstScanBytes(const jpeg_decompress_struct *pInfo)
{
    if (pInfo->arith_code || (pInfo->progressive_mode && (pInfo->Ss != 0 || pInfo->Ah != 0)))
        return 0;
    uint64_t uBlocks = 0;
    for (int i = 0; i < pInfo->comps_in_scan; i++)
        uBlocks += static_cast<uint64_t>(pInfo->cur_comp_info[i]->width_in_blocks) *
                   static_cast<uint64_t>(pInfo->cur_comp_info[i]->height_in_blocks);
    return uBlocks * (pInfo->progressive_mode ? 1 : 2) / 8;
}

// The bytes from the first scan's data to the end of the stream: those libjpeg has buffered and those
// still in the stream. -1 when the stream cannot tell its length (a pipe).
long long llBytesLeft(const jpeg_decompress_struct *pInfo, FILE *pFile)
{
    const long lHere = std::ftell(pFile);
    if (lHere < 0 || std::fseek(pFile, 0, SEEK_END) != 0)
        return -1;
    const long lEnd = std::ftell(pFile);
    if (std::fseek(pFile, lHere, SEEK_SET) != 0 || lEnd < lHere)
        return -1;
    return static_cast<long long>(lEnd - lHere) + static_cast<long long>(pInfo->src->bytes_in_buffer);
}

// The part of a JPEG read that libjpeg may leave by a long jump; false for a file it declines.
bool bReadJPEG(JPEGReadState *pState, FILE *pFile)
{
    jpeg_decompress_struct *pInfo = &pState->m_oInfo;
    jpeg_create_decompress(pInfo);
    pState->m_bCreated = true;
    // libjpeg keeps a whole progressive picture's coefficients; a few hundred bytes claiming a huge
    // picture would make it allocate gigabytes beside the pixels. Past this it fails cleanly.
    pInfo->mem->max_memory_to_use = static_cast<long>(kMaxPixelBytes);
    jpeg_stdio_src(pInfo, pFile);
    if (jpeg_read_header(pInfo, TRUE) != JPEG_HEADER_OK)
        return false;

    int iTexelSize;
    switch (pInfo->jpeg_color_space)
    {
    case JCS_GRAYSCALE:
        pInfo->out_color_space = JCS_GRAYSCALE;
        iTexelSize = 1;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        pInfo->out_color_space = JCS_RGB;
        iTexelSize = 3;
        break;
    default:   // unknown, CMYK, YCCK
        return false;
    }
    if (!bIsSaneSize(pInfo->image_width, pInfo->image_height, static_cast<uint64_t>(iTexelSize)))
        return false;
    // A file too short for the size it declares ends early: known before anything is allocated.
    const long long llLeft = llBytesLeft(pInfo, pFile);
    if (llLeft >= 0 && uMinimumFirstScanBytes(pInfo) > static_cast<uint64_t>(llLeft))
        WARNMS(pInfo, JWRN_JPEG_EOF);

    jpeg_start_decompress(pInfo);
    if (pInfo->output_components != iTexelSize || pInfo->output_width != pInfo->image_width ||
        pInfo->output_height != pInfo->image_height)
        return false;

    const int iWidth = static_cast<int>(pInfo->output_width);
    const int iHeight = static_cast<int>(pInfo->output_height);
    pState->m_pImage = new Image(iWidth, iHeight, iTexelSize, 0, 1.0);
    if (pState->m_pImage->m_pPixels == nullptr)
        return false;
    const size_t uRowBytes = static_cast<size_t>(iWidth) * static_cast<size_t>(iTexelSize);
    while (pInfo->output_scanline < pInfo->output_height)
    {
        const size_t uStorageRow = static_cast<size_t>(iHeight) - 1 - pInfo->output_scanline;
        JSAMPROW pRow = pState->m_pImage->m_pPixels + uStorageRow * uRowBytes;
        if (jpeg_read_scanlines(pInfo, &pRow, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(pInfo);
    return true;
}

bool bReadJPEGGuarded(JPEGReadState *pState, FILE *pFile)
{
    if (setjmp(pState->m_oError.m_oJump))
        return false;
    return bReadJPEG(pState, pFile);
}

// Everything a PNG write owns; see PNGReadState.
struct PNGWriteState
{
    png_structp m_pPNG;
    png_infop m_pInfo;
    png_bytep *m_ppRows;
};

int iPNGColorTypeOfTexelSize(int iTexelSize)
{
    switch (iTexelSize)
    {
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    case 4: return PNG_COLOR_TYPE_RGB_ALPHA;
    default: return PNG_COLOR_TYPE_GRAY;
    }
}

bool bWritePNGGuarded(PNGWriteState *pState, const Image *pImage, FILE *pFile)
{
    if (setjmp(png_jmpbuf(pState->m_pPNG)))
        return false;
    png_init_io(pState->m_pPNG, pFile);
    png_set_IHDR(pState->m_pPNG, pState->m_pInfo, static_cast<png_uint_32>(pImage->m_iWidth),
                 static_cast<png_uint_32>(pImage->m_iHeight), 8, iPNGColorTypeOfTexelSize(pImage->m_iTexelSize),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pState->m_pPNG, pState->m_pInfo);
    png_write_image(pState->m_pPNG, pState->m_ppRows);
    png_write_end(pState->m_pPNG, nullptr);
    return true;
}

// Writes the picture as an 8-bit PNG; false (after "PNG write error" on stdout) when anything failed,
// including a write error the C stream only reports when flushed.
bool bWritePNG(const Image *pImage, FILE *pFile)
{
    PNGWriteState oState = {nullptr, nullptr, nullptr};
    bool bWritten = false;
    // A 0 x 0 picture still goes to libpng, which refuses its header as an error.
    if (pImage->m_iTexelSize >= 1 && pImage->m_iTexelSize <= 4 &&
        (pImage->m_pPixels != nullptr || pImage->m_iWidth == 0 || pImage->m_iHeight == 0))
    {
        oState.m_ppRows = ppRowPointers(pImage);
        oState.m_pPNG = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (oState.m_pPNG != nullptr)
            oState.m_pInfo = png_create_info_struct(oState.m_pPNG);
        if (oState.m_ppRows != nullptr && oState.m_pInfo != nullptr)
            bWritten = bWritePNGGuarded(&oState, pImage, pFile);
    }
    if (oState.m_pPNG != nullptr)
        png_destroy_write_struct(&oState.m_pPNG, oState.m_pInfo ? &oState.m_pInfo : nullptr);
    std::free(oState.m_ppRows);
    if (bWritten && (std::fflush(pFile) != 0 || std::ferror(pFile)))
        bWritten = false;
    if (!bWritten)
        std::printf("PNG write error");
    return bWritten;
}

// Whether a target size from the settings can be fitted into.
bool bIsFittableSize(int iWidth, int iHeight)
{
    return iWidth > 0 && iHeight > 0 && iWidth <= g_iMaxImageSize && iHeight <= g_iMaxImageSize;
}

} // namespace

Image *poReadImageFromPNGFile(FILE *pFile)
{
    PNGReadState oState = {nullptr, nullptr, nullptr, nullptr};
    oState.m_pPNG = png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<char *>(kPNGErrorContext),
                                           vPNGError, vPNGWarning);
    if (oState.m_pPNG == nullptr)
        return nullptr;
    oState.m_pInfo = png_create_info_struct(oState.m_pPNG);
    if (oState.m_pInfo == nullptr)
    {
        png_destroy_read_struct(&oState.m_pPNG, nullptr, nullptr);
        return nullptr;
    }
    const bool bRead = bReadPNGGuarded(&oState, pFile);
    png_destroy_read_struct(&oState.m_pPNG, &oState.m_pInfo, nullptr);
    std::free(oState.m_ppRows);
    if (bRead)
        return oState.m_pImage;
    std::printf("PNG read error");
    delete oState.m_pImage;
    return nullptr;
}

Image *poReadImageFromJPEGFile(FILE *pFile)
{
    JPEGReadState oState;
    std::memset(static_cast<void *>(&oState), 0, sizeof(oState));
    oState.m_oInfo.err = jpeg_std_error(&oState.m_oError.m_oManager);
    oState.m_oError.m_oManager.error_exit = vJPEGErrorExit;
    oState.m_oError.m_oManager.output_message = vJPEGOutputMessage;
    oState.m_oError.m_pfEmitMessage = oState.m_oError.m_oManager.emit_message;
    oState.m_oError.m_oManager.emit_message = vJPEGEmitMessage;
    oState.m_oError.m_oManager.trace_level = 0;
    const bool bRead = bReadJPEGGuarded(&oState, pFile);
    if (oState.m_bCreated)
        jpeg_destroy_decompress(&oState.m_oInfo);
    if (bRead)
        return oState.m_pImage;
    delete oState.m_pImage;
    return nullptr;
}

ConversionStats oWriteImageToPNGFile(const Image *pSource, const ConversionSettings *pSettings, FILE *pFile,
                                     Image **ppPreview, bool *pbWritten)
{
    const ConversionStats oStats = {0.0, 0.0, 0.0};
    if (pbWritten != nullptr)
        *pbWritten = false;
    Image *pImage = pSource->poClone();
    if (pImage == nullptr)
    {
        if (pFile != nullptr)
            std::printf("PNG write error");
        return oStats;
    }

    int iWidth = 0, iHeight = 0;
    ConversionSettings::vSetOriginalSize(pImage->m_iWidth, pImage->m_iHeight);
    pSettings->vGetOutputSize(iWidth, iHeight);
    double dAspectRatio = pImage->m_dPixelAspectRatio;
    ConversionSettings::vSetSourceAspectRatio(dAspectRatio);
    pSettings->vGetOutputAspectRatio(dAspectRatio);
    if (bIsFittableSize(iWidth, iHeight))
    {
        FitRect oRect;
        pImage->vFit(iWidth, iHeight, pSettings->m_iFitMode, pSettings->m_iResizeFilter, oRect, dAspectRatio, 0, 0);
    }

    if (pFile != nullptr)
    {
        const bool bWritten = bWritePNG(pImage, pFile);
        if (pbWritten != nullptr)
            *pbWritten = bWritten;
        if (!bWritten)
        {
            delete pImage;
            return oStats;
        }
    }
    if (ppPreview != nullptr)
        *ppPreview = pImage;
    else
        delete pImage;
    return oStats;
}
