// Brindlex.exe, install.log and their folder: the exit code never better than what
// happens to them, with what stays named by its real name and reason; the folder
// held from its check to its own removal; read-only files; no silent waits.
#include <algorithm>
#include <functional>

#include <gtest/gtest-spi.h>

#include "tests/uninstall/uninstall_fixture.h"

namespace test {
namespace {

const char kBx[] = "C:\\bx";
const char kExe[] = "C:\\bx\\Brindlex.exe";
const char kLog[] = "C:\\bx\\install.log";
const char kRenamed[] = "C:\\bx\\BXD1.tmp";
const char kWininit[] = "C:\\Windows\\WININIT.INI";
const DWORD kAnotherInstance = 3000;

// The milliseconds the uninstall (its calls from `from` on) slept, in all, between
// its question and the next box: time with nothing new on screen.
DWORD SleptAfterTheQuestion(size_t from)
{
  DWORD slept = 0;
  bool asked = false;
  for (size_t i = from; i < sim::CallLog().size(); ++i) {
    const std::string& call = sim::CallLog()[i];
    if (call.rfind("MessageBoxA", 0) == 0) {
      if (asked)
        break;
      asked = true;
    } else if (asked && call.rfind("Sleep ", 0) == 0) {
      slept += static_cast<DWORD>(std::stoul(call.substr(6)));
    }
  }
  return slept;
}

std::string Left(const char* format, const std::string& path)
{
  char line[kUninstallMessageSize];
  FormatText(line, sizeof line, format, path.c_str());
  return line;
}

struct OutcomeCase : Labelled {
  std::function<void()> change;  // after the installation into C:\bx, both options on
  int first;                     // what the first process exits with: what its caller hears
  int copy;                      // the copy's own exit code
  std::vector<std::string> lines;  // in the closing message
  std::vector<std::string> kept;
  std::vector<std::string> gone;
  DWORD mostSlept;               // before the first box after the question
  bool restartNote = false;
  bool windows95 = false;
  // Another program acting just before the files go (while the settings are removed).
  void (*beforeFiles)() = nullptr;
  // The first process ends (is ended) before the copy's file steps, as after a crash.
  bool firstEndsEarly = false;
  // How often the log is tried for deletion; 0: not counted.
  int logDeletions = 0;
};

class Outcomes : public UninstallTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Runs `action` while the product's settings go, just before the files.
void WhileSettingsGo(BrindlexUninstallHooks* hooks, void (*action)())
{
  *hooks = {nullptr,
            [](void* context, LPSTR, int) -> BOOL {
              reinterpret_cast<void (*)()>(context)();
              return TRUE;
            },
            reinterpret_cast<void*>(action)};
}

// The first process, of the id in `context`, ends as the copy asks its instances to close.
void EndFirstEarly(BrindlexUninstallHooks* hooks, DWORD* first)
{
  *hooks = {[](void* context) {
              DWORD id = *static_cast<DWORD*>(context);
              if (sim::ProcessRunning(id))
                sim::EndProcess(id, 0xC0000005u);
            },
            nullptr, first};
}

int DeletionsOf(const char* path, size_t from)
{
  int deletions = 0;
  for (size_t i = from; i < sim::CallLog().size(); ++i)
    deletions += sim::CallLog()[i] == std::string("DeleteFileA ") + path;
  return deletions;
}

// The caller hears the outcome; never better.
TEST_P(Outcomes, ExitCodeIsTheOutcome)
{
  const OutcomeCase& c = GetParam();
  if (c.windows95)
    sim::SetWindows95();
  ASSERT_EQ(InstallInto(kBx), IDOK);
  c.change();
  BrindlexUninstallHooks acting;
  DWORD first = firstProcessId;
  if (c.beforeFiles)
    WhileSettingsGo(&acting, c.beforeFiles);
  if (c.firstEndsEarly)
    EndFirstEarly(&acting, &first);
  hooks = c.beforeFiles || c.firstEndsEarly ? &acting : nullptr;
  size_t from = sim::CallLog().size();
  EXPECT_EQ(Uninstall(kExe), c.first) << ClosingMessage();
  EXPECT_EQ(copyResult, c.copy);
  std::string closing = ClosingMessage();
  bool othersListed = false;
  for (const std::string& line : c.lines) {
    EXPECT_NE(closing.find(line), std::string::npos) << "no \"" << line << "\" in\n" << closing;
    othersListed = othersListed || line.find("holds other files") != std::string::npos;
  }
  if (!othersListed)
    EXPECT_EQ(closing.find("holds other files"), std::string::npos) << closing;
  if (c.logDeletions > 0)
    EXPECT_EQ(DeletionsOf(kLog, from), c.logDeletions);
  EXPECT_EQ(closing.find("Restart Windows") != std::string::npos, c.restartNote) << closing;
  for (const std::string& item : c.kept)
    EXPECT_TRUE(sim::Exists(item)) << item << " was removed";
  for (const std::string& item : c.gone)
    EXPECT_FALSE(sim::Exists(item)) << item << " is still there";
  EXPECT_LE(SleptAfterTheQuestion(from), c.mostSlept);
  EXPECT_EQ(sim::OpenFileHandles(), 0);
  EXPECT_EQ(sim::OpenObjectHandles(), 0);
  EXPECT_EQ(sim::Problems(), std::vector<std::string>{});
}

void ReadOnly(const char* path)
{
  ASSERT_TRUE(SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY));
}

const OutcomeCase kOutcomes[] = {
    // Five tries, 200 ms apart: a second at most.
    {{"log_held_open_without_delete_sharing"},
     [] { sim::HoldOpen(kLog, FILE_SHARE_READ | FILE_SHARE_WRITE); },
     kUninstallItemsLeft,
     kUninstallItemsLeft,
     {Left(kLeftInUseFormat, kLog), Left(kLeftHoldsLeftFormat, kBx)},
     {kLog, kBx},
     {kExe},
     1000,
     false,
     false,
     nullptr,
     false,
     5},
    {{"executable_held_open_without_delete_sharing"},
     [] { sim::HoldOpen(kExe, FILE_SHARE_READ | FILE_SHARE_WRITE); },
     kUninstallItemsLeft,
     kUninstallItemsLeft,
     {Left(kLeftInUseFormat, kExe), Left(kLeftKeptWithExecutableFormat, kLog), Left(kLeftHoldsLeftFormat, kBx)},
     {kExe, kLog, kBx},
     {kRenamed},
     1000},
    // Another program's current folder: it goes at the restart, after the renamed
    // Brindlex.exe (the first process's running file), which is already gone.
    {{"folder_another_programs_current_directory"},
     [] { sim::HoldOpen(kBx, FILE_SHARE_READ | FILE_SHARE_WRITE); },
     kUninstallRemoved,
     kUninstallRemoved,
     {},
     {kBx},
     {kExe, kLog, kRenamed},
     0,
     true},
    // The running executable renamed, the folder after it at the restart: the
    // current directory is gone by then.
    {{"folder_current_directory_while_the_executable_runs"},
     [] {
       sim::SetProcessImage(kAnotherInstance, kExe);
       sim::HoldOpen(kBx, FILE_SHARE_READ | FILE_SHARE_WRITE);
     },
     kUninstallRemoved,
     kUninstallRemoved,
     {},
     {kRenamed, kBx},
     {kExe, kLog},
     0,
     true},
    // Held by what no list of processes shows (a program that has it open): the
    // closing message, shown before the first process ends, cannot know; the renamed
    // file and the folder go at the restart, as scheduled.
    {{"executable_held_where_no_list_shows_it"},
     [] { sim::LockFile(kExe); },
     kUninstallRemoved,
     kUninstallRemoved,
     {},
     {kRenamed, kBx},
     {kExe, kLog},
     0,
     false},
    // Brindlex.exe renamed, its scheduling refused: the rename undone, Brindlex.exe
    // named, and the temporary copy that cannot go either.
    {{"no_right_to_schedule"},
     [] {
       sim::LockFile(kExe);
       sim::DenyRestartScheduling();
     },
     kUninstallItemsLeft,
     kUninstallItemsLeft,
     {Left(kLeftNotScheduledFormat, kExe), Left(kLeftKeptWithExecutableFormat, kLog),
      "the uninstall's temporary copy"},
     {kExe, kLog},
     {kRenamed},
     0},
    // No right to schedule and no other instance: once the first process has ended,
    // Brindlex.exe, install.log and the folder go by name; only the copy stays.
    {{"no_right_to_schedule_and_nothing_else_runs_it"},
     [] { sim::DenyRestartScheduling(); },
     kUninstallItemsLeft,
     kUninstallItemsLeft,
     {"the uninstall's temporary copy"},
     {},
     {kExe, kLog, kBx, kRenamed},
     0},
    {{"read_only_executable_and_log"},
     [] {
       ReadOnly(kExe);
       ReadOnly(kLog);
     },
     kUninstallRemoved,
     kUninstallRemoved,
     {},
     {},
     {kExe, kLog, kBx, kRenamed},
     0},
    // The running, read-only executable: renamed without its attribute, so that the
    // restart can delete it.
    {{"read_only_executable_in_use"},
     [] {
       ReadOnly(kExe);
       sim::SetProcessImage(kAnotherInstance, kExe);
     },
     kUninstallRemoved,
     kUninstallRemoved,
     {},
     {kRenamed},
     {kExe},
     0,
     true},
    {{"windows95_executable_in_use_and_cancel"},
     [] {
       sim::LockFile(kExe);
       sim::SetProcessImage(kAnotherInstance, kExe);
     },
     kUninstallItemsLeft,
     kUninstallItemsLeft,
     {Left(kLeftInUseFormat, kExe), Left(kLeftKeptWithExecutableFormat, kLog), Left(kLeftHoldsLeftFormat, kBx)},
     {kExe, kLog, kBx},
     {},
     0,
     false,
     true},
    {{"windows95_log_held_open"},
     [] { sim::HoldOpen(kLog, FILE_SHARE_READ | FILE_SHARE_WRITE); },
     kUninstallItemsLeft,
     kUninstallItemsLeft,
     {Left(kLeftInUseFormat, kLog), Left(kLeftHoldsLeftFormat, kBx)},
     {kLog, kBx},
     {kExe},
     1000,
     false,
     true,
     nullptr,
     false,
     5},
    // The prediction sees what will stay: the folder's other files, and a read-only
    // install.log put in place of the checked one (not the uninstall's own to change).
    // (The folder is kept as the user's and the copy ends with 0; the prediction
    // still counts the folder's other files, the cautious answer.)
    {{"windows95_folder_holds_other_files"},
     [] { sim::PutFile("C:\\bx\\notes.txt", "mine"); },
     kUninstallItemsLeft,
     kUninstallRemoved,
     {Left(kLeftHoldsOthersFormat, kBx)},
     {kBx, "C:\\bx\\notes.txt"},
     {kExe, kLog},
     0,
     false,
     true},
    {{"windows95_read_only_log_of_someone_else"},
     [] {},
     kUninstallItemsLeft,
     kUninstallItemsLeft,
     {Left(kLeftNotCheckedFormat, kLog)},
     {kLog, kBx},
     {kExe},
     0,
     false,
     true,
     [] {
       ASSERT_TRUE(MoveFileA(kLog, "C:\\checked.log"));  // kept, so that its file index stays taken
       sim::PutFile(kLog, "theirs");
       ASSERT_TRUE(SetFileAttributesA(kLog, FILE_ATTRIBUTE_READONLY));
     }},
    // The log alone in use (mapped by another program): renamed and scheduled, and
    // said to go at the restart, as nothing tells that it is let go by then.
    {{"log_in_use_alone"},
     [] { sim::LockFile(kLog); },
     kUninstallRemoved,
     kUninstallRemoved,
     {},
     {"C:\\bx\\BXD2.tmp", kBx},
     {kExe, kLog, kRenamed},
     0,
     true},
    // Both files in use: both renamed and scheduled, and the folder after them (the
    // renamed install.log is no other file of the folder's).
    {{"executable_and_log_in_use"},
     [] {
       sim::SetProcessImage(kAnotherInstance, kExe);
       sim::LockFile(kLog);
     },
     kUninstallRemoved,
     kUninstallRemoved,
     {},
     {kRenamed, "C:\\bx\\BXD2.tmp", kBx},
     {kExe, kLog},
     0,
     true},
    // The first process ended before the files went: nothing is in use, and the
    // emptied folder, no longer held, goes at once.
    {{"first_process_ended_early"},
     [] {},
     kUninstallRemoved,
     kUninstallRemoved,
     {},
     {},
     {kExe, kLog, kBx, kRenamed},
     0,
     false,
     false,
     nullptr,
     true},
    // WININIT.INI cannot be written: the copy cannot be scheduled, and says so.
    {{"windows95_copy_not_schedulable"},
     [] { sim::DenyWrites("C:\\Windows"); },
     kUninstallItemsLeft,
     kUninstallItemsLeft,
     {"the uninstall's temporary copy"},
     {},
     {kExe, kLog, kBx},
     0,
     false,
     true},
    {{"windows95_read_only_executable_and_log"},
     [] {
       ReadOnly(kExe);
       ReadOnly(kLog);
     },
     kUninstallRemoved,
     kUninstallRemoved,
     {},
     {},
     {kExe, kLog, kBx},
     0,
     false,
     true},
    // Without Toolhelp32 the processes cannot be seen: the prediction is items left,
    // though everything goes; the copy keeps to what it said.
    // Processes that cannot be listed may run it: the caller hears 3; the copy then
    // removed everything, and says so.
    {{"windows95_processes_unseen"},
     [] { sim::FailCall("GetProcAddress", ERROR_PROC_NOT_FOUND, true, "Process32Next"); },
     kUninstallItemsLeft,
     kUninstallRemoved,
     {},
     {},
     {kExe, kLog, kBx},
     0,
     false,
     true},
};
INSTANTIATE_TEST_SUITE_P(Cases, Outcomes, ::testing::ValuesIn(kOutcomes), LabelName());

// Which other processes the copy counts as running the renamed Brindlex.exe, and
// asks about while the first process waits: one started from it by any name (its
// folder's short name, a hard link elsewhere), never another folder's Brindlex.exe
// nor another program of the folder. One it may not look into is not counted (the
// renamed file then goes at the restart unannounced); with no list at all the
// restart is said, the cautious answer.
struct InstanceCase : Labelled {
  void (*start)();  // after the installation into C:\bx
  bool asked;
  bool restartNote;
};

const InstanceCase kInstances[] = {
    {{"by_its_path"}, [] { sim::SetProcessImage(kAnotherInstance, kExe); }, true, true},
    {{"by_its_short_path"}, [] { sim::SetProcessImage(kAnotherInstance, sim::ShortPath(kExe)); }, true, true},
    {{"through_a_hard_link_elsewhere"},
     [] {
       sim::MakeDirectory("C:\\tools");
       sim::MakeHardLink(kExe, "C:\\tools\\viewer.exe");
       sim::SetProcessImage(kAnotherInstance, "C:\\tools\\viewer.exe");
     },
     true,
     true},
    {{"another_folders_brindlex"},
     [] {
       sim::PutFile("C:\\other\\Brindlex.exe", "another installation's");
       sim::SetProcessImage(kAnotherInstance, "C:\\other\\Brindlex.exe");
     },
     false,
     false},
    {{"another_program_of_the_folder"},
     [] {
       sim::PutFile("C:\\bx\\tool.exe", "the user's");
       sim::SetProcessImage(kAnotherInstance, "C:\\bx\\tool.exe");
     },
     false,
     false},
    {{"one_this_account_may_not_look_into"},
     [] {
       sim::SetProcessImage(kAnotherInstance, kExe);
       sim::FailCall("OpenProcess", ERROR_ACCESS_DENIED, true, std::to_string(kAnotherInstance));
     },
     false,
     false},
    {{"no_list_of_processes"}, [] { sim::FailCall("EnumProcesses", ERROR_ACCESS_DENIED, true); }, false, true},
    // A list that fills the room given may have left one out.
    {{"more_processes_than_the_list_holds"},
     [] {
       for (DWORD id = 10000; id < 11100; ++id)
         sim::AddProcess(id);
     },
     false,
     true},
};

class NtInstances : public UninstallTest, public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(NtInstances, AreAskedAboutWhileTheFirstProcessWaits)
{
  const InstanceCase& c = GetParam();
  ASSERT_EQ(InstallInto(kBx), IDOK);
  c.start();
  EXPECT_EQ(Uninstall(kExe, IDYES, IDCANCEL), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(copyResult, kUninstallRemoved);
  std::vector<std::string> boxes = Boxes();
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), Left(kInUseFormat, kExe)), c.asked ? 1 : 0)
      << ::testing::PrintToString(boxes);
  EXPECT_EQ(ClosingMessage().find("Restart Windows") != std::string::npos, c.restartNote) << ClosingMessage();
  EXPECT_EQ(firstRanAtBox, std::vector<bool>(boxes.size(), true)) << "a box after the first process ended";
  EXPECT_FALSE(sim::Exists(kExe));
}

