// Removing what the installation made, and only that: the fixed list derived from
// this executable and the system. Each item goes only when it is shown to be this
// installation's, folders and keys only when empty, nothing recursively, nothing
// through a reparse point. The order lets an interrupted removal run again: links,
// registry values and keys, Brindlex.exe, install.log last, then the folder.
#include "uninstall/steps.h"

#include "installation/programs_folder.h"

// ---- What is left ------------------------------------------------------------------

static char gLeft[kLeftSize];
static BOOL gRestartPending;

void ResetLeft()
{
  gLeft[0] = '\0';
  gRestartPending = FALSE;
}

void NoteLeft(LPCSTR format, ...)
{
  char line[kUninstallMessageSize];
  va_list arguments;
  va_start(arguments, format);
  int length = FormatTextV(line, sizeof line, format, arguments);
  va_end(arguments);
  int used = lstrlenA(gLeft);
  // A line too long for what remains is cut; the list still says something was left.
  if (length < 0)
    lstrcpynA(line, format, sizeof line);
  if (used < kLeftSize - 1)
    lstrcpynA(gLeft + used, line, kLeftSize - used);
}

BOOL AnythingLeft()
{
  return gLeft[0] != '\0';
}

// A path that should be a plain file and is something else is reported; FALSE then,
// and for a missing path (nothing to do).
static BOOL IsFileToRemove(LPCSTR path)
{
  switch (KindOf(path)) {
  case kMissing:
    return FALSE;
  case kPlainFile:
    return TRUE;
  case kReparsePoint:
    NoteLeft(kLeftReparseFormat, path);
    return FALSE;
  case kFolder:
    NoteLeft(kLeftNotFileFormat, path);
    return FALSE;
  case kUnknown:
    break;
  }
  NoteLeft(kLeftNotDeletedFormat, path);
  return FALSE;
}

// Removes a folder when it is one, is not a reparse point and is empty.
static void RemoveEmptyFolder(LPCSTR folder)
{
  switch (KindOf(folder)) {
  case kMissing:
    return;
  case kReparsePoint:
    NoteLeft(kLeftReparseFormat, folder);
    return;
  case kPlainFile:
  case kUnknown:
    NoteLeft(kLeftNotFolderFormat, folder);
    return;
  case kFolder:
    break;
  }
  if (RemoveDirectoryA(folder))
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, folder, NULL);
  else
    NoteLeft(kLeftHoldsOthersFormat, folder);
}

// Whether what lies in `folder` may be reached: a folder, or nothing there. A reparse
// point, or a folder whose kind cannot be told, is reported and not gone through.
static BOOL MayGoThrough(LPCSTR folder)
{
  switch (KindOf(folder)) {
  case kReparsePoint:
    NoteLeft(kLeftReparseFormat, folder);
    return FALSE;
  case kUnknown:
    NoteLeft(kLeftNotDeletedFormat, folder);
    return FALSE;
  default:
    return TRUE;
  }
}

// ---- Links ---------------------------------------------------------------------------

// Whether the link file, loaded (never resolved), starts this executable with exactly
// the arguments the installer gave it.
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

static void RemoveLink(const UninstallPaths* paths, LPCSTR linkPath, LPCSTR arguments)
{
  if (!IsFileToRemove(linkPath))
    return;
  if (!LinkStartsExecutable(paths, linkPath, arguments))
    NoteLeft(kLeftNotOursFormat, linkPath);
  else if (!DeleteFileA(linkPath))
    NoteLeft(kLeftNotDeletedFormat, linkPath);
  else
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHA, linkPath, NULL);
}


// The Start-menu link and its group, then the StartUp link. Returns whether this
// account's Start menu was seen and held nothing of the installation's: no group and
// no StartUp link.
BOOL RemoveLinks(const UninstallPaths* paths)
{
  char programs[kPathSize];
  char group[kPathSize];
  char menuLink[kPathSize];
  char startUpLink[kPathSize];
  if (!FindProgramsFolder(programs)) {
    NoteLeft(kLeftNoProgramsFolder);
    return FALSE;
  }
  BOOL traceHere = TRUE;
  // A group that is a reparse point is not followed to the link in it.
  if (FormatText(group, kPathSize, kGroupFolderFormat, programs) >= 0) {
    traceHere = KindOf(group) != kMissing;
    if (MayGoThrough(group) && FormatText(menuLink, kPathSize, kStartMenuLinkFormat, group) >= 0) {
      RemoveLink(paths, menuLink, kMenuLinkArguments);
      RemoveEmptyFolder(group);
    }
  }
  char startUp[kPathSize];
  if (FormatText(startUp, kPathSize, kStartUpFolderFormat, programs) >= 0 && MayGoThrough(startUp) &&
      FormatText(startUpLink, kPathSize, kStartUpLinkFormat, programs) >= 0) {
    traceHere = traceHere || KindOf(startUpLink) != kMissing;
    RemoveLink(paths, startUpLink, kStartUpArguments);
  } else {
    traceHere = TRUE;
  }
  return !traceHere;
}

