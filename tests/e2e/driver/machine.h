// The machine's state as the installer leaves it: files, registry, shell links.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

extern const char kUninstallKey[];
extern const char kProductKey[];

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ReadFileBytes(const std::string& path, std::string& bytes);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Names (without directory) of the files in `directory` matching `pattern`.
std::vector<std::string> FilesMatching(const std::string& directory, const std::string& pattern);
std::string ShortPath(const std::string& path);  // GetShortPathNameA; empty if none
std::string FullPath(const std::string& path);   // GetFullPathNameA
std::string ProgramsFolder();                    // CSIDL_PROGRAMS

// Free space of a drive as the installer's calls see it; `known` false when the
// drive cannot be asked.
struct DiskSpace {
  bool known = false;
  ULONGLONG freeBytes = 0;    // available to the caller
  DWORD clusterBytes = 0;     // the unit files are given space in
};
DiskSpace SpaceOn(const std::string& root);

// The names of files (and, when asked, folders) added to or removed from one
// folder (not its subfolders) while it is watched, in the order the system reports
// them. Only a real change of the folder is seen, whoever makes it.
struct FolderChange {
  DWORD action;       // FILE_ACTION_ADDED, FILE_ACTION_REMOVED, FILE_ACTION_RENAMED_*
  std::string name;   // in the ANSI code page
};

class FolderWatch {
 public:
  // Watching from here on; `filter` as ReadDirectoryChangesW takes it.
  explicit FolderWatch(const std::string& folder, DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool watching() const { return thread_ != nullptr; }
  // Ends the watch. A marker file made in the folder and waited for shows that
  // every earlier change has been reported; false (and `changes` partial) when the
  // marker was not seen or changes were lost.
  bool Finish(std::vector<FolderChange>& changes);

 private:
  static DWORD WINAPI Run(void* self);
  std::string folder_;
  DWORD filter_;
  HANDLE directory_ = INVALID_HANDLE_VALUE;
  HANDLE thread_ = nullptr;
  HANDLE started_ = nullptr, stop_ = nullptr, markerSeen_ = nullptr;
  CRITICAL_SECTION lock_;
  std::vector<FolderChange> changes_;
  bool lost_ = false;
};

struct RegistryValue {
  LONG status = 0;     // of opening the key, then of the query
  DWORD type = 0;
  std::string data;    // the bytes as stored, terminator included
};
RegistryValue ReadRegistryValue(const char* key, const char* name);
bool KeyExists(const char* key);
// Makes `key` under HKEY_LOCAL_MACHINE with an empty access list, so that nobody
// can open it; false unless RegCreateKeyExA on it then fails with access denied.
bool CreateDeniedKey(const char* key);
bool WriteRegistryString(const char* key, const char* name, const std::string& data);

struct ShellLinkSeen {
  HRESULT loaded = E_FAIL;
  std::string target, arguments, description, workingDirectory, iconPath;
  int iconIndex = 0;
  WORD hotKey = 0;
  int showCommand = 0;
};
ShellLinkSeen ReadShellLink(const std::string& path);

// The log an installation must leave, record by record.
std::string ExpectedLog(const std::string& directory, const std::string& executable, const SYSTEMTIME& time,
                        bool startMenu, const std::string& shortExecutable);

}  // namespace e2e
