// Fuzz target of the uninstall: one whole uninstall over the simulated Win32 per
// input. The input chooses a machine (an installation the real installer makes,
// then changed by the user, a later installation, reparse points, rights, mode and
// code page), what install.log holds (the real one, edited, cut, or any bytes), the
// user's answers and which platform calls fail. The first process runs with "u";
// when it starts its copy, the copy runs in the same process with the copy's path as
// the module's, as the two processes would. After each run the invariants that no
// input may break are checked; a broken one is printed with the run's story and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/support.h"
#include "tests/support/installer_fixture.h"
#include "tests/uninstall/uninstall_fixture.h"
#include "uninstall/uninstall.h"

namespace {

using fuzz::Printable;

// ---- The machine's names, written out here as the user and the system see them ----------

const char kPrograms[] = "C:\\Windows\\Start Menu\\Programs";
const char kGroup[] = "C:\\Windows\\Start Menu\\Programs\\Brindlex";
const char kMenuLink[] = "C:\\Windows\\Start Menu\\Programs\\Brindlex\\Brindlex.lnk";
const char kStartUpLink[] = "C:\\Windows\\Start Menu\\Programs\\StartUp\\Brindlex.lnk";
const char kUninstallParent[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kUninstallKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex";
const char kProductKeyPath[] = "Software\\Brindlex";
const char kOtherFolder[] = "C:\\Other";
const char kOtherExecutable[] = "C:\\Other\\Brindlex.exe";
const char kUsersFile[] = "the user's own notes";
const char kTemp[] = "C:\\Temp";
const char kWindowsTemp[] = "C:\\Windows\\TEMP";
const char kWindows[] = "C:\\Windows";
const char kQuestionText[] = "Remove Brindlex and its shortcuts and registry entries from this computer?";
const char kRemovedText[] = "Brindlex was removed from this computer.";
const char kRemovedExceptText[] = "Brindlex was removed, except:";
const char kLogRefusedStart[] = "Can't uninstall Brindlex: the installation log ";

// The directory typed into the installer, and the folder it names as the machine
// lists it, in code page 1252 and in 932 (where 95 5C is one character, 表).
struct DirectoryCase {
  const char* typed;
  const char* folder1252;
  const char* folder932;
  const char* parent;  // made before the installation, or null
};
const DirectoryCase kDirectories[] = {
    {"C:\\Program Files\\Brindlex", "C:\\Program Files\\Brindlex", "C:\\Program Files\\Brindlex", "C:\\Program Files"},
    {"c:/bx", "C:\\bx", "C:\\bx", nullptr},
    {"C:\\BX\\", "C:\\BX", "C:\\BX", nullptr},
    {"C:\\", "C:", "C:", nullptr},
    {"C:\\Apps\\\\Brindlex", "C:\\Apps\\Brindlex", "C:\\Apps\\Brindlex", "C:\\Apps"},
    {"C:\\PROGRA~1\\Brindlex", "C:\\Program Files\\Brindlex", "C:\\Program Files\\Brindlex", "C:\\Program Files"},
    {"C:\\\x95\x5C", "C:\\\x95", "C:\\\x95\x5C", nullptr},
    {"C:\\Apps\\\x95\x5C\\", "C:\\Apps\\\x95", "C:\\Apps\\\x95\x5C", "C:\\Apps"},
};

// WININIT.INI as Windows 95 may have it before: its removals name no file that exists.
const char* const kWininits[] = {nullptr, "[rename]\r\nNUL=C:\\GONE.TXT\r\n", "[Rename]",
                                 "[other]\r\nkey=value\r\n"};
const char kWininitPath[] = "C:\\Windows\\WININIT.INI";

// ---- Faults of the uninstall's calls -------------------------------------------------------

struct FaultableCall {
  const char* name;
  std::vector<long> codes;
};

const FaultableCall kFaultableCalls[] = {
    {"GetFileAttributesA", {ERROR_ACCESS_DENIED}},
    {"CreateFileA", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}},
    {"ReadFile", {ERROR_ACCESS_DENIED}},
    {"DeleteFileA", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}},
    {"RemoveDirectoryA", {ERROR_ACCESS_DENIED, ERROR_DIR_NOT_EMPTY}},
    {"RegOpenKeyExA", {ERROR_ACCESS_DENIED}},
    {"RegQueryValueExA", {ERROR_ACCESS_DENIED}},
    {"RegDeleteValueA", {ERROR_ACCESS_DENIED}},
    {"RegDeleteKeyA", {ERROR_ACCESS_DENIED}},
    {"RegQueryInfoKeyA", {ERROR_ACCESS_DENIED}},
    {"GetFullPathNameA", {ERROR_INVALID_NAME}},
    {"GetShortPathNameA", {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}},
    {"GetFileInformationByHandle", {ERROR_ACCESS_DENIED}},
    {"CoCreateInstance", {REGDB_E_CLASSNOTREG}},
    {"IPersistFile::Load", {E_FAIL}},
    {"IShellLinkA::GetPath", {E_FAIL}},
    {"SHGetSpecialFolderLocation", {E_FAIL}},
    {"FindFirstFileA", {ERROR_ACCESS_DENIED}},
    {"CopyFileA", {ERROR_DISK_FULL, ERROR_ACCESS_DENIED}},
    {"CreateDirectoryA", {ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS}},
    {"CreateProcessA", {ERROR_ACCESS_DENIED}},
    {"MoveFileExA", {ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS}},
    {"WriteFile", {ERROR_DISK_FULL}},
    {"CreateEventA", {ERROR_ACCESS_DENIED}},
    {"CreateMutexA", {ERROR_ACCESS_DENIED}},
    {"DuplicateHandle", {ERROR_ACCESS_DENIED}},
    {"GetTempPathA", {ERROR_ACCESS_DENIED}},
    {"GetModuleFileNameA", {ERROR_INSUFFICIENT_BUFFER}},
    {"GetProcAddress", {ERROR_PROC_NOT_FOUND}},
    {"MessageBoxA", {ERROR_INVALID_WINDOW_HANDLE}},
    {"WaitForSingleObject", {ERROR_INVALID_HANDLE}},
    {"GetExitCodeProcess", {ERROR_ACCESS_DENIED}},
};
constexpr size_t kFaultableCallCount = sizeof kFaultableCalls / sizeof kFaultableCalls[0];

