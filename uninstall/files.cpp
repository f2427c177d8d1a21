// Brindlex.exe, then install.log, then the folder: each file goes only when it is a
// plain file, the folder only when empty, nothing through a reparse point.
#include "uninstall/files.h"

#include "uninstall/system_calls.h"
#include "uninstall/system_folders.h"

// What is noted when a path turns out to be of each kind (in the order of PathKind):
// kReasons notes nothing.
typedef LeftReason KindReasons[kUnknown + 1];
static const KindReasons kAsFile = {kReasons, kReasons, kReasonNotFile, kReasonReparse, kReasonNotDeleted};
static const KindReasons kAsFolder = {kReasons, kReasonNotFolder, kReasons, kReasonReparse, kReasonNotDeleted};
static const KindReasons kOnTheWay = {kReasons, kReasons, kReasons, kReasonReparse, kReasonNotDeleted};

// What stands at the path, noted when it is not what was expected there.
static PathKind NoteUnexpected(UninstallOutcome* outcome, LPCSTR path, const KindReasons reasons)
{
  PathKind kind = KindOf(path);
  if (reasons[kind] != kReasons)
    NoteLeft(outcome, reasons[kind], path);
  return kind;
}

FileCheck CheckFileToRemove(UninstallOutcome* outcome, LPCSTR path)
{
  PathKind kind = NoteUnexpected(outcome, path, kAsFile);
  return kind == kMissing ? kFileMissing : kind == kPlainFile ? kFileToRemove : kFileLeft;
}

BOOL RemoveEmptyFolder(UninstallOutcome* outcome, LPCSTR folder)
{
  if (NoteUnexpected(outcome, folder, kAsFolder) != kFolder)
    return FALSE;
  if (!RemoveDirectoryA(folder)) {
    NoteLeft(outcome, GetLastError() == ERROR_DIR_NOT_EMPTY ? kReasonHoldsOthers : kReasonNotDeleted, folder);
    return FALSE;
  }
  SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, folder, NULL);
  return TRUE;
}

BOOL MayGoThrough(UninstallOutcome* outcome, LPCSTR folder)
{
  PathKind kind = NoteUnexpected(outcome, folder, kOnTheWay);
  return kind != kReparsePoint && kind != kUnknown;
}

// ---- Deleting a file -----------------------------------------------------------------

void ClearOwnReadOnly(LPCSTR path, const FileIdentity* identity)
{
  if (identity == NULL)
    return;
  DWORD attributes = GetFileAttributesA(path);
  FileIdentity found;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !IdentityOf(path, &found) || !SameIdentity(&found, identity))
    return;
  attributes &= ~(DWORD)FILE_ATTRIBUTE_READONLY;
  SetFileAttributesA(path, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

const FileIdentity* LogIdentity(const UninstallRun* run)
{
  return run->log.identityKnown ? &run->log.identity : NULL;
}

FileCheck CheckLogToRemove(UninstallRun* run)
{
  LPCSTR log = run->paths.log;
  FileCheck check = CheckFileToRemove(&run->outcome, log);
  FileIdentity found;
  if (check == kFileToRemove && (LogIdentity(run) == NULL || !IdentityOf(log, &found) ||
                                 !SameIdentity(&found, LogIdentity(run)))) {
    NoteLeft(&run->outcome, kReasonNotChecked, log);
    return kFileLeft;
  }
  return check;
}

DWORD DeleteWithRetry(LPCSTR path)
{
  for (int attempt = 0;; ++attempt) {
    if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND)
      return KindOf(path) == kMissing ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION || attempt + 1 >= kDeleteTries)
      return error;
    Sleep(kDeleteRetryPause);
  }
}

