#ifndef ZUVUI_SETTINGSSTORE_H
#define ZUVUI_SETTINGSSTORE_H

#include "zuv/settings.h"

class QSettings;

// The 34 options persist in the store's group "ZUV", one key per option of the engine's option
// table. Loading overwrites a field only with a value that converts and that the engine can use;
// every other key leaves the field as it was (the caller has just reset it to its defaults).
void vLoadSettings(ConversionSettings &oSettings, QSettings &oStore);

// Writes every option; with bRemoveDefaults, a value equal to its default removes the key instead.
// Syncs the store before returning.
void vSaveSettings(const ConversionSettings &oSettings, QSettings &oStore, bool bRemoveDefaults);

#endif
