// The uninstall on Windows 95 (no security, no MoveFileExA, RegDeleteKeyA deleting
// a tree, WININIT.INI for the restart) and on NT without administrator rights, which
// Wine cannot show; a Brindlex.exe in use; the temporary folder; the product's hooks.
#include "tests/uninstall/uninstall_fixture.h"

namespace test {
namespace {

const char kExe[] = "C:\\bx\\Brindlex.exe";
const char kWininit[] = "C:\\Windows\\WININIT.INI";
// Another instance of the product, running from the installation's Brindlex.exe.
const DWORD kInstance = 3000;

using Windows95Test = UninstallTest;

TEST_F(Windows95Test, CopyIsAFileRemovedThroughWininit)
{
  sim::SetWindows95();
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::PutFile(kWininit, "[Other]\r\nA=B\r\n");
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  ExpectAllRemoved("C:\\bx");
  ASSERT_EQ(sim::ProcessStarts().size(), 1u);
  std::string copy = sim::ProcessStarts()[0].application;
  EXPECT_EQ(copy.rfind("C:\\Temp\\BXU", 0), 0u) << copy;
  EXPECT_EQ(sim::ProcessStarts()[0].directory, "C:\\Windows\\System");
  EXPECT_EQ(*sim::FileBytes(kWininit), "[Other]\r\nA=B\r\n\r\n[rename]\r\nNUL=" + sim::ShortPath(copy) + "\r\n");
  EXPECT_EQ(sim::CallCount("SetSecurityDescriptorDacl"), 0);
  EXPECT_TRUE(sim::PendingOperations().empty());
  sim::Restart();
  EXPECT_FALSE(sim::Exists(copy));
}

// Lines go into an existing [rename] section, after its header; the others stay.
TEST_F(Windows95Test, LinesJoinTheExistingRenameSection)
{
  sim::SetWindows95();
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::PutFile("C:\\OLD.TXT", "old");
  sim::PutFile(kWininit, "[rename]\r\nNUL=C:\\OLD.TXT\r\n");
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved);
  std::string copy = sim::ProcessStarts()[0].application;
  EXPECT_EQ(*sim::FileBytes(kWininit), "[rename]\r\nNUL=" + sim::ShortPath(copy) + "\r\nNUL=C:\\OLD.TXT\r\n");
  sim::Restart();
  EXPECT_FALSE(sim::Exists(copy));
  EXPECT_FALSE(sim::Exists("C:\\OLD.TXT"));
}

// RegDeleteKeyA deletes a whole tree on Windows 95: a key with a subkey is never
// handed to it.
// The subkey is someone else's: kept, and the exit code stays 0.
TEST_F(Windows95Test, KeyWithASubkeyIsNeverDeleted)
{
  sim::SetWindows95();
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::WriteValue(HKEY_LOCAL_MACHINE, std::string(kProductKey) + "\\Settings", "Colour", {REG_SZ, std::string("red\0", 4)});
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved);
  EXPECT_TRUE(sim::ReadValue(HKEY_LOCAL_MACHINE, std::string(kProductKey) + "\\Settings", "Colour").has_value());
  EXPECT_FALSE(sim::ReadValue(HKEY_LOCAL_MACHINE, kProductKey, kPathValue).has_value());
  for (const std::string& call : sim::CallLog())
    EXPECT_NE(call, std::string("RegDeleteKeyA ") + kProductKey);
  EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

// A key whose content cannot be counted is never taken for an empty one: on Windows
// 95 RegDeleteKeyA would take its whole tree.
TEST_F(Windows95Test, KeyWhoseContentCannotBeCountedIsKept)
{
  sim::SetWindows95();
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  const std::string settings = std::string(kProductKey) + "\\Settings";
  sim::WriteValue(HKEY_LOCAL_MACHINE, settings, "Colour", {REG_SZ, std::string("red\0", 4)});
  sim::FailCall("RegQueryInfoKeyA", ERROR_ACCESS_DENIED, true);
  EXPECT_EQ(Uninstall(kExe), kUninstallItemsLeft);
  EXPECT_EQ(copyResult, kUninstallItemsLeft);
  EXPECT_TRUE(sim::ReadValue(HKEY_LOCAL_MACHINE, settings, "Colour").has_value());
  EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(sim::ReadValue(HKEY_LOCAL_MACHINE, kProductKey, kPathValue).has_value());
  for (const std::string& call : sim::CallLog())
    EXPECT_NE(call.rfind("RegDeleteKeyA ", 0), 0u) << call;
}

// A Brindlex.exe another instance holds: Cancel leaves it, with install.log and the
// folder, and schedules nothing of the installation (a reinstallation before the
// restart would lose its executable). The instance is seen beforehand: the first
// process already exits with items left.
TEST_F(Windows95Test, ExecutableInUseStaysWithItsLog)
{
  sim::SetWindows95();
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::LockFile(kExe);
  sim::SetProcessImage(kInstance, kExe);
  EXPECT_EQ(Uninstall(kExe, IDYES, IDCANCEL), kUninstallItemsLeft) << ClosingMessage();
  EXPECT_EQ(copyResult, kUninstallItemsLeft) << ClosingMessage();
  EXPECT_EQ(sim::FileBytes(kWininit)->find("NUL=" + sim::ShortPath(kExe)), std::string::npos);
  EXPECT_EQ(ClosingMessage().find("Restart Windows"), std::string::npos) << ClosingMessage();
  sim::LockFile(kExe, false);
  sim::Restart();
  EXPECT_TRUE(sim::Exists(kExe));
  EXPECT_TRUE(sim::Exists("C:\\bx\\install.log"));
}

// Windows 95's prediction with another process listed by Toolhelp32 under each
// name it may give: the same file under any name, or a bare name of the
// executable's (as Wine lists processes), counts as another instance, and the caller
// hears 3, as the copy then finds; another file, another name, do not.
struct ListedCase : Labelled {
  std::string image;  // the other process's entry
  int first;
  bool bareNames = false;  // every process listed by its bare name
  int copy = -1;           // the copy's exit code, when not `first`
};

class ListedInstances : public UninstallTest, public ::testing::WithParamInterface<ListedCase> {};

TEST_P(ListedInstances, CountByIdentityOrAsBareName)
{
  sim::SetWindows95();
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::PutFile("C:\\Other\\Brindlex.exe", "another program");
  sim::SubstituteDrive('S', "C:\\bx");
  std::string image = GetParam().image == "short" ? sim::ShortPath(kExe) : GetParam().image;
  sim::SetProcessImage(3000, image);
  sim::SetBareProcessNames(GetParam().bareNames);
  EXPECT_EQ(Uninstall(kExe), GetParam().first) << ClosingMessage();
  EXPECT_EQ(copyResult, GetParam().copy >= 0 ? GetParam().copy : GetParam().first) << ClosingMessage();
}

const ListedCase kListed[] = {
    {{"full_path"}, kExe, kUninstallItemsLeft},
    {{"short_path"}, "short", kUninstallItemsLeft},
    {{"substituted_drive"}, "S:\\Brindlex.exe", kUninstallItemsLeft},
    {{"bare_name"}, kExe, kUninstallItemsLeft, true},
    // Cautious: the bare name may be this executable's.
    {{"bare_names_of_another_file"}, "C:\\Other\\Brindlex.exe", kUninstallItemsLeft, true, kUninstallRemoved},
    {{"another_file_of_that_name"}, "C:\\Other\\Brindlex.exe", kUninstallRemoved},
    {{"another_bare_name"}, "Other.exe", kUninstallRemoved},
};
INSTANTIATE_TEST_SUITE_P(Entries, ListedInstances, ::testing::ValuesIn(kListed), LabelName());

using NtTest = UninstallTest;

// Without the rights to delete the keys the entry would be stranded: refused before the question.
TEST_F(NtTest, WithoutRightsNothingIsRemoved)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::SetLimitedUser();
  Snapshot installed = TakeSnapshot();
  EXPECT_EQ(Uninstall(kExe), kUninstallNotStarted);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNoRegistryRights});
  EXPECT_EQ(TakeSnapshot(), installed);
  EXPECT_TRUE(sim::ProcessStarts().empty());
}

