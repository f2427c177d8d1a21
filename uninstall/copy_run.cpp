// The copy's run: it re-runs every check, then removes in an order that lets an
// interrupted removal run again (links, registry values and keys, settings,
// Brindlex.exe, install.log last, then the folder), signals the first process what
// will be left, waits for it to end, finishes the files and shows the closing
// message.
#include "uninstall/copy_run.h"

#include "uninstall/check.h"
#include "uninstall/file_steps.h"
#include "uninstall/files.h"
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

enum ImageAnswer { kImageFound, kImageUntold, kImageRefused };

// PSAPI's answer on NT before Vista, where PSAPI.DLL is installed.
static ImageAnswer ImageFromPsapi(HANDLE process, LPSTR image)
{
  char system[kPathSize];
  char psapi[kPathSize];
  UINT length = GetSystemDirectoryA(system, kPathSize);
  if (length == 0 || length >= kPathSize || FormatText(psapi, kPathSize, kPsapiPathFormat, system) < 0)
    return kImageRefused;
  HMODULE module = LoadLibraryA(psapi);
  if (module == NULL)
    return kImageUntold;
  GetModuleFileNameExFunction moduleFileName =
      (GetModuleFileNameExFunction)(void (*)())GetProcAddress(module, "GetModuleFileNameExA");
  ImageAnswer answer = kImageUntold;
  if (moduleFileName != NULL) {
    length = moduleFileName(process, NULL, image, kPathSize);
    answer = length > 0 && length < kPathSize - 1 ? kImageFound : kImageRefused;
  }
  FreeLibrary(module);
  return answer;
}

// The file a process runs from, where the system can tell: Vista's
// QueryFullProcessImageNameA, else PSAPI's GetModuleFileNameExA. Windows 9x cannot
// tell from a handle (Toolhelp32 goes by process id, which 9x cannot get from one).
static ImageAnswer ImageOfProcess(HANDLE process, LPSTR image)
{
  QueryFullProcessImageNameFunction query =
      (QueryFullProcessImageNameFunction)FindSystemCall(kCallQueryFullProcessImageName);
  if (query == NULL)
    return ImageFromPsapi(process, image);
  DWORD size = kPathSize;
  return query(process, 0, image, &size) && size < kPathSize ? kImageFound : kImageRefused;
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

static void StartRun(UninstallRun* run, const BrindlexUninstallHooks* hooks)
{
  run->hooks = hooks;
  run->files = IsWindows9x() ? &k9xFileSteps : &kNtFileSteps;
  run->heldFolder = INVALID_HANDLE_VALUE;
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
  // 6. The first process hears the result: on NT the real one, on 9x a prediction.
  SetEvent(run.files->nothingCanBeLeft(&run) ? handOver->removed : handOver->itemsLeft);
  // 7. It ends; the inherited handles close when the copy exits.
  WaitForSingleObject(handOver->firstProcess, kFirstProcessWait);
  // 8. The files, once the first process has ended.
  run.files->afterFirstEnds(&run);
  LetGoOfFolder(&run);
  // 9. The closing message states what the copy did, and so does its exit code (on
  // 9x perhaps better than a prediction that had to be cautious).
  return CloseRun(&run.outcome, OtherProfilesMayHoldLinks(&run));
}
