#include "uninstall.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <functional>
#include <cstdio>

#include "installation.h"
#include "machine.h"
#include "product.h"
#include "report.h"
#include "ui.h"
#include "uninstall_texts.h"

namespace e2e {

namespace text = uninstall_text;

namespace {

const char kProposedDirectory[] = "c:\\program files\\Brindlex";
const DWORD kPollMs = 20;
const DWORD kMessageWaitMs = 20000;
const DWORD kEndWaitMs = 90000;   // the copy may wait up to 60 s for the command to end
const char kAfterRestartFile[] = "\\out\\after-restart.txt";
const DWORD kQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION
const char kPendingKey[] = "System\\CurrentControlSet\\Control\\Session Manager";

std::string AfterRestartPath() { return SuiteLayout().folder + kAfterRestartFile; }

typedef BOOL(WINAPI* QueryImageProc)(HANDLE, DWORD, LPSTR, PDWORD);

std::string ImageOf(HANDLE process) {
  static QueryImageProc query =
      (QueryImageProc)(void*)GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "QueryFullProcessImageNameA");
  char path[MAX_PATH * 2] = "";
  DWORD size = sizeof path;
  if (!query || !query(process, 0, path, &size)) return "";
  return path;
}

bool Tracked(const Uninstall& uninstall, DWORD id) {
  for (const UninstallProcess& process : uninstall.processes)
    if (process.id == id) return true;
  return false;
}

// Adds every process started from a followed one (the system keeps a process's
// parent id after the parent has ended).
void FollowNewProcesses(Uninstall& uninstall) {
  for (bool added = true; added;) {
    added = false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
      if (Tracked(uninstall, entry.th32ProcessID) || !Tracked(uninstall, entry.th32ParentProcessID)) continue;
      HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | kQueryLimited, FALSE,
                                  entry.th32ProcessID);
      if (!handle) continue;  // already gone
      UninstallProcess process{entry.th32ProcessID, handle, ImageOf(handle)};
      uninstall.processes.push_back(process);
      added = true;
    }
    CloseHandle(snapshot);
  }
  // A process just started may not tell its image yet.
  for (UninstallProcess& process : uninstall.processes)
    if (process.image.empty() && !(process.image = ImageOf(process.handle)).empty())
      Note("the uninstall runs " + Quote(process.image));
}

// The first message box open in any of the uninstall's processes.
bool FindMessageBox(Uninstall& uninstall, MessageBoxSeen& seen) {
  FollowNewProcesses(uninstall);
  for (const UninstallProcess& process : uninstall.processes) {
    Installer view;
    view.process.hProcess = process.handle;
    view.process.dwProcessId = process.id;
    if (!OpenMessageBoxes(view).empty()) return WaitForMessageBox(view, seen, 0);
  }
  return false;
}

bool AllEnded(const Uninstall& uninstall) {
  for (const UninstallProcess& process : uninstall.processes)
    if (WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT) return false;
  return true;
}

std::string ButtonSet(std::vector<int> buttons) {
  std::sort(buttons.begin(), buttons.end());
  std::string text;
  for (int id : buttons) text += Format("%s%d", text.empty() ? "" : ",", id);
  return text;
}

// The names in `folder` (and in its subfolders when `deep`), each with `label` in front.
void ListFolder(const std::string& folder, const std::string& label, bool deep, std::vector<std::string>& lines) {
  for (const std::string& name : FilesMatching(folder, "*")) {
    if (name == "." || name == "..") continue;
    std::string path = folder + "\\" + name;
    lines.push_back(label + name + (DirectoryExists(path) ? "\\" : ""));
    if (deep && DirectoryExists(path)) ListFolder(path, label + name + "\\", deep, lines);
  }
}

void ListSubkeys(const char* key, std::vector<std::string>& lines) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
  char name[256];
  for (DWORD index = 0;; ++index) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(handle, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    lines.push_back(std::string("HKLM\\") + key + "\\" + name);
  }
  RegCloseKey(handle);
}

// What an installation into `directory` touches, listed: the Programs folder
// (both links, the group), the keys beside its two, and the folder it is made in.
std::string MachineListing(const std::string& directory) {
  std::vector<std::string> lines;
  ListFolder(ProgramsFolder(), "Programs\\", true, lines);
  ListSubkeys("Software", lines);
  ListSubkeys("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", lines);
  std::string full = FullPath(directory);
  const char* last = nullptr;
  for (const char* at = full.c_str(); *at; at = CharNextA(at))
    if (*at == '\\') last = at;
  if (last) {
    std::string parent = full.substr(0, last - full.c_str());
    ListFolder(parent.size() == 2 ? parent + "\\" : parent, parent + "\\", false, lines);
  }
  std::string listing;
  for (const std::string& line : lines) listing += line + "\n";
  return listing;
}

const UninstallMessage kQuestionYes{text::kQuestionText, {IDYES, IDNO}, IDYES};
const UninstallMessage kRemovedOk{text::kRemovedText, {IDOK}, IDOK};

// The closing message of a removal that kept what is not this installation's alone
// (`kept`: its lines).
UninstallMessage RemovedKeeping(const std::string& kept) {
  return {std::string(text::kRemovedText) + text::kKeptAfterRemovedText + kept, {IDOK}, IDOK};
}

// The uninstall's temporary copy: scheduled for removal at restart (on NT in the
// pending renames), and left to the restart, with its private folder.
// Also each path of `more`, scheduled the same way.
void ExpectCopyScheduled(const Uninstall& uninstall, std::vector<std::string> more = {}) {
  RegistryValue pending = ReadRegistryValue(kPendingKey, "PendingFileRenameOperations");
  for (const std::string& path : more)
    Expect(pending.status == ERROR_SUCCESS && ContainsIgnoringCase(pending.data, path),
           Quote(path) + " is not scheduled for removal at restart");
  std::vector<std::string> gone = more;
  for (size_t i = 1; i < uninstall.processes.size(); ++i) {
    const std::string& copy = uninstall.processes[i].image;
    if (!Expect(!copy.empty(), "the image of the uninstall's copy cannot be read")) continue;
    Expect(pending.status == ERROR_SUCCESS && ContainsIgnoringCase(pending.data, copy),
           "the copy " + Quote(copy) + " is not scheduled for removal at restart");
    gone.push_back(copy);
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    std::string folder = copy.substr(0, copy.find_last_of('\\'));
    if (!SameTextIgnoringCase(WithoutOneTrailingBackslash(temp), folder)) gone.push_back(folder);
  }
  Expect(uninstall.processes.size() == 2,
         Format("the uninstall ran %zu processes, expected the command and its copy", uninstall.processes.size()));
  CheckGoneAfterRestart(gone);
}

