// The uninstall entry and the product key: the values read back with their types
// and exact bytes, keys that cannot be made, values that cannot be set.
#include <gmock/gmock.h>

#include <functional>
#include <optional>

#include "tests/support/installer_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::InstallerTest;

// Both key paths are relative to HKEY_LOCAL_MACHINE, the root the helpers below read from, and
// they carry no leading backslash.
const char kUninstallKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex";
const char kProductKeyPath[] = "Software\\Brindlex";
const char kRegistryMessage[] = "Error updating registry!";
const char kQuestion[] = "Directory doesn't exist, create it?";
const char kCompleted[] = "Installation completed!\n\nRun Brindlex?";
// The lower-case spelling is the one the dialog proposes, while SetUp makes "C:\Program Files";
// the tests rely on both naming the same folder.
const char kProposedLog[] = "c:\\program files\\Brindlex\\install.log";
constexpr DWORD kRegBinary = 3;

// A REG_SZ value's bytes: the text and its terminator.
std::string Sz(const std::string& text)
{
  // The terminator is a counted character of the string, so Sz("Brindlex") holds 9 bytes, and
  // comparing it with a value that was stored without its terminator fails.
  return text + '\0';
}

// Writes each zero byte as a visible \0 and adds the size, so that a lost or doubled terminator
// can be seen in a failure message. The REG_SZ value for C:\B prints as: type 1 "C:\B\0" (5
// bytes).
std::string Printable(const std::optional<sim::RegistryValue>& value)
{
  if (!value)
    return "(no value)";
  std::string bytes;
  for (char c : value->bytes)
    bytes += c == '\0' ? std::string("\\0") : std::string(1, c);
  return "type " + std::to_string(value->type) + " \"" + bytes + "\" (" + std::to_string(value->bytes.size()) +
         " bytes)";
}

// Checks one value's type and exact bytes, printing what was there.
void ExpectValue(const char* key, const char* name, DWORD type, const std::string& bytes)
{
  // The ASSERT guards the dereferences after it, but it leaves only this helper: when a value is
  // missing, the calling test goes on to its next check.
  std::optional<sim::RegistryValue> value = sim::ReadValue(HKEY_LOCAL_MACHINE, key, name);
  ASSERT_TRUE(value.has_value()) << key << " \"" << name << "\" is missing";
  EXPECT_EQ(value->type, type) << key << " \"" << name << "\": " << Printable(value);
  EXPECT_EQ(value->bytes, bytes) << key << " \"" << name << "\": " << Printable(value);
}

void ExpectNoValue(const char* key, const char* name)
{
  // The refused-key cases call this for keys that were never made, so a missing key has to read as
  // no value, just like a missing name.
  std::optional<sim::RegistryValue> value = sim::ReadValue(HKEY_LOCAL_MACHINE, key, name);
  EXPECT_FALSE(value.has_value()) << key << " \"" << name << "\" holds " << Printable(value);
}

class RegistryTest : public InstallerTest {
 protected:
  void SetUp() override
  {
    InstallerTest::SetUp();
    // The installer makes only the last folder of a path. Without this parent the proposed
    // directory could not be created, and answering Yes to the question would end in a refusal.
    sim::MakeDirectory("C:\\Program Files");
  }

  // Installs into the directory the dialog proposes, creating it on the question.
  INT_PTR InstallProposed(std::initializer_list<int> answers)
  {
    // Nothing is typed, so the run takes the directory the dialog shows. The press and the answers
    // are queued before RunInstaller, and the answers must follow the order of the boxes: {IDYES,
    // IDNO} creates the directory and then declines the launch.
    PressInstall();
    Answer(answers);
    return RunInstaller();
  }

  // The log's registry block as it stands in the file (records 5 to 16).
  static std::vector<std::string> LoggedRegistryBlock(const std::string& logPath)
  {
    // A missing log is read as empty text, so the caller's comparison fails instead of an empty
    // optional being dereferenced.
    std::vector<std::string> records = test::SplitRecords(sim::FileBytes(logPath).value_or(""));
    // A log that is too short is returned whole: the iterators below would run past its end, and
    // the mismatch then shows which records there were.
    if (records.size() < 16)
      return records;
    // Indices 4 to 15, twelve records: Key, Val, Name and Root for each of the three values.
    return std::vector<std::string>(records.begin() + 4, records.begin() + 16);
  }

