// The end-to-end scenarios: each drives the real installer through its dialog and
// then checks the machine. One scenario per run of the driver, in a fresh prefix.
#include <objbase.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_check.h"
#include "installation.h"
#include "machine.h"
#include "manifest_check.h"
#include "product.h"
#include "report.h"
#include "show.h"
#include "ui.h"
#include "uninstall.h"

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
  CheckNoTemporaryFiles();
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
    std::fprintf(stderr, "usage: e2e_driver --list | SCENARIO [--after-restart] | --install [DIRECTORY]\n");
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