INSTANTIATE_TEST_SUITE_P(Cases, NtInstances, ::testing::ValuesIn(kInstances), LabelName());

using FilesTest = UninstallTest;

// A drive made read-only, where DeleteFileA reports success and the file stays: a
// file counts as removed only once it is gone. (On D:, the temporary copy on C:.)
TEST_F(FilesTest, InstallationOnAReadOnlyDrive)
{
  sim::AddDrive('D');
  ASSERT_EQ(InstallInto("D:\\bx"), IDOK);
  sim::SetDriveReadOnly('D');
  EXPECT_EQ(Uninstall("D:\\bx\\Brindlex.exe"), kUninstallItemsLeft) << ClosingMessage();
  EXPECT_EQ(copyResult, kUninstallItemsLeft);
  EXPECT_NE(ClosingMessage().find(Left(kLeftNotDeletedFormat, "D:\\bx\\Brindlex.exe")), std::string::npos)
      << ClosingMessage();
  EXPECT_NE(ClosingMessage().find(Left(kLeftKeptWithExecutableFormat, "D:\\bx\\install.log")), std::string::npos)
      << ClosingMessage();
  EXPECT_TRUE(sim::Exists("D:\\bx\\Brindlex.exe"));
  EXPECT_TRUE(sim::Exists("D:\\bx\\install.log"));
}