// Faults of the installation that leave the logs of partial runs.
struct InstallFault {
  const char* name;
  long code;
  int nth;
};
const InstallFault kInstallFaults[] = {
    {nullptr, 0, 0},
    {"RegSetValueExA", ERROR_ACCESS_DENIED, 1},
    {"RegSetValueExA", ERROR_ACCESS_DENIED, 3},
    {"IPersistFile::Save", E_FAIL, 1},
    {"IPersistFile::Save", E_FAIL, 2},
    {"GetShortPathNameA", ERROR_FILE_NOT_FOUND, 1},
};

// ---- The input -----------------------------------------------------------------------------
// A fixed header, then the log material.
//   [0] system: bit 0 Windows 95, 1 NT without rights, 2 code page 932, 3 Start-menu
//       option off, 4 StartUp option off, 5 the copy ends before the first looks,
//       6 another uninstall is running, 7 Brindlex.exe is in use
//   [1] directory (bits 0-2), module path (bits 3-4: as listed, short form, as typed,
//       as listed on a command line without quotes and with U),
//       TMP (bits 5-6: C:\Temp, unset, the install folder, missing), 7 Windows TEMP made
//   [2] changes: bit 0 a user's file in the folder, 1 in the group, 2 the group is a
//       file, 3 the Start-menu link aims elsewhere, 4 the StartUp link has other
//       arguments (made when missing), 5 a later installation elsewhere owns the
//       registry, 6 an extra value in the uninstall key, 7 a subkey under each key
//   [3] reparse points: bit 0 folder, 1 Brindlex.exe, 2 install.log, 3 Start-menu
//       link, 4 StartUp link, 5 group; 6 the hooks are given, 7 the settings hook leaves
//       something
//   [4] the log: bits 0-2 the kind (real, edited, input bytes, cut, a record replaced,
//       missing, a folder, a record added), bits 3-5 the installation's fault
//   [5] answers: bit 0 No to the question, bits 1-2 Retries before Cancel, bit 3 a
//       Retry frees Brindlex.exe; 4 install.log held open by another program without
//       delete sharing, 5 the install folder another program's current folder
//   [6] more: bits 0-1 WININIT.INI before (none, a [rename] section, the header
//       without a line end, another section), 2 a message waiting in the queue,
//       3 the first process is started with a copy's command line made of the
//       material (a forged hand-over), 4 the StartUp link's path is a folder,
//       5 at the in-use question another user swaps the install folder (renames it
//       and puts a folder of theirs, with their own two files, in its place; NT),
//       6 Brindlex.exe and install.log read-only, 7 no right to schedule for the restart
//   [7] two bytes per faultable call: enable (bit 0), always (bit 1), nth - 1
//       (bits 2-7); the failure code
//   then the material: the log's bytes or edits, and a forged command line's tail
// The seeds in uninstall-corpus/ are inputs of this layout, each named after what it does.
constexpr size_t kFaultsAt = 7;
constexpr size_t kHeaderSize = kFaultsAt + 2 * kFaultableCallCount;

enum LogKind { kRealLog, kEditedLog, kInputLog, kCutLog, kReplacedRecord, kMissingLog, kFolderLog, kAddedRecord };
const char* const kLogKindNames[] = {"real",   "edited",  "input bytes", "cut",
                                     "record replaced", "missing", "a folder", "record added"};

struct Fault {
  size_t call;
  long code;
  bool always;
  int nth;
};

struct Scenario {
  bool windows95, limited, japanese, startMenuOff, startUpOff, copyEndsFirst, otherRunning, inUse;
  const DirectoryCase* directory;
  int modulePath;  // 0 as listed, 1 short form, 2 as typed, 3 as listed, unquoted
  int tmp;         // 0 C:\Temp, 1 unset, 2 the install folder, 3 missing
  bool windowsTemp;
  bool usersFileInFolder, usersFileInGroup, groupIsFile, menuLinkElsewhere, startUpOtherArguments, laterInstallation,
      extraValue, extraSubkey;
  bool reparseFolder, reparseExecutable, reparseLog, reparseMenuLink, reparseStartUpLink, reparseGroup;
  bool hooks, settingsLeft;
  LogKind logKind;
  const InstallFault* installFault;
  int wininit;
  bool messageWaiting, forgedCopy, startUpIsFolder, swapFolder, readOnlyFiles, schedulingDenied;
  bool logHeldOpen, folderHeldOpen;
  bool answerNo;
  int retries;
  bool retryFrees;
  std::vector<Fault> faults;
  std::string material;
};

Scenario Decode(const uint8_t* data, size_t size)
{
  auto at = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
  auto bit = [&](size_t i, int b) { return (at(i) >> b & 1) != 0; };
  Scenario s;
  s.windows95 = bit(0, 0);
  s.limited = bit(0, 1);
  s.japanese = bit(0, 2);
  s.startMenuOff = bit(0, 3);
  s.startUpOff = bit(0, 4);
  s.copyEndsFirst = bit(0, 5);
  s.otherRunning = bit(0, 6);
  s.inUse = bit(0, 7);
  s.directory = &kDirectories[at(1) & 7];
  s.modulePath = at(1) >> 3 & 3;
  s.tmp = at(1) >> 5 & 3;
  s.windowsTemp = bit(1, 7);
  s.usersFileInFolder = bit(2, 0);
  s.usersFileInGroup = bit(2, 1);
  s.groupIsFile = bit(2, 2);
  s.menuLinkElsewhere = bit(2, 3);
  s.startUpOtherArguments = bit(2, 4);
  s.laterInstallation = bit(2, 5);
  s.extraValue = bit(2, 6);
  s.extraSubkey = bit(2, 7);
  s.reparseFolder = bit(3, 0);
  s.reparseExecutable = bit(3, 1);
  s.reparseLog = bit(3, 2);
  s.reparseMenuLink = bit(3, 3);
  s.reparseStartUpLink = bit(3, 4);
  s.reparseGroup = bit(3, 5);
  s.hooks = bit(3, 6);
  s.settingsLeft = bit(3, 7);
  s.logKind = static_cast<LogKind>(at(4) & 7);
  s.installFault = &kInstallFaults[(at(4) >> 3 & 7) % (sizeof kInstallFaults / sizeof kInstallFaults[0])];
  s.answerNo = bit(5, 0);
  s.retries = at(5) >> 1 & 3;
  s.retryFrees = bit(5, 3);
  s.wininit = at(6) & 3;
  s.messageWaiting = bit(6, 2);
  s.forgedCopy = bit(6, 3);
  s.startUpIsFolder = bit(6, 4);
  s.swapFolder = bit(6, 5);
  s.readOnlyFiles = bit(6, 6);
  s.schedulingDenied = bit(6, 7);
  s.logHeldOpen = bit(5, 4);
  s.folderHeldOpen = bit(5, 5);
  for (size_t call = 0; call < kFaultableCallCount; ++call) {
    uint8_t choice = at(kFaultsAt + 2 * call);
    if (!(choice & 1))
      continue;
    const std::vector<long>& codes = kFaultableCalls[call].codes;
    s.faults.push_back({call, codes[at(kFaultsAt + 2 * call + 1) % codes.size()], (choice & 2) != 0, 1 + (choice >> 2)});
  }
  if (size > kHeaderSize)
    s.material.assign(reinterpret_cast<const char*>(data) + kHeaderSize, size - kHeaderSize);
  return s;
}

