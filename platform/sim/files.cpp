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

namespace sim::detail {
// MoveFileExA as GetProcAddress hands it out: declared nowhere else, as a program
// that must load on Windows 95 reaches it only that way.
BOOL MoveFileExForProcedure(LPCSTR existing, LPCSTR target, DWORD flags);
// CreateHardLinkA (Windows 2000 and later) likewise.
BOOL WINAPI CreateHardLinkForProcedure(LPCSTR link, LPCSTR existing, LPSECURITY_ATTRIBUTES security);
}  // namespace sim::detail

namespace sim {
namespace {

using detail::AddProblem;
using detail::EnterCall;
using detail::ResolvedPath;
using detail::SetError;
using detail::Text;
using detail::Upper;

// MAX_PATH counts the terminating null, so a full path may hold 259 characters. With "C:\a\" in
// front, a last name of 254 still fits and one of 255 does not, although 255 alone is within the
// limit for a single name.
constexpr size_t kMaxFullPath = MAX_PATH - 1;
constexpr size_t kMaxComponent = 255;  // the file system's limit, here and on the host
constexpr const char* kInvalidNameCharacters = "<>:\"|?*";
constexpr const char* kShortNamePunctuation = "!#$%&'()-@^_`{}~";

// The letter keeps the case it was last written in, because paths built on the current directory
// show it; lookups use the upper-case key of Files::drives instead. An empty list means the root.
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
  bool directory = false;  // opened with FILE_FLAG_BACKUP_SEMANTICS
  bool followed = false;   // a reparse point opened without FILE_FLAG_OPEN_REPARSE_POINT
  unsigned long long sizeAtOpen = 0;  // what a failed close of a written file keeps
  bool wrote = false;
};

// A snapshot: Find fills in the entries at once, so files made or deleted afterwards do not change
// what FindNextFileA returns. FindFirstFileA hands out entry 0 itself and leaves `next` at 1.
struct Search {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

struct OpenFile {
  std::string key;
  bool read;
  bool write;
  DWORD share;
  // As on Windows, an open asking no data, execute or delete access (none, or only
  // FILE_READ_ATTRIBUTES) neither takes part in sharing nor holds the entry in use.
  bool shares = true;
  bool deletes = false;  // opened with DELETE access
};

// A drive letter that is a second name for a folder (SubstituteDrive): its root is
// that folder's host entry, and its files are on the folder's own volume.
struct Substitute {
  // Fixed when the letter is set up: the folder is resolved once, and later lookups start from
  // this host path.
  std::string hostPath;
  char volume;  // the drive the folder lies on, upper case
};

// A running program's file: locked while the program runs, wherever it is renamed to.
struct RunningImage {
  // MoveNow rewrites both paths when the file is renamed, so the lock follows the entry instead of
  // staying with the old name.
  std::string windowsPath;
  std::string hostPath;
};

struct Files {
  std::map<char, Drive> drives;  // by upper-case letter
  char currentDrive = 'C';
  std::set<std::string> locked;
  std::set<std::string> denied;
  std::set<std::string> noWrites;  // DenyWrites
  std::map<int, RunningImage> images;  // by LockImage's number
  int nextImage = 1;
  std::map<std::string, Security> securities;  // by host path: what CreateDirectoryA was given
  std::map<std::string, std::string> shortNames;  // host path of an entry -> its 8.3 name
  std::map<uintptr_t, FileHandle> handles;
  uintptr_t nextHandle = 0x100;
  std::map<int, OpenFile> open;
  int nextOpenId = 1;
  std::map<char, unsigned long long> room;  // bytes left, by upper-case letter; absent: unlimited
  std::map<std::string, std::function<void()>> whenMissing;  // by key (WhenFoundMissing)
  std::map<std::string, std::function<void()>> whenWritten;  // by key (WhenWritten)
  std::map<std::string, std::function<void()>> whenDeleting;  // by key (WhenDeleting)
  std::map<std::string, std::vector<DWORD>> writeSizes;       // by key (WriteSizes)
  std::set<std::string> reparse;                             // marks, as Mark keeps them
  std::map<char, DWORD> serials;                             // by upper-case letter; absent: the default
  std::map<char, Substitute> substitutes;                    // by upper-case letter (SubstituteDrive)
  std::vector<PendingOperation> pending;
  std::set<std::string> readOnly;                            // marks: FILE_ATTRIBUTE_READONLY
  std::set<char> readOnlyDrives;                             // by upper-case letter (SetDriveReadOnly)
  std::map<std::string, int> heldOpen;                       // by key: HoldOpen's open, in `open`
  bool schedulingDenied = false;                             // DenyRestartScheduling
  std::map<uintptr_t, Search> searches;
  uintptr_t nextSearch = 0x8000;
  unsigned nextTemporary = 1;
};

// Built on first use, so other code may call it during start-up in any order. ResetFiles assigns
// to the same object: a reference to it stays good across a reset, but iterators into its maps do
// not.
Files& files() {
  static Files state;
  return state;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A mark (lock, denial, reparse point) holds the name's key and, for an existing
// entry, its host path too: a mark made through one spelling holds for every other
// (8.3 names included), and one made on a missing name holds once it is made.
std::string HostIdentity(const ResolvedPath& path) { return path.exists ? "@" + path.hostPath : std::string(); }
// The two kinds of identity cannot be mistaken for one another: a key made from a valid path
// starts with a drive letter, a host identity with "@". A missing entry is matched by its key
// alone.
bool Marked(const std::set<std::string>& marks, const ResolvedPath& path) {
  return marks.count(path.key) || (path.exists && marks.count(HostIdentity(path)));
}
// A missing entry has no host identity, and the empty string must not be stored in its place, or
// all missing names would share one mark.
void Mark(std::set<std::string>& marks, const ResolvedPath& path, bool on) {
  for (const std::string& identity : {path.key, HostIdentity(path)}) {
    if (identity.empty()) continue;
    if (on)
      marks.insert(identity);
    else
      marks.erase(identity);
  }
}
// Locked by LockFile, or the file of a running program.
bool IsLocked(const ResolvedPath& path) {
  // Images are compared by host path, so a running program is recognised through any spelling of
  // its name. A name that does not exist can still be locked by a mark made in advance.
  if (Marked(files().locked, path)) return true;
  if (!path.exists) return false;
  for (const auto& [number, image] : files().images)
    if (image.hostPath == path.hostPath) return true;
  return false;
}

// The folder a path's entry would be made in denies this user to add to it.
bool AddingDenied(const ResolvedPath& path) {
  // Cuts the leaf off the normalised path and looks for the mark on what remains. For "C:\a.txt"
  // that leaves "C:", which alone would mean the drive's current directory; the separator is put
  // back to make it the root. The parent is resolved afresh so that the mark is also found by host
  // identity.
  size_t leaf = path.windowsPath.find_last_of('\\');
  if (leaf == std::string::npos || leaf == 0) return false;
  std::string parent = path.windowsPath.substr(0, leaf);
  if (parent.size() == 2) parent += "\\";
  return Marked(files().noWrites, detail::ResolvePath(parent.c_str()));
}

// These helpers look at plain ASCII and do not depend on the locale. Bytes from 0x80 up, which may
// be negative as a char, are neither letters nor digits here.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }
char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool HasDrive(const std::string& path) { return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':'; }
// Where the character after the one at `at` starts: names are walked by character,
// as the second byte of a double-byte character may be "\\".
size_t Next(const std::string& text, size_t at) { return at + detail::CharacterLength(text, at); }

// The substitution is tried first, since such a letter has no folder of its own under the root. An
// ordinary drive 'C' becomes "<root>/c", with the letter in lower case whatever case it was
// written in.
std::string DriveHostPath(char drive) {
  auto substitute = files().substitutes.find(UpperLetter(drive));
  if (substitute != files().substitutes.end()) return substitute->second.hostPath;
  return HostRoot() + "/" + std::string(1, LowerLetter(drive));
}

// Where a name's own part starts, and the folder it is relative to.
struct NameStart {
  DWORD error = 0;
  char drive = 0;      // upper case
  char driveText = 0;  // as written, or as the current directory holds it
  std::vector<std::string> base;
  // 2 after a drive letter, otherwise 0. A leading separator is not skipped here; the loops that
  // read the names pass over it.
  size_t rest = 0;
};

// With C: in C:\A\B, "C:x" and "x" both start from {A, B}, while "C:\x" and "\x" start from an
// empty base. A name opening with two separators is a network path and is refused, and so is a
// drive that was never added.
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
    // The count comes first because operator[] would insert the missing drive, and the lookup
    // below would then take it for a real one.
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
  // A "/" byte (in 932 the second byte of a character may be one) cannot stand in a
  // name on the host: such a name is refused, where Windows would make it with the
  // code page's default character in its place.
  if (name.find('/') != std::string::npos) return false;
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

// Applies the current directory, "." and ".." purely as text, before the host is asked anything.
// With C:\A current, "..\b. " drops A, then trims the last name to "b", giving C:\b. Because of
// this, "missing\..\b" is found even when there is no "missing".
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
      // At the root there is nothing left to drop, so a further ".." is ignored rather than being
      // an error.
      if (!parsed.components.empty()) parsed.components.pop_back();
      continue;
    }
    // As Windows normalises a name: the last one loses its trailing periods and
    // spaces, any other a single trailing period (a second byte is never either).
    if (end == path.size()) {
      while (!token.empty() && (token.back() == '.' || token.back() == ' ')) token.pop_back();
      // A last name made only of periods and spaces vanishes: "C:\a\..." means C:\a. A name
      // followed by a separator is not last in this sense, so "a.\" takes the other branch and
      // loses one period.
      if (token.empty()) continue;
    } else if (token.size() > 1 && token.back() == '.' && token[token.size() - 2] != '.') {
      token.pop_back();
    }
    parsed.components.push_back(token);
  }
  parsed.windowsPath = std::string(1, start.driveText) + ":\\";
  // A length error lets the loop go on, so windowsPath is still put together in full for the
  // caller. An invalid name returns at once and replaces a length error noted before it, leaving
  // windowsPath with just the names that came earlier.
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

// The host lists a folder in no particular order, so the names are sorted by byte value to make
// searches and listings repeatable. A folder that is missing or cannot be read gives an empty
// list, not an exception, and "." and ".." are not included.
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
  // lstat looks at the entry itself, so a symbolic link that leads nowhere still counts as
  // present. "." and ".." must be kept out, as the host would find them although they are not
  // names of entries.
  if (!name.empty() && name != "." && name != ".." && lstat((hostDirectory + "/" + name).c_str(), &status) == 0)
    return name;
  std::vector<std::string> names = EntryNames(hostDirectory);
  for (const std::string& entry : names)
    if (detail::EqualNoCase(entry, name)) return entry;
  // A second pass, so that an entry's real name wins over another entry's 8.3 name. An 8.3 name
  // that has not been generated yet is unknown here and finds nothing.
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
  // The key is the path as spelled, in upper case: a long name and its 8.3 form give different
  // keys for one entry. Code that needs to know whether two paths are the same entry compares host
  // paths.
  resolved.key = Upper(parsed.windowsPath);
  if (parsed.error) {
    resolved.error = parsed.error;
    return resolved;
  }
  std::string host = DriveHostPath(parsed.drive);
  // The starting point is the drive's root, which is taken to exist; for a path with no names,
  // such as "C:\", this is already the answer.
  resolved.isDirectory = true;
  resolved.exists = true;
  for (size_t c = 0; c < parsed.components.size(); ++c) {
    const std::string& name = parsed.components[c];
    bool leaf = c + 1 == parsed.components.size();
    std::optional<std::string> entry = FindEntry(host, name);
    // Only the folders on the way are made; the leaf is left to the caller, who knows whether it
    // should be a file or a folder. A failure to create needs no handling here, as the test for a
    // folder below then gives ERROR_PATH_NOT_FOUND.
    if (!entry && createFolders && !leaf) {
      std::error_code ignored;
      fs::create_directory(host + "/" + name, ignored);
      entry = name;
    }
    // A missing leaf is not an error: exists is false and hostPath says where the entry would be
    // made, which is what CreateOrTruncate and CreateDirectoryA work from. A missing folder before
    // the leaf is one, as nothing could be made there.
    if (!entry) {
      resolved.hostPath = host + "/" + name;
      resolved.exists = false;
      resolved.isDirectory = false;
      if (!leaf) resolved.error = ERROR_PATH_NOT_FOUND;
      return resolved;
    }
    host += "/" + *entry;
    bool isDirectory = fs::is_directory(host);
    // A file standing where a folder is needed, as in "C:\a.txt\b", gives the same error as a
    // missing folder, and hostPath stays empty.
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
    if (open.key != key || !open.shares) continue;
    if (read && !(open.share & FILE_SHARE_READ)) return true;
    if (write && !(open.share & FILE_SHARE_WRITE)) return true;
    if (open.read && !(share & FILE_SHARE_READ)) return true;
    if (open.write && !(share & FILE_SHARE_WRITE)) return true;
    if (open.deletes && !(share & FILE_SHARE_DELETE)) return true;
  }
  return false;
}

