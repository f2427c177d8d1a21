// Windows 9x's way with the files. A running program's image can be neither deleted
// nor renamed, and nothing of the installation is scheduled for the restart (a
// reinstallation before it would lose what it put back): while the first process
// runs from the folder nothing there goes, and the first process hears a prediction
// that is never better than the outcome. Once it has ended: Brindlex.exe
// (Retry/Cancel while in use), install.log, the folder; a Brindlex.exe in use is left,
// and install.log and the folder with it.
#include "uninstall/file_steps.h"

#include "uninstall/files.h"
#include "uninstall/system_calls.h"

static void RemoveNothingYet(UninstallRun*)
{
}

// Whether a Toolhelp32 entry may run this executable: the same file by identity,
// under whatever name it is listed (an 8.3 path, a substituted drive). An entry
// that is a bare name (as Wine lists processes) tells no folder: one of the
// executable's name is counted, the cautious answer.
static BOOL MayRunExecutable(const UninstallPaths* paths, LPCSTR entry)
{
  BOOL bare = TRUE;
  for (LPCSTR at = entry; *at != '\0'; at = CharNextA(at))
    if (*at == '\\' || *at == '/' || *at == ':')
      bare = FALSE;
  if (bare)
    return SameText(entry, LeafOf(paths->executable));
  FileIdentity identity;
  return IdentityOf(entry, &identity) && SameIdentity(&identity, &paths->identity);
}

// How many running processes may run this executable (Toolhelp32, Windows 95's); -1
// when they cannot be listed.
static int ProcessesRunningExecutable(const UninstallPaths* paths)
{
  SnapshotFunction snapshot = (SnapshotFunction)FindSystemCall(kCallSnapshot);
  ProcessWalkFunction first = (ProcessWalkFunction)FindSystemCall(kCallFirstProcess);
  ProcessWalkFunction next = (ProcessWalkFunction)FindSystemCall(kCallNextProcess);
  if (snapshot == NULL || first == NULL || next == NULL)
    return -1;
  HANDLE list = snapshot(TH32CS_SNAPPROCESS, 0);
  if (list == INVALID_HANDLE_VALUE)
    return -1;
  static PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  int running = 0;
  for (BOOL more = first(list, &entry); more; more = next(list, &entry)) {
    entry.szExeFile[kPathSize - 1] = '\0';
    if (MayRunExecutable(paths, entry.szExeFile))
      ++running;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(list);
  return running;
}

// Whether the log can go: missing, or the file that was checked, no one else
// holding it, on a writable drive.
static BOOL LogCanGo(const UninstallRun* run)
{
  LPCSTR path = run->paths.log;
  PathKind kind = KindOf(path);
  FileIdentity found;
  if (kind == kMissing)
    return TRUE;
  if (kind != kPlainFile || LogIdentity(run) == NULL || !IdentityOf(path, &found) ||
      !SameIdentity(&found, LogIdentity(run)))
    return FALSE;
  ClearOwnReadOnly(path, LogIdentity(run));
  HANDLE log = CreateFileA(path, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (log == INVALID_HANDLE_VALUE)
    return FALSE;
  CloseHandle(log);
  return TRUE;
}

// No other program running this executable, the log free to go, and nothing else in
// the folder.
static BOOL PredictNothingLeft(UninstallRun* run)
{
  if (AnythingLeft(&run->outcome))
    return FALSE;
  // The first process runs it too: one, and only while it waits for this word.
  int running = ProcessesRunningExecutable(&run->paths);
  return !FolderWillBeLeft(run) && LogCanGo(run) && running >= 0 && running <= 1;
}

// Brindlex.exe; FALSE when it is left (and install.log and the folder with it).
static BOOL RemoveExecutable(UninstallRun* run)
{
  LPCSTR executable = run->paths.executable;
  FileCheck check = CheckFileToRemove(&run->outcome, executable);
  if (check == kFileToRemove) {
    ClearOwnReadOnly(executable, &run->paths.identity);
    DWORD error = DeleteExecutableAsking(run);
    if (error != ERROR_SUCCESS)
      NoteFileLeft(&run->outcome, executable, error);
    check = error == ERROR_SUCCESS ? kFileMissing : kFileLeft;
  }
  if (check == kFileMissing)
    return TRUE;
  LeaveWithExecutable(run);
  return FALSE;
}

static void RemoveAfterFirstEnds(UninstallRun* run)
{
  if (run->paths.folderIsRoot || MayGoThrough(&run->outcome, run->paths.folder))
    if (RemoveExecutable(run))
      SettleFolder(run, RemoveLogByName(run));
}

// Nothing is settled while the first process runs from the folder.
static BOOL SettledLater(UninstallRun*)
{
  return FALSE;
}

const FileSteps k9xFileSteps = {RemoveNothingYet, SettledLater, PredictNothingLeft, RemoveAfterFirstEnds};
