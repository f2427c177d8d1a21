// The Start-menu group and its shortcut, the StartUp shortcut with "t", and the
// log's icon block: what each option makes, in what order, and every failure.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "tests/support/installer_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using test::InstallerTest;

// Runs the simulated installer and checks the Start-menu link, the StartUp link, the shell
// notification, the messages and the log it leaves. Most tests go through ShortcutsTest::Install,
// which scripts the answers and the dialog, runs the installer to its end and returns its result;
// the tests then read what happened from the state that sim keeps. A fault or another Programs
// folder must therefore be set before the run starts. Parameterised suites cover the options, the
// failing calls and the path lengths, while single tests cover call order and leftovers of earlier
// runs. The constants are initialised from top to bottom, so a path must stand below the one it is
// built from.
const std::string kDirectory = "C:\\Brindlex";
const std::string kExecutable = "C:\\Brindlex\\Brindlex.exe";
const std::string kLog = "C:\\Brindlex\\install.log";
const std::string kPrograms = test::kPrograms;
const std::string kGroup = kPrograms + "\\Brindlex";
const std::string kStartMenuLink = kPrograms + "\\Brindlex\\Brindlex.lnk";
const std::string kStartUpFolder = kPrograms + "\\StartUp";
const std::string kStartUpLink = kPrograms + "\\StartUp\\Brindlex.lnk";
const char kQuestion[] = "Directory doesn't exist, create it?";
const char kCompleted[] = "Installation completed!\n\nRun Brindlex?";
const char kStartMenuFailure[] = "Couldn't create Shortcuts!";
const char kStartUpFailure[] = "Couldn't add Brindlex to StartUp.";
const char kNoProgramsMessage[] = "Couldn't find the Start menu's Programs folder: no shortcuts were made.";

std::string Describe(const std::optional<sim::Link>& link)
{
  // An empty optional is caught first, since the line below reads through it; this lets failure
  // messages describe a link whether or not there is one.
  if (!link)
    return "(no link)";
  return "path \"" + link->path + "\" arguments \"" + link->arguments + "\" description \"" + link->description + "\"";
}

// The link file at `path` targets the executable with these arguments and the
// empty description.
void ExpectLink(const std::string& path, const std::string& arguments)
{
  // Reads back the saved file rather than the live link object, so a value that was set but never
  // saved does not pass.
  std::optional<sim::Link> link = sim::ReadLink(path);
  // The assertion leaves only this helper, and the calling test goes on to its next check. It has
  // to stop here because the lines below read through the optional. Its message separates a
  // missing file from one that exists but holds no saved link.
  ASSERT_TRUE(link.has_value()) << "no link file at " << path
                                << (sim::Exists(path) ? " (a file is there, not a saved link)" : "");
  EXPECT_EQ(link->path, kExecutable) << path << ": " << Describe(link);
  EXPECT_EQ(link->arguments, arguments) << path << ": " << Describe(link);
  EXPECT_EQ(link->description, "") << path << ": " << Describe(link);
}

// Counts over the whole test, so it suits a test with a single run that reaches the group step.
// After a second run the count is two, and ReinstallIntoAnotherDirectoryRetargetsBothLinks checks
// the size itself.
void ExpectGroupNotifiedOnce(const std::string& group)
{
  const auto& notifications = sim::ChangeNotifications();
  // The size is asserted before element 0 is read, which would be out of range if nothing had been
  // notified.
  ASSERT_EQ(notifications.size(), 1u) << "one notification, for the group folder only";
  EXPECT_EQ(notifications[0].event, SHCNE_MKDIR);
  EXPECT_EQ(notifications[0].flags, SHCNF_PATHA);
  EXPECT_EQ(notifications[0].path, group);
}

