/*
 * Builds a made-up product, its compressed payload and the matching digest record, and puts them
 * as resources into a freshly reset simulation before each test. Test helpers then queue what the
 * user types, clicks and answers; nothing happens until RunInstaller starts the installer, so a
 * script must be complete before that call. Afterwards the recorded message boxes can be compared
 * with expected ones built here, and TearDown turns simulation problems and leaked objects into
 * test failures.
 */
#include "tests/support/installer_fixture.h"

#include <cstdint>
#include <random>

#include "payload/digest.h"
#include "szdd.h"

namespace test {

// A const object is private to its file by default; the header's extern declaration is what lets
// other files link to it.
const char* const kPrograms = "C:\\Windows\\Start Menu\\Programs";

// Built on the first call and then shared, so it can also be used while other files' globals are
// still being initialised. The size is fixed: 1024 header bytes, 6000 random ones, 40 times 66 of
// text and 700 spaces make 10364.
const std::string& ProductBytes()
{
  static const std::string product = [] {
    std::string bytes = "MZ";
    bytes.resize(0x80, '\0');
    bytes += "PE";
    bytes.resize(0x400, '\0');
    // The seed is fixed and the standard defines this generator's output, so every run gets the
    // same bytes.
    std::mt19937 random(1234);
    for (int i = 0; i < 6000; ++i)
      bytes += static_cast<char>(random() % 24);  // code-like: a small alphabet
    for (int i = 0; i < 40; ++i)
      bytes += "Brindlex resource text, repeated as strings in real programs are. ";
    bytes.append(700, ' ');  // matches the window's initial spaces
    return bytes;
  }();
  return product;
}

const std::string& PayloadBytes()
{
  static const std::string payload = [] {
    const std::string& product = ProductBytes();
    std::vector<uint8_t> compressed =
        SzddCompress(reinterpret_cast<const uint8_t*>(product.data()), product.size());
    // Copied by range, not as a C string, because compressed data may contain zero bytes.
    return std::string(compressed.begin(), compressed.end());
  }();
  return payload;
}

// Takes both parts as arguments so that a test can make a record for a pair other than the default
// one.
std::string DigestRecordOf(const std::string& payload, const std::string& product)
{
  unsigned char record[kDigestRecordBytes];
  MakeDigestRecord(payload.data(), static_cast<unsigned>(payload.size()), product.data(),
                   static_cast<unsigned>(product.size()), record);
  return std::string(reinterpret_cast<const char*>(record), sizeof record);
}

const std::string& DigestRecordBytes()
{
  static const std::string record = DigestRecordOf(PayloadBytes(), ProductBytes());
  return record;
}

const char kQuestion[] = "Directory doesn't exist, create it?";
const char kCantCreate[] = "Can't create directory!";
const char kCompleted[] = "Installation completed!\n\nRun Brindlex?";
const char kTooLong[] =
    "The directory name is too long: it may have at most 234 characters.\n\nPlease choose a shorter one.";
const char kNotFull[] =
    "Please give the directory as a full path with its drive letter, for example:\n\nc:\\program files\\Brindlex";
const char kEndsBadly[] =
    "A folder name in the directory ends in a space or a period, which Windows drops from the names it "
    "makes.\n\nPlease remove it, or choose another directory.";
const char kCantCreateTemp[] = "Can't create temporary file!";

// The directory questions are ownerless; the installer's other messages belong to the dialog.
Shown Ask(const std::string& directory) { return {kQuestion, directory, false, MB_YESNO}; }
Shown CantCreate(const std::string& directory) { return {kCantCreate, directory, false, MB_OK}; }
Shown Completed(const std::string& executable) { return {kCompleted, executable, true, MB_YESNO}; }
Shown TooLong(const std::string& asRead) { return {kTooLong, asRead, true, MB_OK}; }
Shown NotFull(const std::string& asRead) { return {kNotFull, asRead, true, MB_OK}; }
Shown EndsBadly(const std::string& typed) { return {kEndsBadly, typed, true, MB_OK}; }

// GoogleTest finds this by its argument type. Line breaks in the text are printed escaped, which
// keeps a failure on one line.
void PrintTo(const Shown& shown, std::ostream* out)
{
  *out << ::testing::PrintToString(shown.text) << " caption " << ::testing::PrintToString(shown.caption);
}

void ExpectMessageBoxes(const std::vector<Shown>& expected, const char* file, int line)
{
  ::testing::ScopedTrace trace(file, line, "message boxes");
  const std::vector<sim::MessageBox>& boxes = sim::MessageBoxes();
  std::vector<std::string> texts;
  for (const sim::MessageBox& box : boxes)
    texts.push_back(box.text);
  // Stops here on a different count, since the loop indexes both lists by the same number. It
  // leaves only this function: the calling test goes on.
  ASSERT_EQ(boxes.size(), expected.size()) << ::testing::PrintToString(texts);
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, expected[i].text) << "box " << i;
    EXPECT_TRUE(boxes[i].hasCaption) << "box " << i;
    EXPECT_EQ(boxes[i].caption, expected[i].caption) << "box " << i;
    EXPECT_EQ(boxes[i].owner, expected[i].ownedByDialog ? sim::Dialog() : nullptr) << "box " << i;
    EXPECT_EQ(boxes[i].type, expected[i].buttons) << "box " << i;
  }
}

const std::string kLongParent = "C:\\" + std::string(100, 'p');

std::string DirectoryOfLength(size_t length)
{
  // Not kLongParent: tables are built before another file's globals may be.
  std::string directory = "C:\\" + std::string(100, 'p') + "\\";
  // The prefix takes 104 characters, so a length of 234 adds 130 times 'd'. A length below 104
  // would wrap around in the unsigned subtraction.
  return directory + std::string(length - directory.size(), 'd');
}