// Asks for any open that takes part in sharing, whatever it grants. DeleteFileA and CheckTarget
// use it, so a file held with full sharing still cannot be deleted or replaced.
bool IsOpen(const std::string& key) {
  for (const auto& [id, open] : files().open)
    if (open.key == key && open.shares) return true;
  return false;
}

// What an open must ask for to take part in sharing: data, execute or delete access.
constexpr DWORD kSharedAccess = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | DELETE |
                                FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_EXECUTE;

// The path is empty when a null name was passed, so it must be tested before its first letter is
// read.
bool OnReadOnlyDrive(const ResolvedPath& path) {
  return !path.windowsPath.empty() && files().readOnlyDrives.count(UpperLetter(path.windowsPath[0]));
}

// ---- 8.3 names ---------------------------------------------------------------------------

bool IsShortNameCharacter(char c) {
  return IsAsciiAlnum(c) || static_cast<unsigned char>(c) >= 0x80 ||
         std::string(kShortNamePunctuation).find(c) != std::string::npos;
}

// Shares the walk by character with the other name helpers: testing single bytes could take a
// second byte for a character of its own.
bool HasDoubleByteCharacter(const std::string& name) {
  for (size_t i = 0; i < name.size(); i = Next(name, i))
    if (detail::CharacterLength(name, i) == 2) return true;
  return false;
}

// A name with a double-byte character always gets a generated short name, which keeps
// the simulation's 8.3 names plain ASCII where it makes them.
bool IsValidShortName(const std::string& name) {
  // Tells whether a name can serve as its own 8.3 name, in either case. "readme.txt" passes;
  // "archive10.zip" has nine characters before the period, "a.b.c" has two periods, ".ini" has no
  // base and "name." has an empty extension, so all four fail.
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
  // The limit counts characters kept, not characters read, so those left out cost nothing: "a b c
  // d" with a limit of 3 gives "ABC".
  std::string kept;
  for (size_t i = 0; i < text.size(); i = Next(text, i)) {
    char c = text[i];
    if (detail::CharacterLength(text, i) == 1 && IsAsciiAlnum(c) && kept.size() < limit) kept += UpperLetter(c);
  }
  return kept;
}

// The entry's 8.3 name, made the first time it is asked for and kept from then on.
std::string GeneratedShortName(const std::string& hostDirectory, const std::string& entry) {
  // "Long File Name.html" gives the base LONGFI and the extension HTM, so LONGFI~1.HTM. The base
  // shrinks as the number grows, to keep eight characters: the tenth is LONGF~10.HTM. ".profile"
  // has nothing before its period and becomes ~1.PRO.
  Files& state = files();
  std::string entryHost = hostDirectory + "/" + entry;
  auto known = state.shortNames.find(entryHost);
  if (known != state.shortNames.end()) return known->second;
  // Two sources of names must be avoided: siblings whose real name is already an 8.3 name, and 8.3
  // names generated earlier for the others. Without the first, a real file called LONGFI~1.HTM
  // could share its name with a generated one.
  std::set<std::string> taken;
  for (const std::string& sibling : EntryNames(hostDirectory)) {
    if (sibling == entry) continue;
    if (IsValidShortName(sibling)) taken.insert(Upper(sibling));
    auto assigned = state.shortNames.find(hostDirectory + "/" + sibling);
    if (assigned != state.shortNames.end()) taken.insert(assigned->second);
  }
  size_t dot = entry.rfind('.');
  // The last period splits the name and earlier ones are dropped with the other punctuation:
  // "a.b.c" gives AB~1.C.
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
  // The path is resolved as a whole first, which settles the errors. The second walk below is
  // needed for the spelling, because the resolved path has lost its "..", its repeated separators
  // and its relative start.
  ResolvedPath whole = detail::ResolvePath(path.c_str());
  if (whole.error) return whole.error;
  if (Marked(files().denied, whole)) return ERROR_ACCESS_DENIED;
  if (!whole.exists) return ERROR_FILE_NOT_FOUND;
  NameStart start = StartOf(path);
  // A stack of the host folders passed so far, the drive's root at the bottom. It begins with the
  // current directory's folders when the path is relative; ".." pops one but leaves the root, just
  // as Parse does.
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
    // A name that is already valid stays as typed, in its own case, and that includes an 8.3 name
    // typed in place of the long one. "C:\Program Files\a.txt" becomes "C:\PROGRA~1\a.txt".
    shortForm += IsValidShortName(token) ? token : GeneratedShortName(folders.back(), *entry);
    folders.push_back(folders.back() + "/" + *entry);
  }
  return 0;
}

// ---- Disk room ------------------------------------------------------------------------------

// The drive whose volume holds the path: a substituted drive's is its folder's.
char DriveOf(const std::string& windowsPath) {
  // One lookup is enough even for a substitute made inside another substitute, because
  // SubstituteDrive stores a letter that has already been through this function. An empty path
  // gives 0, which is no drive.
  char letter = windowsPath.empty() ? 0 : UpperLetter(windowsPath[0]);
  auto substitute = files().substitutes.find(letter);
  return substitute != files().substitutes.end() ? substitute->second.volume : letter;
}

// A size that cannot be read, as for a missing file, counts as 0, so callers can add and subtract
// it without a check of their own.
unsigned long long HostFileSize(const std::string& hostPath) {
  std::error_code error;
  auto size = fs::file_size(hostPath, error);
  return error ? 0 : size;
}

// The caller must measure the bytes before it removes or truncates the file. A drive without a
// record has unlimited room and nothing to update.
void GiveRoomBack(const std::string& windowsPath, unsigned long long bytes) {
  auto room = files().room.find(DriveOf(windowsPath));
  if (room != files().room.end()) room->second += bytes;
}

// ---- Test-side helpers ------------------------------------------------------------------

ResolvedPath ResolveForTest(const std::string& path, const char* what, bool createFolders = false) {
  // Mistakes in a path are reported through AddProblem instead of the last error, since no Windows
  // call is being made. The result comes back even then, so callers have to look at its error
  // themselves.
  detail::EnsureStarted();
  ResolvedPath resolved = Walk(Parse(path), createFolders);
  if (resolved.error)
    AddProblem(std::string(what) + ": unusable path \"" + path + "\" (error " + std::to_string(resolved.error) + ")");
  return resolved;
}

}  // namespace