class ShortcutsTest : public InstallerTest {
 protected:
  // Installs into a new directory with the options given: Yes to creating the
  // directory, OK to any message of the shortcuts, No to running Brindlex.
  INT_PTR Install(bool startMenu, bool startup)
  {
    // Answers are picked by text and type, not by position, so a fault may add messages without
    // shifting the answer meant for a later question.
    sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) {
      if (box.text == kQuestion)
        return IDYES;
      // The directory question has already been answered above, so No goes to the other yes/no
      // boxes, such as the completion question. The type is compared whole: a box with further
      // flags besides MB_YESNO would get OK.
      return box.type == MB_YESNO ? IDNO : IDOK;
    });
    // The directory, both options and the press of Install are set up before RunInstaller. Both
    // options are set explicitly, so a test using this helper does not depend on what the dialog
    // starts with.
    TypeDirectory(kDirectory);
    SetOption(IDC_START_MENU, startMenu);
    SetOption(IDC_STARTUP, startup);
    PressInstall();
    return RunInstaller();
  }

  // The messages shown between the directory question and the completion
  // question; each must be owned by the dialog, with no caption and OK only.
  std::vector<std::string> ShortcutMessages() const
  {
    // This function returns a value, so it can use only the EXPECT forms: a badly formed box is
    // reported and its text is still collected for the caller to compare.
    std::vector<std::string> texts;
    for (const sim::MessageBox& box : sim::MessageBoxes()) {
      if (box.text == kQuestion || box.text == kCompleted)
        continue;
      // Boxes come in the order they were shown, which lets a case such as both_saves_fail demand
      // the Start-menu message before the StartUp one.
      texts.push_back(box.text);
      EXPECT_EQ(box.owner, sim::Dialog()) << box.text;
      EXPECT_FALSE(box.hasCaption) << box.text << ": caption \"" << box.caption << "\"";
      EXPECT_EQ(box.type, MB_OK) << box.text;
    }
    return texts;
  }

  // Whether the log ends with the icon block: 19 records rather than 16.
  static bool LogHasIconBlock(const std::string& logPath = kLog)
  {
    // A missing log is read as empty text, so the helper can be called without checking first that
    // the file exists.
    std::vector<std::string> records = test::SplitRecords(sim::FileBytes(logPath).value_or(""));
    // A record count other than 16 or 19 fails here, so a truncated log is not quietly taken for
    // one without the icon block.
    EXPECT_TRUE(records.size() == 16 || records.size() == 19) << ::testing::PrintToString(records);
    return records.size() == 19;
  }
};

// ---- What the options make ---------------------------------------------------------------

class ShortcutOptionsTest : public ShortcutsTest, public ::testing::WithParamInterface<test::OptionsCase> {};

// Runs once for each entry of kEveryOptions and checks both sides of each option: the link is
// there when asked for, and its folder holds nothing of the installer's when not.
TEST_P(ShortcutOptionsTest, MakesExactlyWhatTheOptionsAsk)
{
  const test::OptionsCase& c = GetParam();
  ASSERT_EQ(Install(c.startMenu, c.startup), 1);
  // The exact list also proves that a run without faults shows no shortcut message between the two
  // questions.
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kCompleted));
  EXPECT_EQ(sim::CallCount("SHGetSpecialFolderLocation"), 1) << "the Programs folder is looked up whatever the options";

  if (c.startMenu) {
    // Whole directory listings are compared, so a stray extra file or folder fails the test as
    // surely as a missing one. StartUp is listed in both branches, since it does not depend on the
    // options.
    EXPECT_THAT(sim::ListDirectory(kPrograms), ElementsAre("Brindlex", "StartUp"));
    EXPECT_THAT(sim::ListDirectory(kGroup), ElementsAre("Brindlex.lnk"));
    ExpectLink(kStartMenuLink, "");
    ExpectGroupNotifiedOnce(kGroup);
  } else {
    EXPECT_THAT(sim::ListDirectory(kPrograms), ElementsAre("StartUp")) << "no program group";
    EXPECT_THAT(sim::ChangeNotifications(), IsEmpty());
  }
  if (c.startup) {
    EXPECT_THAT(sim::ListDirectory(kStartUpFolder), ElementsAre("Brindlex.lnk"));
    ExpectLink(kStartUpLink, "t");
  } else {
    EXPECT_THAT(sim::ListDirectory(kStartUpFolder), IsEmpty());
  }
  // The StartUp link alone leaves no trace in the log: with only that option on, the log stays at
  // 16 records.
  EXPECT_EQ(LogHasIconBlock(), c.startMenu) << "the icon block stands only with the Start-menu option";
  // One link object serves both files, made even when neither is wanted.
  EXPECT_EQ(sim::LinkObjectsCreated(), 1);
  // The persist interface was obtained from the link object, and it is released before it. The
  // exact list also catches a reference that is released twice or left unreleased.
  EXPECT_THAT(sim::ReleaseOrder(), ElementsAre("IPersistFile", "IShellLinkA"));
}

