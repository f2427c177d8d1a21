// The whole uninstall over installations the real installer made: everything it
// made goes, in order, through the two processes, and the exit codes tell.
#include "tests/uninstall/uninstall_fixture.h"

namespace test {
namespace {

using RoundTripTest = UninstallTest;

std::string Told(LONG event, const std::string& path)
{
  return (event == SHCNE_RMDIR ? "rmdir " : event == SHCNE_DELETE ? "delete " : "other ") + path;
}

// What the shell was told since the installation (its SHCNE_MKDIR are the installer's).
std::vector<std::string> Told()
{
  std::vector<std::string> told;
  for (const sim::ChangeNotification& notification : sim::ChangeNotifications())
    if (notification.event != SHCNE_MKDIR)
      told.push_back(Told(notification.event, notification.path));
  return told;
}

class EveryOptionsRoundTrip : public UninstallTest, public ::testing::WithParamInterface<OptionsCase> {};

// Every combination of the options: the machine as before the installation, exit 0.
TEST_P(EveryOptionsRoundTrip, RemovesEverythingTheInstallationMade)
{
  Snapshot before = TakeSnapshot();
  ASSERT_EQ(InstallWith("C:\\bx", GetParam().startMenu, GetParam().startup), IDOK);
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallRemoved);
  EXPECT_EQ(copyResult, kUninstallRemoved);
  ExpectAllRemoved("C:\\bx");
  EXPECT_FALSE(sim::Exists("C:\\bx"));
  EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, kUninstallRoot)) << "the parent key is the system's";
  EXPECT_EQ(TakeSnapshot(), before);
  EXPECT_EQ(ClosingMessage(), kRemoved);
}
INSTANTIATE_TEST_SUITE_P(Options, EveryOptionsRoundTrip, ::testing::ValuesIn(kEveryOptions), OptionsLabel);

// Every key, handle and link object the two processes open is given back by the
// time each has ended, on each system.
TEST_F(RoundTripTest, GivesBackEverythingItOpens)
{
  for (bool windows95 : {false, true}) {
    sim::Reset();
    SetUp();
    sim::SetWindows95(windows95);
    ASSERT_EQ(InstallWith("C:\\bx", true, true), IDOK);
    int keys = sim::OpenKeyCount();
    int files = sim::OpenFileHandles();
    int objects = sim::OpenObjectHandles();
    EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallRemoved) << ClosingMessage();
    EXPECT_EQ(sim::OpenKeyCount(), keys) << "registry keys left open" << (windows95 ? " (9x)" : "");
    EXPECT_EQ(sim::LinkObjectsAlive(), 0) << "link objects not released" << (windows95 ? " (9x)" : "");
    EXPECT_EQ(sim::OpenFileHandles(), files) << (windows95 ? "9x" : "NT");
    EXPECT_EQ(sim::OpenObjectHandles(), objects) << (windows95 ? "9x" : "NT");
  }
}

// The copy is started from a private folder under TMP with the install folder as
// argument and the system folder as current directory; it and its folder go at the
// restart.
TEST_F(RoundTripTest, StartsItsCopyFromAPrivateFolderAndSchedulesItsRemoval)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallRemoved);
  ASSERT_EQ(sim::ProcessStarts().size(), 1u);
  const sim::ProcessStart& start = sim::ProcessStarts()[0];
  EXPECT_EQ(start.application.rfind("C:\\Temp\\BXU", 0), 0u) << start.application;
  EXPECT_NE(start.commandLine.find(" /BrindlexUninstallCopy "), std::string::npos) << start.commandLine;
  EXPECT_EQ(start.commandLine.substr(start.commandLine.size() - 8), " \"C:\\bx\"");
  EXPECT_TRUE(start.inheritHandles);
  EXPECT_EQ(start.directory, "C:\\Windows\\System32");
  std::string copyFolder = start.application.substr(0, start.application.rfind('\\'));
  ASSERT_GE(sim::PendingOperations().size(), 2u);
  EXPECT_EQ(lstrcmpiA(sim::PendingOperations()[0].from.c_str(), start.application.c_str()), 0);
  EXPECT_EQ(lstrcmpiA(sim::PendingOperations()[1].from.c_str(), copyFolder.c_str()), 0);
  // Each once: the copy does not arrange its removal again.
  int entries = 0;
  for (const sim::PendingOperation& operation : sim::PendingOperations())
    entries += lstrcmpiA(operation.from.c_str(), start.application.c_str()) == 0 ||
               lstrcmpiA(operation.from.c_str(), copyFolder.c_str()) == 0;
  EXPECT_EQ(entries, 2) << sim::PendingOperations().size() << " pending operations";
  std::optional<sim::Security> security = sim::SecurityOf(copyFolder);
  ASSERT_TRUE(security.has_value()) << "the copy's folder has its own DACL";
  EXPECT_TRUE(security->daclPresent);
  EXPECT_TRUE(security->daclProtected) << "protected from the parent's entries";
  sim::Restart();
  EXPECT_FALSE(sim::Exists(copyFolder));
}