// The installer puts the links in the Start menu of the account that installs. They
// can be in another account's only when the log says they were made, this account's
// Start menu holds nothing of them, and both registry entries still name this
// installation: a later installation, whether it stands or was uninstalled since,
// took over or removed the entries and, in its own account, the links.
BOOL OtherProfilesMayHoldLinks(const AcceptedLog* log, BOOL nothingHere, EntriesOwner owner)
{
  return log->iconBlock && nothingHere && owner == kEntriesOurs;
}

// ---- Registry ------------------------------------------------------------------------

// What deleting the values and then the key itself needs.
#define kRemovalAccess (KEY_QUERY_VALUE | KEY_SET_VALUE | DELETE)

static const LPCSTR kKeys[] = {kUninstallKey, kProductKey};

BOOL RegistryRemovable()
{
  for (LPCSTR path : kKeys) {
    HKEY key;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, kRemovalAccess, &key);
    if (status == ERROR_SUCCESS)
      RegCloseKey(key);
    else if (status != ERROR_FILE_NOT_FOUND)
      return FALSE;
  }
  return TRUE;
}

enum ValueState { kValueMissing, kValueRead, kValueOtherType, kValueUnreadable };

static ValueState ReadString(HKEY key, LPCSTR name, LPSTR text)
{
  DWORD type = 0;
  // A byte is kept for the terminator that a value stored without one lacks.
  DWORD size = kPathSize - 1;
  LONG status = RegQueryValueExA(key, name, NULL, &type, (LPBYTE)text, &size);
  if (status == ERROR_FILE_NOT_FOUND)
    return kValueMissing;
  if ((status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && type != REG_SZ)
    return kValueOtherType;
  if (status != ERROR_SUCCESS)
    return kValueUnreadable;
  text[size] = '\0';
  return kValueRead;
}

// The uninstall command the installer writes: the executable in double quotes, " u".
static BOOL CommandStartsExecutable(const UninstallPaths* paths, LPCSTR command)
{
  char executable[kPathSize];
  if (command[0] != '"')
    return FALSE;
  LPCSTR end = command + 1;
  while (*end != '\0' && *end != '"')
    end = CharNextA(end);
  int length = (int)(end - command - 1);
  if (*end != '"' || length <= 0 || length >= kPathSize)
    return FALSE;
  lstrcpynA(executable, command + 1, length + 1);
  char expected[kPathSize];
  return FormatText(expected, kPathSize, kUninstallCommandFormat, executable) >= 0 && SameText(command, expected) &&
         NamesExecutable(paths, executable);
}

static BOOL DirectoryHoldsExecutable(const UninstallPaths* paths, LPCSTR directory)
{
  char executable[kPathSize];
  return FormatText(executable, kPathSize, kExecutablePathFormat, directory) >= 0 &&
         NamesExecutable(paths, executable);
}

// One owned value of the uninstall key and the product key: the value that shows
// whose it is, and the values that go with it.
struct OwnedValues {
  LPCSTR key;
  LPCSTR proof;
  BOOL proofIsCommand;  // the uninstall command, else the directory
  LPCSTR first;         // deleted before the proof, so a run again still finds the proof
};

static const OwnedValues kOwnedValues[] = {
    {kUninstallKey, kUninstallStringValue, TRUE, kDisplayNameValue},
    {kProductKey, kPathValue, FALSE, NULL},
};

static void DeleteValue(HKEY key, LPCSTR keyPath, LPCSTR name)
{
  LONG status = RegDeleteValueA(key, name);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    NoteLeft(kLeftValueFormat, keyPath, name);
}

// What a key's proof showed.
enum Proof { kProofOurs, kProofMissing, kProofNotOurs };

// Why a proof present is not shown to be this installation's, by its state.
static LPCSTR NotOursFormat(ValueState state)
{
  switch (state) {
  case kValueOtherType:
    return kLeftValueTypeFormat;
  case kValueUnreadable:
    return kLeftValueUnreadableFormat;
  default:
    return kLeftOtherInstallationFormat;
  }
}

// Deletes the key's values while its proof names this executable.
static Proof RemoveOwnedValues(const UninstallPaths* paths, const OwnedValues* owned)
{
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, owned->key, 0, kRemovalAccess, &key);
  if (status != ERROR_SUCCESS) {
    // A key already gone is nothing to do; one that cannot be opened keeps its values.
    if (status == ERROR_FILE_NOT_FOUND)
      return kProofMissing;
    NoteLeft(kLeftValueFormat, owned->key, owned->proof);
    return kProofNotOurs;
  }
  char text[kPathSize];
  char name[kPathSize];
  ValueState state = ReadString(key, owned->proof, text);
  BOOL ours = state == kValueRead && (owned->proofIsCommand ? CommandStartsExecutable(paths, text)
                                                             : DirectoryHoldsExecutable(paths, text));
  if (state != kValueMissing && !ours) {
    FormatText(name, kPathSize, kValueNameFormat, owned->key, owned->proof);
    NoteLeft(NotOursFormat(state), name);
  } else if (ours) {
    if (owned->first != NULL)
      DeleteValue(key, owned->key, owned->first);
    DeleteValue(key, owned->key, owned->proof);
  }
  RegCloseKey(key);
  return state == kValueMissing ? kProofMissing : ours ? kProofOurs : kProofNotOurs;
}