  // The registry calls made, with their main argument (key path or value name).
  static std::vector<std::string> RegistryCalls()
  {
    std::vector<std::string> calls;
    // Only entries that begin with "Reg" count. The log's own RegDB formats are logged behind
    // "wvsprintfA " and so stay out of this list.
    for (const std::string& entry : sim::CallLog())
      if (entry.rfind("Reg", 0) == 0)
        calls.push_back(entry);
    return calls;
  }
};

// ---- The values as made from the directory ------------------------------------------------

struct ValuesCase : test::Labelled {
  // May be empty, so it is tested before it is called; calling an empty std::function throws.
  std::function<void()> setUp;
  std::optional<std::string> typed;  // none: the proposed directory as shown
  // One answer for each box in turn. IDYES comes first only where the directory is missing and the
  // question is asked; with an existing directory the completion question is the first box.
  std::vector<int> answers;
  std::string path;     // "Path", without its terminator
  std::string command;  // "UninstallString", without its terminator
};

class RegistryValuesTest : public RegistryTest, public ::testing::WithParamInterface<ValuesCase> {};

// The ASSERT on the run's result stops the test before the values are read, so a failed
// installation is reported once and not as three missing values.
TEST_P(RegistryValuesTest, ThreeStringValuesWithTheirTerminators)
{
  const ValuesCase& c = GetParam();
  if (c.setUp)
    c.setUp();
  if (c.typed)
    TypeDirectory(*c.typed);
  PressInstall();
  for (int answer : c.answers)
    sim::AnswerMessageBox(answer);
  ASSERT_EQ(RunInstaller(), 1);
  EXPECT_THAT(MessageTexts(), ::testing::Not(::testing::Contains(kRegistryMessage)));

  // The length is given because a string built from the literal alone would stop at the zero byte
  // and hold 8 characters instead of 9.
  ExpectValue(kUninstallKeyPath, "DisplayName", REG_SZ, std::string("Brindlex\0", 9));
  ExpectValue(kUninstallKeyPath, "UninstallString", REG_SZ, Sz(c.command));
  ExpectValue(kProductKeyPath, "Path", REG_SZ, Sz(c.path));
}

const ValuesCase kValuesCases[] = {
    {"proposed_directory_command_quoted_around_its_space", {}, std::nullopt, {IDYES, IDNO},
     "c:\\program files\\Brindlex", "\"c:\\program files\\Brindlex\\Brindlex.exe\" u"},
    {"drive_root_typed_with_its_backslash", {}, "c:\\", {IDNO}, "c:", "\"c:\\Brindlex.exe\" u"},
    {"second_trailing_backslash_kept", [] { sim::MakeDirectory("C:\\Apps"); }, "C:\\Apps\\\\", {IDNO},
     "C:\\Apps\\", "\"C:\\Apps\\\\Brindlex.exe\" u"},
    // The text is stored as typed: a short form is not made long, nor the case changed.
    {"short_form_typed_stays_short",
     [] {
       // With the directory in place no question is asked, which is why this case queues IDNO
       // alone. The ASSERT checks that the short name typed below is the one the simulated disk
       // gives the folder; being inside a lambda, it leaves only the lambda when it fails.
       sim::MakeDirectory("C:\\Program Files\\Brindlex");
       ASSERT_EQ(sim::ShortPath("C:\\Program Files"), "C:\\PROGRA~1");
     },
     "c:\\PROGRA~1\\brindlex", {IDNO}, "c:\\PROGRA~1\\brindlex", "\"c:\\PROGRA~1\\brindlex\\Brindlex.exe\" u"},
};

// The label becomes part of the test's name, so it must be unique within the suite and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Directories, RegistryValuesTest, ::testing::ValuesIn(kValuesCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The call list pins the order: each key is closed before the next one is made, and no value is
// set outside its own key. The size check before the loop keeps the loop from passing with nothing
// to look at.
TEST_F(RegistryTest, KeysAreMadeUnderTheMachineRootWithTheValuesInTableOrderAndClosed)
{
  ASSERT_EQ(InstallProposed({IDYES, IDNO}), 1);
  const std::string uninstallKey = kUninstallKeyPath;
  const std::string productKey = kProductKeyPath;
  EXPECT_THAT(RegistryCalls(),
              ElementsAre("RegCreateKeyExA " + uninstallKey, "RegSetValueExA DisplayName",
                          "RegSetValueExA UninstallString", "RegCloseKey " + uninstallKey,
                          "RegCreateKeyExA " + productKey, "RegSetValueExA Path", "RegCloseKey " + productKey));
  EXPECT_TRUE(sim::ReadValue(HKEY_LOCAL_MACHINE, kUninstallKeyPath, "DisplayName").has_value());
  EXPECT_TRUE(sim::ReadValue(HKEY_LOCAL_MACHINE, kProductKeyPath, "Path").has_value());
  ASSERT_EQ(sim::KeyCreations().size(), 2u);
  for (const sim::KeyCreation& creation : sim::KeyCreations()) {
    EXPECT_EQ(creation.root, HKEY_LOCAL_MACHINE) << creation.path;
    EXPECT_EQ(creation.reserved, 0u) << creation.path;
    EXPECT_FALSE(creation.hasClass) << creation.path;
    EXPECT_EQ(creation.options, REG_OPTION_NON_VOLATILE) << creation.path;
    EXPECT_EQ(creation.access, KEY_ALL_ACCESS) << creation.path;
    EXPECT_FALSE(creation.hasSecurity) << "default security: " << creation.path;
  }
}