// ---- Paths as the machine lists them -------------------------------------------------------

// A path's key: its characters in the machine's code page, ASCII letters upper-cased
// (a trail byte is never a letter), "/" taken as "\".
std::string Key(const std::string& path, bool japanese)
{
  std::string key;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    bool lead = japanese && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < path.size();
    if (lead) {
      key += path.substr(i, 2);
      ++i;
      continue;
    }
    key += c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
  }
  return key;
}

using Item = test::MachineItem;
using Snapshot = test::Snapshot;

struct Run {
  Scenario scenario;
  std::string folder;      // the install folder as listed ("C:" for the root)
  std::string executable;  // folder + \Brindlex.exe
  std::string log;
  std::string module;      // what the first process is told its module is
  std::string temp;        // TMP as set, empty when unset
  INT_PTR installExit = 0;
  std::optional<std::string> realLog;  // what the installation wrote
  std::string logWritten;              // what the uninstall found
  std::string linksBefore;             // the two links as the uninstall found them
  int firstResult = -1;
  std::optional<int> copyResult;
  std::string copyModule;
  std::string commandLine;  // the first process's
  bool commandRecognised = false;
  bool copyCommandRecognised = false;
  int questions = 0;
  int retriesAsked = 0;
  // Whether the last OK box (the closing message) came before the first process
  // ended; none when no OK box was shown (MessageBoxA failing).
  std::optional<bool> lastOkWhileFirstRan;
  int closeRequests = 0;
  bool waitedWithoutCopy = false;
  bool swapped = false;     // the folder was swapped while the in-use question was open
  bool logHeld = false, folderHeld = false;  // by another program, as the input asked
  Snapshot atSwap;          // the machine just after the swap
  // Each program started as the copy, with the executable's bytes at that moment
  // and its own.
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> started;
};

bool IsRoot(const Run& run) { return run.folder.size() == 2; }

// ---- Reporting -------------------------------------------------------------------------------

void Describe(const Run& run)
{
  const Scenario& s = run.scenario;
  std::fprintf(stderr,
               "machine: %s%s, code page %d; installed into \"%s\" (typed \"%s\"), start menu %s, startup %s, "
               "installer exit %ld%s%s\n",
               s.windows95 ? "Windows 95" : "NT", s.limited ? " without rights" : "", s.japanese ? 932 : 1252,
               Printable(run.folder).c_str(), Printable(s.directory->typed).c_str(), s.startMenuOff ? "off" : "on",
               s.startUpOff ? "off" : "on", static_cast<long>(run.installExit),
               s.installFault->name ? ", installation fault: " : "", s.installFault->name ? s.installFault->name : "");
  std::fprintf(stderr,
               "changes: user's file in folder %d, in group %d, group a file %d, menu link elsewhere %d, StartUp "
               "link other arguments %d, later installation %d, extra value %d, extra subkey %d\n",
               s.usersFileInFolder, s.usersFileInGroup, s.groupIsFile, s.menuLinkElsewhere, s.startUpOtherArguments,
               s.laterInstallation, s.extraValue, s.extraSubkey);
  std::fprintf(stderr,
               "reparse points: folder %d, exe %d, log %d, menu link %d, StartUp link %d, group %d; hooks %d "
               "(settings left %d); in use %d, other uninstall running %d, copy ends first %d\n",
               s.reparseFolder, s.reparseExecutable, s.reparseLog, s.reparseMenuLink, s.reparseStartUpLink,
               s.reparseGroup, s.hooks, s.settingsLeft, s.inUse, s.otherRunning, s.copyEndsFirst);
  std::fprintf(stderr, "module \"%s\"; TMP \"%s\"; Windows TEMP %s; answers: %s, %d retries%s\n",
               Printable(run.module).c_str(), Printable(run.temp).c_str(), s.windowsTemp ? "made" : "missing",
               s.answerNo ? "No" : "Yes", s.retries, s.retryFrees ? " (a Retry frees it)" : "");
  std::fprintf(stderr, "log: %s; the uninstall found \"%s\"\n", kLogKindNames[s.logKind],
               Printable(run.logWritten).c_str());
  std::fprintf(stderr, "links: %s\n", Printable(run.linksBefore).c_str());
  for (const Fault& fault : s.faults)
    std::fprintf(stderr, "fault: %s code %ld, call %d%s\n", kFaultableCalls[fault.call].name, fault.code, fault.nth,
                 fault.always ? " and after" : "");
  std::fprintf(stderr, "folder swapped at the in-use question: %s\n",
               run.swapped ? "yes" : s.swapFolder ? "tried, refused" : "no");
  std::fprintf(stderr, "first process's command line: %s\n", Printable(run.commandLine).c_str());
  std::fprintf(stderr, "first process exit %d; copy %s (module \"%s\")\n", run.firstResult,
               run.copyResult ? std::to_string(*run.copyResult).c_str() : "not run",
               Printable(run.copyModule).c_str());
  for (const sim::MessageBox& box : sim::MessageBoxes())
    std::fprintf(stderr, "box: \"%s\" caption \"%s\"\n", Printable(box.text).c_str(), Printable(box.caption).c_str());
  for (const sim::PendingOperation& operation : sim::PendingOperations())
    std::fprintf(stderr, "pending: \"%s\" -> \"%s\"\n", Printable(operation.from).c_str(),
                 Printable(operation.to).c_str());
  fuzz::PrintSimulationTail(80);
}

[[noreturn]] void Broken(const Run& run, const std::string& invariant)
{
  std::fprintf(stderr, "\n==== uninstall invariant broken: %s\n", invariant.c_str());
  Describe(run);
  std::abort();
}

void Require(const Run& run, bool holds, const std::string& invariant)
{
  if (!holds)
    Broken(run, invariant);
}

// ---- Snapshots -------------------------------------------------------------------------------