INSTANTIATE_TEST_SUITE_P(Options, ShortcutOptionsTest,
                         ::testing::ValuesIn(test::kEveryOptions), test::OptionsLabel);

// ---- The order of the work ---------------------------------------------------------------

TEST_F(ShortcutsTest, IconBlockThenGroupThenStartMenuLinkThenArgumentThenStartUpLink)
{
  ASSERT_EQ(Install(true, true), 1);
  // The log is buffered, so its icon block is seen through the short form it asks
  // for; nothing else asks for one.
  const std::vector<std::string> expected = {
      "SHGetSpecialFolderLocation 2",
      "GetShortPathNameA " + kExecutable,
      "CreateDirectoryA " + kGroup,
      "SHChangeNotify " + kGroup,
      "CoCreateInstance CLSID_ShellLink",
      "IShellLinkA::SetPath " + kExecutable,
      "IShellLinkA::SetDescription",
      "IShellLinkA::QueryInterface IPersistFile",
      "IPersistFile::Save " + kStartMenuLink,
      "IShellLinkA::SetArguments t",
      "IPersistFile::Save " + kStartUpLink,
      "IPersistFile::Release",
      "IShellLinkA::Release",
  };
  // Looks for the expected calls as a subsequence of the log, so unrelated calls may stand between
  // them. Each search begins at the previous match itself rather than after it; this works because
  // no two neighbouring entries of the list are equal. Keep that true when adding a call, or one
  // logged call would satisfy two entries.
  const std::vector<std::string>& log = sim::CallLog();
  auto at = log.begin();
  for (const std::string& call : expected) {
    at = std::find(at, log.end(), call);
    ASSERT_NE(at, log.end()) << "\"" << call << "\" missing or out of order in "
                             << ::testing::PrintToString(log);
  }
  // The search above tolerates extra calls, so these counts rule out a third save or a second
  // change of the arguments. A single SetArguments means the Start-menu link was saved with the
  // arguments still untouched, and "t" came in only for the second save.
  EXPECT_EQ(sim::CallCount("IPersistFile::Save"), 2);
  EXPECT_EQ(sim::CallCount("IShellLinkA::SetArguments"), 1);
}

// ---- Failures -------------------------------------------------------------------------------

struct FaultCase : test::Labelled {
  // Runs before the installer and plants the fault; it is kept as a function so that the fault is
  // set when the test runs, not when the table is built.
  std::function<void()> setUp;
  std::vector<std::string> messages;
  bool startMenuLink;  // made
  bool startUpLink;
  bool groupMade;
  std::vector<std::string> releases;
};

// One body serves every fault, with both options on. What differs between faults comes from the
// case; what does not, such as the notification and the icon block, is checked for all of them.
class ShortcutFaultTest : public ShortcutsTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ShortcutFaultTest, BothOptionsOnWithAFault)
{
  const FaultCase& c = GetParam();
  // The fault has to be in place before Install, which runs the installer to its end before
  // returning.
  c.setUp();
  ASSERT_EQ(Install(true, true), 1) << "the installation goes on to its end";
  EXPECT_THAT(ShortcutMessages(), ElementsAreArray(c.messages));
  if (c.startMenuLink)
    ExpectLink(kStartMenuLink, "");
  else
    EXPECT_FALSE(sim::Exists(kStartMenuLink)) << Describe(sim::ReadLink(kStartMenuLink));
  if (c.startUpLink)
    ExpectLink(kStartUpLink, "t");
  else
    EXPECT_FALSE(sim::Exists(kStartUpLink)) << Describe(sim::ReadLink(kStartUpLink));
  EXPECT_EQ(sim::IsDirectory(kGroup), c.groupMade);
  // A link that was not saved must leave no partial file behind, under its own or another name.
  // The group itself is not taken away again, so an empty folder is the expected result.
  if (c.groupMade && !c.startMenuLink) {
    EXPECT_THAT(sim::ListDirectory(kGroup), IsEmpty()) << "the group stays empty";
  }
  // Checked for every case, even group_cannot_be_made: the notification is sent whether or not the
  // folder came into being.
  ExpectGroupNotifiedOnce(kGroup);
  // The icon block is written before the link is attempted, so a later failure to save does not
  // take it out of the log.
  EXPECT_TRUE(LogHasIconBlock());
  EXPECT_THAT(sim::ReleaseOrder(), ElementsAreArray(c.releases));
}

