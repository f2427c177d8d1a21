// Places the product. The payload is checked against the digest the build made of
// it, written to a temporary file that no one else can write or replace, and
// expanded by LZ32 beside the executable under a fresh name; the expansion, checked
// against the product's digest, then takes the executable's name. An executable in
// place before the run is never written through: it stays as it was until a whole,
// checked product replaces its name.
#include "install/install.h"

#include "payload/digest.h"
#include "platform/private_folder.h"

// The SZDD header keeps the expanded length at offset 10, little-endian.
#define kSzddHeaderSize 14
#define kSzddLengthOffset 10
// The expansion is read back in pieces of this size to be checked.
#define kCheckChunkSize 16384

// The payload and the digest record the build put beside it; null where missing.
struct Payload {
  const BYTE* bytes;
  DWORD size;
  const BYTE* record;
};

static const BYTE* LoadedResource(LPCSTR name, LPCSTR type, DWORD* size)
{
  HRSRC resource = FindResourceA(NULL, name, type);
  *size = resource != NULL ? SizeofResource(NULL, resource) : 0;
  return resource != NULL ? (const BYTE*)LoadResource(NULL, resource) : NULL;
}

static void FindPayload(Payload* payload)
{
  payload->bytes = LoadedResource(kPayloadName, kPayloadType, &payload->size);
  DWORD recordSize = 0;
  payload->record = LoadedResource(kDigestName, kDigestType, &recordSize);
  if (recordSize != kDigestRecordBytes)
    payload->record = NULL;
}

static DWORD ExpandedLength(const Payload* payload)
{
  if (payload->bytes == NULL || payload->size < kSzddHeaderSize)
    return 0;
  return ReadLittleEndian32(payload->bytes + kSzddLengthOffset);
}

static BOOL SameDigest(const BYTE* first, const BYTE* second)
{
  for (int i = 0; i < kDigestBytes; ++i)
    if (first[i] != second[i])
      return FALSE;
  return TRUE;
}

BOOL PayloadIntact(HWND dialog)
{
  Payload payload;
  FindPayload(&payload);
  BYTE digest[kDigestBytes];
  if (payload.bytes != NULL && payload.record != NULL) {
    Sha256 hash;
    Sha256Start(&hash);
    Sha256Add(&hash, payload.bytes, payload.size);
    Sha256Finish(&hash, digest);
  }
  if (payload.bytes != NULL && payload.record != NULL &&
      payload.size == ReadLittleEndian32(payload.record + kDigestPayloadSizeAt) &&
      SameDigest(digest, payload.record + kDigestPayloadAt) &&
      ExpandedLength(&payload) == ReadLittleEndian32(payload.record + kDigestProductLengthAt))
    return TRUE;
  ShowMessage(dialog, kInstallerDamaged, kErrorCaption, MB_OK);
  return FALSE;
}

// ---- The temporary file ---------------------------------------------------------------

// On NT it lies in a fresh folder that only this user may use, so no one else can
// put a file in its place; the folder is held open so that it cannot be renamed
// (and another put under its name), and the file is held open from its creation
// until the expansion is done, shared for reading only: no one else writes,
// renames or deletes it meanwhile. Windows 9x has no security, and its LZ32 opens files in the
// compatibility mode, which the 9x sharing rules refuse beside a handle opened with
// a sharing mode: there it is closed once written, and the digests refuse a file
// swapped meanwhile.
struct TempFile {
  HANDLE file;             // INVALID_HANDLE_VALUE once closed
  HANDLE heldFolder;       // NT: the private folder, held; else INVALID_HANDLE_VALUE
  char name[kPathSize];
  char folder[kPathSize];  // the private folder on NT; empty on 9x
};

