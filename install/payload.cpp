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

static BOOL FileExists(LPCSTR path)
{
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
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
  return !mangledExisted && FileExists(mangled);
}

// Expands the temporary file to the executable path. When LZ32 cannot open the
// executable (a running Brindlex holds it), it quietly creates "Brindlex.ex_"
// instead; that, a failed open and a short copy are all failures, and whatever
// this run left half-written is removed. An executable that could not be opened
// is left as it was.
static BOOL ExpandToExecutable(LPCSTR tempName, LPCSTR executablePath, DWORD expectedLength)
{
  char source[kPathSize];
  char target[kPathSize];
  char mangled[kPathSize];
  lstrcpynA(source, tempName, kPathSize);
  lstrcpynA(target, executablePath, kPathSize);
  lstrcpynA(mangled, executablePath, kPathSize);
  mangled[lstrlenA(mangled) - 1] = '_';
  BOOL mangledExisted = FileExists(mangled);

  OFSTRUCT sourceInfo = {};
  OFSTRUCT targetInfo = {};
  INT sourceFile = LZOpenFileA(source, &sourceInfo, OF_READ);
  INT targetFile = LZOpenFileA(target, &targetInfo, OF_CREATE);
  LONG copied = -1;
  if (sourceFile >= 0 && targetFile >= 0)
    copied = LZCopy(sourceFile, targetFile);
  if (sourceFile >= 0)
    LZClose(sourceFile);
  if (targetFile >= 0)
    LZClose(targetFile);
  if (targetFile < 0)
    return FALSE;
  if (OpenedElsewhere(&targetInfo, mangled, mangledExisted)) {
    RemoveFile(mangled);
    return FALSE;
  }
  if (copied < 0 || (DWORD)copied != expectedLength) {
    RemoveFile(executablePath);
    return FALSE;
  }
  return TRUE;
}

static void ReportNotPlaced(HWND dialog, LPCSTR executablePath)
{
  char text[kMessageSize];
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
  WriteBufferedFile(payload, size, 1, temp);
  CloseBufferedFile(temp);

  BOOL placed = ExpandToExecutable(tempName, executablePath, ExpandedLength(payload, size));
  RemoveFile(tempName);
  if (!placed) {
    ReportNotPlaced(dialog, executablePath);
    return kPayloadNotPlaced;
  }
  return kPayloadPlaced;
}
