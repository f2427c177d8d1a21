// The links go only when the link file, loaded and never resolved, starts this
// executable with exactly the arguments the installer gave it; the group only when
// empty, and neither through a reparse point.
#include "uninstall/links.h"

#include "uninstall/files.h"

#include "installation/programs_folder.h"

static BOOL LinkStartsExecutable(const UninstallPaths* paths, LPCSTR linkPath, LPCSTR arguments)
{
  IShellLinkA* link = NULL;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link)))
    return FALSE;
  IPersistFile* file = NULL;
  BOOL ours = FALSE;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&file))) {
    WCHAR widePath[kPathSize];
    char target[kPathSize];
    char given[kPathSize];
    target[0] = '\0';
    given[0] = '\0';
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, kPathSize) > 0 &&
        SUCCEEDED(file->Load(widePath, STGM_READ)) && link->GetPath(target, kPathSize, NULL, 0) == S_OK &&
        SUCCEEDED(link->GetArguments(given, kPathSize)))
      ours = SameText(given, arguments) && NamesExecutable(paths, target);
    file->Release();
  }
  link->Release();
  return ours;
}

// Whether the link was deleted; the shell is told by the caller, once per folder
// that changed (each call costs a round trip to the shell).
static BOOL RemoveLink(UninstallRun* run, LPCSTR linkPath, LPCSTR arguments)
{
  if (CheckFileToRemove(&run->outcome, linkPath) != kFileToRemove)
    return FALSE;
  if (!LinkStartsExecutable(&run->paths, linkPath, arguments))
    NoteLeft(&run->outcome, kReasonNotOurs, linkPath);
  else if (!DeleteFileA(linkPath))
    NoteLeft(&run->outcome, kReasonNotDeleted, linkPath);
  else
    return TRUE;
  return FALSE;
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
BOOL OtherProfilesMayHoldLinks(const UninstallRun* run)
{
  return run->log.iconBlock && run->nothingInStartMenu && run->entries == kOwnerThis;
}