namespace detail {

// Unlike HostIdentity this does not ask whether the entry exists. CreateFileA needs that: for a
// file it has just created, the ResolvedPath was taken beforehand and still says that it is
// missing.
std::string OpenIdentity(const ResolvedPath& path) { return "@" + path.hostPath; }

// The number returned is what UnlockImage takes; 0 means that the path is missing or a folder, and
// nothing was locked. Two runs of one program get two numbers, so the file stays locked until both
// are gone.
int LockImage(const std::string& path) {
  ResolvedPath resolved = ResolvePath(path.c_str());
  if (!resolved.exists || resolved.isDirectory) return 0;
  int number = files().nextImage++;
  files().images[number] = {resolved.windowsPath, resolved.hostPath};
  return number;
}

void UnlockImage(int number) { files().images.erase(number); }

void ResetFiles() {
  files() = Files();
  AddDrive('C');
  MakeDirectory(SystemDirectory());
  AddProcedure("KERNEL32.DLL", "MoveFileExA", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&MoveFileExForProcedure)), true);
  AddProcedure("KERNEL32.DLL", "CreateHardLinkA",
               reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&CreateHardLinkForProcedure)), true);
}

// Finds a path without creating anything. A null name is reported and comes back as an error with
// an empty windowsPath, so the calls below may pass their argument on unchecked and look at the
// error afterwards.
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

// The order decides which error wins. A denied name answers ERROR_ACCESS_DENIED even when it is
// missing, so it does not reveal that. Read-only marks and locks stop writing alone: a running
// program's file can still be opened for reading.
DWORD CheckOpenExisting(const ResolvedPath& path, bool read, bool write, DWORD share) {
  if (path.error) return path.error;
  if (Marked(files().denied, path)) return ERROR_ACCESS_DENIED;
  if (!path.exists) return ERROR_FILE_NOT_FOUND;
  if (path.isDirectory) return ERROR_ACCESS_DENIED;
  if (write && (Marked(files().readOnly, path) || OnReadOnlyDrive(path))) return ERROR_ACCESS_DENIED;
  if (write && IsLocked(path)) return ERROR_SHARING_VIOLATION;
  if (SharingConflict(OpenIdentity(path), read, write, share)) return ERROR_SHARING_VIOLATION;
  return 0;
}

// Makes an empty file or empties an old one, then closes it. Truncating counts as writing, so an
// existing file has to pass CheckOpenExisting with write access whatever the caller asked for. A
// folder that denies additions matters for a new file but not for one already in it.
DWORD CreateOrTruncate(const ResolvedPath& path, bool createNew, bool read, DWORD share) {
  if (path.error) return path.error;
  if (Marked(files().denied, path)) return ERROR_ACCESS_DENIED;
  // A request for a new file still learns first that the name is taken, even on a drive where
  // nothing could be written.
  if (OnReadOnlyDrive(path)) return path.exists && createNew ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED;
  if (path.exists) {
    if (createNew) return ERROR_FILE_EXISTS;
    if (DWORD error = CheckOpenExisting(path, read, true, share)) return error;
  } else if (AddingDenied(path)) {
    return ERROR_ACCESS_DENIED;
  }
  // Read before the stream below opens, as opening it cuts the file to 0 bytes and the room to
  // give back could no longer be known.
  unsigned long long freed = path.exists ? HostFileSize(path.hostPath) : 0;
  std::ofstream created(path.hostPath, std::ios::binary | std::ios::trunc);
  if (!created) return ERROR_ACCESS_DENIED;
  GiveRoomBack(path.windowsPath, freed);
  return 0;
}

// The record takes part in sharing unless the caller changes that afterwards, as CreateFileA does
// for opens that ask for attributes alone. The id is the handle to give to UnregisterOpenFile; an
// open left registered keeps the file in use.
int RegisterOpenFile(const std::string& key, bool read, bool write, DWORD share) {
  int id = files().nextOpenId++;
  files().open[id] = {key, read, write, share};
  return id;
}

void UnregisterOpenFile(int id) { files().open.erase(id); }

// An empty file gives an empty string, not nullopt: copying no bytes sets a failure flag on the
// string stream, but its text can still be taken. Only a file that cannot be opened gives nullopt.
std::optional<std::string> ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// With a file of 100 bytes and 50 bytes of room the limit is 150: a write of 40 at offset 120 has
// 30 that fit, and one at 150 or beyond has none. This only calculates; WriteHostFile takes the
// room.
size_t BytesThatFit(const std::string& windowsPath, const std::string& hostPath, size_t offset, size_t size) {
  auto room = files().room.find(DriveOf(windowsPath));
  if (room == files().room.end()) return size;
  // The file may grow to its size and the room; writing inside it takes no room.
  unsigned long long limit = HostFileSize(hostPath) + room->second;
  if (offset >= limit) return 0;
  return static_cast<size_t>(std::min<unsigned long long>(size, limit - offset));
}

// Opening for both reading and writing keeps the old contents and fails when the file is missing,
// so it must have been created before. The caller checks the room first with BytesThatFit; here
// the write simply happens and the growth is charged.
bool WriteHostFile(const std::string& windowsPath, const std::string& hostPath, size_t offset, const void* data,
                   size_t size) {
  unsigned long long before = HostFileSize(hostPath);
  std::fstream out(hostPath, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return false;
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) return false;
  // Closed before the size is taken, as bytes still in the stream's buffer would be left out.
  // Writing 40 bytes at offset 80 of a 100-byte file makes it 120 and costs 20. Both subtractions
  // are bounded, since the values are unsigned and would wrap below zero.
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
  // Adding a drive that is already there is allowed and puts its current directory back to the
  // root; its files on the host stay.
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

// With X: standing for C:\Work, "X:\a" and "C:\Work\a" lead to the same host path, so an open, or
// a mark on an existing file, made through one is seen through the other. The letter must not
// belong to a drive yet, and the folder must exist now.
void SubstituteDrive(char letter, const std::string& folder) {
  detail::EnsureStarted();
  if (!IsAsciiLetter(letter) || files().drives.count(UpperLetter(letter))) {
    AddProblem(std::string("SubstituteDrive: not a free drive letter: ") + letter);
    return;
  }
  ResolvedPath resolved = ResolveForTest(folder, "SubstituteDrive");
  if (resolved.error) return;
  if (!resolved.exists || !resolved.isDirectory) {
    AddProblem("SubstituteDrive: no such folder \"" + folder + "\"");
    return;
  }
  char drive = UpperLetter(letter);
  files().substitutes[drive] = {resolved.hostPath, DriveOf(resolved.windowsPath)};
  files().drives[drive] = {drive, {}};
}

void SetCurrentDirectory(const std::string& path) {
  ResolvedPath resolved = ResolveForTest(path, "SetCurrentDirectory");
  if (resolved.error) return;
  if (!resolved.exists || !resolved.isDirectory) {
    AddProblem("SetCurrentDirectory: no such folder \"" + path + "\"");
    return;
  }
  // Parsed a second time because the resolved path holds the names only as joined text, while the
  // drive keeps them as a list. They stay as typed, so the current directory shows the caller's
  // spelling.
  ParsedName parsed = Parse(path);
  files().currentDrive = parsed.drive;
  files().drives[parsed.drive] = {resolved.windowsPath[0], parsed.components};
}

// Missing parent folders are made by the lookup itself, then the leaf here. A path that already
// exists is left alone without a report.
void MakeDirectory(const std::string& path) {
  ResolvedPath resolved = ResolveForTest(path, "MakeDirectory", true);
  if (resolved.error || resolved.exists) return;
  std::error_code ignored;
  fs::create_directory(resolved.hostPath, ignored);
}

// Writes straight to the host: marks, sharing and disk room are not consulted, so a file can be
// put in place under a lock or on a full drive. Missing folders are made on the way.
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

// nullopt covers a bad path, a missing file and a folder alike, while an empty file gives an empty
// string. Locks and denials do not stop this reading.
std::optional<std::string> FileBytes(const std::string& path) {
  ResolvedPath resolved = detail::ResolvePath(path.c_str());
  if (resolved.error || !resolved.exists || resolved.isDirectory) return std::nullopt;
  return detail::ReadHostFile(resolved.hostPath);
}

// Asks about the entry itself: a denied or locked one still exists here, though GetFileAttributesA
// would report an error for a denied one.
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

// The names go to the host as given, with neither Parse nor FindEntry in between, which spares a
// folder scan for each one. The caller must therefore pass plain valid names that do not differ
// from an existing entry only in case, as FindEntry relies on that.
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

namespace {
std::string FullPathName(const std::string& name);
}  // namespace

// By the full path in upper case: the file need not exist yet.
std::string WrittenKey(const std::string& path) {
  std::string key = FullPathName(path);
  for (char& c : key) c = UpperLetter(c);
  return key;
}

void WhenWritten(const std::string& path, std::function<void()> action) {
  files().whenWritten[WrittenKey(path)] = std::move(action);
}

void WhenDeleting(const std::string& path, std::function<void()> action) {
  files().whenDeleting[WrittenKey(path)] = std::move(action);
}

void MakeHardLink(const std::string& existing, const std::string& link) {
  ResolvedPath from = ResolveForTest(existing, "MakeHardLink");
  ResolvedPath to = ResolveForTest(link, "MakeHardLink");
  std::error_code error;
  if (!from.error && !to.error && from.exists && !to.exists) fs::create_hard_link(from.hostPath, to.hostPath, error);
  if (from.error || to.error || !from.exists || to.exists || error)
    detail::AddProblem("MakeHardLink: cannot link " + link + " to " + existing);
}

// These are the sizes asked for, in call order, and include writes that WriteFile went on to
// refuse.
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
  Mark(files().locked, resolved, locked);
}

// The mark sits on the folder and is read by AddingDenied when an entry is to be made or moved in.
// Opening a file that is already there does not look at it.
void DenyWrites(const std::string& folder, bool denied) {
  ResolvedPath resolved = ResolveForTest(folder, "DenyWrites");
  Mark(files().noWrites, resolved, denied);
}