// Installs (typed: empty for the proposed directory), runs the recorded command
// (in the install folder itself when `inItsFolder`, as a caller may start it),
// answers Yes and OK: the machine is as it was before the installation, and nothing
// was said of a restart.
void RoundTrip(const std::string& typed, bool inItsFolder = false) {
  std::string directory = WithoutOneTrailingBackslash(typed.empty() ? kProposedDirectory : typed);
  std::string before = MachineListing(directory);
  InstallRun run;
  run.typed = typed;
  InstallCheck check;
  if (!RunInstallation(run, check)) return;
  CheckInstalled(check);
  Uninstall uninstall;
  if (!StartUninstall(uninstall, RecordedUninstallCommand(), inItsFolder ? check.directory : "") ||
      !ExpectUninstallMessage(uninstall, kQuestionYes) || !ExpectUninstallMessage(uninstall, kRemovedOk) ||
      !ExpectUninstallEnd(uninstall, 0))
    return;
  CheckNothingInstalled(directory);
  ExpectEqual("the machine after the uninstall, against before the installation", before, MachineListing(directory));
  ExpectCopyScheduled(uninstall);
}

}  // namespace

Uninstall::~Uninstall() {
  for (UninstallProcess& process : processes) {
    if (WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT) TerminateProcess(process.handle, 99);
    CloseHandle(process.handle);
  }
}

std::string RecordedUninstallCommand() {
  RegistryValue command = ReadRegistryValue(kUninstallKey, "UninstallString");
  Expect(command.status == ERROR_SUCCESS, Format("no UninstallString (status %ld)", command.status));
  return command.data.c_str();
}

bool StartUninstall(Uninstall& uninstall, const std::string& commandLine, const std::string& currentFolder) {
  char system[MAX_PATH] = "";
  GetSystemDirectoryA(system, sizeof system);
  if (!currentFolder.empty()) lstrcpynA(system, currentFolder.c_str(), sizeof system);
  std::string line = commandLine;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  Note("running the uninstall command " + Quote(commandLine));
  if (!Expect(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, system, &startup, &started),
              Format("cannot run the uninstall command %s (error %lu)", Quote(commandLine).c_str(), GetLastError())))
    return false;
  CloseHandle(started.hThread);
  uninstall.processes.push_back({started.dwProcessId, started.hProcess, ""});
  return true;
}

// Every message of the uninstall is up while the command runs: its caller (the list
// of installed programs, a deployment tool) hears the result only once the user has
// answered the last one.
void ExpectCommandStillRuns(const Uninstall& uninstall, const MessageBoxSeen& seen) {
  Expect(WaitForSingleObject(uninstall.processes.front().handle, 0) == WAIT_TIMEOUT,
         "the uninstall command had ended before the message " + Quote(seen.text) + " was answered");
}

bool ExpectUninstallMessage(Uninstall& uninstall, const UninstallMessage& expected, void (*whileUp)()) {
  MessageBoxSeen seen;
  bool found = false;
  for (DWORD waited = 0; waited < kMessageWaitMs && !found; waited += kPollMs) {
    found = FindMessageBox(uninstall, seen);
    if (!found && AllEnded(uninstall)) break;
    if (!found) Sleep(kPollMs);
  }
  if (!found) {
    DWORD code = 0;
    GetExitCodeProcess(uninstall.processes.front().handle, &code);
    return Expect(false, "expected the message " + Quote(expected.text) +
                             (AllEnded(uninstall) ? Format(", but the uninstall ended with %lu", code)
                                                  : std::string(", but none appeared")));
  }
  Note("message: " + Describe(seen, nullptr));
  ExpectCommandStillRuns(uninstall, seen);
  std::string what = "message " + Quote(expected.text);
  if (!SameTextIgnoringCase(expected.text, seen.text))
    Fail(what + ": seen " + Quote(seen.text) + " (compared ignoring case)");
  ExpectEqual(what + " caption", text::kCaptionText, seen.caption);
  ExpectEqual(what + " buttons (ids)", ButtonSet(expected.buttons), ButtonSet(seen.buttons));
  if (whileUp) whileUp();
  bool canAnswer = std::find(seen.buttons.begin(), seen.buttons.end(), expected.answer) != seen.buttons.end();
  bool answered = Answer(seen, canAnswer || seen.buttons.empty() ? expected.answer : seen.buttons.front());
  return SameTextIgnoringCase(expected.text, seen.text) && answered;
}

// Waits until the command and every process it started have ended, handing each
// message that shows meanwhile to `onMessage`; false when they did not end in time.
bool WaitForUninstallEnd(Uninstall& uninstall, const std::function<void(const MessageBoxSeen&)>& onMessage) {
  for (DWORD waited = 0; waited < kEndWaitMs; waited += kPollMs) {
    MessageBoxSeen seen;
    if (FindMessageBox(uninstall, seen)) {
      onMessage(seen);
      continue;
    }
    if (AllEnded(uninstall)) {
      FollowNewProcesses(uninstall);
      if (AllEnded(uninstall)) {
        uninstall.ended = true;
        break;
      }
    }
    Sleep(kPollMs);
  }
  if (!Expect(uninstall.ended, Format("the uninstall did not end within %lu s", kEndWaitMs / 1000))) return false;
  GetExitCodeProcess(uninstall.processes.front().handle, &uninstall.exitCode);
  return true;
}

bool ExpectUninstallEnd(Uninstall& uninstall, DWORD exitCode) {
  return WaitForUninstallEnd(uninstall,
                             [](const MessageBoxSeen& seen) {
                               Fail("unexpected message: " + Describe(seen, nullptr));
                               Answer(seen, seen.buttons.empty() ? IDOK : seen.buttons.front());
                             }) &&
         ExpectEqual("exit code of the uninstall command", exitCode, uninstall.exitCode);
}

namespace {

// The list's lines: a path that must be gone, or "<path>\t<reference>", a path that
// must still hold the reference file's bytes (a folder that must still stand when the
// reference is empty). A tab is in no Windows path. Lines add to what is there.
void AddToAfterRestart(const std::string& lines) {
  std::string list;
  ReadFileBytes(AfterRestartPath(), list);
  Expect(WriteFileBytes(AfterRestartPath(), list + lines), "cannot write " + AfterRestartPath());
}

void CheckKept(const std::string& path, const std::string& reference) {
  if (reference.empty()) {
    Expect(DirectoryExists(path), "the folder is gone after the restart: " + Quote(path));
    return;
  }
  std::string expected, seen;
  if (!Expect(ReadFileBytes(reference, expected), "cannot read " + Quote(reference))) return;
  if (Expect(ReadFileBytes(path, seen), "gone after the restart: " + Quote(path)))
    Expect(seen == expected, "changed after the restart: " + Quote(path) + Format(" (%zu bytes, were %zu)", seen.size(),
                                                                                    expected.size()));
}

}  // namespace

void CheckGoneAfterRestart(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) {
    Note("left for the restart: " + Quote(path));
    list += path + "\n";
  }
  if (!list.empty()) AddToAfterRestart(list);
}

