// Checks of what the simulation adds for the uninstall and the platform contract
// cannot show under Wine: the Windows 95 mode, NT without administrator rights, the
// restart's pending operations and WININIT.INI, reparse points, marks that hold for
// every spelling of a file, the hand-over's objects and waits, and the faults of the
// new calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace {

// Reset before each test drops the state an earlier one left behind. The check at the end turns
// what the simulation recorded as a problem into a failure, so a test can fail although its own
// expectations all held.
class SimSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override {
    // ADD_FAILURE does not stop the loop, so each recorded problem is reported and not just the
    // first.
    for (const std::string& problem : sim::Problems()) ADD_FAILURE() << "simulation problem: " << problem;
  }
};

typedef BOOL(WINAPI* MoveFileExFunction)(LPCSTR, LPCSTR, DWORD);

// Looked up at run time because the Windows 95 mode has no such export: there the result is null
// and must not be called. The lookup is repeated at each call, so it follows the mode set at that
// moment. The detour through void (*)() keeps the compiler from complaining about a cast between
// unlike function types.
MoveFileExFunction MoveFileEx() {
  return reinterpret_cast<MoveFileExFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32"), "MoveFileExA")));
}

// The buffer starts empty, so a call that fails without writing gives "" and the comparison fails
// instead of reading garbage.
std::string SystemDirectory() {
  char folder[MAX_PATH] = "";
  GetSystemDirectoryA(folder, sizeof folder);
  return folder;
}

std::string TemporaryPath() {
  char folder[MAX_PATH] = "";
  GetTempPathA(sizeof folder, folder);
  return folder;
}

