// The install sequence: the directory checks, the order of the steps, the
// completion question and the launch, and the rules around a running installation.
#include <gmock/gmock.h>

#include <algorithm>

#include "tests/support/installer_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::InstallerTest;
using test::kCantCreate;
using test::kCompleted;
using test::kQuestion;

// Adds nothing to InstallerTest; it gives these tests a suite name of their own.
class SequenceTest : public InstallerTest {};

// ---- The directory checks (each kind of directory text: directory_input_test) ------

TEST_F(SequenceTest, InstallAfterARefusalRepeatsTheWholeCheck)
{
  // The first run fails because the parent C:\No\Such is missing. The queued action makes the
  // parent between the two presses, so the second run asks again and succeeds. The answers follow
  // the boxes: Yes, OK to the refusal, Yes, then No to the launch.
  TypeDirectory("C:\\No\\Such\\Dir");
  PressInstall();
  sim::QueueAction([] { sim::MakeDirectory("C:\\No\\Such"); });
  PressInstall();
  Answer({IDYES, IDOK, IDYES, IDNO});
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kCantCreate, kQuestion, kCompleted));
  EXPECT_TRUE(sim::Exists("C:\\No\\Such\\Dir\\Brindlex.exe"));
}

// The text is read while the directory question is open, through a callback that runs inside
// RunInstaller, so capturing the local by reference is sound. The leading spaces are part of the
// text. After a successful run the status is not cleared, whereas a declined run leaves it empty.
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

// Every answer the directory question can get, and what each makes. Under Wine a
// Yes/No box can be closed (Escape, Alt+F4, its close box), which answers IDCANCEL.
struct DirectoryAnswerCase : test::Labelled {
  // 0 is also what MessageBoxA returns when it fails, and the installer goes on from it as it does
  // from Yes.
  int answer;  // 0: the box cannot be shown
  // Decides every expectation of the test, from the folder itself to the log and the product key,
  // because a run that does not create the directory must leave no trace.
  bool creates;
};

class DirectoryAnswerTest : public InstallerTest, public ::testing::WithParamInterface<DirectoryAnswerCase> {};

TEST_P(DirectoryAnswerTest, MakesTheDirectoryOnlyForYesOrNoAnswerAtAll)
{
  const DirectoryAnswerCase& c = GetParam();
  TypeDirectory("C:\\New");
  PressInstall();
  // The failure is tied to the question's text, so the completion question of the same run can
  // still be shown and answered.
  if (c.answer == 0)
    sim::FailCall("MessageBoxA", ERROR_INVALID_HANDLE, false, kQuestion);
  else
    Answer({c.answer});
  // Only a run that goes on reaches the completion question; a declined one has no second box to
  // answer.
  if (c.creates)
    Answer({IDNO});
  EXPECT_EQ(RunInstaller(), c.creates ? 1 : sim::kLeftOpen);
  EXPECT_EQ(sim::CallCount("CreateDirectoryA") > 0, c.creates);
  EXPECT_EQ(sim::IsDirectory("C:\\New"), c.creates);
  EXPECT_EQ(sim::Exists("C:\\New\\Brindlex.exe"), c.creates);
  EXPECT_EQ(sim::Exists("C:\\New\\install.log"), c.creates);
  EXPECT_EQ(sim::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Brindlex"), c.creates);
  // With creation, only the last message is compared, so the check holds whether or not a question
  // that could not be shown is listed. Without it, the dialog must still be open and its status
  // cleared, ready for another try.
  if (c.creates) {
    EXPECT_EQ(MessageTexts().back(), kCompleted);
  } else {
    EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion));
    EXPECT_TRUE(sim::DialogOpen());
    EXPECT_EQ(sim::ControlText(IDC_STATUS), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, DirectoryAnswerTest,
                         ::testing::Values(DirectoryAnswerCase{{"yes"}, IDYES, true},
                                           DirectoryAnswerCase{{"no"}, IDNO, false},
                                           DirectoryAnswerCase{{"closed"}, IDCANCEL, false},
                                           DirectoryAnswerCase{{"not_shown"}, 0, true}),
                         test::LabelName());

// Two installers into the same new folder: the other one makes it between this
// one's look and its creation, which then fails as already existing.
TEST_F(SequenceTest, DirectoryMadeMeanwhileIsUsed)
{
  // The callback runs once the installer's look has found nothing, so the folder exists by the
  // time CreateDirectoryA is called.
  sim::WhenFoundMissing("C:\\New", [] { sim::MakeDirectory("C:\\New"); });
  ASSERT_EQ(InstallInto("C:\\New"), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kCompleted));
  const std::vector<std::string>& calls = sim::CallLog();
  // Without this count the test would also pass if the folder had been found by the first look,
  // and the failed creation would never have been exercised.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateDirectoryA C:\\New"), 1) << "its creation was tried";
  EXPECT_EQ(sim::FileBytes("C:\\New\\Brindlex.exe"), test::ProductBytes());
}

