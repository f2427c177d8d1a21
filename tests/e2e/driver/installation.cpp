#include "installation.h"

#include "machine.h"
#include "report.h"

namespace e2e {

// These arrays have external linkage only because the header declares them extern; a const at
// namespace scope is otherwise private to its source file.
const char kCreateQuestion[] = "Directory doesn't exist, create it?";
const char kCantCreateDirectory[] = "Can't create directory!";
const char kCompletedQuestion[] = "Installation completed!\n\nRun Brindlex?";
const char kRegistryError[] = "Error updating registry!";
const char kCantCreateShortcuts[] = "Couldn't create Shortcuts!";
const char kCantAddToStartUp[] = "Couldn't add Brindlex to StartUp.";
const char kCantCreateTempFile[] = "Can't create temporary file!";
const char kCantWriteLog[] = "Can't write installation log, \nuninstall will not be possible.";
const char kNeedFullPath[] =
    "Please give the directory as a full path with its drive letter, for example:\n\nc:\\program files\\Brindlex";
const char kNameEndsInSpaceOrPeriod[] =
    "A folder name in the directory ends in a space or a period, which Windows drops from the names it makes.\n\n"
    "Please remove it, or choose another directory.";

const char kNameEndsInHalfACharacter[] =
    "The directory name ends in half of a character (a text too long for the field is cut so).\n\n"
    "Please choose a shorter directory.";

namespace {

// Stands in for run.typed when that is empty. The field is then left alone, so this must equal the
// directory the dialog proposes or the checks look in the wrong place.
const char kProposedDirectory[] = "c:\\program files\\Brindlex";

// Cuts the path of the running executable at its last backslash: C:\e2e\driver.exe gives C:\e2e.
// The result has no trailing backslash, so callers add their own.
std::string DriverFolder() {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\'));
}

// Compares whole contents, not just size. An unreadable reference or installed file is reported
// and ends the check, since there is nothing left to compare.
void CheckExecutable(const std::string& executable) {
  std::string expected, seen;
  if (!Expect(ReadFileBytes(SuiteLayout().expectedProduct, expected),
              "cannot read the embedded product " + SuiteLayout().expectedProduct))
    return;
  if (!Expect(ReadFileBytes(executable, seen), "no installed executable " + executable)) return;
  if (seen != expected) {
    // Counts the equal bytes from the start. If one file is the beginning of the other, this stops
    // at the shorter length: 3 for "abc" against "abcd".
    size_t at = 0;
    while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) ++at;
    Fail(Format("%s differs from the embedded product: %zu bytes, expected %zu, first difference at byte %zu",
                executable.c_str(), seen.size(), expected.size(), at));
  }
}

// The order of the cases matters: a log that could not be written must be absent, a log the
// scenario rewrote must be unchanged, and only otherwise is the text compared with ExpectedLog.
void CheckLog(const InstallCheck& check) {
  std::string executable = ExecutablePathFor(check.directory);
  std::string log;
  if (check.logUnwritable) {
    Expect(!FileExists(check.directory + "\\install.log"), "the unfinished install.log was left in " + check.directory);
    return;
  }
  if (!Expect(ReadFileBytes(check.directory + "\\install.log", log), "no install.log in " + check.directory)) return;
  if (check.logRewritten) {
    Expect(log == *check.logRewritten, "install.log is not as the scenario rewrote it");
    return;
  }
  // GetShortPathNameA works on an existing file, so the executable must be installed by now.
  std::string shortExecutable = ShortPath(executable);
  Expect(!shortExecutable.empty(), "GetShortPathNameA gives no short form of " + executable);
  // The log's first line is stamped to the minute, so a run started at 10:59:58 and ended at
  // 11:00:03 may carry either 10:59 or 11:00. Both texts are built, and one match is enough; a
  // mismatch is shown against the earlier.
  std::string early = ExpectedLog(check.directory, executable, check.before, check.startMenu, shortExecutable);
  std::string late = ExpectedLog(check.directory, executable, check.after, check.startMenu, shortExecutable);
  if (log != early && log != late) ExpectEqual("install.log", early, log);
}

void CheckValue(const char* key, const char* name, const std::string& data) {
  RegistryValue value = ReadRegistryValue(key, name);
  std::string what = Format("HKLM\\%s \"%s\"", key, name);
  if (!Expect(value.status == ERROR_SUCCESS, Format("%s: not readable (status %ld)", what.c_str(), value.status)))
    return;
  ExpectEqual(what + " type", REG_SZ, value.type);
  // The stored terminator is part of the comparison: "Brindlex" must be 9 bytes of data. A value
  // written without its final zero byte fails here.
  ExpectEqual(what + " data (with terminator)", data + '\0', value.data);
}

// The refusal comes from opening the key, before any value is queried, so the value name passed
// here has no effect and the function serves both keys.
void CheckDeniedKey(const char* key) {
  RegistryValue value = ReadRegistryValue(key, "Path");
  ExpectEqual(Format("opening the denied key HKLM\\%s", key), ERROR_ACCESS_DENIED, value.status);
}

// The two keys are judged separately, so a scenario may deny one and still require the right
// values in the other.
void CheckRegistry(const InstallCheck& check) {
  if (check.uninstallKeyDenied) {
    CheckDeniedKey(kUninstallKey);
  } else {
    CheckValue(kUninstallKey, "DisplayName", "Brindlex");
    // The executable is quoted inside the value, with the argument u outside the quotes, so that a
    // path with spaces such as c:\program files stays one word of the command line.
    CheckValue(kUninstallKey, "UninstallString", "\"" + ExecutablePathFor(check.directory) + "\" u");
  }
  if (check.productKeyDenied) CheckDeniedKey(kProductKey);
  else CheckValue(kProductKey, "Path", check.directory);
}

void CheckShortcuts(const InstallCheck& check) {
  std::string programs = ProgramsFolder();
  // With an empty folder the paths below would start at the root of the current drive, and the
  // checks for absent links could pass without having looked in the right place.
  if (!Expect(!programs.empty(), "the driver finds no Programs folder")) return;
  std::string executable = ExecutablePathFor(check.directory);
  std::string group = programs + "\\Brindlex";
  std::string menuLink = group + "\\Brindlex.lnk";
  std::string startUpLink = programs + "\\StartUp\\Brindlex.lnk";
  if (check.startMenu) {
    Expect(DirectoryExists(group), "no program group " + group);
    std::vector<std::string> files = FilesMatching(group, "*.*");
    ExpectEqual("files in the program group", 3, files.size());  // ".", ".." and the link
    CheckLink(menuLink, executable, "");
  } else {
    Expect(!DirectoryExists(group), "a program group was made with the Start-menu option off: " + group);
  }
  // A link that was not asked for and a link whose save is expected to fail are treated alike: no
  // file may be there.
  if (check.startUp && !check.startUpLinkFails) CheckLink(startUpLink, executable, "t");
  else Expect(!FileExists(startUpLink), "a StartUp link was made: " + startUpLink);
}

}  // namespace