// No removes nothing and starts nothing.
TEST_F(RoundTripTest, NoRemovesNothing)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  Snapshot installed = TakeSnapshot();
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx"), IDNO), kUninstallDeclined);
  EXPECT_EQ(TakeSnapshot(), installed);
  EXPECT_TRUE(sim::ProcessStarts().empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{kUninstallQuestion});
}

// Links, then registry values and keys, then Brindlex.exe, install.log last, then the
// folder. Brindlex.exe is the first process's running file: it is renamed while that
// process waits, and the renamed file goes once the process has ended.
TEST_F(RoundTripTest, RemovesInOrder)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  size_t before = sim::CallLog().size();
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallRemoved);
  std::vector<std::string> removals;
  for (size_t i = before; i < sim::CallLog().size(); ++i) {
    const std::string& call = sim::CallLog()[i];
    for (const char* kind : {"DeleteFileA ", "RemoveDirectoryA ", "RegDeleteValueA ", "RegDeleteKeyA "})
      if (call.rfind(kind, 0) == 0 && call.find("C:\\Temp") == std::string::npos)
        removals.push_back(call);
  }
  std::vector<std::string> expected = {
      std::string("DeleteFileA ") + kMenuLink,
      std::string("RemoveDirectoryA ") + kGroup,
      std::string("DeleteFileA ") + kStartUpLink,
      "RegDeleteValueA DisplayName",
      "RegDeleteValueA UninstallString",
      std::string("RegDeleteKeyA ") + kUninstallKey,
      "RegDeleteValueA Path",
      std::string("RegDeleteKeyA ") + kProductKey,
      "DeleteFileA C:\\bx\\Brindlex.exe",
      "DeleteFileA C:\\bx\\install.log",
      "DeleteFileA C:\\bx\\BXD1.tmp",
      "RemoveDirectoryA C:\\bx",
  };
  EXPECT_EQ(removals, expected);
  // The shell hears once of each folder that changed: the group's removal (the link
  // in it with it), the StartUp link, the install folder's removal.
  EXPECT_EQ(Told(), (std::vector<std::string>{Told(SHCNE_RMDIR, kGroup), Told(SHCNE_DELETE, kStartUpLink),
                                              Told(SHCNE_RMDIR, "C:\\bx")}));
}

// A group that stays (it holds a user's file, and is kept as theirs): the shell hears
// of the link deleted in it.
TEST_F(RoundTripTest, ShellHearsOfTheLinkInAGroupThatStays)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::PutFile(std::string(kGroup) + "\\notes.txt", "mine");
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallRemoved);
  EXPECT_EQ(Told(), (std::vector<std::string>{Told(SHCNE_DELETE, kMenuLink), Told(SHCNE_DELETE, kStartUpLink),
                                              Told(SHCNE_RMDIR, "C:\\bx")}));
}

// A clean removal closes with an information icon, items left and a refusal with a
// warning icon; the questions keep their plain boxes.
TEST_F(RoundTripTest, MessagesCarryTheirIcons)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  ASSERT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallRemoved);
  EXPECT_EQ(sim::MessageBoxes()[boxesBefore].type, MB_YESNO);
  EXPECT_EQ(sim::MessageBoxes().back().type, MB_OK | MB_ICONINFORMATION);
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::HoldOpen("C:\\bx\\install.log", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallItemsLeft);
  EXPECT_EQ(sim::MessageBoxes().back().type, MB_OK | MB_ICONWARNING);
  sim::HoldOpen("C:\\bx\\install.log", FILE_SHARE_READ | FILE_SHARE_WRITE, false);
  sim::PutFile("C:\\bx\\install.log", "damaged\r\n");
  ASSERT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallNotStarted);
  EXPECT_EQ(sim::MessageBoxes().back().type, MB_OK | MB_ICONWARNING);
}