// While the in-use question is open, someone renames the install folder and puts
// another folder (or a link to one) in its place: the pinned folder cannot be
// renamed, and nothing of the other folder is touched; also when the folder is to be
// left anyway (it holds a user's file), which does not let go of it early.
TEST_F(FilesTest, FolderSwappedWhileTheQuestionIsOpen)
{
  for (int variant = 0; variant < 3; ++variant) {
    bool reparse = variant == 1;
    bool usersFile = variant == 2;
    sim::Reset();
    SetUp();
    ASSERT_EQ(InstallInto(kBx), IDOK);
    if (usersFile)
      sim::PutFile("C:\\bx\\notes.txt", "mine");
    sim::SetProcessImage(kAnotherInstance, kExe);
    static const char* const kTheirs[] = {kExe, kLog, kRenamed};
    bool renamed = false;
    DWORD error = 0;
    whileInUseAsked = [&] {
      renamed = MoveFileA(kBx, "C:\\bx-old");
      error = GetLastError();
      if (!renamed)
        return;
      sim::MakeDirectory(kBx);
      for (const char* path : kTheirs)
        sim::PutFile(path, "theirs");
      if (reparse)
        sim::MakeReparsePoint(kBx);
    };
    static int closed;
    closed = 0;
    BrindlexUninstallHooks closing = {[](void*) {
                                        if (++closed == 2)
                                          sim::EndProcess(kAnotherInstance, 0);
                                      },
                                      nullptr, nullptr};
    hooks = &closing;
    EXPECT_EQ(Uninstall(kExe, IDYES, IDRETRY), kUninstallRemoved)
        << ClosingMessage();
    EXPECT_FALSE(renamed) << "the install folder was renamed while it was being removed (variant " << variant << ")";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (renamed) {
      for (const char* path : kTheirs)
        EXPECT_EQ(sim::FileBytes(path), std::optional<std::string>("theirs")) << path << (reparse ? " (link)" : "");
    } else {
      EXPECT_EQ(sim::Exists(kBx), usersFile);
      EXPECT_FALSE(sim::Exists(kRenamed));
    }
  }
}

