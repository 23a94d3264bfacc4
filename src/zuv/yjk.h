#ifndef ZUV_YJK_H
#define ZUV_YJK_H

#include <cstdint>

// YJK colour model of Screen 10 and 12: four horizontally adjacent pixels share one J and one K (6-bit
// two's complement, -32..31), each pixel has its own 5-bit Y.
// Group bytes, pixel 0 leftmost: Y0<<3 | K&7, Y1<<3 | (K>>3)&7, Y2<<3 | J&7, Y3<<3 | (J>>3)&7.

// Values of the RGB2YJKMethod setting.
enum RGB2YJKMethod
{
    RGB2YJK_STANDARD = 0,
    RGB2YJK_LEAST_SQUARES = 1,
    RGB2YJK_GRADIENT_DESCENT = 2,
    RGB2YJK_AREA_SEARCH = 3,
    RGB2YJK_BRUTE_FORCE = 4
};

// Displayed colour (R, G, B, 255) of every (J, K, Y): J outermost, then K, then Y; the entry of (J, K, Y)
// is g_aYJKTable[((J + 32) * 64 + (K + 32)) * 32 + Y]. Filled by vInitYJKTable or the first encoding.
extern unsigned char g_aYJKTable[64 * 64 * 32][4];
// The entry (0, 0, 0): the entry of (J, K, Y) is g_pYJKTableCentre[J * 2048 + K * 32 + Y].
extern unsigned char (*const g_pYJKTableCentre)[4];

// Estimate matrices in 16.16 fixed point: rows Y0, Y1, Y2, Y3, J, K; columns R0 G0 B0 ... R3 G3 B3.
extern const int32_t g_aYJKStandardMatrix[6][12];
extern const int32_t g_aYJKLeastSquaresMatrix[6][12];

// Fills g_aYJKTable once per process (thread-safe; later calls do nothing). dRGBToYJK and
// dRGBToYJKWithPalette call it themselves; code that reads the table directly calls it first.
void vInitYJKTable();

// Encodes four pixels (16 bytes R, G, B, A, left to right; alpha ignored) by iMethod (RGB2YJKMethod) into
// the group's 4 bytes pucBytes and the four displayed colours pucDisplayed (16 bytes R, G, B, 255).
// ucEvenY non-zero keeps every Y even (Screen 10). Candidates are measured by dColorDelta with the delta
// method, exponent and brightness weight given. No result (the name is historical).
void dRGBToYJK(const unsigned char *pucPixels, unsigned char *pucBytes, unsigned char *pucDisplayed, int iMethod,
               unsigned char ucEvenY, int iDeltaMethod, double dExponent, double dBrightnessWeight);

// Re-chooses the 5-bit field of pixel iPixel (0..3) of an encoded group, keeping its J and K: with a palette
// (16 entries of 4 bytes) an odd field stands for palette colour field>>1, an even one for the YJK colour.
// Rewrites pucBytes and the chosen pixel's 4 bytes of pucDisplayed; returns the smallest delta.
double dRGBToYJKWithPalette(const unsigned char *pucPixels, unsigned char *pucBytes, unsigned char *pucDisplayed,
                            const unsigned char (*paPalette)[4], unsigned char ucEvenY, int iPixel,
                            double dBrightnessWeight, int iDeltaMethod);

// Where brute force with the RGB measure at exponent 1 looks for colours whose RGB delta from the pixel
// (R, G, B) lies below dLimit, among the Ys from 0 to 31 by iStep: every K of row J (-32..31) at which
// some Y shows such a colour lies in [*piKLow, *piKHigh], and every such Y at (J, K) from piYFirst[K + 32]
// to piYLast[K + 32] (64 entries each); each range is empty, first above last, when there is none.
void vGetYJKReach(const unsigned char *pucPixel, double dLimit, int iStep, int iJ, int *piKLow, int *piKHigh,
                  int *piYFirst, int *piYLast);

#endif
