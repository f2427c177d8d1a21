// Telling whether a path names this executable. The installation records the
// directory as the user typed it, and the installer accepts many spellings of one
// folder (c:/bx, C:\BX, doubled separators, 8.3 parts, "c:" for the drive root), so
// folder texts are never compared: executables are, after the platform has brought
// both to their full and short forms, and then by the file's identity.
#include "uninstall/identity.h"

char FoldAscii(char c)
{
  return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// Compares one character at each text; the lengths of both come back through `next`.
static BOOL SameCharacter(LPCSTR first, LPCSTR second, LPCSTR* firstNext, LPCSTR* secondNext)
{
  *firstNext = CharNextA(first);
  *secondNext = CharNextA(second);
  int length = (int)(*firstNext - first);
  if (length != (int)(*secondNext - second))
    return FALSE;
  if (length == 1)
    return FoldAscii(*first) == FoldAscii(*second);
  for (int i = 0; i < length; ++i)
    if (first[i] != second[i])
      return FALSE;
  return TRUE;
}

// The rest of `text` after `prefix`, compared as SameText does; null when it does not start so.
static LPCSTR AfterPrefix(LPCSTR text, LPCSTR prefix)
{
  while (*prefix != '\0') {
    LPCSTR textNext;
    LPCSTR prefixNext;
    if (*text == '\0' || !SameCharacter(text, prefix, &textNext, &prefixNext))
      return NULL;
    text = textNext;
    prefix = prefixNext;
  }
  return text;
}

BOOL SameText(LPCSTR first, LPCSTR second)
{
  LPCSTR rest = AfterPrefix(first, second);
  return rest != NULL && *rest == '\0';
}

// A drive ("c:", "c:\") or a share ("\\server\share") root, or no folder at all.
BOOL IsRootFolder(LPCSTR folder)
{
  if (folder[0] == '\0')
    return TRUE;
  if (folder[0] != '\0' && folder[1] == ':')
    return folder[2] == '\0' || (IsPathSeparator(folder[2]) && folder[3] == '\0');
  if (!IsPathSeparator(folder[0]) || !IsPathSeparator(folder[1]))
    return FALSE;
  // Count the parts after the two separators: server and share make a root.
  int parts = 0;
  BOOL inPart = FALSE;
  for (LPCSTR at = folder + 2; *at != '\0'; at = CharNextA(at)) {
    if (IsPathSeparator(*at)) {
      inPart = FALSE;
    } else if (!inPart) {
      inPart = TRUE;
      ++parts;
    }
  }
  return parts <= 2;
}

BOOL FolderOf(LPCSTR path, LPSTR folder)
{
  LPCSTR separator = NULL;
  for (LPCSTR at = path; *at != '\0'; at = CharNextA(at))
    if (IsPathSeparator(*at))
      separator = at;
  if (separator == NULL || separator - path >= kPathSize)
    return FALSE;
  lstrcpynA(folder, path, (int)(separator - path) + 1);
  return TRUE;
}

LPCSTR LeafOf(LPCSTR path)
{
  LPCSTR leaf = path;
  for (LPCSTR at = path; *at != '\0'; at = CharNextA(at))
    if (IsPathSeparator(*at))
      leaf = at + 1;
  return leaf;
}

// The full form and, where the path exists, the short form (else the full form again).
static BOOL FullAndShort(LPCSTR path, LPSTR fullForm, LPSTR shortForm)
{
  LPSTR filePart = NULL;
  DWORD length = GetFullPathNameA(path, kPathSize, fullForm, &filePart);
  if (length == 0 || length >= kPathSize)
    return FALSE;
  length = GetShortPathNameA(fullForm, shortForm, kPathSize);
  if (length == 0 || length >= kPathSize)
    lstrcpynA(shortForm, fullForm, kPathSize);
  return TRUE;
}

PathKind KindOf(LPCSTR path)
{
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kMissing : kUnknown;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return kReparsePoint;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kFolder : kPlainFile;
}

BOOL IdentityOfOpen(HANDLE handle, FileIdentity* identity)
{
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information))
    return FALSE;
  identity->volume = information.dwVolumeSerialNumber;
  identity->indexHigh = information.nFileIndexHigh;
  identity->indexLow = information.nFileIndexLow;
  return TRUE;
}

// The identity of what the handle has open; the handle is closed.
static BOOL IdentityThrough(HANDLE handle, FileIdentity* identity)
{
  if (handle == INVALID_HANDLE_VALUE)
    return FALSE;
  BOOL known = IdentityOfOpen(handle, identity);
  CloseHandle(handle);
  return known;
}