// Both files renamed: after the first is deleted and before the second is, someone
// tries to rename the install folder and put one of theirs, holding a file of the
// second's name, in its place. The folder is held until its own removal, so the
// rename fails and nothing of theirs is touched.
TEST_F(FilesTest, FolderHeldBetweenTheTwoDeletions)
{
  const char kSecond[] = "C:\\bx\\BXD2.tmp";
  ASSERT_EQ(InstallInto(kBx), IDOK);
  sim::LockFile(kLog);
  bool renamed = true;
  DWORD error = 0;
  bool acted = false;
  sim::WhenDeleting(kSecond, [&] {
    acted = true;
    EXPECT_FALSE(sim::Exists(kRenamed)) << "the renamed Brindlex.exe goes first";
    sim::LockFile(kSecond, false);
    renamed = MoveFileA(kBx, "C:\\bx-old");
    error = GetLastError();
    if (!renamed)
      return;
    sim::MakeDirectory(kBx);
    sim::PutFile(kSecond, "theirs");
  });
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  ASSERT_TRUE(acted) << "the renamed install.log was not deleted";
  EXPECT_FALSE(renamed) << "the install folder was let go before the last renamed file was deleted";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (renamed)
    EXPECT_EQ(sim::FileBytes(kSecond), std::optional<std::string>("theirs"));
  else
    EXPECT_FALSE(sim::Exists(kBx));
}