// Must be defined above kFaultCases, which copies it while being initialised.
const std::vector<std::string> kBothReleased = {"IPersistFile", "IShellLinkA"};

// Without a link object or its file interface both links are lost and no message is shown; only a
// failed save is reported, each with its own text. The releases follow what had been obtained:
// nothing when creation fails, the link object alone when the query fails, both otherwise. A path
// as last argument confines a fault to one link, and both_saves_fail gives none so that it hits
// the two saves.
const FaultCase kFaultCases[] = {
    {"link_object_unavailable", [] { sim::FailCall("CoCreateInstance", REGDB_E_CLASSNOTREG); }, {}, false, false,
     true, {}},
    {"file_interface_unavailable", [] { sim::FailCall("IShellLinkA::QueryInterface", E_NOINTERFACE); }, {}, false,
     false, true, {"IShellLinkA"}},
    {"start_menu_save_fails", [] { sim::FailCall("IPersistFile::Save", E_FAIL, false, kStartMenuLink); },
     {kStartMenuFailure}, false, true, true, kBothReleased},
    {"startup_save_fails", [] { sim::FailCall("IPersistFile::Save", E_FAIL, false, kStartUpLink); },
     {kStartUpFailure}, true, false, true, kBothReleased},
    {"both_saves_fail", [] { sim::FailCall("IPersistFile::Save", E_FAIL, true); },
     {kStartMenuFailure, kStartUpFailure}, false, false, true, kBothReleased},
    {"startup_folder_missing", [] { sim::RemoveTree(kStartUpFolder); }, {kStartUpFailure}, true, false, true,
     kBothReleased},
    // The group's creation is not examined: the save then fails for want of it.
    {"group_cannot_be_made", [] { sim::FailCall("CreateDirectoryA", ERROR_ACCESS_DENIED, false, kGroup); },
     {kStartMenuFailure}, false, true, false, kBothReleased},
    // Only the creation, the file interface and the saves are examined.
    {"description_refused_unexamined", [] { sim::FailCall("IShellLinkA::SetDescription", E_FAIL); }, {}, true,
     true, true, kBothReleased},
};

INSTANTIATE_TEST_SUITE_P(Faults, ShortcutFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ShortcutsTest, TargetMissingAtSaveTimeDoesNotMatter)
{
  // The executable vanishes while the registry message waits, just before the
  // shortcuts are made: SetPath then answers S_FALSE, which is no failure.
  sim::FailCall("RegCreateKeyExA", ERROR_ACCESS_DENIED, false, "Software\\Brindlex");
  // These answers are used in the order they are queued: the directory question, the registry
  // message, then the completion question. The function given with the second deletes the
  // executable at exactly that point, after it was installed and before the links are made. No
  // option is set, so both links come from the dialog's initial state.
  sim::AnswerMessageBox(IDYES);
  sim::AnswerMessageBox(IDOK, [] { sim::RemoveTree(kExecutable); });
  sim::AnswerMessageBox(IDNO);
  TypeDirectory(kDirectory);
  PressInstall();
  ASSERT_EQ(RunInstaller(), 1);
  // Confirms that the deletion took effect; otherwise the test would pass without having tried a
  // missing target.
  ASSERT_FALSE(sim::Exists(kExecutable));
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, "Error updating registry!", kCompleted));
  ExpectLink(kStartMenuLink, "");
  ExpectLink(kStartUpLink, "t");
}

// ---- Earlier installations ------------------------------------------------------------------

TEST_F(ShortcutsTest, ExistingGroupIsReusedAndStillNotified)
{
  // Putting a file in the group makes the folder exist beforehand, so the installer's attempt to
  // create it meets an existing directory.
  sim::PutFile(kGroup + "\\Readme.txt", "left by someone");
  ASSERT_EQ(Install(true, false), 1);
  EXPECT_THAT(ShortcutMessages(), IsEmpty());
  EXPECT_THAT(sim::ListDirectory(kGroup), ElementsAre("Brindlex.lnk", "Readme.txt"));
  EXPECT_EQ(sim::FileBytes(kGroup + "\\Readme.txt"), "left by someone");
  ExpectLink(kStartMenuLink, "");
  ExpectGroupNotifiedOnce(kGroup);
}