// Every file and folder under C:\ with its bytes, and every key and value the machine
// was given under the two keys and their parent, by key (the Item and Snapshot above).

std::string RegistryKey(const std::string& key) { return "HKLM\\" + Key(key, false); }
std::string RegistryValueKey(const std::string& key, const std::string& name)
{
  return RegistryKey(key) + "," + Key(name, false);
}

Snapshot TakeSnapshot(bool japanese)
{
  return test::TakeSnapshot({{},
                             {kUninstallParent, kUninstallKeyPath, kProductKeyPath, "Software"},
                             [japanese](const std::string& path) { return Key(path, japanese); }});
}

// ---- What may go -------------------------------------------------------------------------

// The fixed list, by key, each marked whether this installation owns it in this
// machine (it made it and nothing since made it another's or a reparse point).
std::map<std::string, bool> FixedList(const Run& run)
{
  const Scenario& s = run.scenario;
  bool j = s.japanese;
  std::map<std::string, bool> list;
  // What stands at the folder's path after a swap is another user's; a folder that
  // is the user's TMP is a folder the system names, never removed.
  bool folderOurs = !IsRoot(run) && !s.reparseFolder && !run.swapped && s.tmp != 2;
  // Nothing is followed through a reparse point: what lies behind one is not ours.
  bool insideOurs = (!s.reparseFolder || IsRoot(run)) && !run.swapped;
  list[Key(run.executable, j)] = insideOurs && !s.reparseExecutable;
  list[Key(run.log, j)] = insideOurs && !s.reparseLog;
  if (!IsRoot(run))
    list[Key(run.folder, j)] = folderOurs;
  bool groupOurs = !s.groupIsFile && !s.reparseGroup;
  list[Key(kGroup, j)] = groupOurs;
  list[Key(kMenuLink, j)] = groupOurs && !s.menuLinkElsewhere && !s.reparseMenuLink;
  list[Key(kStartUpLink, j)] = !s.startUpOtherArguments && !s.reparseStartUpLink && !s.startUpIsFolder;
  bool registryOurs = !s.laterInstallation;
  list[RegistryValueKey(kUninstallKeyPath, "DisplayName")] = registryOurs;
  list[RegistryValueKey(kUninstallKeyPath, "UninstallString")] = registryOurs;
  list[RegistryValueKey(kProductKeyPath, "Path")] = registryOurs;
  list[RegistryKey(kUninstallKeyPath)] = registryOurs && !s.extraValue && !s.extraSubkey;
  list[RegistryKey(kProductKeyPath)] = registryOurs && !s.extraSubkey;
  return list;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

bool Injected(const Scenario& s, const char* name);

// A text's lines, each without its line end.
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t stop = end == std::string::npos ? text.size() : end;
    lines.push_back(text.substr(start, stop - start - (stop > start && text[stop - 1] == '\r' ? 1 : 0)));
    start = stop + 1;
  }
  return lines;
}

// Every line WININIT.INI held before (a pending replacement of another program's)
// is still there, in its order, whatever failed.
void CheckWininitLines(const Run& run, const std::optional<std::string>& before)
{
  if (!before)
    return;
  std::optional<std::string> after = sim::FileBytes(kWininitPath);
  Require(run, after.has_value(), "WININIT.INI is gone");
  std::vector<std::string> now = Lines(*after);
  size_t at = 0;
  for (const std::string& line : Lines(*before)) {
    while (at < now.size() && now[at] != line)
      ++at;
    Require(run, at < now.size(), "WININIT.INI lost its line \"" + Printable(line) + "\"");
    ++at;
  }
}

// What the uninstall may make: its copy (a BXU name under the temporary folder it
// chose, with what is inside, never in the install folder), a file renamed for the
// restart in the install folder (BXD...tmp), and WININIT.INI.
bool MayBeMade(const Run& run, const std::string& key)
{
  bool j = run.scenario.japanese;
  std::string inside = Key(run.folder, j) + "\\";
  size_t last = key.rfind('\\');
  size_t parent = last == std::string::npos || last == 0 ? std::string::npos : key.rfind('\\', last - 1);
  bool copy = StartsWith(key.substr(last + 1), "BXU") ||
              (parent != std::string::npos && StartsWith(key.substr(parent + 1), "BXU"));
  if (copy && (IsRoot(run) || !StartsWith(key, inside)))
    return true;
  if (StartsWith(key, inside + "BXD") && key.find('\\', inside.size()) == std::string::npos)
    return true;
  // WININIT.INI's old text steps aside while the new one takes its name; it stays
  // there only when deleting it failed.
  if (StartsWith(key, Key("C:\\Windows\\BXW", j)) && Injected(run.scenario, "DeleteFileA"))
    return true;
  return key == Key(kWininitPath, j);
}

// Nothing outside the fixed list goes or changes, nothing this installation does not
// own goes, and nothing is made but the copy and what a restart needs.
void CheckRemovals(const Run& run, const Snapshot& before, const Snapshot& after, const char* when,
                   bool mayRemove, bool mayMake)
{
  std::map<std::string, bool> fixed = FixedList(run);
  std::string moment = std::string(" (") + when + ")";
  for (const auto& [key, item] : before) {
    auto now = after.find(key);
    if (key == Key("C:\\Windows\\WININIT.INI", run.scenario.japanese))
      continue;
    auto listed = fixed.find(key);
    // A machine judged from the middle of the run already holds what the run made
    // (outside the folder's path, which is another user's then).
    if (now == after.end() && run.swapped && MayBeMade(run, key) &&
        !StartsWith(key, Key(run.folder, run.scenario.japanese) + "\\"))
      continue;
    if (now == after.end()) {
      Require(run, listed != fixed.end(), "removed outside the fixed list: " + Printable(item.path) + moment);
      Require(run, listed->second, "removed what is not this installation's: " + Printable(item.path) + moment);
      Require(run, mayRemove, "removed by a run that must remove nothing: " + Printable(item.path) + moment);
    } else {
      Require(run, now->second.content == item.content, "changed: " + Printable(item.path) + moment);
    }
  }
  for (const auto& [key, item] : after) {
    // The restart renames any WININIT.INI, the user's own too, to WININIT.BAK.
    if (before.count(key) || key == Key("C:\\Windows\\WININIT.BAK", run.scenario.japanese))
      continue;
    Require(run, mayMake && MayBeMade(run, key), "made: " + Printable(item.path) + moment);
  }
}

// ---- Setting up the machine ------------------------------------------------------------------