// Empty when the folder was created without a descriptor, so the caller can tell that case from a
// descriptor that was given.
std::optional<Security> SecurityOf(const std::string& folder) {
  detail::EnsureStarted();
  ResolvedPath resolved = detail::ResolvePath(folder.c_str());
  auto found = files().securities.find(resolved.hostPath);
  if (!resolved.exists || found == files().securities.end()) return std::nullopt;
  return found->second;
}

// Applies to this one entry: a denied folder cannot be listed or made current, but the paths of
// files inside it are judged by their own marks.
void DenyAccess(const std::string& path, bool denied) {
  ResolvedPath resolved = ResolveForTest(path, "DenyAccess");
  if (resolved.error) return;
  Mark(files().denied, resolved, denied);
}

// An entry has at most one open held this way. An earlier one is released first, so a second call
// changes the share mode instead of adding an open, and `held` false just releases.
void HoldOpen(const std::string& path, DWORD share, bool held) {
  ResolvedPath resolved = ResolveForTest(path, "HoldOpen");
  if (resolved.error) return;
  if (!resolved.exists) {
    AddProblem("HoldOpen: no such file or folder \"" + path + "\"");
    return;
  }
  std::string key = detail::OpenIdentity(resolved);
  auto known = files().heldOpen.find(key);
  if (known != files().heldOpen.end()) {
    detail::UnregisterOpenFile(known->second);
    files().heldOpen.erase(known);
  }
  // A folder is registered without read access, since no data is read through it, yet it takes
  // part in sharing: without FILE_SHARE_DELETE in `share` it cannot be moved or removed.
  if (held) files().heldOpen[key] = detail::RegisterOpenFile(key, !resolved.isDirectory, false, share);
}

void SetDriveReadOnly(char drive, bool readOnly) {
  detail::EnsureStarted();
  if (!IsAsciiLetter(drive) || !files().drives.count(UpperLetter(drive))) {
    AddProblem(std::string("SetDriveReadOnly: no drive ") + drive);
    return;
  }
  if (readOnly)
    files().readOnlyDrives.insert(UpperLetter(drive));
  else
    files().readOnlyDrives.erase(UpperLetter(drive));
}

void DenyRestartScheduling(bool denied) {
  detail::EnsureStarted();
  files().schedulingDenied = denied;
}

// No value takes the limit away, while a value of 0 makes the drive full; a drive with no record
// and one with no room must not be confused.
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

// The mark changes what Attributes reports and nothing about how paths are followed: names below
// the entry resolve as before.
void MakeReparsePoint(const std::string& path, bool reparse) {
  ResolvedPath resolved = ResolveForTest(path, "MakeReparsePoint");
  if (resolved.error) return;
  if (!resolved.exists) {
    AddProblem("MakeReparsePoint: no such file or folder \"" + path + "\"");
    return;
  }
  Mark(files().reparse, resolved, reparse);
}

void SetVolumeSerial(char drive, DWORD serial) {
  detail::EnsureStarted();
  if (!IsAsciiLetter(drive) || !files().drives.count(UpperLetter(drive))) {
    AddProblem(std::string("SetVolumeSerial: no drive ") + drive);
    return;
  }
  files().serials[UpperLetter(drive)] = serial;
}

// The reference shows the live list: it grows with later calls and is emptied by Restart, so copy
// it to keep it.
const std::vector<PendingOperation>& PendingOperations() { return files().pending; }

// Counts what the program itself has opened and not closed. Opens made by HoldOpen have no handle
// and are not counted.
int OpenFileHandles() { return static_cast<int>(files().handles.size() + files().searches.size()); }

namespace {

// FILE_ATTRIBUTE_NORMAL is valid only on its own, so each mark takes it away: a read-only file
// reports FILE_ATTRIBUTE_READONLY alone. A folder keeps its directory bit beside the others.
DWORD Attributes(const ResolvedPath& path) {
  DWORD attributes = path.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if (Marked(files().reparse, path)) attributes = (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_REPARSE_POINT;
  if (Marked(files().readOnly, path)) attributes = (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
  return attributes;
}

// An entry gone (deleted, removed, moved away): its marks and 8.3 name go with it.
void Forget(const ResolvedPath& path) {
  // The path must have been resolved while the entry was still there. One that was found missing
  // has no host identity, and its marks would not be reached.
  for (std::set<std::string>* marks : {&files().locked, &files().reparse, &files().readOnly})
    marks->erase(HostIdentity(path));
  files().shortNames.erase(path.hostPath);
  files().securities.erase(path.hostPath);
}

// What DeleteFileA and RemoveDirectoryA share once their checks are made: the entry
// goes from the host unless `error` already says why it stays; FALSE with that error.
bool RemoveEntry(const ResolvedPath& path, DWORD error) {
  // Callers pass in the first error they met, so a refused call touches nothing on the host. The
  // marks go only after the host has removed the entry; if it will not, they stay with it.
  std::error_code hostError;
  if (!error && !std::filesystem::remove(path.hostPath, hostError)) error = ERROR_ACCESS_DENIED;
  if (error) {
    detail::SetError(error);
    return false;
  }
  Forget(path);
  return true;
}

// ---- Full path names ---------------------------------------------------------------------

// The current directory of a drive as GetFullPathNameA starts from it: the process's
// own for its drive, the one last set for another, the root for a drive never visited.
std::string CurrentDirectoryOf(char letter) {
  auto drive = files().drives.find(UpperLetter(letter));
  std::string text = std::string(1, drive == files().drives.end() ? letter : drive->second.letter) + ":\\";
  if (drive == files().drives.end()) return text;
  for (size_t c = 0; c < drive->second.current.size(); ++c) text += (c ? "\\" : "") + drive->second.current[c];
  return text;
}

// Has to walk from the start: looking at the last byte alone could take the second byte of a
// double-byte character for a separator. In Shift-JIS, for instance, 0x95 0x5C is one character.
bool EndsWithSeparator(const std::string& text) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < text.size(); i = Next(text, i)) last = i;
  return last != std::string::npos && IsSeparator(text[last]) && detail::CharacterLength(text, last) == 1;
}

// The names of a path's own part, by character; "." dropped and ".." applied.
void ApplyNames(const std::string& path, size_t from, std::vector<std::string>& names, size_t keep) {
  size_t i = from;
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
      // `keep` protects the first names from "..": with the server and share kept,
      // "\\srv\share\..\x" stays on the share and gives "\\srv\share\x".
      if (names.size() > keep) names.pop_back();
      continue;
    }
    names.push_back(token);
  }
}

// As Windows NT forms a full path: the drive's current directory for "c:" and
// "c:name", the current drive for "\name", separators of either kind made one "\",
// "." and ".." applied (never above the root or a share), the last name without its
// trailing periods and spaces, a trailing separator kept, case kept as written.
// Nothing needs to exist.
std::string FullPathName(const std::string& name) {
  // Works on text alone and, unlike Parse, accepts network paths, unknown drives and names with
  // invalid characters. With C:\Work current, "sub\..\a.txt. " starts from {Work}, adds and drops
  // "sub", trims the last name and gives C:\Work\a.txt.
  std::string root;
  std::vector<std::string> names;
  size_t keep = 0;
  size_t rest = 0;
  if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    root = "\\\\";
    rest = 2;
    keep = 2;  // the server and the share
  } else {
    std::string base;
    if (HasDrive(name)) {
      rest = 2;
      base = rest < name.size() && IsSeparator(name[rest]) ? name.substr(0, 2) + "\\" : CurrentDirectoryOf(name[0]);
    } else {
      base = CurrentDirectoryOf(files().currentDrive);
      if (!name.empty() && IsSeparator(name[0])) base = base.substr(0, 3);
    }
    root = base.substr(0, 3);
    // The current directory's names go in with nothing protected, so a ".." in the caller's name
    // may remove them down to the root.
    ApplyNames(base, 3, names, 0);
  }
  ApplyNames(name, rest, names, keep);
  // Must be known before the trimming below: a name followed by a separator keeps its periods and
  // spaces, and only a bare last name loses them.
  bool trailing = EndsWithSeparator(name) && names.size() > keep;
  if (!trailing && names.size() > keep) {
    std::string& last = names.back();
    while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.pop_back();
    if (last.empty()) names.pop_back();
  }
  std::string full = root;
  for (size_t c = 0; c < names.size(); ++c) full += (c ? "\\" : "") + names[c];
  if (trailing && !EndsWithSeparator(full)) full += "\\";
  return full;
}

// ---- Searching ------------------------------------------------------------------------------

// "*" and "?" over characters, letters compared without regard to case; "*.*" is "*".
bool WildcardMatch(const std::string& pattern, size_t p, const std::string& name, size_t n) {
  // A "*" tries the rest of the pattern at every character from here to the end of the name. For
  // "a*c" and "abc" it first tries "c" against "bc", then against "c", which matches. The end
  // itself is tried too, so a "*" may stand for nothing.
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      for (size_t at = n;; at = Next(name, at)) {
        if (WildcardMatch(pattern, p + 1, name, at)) return true;
        if (at >= name.size()) return false;
      }
    }
    if (n >= name.size()) return false;
    size_t pl = detail::CharacterLength(pattern, p), nl = detail::CharacterLength(name, n);
    if (pattern[p] != '?' && !detail::EqualNoCase(pattern.substr(p, pl), name.substr(n, nl))) return false;
    // "?" is one byte in the pattern but stands for a whole character of the name, which may be
    // two bytes, so the two positions advance by different amounts.
    p += pattern[p] == '?' ? 1 : pl;
    n += nl;
  }
  return n == name.size();
}