TEST_F(ShortcutsTest, ReinstallReplacesBothLinkFiles)
{
  // Plain text is planted, not a saved link, so ExpectLink can succeed only if the files were
  // really rewritten.
  sim::PutFile(kStartMenuLink, "stale link of an older installation");
  sim::PutFile(kStartUpLink, "stale link of an older installation");
  ASSERT_EQ(Install(true, true), 1);
  EXPECT_THAT(ShortcutMessages(), IsEmpty());
  ExpectLink(kStartMenuLink, "");
  ExpectLink(kStartUpLink, "t");
}

TEST_F(ShortcutsTest, ReinstallIntoAnotherDirectoryRetargetsBothLinks)
{
  // The first run is scripted by hand because Install types kDirectory. Install later puts its own
  // answerer in place of this one.
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.text == kQuestion ? IDYES : IDNO; });
  TypeDirectory("C:\\Old");
  PressInstall();
  ASSERT_EQ(RunInstaller(), 1);
  ASSERT_EQ(Install(true, true), 1);
  // ExpectLink compares the target with kExecutable, so a link still pointing into C:\Old fails
  // here.
  ExpectLink(kStartMenuLink, "");
  ExpectLink(kStartUpLink, "t");
  EXPECT_EQ(sim::ChangeNotifications().size(), 2u) << "each run notifies the group once";
}

// ---- The Programs folder -------------------------------------------------------------------

class MissingProgramsTest : public ShortcutsTest, public ::testing::WithParamInterface<test::OptionsCase> {};

TEST_P(MissingProgramsTest, NoShortcutAndOneMessageWhenAnyWasWanted)
{
  const test::OptionsCase& c = GetParam();
  // Only the lookup is made to fail. The simulated folder stays on disk, so the listings below can
  // show that nothing was put into it.
  sim::SetProgramsFolder(std::nullopt);
  ASSERT_EQ(Install(c.startMenu, c.startup), 1);
  // Both options together still give one message, not one for each shortcut, and with neither
  // option the failed lookup passes in silence.
  bool wanted = c.startMenu || c.startup;
  EXPECT_THAT(ShortcutMessages(), ElementsAreArray(wanted ? std::vector<std::string>{kNoProgramsMessage}
                                                          : std::vector<std::string>{}));
  EXPECT_THAT(sim::ListDirectory(kPrograms), ElementsAre("StartUp"));
  EXPECT_THAT(sim::ListDirectory(kStartUpFolder), IsEmpty());
  EXPECT_THAT(sim::ChangeNotifications(), IsEmpty());
  EXPECT_EQ(sim::CallCount("IPersistFile::Save"), 0);
  EXPECT_FALSE(LogHasIconBlock()) << "the icon block would name a shortcut that was not made";
}

// A Programs folder whose path cannot be had is as good as missing: an empty path
// would put the shortcuts in the root of the current drive.
TEST_F(ShortcutsTest, ProgramsPathThatCannotBeHadMakesNoShortcutAtTheDriveRoot)
{
  // The folder lookup succeeds here and only the conversion to a path fails, a different route to
  // the same message as in MissingProgramsTest.
  sim::FailCall("SHGetPathFromIDListA", ERROR_INVALID_HANDLE, true);
  ASSERT_EQ(Install(true, true), 1);
  EXPECT_THAT(ShortcutMessages(), ElementsAre(kNoProgramsMessage));
  // With an empty path the group would be \Brindlex, which is the installation directory itself.
  // That folder exists, so the save would succeed, and only the link file inside it can reveal the
  // mistake.
  EXPECT_FALSE(sim::Exists("C:\\Brindlex\\Brindlex.lnk")) << "no link in a group at the root";
  EXPECT_FALSE(sim::Exists("C:\\StartUp"));
  EXPECT_EQ(sim::CallCount("IPersistFile::Save"), 0);
  EXPECT_FALSE(LogHasIconBlock());
}

INSTANTIATE_TEST_SUITE_P(Options, MissingProgramsTest,
                         ::testing::ValuesIn(test::kEveryOptions), test::OptionsLabel);