// Deletes the key when it holds no value and no subkey: on Windows 95 RegDeleteKeyA
// would delete a whole tree.
static void RemoveKeyIfEmpty(LPCSTR path)
{
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND)
    return;
  DWORD subKeys = 1;
  DWORD values = 1;
  BOOL empty = status == ERROR_SUCCESS &&
               RegQueryInfoKeyA(key, NULL, NULL, NULL, &subKeys, NULL, NULL, &values, NULL, NULL, NULL, NULL) ==
                   ERROR_SUCCESS &&
               subKeys == 0 && values == 0;
  if (status == ERROR_SUCCESS)
    RegCloseKey(key);
  if (!empty || RegDeleteKeyA(HKEY_LOCAL_MACHINE, path) != ERROR_SUCCESS)
    NoteLeft(kLeftKeyNotEmptyFormat, path);
}

EntriesOwner RemoveRegistryEntries(const UninstallPaths* paths)
{
  EntriesOwner owner = kEntriesOurs;
  for (const OwnedValues& owned : kOwnedValues) {
    Proof proof = RemoveOwnedValues(paths, &owned);
    if (proof != kProofNotOurs)
      RemoveKeyIfEmpty(owned.key);
    if (proof == kProofNotOurs)
      owner = kEntriesNotOurs;
    else if (proof == kProofMissing && owner == kEntriesOurs)
      owner = kEntriesGone;
  }
  return owner;
}

void RemoveSettings(const BrindlexUninstallHooks* hooks, EntriesOwner owner)
{
  if (hooks == NULL || hooks->removeSettings == NULL)
    return;
  // Settings are shared by whichever installation the entries name.
  if (owner == kEntriesNotOurs) {
    NoteLeft(kLeftSettingsKept);
    return;
  }
  // Room for the text and the line's end in one line of the closing message.
  char left[kUninstallMessageSize - 1];
  left[0] = '\0';
  if (hooks->removeSettings(hooks->context, left, sizeof left))
    return;
  // A text that filled the buffer is cut; one that says nothing still counts.
  left[sizeof left - 1] = '\0';
  NoteLeft(left[0] != '\0' ? kLeftSettingsFormat : kLeftSettingsUnnamed, left);
}

// ---- Files and the folder -------------------------------------------------------------

// On NT the install folder is held open (HoldFolder) from its check until just
// before its own removal: it can be neither renamed nor replaced while anything in it
// is removed by path. (Windows 95 opens no folder, and has no reparse points.)