// The first directory is much longer than the second, so bytes left over from the earlier values
// would show in the exact comparison: the second command takes 22 bytes with its terminator. The
// foreign values survive only if the existing keys are opened again and not deleted and remade.
TEST_F(RegistryTest, SecondInstallationElsewhereRewritesItsValuesAndKeepsTheOthers)
{
  // Parent of the first directory, which the installer can then create itself; C:\B needs none, as
  // it lies directly under the root.
  sim::MakeDirectory("C:\\Apps");
  ASSERT_EQ(InstallInto("C:\\Apps\\Brindlex Suite With A Long Name"), 1);
  // Values that something else put in the two keys meanwhile.
  const sim::RegistryValue version{REG_SZ, Sz("1.0")};
  // The explicit length keeps the zero byte in the middle; without it the data would end after its
  // first byte.
  const sim::RegistryValue settings{kRegBinary, std::string("\x01\x00\x02", 3)};
  sim::WriteValue(HKEY_LOCAL_MACHINE, kUninstallKeyPath, "DisplayVersion", version);
  sim::WriteValue(HKEY_LOCAL_MACHINE, kProductKeyPath, "Settings", settings);

  ASSERT_EQ(InstallInto("C:\\B"), 1);
  ExpectValue(kUninstallKeyPath, "DisplayName", REG_SZ, Sz("Brindlex"));
  ExpectValue(kUninstallKeyPath, "UninstallString", REG_SZ, Sz("\"C:\\B\\Brindlex.exe\" u"));
  ExpectValue(kProductKeyPath, "Path", REG_SZ, Sz("C:\\B"));
  ExpectValue(kUninstallKeyPath, "DisplayVersion", version.type, version.bytes);
  ExpectValue(kProductKeyPath, "Settings", settings.type, settings.bytes);
}

// ---- Keys that cannot be made ----------------------------------------------------------------

struct RefusedKeyCase : test::Labelled {
  std::function<void()> refuse;
  // Also sets how many IDOK answers the test queues between the directory question and the
  // completion question.
  int messages;  // "Error updating registry!" shown this often
  bool uninstallValuesWritten;
  bool pathWritten;
  // Counts attempts, not successes. The uninstall key takes two values and the product key one, so
  // refusing the first leaves 1 call, refusing the second leaves 2, and refusing both leaves 0.
  int valueWrites;  // RegSetValueExA calls made
};

class RefusedKeyTest : public RegistryTest, public ::testing::WithParamInterface<RefusedKeyCase> {};

