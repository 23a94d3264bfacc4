#ifndef ZUV_FUZZ_SETTINGS_BYTES_H
#define ZUV_FUZZ_SETTINGS_BYTES_H

// How fuzz inputs speak of settings: the flag byte of the readers, and a whole settings record as raw
// field bytes. Shared by the entry points and the corpus generator, so seeds and targets agree.

#include <cstdint>
#include <string>

struct ConversionSettings;
class Palette;

// Reader flag byte: bits 0-1 the chroma filter (YJK2RGBInterpolation 0..3), bit 2 turns it into a value
// outside the list (-1, 4, INT_MIN, INT_MAX by bits 0-1), bit 3 RealMSXAspectRatio, bit 4 asks for the
// palette out, bit 5 gives the second page, bit 6 the palette file.
enum
{
    FUZZ_FLAG_ODD_FILTER = 0x04,
    FUZZ_FLAG_REAL_MSX = 0x08,
    FUZZ_FLAG_PALETTE_OUT = 0x10,
    FUZZ_FLAG_SECOND_PAGE = 0x20,
    FUZZ_FLAG_PALETTE_FILE = 0x40
};
void vApplyReaderFlags(ConversionSettings &rSettings, uint8_t ucFlags);
inline bool bWantsPaletteOut(uint8_t ucFlags) { return (ucFlags & FUZZ_FLAG_PALETTE_OUT) != 0; }
inline bool bHasSecondPage(uint8_t ucFlags) { return (ucFlags & FUZZ_FLAG_SECOND_PAGE) != 0; }
inline bool bHasPaletteFile(uint8_t ucFlags) { return (ucFlags & FUZZ_FLAG_PALETTE_FILE) != 0; }

// MSX screen number for the dump readers: the nine they take (2, 3, 5, 6, 7, 8, 10, 11, 12) and some
// they must refuse. iScreenByte inverts it (the first byte that picks the number).
int iPickScreenNumber(uint8_t ucByte);
uint8_t ucScreenByte(int iScreen);

// A palette out of any reader holds 0..16 colours.
void vCheckPalette(const Palette &rPalette);

// Raw settings bytes are laid over the fields in a fixed order (the 34 options in their table order,
// then the custom palette, the selected slot and the file name), each field taking its own size and
// the last one what is left; the padding between fields is never written.
void vApplyRecordBytes(ConversionSettings &rSettings, const uint8_t *pucBytes, size_t uSize);
// The bytes that give a record whose fields equal rSettings' (the file name left out).
std::string oRecordBytes(const ConversionSettings &rSettings);

#endif
