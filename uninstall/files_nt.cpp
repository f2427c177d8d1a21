// NT's way with the files. The running Brindlex.exe cannot be deleted, but it can be
// renamed: while the first process waits, each file is deleted or renamed beside
// itself and scheduled for the restart, the folder removed or scheduled after them,
// and another instance still running Brindlex.exe is asked about, so the outcome is
// settled and the closing message comes before the first process ends. Once it
// has ended, the renamed files and the folder go now where they can, asking nothing.
// The install folder is held throughout.
#include "uninstall/file_steps.h"

#include "uninstall/files.h"
#include "uninstall/fresh_name.h"
#include "uninstall/instances.h"
#include "uninstall/restart.h"
#include "uninstall/system_calls.h"

static MoveFileExFunction FindMoveFileEx()
{
  return (MoveFileExFunction)FindSystemCall(kCallMoveFileEx);
}

// Another program has the folder open without sharing its deletion (as its current
// folder): it cannot then be removed. Asked before the hold, which shares no
// deletion itself.
static BOOL FolderUsedByOthers(LPCSTR folder)
{
  HANDLE probe = CreateFileA(folder, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (probe == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(probe);
  return FALSE;
}

// Holds the install folder: a folder, no reparse point, the very folder whose
// identity was read at the check, holding the very executable checked. FALSE,
// noted, when it is not. What the handle shows is what is held: a reparse point is
// opened, not followed.
static BOOL HoldInstallFolder(UninstallRun* run)
{
  const UninstallPaths* paths = &run->paths;
  if (paths->folderIsRoot)
    return TRUE;
  run->folderUsedByOthers = FolderUsedByOthers(paths->folder);
  BY_HANDLE_FILE_INFORMATION information;
  HANDLE held = HoldFolder(paths->folder, &information);
  if (held == INVALID_HANDLE_VALUE) {
    NoteLeft(&run->outcome, kReasonNotDeleted, paths->folder);
    return FALSE;
  }
  FileIdentity executable;
  FileIdentity folder = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    NoteLeft(&run->outcome, kReasonReparse, paths->folder);
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
             !run->folderIdentityKnown || !SameIdentity(&folder, &run->folderIdentity) ||
             information.dwVolumeSerialNumber != paths->identity.volume ||
             !IdentityOf(paths->executable, &executable) || !SameIdentity(&executable, &paths->identity)) {
    NoteLeft(&run->outcome, kReasonFolderChanged, paths->folder);
  } else {
    run->heldFolder = held;
    return TRUE;
  }
  CloseHandle(held);
  return FALSE;
}

struct Rename {
  LPCSTR from;
  MoveFileExFunction moveFileEx;
  DWORD error;               // of the last try that failed
  BOOL schedulingRefused;
};

// The fresh name is first taken by an empty file of its own whose removal is
// scheduled, and only then renamed onto: a power cut at any point leaves nothing
// under that name that the restart does not remove.
static FreshTry TryRename(LPCSTR name, void* context)
{
  Rename* rename = (Rename*)context;
  HANDLE placeholder = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (placeholder == INVALID_HANDLE_VALUE)
    return TakenOrRefused();
  CloseHandle(placeholder);
  rename->schedulingRefused = !rename->moveFileEx(name, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
  if (!rename->schedulingRefused && rename->moveFileEx(rename->from, name, MOVEFILE_REPLACE_EXISTING))
    return kNameMade;
  rename->error = GetLastError();
  DeleteFileA(name);
  return kNameRefused;
}

// Renames the file to a unique name beside it, that name's removal at the restart
// scheduled first. TRUE when renamed and scheduled (`renamed` holds the name); else
// the file keeps its name and is noted.
static BOOL ScheduleFile(UninstallRun* run, LPCSTR path, LPSTR renamed)
{
  Rename rename = {path, FindMoveFileEx(), ERROR_ACCESS_DENIED, FALSE};
  if (rename.moveFileEx != NULL && MakeFreshName(run->paths.folder, kRenamedFormat, 0, TryRename, &rename, renamed))
    return TRUE;
  renamed[0] = '\0';
  if (rename.moveFileEx == NULL || rename.schedulingRefused) {
    NoteLeft(&run->outcome, kReasonNotScheduled, path);
    run->finishByName = path == run->paths.executable;
    return FALSE;
  }
  NoteFileLeft(&run->outcome, path, rename.error == ERROR_SHARING_VIOLATION ? rename.error : ERROR_SUCCESS);
  return FALSE;
}

// The file is deleted, or renamed and scheduled, or left and noted. TRUE unless it
// is left (a missing file is gone).
static BOOL RemoveOrRename(UninstallRun* run, LPCSTR path, const FileIdentity* identity, LPSTR renamed)
{
  renamed[0] = '\0';
  FileCheck check = path == run->paths.log ? CheckLogToRemove(run) : CheckFileToRemove(&run->outcome, path);
  if (check != kFileToRemove)
    return check == kFileMissing;
  ClearOwnReadOnly(path, identity);
  DWORD error = DeleteWithRetry(path);
  if (error == ERROR_SUCCESS)
    return TRUE;
  if (!InUse(path, error)) {
    NoteFileLeft(&run->outcome, path, error);
    return FALSE;
  }
  if (!ScheduleFile(run, path, renamed))
    return FALSE;
  run->outcome.restartPending = TRUE;
  return TRUE;
}

static void RemoveWhileFirstRuns(UninstallRun* run)
{
  if (!HoldInstallFolder(run)) {
    run->executableLeft = TRUE;
    return;
  }
  run->leftBeforeExecutable = run->outcome.count;
  if (!RemoveOrRename(run, run->paths.executable, &run->paths.identity, run->renamed[0])) {
    LeaveWithExecutable(run);
    return;
  }
  BOOL logLeft = !RemoveOrRename(run, run->paths.log, LogIdentity(run), run->renamed[1]);
  SettleFolder(run, logLeft);
}

// What is left so far is all that will be: the rest only improves on it.
static BOOL NothingLeftSoFar(UninstallRun* run)
{
  return !AnythingLeft(&run->outcome);
}

// Whether no process but the first still runs the renamed Brindlex.exe; one that
// does is asked about now, while the first process waits, as nothing is asked once
// it has ended. FALSE when one stays (Cancel) or none can be seen (NT 4.0 without
// PSAPI.DLL): the cautious answer, Brindlex.exe then goes at the restart.
static BOOL NoOtherInstance(UninstallRun* run)
{
  LPCSTR executable = run->paths.executable;
  for (;;) {
    // The first process is one until it ends.
    int running = ProcessesRunningInstalled(run);
    if (running >= 0 && running <= 1)
      return TRUE;
    char text[kUninstallMessageSize];
    if (running < 0 || FormatText(text, sizeof text, kInUseFormat, executable) < 0 ||
        ShowUninstallMessage(text, MB_RETRYCANCEL) != IDRETRY)
      return FALSE;
    CloseInstances(run);
  }
}

// Settled now, but where Brindlex.exe is to go by name once the first process has
// ended: what is renamed goes then unless it may still be in use (another
// instance, a log someone else held) or another program's current folder keeps the
// folder, and the restart is said for those.
static BOOL SettleWhileFirstRuns(UninstallRun* run)
{
  if (run->finishByName)
    return FALSE;
  BOOL executableStays = run->renamed[0][0] != '\0' && !NoOtherInstance(run);
  BOOL logStays = run->renamed[1][0] != '\0';
  run->outcome.restartPending = executableStays || logStays || (run->folderScheduled && run->folderUsedByOthers);
  return TRUE;
}

// The renamed files go now where they can, then the folder; what cannot stays
// scheduled, as the closing message said.
static void FinishScheduled(UninstallRun* run)
{
  BOOL renamedLeft = FALSE;
  for (int i = 0; i < 2; ++i)
    if (run->renamed[i][0] != '\0' && DeleteWithRetry(run->renamed[i]) != ERROR_SUCCESS)
      renamedLeft = TRUE;
  if (run->folderScheduled && !renamedLeft && RemoveHeldFolder(run) == ERROR_SUCCESS)
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, run->paths.folder, NULL);
}

// Brindlex.exe could be neither deleted nor scheduled while the first process ran
// it; now that it has ended, it goes by name in the held folder, then install.log
// and the folder, as on Windows 9x, and what was noted for the three is forgotten.
// Still in use, it is left with the log, for "Brindlex.exe u" to finish. As on 9x,
// the first process heard the cautious result and the closing message follows.
static void FinishByName(UninstallRun* run)
{
  if (DeleteExecutableAsking(run) != ERROR_SUCCESS)
    return;
  ForgetLeftSince(&run->outcome, run->leftBeforeExecutable);
  run->executableLeft = FALSE;
  SettleFolder(run, RemoveLogByName(run));
}

static void RemoveAfterFirstEnds(UninstallRun* run)
{
  if (run->finishByName)
    FinishByName(run);
  else if (!run->executableLeft)
    FinishScheduled(run);
}

const FileSteps kNtFileSteps = {RemoveWhileFirstRuns, SettleWhileFirstRuns, NothingLeftSoFar, RemoveAfterFirstEnds};
