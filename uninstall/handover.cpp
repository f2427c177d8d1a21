// The two processes of the uninstall. The running executable cannot delete itself,
// so the first process (argument u) checks, asks, copies itself to a fresh name under
// the temporary folder and starts the copy, which removes the installation.
//
// The hand-over: the first process creates two inheritable events, "removed" and
// "items left", and passes them, an inheritable handle to itself and the identity
// of its executable to the copy on the command line. The copy re-runs every check,
// removes the links, registry entries and settings, and then knows what will be
// left (anything it could not remove, and a folder holding other files): it signals
// the matching event. The first process, waiting with its messages pumped, exits
// with that result; had the copy ended first, with the copy's exit code. On NT the
// copy has by then removed Brindlex.exe (the first process's running image, renamed
// beside itself for the restart), install.log and the folder as far as it can while
// the first process runs, so the result is the real one; on 9x, where nothing of the
// installation is scheduled, it is a prediction that is never better than the
// outcome. The copy then waits for the first process to end, deletes what it
// renamed (or Brindlex.exe and the rest, on 9x), shows the closing message and exits
// with what it did (on NT the result it signalled).
//
// The copy acts only for a first process that still runs from this installation's
// Brindlex.exe, and never when it is that very file itself; it is started inheriting
// only the handles of the hand-over where the system allows that (Vista and later),
// and its folder and file are held open from their making until it has started.
//
// What Windows 95 lacks, reached through GetProcAddress and never imported:
// MoveFileExA and SetHandleInformation (KERNEL32), QueryFullProcessImageNameA and
// the attribute list calls (KERNEL32, Vista), GetModuleFileNameExA (PSAPI.DLL, NT),
// and the NT security calls OpenProcessToken, GetTokenInformation, GetLengthSid,
// InitializeSecurityDescriptor, InitializeAcl, AddAccessAllowedAce and
// SetSecurityDescriptorDacl (ADVAPI32), and SetSecurityDescriptorControl, which NT
// 4.0 lacks too; and the other way round, Toolhelp32's process list (KERNEL32),
// which Windows 95 has and NT 4.0 lacks. Everything else the uninstall calls is in
// Windows 95.
#include "uninstall/steps.h"
#include "uninstall/later_systems.h"
#include "platform/private_folder.h"
#include "uninstall/marker.h"

#define kCommandSize 1024
// StartCopy's result when the copy could not be started at all.
#define kCopyNotStarted (-1)
// The system's pseudo handles (the current process's, its thread's, its tokens') are
// the values from here up: each names whoever uses it, never the first process.
#define kFirstPseudoHandle 0xFFFFFFF0u
// The copy's handle to the first process: to wait for it, read its exit code and ask
// which file it runs from.
#define kHandOverRights (SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ)
#define kHandOverHandles 4
#define kAttributeListBytes 256

// ---- The command line ---------------------------------------------------------------

// The rest after `word` and the blanks that follow it; null when the text does not
// start with the word followed by a blank or its end.
static LPCSTR AfterWord(LPCSTR text, LPCSTR word, BOOL foldCase)
{
  for (; *word != '\0'; ++word, ++text) {
    char c = *text;
    if (foldCase && c >= 'A' && c <= 'Z')
      c = (char)(c - 'A' + 'a');
    if (c != *word)
      return NULL;
  }
  if (*text != '\0' && !IsBlank(*text))
    return NULL;
  while (IsBlank(*text))
    ++text;
  return text;
}

static LPCSTR CopyArguments(LPCSTR commandLine)
{
  return AfterWord(CommandArguments(commandLine), kCopyArgument, FALSE);
}

static BOOL IsFirstCommand(LPCSTR commandLine)
{
  LPCSTR rest = AfterWord(CommandArguments(commandLine), kUninstallArgument, TRUE);
  return rest != NULL && *rest == '\0';
}

BOOL WINAPI BrindlexIsUninstallCommand(LPCSTR commandLine)
{
  return commandLine != NULL && (IsFirstCommand(commandLine) || CopyArguments(commandLine) != NULL);
}

