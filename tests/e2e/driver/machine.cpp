#include "machine.h"

#include <objbase.h>
#include <shlobj.h>

#include "report.h"

namespace e2e {

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex";
const char kProductKey[] = "Software\\Brindlex";

// True only for something that exists and is not a directory. If the attributes cannot be read for
// any reason, the answer is false, as for a missing file.
bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  // Sharing is wide, so a file that another process still has open for writing can be read,
  // provided that process shares it too.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(file, nullptr);
  bytes.assign(size, '\0');
  DWORD read = 0;
  // An empty file succeeds without a read. A read that returns fewer bytes than the size counts as
  // a failure, though `bytes` has been changed by then.
  bool ok = size == 0 || (ReadFile(file, &bytes[0], size, &read, nullptr) && read == size);
  CloseHandle(file);
  return ok;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), bytes.size(), &written, nullptr) && written == bytes.size();
  // CloseHandle comes first in the expression so that the handle is closed even when the write
  // failed.
  return CloseHandle(file) && ok;
}

// Returns names without their folder. Directories are included, and so are "." and ".." when the
// pattern matches them. A failed search gives the same empty list as no match.
std::vector<std::string> FilesMatching(const std::string& directory, const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::string ShortPath(const std::string& path) {
  char shortPath[MAX_PATH] = "";
  DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
  // The call returns 0 on failure and the needed size when the buffer is too small, so only a
  // length below the buffer size means the text is there.
  return length && length < sizeof shortPath ? shortPath : "";
}

// Falls back to the path as given when it cannot be expanded, so a caller comparing paths still
// has something to show.
std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 2] = "";
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return length && length < sizeof full ? full : path;
}

// Empty if the shell cannot name the folder. The item list is allocated by the shell and belongs
// to the caller, hence CoTaskMemFree.
std::string ProgramsFolder() {
  LPITEMIDLIST items = nullptr;
  char path[MAX_PATH] = "";
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAMS, &items)) && items) {
    SHGetPathFromIDListA(items, path);
    CoTaskMemFree(items);
  }
  return path;
}

DiskSpace SpaceOn(const std::string& root) {
  DiskSpace space;
  ULARGE_INTEGER available{}, total{}, free{};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  // Both calls must succeed before anything is filled in. The first gives the bytes available to
  // this user, which a quota may make less than the free space; the second is needed only for the
  // cluster size, such as 8 sectors of 512 bytes making 4096.
  if (GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free) &&
      GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    space.known = true;
    space.freeBytes = available.QuadPart;
    space.clusterBytes = sectorsPerCluster * bytesPerSector;
  }
  return space;
}

namespace {
const char kWatchMarker[] = "e2e-watch-marker";
}

FolderWatch::FolderWatch(const std::string& folder) : folder_(folder) {
  // Done before the early return below, because the destructor deletes the critical section even
  // when the folder could not be opened.
  InitializeCriticalSection(&lock_);
  // Backup semantics are required to open a directory at all, and overlapped access lets the
  // thread wait for a change and for the stop event together. Full sharing keeps the watch from
  // blocking others' work in the folder.
  directory_ = CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (directory_ == INVALID_HANDLE_VALUE) return;
  // All three events are manual-reset: once set they stay set, so it does not matter whether the
  // waiting side arrives before or after.
  started_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  markerSeen_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  // Changes count from the first request on, so the caller goes on only after it.
  if (thread_ && WaitForSingleObject(started_, 10000) != WAIT_OBJECT_0) lost_ = true;
}

FolderWatch::~FolderWatch() {
  // Null if the thread never started or Finish has already ended it. The thread uses the events,
  // the directory handle and the lock, so it is stopped before they are released.
  if (thread_) {
    SetEvent(stop_);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
  }
  for (HANDLE event : {started_, stop_, markerSeen_})
    if (event) CloseHandle(event);
  if (directory_ != INVALID_HANDLE_VALUE) CloseHandle(directory_);
  DeleteCriticalSection(&lock_);
}

