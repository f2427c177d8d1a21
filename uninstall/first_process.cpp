// The running executable cannot delete itself, so the first process checks, asks,
// copies itself to a fresh place under the temporary folder and starts the copy,
// which removes the installation. It hands over two inheritable events, "removed"
// and "items left", an inheritable handle to itself and the identity of its
// executable on the copy's command line; waiting with its messages pumped, it exits
// with the event the copy signals, or with the copy's exit code had the copy ended
// first. The copy is started inheriting only the handles of the hand-over where the
// system allows that (Vista and later).
#include "uninstall/first_process.h"

#include "uninstall/check.h"
#include "uninstall/command.h"
#include "uninstall/copy_place.h"
#include "uninstall/outcome.h"
#include "uninstall/restart.h"
#include "uninstall/system_calls.h"

// StartCopy's result when the copy could not be started at all.
#define kCopyNotStarted (-1)
// The copy's handle to the first process: to wait for it, read its exit code and ask
// which file it runs from.
#define kHandOverRights (SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ)
#define kHandOverHandles 4
#define kAttributeListBytes 256

static void PumpMessages()
{
  MSG message;
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// `endedFirst`: the copy ended before it signalled.
static int WaitForCopy(HANDLE copyProcess, HANDLE removed, HANDLE itemsLeft, BOOL* endedFirst)
{
  HANDLE objects[3] = {copyProcess, removed, itemsLeft};
  for (;;) {
    DWORD woken = MsgWaitForMultipleObjects(3, objects, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0 + 3) {
      PumpMessages();
      continue;
    }
    if (woken == WAIT_OBJECT_0 + 1)
      return kUninstallRemoved;
    if (woken == WAIT_OBJECT_0 + 2)
      return kUninstallItemsLeft;
    DWORD code = kUninstallItemsLeft;
    *endedFirst = woken == WAIT_OBJECT_0;
    // The copy ended before it signalled: its exit code is the result.
    if (woken == WAIT_OBJECT_0 && GetExitCodeProcess(copyProcess, &code) && code <= kUninstallItemsLeft)
      return (int)code;
    return kUninstallItemsLeft;
  }
}

static HANDLE InheritableEvent()
{
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
  return CreateEventA(&inheritable, TRUE, FALSE, NULL);
}

static void CloseIfOpen(HANDLE handle)
{
  if (handle != NULL)
    CloseHandle(handle);
}

// Vista's attribute list naming the only handles the copy inherits; FALSE where the
// system has none.
static BOOL MakeHandleList(void* list, UINT_PTR size, HANDLE* handles, int count)
{
  InitializeAttributeListFunction initialize =
      (InitializeAttributeListFunction)FindSystemCall(kCallInitializeAttributeList);
  UpdateAttributeFunction update = (UpdateAttributeFunction)FindSystemCall(kCallUpdateAttribute);
  DeleteAttributeListFunction remove = (DeleteAttributeListFunction)FindSystemCall(kCallDeleteAttributeList);
  UINT_PTR needed = size;
  if (initialize == NULL || update == NULL || remove == NULL || !initialize(list, 1, 0, &needed))
    return FALSE;
  if (update(list, 0, kHandleListAttribute, handles, (UINT_PTR)count * sizeof(HANDLE), NULL, NULL))
    return TRUE;
  remove(list);
  return FALSE;
}

// Without a handle list the copy inherits every inheritable handle the first
// process holds: at least its standard handles (a caller's pipe, whose end the
// caller waits for) are kept from it. Windows 9x cannot.
static void KeepStandardHandles()
{
  static const DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  SetHandleInformationFunction setInformation =
      (SetHandleInformationFunction)FindSystemCall(kCallSetHandleInformation);
  if (setInformation == NULL)
    return;
  // Not given back: the first process starts nothing after its copy.
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = GetStdHandle(kStandardHandles[i]);
    if (handle != NULL && handle != INVALID_HANDLE_VALUE)
      setInformation(handle, kHandleFlagInherit, 0);
  }
}

