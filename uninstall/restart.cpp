// Removal at the next restart. NT keeps the list itself (MoveFileExA, reached at run
// time: Windows 95 lacks it). Windows 9x reads WININIT.INI's [rename] section at
// start-up, where "NUL=<8.3 path>" deletes the file; the profile API cannot write a
// second NUL= key, so the lines are inserted by hand.
#include "uninstall/steps.h"

static char gWininit[kWininitMaxBytes + 1];

// The current WININIT.INI, whole; an absent file is empty. FALSE when it cannot be
// read or is larger than the bound.
static BOOL ReadWininit(LPCSTR path, DWORD* size)
{
  *size = 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  BOOL whole = ReadWholeFile(file, gWininit, (DWORD)sizeof gWininit, size);
  CloseHandle(file);
  return whole;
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

BOOL ScheduleRemoval(LPCSTR path)
{
  if (!IsWindows9x()) {
    MoveFileExFunction moveFileEx = FindMoveFileEx();
    return moveFileEx != NULL && moveFileEx(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  char shortPath[kPathSize];
  char line[kPathSize + 8];
  char windows[kPathSize];
  char ini[kPathSize];
  DWORD length = GetShortPathNameA(path, shortPath, kPathSize);
  DWORD windowsLength = GetWindowsDirectoryA(windows, kPathSize);
  DWORD size = 0;
  if (length == 0 || length >= kPathSize || windowsLength == 0 || windowsLength >= kPathSize ||
      FormatText(line, sizeof line, kWininitLineFormat, shortPath) < 0 ||
      FormatText(ini, kPathSize, kWininitFormat, windows) < 0 || !ReadWininit(ini, &size))
    return FALSE;
  int at = AfterRenameHeader(size);
  LPCSTR header = at == -1 ? kWininitNewSection : at == -2 ? kWininitLineEnd : "";
  DWORD split = at >= 0 ? (DWORD)at : size;
  HANDLE file = CreateFileA(ini, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return FALSE;
  BOOL written = WriteAll(file, gWininit, split) && WriteAll(file, header, (DWORD)lstrlenA(header)) &&
                 WriteAll(file, line, (DWORD)lstrlenA(line)) && WriteAll(file, gWininit + split, size - split);
  return CloseHandle(file) && written;
}
