// The directory step: the typed text is accepted only as a full path that Windows
// can hold and whose composed paths fit their buffers; the directory is then made
// one level deep after asking. Texts are walked by character of the ANSI code
// page, since in a double-byte code page a character's second byte may be "\".
#include "install/install.h"

static BOOL IsDriveLetter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "\\?\" and "\\.\" start the device forms, not a share: the uninstall could
// never follow a folder recorded so.
static BOOL IsDeviceServer(LPCSTR server, LPCSTR end)
{
  return end - server == 1 && (server[0] == '?' || server[0] == '.');
}

// A drive letter, a colon and a separator, or \\server\share. Anything else is
// taken by Windows relative to whatever the current drive or directory is, and
// would be recorded as a path the uninstall entry can never run.
static BOOL IsFullPath(LPCSTR path)
{
  if (IsDriveLetter(path[0]) && path[1] == ':' && IsPathSeparator(path[2]))
    return TRUE;
  if (!IsPathSeparator(path[0]) || !IsPathSeparator(path[1]))
    return FALSE;
  LPCSTR server = path + 2;
  LPCSTR end = server;
  while (*end != '\0' && !IsPathSeparator(*end))
    end = CharNextA(end);
  if (end == server || *end == '\0' || IsDeviceServer(server, end))
    return FALSE;
  LPCSTR share = end + 1;
  return *share != '\0' && !IsPathSeparator(*share);
}

// Windows drops trailing spaces and periods from a name it creates, so such a
// part would name some other folder than the one recorded. "." and ".." are
// the folder and its parent. The last byte tells: no second byte of a character
// in a double-byte code page is a space or a period, so one after a lead byte
// makes no character, and may be dropped too.
static BOOL PartEndsInSpaceOrPeriod(LPCSTR part, LPCSTR end)
{
  if (end == part || (end - part == 1 && part[0] == '.') ||
      (end - part == 2 && part[0] == '.' && part[1] == '.'))
    return FALSE;
  char last = end[-1];
  return last == ' ' || last == '.';
}

static BOOL HasUnholdableName(LPCSTR path)
{
  LPCSTR part = path;
  for (LPCSTR at = path;; at = CharNextA(at)) {
    if (*at != '\0' && !IsPathSeparator(*at))
      continue;
    if (PartEndsInSpaceOrPeriod(part, at))
      return TRUE;
    if (*at == '\0')
      return FALSE;
    part = at + 1;
  }
}

// In a double-byte code page a text cut inside a character (as GetDlgItemTextA
// cuts one too long for its buffer) ends in a lead byte alone: the backslash
// appended to it would become that character's second byte.
static BOOL EndsInHalfACharacter(LPCSTR text)
{
  LPCSTR last = LastCharacter(text);
  return *last != '\0' && last[1] == '\0' && IsDBCSLeadByte((BYTE)*last);
}

BOOL MakeInstallPaths(LPCSTR directoryText, InstallPaths* paths)
{
  LPCSTR last = LastCharacter(directoryText);
  int length = *last == '\\' ? (int)(last - directoryText) : lstrlenA(directoryText);
  if (length > kMaxDirectoryLength)
    return FALSE;
  // With the directory at most kMaxDirectoryLength characters, both paths fit.
  lstrcpynA(paths->directory, directoryText, length + 1);
  FormatText(paths->executable, kPathSize, kExecutablePathFormat, paths->directory);
  FormatText(paths->log, kPathSize, kLogPathFormat, paths->directory);
  return TRUE;
}

BOOL AcceptDirectory(HWND dialog, LPCSTR typed, InstallPaths* paths)
{
  char text[kMessageSize];
  if (!IsFullPath(typed))
    lstrcpynA(text, kNeedFullPath, sizeof text);
  else if (EndsInHalfACharacter(typed))
    lstrcpynA(text, kNameEndsInHalfACharacter, sizeof text);
  else if (HasUnholdableName(typed))
    lstrcpynA(text, kNameEndsInSpaceOrPeriod, sizeof text);
  else if (MakeInstallPaths(typed, paths))
    return TRUE;
  else
    FormatText(text, sizeof text, kDirectoryTooLongFormat, kMaxDirectoryLength);
  ShowMessage(dialog, text, typed, MB_OK);
  return FALSE;
}

static BOOL IsDirectory(LPCSTR path)
{
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL EnsureDirectory(LPCSTR directory)
{
  if (IsDirectory(directory))
    return TRUE;
  // Windows never lets a Yes/No box be closed, but Wine does (Escape, Alt+F4, its
  // close box) and then answers IDCANCEL: the user did not say Yes. A box that
  // could not be shown at all (0) still goes on.
  int answer = ShowMessage(NULL, kCreateDirectoryQuestion, directory, MB_YESNO);
  if (answer == IDNO || answer == IDCANCEL)
    return FALSE;
  // A second installer may have made it since it was looked at: that is no failure.
  if (!CreateDirectoryA(directory, NULL) && !IsDirectory(directory)) {
    ShowMessage(NULL, kCantCreateDirectory, directory, MB_OK);
    return FALSE;
  }
  return TRUE;
}