// The next fresh place: on NT the folder made and the file's name in it, on 9x
// the file's name. FALSE, the user told, when there is none; `retry` when the
// name was taken meanwhile.
static BOOL MakeTempPlace(HWND dialog, const PrivateSecurity* security, TempFile* temp, BOOL* retry)
{
  *retry = FALSE;
  temp->folder[0] = '\0';
  temp->heldFolder = INVALID_HANDLE_VALUE;
  LPSTR place = security != NULL ? temp->folder : temp->name;
  if (!MakeTempName(kTempDirectoryHint, kTempPrefix, place, kPathSize) ||
      (security != NULL && FormatText(temp->name, kPathSize, kTempFileInFolderFormat, temp->folder) < 0)) {
    ShowMessage(dialog, kCantCreateTempFile, kErrorCaption, MB_OK);
    return FALSE;
  }
  if (security == NULL)
    return TRUE;
  if (CreateDirectoryA(temp->folder, (LPSECURITY_ATTRIBUTES)&security->attributes)) {
    temp->heldFolder = HoldPlainFolder(temp->folder);
    if (temp->heldFolder != INVALID_HANDLE_VALUE)
      return TRUE;
    // Not the plain folder just made: someone put another in its place. Only an
    // empty folder or a link itself can be removed here.
    RemoveDirectoryA(temp->folder);
    ShowMessage(dialog, kCantCreateTempFile, temp->folder, MB_OK);
    return FALSE;
  }
  *retry = GetLastError() == ERROR_ALREADY_EXISTS;
  if (!*retry)
    ShowMessage(dialog, kCantCreateTempFile, temp->folder, MB_OK);
  return FALSE;
}