// What the first process hands to the copy.
struct HandOver {
  HANDLE firstProcess;
  HANDLE removed;
  HANDLE itemsLeft;
  FileIdentity identity;
  char folder[kPathSize];
};

static BOOL ParseNumber(LPCSTR* at, DWORD* value)
{
  LPCSTR digits = *at;
  DWORD number = 0;
  while (*digits >= '0' && *digits <= '9') {
    DWORD digit = (DWORD)(*digits - '0');
    if (number > (0xFFFFFFFFu - digit) / 10)
      return FALSE;
    number = number * 10 + digit;
    ++digits;
  }
  if (digits == *at || (*digits != '\0' && !IsBlank(*digits)))
    return FALSE;
  while (IsBlank(*digits))
    ++digits;
  *at = digits;
  *value = number;
  return TRUE;
}

static BOOL ParseHandOver(LPCSTR commandLine, HandOver* handOver)
{
  LPCSTR at = CopyArguments(commandLine);
  DWORD numbers[6];
  for (int i = 0; i < 6; ++i)
    if (at == NULL || !ParseNumber(&at, &numbers[i]))
      return FALSE;
  handOver->firstProcess = (HANDLE)(UINT_PTR)numbers[0];
  handOver->removed = (HANDLE)(UINT_PTR)numbers[1];
  handOver->itemsLeft = (HANDLE)(UINT_PTR)numbers[2];
  handOver->identity.volume = numbers[3];
  handOver->identity.indexHigh = numbers[4];
  handOver->identity.indexLow = numbers[5];
  for (int i = 0; i < 3; ++i)
    if (numbers[i] >= kFirstPseudoHandle)
      return FALSE;
  if (*at != '"')
    return FALSE;
  LPCSTR end = ++at;
  while (*end != '\0' && *end != '"')
    end = CharNextA(end);
  int length = (int)(end - at);
  if (*end != '"' || length <= 0 || length >= kPathSize || end[1] != '\0')
    return FALSE;
  lstrcpynA(handOver->folder, at, length + 1);
  return TRUE;
}

// ---- The checks both processes make ---------------------------------------------------

static int Refuse(LPCSTR text)
{
  ShowUninstallMessage(text, MB_OK);
  return kUninstallNotStarted;
}

static int RefuseLog(LPCSTR logPath)
{
  char text[kUninstallMessageSize];
  FormatText(text, sizeof text, kLogRefusedFormat, logPath);
  return Refuse(text);
}

// A log that names another folder says which.
static int RefuseLogOfAnotherFolder(const UninstallPaths* paths, const AcceptedLog* log)
{
  char text[kUninstallMessageSize + 2 * kPathSize];
  FormatText(text, sizeof text, kLogOtherFolderFormat, paths->log, log->directory);
  return Refuse(text);
}

// The log accepted and both keys removable; 0 when so, else the refusal's exit code.
static int CheckInstallation(const UninstallPaths* paths, AcceptedLog* log)
{
  if (!AcceptInstallLog(paths, log))
    return log->namesOtherFolder ? RefuseLogOfAnotherFolder(paths, log) : RefuseLog(paths->log);
  if (!RegistryRemovable())
    return Refuse(kNoRegistryRights);
  return 0;
}

// ---- The private temporary folder --------------------------------------------------------

static LPCSTR SeparatorAfter(LPCSTR folder)
{
  return IsPathSeparator(*LastCharacter(folder)) ? "" : "\\";
}

// The copy's place under the temporary folder for one try: on NT a private folder,
// on 9x the file itself.
static BOOL CopyPlaceName(LPCSTR temp, BOOL nt, DWORD number, LPSTR name)
{
  DWORD unique = number + GetCurrentProcessId() * 1000u;
  return FormatText(name, kPathSize, nt ? kCopyFolderFormat : kCopyFileFormat, temp, SeparatorAfter(temp), unique) >= 0;
}