// The first process exits with the copy's result as soon as the copy signals it, and
// with the copy's exit code when the copy ended first.
TEST_F(RoundTripTest, FirstProcessTakesTheCopysResult)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::HoldOpen("C:\\bx\\install.log", FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallItemsLeft);
  EXPECT_EQ(copyResult, kUninstallItemsLeft);
  sim::Reset();
  SetUp();
  copyEndsFirst = true;
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallRemoved);
  EXPECT_EQ(sim::OpenObjectHandles(), 0);
}

// A second uninstall while one runs is refused before anything.
TEST_F(RoundTripTest, SecondUninstallIsRefused)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  Snapshot installed = TakeSnapshot();
  sim::HoldMutex(kMutexName);
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallNotStarted);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kAlreadyRunning});
  EXPECT_EQ(TakeSnapshot(), installed);
}

// The copy acts only for the very file the first process runs: a command line naming
// another folder whose Brindlex.exe is some other file is refused.
TEST_F(RoundTripTest, CopyRefusesAnotherExecutable)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  ASSERT_EQ(InstallInto("C:\\other"), IDOK);
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDYES : IDOK; });
  Snapshot installed = TakeSnapshot();
  sim::QueueWaitAction([] {
    sim::ProcessStart start = sim::ProcessStarts().back();
    std::string forged = start.commandLine;
    forged.replace(forged.rfind("\"C:\\bx\""), 7, "\"C:\\other\"");
    sim::SetModulePath(start.application);
    EXPECT_EQ(BrindlexUninstall(forged.c_str(), nullptr), kUninstallNotStarted);
    sim::EndProcess(start.id, kUninstallNotStarted);
  });
  sim::SetModulePath(ExecutableIn("C:\\bx"));
  EXPECT_EQ(BrindlexUninstall("\"C:\\bx\\Brindlex.exe\" u", nullptr), kUninstallNotStarted);
  Snapshot after = TakeSnapshot();
  EXPECT_EQ(after, installed);
}

// A copy's command line that is not what the first process writes starts nothing.
TEST_F(RoundTripTest, CopyRefusesAMalformedHandOver)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::SetMessageBoxAnswerer([](const sim::MessageBox&) { return IDOK; });
  Snapshot installed = TakeSnapshot();
  for (const char* commandLine : {
           "\"C:\\T\\B.exe\" /BrindlexUninstallCopy 4294967296 1 2 3 4 5 \"C:\\bx\"",
           "\"C:\\T\\B.exe\" /BrindlexUninstallCopy 4294967295 1 2 3 4 5 \"C:\\bx\"",
           "\"C:\\T\\B.exe\" /BrindlexUninstallCopy 1 2 3 4 5 \"C:\\bx\"",
           "\"C:\\T\\B.exe\" /BrindlexUninstallCopy 1 2 3 4 5 6 C:\\bx",
           "\"C:\\T\\B.exe\" /BrindlexUninstallCopy 1 2 3 4 5 6 \"C:\\bx\" more",
       })
    EXPECT_EQ(BrindlexUninstall(commandLine, nullptr), kUninstallNotStarted) << commandLine;
  EXPECT_EQ(TakeSnapshot(), installed);
  EXPECT_EQ(sim::CallCount("WaitForSingleObject"), 0);
}

// Only "u" (and the copy's own form) asks for the uninstall.
TEST(UninstallCommand, RecognisesOnlyTheTwoForms)
{
  EXPECT_TRUE(BrindlexIsUninstallCommand("\"C:\\bx\\Brindlex.exe\" u"));
  EXPECT_TRUE(BrindlexIsUninstallCommand("C:\\bx\\Brindlex.exe U  "));
  EXPECT_TRUE(BrindlexIsUninstallCommand("\"C:\\T\\BXU1\\Brindlex.exe\" /BrindlexUninstallCopy 1 2 3 4 5 6 \"C:\\bx\""));
  EXPECT_FALSE(BrindlexIsUninstallCommand("\"C:\\bx\\Brindlex.exe\""));
  EXPECT_FALSE(BrindlexIsUninstallCommand("\"C:\\bx\\Brindlex.exe\" t"));
  EXPECT_FALSE(BrindlexIsUninstallCommand("\"C:\\bx\\Brindlex.exe\" u x"));
  EXPECT_FALSE(BrindlexIsUninstallCommand("\"C:\\bx\\Brindlex.exe\" uu"));
  EXPECT_FALSE(BrindlexIsUninstallCommand(nullptr));
}

}  // namespace
}  // namespace test