const Layout& SuiteLayout() {
  // Built on the first call and kept. InstallRun's default environment calls this function, so it
  // must also work while other files' globals are being initialized.
  static const Layout layout = [] {
    Layout made;
    made.folder = DriverFolder();
    made.installer = made.folder + "\\BrindlexSetup.exe";
    made.expectedProduct = made.folder + "\\expected\\Brindlex.exe";
    made.tmp = made.folder + "\\tmp";
    return made;
  }();
  return layout;
}

std::string CantPlaceExecutable(const std::string& executable) {
  return "Can't write " + executable +
         "!\n\nIf Brindlex is running, close it. Make sure the disk has room, then press Install again.";
}

// Removes one backslash at most, so "C:\" becomes "C:" and a name ending in two keeps one. Empty
// text comes back empty.
std::string WithoutOneTrailingBackslash(const std::string& text) {
  if (text.empty()) return text;
  const char* last = CharPrevA(text.c_str(), text.c_str() + text.size());
  size_t at = last - text.c_str();
  return at == text.size() - 1 && text[at] == '\\' ? text.substr(0, at) : text;
}

const char kEndsIn5c[] = "\x95\x5c";

bool ExpectDoubleByteCharacter() {
  WCHAR wide[4] = {};
  // The buffer has room for more than one character, so a code page that reads the two bytes
  // separately gives a count of 2 for the report instead of a failed call. Bytes invalid in the
  // code page give 0.
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, kEndsIn5c, 2, wide, 4);
  return Expect(length == 1 && wide[0] == 0x8868,
                Format("setup: the bytes 95 5C are not the one character U+8868 here (%d characters, first U+%04X)",
                       length, wide[0]));
}

std::string ExecutablePathFor(const std::string& directory) { return directory + "\\Brindlex.exe"; }

EnvironmentChanges TmpIs(const std::string& value) { return EnvironmentChanges{{"TMP", value}}; }

