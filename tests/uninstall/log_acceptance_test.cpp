// install.log gates the uninstall: every shape the installer writes is accepted (made
// here by the real installer, with its options and its failures), and every kind of
// edit is refused with one message naming the log, before anything is removed.
#include <functional>

#include "tests/uninstall/uninstall_fixture.h"

namespace test {
namespace {

std::string LogRefused(const std::string& log)
{
  return "Can't uninstall Brindlex: the installation log " + log +
         " is missing, damaged or not the one this installation wrote. Install Brindlex again into this folder, "
         "then uninstall it.\n\nNothing was removed.";
}

std::string LogOfAnotherFolder(const std::string& log, const std::string& folder)
{
  return "Can't uninstall Brindlex from here: its installation log " + log + " was written for the folder " +
         folder +
         ". Brindlex was moved, or is started through another name for its folder: uninstall it from the folder "
         "the log names, or install it again into this folder and then uninstall it.\n\nNothing was removed.";
}

// Installs answering every box: Yes to making the directory, No to running Brindlex, OK otherwise.
INT_PTR InstallAnswering(const std::string& directory, bool startMenu, bool startup)
{
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) {
    if (box.text == kQuestion)
      return IDYES;
    return box.type == MB_YESNO ? IDNO : IDOK;
  });
  sim::QueueAction([directory] { sim::TypeText(IDC_DIRECTORY, directory); });
  for (int id : {IDC_START_MENU, IDC_STARTUP}) {
    bool on = id == IDC_START_MENU ? startMenu : startup;
    sim::QueueAction([id, on] {
      if ((sim::CheckState(id) == BST_CHECKED) != on)
        sim::Click(id);
    });
  }
  sim::QueueAction([] { sim::Click(IDOK); });
  return RunInstaller(sim::Instance());
}

// ---- Accepted ---------------------------------------------------------------------------

struct AcceptedCase : Labelled {
  std::string directory;
  bool startMenu;
  std::function<void(const std::string& directory)> before;  // faults of the installation
};

class AcceptedLogs : public UninstallTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedLogs, AreRemovedWhole)
{
  const AcceptedCase& c = GetParam();
  if (c.before)
    c.before(c.directory);
  ASSERT_EQ(InstallAnswering(c.directory, c.startMenu, true), IDOK);
  ASSERT_TRUE(sim::FileBytes(LogIn(c.directory)).has_value());
  EXPECT_EQ(Uninstall(ExecutableIn(c.directory)), kUninstallRemoved) << ::testing::PrintToString(Boxes());
  ExpectAllRemoved(c.directory);
  EXPECT_FALSE(sim::Exists(c.directory));
}

const AcceptedCase kAccepted[] = {
    {{"plain"}, "C:\\bx", false, {}},
    {{"icons"}, "C:\\bx", true, {}},
    {{"uninstall_key_failed"},
     "C:\\bx",
     true,
     [](const std::string&) { sim::FailCall("RegCreateKeyExA", ERROR_ACCESS_DENIED, false, kUninstallKey); }},
    {{"product_key_failed"},
     "C:\\bx",
     true,
     [](const std::string&) { sim::FailCall("RegCreateKeyExA", ERROR_ACCESS_DENIED, false, kProductKey); }},
    {{"start_menu_link_failed"},
     "C:\\bx",
     true,
     [](const std::string&) { sim::FailCall("IPersistFile::Save", E_FAIL, false, kMenuLink); }},
    {{"startup_link_failed"},
     "C:\\bx",
     true,
     [](const std::string&) { sim::FailCall("IPersistFile::Save", E_FAIL, false, kStartUpLink); }},
    // The short form could not be had: the last record holds the long path.
    {{"icon_record_holds_the_long_path"},
     "C:\\Program Files\\Brindlex",
     true,
     [](const std::string& directory) {
       sim::MakeDirectory("C:\\Program Files");
       sim::FailCall("GetShortPathNameA", ERROR_ACCESS_DENIED, false, ExecutableIn(directory));
     }},
    // In 932 the last character's second byte has a lead byte's value: it still ends
    // on a whole character, as only a walk from the record's start can tell.
    {{"cp932_last_character_with_a_lead_byte_value_second"},
     "C:\\bx\x81\x81",
     true,
     [](const std::string&) { sim::SetCodePage(932); }},
    {{"longest_directory"},
     DirectoryOfLength(kMaxDirectoryLength),
     true,
     [](const std::string&) { sim::MakeDirectory(kLongParent); }},
};
INSTANTIATE_TEST_SUITE_P(Shapes, AcceptedLogs, ::testing::ValuesIn(kAccepted), LabelName());