void CheckKeptAfterRestart(const std::vector<KeptPath>& paths) {
  std::string list;
  for (const KeptPath& kept : paths) {
    Note("must outlive the restart: " + Quote(kept.path));
    list += kept.path + "\t" + kept.reference + "\n";
  }
  if (!list.empty()) AddToAfterRestart(list);
}

bool AfterRestartRequested() { return FileExists(AfterRestartPath()); }

void CheckAfterRestart() {
  std::string list;
  if (!Expect(ReadFileBytes(AfterRestartPath(), list), "no list of what the restart removes")) return;
  for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = list.substr(at, end - at);
    size_t tab = line.find('\t');
    if (tab != std::string::npos)
      CheckKept(line.substr(0, tab), line.substr(tab + 1));
    else
      Expect(GetFileAttributesA(line.c_str()) == INVALID_FILE_ATTRIBUTES, "still there after the restart: " + Quote(line));
  }
}

// ---- The scenarios ---------------------------------------------------------------------

void UninstallRoundTrip() { RoundTrip(""); }

// Windows reports the executable as C:\bx\Brindlex.exe; the log and the registry
// hold it as typed.
void UninstallOtherSpelling() { RoundTrip("c:/bx"); }

// The command's own current folder is the install folder: it does not keep the
// folder from going with the closing message already up.
void UninstallStartedInItsFolder() { RoundTrip("", true); }

void UninstallDirectoryEndingIn5c() {
  if (ExpectDoubleByteCharacter()) RoundTrip(SuiteLayout().folder + "\\re" + kEndsIn5c);
}

void ExpectUninstallDeclined(const InstallCheck& check) {
  Uninstall uninstall;
  if (!StartUninstall(uninstall, RecordedUninstallCommand()) ||
      !ExpectUninstallMessage(uninstall, {text::kQuestionText, {IDYES, IDNO}, IDNO}) ||
      !ExpectUninstallEnd(uninstall, 2))
    return;
  ExpectEqual("processes the declined uninstall ran", 1, uninstall.processes.size());
  CheckInstalled(check);
}

void UninstallDeclined() {
  InstallCheck check;
  if (RunInstallation(InstallRun{}, check)) ExpectUninstallDeclined(check);
}

// A file of the user's keeps the folder, and itself; the rest goes. Both are the
// user's: said as kept, and the exit code is 0.
void UninstallUserFile() {
  const std::string notes = "the user's own notes\r\n";
  InstallCheck check;
  if (!RunInstallation(InstallRun{}, check)) return;
  const std::string userFile = check.directory + "\\notes.txt";
  if (!Expect(WriteFileBytes(userFile, notes), "setup: cannot write " + userFile)) return;
  Uninstall uninstall;
  std::string left = Format(text::kLeftHoldsOthers, check.directory.c_str());
  if (!StartUninstall(uninstall, RecordedUninstallCommand()) || !ExpectUninstallMessage(uninstall, kQuestionYes) ||
      !ExpectUninstallMessage(uninstall, RemovedKeeping(left)) ||
      !ExpectUninstallEnd(uninstall, 0))
    return;
  std::string seen;
  Expect(ReadFileBytes(userFile, seen) && seen == notes, "the user's file is gone or changed: " + userFile);
  for (const char* name : {"Brindlex.exe", "install.log"})
    Expect(!FileExists(check.directory + "\\" + name), std::string(name) + " is still there");
  std::vector<std::string> files = FilesMatching(check.directory, "*");
  ExpectEqual("entries in " + check.directory + " (\".\", \"..\" and the user's file)", 3, files.size());
  CheckNothingInstalled(check.directory, true);
}

// Each edit refuses the uninstall with one message naming the log; nothing is
// removed, and the next edit meets the same installation.
void UninstallEditedLog() {
  InstallCheck check;
  if (!RunInstallation(InstallRun{}, check)) return;
  const std::string logPath = check.directory + "\\install.log";
  std::string log;
  if (!Expect(ReadFileBytes(logPath, log), "no install.log")) return;
  size_t madeDir = log.find("Made Dir: ");
  size_t madeDirEnd = log.find("\r\n", madeDir);
  const struct { const char* what; std::string edited; } edits[] = {
      {"a record added, naming a system file", log + "\r\nFile Copy: C:\\windows\\system32\\kernel32.dll"},
      {"the directory record naming the Windows folder",
       log.substr(0, madeDir) + "Made Dir: C:\\windows" + log.substr(madeDirEnd)},
      {"cut inside a record", log.substr(0, log.size() / 2)},
  };
  for (const auto& edit : edits) {
    Note(std::string("install.log with ") + edit.what);
    if (!Expect(WriteFileBytes(logPath, edit.edited), "setup: cannot edit install.log")) return;
    Uninstall uninstall;
    if (!StartUninstall(uninstall, RecordedUninstallCommand()) ||
        !ExpectUninstallMessage(uninstall, {Format(text::kLogRefused, logPath.c_str()), {IDOK}, IDOK}) ||
        !ExpectUninstallEnd(uninstall, 1))
      return;
    ExpectEqual("processes the refused uninstall ran", 1, uninstall.processes.size());
    InstallCheck unchanged = check;
    unchanged.logRewritten = edit.edited;
    CheckInstalled(unchanged);
  }
  Expect(FileExists("C:\\windows\\system32\\kernel32.dll"), "kernel32.dll is gone");
}

// A later installation elsewhere owns the registry entries and the links: they no
// longer name the first one's executable. The first one's uninstall removes its own
// files and leaves those, listing each with the reason; entries it came to remove
// are left and the user is told which, so it ends with 3 ("items left"), not 0.
void UninstallSecondInstallation() {
  InstallRun first;
  first.typed = SuiteLayout().folder + "\\First";
  InstallCheck firstCheck;
  if (!RunInstallation(first, firstCheck)) return;
  std::string firstCommand = RecordedUninstallCommand();
  InstallRun second;
  second.typed = SuiteLayout().folder + "\\Second";
  InstallCheck secondCheck;
  if (!RunInstallation(second, secondCheck)) return;
  Uninstall uninstall;
  if (!StartUninstall(uninstall, firstCommand) || !ExpectUninstallMessage(uninstall, kQuestionYes)) return;
  // Each of them is kept as the second one's, with the reason and where it is; the
  // group holds the second one's link; nothing of the first is left: exit 0.
  std::string programs = ProgramsFolder();
  std::string left = Format(text::kLeftNotOurs, (programs + "\\Brindlex\\Brindlex.lnk").c_str()) +
                     Format(text::kLeftHoldsOthers, (programs + "\\Brindlex").c_str()) +
                     Format(text::kLeftNotOurs, (programs + "\\StartUp\\Brindlex.lnk").c_str());
  const std::string secondExecutable = ExecutablePathFor(secondCheck.directory);
  const std::string named[] = {"\"" + secondExecutable + "\" u", secondCheck.directory};
  const std::string values[] = {std::string(kUninstallKey) + "\\UninstallString", std::string(kProductKey) + "\\Path"};
  for (int i = 0; i < 2; ++i)
    left += Format(text::kLeftOtherInstallationNamed, ("HKEY_LOCAL_MACHINE\\" + values[i]).c_str(), named[i].c_str());
  if (!ExpectUninstallMessage(uninstall, RemovedKeeping(left)))
    return;
  if (!ExpectUninstallEnd(uninstall, 0)) return;
  Expect(!DirectoryExists(firstCheck.directory), "the first installation's folder is still there");
  CheckInstalled(secondCheck);
}