// What the file removal knows between its two phases: while the first process runs,
// and once it has ended.
static HANDLE gPinnedFolder = INVALID_HANDLE_VALUE;
static FileIdentity gLogIdentity;
static BOOL gLogIdentityKnown;
// A file renamed beside itself and scheduled for the restart: the executable's and the log's.
static char gRenamed[2][kPathSize];
static BOOL gFolderScheduled;
static BOOL gExecutableStays;

static BOOL IsOneOfTheTwoFiles(LPCSTR name)
{
  return SameText(name, kExecutableName) || SameText(name, kLogName);
}

static BOOL IsDots(LPCSTR name)
{
  return (name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0');
}

// Whether a name in the install folder is one of the files renamed for the restart.
static BOOL IsRenamedName(const UninstallPaths* paths, LPCSTR name)
{
  int folderLength = lstrlenA(paths->folder);
  for (int i = 0; i < 2; ++i)
    if (gRenamed[i][0] != '\0' && SameText(gRenamed[i] + folderLength + 1, name))
      return TRUE;
  return FALSE;
}

// Whether the folder holds a name that is neither of the two files nor one renamed
// for the restart; TRUE too when it cannot be searched. `twoToo`: the two count as others.
static BOOL FolderHoldsOthers(const UninstallPaths* paths, BOOL twoToo)
{
  char pattern[kPathSize];
  if (FormatText(pattern, kPathSize, kSearchAllFormat, paths->folder) < 0)
    return TRUE;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE)
    return TRUE;
  BOOL others = FALSE;
  do {
    LPCSTR name = found.cFileName;
    if (!IsDots(name) && !IsRenamedName(paths, name) && (twoToo || !IsOneOfTheTwoFiles(name)))
      others = TRUE;
  } while (!others && FindNextFileA(search, &found));
  FindClose(search);
  return others;
}

BOOL FolderWillBeLeft(const UninstallPaths* paths)
{
  if (paths->folderIsRoot)
    return FALSE;
  return KindOf(paths->folder) != kFolder || FolderHoldsOthers(paths, FALSE);
}

MoveFileExFunction FindMoveFileEx()
{
  return (MoveFileExFunction)FindSystemFunction(kKernelName, kMoveFileExName);
}

static void Unpin()
{
  if (gPinnedFolder != INVALID_HANDLE_VALUE)
    CloseHandle(gPinnedFolder);
  gPinnedFolder = INVALID_HANDLE_VALUE;
}

// Holds the install folder (NT only): a folder, no reparse point, on the
// executable's volume and holding the very executable checked. FALSE, noted, when
// it is not. What the handle shows is what is held: a reparse point is opened, not
// followed.
static BOOL PinFolder(const UninstallPaths* paths)
{
  if (paths->folderIsRoot)
    return TRUE;
  BY_HANDLE_FILE_INFORMATION information;
  gPinnedFolder = HoldFolder(paths->folder, &information);
  if (gPinnedFolder == INVALID_HANDLE_VALUE) {
    NoteLeft(kLeftNotDeletedFormat, paths->folder);
    return FALSE;
  }
  FileIdentity executable;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    NoteLeft(kLeftReparseFormat, paths->folder);
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
             information.dwVolumeSerialNumber != paths->identity.volume ||
             !IdentityOf(paths->executable, &executable) || !SameIdentity(&executable, &paths->identity)) {
    NoteLeft(kLeftFolderChangedFormat, paths->folder);
  } else {
    return TRUE;
  }
  Unpin();
  return FALSE;
}

// The uninstall's own file, known by its identity, loses its read-only attribute:
// else it could be deleted neither now nor at the restart.
static void ClearOwnReadOnly(LPCSTR path, const FileIdentity* identity)
{
  DWORD attributes = GetFileAttributesA(path);
  FileIdentity found;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !IdentityOf(path, &found) || !SameIdentity(&found, identity))
    return;
  attributes &= ~(DWORD)FILE_ATTRIBUTE_READONLY;
  SetFileAttributesA(path, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

// Deletes the file, retrying briefly only while another program holds it open
// (closing it, perhaps); TRUE once it is gone, which a reported success alone does
// not show (a read-only drive under Wine). Else the last error says why.
static BOOL DeleteWithRetry(LPCSTR path)
{
  for (int attempt = 0;; ++attempt) {
    if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND) {
      if (KindOf(path) == kMissing)
        return TRUE;
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt + 1 >= kDeleteTries)
      return FALSE;
    Sleep(kDeleteRetryPause);
  }
}

