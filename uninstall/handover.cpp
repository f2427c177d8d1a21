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
// with the result it signalled, or a worse one.
//
// What Windows 95 lacks, reached through GetProcAddress and never imported:
// MoveFileExA (KERNEL32), and the NT security calls OpenProcessToken,
// GetTokenInformation, GetLengthSid, InitializeSecurityDescriptor, InitializeAcl,
// AddAccessAllowedAce and SetSecurityDescriptorDacl (ADVAPI32), and
// SetSecurityDescriptorControl, which NT 4.0 lacks too; and the other way round,
// Toolhelp32's process list (KERNEL32), which Windows 95 has and NT 4.0 lacks.
// Everything else the uninstall calls is in Windows 95.
#include "uninstall/steps.h"
#include "uninstall/nt_security.h"

#define kCommandSize 1024
// StartCopy's result when the copy could not be started at all.
#define kCopyNotStarted (-1)

// ---- The command line ---------------------------------------------------------------

static BOOL IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

// The command line after the program's own name, leading blanks skipped.
static LPCSTR ArgumentText(LPCSTR commandLine)
{
  LPCSTR at = commandLine;
  if (*at == '"') {
    ++at;
    while (*at != '\0' && *at != '"')
      at = CharNextA(at);
    if (*at == '"')
      ++at;
  } else {
    while (*at != '\0' && !IsBlank(*at))
      at = CharNextA(at);
  }
  while (IsBlank(*at))
    ++at;
  return at;
}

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
  return AfterWord(ArgumentText(commandLine), kCopyArgument, FALSE);
}

