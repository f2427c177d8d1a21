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

static BOOL IsOneOfTheTwoFiles(LPCSTR name)
{
  return SameText(name, kExecutableName) || SameText(name, kLogName);
}

BOOL FolderWillBeLeft(const UninstallPaths* paths)
{
  if (paths->folderIsRoot)
    return FALSE;
  if (KindOf(paths->folder) != kFolder)
    return TRUE;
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
    BOOL dots = (name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0');
    if (!dots && !IsOneOfTheTwoFiles(name))
      others = TRUE;
  } while (!others && FindNextFileA(search, &found));
  FindClose(search);
  return others;
}

MoveFileExFunction FindMoveFileEx()
{
  HMODULE kernel = GetModuleHandleA(kKernelName);
  return kernel == NULL ? NULL : (MoveFileExFunction)(void (*)())GetProcAddress(kernel, kMoveFileExName);
}

static BOOL DeleteWithRetry(LPCSTR path)
{
  for (int attempt = 0; attempt < kDeleteTries; ++attempt) {
    if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND)
      return TRUE;
    Sleep(kDeleteRetryPause);
  }
  return FALSE;
}

// On NT a file that cannot be deleted is renamed to a unique name beside it, and that
// name is removed at the restart: a reinstallation before the restart then keeps its
// own Brindlex.exe. On 9x, which cannot rename a file in use, WININIT.INI removes it.
static BOOL ScheduleFile(LPCSTR path, LPCSTR folder)
{
  if (IsWindows9x())
    return ScheduleRemoval(path);
  MoveFileExFunction moveFileEx = FindMoveFileEx();
  if (moveFileEx == NULL)
    return FALSE;
  char renamed[kPathSize];
  for (DWORD number = 1; number <= kUniqueNameTries; ++number) {
    if (FormatText(renamed, kPathSize, kRenamedFormat, folder, number) < 0)
      return FALSE;
    if (moveFileEx(path, renamed, 0))
      return moveFileEx(renamed, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
      return FALSE;
  }
  return FALSE;
}

// Deletes the file with a bounded retry. Still in use: with `hooks` (the executable)
// the user may Retry after the product's instances were asked to close; then, or
// without hooks (the log), it is left to the restart.
static void RemoveFileOrSchedule(const UninstallPaths* paths, LPCSTR path, const BrindlexUninstallHooks* hooks,
                                 BOOL* scheduled)
{
  if (!IsFileToRemove(path))
    return;
  for (;;) {
    if (DeleteWithRetry(path))
      return;
    char text[kUninstallMessageSize];
    FormatText(text, sizeof text, kInUseFormat, path);
    if (hooks == NULL || ShowUninstallMessage(text, MB_RETRYCANCEL) != IDRETRY)
      break;
    if (hooks->closeInstances != NULL)
      hooks->closeInstances(hooks->context);
  }
  if (ScheduleFile(path, paths->folder)) {
    gRestartPending = TRUE;
    *scheduled = TRUE;
  } else {
    NoteLeft(kLeftNotDeletedFormat, path);
  }
}

void RemoveInstalledFiles(const UninstallPaths* paths, const BrindlexUninstallHooks* hooks)
{
  static const BrindlexUninstallHooks kNoHooks = {NULL, NULL, NULL};
  // The files are not reached through a folder that is a reparse point.
  if (!paths->folderIsRoot && !MayGoThrough(paths->folder))
    return;
  BOOL others = FolderWillBeLeft(paths);
  BOOL scheduled = FALSE;
  RemoveFileOrSchedule(paths, paths->executable, hooks != NULL ? hooks : &kNoHooks, &scheduled);
  RemoveFileOrSchedule(paths, paths->log, NULL, &scheduled);
  if (paths->folderIsRoot)
    return;
  if (others || !scheduled) {
    RemoveEmptyFolder(paths->folder);
    return;
  }
  // The files renamed for the restart still stand in the folder: on NT it follows
  // them then (files before folders); on 9x only files can be scheduled.
  MoveFileExFunction moveFileEx = IsWindows9x() ? NULL : FindMoveFileEx();
  if (moveFileEx != NULL && moveFileEx(paths->folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT))
    return;
  NoteLeft(kLeftNotDeletedFormat, paths->folder);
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
