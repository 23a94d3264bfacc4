/*
 * Gives every fuzz entry point the same toolkit for turning one fuzzer input into reader inputs
 * and for judging the result. FuzzInput cuts the input into bytes and 16-bit length-prefixed
 * parts, and vAppendPart writes the same layout. Parts become read-only C streams through
 * pOpenMemory, or files in one scratch directory. That directory is kept in g_oScratchDir, made on
 * the first rGetScratchDir call and removed at normal exit. vCheckImage tests a returned picture,
 * and vFuzzFailure aborts so that the fuzzer reports a broken rule as a crash.
 */
#include "fuzz_common.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

#include "zuv/image.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZUV_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUV_FUZZ_ASAN 1
#endif
#endif
#if ZUV_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

uint8_t FuzzInput::ucByte()
{
    // Past the end the position stays put, so every later byte is 0.
    if (m_uPos >= m_uSize)
        return 0;
    return m_pData[m_uPos++];
}

std::string FuzzInput::oPart()
{
    // The length is little-endian, so bytes 0x05 0x01 give 261. A missing length byte reads as 0,
    // so an exhausted input yields an empty part.
    size_t uLength = ucByte();
    uLength |= static_cast<size_t>(ucByte()) << 8;
    if (uLength > uLeft())
        uLength = uLeft();
    std::string oPart(reinterpret_cast<const char *>(m_pData + m_uPos), uLength);
    m_uPos += uLength;
    return oPart;
}

std::string FuzzInput::oRest()
{
    // Moves to the end, so any later ucByte or oPart gives zeros or an empty part.
    std::string oRest(reinterpret_cast<const char *>(m_pData + m_uPos), uLeft());
    m_uPos = m_uSize;
    return oRest;
}

void FuzzInput::vSkip(size_t uCount)
{
    // Clamped so m_uPos never passes m_uSize, where uLeft's unsigned subtraction would wrap.
    m_uPos += uCount < uLeft() ? uCount : uLeft();
}

void vAppendPart(std::string &rInput, const std::string &rPart)
{
    // The cut matches the 16-bit prefix that oPart reads, so a part of 70000 bytes keeps only its
    // first 65535.
    const size_t uLength = rPart.size() < 0xFFFF ? rPart.size() : 0xFFFF;
    rInput.push_back(static_cast<char>(uLength & 0xFF));
    rInput.push_back(static_cast<char>(uLength >> 8));
    rInput.append(rPart, 0, uLength);
}

FILE *pOpenMemory(const std::string &rBytes)
{
    // fmemopen refuses a zero size on older C libraries; an empty file reads the same.
    if (rBytes.empty())
        return std::fopen("/dev/null", "rb");
    // fmemopen reads straight from the string's buffer, so rBytes must outlive the stream until
    // fclose.
    return fmemopen(const_cast<char *>(rBytes.data()), rBytes.size(), "rb");
}

namespace
{

std::string g_oScratchDir;

void vRemoveScratchDir()
{
    if (g_oScratchDir.empty())
        return;
    if (DIR *pDir = opendir(g_oScratchDir.c_str()))
    {
        // Unlinks every entry except "." and "..", because rmdir only removes an empty directory.
        while (const dirent *pEntry = readdir(pDir))
            if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
                unlink((g_oScratchDir + "/" + pEntry->d_name).c_str());
        closedir(pDir);
    }
    rmdir(g_oScratchDir.c_str());
}

} // namespace

const std::string &rGetScratchDir()
{
    if (g_oScratchDir.empty())
    {
        const char *pcBase = std::getenv("TMPDIR");
        // Uses TMPDIR when it is set and not empty. mkdtemp rewrites the XXXXXX in place, so
        // oTemplate then holds the real name.
        std::string oTemplate = std::string(pcBase != nullptr && *pcBase != 0 ? pcBase : "/tmp") + "/zuv-fuzz-XXXXXX";
        if (mkdtemp(&oTemplate[0]) == nullptr)
            vFuzzFailure("cannot make a scratch directory from %s", oTemplate.c_str());
        g_oScratchDir = oTemplate;
        // Registered only on the first call, since later calls find g_oScratchDir set.
        std::atexit(vRemoveScratchDir);
    }
    return g_oScratchDir;
}

