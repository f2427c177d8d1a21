// install.log byte for byte: each shape of the file, its first line's date, a log
// that cannot be written, the short form that cannot be had, and the longest records.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "tests/support/installer_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::DirectoryOfLength;
using test::ExecutableIn;
using test::InstallerTest;
using test::LogIn;
using test::SplitRecords;

const std::string kProposed = "c:\\program files\\Brindlex";
const std::string kProposedExecutable = "c:\\program files\\Brindlex\\Brindlex.exe";
const std::string kProposedLog = "c:\\program files\\Brindlex\\install.log";
const char kFirstLineOfTheDefaultTime[] = "***  Installation Started 03/05/01 09:07  ***\r\n";
const char kLogWarning[] = "Can't write installation log, \nuninstall will not be possible.";
const char kCompleted[] = "Installation completed!\n\nRun Brindlex?";
const char kQuestion[] = "Directory doesn't exist, create it?";

// The whole log of an installation into the proposed directory on 5 March 2001 at
// 09:07 UTC, up to the icon block, as the uninstaller reads it.
const char kProposedLogWithoutIcons[] =
    "***  Installation Started 03/05/01 09:07  ***\r\n"
    "Title: Brindlex Installation\r\n"
    "Made Dir: c:\\program files\\Brindlex\r\n"
    "File Copy: c:\\program files\\Brindlex\\Brindlex.exe\r\n"
    "RegDB Key: Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex\r\n"
    "RegDB Val: Brindlex\r\n"
    "RegDB Name: DisplayName\r\n"
    "RegDB Root: 2\r\n"
    "RegDB Key: Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex\r\n"
    "RegDB Val: c:\\program files\\Brindlex\r\n"
    "RegDB Name: UninstallString\r\n"
    "RegDB Root: 2\r\n"
    "RegDB Key: Software\\Brindlex\r\n"
    "RegDB Val: c:\\program files\\Brindlex\r\n"
    "RegDB Name: Path\r\n"
    "RegDB Root: 2\r\n";

std::string IconBlock(const std::string& iconCommand)
{
  return "Icon Group: Brindlex\r\nIcon Name: Brindlex\r\nIcon Cmd: " + iconCommand;
}

// The log of any directory: start block, registry block and, when given, the icon
// block with its last record.
std::string ExpectedLog(const std::string& firstLine, const std::string& directory,
                        std::optional<std::string> iconCommand)
{
  std::string log = firstLine + "Title: Brindlex Installation\r\n" + "Made Dir: " + directory + "\r\n" +
                    "File Copy: " + ExecutableIn(directory) + "\r\n";
  for (const std::string& record : test::RegistryBlockRecords(directory))
    log += record;
  if (iconCommand)
    log += IconBlock(*iconCommand);
  return log;
}

class InstallLogTest : public InstallerTest {
 protected:
  void SetUp() override
  {
    InstallerTest::SetUp();
    sim::MakeDirectory("C:\\Program Files");
  }

  // Installs into the directory the dialog proposes, as shown (it is created on
  // the question), with the options given.
  INT_PTR InstallProposed(bool startMenu, bool startup)
  {
    SetOption(IDC_START_MENU, startMenu);
    SetOption(IDC_STARTUP, startup);
    PressInstall();
    Answer({IDYES, IDNO});
    return RunInstaller();
  }

  // The short form the platform gives for the installed executable; it must differ
  // from the long path, or a test could not tell which of the two was recorded.
  static std::string ShortExecutable()
  {
    std::string shortForm = sim::ShortPath(kProposedExecutable);
    EXPECT_FALSE(shortForm.empty()) << "the executable is not in place";
    EXPECT_NE(shortForm, kProposedExecutable);
    return shortForm;
  }

  static std::string LogBytes(const std::string& path = kProposedLog)
  {
    std::optional<std::string> bytes = sim::FileBytes(path);
    EXPECT_TRUE(bytes.has_value()) << "no log at " << path;
    return bytes.value_or("");
  }
};