DWORD WINAPI FolderWatch::Run(void* self) {
  FolderWatch& watch = *static_cast<FolderWatch*>(self);
  OVERLAPPED request{};
  request.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<DWORD> aligned(8192);  // the records are DWORD-aligned
  char* buffer = reinterpret_cast<char*>(aligned.data());
  const DWORD bufferSize = aligned.size() * sizeof(DWORD);
  for (;;) {
    ResetEvent(request.hEvent);
    if (!ReadDirectoryChangesW(watch.directory_, buffer, bufferSize, FALSE,
                               FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, nullptr,
                               &request, nullptr)) {
      EnterCriticalSection(&watch.lock_);
      watch.lost_ = true;
      LeaveCriticalSection(&watch.lock_);
      SetEvent(watch.started_);
      break;
    }
    SetEvent(watch.started_);
    HANDLE events[] = {request.hEvent, watch.stop_};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIo(watch.directory_);
      DWORD ignored = 0;
      GetOverlappedResult(watch.directory_, &request, &ignored, TRUE);
      break;
    }
    DWORD bytes = 0;
    bool got = GetOverlappedResult(watch.directory_, &request, &bytes, FALSE);
    EnterCriticalSection(&watch.lock_);
    if (!got || bytes == 0) watch.lost_ = true;  // no result, or more changes than the buffer held
    for (DWORD at = 0; got && bytes;) {
      const FILE_NOTIFY_INFORMATION& entry = *reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
      char name[MAX_PATH * 2] = "";
      int length = WideCharToMultiByte(CP_ACP, 0, entry.FileName, entry.FileNameLength / sizeof(WCHAR), name,
                                       sizeof name - 1, nullptr, nullptr);
      name[length > 0 ? length : 0] = '\0';
      if (lstrcmpiA(name, kWatchMarker) == 0) {
        if (entry.Action == FILE_ACTION_ADDED) SetEvent(watch.markerSeen_);
      } else {
        watch.changes_.push_back({entry.Action, name});
      }
      if (!entry.NextEntryOffset) break;
      at += entry.NextEntryOffset;
    }
    LeaveCriticalSection(&watch.lock_);
  }
  CloseHandle(request.hEvent);
  return 0;
}

// The marker's name in `folder`, in UTF-16 and in the form without a length limit
// for a full path: the folder may be a drive's root, end in a double-byte
// character, or be too long for the marker's name under MAX_PATH.
static std::wstring MarkerPath(const std::string& folder) {
  std::string path = folder;
  // Tested by character, so a folder whose last double-byte character ends in the byte 5C still
  // gets its separator.
  if (path.empty() || *CharPrevA(path.c_str(), path.c_str() + path.size()) != '\\') path += '\\';
  path += kWatchMarker;
  std::wstring wide(path.size() + 1, L'\0');
  int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], wide.size());
  // With -1 as input length the returned count includes the terminator, which is dropped here; a
  // failed conversion leaves an empty path.
  wide.resize(length > 0 ? length - 1 : 0);
  // The prefix turns off the system's own path handling, so it is right only for a path with drive
  // and root: C:\tmp becomes \\?\C:\tmp\e2e-watch-marker, while a relative path stays as it is.
  bool full = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
  return full ? L"\\\\?\\" + wide : wide;
}

// Returns true only if the marker was seen and nothing was lost; `changes` is filled either way.
// The thread is gone afterwards, so a second call returns false.
bool FolderWatch::Finish(std::vector<FolderChange>& changes) {
  bool seen = false;
  if (thread_) {
    std::wstring marker = MarkerPath(folder_);
    // Changes are reported in order, so once the marker has been seen, everything made before it
    // has been recorded. CREATE_NEW fails if a marker is already there, since only a fresh
    // creation would signal the event.
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      seen = WaitForSingleObject(markerSeen_, 10000) == WAIT_OBJECT_0;
      DeleteFileW(marker.c_str());
    }
    SetEvent(stop_);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  EnterCriticalSection(&lock_);
  changes = changes_;
  bool complete = seen && !lost_;
  LeaveCriticalSection(&lock_);
  return complete;
}

// The status is that of the first call that failed, so a refused key and a missing value can be
// told apart. The data is kept raw, with any terminator that was stored.
RegistryValue ReadRegistryValue(const char* key, const char* name) {
  RegistryValue value;
  HKEY handle = nullptr;
  value.status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle);
  if (value.status != ERROR_SUCCESS) return value;
  DWORD size = 0;
  // The first query asks only for the size, the second fetches the data into a buffer of that
  // size.
  value.status = RegQueryValueExA(handle, name, nullptr, &value.type, nullptr, &size);
  if (value.status == ERROR_SUCCESS) {
    value.data.assign(size, '\0');
    value.status = RegQueryValueExA(handle, name, nullptr, &value.type,
                                    reinterpret_cast<BYTE*>(&value.data[0]), &size);
    value.data.resize(size);
  }
  RegCloseKey(handle);
  return value;
}