bool bWriteFile(const std::string &rPath, const std::string &rBytes)
{
    FILE *pFile = std::fopen(rPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bWritten = std::fwrite(rBytes.data(), 1, rBytes.size(), pFile) == rBytes.size();
    // fclose is checked as well, because buffered data may fail to reach the file only when it is
    // flushed.
    return std::fclose(pFile) == 0 && bWritten;
}

bool bReadFile(const std::string &rPath, std::string &rBytes)
{
    rBytes.clear();
    FILE *pFile = std::fopen(rPath.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    // Read in 64 KiB chunks until fread returns 0. Once the file opens, the result is true
    // whatever fread met.
    char acBuffer[65536];
    size_t uRead;
    while ((uRead = std::fread(acBuffer, 1, sizeof(acBuffer), pFile)) > 0)
        rBytes.append(acBuffer, uRead);
    std::fclose(pFile);
    return true;
}

void vRemoveFile(const std::string &rPath)
{
    unlink(rPath.c_str());
}

void vFuzzFailure(const char *pcFormat, ...)
{
    // Flushes stdout first so earlier output comes out before the message. abort skips atexit
    // handlers, so the scratch directory stays.
    std::fflush(stdout);
    std::fprintf(stderr, "\nFUZZ PROPERTY BROKEN: ");
    va_list oArguments;
    va_start(oArguments, pcFormat);
    std::vfprintf(stderr, pcFormat, oArguments);
    va_end(oArguments);
    std::fprintf(stderr, "\n");
    std::abort();
}

namespace
{

// A buffer shorter than the picture claims shows as an error of the address sanitizer.
void vCheckAddressable(const unsigned char *pucBytes, size_t uSize)
{
    if (uSize == 0)
        return;
#if ZUV_FUZZ_ASAN
    // Returns the first poisoned byte, or null, so the offset names where the buffer stops being
    // valid.
    if (const void *pBad = __asan_region_is_poisoned(const_cast<unsigned char *>(pucBytes), uSize))
        vFuzzFailure("picture buffer of %zu bytes not addressable at offset %td", uSize,
                     static_cast<const unsigned char *>(pBad) - pucBytes);
#else
    // Without the sanitizer, summing still reads every byte, and the volatile store keeps the loop
    // from being dropped.
    unsigned uSum = 0;
    for (size_t i = 0; i < uSize; i++)
        uSum += pucBytes[i];
    volatile unsigned uKeep = uSum;
    (void)uKeep;
#endif
}

} // namespace

void vCheckImage(const Image *pImage)
{
    if (pImage == nullptr)
        return;
    if (pImage->m_iWidth < 0 || pImage->m_iHeight < 0 || pImage->m_iTexelSize < 1 || pImage->m_iTexelSize > 4)
        vFuzzFailure("picture of %d x %d, texel size %d", pImage->m_iWidth, pImage->m_iHeight, pImage->m_iTexelSize);
    // Computed in size_t to avoid int overflow: 1024 x 768 x 3 gives 2359296.
    const size_t uBytes = static_cast<size_t>(pImage->m_iWidth) * static_cast<size_t>(pImage->m_iHeight) *
                          static_cast<size_t>(pImage->m_iTexelSize);
    // A picture with no bytes may have no pixel buffer.
    if (uBytes > 0 && pImage->m_pPixels == nullptr)
        vFuzzFailure("picture of %d x %d without pixels", pImage->m_iWidth, pImage->m_iHeight);
    vCheckAddressable(pImage->m_pPixels, uBytes);
    if (pImage->m_iWidth > 0 && pImage->m_iHeight > 0)
    {
        (void)pImage->uiGetPixel(0, 0);
        (void)pImage->uiGetPixel(pImage->m_iWidth - 1, pImage->m_iHeight - 1);
    }
}