// Whether this user may make the copy's place there: an existing folder may let
// them look in but not add. A fresh place is made and removed again (or, should
// that fail, at the restart).
static BOOL CanMakeCopyIn(LPCSTR temp)
{
  BOOL nt = !IsWindows9x();
  char probe[kPathSize];
  for (DWORD number = 1; number <= kUniqueNameTries; ++number) {
    if (!CopyPlaceName(temp, nt, number, probe))
      return FALSE;
    if (nt && CreateDirectoryA(probe, NULL)) {
      if (!RemoveDirectoryA(probe))
        ScheduleRemoval(probe);
      return TRUE;
    }
    HANDLE file = nt ? INVALID_HANDLE_VALUE
                     : CreateFileA(probe, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      if (!DeleteFileA(probe))
        ScheduleRemoval(probe);
      return TRUE;
    }
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
      return FALSE;
  }
  return FALSE;
}

// A temporary folder the copy may use: an existing folder, no reparse point, not
// inside the install folder (the copy would keep the folder from going), where this
// user may make the copy's place. Known before the question, so that a Yes never
// meets a folder that cannot take the copy.
static BOOL UsableTemp(LPCSTR temp, const UninstallPaths* paths)
{
  return KindOf(temp) == kFolder && !IsInsideFolder(temp, paths) && CanMakeCopyIn(temp);
}

static BOOL ChooseTempFolder(const UninstallPaths* paths, LPSTR temp)
{
  DWORD length = GetTempPathA(kPathSize, temp);
  if (length > 0 && length < kPathSize && UsableTemp(temp, paths))
    return TRUE;
  char windows[kPathSize];
  length = GetWindowsDirectoryA(windows, kPathSize);
  return length > 0 && length < kPathSize && FormatText(temp, kPathSize, kWindowsTempFormat, windows) >= 0 &&
         UsableTemp(temp, paths);
}

// The copy's folder and file, held open from their making until the copy has
// started, so that neither can be renamed, replaced or removed meanwhile.
struct CopyPins {
  HANDLE folder;
  HANDLE file;
};

static void ClosePins(CopyPins* pins)
{
  if (pins->folder != INVALID_HANDLE_VALUE)
    CloseHandle(pins->folder);
  if (pins->file != INVALID_HANDLE_VALUE)
    CloseHandle(pins->file);
  pins->folder = pins->file = INVALID_HANDLE_VALUE;
}

// The copy's folder held, and taken only as a plain folder.
static HANDLE PinCopyFolder(LPCSTR folder)
{
  BY_HANDLE_FILE_INFORMATION information;
  HANDLE pin = HoldFolder(folder, &information);
  if (pin != INVALID_HANDLE_VALUE &&
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          FILE_ATTRIBUTE_DIRECTORY) {
    CloseHandle(pin);
    return INVALID_HANDLE_VALUE;
  }
  return pin;
}

// Sharing only read, which the loader needs: no one writes, renames or deletes it.
static BOOL CopyAndPin(const UninstallPaths* paths, LPCSTR copy, CopyPins* pins)
{
  if (!CopyFileA(paths->executable, copy, TRUE))
    return FALSE;
  // The copy takes a read-only Brindlex.exe's attribute, and the restart would then
  // leave it: it is the uninstall's own file.
  SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL);
  pins->file = CreateFileA(copy, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (pins->file != INVALID_HANDLE_VALUE)
    return TRUE;
  DeleteFileA(copy);
  return FALSE;
}