BOOL InUse(LPCSTR path, DWORD error)
{
  if (error == ERROR_SHARING_VIOLATION)
    return TRUE;
  DWORD attributes = GetFileAttributesA(path);
  return error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

void NoteFileLeft(UninstallOutcome* outcome, LPCSTR path, DWORD error)
{
  NoteLeft(outcome, InUse(path, error) ? kReasonInUse : kReasonNotDeleted, path);
}

void CloseInstances(const UninstallRun* run)
{
  if (run->hooks != NULL && run->hooks->closeInstances != NULL)
    run->hooks->closeInstances(run->hooks->context);
}

BOOL RemoveLogByName(UninstallRun* run)
{
  LPCSTR log = run->paths.log;
  FileCheck check = CheckLogToRemove(run);
  if (check != kFileToRemove)
    return check == kFileLeft;
  ClearOwnReadOnly(log, LogIdentity(run));
  DWORD error = DeleteWithRetry(log);
  if (error != ERROR_SUCCESS)
    NoteFileLeft(&run->outcome, log, error);
  return error != ERROR_SUCCESS;
}

DWORD DeleteExecutableAsking(UninstallRun* run)
{
  LPCSTR executable = run->paths.executable;
  for (;;) {
    DWORD error = DeleteWithRetry(executable);
    if (error == ERROR_SUCCESS)
      return error;
    char text[kUninstallMessageSize];
    if (!InUse(executable, error) || FormatText(text, sizeof text, kInUse9xFormat, executable, executable) < 0 ||
        ShowUninstallMessage(text, MB_RETRYCANCEL) != IDRETRY)
      return error;
    CloseInstances(run);
  }
}

// ---- The folder ------------------------------------------------------------------------

void LetGoOfFolder(UninstallRun* run)
{
  if (run->heldFolder != INVALID_HANDLE_VALUE)
    CloseHandle(run->heldFolder);
  run->heldFolder = INVALID_HANDLE_VALUE;
}

static BOOL IsOneOfTheTwoFiles(LPCSTR name)
{
  return SameText(name, kExecutableName) || SameText(name, kLogName);
}

static BOOL IsDots(LPCSTR name)
{
  return (name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0');
}

// Whether a name in the install folder is one of the files renamed for the restart.
// Those were named as the folder, a separator unless the folder ends in one (a
// directory typed with two trailing backslashes keeps one), and the name.
static BOOL IsRenamedName(const UninstallRun* run, LPCSTR name)
{
  int folderLength = lstrlenA(run->paths.folder);
  for (int i = 0; i < 2; ++i) {
    if (run->renamed[i][0] == '\0')
      continue;
    LPCSTR leaf = run->renamed[i] + folderLength;
    if (IsPathSeparator(*leaf))
      ++leaf;
    if (SameText(leaf, name))
      return TRUE;
  }
  return FALSE;
}

// Whether the folder holds a name that is neither of the two files nor one renamed
// for the restart; TRUE too when it cannot be searched (`unsearchable` then TRUE).
// `twoToo`: the two count as others.
static BOOL FolderHoldsOthers(const UninstallRun* run, BOOL twoToo, BOOL* unsearchable = NULL)
{
  char pattern[kPathSize];
  WIN32_FIND_DATAA found;
  HANDLE search = INVALID_HANDLE_VALUE;
  if (FormatText(pattern, kPathSize, kSearchAllFormat, run->paths.folder) >= 0)
    search = FindFirstFileA(pattern, &found);
  if (unsearchable != NULL)
    *unsearchable = search == INVALID_HANDLE_VALUE;
  if (search == INVALID_HANDLE_VALUE)
    return TRUE;
  BOOL others = FALSE;
  do {
    LPCSTR name = found.cFileName;
    if (!IsDots(name) && !IsRenamedName(run, name) && (twoToo || !IsOneOfTheTwoFiles(name)))
      others = TRUE;
  } while (!others && FindNextFileA(search, &found));
  FindClose(search);
  return others;
}

BOOL FolderWillBeLeft(const UninstallRun* run)
{
  if (run->paths.folderIsRoot)
    return FALSE;
  return KindOf(run->paths.folder) != kFolder || FolderHoldsOthers(run, FALSE);
}

void LeaveWithExecutable(UninstallRun* run)
{
  run->executableLeft = TRUE;
  if (KindOf(run->paths.log) == kPlainFile)
    NoteLeft(&run->outcome, kReasonLeftWithExecutable, run->paths.log);
  if (!run->paths.folderIsRoot)
    NoteLeft(&run->outcome, kReasonHoldsLeft, run->paths.folder);
}

DWORD RemoveHeldFolder(UninstallRun* run)
{
  LetGoOfFolder(run);
  if (!RemoveDirectoryA(run->paths.folder))
    return GetLastError();
  return KindOf(run->paths.folder) == kMissing ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Removes the empty folder now, or notes it with its real reason.
static void RemoveFolderNow(UninstallRun* run)
{
  LPCSTR folder = run->paths.folder;
  DWORD error = RemoveHeldFolder(run);
  if (error == ERROR_SUCCESS)
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, folder, NULL);
  else if (error == ERROR_DIR_NOT_EMPTY)
    NoteLeft(&run->outcome, kReasonHoldsOthers, folder);
  else if (error == ERROR_SHARING_VIOLATION)
    NoteLeft(&run->outcome, kReasonFolderInUse, folder);
  else
    NoteLeft(&run->outcome, kReasonNotDeleted, folder);
}

// A folder left stays held: the renamed files in it are still to be deleted by path.
void SettleFolder(UninstallRun* run, BOOL logLeft)
{
  const UninstallPaths* paths = &run->paths;
  if (paths->folderIsRoot)
    return;
  // The log's "Made Dir" is written whether the installer made the folder or found
  // it: one the system names was there before.
  if (IsSystemsFolder(paths->folder)) {
    NoteLeft(&run->outcome, kReasonSystemFolder, paths->folder);
    return;
  }
  BOOL unsearchable = FALSE;
  if (FolderHoldsOthers(run, TRUE, &unsearchable)) {
    // What cannot be searched is not shown to be someone else's.
    LeftReason reason = unsearchable ? kReasonNotDeleted
                        : logLeft && !FolderHoldsOthers(run, FALSE) ? kReasonHoldsLeft
                                                                     : kReasonHoldsOthers;
    NoteLeft(&run->outcome, reason, paths->folder);
    return;
  }
  if (run->renamed[0][0] == '\0' && run->renamed[1][0] == '\0') {
    RemoveFolderNow(run);
    return;
  }
  MoveFileExFunction moveFileEx = (MoveFileExFunction)FindSystemCall(kCallMoveFileEx);
  run->folderScheduled = moveFileEx != NULL && moveFileEx(paths->folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
  if (!run->folderScheduled)
    NoteLeft(&run->outcome, kReasonNotDeleted, paths->folder);
}
