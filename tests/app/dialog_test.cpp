// The dialog: how it opens, where it stands, and how its commands are routed.
#include <gmock/gmock.h>

#include "tests/support/installer_fixture.h"

namespace {

using ::testing::ElementsAre;
using test::InstallerTest;

class DialogTest : public InstallerTest {};

TEST_F(DialogTest, RunsTemplate101WithoutOwnerAfterInitialisingCom)
{
  // Queued before the run, because RunInstaller returns only when the simulated dialog is
  // finished.
  PressCancel();
  EXPECT_EQ(RunInstaller(), 0);
  EXPECT_EQ(sim::DialogTemplateId(), IDD_INSTALL);
  EXPECT_EQ(sim::DialogOwner(), nullptr);
  EXPECT_EQ(sim::CoInitializeCount(), 1);
  EXPECT_EQ(sim::CallCount("DialogBoxParamA"), 1);
}

TEST_F(DialogTest, ExitCodeIsThePlatformsFailureWhenTheDialogCannotBeMade)
{
  // DialogBoxParamA reports failure as -1, and the entry point hands that on as the exit code
  // instead of turning it into 0.
  sim::FailCall("DialogBoxParamA", ERROR_INVALID_HANDLE);
  EXPECT_EQ(RunInstaller(), -1);
}

TEST_F(DialogTest, OpensWithTheProposedDirectoryAndBothOptionsOn)
{
  // Nothing is queued, so the run ends with kLeftOpen and the controls can be read as the dialog
  // first showed them.
  EXPECT_EQ(RunInstaller(), sim::kLeftOpen);
  EXPECT_EQ(sim::ControlText(IDC_DIRECTORY), "c:\\program files\\Brindlex");
  EXPECT_EQ(sim::CheckState(IDC_START_MENU), BST_CHECKED);
  EXPECT_EQ(sim::CheckState(IDC_STARTUP), BST_CHECKED);
  EXPECT_EQ(sim::ControlText(IDC_STATUS), "");
  EXPECT_TRUE(sim::MessageBoxes().empty());
}

// The expected x and y are half the difference between screen and dialog: (1024 - 454) / 2 is 285
// and (768 - 236) / 2 is 266. With 455 and 237 the differences 569 and 531 are odd and give 284
// and 265.
struct CentringCase : test::Labelled {
  int screenWidth, screenHeight, dialogWidth, dialogHeight;
  int x, y;
};

class CentringTest : public InstallerTest, public ::testing::WithParamInterface<CentringCase> {};

TEST_P(CentringTest, MovesOnceToTheCentreAndToTheTop)
{
  const CentringCase& c = GetParam();
  sim::SetScreenSize(c.screenWidth, c.screenHeight);
  sim::SetDialogSize(c.dialogWidth, c.dialogHeight);
  RunInstaller();
  // An ASSERT, since the next line reads element 0 and must not run on an empty list.
  ASSERT_EQ(sim::WindowMoves().size(), 1u);
  const sim::WindowMove& move = sim::WindowMoves()[0];
  EXPECT_EQ(move.window, sim::Dialog());
  EXPECT_EQ(move.insertAfter, nullptr) << "null raises the dialog to the top";
  EXPECT_EQ(move.x, c.x);
  EXPECT_EQ(move.y, c.y);
  // An exact match: SWP_NOMOVE or SWP_NOZORDER beside it would cancel the centring or the raise to
  // the top.
  EXPECT_EQ(move.flags, SWP_NOSIZE);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CentringTest,
    ::testing::Values(CentringCase{{"even"}, 1024, 768, 454, 236, 285, 266},
                      CentringCase{{"odd_differences_round_down"}, 1024, 768, 455, 237, 284, 265},
                      CentringCase{{"odd_screen"}, 1023, 767, 454, 236, 284, 265},
                      // Signed division truncates toward zero: -61 / 2 is -30.
                      CentringCase{{"dialog_larger_than_screen"}, 640, 480, 701, 501, -30, -10}),
    test::LabelName());

// A command as the dialog receives it, by what sends it.
struct CommandCase : test::Labelled {
  WPARAM command;
};

class CancelTest : public InstallerTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CancelTest, EndsWithZeroAndMakesNothing)
{
  WPARAM command = GetParam().command;
  // The command is captured by value, so the queued action holds its own copy.
  sim::QueueAction([command] { sim::SendCommand(command); });
  EXPECT_EQ(RunInstaller(), 0);
  EXPECT_TRUE(sim::MessageBoxes().empty());
  EXPECT_FALSE(sim::Exists("c:\\program files\\Brindlex"));
  // No registry key was even opened for writing, which a check of the final registry contents
  // alone would not show.
  EXPECT_EQ(sim::CallCount("RegCreateKeyExA"), 0);
}