// On NT a fresh private folder holding the copy; on 9x a fresh file. Names taken by
// anyone are passed over: nothing there before is ever opened or overwritten.
static BOOL MakeCopy(const UninstallPaths* paths, LPCSTR temp, LPSTR copy, LPSTR copyFolder, CopyPins* pins)
{
  BOOL nt = !IsWindows9x();
  static PrivateSecurity security;
  pins->folder = pins->file = INVALID_HANDLE_VALUE;
  if (nt && !MakePrivateSecurity(&security))
    return FALSE;
  copyFolder[0] = '\0';
  for (DWORD number = 1; number <= kUniqueNameTries; ++number) {
    if (!CopyPlaceName(temp, nt, number, nt ? copyFolder : copy) ||
        (nt && FormatText(copy, kPathSize, kCopyInFolderFormat, copyFolder) < 0))
      return FALSE;
    if (!nt && CopyAndPin(paths, copy, pins))
      return TRUE;
    if (nt && CreateDirectoryA(copyFolder, &security.attributes)) {
      pins->folder = PinCopyFolder(copyFolder);
      if (pins->folder != INVALID_HANDLE_VALUE && CopyAndPin(paths, copy, pins))
        return TRUE;
      ClosePins(pins);
      RemoveDirectoryA(copyFolder);
      return FALSE;
    }
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
      return FALSE;
  }
  return FALSE;
}

// The copy goes at the next restart, whatever happens to it; its folder after it.
static void ScheduleCopyRemoval(LPCSTR copy, LPCSTR copyFolder)
{
  ScheduleRemoval(copy);
  if (copyFolder[0] != '\0')
    ScheduleRemoval(copyFolder);
}

// ---- The first process --------------------------------------------------------------------

static void PumpMessages()
{
  MSG message;
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

static int WaitForCopy(HANDLE copyProcess, HANDLE removed, HANDLE itemsLeft)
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

static SystemFunction FindKernel(LPCSTR name)
{
  return FindSystemFunction(kKernelName, name);
}

// Vista's attribute list naming the only handles the copy inherits; FALSE where the
// system has none.
static BOOL MakeHandleList(void* list, UINT_PTR size, HANDLE* handles, int count)
{
  InitializeAttributeListFunction initialize =
      (InitializeAttributeListFunction)FindKernel("InitializeProcThreadAttributeList");
  UpdateAttributeFunction update = (UpdateAttributeFunction)FindKernel("UpdateProcThreadAttribute");
  DeleteAttributeListFunction remove = (DeleteAttributeListFunction)FindKernel("DeleteProcThreadAttributeList");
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
  SetHandleInformationFunction setInformation = (SetHandleInformationFunction)FindKernel("SetHandleInformation");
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
    ((DeleteAttributeListFunction)FindKernel("DeleteProcThreadAttributeList"))(list);
  return started;
}

// Starts the copy with the hand-over on its command line and the system folder as
// its current directory, and waits for its result. The copy inherits the handle of
// `running` too: it holds the mutex while it runs.
static int StartCopy(const UninstallPaths* paths, LPCSTR copy, HANDLE running, CopyPins* pins)
{
  static char commandLine[kCommandSize];
  char system[kPathSize];
  HANDLE self = NULL;
  HANDLE removed = InheritableEvent();
  HANDLE itemsLeft = InheritableEvent();
  DWORD length = GetSystemDirectoryA(system, kPathSize);
  BOOL ready = removed != NULL && itemsLeft != NULL && length > 0 && length < kPathSize &&
               DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, kHandOverRights,
                               TRUE, 0) &&
               FormatText(commandLine, kCommandSize, kCopyCommandFormat, copy, (DWORD)(UINT_PTR)self,
                          (DWORD)(UINT_PTR)removed, (DWORD)(UINT_PTR)itemsLeft, paths->identity.volume,
                          paths->identity.indexHigh, paths->identity.indexLow, paths->folder) >= 0;
  HANDLE handed[kHandOverHandles] = {self, removed, itemsLeft, running};
  PROCESS_INFORMATION process = {};
  BOOL started = ready && StartInheriting(copy, commandLine, system, handed, kHandOverHandles, &process);
  ClosePins(pins);
  int result = kCopyNotStarted;
  if (started) {
    CloseHandle(process.hThread);
    result = WaitForCopy(process.hProcess, removed, itemsLeft);
    CloseHandle(process.hProcess);
  }
  CloseIfOpen(self);
  CloseIfOpen(removed);
  CloseIfOpen(itemsLeft);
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
  char temp[kPathSize];
  char copy[kPathSize];
  char copyFolder[kPathSize];
  CopyPins pins;
  if (!PathsOfModule(&paths))
    return Refuse(kTooLongPath);
  int refused = CheckInstallation(&paths, &log);
  if (refused != 0)
    return refused;
  if (!ChooseTempFolder(&paths, temp))
    return Refuse(kNoTempFolder);
  if (ShowUninstallMessage(kUninstallQuestion, MB_YESNO) != IDYES)
    return kUninstallDeclined;
  if (!MakeCopy(&paths, temp, copy, copyFolder, &pins))
    return Refuse(kCantStartCopy);
  ScheduleCopyRemoval(copy, copyFolder);
  int result = StartCopy(&paths, copy, running, &pins);
  if (result != kCopyNotStarted)
    return result;
  // A copy that never ran can go now.
  DeleteFileA(copy);
  if (copyFolder[0] != '\0')
    RemoveDirectoryA(copyFolder);
  return Refuse(kCantStartCopy);
}