// "C:\" and names, exactly `length` characters long.
std::string ProgramsOfLength(size_t length)
{
  // The fixed part is 3 + 100 + 1 + 100 + 1 = 205 characters, so `length` must be at least 205 or
  // the subtraction below wraps round. Splitting the path keeps each folder name far shorter than
  // the whole.
  std::string path = "C:\\" + std::string(100, 'a') + "\\" + std::string(100, 'b') + "\\";
  return path + std::string(length - path.size(), 'c');
}

struct LongProgramsCase : test::Labelled {
  size_t length;
  std::vector<std::string> messages;
  bool startMenuLink;
  bool startUpLink;
};

class LongProgramsTest : public ShortcutsTest, public ::testing::WithParamInterface<LongProgramsCase> {};

// The Start-menu link adds 22 characters to the Programs path and the StartUp link 21, so at 238
// they come to 260 and 259: the first is refused and the second still made. Each link is judged by
// its own length.
TEST_P(LongProgramsTest, LinkPathsOver259CharactersAreRefused)
{
  const LongProgramsCase& c = GetParam();
  const std::string programs = ProgramsOfLength(c.length);
  const std::string group = programs + "\\Brindlex";
  const std::string startMenuLink = group + "\\Brindlex.lnk";
  const std::string startUpLink = programs + "\\StartUp\\Brindlex.lnk";
  // StartUp is made in advance, so a missing StartUp link can be blamed on its length and not on a
  // missing folder.
  sim::MakeDirectory(programs + "\\StartUp");
  sim::SetProgramsFolder(programs);
  ASSERT_EQ(Install(true, true), 1);

  EXPECT_THAT(ShortcutMessages(), ElementsAreArray(c.messages));
  if (c.startMenuLink) {
    ExpectLink(startMenuLink, "");
    ExpectGroupNotifiedOnce(group);
  } else {
    EXPECT_FALSE(sim::Exists(group)) << "no group for a shortcut that cannot be made";
    EXPECT_THAT(sim::ChangeNotifications(), IsEmpty());
  }
  // Unlike a failed save, a path that is too long is known before the log is finished, so the icon
  // block is left out.
  EXPECT_EQ(LogHasIconBlock(), c.startMenuLink);
  if (c.startUpLink)
    ExpectLink(startUpLink, "t");
  else
    EXPECT_THAT(sim::ListDirectory(programs + "\\StartUp"), IsEmpty());
  const std::string save = "IPersistFile::Save ";
  for (const std::string& call : sim::CallLog()) {
    // Matches only at position 0, so the text after the prefix is the whole path. The limit is
    // MAX_PATH, 260, less the terminating null.
    if (call.rfind(save, 0) == 0) {
      EXPECT_LE(call.size() - save.size(), 259u) << "a link path past its buffer was saved: " << call;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongProgramsTest,
    ::testing::Values(
        // Start-menu link 259 characters, StartUp link 258.
        LongProgramsCase{"programs_237_both_fit", 237, {}, true, true},
        // Start-menu link 260, StartUp link 259.
        LongProgramsCase{"programs_238_start_menu_link_refused", 238, {kStartMenuFailure}, false, true},
        LongProgramsCase{"programs_239_both_refused", 239, {kStartMenuFailure, kStartUpFailure}, false,
                         false},
        // Not even the group folder's path fits: the user still hears of the shortcut.
        LongProgramsCase{"programs_251_group_folder_too_long", 251, {kStartMenuFailure, kStartUpFailure}, false,
                         false}),
    [](const auto& info) { return std::string(info.param.label); });

// IPersistFile::Save takes a wide path, so the ANSI path must be converted by code page. Widening
// byte by byte would turn 0x80 into U+0080, and the link would not be found under the folder made
// here.
TEST_F(ShortcutsTest, ProgramsPathInTheAnsiCodePageReachesTheSavedFile)
{
  // "\x80" is the euro sign in the ANSI code page (U+20AC), not U+0080.
  const std::string programs = "C:\\Men\xfc \x80";
  sim::MakeDirectory(programs + "\\StartUp");
  sim::SetProgramsFolder(programs);
  ASSERT_EQ(Install(true, true), 1);
  EXPECT_THAT(ShortcutMessages(), IsEmpty());
  ExpectLink(programs + "\\Brindlex\\Brindlex.lnk", "");
  ExpectLink(programs + "\\StartUp\\Brindlex.lnk", "t");
}

}  // namespace