WIN32_FIND_DATAA FindData(const std::string& folderHost, const std::string& entry, const ResolvedPath& path) {
  WIN32_FIND_DATAA data{};
  data.dwFileAttributes = Attributes(path);
  unsigned long long size = path.isDirectory ? 0 : HostFileSize(path.hostPath);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  detail::CopyBounded(data.cFileName, entry, sizeof data.cFileName);
  // The second name is filled in only where the real one is not already an 8.3 name. Asking for it
  // here also records it, so a program can open the file by the alternate name it was just shown.
  if (entry != "." && entry != ".." && !IsValidShortName(entry))
    detail::CopyBounded(data.cAlternateFileName, GeneratedShortName(folderHost, entry), sizeof data.cAlternateFileName);
  return data;
}

// Where the last name of a pattern starts, by character.
size_t LeafStart(const std::string& pattern) {
  // Starts after the drive, so "C:*.txt" splits into "C:" and "*.txt" and searches that drive's
  // current directory. Without a drive or separator the whole text is the last name.
  size_t leaf = HasDrive(pattern) ? 2 : 0;
  for (size_t i = 0; i < pattern.size(); i = Next(pattern, i))
    if (IsSeparator(pattern[i]) && detail::CharacterLength(pattern, i) == 1) leaf = i + 1;
  return leaf;
}

// Splits the pattern into a folder, resolved like any path, and a last name matched against the
// folder's entries: "C:\Data\*.txt" looks in C:\Data for "*.txt". Wildcards in the folder part are
// not expanded, and a pattern that ends in a separator finds nothing.
DWORD Find(const std::string& pattern, Search& search) {
  size_t leafAt = LeafStart(pattern);
  std::string folder = pattern.substr(0, leafAt), leaf = pattern.substr(leafAt);
  if (folder.empty()) folder = ".";
  ResolvedPath where = detail::ResolvePath(folder.c_str());
  if (where.error) return where.error;
  if (Marked(files().denied, where)) return ERROR_ACCESS_DENIED;
  if (!where.exists || !where.isDirectory) return ERROR_PATH_NOT_FOUND;
  if (leaf.empty()) return ERROR_FILE_NOT_FOUND;
  std::string separator = EndsWithSeparator(where.windowsPath) ? "" : "\\";
  std::vector<std::string> names;
  // Three characters are a root such as "C:\", which has no "." and ".." entries. They are put in
  // front, so a "*" search elsewhere returns them first.
  if (where.windowsPath.size() > 3) names = {".", ".."};
  for (const std::string& entry : EntryNames(where.hostPath)) names.push_back(entry);
  std::string wild = leaf == "*.*" ? "*" : leaf;
  bool literal = wild.find_first_of("*?") == std::string::npos;
  for (const std::string& entry : names) {
    // A name without wildcards goes through FindEntry, so it is found by its 8.3 name too, and the
    // result shows the long one. With wildcards only the real names are compared.
    bool match = literal ? FindEntry(where.hostPath, wild) == entry : WildcardMatch(wild, 0, entry, 0);
    if (!match) continue;
    ResolvedPath path = detail::ResolvePath((where.windowsPath + separator + entry).c_str());
    search.entries.push_back(FindData(where.hostPath, entry, path));
  }
  return search.entries.empty() ? ERROR_FILE_NOT_FOUND : 0;
}

// ---- Moving and copying --------------------------------------------------------------------

bool OpenWithoutSharing(const ResolvedPath& path, DWORD needed) {
  // A one-way question, unlike SharingConflict: does some open fail to grant what is about to be
  // done? Opens for attributes alone are passed over.
  for (const auto& [id, open] : files().open)
    if (open.key == detail::OpenIdentity(path) && open.shares && !(open.share & needed)) return true;
  return false;
}

// Copies a file's bytes to a name that may exist (already checked), within the room.
DWORD CopyBytes(const ResolvedPath& from, const ResolvedPath& to) {
  // The whole source is in memory before the target is touched, so a source that cannot be read
  // leaves an existing target as it was.
  std::optional<std::string> bytes = detail::ReadHostFile(from.hostPath);
  if (!bytes) return ERROR_ACCESS_DENIED;
  if (DWORD error = detail::CreateOrTruncate(to, false, false, FILE_SHARE_READ | FILE_SHARE_WRITE)) return error;
  // Checked after truncation, which has already given the old file's bytes back. Replacing 100
  // bytes by 120 with 30 bytes of room works: the limit is then 130. If it does not fit, the
  // target is removed and does not return to its old contents.
  if (detail::BytesThatFit(to.windowsPath, to.hostPath, 0, bytes->size()) < bytes->size()) {
    std::error_code ignored;
    fs::remove(to.hostPath, ignored);
    return ERROR_DISK_FULL;
  }
  if (!bytes->empty() && !detail::WriteHostFile(to.windowsPath, to.hostPath, 0, bytes->data(), bytes->size()))
    return ERROR_ACCESS_DENIED;
  return 0;
}

// What the target of a move or copy must pass: an existing one is replaced only
// when asked, and never when it is a folder or in use.
DWORD CheckTarget(const ResolvedPath& to, bool replace, DWORD existsError) {
  // The caller names the error for a taken name because the calls differ: a move says
  // ERROR_ALREADY_EXISTS, a copy ERROR_FILE_EXISTS. A missing target passes, but a missing folder
  // on the way to it does not.
  if (to.error) return to.error;
  if (Marked(files().denied, to)) return ERROR_ACCESS_DENIED;
  if (!to.exists) return 0;
  if (!replace) return existsError;
  if (to.isDirectory || IsLocked(to)) return ERROR_ACCESS_DENIED;
  if (IsOpen(detail::OpenIdentity(to))) return ERROR_SHARING_VIOLATION;
  return 0;
}

std::string LeafOf(const std::string& windowsPath) { return windowsPath.substr(LeafStart(windowsPath)); }

DWORD MoveNow(const ResolvedPath& from, const ResolvedPath& to, DWORD flags) {
  // Renaming "readme.txt" to "README.TXT" resolves both names to one host entry. It must skip the
  // target checks, which would call the name taken, and the removal of the target below, which
  // would delete the file being moved.
  bool sameEntry = to.exists && to.hostPath == from.hostPath;
  if (!sameEntry)
    if (DWORD error = CheckTarget(to, (flags & MOVEFILE_REPLACE_EXISTING) != 0, ERROR_ALREADY_EXISTS)) return error;
  // A running program's image may be renamed on NT, not on Windows 95.
  if (detail::Windows95() && IsLocked(from)) return ERROR_SHARING_VIOLATION;
  if (OpenWithoutSharing(from, FILE_SHARE_DELETE)) return ERROR_SHARING_VIOLATION;
  if (OnReadOnlyDrive(from) || OnReadOnlyDrive(to)) return ERROR_ACCESS_DENIED;
  // Volumes are compared, not letters: from X:, substituted for a folder on C:, to C: is a plain
  // rename. Between real volumes the file is copied and the original removed, which needs
  // MOVEFILE_COPY_ALLOWED and is not done for folders.
  if (DriveOf(from.windowsPath) != DriveOf(to.windowsPath)) {
    if (from.isDirectory || !(flags & MOVEFILE_COPY_ALLOWED)) return ERROR_NOT_SAME_DEVICE;
    // Tested before copying, as the original could not be removed afterwards and the file would
    // end up in both places.
    if (IsLocked(from)) return ERROR_ACCESS_DENIED;
    if (DWORD error = CopyBytes(from, to)) return error;
    unsigned long long freed = HostFileSize(from.hostPath);
    std::error_code ignored;
    fs::remove(from.hostPath, ignored);
    GiveRoomBack(from.windowsPath, freed);
    Forget(from);
    return 0;
  }
  if (AddingDenied(to) && !sameEntry) return ERROR_ACCESS_DENIED;
  // The marks are read now because Forget erases those kept under the old host path, and once the
  // entry is renamed they could not be found through it.
  bool locked = Marked(files().locked, from), reparse = Marked(files().reparse, from);
  bool readOnly = Marked(files().readOnly, from);
  if (to.exists && !sameEntry) {
    // The replaced file's size and marks are dealt with while it is still there. Its marks must
    // not pass to the file that takes over its host path.
    GiveRoomBack(to.windowsPath, HostFileSize(to.hostPath));
    Forget(to);
    std::error_code ignored;
    fs::remove(to.hostPath, ignored);
  }
  // A new case of the same name is a rename too: to the name as written.
  std::string target = sameEntry ? to.hostPath.substr(0, to.hostPath.rfind('/') + 1) + LeafOf(to.windowsPath)
                                 : to.hostPath;
  std::error_code error;
  fs::rename(from.hostPath, target, error);
  if (error) return ERROR_ACCESS_DENIED;
  Forget(from);
  // Resolved again because `to` was taken before the rename: it may still say that the entry is
  // missing, or hold the old case of its host name. Marks set through it could miss the entry.
  ResolvedPath moved = detail::ResolvePath(to.windowsPath.c_str());
  if (locked) Mark(files().locked, moved, true);
  if (reparse) Mark(files().reparse, moved, true);
  for (auto& [number, image] : files().images)
    if (image.hostPath == from.hostPath) image = {moved.windowsPath, moved.hostPath};
  if (readOnly) Mark(files().readOnly, moved, true);
  return 0;
}

// Shared by MoveFileA and MoveFileExA; returns the error and leaves setting the last error to
// them. A delayed move does not ask whether the source exists, an immediate one does.
DWORD Move(LPCSTR existing, LPCSTR target, DWORD flags) {
  ResolvedPath from = detail::ResolvePath(existing);
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    // Only written down for the restart (on NT a value under HKEY_LOCAL_MACHINE):
    // nothing is checked of the names beyond their form.
    if (from.error) return from.error;
    if (detail::LimitedUser() || files().schedulingDenied) return ERROR_ACCESS_DENIED;
    // A null target means deletion at the restart, stored as an empty string, which RunAtRestart
    // recognises. Operations are appended without comparing them, so several for one file all run,
    // in the order they were made.
    std::string to = target ? detail::ResolvePath(target).windowsPath : "";
    files().pending.push_back({from.windowsPath, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0});
    return 0;
  }
  if (!target) return ERROR_INVALID_PARAMETER;
  if (from.error) return from.error;
  if (Marked(files().denied, from)) return ERROR_ACCESS_DENIED;
  if (!from.exists) return ERROR_FILE_NOT_FOUND;
  return MoveNow(from, detail::ResolvePath(target), flags);
}

