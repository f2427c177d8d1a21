// LZ32's expansion functions, reached in the system folder's LZ32.DLL by its full
// path. An installer is often started from a folder where anyone may leave files;
// a DLL of that name planted beside it must never be the one loaded.
#include "platform/platform.h"

typedef INT(WINAPI* LZOpenFileProc)(LPSTR, LPOFSTRUCT, WORD);
typedef LONG(WINAPI* LZCopyProc)(INT, INT);
typedef void(WINAPI* LZCloseProc)(INT);

// Loaded on first use; it stays for the process's life.
static HMODULE gLz32;

static FARPROC Lz32Function(LPCSTR name)
{
  if (gLz32 == NULL) {
    char system[MAX_PATH];
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(system, sizeof system);
    if (length == 0 || length >= sizeof system || FormatText(path, sizeof path, "%s\\LZ32.DLL", system) < 0)
      return NULL;
    gLz32 = LoadLibraryA(path);
    if (gLz32 == NULL)
      return NULL;
  }
  return GetProcAddress(gLz32, name);
}

INT LZOpenFileA(LPSTR name, LPOFSTRUCT openInfo, WORD style)
{
  LZOpenFileProc open = (LZOpenFileProc)(void*)Lz32Function("LZOpenFileA");
  return open != NULL ? open(name, openInfo, style) : LZERROR_BADINHANDLE;
}

LONG LZCopy(INT source, INT destination)
{
  LZCopyProc copy = (LZCopyProc)(void*)Lz32Function("LZCopy");
  return copy != NULL ? copy(source, destination) : LZERROR_BADINHANDLE;
}

void LZClose(INT file)
{
  LZCloseProc close = (LZCloseProc)(void*)Lz32Function("LZClose");
  if (close != NULL)
    close(file);
}

void ResetLz32()
{
  gLz32 = NULL;
}
