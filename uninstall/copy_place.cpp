// The copy's place: NT's a private folder (only this user may use it, so no other
// user can put a file of theirs in its place), 9x's a file of its own (no security).
#include "uninstall/copy_place.h"

#include "uninstall/fresh_name.h"
#include "uninstall/restart.h"

#include "platform/private_folder.h"

// Each system's way with the copy's place.
struct CopyPlaceWay {
  LPCSTR format;            // the place's name under TEMP
  FreshTryFunction probe;   // makes a place and removes it again
  BOOL (*prepare)();        // before the first try
  FreshTryFunction make;    // makes the place (a CopyPlace as context)
  BOOL (*hold)(const UninstallPaths* paths, CopyPlace* place);  // the copy made and held
};

// The places are numbered from the clock at the moment of the call, mixed with the
// process id: the id shows while the question is open, the moment of Yes does not,
// so no one can take the names beforehand.
static DWORD NameBase()
{
  SYSTEMTIME now;
  GetSystemTime(&now);
  DWORD moment = ((((DWORD)now.wDay * 24u + now.wHour) * 60u + now.wMinute) * 60u + now.wSecond) * 1000u +
                 now.wMilliseconds;
  return (moment * 2246822519u) ^ (GetCurrentProcessId() * 2654435761u);
}

// A fresh place is made and removed again (or, should that fail, at the restart).
static FreshTry ProbeFolder(LPCSTR name, void*)
{
  if (!CreateDirectoryA(name, NULL))
    return TakenOrRefused();
  if (!RemoveDirectoryA(name))
    ScheduleRemoval(name);
  return kNameMade;
}

static FreshTry ProbeFile(LPCSTR name, void*)
{
  HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return TakenOrRefused();
  CloseHandle(file);
  if (!DeleteFileA(name))
    ScheduleRemoval(name);
  return kNameMade;
}

// NT's private folders take these attributes; they must outlive every use.
static PrivateSecurity gCopySecurity;

static BOOL MakeCopySecurity()
{
  return MakePrivateSecurity(&gCopySecurity);
}

static BOOL NothingToPrepare()
{
  return TRUE;
}

// NT: the private folder, its copy's name fitting. The copy is named as its folder:
// a restart led elsewhere by a folder renamed in its place finds no such file.
static FreshTry MakeFolder(LPCSTR name, void* context)
{
  CopyPlace* place = (CopyPlace*)context;
  LPCSTR leaf = name;
  for (LPCSTR at = name; *at != '\0'; at = CharNextA(at))
    if (*at == '\\')
      leaf = at + 1;
  if (FormatText(place->copy, kPathSize, kCopyInFolderFormat, name, leaf) < 0)
    return kNameRefused;
  return CreateDirectoryA(name, &gCopySecurity.attributes) ? kNameMade : TakenOrRefused();
}

static FreshTry MakeFile(LPCSTR name, void* context)
{
  const UninstallPaths* paths = (const UninstallPaths*)context;
  return CopyFileA(paths->executable, name, TRUE) ? kNameMade : TakenOrRefused();
}

