// Files: Windows paths mapped into the machine's host folder (<root>/c/...), with
// the platform's name rules (walked by character of the code page), case-blind
// lookup, 8.3 names, locks, sharing and each drive's room.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

using detail::AddProblem;
using detail::EnterCall;
using detail::ResolvedPath;
using detail::SetError;
using detail::Text;
using detail::Upper;

constexpr size_t kMaxFullPath = MAX_PATH - 1;
constexpr size_t kMaxComponent = 255;  // the file system's limit, here and on the host
constexpr const char* kInvalidNameCharacters = "<>:\"|?*";
constexpr const char* kShortNamePunctuation = "!#$%&'()-@^_`{}~";

struct Drive {
  char letter;                       // as last written by SetCurrentDirectory
  std::vector<std::string> current;  // the drive's current directory
};

struct FileHandle {
  std::string windowsPath;
  std::string hostPath;
  bool write;
  size_t position;
  int openId;
  bool read = false;
};

struct OpenFile {
  std::string key;
  bool read;
  bool write;
  DWORD share;
};

struct Files {
  std::map<char, Drive> drives;  // by upper-case letter
  char currentDrive = 'C';
  std::set<std::string> locked;
  std::set<std::string> denied;
  std::map<std::string, std::string> shortNames;  // host path of an entry -> its 8.3 name
  std::map<uintptr_t, FileHandle> handles;
  uintptr_t nextHandle = 0x100;
  std::map<int, OpenFile> open;
  int nextOpenId = 1;
  std::map<char, unsigned long long> room;  // bytes left, by upper-case letter; absent: unlimited
  std::map<std::string, std::function<void()>> whenMissing;  // by key (WhenFoundMissing)
  std::map<std::string, std::vector<DWORD>> writeSizes;       // by key (WriteSizes)
};

Files& files() {
  static Files state;
  return state;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }
char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool HasDrive(const std::string& path) { return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':'; }
// Where the character after the one at `at` starts: names are walked by character,
// as the second byte of a double-byte character may be "\\".
size_t Next(const std::string& text, size_t at) { return at + detail::CharacterLength(text, at); }

std::string DriveHostPath(char drive) { return HostRoot() + "/" + std::string(1, LowerLetter(drive)); }

// Where a name's own part starts, and the folder it is relative to.
struct NameStart {
  DWORD error = 0;
  char drive = 0;      // upper case
  char driveText = 0;  // as written, or as the current directory holds it
  std::vector<std::string> base;
  size_t rest = 0;
};

NameStart StartOf(const std::string& path) {
  NameStart start;
  if (path.empty()) {
    start.error = ERROR_PATH_NOT_FOUND;
    return start;
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    start.error = ERROR_BAD_NETPATH;
    return start;
  }
  Files& state = files();
  if (HasDrive(path)) {
    start.drive = UpperLetter(path[0]);
    start.driveText = path[0];
    start.rest = 2;
  } else {
    start.drive = state.currentDrive;
    start.driveText = state.drives.count(start.drive) ? state.drives[start.drive].letter : start.drive;
  }
  bool rooted = start.rest < path.size() && IsSeparator(path[start.rest]);
  auto drive = state.drives.find(start.drive);
  if (drive == state.drives.end()) {
    start.error = ERROR_PATH_NOT_FOUND;
    return start;
  }
  if (!rooted) start.base = drive->second.current;
  return start;
}

bool IsValidComponent(const std::string& name) {
  for (size_t i = 0; i < name.size(); i = Next(name, i)) {
    if (detail::CharacterLength(name, i) == 2) continue;  // its second byte may be "|"
    char c = name[i];
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string(kInvalidNameCharacters).find(c) != std::string::npos) return false;
  }
  return true;
}

// A name taken apart: drive, the folders and leaf after "." and ".." are applied.
struct ParsedName {
  DWORD error = 0;
  char drive = 0;
  std::vector<std::string> components;
  std::string windowsPath;
};