// Installed into a folder the shell names for all users (their Documents, empty in a
// fresh prefix): the uninstall empties it, keeps it, says so, and exits 0.
void UninstallDocumentsFolder() {
  char documents[MAX_PATH] = "";
  if (!Expect(SHGetSpecialFolderPathA(nullptr, documents, CSIDL_COMMON_DOCUMENTS, TRUE) && documents[0] != '\0',
              "setup: no all users' Documents folder"))
    return;
  std::vector<std::string> before = FilesMatching(documents, "*");
  InstallRun run;
  run.typed = documents;
  run.directoryExists = true;
  InstallCheck check;
  if (!RunInstallation(run, check)) return;
  Uninstall uninstall;
  std::string kept = Format(text::kLeftSystemFolder, check.directory.c_str());
  if (!StartUninstall(uninstall, RecordedUninstallCommand()) || !ExpectUninstallMessage(uninstall, kQuestionYes) ||
      !ExpectUninstallMessage(uninstall, RemovedKeeping(kept)) ||
      !ExpectUninstallEnd(uninstall, 0))
    return;
  Expect(DirectoryExists(documents), std::string("the Documents folder is gone: ") + documents);
  ExpectEqual("entries in " + std::string(documents) + " (as before)", before.size(),
              FilesMatching(documents, "*").size());
  CheckNothingInstalled(check.directory, true);
}

void StartUpInstanceClosed() {
  ExpectProductWindow(ProductStart::kStartUp, kProposedDirectory, "starting Brindlex.exe t");
}