// The copy takes a read-only Brindlex.exe's attribute, and the restart would then
// leave it: it is the uninstall's own file. It is held sharing only read, which the
// loader needs: no one writes, renames or deletes it.
static BOOL HoldCopyFile(CopyPlace* place)
{
  SetFileAttributesA(place->copy, FILE_ATTRIBUTE_NORMAL);
  place->heldFile =
      CreateFileA(place->copy, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (place->heldFile != INVALID_HANDLE_VALUE)
    return TRUE;
  DeleteFileA(place->copy);
  return FALSE;
}

static BOOL CopyBytes(HANDLE from, HANDLE to)
{
  static char buffer[4096];
  for (;;) {
    DWORD read = 0;
    DWORD written = 0;
    if (!ReadFile(from, buffer, sizeof buffer, &read, NULL))
      return FALSE;
    if (read == 0)
      return TRUE;
    if (!WriteFile(to, buffer, read, &written, NULL) || written != read)
      return FALSE;
  }
}

// NT: the copy is written through a new file of its own (CREATE_NEW, this user's
// alone), so whatever folder stands at the name, nothing of anyone else's is opened.
// The file is held again for reading only (the loader shares no writing) and taken
// only when it is still the very file written.
static BOOL WriteCopy(const UninstallPaths* paths, CopyPlace* place)
{
  HANDLE source =
      CreateFileA(paths->executable, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (source == INVALID_HANDLE_VALUE)
    return FALSE;
  HANDLE copy = CreateFileA(place->copy, GENERIC_WRITE, FILE_SHARE_READ, &gCopySecurity.attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  FileIdentity written;
  BOOL made = copy != INVALID_HANDLE_VALUE;
  BOOL complete = made && CopyBytes(source, copy) && IdentityOfOpen(copy, &written);
  CloseHandle(source);
  if (made && !CloseHandle(copy))
    complete = FALSE;
  if (!complete) {
    if (made)
      DeleteFileA(place->copy);
    return FALSE;
  }
  FileIdentity held;
  place->heldFile =
      CreateFileA(place->copy, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  // Else another file stands at the name now: not ours to delete.
  return place->heldFile != INVALID_HANDLE_VALUE && IdentityOfOpen(place->heldFile, &held) &&
         SameIdentity(&held, &written);
}

static BOOL HoldInFolder(const UninstallPaths* paths, CopyPlace* place)
{
  place->heldFolder = HoldPlainFolder(place->folder);
  if (place->heldFolder != INVALID_HANDLE_VALUE && WriteCopy(paths, place))
    return TRUE;
  LetGoOfCopy(place);
  RemoveDirectoryA(place->folder);
  return FALSE;
}

static BOOL HoldFile(const UninstallPaths*, CopyPlace* place)
{
  return HoldCopyFile(place);
}

static const CopyPlaceWay kNtWay = {kCopyFolderFormat, ProbeFolder, MakeCopySecurity, MakeFolder, HoldInFolder};
static const CopyPlaceWay k9xWay = {kCopyFileFormat, ProbeFile, NothingToPrepare, MakeFile, HoldFile};

static BOOL UsableTemp(const CopyPlace* place, const UninstallPaths* paths)
{
  char probe[kPathSize];
  return KindOf(place->temp) == kFolder && !IsInsideFolder(place->temp, paths) &&
         MakeFreshName(place->temp, place->way->format, NameBase(), place->way->probe, NULL, probe);
}

BOOL ChooseTempFolder(const UninstallPaths* paths, CopyPlace* place)
{
  place->way = IsWindows9x() ? &k9xWay : &kNtWay;
  DWORD length = GetTempPathA(kPathSize, place->temp);
  if (length > 0 && length < kPathSize && UsableTemp(place, paths))
    return TRUE;
  char windows[kPathSize];
  length = GetWindowsDirectoryA(windows, kPathSize);
  return length > 0 && length < kPathSize && FormatText(place->temp, kPathSize, kWindowsTempFormat, windows) >= 0 &&
         UsableTemp(place, paths);
}

BOOL MakeCopy(const UninstallPaths* paths, CopyPlace* place)
{
  BOOL inFolder = place->way == &kNtWay;
  place->heldFolder = place->heldFile = INVALID_HANDLE_VALUE;
  if (!place->way->prepare())
    return FALSE;
  place->folder[0] = '\0';
  void* context = inFolder ? (void*)place : (void*)paths;
  LPSTR name = inFolder ? place->folder : place->copy;
  return MakeFreshName(place->temp, place->way->format, NameBase(), place->way->make, context, name) &&
         place->way->hold(paths, place);
}

void LetGoOfCopy(CopyPlace* place)
{
  if (place->heldFolder != INVALID_HANDLE_VALUE)
    CloseHandle(place->heldFolder);
  if (place->heldFile != INVALID_HANDLE_VALUE)
    CloseHandle(place->heldFile);
  place->heldFolder = place->heldFile = INVALID_HANDLE_VALUE;
}

void RemoveEndedCopy(const CopyPlace* place)
{
  if (!DeleteFileA(place->copy))
    ScheduleRemoval(place->copy);
  if (place->folder[0] != '\0' && !RemoveDirectoryA(place->folder))
    ScheduleRemoval(place->folder);
}