TEST_P(RefusedKeyTest, EachRefusedKeyIsReportedAndTheInstallationGoesOn)
{
  const RefusedKeyCase& c = GetParam();
  c.refuse();
  // The answers are put together in the order of the boxes: with both keys refused they are IDYES,
  // IDOK, IDOK, IDNO.
  std::vector<int> answers = {IDYES};
  for (int i = 0; i < c.messages; ++i)
    answers.push_back(IDOK);
  answers.push_back(IDNO);
  PressInstall();
  for (int answer : answers)
    sim::AnswerMessageBox(answer);
  EXPECT_EQ(RunInstaller(), 1);

  std::vector<std::string> expectedTexts = {kQuestion};
  expectedTexts.insert(expectedTexts.end(), c.messages, kRegistryMessage);
  expectedTexts.push_back(kCompleted);
  EXPECT_THAT(MessageTexts(), ElementsAreArray(expectedTexts));
  // The other two boxes are passed over because these expectations fit the registry message alone;
  // the completion question, for one, is owned by the dialog.
  for (const sim::MessageBox& box : sim::MessageBoxes()) {
    if (box.text != kRegistryMessage)
      continue;
    EXPECT_EQ(box.owner, nullptr) << "the registry message has no owner";
    EXPECT_FALSE(box.hasCaption) << "caption \"" << box.caption << "\" instead of the platform's default";
    EXPECT_EQ(box.type, MB_OK);
  }

  if (c.uninstallValuesWritten) {
    ExpectValue(kUninstallKeyPath, "DisplayName", REG_SZ, Sz("Brindlex"));
    ExpectValue(kUninstallKeyPath, "UninstallString", REG_SZ, Sz("\"c:\\program files\\Brindlex\\Brindlex.exe\" u"));
  } else {
    ExpectNoValue(kUninstallKeyPath, "DisplayName");
    ExpectNoValue(kUninstallKeyPath, "UninstallString");
  }
  if (c.pathWritten)
    ExpectValue(kProductKeyPath, "Path", REG_SZ, Sz("c:\\program files\\Brindlex"));
  else
    ExpectNoValue(kProductKeyPath, "Path");
  // Reading the values back cannot tell a skipped write from one tried on a key that was never
  // opened; the call count can.
  EXPECT_EQ(sim::CallCount("RegSetValueExA"), c.valueWrites);

  // The log records all three values whatever the registry did.
  EXPECT_THAT(LoggedRegistryBlock(kProposedLog),
              ElementsAreArray(test::RegistryBlockRecords("c:\\program files\\Brindlex")));
  EXPECT_TRUE(sim::ReadLink(std::string(test::kPrograms) + "\\StartUp\\Brindlex.lnk").has_value())
      << "the shortcuts come after the registry";
}

// The true in the first case makes the refusal last, so both creations fail and two messages
// follow. The other cases name one key path, and the other key must still be made and filled.
INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedKeyTest,
    ::testing::Values(
        RefusedKeyCase{"both_keys", [] { sim::FailCall("RegCreateKeyExA", ERROR_ACCESS_DENIED, true); }, 2, false,
                       false, 0},
        RefusedKeyCase{"uninstall_key_only",
                       [] { sim::FailCall("RegCreateKeyExA", ERROR_ACCESS_DENIED, false, kUninstallKeyPath); }, 1, false,
                       true, 1},
        RefusedKeyCase{"product_key_only",
                       [] { sim::FailCall("RegCreateKeyExA", ERROR_ACCESS_DENIED, false, kProductKeyPath); }, 1, true,
                       false, 2}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Values that cannot be set ---------------------------------------------------------------

struct ValueName {
  // Plain pointers are enough here, since they point to string literals and constants that live as
  // long as the program.
  const char* key;
  const char* name;
};

const ValueName kDisplayName = {kUninstallKeyPath, "DisplayName"};
const ValueName kUninstallString = {kUninstallKeyPath, "UninstallString"};
const ValueName kPath = {kProductKeyPath, "Path"};

// In each case the two lists together name all three values, so none goes unchecked.
struct RefusedValueCase : test::Labelled {
  std::function<void()> refuse;
  std::vector<ValueName> written;
  std::vector<ValueName> missing;
};

class RefusedValueTest : public RegistryTest, public ::testing::WithParamInterface<RefusedValueCase> {};

// Unlike a refused key, a refused value brings up no message: the directory question and the
// completion question are the only boxes.
TEST_P(RefusedValueTest, FailedValueWritesAreNotReported)
{
  const RefusedValueCase& c = GetParam();
  c.refuse();
  EXPECT_EQ(InstallProposed({IDYES, IDNO}), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kCompleted));
  EXPECT_EQ(sim::CallCount("RegSetValueExA"), 3) << "every value is still attempted";
  EXPECT_EQ(sim::CallCount("RegCloseKey"), 2) << "both keys are closed";
  for (const ValueName& value : c.written)
    EXPECT_TRUE(sim::ReadValue(HKEY_LOCAL_MACHINE, value.key, value.name).has_value())
        << value.key << " \"" << value.name << "\" is missing";
  for (const ValueName& value : c.missing)
    ExpectNoValue(value.key, value.name);
}

// DisplayName is the first value written, and UninstallString follows it in the same key. The
// second case therefore shows that one failed write stops neither the rest of its key nor the next
// key.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValueTest,
    ::testing::Values(
        RefusedValueCase{"every_write", [] { sim::FailCall("RegSetValueExA", ERROR_ACCESS_DENIED, true); },
                         {},
                         {kDisplayName, kUninstallString, kPath}},
        RefusedValueCase{"the_first_write_only",
                         [] { sim::FailCall("RegSetValueExA", ERROR_ACCESS_DENIED, false, "DisplayName"); },
                         {kUninstallString, kPath},
                         {kDisplayName}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