// Windows 95: another instance, listed by Toolhelp32 under its 8.3 path, runs the
// executable: the first process hears that items will be left, as they are.
TEST_F(FilesTest, Windows95InstanceListedByItsShortPathIsCounted)
{
  const std::string folder = "C:\\Program Files\\Brindlex";
  const std::string executable = folder + "\\Brindlex.exe";
  sim::SetWindows95();
  sim::MakeDirectory("C:\\Program Files");
  ASSERT_EQ(InstallInto(folder), IDOK);
  std::string shortPath = sim::ShortPath(executable);
  ASSERT_NE(shortPath.find('~'), std::string::npos) << shortPath;
  sim::SetProcessImage(kAnotherInstance, shortPath);
  EXPECT_EQ(Uninstall(executable), kUninstallItemsLeft) << ClosingMessage();
  EXPECT_EQ(copyResult, kUninstallItemsLeft);
  EXPECT_TRUE(sim::Exists(executable));
}

struct SwapCase : Labelled {
  void (*swap)();  // while the settings go: after the checks, before the folder is held
  std::vector<std::string> kept;
  std::string line;
};

class FolderSwaps : public FilesTest, public ::testing::WithParamInterface<SwapCase> {};

// The folder or the log swapped after the checks and before the files: what is held
// or deleted is only what was checked, and nothing else in the folder is touched.
TEST_P(FolderSwaps, OnlyWhatWasCheckedGoes)
{
  const SwapCase& c = GetParam();
  ASSERT_EQ(InstallInto(kBx), IDOK);
  BrindlexUninstallHooks swapping;
  WhileSettingsGo(&swapping, c.swap);
  hooks = &swapping;
  EXPECT_EQ(Uninstall(kExe), kUninstallItemsLeft);
  for (const std::string& path : c.kept)
    EXPECT_TRUE(sim::Exists(path)) << path;
  EXPECT_NE(ClosingMessage().find(c.line), std::string::npos) << ClosingMessage();
}