ParsedName Parse(const std::string& path) {
  ParsedName parsed;
  NameStart start = StartOf(path);
  if (start.error) {
    parsed.error = start.error;
    return parsed;
  }
  parsed.drive = start.drive;
  parsed.components = start.base;
  size_t i = start.rest;
  while (i < path.size()) {
    if (IsSeparator(path[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) end = Next(path, end);
    std::string token = path.substr(i, end - i);
    i = end;
    if (token == ".") continue;
    if (token == "..") {
      if (!parsed.components.empty()) parsed.components.pop_back();
      continue;
    }
    // As Windows normalises a name: the last one loses its trailing periods and
    // spaces, any other a single trailing period (a second byte is never either).
    if (end == path.size()) {
      while (!token.empty() && (token.back() == '.' || token.back() == ' ')) token.pop_back();
      if (token.empty()) continue;
    } else if (token.size() > 1 && token.back() == '.' && token[token.size() - 2] != '.') {
      token.pop_back();
    }
    parsed.components.push_back(token);
  }
  parsed.windowsPath = std::string(1, start.driveText) + ":\\";
  for (size_t c = 0; c < parsed.components.size(); ++c) {
    if (!IsValidComponent(parsed.components[c])) {
      parsed.error = ERROR_INVALID_NAME;
      return parsed;
    }
    if (parsed.components[c].size() > kMaxComponent) parsed.error = ERROR_FILENAME_EXCED_RANGE;
    parsed.windowsPath += (c ? "\\" : "") + parsed.components[c];
  }
  if (parsed.windowsPath.size() > kMaxFullPath) parsed.error = ERROR_FILENAME_EXCED_RANGE;
  return parsed;
}

std::vector<std::string> EntryNames(const std::string& hostDirectory) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(hostDirectory, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The host name of the entry a Windows name means: the same name in any case, or an
// entry whose 8.3 name it is.
std::optional<std::string> FindEntry(const std::string& hostDirectory, const std::string& name) {
  // The name as given is the usual case; names never differ only in case here, as
  // every new one is made after this lookup found no match.
  struct stat status;
  if (!name.empty() && name != "." && name != ".." && lstat((hostDirectory + "/" + name).c_str(), &status) == 0)
    return name;
  std::vector<std::string> names = EntryNames(hostDirectory);
  for (const std::string& entry : names)
    if (detail::EqualNoCase(entry, name)) return entry;
  for (const std::string& entry : names) {
    auto shortName = files().shortNames.find(hostDirectory + "/" + entry);
    if (shortName != files().shortNames.end() && shortName->second == Upper(name)) return entry;
  }
  return std::nullopt;
}

// Follows the folders of a parsed name on the host; missing ones are created when asked.
ResolvedPath Walk(const ParsedName& parsed, bool createFolders) {
  ResolvedPath resolved;
  resolved.windowsPath = parsed.windowsPath;
  resolved.key = Upper(parsed.windowsPath);
  if (parsed.error) {
    resolved.error = parsed.error;
    return resolved;
  }
  std::string host = DriveHostPath(parsed.drive);
  resolved.isDirectory = true;
  resolved.exists = true;
  for (size_t c = 0; c < parsed.components.size(); ++c) {
    const std::string& name = parsed.components[c];
    bool leaf = c + 1 == parsed.components.size();
    std::optional<std::string> entry = FindEntry(host, name);
    if (!entry && createFolders && !leaf) {
      std::error_code ignored;
      fs::create_directory(host + "/" + name, ignored);
      entry = name;
    }
    if (!entry) {
      resolved.hostPath = host + "/" + name;
      resolved.exists = false;
      resolved.isDirectory = false;
      if (!leaf) resolved.error = ERROR_PATH_NOT_FOUND;
      return resolved;
    }
    host += "/" + *entry;
    bool isDirectory = fs::is_directory(host);
    if (!leaf && !isDirectory) {
      resolved.error = ERROR_PATH_NOT_FOUND;
      resolved.exists = false;
      resolved.isDirectory = false;
      return resolved;
    }
    resolved.isDirectory = isDirectory;
  }
  resolved.hostPath = host;
  return resolved;
}

bool SharingConflict(const std::string& key, bool read, bool write, DWORD share) {
  for (const auto& [id, open] : files().open) {
    if (open.key != key) continue;
    if (read && !(open.share & FILE_SHARE_READ)) return true;
    if (write && !(open.share & FILE_SHARE_WRITE)) return true;
    if (open.read && !(share & FILE_SHARE_READ)) return true;
    if (open.write && !(share & FILE_SHARE_WRITE)) return true;
  }
  return false;
}

bool IsOpen(const std::string& key) {
  for (const auto& [id, open] : files().open)
    if (open.key == key) return true;
  return false;
}

// ---- 8.3 names ---------------------------------------------------------------------------

bool IsShortNameCharacter(char c) {
  return IsAsciiAlnum(c) || static_cast<unsigned char>(c) >= 0x80 ||
         std::string(kShortNamePunctuation).find(c) != std::string::npos;
}

bool HasDoubleByteCharacter(const std::string& name) {
  for (size_t i = 0; i < name.size(); i = Next(name, i))
    if (detail::CharacterLength(name, i) == 2) return true;
  return false;
}

// A name with a double-byte character always gets a generated short name, which keeps
// the simulation's 8.3 names plain ASCII where it makes them.
bool IsValidShortName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || HasDoubleByteCharacter(name)) return false;
  size_t dot = name.find('.');
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string::npos && extension.empty()) return false;
  return std::all_of(base.begin(), base.end(), IsShortNameCharacter) &&
         std::all_of(extension.begin(), extension.end(), IsShortNameCharacter);
}

