// One installation driven through the dialog, and what it must leave behind.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"
#include "ui.h"

namespace e2e {

// Where the suite keeps its files inside the prefix; all beside the driver.
struct Layout {
  std::string folder;            // the driver's folder, also the installer's working directory
  std::string installer;         // BrindlexSetup.exe
  std::string expectedProduct;   // the product the build embedded
  std::string tmp;               // the TMP folder the installer is given
};
const Layout& SuiteLayout();

extern const char kCreateQuestion[];
extern const char kCantCreateDirectory[];
extern const char kCompletedQuestion[];
extern const char kRegistryError[];
extern const char kCantCreateShortcuts[];
extern const char kCantAddToStartUp[];
extern const char kCantCreateTempFile[];
extern const char kCantWriteLog[];
extern const char kNeedFullPath[];
extern const char kNameEndsInSpaceOrPeriod[];
extern const char kNameEndsInHalfACharacter[];
extern const char kInstallerDamaged[];

// The message for a product expanded to `executable` that is not the one built.
std::string ProductNotAsBuilt(const std::string& executable);
// The message for a temporary file LZ32 cannot open for its expansion.
std::string CantExpandTempFile(const std::string& name);

// The message for an executable that could not be written.
std::string CantPlaceExecutable(const std::string& executable);

// The last character removed if it is a backslash; by character, so the second
// byte of a double-byte character is never taken for one.
std::string WithoutOneTrailingBackslash(const std::string& text);
std::string ExecutablePathFor(const std::string& directory);

// 表 in code page 932: its second byte has the value of a backslash.
extern const char kEndsIn5c[];
// The bytes are that one character in the ANSI code page here (a setup check).
bool ExpectDoubleByteCharacter();
EnvironmentChanges TmpIs(const std::string& value);

// What the user does in one run that is meant to complete.
struct InstallRun {
  std::string typed;                   // empty: keep the proposed directory
  bool startMenu = true;
  bool startUp = true;
  bool directoryExists = false;        // then no question is asked
  std::vector<ExpectedMessage> stepMessages;  // messages between the question and the completion
  int runAnswer = IDNO;
  EnvironmentChanges environment = TmpIs(SuiteLayout().tmp);
};

// What a completed installation must have left.
struct InstallCheck {
  std::string directory;               // as the installer uses it
  bool startMenu = true;
  bool startUp = true;
  bool uninstallKeyDenied = false;
  bool productKeyDenied = false;
  bool startUpLinkFails = false;       // its save is expected to fail
  bool logUnwritable = false;          // no install.log may be left
  std::optional<std::string> logRewritten;  // the scenario rewrote install.log: these bytes, kept
  std::optional<std::string> userFallback;  // a Brindlex.ex_ of the user's: its bytes, kept
  SYSTEMTIME before{}, after{};        // the installation happened in between
};

// Starts the installer, acts, answers every message and waits for exit code 1.
bool RunInstallation(const InstallRun& run, InstallCheck& check);
// The same from a started installer whose dialog is open.
bool CompleteInstallation(Installer& installer, const InstallRun& run, InstallCheck& check);
void CheckInstalled(const InstallCheck& check);
// Nothing of an installation into `directory`: no files, keys, links, temporary files.
void CheckNothingInstalled(const std::string& directory, bool directoryExisted = false);
// No temporary file left, nor (in `directory`, when given) a product half expanded
// under its fresh name.
void CheckNoTemporaryFiles(const std::string& directory = "");
// A Brindlex.ex_ in `directory` has exactly `bytes`, or there is none when no bytes are given.
void CheckUserFallback(const std::string& directory, const std::optional<std::string>& bytes);
void CheckLink(const std::string& path, const std::string& executable, const std::string& arguments);

// Everything of an installation in one directory, byte for byte: the files in
// the directory, those of the program group, the StartUp link, and every value
// (type and data) of the two keys.
using InstallationSnapshot = std::map<std::string, std::string>;
InstallationSnapshot TakeSnapshot(const std::string& directory);
// Each item as it was in `before`: none added, changed or removed.
void ExpectUnchanged(const InstallationSnapshot& before, const std::string& directory, const std::string& when);

// Where the installer makes its temporary file, seen as it happens: from
// construction on, `madeIn` (empty: nowhere) and the places it must not be made
// are watched: the suite's TMP folder, the driver's folder, C:\ and `notIn`. The
// temporary item is named BX and a number, no extension: the file itself, or (on
// NT) the private folder that holds it. What is left afterwards cannot tell: the
// installer removes it before it ends.
class TemporaryFileWatch {
 public:
  explicit TemporaryFileWatch(const std::string& madeIn, const std::vector<std::string>& notIn = {});
  bool watching() const;
  // Exactly one temporary item made in `madeIn`, no other file made in any of the
  // folders (a folder that stays, such as the installation's, is no temporary
  // item), and none of it left.
  void Check();

 private:
  struct Watched {
    std::string folder;
    bool madeHere;
    std::unique_ptr<FolderWatch> watch;
  };
  std::vector<Watched> folders_;
};

}  // namespace e2e