// In use: Cancel renames it to a unique name and schedules that name, never
// Brindlex.exe itself; the folder follows at the restart.
TEST_F(NtTest, ExecutableInUseIsRenamedAndScheduled)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::SetProcessImage(kInstance, kExe);
  EXPECT_EQ(Uninstall(kExe, IDYES, IDCANCEL), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(copyResult, kUninstallRemoved);
  EXPECT_FALSE(sim::Exists(kExe));
  EXPECT_FALSE(sim::Exists("C:\\bx\\install.log"));
  std::vector<std::string> scheduled;
  for (const sim::PendingOperation& operation : sim::PendingOperations()) {
    EXPECT_TRUE(operation.to.empty());
    if (operation.from.rfind("C:\\bx", 0) == 0)
      scheduled.push_back(operation.from);
  }
  EXPECT_EQ(scheduled, (std::vector<std::string>{"C:\\bx\\BXD1.tmp", "C:\\bx"}));
  EXPECT_NE(ClosingMessage().find("Restart Windows"), std::string::npos) << ClosingMessage();
  // The question and the closing message, each while the first process waited.
  EXPECT_EQ(firstRanAtBox, (std::vector<bool>{true, true, true}));
  sim::EndProcess(kInstance, 0);
  sim::Restart();
  EXPECT_FALSE(sim::Exists("C:\\bx"));
}

