// Removal at the next restart. NT keeps the list itself (MoveFileExA, reached at run
// time: Windows 95 lacks it). Windows 9x reads WININIT.INI's [rename] section at
// start-up, where "NUL=<8.3 path>" deletes the file; the profile API cannot write a
// second NUL= key, so the lines are inserted by hand.
#include "uninstall/restart.h"

#include "uninstall/fresh_name.h"
#include "uninstall/log_reader.h"
#include "uninstall/system_calls.h"

static char gWininit[kWininitMaxBytes + 1];
// Read again just before the new text takes its place.
static char gWininitAgain[kWininitMaxBytes + 1];

// The current WININIT.INI, whole, into `bytes`; an absent file is empty. FALSE when
// it exists but cannot be read whole (it is then never replaced: its lines would be
// lost).
static BOOL ReadWininit(LPCSTR path, LPSTR bytes, DWORD* size, BOOL* exists)
{
  *size = 0;
  *exists = FALSE;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  *exists = TRUE;
  BOOL whole = ReadWholeFile(file, bytes, kWininitMaxBytes + 1, size);
  CloseHandle(file);
  return whole;
}

// Whether WININIT.INI is still as it was read: no other program changed it meanwhile.
static BOOL Unchanged(LPCSTR path, DWORD size, BOOL existed)
{
  DWORD sizeNow = 0;
  BOOL existsNow = FALSE;
  if (!ReadWininit(path, gWininitAgain, &sizeNow, &existsNow) || existsNow != existed || sizeNow != size)
    return FALSE;
  for (DWORD i = 0; i < size; ++i)
    if (gWininitAgain[i] != gWininit[i])
      return FALSE;
  return TRUE;
}

// Where the lines go: just after the [rename] header's line end, or nowhere (-1). A
// line starts after a line feed, which is never the second byte of a character.
static int AfterRenameHeader(DWORD size)
{
  static const char kHeader[] = kWininitSection;
  const int headerLength = (int)sizeof kHeader - 1;
  for (DWORD start = 0; start < size;) {
    int matched = 0;
    while (matched < headerLength && start + matched < size &&
           FoldAscii(gWininit[start + matched]) == FoldAscii(kHeader[matched]))
      ++matched;
    DWORD end = start;
    while (end < size && gWininit[end] != '\n')
      ++end;
    DWORD next = end < size ? end + 1 : size;
    BOOL header = matched == headerLength &&
                  (start + matched == size || gWininit[start + matched] == '\r' || gWininit[start + matched] == '\n');
    if (header && end < size)
      return (int)next;
    if (header)
      return -2;  // the header ends the file without a line end
    start = next;
  }
  return -1;
}

static BOOL WriteAll(HANDLE file, LPCSTR bytes, DWORD size)
{
  DWORD written = 0;
  return size == 0 || (WriteFile(file, bytes, size, &written, NULL) && written == size);
}

static FreshTry TryCreate(LPCSTR name, void* context)
{
  HANDLE* file = (HANDLE*)context;
  *file = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  return *file != INVALID_HANDLE_VALUE ? kNameMade : TakenOrRefused();
}

// A new file of a unique name in the folder, its name in `path`; nothing there before
// is opened.
static HANDLE CreateUniqueFile(LPCSTR folder, LPSTR path)
{
  HANDLE file = INVALID_HANDLE_VALUE;
  return MakeFreshName(folder, kWininitAsideFormat, 0, TryCreate, &file, path) ? file : INVALID_HANDLE_VALUE;
}

static FreshTry TryMove(LPCSTR name, void* context)
{
  return MoveFileA((LPCSTR)context, name) ? kNameMade : TakenOrRefused();
}

// Renames the file to a unique name in the folder, that name in `path`.
static BOOL MoveToUniqueName(LPCSTR from, LPCSTR folder, LPSTR path)
{
  return MakeFreshName(folder, kWininitAsideFormat, 0, TryMove, (void*)from, path);
}

// The complete new text takes WININIT.INI's name. Windows 95 renames onto no existing
// file, so the old one steps aside first, and comes back when the new one cannot
// take its name (renamed back, else copied back); it goes only once the new one
// stands. Should it come back neither way, its name is in `stranded`.
static BOOL PutInPlace(LPCSTR written, LPCSTR ini, LPCSTR windows, BOOL existed, LPSTR stranded)
{
  if (!existed)
    return MoveFileA(written, ini);
  char aside[kPathSize];
  if (!MoveToUniqueName(ini, windows, aside))
    return FALSE;
  if (!MoveFileA(written, ini)) {
    if (MoveFileA(aside, ini))
      return FALSE;
    if (CopyFileA(aside, ini, TRUE))
      DeleteFileA(aside);
    else if (stranded != NULL)
      lstrcpynA(stranded, aside, kPathSize);
    return FALSE;
  }
  DeleteFileA(aside);
  return TRUE;
}

enum WininitTry { kWininitDone, kWininitFailed, kWininitChanged };

// Adds "NUL=<8.3 path>" to the [rename] section. The whole new text is written to a
// new file beside WININIT.INI and put in place only once complete, and only while
// WININIT.INI is still as it was read: a failure at any point leaves the old file,
// and every line other programs put in it, as it was.
static WininitTry TryWininit(LPCSTR path, LPSTR stranded)
{
  char shortPath[kPathSize];
  char line[kPathSize + 8];
  char windows[kPathSize];
  char ini[kPathSize];
  DWORD length = GetShortPathNameA(path, shortPath, kPathSize);
  DWORD windowsLength = GetWindowsDirectoryA(windows, kPathSize);
  DWORD size = 0;
  BOOL existed = FALSE;
  if (length == 0 || length >= kPathSize || windowsLength == 0 || windowsLength >= kPathSize ||
      FormatText(line, sizeof line, kWininitLineFormat, shortPath) < 0 ||
      FormatText(ini, kPathSize, kWininitFormat, windows) < 0 || !ReadWininit(ini, gWininit, &size, &existed))
    return kWininitFailed;
  int at = AfterRenameHeader(size);
  LPCSTR header = at == -1 ? kWininitNewSection : at == -2 ? kWininitLineEnd : "";
  DWORD split = at >= 0 ? (DWORD)at : size;
  char written[kPathSize];
  HANDLE file = CreateUniqueFile(windows, written);
  if (file == INVALID_HANDLE_VALUE)
    return kWininitFailed;
  BOOL complete = WriteAll(file, gWininit, split) && WriteAll(file, header, (DWORD)lstrlenA(header)) &&
                  WriteAll(file, line, (DWORD)lstrlenA(line)) && WriteAll(file, gWininit + split, size - split);
  complete = CloseHandle(file) && complete;
  BOOL changed = complete && !Unchanged(ini, size, existed);
  if (complete && !changed && PutInPlace(written, ini, windows, existed, stranded))
    return kWininitDone;
  DeleteFileA(written);
  return changed ? kWininitChanged : kWininitFailed;
}

static BOOL ScheduleInWininit(LPCSTR path, LPSTR stranded)
{
  for (int i = 0; i < kWininitTries; ++i) {
    WininitTry result = TryWininit(path, stranded);
    if (result != kWininitChanged)
      return result == kWininitDone;
  }
  return FALSE;
}

BOOL ScheduleRemoval(LPCSTR path, LPSTR stranded)
{
  if (stranded != NULL)
    stranded[0] = '\0';
  if (IsWindows9x())
    return ScheduleInWininit(path, stranded);
  MoveFileExFunction moveFileEx = (MoveFileExFunction)FindSystemCall(kCallMoveFileEx);
  return moveFileEx != NULL && moveFileEx(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
}