static BOOL IsFirstCommand(LPCSTR commandLine)
{
  LPCSTR rest = AfterWord(ArgumentText(commandLine), kUninstallArgument, TRUE);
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
  // The pseudo handle of the copy's own process is always alive: never the first's.
  if (numbers[0] == (DWORD)(UINT_PTR)GetCurrentProcess() || *at != '"')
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

// The log accepted and both keys removable; 0 when so, else the refusal's exit code.
static int CheckInstallation(const UninstallPaths* paths, AcceptedLog* log)
{
  if (!AcceptInstallLog(paths, log))
    return RefuseLog(paths->log);
  if (!RegistryRemovable())
    return Refuse(kNoRegistryRights);
  return 0;
}

// ---- The private temporary folder --------------------------------------------------------

// Only the current user may use the copy's folder on NT: a DACL with one entry
// allowing that user everything. The calls are NT's, found at run time.
#define kTokenQuery 0x0008u
#define kTokenUserClass 1
#define kAclRevision 2
#define kDescriptorRevision 1
#define kAllAccess 0x10000000u  // GENERIC_ALL
#define kDaclProtected 0x1000u  // SE_DACL_PROTECTED
#define kSecurityBytes 512

struct PrivateSecurity {
  SECURITY_ATTRIBUTES attributes;
  void* descriptor[16];  // SECURITY_DESCRIPTOR, pointer-aligned
  void* acl[kSecurityBytes / sizeof(void*)];
  void* tokenUser[kSecurityBytes / sizeof(void*)];
};

static void (*FindAdvapi(LPCSTR name))()
{
  HMODULE advapi = GetModuleHandleA(kAdvapiName);
  return advapi == NULL ? NULL : (void (*)())GetProcAddress(advapi, name);
}

static BOOL MakePrivateSecurity(PrivateSecurity* security)
{
  OpenProcessTokenFunction openProcessToken = (OpenProcessTokenFunction)FindAdvapi("OpenProcessToken");
  GetTokenInformationFunction getTokenInformation = (GetTokenInformationFunction)FindAdvapi("GetTokenInformation");
  GetLengthSidFunction getLengthSid = (GetLengthSidFunction)FindAdvapi("GetLengthSid");
  InitializeSecurityDescriptorFunction initializeDescriptor =
      (InitializeSecurityDescriptorFunction)FindAdvapi("InitializeSecurityDescriptor");
  InitializeAclFunction initializeAcl = (InitializeAclFunction)FindAdvapi("InitializeAcl");
  AddAccessAllowedAceFunction addAllowed = (AddAccessAllowedAceFunction)FindAdvapi("AddAccessAllowedAce");
  SetSecurityDescriptorDaclFunction setDacl = (SetSecurityDescriptorDaclFunction)FindAdvapi("SetSecurityDescriptorDacl");
  if (openProcessToken == NULL || getTokenInformation == NULL || getLengthSid == NULL ||
      initializeDescriptor == NULL || initializeAcl == NULL || addAllowed == NULL || setDacl == NULL)
    return FALSE;
  HANDLE token = NULL;
  if (!openProcessToken(GetCurrentProcess(), kTokenQuery, &token))
    return FALSE;
  DWORD needed = 0;
  BOOL known = getTokenInformation(token, kTokenUserClass, security->tokenUser, sizeof security->tokenUser, &needed);
  CloseHandle(token);
  // TOKEN_USER starts with the user's SID pointer.
  void* sid = known ? security->tokenUser[0] : NULL;
  if (sid == NULL)
    return FALSE;
  security->attributes.nLength = sizeof security->attributes;
  security->attributes.lpSecurityDescriptor = security->descriptor;
  security->attributes.bInheritHandle = FALSE;
  if (!initializeDescriptor(security->descriptor, kDescriptorRevision) ||
      !initializeAcl(security->acl, sizeof security->acl, kAclRevision) ||
      !addAllowed(security->acl, kAclRevision, kAllAccess, sid) || getLengthSid(sid) == 0 ||
      !setDacl(security->descriptor, TRUE, security->acl, FALSE))
    return FALSE;
  // Since Windows 2000 a DACL given at creation also takes the parent's inheritable
  // entries unless it is protected; NT 4.0 has no such inheritance, nor this call.
  SetSecurityDescriptorControlFunction setControl =
      (SetSecurityDescriptorControlFunction)FindAdvapi("SetSecurityDescriptorControl");
  return setControl == NULL || setControl(security->descriptor, kDaclProtected, kDaclProtected);
}

// A temporary folder the copy may use: an existing folder, no reparse point, not
// inside the install folder (the copy would keep the folder from going).
static BOOL UsableTemp(LPCSTR temp, const UninstallPaths* paths)
{
  return KindOf(temp) == kFolder && !IsInsideFolder(temp, paths);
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

static LPCSTR SeparatorAfter(LPCSTR folder)
{
  return IsPathSeparator(*LastCharacter(folder)) ? "" : "\\";
}

// On NT a fresh private folder holding the copy; on 9x a fresh file. Names taken by
// anyone are passed over: nothing there before is ever opened or overwritten.
static BOOL MakeCopy(const UninstallPaths* paths, LPCSTR temp, LPSTR copy, LPSTR copyFolder)
{
  BOOL nt = !IsWindows9x();
  static PrivateSecurity security;
  if (nt && !MakePrivateSecurity(&security))
    return FALSE;
  copyFolder[0] = '\0';
  for (DWORD number = 1; number <= kUniqueNameTries; ++number) {
    DWORD unique = number + GetCurrentProcessId() * 1000u;
    if (!nt) {
      if (FormatText(copy, kPathSize, kCopyFileFormat, temp, SeparatorAfter(temp), unique) < 0)
        return FALSE;
      if (CopyFileA(paths->executable, copy, TRUE))
        return TRUE;
    } else {
      if (FormatText(copyFolder, kPathSize, kCopyFolderFormat, temp, SeparatorAfter(temp), unique) < 0 ||
          FormatText(copy, kPathSize, kCopyInFolderFormat, copyFolder) < 0)
        return FALSE;
      if (CreateDirectoryA(copyFolder, &security.attributes)) {
        if (CopyFileA(paths->executable, copy, TRUE))
          return TRUE;
        RemoveDirectoryA(copyFolder);
        return FALSE;
      }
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

// Starts the copy with the hand-over on its command line and the system folder as
// its current directory, and waits for its result.
static int StartCopy(const UninstallPaths* paths, LPCSTR copy)
{
  static char commandLine[kCommandSize];
  char system[kPathSize];
  HANDLE self = NULL;
  HANDLE removed = InheritableEvent();
  HANDLE itemsLeft = InheritableEvent();
  DWORD length = GetSystemDirectoryA(system, kPathSize);
  BOOL ready = removed != NULL && itemsLeft != NULL && length > 0 && length < kPathSize &&
               DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE,
                               TRUE, 0) &&
               FormatText(commandLine, kCommandSize, kCopyCommandFormat, copy, (DWORD)(UINT_PTR)self,
                          (DWORD)(UINT_PTR)removed, (DWORD)(UINT_PTR)itemsLeft, paths->identity.volume,
                          paths->identity.indexHigh, paths->identity.indexLow, paths->folder) >= 0;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  int result = kCopyNotStarted;
  if (ready && CreateProcessA(copy, commandLine, NULL, NULL, TRUE, 0, NULL, system, &startup, &process)) {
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

static int RunFirst()
{
  UninstallPaths paths;
  AcceptedLog log;
  char temp[kPathSize];
  char copy[kPathSize];
  char copyFolder[kPathSize];
  if (!PathsOfModule(&paths))
    return Refuse(kTooLongPath);
  int refused = CheckInstallation(&paths, &log);
  if (refused != 0)
    return refused;
  if (!ChooseTempFolder(&paths, temp))
    return Refuse(kNoTempFolder);
  if (ShowUninstallMessage(kUninstallQuestion, MB_YESNO) != IDYES)
    return kUninstallDeclined;
  if (!MakeCopy(&paths, temp, copy, copyFolder))
    return Refuse(kCantStartCopy);
  ScheduleCopyRemoval(copy, copyFolder);
  int result = StartCopy(&paths, copy);
  if (result != kCopyNotStarted)
    return result;
  // A copy that never ran can go now.
  DeleteFileA(copy);
  if (copyFolder[0] != '\0')
    RemoveDirectoryA(copyFolder);
  return Refuse(kCantStartCopy);
}

// A second uninstall while one runs is refused: the named mutex lives as long as a
// handle to it does, and the copy inherits the first process's handle.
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
  int result = RunFirst();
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

static int RunCopy(LPCSTR commandLine, const BrindlexUninstallHooks* hooks)
{
  HandOver handOver;
  UninstallPaths paths;
  AcceptedLog log;
  // Only a live first process hands over: a handle that is not one waits at once.
  if (!ParseHandOver(commandLine, &handOver) || WaitForSingleObject(handOver.firstProcess, 0) != WAIT_TIMEOUT)
    return Refuse(kCantStartCopy);
  if (!PathsOfHandOver(&handOver, &paths)) {
    FormatText(paths.log, kPathSize, kLogPathFormat, handOver.folder);
    return RefuseLog(paths.log);
  }
  int refused = CheckInstallation(&paths, &log);
  if (refused != 0)
    return refused;
  ResetLeft();
  CoInitialize(NULL);
  if (hooks != NULL && hooks->closeInstances != NULL)
    hooks->closeInstances(hooks->context);
  StartFileRemoval(&paths);
  BOOL menuLinkFound = RemoveLinks(&paths);
  RemoveRegistryEntries(&paths);
  RemoveSettings(hooks);
  // The first process hears the real result on NT, where all but the very last
  // deletions are done while it waits; on 9x a prediction, never better than the outcome.
  RemoveFilesWhileFirstRuns(&paths);
  int result = NothingCanBeLeft(&paths) ? kUninstallRemoved : kUninstallItemsLeft;
  SetEvent(result == kUninstallRemoved ? handOver.removed : handOver.itemsLeft);
  // The inherited handles close when the copy exits.
  WaitForSingleObject(handOver.firstProcess, kFirstProcessWait);
  FinishFileRemoval(&paths, hooks);
  ShowClosingMessage(log.iconBlock && !menuLinkFound);
  return AnythingLeft() ? kUninstallItemsLeft : result;
}

int WINAPI BrindlexUninstall(LPCSTR commandLine, const BrindlexUninstallHooks* hooks)
{
  if (commandLine != NULL && CopyArguments(commandLine) != NULL)
    return RunCopy(commandLine, hooks);
  if (commandLine != NULL && IsFirstCommand(commandLine))
    return RunFirstAlone();
  return kUninstallNotStarted;
}
