#include "uninstall.h"

#include <tlhelp32.h>

#include <algorithm>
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

// Installs (typed: empty for the proposed directory), runs the recorded command,
// answers Yes and OK: the machine is as it was before the installation.
void RoundTrip(const std::string& typed) {
  std::string directory = WithoutOneTrailingBackslash(typed.empty() ? kProposedDirectory : typed);
  std::string before = MachineListing(directory);
  InstallRun run;
  run.typed = typed;
  InstallCheck check;
  if (!RunInstallation(run, check)) return;
  CheckInstalled(check);
  Uninstall uninstall;
  if (!StartUninstall(uninstall, RecordedUninstallCommand()) || !ExpectUninstallMessage(uninstall, kQuestionYes) ||
      !ExpectUninstallMessage(uninstall, kRemovedOk) || !ExpectUninstallEnd(uninstall, 0))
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

bool StartUninstall(Uninstall& uninstall, const std::string& commandLine) {
  char system[MAX_PATH] = "";
  GetSystemDirectoryA(system, sizeof system);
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

bool ExpectUninstallEnd(Uninstall& uninstall, DWORD exitCode) {
  for (DWORD waited = 0; waited < kEndWaitMs; waited += kPollMs) {
    MessageBoxSeen seen;
    if (FindMessageBox(uninstall, seen)) {
      Fail("unexpected message: " + Describe(seen, nullptr));
      Answer(seen, seen.buttons.empty() ? IDOK : seen.buttons.front());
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
  return ExpectEqual("exit code of the uninstall command", exitCode, uninstall.exitCode);
}

void CheckGoneAfterRestart(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) {
    Note("left for the restart: " + Quote(path));
    list += path + "\n";
  }
  if (!list.empty()) Expect(WriteFileBytes(AfterRestartPath(), list), "cannot write " + AfterRestartPath());
}

bool AfterRestartRequested() { return FileExists(AfterRestartPath()); }

void CheckAfterRestart() {
  std::string list;
  if (!Expect(ReadFileBytes(AfterRestartPath(), list), "no list of what the restart removes")) return;
  for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string path = list.substr(at, end - at);
    Expect(GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES, "still there after the restart: " + Quote(path));
  }
}

// ---- The scenarios ---------------------------------------------------------------------

void UninstallRoundTrip() { RoundTrip(""); }

// Windows reports the executable as C:\bx\Brindlex.exe; the log and the registry
// hold it as typed.
void UninstallOtherSpelling() { RoundTrip("c:/bx"); }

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

// A file of the user's keeps the folder, and itself; the rest goes.
void UninstallUserFile() {
  const std::string notes = "the user's own notes\r\n";
  InstallCheck check;
  if (!RunInstallation(InstallRun{}, check)) return;
  const std::string userFile = check.directory + "\\notes.txt";
  if (!Expect(WriteFileBytes(userFile, notes), "setup: cannot write " + userFile)) return;
  Uninstall uninstall;
  std::string left = Format(text::kLeftHoldsOthers, check.directory.c_str());
  if (!StartUninstall(uninstall, RecordedUninstallCommand()) || !ExpectUninstallMessage(uninstall, kQuestionYes) ||
      !ExpectUninstallMessage(uninstall, {Format(text::kRemovedExcept, left.c_str()), {IDOK}, IDOK}) ||
      !ExpectUninstallEnd(uninstall, 3))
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
  // Each of them is listed, with the reason; the group holds the second one's link.
  std::string programs = ProgramsFolder();
  std::string left = Format(text::kLeftNotOurs, (programs + "\\Brindlex\\Brindlex.lnk").c_str()) +
                     Format(text::kLeftHoldsOthers, (programs + "\\Brindlex").c_str()) +
                     Format(text::kLeftNotOurs, (programs + "\\StartUp\\Brindlex.lnk").c_str());
  for (const std::string& value : {std::string(kUninstallKey) + "\\UninstallString", std::string(kProductKey) + "\\Path"})
    left += Format(text::kLeftOtherInstallation, ("HKEY_LOCAL_MACHINE\\" + value).c_str());
  if (!ExpectUninstallMessage(uninstall, {Format(text::kRemovedExcept, left.c_str()), {IDOK}, IDOK})) return;
  if (!ExpectUninstallEnd(uninstall, 3)) return;
  Expect(!DirectoryExists(firstCheck.directory), "the first installation's folder is still there");
  CheckInstalled(secondCheck);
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

}  // namespace e2e