// ---- The restart --------------------------------------------------------------------------

void RunAtRestart(const std::string& from, const std::string& to, bool replace) {
  // A source that has gone in the meantime is passed over and the operations after it still run.
  // The result of a move is not reported either, and without MOVEFILE_COPY_ALLOWED one to another
  // volume leaves the file where it is.
  ResolvedPath source = detail::ResolvePath(from.c_str());
  if (!source.exists) return;
  std::error_code ignored;
  if (to.empty()) {
    // A read-only file is not deleted at the start either: it stays for good.
    if (Marked(files().readOnly, source)) return;
    GiveRoomBack(source.windowsPath, source.isDirectory ? 0 : HostFileSize(source.hostPath));
    fs::remove(source.hostPath, ignored);  // a folder only when empty, as Windows does
    Forget(source);
    return;
  }
  MoveNow(source, detail::ResolvePath(to.c_str()), replace ? MOVEFILE_REPLACE_EXISTING : 0);
}

// WININIT.INI's [rename] lines, "target=source", in order; "NUL" as target deletes.
void RunWininit() {
  // After "[rename]", "NUL=C:\A.TMP" deletes A.TMP and "C:\B.DLL=C:\B.NEW" puts B.NEW in the place
  // of B.DLL. Lines in other sections, or without "=", are skipped. The text is read in full
  // first, so the operations cannot disturb the reading.
  std::string ini = detail::WindowsDirectory() + "\\WININIT.INI";
  std::optional<std::string> bytes = FileBytes(ini);
  if (!bytes) return;
  std::istringstream lines(*bytes);
  std::string line;
  bool inRename = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inRename = detail::EqualNoCase(line, "[rename]");
      continue;
    }
    size_t equals = line.find('=');
    if (!inRename || equals == std::string::npos) continue;
    std::string to = line.substr(0, equals), from = line.substr(equals + 1);
    RunAtRestart(from, detail::EqualNoCase(to, "NUL") ? "" : to, true);
  }
  // The file is renamed once its lines have run, so the next restart does not carry them out
  // again.
  ResolvedPath source = detail::ResolvePath(ini.c_str());
  ResolvedPath backup = detail::ResolvePath((detail::WindowsDirectory() + "\\WININIT.BAK").c_str());
  MoveNow(source, backup, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

void Restart() {
  detail::EnsureStarted();
  // Comes before the file operations, because those go through MoveNow and its lock and sharing
  // checks.
  detail::EndEveryProcess();
  // The list is taken out before anything runs, so each operation is tried once, whatever its
  // result. A moved-from vector has no promised contents, hence the explicit clear.
  std::vector<PendingOperation> pending = std::move(files().pending);
  files().pending.clear();
  for (const PendingOperation& operation : pending) RunAtRestart(operation.from, operation.to, operation.replace);
  RunWininit();
}

}  // namespace sim

// ---- KERNEL32 ---------------------------------------------------------------------------------

using sim::detail::ResolvedPath;