// Retry after the product's instances were asked to close removes it at once.
TEST_F(NtTest, RetryAfterTheInstancesClosed)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::SetProcessImage(kInstance, kExe);
  static int asked;
  asked = 0;
  BrindlexUninstallHooks closing = {[](void*) {
                                      if (++asked == 2)
                                        sim::EndProcess(kInstance, 0);
                                    },
                                    nullptr, nullptr};
  hooks = &closing;
  EXPECT_EQ(Uninstall(kExe, IDYES, IDRETRY), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(asked, 2) << "asked before anything was removed and before the Retry";
  ExpectAllRemoved("C:\\bx");
  EXPECT_FALSE(sim::Exists("C:\\bx"));
  EXPECT_FALSE(sim::Exists("C:\\bx\\BXD1.tmp"));
  EXPECT_EQ(ClosingMessage(), kRemoved) << "nothing is left for the restart";
}

// The product's own settings: what it could not remove is listed.
TEST_F(NtTest, SettingsLeftAreListed)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  BrindlexUninstallHooks settings = {nullptr,
                                     [](void*, LPSTR left, int size) -> BOOL {
                                       lstrcpynA(left, "HKEY_CURRENT_USER\\Software\\Brindlex: in use.", size);
                                       return FALSE;
                                     },
                                     nullptr};
  hooks = &settings;
  EXPECT_EQ(Uninstall(kExe), kUninstallItemsLeft);
  EXPECT_NE(ClosingMessage().find("HKEY_CURRENT_USER\\Software\\Brindlex: in use."), std::string::npos)
      << ClosingMessage();
  ExpectAllRemoved("C:\\bx");
}

// What the settings hook says it left, however long or short, is a line of the
// closing message, and the result tells items were left.
struct SettingsTextCase : Labelled {
  BOOL (*removeSettings)(void*, LPSTR, int);
  std::string listed;
};

class SettingsTexts : public UninstallTest, public ::testing::WithParamInterface<SettingsTextCase> {};

TEST_P(SettingsTexts, CountAsLeft)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  BrindlexUninstallHooks settings = {nullptr, GetParam().removeSettings, nullptr};
  hooks = &settings;
  EXPECT_EQ(Uninstall(kExe), kUninstallItemsLeft);
  EXPECT_EQ(copyResult, kUninstallItemsLeft);
  EXPECT_NE(ClosingMessage().find(GetParam().listed), std::string::npos) << ClosingMessage();
  ExpectAllRemoved("C:\\bx");
}