// The file is created only if the name is free, so nothing planted at a predicted
// name is ever opened; a name taken in the meantime moves on to the next number.
static BOOL CreateTempFile(HWND dialog, TempFile* temp)
{
  static PrivateSecurity security;
  BOOL nt = !IsWindows9x();
  if (nt && !MakePrivateSecurity(&security)) {
    ShowMessage(dialog, kCantCreateTempFile, kErrorCaption, MB_OK);
    return FALSE;
  }
  for (;;) {
    BOOL retry;
    if (!MakeTempPlace(dialog, nt ? &security : NULL, temp, &retry)) {
      if (retry)
        continue;
      return FALSE;
    }
    temp->file = CreateFileA(temp->name, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (temp->file != INVALID_HANDLE_VALUE)
      return TRUE;
    // In a fresh private folder the name cannot be taken: that is a failure.
    DWORD error = GetLastError();
    if (nt) {
      CloseHandle(temp->heldFolder);
      RemoveDirectoryA(temp->folder);
    }
    if (nt || error != ERROR_FILE_EXISTS) {
      ShowMessage(dialog, kCantCreateTempFile, temp->name, MB_OK);
      return FALSE;
    }
  }
}

// One write of the whole payload; a temporary file that did not reach its disk
// whole (TMP's disk is full) is not expanded.
static BOOL WriteTempFile(TempFile* temp, const Payload* payload)
{
  DWORD written = 0;
  BOOL whole = payload->size == 0 ||
               (WriteFile(temp->file, payload->bytes, payload->size, &written, NULL) && written == payload->size);
  if (temp->folder[0] != '\0')
    return whole;
  whole = CloseHandle(temp->file) && whole;
  temp->file = INVALID_HANDLE_VALUE;
  return whole;
}

// The hold on the folder goes last but one: a folder held without delete sharing
// cannot be removed, by its holder either.
static void RemoveTempFile(const TempFile* temp)
{
  if (temp->file != INVALID_HANDLE_VALUE)
    CloseHandle(temp->file);
  RemoveFile(temp->name);
  if (temp->heldFolder != INVALID_HANDLE_VALUE)
    CloseHandle(temp->heldFolder);
  if (temp->folder[0] != '\0')
    RemoveDirectoryA(temp->folder);
}

// ---- LZ32's names ---------------------------------------------------------------------

// LZ32 opens files through a name buffer of OFS_MAXPATHNAME characters. A longer
// path is handed over in its short form, which needs the file to exist.
static BOOL NameForLz32(LPCSTR path, LPSTR name)
{
  if (lstrlenA(path) < OFS_MAXPATHNAME) {
    lstrcpynA(name, path, kPathSize);
    return TRUE;
  }
  DWORD length = GetShortPathNameA(path, name, kPathSize);
  return length > 0 && length < OFS_MAXPATHNAME;
}

// Whether LZ32 opened some other file than `path` for writing. It reports the full
// name it opened, cut to the size of its buffer, so a name that fits must end in
// the file's own name (`leaf`, with its separator); a fallback file that appeared
// during the expansion gives it away too.
static BOOL OpenedElsewhere(const OFSTRUCT* info, LPCSTR leaf, LPCSTR mangled, BOOL mangledExisted)
{
  int reported = lstrlenA(info->szPathName);
  int leafLength = lstrlenA(leaf);
  if (reported < OFS_MAXPATHNAME - 1 &&
      (reported < leafLength || lstrcmpiA(info->szPathName + reported - leafLength, leaf) != 0))
    return TRUE;
  return !mangledExisted && PathExists(mangled);
}

// ---- The expansion ----------------------------------------------------------------------

enum ExpansionResult {
  kExpanded,
  kTempFileNotWritten,
  kTempFileUnreadable,
  kExecutablePathTooLong,
  kExecutableNotWritten,
  kExpansionNotAsBuilt,
};

// A fresh name beside the executable, in the folder part of `executablePath`.
static BOOL FreshName(LPCSTR executablePath, DWORD number, LPSTR name)
{
  char folder[kPathSize];
  lstrcpynA(folder, executablePath, lstrlenA(executablePath) - (int)(sizeof kExecutableName - 1) + 1);
  return FormatText(name, kPathSize, kFreshNameFormat, folder, number) >= 0;
}

static BOOL NameTaken(DWORD error)
{
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// The file the product is expanded into, made empty under a fresh name: nothing
// that was there is ever opened.
static BOOL MakeFreshFile(LPCSTR executablePath, LPSTR name)
{
  for (DWORD number = 1; number <= kFreshNameTries; ++number) {
    if (!FreshName(executablePath, number, name))
      return FALSE;
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return TRUE;
    }
    if (!NameTaken(GetLastError()))
      return FALSE;
  }
  return FALSE;
}

// Whether an existing executable can be opened for writing; it is opened without
// truncating it and closed again. When it cannot (a running Brindlex holds it),
// nothing is expanded: its name could not be given to the new one.
static BOOL ExistingFileWritable(LPCSTR path)
{
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return FALSE;
  CloseHandle(file);
  return TRUE;
}

// Whether the file holds exactly the product the build made: its length and digest.
static BOOL ExpansionAsBuilt(LPCSTR path, const Payload* payload)
{
  static BYTE chunk[kCheckChunkSize];
  if (payload->record == NULL)
    return FALSE;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return FALSE;
  Sha256 hash;
  Sha256Start(&hash);
  DWORD total = 0;
  DWORD got = 0;
  BOOL read;
  while ((read = ReadFile(file, chunk, sizeof chunk, &got, NULL)) && got > 0) {
    Sha256Add(&hash, chunk, got);
    total += got;
  }
  CloseHandle(file);
  BYTE digest[kDigestBytes];
  Sha256Finish(&hash, digest);
  return read && total == ReadLittleEndian32(payload->record + kDigestProductLengthAt) &&
         SameDigest(digest, payload->record + kDigestProductAt);
}

// LZ32 expands the opened source into the fresh file. When it cannot open that
// file it quietly creates the name whose last character is "_" instead: that, a
// failed open and a short copy are all failures; a fallback file this run made goes.
static ExpansionResult ExpandInto(INT sourceFile, LPCSTR fresh, LPCSTR leaf, DWORD expectedLength)
{
  char target[kPathSize];
  if (!NameForLz32(fresh, target)) {
    LZClose(sourceFile);
    return kExecutablePathTooLong;
  }
  char mangled[kPathSize];
  lstrcpynA(mangled, fresh, kPathSize);
  mangled[lstrlenA(mangled) - 1] = '_';
  BOOL mangledExisted = PathExists(mangled);

  OFSTRUCT targetInfo = {};
  INT targetFile = LZOpenFileA(target, &targetInfo, OF_CREATE);
  LONG copied = targetFile >= 0 ? LZCopy(sourceFile, targetFile) : LZERROR_BADOUTHANDLE;
  LZClose(sourceFile);
  if (targetFile >= 0)
    LZClose(targetFile);

  BOOL elsewhere = targetFile >= 0 && OpenedElsewhere(&targetInfo, leaf, mangled, mangledExisted);
  if (elsewhere && !mangledExisted)
    RemoveFile(mangled);
  BOOL whole = targetFile >= 0 && !elsewhere && copied >= 0 && (DWORD)copied == expectedLength;
  return whole ? kExpanded : kExecutableNotWritten;
}

// The checked expansion takes the executable's name. NT replaces the name in one
// step; where MoveFileExA is missing (Windows 9x) the old file steps aside under
// a fresh name, and comes back should the new one not take its place.
static BOOL TakeExecutableName(LPCSTR fresh, LPCSTR executablePath)
{
  MoveFileExFunction moveFileEx =
      IsWindows9x() ? NULL : (MoveFileExFunction)FindSystemFunction(kKernelName, kMoveFileExName);
  if (moveFileEx != NULL)
    return moveFileEx(fresh, executablePath, MOVEFILE_REPLACE_EXISTING);
  if (!PathExists(executablePath))
    return MoveFileA(fresh, executablePath);
  char aside[kPathSize];
  for (DWORD number = 1;; ++number) {
    if (number > kFreshNameTries || !FreshName(executablePath, number, aside))
      return FALSE;
    if (MoveFileA(executablePath, aside))
      break;
    if (!NameTaken(GetLastError()))
      return FALSE;
  }
  if (!MoveFileA(fresh, executablePath)) {
    MoveFileA(aside, executablePath);
    return FALSE;
  }
  DeleteFileA(aside);
  return TRUE;
}

// The source is opened first, so nothing is made for an expansion that cannot even
// start. Whatever fails, the fresh file goes and the executable in place stays.
static ExpansionResult ExpandToExecutable(LPCSTR tempName, LPCSTR executablePath, const Payload* payload)
{
  char source[kPathSize];
  OFSTRUCT sourceInfo = {};
  INT sourceFile = NameForLz32(tempName, source) ? LZOpenFileA(source, &sourceInfo, OF_READ) : LZERROR_BADINHANDLE;
  if (sourceFile < 0)
    return kTempFileUnreadable;
  char fresh[kPathSize];
  if ((PathExists(executablePath) && !ExistingFileWritable(executablePath)) || !MakeFreshFile(executablePath, fresh)) {
    LZClose(sourceFile);
    return kExecutableNotWritten;
  }
  LPCSTR leaf = fresh + lstrlenA(executablePath) - (int)(sizeof kExecutableName);
  ExpansionResult result = ExpandInto(sourceFile, fresh, leaf, ExpandedLength(payload));
  if (result == kExpanded && !ExpansionAsBuilt(fresh, payload))
    result = kExpansionNotAsBuilt;
  if (result == kExpanded && !TakeExecutableName(fresh, executablePath))
    result = kExecutableNotWritten;
  if (result != kExpanded)
    RemoveFile(fresh);
  return result;
}

static void ReportNotPlaced(HWND dialog, ExpansionResult result, LPCSTR tempName, LPCSTR executablePath)
{
  char text[kMessageSize];
  if (result == kTempFileNotWritten)
    FormatText(text, sizeof text, kCantWriteTempFileFormat, tempName);
  else if (result == kTempFileUnreadable)
    FormatText(text, sizeof text, kCantExpandTempFileFormat, tempName);
  else if (result == kExecutablePathTooLong)
    FormatText(text, sizeof text, kExecutablePathTooLongFormat, executablePath);
  else if (result == kExpansionNotAsBuilt)
    FormatText(text, sizeof text, kProductNotAsBuiltFormat, executablePath);
  else
    FormatText(text, sizeof text, kCantPlaceExecutableFormat, executablePath);
  ShowMessage(dialog, text, kErrorCaption, MB_OK);
}

PayloadResult ExpandPayload(HWND dialog, LPCSTR executablePath)
{
  Payload payload;
  FindPayload(&payload);
  TempFile temp;
  if (!CreateTempFile(dialog, &temp))
    return kPayloadNoTempFile;
  ExpansionResult result =
      WriteTempFile(&temp, &payload) ? ExpandToExecutable(temp.name, executablePath, &payload) : kTempFileNotWritten;
  RemoveTempFile(&temp);
  if (result != kExpanded) {
    ReportNotPlaced(dialog, result, temp.name, executablePath);
    return kPayloadNotPlaced;
  }
  return kPayloadPlaced;
}