// ---- Refused ----------------------------------------------------------------------------

struct RefusedCase : Labelled {
  bool startMenu;
  std::function<std::optional<std::string>(std::string log)> edit;  // nullopt: no log
  std::string otherFolder = "";  // a whole log of another folder: the folder it names
};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

class RefusedLogs : public UninstallTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLogs, RemoveNothing)
{
  const RefusedCase& c = GetParam();
  ASSERT_EQ(InstallAnswering("C:\\other", true, true), IDOK);
  ASSERT_EQ(InstallAnswering("C:\\bx", c.startMenu, true), IDOK);
  std::optional<std::string> edited = c.edit(*sim::FileBytes(LogIn("C:\\bx")));
  if (edited)
    sim::PutFile(LogIn("C:\\bx"), *edited);
  else
    sim::RemoveTree(LogIn("C:\\bx"));
  Snapshot installed = TakeSnapshot();
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallNotStarted);
  std::string refusal =
      c.otherFolder.empty() ? LogRefused(LogIn("C:\\bx")) : LogOfAnotherFolder(LogIn("C:\\bx"), c.otherFolder);
  EXPECT_EQ(Boxes(), std::vector<std::string>{refusal});
  EXPECT_EQ(TakeSnapshot(), installed);
  EXPECT_TRUE(sim::ProcessStarts().empty());
}

const char kStart[] = "***  Installation Started 03/05/01 09:07  ***\r\n";