// Stops at the first step that fails and returns false, leaving the installer to the caller. Only
// the directory, the two options and the times in `check` are written; flags such as
// uninstallKeyDenied are the caller's to set.
bool CompleteInstallation(Installer& installer, const InstallRun& run, InstallCheck& check) {
  std::string directory = WithoutOneTrailingBackslash(run.typed.empty() ? kProposedDirectory : run.typed);
  check.directory = directory;
  check.startMenu = run.startMenu;
  check.startUp = run.startUp;
  if (!run.typed.empty() && !TypeDirectory(installer.dialog, run.typed)) return false;
  if (!SetToggle(installer.dialog, kStartMenuId, run.startMenu) ||
      !SetToggle(installer.dialog, kStartUpId, run.startUp))
    return false;
  // Taken before the button is pressed; its partner is taken after the last message is answered.
  // The installer's own time stamp must lie between them for CheckLog to match.
  GetSystemTime(&check.before);
  if (!PressButton(installer.dialog, kInstallId)) return false;
  // Messages are expected in a fixed order: the create question if the directory is missing, then
  // the scenario's stepMessages as listed, then the completion question.
  if (!run.directoryExists &&
      !ExpectMessage(installer, {kCreateQuestion, directory, Owner::kNone, Buttons::kYesNo, IDYES}))
    return false;
  for (const ExpectedMessage& message : run.stepMessages)
    if (!ExpectMessage(installer, message)) return false;
  if (!ExpectMessage(installer, {kCompletedQuestion, ExecutablePathFor(directory), Owner::kDialog, Buttons::kYesNo,
                                 run.runAnswer}))
    return false;
  GetSystemTime(&check.after);
  return ExpectExitCode(installer, 1);
}

bool RunInstallation(const InstallRun& run, InstallCheck& check) {
  Installer installer;
  if (!StartInstaller(installer, SuiteLayout().installer, SuiteLayout().folder, run.environment)) return false;
  bool done = CompleteInstallation(installer, run, check);
  // Reached after a failed step too, so an installer stuck at a message does not run on into the
  // next scenario.
  KillInstaller(installer);
  return done;
}

// Each part reports its own failures and the next one still runs, so one run shows everything that
// is wrong.
void CheckInstalled(const InstallCheck& check) {
  CheckExecutable(ExecutablePathFor(check.directory));
  CheckUserFallback(check.directory, check.userFallback);
  CheckLog(check);
  CheckRegistry(check);
  CheckShortcuts(check);
  CheckNoTemporaryFiles();
}

// A link that cannot be loaded ends the check. Besides target and arguments, the other properties
// must have their unset values: empty texts, no hot key and a normal window.
void CheckLink(const std::string& path, const std::string& executable, const std::string& arguments) {
  ShellLinkSeen link = ReadShellLink(path);
  if (!Expect(SUCCEEDED(link.loaded), Format("link %s cannot be loaded (0x%08lx)", path.c_str(), link.loaded)))
    return;
  // The shell keeps the target as it was given, or in its full form.
  if (!SameTextIgnoringCase(link.target, executable))
    ExpectSamePath("target of " + path, FullPath(executable), link.target);
  ExpectEqual("arguments of " + path, arguments, link.arguments);
  ExpectEqual("description of " + path, "", link.description);
  ExpectEqual("working directory of " + path, "", link.workingDirectory);
  ExpectEqual("icon of " + path, "", link.iconPath);
  ExpectEqual("hot key of " + path, 0, link.hotKey);
  ExpectEqual("show command of " + path, SW_SHOWNORMAL, link.showCommand);
}

void CheckNothingInstalled(const std::string& directory, bool directoryExisted) {
  if (directoryExisted) {
    // A directory that was there before may hold other files, so only the names an installation
    // would leave are looked for. A new directory must not exist at all.
    for (const char* name : {"Brindlex.exe", "Brindlex.ex_", "install.log"})
      Expect(!FileExists(directory + "\\" + name), "a file was made: " + directory + "\\" + name);
  } else {
    Expect(!DirectoryExists(directory), "the directory was made: " + directory);
  }
  // KeyExists also answers true for a key that refuses access, so a denied key left by a scenario
  // fails here.
  Expect(!KeyExists(kUninstallKey), std::string("the key HKLM\\") + kUninstallKey + " was made");
  Expect(!KeyExists(kProductKey), std::string("the key HKLM\\") + kProductKey + " was made");
  std::string programs = ProgramsFolder();
  Expect(!DirectoryExists(programs + "\\Brindlex"), "a program group was made in " + programs);
  Expect(!FileExists(programs + "\\StartUp\\Brindlex.lnk"), "a StartUp link was made in " + programs);
  CheckNoTemporaryFiles();
}