// Whether a file that could not be deleted is in use: a sharing violation, or the
// refusal a running program's image gets; a read-only file is not in use.
static BOOL InUse(LPCSTR path, DWORD error)
{
  if (error == ERROR_SHARING_VIOLATION)
    return TRUE;
  DWORD attributes = GetFileAttributesA(path);
  return error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

static void NoteFileLeft(LPCSTR path, DWORD error)
{
  NoteLeft(InUse(path, error) ? kLeftInUseFormat : kLeftNotDeletedFormat, path);
}

// NT: renames the file to a unique name beside it and schedules that name's removal
// at the restart; a name already taken is passed over. A rename whose scheduling
// fails is undone. TRUE when renamed and scheduled (`renamed` holds the name); else
// what stays is noted, by the name it really has.
static BOOL ScheduleFile(LPCSTR path, LPCSTR folder, LPSTR renamed)
{
  MoveFileExFunction moveFileEx = FindMoveFileEx();
  DWORD error = ERROR_ACCESS_DENIED;
  for (DWORD number = 1; moveFileEx != NULL && number <= kUniqueNameTries; ++number) {
    if (FormatText(renamed, kPathSize, kRenamedFormat, folder, number) < 0)
      break;
    if (moveFileEx(path, renamed, 0)) {
      if (moveFileEx(renamed, NULL, MOVEFILE_DELAY_UNTIL_REBOOT))
        return TRUE;
      NoteLeft(kLeftNotScheduledFormat, moveFileEx(renamed, path, 0) ? path : renamed);
      renamed[0] = '\0';
      return FALSE;
    }
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
      break;
  }
  renamed[0] = '\0';
  NoteFileLeft(path, error == ERROR_SHARING_VIOLATION ? error : ERROR_SUCCESS);
  return FALSE;
}

// While the first process runs (NT): the file is deleted, or renamed and scheduled,
// or left and noted. TRUE unless it stays (a missing file is gone).
static BOOL RemoveOrRename(const UninstallPaths* paths, LPCSTR path, const FileIdentity* identity, LPSTR renamed)
{
  renamed[0] = '\0';
  if (KindOf(path) == kMissing)
    return TRUE;
  if (!IsFileToRemove(path))
    return FALSE;
  if (identity != NULL)
    ClearOwnReadOnly(path, identity);
  if (DeleteWithRetry(path))
    return TRUE;
  DWORD error = GetLastError();
  if (!InUse(path, error)) {
    NoteFileLeft(path, error);
    return FALSE;
  }
  if (!ScheduleFile(path, paths->folder, renamed))
    return FALSE;
  gRestartPending = TRUE;
  return TRUE;
}

// Removes the empty folder now (unpinned first), or notes it with its real reason.
static void RemoveFolderNow(LPCSTR folder)
{
  Unpin();
  if (RemoveDirectoryA(folder)) {
    if (KindOf(folder) == kMissing) {
      SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, folder, NULL);
      return;
    }
    SetLastError(ERROR_ACCESS_DENIED);
  }
  DWORD error = GetLastError();
  if (error == ERROR_DIR_NOT_EMPTY)
    NoteLeft(kLeftHoldsOthersFormat, folder);
  else if (error == ERROR_SHARING_VIOLATION)
    NoteLeft(kLeftFolderInUseFormat, folder);
  else
    NoteLeft(kLeftNotDeletedFormat, folder);
}

// When Brindlex.exe stays, install.log stays with it, so that "Brindlex.exe u" can
// finish the removal; the folder holds them.
static void KeepWithExecutable(const UninstallPaths* paths)
{
  gExecutableStays = TRUE;
  if (KindOf(paths->log) == kPlainFile)
    NoteLeft(kLeftKeptWithExecutableFormat, paths->log);
  if (!paths->folderIsRoot)
    NoteLeft(kLeftHoldsLeftFormat, paths->folder);
  Unpin();
}