// The StartUp instance holds Brindlex.exe: Retry / Cancel. Closed, then Retry:
// everything goes. Cancel: the executable is renamed beside itself and left to the
// restart with its folder (files before folders), and the command ends with 0, a
// restart pending; the instance ends before the restart, as at any restart.
void StartUpRunning(int answer) {
  InstallCheck check;
  if (!RunInstallation(InstallRun{}, check)) return;
  std::string executable = ExecutablePathFor(check.directory);
  std::string commandLine = "\"" + executable + "\" t";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION product{};
  if (!Expect(CreateProcessA(executable.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &product),
              "cannot start the installed Brindlex"))
    return;
  CloseHandle(product.hThread);
  WaitForInputIdle(product.hProcess, 10000);
  bool retry = answer == IDRETRY;
  UninstallMessage closing = kRemovedOk;
  if (!retry) closing.text += text::kRestartNoteText;
  Uninstall uninstall;
  if (StartUninstall(uninstall, RecordedUninstallCommand()) && ExpectUninstallMessage(uninstall, kQuestionYes) &&
      ExpectUninstallMessage(uninstall, {Format(text::kInUse, executable.c_str()), {IDRETRY, IDCANCEL}, answer},
                             retry ? StartUpInstanceClosed : nullptr) &&
      ExpectUninstallMessage(uninstall, closing) && ExpectUninstallEnd(uninstall, 0)) {
    if (retry) {
      CheckNothingInstalled(check.directory);
    } else {
      StartUpInstanceClosed();
      CheckNothingInstalled(check.directory, true);  // the folder stays until the restart
      ExpectCopyScheduled(uninstall, {check.directory});
    }
  }
  if (WaitForSingleObject(product.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(product.hProcess, 0);
  CloseHandle(product.hProcess);
}

void UninstallStartUpRunning() { StartUpRunning(IDRETRY); }
void UninstallStartUpRunningCancel() { StartUpRunning(IDCANCEL); }

// ---- When something cannot go ---------------------------------------------------------
// The caller (the system's list, a deployment tool) hears the command's exit code: it
// is never better than the closing message, and that names what stays with its real
// reason.

namespace {

const char kSmallDisk[] = "T:";  // the scenario's own tmpfs, mapped by run.sh
const DWORD kRunShWaitMs = 30000;
const DWORD kThreadPseudoHandle = 0xFFFFFFFE;  // GetCurrentThread(): 4294967294

// A message of the uninstall and when it was seen (GetTickCount).
struct Shown {
  MessageBoxSeen box;
  DWORD at;
};

bool HasButton(const MessageBoxSeen& seen, int id) {
  return std::find(seen.buttons.begin(), seen.buttons.end(), id) != seen.buttons.end();
}

// Every message until the command and its copy have ended, each answered as a user
// who cannot make anything let go: Cancel where offered (never Retry), No to a
// question, else OK. Then the command's exit code; false when they did not end.
bool AnswerUntilEnd(Uninstall& uninstall, std::vector<Shown>& shown) {
  return WaitForUninstallEnd(uninstall, [&uninstall, &shown](const MessageBoxSeen& seen) {
    shown.push_back({seen, GetTickCount()});
    Note("message: " + Describe(seen, nullptr));
    ExpectCommandStillRuns(uninstall, seen);
    int answer = seen.buttons.empty() ? IDOK : seen.buttons.front();
    for (int preferred : {IDOK, IDNO, IDCANCEL})
      if (HasButton(seen, preferred)) answer = preferred;
    Answer(seen, answer);
  });
}

// The command's exit code, and its copy's: the copy ends with the result it gave
// the command, never a worse one.
void ExpectExitCodes(const Uninstall& uninstall, DWORD exitCode) {
  ExpectEqual("exit code of the uninstall command", exitCode, uninstall.exitCode);
  if (!ExpectEqual("processes the uninstall ran (the command and its copy)", 2, uninstall.processes.size())) return;
  DWORD copyCode = 0;
  GetExitCodeProcess(uninstall.processes[1].handle, &copyCode);
  ExpectEqual("exit code of the uninstall's copy", exitCode, copyCode);
}

bool ContainsAnyPath(const std::string& text, const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (ContainsIgnoringCase(text, path)) return true;
  return false;
}

// What came after the question: only Retry/Cancel questions about one of `mayAsk`
// (answered Cancel), then the closing message "removed, except" with its list, last.
// Returns that message's text, empty when it did not come.
std::string ExpectClosingWithList(const std::vector<Shown>& shown, const std::vector<std::string>& mayAsk) {
  std::string except = text::kRemovedExcept;
  except = except.substr(0, except.find("%s"));
  for (size_t i = 0; i + 1 < shown.size(); ++i) {
    const MessageBoxSeen& asked = shown[i].box;
    Expect(ButtonSet(asked.buttons) == ButtonSet({IDRETRY, IDCANCEL}) && ContainsAnyPath(asked.text, mayAsk),
           "a message before the closing one that is no Retry/Cancel question about a file that stays: " +
               Describe(asked, nullptr));
  }
  if (!Expect(!shown.empty(), "no closing message")) return "";
  const MessageBoxSeen& closing = shown.back().box;
  ExpectEqual("the closing message's caption", text::kCaptionText, closing.caption);
  ExpectEqual("the closing message's buttons (ids)", ButtonSet({IDOK}), ButtonSet(closing.buttons));
  if (!Expect(SameTextIgnoringCase(closing.text.substr(0, except.size()), except),
              "the closing message does not list what stays (\"" + except + "...\"): " + Quote(closing.text)))
    return "";
  return closing.text;
}

// The closing message's line about `path` ("<path>: <reason>"); empty when it has none.
std::string LineAbout(const std::string& closing, const std::string& path) {
  std::string start = path + ":";
  for (size_t at = 0; at < closing.size();) {
    size_t end = closing.find('\n', at);
    if (end == std::string::npos) end = closing.size();
    std::string line = closing.substr(at, end - at);
    if (SameTextIgnoringCase(line.substr(0, start.size()), start)) return line;
    at = end + 1;
  }
  return "";
}

// `path` stays, and the closing message says so.
void ExpectStaysListed(const std::string& closing, const std::string& path) {
  Expect(FileExists(path) || DirectoryExists(path), Quote(path) + " is gone");
  if (!closing.empty())
    Expect(!LineAbout(closing, path).empty(), "the closing message does not list " + Quote(path) + ": " + Quote(closing));
}

// The links and the registry entries went (they were not in the way).
void ExpectLinksAndEntriesGone() {
  for (const char* key : {kUninstallKey, kProductKey})
    Expect(!KeyExists(key), std::string("the key HKLM\\") + key + " is still there");
  std::string programs = ProgramsFolder();
  Expect(!DirectoryExists(programs + "\\Brindlex"), "the program group is still there in " + programs);
  Expect(!FileExists(programs + "\\StartUp\\Brindlex.lnk"), "the StartUp link is still there in " + programs);
}

bool ScheduledForRestart(const std::string& path) {
  RegistryValue pending = ReadRegistryValue(kPendingKey, "PendingFileRenameOperations");
  return pending.status == ERROR_SUCCESS && ContainsIgnoringCase(pending.data, path);
}

// In `folder` only the names of `staying`, and renamed files (BXD<n>.tmp) left to the
// restart, each scheduled for it.
void ExpectFolderHoldsOnly(const std::string& folder, const std::vector<std::string>& staying) {
  std::vector<std::string> renamed;
  for (const std::string& name : FilesMatching(folder, "*")) {
    if (name == "." || name == "..") continue;
    std::string path = folder + "\\" + name;
    bool kept = false;
    for (const std::string& stays : staying) kept = kept || SameTextIgnoringCase(stays, name);
    bool renamedName = name.size() > 7 && SameTextIgnoringCase(name.substr(0, 3), "BXD") &&
                       SameTextIgnoringCase(name.substr(name.size() - 4), ".tmp");
    if (kept) continue;
    if (!Expect(renamedName, "still in the folder: " + Quote(path))) continue;
    if (Expect(ScheduledForRestart(path), Quote(path) + " is left and not scheduled for removal at restart"))
      renamed.push_back(path);
  }
  if (!renamed.empty()) CheckGoneAfterRestart(renamed);
}

// Starts the command with the driver's environment but for `changes`.
bool StartUninstallWith(Uninstall& uninstall, const std::string& commandLine, const EnvironmentChanges& changes) {
  std::vector<std::pair<std::string, std::string>> saved;
  for (const auto& change : changes) {
    char value[4096] = "";
    DWORD length = GetEnvironmentVariableA(change.first.c_str(), value, sizeof value);
    saved.push_back({change.first, length > 0 && length < sizeof value ? value : ""});
    SetEnvironmentVariableA(change.first.c_str(), change.second.empty() ? nullptr : change.second.c_str());
    Note("the uninstall's " + change.first + " is " + Quote(change.second));
  }
  bool started = StartUninstall(uninstall, commandLine);
  for (const auto& value : saved)
    SetEnvironmentVariableA(value.first.c_str(), value.second.empty() ? nullptr : value.second.c_str());
  return started;
}

// What the driver inside Wine cannot do itself, asked of run.sh: the request's file
// with `content`, answered by the file `done`, or by `failed` holding why not.
struct RunShRequest {
  const char* request;
  const char* done;
  const char* failed;
};

const RunShRequest kReadOnlyRequest = {"\\out\\make-read-only", "\\out\\read-only", "\\out\\read-only-failed"};
const RunShRequest kLinkRequest = {"\\out\\make-link", "\\out\\link-made", "\\out\\link-failed"};

bool AskRunSh(const RunShRequest& asked, const std::string& content, const std::string& what) {
  const std::string folder = SuiteLayout().folder;
  Note("asking run.sh to " + what);
  // Written whole under another name first: run.sh reads it as soon as it is there.
  const std::string written = folder + asked.request + ".new";
  if (!Expect(WriteFileBytes(written, content) && MoveFileA(written.c_str(), (folder + asked.request).c_str()),
              "setup: cannot ask run.sh to " + what))
    return false;
  for (DWORD waited = 0; waited < kRunShWaitMs; waited += kPollMs) {
    std::string error;
    if (ReadFileBytes(folder + asked.failed, error))
      return Expect(false, "setup: run.sh could not " + what + ": " + Quote(error));
    if (FileExists(folder + asked.done)) return true;
    Sleep(kPollMs);
  }
  return Expect(false, "setup: run.sh did not " + what);
}

// Asks run.sh to remount the scenario's small disk read-only, and waits for it.
bool MakeSmallDiskReadOnly() {
  if (!AskRunSh(kReadOnlyRequest, "T:\r\n", Format("make %s read-only", kSmallDisk))) return false;
  std::string probe = std::string(kSmallDisk) + "\\probe";
  return Expect(!CreateDirectoryA(probe.c_str(), nullptr), Format("setup: %s can still be written", kSmallDisk));
}

typedef char*(CDECL* UnixFileNameProc)(LPCWSTR);

// Where Wine keeps `path` on the Unix side (its wine_get_unix_file_name); empty when
// it cannot tell.
std::string UnixPathOf(const std::string& path) {
  static UnixFileNameProc unixFileName =
      (UnixFileNameProc)(void*)GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "wine_get_unix_file_name");
  WCHAR wide[MAX_PATH * 2];
  if (!unixFileName || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH * 2)) return "";
  char* converted = unixFileName(wide);
  std::string made = converted ? converted : "";
  if (converted) HeapFree(GetProcessHeap(), 0, converted);
  return made;
}

// A link at `link` (which must not exist) to the folder `target`, made by run.sh: a
// Unix symbolic link, which Wine shows as a folder that is a reparse point. Wine 8
// makes no link of its own: CreateSymbolicLinkA reports success and makes nothing,
// and FSCTL_SET_REPARSE_POINT is refused as not supported.
bool MakeFolderLink(const std::string& link, const std::string& target) {
  size_t slash = link.find_last_of('\\');
  std::string parent = UnixPathOf(link.substr(0, slash)), leads = UnixPathOf(target);
  if (!Expect(!parent.empty() && !leads.empty(), "setup: Wine does not tell where " + Quote(link) + " is on Unix") ||
      !AskRunSh(kLinkRequest, parent + "/" + link.substr(slash + 1) + "\n" + leads + "\n",
                "link " + Quote(link) + " to " + Quote(target)))
    return false;
  DWORD attributes = GetFileAttributesA(link.c_str());
  const DWORD linkedFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return Expect(attributes != INVALID_FILE_ATTRIBUTES && (attributes & linkedFolder) == linkedFolder,
                Format("setup: %s is no folder link (attributes 0x%lx)", Quote(link).c_str(), attributes));
}

// What the restart is told to do: remove `from` (`to` empty) or rename it to `to`;
// paths as MoveFileExA wrote them, less their "\\??\\".
struct PendingOperation {
  std::string from, to;
};

std::vector<PendingOperation> PendingOperations() {
  RegistryValue pending = ReadRegistryValue(kPendingKey, "PendingFileRenameOperations");
  std::vector<std::string> names;
  for (size_t at = 0, end; pending.status == ERROR_SUCCESS && (end = pending.data.find('\0', at)) != std::string::npos;
       at = end + 1) {
    std::string name = pending.data.substr(at, end - at);
    if (!name.empty() && name[0] == '!') name.erase(0, 1);  // a rename that may replace
    if (name.compare(0, 4, "\\??\\") == 0) name.erase(0, 4);
    names.push_back(name);
  }
  std::vector<PendingOperation> operations;
  for (size_t i = 0; i + 1 < names.size() && !names[i].empty(); i += 2) operations.push_back({names[i], names[i + 1]});
  return operations;
}

// `path` is `folder` or lies in it.
bool AtOrIn(const std::string& path, const std::string& folder) {
  return SameTextIgnoringCase(path, folder) || SameTextIgnoringCase(path.substr(0, folder.size() + 1), folder + "\\");
}

// The installed Brindlex.exe's identity as the hand-over gives it: volume serial,
// file index high and low.
bool IdentityOf(const std::string& path, DWORD identity[3]) {
  HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  identity[0] = information.dwVolumeSerialNumber;
  identity[1] = information.nFileIndexHigh;
  identity[2] = information.nFileIndexLow;
  return Expect(known, "setup: cannot read the identity of " + Quote(path));
}

// Waits for the next message and checks that it is a refusal of `what`: OK only,
// ending as every refusal of the uninstall does ("Nothing was removed."); answers it.
bool ExpectRefusal(Uninstall& uninstall, const std::string& what) {
  std::string refusal = text::kCantStartCopyText;
  std::string ending = refusal.substr(refusal.rfind("\n\n"));
  MessageBoxSeen seen;
  bool found = false;
  for (DWORD waited = 0; waited < kMessageWaitMs && !found && !AllEnded(uninstall); waited += kPollMs)
    if (!(found = FindMessageBox(uninstall, seen))) Sleep(kPollMs);
  if (!found) {
    DWORD code = 0;
    GetExitCodeProcess(uninstall.processes.front().handle, &code);
    return Expect(false, what + ": expected a refusal ending " + Quote(ending) +
                             (AllEnded(uninstall) ? Format(", but the uninstall ended with %lu", code)
                                                  : Format(", but none appeared within %lu s", kMessageWaitMs / 1000)));
  }
  Note("message: " + Describe(seen, nullptr));
  bool refused = seen.text.size() > ending.size() && seen.text.substr(seen.text.size() - ending.size()) == ending;
  Expect(refused, what + ": not a refusal: " + Quote(seen.text));
  ExpectEqual("the refusal's caption", text::kCaptionText, seen.caption);
  ExpectEqual("the refusal's buttons (ids)", ButtonSet({IDOK}), ButtonSet(seen.buttons));
  Answer(seen, HasButton(seen, IDOK) ? IDOK : IDCANCEL);
  return refused;
}

// One forged hand-over: who runs the copy's form, and what it gives for the first process.
struct ForgedHandOver {
  const char* what;
  bool fromInstalled;     // the installed Brindlex.exe itself, else a copy placed elsewhere
  bool liveOtherProcess;  // this driver's own handle (live, not the installation's
                          // executable), else the thread pseudo handle
};

const ForgedHandOver kForgedHandOvers[] = {
    {"a copy elsewhere, the thread pseudo handle", false, false},
    {"the installed Brindlex.exe, the thread pseudo handle", true, false},
    {"a copy elsewhere, a live process that is not Brindlex (this driver)", false, true},
};

void ForgeHandOver(const ForgedHandOver& forged, int number) {
  const std::string what = std::string("forged hand-over (") + forged.what + ")";
  Note(what);
  InstallRun run;
  run.typed = SuiteLayout().folder + Format("\\Forged%d", number);
  InstallCheck check;
  if (!RunInstallation(run, check)) return;
  std::string executable = ExecutablePathFor(check.directory);
  std::string program = executable;
  if (!forged.fromInstalled) {
    std::string elsewhere = SuiteLayout().folder + Format("\\elsewhere%d", number);
    program = elsewhere + "\\Brindlex.exe";
    if (!Expect(CreateDirectoryA(elsewhere.c_str(), nullptr) && CopyFileA(executable.c_str(), program.c_str(), TRUE),
                "setup: cannot copy Brindlex.exe to " + Quote(program)))
      return;
  }
  DWORD identity[3];
  if (!IdentityOf(executable, identity)) return;
  // Two events the forged copy inherits, so that any result it gives is seen.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE removed = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
  HANDLE itemsLeft = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
  HANDLE self = nullptr;
  DWORD first = kThreadPseudoHandle;
  if (forged.liveOtherProcess &&
      Expect(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                             SYNCHRONIZE | PROCESS_QUERY_INFORMATION, TRUE, 0),
             "setup: cannot duplicate the driver's own handle"))
    first = (DWORD)(UINT_PTR)self;
  std::string line = Format("\"%s\" %s %lu %lu %lu %lu %lu %lu \"%s\"", program.c_str(), text::kCopyMarker, first,
                            (DWORD)(UINT_PTR)removed, (DWORD)(UINT_PTR)itemsLeft, identity[0], identity[1],
                            identity[2], check.directory.c_str());
  Note("running " + Quote(line));
  char system[MAX_PATH] = "";
  GetSystemDirectoryA(system, sizeof system);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (Expect(CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, system, &startup, &started),
             Format("cannot run the forged command (error %lu)", GetLastError()))) {
    CloseHandle(started.hThread);
    Uninstall uninstall;  // whatever still runs is ended before the machine is read
    uninstall.processes.push_back({started.dwProcessId, started.hProcess, program});
    if (ExpectRefusal(uninstall, what) && ExpectUninstallEnd(uninstall, 1))
      ExpectEqual(what + ": processes the forged command ran", 1, uninstall.processes.size());
    Expect(WaitForSingleObject(removed, 0) == WAIT_TIMEOUT && WaitForSingleObject(itemsLeft, 0) == WAIT_TIMEOUT,
           what + ": the forged command gave a result (signalled one of its events)");
  }
  for (HANDLE handle : {removed, itemsLeft, self})
    if (handle) CloseHandle(handle);
  CheckInstalled(check);
}

