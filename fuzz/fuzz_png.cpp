// The PNG reader on any bytes.

#include "fuzz_common.h"

#include "zuv/format_png.h"
#include "zuv/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    const std::string oBytes(reinterpret_cast<const char *>(pData), uSize);
    FILE *pFile = pOpenMemory(oBytes);
    // The stream may be empty, and a null picture passes vCheckImage unchecked.
    Image *pImage = poReadImageFromPNGFile(pFile);
    std::fclose(pFile);
    vCheckImage(pImage);
    delete pImage;
    return 0;
}