// A file made meanwhile under that name is still a failure.
TEST_F(SequenceTest, FileMadeMeanwhileUnderTheNameIsRefused)
{
  // CreateDirectoryA reports a file in the way with the same already-exists error as a folder. The
  // error alone therefore cannot mean success; what stands under the name has to be a directory.
  sim::WhenFoundMissing("C:\\New", [] { sim::PutFile("C:\\New", "another's file"); });
  TypeDirectory("C:\\New");
  PressInstall();
  Answer({IDYES, IDOK});
  EXPECT_EQ(RunInstaller(), sim::kLeftOpen);
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kCantCreate));
  EXPECT_EQ(sim::FileBytes("C:\\New"), "another's file");
  EXPECT_EQ(sim::CallCount("LZOpenFileA"), 0);
}

// ---- Order of the steps ---------------------------------------------------------------

// The calls that make up the artefact steps, in the order made. The log's records
// are buffered before they reach the disk, so each is seen where it is composed:
// its format goes through wvsprintfA ("log " and the format here).
std::vector<std::string> StepCalls()
{
  static const char* const kSteps[] = {"MessageBoxA ", "CreateDirectoryA ", "CreateFileA ", "CloseHandle ",
                                       "LZOpenFileA ", "LZCopy ", "DeleteFileA ", "MoveFileExA ",
                                       "RemoveDirectoryA ", "RegCreateKeyExA ",
                                       "RegSetValueExA ", "RegCloseKey ", "IShellLinkA::SetArguments ",
                                       "IPersistFile::Save ", "ShellExecuteExA "};
  static const char* const kRecordStarts[] = {"***  ", "Title: ", "Made Dir: ", "File Copy: ", "RegDB ", "Icon "};
  const std::string format = "wvsprintfA ";
  std::vector<std::string> steps;
  for (const std::string& entry : sim::CallLog()) {
    for (const char* step : kSteps)
      if (entry.rfind(step, 0) == 0)
        steps.push_back(entry);
    if (entry.rfind(format, 0) == 0)
      for (const char* start : kRecordStarts)
        if (entry.compare(format.size(), std::string(start).size(), start) == 0)
          steps.push_back("log " + entry.substr(format.size()));
  }
  return steps;
}

