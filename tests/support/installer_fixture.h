// The fixture the host tests share: a fresh simulated machine with the installer's
// payload in place, and helpers to script what the user does.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/dialog.h"
#include "app/resource.h"
#include "install/install.h"
#include "platform/sim/sim.h"

namespace test {

// A product executable of a realistic shape: a PE header, code-like bytes and text.
const std::string& ProductBytes();
// That product as the build embeds it: SZDD compressed.
const std::string& PayloadBytes();
// The digest record the build puts beside the payload, of these two or of others.
const std::string& DigestRecordBytes();
std::string DigestRecordOf(const std::string& payload, const std::string& product);

// The log path, executable path... of a directory as the installer composes them.
std::string ExecutableIn(const std::string& directory);
std::string LogIn(const std::string& directory);

// Where the default Programs folder of the simulated machine is.
extern const char* const kPrograms;

// A log's records as they reach the disk, each with its line end ("\r\n"); the
// last one may have none.
std::vector<std::string> SplitRecords(const std::string& bytes);
// The log's registry block (records 5 to 16) as it reaches the disk.
std::vector<std::string> RegistryBlockRecords(const std::string& directory);

// ---- Tables ---------------------------------------------------------------------
// A table row starts with its label: deriving from Labelled makes GoogleTest print
// the row by it, and LabelName names the instantiated test after it.
struct Labelled {
  std::string label;
};
template <typename Row, typename = std::enable_if_t<std::is_base_of_v<Labelled, Row>>>
std::ostream& operator<<(std::ostream& out, const Row& row)
{
  return out << row.label;
}
struct LabelName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const
  {
    return info.param.label;
  }
};

// ---- Messages -------------------------------------------------------------------
// The texts as the user reads them, written out here rather than taken from the
// installer's own definitions.
extern const char kQuestion[];
extern const char kCantCreate[];
extern const char kCompleted[];
extern const char kTooLong[];
extern const char kNotFull[];
extern const char kEndsBadly[];
extern const char kCantCreateTemp[];

// One message box as the user must see it.
struct Shown {
  std::string text;
  std::string caption;
  bool ownedByDialog;
  UINT buttons;
};
Shown Ask(const std::string& directory);
Shown CantCreate(const std::string& directory);
Shown Completed(const std::string& executable);
Shown TooLong(const std::string& asRead);
Shown NotFull(const std::string& asRead);
Shown EndsBadly(const std::string& typed);
void PrintTo(const Shown& shown, std::ostream* out);

// The message boxes shown so far are exactly these, in order: text, caption (always
// given), owner and buttons. Failures name the caller's line.
void ExpectMessageBoxes(const std::vector<Shown>& expected, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE());

// ---- Directories ----------------------------------------------------------------
// "C:\", a folder of 100 characters (kLongParent), a backslash and one more name,
// so that the text is exactly `length` characters long (106 at least).
extern const std::string kLongParent;
std::string DirectoryOfLength(size_t length);

// prefix + first, ..., prefix + last: names of numbered files, such as the
// temporary files' "BX2".
std::vector<std::string> NumberedNames(const std::string& prefix, int first, int last);

// The two options of the dialog, for tables that run over all four combinations.
struct OptionsCase {
  const char* label;
  bool startMenu;
  bool startup;
};
void PrintTo(const OptionsCase& c, std::ostream* out);
extern const OptionsCase kEveryOptions[4];
std::string OptionsLabel(const ::testing::TestParamInfo<OptionsCase>& info);

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the installer process; returns its exit code (sim::kLeftOpen when the
  // scripted actions ran out with the dialog still open).
  INT_PTR RunInstaller();

  // Scripted user actions, run in order once the dialog is up.
  void TypeDirectory(const std::string& directory);
  void SetOption(int id, bool on);
  void PressInstall();
  void PressCancel();
  // Queues answers for the next message boxes, in order.
  void Answer(std::initializer_list<int> answers);

  // A whole default-shaped run: type the directory, Install, answer Yes to the
  // directory question if `create`, No to "Run Brindlex?".
  INT_PTR InstallInto(const std::string& directory, bool create = true);
  // The same with the two options set as given before Install.
  INT_PTR InstallWith(const std::string& directory, bool startMenu, bool startup, bool create = true);

  // Texts of the message boxes shown, in order.
  std::vector<std::string> MessageTexts() const;
};

}  // namespace test