BOOL IdentityOf(LPCSTR path, FileIdentity* identity)
{
  // Only a plain file: a reparse point would be followed.
  return KindOf(path) == kPlainFile &&
         IdentityThrough(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, NULL),
                         identity);
}

// Through a handle that asks for no access.
BOOL FolderIdentityOf(LPCSTR folder, FileIdentity* identity)
{
  return IdentityThrough(CreateFileA(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL),
                         identity);
}

BOOL SameIdentity(const FileIdentity* first, const FileIdentity* second)
{
  return first->volume == second->volume && first->indexHigh == second->indexHigh &&
         first->indexLow == second->indexLow;
}

BOOL MakeUninstallPaths(LPCSTR executable, LPCSTR folder, UninstallPaths* paths)
{
  if (lstrlenA(executable) >= kPathSize || lstrlenA(folder) >= kPathSize)
    return FALSE;
  lstrcpynA(paths->executable, executable, kPathSize);
  lstrcpynA(paths->folder, folder, kPathSize);
  paths->folderIsRoot = IsRootFolder(folder);
  return FormatText(paths->log, kPathSize, kLogPathFormat, folder) >= 0 &&
         FullAndShort(executable, paths->fullForm, paths->shortForm) && IdentityOf(executable, &paths->identity);
}

BOOL NamesExecutable(const UninstallPaths* paths, LPCSTR candidate)
{
  char fullForm[kPathSize];
  char shortForm[kPathSize];
  if (candidate[0] == '\0' || !FullAndShort(candidate, fullForm, shortForm))
    return FALSE;
  if (!SameText(fullForm, paths->fullForm) && !SameText(shortForm, paths->shortForm))
    return FALSE;
  FileIdentity identity;
  return IdentityOf(candidate, &identity) && SameIdentity(&identity, &paths->identity);
}

// Inside when, in full or in short form, the path is the folder or starts with the
// folder and a separator.
static BOOL StartsWithFolder(LPCSTR path, LPCSTR folder)
{
  LPCSTR rest = AfterPrefix(path, folder);
  return rest != NULL && (*rest == '\0' || IsPathSeparator(*rest));
}

// Cuts a full path to the folder it lies in, by character ("c:\a\b\" to "c:\a",
// "c:\a" to "c:\"); FALSE at a root.
static BOOL CutToParent(LPSTR path)
{
  if (IsRootFolder(path))
    return FALSE;
  LPSTR last = NULL;
  for (LPSTR at = path; *at != '\0'; at = CharNextA(at))
    if (IsPathSeparator(*at) && at[1] != '\0')
      last = at;
  if (last == NULL)
    return FALSE;
  if (last == path + 2 && path[1] == ':')
    ++last;
  *last = '\0';
  return TRUE;
}

// Whether the full path, or a folder it lies in, is the folder of that identity: a
// substituted drive, a mapped share or a junction reaches the install folder under
// another text. A folder on the way whose identity cannot be had is taken to be it.
static BOOL ReachesFolder(LPCSTR pathFull, const FileIdentity* folder)
{
  char part[kPathSize];
  lstrcpynA(part, pathFull, kPathSize);
  do {
    FileIdentity identity;
    if (!FolderIdentityOf(part, &identity) || SameIdentity(&identity, folder))
      return TRUE;
  } while (CutToParent(part));
  return FALSE;
}

BOOL IsInsideFolder(LPCSTR path, const UninstallPaths* paths)
{
  if (paths->folderIsRoot)
    return FALSE;
  char pathFull[kPathSize];
  char pathShort[kPathSize];
  char folderFull[kPathSize];
  char folderShort[kPathSize];
  // What cannot be brought to its full form is taken to be inside.
  if (!FullAndShort(path, pathFull, pathShort) || !FullAndShort(paths->folder, folderFull, folderShort))
    return TRUE;
  // A trailing separator of the path (GetTempPathA gives one) does not count.
  if (StartsWithFolder(pathFull, folderFull) || StartsWithFolder(pathShort, folderShort))
    return TRUE;
  // Windows 95 opens no folder: its texts are all there is to compare.
  if (IsWindows9x())
    return FALSE;
  FileIdentity folder;
  return !FolderIdentityOf(paths->folder, &folder) || ReachesFolder(pathFull, &folder);
}