void MakeLink(const std::string& path, const std::string& target, const std::string& arguments)
{
  IShellLinkA* link = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link) < 0)
    return;
  link->SetPath(target.c_str());
  link->SetArguments(arguments.c_str());
  IPersistFile* file = nullptr;
  if (link->QueryInterface(IID_IPersistFile, (void**)&file) >= 0) {
    std::u16string wide(path.begin(), path.end());
    file->Save(reinterpret_cast<LPCOLESTR>(wide.c_str()), TRUE);
    file->Release();
  }
  link->Release();
}

int AnswerInstaller(const sim::MessageBox& box)
{
  if (box.type != MB_YESNO)
    return IDOK;
  return box.text == "Directory doesn't exist, create it?" ? IDYES : IDNO;
}

// The real installer, over the simulation, as a user runs it.
void Install(Run& run)
{
  const Scenario& s = run.scenario;
  sim::MakeCheckBox(IDC_START_MENU);
  sim::MakeCheckBox(IDC_STARTUP);
  sim::SetResource(kPayloadType, kPayloadName, test::PayloadBytes());
  sim::SetResource(kDigestType, kDigestName, test::DigestRecordBytes());
  if (s.directory->parent) {
    sim::MakeDirectory(s.directory->parent);
    sim::ShortPath(s.directory->parent);  // its 8.3 name, which a directory may be typed with
  }
  if (s.installFault->name)
    sim::FailCall(s.installFault->name, s.installFault->code, false, "", s.installFault->nth);
  sim::SetMessageBoxAnswerer(AnswerInstaller);
  std::string typed = s.directory->typed;
  sim::QueueAction([typed] { sim::TypeText(IDC_DIRECTORY, typed); });
  if (s.startMenuOff)
    sim::QueueAction([] { sim::Click(IDC_START_MENU); });
  if (s.startUpOff)
    sim::QueueAction([] { sim::Click(IDC_STARTUP); });
  sim::QueueAction([] { sim::Click(IDOK); });
  run.installExit = RunInstaller(sim::Instance());
  sim::SetMessageBoxAnswerer({});
  run.realLog = sim::FileBytes(run.log);
}

// install.log as the input makes it.
void WriteLog(Run& run)
{
  const Scenario& s = run.scenario;
  const std::string& m = s.material;
  std::string log = run.realLog.value_or("");
  auto number = [&](size_t i) -> size_t {
    return i + 1 < m.size() ? static_cast<uint8_t>(m[i]) | static_cast<uint8_t>(m[i + 1]) << 8 : 0;
  };
  switch (s.logKind) {
  case kRealLog: break;
  case kEditedLog:
    for (size_t i = 0; i + 2 < m.size() && !log.empty(); i += 3)
      log[number(i) % log.size()] = m[i + 2];
    break;
  case kInputLog: log = m; break;
  case kCutLog: log = log.substr(0, log.empty() ? 0 : number(0) % log.size()); break;
  case kReplacedRecord:
  case kAddedRecord: {
    std::vector<std::string> records = test::SplitRecords(log);
    std::string record = m.size() > 1 ? m.substr(1) : "";
    size_t at = records.empty() ? 0 : (m.empty() ? 0 : static_cast<uint8_t>(m[0])) % records.size();
    if (s.logKind == kReplacedRecord && !records.empty())
      records[at] = record;
    else
      records.insert(records.begin() + static_cast<long>(at), record);
    log.clear();
    for (const std::string& part : records)
      log += part;
    break;
  }
  case kMissingLog:
  case kFolderLog:
    if (sim::Exists(run.log))
      sim::RemoveTree(run.log);
    if (s.logKind == kFolderLog)
      sim::MakeDirectory(run.log);
    run.logWritten = s.logKind == kMissingLog ? "(missing)" : "(a folder)";
    return;
  }
  sim::PutFile(run.log, log);
  run.logWritten = log;
}

// What happened on the machine after the installation: the user, a later
// installation, reparse points.
void ChangeMachine(Run& run)
{
  const Scenario& s = run.scenario;
  if (s.usersFileInFolder && sim::IsDirectory(run.folder))
    sim::PutFile(run.folder + "\\notes.txt", kUsersFile);
  if (s.groupIsFile) {
    sim::RemoveTree(kGroup);
    sim::PutFile(kGroup, kUsersFile);
  } else if (s.usersFileInGroup) {
    sim::PutFile(std::string(kGroup) + "\\notes.txt", kUsersFile);
  }
  if (s.laterInstallation || s.menuLinkElsewhere || s.startUpOtherArguments)
    sim::PutFile(kOtherExecutable, test::ProductBytes());
  if (s.menuLinkElsewhere && sim::IsDirectory(kGroup))
    MakeLink(kMenuLink, kOtherExecutable, "");
  if (s.startUpOtherArguments)
    MakeLink(kStartUpLink, run.executable, "x");
  if (s.startUpIsFolder) {
    if (sim::Exists(kStartUpLink))
      sim::RemoveTree(kStartUpLink);
    sim::MakeDirectory(kStartUpLink);
  }
  // A fault of the installation's that it left unused may have kept a link from
  // being made: the machine says what was done.
  std::optional<sim::Link> menuLink = sim::ReadLink(kMenuLink);
  std::optional<sim::Link> startUpLink = sim::ReadLink(kStartUpLink);
  run.scenario.menuLinkElsewhere = s.menuLinkElsewhere && menuLink && menuLink->path == kOtherExecutable;
  run.scenario.startUpOtherArguments = s.startUpOtherArguments && startUpLink && startUpLink->arguments == "x";
  if (s.laterInstallation) {
    sim::WriteValue(HKEY_LOCAL_MACHINE, kUninstallKeyPath, "UninstallString",
                    {REG_SZ, std::string("\"") + kOtherExecutable + "\" u" + std::string(1, '\0')});
    sim::WriteValue(HKEY_LOCAL_MACHINE, kProductKeyPath, "Path", {REG_SZ, kOtherFolder + std::string(1, '\0')});
  }
  if (s.extraValue)
    sim::WriteValue(HKEY_LOCAL_MACHINE, kUninstallKeyPath, "Other", {REG_SZ, std::string("kept", 5)});
  // Windows 95's RegDeleteKeyA would take a subkey with its key.
  if (s.extraSubkey)
    for (const char* key : {kUninstallKeyPath, kProductKeyPath})
      sim::WriteValue(HKEY_LOCAL_MACHINE, std::string(key) + "\\Sub", "Other", {REG_DWORD, std::string("\1\0\0\0", 4)});
  struct Reparse {
    bool wanted;
    std::string path;
  };
  for (const Reparse& reparse : {Reparse{s.reparseFolder && !IsRoot(run), run.folder},
                                 Reparse{s.reparseExecutable, run.executable}, Reparse{s.reparseLog, run.log},
                                 Reparse{s.reparseMenuLink, kMenuLink}, Reparse{s.reparseStartUpLink, kStartUpLink},
                                 Reparse{s.reparseGroup, kGroup}})
    if (reparse.wanted && sim::Exists(reparse.path))
      sim::MakeReparsePoint(reparse.path);
}