// The copy started with the hand-over's handles, on Vista and later with them alone.
static BOOL StartInheriting(LPCSTR copy, LPSTR commandLine, LPCSTR directory, HANDLE* handles, int count,
                            PROCESS_INFORMATION* process)
{
  static void* list[kAttributeListBytes / sizeof(void*)];
  StartupWithAttributes startup = {};
  startup.startup.cb = sizeof startup.startup;
  DWORD flags = 0;
  if (MakeHandleList(list, sizeof list, handles, count)) {
    startup.startup.cb = sizeof startup;
    startup.attributeList = list;
    flags = kExtendedStartupInfoPresent;
  } else {
    KeepStandardHandles();
  }
  BOOL started = CreateProcessA(copy, commandLine, NULL, NULL, TRUE, flags, NULL, directory, &startup.startup, process);
  if (flags != 0)
    ((DeleteAttributeListFunction)FindSystemCall(kCallDeleteAttributeList))(list);
  return started;
}

// Starts the copy with the hand-over on its command line and the system folder as
// its current directory, and waits for its result. The copy inherits the handle of
// `running` too: it holds the mutex while it runs.
static int StartCopy(const UninstallPaths* paths, CopyPlace* place, HANDLE running)
{
  static char commandLine[kCommandSize];
  HandOver handOver;
  char system[kPathSize];
  handOver.firstProcess = NULL;
  handOver.removed = InheritableEvent();
  handOver.itemsLeft = InheritableEvent();
  handOver.identity = paths->identity;
  lstrcpynA(handOver.folder, paths->folder, kPathSize);
  DWORD length = GetSystemDirectoryA(system, kPathSize);
  // The first process's own current folder may be the install folder (a caller
  // started it there): it moves to the copy's, so that the copy sees only other
  // programs keep the folder from going.
  if (length > 0 && length < kPathSize)
    SetCurrentDirectoryA(system);
  BOOL ready = handOver.removed != NULL && handOver.itemsLeft != NULL && length > 0 && length < kPathSize &&
               DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &handOver.firstProcess,
                               kHandOverRights, TRUE, 0) &&
               WriteCopyCommand(commandLine, place->copy, &handOver);
  HANDLE handed[kHandOverHandles] = {handOver.firstProcess, handOver.removed, handOver.itemsLeft, running};
  PROCESS_INFORMATION process = {};
  BOOL started = ready && StartInheriting(place->copy, commandLine, system, handed, kHandOverHandles, &process);
  LetGoOfCopy(place);
  int result = kCopyNotStarted;
  if (started) {
    BOOL endedFirst = FALSE;
    CloseHandle(process.hThread);
    result = WaitForCopy(process.hProcess, handOver.removed, handOver.itemsLeft, &endedFirst);
    CloseHandle(process.hProcess);
    if (endedFirst)
      RemoveEndedCopy(place);
  }
  CloseIfOpen(handOver.firstProcess);
  CloseIfOpen(handOver.removed);
  CloseIfOpen(handOver.itemsLeft);
  return result;
}

static BOOL PathsOfModule(UninstallPaths* paths)
{
  char executable[kPathSize];
  char folder[kPathSize];
  DWORD length = GetModuleFileNameA(NULL, executable, kPathSize);
  return length > 0 && length < kPathSize - 1 && FolderOf(executable, folder) &&
         MakeUninstallPaths(executable, folder, paths);
}

static int RunFirst(HANDLE running)
{
  UninstallPaths paths;
  AcceptedLog log;
  CopyPlace place;
  if (!PathsOfModule(&paths))
    return Refuse(kTooLongPath);
  CheckVerdict verdict = CheckInstallation(&paths, &log);
  if (verdict != kCheckPassed)
    return RefuseCheck(verdict, &paths, &log);
  if (!ChooseTempFolder(&paths, &place))
    return Refuse(kNoTempFolder);
  if (ShowUninstallMessage(kUninstallQuestion, MB_YESNO) != IDYES)
    return kUninstallDeclined;
  if (!MakeCopy(&paths, &place))
    return Refuse(kCantStartCopy);
  int result = StartCopy(&paths, &place, running);
  if (result != kCopyNotStarted)
    return result;
  RemoveEndedCopy(&place);
  return Refuse(kCantStartCopy);
}

// A second uninstall while one runs is refused: the named mutex lives as long as a
// handle to it does, and the copy inherits the first process's handle (on Vista and
// later it is in the copy's handle list).
int RunFirstProcess()
{
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
  HANDLE running = CreateMutexA(&inheritable, FALSE, kMutexName);
  if (running == NULL)
    return Refuse(kCantStartCopy);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(running);
    return Refuse(kAlreadyRunning);
  }
  int result = RunFirst(running);
  CloseHandle(running);
  return result;
}
