// The uninstall entry that lists the product among the installed programs, and the
// product's own key holding its install directory, both under HKEY_LOCAL_MACHINE.
#include "install/install.h"

struct RegistryString {
  LPCSTR name;
  LPCSTR data;
  DWORD size;  // bytes written, terminator included
};

static RegistryString MakeString(LPCSTR name, LPCSTR data)
{
  RegistryString value = {name, data, (DWORD)lstrlenA(data) + 1};
  return value;
}

// Creates or opens the key and sets its values in order. Values already in the
// key stay as they are; the results of the single writes are not examined.
static void WriteKey(LPCSTR keyPath, const RegistryString* values, int count)
{
  HKEY key;
  DWORD disposition;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                      &key, &disposition) != ERROR_SUCCESS) {
    ShowMessage(NULL, kRegistryError, NULL, MB_OK);
    return;
  }
  for (int i = 0; i < count; ++i)
    RegSetValueExA(key, values[i].name, 0, REG_SZ, (const BYTE*)values[i].data, values[i].size);
  RegCloseKey(key);
}

void WriteUninstallEntry(LPCSTR directory)
{
  char keyPath[kKeyPathSize];
  char executable[kPathSize];
  char command[kPathSize];
  // Accepted directories leave room for both: the command is the longest at the
  // directory and 17 more characters.
  FormatText(keyPath, sizeof keyPath, "%s", kUninstallKey);
  FormatText(executable, sizeof executable, kExecutablePathFormat, directory);
  FormatText(command, sizeof command, kUninstallCommandFormat, executable);
  RegistryString values[] = {
      MakeString(kDisplayNameValue, kProductName),
      MakeString(kUninstallStringValue, command),
  };
  WriteKey(keyPath, values, 2);
}

void WriteProductEntry(LPCSTR directory)
{
  char keyPath[kKeyPathSize];
  FormatText(keyPath, sizeof keyPath, "%s", kProductKey);
  RegistryString values[] = {MakeString(kPathValue, directory)};
  WriteKey(keyPath, values, 1);
}
