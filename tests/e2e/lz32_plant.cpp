// A DLL that only records that it was loaded: planted beside the installer under
// the name LZ32.DLL, it must never be. It exports nothing, so an installer that
// imported LZ32 from it could not even start.
#include <windows.h>

extern "C" BOOL WINAPI PlantDllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char marker[MAX_PATH];
  DWORD length = GetModuleFileNameA(instance, marker, MAX_PATH);
  while (length > 0 && marker[length - 1] != '\\') --length;
  lstrcpyA(marker + length, "LZ32-LOADED.txt");
  char loader[MAX_PATH];
  DWORD loaderLength = GetModuleFileNameA(nullptr, loader, MAX_PATH);
  HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, loader, loaderLength, &written, nullptr);
    CloseHandle(file);
  }
  return TRUE;
}
