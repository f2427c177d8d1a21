// The registry entries and the product's own settings (registry.cpp).
#pragma once

#include "uninstall/run.h"

// Both keys open with the rights their removal needs, or are missing.
BOOL RegistryRemovable();
// Deletes the values of both keys while the value that shows whose they are names
// this executable, then each key if empty; records whose the entries were.
void RemoveRegistryEntries(UninstallRun* run);
// Calls the product's removeSettings unless the entries are another installation's
// (a later installation elsewhere uses the settings).
void RemoveSettings(UninstallRun* run);
