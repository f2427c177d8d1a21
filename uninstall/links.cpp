// The links go only when the link file, loaded and never resolved, starts this
// executable with exactly the arguments the installer gave it; the group only when
// empty, and neither through a reparse point.
#include "uninstall/links.h"

#include "uninstall/files.h"

#include "installation/programs_folder.h"

// What a link file was found to be: this installation's, one that starts something
// else (someone else's), or one that could not be read.
enum LinkRead { kLinkOurs, kLinkOthers, kLinkUnread };

static LinkRead ReadLink(const UninstallPaths* paths, LPCSTR linkPath, LPCSTR arguments)
{
  IShellLinkA* link = NULL;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link)))
    return kLinkUnread;
  IPersistFile* file = NULL;
  LinkRead read = kLinkUnread;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&file))) {
    WCHAR widePath[kPathSize];
    char target[kPathSize];
    char given[kPathSize];
    target[0] = '\0';
    given[0] = '\0';
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, kPathSize) > 0 &&
        SUCCEEDED(file->Load(widePath, STGM_READ)) && link->GetPath(target, kPathSize, NULL, 0) == S_OK &&
        SUCCEEDED(link->GetArguments(given, kPathSize)))
      read = SameText(given, arguments) && NamesExecutable(paths, target) ? kLinkOurs : kLinkOthers;
    file->Release();
  }
  link->Release();
  return read;
}

// A link of ours that was made read-only loses the attribute, as the uninstall's own
// files do: else it could be deleted neither now nor ever by the uninstall.
static void ClearReadOnly(LPCSTR path)
{
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0)
    return;
  attributes &= ~(DWORD)FILE_ATTRIBUTE_READONLY;
  SetFileAttributesA(path, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

// Whether the link was deleted; the shell is told by the caller, once per folder
// that changed (each call costs a round trip to the shell).
static BOOL RemoveLink(UninstallRun* run, LPCSTR linkPath, LPCSTR arguments)
{
  if (CheckFileToRemove(&run->outcome, linkPath) != kFileToRemove)
    return FALSE;
  LinkRead read = ReadLink(&run->paths, linkPath, arguments);
  if (read == kLinkOthers) {
    NoteLeft(&run->outcome, kReasonNotOurs, linkPath);
    return FALSE;
  }
  if (read == kLinkOurs)
    ClearReadOnly(linkPath);
  if (read == kLinkUnread || !DeleteFileA(linkPath)) {
    NoteLeft(&run->outcome, kReasonNotDeleted, linkPath);
    return FALSE;
  }
  return TRUE;
}

static void TellDeleted(LPCSTR linkPath)
{
  SHChangeNotify(SHCNE_DELETE, SHCNF_PATHA, linkPath, NULL);
}

// Returns whether this account's Start menu was seen and held nothing of the
// installation's: no group and no StartUp link.
static BOOL RemoveEachLink(UninstallRun* run)
{
  char programs[kPathSize];
  char group[kPathSize];
  char menuLink[kPathSize];
  char startUpLink[kPathSize];
  if (!FindProgramsFolder(programs)) {
    NoteLeft(&run->outcome, kReasonNoProgramsFolder, NULL);
    return FALSE;
  }
  BOOL traceHere = TRUE;
  // A group that is a reparse point is not followed to the link in it.
  if (FormatText(group, kPathSize, kGroupFolderFormat, programs) >= 0) {
    traceHere = KindOf(group) != kMissing;
    if (MayGoThrough(&run->outcome, group) && FormatText(menuLink, kPathSize, kStartMenuLinkFormat, group) >= 0) {
      BOOL linkGone = RemoveLink(run, menuLink, kMenuLinkArguments);
      // The group's removal tells the shell of the link in it too.
      if (!RemoveEmptyFolder(&run->outcome, group) && linkGone)
        TellDeleted(menuLink);
    }
  }
  char startUp[kPathSize];
  if (FormatText(startUp, kPathSize, kStartUpFolderFormat, programs) >= 0 && MayGoThrough(&run->outcome, startUp) &&
      FormatText(startUpLink, kPathSize, kStartUpLinkFormat, programs) >= 0) {
    traceHere = traceHere || KindOf(startUpLink) != kMissing;
    if (RemoveLink(run, startUpLink, kStartUpArguments))
      TellDeleted(startUpLink);
  } else {
    traceHere = TRUE;
  }
  return !traceHere;
}

void RemoveLinks(UninstallRun* run)
{
  run->nothingInStartMenu = RemoveEachLink(run);
}

// The installer puts the links in the Start menu of the account that installs. They
// can be in another account's only when the log says they were made, this account's
// Start menu holds nothing of them, and both registry entries still name this
// installation: a later installation, whether it stands or was uninstalled since,
// took over or removed the entries and, in its own account, the links.
// Whether the machine lists more than one user profile (NT's and Windows 9x's
// ProfileList, whose keys are the profiles): on a one-user machine there is no other
// Start menu. One that cannot be read may have others.
static BOOL OtherProfilesExist()
{
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, IsWindows9x() ? k9xProfileListKey : kNtProfileListKey, 0,
                              KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND)
    return FALSE;
  if (status != ERROR_SUCCESS)
    return TRUE;
  DWORD profiles = 2;
  RegQueryInfoKeyA(key, NULL, NULL, NULL, &profiles, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  RegCloseKey(key);
  return profiles > 1;
}

BOOL OtherProfilesMayHoldLinks(const UninstallRun* run)
{
  return run->log.iconBlock && run->nothingInStartMenu && run->entries == kOwnerThis && OtherProfilesExist();
}