// ---- The shapes of the file -------------------------------------------------------

class LogShapeTest : public InstallLogTest, public ::testing::WithParamInterface<test::OptionsCase> {};

TEST_P(LogShapeTest, HoldsTheRecordsOfTheOptionsChosen)
{
  const test::OptionsCase& c = GetParam();
  ASSERT_EQ(InstallProposed(c.startMenu, c.startup), 1);
  std::string log = LogBytes();
  std::vector<std::string> records = SplitRecords(log);
  if (c.startMenu) {
    // The icon block ends the file, its last record without a line end.
    std::string expected = kProposedLogWithoutIcons + IconBlock(ShortExecutable());
    EXPECT_THAT(records, ElementsAreArray(SplitRecords(expected)));
    EXPECT_EQ(log, expected);
  } else {
    ASSERT_EQ(records.size(), 16u) << ::testing::PrintToString(records);
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(records[i].substr(records[i].size() - 2), "\r\n") << "record " << i + 1 << ": " << records[i];
    EXPECT_THAT(records, ElementsAreArray(SplitRecords(kProposedLogWithoutIcons)));
    EXPECT_EQ(log, kProposedLogWithoutIcons);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, LogShapeTest,
                         ::testing::ValuesIn(test::kEveryOptions), test::OptionsLabel);

// ---- The first line's date ------------------------------------------------------------

struct DateCase : test::Labelled {
  int year, month, day, hour, minute, second;
  const char* firstLine;
};

class LogDateTest : public InstallLogTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(LogDateTest, FirstLineCarriesTheUtcDateAndTimeInTwoDigitFields)
{
  const DateCase& c = GetParam();
  sim::SetTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
  ASSERT_EQ(InstallProposed(false, false), 1);
  std::vector<std::string> records = SplitRecords(LogBytes());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0], c.firstLine);
  EXPECT_EQ(sim::CallCount("GetSystemTime"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, LogDateTest,
    ::testing::Values(
        DateCase{"march_5_2001_0907", 2001, 3, 5, 9, 7, 0, "***  Installation Started 03/05/01 09:07  ***\r\n"},
        DateCase{"single_digits_get_a_leading_zero", 2003, 1, 2, 3, 4, 5,
                 "***  Installation Started 01/02/03 03:04  ***\r\n"},
        DateCase{"year_2000_is_00", 2000, 2, 29, 12, 0, 0, "***  Installation Started 02/29/00 12:00  ***\r\n"},
        DateCase{"year_1999_is_99_seconds_dropped", 1999, 12, 31, 23, 59, 59,
                 "***  Installation Started 12/31/99 23:59  ***\r\n"},
        DateCase{"midnight", 2001, 10, 10, 0, 0, 0, "***  Installation Started 10/10/01 00:00  ***\r\n"},
        DateCase{"year_2100_is_00_again", 2100, 11, 30, 13, 45, 0,
                 "***  Installation Started 11/30/00 13:45  ***\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Runs and directories --------------------------------------------------------------

TEST_F(InstallLogTest, SecondRunIntoTheSameDirectoryLeavesOnlyItsOwnRecords)
{
  // The first run writes the longer file: 19 records.
  ASSERT_EQ(InstallProposed(true, true), 1);
  ASSERT_EQ(SplitRecords(LogBytes()).size(), 19u);

  sim::SetTime(2002, 6, 7, 18, 30);
  SetOption(IDC_START_MENU, false);
  PressInstall();
  Answer({IDNO});  // the directory exists now: no question
  ASSERT_EQ(RunInstaller(), 1);
  std::string expected = kProposedLogWithoutIcons;
  expected.replace(0, std::string(kFirstLineOfTheDefaultTime).size(),
                   "***  Installation Started 06/07/02 18:30  ***\r\n");
  EXPECT_THAT(SplitRecords(LogBytes()), ElementsAreArray(SplitRecords(expected)));
  EXPECT_EQ(LogBytes(), expected);
}

struct ExistingDirectoryCase : test::Labelled {
  std::string existing;  // made before the run
  std::string typed;
  std::string recorded;  // the directory as the records carry it
};

class ExistingDirectoryTest : public InstallLogTest, public ::testing::WithParamInterface<ExistingDirectoryCase> {};

TEST_P(ExistingDirectoryTest, MadeDirIsRecordedAsTypedAlthoughNothingWasMade)
{
  const ExistingDirectoryCase& c = GetParam();
  sim::MakeDirectory(c.existing);
  ASSERT_EQ(InstallWith(c.typed, false, false, false), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(kCompleted)) << "no question for an existing directory";
  EXPECT_EQ(LogBytes(LogIn(c.recorded)), ExpectedLog(kFirstLineOfTheDefaultTime, c.recorded, std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistingDirectoryTest,
    ::testing::Values(ExistingDirectoryCase{"proposed", "C:\\Program Files\\Brindlex", kProposed, kProposed},
                      ExistingDirectoryCase{"other_case_and_a_trailing_backslash", "C:\\Apps\\Brindlex",
                                            "c:\\APPS\\brindlex\\", "c:\\APPS\\brindlex"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- A log that cannot be written ---------------------------------------------------------

struct UnwritableCase : test::Labelled {
  std::function<void()> setUp;
  std::optional<std::string> leftBehind;  // what stays at the log path
};

class UnwritableLogTest : public InstallLogTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableLogTest, WarnsOnceAndTheInstallationGoesOnWithoutALog)
{
  const UnwritableCase& c = GetParam();
  sim::MakeDirectory(kProposed);
  c.setUp();
  PressInstall();
  Answer({IDOK, IDNO});
  EXPECT_EQ(RunInstaller(), 1);

  EXPECT_THAT(MessageTexts(), ElementsAre(kLogWarning, kCompleted));
  ASSERT_EQ(sim::MessageBoxes().size(), 2u);
  const sim::MessageBox& warning = sim::MessageBoxes()[0];
  EXPECT_EQ(warning.owner, sim::Dialog());
  EXPECT_TRUE(warning.hasCaption);
  EXPECT_EQ(warning.caption, kProposedLog);
  EXPECT_EQ(warning.type, MB_OK);
  EXPECT_EQ(sim::FileBytes(kProposedLog), c.leftBehind);
  EXPECT_EQ(sim::CallCount("GetShortPathNameA"), 0) << "the icon block was prepared with no log to hold it";

  // Everything else is made as usual.
  EXPECT_EQ(sim::FileBytes(kProposedExecutable), test::ProductBytes());
  std::optional<sim::RegistryValue> path = sim::ReadValue(HKEY_LOCAL_MACHINE, "Software\\Brindlex", "Path");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->bytes, kProposed + '\0');
  EXPECT_TRUE(sim::ReadValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex",
                             "UninstallString")
                  .has_value());
  EXPECT_TRUE(sim::ReadLink(std::string(test::kPrograms) + "\\Brindlex\\Brindlex.lnk").has_value());
  EXPECT_TRUE(sim::ReadLink(std::string(test::kPrograms) + "\\StartUp\\Brindlex.lnk").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UnwritableLogTest,
    ::testing::Values(
        UnwritableCase{"access_denied",
                       [] { sim::FailCall("CreateFileA", ERROR_ACCESS_DENIED, false, kProposedLog); }, std::nullopt},
        UnwritableCase{"held_by_another_program",
                       [] {
                         sim::PutFile(kProposedLog, "an uninstaller reading it");
                         sim::LockFile(kProposedLog);
                       },
                       std::string("an uninstaller reading it")}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- The icon block's last record ---------------------------------------------------------

TEST_F(InstallLogTest, LastRecordFallsBackToTheLongPathWithoutAShortForm)
{
  sim::FailCall("GetShortPathNameA", ERROR_FILE_NOT_FOUND, true);
  ASSERT_EQ(InstallProposed(true, false), 1);
  std::vector<std::string> records = SplitRecords(LogBytes());
  ASSERT_EQ(records.size(), 19u) << ::testing::PrintToString(records);
  EXPECT_EQ(records.back(), "Icon Cmd: c:\\program files\\Brindlex\\Brindlex.exe");
  EXPECT_EQ(LogBytes(), kProposedLogWithoutIcons + IconBlock(kProposedExecutable));
}

// ---- Records at the length limit ---------------------------------------------------------

TEST_F(InstallLogTest, LongestDirectoryGivesAFileCopyRecordThatFillsItsBuffer)
{
  const std::string directory = DirectoryOfLength(234);
  sim::MakeDirectory("C:\\" + std::string(100, 'p'));
  ASSERT_EQ(InstallWith(directory, true, true), 1);
  std::string shortForm = sim::ShortPath(ExecutableIn(directory));
  ASSERT_FALSE(shortForm.empty());

  std::string log = LogBytes(LogIn(directory));
  std::vector<std::string> records = SplitRecords(log);
  EXPECT_THAT(records, ElementsAreArray(SplitRecords(ExpectedLog(kFirstLineOfTheDefaultTime, directory, shortForm))));
  EXPECT_EQ(log, ExpectedLog(kFirstLineOfTheDefaultTime, directory, shortForm));
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records[3], "File Copy: " + directory + "\\Brindlex.exe\r\n");
  // 259 characters in the buffer, then the carriage return text mode adds.
  EXPECT_EQ(records[3].size(), 260u);
}

TEST_F(InstallLogTest, RecordTooLongForItsBufferIsLeftOutWhole)
{
  // One character more than the sequence accepts, given to the log directly: the
  // "File Copy" record would be 260 characters.
  const std::string directory = DirectoryOfLength(235);
  sim::MakeDirectory(directory);
  const std::string logPath = LogIn(directory);
  InstallLog log;
  ASSERT_TRUE(OpenInstallLog(nullptr, logPath.c_str(), &log));
  WriteStartBlock(&log, directory.c_str(), ExecutableIn(directory).c_str());
  CloseInstallLog(&log);
  // A cut record would name a file that is not there.
  EXPECT_THAT(SplitRecords(LogBytes(LogIn(directory))),
              ElementsAre(kFirstLineOfTheDefaultTime, "Title: Brindlex Installation\r\n",
                          "Made Dir: " + directory + "\r\n"));
}

// ---- A log whose writes fail ---------------------------------------------------------------

// The disk fills while the log is written: the user hears once that uninstalling
// will not be possible, the unfinished log is removed (a cut record would mislead
// the uninstaller), and the installation completes. The log of a long directory
// spans several of the runtime's buffers, so the disk can fill before the first
// of them reaches it, between two of them, or at the last byte written on close.
struct FailingLogCase : test::Labelled {
  // The room the log has on its disk, given its full size; nullopt: no limit.
  std::function<std::optional<size_t>(size_t logSize)> room;
  std::function<void(const std::string& logPath)> fault;  // or none
  // A call the warning must come before: the user hears of the first failed
  // write when it happens. Empty: the failure is only seen on close.
  std::string warnedBefore;
};

const char kUninstallKeyCreation[] = "RegCreateKeyExA Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex";
const char kProductKeyCreation[] = "RegCreateKeyExA Software\\Brindlex";

// A directory whose log spans several of the runtime's buffers, on drive C: with
// only the product and the log; TMP and the Programs folder on D:, so that the
// room given to C: is theirs alone. Returns the log the run must write.
std::string PutEverythingButTheProductAndLogOnD(const std::string& directory)
{
  sim::MakeDirectory("C:\\" + std::string(100, 'p'));
  sim::AddDrive('D');
  sim::MakeDirectory("D:\\Temp");
  sim::MakeDirectory("D:\\Programs\\StartUp");
  sim::SetEnvironment("TMP", "D:\\Temp");
  sim::SetProgramsFolder("D:\\Programs");
  return ExpectedLog(kFirstLineOfTheDefaultTime, directory, std::nullopt);
}

class FailingLogTest : public InstallLogTest, public ::testing::WithParamInterface<FailingLogCase> {};

TEST_P(FailingLogTest, WarnsOnceRemovesTheLogAndCompletes)
{
  const FailingLogCase& c = GetParam();
  const std::string directory = DirectoryOfLength(234);
  const std::string logPath = LogIn(directory);
  const std::string fullLog = PutEverythingButTheProductAndLogOnD(directory);
  ASSERT_GT(fullLog.size(), 1024u) << "the log must span several buffers";
  if (std::optional<size_t> room = c.room(fullLog.size()))
    sim::SetDiskRoom('C', test::ProductBytes().size() + *room);
  if (c.fault)
    c.fault(logPath);

  TypeDirectory(directory);
  SetOption(IDC_START_MENU, false);
  PressInstall();
  Answer({IDYES, IDOK, IDNO});
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kLogWarning, kCompleted));
  ASSERT_EQ(sim::MessageBoxes().size(), 3u);
  EXPECT_EQ(sim::MessageBoxes()[1].caption, logPath);
  EXPECT_EQ(sim::MessageBoxes()[1].owner, sim::Dialog());
  EXPECT_EQ(sim::MessageBoxes()[1].type, MB_OK);
  EXPECT_FALSE(sim::Exists(logPath)) << "the unfinished log is left behind";
  if (!c.warnedBefore.empty()) {
    const std::vector<std::string>& calls = sim::CallLog();
    auto warning = std::find(calls.begin(), calls.end(), std::string("MessageBoxA ") + kLogWarning);
    auto later = std::find(calls.begin(), calls.end(), c.warnedBefore);
    ASSERT_NE(later, calls.end()) << c.warnedBefore;
    EXPECT_LT(warning, later) << "the warning did not come before " << c.warnedBefore;
  }
  EXPECT_EQ(sim::FileBytes(ExecutableIn(directory)), test::ProductBytes());
  std::optional<sim::RegistryValue> path = sim::ReadValue(HKEY_LOCAL_MACHINE, "Software\\Brindlex", "Path");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->bytes, directory + '\0');
  EXPECT_TRUE(sim::ReadLink("D:\\Programs\\StartUp\\Brindlex.lnk").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingLogTest,
    ::testing::Values(
        // The first buffer fills in the start block, the second in the registry block.
        FailingLogCase{"no_room_from_the_first_record", [](size_t) { return std::optional<size_t>(0); }, {},
                       kUninstallKeyCreation},
        FailingLogCase{"room_runs_out_in_the_middle", [](size_t size) { return std::optional<size_t>(size / 2); },
                       {}, kProductKeyCreation},
        FailingLogCase{"room_runs_out_at_the_last_byte",
                       [](size_t size) { return std::optional<size_t>(size - 1); }, {}, ""},
        FailingLogCase{"write_refused_at_the_first_record", [](size_t) { return std::nullopt; },
                       [](const std::string& log) { sim::FailCall("WriteFile", ERROR_ACCESS_DENIED, false, log); },
                       kUninstallKeyCreation},
        FailingLogCase{"close_fails", [](size_t) { return std::nullopt; },
                       [](const std::string& log) { sim::FailCall("CloseHandle", ERROR_DISK_FULL, false, log); },
                       ""}),
    [](const auto& info) { return std::string(info.param.label); });

// With room for the log to its last byte, nothing is said and the log is whole.
TEST_F(InstallLogTest, RoomForTheLogToTheByteIsEnough)
{
  const std::string directory = DirectoryOfLength(234);
  const std::string fullLog = PutEverythingButTheProductAndLogOnD(directory);
  sim::SetDiskRoom('C', test::ProductBytes().size() + fullLog.size());
  EXPECT_EQ(InstallWith(directory, false, true), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kCompleted));
  EXPECT_EQ(LogBytes(LogIn(directory)), fullLog);
}

}  // namespace
