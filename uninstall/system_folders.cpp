// Compared by their full paths and, on NT, by identity, so that another spelling of
// one (8.3 parts, a substituted drive) is one too; Windows 9x, which opens no folder,
// compares their short forms instead.
#include "uninstall/system_folders.h"

// The shell's special folders that name a place on disk (CSIDL values), of this user
// and of all users; one the shell does not know is passed over.
static const int kSpecialFolders[] = {
    0x0000,  // the desktop
    0x0002,  // Programs
    0x0005,  // Documents
    0x0006,  // Favorites
    0x0007,  // StartUp
    0x0008,  // Recent
    0x0009,  // SendTo
    0x000b,  // the Start menu
    0x000d,  // Music
    0x000e,  // Videos
    0x0010,  // the desktop's folder
    0x0013,  // NetHood
    0x0014,  // Fonts
    0x0015,  // Templates
    0x0016,  // all users' Start menu
    0x0017,  // all users' Programs
    0x0018,  // all users' StartUp
    0x0019,  // all users' desktop
    0x001a,  // Application Data
    0x001b,  // PrintHood
    0x001c,  // local Application Data
    0x001f,  // all users' Favorites
    0x0020,  // Temporary Internet Files
    0x0021,  // Cookies
    0x0022,  // History
    0x0023,  // all users' Application Data
    0x0024,  // Windows
    0x0025,  // System
    0x0026,  // Program Files
    0x0027,  // Pictures
    0x0028,  // the profile
    0x002b,  // Common Files
    0x002d,  // all users' Templates
    0x002e,  // all users' Documents
    0x002f,  // all users' Administrative Tools
    0x0030,  // Administrative Tools
    0x0035,  // all users' Music
    0x0036,  // all users' Pictures
    0x0037,  // all users' Videos
};

// Where Windows 95 and NT 4.0 keep Program Files and Common Files, whose shells
// name neither.
static const LPCSTR kFolderValues[] = {"ProgramFilesDir", "CommonFilesDir"};
#define kCurrentVersionKey "Software\\Microsoft\\Windows\\CurrentVersion"
static const LPCSTR kProfileVariables[] = {"USERPROFILE", "ALLUSERSPROFILE"};

// The full path without a trailing separator (a root keeps its own); FALSE when it
// does not fit.
static BOOL FullFolder(LPCSTR path, LPSTR full)
{
  LPSTR part = NULL;
  DWORD length = GetFullPathNameA(path, kPathSize, full, &part);
  if (length == 0 || length >= kPathSize)
    return FALSE;
  LPSTR last = NULL;
  for (LPSTR at = full; *at != '\0'; at = CharNextA(at))
    last = at;
  if (last != NULL && last > full + 2 && (*last == '\\' || *last == '/'))
    *last = '\0';
  return TRUE;
}

struct Candidate {
  char full[kPathSize];
  char shortForm[kPathSize];  // where the identity is not known; empty when none
  FileIdentity identity;
  BOOL identityKnown;
};

static BOOL ShortFolder(LPCSTR full, LPSTR shortForm)
{
  DWORD length = GetShortPathNameA(full, shortForm, kPathSize);
  return length > 0 && length < kPathSize;
}

// Whether `named` is the folder. What cannot be told is taken to be it, the cautious
// answer (the folder then stays): a name the system cannot make full, and a folder
// that is there (or may be) whose identity, on 9x whose short form or the folder's
// own, cannot be read.
static BOOL IsCandidate(const Candidate* folder, LPCSTR named)
{
  char full[kPathSize];
  if (named[0] == '\0')
    return FALSE;
  if (!FullFolder(named, full) || SameText(full, folder->full))
    return TRUE;
  FileIdentity identity;
  if (folder->identityKnown && FolderIdentityOf(full, &identity))
    return SameIdentity(&identity, &folder->identity);
  char shortForm[kPathSize];
  if (folder->identityKnown || folder->shortForm[0] == '\0' || !ShortFolder(full, shortForm))
    return KindOf(full) != kMissing;
  return SameText(shortForm, folder->shortForm);
}

static BOOL IsSpecialFolder(const Candidate* folder, int which)
{
  LPITEMIDLIST list = NULL;
  char path[kPathSize];
  if (FAILED(SHGetSpecialFolderLocation(NULL, which, &list)) || list == NULL)
    return FALSE;
  BOOL found = SHGetPathFromIDListA(list, path);
  CoTaskMemFree(list);
  return found && IsCandidate(folder, path);
}

static BOOL IsRegistryFolder(const Candidate* folder, LPCSTR value)
{
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return FALSE;
  char path[kPathSize];
  DWORD type = 0;
  DWORD size = kPathSize - 1;
  BOOL read = RegQueryValueExA(key, value, NULL, &type, (LPBYTE)path, &size) == ERROR_SUCCESS && type == REG_SZ;
  RegCloseKey(key);
  if (!read)
    return FALSE;
  path[size] = '\0';
  return IsCandidate(folder, path);
}

// The folders the system calls give: Windows, system, temporary. One the system
// cannot give may be this one (the cautious answer, as in IsCandidate).
static BOOL IsSystemCallFolder(const Candidate* folder)
{
  char path[kPathSize];
  UINT length = GetWindowsDirectoryA(path, kPathSize);
  if (length == 0 || length >= kPathSize || IsCandidate(folder, path))
    return TRUE;
  length = GetSystemDirectoryA(path, kPathSize);
  if (length == 0 || length >= kPathSize || IsCandidate(folder, path))
    return TRUE;
  DWORD temp = GetTempPathA(kPathSize, path);
  return temp == 0 || temp >= kPathSize || IsCandidate(folder, path);
}

BOOL IsSystemsFolder(LPCSTR folder)
{
  Candidate candidate;
  if (!FullFolder(folder, candidate.full))
    return TRUE;
  candidate.identityKnown = !IsWindows9x() && FolderIdentityOf(candidate.full, &candidate.identity);
  if (candidate.identityKnown || !ShortFolder(candidate.full, candidate.shortForm))
    candidate.shortForm[0] = '\0';
  if (IsSystemCallFolder(&candidate))
    return TRUE;
  for (int which : kSpecialFolders)
    if (IsSpecialFolder(&candidate, which))
      return TRUE;
  for (LPCSTR value : kFolderValues)
    if (IsRegistryFolder(&candidate, value))
      return TRUE;
  char path[kPathSize];
  for (LPCSTR variable : kProfileVariables) {
    DWORD length = GetEnvironmentVariableA(variable, path, kPathSize);
    if (length > 0 && length < kPathSize && IsCandidate(&candidate, path))
      return TRUE;
  }
  return FALSE;
}
