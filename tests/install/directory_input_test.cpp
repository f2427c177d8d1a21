// Whatever the user types as the directory: for each kind of text, the messages
// in order, how the run ends, where Brindlex.exe lands, and what the log and the
// "Path" value record when it completes.
#include <gmock/gmock.h>

#include <functional>

#include "tests/support/installer_fixture.h"

namespace {

using test::InstallerTest;

const char kQuestion[] = "Directory doesn't exist, create it?";
const char kCantCreate[] = "Can't create directory!";
const char kCompleted[] = "Installation completed!\n\nRun Brindlex?";
const char kTooLong[] =
    "The directory name is too long: it may have at most 234 characters.\n\nPlease choose a shorter one.";

struct Shown {
  std::string text;
  std::string caption;
  bool ownedByDialog;
  UINT buttons;
};

Shown Ask(const std::string& directory) { return {kQuestion, directory, false, MB_YESNO}; }
Shown CantCreate(const std::string& directory) { return {kCantCreate, directory, false, MB_OK}; }
Shown Completed(const std::string& executable) { return {kCompleted, executable, true, MB_YESNO}; }
Shown TooLong(const std::string& asRead) { return {kTooLong, asRead, true, MB_OK}; }

std::string In(const std::string& directory) { return test::ExecutableIn(directory); }

struct InputCase {
  std::string label;
  std::function<void()> setUp;
  std::string typed;
  std::vector<Shown> messages;  // in order
  INT_PTR exitCode;
  // Where Brindlex.exe is afterwards, as a full path; empty: nothing is placed.
  std::string landsAt;
  // The directory as the log and the registry record it (completed runs only).
  std::string recorded;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.label; }

// "C:\" and a folder of 100 characters, then one name, so that the text is
// exactly `length` characters long.
const std::string kLongParent = "C:\\" + std::string(100, 'p');
std::string DirectoryOfLength(size_t length)
{
  std::string directory = kLongParent + "\\";
  return directory + std::string(length - directory.size(), 'd');
}

void MakeWorkTheCurrentDirectory()
{
  sim::MakeDirectory("C:\\Work");
  sim::SetCurrentDirectory("C:\\Work");
}

std::vector<InputCase> InputCases()
{
  const std::string longest = DirectoryOfLength(234);
  const std::string oneMore = DirectoryOfLength(235);
  const std::string typed259 = DirectoryOfLength(259);
  const std::string typed300 = DirectoryOfLength(300);
  const std::string ansi = "C:\\Programme\\Brindlex \xDC\xE9";
  auto makeLongParent = [] { sim::MakeDirectory(kLongParent); };

  std::vector<InputCase> cases = {
      {"empty", {}, "", {Ask(""), CantCreate("")}, sim::kLeftOpen, "", ""},
      {"one_character_relative_to_the_root", {}, "x", {Ask("x"), Completed("x\\Brindlex.exe")}, 1,
       "C:\\x\\Brindlex.exe", "x"},
      {"longest_accepted_234", makeLongParent, longest, {Ask(longest), Completed(In(longest))}, 1, In(longest),
       longest},
      {"longest_with_its_backslash", makeLongParent, longest + "\\", {Ask(longest), Completed(In(longest))}, 1,
       In(longest), longest},
      {"one_more_235", makeLongParent, oneMore, {TooLong(oneMore)}, sim::kLeftOpen, "", ""},
      {"typed_259", makeLongParent, typed259, {TooLong(typed259)}, sim::kLeftOpen, "", ""},
      {"typed_300_read_as_259", makeLongParent, typed300, {TooLong(typed300.substr(0, 259))}, sim::kLeftOpen, "",
       ""},
      {"one_trailing_backslash_removed", {}, "C:\\New\\", {Ask("C:\\New"), Completed("C:\\New\\Brindlex.exe")}, 1,
       "C:\\New\\Brindlex.exe", "C:\\New"},
      {"two_trailing_backslashes_keep_one", {}, "C:\\New\\\\",
       {Ask("C:\\New\\"), Completed("C:\\New\\\\Brindlex.exe")}, 1, "C:\\New\\Brindlex.exe", "C:\\New\\"},
      {"many_trailing_backslashes_lose_one", {}, "C:\\New\\\\\\\\\\",
       {Ask("C:\\New\\\\\\\\"), Completed("C:\\New\\\\\\\\\\Brindlex.exe")}, 1, "C:\\New\\Brindlex.exe",
       "C:\\New\\\\\\\\"},
      {"drive_alone_is_its_current_directory", {}, "c:", {Completed("c:\\Brindlex.exe")}, 1, "C:\\Brindlex.exe",
       "c:"},
      // The check looks at the drive's current directory, but the paths composed
      // from "c:" name the root: that is where the files go.
      {"drive_alone_checks_the_current_directory_but_lands_in_the_root", MakeWorkTheCurrentDirectory, "c:",
       {Completed("c:\\Brindlex.exe")}, 1, "C:\\Brindlex.exe", "c:"},
      {"drive_root_used_as_the_drive", {}, "c:\\", {Completed("c:\\Brindlex.exe")}, 1, "C:\\Brindlex.exe", "c:"},
      // The one backslash is removed, which leaves the empty text.
      {"root_of_the_current_drive_becomes_empty", {}, "\\", {Ask(""), CantCreate("")}, sim::kLeftOpen, "", ""},
      {"relative_name_below_the_working_directory", MakeWorkTheCurrentDirectory, "Sub",
       {Ask("Sub"), Completed("Sub\\Brindlex.exe")}, 1, "C:\\Work\\Sub\\Brindlex.exe", "Sub"},
      {"parent_of_the_working_directory", MakeWorkTheCurrentDirectory, "..", {Completed("..\\Brindlex.exe")}, 1,
       "C:\\Brindlex.exe", ".."},
      {"unc_name_of_an_unreachable_server", {}, "\\\\server\\share\\Brindlex",
       {Ask("\\\\server\\share\\Brindlex"), CantCreate("\\\\server\\share\\Brindlex")}, sim::kLeftOpen, "", ""},
      // A name that ".." takes away again is never looked at, so its characters do
      // not matter: the path is that of its parent.
      {"refused_character_in_a_name_that_dotdot_removes", [] { sim::MakeDirectory("C:\\Apps"); },
       "C:\\Apps\\a<b\\..", {Completed("C:\\Apps\\a<b\\..\\Brindlex.exe")}, 1, "C:\\Apps\\Brindlex.exe",
       "C:\\Apps\\a<b\\.."},
      {"ansi_characters", [] { sim::MakeDirectory("C:\\Programme"); }, ansi, {Ask(ansi), Completed(In(ansi))}, 1,
       In(ansi), ansi},
      {"name_of_an_existing_file", [] { sim::PutFile("C:\\Taken", "someone's file"); }, "C:\\Taken",
       {Ask("C:\\Taken"), CantCreate("C:\\Taken")}, sim::kLeftOpen, "", ""},
  };
  const std::string refused = "<>:\"|?*";
  const char* names[] = {"less", "greater", "colon", "quote", "bar", "question_mark", "star"};
  for (size_t i = 0; i < refused.size(); ++i) {
    std::string typed = "C:\\Bad" + std::string(1, refused[i]) + "Name";
    cases.push_back({std::string("refused_character_") + names[i], {}, typed, {Ask(typed), CantCreate(typed)},
                     sim::kLeftOpen, "", ""});
  }
  return cases;
}

class DirectoryInputTest : public InstallerTest, public ::testing::WithParamInterface<InputCase> {
 protected:
  // Yes to the directory question, No to "Run Brindlex?", OK to the rest.
  static void AnswerAsTheUser()
  {
    sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) {
      if (box.type != MB_YESNO)
        return IDOK;
      return box.text == kQuestion ? IDYES : IDNO;
    });
  }

  // The values of the log records that hold a path or the product name.
  static std::vector<std::string> PathRecords(const std::string& log)
  {
    static const char* const kPrefixes[] = {"Made Dir: ", "File Copy: ", "RegDB Val: ", "Icon Cmd: "};
    std::vector<std::string> records;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find("\r\n", start);
      std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
      for (const char* prefix : kPrefixes)
        if (line.rfind(prefix, 0) == 0)
          records.push_back(line);
      if (end == std::string::npos)
        break;
      start = end + 2;
    }
    return records;
  }

  static void ExpectRecordedAs(const InputCase& c)
  {
    const std::string executable = In(c.recorded);
    const std::string landingDirectory = c.landsAt.substr(0, c.landsAt.rfind('\\'));
    std::optional<std::string> log = sim::FileBytes(landingDirectory + "\\install.log");
    ASSERT_TRUE(log.has_value()) << "no install.log beside " << c.landsAt;
    // The last record holds the short form, or the path itself where the platform
    // gives none (a name that ".." removes is not looked up).
    std::string iconCommand = sim::ShortPath(executable);
    if (iconCommand.empty())
      iconCommand = executable;
    EXPECT_THAT(PathRecords(*log),
                ::testing::ElementsAre("Made Dir: " + c.recorded, "File Copy: " + executable,
                                       "RegDB Val: Brindlex", "RegDB Val: " + c.recorded, "RegDB Val: " + c.recorded,
                                       "Icon Cmd: " + iconCommand));

    std::optional<sim::RegistryValue> path = sim::ReadValue(HKEY_LOCAL_MACHINE, "Software\\Brindlex", "Path");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->type, REG_SZ);
    EXPECT_EQ(path->bytes, c.recorded + std::string(1, '\0'));
    std::optional<sim::RegistryValue> command = sim::ReadValue(
        HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex", "UninstallString");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->bytes, "\"" + executable + "\" u" + std::string(1, '\0'));
  }

  static void ExpectNothingPlaced()
  {
    EXPECT_EQ(sim::ControlText(IDC_STATUS), "") << "the status is cleared when the dialog stays open";
    EXPECT_EQ(sim::CallCount("LZOpenFileA"), 0) << "nothing is placed";
    EXPECT_EQ(sim::CallCount("RegCreateKeyExA"), 0) << "nothing is registered";
    EXPECT_EQ(sim::CallCount("CoCreateInstance"), 0) << "no shortcut is made";
  }
};