const SwapCase kSwaps[] = {
    {{"folder_of_their_files"},
     [] {
       ASSERT_TRUE(MoveFileA(kBx, "C:\\bx-old"));
       sim::PutFile(kExe, "theirs");
       sim::PutFile(kLog, "theirs");
     },
     {kExe, kLog},
     Left(kLeftFolderChangedFormat, kBx)},
    // A hard link carries Brindlex.exe's identity: the folder's own tells them apart.
    {{"folder_with_a_link_to_the_executable"},
     [] {
       ASSERT_TRUE(MoveFileA(kBx, "C:\\bx-old"));
       sim::MakeDirectory(kBx);
       sim::MakeHardLink("C:\\bx-old\\Brindlex.exe", kExe);
       sim::PutFile(kLog, *sim::FileBytes("C:\\bx-old\\install.log"));
     },
     {kExe, kLog, "C:\\bx-old\\Brindlex.exe", "C:\\bx-old\\install.log"},
     Left(kLeftFolderChangedFormat, kBx)},
    // The same bytes, another file: not the log that was checked.
    {{"log_replaced_by_its_copy"},
     [] {
       std::string bytes = *sim::FileBytes(kLog);
       ASSERT_TRUE(MoveFileA(kLog, "C:\\checked.log"));
       sim::PutFile(kLog, bytes);
     },
     {kLog, kBx},
     Left(kLeftNotCheckedFormat, kLog)},
};
INSTANTIATE_TEST_SUITE_P(Swapped, FolderSwaps, ::testing::ValuesIn(kSwaps), LabelName());