// The single-byte ASCII letters and digits, upper case: a double-byte character is
// left out whole, its second byte is no letter.
std::string UpperAlnum(const std::string& text, size_t limit) {
  std::string kept;
  for (size_t i = 0; i < text.size(); i = Next(text, i)) {
    char c = text[i];
    if (detail::CharacterLength(text, i) == 1 && IsAsciiAlnum(c) && kept.size() < limit) kept += UpperLetter(c);
  }
  return kept;
}

// The entry's 8.3 name, made the first time it is asked for and kept from then on.
std::string GeneratedShortName(const std::string& hostDirectory, const std::string& entry) {
  Files& state = files();
  std::string entryHost = hostDirectory + "/" + entry;
  auto known = state.shortNames.find(entryHost);
  if (known != state.shortNames.end()) return known->second;
  std::set<std::string> taken;
  for (const std::string& sibling : EntryNames(hostDirectory)) {
    if (sibling == entry) continue;
    if (IsValidShortName(sibling)) taken.insert(Upper(sibling));
    auto assigned = state.shortNames.find(hostDirectory + "/" + sibling);
    if (assigned != state.shortNames.end()) taken.insert(assigned->second);
  }
  size_t dot = entry.rfind('.');
  std::string base = UpperAlnum(entry.substr(0, dot), 6);
  std::string extension = dot == std::string::npos ? "" : UpperAlnum(entry.substr(dot + 1), 3);
  for (int number = 1;; ++number) {
    std::string suffix = "~" + std::to_string(number);
    std::string name = base.substr(0, std::min(base.size(), 8 - suffix.size())) + suffix;
    if (!extension.empty()) name += "." + extension;
    if (!taken.count(name)) return state.shortNames[entryHost] = name;
  }
}

// The short form of an existing path, written as the path was: the drive and every
// separator, "." and ".." kept, each name replaced by its 8.3 name.
DWORD ShortForm(const std::string& path, std::string& shortForm) {
  ResolvedPath whole = detail::ResolvePath(path.c_str());
  if (whole.error) return whole.error;
  if (files().denied.count(whole.key)) return ERROR_ACCESS_DENIED;
  if (!whole.exists) return ERROR_FILE_NOT_FOUND;
  NameStart start = StartOf(path);
  std::vector<std::string> folders = {DriveHostPath(start.drive)};
  for (const std::string& name : start.base) {
    std::optional<std::string> entry = FindEntry(folders.back(), name);
    if (!entry) return ERROR_PATH_NOT_FOUND;
    folders.push_back(folders.back() + "/" + *entry);
  }
  shortForm = path.substr(0, start.rest);
  size_t i = start.rest;
  while (i < path.size()) {
    if (IsSeparator(path[i])) {
      shortForm += path[i++];
      continue;
    }
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) end = Next(path, end);
    std::string token = path.substr(i, end - i);
    i = end;
    if (token == "." || token == "..") {
      if (token == ".." && folders.size() > 1) folders.pop_back();
      shortForm += token;
      continue;
    }
    std::optional<std::string> entry = FindEntry(folders.back(), token);
    if (!entry) return ERROR_PATH_NOT_FOUND;
    shortForm += IsValidShortName(token) ? token : GeneratedShortName(folders.back(), *entry);
    folders.push_back(folders.back() + "/" + *entry);
  }
  return 0;
}

