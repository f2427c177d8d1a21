// The registry block of "install.log", as the installer writes it and the uninstall
// reads it back: one entry of four records (Key, Val, Name, Root) for each value.
#pragma once

#include "install/texts.h"

struct LoggedValue {
  LPCSTR key;
  LPCSTR name;
  BOOL holdsDirectory;  // Val is the directory, else the product name
};

static const LoggedValue kLoggedValues[] = {
    {kUninstallKey, kDisplayNameValue, FALSE},
    {kUninstallKey, kUninstallStringValue, TRUE},
    {kProductKey, kPathValue, TRUE},
};
