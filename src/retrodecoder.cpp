/*
 * Puts the optional retro picture library behind RetroDecoder and turns its output into the
 * engine's Image. With the library, each method forwards to it through an opaque handle that can
 * be null when creation failed, and each accessor then answers 0 or null; without it, every method
 * gives that same empty answer. poImageFromRGBPixels flips the rows and splits each packed pixel
 * into three bytes.
 */
#include "retrodecoder.h"

#include <cstddef>

#include "zuv/image.h"

#ifdef ZUVUI_HAVE_RECOIL
extern "C" {
#include <recoil.h>
}
#endif

#ifdef ZUVUI_HAVE_RECOIL

// The handle is never checked here; every method below tests it before use.
RetroDecoder::RetroDecoder() : m_pDecoder(RECOIL_New()) {}

RetroDecoder::~RetroDecoder()
{
    if (m_pDecoder)
        RECOIL_Delete(static_cast<RECOIL *>(m_pDecoder));
}

bool RetroDecoder::bDecode(const char *pcFileName, const unsigned char *pucContent, int iLength)
{
    return m_pDecoder && RECOIL_Decode(static_cast<RECOIL *>(m_pDecoder), pcFileName, pucContent, iLength);
}

int RetroDecoder::iGetWidth() const { return m_pDecoder ? RECOIL_GetWidth(static_cast<const RECOIL *>(m_pDecoder)) : 0; }
int RetroDecoder::iGetHeight() const { return m_pDecoder ? RECOIL_GetHeight(static_cast<const RECOIL *>(m_pDecoder)) : 0; }

const int *RetroDecoder::piGetPixels() const
{
    return m_pDecoder ? RECOIL_GetPixels(static_cast<const RECOIL *>(m_pDecoder)) : nullptr;
}

bool RetroDecoder::bIsAvailable() { return true; }

#else

// Without the library nothing is decoded.
RetroDecoder::RetroDecoder() : m_pDecoder(nullptr) {}
RetroDecoder::~RetroDecoder() {}
bool RetroDecoder::bDecode(const char *, const unsigned char *, int) { return false; }
int RetroDecoder::iGetWidth() const { return 0; }
int RetroDecoder::iGetHeight() const { return 0; }
const int *RetroDecoder::piGetPixels() const { return nullptr; }
bool RetroDecoder::bIsAvailable() { return false; }

#endif

Image *poImageFromRGBPixels(int iWidth, int iHeight, const int *piPixels)
{
    if (iWidth <= 0 || iHeight <= 0 || !piPixels)
        return nullptr;
    Image *pImage = new Image(iWidth, iHeight, 3, 2, 1.0);
    // The new Image is checked for the asked size and its pixels before any row is written; any
    // mismatch gives null.
    if (!pImage->m_pPixels || pImage->m_iWidth != iWidth || pImage->m_iHeight != iHeight)
    {
        delete pImage;
        return nullptr;
    }
    const size_t uWidth = static_cast<size_t>(iWidth);
    for (int y = 0; y < iHeight; y++)
    {
        // The top row given first is the last row stored.
        const int *piRow = piPixels + static_cast<size_t>(y) * uWidth;
        // For a picture 4 rows high, given row 0 goes to stored row 3 and given row 3 to stored
        // row 0.
        unsigned char *pucRow = pImage->m_pPixels + static_cast<size_t>(iHeight - 1 - y) * uWidth * 3;
        for (size_t x = 0; x < uWidth; x++)
        {
            const unsigned uPixel = static_cast<unsigned>(piRow[x]);
            // A pixel 0x12AB34 gives the bytes 0x12, 0xAB and 0x34; any bits above the red byte
            // are dropped by the casts.
            pucRow[3 * x] = static_cast<unsigned char>(uPixel >> 16);
            pucRow[3 * x + 1] = static_cast<unsigned char>(uPixel >> 8);
            pucRow[3 * x + 2] = static_cast<unsigned char>(uPixel);
        }
    }
    return pImage;
}