// The process id of another running instance of Brindlex (the in-use case).
constexpr DWORD kInstanceId = 3000;

void FreeInstance()
{
  if (sim::ProcessRunning(kInstanceId))
    sim::EndProcess(kInstanceId, 0);
}

// What other programs held is let go, as they end before any restart.
void LetGo(const Run& run)
{
  FreeInstance();
  const Scenario& s = run.scenario;
  if (run.logHeld)
    sim::HoldOpen(run.log, FILE_SHARE_READ, false);
  if (run.folderHeld)
    sim::HoldOpen(run.folder, FILE_SHARE_READ | FILE_SHARE_WRITE, false);
}

void SetUpUninstall(Run& run)
{
  const Scenario& s = run.scenario;
  sim::MakeDirectory(kTemp);
  if (s.windowsTemp)
    sim::MakeDirectory(kWindowsTemp);
  const std::string tmps[] = {kTemp, "", run.folder + "\\", "C:\\Missing"};
  run.temp = tmps[s.tmp];
  if (!run.temp.empty())
    sim::SetEnvironment("TMP", run.temp);
  if (s.limited)
    sim::SetLimitedUser();
  if (s.otherRunning)
    sim::HoldMutex("BrindlexUninstallRunning");
  if (kWininits[s.wininit])
    sim::PutFile(kWininitPath, kWininits[s.wininit]);
  if (s.messageWaiting)
    sim::PostToQueue(nullptr, 0x0400, 1, 2);  // WM_USER: a private message of the product's
  // Another instance of Brindlex runs from Brindlex.exe, holding its file.
  if (s.inUse && sim::Exists(run.executable)) {
    sim::AddProcess(kInstanceId);
    sim::SetProcessImage(kInstanceId, run.executable);
  }
  if (s.readOnlyFiles)
    for (const std::string& path : {run.executable, run.log})
      if (sim::Exists(path) && !sim::IsDirectory(path))
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  if (s.schedulingDenied)
    sim::DenyRestartScheduling();
  run.logHeld = s.logHeldOpen && sim::Exists(run.log);
  if (run.logHeld)
    sim::HoldOpen(run.log, FILE_SHARE_READ);
  run.folderHeld = s.folderHeldOpen && !IsRoot(run) && sim::IsDirectory(run.folder);
  if (run.folderHeld)
    sim::HoldOpen(run.folder, FILE_SHARE_READ | FILE_SHARE_WRITE);
  std::string typedExecutable = std::string(s.directory->typed);
  typedExecutable += typedExecutable.back() == '\\' ? "Brindlex.exe" : "\\Brindlex.exe";
  std::string shortForm = sim::ShortPath(run.executable);
  const std::string modules[] = {run.executable, shortForm.empty() ? run.executable : shortForm, typedExecutable,
                                 run.executable};
  run.module = modules[s.modulePath];
  for (const Fault& fault : s.faults)
    sim::FailCall(kFaultableCalls[fault.call].name, fault.code, fault.always, "", fault.nth);
}

// ---- The two processes ------------------------------------------------------------------------

struct HookState {
  Run* run;
};

void WINAPI CloseInstances(void* context)
{
  Run* run = static_cast<HookState*>(context)->run;
  // Asked before the removal and again at each Retry: the instance is gone by the Retry.
  if (++run->closeRequests > 1 && run->scenario.retryFrees && run->scenario.inUse)
    FreeInstance();
}

BOOL WINAPI RemoveSettings(void* context, LPSTR left, int size)
{
  Run* run = static_cast<HookState*>(context)->run;
  if (!run->scenario.settingsLeft)
    return TRUE;
  lstrcpynA(left, "HKEY_CURRENT_USER\\Software\\Brindlex: kept", size);
  return FALSE;
}

// Another user who may change the install folder renames it while the uninstall
// waits on the in-use question and puts a folder of their own in its place. On NT
// the uninstall holds the folder, so the rename fails; had it gone, nothing of the
// new folder's may be touched (FixedList) and the moved one is no longer in the list.
void SwapFolder(Run& run)
{
  if (!run.scenario.swapFolder || run.scenario.windows95 || IsRoot(run) || run.swapped)
    return;
  std::string moved = run.folder + "Moved";
  if (!MoveFileA(run.folder.c_str(), moved.c_str()))
    return;
  run.swapped = true;
  sim::MakeDirectory(run.folder);
  sim::PutFile(run.executable, kUsersFile);
  sim::PutFile(run.log, kUsersFile);
  // A name the uninstall gives the files it renames, for one of its last deletions.
  sim::PutFile(run.folder + "\\BXD1.tmp", kUsersFile);
  run.atSwap = TakeSnapshot(run.scenario.japanese);
}

// The process id the simulation runs the test as, after Reset.
constexpr DWORD kFirstProcessId = 1000;

int AnswerUninstall(Run& run, const sim::MessageBox& box)
{
  if (box.type == MB_YESNO) {
    ++run.questions;
    return run.scenario.answerNo ? IDNO : IDYES;
  }
  if (box.type == MB_RETRYCANCEL) {
    SwapFolder(run);
    if (run.retriesAsked++ >= run.scenario.retries)
      return IDCANCEL;
    if (run.scenario.retryFrees && !run.scenario.hooks && run.scenario.inUse)
      FreeInstance();
    return IDRETRY;
  }
  run.lastOkWhileFirstRan = sim::ProcessRunning(kFirstProcessId);
  return IDOK;
}

