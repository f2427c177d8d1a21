// The install sequence: the directory checks, the order of the steps, the
// completion question and the launch, and the rules around a running installation.
#include <gmock/gmock.h>

#include <functional>

#include "tests/support/installer_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::ExecutableIn;
using test::InstallerTest;

const char kQuestion[] = "Directory doesn't exist, create it?";
const char kCantCreate[] = "Can't create directory!";
const char kCompleted[] = "Installation completed!\n\nRun Brindlex?";

class SequenceTest : public InstallerTest {};

// ---- The directory checks ------------------------------------------------------

struct ShownMessage {
  std::string text;
  std::string caption;
};

struct DirectoryCase {
  const char* label;
  std::function<void()> setUp;
  std::string typed;
  std::vector<int> answers;
  std::vector<ShownMessage> messages;  // texts and captions, in order
  INT_PTR exitCode;
  std::string installedAt;  // where Brindlex.exe must be afterwards ("" = nowhere)
};

void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.label; }

class DirectoryTest : public InstallerTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryTest, AsksCreatesOrRefusesAsTheDirectoryRequires)
{
  const DirectoryCase& c = GetParam();
  if (c.setUp)
    c.setUp();
  TypeDirectory(c.typed);
  PressInstall();
  for (int answer : c.answers)
    sim::AnswerMessageBox(answer);
  EXPECT_EQ(RunInstaller(), c.exitCode);

  const auto& boxes = sim::MessageBoxes();
  ASSERT_EQ(boxes.size(), c.messages.size()) << ::testing::PrintToString(MessageTexts());
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, c.messages[i].text) << "box " << i;
    EXPECT_TRUE(boxes[i].hasCaption) << "box " << i;
    EXPECT_EQ(boxes[i].caption, c.messages[i].caption) << "box " << i;
    bool question = boxes[i].text == kQuestion || boxes[i].text == kCompleted;
    EXPECT_EQ(boxes[i].type, question ? MB_YESNO : MB_OK) << "box " << i;
    bool owned = boxes[i].text == kCompleted;
    EXPECT_EQ(boxes[i].owner, owned ? sim::Dialog() : nullptr) << "box " << i;
  }
  if (c.exitCode == sim::kLeftOpen)
    EXPECT_EQ(sim::ControlText(IDC_STATUS), "") << "the status is cleared when the dialog stays open";
  if (!c.installedAt.empty())
    EXPECT_EQ(sim::FileBytes(c.installedAt), test::ProductBytes());
  else
    EXPECT_EQ(sim::CallCount("LZOpenFileA"), 0) << "nothing placed";
}

const DirectoryCase kDirectoryCases[] = {
    {"existing_directory_used_without_question", [] { sim::MakeDirectory("C:\\Apps\\Brindlex"); },
     "C:\\Apps\\Brindlex", {IDNO}, {{kCompleted, "C:\\Apps\\Brindlex\\Brindlex.exe"}}, 1,
     "C:\\Apps\\Brindlex\\Brindlex.exe"},
    {"missing_directory_created_on_yes", {}, "C:\\New", {IDYES, IDNO},
     {{kQuestion, "C:\\New"}, {kCompleted, "C:\\New\\Brindlex.exe"}}, 1, "C:\\New\\Brindlex.exe"},
    {"declined_directory_returns_to_the_dialog", {}, "C:\\New", {IDNO}, {{kQuestion, "C:\\New"}},
     sim::kLeftOpen, ""},
    {"question_that_cannot_be_shown_counts_as_yes",
     [] { sim::FailCall("MessageBoxA", ERROR_INVALID_HANDLE, false, kQuestion); }, "C:\\New", {IDNO},
     {{kCompleted, "C:\\New\\Brindlex.exe"}}, 1, "C:\\New\\Brindlex.exe"},
    {"creation_refused", [] { sim::FailCall("CreateDirectoryA", ERROR_ACCESS_DENIED); }, "C:\\New",
     {IDYES, IDOK}, {{kQuestion, "C:\\New"}, {kCantCreate, "C:\\New"}}, sim::kLeftOpen, ""},
    {"missing_parent_is_not_created", {}, "C:\\No\\Such\\Dir", {IDYES, IDOK},
     {{kQuestion, "C:\\No\\Such\\Dir"}, {kCantCreate, "C:\\No\\Such\\Dir"}}, sim::kLeftOpen, ""},
    {"existing_file_takes_the_missing_road", [] { sim::PutFile("C:\\Taken", "x"); }, "C:\\Taken",
     {IDYES, IDOK}, {{kQuestion, "C:\\Taken"}, {kCantCreate, "C:\\Taken"}}, sim::kLeftOpen, ""},
    {"one_trailing_backslash_removed", {}, "C:\\New\\", {IDYES, IDNO},
     {{kQuestion, "C:\\New"}, {kCompleted, "C:\\New\\Brindlex.exe"}}, 1, "C:\\New\\Brindlex.exe"},
    {"second_trailing_backslash_kept", [] { sim::MakeDirectory("C:\\Apps"); }, "C:\\Apps\\\\", {IDNO},
     {{kCompleted, "C:\\Apps\\\\Brindlex.exe"}}, 1, "C:\\Apps\\Brindlex.exe"},
    {"drive_root_used_as_the_drive", {}, "c:\\", {IDNO}, {{kCompleted, "c:\\Brindlex.exe"}}, 1,
     "C:\\Brindlex.exe"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryTest, ::testing::ValuesIn(kDirectoryCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SequenceTest, InstallAfterARefusalRepeatsTheWholeCheck)
{
  TypeDirectory("C:\\No\\Such\\Dir");
  PressInstall();
  sim::QueueAction([] { sim::MakeDirectory("C:\\No\\Such"); });
  PressInstall();
  Answer({IDYES, IDOK, IDYES, IDNO});
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kCantCreate, kQuestion, kCompleted));
  EXPECT_TRUE(sim::Exists("C:\\No\\Such\\Dir\\Brindlex.exe"));
}

