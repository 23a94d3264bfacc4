/*
 * Carries ConversionSettings to and from a QSettings store through the engine's option table, one
 * key per entry of g_aSettingsOptions inside the group "ZUV". Each option's type decides whether
 * its value travels as a double or an int.
 */
#include "settingsstore.h"

#include <QSettings>
#include <QVariant>

#include "zuv/settingslimits.h"
#include "zuv/commandline.h"

namespace
{
const char g_acSettingsGroup[] = "ZUV";

void vLoadOption(ConversionSettings &oSettings, const SettingsOption &oOption, const QVariant &oValue)
{
    // A value that does not convert, or that bIsUsableOptionValue refuses, is skipped, so the
    // field keeps what the caller put there.
    bool bConverted = false;
    if (oOption.m_eType == SETTINGS_OPTION_DOUBLE)
    {
        const double dValue = oValue.toDouble(&bConverted);
        if (bConverted && bIsUsableOptionValue(oOption, dValue))
            vSetOptionDouble(oSettings, oOption, dValue);
    }
    else
    {
        const int iValue = oValue.toInt(&bConverted);
        if (bConverted && bIsUsableOptionValue(oOption, iValue))
            vSetOptionInteger(oSettings, oOption, iValue);
    }
}
} // namespace

void vLoadSettings(ConversionSettings &oSettings, QSettings &oStore)
{
    oStore.beginGroup(g_acSettingsGroup);
    for (const SettingsOption &oOption : g_aSettingsOptions)
    {
        const QVariant oValue = oStore.value(oOption.m_pcKey);
        if (oValue.isValid())
            vLoadOption(oSettings, oOption, oValue);
    }
    oStore.endGroup();
}

void vSaveSettings(const ConversionSettings &oSettings, QSettings &oStore, bool bRemoveDefaults)
{
    oStore.beginGroup(g_acSettingsGroup);
    for (const SettingsOption &oOption : g_aSettingsOptions)
    {
        // With bRemoveDefaults a value equal to its default leaves no key, so loading leaves that
        // field at the value the caller reset it to.
        if (bRemoveDefaults && !bOptionDiffersFromDefault(oSettings, oOption))
            oStore.remove(oOption.m_pcKey);
        else if (oOption.m_eType == SETTINGS_OPTION_DOUBLE)
            oStore.setValue(oOption.m_pcKey, QVariant(dGetOptionDouble(oSettings, oOption)));
        else
            oStore.setValue(oOption.m_pcKey, QVariant(iGetOptionInteger(oSettings, oOption)));
    }
    oStore.endGroup();
    // Writes the store out now rather than when the QSettings object goes.
    oStore.sync();
}
