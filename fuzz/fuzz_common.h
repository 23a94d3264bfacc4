#ifndef ZUV_FUZZ_COMMON_H
#define ZUV_FUZZ_COMMON_H

// Helpers shared by the fuzz entry points: inputs cut into parts, parts as C streams or files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize);

// Reads an input from the front: single bytes, and parts prefixed by a 16-bit little-endian length
// (cut to what is left, so every input is valid). Reading past the end gives zeros and empty parts.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *pData, size_t uSize) : m_pData(pData), m_uSize(uSize), m_uPos(0) {}

    uint8_t ucByte();
    // A length-prefixed part.
    std::string oPart();
    // Everything not read yet.
    std::string oRest();
    size_t uLeft() const { return m_uSize - m_uPos; }
    const uint8_t *pucHere() const { return m_pData + m_uPos; }
    void vSkip(size_t uCount);

private:
    const uint8_t *m_pData;
    size_t m_uSize;
    size_t m_uPos;
};

// Builds an input in the same layout (for the corpus generator).
void vAppendPart(std::string &rInput, const std::string &rPart);

// A read-only C stream over the bytes (an empty part gives an empty stream). Close with fclose.
FILE *pOpenMemory(const std::string &rBytes);

// A private directory, made once per process and removed at exit, and file helpers within it.
const std::string &rGetScratchDir();
bool bWriteFile(const std::string &rPath, const std::string &rBytes);
bool bReadFile(const std::string &rPath, std::string &rBytes);
void vRemoveFile(const std::string &rPath);

// Aborts with a message: a broken property of the engine, reported like a crash by the fuzzer.
[[noreturn]] void vFuzzFailure(const char *pcFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Checks what every reader promises for a picture it returns: a sane size and a buffer that holds it.
// Touches every byte so that an undersized buffer shows under the address sanitizer.
class Image;
void vCheckImage(const Image *pImage);

#endif