// Creates the key under HKEY_LOCAL_MACHINE with the missing keys above it and hands back an open
// handle, which the caller must close. A failure is recorded but does not stop the test.
HKEY Made(const char* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

// Runs one list of checks twice, with a row of expected values for each mode. The top bit of
// GetVersion's result tells the families apart: clear in 0x05650004, set in 0xC0000004, while the
// low byte is 4 in both.
TEST_F(SimSystemTest, Windows95AndNtDifferWhereTheUninstallCares) {
  struct Mode {
    bool windows95;
    DWORD version;
    bool hasMoveFileEx;
    const char* system;
    const char* temporary;  // with no TMP, TEMP or USERPROFILE; the current directory is C:\Work
    // What RegDeleteKeyA returns for a key that still has subkeys: NT refuses, Windows 95 deletes
    // the whole tree.
    LONG deleteTree;
  } modes[] = {{false, 0x05650004u, true, "C:\\Windows\\System32", "C:\\Windows\\", ERROR_ACCESS_DENIED},
               {true, 0xC0000004u, false, "C:\\Windows\\System", "C:\\Work\\", ERROR_SUCCESS}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.windows95 ? "Windows 95" : "NT");
    // The second pass must not meet the files and keys of the first: under NT the Software\Tree
    // keys are still there at the end of the pass.
    sim::Reset();
    sim::SetWindows95(mode.windows95);
    sim::MakeDirectory("C:\\Work");
    sim::SetCurrentDirectory("C:\\Work");
    EXPECT_EQ(GetVersion(), mode.version);
    EXPECT_EQ(MoveFileEx() != nullptr, mode.hasMoveFileEx);
    // The code was left by the failed lookup on the line above, so no other platform call may come
    // between the two.
    if (!mode.hasMoveFileEx) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(SystemDirectory(), mode.system);
    EXPECT_TRUE(sim::IsDirectory(mode.system));
    EXPECT_EQ(TemporaryPath(), mode.temporary);
    // Naming only the deepest key makes Tree and Sub as well, which gives Tree the subkey that the
    // deletion below depends on. The handle is closed at once, so that no open key plays a part in
    // the result.
    RegCloseKey(Made("Software\\Tree\\Sub\\Deeper"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree"), mode.deleteTree);
    EXPECT_EQ(sim::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Tree\\Sub\\Deeper"), !mode.windows95);
    // A running program's image: renamed on NT, not on Windows 95.
    sim::PutFile("C:\\Work\\Brindlex.exe", "MZ");
    sim::LockFile("C:\\Work\\Brindlex.exe");
    EXPECT_EQ(MoveFileA("C:\\Work\\Brindlex.exe", "C:\\Work\\old.exe") != FALSE, !mode.windows95);
  }
}

// Each step adds a stronger variable and leaves the weaker ones set, so the results show
// precedence: TEMP wins over USERPROFILE, and TMP over both.
TEST_F(SimSystemTest, TemporaryFolderComesFromTheEnvironmentFirst) {
  sim::SetEnvironment("USERPROFILE", std::string("C:\\Profile"));
  EXPECT_EQ(TemporaryPath(), "C:\\Profile\\");
  sim::SetEnvironment("TEMP", std::string("c:/temp//x"));
  EXPECT_EQ(TemporaryPath(), "c:\\temp\\x\\");
  sim::SetEnvironment("TMP", std::string("C:\\Tmp\\"));
  EXPECT_EQ(TemporaryPath(), "C:\\Tmp\\");
}

TEST_F(SimSystemTest, LimitedUserChangesNothingUnderTheMachineKey) {
  // Made before the rights are taken away, since afterwards creating a key under the machine key
  // is refused.
  RegCloseKey(Made("Software\\Brindlex"));
  sim::PutFile("C:\\Brindlex\\Brindlex.exe", "MZ");
  sim::SetLimitedUser();
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brindlex", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // Reading was allowed above; each of these asks for some right to change the key and is refused.
  // The refused opens give no handle, so there is nothing to close in the loop.
  for (REGSAM access : {KEY_SET_VALUE, KEY_ALL_ACCESS, static_cast<REGSAM>(DELETE), KEY_WRITE})
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brindlex", 0, access, &key), ERROR_ACCESS_DENIED) << access;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Brindlex"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Brindlex"));
  // NT keeps the operations for the next restart in the machine's part of the registry, so
  // scheduling one needs the same rights. The refusal must also leave nothing in the pending list.
  EXPECT_FALSE(MoveFileEx()("C:\\Brindlex\\Brindlex.exe", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(sim::PendingOperations().empty());
  // The rights are NT's: Windows 95 has none to refuse.
  sim::SetWindows95();
  // Changing the mode keeps the registry as it was, so this is the same key whose deletion was
  // refused above.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Brindlex"), ERROR_SUCCESS);
}

TEST_F(SimSystemTest, RestartCarriesOutWhatWasScheduled) {
  sim::PutFile("C:\\Temp\\copy.exe", "MZ");
  sim::PutFile("C:\\Bx\\Brindlex.exe", "MZ");
  sim::MakeDirectory("C:\\Temp\\private");
  // The destination is recorded as a full path with backslashes but in the case given:
  // c:/bx/renamed.exe is listed as c:\bx\renamed.exe.
  ASSERT_TRUE(MoveFileEx()("C:\\Bx\\Brindlex.exe", "c:/bx/renamed.exe", MOVEFILE_DELAY_UNTIL_REBOOT));
  // A null destination asks for deletion at the restart and is listed with an empty "to".
  ASSERT_TRUE(MoveFileEx()("C:\\Temp\\copy.exe", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileEx()("C:\\Temp\\private", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_EQ(sim::PendingOperations().size(), 3u);
  EXPECT_EQ(sim::PendingOperations()[0].from, "C:\\Bx\\Brindlex.exe");
  EXPECT_EQ(sim::PendingOperations()[0].to, "c:\\bx\\renamed.exe");
  EXPECT_EQ(sim::PendingOperations()[1].to, "");
  // Scheduling alone changes nothing on the disk; the file goes only with the restart.
  EXPECT_TRUE(sim::Exists("C:\\Temp\\copy.exe"));
  // Windows 95's way: lines of WININIT.INI's [rename] section, NUL for a deletion.
  sim::PutFile("C:\\Old\\a.txt", "a");
  sim::PutFile("C:\\Old\\b.txt", "b");
  // The same kind of line stands in two sections. Only the one under [Rename] counts, whatever the
  // case of the section or path, so a.txt goes and b.txt must stay.
  sim::PutFile("C:\\Windows\\WININIT.INI", "[other]\r\nNUL=C:\\Old\\b.txt\r\n[Rename]\r\nNUL=C:\\OLD\\A.TXT\r\n");
  sim::Restart();
  EXPECT_TRUE(sim::PendingOperations().empty());
  EXPECT_FALSE(sim::Exists("C:\\Temp\\copy.exe"));
  EXPECT_FALSE(sim::Exists("C:\\Temp\\private"));
  EXPECT_FALSE(sim::Exists("C:\\Bx\\Brindlex.exe"));
  EXPECT_TRUE(sim::Exists("C:\\Bx\\renamed.exe"));
  EXPECT_FALSE(sim::Exists("C:\\Old\\a.txt"));
  EXPECT_TRUE(sim::Exists("C:\\Old\\b.txt"));
  // The file is renamed to WININIT.BAK once carried out, so a later restart does not find its
  // lines again.
  EXPECT_FALSE(sim::Exists("C:\\Windows\\WININIT.INI"));
  EXPECT_TRUE(sim::Exists("C:\\Windows\\WININIT.BAK"));
}

TEST_F(SimSystemTest, MarksHoldForEverySpellingOfAFile) {
  sim::PutFile("C:\\Program Files\\Brindlex\\Brindlex.exe", "MZ");
  sim::LockFile("C:\\Program Files\\Brindlex\\Brindlex.exe");
  // Program Files is too long for an 8.3 name and contains a space, so it becomes PROGRA~1;
  // Brindlex has exactly eight letters and stays as it is.
  std::string shortPath = sim::ShortPath("C:\\Program Files\\Brindlex\\Brindlex.exe");
  ASSERT_EQ(shortPath, "C:\\PROGRA~1\\Brindlex\\Brindlex.exe");
  // One spelling uses the short name, the other differs in case, slashes and a doubled separator.
  // Both must reach the locked file, and the two calls report different codes: a sharing violation
  // for the open, access denied for the deletion.
  for (const char* spelling : {"C:\\PROGRA~1\\Brindlex\\Brindlex.exe", "c:/program files//brindlex/BRINDLEX.EXE"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(CreateFileA(spelling, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileA(spelling));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // An open handle through one spelling is seen through another.
  sim::PutFile("C:\\Program Files\\Brindlex\\install.log", "log");
  // Opened with share mode 0, so while the handle lives a deletion fails with a sharing violation,
  // not with the access denied of a locked file. Once it is closed the same deletion succeeds.
  HANDLE open = CreateFileA("C:\\PROGRA~1\\BRINDLEX\\INSTALL.LOG", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA("C:\\Program Files\\Brindlex\\install.log"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(open);
  EXPECT_TRUE(DeleteFileA("C:\\Program Files\\Brindlex\\install.log"));
}

TEST_F(SimSystemTest, ReparsePointsAreShownAndNeverTakenForPlainEntries) {
  sim::MakeDirectory("C:\\Bx\\Junction");
  sim::PutFile("C:\\Bx\\Link.lnk", "x");
  sim::MakeReparsePoint("C:\\Bx\\Junction");
  sim::MakeReparsePoint("C:\\Bx\\Link.lnk");
  EXPECT_EQ(GetFileAttributesA("c:\\bx\\junction"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  // The comparison is exact: FILE_ATTRIBUTE_NORMAL is valid only when it stands alone, so it must
  // not appear beside the reparse mark.
  EXPECT_EQ(GetFileAttributesA("C:\\BX\\LINK.LNK"), FILE_ATTRIBUTE_REPARSE_POINT);
  WIN32_FIND_DATAA data;
  // J* matches only Junction in this folder, so the first entry found is the one to examine.
  HANDLE search = FindFirstFileA("C:\\Bx\\J*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::string(data.cFileName), "Junction");
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  FindClose(search);
  // Opened as itself it shows what it is; opened without FILE_FLAG_OPEN_REPARSE_POINT
  // it is gone through, as Windows does, and the handle shows what it names.
  for (DWORD open : {FILE_FLAG_OPEN_REPARSE_POINT, 0u}) {
    // Access 0 is enough to ask for attributes, but a folder can be opened only with
    // FILE_FLAG_BACKUP_SEMANTICS, so that flag stays in both passes and only the reparse flag
    // varies.
    HANDLE folder = CreateFileA("C:\\Bx\\Junction", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | open, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(folder, &info));
    EXPECT_EQ(info.dwFileAttributes, open != 0 ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT
                                               : FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(folder);
    HANDLE link = CreateFileA("C:\\Bx\\Link.lnk", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, open, nullptr);
    ASSERT_NE(link, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileInformationByHandle(link, &info));
    EXPECT_EQ(info.dwFileAttributes, open != 0 ? FILE_ATTRIBUTE_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL);
    CloseHandle(link);
  }
  EXPECT_EQ(sim::OpenFileHandles(), 0);
}

// A substituted drive is a second name for a folder: the same entries, the same
// identity through either name, and its root is never removed.
TEST_F(SimSystemTest, SubstitutedDriveIsASecondNameForAFolder) {
  sim::PutFile("C:\\Bx\\a.txt", "a");
  sim::SubstituteDrive('Q', "C:\\Bx");
  EXPECT_EQ(*sim::FileBytes("Q:\\A.TXT"), "a");
  sim::PutFile("Q:\\b.txt", "b");
  EXPECT_EQ(*sim::FileBytes("C:\\Bx\\b.txt"), "b");
  BY_HANDLE_FILE_INFORMATION seen[4];
  // The names stand in pairs, the file at 0 and 1 and the folder at 2 and 3, so the loop below
  // starts at 0 and 2 and compares each entry with the next.
  const char* names[] = {"C:\\Bx\\a.txt", "Q:\\a.txt", "C:\\Bx", "Q:\\"};
  for (int i = 0; i < 4; ++i) {
    HANDLE file = CreateFileA(names[i], 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << names[i];
    ASSERT_TRUE(GetFileInformationByHandle(file, &seen[i]));
    CloseHandle(file);
  }
  for (int i : {0, 2}) {
    EXPECT_EQ(seen[i].dwVolumeSerialNumber, seen[i + 1].dwVolumeSerialNumber) << names[i];
    EXPECT_EQ(seen[i].nFileIndexLow, seen[i + 1].nFileIndexLow) << names[i];
    EXPECT_EQ(seen[i].nFileIndexHigh, seen[i + 1].nFileIndexHigh) << names[i];
  }
  // A file and its folder must differ, or equal numbers in the pairs above would prove nothing.
  EXPECT_NE(seen[0].nFileIndexLow, seen[2].nFileIndexLow);
  EXPECT_FALSE(RemoveDirectoryA("Q:\\"));
  EXPECT_TRUE(MoveFileA("Q:\\b.txt", "C:\\b.txt")) << "one volume";
  EXPECT_TRUE(sim::Problems().empty());
}

// Windows 95 opens no folder, whatever the flags.
TEST_F(SimSystemTest, Windows95OpensNoFolder) {
  sim::SetWindows95();
  sim::MakeDirectory("C:\\Bx");
  HANDLE folder = CreateFileA("C:\\Bx", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_EQ(folder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(sim::OpenFileHandles(), 0);
}

TEST_F(SimSystemTest, VolumeSerialIsTheDrives) {
  sim::AddDrive('D');
  sim::PutFile("C:\\a.txt", "a");
  sim::PutFile("D:\\a.txt", "a");
  sim::SetVolumeSerial('D', 0x12345678u);
  DWORD serials[2];
  const char* names[] = {"C:\\a.txt", "D:\\a.txt"};
  for (int i = 0; i < 2; ++i) {
    HANDLE file = CreateFileA(names[i], 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(file, &info));
    serials[i] = info.dwVolumeSerialNumber;
    CloseHandle(file);
  }
  // A drive whose serial was not set gets one derived from its letter: 'C' is 0x43, so C: has
  // 0x1C2D0043.
  EXPECT_EQ(serials[0], 0x1C2D0000u + 'C');
  EXPECT_EQ(serials[1], 0x12345678u);
  // Across drives a file moves only when copying is allowed; a folder never.
  EXPECT_FALSE(MoveFileEx()("C:\\a.txt", "D:\\b.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_TRUE(MoveFileA("C:\\a.txt", "D:\\b.txt"));
  EXPECT_FALSE(sim::Exists("C:\\a.txt"));
}

TEST_F(SimSystemTest, HandOverObjectsAndWaits) {
  sim::PutFile("C:\\Temp\\bx1.tmp\\Brindlex.exe", "MZ");
  sim::HoldMutex("BrindlexUninstall");
  // The name differs in case from the held one and still finds the same mutex. Creation succeeds
  // even though another holds it; only the last error tells that it existed.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "brindlexuninstall");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  // The queued action runs during the next wait and plays the other holder letting go. The wait
  // then gains the mutex, which is why ReleaseMutex succeeds.
  sim::QueueWaitAction([] { sim::HoldMutex("BrindlexUninstall", false); });
  EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  // The name lives only as long as something holds it open, so closing the last handle must remove
  // it.
  EXPECT_FALSE(sim::NamedObjectExists("BrindlexUninstall"));

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE process = OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId());
  // A manual-reset event that starts unsignalled. With no security attributes its handle is not
  // inheritable, unlike those of process and child.
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, "BrindlexDone");
  ASSERT_NE(process, nullptr);
  // An array and not a literal, because CreateProcessA takes a command line it may write to.
  char line[] = "\"C:\\Temp\\bx1.tmp\\Brindlex.exe\" /copy";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  HANDLE child = CreateEventA(&inherit, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CreateProcessA("C:\\Temp\\bx1.tmp\\Brindlex.exe", line, nullptr, nullptr, TRUE, 0, nullptr,
                             "C:\\Windows\\System32", &startup, &started));
  ASSERT_EQ(sim::ProcessStarts().size(), 1u);
  const sim::ProcessStart& start = sim::ProcessStarts()[0];
  EXPECT_EQ(start.commandLine, line);
  EXPECT_EQ(start.directory, "C:\\Windows\\System32");
  EXPECT_EQ(start.inheritable, (std::vector<HANDLE>{process, child}));  // the named event was made not inheritable
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The copy signals, a message arrives meanwhile; the copy ends with its result.
  sim::PostToQueue(nullptr, WM_NULL);
  HANDLE both[2] = {done, started.hProcess};
  // Neither handle is signalled yet, so the message ends the wait: the result is WAIT_OBJECT_0
  // plus the number of handles, here 2.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 2);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageA(&message);
  EXPECT_EQ(sim::DispatchedMessages().size(), 1u);
  // The actions play the copy's side in order: it signals the event, then ends with 3. The first
  // wait reports index 0, the place of done in the array; the wait on the process must succeed
  // before its exit code is read.
  sim::QueueWaitAction([] { EXPECT_TRUE(sim::SignalEvent("BrindlexDone")); });
  sim::QueueWaitAction([&] { sim::EndProcess(start.id, 3); });
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(started.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code));
  EXPECT_EQ(code, 3u);
  for (HANDLE handle : {process, done, child, started.hProcess, started.hThread}) EXPECT_TRUE(CloseHandle(handle));
  EXPECT_EQ(sim::OpenObjectHandles(), 0);
  // The process has ended and its handles are closed, so its id no longer names anything.
  EXPECT_FALSE(OpenProcess(SYNCHRONIZE, FALSE, start.id));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SimSystemTest, SmallerRulesOfModulesAndNames) {
  sim::SetModulePath("C:\\Bx\\Brindlex.exe");
  // A bare file name or the full path finds the running module in any case, but a path in another
  // folder does not, even with the same file name.
  EXPECT_EQ(GetModuleHandleA("brindlex.exe"), sim::Instance());
  EXPECT_EQ(GetModuleHandleA("C:\\BX\\Brindlex.exe"), sim::Instance());
  EXPECT_EQ(GetModuleHandleA("D:\\Other\\Brindlex.exe"), nullptr);
  char path[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA("kernel32"), path, sizeof path), 32u);
  EXPECT_STREQ(path, "C:\\Windows\\System32\\KERNEL32.DLL");
  // A new case of the same name is a rename.
  sim::PutFile("C:\\Bx\\notes.txt", "n");
  // The destination already exists in a comparison that ignores case, but it is the source itself,
  // so the move must not be refused.
  EXPECT_TRUE(MoveFileA("C:\\Bx\\notes.txt", "C:\\Bx\\NOTES.TXT"));
  EXPECT_EQ(sim::ListDirectory("C:\\Bx"), std::vector<std::string>{"NOTES.TXT"});
}

// Each new call fails as FailCall says, with the code where the platform reports it.
TEST_F(SimSystemTest, NewCallsCanBeMadeToFail) {
  sim::PutFile("C:\\Bx\\a.txt", "a");
  sim::MakeDirectory("C:\\Bx\\Empty");
  RegCloseKey(Made("Software\\Brindlex"));
  struct Row {
    const char* call;
    std::function<bool()> fails;  // true: the call reported failure
    bool lastError;               // the code comes back through GetLastError
  } rows[] = {
      {"GetFullPathNameA", [] { char b[MAX_PATH]; return GetFullPathNameA("C:\\Bx", MAX_PATH, b, nullptr) == 0; }, true},
      {"RemoveDirectoryA", [] { return !RemoveDirectoryA("C:\\Bx\\Empty"); }, true},
      {"CopyFileA", [] { return !CopyFileA("C:\\Bx\\a.txt", "C:\\Bx\\b.txt", TRUE); }, true},
      {"MoveFileA", [] { return !MoveFileA("C:\\Bx\\a.txt", "C:\\Bx\\c.txt"); }, true},
      {"MoveFileExA", [] { return !MoveFileEx()("C:\\Bx\\a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }, true},
      {"FindFirstFileA",
       [] { WIN32_FIND_DATAA d; return FindFirstFileA("C:\\Bx\\*", &d) == INVALID_HANDLE_VALUE; }, true},
      {"GetModuleFileNameA", [] { char b[MAX_PATH]; return GetModuleFileNameA(nullptr, b, MAX_PATH) == 0; }, true},
      {"GetTempPathA", [] { char b[MAX_PATH]; return GetTempPathA(MAX_PATH, b) == 0; }, true},
      {"CreateMutexA", [] { return CreateMutexA(nullptr, FALSE, "x") == nullptr; }, true},
      {"CreateProcessA",
       [] {
         char line[] = "C:\\Bx\\a.txt";
         STARTUPINFOA s = {};
         s.cb = sizeof s;
         PROCESS_INFORMATION p;
         return !CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &s, &p);
       },
       true},
      {"RegDeleteValueA", [] { return RegDeleteValueA(HKEY_LOCAL_MACHINE, "x") == 1450; }, false},
      {"RegQueryInfoKeyA",
       [] {
         // Only RegQueryInfoKeyA is made to fail, so the key opens normally and is closed before
         // the status is judged. Registry calls return their code directly, hence the false in
         // this row and the one before.
         HKEY key;
         RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brindlex", 0, KEY_READ, &key);
         DWORD values;
         LONG status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                        nullptr, nullptr, nullptr);
         RegCloseKey(key);
         return status == 1450;
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    sim::FailCall(row.call, 1450);
    // Clears the code the row before left; otherwise a call that failed without setting one would
    // still seem to report 1450.
    SetLastError(0);
    EXPECT_TRUE(row.fails());
    if (row.lastError) EXPECT_EQ(GetLastError(), 1450u);
    // A failed call is counted too, which shows that the row really reached the call it names.
    EXPECT_GE(sim::CallCount(row.call), 1);
  }
  // A call made to fail must have no effect: the folder was not removed, nor the file moved away.
  EXPECT_TRUE(sim::Exists("C:\\Bx\\Empty"));
  EXPECT_TRUE(sim::Exists("C:\\Bx\\a.txt"));
}

}  // namespace