// Another process holds `heldName` open without delete sharing (an editor, a
// scanner): it can be neither deleted nor renamed, so it stays, listed, and the
// caller hears 3. A Brindlex.exe that stays keeps install.log beside it, so that
// "Brindlex.exe u", once the file is let go, finishes the removal.
void HeldOpen(const char* heldName) {
  std::string before = MachineListing(kProposedDirectory);
  InstallCheck check;
  if (!RunInstallation(InstallRun{}, check)) return;
  const std::string executable = ExecutablePathFor(check.directory);
  const std::string log = check.directory + "\\install.log";
  const std::string held = check.directory + "\\" + heldName;
  const bool executableHeld = held == executable;
  HANDLE handle = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!Expect(handle != INVALID_HANDLE_VALUE, "setup: cannot hold " + Quote(held) + " open")) return;
  Note("holding " + Quote(held) + " open, sharing read only");
  Uninstall uninstall;
  std::vector<Shown> shown;
  bool ended = StartUninstall(uninstall, RecordedUninstallCommand()) &&
               ExpectUninstallMessage(uninstall, kQuestionYes) && AnswerUntilEnd(uninstall, shown);
  if (ended) {
    std::string closing = ExpectClosingWithList(shown, {held});
    std::vector<std::string> staying = {log};
    if (executableHeld) staying.push_back(executable);
    for (const std::string& path : staying) ExpectStaysListed(closing, path);
    ExpectExitCodes(uninstall, 3);
    ExpectLinksAndEntriesGone();
    if (!executableHeld) {
      Expect(!FileExists(executable), Quote(executable) + " is still there");
      ExpectFolderHoldsOnly(check.directory, {"install.log"});
    }
  }
  CloseHandle(handle);
  // What stands can be finished by running the command again directly.
  if (!ended || !executableHeld || !FileExists(executable) || !FileExists(log)) return;
  Note("the other process let go; running " + Quote(executable) + " u");
  Uninstall again;
  std::vector<Shown> closing;
  if (StartUninstall(again, "\"" + executable + "\" u") && ExpectUninstallMessage(again, kQuestionYes) &&
      AnswerUntilEnd(again, closing)) {
    // The first run took the links: whether the note on other users' Start menus
    // comes is not this scenario's matter.
    std::string removed = text::kRemovedText;
    if (Expect(closing.size() == 1, Format("%zu messages after the question, expected the closing one", closing.size())))
      Expect(closing[0].box.text == removed || closing[0].box.text == removed + text::kOtherProfilesNoteText,
             "the closing message of the second run: " + Quote(closing[0].box.text));
    ExpectExitCodes(again, 0);
    CheckNothingInstalled(check.directory);
    ExpectEqual("the machine after both runs, against before the installation", before,
                MachineListing(check.directory));
    ExpectCopyScheduled(again);
  }
}

}  // namespace