bool KeyExists(const char* key) {
  HKEY handle = nullptr;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle);
  if (status == ERROR_SUCCESS) RegCloseKey(handle);
  // Only "not found" counts as absent. A key that exists but refuses access still gives true.
  return status != ERROR_FILE_NOT_FOUND;
}

// Makes a key nobody may open, by giving it an access list that is present but empty. A null list
// would do the opposite and admit everyone. True is returned only once a fresh request has in fact
// been refused.
bool CreateDeniedKey(const char* key) {
  SECURITY_DESCRIPTOR descriptor;
  ACL emptyList;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !InitializeAcl(&emptyList, sizeof emptyList, ACL_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, &emptyList, FALSE))
    return false;
  // Wine ignores a descriptor given at creation, so the list is set afterwards.
  HKEY handle = nullptr;
  LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return false;
  status = RegSetKeySecurity(handle, DACL_SECURITY_INFORMATION, &descriptor);
  // Access is checked when a key is opened, so this handle would keep its rights; the new list
  // shows only in the request made after it.
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return false;
  // The installer's own request must now be refused.
  status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           &handle, nullptr);
  if (status == ERROR_SUCCESS) RegCloseKey(handle);
  Note(Format("RegCreateKeyExA of the denied key HKLM\\%s now gives %ld", key, status));
  return status == ERROR_ACCESS_DENIED;
}

bool WriteRegistryString(const char* key, const char* name, const std::string& data) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr))
    return false;
  // The length includes the terminator, as a REG_SZ value should, and as CheckValue expects.
  LONG status = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                               data.size() + 1);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

// COM must already be initialized on the calling thread. `loaded` holds the result of the last
// step reached, and the other fields mean something only if it is a success.
ShellLinkSeen ReadShellLink(const std::string& path) {
  ShellLinkSeen seen;
  IShellLinkA* link = nullptr;
  seen.loaded = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link));
  if (FAILED(seen.loaded)) return seen;
  IPersistFile* file = nullptr;
  seen.loaded = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(seen.loaded)) {
    WCHAR widePath[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH);
    seen.loaded = file->Load(widePath, STGM_READ);
    if (SUCCEEDED(seen.loaded)) {
      char text[MAX_PATH * 2];
      // The text is emptied before each getter so that one that fails leaves an empty string, not
      // the previous property. SLGP_RAWPATH returns the target as stored, with any environment
      // variables unexpanded.
      text[0] = 0; link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH); seen.target = text;
      text[0] = 0; link->GetArguments(text, sizeof text); seen.arguments = text;
      text[0] = 0; link->GetDescription(text, sizeof text); seen.description = text;
      text[0] = 0; link->GetWorkingDirectory(text, sizeof text); seen.workingDirectory = text;
      text[0] = 0; link->GetIconLocation(text, sizeof text, &seen.iconIndex); seen.iconPath = text;
      link->GetHotkey(&seen.hotKey);
      link->GetShowCmd(&seen.showCommand);
    }
    file->Release();
  }
  link->Release();
  return seen;
}

// Builds the whole log for one time stamp, so CheckLog can compare it byte for byte. The records
// must stay in the order used here.
std::string ExpectedLog(const std::string& directory, const std::string& executable, const SYSTEMTIME& time,
                        bool startMenu, const std::string& shortExecutable) {
  struct RegistryRecord { const char* key; std::string value; const char* name; };
  const RegistryRecord registry[] = {
      {kUninstallKey, "Brindlex", "DisplayName"},
      {kUninstallKey, directory, "UninstallString"},
      {kProductKey, directory, "Path"},
  };
  // The fields have two digits each and the year is cut to its last two, so 5 March 2031 at 9:07
  // reads 03/05/31 09:07.
  std::string log = Format("***  Installation Started %02d/%02d/%02d %02d:%02d  ***\r\n", time.wMonth, time.wDay,
                           time.wYear % 100, time.wHour, time.wMinute);
  log += "Title: Brindlex Installation\r\n";
  log += "Made Dir: " + directory + "\r\n";
  log += "File Copy: " + executable + "\r\n";
  for (const RegistryRecord& record : registry) {
    log += std::string("RegDB Key: ") + record.key + "\r\n";
    log += "RegDB Val: " + record.value + "\r\n";
    log += std::string("RegDB Name: ") + record.name + "\r\n";
    log += "RegDB Root: 2\r\n";
  }
  // With the option on, the log ends in the short path without a line end; with it off, it ends
  // after the last registry record's line end.
  if (startMenu) log += "Icon Group: Brindlex\r\nIcon Name: Brindlex\r\nIcon Cmd: " + shortExecutable;
  return log;
}

}  // namespace e2e