const RefusedCase kRefused[] = {
    {{"missing"}, true, [](std::string) -> std::optional<std::string> { return std::nullopt; }},
    {{"empty"}, true, [](std::string) -> std::optional<std::string> { return std::string(); }},
    {{"cut_in_a_record"}, true, [](std::string log) -> std::optional<std::string> { return log.substr(0, 200); }},
    {{"cut_after_fifteen_records"},
     false,
     [](std::string log) -> std::optional<std::string> {
       return log.substr(0, log.rfind("RegDB Root: 2\r\n"));
     }},
    {{"plain_without_its_last_line_end"},
     false,
     [](std::string log) -> std::optional<std::string> { return log.substr(0, log.size() - 2); }},
    {{"icons_with_a_last_line_end"}, true, [](std::string log) -> std::optional<std::string> { return log + "\r\n"; }},
    {{"a_record_more"},
     false,
     [](std::string log) -> std::optional<std::string> { return log + "RegDB Root: 2\r\n"; }},
    {{"date_not_digits"},
     true,
     [](std::string log) -> std::optional<std::string> { return Replace(log, "03/05/01", "03/05/0x"); }},
    {{"start_line_one_space"},
     true,
     [](std::string log) -> std::optional<std::string> { return Replace(log, "***  Inst", "*** Inst"); }},
    {{"start_line_foreign"},
     true,
     [](std::string log) -> std::optional<std::string> { return Replace(log, kStart, "*** Setup Log ***\r\n"); }},
    {{"title_changed"},
     true,
     [](std::string log) -> std::optional<std::string> { return Replace(log, "Title: Brindlex", "Title: Other"); }},
    {{"made_dir_elsewhere"},
     true,
     [](std::string log) -> std::optional<std::string> {
       return Replace(log, "Made Dir: C:\\bx\r\n", "Made Dir: C:\\other\r\n");
     }},
    {{"file_copy_elsewhere"},
     true,
     [](std::string log) -> std::optional<std::string> {
       return Replace(log, "File Copy: C:\\bx\\", "File Copy: C:\\other\\");
     }},
    // The other installation's own log, put here: it does not name this executable.
    {{"another_installations_log"},
     true,
     [](std::string) -> std::optional<std::string> { return sim::FileBytes(LogIn("C:\\other")); },
     "C:\\other"},
    {{"registry_directory_differs"},
     true,
     [](std::string log) -> std::optional<std::string> {
       return Replace(log, "RegDB Val: C:\\bx\r\n", "RegDB Val: C:\\other\r\n");
     }},
    {{"registry_root_changed"},
     true,
     [](std::string log) -> std::optional<std::string> { return Replace(log, "RegDB Root: 2", "RegDB Root: 1"); }},
    {{"registry_key_changed"},
     true,
     [](std::string log) -> std::optional<std::string> {
       return Replace(log, "RegDB Key: Software\\Brindlex", "RegDB Key: Software\\Other");
     }},
    {{"registry_records_swapped"},
     true,
     [](std::string log) -> std::optional<std::string> {
       return Replace(log, "RegDB Val: Brindlex\r\nRegDB Name: DisplayName\r\n",
                      "RegDB Name: DisplayName\r\nRegDB Val: Brindlex\r\n");
     }},
    {{"icon_group_changed"},
     true,
     [](std::string log) -> std::optional<std::string> { return Replace(log, "Icon Group: Brindlex", "Icon Group: X"); }},
    {{"icon_command_elsewhere"},
     true,
     [](std::string log) -> std::optional<std::string> {
       return log.substr(0, log.rfind("Icon Cmd: ")) + "Icon Cmd: " + sim::ShortPath(ExecutableIn("C:\\other"));
     }},
    {{"line_feeds_only"},
     false,
     [](std::string log) -> std::optional<std::string> {
       std::string plain;
       for (char c : log)
         if (c != '\r')
           plain += c;
       return plain;
     }},
    {{"a_lone_carriage_return"},
     true,
     [](std::string log) -> std::optional<std::string> { return Replace(log, "Title: ", "Title:\r "); }},
    {{"a_nul_byte"},
     true,
     [](std::string log) -> std::optional<std::string> { return Replace(log, "Title: ", std::string("Title:\0 ", 8)); }},
    // Where only the NUL's own check sees it: the record up to the NUL is as written.
    {{"a_nul_byte_ending_a_record"},
     true,
     [](std::string log) -> std::optional<std::string> {
       return Replace(log, "Installation\r\n", std::string("Installation\0\r\n", 15));
     }},
    {{"a_nul_byte_ending_the_file"}, true, [](std::string log) -> std::optional<std::string> { return log + '\0'; }},
    // A record past the 19th, with or without its line end, is refused before it is kept.
    {{"a_twentieth_record_with_its_line_end"},
     true,
     [](std::string log) -> std::optional<std::string> { return log + "\r\nRegDB Root: 2\r\n"; }},
    {{"a_twentieth_record_ending_the_file"},
     true,
     [](std::string log) -> std::optional<std::string> { return log + "\r\nRegDB Root: 2"; }},
    {{"longer_than_any_log"},
     true,
     [](std::string log) -> std::optional<std::string> { return log + std::string(6000, 'x'); }},
};
INSTANTIATE_TEST_SUITE_P(Edits, RefusedLogs, ::testing::ValuesIn(kRefused), LabelName());

using LogTest = UninstallTest;

// A record ending in a lone lead byte of the code page is refused by that check
// alone: here every comparison would pass. The executable "bx\x95\x5cBrindlex.exe"
// at the drive's root is what the directory "C:\bx\x95" makes with "\Brindlex.exe",
// as 0x95 takes the separator for its second byte; the log names that directory.
TEST_F(LogTest, RecordEndingInALoneLeadByteIsRefused)
{
  sim::SetCodePage(932);
  ASSERT_EQ(InstallAnswering("C:\\bx", false, true), IDOK);
  std::string log = *sim::FileBytes(LogIn("C:\\bx"));
  for (const char* record : {"Made Dir: C:\\bx\r\n", "File Copy: C:\\bx\\", "RegDB Val: C:\\bx\r\n",
                             "RegDB Val: C:\\bx\r\n"}) {
    std::string from = record;
    std::string to = from;
    to.insert(from.find("bx") + 2, "\x95");
    log = Replace(log, from, to);
  }
  const std::string executable = "C:\\bx\x95\x5c" "Brindlex.exe";
  sim::PutFile(executable, *sim::FileBytes(ExecutableIn("C:\\bx")));
  sim::PutFile("C:\\install.log", log);
  Snapshot installed = TakeSnapshot();
  EXPECT_EQ(Uninstall(executable), kUninstallNotStarted);
  EXPECT_EQ(Boxes(), std::vector<std::string>{LogRefused("C:\\install.log")});
  EXPECT_EQ(TakeSnapshot(), installed);
}