DWORD GetFileAttributesA(LPCSTR path) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("GetFileAttributesA", sim::detail::Text(path), resolved.windowsPath)) return INVALID_FILE_ATTRIBUTES;
  DWORD error = resolved.error;
  if (!error && sim::Marked(sim::files().denied, resolved)) error = ERROR_ACCESS_DENIED;
  if (!error && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
  if (error == ERROR_FILE_NOT_FOUND) {
    auto race = sim::files().whenMissing.find(resolved.key);
    if (race != sim::files().whenMissing.end()) {
      // Moved out and erased before it is run: it fires once, and it may look at the same path or
      // register itself again without meeting its own entry. Only a missing leaf triggers it, not
      // a missing folder.
      std::function<void()> action = std::move(race->second);
      sim::files().whenMissing.erase(race);
      action();
    }
  }
  // The answer is still "missing", whatever the action has created meanwhile, since `resolved` was
  // taken before it ran. The last error is set afterwards, so calls made by the action cannot
  // overwrite it.
  if (error) {
    sim::detail::SetError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  return sim::Attributes(resolved);
}

// Only FILE_ATTRIBUTE_READONLY is kept; the other bits are taken and forgotten.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("SetFileAttributesA", sim::detail::Text(path), resolved.windowsPath)) return FALSE;
  DWORD error = resolved.error;
  if (!error && sim::Marked(sim::files().denied, resolved)) error = ERROR_ACCESS_DENIED;
  if (!error && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
  if (!error && sim::OnReadOnlyDrive(resolved)) error = ERROR_ACCESS_DENIED;
  if (error) {
    sim::detail::SetError(error);
    return FALSE;
  }
  // Setting attributes without the read-only bit clears the mark, which is how a program makes
  // such a file deletable again. Locks and opens do not stand in the way.
  sim::Mark(sim::files().readOnly, resolved, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("CreateDirectoryA", sim::detail::Text(path), resolved.windowsPath)) return FALSE;
  DWORD error = resolved.error;
  if (!error && sim::Marked(sim::files().denied, resolved)) error = ERROR_ACCESS_DENIED;
  // A folder that is already there is reported before any refusal to add one, so a program that
  // accepts ERROR_ALREADY_EXISTS also gets along in a write-protected place. Missing parents are
  // not made; the lookup has already answered ERROR_PATH_NOT_FOUND for them.
  if (!error && resolved.exists) error = ERROR_ALREADY_EXISTS;
  if (!error && sim::AddingDenied(resolved)) error = ERROR_ACCESS_DENIED;
  if (!error && sim::OnReadOnlyDrive(resolved)) error = ERROR_ACCESS_DENIED;
  std::error_code hostError;
  if (!error && !std::filesystem::create_directory(resolved.hostPath, hostError)) error = ERROR_ACCESS_DENIED;
  if (error) {
    sim::detail::SetError(error);
    return FALSE;
  }
  // Recorded only once the folder exists, under its host path, where SecurityOf looks for it and
  // Forget removes it.
  if (security && security->lpSecurityDescriptor)
    sim::files().securities[resolved.hostPath] = sim::detail::ReadSecurityDescriptor(security->lpSecurityDescriptor);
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
  // The two results differ by the terminator: a short path of 12 characters returns 13 when the
  // buffer is too small and 12 when it was copied. The size is tested before the pointer, so a
  // null buffer with size 0 is a valid way to ask.
  if (shortForm.size() + 1 > size) return static_cast<DWORD>(shortForm.size() + 1);
  if (!shortPath) {
    sim::detail::AddProblem("GetShortPathNameA: null buffer with a size of " + std::to_string(size));
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  sim::detail::CopyBounded(shortPath, shortForm, size);
  return static_cast<DWORD>(shortForm.size());
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("CreateFileA", sim::detail::Text(path), resolved.windowsPath)) return INVALID_HANDLE_VALUE;
  bool read = (access & GENERIC_READ) != 0;
  bool write = (access & GENERIC_WRITE) != 0;
  bool shares = (access & sim::kSharedAccess) != 0;
  // Delete access to a folder (to rename it, or to learn whether it could go) needs
  // every other open of it to share deletion, and keeps out any that does not.
  bool deletes = (access & DELETE) != 0;
  bool existed = resolved.exists;
  bool directory = false;
  DWORD error = 0;
  switch (disposition) {
    case CREATE_ALWAYS:
    case CREATE_NEW:
      error = sim::detail::CreateOrTruncate(resolved, disposition == CREATE_NEW, read, share);
      break;
    case OPEN_EXISTING:
      // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS, and then for its
      // information alone: no data is read or written through it.
      // Windows 95 opens no folder at all.
      directory = resolved.exists && resolved.isDirectory && (flags & FILE_FLAG_BACKUP_SEMANTICS) &&
                  !sim::detail::Windows95();
      if (directory) {
        // Windows 95 opens no folder at all.
        error = resolved.error                                    ? resolved.error
                : sim::Marked(sim::files().denied, resolved)      ? ERROR_ACCESS_DENIED
                : sim::detail::Windows95()                        ? ERROR_ACCESS_DENIED
                : shares && sim::SharingConflict(sim::detail::OpenIdentity(resolved), read, write, share) ? ERROR_SHARING_VIOLATION
                : deletes && sim::OpenWithoutSharing(resolved, FILE_SHARE_DELETE) ? ERROR_SHARING_VIOLATION
                                                                  : 0;
        read = write = false;
      } else {
        error = sim::detail::CheckOpenExisting(resolved, read, write, share);
      }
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
  int openId = sim::detail::RegisterOpenFile(sim::detail::OpenIdentity(resolved), read, write, share);
  state.open[openId].shares = shares;
  state.open[openId].deletes = deletes && directory;
  state.handles[value] = {resolved.windowsPath, resolved.hostPath, write, 0, openId, read, directory};
  // As Windows does, an open without FILE_FLAG_OPEN_REPARSE_POINT goes through a
  // reparse point to what it names: here its own content, without the attribute.
  state.handles[value].followed =
      sim::Marked(state.reparse, resolved) && (flags & FILE_FLAG_OPEN_REPARSE_POINT) == 0;
  std::error_code sizeError;
  if (write && !directory) {
    auto size = std::filesystem::file_size(resolved.hostPath, sizeError);
    state.handles[value].sizeAtOpen = sizeError ? 0 : static_cast<unsigned long long>(size);
  }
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
  // Of several faults at once, an unknown handle is answered first, then a fault asked for, then
  // missing access. A missing count or an overlapped structure is reported but does not stop the
  // transfer. The pointer returned leads into the map and is good until that handle is closed.
  auto handle = files().handles.find(reinterpret_cast<uintptr_t>(file));
  bool known = handle != files().handles.end();
  auto fault = detail::EnterCall(call, known ? handle->second.windowsPath : "");
  // Cleared before any return, so a program that ignores the result of a failed call does not go
  // on with an old count.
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
  handle->wrote = handle->wrote || size > 0;
  if (written) *written = size;
  auto other = sim::files().whenWritten.find(sim::WrittenKey(handle->windowsPath));
  if (other != sim::files().whenWritten.end()) {
    std::function<void()> action = std::move(other->second);
    sim::files().whenWritten.erase(other);
    action();
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  sim::Files& state = sim::files();
  auto handle = state.handles.find(reinterpret_cast<uintptr_t>(object));
  bool known = handle != state.handles.end();
  auto fault = sim::detail::EnterCall("CloseHandle", known ? handle->second.windowsPath : "");
  if (!known) {
    if (sim::detail::CloseObjectHandle(object, fault)) {
      if (!fault) return TRUE;
      sim::detail::SetError(static_cast<DWORD>(*fault));
      return FALSE;
    }
    sim::detail::AddProblem("CloseHandle of an unknown or already closed handle");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Closed even when the call is made to fail, so a fault leaves no handle open. A
  // failed close of a written file loses what was written past its size at opening,
  // as a write the system held back and could not make at the close.
  sim::detail::UnregisterOpenFile(handle->second.openId);
  sim::FileHandle closed = handle->second;
  state.handles.erase(handle);
  if (fault && closed.wrote) {
    std::error_code hostError;
    auto size = std::filesystem::file_size(closed.hostPath, hostError);
    if (!hostError && size > closed.sizeAtOpen) {
      std::filesystem::resize_file(closed.hostPath, closed.sizeAtOpen, hostError);
      if (!hostError) sim::GiveRoomBack(closed.windowsPath, static_cast<unsigned long long>(size) - closed.sizeAtOpen);
    }
  }
  if (fault) {
    sim::detail::SetError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (path) {
    auto other = sim::files().whenDeleting.find(sim::WrittenKey(path));
    if (other != sim::files().whenDeleting.end()) {
      std::function<void()> action = std::move(other->second);
      sim::files().whenDeleting.erase(other);
      action();
    }
  }
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("DeleteFileA", sim::detail::Text(path), resolved.windowsPath)) return FALSE;
  DWORD error = resolved.error;
  if (!error && sim::Marked(sim::files().denied, resolved)) error = ERROR_ACCESS_DENIED;
  if (!error && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
  if (!error && resolved.isDirectory) error = ERROR_ACCESS_DENIED;
  // A running program's image cannot be deleted (NT says ERROR_ACCESS_DENIED, as
  // Wine does); a file open elsewhere is in use.
  if (!error && sim::IsLocked(resolved)) error = ERROR_ACCESS_DENIED;
  if (!error && sim::IsOpen(sim::detail::OpenIdentity(resolved))) error = ERROR_SHARING_VIOLATION;
  if (!error && sim::Marked(sim::files().readOnly, resolved)) error = ERROR_ACCESS_DENIED;
  // Measured under Wine over a read-only mount: success is reported, the file stays.
  if (!error && sim::OnReadOnlyDrive(resolved)) return TRUE;
  unsigned long long freed = error ? 0 : sim::HostFileSize(resolved.hostPath);
  if (!sim::RemoveEntry(resolved, error)) return FALSE;
  sim::GiveRoomBack(resolved.windowsPath, freed);
  return TRUE;
}

// Reads from the handle's position; at the end of the file, TRUE with nothing read.
BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  // The file is read afresh on every call, so bytes written through another handle in between are
  // seen.
  sim::FileHandle* handle = sim::EnterTransfer("ReadFile", file, read, overlapped, false);
  if (!handle) return FALSE;
  std::optional<std::string> bytes = sim::detail::ReadHostFile(handle->hostPath);
  if (!bytes) {
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The file may have become shorter than the position, so it is bounded first and the subtraction
  // below cannot wrap. At position 8 of a 10-byte file a request for 4 gives 2 bytes and moves to
  // 10; the next one gives 0 and still succeeds.
  size_t at = std::min(handle->position, bytes->size());
  size_t count = std::min<size_t>(size, bytes->size() - at);
  // A null buffer is wrong only when there is something to put into it; at the end of the file it
  // is accepted.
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

// ---- Full paths, identity, folders, searches ------------------------------------------------

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  if (sim::detail::CallFails("GetFullPathNameA", sim::detail::Text(name))) return 0;
  // Cleared at the start, so it is null after a failure and when the buffer is too small, where a
  // pointer into the buffer would mean nothing.
  if (filePart) *filePart = nullptr;
  if (!name || !*name) {
    sim::detail::SetError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string full = sim::FullPathName(name);
  if (full.size() + 1 > size) return static_cast<DWORD>(full.size() + 1);
  if (!buffer) {
    sim::detail::AddProblem("GetFullPathNameA: null buffer with a size of " + std::to_string(size));
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  sim::detail::CopyBounded(buffer, full, size);
  // A full path that ends in a separator, such as "C:\", has no last name, and the pointer stays
  // null. The offset is the same in the buffer as in the string, as the whole path was copied.
  if (filePart && !sim::EndsWithSeparator(full)) *filePart = buffer + sim::LeafStart(full);
  return static_cast<DWORD>(full.size());
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  auto handle = sim::files().handles.find(reinterpret_cast<uintptr_t>(file));
  bool known = handle != sim::files().handles.end();
  if (sim::detail::CallFails("GetFileInformationByHandle", known ? handle->second.windowsPath : "")) return FALSE;
  if (!known || !information) {
    sim::detail::AddProblem(known ? "GetFileInformationByHandle without a structure"
                                  : "GetFileInformationByHandle on an unknown or closed handle");
    sim::detail::SetError(known ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct stat status;
  if (lstat(handle->second.hostPath.c_str(), &status) != 0) {
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ResolvedPath resolved = sim::detail::ResolvePath(handle->second.windowsPath.c_str());
  *information = BY_HANDLE_FILE_INFORMATION{};
  information->dwFileAttributes = sim::Attributes(resolved);
  if (handle->second.followed) {
    information->dwFileAttributes &= ~(DWORD)FILE_ATTRIBUTE_REPARSE_POINT;
    if (information->dwFileAttributes == 0) information->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  char drive = sim::DriveOf(handle->second.windowsPath);
  auto serial = sim::files().serials.find(drive);
  information->dwVolumeSerialNumber = serial != sim::files().serials.end() ? serial->second : 0x1C2D0000u + drive;
  unsigned long long size = S_ISDIR(status.st_mode) ? 0 : static_cast<unsigned long long>(status.st_size);
  information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  information->nFileSizeLow = static_cast<DWORD>(size);
  information->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
  unsigned long long index = static_cast<unsigned long long>(status.st_ino);
  information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  information->nFileIndexLow = static_cast<DWORD>(index);
  return TRUE;
}

// As NT does: a folder that holds anything is kept (ERROR_DIR_NOT_EMPTY), a file is
// no folder (ERROR_DIRECTORY), and the process's current directory and a folder open
// without FILE_SHARE_DELETE are in use.
BOOL RemoveDirectoryA(LPCSTR path) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("RemoveDirectoryA", sim::detail::Text(path), resolved.windowsPath)) return FALSE;
  DWORD error = resolved.error;
  if (!error && sim::Marked(sim::files().denied, resolved)) error = ERROR_ACCESS_DENIED;
  if (!error && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
  if (!error && !resolved.isDirectory) error = ERROR_DIRECTORY;
  // Three characters or fewer are a drive's root, which cannot be removed even when it is empty.
  if (!error && resolved.windowsPath.size() <= 3) error = ERROR_ACCESS_DENIED;
  // Asked before the tests for use, so a current directory that still holds files reports
  // ERROR_DIR_NOT_EMPTY.
  if (!error && !sim::EntryNames(resolved.hostPath).empty()) error = ERROR_DIR_NOT_EMPTY;
  if (!error && (sim::detail::EqualNoCase(resolved.windowsPath, sim::CurrentDirectoryOf(sim::files().currentDrive)) ||
                 sim::OpenWithoutSharing(resolved, FILE_SHARE_DELETE)))
    error = ERROR_SHARING_VIOLATION;
  // Measured under Wine over a read-only mount: success is reported, the folder stays.
  if (!error && sim::OnReadOnlyDrive(resolved)) return TRUE;
  return sim::RemoveEntry(resolved, error);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (sim::detail::CallFails("FindFirstFileA", sim::detail::Text(pattern))) return INVALID_HANDLE_VALUE;
  if (!pattern || !data) {
    sim::detail::AddProblem("FindFirstFileA without a pattern or a WIN32_FIND_DATAA");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  sim::Search search;
  // Find returns an error when nothing matched, so entry 0 exists below. No search is recorded on
  // failure, and there is then nothing to close.
  if (DWORD error = sim::Find(pattern, search)) {
    sim::detail::SetError(error);
    return INVALID_HANDLE_VALUE;
  }
  *data = search.entries[0];
  search.next = 1;
  uintptr_t value = sim::files().nextSearch;
  sim::files().nextSearch += 4;
  sim::files().searches[value] = std::move(search);
  return reinterpret_cast<HANDLE>(value);
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  auto search = sim::files().searches.find(reinterpret_cast<uintptr_t>(handle));
  if (sim::detail::CallFails("FindNextFileA")) return FALSE;
  if (search == sim::files().searches.end() || !data) {
    sim::detail::AddProblem("FindNextFileA on an unknown or closed search, or without a WIN32_FIND_DATAA");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Running out of entries does not end the search: it stays open, and counts in OpenFileHandles,
  // until FindClose is called.
  if (search->second.next >= search->second.entries.size()) {
    sim::detail::SetError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = search->second.entries[search->second.next++];
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  auto search = sim::files().searches.find(reinterpret_cast<uintptr_t>(handle));
  auto fault = sim::detail::EnterCall("FindClose");
  if (search == sim::files().searches.end()) {
    sim::detail::AddProblem("FindClose of an unknown or already closed search");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  sim::files().searches.erase(search);  // closed even when the call is made to fail
  if (fault) {
    sim::detail::SetError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  return TRUE;
}

// ---- Moving and copying ----------------------------------------------------------------------

BOOL MoveFileA(LPCSTR existing, LPCSTR target) {
  if (sim::detail::CallFails("MoveFileA", sim::detail::Text(existing), sim::detail::Text(target))) return FALSE;
  if (!target) sim::detail::AddProblem("MoveFileA without a new name");
  // A plain move may go to another volume by copying, but without MOVEFILE_REPLACE_EXISTING a name
  // already taken gives ERROR_ALREADY_EXISTS.
  DWORD error = target ? sim::Move(existing, target, MOVEFILE_COPY_ALLOWED) : ERROR_INVALID_PARAMETER;
  if (error) sim::detail::SetError(error);
  return error ? FALSE : TRUE;
}

namespace sim::detail {
BOOL WINAPI CreateHardLinkForProcedure(LPCSTR link, LPCSTR existing, LPSECURITY_ATTRIBUTES) {
  if (CallFails("CreateHardLinkA", Text(link), Text(existing))) return FALSE;
  ResolvedPath from = ResolvePath(existing);
  ResolvedPath to = ResolvePath(link);
  DWORD error = from.error ? from.error : to.error;
  if (!error && (!from.exists || from.isDirectory)) error = from.exists ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  if (!error && to.exists) error = ERROR_ALREADY_EXISTS;
  std::error_code failed;
  if (!error) fs::create_hard_link(from.hostPath, to.hostPath, failed);
  if (!error && failed) error = ERROR_ACCESS_DENIED;
  if (error) SetError(error);
  return error ? FALSE : TRUE;
}

// Reached through the address that ResetFiles registers. The flags pass through unchanged, so
// replacing, copying between volumes and waiting for the restart are up to the caller.
BOOL MoveFileExForProcedure(LPCSTR existing, LPCSTR target, DWORD flags) {
  if (CallFails("MoveFileExA", Text(existing), Text(target))) return FALSE;
  DWORD error = sim::Move(existing, target, flags);
  if (error) SetError(error);
  return error ? FALSE : TRUE;
}
}  // namespace sim::detail

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
  if (sim::detail::CallFails("CopyFileA", sim::detail::Text(existing), sim::detail::Text(target))) return FALSE;
  ResolvedPath from = sim::detail::ResolvePath(existing);
  ResolvedPath to = sim::detail::ResolvePath(target);
  DWORD error = from.error;
  if (!error && sim::Marked(sim::files().denied, from)) error = ERROR_ACCESS_DENIED;
  if (!error && !from.exists) error = ERROR_FILE_NOT_FOUND;
  if (!error && from.isDirectory) error = ERROR_ACCESS_DENIED;
  if (!error && sim::OpenWithoutSharing(from, FILE_SHARE_READ)) error = ERROR_SHARING_VIOLATION;
  // Two spellings of one file are caught by host path. This comes before CheckTarget, so copying a
  // file onto itself gives a sharing violation even with failIfExists.
  if (!error && to.exists && to.hostPath == from.hostPath) error = ERROR_SHARING_VIOLATION;
  if (!error) error = sim::CheckTarget(to, !failIfExists, ERROR_FILE_EXISTS);
  // The bytes go first and the read-only mark after them: CreateOrTruncate would refuse a target
  // already marked. The target is then resolved again, since a new file has no host identity in
  // the path taken before the copy.
  if (!error) error = sim::CopyBytes(from, to);
  if (error) {
    sim::detail::SetError(error);
    return FALSE;
  }
  // As Windows does, the copy takes the file's attributes, read-only among them.
  if (sim::Marked(sim::files().readOnly, from))
    sim::Mark(sim::files().readOnly, sim::detail::ResolvePath(target), true);
  return TRUE;
}

// ---- The system's folders --------------------------------------------------------------------

namespace sim {
namespace {

// A folder's path as the system calls give it: the length, or the size needed
// (terminator included) when the buffer is too small.
DWORD GiveFolder(const std::string& path, LPSTR buffer, DWORD size, const char* call) {
  // Meant for calls where asking with a size of 0 is normal, so a short buffer is neither a
  // problem nor an error: "C:\WINDOWS" needs 11 and returns 10 once copied.
  if (path.size() + 1 > size) return static_cast<DWORD>(path.size() + 1);
  if (!buffer) {
    AddProblem(std::string(call) + ": null buffer with a size of " + std::to_string(size));
    return 0;
  }
  detail::CopyBounded(buffer, path, size);
  return static_cast<DWORD>(path.size());
}

// TMP, then TEMP; then on NT the user's profile and the Windows folder, on Windows 95
// the current directory. Made a full path ending in "\"; whether it exists is not asked.
std::string TemporaryFolder() {
  std::optional<std::string> value = detail::Environment("TMP");
  if (!value) value = detail::Environment("TEMP");
  if (!value && !detail::Windows95()) value = detail::Environment("USERPROFILE");
  if (!value) value = detail::Windows95() ? CurrentDirectoryOf(files().currentDrive) : detail::WindowsDirectory();
  // A relative value in the environment is completed from the current directory, so the result can
  // change when a program changes directory.
  std::string full = FullPathName(*value);
  return EndsWithSeparator(full) ? full : full + "\\";
}

}  // namespace
}  // namespace sim

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  if (sim::detail::CallFails("GetTempPathA")) return 0;
  return sim::GiveFolder(sim::TemporaryFolder(), buffer, size, "GetTempPathA");
}

// With `unique` 0: a new empty file "<path>\<prefix's first three><hex>.tmp", the
// number counted up until the name is free; otherwise only the name, made of `unique`.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name) {
  if (sim::detail::CallFails("GetTempFileNameA", sim::detail::Text(path))) return 0;
  if (!path || !name) {
    sim::detail::AddProblem("GetTempFileNameA without a folder or a buffer");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string folder = path;
  if (!folder.empty() && !sim::EndsWithSeparator(folder)) folder += "\\";
  std::string start = folder + std::string(sim::detail::Text(prefix)).substr(0, 3);
  // Four hexadecimal digits at most, so the small buffer is large enough. Prefix "setup" and
  // number 42 give "set2A.tmp".
  auto nameOf = [&](unsigned number) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", number & 0xFFFFu);
    return start + hex + ".tmp";
  };
  // Nothing is created or checked on this path: the caller picks the number and has to see for
  // itself whether the name is free.
  if (unique != 0) {
    sim::detail::CopyBounded(name, nameOf(unique), MAX_PATH);
    return unique & 0xFFFFu;
  }
  ResolvedPath where = sim::detail::ResolvePath(folder.empty() ? "." : folder.c_str());
  if (where.error || !where.exists || !where.isDirectory) {
    sim::detail::SetError(ERROR_DIRECTORY);
    return 0;
  }
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    // The counter goes on from call to call, so the name of a temporary file just deleted is not
    // handed out again at once. Number 0 is skipped, as a return value of 0 means failure.
    unsigned number = sim::files().nextTemporary++ & 0xFFFFu;
    if (number == 0) continue;
    std::string candidate = nameOf(number);
    // Creating with createNew tests the name and takes it in one step. A taken name leads to the
    // next number, while any other error, such as a folder that denies additions, would come back
    // for each one and ends the loop.
    DWORD error = sim::detail::CreateOrTruncate(sim::detail::ResolvePath(candidate.c_str()), true, false, 0);
    if (error == ERROR_FILE_EXISTS) continue;
    if (error) {
      sim::detail::SetError(error);
      return 0;
    }
    sim::detail::CopyBounded(name, candidate, MAX_PATH);
    return number;
  }
  sim::detail::SetError(ERROR_FILE_EXISTS);
  return 0;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  if (sim::detail::CallFails("GetWindowsDirectoryA")) return 0;
  return sim::GiveFolder(sim::detail::WindowsDirectory(), buffer, size, "GetWindowsDirectoryA");
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  if (sim::detail::CallFails("GetSystemDirectoryA")) return 0;
  return sim::GiveFolder(sim::detail::SystemDirectory(), buffer, size, "GetSystemDirectoryA");
}

// ---- The current directory ---------------------------------------------------------------------

BOOL SetCurrentDirectoryA(LPCSTR path) {
  ResolvedPath resolved = sim::detail::ResolvePath(path);
  if (sim::detail::CallFails("SetCurrentDirectoryA", sim::detail::Text(path), resolved.windowsPath)) return FALSE;
  // The conditions are tested here first because the helper below reports them as problems, while
  // a program asking for a folder that is missing should get an ordinary error code. Once they
  // pass, the helper does the change.
  DWORD error = resolved.error;
  if (!error && sim::Marked(sim::files().denied, resolved)) error = ERROR_ACCESS_DENIED;
  if (!error && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
  if (!error && !resolved.isDirectory) error = ERROR_DIRECTORY;
  if (error) {
    sim::detail::SetError(error);
    return FALSE;
  }
  sim::SetCurrentDirectory(path);
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  if (sim::detail::CallFails("GetCurrentDirectoryA")) return 0;
  // The drive letter and the names appear as they were last set, not as the host spells them, and
  // a root keeps its separator: "C:\".
  return sim::GiveFolder(sim::CurrentDirectoryOf(sim::files().currentDrive), buffer, size, "GetCurrentDirectoryA");
}
