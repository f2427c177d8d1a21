// Whatever the user types as the directory: for each kind of text, the messages
// in order, how the run ends, where Brindlex.exe lands, and what the log and the
// "Path" value record when it completes.
#include <gmock/gmock.h>

#include <functional>

#include "tests/support/installer_fixture.h"

namespace {

using test::Ask;
using test::CantCreate;
using test::Completed;
using test::DirectoryOfLength;
using test::EndsBadly;
using test::InstallerTest;
using test::kLongParent;
using test::kQuestion;
using test::NotFull;
using test::Shown;
using test::TooLong;

std::string In(const std::string& directory) { return test::ExecutableIn(directory); }

struct InputCase : test::Labelled {
  std::function<void()> setUp;
  std::string typed;
  std::vector<Shown> messages;  // in order
  INT_PTR exitCode;
  // Where Brindlex.exe is afterwards, as a full path; empty: nothing is placed.
  std::string landsAt;
  // The directory as the log and the registry record it (completed runs only).
  std::string recorded;
  bool declined = false;  // No to the directory question (else Yes)
};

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
      {"existing_directory_used_without_question", [] { sim::MakeDirectory("C:\\Apps\\Brindlex"); },
       "C:\\Apps\\Brindlex", {Completed("C:\\Apps\\Brindlex\\Brindlex.exe")}, 1, "C:\\Apps\\Brindlex\\Brindlex.exe",
       "C:\\Apps\\Brindlex"},
      {"missing_directory_created_on_yes", {}, "C:\\New", {Ask("C:\\New"), Completed("C:\\New\\Brindlex.exe")}, 1,
       "C:\\New\\Brindlex.exe", "C:\\New"},
      {"declined_directory_returns_to_the_dialog", {}, "C:\\New", {Ask("C:\\New")}, sim::kLeftOpen, "", "", true},
      {"question_that_cannot_be_shown_counts_as_yes",
       [] { sim::FailCall("MessageBoxA", ERROR_INVALID_HANDLE, false, kQuestion); }, "C:\\New",
       {Completed("C:\\New\\Brindlex.exe")}, 1, "C:\\New\\Brindlex.exe", "C:\\New"},
      {"creation_refused", [] { sim::FailCall("CreateDirectoryA", ERROR_ACCESS_DENIED); }, "C:\\New",
       {Ask("C:\\New"), CantCreate("C:\\New")}, sim::kLeftOpen, "", ""},
      {"missing_parent_is_not_created", {}, "C:\\No\\Such\\Dir",
       {Ask("C:\\No\\Such\\Dir"), CantCreate("C:\\No\\Such\\Dir")}, sim::kLeftOpen, "", ""},
      {"existing_directory_with_a_second_trailing_backslash", [] { sim::MakeDirectory("C:\\Apps"); },
       "C:\\Apps\\\\", {Completed("C:\\Apps\\\\Brindlex.exe")}, 1, "C:\\Apps\\Brindlex.exe", "C:\\Apps\\"},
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
      {"slash_after_the_drive", {}, "C:/New", {Ask("C:/New"), Completed("C:/New\\Brindlex.exe")}, 1,
       "C:\\New\\Brindlex.exe", "C:/New"},
      {"drive_root_used_as_the_drive", {}, "c:\\", {Completed("c:\\Brindlex.exe")}, 1, "C:\\Brindlex.exe", "c:"},
      {"dot_parts_are_folders_not_names", [] { sim::MakeDirectory("C:\\Apps"); }, "C:\\Apps\\.\\New",
       {Ask("C:\\Apps\\.\\New"), Completed("C:\\Apps\\.\\New\\Brindlex.exe")}, 1, "C:\\Apps\\New\\Brindlex.exe",
       "C:\\Apps\\.\\New"},
      {"leading_space_is_kept", {}, "C:\\ Lead", {Ask("C:\\ Lead"), Completed("C:\\ Lead\\Brindlex.exe")}, 1,
       "C:\\ Lead\\Brindlex.exe", "C:\\ Lead"},
      {"unc_name_of_an_unreachable_server", {}, "\\\\server\\share\\Brindlex",
       {Ask("\\\\server\\share\\Brindlex"), CantCreate("\\\\server\\share\\Brindlex")}, sim::kLeftOpen, "", ""},
      {"unc_name_with_slashes", {}, "//server/share",
       {Ask("//server/share"), CantCreate("//server/share")}, sim::kLeftOpen, "", ""},
      // A name that ".." takes away again is never looked at, so its characters do
      // not matter: the path is that of its parent.
      {"refused_character_in_a_name_that_dotdot_removes", [] { sim::MakeDirectory("C:\\Apps"); },
       "C:\\Apps\\a<b\\..", {Completed("C:\\Apps\\a<b\\..\\Brindlex.exe")}, 1, "C:\\Apps\\Brindlex.exe",
       "C:\\Apps\\a<b\\.."},
      {"ansi_characters", [] { sim::MakeDirectory("C:\\Programme"); }, ansi, {Ask(ansi), Completed(In(ansi))}, 1,
       In(ansi), ansi},
      {"name_of_an_existing_file", [] { sim::PutFile("C:\\Taken", "someone's file"); }, "C:\\Taken",
       {Ask("C:\\Taken"), CantCreate("C:\\Taken")}, sim::kLeftOpen, "", ""},
      // Not full paths: each would be taken relative to whatever the current drive
      // or directory happens to be, and recorded as an uninstall command that can
      // never run.
      {"empty", {}, "", {NotFull("")}, sim::kLeftOpen, "", ""},
      {"one_name", {}, "Brindlex", {NotFull("Brindlex")}, sim::kLeftOpen, "", ""},
      {"relative_path", MakeWorkTheCurrentDirectory, "program files\\Brindlex",
       {NotFull("program files\\Brindlex")}, sim::kLeftOpen, "", ""},
      {"parent_of_the_working_directory", MakeWorkTheCurrentDirectory, "..", {NotFull("..")}, sim::kLeftOpen, "", ""},
      {"root_of_the_current_drive", {}, "\\Brindlex", {NotFull("\\Brindlex")}, sim::kLeftOpen, "", ""},
      {"backslash_alone", {}, "\\", {NotFull("\\")}, sim::kLeftOpen, "", ""},
      {"drive_relative_name", {}, "c:Brindlex", {NotFull("c:Brindlex")}, sim::kLeftOpen, "", ""},
      {"drive_alone", MakeWorkTheCurrentDirectory, "c:", {NotFull("c:")}, sim::kLeftOpen, "", ""},
      {"no_drive_letter", {}, "1:\\Brindlex", {NotFull("1:\\Brindlex")}, sim::kLeftOpen, "", ""},
      {"unc_server_alone", {}, "\\\\server", {NotFull("\\\\server")}, sim::kLeftOpen, "", ""},
      {"unc_without_a_share", {}, "\\\\server\\", {NotFull("\\\\server\\")}, sim::kLeftOpen, "", ""},
      // The device forms are no share: the uninstall could never follow them.
      {"device_form_of_a_drive_path", {}, "\\\\?\\c:\\bxq", {NotFull("\\\\?\\c:\\bxq")}, sim::kLeftOpen, "", ""},
      {"device_form_with_a_dot", {}, "\\\\.\\c:\\bxq", {NotFull("\\\\.\\c:\\bxq")}, sim::kLeftOpen, "", ""},
      {"device_form_with_slashes", {}, "//?/c:/bxq", {NotFull("//?/c:/bxq")}, sim::kLeftOpen, "", ""},
      // A server whose name only starts with one of them is a share like any other.
      {"unc_server_named_with_a_dot", {}, "\\\\.server\\share\\Brindlex",
       {Ask("\\\\.server\\share\\Brindlex"), CantCreate("\\\\.server\\share\\Brindlex")}, sim::kLeftOpen, "", ""},
      {"unc_without_a_server", {}, "\\\\\\share", {NotFull("\\\\\\share")}, sim::kLeftOpen, "", ""},
      {"relative_and_too_long", {}, std::string(300, 'r'), {NotFull(std::string(259, 'r'))}, sim::kLeftOpen, "", ""},
      // Names Windows cannot hold: it would make the folder without the trailing
      // spaces or periods, and every later path would miss it.
      {"trailing_space", {}, "C:\\dnew ", {EndsBadly("C:\\dnew ")}, sim::kLeftOpen, "", ""},
      {"trailing_period", {}, "C:\\dnew.", {EndsBadly("C:\\dnew.")}, sim::kLeftOpen, "", ""},
      {"trailing_periods_and_spaces", {}, "C:\\dnew. .", {EndsBadly("C:\\dnew. .")}, sim::kLeftOpen, "", ""},
      {"space_before_the_trailing_backslash", {}, "C:\\bx \\", {EndsBadly("C:\\bx \\")}, sim::kLeftOpen, "", ""},
      {"a_part_of_spaces_only", {}, "C:\\bx\\ ", {EndsBadly("C:\\bx\\ ")}, sim::kLeftOpen, "", ""},
      {"inner_part_ends_in_a_period", {}, "C:\\Apps.\\Brindlex", {EndsBadly("C:\\Apps.\\Brindlex")},
       sim::kLeftOpen, "", ""},
      {"three_periods", {}, "C:\\...", {EndsBadly("C:\\...")}, sim::kLeftOpen, "", ""},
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

// Nothing placed, registered or linked, and the status cleared; a directory that
// was refused (not asked about) is not even looked at.
void ExpectNothingPlaced(bool asked, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
  ::testing::ScopedTrace trace(file, line, "nothing placed");
  EXPECT_EQ(sim::ControlText(IDC_STATUS), "") << "the status is cleared when the dialog stays open";
  EXPECT_EQ(sim::CallCount("LZOpenFileA"), 0) << "nothing is placed";
  EXPECT_EQ(sim::CallCount("RegCreateKeyExA"), 0) << "nothing is registered";
  EXPECT_EQ(sim::CallCount("CoCreateInstance"), 0) << "no shortcut is made";
  if (!asked) {
    EXPECT_EQ(sim::CallCount("GetFileAttributesA"), 0) << "a refused directory is not looked at";
    EXPECT_EQ(sim::CallCount("CreateDirectoryA"), 0) << "a refused directory is not made";
  }
}

class DirectoryInputTest : public InstallerTest, public ::testing::WithParamInterface<InputCase> {
 protected:
  // Yes to the directory question unless the row declines, No to "Run Brindlex?",
  // OK to the rest.
  static void AnswerAsTheUser(bool declined)
  {
    sim::SetMessageBoxAnswerer([declined](const sim::MessageBox& box) {
      if (box.type != MB_YESNO)
        return IDOK;
      return box.text == kQuestion && !declined ? IDYES : IDNO;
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

  static void ExpectRecordedAs(const InputCase& c, const char* file = __builtin_FILE(), int line = __builtin_LINE())
  {
    ::testing::ScopedTrace trace(file, line, "what the run recorded");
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
};

TEST_P(DirectoryInputTest, GetsTheBehaviourItsKindOfTextCallsFor)
{
  const InputCase& c = GetParam();
  if (c.setUp)
    c.setUp();
  TypeDirectory(c.typed);
  PressInstall();
  AnswerAsTheUser(c.declined);
  EXPECT_EQ(RunInstaller(), c.exitCode);
  test::ExpectMessageBoxes(c.messages);

  if (c.landsAt.empty()) {
    ExpectNothingPlaced(!c.messages.empty() && c.messages[0].text == kQuestion);
    return;
  }
  EXPECT_EQ(sim::FileBytes(c.landsAt), test::ProductBytes()) << "Brindlex.exe is not at " << c.landsAt;
  ExpectRecordedAs(c);
}

INSTANTIATE_TEST_SUITE_P(Inputs, DirectoryInputTest, ::testing::ValuesIn(InputCases()), test::LabelName());

// ---- Double-byte code pages ------------------------------------------------------------

// In code page 932 the second byte of many characters has the value of "\": "表" is
// 95 5C. The rules that look at a path's last character must see the character.
const char kTable[] = "\x95\x5c";  // "表" in 932; in 1252 a bullet and a backslash

struct CodePageCase : test::Labelled {
  UINT codePage;
  std::string text;       // as typed, and as TMP names the temporary folder
  std::string directory;  // the directory the paths are made of
  std::string tempName;   // the first temporary name in that folder
};

class CodePageTest : public InstallerTest, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(CodePageTest, TrailingBackslashIsACharacterNotAByte)
{
  const CodePageCase& c = GetParam();
  sim::SetCodePage(c.codePage);
  InstallPaths paths;
  ASSERT_TRUE(MakeInstallPaths(c.text.c_str(), &paths));
  EXPECT_EQ(std::string(paths.directory), c.directory);
  EXPECT_EQ(std::string(paths.executable), c.directory + "\\Brindlex.exe");
  EXPECT_EQ(std::string(paths.log), c.directory + "\\install.log");

  sim::MakeDirectory(c.text);
  sim::SetEnvironment("TMP", c.text);
  ResetTempNames();
  char name[kPathSize];
  ASSERT_TRUE(MakeTempName("\\", "BX", name, sizeof name));
  EXPECT_EQ(std::string(name), c.tempName);
}

const CodePageCase kCodePageCases[] = {
    {"cp932_ends_in_a_character_with_a_5c_byte", 932, std::string("C:\\T") + kTable,
     std::string("C:\\T") + kTable, std::string("C:\\T") + kTable + "\\BX2"},
    {"cp932_such_a_character_in_the_middle", 932, std::string("C:\\") + kTable + "T", std::string("C:\\") + kTable + "T",
     std::string("C:\\") + kTable + "T\\BX2"},
    {"cp932_a_real_backslash_after_it", 932, std::string("C:\\T") + kTable + "\\", std::string("C:\\T") + kTable,
     std::string("C:\\T") + kTable + "\\BX2"},
    // The same bytes in 1252 are single characters: the last one is a backslash.
    {"cp1252_ends_in_a_backslash_byte", 1252, std::string("C:\\T") + kTable, "C:\\T\x95",
     std::string("C:\\T") + kTable + "BX2"},
    {"cp1252_the_byte_in_the_middle", 1252, std::string("C:\\") + kTable + "T", std::string("C:\\") + kTable + "T",
     std::string("C:\\") + kTable + "T\\BX2"},
    {"cp1252_a_backslash_after_it", 1252, std::string("C:\\T") + kTable + "\\", std::string("C:\\T") + kTable,
     std::string("C:\\T") + kTable + "\\BX2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CodePageTest, ::testing::ValuesIn(kCodePageCases), test::LabelName());

// The rule on a part that ends in a space or a period sees the parts of the path
// by character: the 5C byte inside "表" separates nothing. Walked by byte, "C:\T表."
// would be the parts "T" + 95 and ".", the folder itself, and be made as "C:\T表".
struct PartEndCase : test::Labelled {
  UINT codePage;
  std::string typed;
  bool refused;  // else asked about (and declined)
};

class PartEndTest : public InstallerTest, public ::testing::WithParamInterface<PartEndCase> {};

TEST_P(PartEndTest, PartsAreSeenByCharacter)
{
  const PartEndCase& c = GetParam();
  sim::SetCodePage(c.codePage);
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDNO : IDOK; });
  TypeDirectory(c.typed);
  PressInstall();
  EXPECT_EQ(RunInstaller(), sim::kLeftOpen);
  test::ExpectMessageBoxes({c.refused ? EndsBadly(c.typed) : Ask(c.typed)});
  ExpectNothingPlaced(!c.refused);
  EXPECT_EQ(sim::CallCount("CreateDirectoryA"), 0) << "a folder was made";
}

const PartEndCase kPartEndCases[] = {
    {"cp932_ends_in_a_period_after_the_character", 932, std::string("C:\\T") + kTable + ".", true},
    {"cp932_ends_in_two_periods_after_it", 932, std::string("C:\\T") + kTable + "..", true},
    {"cp932_inner_part_ends_in_a_period_after_it", 932, std::string("C:\\") + kTable + ".\\Sub", true},
    // A lead byte and a space or a period after it are no character of 932 (its second
    // bytes are 40 and above): that last byte is what Windows may drop.
    {"cp932_lead_byte_and_a_space", 932, "C:\\T\x89 ", true},
    {"cp932_lead_byte_and_a_period", 932, "C:\\T\x89.\\Sub", true},
    // In 1252 the same bytes hold a real backslash: the "." after it is the folder
    // "C:\T" + 95 itself, missing, so asked about.
    {"cp1252_a_period_after_a_backslash_byte", 1252, std::string("C:\\T") + kTable + ".", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartEndTest, ::testing::ValuesIn(kPartEndCases), test::LabelName());

// A text cut inside its last character (GetDlgItemTextA cuts a long text so in 932)
// ends in a lead byte alone: "\Brindlex.exe" appended would make that byte and the
// backslash one character, and the executable a file beside the folder. Refused; a
// whole last character, and the same byte in 1252, are not.
TEST_F(InstallerTest, DirectoryEndingInHalfACharacterIsRefused)
{
  struct Case {
    UINT codePage;
    std::string typed;
    bool refused;
  };
  const Case cases[] = {
      {932, "C:\\dnew\x95", true},
      {932, "C:\\dnew\x95\x95\x95", true},
      {932, std::string("C:\\dnew") + kTable, false},
      {1252, "C:\\dnew\x95", false},
  };
  for (const Case& c : cases) {
    sim::Reset();
    SetUp();
    sim::SetCodePage(c.codePage);
    sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDNO : IDOK; });
    TypeDirectory(c.typed);
    PressInstall();
    EXPECT_EQ(RunInstaller(), sim::kLeftOpen);
    std::vector<std::string> texts = MessageTexts();
    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(c.typed);
    EXPECT_EQ(texts[0] == kNameEndsInHalfACharacter, c.refused) << ::testing::PrintToString(c.typed) << ": " << texts[0];
    EXPECT_EQ(sim::CallCount("CreateDirectoryA"), 0) << "a folder was made";
  }
}

// A whole installation into a folder whose name ends in such a character: asked
// for by its whole name, placed in it, recorded with its exact bytes.
TEST_F(InstallerTest, Cp932DirectoryEndingInA5cByteIsInstalledIntoWhole)
{
  sim::SetCodePage(932);
  const std::string directory = std::string("C:\\") + kTable;
  const std::string executable = directory + "\\Brindlex.exe";
  ASSERT_EQ(InstallInto(directory), 1);
  EXPECT_THAT(MessageTexts(), ::testing::ElementsAre(kQuestion, test::kCompleted));
  ASSERT_EQ(sim::MessageBoxes().size(), 2u);
  EXPECT_EQ(sim::MessageBoxes()[0].caption, directory);
  EXPECT_EQ(sim::MessageBoxes()[1].caption, executable);
  EXPECT_THAT(sim::ListDirectory("C:\\"), ::testing::Contains(kTable));
  EXPECT_EQ(sim::ListDirectory(directory), (std::vector<std::string>{"Brindlex.exe", "install.log"}));
  EXPECT_EQ(sim::FileBytes(executable), test::ProductBytes());

  std::optional<std::string> log = sim::FileBytes(directory + "\\install.log");
  ASSERT_TRUE(log.has_value());
  std::vector<std::string> records = test::SplitRecords(*log);
  ASSERT_EQ(records.size(), 19u);
  EXPECT_EQ(records[2], "Made Dir: " + directory + "\r\n");
  EXPECT_EQ(records[3], "File Copy: " + executable + "\r\n");
  EXPECT_EQ(records[13], "RegDB Val: " + directory + "\r\n");
  std::optional<sim::RegistryValue> path = sim::ReadValue(HKEY_LOCAL_MACHINE, "Software\\Brindlex", "Path");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->bytes, directory + '\0');
  std::optional<sim::RegistryValue> command = sim::ReadValue(
      HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex", "UninstallString");
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->bytes, "\"" + executable + "\" u" + '\0');
  for (const char* link : {"\\Brindlex\\Brindlex.lnk", "\\StartUp\\Brindlex.lnk"}) {
    std::optional<sim::Link> saved = sim::ReadLink(std::string(test::kPrograms) + link);
    ASSERT_TRUE(saved.has_value()) << link;
    EXPECT_EQ(saved->path, executable) << link;
  }
}

}  // namespace