// A drive-root log whose directory is emptied (its Made Dir and both RegDB Val records
// that hold it): "\Brindlex.exe" would still name the executable, but an empty value
// is no value the installer writes.
TEST_F(LogTest, EmptyDirectoryIsRefused)
{
  ASSERT_EQ(InstallAnswering("C:\\", false, true), IDOK);
  std::string log = *sim::FileBytes("C:\\install.log");
  log = Replace(log, "Made Dir: C:\r\n", "Made Dir: \r\n");
  log = Replace(log, "File Copy: C:\\Brindlex.exe\r\n", "File Copy: \\Brindlex.exe\r\n");
  log = Replace(log, "RegDB Val: C:\r\n", "RegDB Val: \r\n");
  log = Replace(log, "RegDB Val: C:\r\n", "RegDB Val: \r\n");
  sim::PutFile("C:\\install.log", log);
  Snapshot installed = TakeSnapshot();
  EXPECT_EQ(Uninstall("C:\\Brindlex.exe"), kUninstallNotStarted);
  EXPECT_EQ(Boxes(), std::vector<std::string>{LogRefused("C:\\install.log")});
  EXPECT_EQ(TakeSnapshot(), installed);
}

// A moved installation, or one started through another name for its folder, has an
// intact log that names its old folder: the refusal says so.
TEST_F(LogTest, LogOfAMovedInstallationNamesItsFolder)
{
  ASSERT_EQ(InstallAnswering("C:\\bx", true, true), IDOK);
  ASSERT_TRUE(MoveFileA("C:\\bx", "C:\\moved"));
  Snapshot installed = TakeSnapshot();
  EXPECT_EQ(Uninstall("C:\\moved\\Brindlex.exe"), kUninstallNotStarted);
  EXPECT_EQ(Boxes(), std::vector<std::string>{LogOfAnotherFolder("C:\\moved\\install.log", "C:\\bx")});
  EXPECT_EQ(TakeSnapshot(), installed);
  ASSERT_TRUE(MoveFileA("C:\\moved", "C:\\bx"));
  sim::SubstituteDrive('Q', "C:\\bx");
  EXPECT_EQ(Uninstall("Q:\\Brindlex.exe"), kUninstallNotStarted);
  EXPECT_EQ(Boxes(), std::vector<std::string>{LogOfAnotherFolder("Q:\\install.log", "C:\\bx")});
  // From the folder its log names, it goes.
  EXPECT_EQ(Uninstall(ExecutableIn("C:\\bx")), kUninstallRemoved) << ClosingMessage();
  EXPECT_FALSE(sim::Exists("C:\\bx"));
}

// The copy reads the log again: one edited after the question stops it before anything.
TEST_F(LogTest, CopyRefusesALogEditedAfterTheQuestion)
{
  ASSERT_EQ(InstallAnswering("C:\\bx", true, true), IDOK);
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDYES : IDOK; });
  Snapshot installed;
  sim::QueueWaitAction([&installed] {
    sim::PutFile(LogIn("C:\\bx"), "edited\r\n");
    installed = TakeSnapshot();
    sim::ProcessStart start = sim::ProcessStarts().back();
    sim::SetModulePath(start.application);
    int result = BrindlexUninstall(start.commandLine.c_str(), nullptr);
    EXPECT_EQ(result, kUninstallNotStarted);
    sim::EndProcess(start.id, static_cast<DWORD>(result));
  });
  sim::SetModulePath(ExecutableIn("C:\\bx"));
  EXPECT_EQ(BrindlexUninstall("\"C:\\bx\\Brindlex.exe\" u", nullptr), kUninstallNotStarted);
  EXPECT_EQ(TakeSnapshot(), installed);
  EXPECT_EQ(MessageTexts().back(), LogRefused(LogIn("C:\\bx")));
}

}  // namespace
}  // namespace test
