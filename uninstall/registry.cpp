// Registry: values by name, and only while the value that shows whose they are names
// this executable; then the key, only when empty (on Windows 95 RegDeleteKeyA would
// delete a whole tree).
#include "uninstall/registry.h"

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

// What reading a string value found.
enum ValueRead { kValueMissing, kValueRead, kValueOtherType, kValueUnreadable };

static ValueRead ReadString(HKEY key, LPCSTR name, LPSTR text)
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

// The owned values of the uninstall key and the product key: the value that shows
// whose they are, and the value that goes with it.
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

static void DeleteValue(UninstallRun* run, HKEY key, LPCSTR keyPath, LPCSTR name)
{
  LONG status = RegDeleteValueA(key, name);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    NoteLeft(&run->outcome, kReasonValue, keyPath, name);
}

// Why a proof present is not shown to be this installation's, by what was read.
static LeftReason NotOursReason(ValueRead read)
{
  switch (read) {
  case kValueOtherType:
    return kReasonValueType;
  case kValueUnreadable:
    return kReasonValueUnreadable;
  default:
    return kReasonOtherInstallation;
  }
}

// Deletes the key's values while its proof names this executable; whose they were.
static Owner RemoveOwnedValues(UninstallRun* run, const OwnedValues* owned)
{
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, owned->key, 0, kRemovalAccess, &key);
  if (status != ERROR_SUCCESS) {
    // A key already gone is nothing to do; one that cannot be opened keeps its values.
    if (status == ERROR_FILE_NOT_FOUND)
      return kOwnerNone;
    NoteLeft(&run->outcome, kReasonValue, owned->key, owned->proof);
    return kOwnerOther;
  }
  char text[kPathSize];
  char name[kPathSize];
  ValueRead read = ReadString(key, owned->proof, text);
  BOOL ours = read == kValueRead && (owned->proofIsCommand ? CommandStartsExecutable(&run->paths, text)
                                                            : DirectoryHoldsExecutable(&run->paths, text));
  if (read != kValueMissing && !ours) {
    FormatText(name, kPathSize, kValueNameFormat, owned->key, owned->proof);
    NoteLeft(&run->outcome, NotOursReason(read), name, read == kValueRead ? text : NULL);
  } else if (ours) {
    if (owned->first != NULL)
      DeleteValue(run, key, owned->key, owned->first);
    DeleteValue(run, key, owned->key, owned->proof);
  }
  RegCloseKey(key);
  return read == kValueMissing ? kOwnerNone : ours ? kOwnerThis : kOwnerOther;
}

static void RemoveKeyIfEmpty(UninstallRun* run, LPCSTR path)
{
  HKEY key;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND)
    return;
  DWORD subKeys = 1;
  DWORD values = 1;
  BOOL counted = status == ERROR_SUCCESS &&
                 RegQueryInfoKeyA(key, NULL, NULL, NULL, &subKeys, NULL, NULL, &values, NULL, NULL, NULL, NULL) ==
                     ERROR_SUCCESS;
  if (status == ERROR_SUCCESS)
    RegCloseKey(key);
  // A key that holds others' entries is theirs too; one whose content cannot be
  // counted, or that cannot be deleted, is left.
  if (counted && (subKeys != 0 || values != 0))
    NoteLeft(&run->outcome, kReasonKeyNotEmpty, path);
  else if (!counted || RegDeleteKeyA(HKEY_LOCAL_MACHINE, path) != ERROR_SUCCESS)
    NoteLeft(&run->outcome, kReasonKeyNotRemoved, path);
}

// The entries are this installation's when both keys are; another's when either
// key is; else none, as some were gone already.
void RemoveRegistryEntries(UninstallRun* run)
{
  run->entries = kOwnerThis;
  for (const OwnedValues& owned : kOwnedValues) {
    Owner owner = RemoveOwnedValues(run, &owned);
    if (owner != kOwnerOther)
      RemoveKeyIfEmpty(run, owned.key);
    if (owner == kOwnerOther)
      run->entries = kOwnerOther;
    else if (owner == kOwnerNone && run->entries == kOwnerThis)
      run->entries = kOwnerNone;
  }
}

void RemoveSettings(UninstallRun* run)
{
  const BrindlexUninstallHooks* hooks = run->hooks;
  if (hooks == NULL || hooks->removeSettings == NULL)
    return;
  // Settings are shared by whichever installation the entries name.
  if (run->entries == kOwnerOther) {
    NoteLeft(&run->outcome, kReasonSettingsOthers, NULL);
    return;
  }
  // Room for the text and the line's end in one line of the closing message.
  char left[kUninstallMessageSize - 1];
  left[0] = '\0';
  if (hooks->removeSettings(hooks->context, left, sizeof left))
    return;
  // A text that filled the buffer is cut; one that says nothing still counts.
  left[sizeof left - 1] = '\0';
  if (left[0] != '\0')
    NoteLeft(&run->outcome, kReasonSettings, left);
  else
    NoteLeft(&run->outcome, kReasonSettingsUnnamed, NULL);
}