// BN_CLICKED is 0, so both commands arrive as the number 2; the labels tell which sender each
// stands for.
INSTANTIATE_TEST_SUITE_P(Commands, CancelTest,
                         ::testing::Values(CommandCase{{"cancel_button"}, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
                                           CommandCase{{"escape_key"}, MAKEWPARAM(IDCANCEL, 0)}),
                         test::LabelName());

class InstallCommandTest : public InstallerTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(InstallCommandTest, StartsWhateverTheNotificationCode)
{
  WPARAM command = GetParam().command;
  sim::QueueAction([command] { sim::SendCommand(command); });
  // Declining the question stops the run before it installs anything. The one recorded question is
  // then the proof that the command started the installation.
  Answer({IDNO});
  EXPECT_EQ(RunInstaller(), sim::kLeftOpen);
  EXPECT_THAT(MessageTexts(), ElementsAre(test::kQuestion));
}

// Only the low word may select the command. Code 0x1234 arrives as 0x12340001, which a comparison
// of the whole wParam with IDOK would miss.
INSTANTIATE_TEST_SUITE_P(Codes, InstallCommandTest,
                         ::testing::Values(CommandCase{{"clicked"}, MAKEWPARAM(IDOK, BN_CLICKED)},
                                           CommandCase{{"code_1"}, MAKEWPARAM(IDOK, 1)},
                                           CommandCase{{"code_0x1234"}, MAKEWPARAM(IDOK, 0x1234)},
                                           CommandCase{{"code_0xffff"}, MAKEWPARAM(IDOK, 0xFFFF)}),
                         test::LabelName());

TEST_F(DialogTest, ReturnsFalseForUnhandledMessagesAndCommands)
{
  std::vector<LRESULT> results;
  // Capturing by reference works because the action runs inside RunInstaller, while results is
  // still in scope.
  sim::QueueAction([&] {
    results.push_back(sim::SendDialogMessage(0x0010 /* WM_CLOSE */, 0, 0));
    results.push_back(sim::SendDialogMessage(0x000F /* WM_PAINT */, 0, 0));
    results.push_back(sim::SendDialogMessage(WM_COMMAND, MAKEWPARAM(IDC_DIRECTORY, 0x0300), 0));
    results.push_back(sim::SendDialogMessage(WM_COMMAND, MAKEWPARAM(IDC_START_MENU, BN_CLICKED), 0));
    results.push_back(sim::SendDialogMessage(WM_COMMAND, MAKEWPARAM(4242, BN_CLICKED), 0));
  });
  EXPECT_EQ(RunInstaller(), sim::kLeftOpen);
  EXPECT_THAT(results, ElementsAre(FALSE, FALSE, FALSE, FALSE, FALSE));
}

TEST_F(DialogTest, InstallTellsWhetherTheDialogStaysOpen)
{
  // Starts as -1, which is neither TRUE nor FALSE, so an action that never ran fails the checks
  // below.
  LRESULT declined = -1;
  LRESULT completed = -1;
  TypeDirectory("C:\\New");
  sim::QueueAction([&] { declined = sim::SendDialogMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
  sim::QueueAction([&] { completed = sim::SendDialogMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
  // The first IDNO declines the first run; IDYES and the last IDNO answer the two questions of the
  // second, which ends the dialog with 1.
  Answer({IDNO, IDYES, IDNO});
  EXPECT_EQ(RunInstaller(), 1);
  EXPECT_EQ(declined, TRUE) << "the declined run left the dialog open";
  EXPECT_EQ(completed, FALSE) << "the completed run ended the dialog";
}

// ---- Browse ---------------------------------------------------------------------

class BrowseTest : public InstallerTest {
 protected:
  // Runs the installer itself, so the browse result and any injected failure must be set before it
  // is called. The control's text is read after the run has ended.
  std::string BrowseAfterTyping(const std::string& typed)
  {
    TypeDirectory(typed);
    sim::QueueAction([] { sim::Click(IDC_BROWSE); });
    RunInstaller();
    return sim::ControlText(IDC_DIRECTORY);
  }
};

TEST_F(BrowseTest, AsksForFileSystemFoldersFromTheWholeNamespace)
{
  sim::SetBrowseResult(std::nullopt);
  BrowseAfterTyping("d:\\typed");
  // Guards the access to element 0 below.
  ASSERT_EQ(sim::BrowseCalls().size(), 1u);
  const sim::BrowseRecord& call = sim::BrowseCalls()[0];
  EXPECT_EQ(call.owner, sim::Dialog());
  EXPECT_FALSE(call.hasRoot);
  EXPECT_EQ(call.title, "Choose a directory");
  EXPECT_EQ(call.flags, BIF_RETURNONLYFSDIRS);
  EXPECT_FALSE(call.hasCallback) << "no folder is preselected";
}

TEST_F(BrowseTest, CancellingLeavesTheTypedDirectory)
{
  sim::SetBrowseResult(std::nullopt);
  EXPECT_EQ(BrowseAfterTyping("d:\\typed"), "d:\\typed");
}

TEST_F(BrowseTest, ChoosingReplacesTheWholeText)
{
  sim::SetBrowseResult("C:\\Chosen Folder", "Chosen Folder");
  // The typed text is longer than the chosen path, so a leftover tail would show up here.
  EXPECT_EQ(BrowseAfterTyping("d:\\a much longer typed directory"), "C:\\Chosen Folder");
}

TEST_F(BrowseTest, FailedConversionLeavesTheDisplayName)
{
  sim::SetBrowseResult("C:\\Chosen Folder", "Chosen Folder");
  // Only the conversion to a path fails; the folder was still chosen. The display name therefore
  // replaces the typed text, unlike after a cancel.
  sim::FailCall("SHGetPathFromIDListA", ERROR_INVALID_HANDLE);
  EXPECT_EQ(BrowseAfterTyping("d:\\typed"), "Chosen Folder");
}

}  // namespace
