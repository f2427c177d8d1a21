// The process entry of BrindlexSetup.exe. The program has no C runtime, so this is
// the first code that runs.
#include "app/dialog.h"

#define kLoadLibrarySearchSystem32 0x00000800

typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD);

// Libraries loaded by name are then looked for in the system folder only, never
// beside the installer. Systems before this call existed skip it; on Windows
// Vista it breaks the creation of the shell link object.
static void RestrictDllSearch()
{
  DWORD version = GetVersion();
  if (LOBYTE(LOWORD(version)) == 6 && HIBYTE(LOWORD(version)) == 0)
    return;
  SetDefaultDllDirectoriesProc restrict = (SetDefaultDllDirectoriesProc)(void*)GetProcAddress(
      GetModuleHandleA("KERNEL32.DLL"), "SetDefaultDllDirectories");
  if (restrict != NULL)
    restrict(kLoadLibrarySearchSystem32);
}

extern "C" void WINAPI InstallerEntry()
{
  RestrictDllSearch();
  ExitProcess((UINT)RunInstaller(GetModuleHandleA(NULL)));
}