void CheckUserFallback(const std::string& directory, const std::optional<std::string>& bytes) {
  std::string fallback = directory + "\\Brindlex.ex_", seen;
  // No value means the file must be absent; an empty string means it must exist with zero bytes.
  if (!bytes) {
    Expect(!FileExists(fallback), "a stray Brindlex.ex_ in " + directory);
    return;
  }
  if (Expect(ReadFileBytes(fallback, seen), "the user's " + fallback + " is gone"))
    ExpectEqual("the user's " + fallback, *bytes, seen);
}

namespace {

// BX in either case, then digits to the end: bx12 matches, but BX alone, BX12.tmp and BXfile do
// not.
bool IsTemporaryName(const std::string& name) {
  return name.size() > 2 && SameTextIgnoringCase(name.substr(0, 2), "BX") &&
         name.find_first_not_of("0123456789", 2) == std::string::npos;
}

// Compares text only, so "C:" and "C:\" are the same folder, but a short name and its long form
// are not.
bool SameFolder(const std::string& a, const std::string& b) {
  return SameTextIgnoringCase(WithoutOneTrailingBackslash(a), WithoutOneTrailingBackslash(b));
}

}  // namespace

TemporaryFileWatch::TemporaryFileWatch(const std::string& madeIn, const std::vector<std::string>& notIn) {
  // Entered first, so that when `madeIn` is also one of the forbidden folders below it is found as
  // known and skipped. A second watch with madeHere false would report the expected file as a
  // failure.
  if (!madeIn.empty()) folders_.push_back({madeIn, true, std::make_unique<FolderWatch>(madeIn)});
  std::vector<std::string> others = {SuiteLayout().tmp, SuiteLayout().folder, "C:\\"};
  others.insert(others.end(), notIn.begin(), notIn.end());
  for (const std::string& folder : others) {
    bool known = false;
    for (const Watched& watched : folders_) known = known || SameFolder(watched.folder, folder);
    if (!known) folders_.push_back({folder, false, std::make_unique<FolderWatch>(folder)});
  }
}

bool TemporaryFileWatch::watching() const {
  bool all = true;
  // Expect stands before `all`, so each folder that cannot be watched is reported, not just the
  // first.
  for (const Watched& watched : folders_)
    all = Expect(watched.watch->watching(), "setup: cannot watch " + Quote(watched.folder)) && all;
  return all;
}

void TemporaryFileWatch::Check() {
  for (Watched& watched : folders_) {
    std::vector<FolderChange> changes;
    if (!Expect(watched.watch->Finish(changes),
                "setup: the watch of " + Quote(watched.folder) + " lost changes or missed its own marker"))
      continue;
    std::string prefix = watched.folder;
    if (WithoutOneTrailingBackslash(prefix) == prefix) prefix += "\\";
    int temporaryFiles = 0;
    for (const FolderChange& change : changes) {
      if (change.action != FILE_ACTION_ADDED && change.action != FILE_ACTION_RENAMED_NEW_NAME) continue;
      std::string path = prefix + change.name;
      bool temporary = IsTemporaryName(change.name);
      // On NT the temporary file lies in a private folder of the temporary name.
      if (temporary && watched.madeHere) {
        Note("temporary file made: " + Quote(path));
        ++temporaryFiles;
        Expect(!FileExists(path) && !DirectoryExists(path), "temporary file left behind: " + Quote(path));
      } else if (temporary || !DirectoryExists(path)) {
        // A folder of another name is an installation's (C:\e2e\MenuOnly), no temporary file.
        Fail(std::string(temporary ? "a temporary file" : "a file") + " was made in " + Quote(watched.folder) +
             ": " + Quote(path));
      }
    }
    if (watched.madeHere) ExpectEqual("temporary files made in " + Quote(watched.folder), 1, temporaryFiles);
    for (const std::string& name : FilesMatching(watched.folder, "BX*"))
      Fail("temporary file left behind: " + Quote(prefix + name));
  }
}

// Only the installer's own names count: an installation into C:\bx is no temporary file.
void CheckNoTemporaryFiles() {
  // The drive is given as "C:" because FilesMatching adds the backslash itself, making the pattern
  // C:\BX*.
  for (const std::string& folder : {SuiteLayout().tmp, std::string("C:"), SuiteLayout().folder})
    for (const std::string& name : FilesMatching(folder, "BX*"))
      if (IsTemporaryName(name)) Fail("temporary file left behind: " + folder + "\\" + name);
}

}  // namespace e2e