// A read-only install.log put in place of the one checked is not the uninstall's
// own: its attribute is kept, and so is the file.
TEST_F(FilesTest, ReadOnlyLogOfSomeoneElseKeepsItsAttribute)
{
  ASSERT_EQ(InstallInto(kBx), IDOK);
  BrindlexUninstallHooks replacing;
  WhileSettingsGo(&replacing, [] {
    ASSERT_TRUE(MoveFileA(kLog, "C:\\checked.log"));  // kept, so that its file index stays taken
    sim::PutFile(kLog, "theirs");
    ASSERT_TRUE(SetFileAttributesA(kLog, FILE_ATTRIBUTE_READONLY));
  });
  hooks = &replacing;
  EXPECT_EQ(Uninstall(kExe), kUninstallItemsLeft);
  EXPECT_EQ(sim::FileBytes(kLog), std::optional<std::string>("theirs"));
  EXPECT_NE(GetFileAttributesA(kLog) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(ClosingMessage().find(Left(kLeftNotCheckedFormat, kLog)), std::string::npos) << ClosingMessage();
}

// The uninstall's temporary copy of a read-only Brindlex.exe is not read-only: the
// restart removes it with its folder.
TEST_F(FilesTest, CopyOfAReadOnlyExecutableGoesAtTheRestart)
{
  ASSERT_EQ(InstallInto(kBx), IDOK);
  ASSERT_TRUE(SetFileAttributesA(kExe, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  ASSERT_EQ(sim::ProcessStarts().size(), 1u);
  std::string copy = sim::ProcessStarts().back().application;
  EXPECT_EQ(GetFileAttributesA(copy.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << copy;
  sim::Restart();
  EXPECT_FALSE(sim::Exists(copy));
  EXPECT_EQ(sim::ListDirectory("C:\\Temp"), std::vector<std::string>{});
}

// A directory typed with two trailing backslashes keeps one: the folder ends in a
// separator, and Brindlex.exe in use is renamed into it without a second one. The
// renamed file is still known as this installation's, so the folder goes with it at
// the restart and is not kept as holding someone else's (found by the fuzzer).
TEST_F(FilesTest, FolderEndingInASeparatorGoesWithItsRenamedExecutable)
{
  const std::string executable = "C:\\bx\\\\Brindlex.exe";
  ASSERT_EQ(InstallInto("C:\\bx\\\\"), IDOK);
  sim::LockFile(kExe);
  EXPECT_EQ(Uninstall(executable), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(ClosingMessage().find("holds other files"), std::string::npos) << ClosingMessage();
  sim::LockFile(kExe, false);
  sim::Restart();
  EXPECT_FALSE(sim::Exists(kBx)) << "the folder outlived the restart";
}

// A unique name already taken (a user's BXD1.tmp) is passed over, and kept: the
// folder holding it is the user's too.
TEST_F(FilesTest, TakenUniqueNameIsPassedOver)
{
  ASSERT_EQ(InstallInto(kBx), IDOK);
  sim::PutFile(kRenamed, "mine");
  sim::LockFile(kExe);
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(sim::FileBytes(kRenamed), std::optional<std::string>("mine"));
  EXPECT_TRUE(sim::Exists("C:\\bx\\BXD2.tmp")) << ClosingMessage();
  EXPECT_FALSE(sim::Exists(kExe));
  EXPECT_NE(ClosingMessage().find(Left(kLeftHoldsOthersFormat, kBx)), std::string::npos) << ClosingMessage();
  bool scheduled = false;
  for (const sim::PendingOperation& operation : sim::PendingOperations())
    scheduled = scheduled || operation.from == "C:\\bx\\BXD2.tmp";
  EXPECT_TRUE(scheduled);
}

// An install folder Windows names for itself or its users was there before (the
// log's "Made Dir" cannot tell): emptied, it stays, said as kept, and the exit code
// is 0; on either system.
struct SystemFolderCase : Labelled {
  std::function<void()> name;  // makes C:\bx one of them
  bool windows95 = false;
};

class SystemFolders : public UninstallTest, public ::testing::WithParamInterface<SystemFolderCase> {};

TEST_P(SystemFolders, StayEmptied)
{
  if (GetParam().windows95)
    sim::SetWindows95();
  ASSERT_EQ(InstallInto(kBx), IDOK);
  GetParam().name();
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  EXPECT_TRUE(sim::IsDirectory(kBx));
  EXPECT_EQ(sim::ListDirectory(kBx), std::vector<std::string>{});
  EXPECT_EQ(ClosingMessage(), std::string(kRemoved) + kKeptAfterRemoved + Left(kLeftSystemFolderFormat, kBx));
  sim::Restart();
  EXPECT_TRUE(sim::IsDirectory(kBx));
}

const SystemFolderCase kSystemFolders[] = {
    {{"documents"}, [] { sim::SetSpecialFolder(0x0005, std::string(kBx)); }},
    {{"desktop_by_its_short_name"}, [] { sim::SetSpecialFolder(0x0010, sim::ShortPath(kBx)); }},
    {{"all_users_documents"}, [] { sim::SetSpecialFolder(0x002e, std::string("c:\\BX\\")); }},
    {{"program_files_by_the_registry"},
     [] {
       sim::WriteValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                       {REG_SZ, std::string(kBx) + std::string(1, '\0')});
     }},
    {{"the_profile"}, [] { sim::SetEnvironment("USERPROFILE", std::string(kBx)); }},
    {{"windows95_documents"}, [] { sim::SetSpecialFolder(0x0005, std::string(kBx)); }, true},
    // A folder Windows names whose path cannot be made full may be this one: kept.
    {{"a_named_path_that_cannot_be_made_full"},
     [] {
       sim::SetEnvironment("USERPROFILE", std::string("C:\\Profiles\\someone"));
       sim::FailCall("GetFullPathNameA", ERROR_INVALID_NAME, true, "C:\\Profiles\\someone");
     }},
    // Another folder the shell names, whose identity cannot be read: it may be this
    // one under another name.
    {{"a_named_folder_whose_identity_cannot_be_read"},
     [] {
       sim::MakeDirectory("C:\\Docs");
       sim::SetSpecialFolder(0x0005, std::string("C:\\Docs"));
       sim::FailCall("CreateFileA", ERROR_ACCESS_DENIED, true, "C:\\Docs");
     }},
    // The temporary folder cannot be read (the copy goes to the Windows folder's
    // TEMP): it may be this one.
    {{"temporary_folder_unreadable"},
     [] {
       sim::MakeDirectory("C:\\Windows\\TEMP");
       sim::FailCall("GetTempPathA", ERROR_ACCESS_DENIED, true);
     }},
    // Windows 95 cannot read the folder's short form: it cannot tell the folder from
    // the ones Windows names, and keeps it, the cautious answer.
    {{"windows95_short_form_unreadable"},
     [] { sim::FailCall("GetShortPathNameA", ERROR_ACCESS_DENIED, true, kBx); },
     true},
};
INSTANTIATE_TEST_SUITE_P(Named, SystemFolders, ::testing::ValuesIn(kSystemFolders), LabelName());

// Windows 95 opens no folder: another spelling of a folder Windows names is told by
// the two short forms. Here TMP names the install folder by its long name while the
// uninstall runs under the short one (the copy goes to the Windows folder's TEMP).
TEST_F(FilesTest, Windows95TemporaryFolderUnderAnotherSpellingStays)
{
  sim::SetWindows95();
  const std::string folder = "C:\\Program Files\\Brindlex";
  sim::MakeDirectory("C:\\Program Files");
  sim::MakeDirectory("C:\\Windows\\TEMP");
  ASSERT_EQ(InstallInto(folder), IDOK);
  sim::SetEnvironment("TMP", folder + "\\");
  std::string executable = sim::ShortPath(folder + "\\Brindlex.exe");
  ASSERT_EQ(executable, "C:\\PROGRA~1\\Brindlex\\Brindlex.exe");
  EXPECT_EQ(Uninstall(executable), kUninstallRemoved) << ClosingMessage();
  EXPECT_TRUE(sim::IsDirectory(folder));
  EXPECT_EQ(sim::ListDirectory(folder), std::vector<std::string>{});
  EXPECT_NE(ClosingMessage().find(kKeptAfterRemoved), std::string::npos) << ClosingMessage();
}

// The renamed name's removal is scheduled before Brindlex.exe is renamed onto it: a
// power cut between the two leaves nothing the restart does not remove.
TEST_F(FilesTest, RenamedNameIsScheduledBeforeTheRename)
{
  ASSERT_EQ(InstallInto(kBx), IDOK);
  size_t from = sim::CallLog().size();
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  const std::vector<std::string>& calls = sim::CallLog();
  auto at = [&](const std::string& call) {
    return std::find(calls.begin() + from, calls.end(), call) - calls.begin();
  };
  EXPECT_LT(at(std::string("MoveFileExA ") + kRenamed), at(std::string("MoveFileExA ") + kExe));
  EXPECT_LT(at(std::string("MoveFileExA ") + kExe), static_cast<long>(calls.size()));
}

// Each name is scheduled once, and the copy by a name of its own: a folder put in
// place of the copy's after the run (another user who may rename TEMP's children)
// loses nothing at the restart.
TEST_F(FilesTest, EachNameIsScheduledOnceAndTheCopyByItsOwnName)
{
  ASSERT_EQ(InstallInto(kBx), IDOK);
  sim::LockFile(kExe);
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  std::map<std::string, int> scheduled;
  for (const sim::PendingOperation& operation : sim::PendingOperations())
    EXPECT_EQ(++scheduled[operation.from], 1) << operation.from << " scheduled twice";
  ASSERT_EQ(sim::ProcessStarts().size(), 1u);
  std::string copy = sim::ProcessStarts().back().application;
  std::string folder = copy.substr(0, copy.rfind('\\'));
  ASSERT_TRUE(scheduled.count(copy) && scheduled.count(folder)) << copy;
  ASSERT_TRUE(MoveFileA(folder.c_str(), "C:\\Temp\\renamed"));
  sim::PutFile(folder + "\\Brindlex.exe", "another installation's");
  sim::LockFile(kExe, false);
  sim::LockFile(kRenamed, false);
  sim::Restart();
  EXPECT_EQ(sim::FileBytes(folder + "\\Brindlex.exe"), std::optional<std::string>("another installation's"));
}

// An instance that never closes: Cancel leaves the renamed file to the restart.
TEST_F(FilesTest, InstanceThatNeverClosesIsLeftToTheRestart)
{
  ASSERT_EQ(InstallInto(kBx), IDOK);
  sim::SetProcessImage(kAnotherInstance, kExe);
  EXPECT_EQ(Uninstall(kExe, IDYES, IDCANCEL), kUninstallRemoved);
  int asked = 0;
  for (const std::string& text : Boxes())
    asked += text == Left(kInUseFormat, kExe);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(sim::Exists(kRenamed));
  sim::EndProcess(kAnotherInstance, 0);
  sim::Restart();
  EXPECT_FALSE(sim::Exists(kBx));
}

// Answering Retry while the instance never closes: the fixture's bound fails the
// test and answers Cancel, where the uninstall would otherwise ask for ever.
TEST_F(FilesTest, RetryForAnInstanceThatNeverClosesFailsTheTest)
{
  ASSERT_EQ(InstallInto(kBx), IDOK);
  sim::SetProcessImage(kAnotherInstance, kExe);
  ::testing::TestPartResultArray failures;
  int result;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    result = Uninstall(kExe, IDYES, IDRETRY);
  }
  ASSERT_EQ(failures.size(), 1);
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("answered Retry"), std::string::npos);
  EXPECT_EQ(retriesAnswered, kMostRetries + 1);
  EXPECT_EQ(result, kUninstallRemoved);
  EXPECT_TRUE(sim::Exists(kRenamed));
}

// Windows 95: Cancel schedules nothing of the installation; a reinstallation
// before the restart keeps every file it placed, and "Brindlex.exe u" then finishes.
TEST_F(FilesTest, Windows95CancelSchedulesNothingAReinstallationWouldLose)
{
  sim::SetWindows95();
  ASSERT_EQ(InstallInto(kBx), IDOK);
  sim::LockFile(kExe);
  sim::SetProcessImage(kAnotherInstance, kExe);
  EXPECT_EQ(Uninstall(kExe), kUninstallItemsLeft);
  // The full command that finishes the removal.
  char asked[kUninstallMessageSize];
  FormatText(asked, sizeof asked, kInUse9xFormat, kExe, kExe);
  EXPECT_NE(std::string(asked).find(std::string("for \"") + kExe + "\" u to remove later"), std::string::npos);
  std::vector<std::string> boxes = Boxes();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), std::string(asked)), boxes.end()) << ::testing::PrintToString(boxes);
  std::string copy = sim::ProcessStarts().back().application;
  EXPECT_EQ(*sim::FileBytes(kWininit), "\r\n[rename]\r\nNUL=" + sim::ShortPath(copy) + "\r\n");
  sim::LockFile(kExe, false);
  sim::EndProcess(kAnotherInstance, 0);
  ASSERT_EQ(InstallInto(kBx, false), IDOK);
  sim::Restart();
  EXPECT_TRUE(sim::Exists(kExe));
  EXPECT_TRUE(sim::Exists(kLog));
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  EXPECT_FALSE(sim::Exists(kBx));
}

}  // namespace
}  // namespace test