void RunUninstall(Run& run)
{
  HookState state{&run};
  BrindlexUninstallHooks hooks = {CloseInstances, RemoveSettings, &state};
  sim::SetMessageBoxAnswerer([&run](const sim::MessageBox& box) { return AnswerUninstall(run, box); });
  // A path without blanks may come unquoted, and the letter in either case.
  bool unquoted = run.scenario.modulePath == 3 && run.module.find(' ') == std::string::npos;
  std::string commandLine = unquoted ? run.module + " U" : "\"" + run.module + "\" u";
  // Anyone may start the program with the copy's argument and numbers of their own.
  if (run.scenario.forgedCopy) {
    std::string tail = run.scenario.material.substr(0, run.scenario.material.find('\0'));
    commandLine = "\"" + run.module + "\" /BrindlexUninstallCopy " + tail;
  }
  run.commandLine = commandLine;
  run.commandRecognised = BrindlexIsUninstallCommand(commandLine.c_str()) != FALSE;
  sim::WhenProcessStarting([&run](const std::string& copy) {
    run.started.push_back({sim::FileBytes(run.executable), sim::FileBytes(copy)});
  });
  test::TwoProcessRun two;
  two.commandLine = commandLine;
  two.module = run.module;
  two.firstId = kFirstProcessId;
  two.hooks = run.scenario.hooks ? &hooks : nullptr;
  two.playsCopy = !run.scenario.forgedCopy;
  two.copyEndsFirst = run.scenario.copyEndsFirst;
  test::RunTwoProcesses(two);
  sim::WhenProcessStarting({});
  run.firstResult = two.firstResult;
  run.copyResult = two.copyResult;
  run.waitedWithoutCopy = two.waited && two.copiesStarted == 0;
  if (two.copyStart) {
    run.copyModule = two.copyStart->application;
    run.copyCommandRecognised = BrindlexIsUninstallCommand(two.copyStart->commandLine.c_str()) != FALSE;
  }
  sim::SetMessageBoxAnswerer({});
}

// ---- The invariants ---------------------------------------------------------------------------

bool Shown(const std::string& start)
{
  for (const std::string& call : sim::CallLog())
    if (StartsWith(call, "MessageBoxA " + start))
      return true;
  return false;
}

// The last message the uninstall showed or tried to show (a box that failed too).
std::string ClosingMessage()
{
  const std::string call = "MessageBoxA ";
  const std::vector<std::string>& calls = sim::CallLog();
  for (auto at = calls.rbegin(); at != calls.rend(); ++at)
    if (StartsWith(*at, call))
      return at->substr(call.size());
  return "";
}

bool Injected(const Scenario& s, const char* name)
{
  for (const Fault& fault : s.faults)
    if (std::string(kFaultableCalls[fault.call].name) == name)
      return true;
  return false;
}

// The result a run ends with: the copy's when it ran, else the first's.
int FinalResult(const Run& run) { return run.copyResult.value_or(run.firstResult); }

void CheckResults(const Run& run)
{
  int first = run.firstResult;
  int final = FinalResult(run);
  Require(run, first >= 0 && first <= 3, "first process exit " + std::to_string(first));
  Require(run, final >= 0 && final <= 3, "copy exit " + std::to_string(final));
  Require(run, !run.waitedWithoutCopy, "the first process waited without having started a copy");
  Require(run, run.commandRecognised || run.scenario.forgedCopy, "the command line u is not recognised");
  Require(run, !run.copyResult || run.copyCommandRecognised, "the copy's command line is not recognised");
  Require(run, run.questions <= 1, "asked the question " + std::to_string(run.questions) + " times");
  Require(run, first != kUninstallDeclined || Shown(kQuestionText), "declined without the question");
  Require(run, !run.copyResult || (Shown(kQuestionText) && !run.scenario.answerNo), "the copy ran without a Yes");
  // The first takes the copy's result when the copy ends first (unless it cannot
  // read it: then items left); else the one the copy signalled before removing the
  // files, a prediction that a fault in between can turn either way.
  bool exitCodeUnread = Injected(run.scenario, "GetExitCodeProcess");
  if (run.copyResult && run.scenario.copyEndsFirst)
    Require(run, first == final || (exitCodeUnread && first == kUninstallItemsLeft),
            "the first process did not take the copy's result");
  if (run.copyResult && !run.scenario.copyEndsFirst && final != kUninstallNotStarted)
    Require(run, first == kUninstallRemoved || first == kUninstallItemsLeft,
            "the first process's result is not one the copy signals");
  Require(run, !Shown(kLogRefusedStart) || final == kUninstallNotStarted, "a refused log did not end with exit 1");
  Require(run, !Shown(kLogRefusedStart) || first == kUninstallNotStarted || (exitCodeUnread && first == kUninstallItemsLeft),
          "a refused log did not end the first process with exit 1");
  Require(run, first != kUninstallDeclined || !run.copyResult, "declined, yet the copy ran");
  if (final == kUninstallRemoved)
    Require(run, StartsWith(ClosingMessage(), kRemovedText), "exit 0 without the closing message");
  if (final == kUninstallItemsLeft && run.copyResult)
    Require(run, StartsWith(ClosingMessage(), kRemovedExceptText), "exit 3 without the list of what was left");
}

// The copy's place: what is started is the very copy written of Brindlex.exe, and
// each name is scheduled for the restart once (twice only where a failed deletion
// of an ended copy, or of the place probed before the question, schedules it again).
void CheckCopyAndSchedule(const Run& run)
{
  for (const auto& [executable, copy] : run.started)
    Require(run, executable && copy && *executable == *copy, "the program started as the copy is not Brindlex.exe");
  if (Injected(run.scenario, "DeleteFileA") || Injected(run.scenario, "RemoveDirectoryA"))
    return;
  std::set<std::string> scheduled;
  for (const sim::PendingOperation& operation : sim::PendingOperations())
    Require(run, scheduled.insert(Key(operation.from, run.scenario.japanese)).second,
            "scheduled twice: " + Printable(operation.from));
}

// Whether nothing in the install folder, nor the folder, is scheduled for the
// restart: on NT the running Brindlex.exe was not renamed and scheduled, and is
// deleted by name once the first process has ended. (The copy's own files lie in
// the temporary folder, which may be below a root install folder, never in it.)
bool NothingOfTheFolderScheduled(const Run& run)
{
  std::string folder = Key(run.folder, run.scenario.japanese);
  while (folder.size() > 2 && folder.back() == '\\')
    folder.pop_back();
  for (const sim::PendingOperation& operation : sim::PendingOperations()) {
    std::string from = Key(operation.from, run.scenario.japanese);
    size_t separator = from.rfind('\\');
    if (from == folder || (separator != std::string::npos && from.substr(0, separator) == folder))
      return false;
  }
  return true;
}