const SettingsTextCase kSettingsTexts[] = {
    {{"a_line"},
     [](void*, LPSTR left, int size) -> BOOL {
       lstrcpynA(left, "HKEY_CURRENT_USER\\Software\\Brindlex: in use.", size);
       return FALSE;
     },
     "\nHKEY_CURRENT_USER\\Software\\Brindlex: in use.\n"},
    // As long as the buffer allows: listed whole, on a line of its own.
    {{"as_long_as_it_may_be"},
     [](void*, LPSTR left, int size) -> BOOL {
       std::fill(left, left + size - 1, 'x');
       left[size - 1] = '\0';
       return FALSE;
     },
     "\n" + std::string(kUninstallMessageSize - 2, 'x') + "\n"},
    // The whole buffer filled, no terminator: cut within it.
    {{"filling_the_buffer_without_a_terminator"},
     [](void*, LPSTR left, int size) -> BOOL {
       std::fill(left, left + size, 'y');
       return FALSE;
     },
     "\n" + std::string(kUninstallMessageSize - 2, 'y') + "\n"},
    {{"nothing_said"}, [](void*, LPSTR, int) -> BOOL { return FALSE; }, kLeftSettingsUnnamed},
};
INSTANTIATE_TEST_SUITE_P(Hooks, SettingsTexts, ::testing::ValuesIn(kSettingsTexts), LabelName());

using TempTest = UninstallTest;

// A TMP inside the install folder would keep it: the Windows folder's TEMP is used.
TEST_F(TempTest, TemporaryFolderInsideTheInstallationFallsBack)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::MakeDirectory("C:\\bx\\tmp");
  sim::MakeDirectory("C:\\Windows\\TEMP");
  sim::SetEnvironment("TMP", std::string("C:\\BX\\TMP"));
  // The user's tmp folder stays, and with it the install folder: someone else's.
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(sim::ProcessStarts()[0].application.rfind("C:\\Windows\\TEMP\\BXU", 0), 0u)
      << sim::ProcessStarts()[0].application;
  EXPECT_TRUE(sim::IsDirectory("C:\\bx\\tmp"));
  EXPECT_FALSE(sim::Exists(kExe));
}

// A TMP that reaches the install folder through another name (a substituted drive)
// is inside it too: told by the folder's identity, not its text. The folder, being
// the temporary folder, stays (as a folder the system names), said as kept.
TEST_F(TempTest, TemporaryFolderReachingTheInstallationByAnotherNameFallsBack)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::MakeDirectory("C:\\Windows\\TEMP");
  sim::SubstituteDrive('Q', "C:\\bx");
  sim::SetEnvironment("TMP", std::string("Q:\\"));
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(sim::ProcessStarts()[0].application.rfind("C:\\Windows\\TEMP\\BXU", 0), 0u)
      << sim::ProcessStarts()[0].application;
  EXPECT_FALSE(sim::Exists(kExe));
  EXPECT_TRUE(sim::IsDirectory("C:\\bx"));
  EXPECT_NE(ClosingMessage().find("C:\\bx: a folder Windows names"), std::string::npos) << ClosingMessage();
}

// TMP's folders up to its drive's root are compared with the install folder: the
// root is "C:\\", never "C:" (the drive's current folder, here the install folder).
TEST_F(TempTest, TemporaryFolderIsClimbedToItsRootNotToTheCurrentFolder)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  ASSERT_FALSE(sim::Exists("C:\\Windows\\TEMP"));
  sim::SetCurrentDirectory("C:\\bx");
  sim::SetEnvironment("TMP", std::string("C:\\Temp"));
  Uninstall(kExe);
  std::vector<std::string> boxes = Boxes();
  EXPECT_EQ(std::find(boxes.begin(), boxes.end(), kNoTempFolder), boxes.end()) << ::testing::PrintToString(boxes);
  ASSERT_EQ(sim::ProcessStarts().size(), 1u);
  EXPECT_EQ(sim::ProcessStarts()[0].application.rfind("C:\\Temp\\BXU", 0), 0u) << sim::ProcessStarts()[0].application;
}

TEST_F(TempTest, NoUsableTemporaryFolderRefuses)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::MakeDirectory("C:\\bx\\tmp");
  sim::SetEnvironment("TMP", std::string("C:\\bx\\tmp"));
  Snapshot installed = TakeSnapshot();
  EXPECT_EQ(Uninstall(kExe), kUninstallNotStarted);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kNoTempFolder});
  EXPECT_EQ(TakeSnapshot(), installed);
}

}  // namespace
}  // namespace test
