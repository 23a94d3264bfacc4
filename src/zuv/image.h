#ifndef ZUV_IMAGE_H
#define ZUV_IMAGE_H

#include <cstddef>
#include <cstdint>

// Ordered-dither source matrices, row-major: index / (n * n) - 0.5.
extern const double g_aBayer2x2[4];
extern const double g_aBayer4x4[16];
extern const double g_aBayer8x8[64];

// Largest width or height a resample or fit may produce; anything larger is refused (or clamped by the fit)
// so that a bad setting cannot ask for gigabytes.
constexpr int g_iMaxImageSize = 16384;

// Packed colours (red in the low byte) to and from the four bytes R, G, B, A.
inline void vUnpackColor(uint32_t uiColor, unsigned char *pucOut)
{
    pucOut[0] = (unsigned char)uiColor;
    pucOut[1] = (unsigned char)(uiColor >> 8);
    pucOut[2] = (unsigned char)(uiColor >> 16);
    pucOut[3] = (unsigned char)(uiColor >> 24);
}

inline uint32_t uiPackColor(const unsigned char *pucColor)
{
    return (uint32_t)pucColor[0] | (uint32_t)pucColor[1] << 8 | (uint32_t)pucColor[2] << 16 |
           (uint32_t)pucColor[3] << 24;
}

// Where the fitted picture lies in the target canvas (y counted from the canvas's top row).
struct FitRect
{
    int32_t m_iX;
    int32_t m_iY;
    int32_t m_iWidth;
    int32_t m_iHeight;
};

// Raster picture. Rows are stored bottom row first; coordinates count y from the top.
// Pixels are exchanged as 0xAABBGGRR (bytes R, G, B, A in memory).
class Image
{
public:
    int32_t m_iWidth;
    int32_t m_iHeight;
    int32_t m_iTexelSize;
    unsigned char *m_pPixels;
    double m_dPixelAspectRatio;
    int32_t m_iDitheringMode;
    int32_t *m_pDitheringTable;
    int32_t m_iDitheringLowThreshold;
    int32_t m_iDitheringHighThreshold;

    // fill 1 paints a one-pixel checkerboard (top-left white); any other value leaves the buffer zero.
    // Negative sizes or a failed allocation are reported and leave an empty picture (0 x 0, no buffer).
    Image(int iWidth, int iHeight, int iTexelSize, int iFill, double dPixelAspectRatio);
    explicit Image(double dPixelAspectRatio);
    ~Image();
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    // Ordered dithering applied; outside the picture opaque black (dithered too).
    inline uint32_t uiGetPixel(int iX, int iY) const;
    // pucRGBA points to 4 bytes R, G, B, A; writes outside the picture are ignored.
    void vSetPixel(int iX, int iY, const unsigned char *pucRGBA);

    // Same size, texel size, aspect and pixels; never carries ordered dithering. Null (reported) when
    // the buffer cannot be allocated.
    Image *poClone() const;
    // Draws the whole source with its top-left corner at (iX, iY), clipped, through uiGetPixel/vSetPixel.
    void vBlit(const Image *pSource, int iX, int iY);
    // Keeps the stored rows (anchored bottom-left).
    void vResizeCanvas(int iWidth, int iHeight);
    void vRGBToBGR();
    // Distinct RGB colours (alpha ignored, dithering applied); -1 when the bit set cannot be allocated.
    int64_t iCountColors() const;
    // iMode 2, 3, 4: Bayer 2x2, 4x4, 8x8; anything else clears ordered dithering.
    void vSetOrderedDithering(int iMode, double dFactor, double dLowThreshold, double dHighThreshold);

    // Resampling: iFilter 0 Auto, 1 Nearest, 2 Linear, 3 Box, 4 Bicubic; another value changes nothing.
    // Sizes below 0 or above g_iMaxImageSize are reported and change nothing.
    void vScale(int iWidth, int iHeight, int iFilter);
    void vScaleAuto(int iWidth, int iHeight);
    void vScaleNearest(int iWidth, int iHeight);
    void vScaleBilinear(int iWidth, int iHeight);
    void vScaleBox(int iWidth, int iHeight);
    void vScaleBicubic(int iWidth, int iHeight);

    // Replaces the picture by an RGB canvas of iWidth x iHeight holding the resampled picture placed by
    // iFitMode (0 None, 1 Fit, 2 Crop, 3 Crop width, 4 Crop height, 5 Fill) and shifted right by
    // iHorizontalShift; rRect receives the visible placement, clipped to the canvas.
    void vFit(int iWidth, int iHeight, int iFitMode, int iFilter, FitRect &rRect, double dTargetPixelAspectRatio,
              int iFill, int iHorizontalShift);

private:
    // Whether uiGetPixel changes the stored colours.
    inline bool bDithers() const
    {
        return m_pDitheringTable != nullptr && m_iDitheringMode >= 2 && m_iDitheringMode <= 4;
    }
    inline size_t uiOffset(int iX, int iY) const
    {
        return (size_t)m_iTexelSize * ((size_t)(m_iHeight - 1 - iY) * (size_t)m_iWidth + (size_t)iX);
    }
    bool bAcceptTargetSize(int iWidth, int iHeight, const char *pcFunction) const;
    void vReplacePixels(unsigned char *pNewPixels, int iWidth, int iHeight);
};

inline uint32_t Image::uiGetPixel(int iX, int iY) const
{
    uint32_t r = 0, g = 0, b = 0, a = 255;
    if (iX >= 0 && iY >= 0 && iX < m_iWidth && iY < m_iHeight)
    {
        const unsigned char *p = m_pPixels + uiOffset(iX, iY);
        switch (m_iTexelSize)
        {
        case 1: r = g = b = p[0]; break;
        case 2: r = g = b = p[0]; a = p[1]; break;
        case 3: r = p[0]; g = p[1]; b = p[2]; break;
        case 4: r = p[0]; g = p[1]; b = p[2]; a = p[3]; break;
        default: break;
        }
    }
    if (bDithers())
    {
        const int n = 1 << (m_iDitheringMode - 1);
        const int d = m_pDitheringTable[(iY & (n - 1)) * n + (iX & (n - 1))];
        const int lo = m_iDitheringLowThreshold, hi = m_iDitheringHighThreshold;
        auto dither = [d, lo, hi](uint32_t v) -> uint32_t {
            const int iv = (int)v;
            if (iv < lo || iv > hi)
                return v;
            const int w = iv + d;
            return (uint32_t)(w < 0 ? 0 : (w > 255 ? 255 : w));
        };
        r = dither(r);
        g = dither(g);
        b = dither(b);
    }
    return r | g << 8 | b << 16 | a << 24;
}

#endif