// Both ends are included: "BX", 2, 4 gives BX2, BX3 and BX4. The list is empty if first is above
// last.
std::vector<std::string> NumberedNames(const std::string& prefix, int first, int last)
{
  std::vector<std::string> names;
  for (int number = first; number <= last; ++number)
    names.push_back(prefix + std::to_string(number));
  return names;
}

// Holds only literals, so it is ready before any file's dynamic initialisation and tables
// elsewhere may read it.
const OptionsCase kEveryOptions[4] = {
    {"start_menu_and_startup", true, true},
    {"start_menu_only", true, false},
    {"startup_only", false, true},
    {"neither", false, false},
};

void PrintTo(const OptionsCase& c, std::ostream* out)
{
  *out << c.label;
}

// The label becomes part of the test's name, so labels must be unique and keep to letters, digits
// and underscores.
std::string OptionsLabel(const ::testing::TestParamInfo<OptionsCase>& info)
{
  return info.param.label;
}

std::string ExecutableIn(const std::string& directory)
{
  return directory + "\\Brindlex.exe";
}

std::string LogIn(const std::string& directory)
{
  return directory + "\\install.log";
}

std::vector<std::string> SplitRecords(const std::string& bytes)
{
  std::vector<std::string> records;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    // The line end stays with its record: "a\r\nb" gives "a\r\n", then "b" up to the end of the
    // text. Joining the records restores the input exactly.
    end = end == std::string::npos ? bytes.size() : end + 2;
    records.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return records;
}

// Each registry value takes four records, in the order key, value, name, root; the uninstall key
// is therefore repeated for its second value.
std::vector<std::string> RegistryBlockRecords(const std::string& directory)
{
  const std::string uninstallKey = "RegDB Key: Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex\r\n";
  return {uninstallKey,
          "RegDB Val: Brindlex\r\n",
          "RegDB Name: DisplayName\r\n",
          "RegDB Root: 2\r\n",
          uninstallKey,
          "RegDB Val: " + directory + "\r\n",
          "RegDB Name: UninstallString\r\n",
          "RegDB Root: 2\r\n",
          "RegDB Key: Software\\Brindlex\r\n",
          "RegDB Val: " + directory + "\r\n",
          "RegDB Name: Path\r\n",
          "RegDB Root: 2\r\n"};
}

void InstallerTest::SetUp()
{
  // Must come first, as the lines below set up the check boxes and resources in the simulation it
  // resets.
  sim::Reset();
  ResetTempNames();
  ResetLz32();
  sim::MakeCheckBox(IDC_START_MENU);
  sim::MakeCheckBox(IDC_STARTUP);
  sim::SetResource(kPayloadType, kPayloadName, PayloadBytes());
  sim::SetResource(kDigestType, kDigestName, DigestRecordBytes());
}

void InstallerTest::TearDown()
{
  // These checks don't stop at the first failure, so one run reports every problem and leak.
  for (const std::string& problem : sim::Problems())
    ADD_FAILURE() << "simulation: " << problem;
  EXPECT_EQ(sim::OpenKeyCount(), 0) << "registry keys left open";
  EXPECT_EQ(sim::LinkObjectsAlive(), 0) << "shell link objects not released";
  EXPECT_EQ(sim::OutstandingItemLists(), 0) << "item lists not freed";
}

INT_PTR InstallerTest::RunInstaller()
{
  // The leading :: is needed: without it the name would find this member, which takes no argument.
  return ::RunInstaller(sim::Instance());
}

void InstallerTest::TypeDirectory(const std::string& directory)
{
  // The text is captured by copy because the action runs later, when the caller's string may be
  // gone.
  sim::QueueAction([directory] { sim::TypeText(IDC_DIRECTORY, directory); });
}

void InstallerTest::SetOption(int id, bool on)
{
  sim::QueueAction([id, on] {
    // A click toggles the box, so it is sent only if the state differs. The state is read when the
    // action runs, and so includes earlier queued clicks.
    if ((sim::CheckState(id) == BST_CHECKED) != on)
      sim::Click(id);
  });
}

void InstallerTest::PressInstall()
{
  sim::QueueAction([] { sim::Click(IDOK); });
}

void InstallerTest::PressCancel()
{
  sim::QueueAction([] { sim::Click(IDCANCEL); });
}

void InstallerTest::Answer(std::initializer_list<int> answers)
{
  for (int answer : answers)
    sim::AnswerMessageBox(answer);
}

// `create` must match whether the directory question will appear. With true and an existing
// directory, the Yes would go to the next box instead, and the No would be left over.
INT_PTR InstallerTest::InstallInto(const std::string& directory, bool create)
{
  TypeDirectory(directory);
  PressInstall();
  if (create)
    Answer({IDYES});
  Answer({IDNO});
  return RunInstaller();
}

INT_PTR InstallerTest::InstallWith(const std::string& directory, bool startMenu, bool startup, bool create)
{
  TypeDirectory(directory);
  // The options are queued ahead of the Install click because actions run in the order they were
  // queued.
  SetOption(IDC_START_MENU, startMenu);
  SetOption(IDC_STARTUP, startup);
  PressInstall();
  if (create)
    Answer({IDYES});
  Answer({IDNO});
  return RunInstaller();
}

std::vector<std::string> InstallerTest::MessageTexts() const
{
  std::vector<std::string> texts;
  for (const sim::MessageBox& box : sim::MessageBoxes())
    texts.push_back(box.text);
  return texts;
}

}  // namespace test