TEST_F(SequenceTest, StatusShowsWhileInstallingAndStaysToTheEnd)
{
  std::string duringQuestion;
  TypeDirectory("C:\\New");
  PressInstall();
  sim::AnswerMessageBox(IDYES, [&] { duringQuestion = sim::ControlText(IDC_STATUS); });
  Answer({IDNO});
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_EQ(duringQuestion, "                    Installing please wait....");
  EXPECT_EQ(sim::ControlText(IDC_STATUS), duringQuestion);
}

// ---- Order of the steps ---------------------------------------------------------------

std::vector<std::string> CallNames()
{
  std::vector<std::string> names;
  for (const std::string& entry : sim::CallLog())
    names.push_back(entry.substr(0, entry.find(' ')));
  return names;
}

TEST_F(SequenceTest, RunsTheStepsInTheirFixedOrder)
{
  TypeDirectory("C:\\New");
  PressInstall();
  Answer({IDYES, IDYES});
  EXPECT_EQ(RunInstaller(), 1);
  const std::vector<std::string> expected = {
      "GetFileAttributesA", "MessageBoxA",      "CreateDirectoryA",           "FindResourceA",
      "LZOpenFileA",        "LZCopy",           "DeleteFileA",                "GetSystemTime",
      "RegCreateKeyExA",    "RegCreateKeyExA",  "SHGetSpecialFolderLocation", "GetShortPathNameA",
      "CoCreateInstance",   "IPersistFile::Save", "IPersistFile::Save",       "MessageBoxA",
      "ShellExecuteExA"};
  std::vector<std::string> names = CallNames();
  size_t found = 0;
  for (const std::string& name : names)
    if (found < expected.size() && name == expected[found])
      ++found;
  EXPECT_EQ(found, expected.size()) << "stopped matching at " << (found < expected.size() ? expected[found] : "")
                                    << " in " << ::testing::PrintToString(names);
}

// ---- The completion question and the launch ----------------------------------------------

TEST_F(SequenceTest, YesLaunchesTheProductByPathAndEndsWithOne)
{
  TypeDirectory("C:\\New");
  PressInstall();
  Answer({IDYES, IDYES});
  EXPECT_EQ(RunInstaller(), 1);
  const sim::MessageBox& completion = sim::MessageBoxes().back();
  EXPECT_EQ(completion.owner, sim::Dialog());
  EXPECT_EQ(completion.caption, "C:\\New\\Brindlex.exe");
  ASSERT_EQ(sim::Launches().size(), 1u);
  const sim::Launch& launch = sim::Launches()[0];
  EXPECT_EQ(launch.cbSize, sizeof(SHELLEXECUTEINFOA));
  EXPECT_EQ(launch.mask, 0u) << "nothing suppresses the platform's own error display";
  EXPECT_EQ(launch.owner, sim::Dialog());
  EXPECT_FALSE(launch.hasVerb);
  EXPECT_EQ(launch.file, "C:\\New\\Brindlex.exe");
  EXPECT_FALSE(launch.hasParameters);
  EXPECT_FALSE(launch.hasDirectory);
  EXPECT_EQ(launch.show, SW_SHOW);
}