// ---- Disk room ------------------------------------------------------------------------------

char DriveOf(const std::string& windowsPath) { return windowsPath.empty() ? 0 : UpperLetter(windowsPath[0]); }

unsigned long long HostFileSize(const std::string& hostPath) {
  std::error_code error;
  auto size = fs::file_size(hostPath, error);
  return error ? 0 : size;
}

void GiveRoomBack(const std::string& windowsPath, unsigned long long bytes) {
  auto room = files().room.find(DriveOf(windowsPath));
  if (room != files().room.end()) room->second += bytes;
}

// ---- Test-side helpers ------------------------------------------------------------------

ResolvedPath ResolveForTest(const std::string& path, const char* what, bool createFolders = false) {
  detail::EnsureStarted();
  ResolvedPath resolved = Walk(Parse(path), createFolders);
  if (resolved.error)
    AddProblem(std::string(what) + ": unusable path \"" + path + "\" (error " + std::to_string(resolved.error) + ")");
  return resolved;
}

}  // namespace

namespace detail {

void ResetFiles() {
  files() = Files();
  AddDrive('C');
}

ResolvedPath ResolvePath(const char* path) {
  EnsureStarted();
  if (!path) {
    AddProblem("a null path was passed to a file call");
    ResolvedPath resolved;
    resolved.error = ERROR_INVALID_PARAMETER;
    return resolved;
  }
  return Walk(Parse(path), false);
}

DWORD CheckOpenExisting(const ResolvedPath& path, bool read, bool write, DWORD share) {
  if (path.error) return path.error;
  if (files().denied.count(path.key)) return ERROR_ACCESS_DENIED;
  if (!path.exists) return ERROR_FILE_NOT_FOUND;
  if (path.isDirectory) return ERROR_ACCESS_DENIED;
  if (write && files().locked.count(path.key)) return ERROR_SHARING_VIOLATION;
  if (SharingConflict(path.key, read, write, share)) return ERROR_SHARING_VIOLATION;
  return 0;
}

DWORD CreateOrTruncate(const ResolvedPath& path, bool createNew, bool read, DWORD share) {
  if (path.error) return path.error;
  if (files().denied.count(path.key)) return ERROR_ACCESS_DENIED;
  if (path.exists) {
    if (createNew) return ERROR_FILE_EXISTS;
    if (DWORD error = CheckOpenExisting(path, read, true, share)) return error;
  }
  unsigned long long freed = path.exists ? HostFileSize(path.hostPath) : 0;
  std::ofstream created(path.hostPath, std::ios::binary | std::ios::trunc);
  if (!created) return ERROR_ACCESS_DENIED;
  GiveRoomBack(path.windowsPath, freed);
  return 0;
}

int RegisterOpenFile(const std::string& key, bool read, bool write, DWORD share) {
  int id = files().nextOpenId++;
  files().open[id] = {key, read, write, share};
  return id;
}

void UnregisterOpenFile(int id) { files().open.erase(id); }

std::optional<std::string> ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

size_t BytesThatFit(const std::string& windowsPath, const std::string& hostPath, size_t offset, size_t size) {
  auto room = files().room.find(DriveOf(windowsPath));
  if (room == files().room.end()) return size;
  // The file may grow to its size and the room; writing inside it takes no room.
  unsigned long long limit = HostFileSize(hostPath) + room->second;
  if (offset >= limit) return 0;
  return static_cast<size_t>(std::min<unsigned long long>(size, limit - offset));
}

bool WriteHostFile(const std::string& windowsPath, const std::string& hostPath, size_t offset, const void* data,
                   size_t size) {
  unsigned long long before = HostFileSize(hostPath);
  std::fstream out(hostPath, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return false;
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) return false;
  out.close();
  auto room = files().room.find(DriveOf(windowsPath));
  if (room != files().room.end()) {
    unsigned long long grown = HostFileSize(hostPath) - std::min(before, HostFileSize(hostPath));
    room->second -= std::min(room->second, grown);
  }
  return true;
}

}  // namespace detail

// ---- Test-control API --------------------------------------------------------------------