TEST_F(SequenceTest, RunsTheStepsInTheirFixedOrder)
{
  const std::string log = "C:\\New\\install.log";
  const std::string fresh = "C:\\New\\BXN1.tmp";
  const std::string uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex";
  const std::string programs = test::kPrograms;
  TypeDirectory("C:\\New");
  PressInstall();
  Answer({IDYES, IDYES});
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_THAT(StepCalls(),
              ElementsAre(std::string("MessageBoxA ") + kQuestion, "CreateDirectoryA C:\\New",
                          // The product, through the temporary file in its private folder,
                          // held open while LZ32 expands it beside the executable under a
                          // fresh name; the expansion is read back, then takes the name.
                          "CreateDirectoryA \\BX2", "CreateFileA \\BX2\\BX", "LZOpenFileA \\BX2\\BX",
                          "CreateFileA " + fresh, "CloseHandle " + fresh, "LZOpenFileA " + fresh, "LZCopy " + fresh,
                          "CreateFileA " + fresh, "CloseHandle " + fresh, "MoveFileExA " + fresh,
                          "CloseHandle C:\\BX2\\BX", "DeleteFileA \\BX2\\BX", "RemoveDirectoryA \\BX2",
                          // The log opens as a new file, and its start block precedes the
                          // entries it records.
                          "DeleteFileA " + log, "CreateFileA " + log, "log ***  Installation Started %.2d/%.2d/%.2d %.2d:%.2d  ***\n",
                          "log Title: Brindlex Installation\n", "log Made Dir: %s\n", "log File Copy: %s\n",
                          "RegCreateKeyExA " + uninstallKey, "RegSetValueExA DisplayName",
                          "RegSetValueExA UninstallString", "RegCloseKey " + uninstallKey,
                          "log RegDB Key: %s\n", "log RegDB Val: %s\n", "log RegDB Name: %s\n", "log RegDB Root: 2\n",
                          "log RegDB Key: %s\n", "log RegDB Val: %s\n", "log RegDB Name: %s\n", "log RegDB Root: 2\n",
                          "log RegDB Key: %s\n", "log RegDB Val: %s\n", "log RegDB Name: %s\n", "log RegDB Root: 2\n",
                          "RegCreateKeyExA Software\\Brindlex", "RegSetValueExA Path", "RegCloseKey Software\\Brindlex",
                          "log Icon Group: Brindlex\n", "log Icon Name: Brindlex\n", "log Icon Cmd: %s",
                          "CreateDirectoryA " + programs + "\\Brindlex",
                          "IPersistFile::Save " + programs + "\\Brindlex\\Brindlex.lnk", "IShellLinkA::SetArguments t",
                          "IPersistFile::Save " + programs + "\\StartUp\\Brindlex.lnk",
                          // Closed only after the last step it records.
                          "CloseHandle " + log, std::string("MessageBoxA ") + kCompleted,
                          "ShellExecuteExA C:\\New\\Brindlex.exe"));

  // What the buffer holds reaches the disk while the log is open.
  const std::vector<std::string>& calls = sim::CallLog();
  auto opened = std::find(calls.begin(), calls.end(), "CreateFileA " + log);
  auto closed = std::find(calls.begin(), calls.end(), "CloseHandle " + log);
  ASSERT_LT(opened, closed);
  EXPECT_EQ(std::count(calls.begin(), opened, "WriteFile " + log), 0);
  EXPECT_GT(std::count(opened, closed, "WriteFile " + log), 0);
  EXPECT_EQ(std::count(closed, calls.end(), "WriteFile " + log), 0);
}

// ---- The completion question and the launch ----------------------------------------------

TEST_F(SequenceTest, YesLaunchesTheProductByPathAndEndsWithOne)
{
  // The first Yes creates the folder and the second asks for the launch. With no verb given the
  // shell uses the file's default one, and the program is found by its full path alone, with no
  // parameters or working directory.
  TypeDirectory("C:\\New");
  PressInstall();
  Answer({IDYES, IDYES});
  EXPECT_EQ(RunInstaller(), 1);
  const sim::MessageBox& completion = sim::MessageBoxes().back();
  EXPECT_EQ(completion.owner, sim::Dialog());
  EXPECT_EQ(completion.caption, "C:\\New\\Brindlex.exe");
  // Must be an ASSERT, since the next line takes the first element.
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

struct NotYesCase : test::Labelled {
  // As in the directory cases, 0 stands for a box that fails, but here the installer takes it as
  // No: the product stays installed and is not started.
  int answer;  // 0: the question cannot be shown
};

class NotYesTest : public InstallerTest, public ::testing::WithParamInterface<NotYesCase> {};

// The run ends with 1 in each case, because that value tells of the installation and not of the
// launch.
TEST_P(NotYesTest, AnythingButYesEndsWithOneWithoutLaunching)
{
  TypeDirectory("C:\\New");
  PressInstall();
  Answer({IDYES});
  if (GetParam().answer != 0)
    Answer({GetParam().answer});
  else
    sim::FailCall("MessageBoxA", ERROR_INVALID_HANDLE, false, kCompleted);
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_THAT(sim::Launches(), IsEmpty());
  EXPECT_TRUE(sim::Exists("C:\\New\\Brindlex.exe"));
}

INSTANTIATE_TEST_SUITE_P(Cases, NotYesTest,
                         ::testing::Values(NotYesCase{{"answered_no"}, IDNO}, NotYesCase{{"closed"}, IDCANCEL},
                                           NotYesCase{{"not_shown"}, 0}),
                         test::LabelName());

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
  EXPECT_EQ(sim::CallCount("LZCopy"), 1) << "one run placed the product";
}

// The first run is declined, so whatever holds off commands during a run must be released on that
// path too; otherwise the second press would be ignored and the second question never asked.
TEST_F(SequenceTest, InstallWorksAgainAfterADeclinedRun)
{
  TypeDirectory("C:\\New");
  PressInstall();
  PressInstall();
  Answer({IDNO, IDYES, IDNO});
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, kQuestion, kCompleted));
}

}  // namespace
