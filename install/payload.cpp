// Places the product: the payload resource is written to a temporary file, which
// LZ32 expands to the executable path; the temporary file is then removed.
#include "install/install.h"

// The SZDD header keeps the expanded length at offset 10, little-endian.
#define kSzddHeaderSize 14
#define kSzddLengthOffset 10

static DWORD ExpandedLength(const BYTE* payload, DWORD size)
{
  if (payload == NULL || size < kSzddHeaderSize)
    return 0;
  const BYTE* field = payload + kSzddLengthOffset;
  return (DWORD)field[0] | ((DWORD)field[1] << 8) | ((DWORD)field[2] << 16) | ((DWORD)field[3] << 24);
}

// Creates the temporary file under a fresh name. The file is created only if the
// name is free, so nothing planted at a predicted name is ever opened; a name
// taken in the meantime moves on to the next number.
static BufferedFile* CreateTempFile(HWND dialog, LPSTR name)
{
  for (;;) {
    if (!MakeTempName(kTempDirectoryHint, kTempPrefix, name, kPathSize)) {
      ShowMessage(dialog, kCantCreateTempFile, kErrorCaption, MB_OK);
      return NULL;
    }
    BufferedFile* file = OpenBufferedFile(name, "w+bx");
    if (file != NULL)
      return file;
    if (GetLastError() != ERROR_FILE_EXISTS) {
      ShowMessage(dialog, kCantCreateTempFile, name, MB_OK);
      return NULL;
    }
  }
}

// Whether LZ32 opened some other file than the executable path for writing. It
// reports the full name it opened, cut to the size of its buffer, so a name that
// fits must end in the executable's own name; a fallback file that appeared
// during the expansion gives it away too.
static BOOL OpenedElsewhere(const OFSTRUCT* info, LPCSTR mangled, BOOL mangledExisted)
{
  static const char kOwnName[] = "\\" kExecutableName;
  int reported = lstrlenA(info->szPathName);
  int ownLength = (int)sizeof kOwnName - 1;
  if (reported < OFS_MAXPATHNAME - 1 &&
      (reported < ownLength || lstrcmpiA(info->szPathName + reported - ownLength, kOwnName) != 0))
    return TRUE;
  return !mangledExisted && PathExists(mangled);
}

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

// The name to open the executable by; a long path may need the file made first
// so that it has a short form (`created` tells, also on failure: the caller
// removes it).
static BOOL TargetNameForLz32(LPCSTR executablePath, BOOL existed, LPSTR name, BOOL* created)
{
  *created = FALSE;
  if (lstrlenA(executablePath) >= OFS_MAXPATHNAME && !existed) {
    BufferedFile* file = OpenBufferedFile(executablePath, "w+bx");
    if (file == NULL)
      return FALSE;
    CloseBufferedFile(file);
    *created = TRUE;
  }
  return NameForLz32(executablePath, name);
}

enum ExpansionResult {
  kExpanded,
  kTempFileNotWritten,
  kTempFileUnreadable,
  kExecutablePathTooLong,
  kExecutableNotWritten,
};

// Whether an existing executable can be opened for writing; it is opened without
// truncating it and closed again. When it cannot (a running Brindlex holds it),
// LZ32 must not be asked to create it: it would fall back to "Brindlex.ex_",
// truncating a file of the user's that has that name.
static BOOL ExistingFileWritable(LPCSTR path)
{
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return FALSE;
  CloseHandle(file);
  return TRUE;
}

// Expands the temporary file to the executable path. When LZ32 cannot open the
// executable (a running Brindlex holds it), it quietly creates "Brindlex.ex_"
// instead; that, a failed open and a short copy are all failures, and whatever
// this run left half-written is removed. The source is opened first, so an
// executable is never truncated for an expansion that cannot even start; one
// that could not be opened is left as it was.
static ExpansionResult ExpandToExecutable(LPCSTR tempName, LPCSTR executablePath, DWORD expectedLength)
{
  char source[kPathSize];
  OFSTRUCT sourceInfo = {};
  INT sourceFile = NameForLz32(tempName, source) ? LZOpenFileA(source, &sourceInfo, OF_READ) : LZERROR_BADINHANDLE;
  if (sourceFile < 0)
    return kTempFileUnreadable;

  ExpansionResult result = kExpanded;
  char target[kPathSize];
  BOOL created = FALSE;
  BOOL existed = PathExists(executablePath);
  if (existed && !ExistingFileWritable(executablePath))
    result = kExecutableNotWritten;
  else if (!TargetNameForLz32(executablePath, existed, target, &created))
    result = kExecutablePathTooLong;
  // LZ32's fallback name matters only when LZ32 is asked to create the executable.
  char mangled[kPathSize];
  lstrcpynA(mangled, executablePath, kPathSize);
  mangled[lstrlenA(mangled) - 1] = '_';
  BOOL mangledExisted = result == kExpanded && PathExists(mangled);

  OFSTRUCT targetInfo = {};
  INT targetFile = result == kExpanded ? LZOpenFileA(target, &targetInfo, OF_CREATE) : LZERROR_BADOUTHANDLE;
  LONG copied = targetFile >= 0 ? LZCopy(sourceFile, targetFile) : LZERROR_BADOUTHANDLE;
  LZClose(sourceFile);
  if (targetFile >= 0)
    LZClose(targetFile);

  BOOL elsewhere = targetFile >= 0 && OpenedElsewhere(&targetInfo, mangled, mangledExisted);
  BOOL whole = targetFile >= 0 && !elsewhere && copied >= 0 && (DWORD)copied == expectedLength;
  if (result == kExpanded && !whole)
    result = kExecutableNotWritten;
  // Only a fallback file this run made is removed; one that was there is the user's.
  if (elsewhere && !mangledExisted)
    RemoveFile(mangled);
  // What this run made or half wrote goes; an executable LZ32 never opened stays.
  if (result != kExpanded && (created || (targetFile >= 0 && !elsewhere)))
    RemoveFile(executablePath);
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
  else
    FormatText(text, sizeof text, kCantPlaceExecutableFormat, executablePath);
  ShowMessage(dialog, text, kErrorCaption, MB_OK);
}

PayloadResult ExpandPayload(HWND dialog, LPCSTR executablePath)
{
  HRSRC resource = FindResourceA(NULL, kPayloadName, kPayloadType);
  DWORD size = SizeofResource(NULL, resource);
  const BYTE* payload = (const BYTE*)LoadResource(NULL, resource);

  char tempName[kPathSize];
  BufferedFile* temp = CreateTempFile(dialog, tempName);
  if (temp == NULL)
    return kPayloadNoTempFile;
  // A temporary file that did not reach its disk whole (TMP's disk is full) is
  // not expanded: the executable in place stays as it is.
  BOOL written = size == 0 || WriteBufferedFile(payload, size, 1, temp) == 1;
  written = CloseBufferedFile(temp) && written;

  ExpansionResult result =
      written ? ExpandToExecutable(tempName, executablePath, ExpandedLength(payload, size)) : kTempFileNotWritten;
  RemoveFile(tempName);
  if (result != kExpanded) {
    ReportNotPlaced(dialog, result, tempName, executablePath);
    return kPayloadNotPlaced;
  }
  return kPayloadPlaced;
}