void AddDrive(char letter) {
  detail::EnsureStarted();
  if (!IsAsciiLetter(letter)) {
    AddProblem(std::string("AddDrive: not a drive letter: ") + letter);
    return;
  }
  char drive = UpperLetter(letter);
  std::error_code ignored;
  fs::create_directories(DriveHostPath(drive), ignored);
  files().drives[drive] = {drive, {}};
}

void SetCurrentDirectory(const std::string& path) {
  ResolvedPath resolved = ResolveForTest(path, "SetCurrentDirectory");
  if (resolved.error) return;
  if (!resolved.exists || !resolved.isDirectory) {
    AddProblem("SetCurrentDirectory: no such folder \"" + path + "\"");
    return;
  }
  ParsedName parsed = Parse(path);
  files().currentDrive = parsed.drive;
  files().drives[parsed.drive] = {resolved.windowsPath[0], parsed.components};
}

void MakeDirectory(const std::string& path) {
  ResolvedPath resolved = ResolveForTest(path, "MakeDirectory", true);
  if (resolved.error || resolved.exists) return;
  std::error_code ignored;
  fs::create_directory(resolved.hostPath, ignored);
}

void PutFile(const std::string& path, const std::string& bytes) {
  ResolvedPath resolved = ResolveForTest(path, "PutFile", true);
  if (resolved.error) return;
  if (resolved.isDirectory) {
    AddProblem("PutFile: \"" + path + "\" is a folder");
    return;
  }
  std::ofstream out(resolved.hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> FileBytes(const std::string& path) {
  ResolvedPath resolved = detail::ResolvePath(path.c_str());
  if (resolved.error || !resolved.exists || resolved.isDirectory) return std::nullopt;
  return detail::ReadHostFile(resolved.hostPath);
}

bool Exists(const std::string& path) {
  ResolvedPath resolved = detail::ResolvePath(path.c_str());
  return !resolved.error && resolved.exists;
}

bool IsDirectory(const std::string& path) {
  ResolvedPath resolved = detail::ResolvePath(path.c_str());
  return !resolved.error && resolved.exists && resolved.isDirectory;
}

void RemoveTree(const std::string& path) {
  ResolvedPath resolved = ResolveForTest(path, "RemoveTree");
  if (resolved.error || !resolved.exists) return;
  std::error_code ignored;
  fs::remove_all(resolved.hostPath, ignored);
}

void PutEmptyFiles(const std::string& folder, const std::vector<std::string>& names) {
  ResolvedPath resolved = ResolveForTest(folder, "PutEmptyFiles");
  if (resolved.error) return;
  if (!resolved.isDirectory) {
    AddProblem("PutEmptyFiles: no such folder \"" + folder + "\"");
    return;
  }
  for (const std::string& name : names) {
    int file = ::open((resolved.hostPath + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) {
      AddProblem("PutEmptyFiles: cannot make \"" + name + "\" in \"" + folder + "\"");
      return;
    }
    ::close(file);
  }
}

void WhenFoundMissing(const std::string& path, std::function<void()> action) {
  ResolvedPath resolved = ResolveForTest(path, "WhenFoundMissing");
  if (resolved.error) return;
  files().whenMissing[resolved.key] = std::move(action);
}

std::vector<DWORD> WriteSizes(const std::string& path) {
  ResolvedPath resolved = ResolveForTest(path, "WriteSizes");
  auto found = files().writeSizes.find(resolved.key);
  return resolved.error || found == files().writeSizes.end() ? std::vector<DWORD>() : found->second;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  ResolvedPath resolved = ResolveForTest(path, "ListDirectory");
  if (resolved.error || !resolved.isDirectory) return {};
  return EntryNames(resolved.hostPath);
}

void LockFile(const std::string& path, bool locked) {
  ResolvedPath resolved = ResolveForTest(path, "LockFile");
  if (resolved.error) return;
  if (locked)
    files().locked.insert(resolved.key);
  else
    files().locked.erase(resolved.key);
}

void DenyAccess(const std::string& path, bool denied) {
  ResolvedPath resolved = ResolveForTest(path, "DenyAccess");
  if (resolved.error) return;
  if (denied)
    files().denied.insert(resolved.key);
  else
    files().denied.erase(resolved.key);
}

void SetDiskRoom(char drive, std::optional<unsigned long long> bytes) {
  detail::EnsureStarted();
  if (!IsAsciiLetter(drive) || !files().drives.count(UpperLetter(drive))) {
    AddProblem(std::string("SetDiskRoom: no drive ") + drive);
    return;
  }
  if (bytes)
    files().room[UpperLetter(drive)] = *bytes;
  else
    files().room.erase(UpperLetter(drive));
}

std::string ShortPath(const std::string& path) {
  detail::EnsureStarted();
  std::string shortForm;
  return ShortForm(path, shortForm) ? std::string() : shortForm;
}

}  // namespace sim

// ---- KERNEL32 ---------------------------------------------------------------------------------

using sim::detail::ResolvedPath;

DWORD GetFileAttributesA(LPCSTR path) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("GetFileAttributesA", sim::detail::Text(path), resolved.windowsPath)) return INVALID_FILE_ATTRIBUTES;
  DWORD error = resolved.error;
  if (!error && sim::files().denied.count(resolved.key)) error = ERROR_ACCESS_DENIED;
  if (!error && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
  if (error == ERROR_FILE_NOT_FOUND) {
    auto race = sim::files().whenMissing.find(resolved.key);
    if (race != sim::files().whenMissing.end()) {
      std::function<void()> action = std::move(race->second);
      sim::files().whenMissing.erase(race);
      action();
    }
  }
  if (error) {
    sim::detail::SetError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  return resolved.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("CreateDirectoryA", sim::detail::Text(path), resolved.windowsPath)) return FALSE;
  DWORD error = resolved.error;
  if (!error && sim::files().denied.count(resolved.key)) error = ERROR_ACCESS_DENIED;
  if (!error && resolved.exists) error = ERROR_ALREADY_EXISTS;
  std::error_code hostError;
  if (!error && !std::filesystem::create_directory(resolved.hostPath, hostError)) error = ERROR_ACCESS_DENIED;
  if (error) {
    sim::detail::SetError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
  ResolvedPath resolved = sim::detail::ResolvePath(longPath);
  if (sim::detail::CallFails("GetShortPathNameA", sim::detail::Text(longPath), resolved.windowsPath)) return 0;
  std::string shortForm;
  DWORD error = resolved.error ? resolved.error : sim::ShortForm(longPath, shortForm);
  if (error) {
    sim::detail::SetError(error);
    return 0;
  }
  if (shortForm.size() + 1 > size) return static_cast<DWORD>(shortForm.size() + 1);
  if (!shortPath) {
    sim::detail::AddProblem("GetShortPathNameA: null buffer with a size of " + std::to_string(size));
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  sim::detail::CopyBounded(shortPath, shortForm, size);
  return static_cast<DWORD>(shortForm.size());
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("CreateFileA", sim::detail::Text(path), resolved.windowsPath)) return INVALID_HANDLE_VALUE;
  bool read = (access & GENERIC_READ) != 0;
  bool write = (access & GENERIC_WRITE) != 0;
  bool existed = resolved.exists;
  DWORD error = 0;
  switch (disposition) {
    case CREATE_ALWAYS:
    case CREATE_NEW:
      error = sim::detail::CreateOrTruncate(resolved, disposition == CREATE_NEW, read, share);
      break;
    case OPEN_EXISTING:
      error = sim::detail::CheckOpenExisting(resolved, read, write, share);
      break;
    default:
      sim::detail::AddProblem("CreateFileA: disposition " + std::to_string(disposition) + " is not simulated");
      error = ERROR_INVALID_PARAMETER;
  }
  if (error) {
    sim::detail::SetError(error);
    return INVALID_HANDLE_VALUE;
  }
  sim::Files& state = sim::files();
  uintptr_t value = state.nextHandle;
  state.nextHandle += 4;
  int openId = sim::detail::RegisterOpenFile(resolved.key, read, write, share);
  state.handles[value] = {resolved.windowsPath, resolved.hostPath, write, 0, openId, read};
  // As on Windows, CREATE_ALWAYS tells that it replaced a file through the last error.
  sim::detail::SetError(disposition == CREATE_ALWAYS && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return reinterpret_cast<HANDLE>(value);
}

namespace sim {
namespace {

// What ReadFile and WriteFile check alike: the handle, the count that Windows 95
// requires, no overlapped transfer, a fault, and the handle's access. The handle,
// or null with the last error set.
FileHandle* EnterTransfer(const char* call, HANDLE file, LPDWORD count, LPOVERLAPPED overlapped, bool writing) {
  auto handle = files().handles.find(reinterpret_cast<uintptr_t>(file));
  bool known = handle != files().handles.end();
  auto fault = detail::EnterCall(call, known ? handle->second.windowsPath : "");
  if (count) *count = 0;
  const std::string name = call;
  if (!known) {
    AddProblem(name + " on an unknown or closed handle");
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!count)
    AddProblem(name + " without a count of bytes " + (writing ? "written" : "read") + " (Windows 95 requires it)");
  if (overlapped) AddProblem(name + ": overlapped " + (writing ? "writes" : "reads") + " are not simulated");
  if (fault) {
    SetError(static_cast<DWORD>(*fault));
    return nullptr;
  }
  if (!(writing ? handle->second.write : handle->second.read)) {
    SetError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return &handle->second;
}

}  // namespace
}  // namespace sim

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  auto known = sim::files().handles.find(reinterpret_cast<uintptr_t>(file));
  if (known != sim::files().handles.end())
    sim::files().writeSizes[sim::detail::ResolvePath(known->second.windowsPath.c_str()).key].push_back(size);
  sim::FileHandle* handle = sim::EnterTransfer("WriteFile", file, written, overlapped, true);
  if (!handle) return FALSE;
  if (!data && size > 0) {
    sim::detail::AddProblem("WriteFile: null data of " + std::to_string(size) + " bytes");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // As a full NTFS volume does: a write the room cannot hold is refused whole.
  if (sim::detail::BytesThatFit(handle->windowsPath, handle->hostPath, handle->position, size) <
      size) {
    sim::detail::SetError(ERROR_DISK_FULL);
    return FALSE;
  }
  if (size > 0 && !sim::detail::WriteHostFile(handle->windowsPath, handle->hostPath,
                                              handle->position, data, size)) {
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  handle->position += size;
  if (written) *written = size;
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  sim::Files& state = sim::files();
  auto handle = state.handles.find(reinterpret_cast<uintptr_t>(object));
  bool known = handle != state.handles.end();
  auto fault = sim::detail::EnterCall("CloseHandle", known ? handle->second.windowsPath : "");
  if (!known) {
    sim::detail::AddProblem("CloseHandle of an unknown or already closed handle");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Closed even when the call is made to fail, so a fault leaves no handle open.
  sim::detail::UnregisterOpenFile(handle->second.openId);
  state.handles.erase(handle);
  if (fault) {
    sim::detail::SetError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("DeleteFileA", sim::detail::Text(path), resolved.windowsPath)) return FALSE;
  DWORD error = resolved.error;
  if (!error && sim::files().denied.count(resolved.key)) error = ERROR_ACCESS_DENIED;
  if (!error && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
  if (!error && resolved.isDirectory) error = ERROR_ACCESS_DENIED;
  if (!error && (sim::files().locked.count(resolved.key) || sim::IsOpen(resolved.key))) error = ERROR_SHARING_VIOLATION;
  unsigned long long freed = error ? 0 : sim::HostFileSize(resolved.hostPath);
  std::error_code hostError;
  if (!error && !std::filesystem::remove(resolved.hostPath, hostError)) error = ERROR_ACCESS_DENIED;
  if (error) {
    sim::detail::SetError(error);
    return FALSE;
  }
  sim::GiveRoomBack(resolved.windowsPath, freed);
  return TRUE;
}

// Reads from the handle's position; at the end of the file, TRUE with nothing read.
BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  sim::FileHandle* handle = sim::EnterTransfer("ReadFile", file, read, overlapped, false);
  if (!handle) return FALSE;
  std::optional<std::string> bytes = sim::detail::ReadHostFile(handle->hostPath);
  if (!bytes) {
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  size_t at = std::min(handle->position, bytes->size());
  size_t count = std::min<size_t>(size, bytes->size() - at);
  if (count && !data) {
    sim::detail::AddProblem("ReadFile: a null buffer of " + std::to_string(size) + " bytes");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::copy(bytes->begin() + at, bytes->begin() + at + count, static_cast<char*>(data));
  handle->position = at + count;
  if (read) *read = static_cast<DWORD>(count);
  return TRUE;
}