// A second uninstall while one runs is refused: the named mutex lives as long as a
// handle to it does, and the copy inherits the first process's handle (on Vista and
// later it is in the copy's handle list).
static int RunFirstAlone()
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

// ---- The copy -----------------------------------------------------------------------------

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
      (QueryFullProcessImageNameFunction)FindKernel("QueryFullProcessImageNameA");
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

static int RunCopy(LPCSTR commandLine, const BrindlexUninstallHooks* hooks)
{
  HandOver handOver;
  UninstallPaths paths;
  AcceptedLog log;
  if (!ParseHandOver(commandLine, &handOver) || !FirstProcessRunning(handOver.firstProcess))
    return Refuse(kCantStartCopy);
  if (!PathsOfHandOver(&handOver, &paths)) {
    FormatText(paths.log, kPathSize, kLogPathFormat, handOver.folder);
    return RefuseLog(paths.log);
  }
  int refused = CheckInstallation(&paths, &log);
  if (refused != 0)
    return refused;
  if (!RunsExecutable(handOver.firstProcess, &paths) || !RunsFromACopy(&paths))
    return Refuse(kCantStartCopy);
  ResetLeft();
  CoInitialize(NULL);
  if (hooks != NULL && hooks->closeInstances != NULL)
    hooks->closeInstances(hooks->context);
  StartFileRemoval(&paths);
  BOOL nothingInStartMenu = RemoveLinks(&paths);
  EntriesOwner owner = RemoveRegistryEntries(&paths);
  RemoveSettings(hooks, owner);
  // The first process hears the real result on NT, where all but the very last
  // deletions are done while it waits; on 9x a prediction, never better than the outcome.
  RemoveFilesWhileFirstRuns(&paths);
  int result = NothingCanBeLeft(&paths) ? kUninstallRemoved : kUninstallItemsLeft;
  SetEvent(result == kUninstallRemoved ? handOver.removed : handOver.itemsLeft);
  // The inherited handles close when the copy exits.
  WaitForSingleObject(handOver.firstProcess, kFirstProcessWait);
  FinishFileRemoval(&paths, hooks);
  ShowClosingMessage(OtherProfilesMayHoldLinks(&log, nothingInStartMenu, owner));
  // The copy's own code is what it did, as its closing message says: on NT the result
  // signalled, on 9x perhaps better than a prediction that had to be cautious.
  return AnythingLeft() ? kUninstallItemsLeft : kUninstallRemoved;
}

int WINAPI BrindlexUninstall(LPCSTR commandLine, const BrindlexUninstallHooks* hooks)
{
  KeepUninstallMarker();
  if (commandLine != NULL && CopyArguments(commandLine) != NULL)
    return RunCopy(commandLine, hooks);
  if (commandLine != NULL && IsFirstCommand(commandLine))
    return RunFirstAlone();
  return kUninstallNotStarted;
}