// The folder once the two files are dealt with: removed when empty; on NT scheduled
// after the files when only the renamed ones stand in it; else left, and why. A
// folder left stays held: the renamed files in it are still to be deleted by path.
static void SettleFolder(const UninstallPaths* paths, BOOL logStays)
{
  if (paths->folderIsRoot)
    return;
  if (FolderHoldsOthers(paths, TRUE)) {
    NoteLeft(logStays && !FolderHoldsOthers(paths, FALSE) ? kLeftHoldsLeftFormat : kLeftHoldsOthersFormat,
             paths->folder);
    return;
  }
  if (gRenamed[0][0] == '\0' && gRenamed[1][0] == '\0') {
    RemoveFolderNow(paths->folder);
    return;
  }
  MoveFileExFunction moveFileEx = FindMoveFileEx();
  gFolderScheduled = moveFileEx != NULL && moveFileEx(paths->folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
  if (!gFolderScheduled)
    NoteLeft(kLeftNotDeletedFormat, paths->folder);
}

// On NT its folder and file were scheduled by the first process; were they not
// (no right to schedule), the copy stays for good and is listed.
static void CheckCopyScheduled()
{
  char copy[kPathSize];
  char folder[kPathSize];
  MoveFileExFunction moveFileEx = FindMoveFileEx();
  DWORD length = GetModuleFileNameA(NULL, copy, kPathSize);
  if (length == 0 || length >= kPathSize - 1 || !FolderOf(copy, folder))
    return;
  if (moveFileEx == NULL || !moveFileEx(copy, NULL, MOVEFILE_DELAY_UNTIL_REBOOT) ||
      !moveFileEx(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT))
    NoteLeft(kLeftCopyFormat, folder);
}

void StartFileRemoval(const UninstallPaths* paths)
{
  gRenamed[0][0] = '\0';
  gRenamed[1][0] = '\0';
  gFolderScheduled = FALSE;
  gExecutableStays = FALSE;
  gLogIdentityKnown = IdentityOf(paths->log, &gLogIdentity);
}

void RemoveFilesWhileFirstRuns(const UninstallPaths* paths)
{
  if (IsWindows9x())
    return;
  CheckCopyScheduled();
  if (!PinFolder(paths)) {
    gExecutableStays = TRUE;
    return;
  }
  if (!RemoveOrRename(paths, paths->executable, &paths->identity, gRenamed[0])) {
    KeepWithExecutable(paths);
    return;
  }
  BOOL logStays = !RemoveOrRename(paths, paths->log, gLogIdentityKnown ? &gLogIdentity : NULL, gRenamed[1]);
  SettleFolder(paths, logStays);
}

// ---- Windows 9x: a prediction -------------------------------------------------------------

typedef HANDLE(WINAPI* SnapshotFunction)(DWORD, DWORD);
typedef BOOL(WINAPI* ProcessWalkFunction)(HANDLE, LPPROCESSENTRY32);

// How many running processes run this executable (Toolhelp32, Windows 95's); -1
// when they cannot be listed.
static int ProcessesRunningExecutable(const UninstallPaths* paths)
{
  SnapshotFunction snapshot = (SnapshotFunction)FindSystemFunction(kKernelName, kSnapshotName);
  ProcessWalkFunction first = (ProcessWalkFunction)FindSystemFunction(kKernelName, kFirstProcessName);
  ProcessWalkFunction next = (ProcessWalkFunction)FindSystemFunction(kKernelName, kNextProcessName);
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
    if (NamesExecutable(paths, entry.szExeFile))
      ++running;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(list);
  return running;
}

// Whether the log can go: missing, or a file no one else holds, on a writable drive.
static BOOL LogCanGo(const UninstallPaths* paths)
{
  PathKind kind = KindOf(paths->log);
  if (kind == kMissing)
    return TRUE;
  if (kind != kPlainFile)
    return FALSE;
  if (gLogIdentityKnown)
    ClearOwnReadOnly(paths->log, &gLogIdentity);
  HANDLE log = CreateFileA(paths->log, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (log == INVALID_HANDLE_VALUE)
    return FALSE;
  CloseHandle(log);
  return TRUE;
}

BOOL NothingCanBeLeft(const UninstallPaths* paths)
{
  if (AnythingLeft())
    return FALSE;
  if (!IsWindows9x())
    return TRUE;
  // The first process runs it too: one, and only while it waits for this word.
  int running = ProcessesRunningExecutable(paths);
  return !FolderWillBeLeft(paths) && LogCanGo(paths) && running >= 0 && running <= 1;
}

// ---- Once the first process has ended ------------------------------------------------------

// Deletes the file; while it is in use, the user may Retry after the product's
// instances were asked to close. The question names the executable as the user
// knows it (`shown`), whatever it is called now. TRUE once it is gone.
static BOOL DeleteAsking(LPCSTR path, LPCSTR shown, LPCSTR inUseFormat, const BrindlexUninstallHooks* hooks,
                         DWORD* error)
{
  for (;;) {
    if (DeleteWithRetry(path))
      return TRUE;
    *error = GetLastError();
    char text[kUninstallMessageSize];
    if (!InUse(path, *error) || FormatText(text, sizeof text, inUseFormat, shown) < 0 ||
        ShowUninstallMessage(text, MB_RETRYCANCEL) != IDRETRY)
      return FALSE;
    if (hooks != NULL && hooks->closeInstances != NULL)
      hooks->closeInstances(hooks->context);
  }
}

// NT: the renamed files go now where they can, then the folder; what cannot stays
// scheduled, as the result already counted it.
static void FinishScheduled(const UninstallPaths* paths, const BrindlexUninstallHooks* hooks)
{
  DWORD error = 0;
  BOOL standing = FALSE;
  if (gRenamed[0][0] != '\0')
    standing = !DeleteAsking(gRenamed[0], paths->executable, kInUseFormat, hooks, &error);
  if (gRenamed[1][0] != '\0' && !DeleteWithRetry(gRenamed[1]))
    standing = TRUE;
  Unpin();
  if (gFolderScheduled && !standing && RemoveDirectoryA(paths->folder) && KindOf(paths->folder) == kMissing)
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, paths->folder, NULL);
  gRestartPending = standing || (gFolderScheduled && KindOf(paths->folder) != kMissing);
}

// Windows 9x: nothing of the installation is scheduled for the restart (a
// reinstallation before it would lose what it put back): a Brindlex.exe in use
// stays, and install.log and the folder with it.
static void Finish9x(const UninstallPaths* paths, const BrindlexUninstallHooks* hooks)
{
  if (!paths->folderIsRoot && !MayGoThrough(paths->folder))
    return;
  if (IsFileToRemove(paths->executable)) {
    ClearOwnReadOnly(paths->executable, &paths->identity);
    DWORD error = 0;
    if (!DeleteAsking(paths->executable, paths->executable, kInUse9xFormat, hooks, &error)) {
      NoteFileLeft(paths->executable, error);
      KeepWithExecutable(paths);
      return;
    }
  } else if (KindOf(paths->executable) != kMissing) {
    KeepWithExecutable(paths);
    return;
  }
  BOOL logStays = FALSE;
  if (IsFileToRemove(paths->log)) {
    if (gLogIdentityKnown)
      ClearOwnReadOnly(paths->log, &gLogIdentity);
    logStays = !DeleteWithRetry(paths->log);
    if (logStays)
      NoteFileLeft(paths->log, GetLastError());
  } else {
    logStays = KindOf(paths->log) != kMissing;
  }
  SettleFolder(paths, logStays);
}

void FinishFileRemoval(const UninstallPaths* paths, const BrindlexUninstallHooks* hooks)
{
  if (IsWindows9x())
    Finish9x(paths, hooks);
  else if (!gExecutableStays)
    FinishScheduled(paths, hooks);
  Unpin();
}

// ---- Messages ---------------------------------------------------------------------------

int ShowUninstallMessage(LPCSTR text, UINT buttons)
{
  return MessageBoxA(NULL, text, kUninstallCaption, buttons);
}

void ShowClosingMessage(BOOL otherProfilesNote)
{
  static char text[kClosingSize];
  // The list may be longer than a formatted text can be: it is appended.
  if (AnythingLeft())
    FormatText(text, sizeof text, kRemovedExceptFormat, "");
  else
    lstrcpynA(text, kRemoved, sizeof text);
  int used = lstrlenA(text);
  if (AnythingLeft())
    lstrcpynA(text + used, gLeft, (int)sizeof text - used);
  used = lstrlenA(text);
  if (gRestartPending)
    lstrcpynA(text + used, kRestartNote, (int)sizeof text - used);
  used = lstrlenA(text);
  if (otherProfilesNote)
    lstrcpynA(text + used, kOtherProfilesNote, (int)sizeof text - used);
  ShowUninstallMessage(text, MB_OK);
}