TEST_F(SequenceTest, AnythingButYesEndsWithOneWithoutLaunching)
{
  for (bool shown : {true, false}) {
    SetUp();
    TypeDirectory("C:\\New");
    PressInstall();
    Answer({IDYES});
    if (shown)
      Answer({IDNO});
    else
      sim::FailCall("MessageBoxA", ERROR_INVALID_HANDLE, false, kCompleted);
    EXPECT_EQ(RunInstaller(), 1) << (shown ? "answered No" : "not shown");
    EXPECT_THAT(sim::Launches(), IsEmpty()) << (shown ? "answered No" : "not shown");
  }
}

// ---- A running installation takes no second command ------------------------------------------

TEST_F(SequenceTest, CommandsDuringAnOwnerlessQuestionStartNoSecondRun)
{
  std::vector<LRESULT> results;
  TypeDirectory("C:\\New");
  PressInstall();
  sim::SetBrowseResult("C:\\Elsewhere", "Elsewhere");
  sim::AnswerMessageBox(IDYES, [&] {
    results.push_back(sim::SendDialogMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0));
    results.push_back(sim::SendDialogMessage(WM_COMMAND, MAKEWPARAM(IDC_BROWSE, BN_CLICKED), 0));
    results.push_back(sim::SendDialogMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
  });
  Answer({IDNO});
  EXPECT_EQ(RunInstaller(), 1) << "Cancel during the run did not end it with 0";
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kCompleted));
  EXPECT_THAT(results, ElementsAre(TRUE, TRUE, TRUE));
  EXPECT_THAT(sim::BrowseCalls(), IsEmpty());
  EXPECT_EQ(sim::CallCount("FindResourceA"), 1) << "one run placed the product";
}

TEST_F(SequenceTest, InstallWorksAgainAfterADeclinedRun)
{
  TypeDirectory("C:\\New");
  PressInstall();
  PressInstall();
  Answer({IDNO, IDYES, IDNO});
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kQuestion, kCompleted));
}

// ---- Directories too long for the buffers ----------------------------------------------------

struct LengthCase {
  const char* label;
  size_t length;       // characters typed
  bool trailingSlash;  // a backslash added after them
  bool accepted;
};

void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.label; }

class LengthTest : public InstallerTest, public ::testing::WithParamInterface<LengthCase> {};

// "C:\" followed by names, so that the text is exactly `length` characters long.
std::string DirectoryOfLength(size_t length)
{
  std::string directory = "C:\\" + std::string(100, 'p') + "\\";
  directory += std::string(length - directory.size(), 'd');
  return directory;
}

TEST_P(LengthTest, LongestAcceptedDirectoryLeavesRoomForEveryRecord)
{
  const LengthCase& c = GetParam();
  sim::MakeDirectory("C:\\" + std::string(100, 'p'));
  std::string typed = DirectoryOfLength(c.length) + (c.trailingSlash ? "\\" : "");
  TypeDirectory(typed);
  PressInstall();
  if (c.accepted) {
    Answer({IDYES, IDNO});
    EXPECT_EQ(RunInstaller(), 1);
    std::string directory = DirectoryOfLength(c.length);
    EXPECT_EQ(sim::FileBytes(ExecutableIn(directory)), test::ProductBytes());
    return;
  }
  Answer({IDOK});
  EXPECT_EQ(RunInstaller(), sim::kLeftOpen);
  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  const sim::MessageBox& box = sim::MessageBoxes()[0];
  EXPECT_THAT(box.text, ::testing::HasSubstr("too long"));
  EXPECT_THAT(box.text, ::testing::HasSubstr("234"));
  EXPECT_EQ(box.owner, sim::Dialog());
  EXPECT_EQ(box.caption, typed.substr(0, 259)) << "the caption names the directory as read";
  EXPECT_EQ(sim::ControlText(IDC_STATUS), "");
  EXPECT_EQ(sim::CallCount("GetFileAttributesA"), 0) << "refused before anything is touched";
  EXPECT_EQ(sim::CallCount("CreateDirectoryA"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LengthTest,
                         ::testing::Values(LengthCase{"longest_accepted", 234, false, true},
                                           LengthCase{"longest_with_its_backslash", 234, true, true},
                                           LengthCase{"one_more", 235, false, false},
                                           LengthCase{"typed_259", 259, false, false},
                                           LengthCase{"typed_300_read_as_259", 300, false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
