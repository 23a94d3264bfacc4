#ifndef ZUVUI_RETRODECODER_H
#define ZUVUI_RETRODECODER_H

class Image;

// The retro-computer picture decoder (RECOIL) behind one small class: create, decode a file's
// contents given its name, read the picture, destroy. When the library was not found at build
// time the class decodes nothing, and every dropped file goes to the engine's own readers.
class RetroDecoder
{
public:
    RetroDecoder();
    ~RetroDecoder();
    RetroDecoder(const RetroDecoder &) = delete;
    RetroDecoder &operator=(const RetroDecoder &) = delete;

    // True when the library decoded the contents; the name tells it the format by its extension.
    bool bDecode(const char *pcFileName, const unsigned char *pucContent, int iLength);
    // The decoded picture: iGetWidth() x iGetHeight() pixels 0xRRGGBB, top row first.
    int iGetWidth() const;
    int iGetHeight() const;
    const int *piGetPixels() const;

    // Whether this build decodes anything at all.
    static bool bIsAvailable();

private:
    void *m_pDecoder;
};

// An upright RGB picture (texel size 3, pixel aspect 1.0) of iWidth x iHeight pixels 0xRRGGBB
// given top row first; null when either side is 0 or below, or the picture cannot be allocated.
Image *poImageFromRGBPixels(int iWidth, int iHeight, const int *piPixels);

#endif