TEST_P(DirectoryInputTest, GetsTheBehaviourItsKindOfTextCallsFor)
{
  const InputCase& c = GetParam();
  if (c.setUp)
    c.setUp();
  TypeDirectory(c.typed);
  PressInstall();
  AnswerAsTheUser();
  EXPECT_EQ(RunInstaller(), c.exitCode);

  const std::vector<sim::MessageBox>& boxes = sim::MessageBoxes();
  ASSERT_EQ(boxes.size(), c.messages.size()) << ::testing::PrintToString(MessageTexts());
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, c.messages[i].text) << "box " << i;
    EXPECT_TRUE(boxes[i].hasCaption) << "box " << i;
    EXPECT_EQ(boxes[i].caption, c.messages[i].caption) << "box " << i;
    EXPECT_EQ(boxes[i].owner, c.messages[i].ownedByDialog ? sim::Dialog() : nullptr) << "box " << i;
    EXPECT_EQ(boxes[i].type, c.messages[i].buttons) << "box " << i;
  }

  if (c.landsAt.empty()) {
    ExpectNothingPlaced();
    return;
  }
  EXPECT_EQ(sim::FileBytes(c.landsAt), test::ProductBytes()) << "Brindlex.exe is not at " << c.landsAt;
  ExpectRecordedAs(c);
}

INSTANTIATE_TEST_SUITE_P(Inputs, DirectoryInputTest, ::testing::ValuesIn(InputCases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
