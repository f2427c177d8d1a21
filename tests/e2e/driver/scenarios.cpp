// The end-to-end scenarios: each drives the real installer through its dialog and
// then checks the machine. One scenario per run of the driver, in a fresh prefix.
#include <objbase.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_check.h"
#include "installation.h"
#include "machine.h"
#include "manifest_check.h"
#include "payload_file.h"
#include "product.h"
#include "report.h"
#include "show.h"
#include "ui.h"
#include "uninstall.h"
#include "writer.h"

namespace e2e {
namespace {

const char kStatusInstalling[] = "                    Installing please wait....";
const char kProposedDirectory[] = "c:\\program files\\Brindlex";
const DWORD kQuietMs = 1500;  // how long "no further message" is watched for
// The longest record is "File Copy: " + directory + "\Brindlex.exe" + "\n", in 259 characters.
const size_t kLongestDirectory = 259 - 25;

bool Start(Installer& installer, const EnvironmentChanges& environment = TmpIs(SuiteLayout().tmp)) {
  return StartInstaller(installer, SuiteLayout().installer, SuiteLayout().folder, environment);
}

bool MakeFolder(const std::string& path) {
  return Expect(CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS,
                Format("setup: cannot make %s (error %lu)", path.c_str(), GetLastError()));
}

// Polls a control until it shows `expected` (the installer works synchronously,
// so a text may come a moment after a message closes).
bool ExpectControlText(HWND dialog, int id, const std::string& expected, const std::string& what) {
  std::string seen;
  for (int i = 0; i < 100; ++i) {
    seen = ControlText(dialog, id);
    if (seen == expected) return true;
    Sleep(20);
  }
  return ExpectEqual(what, expected, seen);
}

// After a run that stopped early: the dialog is back as the user left it.
void ExpectDialogBack(Installer& installer, const std::string& typed) {
  Expect(IsRunning(installer) && IsWindow(installer.dialog), "the dialog did not stay open");
  ExpectControlText(installer.dialog, kStatusId, "", "status field after the run stopped");
  ExpectEqual("directory edit after the run stopped", typed, ControlText(installer.dialog, kDirectoryId));
}

// The same, and no further message comes.
void ExpectDialogOpenAgain(Installer& installer, const std::string& typed) {
  ExpectDialogBack(installer, typed);
  ExpectNoMessageFor(installer, kQuietMs, "after the run stopped");
}

void CancelAndExpectZero(Installer& installer) {
  if (PressButton(installer.dialog, kCancelId)) ExpectExitCode(installer, 0);
}

std::string RepeatedName(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() < length) path += char('a' + path.size() % 26);
  return path;
}

// ---- Opening, cancelling -------------------------------------------------------------

void Smoke() {
  Installer installer;
  if (!Start(installer)) return;
  Note("dialog found; pressing Cancel");
  CancelAndExpectZero(installer);
}

void DialogAsOpened() {
  Installer installer;
  if (!Start(installer)) return;
  CheckOpenedDialog(installer);
  CancelAndExpectZero(installer);
}

void CancelEscapeAndCloseBox() {
  const struct { const char* how; std::function<void(Installer&)> act; } ways[] = {
      {"the Cancel button", [](Installer& in) { PressButton(in.dialog, kCancelId); }},
      {"the Escape key", [](Installer& in) { PressKey(in, VK_ESCAPE); }},
      {"the close box", [](Installer& in) { PostMessageA(in.dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& way : ways) {
    Note(std::string("closing with ") + way.how);
    Installer installer;
    if (!Start(installer)) return;
    way.act(installer);
    ExpectExitCode(installer, 0);
    KillInstaller(installer);
  }
  CheckNothingInstalled(kProposedDirectory);
}

// ---- The folder browser -----------------------------------------------------------------

// The browser is a dialog of the installer's process, owned by its dialog, that
// shows the title "Choose a directory" in one of its controls.
HWND WaitForFolderBrowser(Installer& installer) {
  MessageBoxSeen seen;
  if (!WaitForMessageBox(installer, seen, 10000)) {
    Fail("no folder browser after Browse");
    return nullptr;
  }
  Expect(seen.owner == installer.dialog, "the folder browser is not owned by the dialog");
  bool titled = false;
  for (HWND child = GetWindow(seen.box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (WindowText(child) == "Choose a directory") titled = true;
  Expect(titled, "the folder browser does not show the title \"Choose a directory\"");
  return seen.box;
}

bool CloseFolderBrowser(HWND browser, int button) {
  HWND control = GetDlgItem(browser, button);
  if (!Expect(control && IsWindowEnabled(control), Format("the folder browser's button %d cannot be pressed", button)))
    return false;
  PostMessageA(control, BM_CLICK, 0, 0);
  for (int i = 0; i < 500 && IsWindow(browser) && IsWindowVisible(browser); ++i) Sleep(20);
  return Expect(!IsWindow(browser) || !IsWindowVisible(browser), "the folder browser stayed open");
}

void BrowseForFolder() {
  const std::string typed = SuiteLayout().folder + "\\Typed";
  Installer installer;
  if (!Start(installer) || !TypeDirectory(installer.dialog, typed)) return;
  Note("Browse, then Cancel: the typed directory stays");
  if (!PressButton(installer.dialog, kBrowseId)) return;
  HWND browser = WaitForFolderBrowser(installer);
  if (!browser || !CloseFolderBrowser(browser, IDCANCEL)) return;
  ExpectControlText(installer.dialog, kDirectoryId, typed, "directory after a cancelled browse");

  Note("Browse, choose the top folder (the desktop): its path replaces the whole text");
  if (!PressButton(installer.dialog, kBrowseId) || !(browser = WaitForFolderBrowser(installer))) return;
  HWND tree = FindWindowExA(browser, nullptr, "SysTreeView32", nullptr);
  if (!Expect(tree != nullptr, "the folder browser has no folder tree")) return;
  DWORD_PTR top = 0, selected = 0;
  SendMessageTimeoutA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0, SMTO_NORMAL, 5000, &top);
  SendMessageTimeoutA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)top, SMTO_NORMAL, 5000, &selected);
  if (!Expect(top && selected, "cannot select the folder tree's top item") || !CloseFolderBrowser(browser, IDOK))
    return;
  char desktop[MAX_PATH] = "";
  SHGetSpecialFolderPathA(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE);
  std::string seen;
  for (int i = 0; i < 100 && (seen = ControlText(installer.dialog, kDirectoryId)) == typed; ++i) Sleep(20);
  ExpectSamePath("directory after choosing the desktop", desktop, seen);
  CancelAndExpectZero(installer);
  CheckNothingInstalled(typed);
}

// ---- The directory check -------------------------------------------------------------

void DeclinedDirectory() {
  const std::string directory = SuiteLayout().folder + "\\Declined";
  Installer installer;
  if (!Start(installer) || !TypeDirectory(installer.dialog, directory)) return;
  Note("pressing Enter: the default button starts the installation");
  PressKey(installer, VK_RETURN);
  MessageBoxSeen question;
  if (!WaitForMessageBox(installer, question, 10000)) {
    Fail("no question after Enter");
    return;
  }
  ExpectEqual("status while the question is up", kStatusInstalling, ControlText(installer.dialog, kStatusId));
  if (!ExpectMessage(installer, {kCreateQuestion, directory, Owner::kNone, Buttons::kYesNo, IDNO})) return;
  ExpectDialogOpenAgain(installer, directory);
  Expect(IsChecked(installer.dialog, kStartMenuId) && IsChecked(installer.dialog, kStartUpId),
         "a toggle changed after the declined run");
  CancelAndExpectZero(installer);
  CheckNothingInstalled(directory);
}

// Under Wine the question can be closed without an answer, and it then returns
// IDCANCEL: that is a No, not a Yes. Each way in a dialog of its own, into a
// directory of its own, so that one way's folder cannot hide another's.
void CreateQuestionClosed() {
  const struct { const char* how; const char* name; std::function<void(Installer&, HWND)> act; } ways[] = {
      {"the Escape key", "Escape", [](Installer& in, HWND) { PressKey(in, VK_ESCAPE); }},
      {"Alt+F4", "AltF4", [](Installer& in, HWND) { PressAltKey(in, VK_F4); }},
      {"its close box", "CloseBox", [](Installer&, HWND box) { PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& way : ways) {
    const std::string directory = SuiteLayout().folder + "\\Closed" + way.name;
    Note(std::string("closing the question with ") + way.how);
    Installer installer;
    if (!Start(installer) || !TypeDirectory(installer.dialog, directory) || !PressButton(installer.dialog, kInstallId))
      return;
    MessageBoxSeen question;
    if (!WaitForMessageBox(installer, question, 10000)) {
      Fail("no question after Install");
      return;
    }
    Note("message: " + Describe(question, installer.dialog));
    if (!ExpectEqual("the question's text", std::string(kCreateQuestion), question.text)) {
      KillInstaller(installer);
      continue;
    }
    way.act(installer, question.box);
    if (WaitUntilClosed(question)) ExpectDialogOpenAgain(installer, directory);
    CancelAndExpectZero(installer);
    KillInstaller(installer);
    CheckNothingInstalled(directory);
  }
}

void MissingParent() {
  const std::string parent = SuiteLayout().folder + "\\missing";
  const std::string directory = parent + "\\Brindlex";
  Installer installer;
  if (!Start(installer) || !TypeDirectory(installer.dialog, directory)) return;
  for (int press = 1; press <= 2; ++press) {
    Note(Format("Install, press %d", press));
    if (!PressButton(installer.dialog, kInstallId)) return;
    bool create = press == 1;  // the second time the question is declined
    if (!ExpectMessage(installer, {kCreateQuestion, directory, Owner::kNone, Buttons::kYesNo, create ? IDYES : IDNO}))
      return;
    if (create && !ExpectMessage(installer, {kCantCreateDirectory, directory, Owner::kNone, Buttons::kOk, IDOK}))
      return;
    ExpectDialogOpenAgain(installer, directory);
  }
  CancelAndExpectZero(installer);
  Expect(!DirectoryExists(parent), "the missing parent was made: " + parent);
  CheckNothingInstalled(directory);
}

// A completed installation with the standard checks afterwards.
void InstallAndCheck(const InstallRun& run, const std::function<void(InstallCheck&)>& adjust = nullptr) {
  InstallCheck check;
  if (adjust) adjust(check);
  if (RunInstallation(run, check)) CheckInstalled(check);
}

// The same, watching where the installer's temporary file is made: in `madeIn`
// alone (see TemporaryFileWatch for the places it must not be).
void InstallWatchingTemporaryFile(const InstallRun& run, const std::string& madeIn,
                                  const std::vector<std::string>& notIn = {}) {
  TemporaryFileWatch watch(madeIn, notIn);
  if (!watch.watching()) return;
  InstallCheck check;
  bool completed = RunInstallation(run, check);
  watch.Check();
  if (completed) CheckInstalled(check);
}

void DefaultInstallation() { InstallAndCheck(InstallRun{}); }

void TrailingBackslash() {
  InstallRun run;
  run.typed = SuiteLayout().folder + "\\Trail\\";
  InstallAndCheck(run);
}

void TwoTrailingBackslashes() {
  InstallRun run;
  run.typed = SuiteLayout().folder + "\\Trail2\\\\";  // one stays: paths hold "\\" in a row
  InstallAndCheck(run);
}

void DriveRoot() {
  InstallRun run;
  run.typed = "C:\\";  // becomes "C:", the drive's current directory, which exists
  run.directoryExists = true;
  InstallAndCheck(run);
}

// ---- The two options ------------------------------------------------------------------

// Each also gives TMP in another form. The installer's current drive is C: (it
// starts in the driver's folder), so its root is C:\.

// A quoted TMP is used without its quotes: the temporary file is made in the
// suite's TMP folder, not in the root.
void StartMenuOnly() {
  InstallRun run;
  run.typed = SuiteLayout().folder + "\\MenuOnly";
  run.startUp = false;
  run.environment = TmpIs("\"" + SuiteLayout().tmp + "\"");
  InstallWatchingTemporaryFile(run, SuiteLayout().tmp);
}

// TMP names a missing folder: the temporary file is made in the current drive's
// root, not in TMP's parent, and the missing folder is not made.
void StartUpOnly() {
  const std::string missing = SuiteLayout().folder + "\\no-such-folder";
  InstallRun run;
  run.typed = SuiteLayout().folder + "\\StartUpOnly";
  run.startMenu = false;
  run.environment = TmpIs(missing);
  InstallWatchingTemporaryFile(run, "C:\\");
  Expect(!DirectoryExists(missing), "the missing TMP folder was made: " + missing);
}

// No TMP at all: the temporary file is made in the current drive's root.
void NoShortcuts() {
  InstallRun run;
  run.typed = SuiteLayout().folder + "\\NoShortcuts";
  run.startMenu = false;
  run.startUp = false;
  run.environment = TmpIs("");
  InstallWatchingTemporaryFile(run, "C:\\");
}

// ---- Directories refused before anything is made or asked ---------------------------

// Each text typed in turn into one dialog, Install pressed: the one message it
// gives (a refusal owned by the dialog, or the create question, then declined),
// captioned with the text as typed; then the dialog open again, status cleared.
struct TypedDirectory {
  std::string typed;
  const char* message;
};

// A message that came late would be met by the next text's Install or its
// expected message, so only the last text waits for quiet.
void ExpectEachAnswered(const std::vector<TypedDirectory>& cases) {
  Installer installer;
  if (!Start(installer)) return;
  for (const TypedDirectory& typed : cases) {
    Note("typing " + Quote(typed.typed));
    if (!TypeDirectory(installer.dialog, typed.typed) ||
        !Expect(PressButton(installer.dialog, kInstallId), "Install cannot be pressed for " + Quote(typed.typed)))
      return;
    bool question = typed.message == std::string(kCreateQuestion);
    if (!ExpectMessage(installer, {typed.message, typed.typed, question ? Owner::kNone : Owner::kDialog,
                                   question ? Buttons::kYesNo : Buttons::kOk, question ? IDNO : IDOK}))
      return;
    if (&typed == &cases.back()) ExpectDialogOpenAgain(installer, typed.typed);
    else ExpectDialogBack(installer, typed.typed);
  }
  CancelAndExpectZero(installer);
}

// Relative to the current directory (the installer's is the suite's folder) or to
// the current drive: where it would land depends on how the installer was started.
void RelativeDirectory() {
  const std::string here = SuiteLayout().folder;
  ExpectEachAnswered({
      {"Brindlex", kNeedFullPath},
      {"program files\\Brindlex", kNeedFullPath},
      {"\\Brindlex", kNeedFullPath},
      {"c:Brindlex", kNeedFullPath},
      {"c:", kNeedFullPath},
      {"", kNeedFullPath},
      {"C:/" + here.substr(3) + "/Slash", kCreateQuestion},  // a slash after the colon is a full path
  });
  for (const std::string& where : {here, std::string("C:\\")}) {
    CheckNothingInstalled(where + "\\Brindlex");
    CheckNothingInstalled(where + "\\program files\\Brindlex");
    CheckNothingInstalled(where, true);  // "c:" and the empty text: the folder itself
  }
  CheckNothingInstalled(here + "\\Slash");
}

// Windows makes "dnew " and "dnew." as "dnew": the folder made would not be the one
// named, nor the one recorded for the uninstall.
void NameEndsInSpaceOrPeriod() {
  const std::string base = SuiteLayout().folder + "\\";
  ExpectEachAnswered({
      {base + "dnew ", kNameEndsInSpaceOrPeriod},
      {base + "dnew. .", kNameEndsInSpaceOrPeriod},
      {base + "dnew.", kNameEndsInSpaceOrPeriod},
      {base + "dnew \\sub", kNameEndsInSpaceOrPeriod},
      {base + "dnew.\\sub", kNameEndsInSpaceOrPeriod},
      {base + ".\\dok", kCreateQuestion},  // "." and ".." are no names
      {base + "sub\\..\\dok", kCreateQuestion},
  });
  for (const char* name : {"dnew", "sub", "dok"}) CheckNothingInstalled(base + name);
}

// ---- Installing again --------------------------------------------------------------------

void Reinstall() {
  const std::string directory = SuiteLayout().folder + "\\Re";
  InstallRun first;
  first.typed = directory;
  InstallCheck check;
  if (!RunInstallation(first, check)) return;
  CheckInstalled(check);

  Note("spoiling the installed files and adding values of our own before installing again");
  std::string programs = ProgramsFolder();
  Expect(WriteFileBytes(ExecutablePathFor(directory), "stale executable"), "setup: cannot spoil Brindlex.exe");
  Expect(WriteFileBytes(directory + "\\install.log", std::string(4000, 'x')), "setup: cannot spoil install.log");
  Expect(WriteFileBytes(programs + "\\StartUp\\Brindlex.lnk", "not a link"), "setup: cannot spoil the StartUp link");
  Expect(WriteFileBytes(programs + "\\Brindlex\\Brindlex.lnk", "not a link"), "setup: cannot spoil the menu link");
  Expect(WriteRegistryString(kUninstallKey, "Extra", "kept") && WriteRegistryString(kProductKey, "Extra", "kept"),
         "setup: cannot add values");

  Note("installing again into the same directory (it exists: no question)");
  InstallRun again = first;
  again.directoryExists = true;
  if (RunInstallation(again, check)) CheckInstalled(check);

  Note("installing again into another directory");
  InstallRun other;
  other.typed = SuiteLayout().folder + "\\Other";
  if (RunInstallation(other, check)) CheckInstalled(check);
  for (const char* key : {kUninstallKey, kProductKey}) {
    RegistryValue extra = ReadRegistryValue(key, "Extra");
    ExpectEqual(Format("value \"Extra\" of HKLM\\%s after reinstalling", key), std::string("kept") + '\0', extra.data);
  }
  Expect(FileExists(ExecutablePathFor(directory)), "the first installation's executable is gone");
}

// ---- The product --------------------------------------------------------------------

void RunBrindlexYes() {
  InstallRun run;
  run.runAnswer = IDYES;
  InstallCheck check;
  if (!RunInstallation(run, check)) return;
  ExpectProductWindow(ProductStart::kPlain, check.directory, "the answer Yes to \"Run Brindlex?\"");
  CheckInstalled(check);
}

bool ShellOpen(const std::string& file) {
  SHELLEXECUTEINFOA execute{};
  execute.cbSize = sizeof execute;
  execute.lpFile = file.c_str();
  execute.nShow = SW_SHOWNORMAL;
  return Expect(ShellExecuteExA(&execute), Format("ShellExecuteEx %s failed (error %lu)", file.c_str(), GetLastError()));
}

// The three ways the system reaches an installed product: its two links and the
// uninstall command in the list of installed programs.
void ProductEntries() {
  InstallRun run;
  InstallCheck check;
  if (!RunInstallation(run, check)) return;
  std::string programs = ProgramsFolder();
  if (ShellOpen(programs + "\\StartUp\\Brindlex.lnk"))
    ExpectProductWindow(ProductStart::kStartUp, check.directory, "opening the StartUp link");
  if (ShellOpen(programs + "\\Brindlex\\Brindlex.lnk"))
    ExpectProductWindow(ProductStart::kPlain, check.directory, "opening the Start-menu link");
  ExpectUninstallDeclined(check);
}

// ---- Faults of the platform ----------------------------------------------------------

// A file of the user's that happens to have the name LZ32 falls back to when it
// cannot create Brindlex.exe.
const char kUserFallback[] = "the user's Brindlex.ex_, kept!\r\n";
static_assert(sizeof kUserFallback - 1 == 32, "a fallback file of 32 bytes");

// The executable cannot be written: one message naming it, owned by the dialog;
// nothing recorded; the old file (if any) and the user's Brindlex.ex_ (if any) as
// they were, and no Brindlex.ex_ made; the dialog open again for a new try.
void ExpectPlacementRefused(Installer& installer, const std::string& directory,
                            const std::optional<std::string>& oldExecutable,
                            const std::optional<std::string>& userFallback) {
  std::string executable = ExecutablePathFor(directory);
  if (!ExpectMessage(installer, {CantPlaceExecutable(executable), kDefaultCaption, Owner::kDialog, Buttons::kOk, IDOK}))
    return;
  ExpectDialogOpenAgain(installer, directory);
  CheckUserFallback(directory, userFallback);
  std::string bytes;
  if (oldExecutable)
    Expect(ReadFileBytes(executable, bytes) && bytes == *oldExecutable, "the old Brindlex.exe was not left intact");
  else
    Expect(!FileExists(executable), "a Brindlex.exe was left: " + executable);
  Expect(!FileExists(directory + "\\install.log"), "an install.log was written");
  Expect(!KeyExists(kUninstallKey) && !KeyExists(kProductKey), "registry entries were written");
  std::string programs = ProgramsFolder();
  Expect(!DirectoryExists(programs + "\\Brindlex") && !FileExists(programs + "\\StartUp\\Brindlex.lnk"),
         "shortcuts were made");
  CheckNoTemporaryFiles(directory);
}

void ExecutableHeldOpen() {
  const std::string directory = SuiteLayout().folder + "\\Held";
  const std::string executable = ExecutablePathFor(directory);
  const std::string oldBytes = "an older Brindlex.exe, held open by another process\r\n";
  if (!MakeFolder(directory) || !Expect(WriteFileBytes(executable, oldBytes), "setup: cannot write the old file") ||
      !Expect(WriteFileBytes(directory + "\\Brindlex.ex_", kUserFallback), "setup: cannot write Brindlex.ex_"))
    return;
  HANDLE held = CreateFileA(executable.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!Expect(held != INVALID_HANDLE_VALUE, "setup: cannot hold the old file open")) return;
  Installer installer;
  InstallCheck check;
  if (Start(installer) && TypeDirectory(installer.dialog, directory) && PressButton(installer.dialog, kInstallId)) {
    ExpectPlacementRefused(installer, directory, oldBytes, std::string(kUserFallback));
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    Note("the other process let go; pressing Install again");
    InstallRun again;
    again.typed = directory;
    again.directoryExists = true;
    check.userFallback = kUserFallback;
    if (CompleteInstallation(installer, again, check)) CheckInstalled(check);
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  KillInstaller(installer);
}

// The common case: the installed Brindlex still runs (its StartUp entry started it)
// while the user installs again; once with no Brindlex.ex_ beside it, once with one
// of the user's.
void ExecutableRunning() {
  InstallRun first;
  first.typed = SuiteLayout().folder + "\\Running";
  InstallCheck check;
  if (!RunInstallation(first, check)) return;
  std::string executable = ExecutablePathFor(check.directory);
  std::string installed;
  ReadFileBytes(executable, installed);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION product{};
  std::string commandLine = "\"" + executable + "\" t";
  if (!Expect(CreateProcessA(executable.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &product),
              "cannot start the installed Brindlex"))
    return;
  WaitForInputIdle(product.hProcess, 10000);
  Note("Brindlex runs; installing again into the same directory");
  // Clean the first run's records so that "nothing recorded" can be seen.
  DeleteFileA((check.directory + "\\install.log").c_str());
  std::string programs = ProgramsFolder();
  DeleteFileA((programs + "\\StartUp\\Brindlex.lnk").c_str());
  DeleteFileA((programs + "\\Brindlex\\Brindlex.lnk").c_str());
  RemoveDirectoryA((programs + "\\Brindlex").c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductKey);
  Installer installer;
  if (Start(installer) && TypeDirectory(installer.dialog, check.directory)) {
    for (bool withFallback : {false, true}) {
      std::optional<std::string> fallback;
      if (withFallback) {
        Note("with a Brindlex.ex_ of the user's beside it, pressing Install again");
        fallback = kUserFallback;
        if (!Expect(WriteFileBytes(check.directory + "\\Brindlex.ex_", *fallback), "setup: cannot write Brindlex.ex_"))
          break;
      }
      if (!PressButton(installer.dialog, kInstallId)) break;
      ExpectPlacementRefused(installer, check.directory, installed, fallback);
    }
  }
  KillInstaller(installer);
  TerminateProcess(product.hProcess, 0);
  CloseHandle(product.hThread);
  CloseHandle(product.hProcess);
}

void RegistryDenied(bool uninstallKey, bool productKey) {
  if (uninstallKey && !Expect(CreateDeniedKey(kUninstallKey), "setup: cannot make the denied uninstall key")) return;
  if (productKey && !Expect(CreateDeniedKey(kProductKey), "setup: cannot make the denied product key")) return;
  InstallRun run;
  for (int i = 0; i < int(uninstallKey) + int(productKey); ++i)
    run.stepMessages.push_back({kRegistryError, kDefaultCaption, Owner::kNone, Buttons::kOk, IDOK});
  InstallAndCheck(run, [&](InstallCheck& check) {
    check.uninstallKeyDenied = uninstallKey;
    check.productKeyDenied = productKey;
  });
}

void StartUpFolderMissing() {
  std::string startUp = ProgramsFolder() + "\\StartUp";
  if (DirectoryExists(startUp) &&
      !Expect(RemoveDirectoryA(startUp.c_str()), Format("setup: cannot remove %s (error %lu)", startUp.c_str(),
                                                        GetLastError())))
    return;
  InstallRun run;
  run.stepMessages.push_back({kCantAddToStartUp, kDefaultCaption, Owner::kDialog, Buttons::kOk, IDOK});
  InstallAndCheck(run, [](InstallCheck& check) { check.startUpLinkFails = true; });
  Expect(!DirectoryExists(startUp), "the StartUp folder was made: " + startUp);
}

void SecondInstallDuringQuestion() {
  const std::string directory = SuiteLayout().folder + "\\Twice";
  Installer installer;
  if (!Start(installer) || !TypeDirectory(installer.dialog, directory)) return;
  if (!PressButton(installer.dialog, kInstallId)) return;
  MessageBoxSeen question;
  if (!WaitForMessageBox(installer, question, 10000)) {
    Fail("no question after Install");
    return;
  }
  if (PressButton(installer.dialog, kInstallId)) Note("pressed Install again while the question is up");
  else Note("Install cannot be pressed while the question is up");
  for (DWORD waited = 0; waited < 2000; waited += 50) {
    std::vector<HWND> boxes = OpenMessageBoxes(installer);
    if (boxes.size() != 1 || boxes[0] != question.box) {
      Fail(Format("a second run started: %zu message boxes open", boxes.size()));
      break;
    }
    Sleep(50);
  }
  InstallCheck check;
  check.directory = directory;
  GetSystemTime(&check.before);
  if (!ExpectMessage(installer, {kCreateQuestion, directory, Owner::kNone, Buttons::kYesNo, IDYES})) return;
  ExpectMessage(installer, {kCompletedQuestion, ExecutablePathFor(directory), Owner::kDialog, Buttons::kYesNo, IDNO});
  GetSystemTime(&check.after);
  ExpectExitCode(installer, 1);
  CheckInstalled(check);
}

// Too long for the buffers: refused with a message naming it, nothing touched, the
// dialog open.
void LongDirectory() {
  const std::string base = SuiteLayout().folder + "\\";
  Installer installer;
  if (!Start(installer)) return;
  for (size_t length : {kLongestDirectory + 1, size_t(300)}) {
    std::string typed = RepeatedName(base, length);
    std::string seenBySequence = typed.substr(0, 259);  // the edit is read up to 259 characters
    Note(Format("typing a directory of %zu characters", length));
    if (!TypeDirectory(installer.dialog, typed) || !PressButton(installer.dialog, kInstallId)) return;
    MessageBoxSeen seen;
    if (!WaitForMessageBox(installer, seen, 10000)) {
      Fail(Format("no message for a directory of %zu characters%s", length,
                  installer.exited ? Format(" (the installer ended with %lu)", installer.exitCode).c_str() : ""));
      return;
    }
    Note("message: " + Describe(seen, installer.dialog));
    Expect(seen.text != kCreateQuestion, "the too long directory was taken to the create question");
    Expect(ContainsIgnoringCase(seen.text + "\n" + seen.caption, seenBySequence),
           "the message does not name the directory");
    Answer(seen, seen.buttons.empty() ? IDOK : seen.buttons.front());
    ExpectDialogOpenAgain(installer, typed);
    CheckNothingInstalled(seenBySequence);
  }
  CancelAndExpectZero(installer);
}

// The longest directory the installer accepts must also install.
void LongestAcceptedDirectory() {
  InstallRun run;
  run.typed = RepeatedName(SuiteLayout().folder + "\\", kLongestDirectory);
  Note(Format("a directory of %zu characters", run.typed.size()));
  InstallAndCheck(run);
}

// TMP names an existing folder too long for a temporary name (at most 246
// characters): no temporary file is made, there nor in the root instead.
void TemporaryFileFailure() {
  std::string tmp = RepeatedName(SuiteLayout().folder + "\\", 247);
  const std::string directory = SuiteLayout().folder + "\\TmpFault";
  if (!MakeFolder(tmp) || !MakeFolder(directory)) return;
  TemporaryFileWatch watch("", {tmp, directory});
  if (!watch.watching()) return;
  Installer installer;
  if (!Start(installer, TmpIs(tmp)) || !TypeDirectory(installer.dialog, directory)) return;
  if (!PressButton(installer.dialog, kInstallId)) return;
  ExpectMessage(installer, {kCantCreateTempFile, "Error", Owner::kDialog, Buttons::kOk, IDOK});
  ExpectExitCode(installer, 0);
  watch.Check();
  CheckNothingInstalled(directory, true);
  Expect(FilesMatching(tmp, "*").size() == 2, "files were left in the TMP folder");
}

// A TMP folder the temporary-name facility accepts (up to 246 characters) but
// longer than the 127 characters LZ32's file names may have: the temporary file is
// made there all the same, and installing again must still leave the product in
// place, or at least keep the old one.
void LongTmpFolder() {
  std::string tmp = RepeatedName(SuiteLayout().folder + "\\tmp-", 150);
  if (!MakeFolder(tmp)) return;
  InstallRun run;
  run.typed = SuiteLayout().folder + "\\LongTmp";
  InstallCheck check;
  if (!RunInstallation(run, check)) return;
  Note(Format("installing again with TMP %zu characters long", tmp.size()));
  run.directoryExists = true;
  run.environment = TmpIs(tmp);
  TemporaryFileWatch watch(tmp);
  if (!watch.watching()) return;
  bool completed = RunInstallation(run, check);
  watch.Check();
  if (completed) CheckInstalled(check);
  std::string bytes, expected;
  ReadFileBytes(SuiteLayout().expectedProduct, expected);
  Expect(ReadFileBytes(ExecutablePathFor(check.directory), bytes) && bytes == expected,
         "the installed Brindlex.exe is gone or changed after the run with the long TMP");
  for (const std::string& name : FilesMatching(tmp, "BX*")) Fail("temporary file left behind: " + tmp + "\\" + name);
}

// ---- A full disk -----------------------------------------------------------------------

// run.sh maps a small tmpfs as T: with a filler that leaves `room` bytes free.
const char kSmallDisk[] = "T:";

// The room the disk must have: the product's clusters, less `clustersShort`.
bool ExpectSmallDiskRoom(DWORD clustersShort) {
  std::string product;
  DiskSpace space = SpaceOn(std::string(kSmallDisk) + "\\");
  if (!Expect(ReadFileBytes(SuiteLayout().expectedProduct, product), "setup: cannot read the embedded product") ||
      !Expect(space.known && space.clusterBytes, Format("setup: no drive %s (run.sh maps it)", kSmallDisk)))
    return false;
  ULONGLONG clusters = (product.size() + space.clusterBytes - 1) / space.clusterBytes;
  ULONGLONG room = (clusters - clustersShort) * space.clusterBytes;
  Note(Format("%s has %llu bytes free in clusters of %lu; the product has %zu bytes", kSmallDisk, space.freeBytes,
              space.clusterBytes, product.size()));
  return ExpectEqual(Format("setup: free bytes on %s", kSmallDisk), room, space.freeBytes);
}

// Not a cluster more than the product needs: it is not written, whatever of it
// was is removed, nothing is recorded and the dialog is open for another try.
void FullDiskForProduct() {
  const std::string directory = std::string(kSmallDisk) + "\\Brindlex";
  if (!ExpectSmallDiskRoom(1)) return;
  ULONGLONG before = SpaceOn(std::string(kSmallDisk) + "\\").freeBytes;
  Installer installer;
  if (!Start(installer) || !TypeDirectory(installer.dialog, directory) || !PressButton(installer.dialog, kInstallId))
    return;
  if (!ExpectMessage(installer, {kCreateQuestion, directory, Owner::kNone, Buttons::kYesNo, IDYES})) return;
  ExpectPlacementRefused(installer, directory, std::nullopt, std::nullopt);
  std::vector<std::string> files = FilesMatching(directory, "*");
  ExpectEqual("entries in " + directory + " (\".\" and \"..\")", 2, files.size());
  ExpectEqual(Format("free bytes on %s after the run", kSmallDisk), before,
              SpaceOn(std::string(kSmallDisk) + "\\").freeBytes);
  CancelAndExpectZero(installer);
}

// Room for the product to the byte, none for the log: the user is told once, no
// half log is left, and the installation completes without it.
void FullDiskForLog() {
  if (!ExpectSmallDiskRoom(0)) return;
  InstallRun run;
  run.typed = std::string(kSmallDisk) + "\\Brindlex";
  run.stepMessages.push_back({kCantWriteLog, run.typed + "\\install.log", Owner::kDialog, Buttons::kOk, IDOK});
  InstallAndCheck(run, [](InstallCheck& check) { check.logUnwritable = true; });
}

// ---- Hardening -------------------------------------------------------------------------

// A DLL named LZ32.DLL lies beside the installer (put there by run.sh, with Wine
// told to prefer it); it writes LZ32-LOADED.txt if anything loads it.
void PlantedLz32() {
  const std::string planted = SuiteLayout().folder + "\\LZ32.DLL";
  const std::string marker = SuiteLayout().folder + "\\LZ32-LOADED.txt";
  if (!Expect(FileExists(planted), "setup: no planted " + planted)) return;
  InstallAndCheck(InstallRun{});
  std::string loadedBy;
  if (ReadFileBytes(marker, loadedBy)) Fail("the planted LZ32.DLL was loaded by " + Quote(loadedBy));
}

// \\?\ and \\.\ are the platform's device forms, not a share \\server\share: the
// uninstall could never be run from such a folder. Refused as no full path before
// anything is made or asked.
void DeviceFormDirectory() {
  const std::string plain = "c:\\bxq";
  if (!Expect(GetFileAttributesA(plain.c_str()) == INVALID_FILE_ATTRIBUTES, "setup: " + plain + " exists")) return;
  ExpectEachAnswered({
      {"\\\\?\\" + plain, kNeedFullPath},
      {"\\\\.\\" + plain, kNeedFullPath},
  });
  CheckNothingInstalled(plain);
}

// The links a name of `path` has; 0 when it cannot be asked.
DWORD LinkCount(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return known ? information.nNumberOfLinks : 0;
}

// The folder exists before the installation, made by someone else, and holds the
// installation's two names as hard links to other files in it. Wine makes hard
// links (CreateHardLinkA, a link of the Unix file) and counts them: each planted
// name and its victim are one file of 2 links, which setup checks.
void PlantedHardLinks() {
  const std::string directory = SuiteLayout().folder + "\\Planted";
  const struct { const char* name; const char* victim; const char* bytes; } planted[] = {
      {"install.log", "victim.ini", "[victim]\r\nkept=yes\r\n"},
      {"Brindlex.exe", "victim.dll", "MZ a library of the user's, to be kept\r\n"},
  };
  if (!MakeFolder(directory)) return;
  for (const auto& one : planted) {
    std::string name = directory + "\\" + one.name, victim = directory + "\\" + one.victim;
    if (!Expect(WriteFileBytes(victim, one.bytes), "setup: cannot write " + victim) ||
        !Expect(CreateHardLinkA(name.c_str(), victim.c_str(), nullptr),
                Format("setup: CreateHardLinkA %s to %s failed (error %lu)", name.c_str(), victim.c_str(),
                       GetLastError())) ||
        !ExpectEqual("setup: links of " + victim, 2, LinkCount(victim)))
      return;
  }
  InstallRun run;
  run.typed = directory;
  run.directoryExists = true;
  InstallAndCheck(run);
  for (const auto& one : planted) {
    std::string name = directory + "\\" + one.name, victim = directory + "\\" + one.victim, bytes;
    if (Expect(ReadFileBytes(victim, bytes), victim + " is gone")) ExpectEqual(victim, one.bytes, bytes);
    ExpectEqual("links of " + victim + " after the installation", 1, LinkCount(victim));
    ExpectEqual("links of " + name + " after the installation", 1, LinkCount(name));
  }
}

// ---- The installer's own product, or nothing ---------------------------------------------

// A damaged copy of the built installer, made by the scenario beside it, `at`
// bytes from the payload's start: one byte changed there, the file cut short
// there, or the payload zeroed from there on (what a download cut short leaves in
// a file made at its full size first); or one byte changed `at` bytes into the
// digest record the build put beside the payload.
enum class DamageKind { kByte, kCut, kZeroed, kDigestByte };

struct Damage {
  DamageKind kind;
  size_t (*at)(size_t payloadSize);
  const char* how;
};

const Damage kByteNearStart = {DamageKind::kByte, [](size_t) { return kSzddHeaderSize + 2; },
                               "one byte changed just after the payload's SZDD header"};
const Damage kByteFurtherIn = {DamageKind::kByte, [](size_t size) { return size * 3 / 4; },
                               "one byte changed three quarters into the payload"};
const Damage kCutShort = {DamageKind::kCut, [](size_t size) { return size / 2; },
                          "the file cut short halfway into the payload"};
// The record: the payload's size (4 bytes), its SHA-256, the product's length and SHA-256.
const Damage kDigestByte = {DamageKind::kDigestByte, [](size_t) { return size_t(4 + 16); },
                            "one byte changed in the payload's SHA-256 in the digest record"};
const Damage kZeroedTail = {DamageKind::kZeroed, [](size_t size) { return size / 2; },
                            "the payload zeroed from halfway on, the file at its full length"};

bool MakeDamagedCopy(const Damage& damage, const std::string& copy) {
  std::string file, payload;
  if (!Expect(ReadFileBytes(SuiteLayout().installer, file) && ReadPayload(SuiteLayout().installer, payload),
              "setup: cannot read the installer or its payload resource"))
    return false;
  size_t start = FindPayload(file, payload);
  if (!Expect(start != std::string::npos, "setup: the payload's SZDD signature is not in the installer once"))
    return false;
  std::string record;
  size_t recordAt = std::string::npos;
  if (damage.kind == DamageKind::kDigestByte &&
      !Expect(ReadDigestRecord(SuiteLayout().installer, record) &&
                  (recordAt = FindOnce(file, record)) != std::string::npos,
              "setup: the digest record is not in the installer once"))
    return false;
  size_t at = damage.kind == DamageKind::kDigestByte ? recordAt + damage.at(record.size())
                                                      : start + damage.at(payload.size());
  Note(Format("%s: the payload's %zu bytes start at file offset %zu of %zu; damaged at offset %zu", damage.how,
              payload.size(), start, file.size(), at));
  if (damage.kind == DamageKind::kCut) file.resize(at);
  else if (damage.kind == DamageKind::kZeroed) std::fill(&file[at], &file[start + payload.size()], '\0');
  else file[at] = char(file[at] ^ 0x5A);
  return Expect(WriteFileBytes(copy, file), "setup: cannot write " + copy);
}

// One run of the damaged copy with `typed` as the directory: on Install it says it
// is damaged and ends with 0, before any file is made anywhere. A file cut short
// may not be a program the platform loads at all: Wine refuses one cut inside its
// sections (CreateProcess fails with ERROR_BAD_EXE_FORMAT, 193).
void RunDamagedCopy(const std::string& copy, const std::string& typed, const Damage& damage,
                    const std::string& installed) {
  Note("the damaged copy with the directory " + Quote(typed));
  TemporaryFileWatch watch("", {installed});
  if (!watch.watching()) return;
  Installer installer;
  DWORD error = 0;
  StartSeen start = TryStartInstaller(installer, copy, SuiteLayout().folder, TmpIs(SuiteLayout().tmp), error);
  if (start == StartSeen::kDialog) {
    if (TypeDirectory(installer.dialog, typed) && PressButton(installer.dialog, kInstallId) &&
        ExpectMessage(installer, {kInstallerDamaged, "Error", Owner::kDialog, Buttons::kOk, IDOK}))
      ExpectExitCode(installer, 0);
  } else {
    std::string seen = start == StartSeen::kNotCreated
                           ? Format("CreateProcess fails with error %lu", error)
                           : start == StartSeen::kEndedWithoutDialog
                                 ? Format("the process ends with exit code 0x%08lx before any window",
                                          installer.exitCode)
                                 : std::string("no dialog came");
    if (damage.kind == DamageKind::kCut && start != StartSeen::kNoDialog)
      Note("the platform does not run the cut copy: " + seen);
    else
      Fail("the damaged copy did not open its dialog: " + seen);
  }
  KillInstaller(installer);
  watch.Check();
}

// Over an installation made first by the good installer: neither a missing folder
// nor the installation's own is touched.
void DamagedInstaller(const Damage& damage) {
  InstallRun first;
  first.typed = SuiteLayout().folder + "\\Intact";
  InstallCheck check;
  if (!RunInstallation(first, check)) return;
  CheckInstalled(check);
  const std::string copy = SuiteLayout().folder + "\\DamagedSetup.exe";
  if (!MakeDamagedCopy(damage, copy)) return;
  InstallationSnapshot before = TakeSnapshot(check.directory);
  const std::string missing = SuiteLayout().folder + "\\NotMade";
  for (const std::string& typed : {missing, check.directory}) RunDamagedCopy(copy, typed, damage, check.directory);
  Expect(!DirectoryExists(missing), "the damaged installer made " + missing);
  ExpectUnchanged(before, check.directory, "after the damaged installer's runs");
  CheckNoTemporaryFiles();
}

// The temporary file a "can't expand" message names; empty for any other message.
std::string TempFileNamedIn(const std::string& text) {
  const std::string lead = "Can't expand the temporary file ";
  size_t end = text.find("!\n\n");
  if (text.rfind(lead, 0) != 0 || end == std::string::npos) return "";
  std::string name = text.substr(lead.size(), end - lead.size());
  return text == CantExpandTempFile(name) ? name : "";
}

// The installer run again over an installation while another process attacks its
// temporary file (see writer.h), by turns writing into it and replacing its
// folder. The writer must never manage to write into the installer's file: under
// Wine, which has no security of files, it is refused with a sharing violation
// (32) whatever its share mode, as the installer holds the file shared for
// reading only. Wine does let it move the installer's private folder aside and put
// one of its own in its place: it refuses to move a folder only when the folder
// itself is held open without FILE_SHARE_DELETE, not one holding an open file.
// LZ32 opens the temporary file by its name, so what follows depends on when the
// replacement lands, as measured: before LZ32 opens the file, the installer
// expands the writer's program and refuses it as not as built; between the two
// moves, it cannot expand its temporary file; after, it completes with its own
// product. The first two leave the installation as it was; no run completes
// with the writer's program. Each run is a new chance for the writer; what it
// managed is reported.
void TemporaryFileAttacked() {
  InstallRun run;
  run.typed = SuiteLayout().folder + "\\Attacked";
  InstallCheck check;
  if (!RunInstallation(run, check)) return;
  CheckInstalled(check);
  std::string product, installed;
  if (!Expect(ReadFileBytes(SuiteLayout().expectedProduct, product), "setup: cannot read the product")) return;
  const std::string executable = ExecutablePathFor(check.directory);
  const int kRuns = 6;  // each attack in turn
  int seen = 0, swapped = 0, notAsBuilt = 0, notExpanded = 0;
  std::string fileName;  // the installer's, once a run has seen it: an attacker knows it
  for (int attempt = 1; attempt <= kRuns; ++attempt) {
    WriterAttack attack = attempt % 2 ? WriterAttack::kWriteInto : WriterAttack::kReplaceFolder;
    Note(Format("run %d of %d with the writer watching %s to %s", attempt, kRuns, SuiteLayout().tmp.c_str(),
                attack == WriterAttack::kWriteInto ? "write into the temporary file" : "replace its folder"));
    InstallationSnapshot before = TakeSnapshot(check.directory);
    TemporaryFileWriter writer;
    Installer installer;
    if (!writer.Start(attack, fileName) || !Start(installer) || !TypeDirectory(installer.dialog, run.typed)) return;
    GetSystemTime(&check.before);
    if (!PressButton(installer.dialog, kInstallId)) return;
    MessageBoxSeen first;
    WaitForMessageBox(installer, first, 15000);
    std::string tempFile = TempFileNamedIn(first.text);
    bool refusedProduct = first.text == ProductNotAsBuilt(executable);
    bool refused = refusedProduct || !tempFile.empty();
    if (refused) {
      ++(refusedProduct ? notAsBuilt : notExpanded);
      std::string text = refusedProduct ? ProductNotAsBuilt(executable) : CantExpandTempFile(tempFile);
      if (ExpectMessage(installer, {text, "Error", Owner::kDialog, Buttons::kOk, IDOK}))
        ExpectDialogOpenAgain(installer, run.typed);
      CancelAndExpectZero(installer);
    } else if (ExpectMessage(installer, {kCompletedQuestion, executable, Owner::kDialog, Buttons::kYesNo, IDNO})) {
      GetSystemTime(&check.after);
      ExpectExitCode(installer, 1);
    }
    KillInstaller(installer);
    WriterReport report = writer.Finish();
    for (const std::string& line : report.lines) Note("writer: " + line);
    Expect(report.complete, "the writer's report is incomplete");
    seen += report.seen;
    if (!report.fileName.empty()) fileName = report.fileName;
    swapped += report.swapped;
    ExpectEqual("files of the installer the writer wrote its SZDD into", 0, report.written);
    Expect(!(ReadFileBytes(executable, installed) && installed == ForeignProgram(product)),
           "the writer's program is in place as " + executable);
    if (refused) {
      Expect(report.swapped > 0, "the installer refused to install though the writer replaced nothing");
      ExpectUnchanged(before, check.directory, "after the refused run");
      CheckNoTemporaryFiles(check.directory);
    } else {
      CheckInstalled(check);
    }
  }
  Note(Format("figure: in %d runs the writer saw %d temporary files and folders and replaced %d folders; the "
              "installer completed %d, refused the program expanded %d, could not expand its temporary file %d",
              kRuns, seen, swapped, kRuns - notAsBuilt - notExpanded, notAsBuilt, notExpanded));
  Expect(seen > 0, "the writer never saw the installer's temporary file: the attack was not tried");
}

// ---- Code page 932 ---------------------------------------------------------------------

// The character stays part of the directory: in the question, the files, the log,
// the registry and the links. A real backslash after it is still removed.
void DirectoryEndingIn5c() {
  if (!ExpectDoubleByteCharacter()) return;
  const std::string base = SuiteLayout().folder + "\\";
  const struct { std::string typed, directory; } cases[] = {
      {base + kEndsIn5c, base + kEndsIn5c},
      {base + "re" + kEndsIn5c + "\\", base + "re" + kEndsIn5c},
  };
  for (const auto& one : cases) {
    Note("typing " + Quote(one.typed));
    if (!ExpectEqual("setup: the driver's own directory for " + Quote(one.typed), one.directory,
                     WithoutOneTrailingBackslash(one.typed)))
      return;
    InstallRun run;
    run.typed = one.typed;
    InstallAndCheck(run);
  }
}

// A period after the character still ends the name: its 5C byte separates no
// parts, so "C:\T表." is no folder "." inside "C:\T" + 95. Refused, nothing made.
void NameEndingInPeriodAfter5c() {
  if (!ExpectDoubleByteCharacter()) return;
  const std::string base = SuiteLayout().folder + "\\";
  const std::string table = kEndsIn5c;
  ExpectEachAnswered({
      {"C:\\T" + table + ".", kNameEndsInSpaceOrPeriod},
      {base + "T" + table + "..", kNameEndsInSpaceOrPeriod},
      {base + table + ".\\sub", kNameEndsInSpaceOrPeriod},
  });
  for (const std::string& folder : {"C:\\T" + table, base + "T" + table, base + table})
    CheckNothingInstalled(folder);
}

// A text longer than the 259 bytes the installer reads, whose 259th byte is the
// first of "表" (95 5C): the text read ends in that lead byte alone, and the
// backslash of "\Brindlex.exe" would become its second byte. Refused, with the text
// read as caption; nothing made.
void DirectoryCutInsideACharacter() {
  if (!ExpectDoubleByteCharacter()) return;
  const std::string typed = "C:\\" + std::string(255, 'd') + kEndsIn5c + "x";
  const std::string read = typed.substr(0, 259);
  Installer installer;
  if (!Start(installer)) return;
  Note("typing " + Quote(typed));
  if (!TypeDirectory(installer.dialog, typed) ||
      !Expect(PressButton(installer.dialog, kInstallId), "Install cannot be pressed"))
    return;
  // The box's title shows the text read less its lead byte: alone it is no character.
  const std::string title = read.substr(0, 258);
  if (!ExpectMessage(installer, {kNameEndsInHalfACharacter, title, Owner::kDialog, Buttons::kOk, IDOK})) return;
  ExpectDialogOpenAgain(installer, typed);
  CancelAndExpectZero(installer);
  CheckNothingInstalled(title);
  CheckNothingInstalled(typed.substr(0, 260));
}

// The value to put in the environment so that GetEnvironmentVariableA reads back
// `wanted`. Some Wine versions cut an ANSI value to its length in characters,
// dropping the last byte of it for each double-byte character; there a padding of
// as many single-byte characters comes back cut to exactly `wanted`. Found by
// trying, through the same call the installer makes; empty when neither works.
std::string EnvironmentValueReadAs(const std::string& wanted) {
  const char probe[] = "BRINDLEX_E2E_PROBE";
  size_t characters = 0;
  for (const char* at = wanted.c_str(); *at; at = CharNextA(at)) ++characters;
  for (const std::string& given : {wanted, wanted + std::string(wanted.size() - characters, '~')}) {
    char read[MAX_PATH * 2] = "";
    SetEnvironmentVariableA(probe, given.c_str());
    DWORD length = GetEnvironmentVariableA(probe, read, sizeof read);
    SetEnvironmentVariableA(probe, nullptr);
    if (length < sizeof read && read == wanted) {
      if (given != wanted) Note("this platform reads ANSI environment values cut to their length in characters; "
                                "giving TMP as " + Quote(given) + " so that it reads " + Quote(wanted));
      return given;
    }
  }
  return "";
}

// TMP names a folder ending in the character: the temporary file is made inside
// that folder, not beside it in its parent, as watching both shows.
void TmpFolderEndingIn5c() {
  if (!ExpectDoubleByteCharacter()) return;
  const std::string parent = SuiteLayout().folder;
  const std::string tmp = parent + "\\t" + kEndsIn5c;
  if (!MakeFolder(tmp)) return;
  std::string tmpValue = EnvironmentValueReadAs(tmp);
  if (!Expect(!tmpValue.empty(), "setup: no value of TMP reads back as " + Quote(tmp))) return;
  InstallRun run;
  run.typed = parent + "\\TmpDbcs";
  run.environment = TmpIs(tmpValue);
  InstallWatchingTemporaryFile(run, tmp, {parent});
  for (const std::string& name : FilesMatching(tmp, "*"))
    if (name != "." && name != "..") Fail("left in TMP: " + Quote(tmp + "\\" + name));
}

// ---- The screenshots ---------------------------------------------------------------------

// run.sh takes the picture between the two marker files.
void WaitForPicture() {
  const std::string ready = SuiteLayout().folder + "\\out\\shot-ready";
  const std::string taken = SuiteLayout().folder + "\\out\\shot-taken";
  Sleep(500);  // let the dialog paint
  WriteFileBytes(ready, "");
  DWORD waited = 0;
  while (!FileExists(taken) && waited < 60000) {
    Sleep(100);
    waited += 100;
  }
  Expect(FileExists(taken), "no screenshot was taken within 60 s");
}

void Screenshot() {
  Installer installer;
  if (!Start(installer)) return;
  CheckOpenedDialog(installer);
  WaitForPicture();
  CancelAndExpectZero(installer);
}

// ---- The manifest and the screen's DPI --------------------------------------------------

void ManifestAsLoaded() { CheckManifestAsLoaded(SuiteLayout().installer); }

// run.sh sets the screen to 144 DPI in this scenario's prefix. The dialog keeps
// its layout in dialog units over its font at that DPI, its picture is taken, and
// an installation through it completes.
void DialogAt144Dpi() {
  // The driver sees the screen's own pixels: Windows would show a program that is
  // not DPI aware every window scaled to 96 DPI.
  using SetAwareProc = BOOL(WINAPI*)();
  auto setAware = reinterpret_cast<SetAwareProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDPIAware")));
  if (setAware) setAware();
  if (!ExpectScreenDpi(144)) return;
  Installer installer;
  if (!Start(installer)) return;
  CheckOpenedDialog(installer);
  CheckLayoutInDialogUnits(installer);
  WaitForPicture();
  InstallCheck check;
  if (CompleteInstallation(installer, InstallRun{}, check)) CheckInstalled(check);
  KillInstaller(installer);
}

struct Scenario {
  const char* name;
  std::function<void()> run;
};

// A scenario named "cp932-..." is about that code page (run.sh gives it a prefix
// of its own); in any other it would prove nothing.
UINT CodePageOf(const std::string& name) { return name.rfind("cp932-", 0) == 0 ? 932 : 0; }

const Scenario kScenarios[] = {
    {"smoke", Smoke},
    {"dialog-as-opened", DialogAsOpened},
    {"default-installation", DefaultInstallation},
    {"cancel-escape-close", CancelEscapeAndCloseBox},
    {"browse-for-folder", BrowseForFolder},
    {"declined-directory", DeclinedDirectory},
    {"create-question-closed", CreateQuestionClosed},
    {"missing-parent", MissingParent},
    {"relative-directory", RelativeDirectory},
    {"name-ends-in-space-or-period", NameEndsInSpaceOrPeriod},
    {"trailing-backslash", TrailingBackslash},
    {"two-trailing-backslashes", TwoTrailingBackslashes},
    {"drive-root", DriveRoot},
    {"start-menu-only", StartMenuOnly},
    {"startup-only", StartUpOnly},
    {"no-shortcuts", NoShortcuts},
    {"reinstall", Reinstall},
    {"run-brindlex-yes", RunBrindlexYes},
    {"product-entries", ProductEntries},
    {"executable-held-open", ExecutableHeldOpen},
    {"executable-running", ExecutableRunning},
    {"registry-uninstall-key-denied", [] { RegistryDenied(true, false); }},
    {"registry-product-key-denied", [] { RegistryDenied(false, true); }},
    {"registry-both-keys-denied", [] { RegistryDenied(true, true); }},
    {"startup-folder-missing", StartUpFolderMissing},
    {"second-install-during-question", SecondInstallDuringQuestion},
    {"long-directory", LongDirectory},
    {"longest-accepted-directory", LongestAcceptedDirectory},
    {"temporary-file-failure", TemporaryFileFailure},
    {"long-tmp-folder", LongTmpFolder},
    {"full-disk-product", FullDiskForProduct},
    {"full-disk-log", FullDiskForLog},
    {"planted-lz32", PlantedLz32},
    {"device-form-directory", DeviceFormDirectory},
    {"planted-hard-links", PlantedHardLinks},
    {"damaged-installer-byte-near-start", [] { DamagedInstaller(kByteNearStart); }},
    {"damaged-installer-byte-further-in", [] { DamagedInstaller(kByteFurtherIn); }},
    {"damaged-installer-cut-short", [] { DamagedInstaller(kCutShort); }},
    {"damaged-installer-zeroed-tail", [] { DamagedInstaller(kZeroedTail); }},
    {"damaged-installer-digest-byte", [] { DamagedInstaller(kDigestByte); }},
    {"temporary-file-attacked", TemporaryFileAttacked},
    {"cp932-directory-ending-in-5c", DirectoryEndingIn5c},
    {"cp932-tmp-folder-ending-in-5c", TmpFolderEndingIn5c},
    {"cp932-name-ends-in-period-after-5c", NameEndingInPeriodAfter5c},
    {"cp932-directory-cut-inside-a-character", DirectoryCutInsideACharacter},
    {"uninstall-round-trip", UninstallRoundTrip},
    {"uninstall-declined", UninstallDeclined},
    {"uninstall-user-file", UninstallUserFile},
    {"uninstall-documents-folder", UninstallDocumentsFolder},
    {"uninstall-edited-log", UninstallEditedLog},
    {"uninstall-second-installation", UninstallSecondInstallation},
    {"uninstall-other-spelling", UninstallOtherSpelling},
    {"uninstall-started-in-its-folder", UninstallStartedInItsFolder},
    {"uninstall-startup-running", UninstallStartUpRunning},
    {"uninstall-startup-running-cancel", UninstallStartUpRunningCancel},
    {"cp932-uninstall-directory-ending-in-5c", UninstallDirectoryEndingIn5c},
    {"manifest-as-loaded", ManifestAsLoaded},
    {"uninstall-executable-held-open", UninstallExecutableHeldOpen},
    {"uninstall-log-held-open", UninstallLogHeldOpen},
    {"uninstall-folder-current-directory", UninstallFolderCurrentDirectory},
    {"uninstall-read-only-drive", UninstallReadOnlyDrive},
    {"uninstall-forged-hand-over", UninstallForgedHandOver},
    {"uninstall-read-only-files", UninstallReadOnlyFiles},
    {"uninstall-unwritable-tmp", UninstallUnwritableTmp},
    {"uninstall-copy-folder-linked", UninstallCopyFolderLinked},
    {"screenshot", Screenshot},
    {"dialog-at-144-dpi", DialogAt144Dpi},
};

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  using namespace e2e;
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const Scenario& scenario : kScenarios) std::printf("%s\n", scenario.name);
    return 0;
  }
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--writer")
    return RunTemporaryFileWriter(
        std::string(argv[2]) == "write" ? WriterAttack::kWriteInto : WriterAttack::kReplaceFolder,
        argc == 4 ? argv[3] : "");
  if (argc >= 2 && argc <= 3 && std::string(argv[1]) == "--install") {
    CoInitialize(nullptr);
    std::string directory = argc == 3 ? argv[2] : "";
    int exitCode = InstallLikeAUser(directory);
    ShowInstallation(directory);
    return exitCode == 1 ? 0 : 1;
  }
  // A scenario that left paths for the restart to remove is run again with
  // --after-restart once run.sh has restarted the prefix: its report goes on.
  bool afterRestart = argc == 3 && std::string(argv[2]) == "--after-restart";
  const Scenario* chosen = nullptr;
  for (const Scenario& scenario : kScenarios)
    if ((argc == 2 || afterRestart) && scenario.name == std::string(argv[1])) chosen = &scenario;
  if (!chosen) {
    std::fprintf(stderr,
                 "usage: e2e_driver --list | SCENARIO [--after-restart] | --install [DIRECTORY]"
                 " | --writer write|replace [NAME]\n");
    return 2;
  }
  CreateDirectoryA((SuiteLayout().folder + "\\out").c_str(), nullptr);
  OpenReportCopy(SuiteLayout().folder + "\\out\\" + chosen->name + ".txt", afterRestart);
  CoInitialize(nullptr);
  Note(std::string("scenario ") + chosen->name + (afterRestart ? ", after the restart" : ""));
  UINT codePage = CodePageOf(chosen->name);
  if (!codePage || Expect(GetACP() == codePage, Format("the ANSI code page is %u, not %u", GetACP(), codePage)))
    afterRestart ? CheckAfterRestart() : chosen->run();
  Note(FailureCount() ? Format("RESULT FAIL (%d failed checks)", FailureCount()) : std::string("RESULT PASS"));
  return FailureCount() ? 1 : 0;
}
