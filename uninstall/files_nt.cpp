// NT's way with the files. The running Brindlex.exe cannot be deleted, but it can be
// renamed: while the first process waits, each file is deleted or renamed beside
// itself and scheduled for the restart, the folder removed or scheduled after them,
// so the first process hears the real result. Once it has ended, the renamed files
// and the folder go now where they can. The install folder is held throughout.
#include "uninstall/file_steps.h"

#include "uninstall/files.h"
#include "uninstall/fresh_name.h"
#include "uninstall/restart.h"
#include "uninstall/system_calls.h"

static MoveFileExFunction FindMoveFileEx()
{
  return (MoveFileExFunction)FindSystemCall(kCallMoveFileEx);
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

// The renamed files go now where they can, then the folder; what cannot is left
// scheduled, as the result already counted it.
static void FinishScheduled(UninstallRun* run)
{
  const UninstallPaths* paths = &run->paths;
  BOOL renamedLeft = FALSE;
  if (run->renamed[0][0] != '\0')
    renamedLeft = DeleteAsking(run, run->renamed[0], paths->executable, kInUseFormat) != ERROR_SUCCESS;
  if (run->renamed[1][0] != '\0' && DeleteWithRetry(run->renamed[1]) != ERROR_SUCCESS)
    renamedLeft = TRUE;
  if (run->folderScheduled && !renamedLeft && RemoveHeldFolder(run) == ERROR_SUCCESS)
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, paths->folder, NULL);
  run->outcome.restartPending = renamedLeft || (run->folderScheduled && KindOf(paths->folder) != kMissing);
}

// Brindlex.exe could be neither deleted nor scheduled while the first process ran
// it; now that it has ended, it goes by name in the held folder, then install.log
// and the folder, as on Windows 9x, and what was noted for the three is forgotten.
// Still in use, it is left with the log, for "Brindlex.exe u" to finish.
static void FinishByName(UninstallRun* run)
{
  LPCSTR executable = run->paths.executable;
  if (DeleteAsking(run, executable, executable, kInUse9xFormat) != ERROR_SUCCESS)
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

const FileSteps kNtFileSteps = {RemoveWhileFirstRuns, NothingLeftSoFar, RemoveAfterFirstEnds};