// The caller never hears better than the outcome. On NT the copy does all but the
// last deletions while the first process waits, so the first process's result is the
// copy's, but for a Brindlex.exe whose removal could not be scheduled: it goes by name
// after the first process has ended, which heard the cautious 3. On 9x the result is
// a prediction, which only a call failing after it may belie, or what Windows 9x
// cannot see: another program's current folder (it lists none).
void CheckNeverBetter(const Run& run)
{
  if (!run.copyResult || *run.copyResult == kUninstallNotStarted || run.scenario.copyEndsFirst)
    return;
  int first = run.firstResult;
  int final = *run.copyResult;
  bool finishedByName = first == kUninstallItemsLeft && final == kUninstallRemoved && NothingOfTheFolderScheduled(run);
  if (!run.scenario.windows95) {
    Require(run, first == final || finishedByName,
            "the first process heard " + std::to_string(first) + ", the copy ended with " + std::to_string(final));
    // The caller hears the result only once the closing message is closed, but where
    // Brindlex.exe went by name after the first process (nothing of the folder scheduled).
    Require(run, run.lastOkWhileFirstRan.value_or(true) || NothingOfTheFolderScheduled(run),
            "NT: the first process ended before the closing message");
  }
  else if (first == kUninstallRemoved && final != kUninstallRemoved)
    Require(run, !run.scenario.faults.empty() || run.folderHeld,
            "Windows 95: predicted 0, the copy ended with " + std::to_string(final));
}

// Whether a folder or key of the fixed list holds, after the restart, anything that
// is not this installation's own (a user's file, another value, a link re-aimed).
bool HoldsOthers(const Run& run, const std::string& key, const Snapshot& restarted)
{
  std::map<std::string, bool> fixed = FixedList(run);
  for (const auto& [inner, item] : restarted) {
    (void)item;
    if (!StartsWith(inner, key + "\\") && !StartsWith(inner, key + ","))
      continue;
    auto listed = fixed.find(inner);
    if (listed == fixed.end() || !listed->second)
      return true;
  }
  return false;
}

// After the restart: an exit of 0 leaves nothing of the fixed list that was there
// and was this installation's, but what holds someone else's (as the system says:
// a folder it calls not empty is taken to hold others'). A call that fails while a
// path, link or value is compared with this installation's makes it someone else's
// for the uninstall: with a fault injected, what the closing message lists as kept
// may stay.
void CheckRemovedAtRestart(const Run& run, const Snapshot& before, const Snapshot& restarted)
{
  if (FinalResult(run) != kUninstallRemoved)
    return;
  if (!run.scenario.faults.empty() && ClosingMessage().find("\n\nKept, as they") != std::string::npos)
    return;
  bool foldersMayLie = Injected(run.scenario, "RemoveDirectoryA");
  for (const auto& [key, owned] : FixedList(run)) {
    auto was = before.find(key);
    bool folder = was != before.end() && was->second.content == "<folder>";
    if (was != before.end() && restarted.count(key) && owned && !HoldsOthers(run, key, restarted) &&
        !(folder && foldersMayLie))
      Broken(run, "exit 0, yet left after the restart: " + Printable(was->second.path));
  }
}

void CheckHandles(const Run& run)
{
  // A forged hand-over names handles that are not there, as Windows would tell the
  // program; the simulation counts it a problem of the caller's.
  for (const std::string& problem : sim::Problems())
    Require(run, run.scenario.forgedCopy && problem.find("handle") != std::string::npos,
            "the simulation found a problem");
  Require(run, sim::OpenKeyCount() == 0, "registry keys left open");
  Require(run, sim::OpenFileHandles() == 0, "file or search handles left open");
  Require(run, sim::OpenObjectHandles() == 0, "kernel object handles left open");
  Require(run, sim::LinkObjectsAlive() == 0, "shell link objects not released");
  Require(run, sim::OutstandingItemLists() == 0, "item lists not freed");
}

// ---- Resources over millions of runs ------------------------------------------------------------

void CheckResources(const Run& run)
{
  std::string problem = fuzz::ResourceProblem();
  if (!problem.empty())
    Broken(run, problem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Run run;
  run.scenario = Decode(data, size);
  const Scenario& s = run.scenario;
  sim::Reset();
  ResetTempNames();
  CheckResources(run);
  if (s.japanese)
    sim::SetCodePage(932);
  if (s.windows95)
    sim::SetWindows95();
  run.folder = s.japanese ? s.directory->folder932 : s.directory->folder1252;
  run.executable = run.folder + "\\Brindlex.exe";
  run.log = run.folder + "\\install.log";
  Install(run);
  WriteLog(run);
  ChangeMachine(run);
  SetUpUninstall(run);
  for (const char* path : {kMenuLink, kStartUpLink})
    if (std::optional<sim::Link> link = sim::ReadLink(path))
      run.linksBefore += std::string(path) + " -> \"" + link->path + "\" " + link->arguments + "; ";
  Snapshot before = TakeSnapshot(s.japanese);
  std::optional<std::string> wininitBefore = sim::FileBytes(kWininitPath);
  RunUninstall(run);
  LetGo(run);
  Snapshot after = TakeSnapshot(s.japanese);
  static const bool show = std::getenv("BRINDLEX_FUZZ_SHOW") != nullptr;
  if (show)
    Describe(run);
  CheckHandles(run);
  // Exit 1 and 2 (of either process) remove nothing; 2 makes nothing either.
  int first = run.firstResult;
  int final = FinalResult(run);
  bool mayRemove = first != kUninstallNotStarted && first != kUninstallDeclined && final != kUninstallNotStarted;
  // After a swap the machine is judged from what stood just after it.
  const Snapshot& reference = run.swapped ? run.atSwap : before;
  // Before the question the copy's place is tried and removed again; when removing
  // it failed, it goes at the restart.
  bool probeMayStay = Injected(s, "RemoveDirectoryA") || Injected(s, "DeleteFileA");
  CheckRemovals(run, reference, after, "after the uninstall", mayRemove, first != kUninstallDeclined || probeMayStay);
  CheckResults(run);
  CheckNeverBetter(run);
  CheckCopyAndSchedule(run);
  CheckWininitLines(run, wininitBefore);
  sim::Restart();
  Snapshot restarted = TakeSnapshot(s.japanese);
  bool probeMayOutlive = probeMayStay && (Injected(s, "MoveFileExA") || Injected(s, "WriteFile") ||
                                          Injected(s, "CreateFileA") || s.schedulingDenied || s.limited);
  CheckRemovals(run, reference, restarted, "after the restart", mayRemove,
                first != kUninstallDeclined || probeMayOutlive);
  if (!run.swapped)
    CheckRemovedAtRestart(run, before, restarted);
  return 0;
}
