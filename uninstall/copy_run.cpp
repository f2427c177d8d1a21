// The copy's run: it re-runs every check, then removes in an order that lets an
// interrupted removal run again (links, registry values and keys, settings,
// Brindlex.exe, install.log last, then the folder). On NT it shows the closing
// message while the first process still waits, then lets it end with the code the
// message states and finishes the files; on Windows 9x the first process hears a
// prediction and ends, then the files go and the message follows.
#include "uninstall/copy_run.h"

#include "uninstall/check.h"
#include "uninstall/file_steps.h"
#include "uninstall/files.h"
#include "uninstall/instances.h"
#include "uninstall/links.h"
#include "uninstall/registry.h"
#include "uninstall/restart.h"
#include "uninstall/system_calls.h"

// ---- Is the first process the one? ---------------------------------------------------------

// The installation the first process runs from: <folder>\Brindlex.exe, the very file
// (same identity) the first process checked.
static BOOL PathsOfHandOver(const HandOver* handOver, UninstallPaths* paths)
{
  char executable[kPathSize];
  return FormatText(executable, kPathSize, kExecutablePathFormat, handOver->folder) >= 0 &&
         MakeUninstallPaths(executable, handOver->folder, paths) &&
         SameIdentity(&paths->identity, &handOver->identity);
}

// Only a first process that still runs hands over: an ended one is signalled (and
// may have ended with any code, STILL_ACTIVE's too), and a handle to something
// other than a process has no exit code.
static BOOL FirstProcessRunning(HANDLE firstProcess)
{
  DWORD code = 0;
  return WaitForSingleObject(firstProcess, 0) == WAIT_TIMEOUT && GetExitCodeProcess(firstProcess, &code) &&
         code == STILL_ACTIVE;
}

// The first process runs this installation's Brindlex.exe (the same file by identity).
static BOOL RunsExecutable(HANDLE firstProcess, const UninstallPaths* paths)
{
  char image[kPathSize];
  FileIdentity identity;
  ImageAnswer answer = ImageOfProcess(firstProcess, image);
  if (answer == kImageUntold)
    return TRUE;
  return answer == kImageFound && IdentityOf(image, &identity) && SameIdentity(&identity, &paths->identity);
}

// The copy's form run from the installed Brindlex.exe itself would remove its own file.
static BOOL RunsFromACopy(const UninstallPaths* paths)
{
  char module[kPathSize];
  FileIdentity identity;
  DWORD length = GetModuleFileNameA(NULL, module, kPathSize);
  return length > 0 && length < kPathSize - 1 && IdentityOf(module, &identity) &&
         !SameIdentity(&identity, &paths->identity);
}

// The installation checked again, as the first process checked it, and the first
// process shown to be its; else FALSE, the user told, with the refusal's exit code.
static BOOL AcceptHandOver(const HandOver* handOver, UninstallRun* run, int* refusal)
{
  if (!FirstProcessRunning(handOver->firstProcess)) {
    *refusal = Refuse(kCantStartCopy);
    return FALSE;
  }
  if (!PathsOfHandOver(handOver, &run->paths)) {
    FormatText(run->paths.log, kPathSize, kLogPathFormat, handOver->folder);
    *refusal = RefuseLog(run->paths.log);
    return FALSE;
  }
  CheckVerdict verdict = CheckInstallation(&run->paths, &run->log);
  if (verdict != kCheckPassed) {
    *refusal = RefuseCheck(verdict, &run->paths, &run->log);
    return FALSE;
  }
  if (!RunsExecutable(handOver->firstProcess, &run->paths) || !RunsFromACopy(&run->paths)) {
    *refusal = Refuse(kCantStartCopy);
    return FALSE;
  }
  run->folderIdentityKnown = !run->paths.folderIsRoot && FolderIdentityOf(run->paths.folder, &run->folderIdentity);
  return TRUE;
}

// The copy goes at the next restart, on NT its folder after it: scheduled here alone,
// once the hand-over is accepted (a copy's form typed by hand schedules nothing).
// Were they not (no right to schedule, WININIT.INI not writable), the copy is listed.
static void ScheduleOwnRemoval(UninstallRun* run)
{
  char copy[kPathSize];
  char folder[kPathSize];
  char stranded[kPathSize];
  DWORD length = GetModuleFileNameA(NULL, copy, kPathSize);
  BOOL named = length > 0 && length < kPathSize - 1 && FolderOf(copy, folder);
  BOOL inFolder = !IsWindows9x();
  if (!named || !ScheduleRemoval(copy, stranded) || (inFolder && !ScheduleRemoval(folder)))
    NoteLeft(&run->outcome, kReasonCopy, named && inFolder ? folder : copy);
  if (named && stranded[0] != '\0')
    NoteLeft(&run->outcome, kReasonWininitAside, stranded);
}

// ---- The run -------------------------------------------------------------------------------

// The first process hears the result and ends (the inherited handles close when the
// copy exits); then the files that waited for it go, and the hold is let go.
static void EndFirstProcess(UninstallRun* run, const HandOver* handOver, BOOL removed)
{
  SetEvent(removed ? handOver->removed : handOver->itemsLeft);
  WaitForSingleObject(handOver->firstProcess, kFirstProcessWait);
  run->files->afterFirstEnds(run);
  LetGoOfFolder(run);
}

static void StartRun(UninstallRun* run, const BrindlexUninstallHooks* hooks)
{
  run->hooks = hooks;
  run->files = IsWindows9x() ? &k9xFileSteps : &kNtFileSteps;
  run->heldFolder = INVALID_HANDLE_VALUE;
  run->folderUsedByOthers = FALSE;
  run->renamed[0][0] = '\0';
  run->renamed[1][0] = '\0';
  run->folderScheduled = FALSE;
  run->executableLeft = FALSE;
  run->finishByName = FALSE;
  run->nothingInStartMenu = FALSE;
  run->entries = kOwnerThis;
  StartOutcome(&run->outcome);
}

int RunCopy(const HandOver* handOver, const BrindlexUninstallHooks* hooks)
{
  // Far larger than the build lets a stack frame be (3 KB): the list of what is left.
  static UninstallRun run;
  int refusal = kUninstallNotStarted;
  if (!AcceptHandOver(handOver, &run, &refusal))
    return refusal;
  StartRun(&run, hooks);
  CoInitialize(NULL);
  ScheduleOwnRemoval(&run);
  // 1. The product's running instances are asked to close.
  CloseInstances(&run);
  // 2. The links and their group; 3. the registry entries; 4. the product's settings.
  RemoveLinks(&run);
  RemoveRegistryEntries(&run);
  RemoveSettings(&run);
  // 5. The files, as far as they can go while the first process runs.
  run.files->whileFirstRuns(&run);
  // 6. Where the outcome is settled while the first process waits (NT), the closing
  // message comes now, and the first process ends after it with the code it states:
  // its caller hears the result only once the user is done.
  if (run.files->settledWhileFirstRuns(&run)) {
    int result = CloseRun(&run.outcome, OtherProfilesMayHoldLinks(&run));
    EndFirstProcess(&run, handOver, result == kUninstallRemoved);
    return result;
  }
  // Else (Windows 9x, where nothing goes while the first process runs from the
  // folder) it hears a prediction, never better than the outcome, and the closing
  // message states what the copy then did, its exit code too (perhaps better than
  // a prediction that had to be cautious).
  EndFirstProcess(&run, handOver, run.files->nothingCanBeLeft(&run));
  return CloseRun(&run.outcome, OtherProfilesMayHoldLinks(&run));
}
