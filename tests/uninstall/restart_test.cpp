// Removal at the next restart on Windows 95: "NUL=<8.3 path>" lines in WININIT.INI's
// [rename] section, written into every shape the file may have, and never at the cost
// of a line that was there: not when a call fails at any point, not when the file
// exists but cannot be read.
#include <functional>

#include "tests/uninstall/uninstall_fixture.h"
#include "uninstall/restart.h"

namespace test {
namespace {

const char kWininit[] = "C:\\Windows\\WININIT.INI";
const char kDoomed[] = "C:\\DOOMED.TXT";
const std::string kLine = std::string("NUL=") + kDoomed + "\r\n";

void StartWindows95(const std::optional<std::string>& wininit)
{
  sim::Reset();
  sim::SetWindows95();
  sim::PutFile(kDoomed, "x");
  if (wininit)
    sim::PutFile(kWininit, *wininit);
}

// ---- The shapes of WININIT.INI --------------------------------------------------------------

struct ShapeCase : Labelled {
  std::optional<std::string> before;  // nullopt: no WININIT.INI
  std::string after;
};

class WininitShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(WininitShapes, TakeTheLineInTheirRenameSection)
{
  StartWindows95(GetParam().before);
  std::vector<std::string> folder = sim::ListDirectory("C:\\Windows");
  ASSERT_TRUE(ScheduleRemoval(kDoomed));
  EXPECT_EQ(sim::FileBytes(kWininit), GetParam().after);
  if (!GetParam().before)
    folder.push_back("WININIT.INI");
  std::sort(folder.begin(), folder.end());
  EXPECT_EQ(sim::ListDirectory("C:\\Windows"), folder) << "a file of its own was left beside it";
  sim::Restart();
  EXPECT_FALSE(sim::Exists(kDoomed));
  EXPECT_TRUE(sim::Problems().empty());
}

const ShapeCase kShapes[] = {
    {{"missing"}, std::nullopt, "\r\n[rename]\r\n" + kLine},
    {{"empty"}, std::string(), "\r\n[rename]\r\n" + kLine},
    {{"another_section"}, std::string("[Other]\r\nA=B\r\n"), "[Other]\r\nA=B\r\n\r\n[rename]\r\n" + kLine},
    {{"its_section_with_a_line"},
     std::string("[rename]\r\nNUL=C:\\OLD.TXT\r\n"),
     "[rename]\r\n" + kLine + "NUL=C:\\OLD.TXT\r\n"},
    {{"its_section_after_another"},
     std::string("[Other]\r\nA=B\r\n[Rename]\r\nC:\\NEW.DLL=C:\\NEW.TMP\r\n"),
     "[Other]\r\nA=B\r\n[Rename]\r\n" + kLine + "C:\\NEW.DLL=C:\\NEW.TMP\r\n"},
    {{"its_header_ending_the_file"}, std::string("[rename]"), "[rename]\r\n" + kLine},
    {{"its_header_ending_in_a_line_feed"}, std::string("[rename]\nA=B\n"), "[rename]\n" + kLine + "A=B\n"},
    {{"a_header_that_only_starts_alike"},
     std::string("[renamed]\r\nA=B\r\n"),
     "[renamed]\r\nA=B\r\n\r\n[rename]\r\n" + kLine},
};
INSTANTIATE_TEST_SUITE_P(Texts, WininitShapes, ::testing::ValuesIn(kShapes), LabelName());

// ---- Failures --------------------------------------------------------------------------------

const std::string kOtherLines = "[rename]\r\nC:\\WINDOWS\\SYSTEM\\A.DLL=C:\\WINDOWS\\A.NEW\r\nNUL=C:\\OLD.TXT\r\n";
const char* const kFileCalls[] = {"GetShortPathNameA", "GetWindowsDirectoryA", "CreateFileA", "ReadFile",
                                  "WriteFile",        "CloseHandle",          "MoveFileA",   "DeleteFileA"};

struct Call {
  std::string name;
  std::string argument;
};

// The file calls a fault-free run makes, in order.
std::vector<Call> CallsOfACleanRun()
{
  StartWindows95(kOtherLines);
  size_t before = sim::CallLog().size();
  EXPECT_TRUE(ScheduleRemoval(kDoomed));
  std::vector<Call> calls;
  for (size_t i = before; i < sim::CallLog().size(); ++i) {
    const std::string& entry = sim::CallLog()[i];
    size_t space = entry.find(' ');
    Call call = {entry.substr(0, space), space == std::string::npos ? "" : entry.substr(space + 1)};
    if (std::find(std::begin(kFileCalls), std::end(kFileCalls), call.name) != std::end(kFileCalls))
      calls.push_back(call);
  }
  return calls;
}

// Each file call of the run failing in turn: either the line is added to every line
// that was there, or WININIT.INI stays byte for byte; nothing of the uninstall's own
// stays beside it unless deleting it was what failed.
TEST(WininitFailures, NeverLoseALineThatWasThere)
{
  std::vector<Call> calls = CallsOfACleanRun();
  ASSERT_GE(calls.size(), 8u);
  std::string added = "[rename]\r\n" + kLine + kOtherLines.substr(10);
  int failedRuns = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    // The nth call of its name: a fault's argument would also match a call's second
    // name (MoveFileA's target).
    int nth = 1;
    for (size_t j = 0; j < i; ++j)
      nth += calls[j].name == calls[i].name;
    StartWindows95(kOtherLines);
    std::vector<std::string> folder = sim::ListDirectory("C:\\Windows");
    long code = calls[i].name == "WriteFile" ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
    sim::FailCall(calls[i].name, code, false, "", nth);
    std::string failing = calls[i].name + " " + calls[i].argument + " #" + std::to_string(nth);
    BOOL scheduled = ScheduleRemoval(kDoomed);
    EXPECT_EQ(sim::FileBytes(kWininit), std::optional<std::string>(scheduled ? added : kOtherLines)) << failing;
    if (calls[i].name != "DeleteFileA")
      EXPECT_EQ(sim::ListDirectory("C:\\Windows"), folder) << failing;
    failedRuns += !scheduled;
  }
  EXPECT_GE(failedRuns, 6) << "most faults stop it";
}

// Another program's file of the name the new text would take is never written over
// nor moved: the next free name is taken.
TEST(WininitNames, AnotherProgramsFileOfTheNameIsPassedOver)
{
  StartWindows95(kOtherLines);
  sim::PutFile("C:\\Windows\\BXW1.TMP", "another program's");
  ASSERT_TRUE(ScheduleRemoval(kDoomed));
  EXPECT_EQ(sim::FileBytes("C:\\Windows\\BXW1.TMP"), std::optional<std::string>("another program's"));
  EXPECT_EQ(sim::FileBytes(kWininit), "[rename]\r\n" + kLine + kOtherLines.substr(10));
}

// WININIT.INI up to its bound, to the byte, is taken whole; one byte more is never
// replaced (its end could not be read, and would be lost).
TEST(WininitSizes, TheBoundToTheByteIsTakenAndOneMoreRefused)
{
  for (DWORD size : {kWininitMaxBytes, kWininitMaxBytes + 1}) {
    std::string text = kOtherLines + ";";
    text += std::string(size - text.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(text.size(), size);
    StartWindows95(text);
    BOOL scheduled = ScheduleRemoval(kDoomed);
    EXPECT_EQ(scheduled, size == kWininitMaxBytes) << size;
    EXPECT_EQ(sim::FileBytes(kWininit), scheduled ? "[rename]\r\n" + kLine + text.substr(10) : text) << size;
  }
}

// The new text cannot take WININIT.INI's name and the old file cannot be renamed
// back: it is copied back; failing that too, the name its lines sit under is given.
TEST(WininitFailures, OldTextThatCannotComeBackIsCopiedOrNamed)
{
  for (bool copyFails : {false, true}) {
    SCOPED_TRACE(copyFails ? "copy refused" : "copy allowed");
    StartWindows95(kOtherLines);
    // The old text steps aside (its first name, BXW1.TMP, is the new text's: passed
    // over), then these fail: the new text to WININIT.INI, the old one back.
    sim::FailCall("MoveFileA", ERROR_ACCESS_DENIED, false, "", 3);
    sim::FailCall("MoveFileA", ERROR_ACCESS_DENIED, false, "", 4);
    if (copyFails)
      sim::FailCall("CopyFileA", ERROR_ACCESS_DENIED);
    char stranded[kPathSize] = "unset";
    EXPECT_FALSE(ScheduleRemoval(kDoomed, stranded));
    EXPECT_EQ(sim::CallCount("CopyFileA"), 1);
    std::vector<std::string> aside;
    for (const std::string& name : sim::ListDirectory("C:\\Windows"))
      if (name.rfind("BXW", 0) == 0)
        aside.push_back("C:\\Windows\\" + name);
    if (copyFails) {
      EXPECT_FALSE(sim::Exists(kWininit));
      ASSERT_EQ(aside, std::vector<std::string>{stranded});
      EXPECT_EQ(sim::FileBytes(stranded), kOtherLines);
    } else {
      EXPECT_EQ(sim::FileBytes(kWininit), kOtherLines);
      EXPECT_EQ(aside, std::vector<std::string>{});
      EXPECT_STREQ(stranded, "");
    }
  }
}

// Another program changing WININIT.INI while the new text is written: it is read
// again and the line added to what that program wrote.
TEST(WininitFailures, ChangedMeanwhileIsReadAgain)
{
  StartWindows95(kOtherLines);
  const std::string theirs = "[rename]\r\nNUL=C:\\THEIRS.TXT\r\n";
  sim::BeforeCall("WriteFile", [&theirs](const std::string&) {
    sim::PutFile(kWininit, theirs);
    return true;
  });
  ASSERT_TRUE(ScheduleRemoval(kDoomed));
  EXPECT_EQ(sim::FileBytes(kWininit), "[rename]\r\n" + kLine + "NUL=C:\\THEIRS.TXT\r\n");
}

// A WININIT.INI that is there but cannot be read is never taken for a missing one.
TEST(WininitFailures, UnreadableFileIsNeverReplaced)
{
  for (const std::function<void()>& refuse : std::vector<std::function<void()>>{
           [] { sim::DenyAccess(kWininit); },
           [] { sim::FailCall("CreateFileA", ERROR_SHARING_VIOLATION, true, kWininit); },
           [] { sim::FailCall("ReadFile", ERROR_ACCESS_DENIED, true, kWininit); },
       }) {
    StartWindows95(kOtherLines);
    refuse();
    EXPECT_FALSE(ScheduleRemoval(kDoomed));
    sim::DenyAccess(kWininit, false);
    EXPECT_EQ(sim::FileBytes(kWininit), kOtherLines);
  }
}

using Windows95WininitTest = UninstallTest;

// The uninstall's copy on a full disk: its line cannot be written, and the lines of
// other programs stay.
TEST_F(Windows95WininitTest, FullDiskKeepsTheOtherLines)
{
  sim::SetWindows95();
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::PutFile(kWininit, kOtherLines);
  sim::FailCall("WriteFile", ERROR_DISK_FULL, true);
  Uninstall("C:\\bx\\Brindlex.exe");
  EXPECT_EQ(sim::FileBytes(kWininit), kOtherLines);
  for (const std::string& name : sim::ListDirectory("C:\\Windows"))
    EXPECT_NE(name.rfind("BXW", 0), 0u) << name;
}

// The uninstall's copy whose line cannot take WININIT.INI's place, the old text
// coming back neither way: the closing message names where its lines are.
TEST_F(Windows95WininitTest, StrandedOldTextIsNamedInTheClosingMessage)
{
  sim::SetWindows95();
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::PutFile(kWininit, kOtherLines);
  // The old text steps aside (BXW1.TMP is the new text's: passed over), then the new
  // text to WININIT.INI and the old one back fail; the first CopyFileA made the copy.
  sim::FailCall("MoveFileA", ERROR_ACCESS_DENIED, false, "", 3);
  sim::FailCall("MoveFileA", ERROR_ACCESS_DENIED, false, "", 4);
  sim::FailCall("CopyFileA", ERROR_ACCESS_DENIED, false, "", 2);
  EXPECT_EQ(Uninstall("C:\\bx\\Brindlex.exe"), kUninstallItemsLeft) << ClosingMessage();
  const std::string aside = "C:\\Windows\\BXW2.TMP";
  EXPECT_EQ(sim::FileBytes(aside), kOtherLines);
  char line[kUninstallMessageSize];
  FormatText(line, sizeof line, kLeftWininitAsideFormat, aside.c_str());
  EXPECT_NE(ClosingMessage().find(line), std::string::npos) << ClosingMessage();
}

}  // namespace
}  // namespace test
