/*
 * Turns fuzz input bytes into conversion settings and back. One flag byte sets the chroma filter
 * and the aspect field. One byte picks a screen number from a fixed table, and ucScreenByte
 * searches the same table for a byte that picks that number again. A field table is built once
 * from the option table plus three more members. It drives both vApplyRecordBytes, which lays raw
 * bytes over the record field by field, and oRecordBytes, which reads the fields out in the same
 * order, so bytes made by one are read back by the other.
 */
#include "fuzz_settings_bytes.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "zuv/commandline.h"
#include "zuv/palette.h"
#include "zuv/settings.h"

namespace
{

// Indexed by the low four bits of a byte, so every byte value lands on an entry; for example 0x12
// and 0x02 both pick 5.
const int g_aiScreenNumbers[16] = {2, 3, 5, 6, 7, 8, 10, 11, 12, 0, 1, 4, 9, 13, -1, 256};
// Used only when the odd-filter bit is set, indexed by flag bits 0-1.
const int g_aiOddFilters[4] = {-1, 4, INT_MIN, INT_MAX};

struct Field
{
    size_t m_uOffset;
    size_t m_uSize;
};

std::vector<Field> oMakeFields()
{
    std::vector<Field> aFields;
    // Each option takes 1 byte when it is a byte option, 4 when it is an int, and 8 for every
    // other type.
    for (const SettingsOption &rOption : g_aSettingsOptions)
        aFields.push_back({rOption.m_uOffset, rOption.m_eType == SETTINGS_OPTION_BYTE  ? 1u
                                              : rOption.m_eType == SETTINGS_OPTION_INT ? 4u
                                                                                        : 8u});
    aFields.push_back({offsetof(ConversionSettings, m_aCustomPalette), sizeof(ConversionSettings::m_aCustomPalette)});
    aFields.push_back({offsetof(ConversionSettings, m_iSelectedColor), sizeof(int)});
    aFields.push_back({offsetof(ConversionSettings, m_acFileName), sizeof(ConversionSettings::m_acFileName)});
    return aFields;
}

const std::vector<Field> &rFields()
{
    // Built on the first call and then shared, so applying bytes and reading them out always walk
    // the same fields in the same order.
    static const std::vector<Field> s_aFields = oMakeFields();
    return s_aFields;
}

} // namespace

void vApplyReaderFlags(ConversionSettings &rSettings, uint8_t ucFlags)
{
    // For example, flags 0x06 have bit 2 set and bits 0-1 equal to 2, giving INT_MIN; flags 0x02
    // give plain 2.
    rSettings.m_iYJK2RGBInterpolation =
        (ucFlags & FUZZ_FLAG_ODD_FILTER) ? g_aiOddFilters[ucFlags & 3] : static_cast<int>(ucFlags & 3);
    rSettings.m_bRealMSXAspectRatio = (ucFlags & FUZZ_FLAG_REAL_MSX) ? 1 : 0;
}

int iPickScreenNumber(uint8_t ucByte)
{
    return g_aiScreenNumbers[ucByte & 15];
}

uint8_t ucScreenByte(int iScreen)
{
    for (int i = 0; i < 16; i++)
        if (g_aiScreenNumbers[i] == iScreen)
            return static_cast<uint8_t>(i);
    // Byte 15 picks 256, so any screen not in the table comes back as 256 when its byte is picked
    // again.
    return 15;
}

void vCheckPalette(const Palette &rPalette)
{
    if (rPalette.m_iColorCount < 0 || rPalette.m_iColorCount > 16)
        vFuzzFailure("palette of %d colours", rPalette.m_iColorCount);
}

void vApplyRecordBytes(ConversionSettings &rSettings, const uint8_t *pucBytes, size_t uSize)
{
    unsigned char *pucRecord = reinterpret_cast<unsigned char *>(&rSettings);
    for (const Field &rField : rFields())
    {
        // When the input runs out, the later fields keep their values. A field reached with too
        // few bytes has only its first bytes overwritten. Bytes beyond the total of all field
        // sizes are ignored.
        if (uSize == 0)
            break;
        const size_t uCount = rField.m_uSize < uSize ? rField.m_uSize : uSize;
        std::memcpy(pucRecord + rField.m_uOffset, pucBytes, uCount);
        pucBytes += uCount;
        uSize -= uCount;
    }
}

std::string oRecordBytes(const ConversionSettings &rSettings)
{
    const unsigned char *pucRecord = reinterpret_cast<const unsigned char *>(&rSettings);
    std::string oBytes;
    for (const Field &rField : rFields())
        if (rField.m_uOffset != offsetof(ConversionSettings, m_acFileName))
            oBytes.append(reinterpret_cast<const char *>(pucRecord + rField.m_uOffset), rField.m_uSize);
    return oBytes;
}