void UninstallExecutableHeldOpen() { HeldOpen("Brindlex.exe"); }
void UninstallLogHeldOpen() { HeldOpen("install.log"); }

// A program started in the install folder (its current directory) keeps the folder
// from going now: the files go, the folder is left to the restart (which ends that
// program first) and the caller hears 0 with the restart note; the message never
// says the folder "holds other files".
void UninstallFolderCurrentDirectory() {
  InstallCheck check;
  if (!RunInstallation(InstallRun{}, check)) return;
  char windows[MAX_PATH] = "";
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string program = std::string(windows) + "\\notepad.exe";
  std::string line = "\"" + program + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  PROCESS_INFORMATION other{};
  if (!Expect(CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, check.directory.c_str(),
                             &startup, &other),
              Format("setup: cannot start %s in %s (error %lu)", program.c_str(), check.directory.c_str(),
                     GetLastError())))
    return;
  CloseHandle(other.hThread);
  WaitForInputIdle(other.hProcess, 10000);
  Note(Quote(program) + " runs with " + Quote(check.directory) + " as its current directory");
  Uninstall uninstall;
  std::vector<Shown> shown;
  if (StartUninstall(uninstall, RecordedUninstallCommand()) && ExpectUninstallMessage(uninstall, kQuestionYes) &&
      AnswerUntilEnd(uninstall, shown)) {
    std::string closing = shown.empty() ? "" : shown.back().box.text;
    ExpectEqual("the closing message", std::string(text::kRemovedText) + text::kRestartNoteText, closing);
    ExpectExitCodes(uninstall, 0);
    ExpectLinksAndEntriesGone();
    ExpectFolderHoldsOnly(check.directory, {});
    ExpectCopyScheduled(uninstall, {check.directory});
  }
  TerminateProcess(other.hProcess, 0);
  CloseHandle(other.hProcess);
}

// The installation on a drive that then became read-only (where Wine's DeleteFileA
// even reports success and the file stays): the files stay, listed, and the
// caller hears 3, not 0.
void UninstallReadOnlyDrive() {
  InstallRun run;
  run.typed = std::string(kSmallDisk) + "\\Brindlex";
  InstallCheck check;
  if (!RunInstallation(run, check)) return;
  CheckInstalled(check);
  if (!MakeSmallDiskReadOnly()) return;
  const std::string executable = ExecutablePathFor(check.directory);
  const std::string log = check.directory + "\\install.log";
  Uninstall uninstall;
  std::vector<Shown> shown;
  if (!StartUninstall(uninstall, RecordedUninstallCommand()) || !ExpectUninstallMessage(uninstall, kQuestionYes) ||
      !AnswerUntilEnd(uninstall, shown))
    return;
  std::string closing = ExpectClosingWithList(shown, {executable, log});
  for (const std::string& path : {executable, log}) ExpectStaysListed(closing, path);
  ExpectExitCodes(uninstall, 3);
  ExpectLinksAndEntriesGone();
}

// A forged hand-over (the copy's command line typed by hand) is refused: no
// question, nothing removed, exit 1, no result given to anyone.
void UninstallForgedHandOver() {
  int number = 0;
  for (const ForgedHandOver& forged : kForgedHandOvers) ForgeHandOver(forged, ++number);
}

