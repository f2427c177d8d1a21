/*
 * Formats numbered names in turn and lets a callback try each, going on only while names are
 * taken.
 */
#include "uninstall/fresh_name.h"

#include "uninstall/texts.h"

FreshTry TakenOrRefused()
{
  DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? kNameTaken : kNameRefused;
}

BOOL MakeFreshName(LPCSTR folder, LPCSTR format, DWORD base, FreshTryFunction tryName, void* context, LPSTR name)
{
  LPCSTR separator = IsPathSeparator(*LastCharacter(folder)) ? "" : "\\";
  // Base 0 starts at 1.
  for (DWORD number = base + 1; number <= base + kUniqueNameTries; ++number) {
    if (FormatText(name, kPathSize, format, folder, separator, number) < 0)
      return FALSE;
    FreshTry tried = tryName(name, context);
    if (tried != kNameTaken)
      return tried == kNameMade;
  }
  return FALSE;
}