// Read-only files are no files in use: no question, no silent wait, and nothing
// left for a restart that could not delete them either. The time from the answer
// Yes to the closing message is printed as a figure.
void UninstallReadOnlyFiles() {
  std::string before = MachineListing(kProposedDirectory);
  InstallCheck check;
  if (!RunInstallation(InstallRun{}, check)) return;
  CheckInstalled(check);
  for (const std::string& path : {ExecutablePathFor(check.directory), check.directory + "\\install.log"}) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (!Expect(attributes != INVALID_FILE_ATTRIBUTES &&
                    SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY) &&
                    (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY),
                "setup: cannot make " + Quote(path) + " read-only"))
      return;
  }
  Uninstall uninstall;
  std::vector<Shown> shown;
  if (!StartUninstall(uninstall, RecordedUninstallCommand()) || !ExpectUninstallMessage(uninstall, kQuestionYes))
    return;
  DWORD answered = GetTickCount();
  if (!AnswerUntilEnd(uninstall, shown)) return;
  if (!shown.empty())
    Note(Format("figure: %.1f s from the answer Yes to the closing message", (shown.back().at - answered) / 1000.0));
  std::string texts;
  for (const Shown& one : shown) texts += " " + Quote(one.box.text);
  if (Expect(shown.size() == 1,
             Format("%zu messages after the question, expected the closing one only:", shown.size()) + texts))
    ExpectEqual("the closing message", text::kRemovedText, shown[0].box.text);
  ExpectExitCodes(uninstall, 0);
  CheckNothingInstalled(check.directory);
  ExpectEqual("the machine after the uninstall, against before the installation", before,
              MachineListing(check.directory));
  // Whatever was left to the restart must go with it too.
  std::vector<std::string> left;
  for (const std::string& name : FilesMatching(check.directory, "*"))
    if (name != "." && name != "..") left.push_back(check.directory + "\\" + name);
  if (DirectoryExists(check.directory)) left.push_back(check.directory);
  ExpectCopyScheduled(uninstall, left);
}

// TMP names a folder that exists and cannot be written (on a read-only disk): the
// uninstall makes its copy in the Windows folder's TEMP, as when TMP is missing.
void UninstallUnwritableTmp() {
  const std::string tmp = std::string(kSmallDisk) + "\\Temp";
  std::string before = MachineListing(kProposedDirectory);
  InstallCheck check;
  if (!RunInstallation(InstallRun{}, check)) return;
  CheckInstalled(check);
  if (!Expect(CreateDirectoryA(tmp.c_str(), nullptr), "setup: cannot make " + Quote(tmp)) || !MakeSmallDiskReadOnly())
    return;
  char windows[MAX_PATH] = "";
  GetWindowsDirectoryA(windows, sizeof windows);
  const std::string windowsTemp = std::string(windows) + "\\TEMP\\";
  Uninstall uninstall;
  if (!StartUninstallWith(uninstall, RecordedUninstallCommand(), TmpIs(tmp)) ||
      !ExpectUninstallMessage(uninstall, kQuestionYes) || !ExpectUninstallMessage(uninstall, kRemovedOk) ||
      !ExpectUninstallEnd(uninstall, 0))
    return;
  CheckNothingInstalled(check.directory);
  ExpectEqual("the machine after the uninstall, against before the installation", before,
              MachineListing(check.directory));
  if (uninstall.processes.size() == 2)
    Expect(ContainsIgnoringCase(uninstall.processes[1].image.substr(0, windowsTemp.size()), windowsTemp),
           "the copy ran from " + Quote(uninstall.processes[1].image) + ", not from " + Quote(windowsTemp));
  ExpectCopyScheduled(uninstall);
}

// Once the uninstall has ended, another user renames the copy's folder aside and puts
// in its place a link of that name to a folder of theirs holding a Brindlex.exe and
// another file. The restart deletes by path, through the link: told only the copy's
// own names (its file, named as its folder, then the folder), it can take there only
// a file of the copy's name (planted, to show that it does reach through) and the
// folder only were it empty; the rest stays as it was.
void UninstallCopyFolderLinked() {
  InstallCheck check;
  if (!RunInstallation(InstallRun{}, check)) return;
  Uninstall uninstall;
  if (!StartUninstall(uninstall, RecordedUninstallCommand()) || !ExpectUninstallMessage(uninstall, kQuestionYes) ||
      !ExpectUninstallMessage(uninstall, kRemovedOk) || !ExpectUninstallEnd(uninstall, 0) ||
      !ExpectEqual("processes the uninstall ran (the command and its copy)", 2, uninstall.processes.size()) ||
      !Expect(!uninstall.processes[1].image.empty(), "the image of the uninstall's copy cannot be read"))
    return;
  const std::string copy = uninstall.processes[1].image;
  const std::string folder = copy.substr(0, copy.find_last_of('\\'));
  const std::string own = folder.substr(folder.find_last_of('\\') + 1) + ".exe";
  // Each name is scheduled once; in the copy's folder only the copy's own two.
  std::vector<PendingOperation> pending = PendingOperations();
  std::string inFolder;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (AtOrIn(pending[i].from, folder) || AtOrIn(pending[i].to, folder))
      inFolder += pending[i].from + (pending[i].to.empty() ? "" : " -> " + pending[i].to) + "\n";
    for (size_t j = i + 1; j < pending.size(); ++j)
      Expect(!SameTextIgnoringCase(pending[i].from, pending[j].from), "scheduled twice: " + Quote(pending[i].from));
  }
  ExpectSamePath("what the restart is told to do in the copy's folder (the copy, named as the folder, then the folder)",
                 folder + "\\" + own + "\n" + folder + "\n", inFolder);
  const Layout& suite = SuiteLayout();
  const std::string victim = suite.folder + "\\victim", notes = suite.folder + "\\out\\notes.txt";
  if (!Expect(CreateDirectoryA(victim.c_str(), nullptr) && WriteFileBytes(notes, "the other user's notes\r\n") &&
                  CopyFileA(notes.c_str(), (victim + "\\notes.txt").c_str(), TRUE) &&
                  CopyFileA(suite.expectedProduct.c_str(), (victim + "\\Brindlex.exe").c_str(), TRUE) &&
                  WriteFileBytes(victim + "\\" + own, "planted"),
              "setup: cannot fill " + Quote(victim)) ||
      !Expect(MoveFileA(folder.c_str(), (folder + ".aside").c_str()), "setup: cannot rename " + Quote(folder)) ||
      !MakeFolderLink(folder, victim))
    return;
  Expect(FileExists(folder + "\\notes.txt"), "setup: the link " + Quote(folder) + " does not lead to " + Quote(victim));
  CheckGoneAfterRestart({victim + "\\" + own});
  CheckKeptAfterRestart(
      {{victim + "\\Brindlex.exe", suite.expectedProduct}, {victim + "\\notes.txt", notes}, {victim, ""}});
}

}  // namespace e2e
