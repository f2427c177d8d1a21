// The hand-over between the two processes: which copy may act, what the copy is
// given, where it is made and how it is held until it runs, on each system.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "tests/uninstall/uninstall_fixture.h"

namespace test {
namespace {

const char kExe[] = "C:\\bx\\Brindlex.exe";

enum class System { kWindows95, kNt4, kNt4WithoutPsapi, kVista };

const char* SystemName(System system)
{
  switch (system) {
    case System::kWindows95:
      return "windows95";
    case System::kNt4:
      return "nt4";
    case System::kNt4WithoutPsapi:
      return "nt4_without_psapi";
    case System::kVista:
      break;
  }
  return "vista";
}

const char kPsapi[] = "C:\\Windows\\System32\\PSAPI.DLL";

void Become(System system)
{
  if (system == System::kWindows95)
    sim::SetWindows95();
  if (system == System::kVista)
    sim::SetWindowsVista();
  // PSAPI.DLL is not part of NT 4.0 itself: where it is not installed it cannot be loaded.
  if (system == System::kNt4WithoutPsapi)
    sim::FailCall("LoadLibraryA", ERROR_MOD_NOT_FOUND, true, kPsapi);
}

class HandOverTest : public UninstallTest {
 protected:
  // Runs the first process for kExe; `copy` plays the started copy's part instead of
  // the real copy, as its own process, and the copy ends once it returns. The first
  // process's result.
  int RunFirstWith(std::function<void(const sim::ProcessStart&)> copy)
  {
    sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDYES : IDOK; });
    TwoProcessRun run;
    run.commandLine = "\"C:\\bx\\Brindlex.exe\" u";
    run.module = kExe;
    run.firstId = firstProcessId;
    run.copy = [copy](const sim::ProcessStart& start) {
      copy(start);
      return kUninstallNotStarted;
    };
    firstProcessId += 100;
    RunTwoProcesses(run);
    EXPECT_TRUE(run.copyStart.has_value()) << "the copy was not started";
    sim::SetProcessId(firstProcessId);
    return run.firstResult;
  }
};

// ---- Forged hand-overs: the copy's form with a first process that is not one ---------------

// What stands for the first process on a forged command line.
enum class Forgery {
  kNumber,               // the number `value`
  kEvent,                // a handle to an event that is not signalled
  kEndedWithStillActive, // a process that ended, with STILL_ACTIVE's code for its exit code
  kOtherExecutable,      // a running process of another Brindlex.exe
  kOtherWithoutReading,  // the same, through a handle without the right to read the process
  kOtherUnaskable,       // the same, with the system folder (where PSAPI.DLL is) unreadable
  kFromInstalledItself,  // the real first process, but run from the installed Brindlex.exe
};

struct ForgedCase : Labelled {
  System system;
  Forgery forgery;
  unsigned long value;
};

class ForgedHandOvers : public HandOverTest, public ::testing::WithParamInterface<ForgedCase> {};

// A handle of the current process to what the row forges.
unsigned long ForgedFirst(const ForgedCase& row, const sim::ProcessStart& start)
{
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const DWORD rights = SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
  switch (row.forgery) {
    case Forgery::kNumber:
      return row.value;
    case Forgery::kEvent:
      return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(CreateEventA(&inheritable, TRUE, FALSE, nullptr)));
    case Forgery::kEndedWithStillActive: {
      sim::AddProcess(5000);
      sim::SetProcessImage(5000, kExe);
      HANDLE ended = OpenProcess(rights, TRUE, 5000);
      sim::EndProcess(5000, STILL_ACTIVE);
      return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ended));
    }
    case Forgery::kOtherUnaskable:
      sim::FailCall("GetSystemDirectoryA", ERROR_ACCESS_DENIED, true);
      [[fallthrough]];
    case Forgery::kOtherExecutable:
    case Forgery::kOtherWithoutReading:
      sim::PutFile("C:\\other\\Brindlex.exe", *sim::FileBytes(kExe));
      sim::AddProcess(5000);
      sim::SetProcessImage(5000, "C:\\other\\Brindlex.exe");
      return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(
          OpenProcess(row.forgery == Forgery::kOtherExecutable ? rights : rights & ~PROCESS_VM_READ, TRUE, 5000)));
    case Forgery::kFromInstalledItself:
      return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(HandOverHandles(start.commandLine)[0]));
  }
  return 0;
}

// Nothing is removed, the question is never shown again, and the copy says it could not start.
TEST_P(ForgedHandOvers, AreRefused)
{
  const ForgedCase& row = GetParam();
  Become(row.system);
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  std::optional<int> copyResult;
  size_t boxesBeforeCopy = 0;
  bool unchanged = false;
  std::vector<std::string> callsOnTheHandle;
  RunFirstWith([&](const sim::ProcessStart& start) {
    std::string forged = start.commandLine;
    size_t at = forged.find(kCopyArgument) + std::strlen(kCopyArgument) + 1;
    size_t end = forged.find(' ', at);
    forged.replace(at, end - at, std::to_string(ForgedFirst(row, start)));
    if (row.forgery == Forgery::kFromInstalledItself)
      sim::SetModulePath(kExe);
    boxesBeforeCopy = sim::MessageBoxes().size();
    Snapshot before = TakeSnapshot();
    size_t callsBefore = sim::CallLog().size();
    copyResult = BrindlexUninstall(forged.c_str(), nullptr);
    unchanged = TakeSnapshot() == before;
    for (size_t i = callsBefore; i < sim::CallLog().size(); ++i)
      for (const char* call : {"WaitForSingleObject", "GetExitCodeProcess"})
        if (sim::CallLog()[i].rfind(call, 0) == 0)
          callsOnTheHandle.push_back(sim::CallLog()[i]);
  });
  // A pseudo handle is never taken for a hand-over's: the line is refused as it is
  // read, before anything asks the handle (each would answer for the copy itself).
  if (row.forgery == Forgery::kNumber)
    EXPECT_EQ(callsOnTheHandle, std::vector<std::string>{});
  EXPECT_EQ(copyResult, kUninstallNotStarted);
  EXPECT_TRUE(unchanged) << "the forged copy removed something";
  std::vector<std::string> texts = MessageTexts();
  EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(boxesBeforeCopy), texts.end()),
            std::vector<std::string>{kCantStartCopy});
}

const ForgedCase kForgedCases[] = {
    // Windows 9x cannot tell which file a process runs from: the other checks must hold there.
    {{"process_pseudo_handle_9x"}, System::kWindows95, Forgery::kNumber, 4294967295ul},
    {{"thread_pseudo_handle_9x"}, System::kWindows95, Forgery::kNumber, 4294967294ul},
    {{"process_pseudo_handle_nt"}, System::kNt4, Forgery::kNumber, 4294967295ul},
    {{"thread_pseudo_handle_vista"}, System::kVista, Forgery::kNumber, 4294967294ul},
    {{"event_9x"}, System::kWindows95, Forgery::kEvent, 0},
    {{"ended_with_still_active_code_9x"}, System::kWindows95, Forgery::kEndedWithStillActive, 0},
    {{"ended_with_still_active_code_nt"}, System::kNt4, Forgery::kEndedWithStillActive, 0},
    {{"other_executable_nt_psapi"}, System::kNt4, Forgery::kOtherExecutable, 0},
    // PSAPI refuses to read a process through such a handle: refused, never "cannot tell".
    {{"other_executable_nt_psapi_without_read_rights"}, System::kNt4, Forgery::kOtherWithoutReading, 0},
    // Nor is a PSAPI.DLL that cannot be looked for (the system folder unreadable).
    {{"other_executable_nt_psapi_unaskable"}, System::kNt4, Forgery::kOtherUnaskable, 0},
    {{"other_executable_vista"}, System::kVista, Forgery::kOtherExecutable, 0},
    {{"from_installed_itself_9x"}, System::kWindows95, Forgery::kFromInstalledItself, 0},
    {{"from_installed_itself_vista"}, System::kVista, Forgery::kFromInstalledItself, 0},
};
INSTANTIATE_TEST_SUITE_P(Forgeries, ForgedHandOvers, ::testing::ValuesIn(kForgedCases), LabelName());

// ---- A copy that ends before it signals ------------------------------------------------------

struct UnsignalledCase : Labelled {
  DWORD copyExit;
  int heard;  // the first process's result
};

class UnsignalledEnds : public UninstallTest, public ::testing::WithParamInterface<UnsignalledCase> {};

// The copy's exit code is the result only where it is one of the uninstall's; any
// other end (a crash, a code of no meaning here) is items left.
TEST_P(UnsignalledEnds, GiveTheFirstProcessABoundedResult)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDYES : IDOK; });
  TwoProcessRun run;
  run.commandLine = "\"C:\\bx\\Brindlex.exe\" u";
  run.module = kExe;
  run.firstId = firstProcessId;
  run.copyEndsFirst = true;
  DWORD code = GetParam().copyExit;
  run.copy = [code](const sim::ProcessStart&) { return static_cast<int>(code); };
  RunTwoProcesses(run);
  ASSERT_TRUE(run.copyStart.has_value());
  EXPECT_EQ(run.firstResult, GetParam().heard);
}

const UnsignalledCase kUnsignalled[] = {
    {{"access_violation"}, 0xC0000005u, kUninstallItemsLeft},
    {{"still_active_code"}, STILL_ACTIVE, kUninstallItemsLeft},
    {{"one_past_the_codes"}, kUninstallItemsLeft + 1, kUninstallItemsLeft},
    {{"removed"}, kUninstallRemoved, kUninstallRemoved},
    {{"not_started"}, kUninstallNotStarted, kUninstallNotStarted},
};
INSTANTIATE_TEST_SUITE_P(Codes, UnsignalledEnds, ::testing::ValuesIn(kUnsignalled), LabelName());

// The genuine hand-over passes on each system: the first process's handle carries
// the rights the copy's checks need, and names the process running this Brindlex.exe.
class EverySystem : public UninstallTest, public ::testing::WithParamInterface<System> {};

// NT 4.0 without PSAPI.DLL lists no processes: the copy cannot see whether another
// instance runs the renamed Brindlex.exe before the first process ends, and says
// the restart, the cautious answer (it is deleted at once all the same).
std::string ExpectedClosing(System system)
{
  return system == System::kNt4WithoutPsapi ? std::string(kRemoved) + kRestartNote : std::string(kRemoved);
}

TEST_P(EverySystem, GenuineHandOverRemovesEverything)
{
  Become(GetParam());
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(copyResult, kUninstallRemoved);
  ExpectAllRemoved("C:\\bx");
  EXPECT_EQ(ClosingMessage(), ExpectedClosing(GetParam()));
  // The image was asked where the system can tell: Vista by its own call, NT through
  // PSAPI.DLL loaded by its full path in the system folder, which every NT also asks
  // for its list of processes.
  bool psapi = false;
  for (const std::string& call : sim::CallLog())
    psapi = psapi || call == "LoadLibraryA C:\\Windows\\System32\\PSAPI.DLL";
  // Without PSAPI.DLL, NT 4.0 cannot tell, as Windows 95 cannot: the other checks hold.
  EXPECT_EQ(sim::CallCount("QueryFullProcessImageNameA") > 0, GetParam() == System::kVista);
  EXPECT_EQ(psapi, GetParam() != System::kWindows95);
  EXPECT_EQ(sim::CallCount("GetModuleFileNameExA") > 0, GetParam() == System::kNt4);
  EXPECT_EQ(sim::CallCount("EnumProcesses") > 0, GetParam() == System::kNt4 || GetParam() == System::kVista);
}

// On NT the closing message comes while the first process still waits, which then
// ends with the code the message states: the caller hears the result only once the
// user is done. Windows 9x removes nothing while the first process runs from the
// folder: it hears a prediction and ends first.
TEST_P(EverySystem, FirstProcessEndsAfterTheClosingMessage)
{
  Become(GetParam());
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(copyResult, kUninstallRemoved);
  ASSERT_EQ(firstRanAtBox.size(), 2u) << ClosingMessage();
  EXPECT_TRUE(firstRanAtBox[0]);
  EXPECT_EQ(firstRanAtBox[1], GetParam() != System::kWindows95);
}

// Brindlex.exe is the first process's running file until it has ended: on 9x the
// copy deletes it once, after the first process ended; on NT, where a running file
// can be renamed, it is renamed while the first process waits and the renamed file
// deleted once that process has ended. Either way nothing waits for the restart (NT
// 4.0 without PSAPI.DLL says it all the same) and no question is asked.
TEST_P(EverySystem, ExecutableGoesOnlyOnceTheFirstProcessHasEnded)
{
  Become(GetParam());
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(ClosingMessage(), ExpectedClosing(GetParam()));
  EXPECT_FALSE(sim::Exists("C:\\bx"));
  int deletions = 0;
  for (const std::string& call : sim::CallLog())
    deletions += call == std::string("DeleteFileA ") + kExe;
  for (const sim::MessageBox& box : sim::MessageBoxes())
    EXPECT_NE(box.type, MB_RETRYCANCEL) << box.text;
  if (GetParam() != System::kWindows95)
    return;
  EXPECT_EQ(deletions, 1) << "no attempt while the first process still ran";
  for (const sim::PendingOperation& operation : sim::PendingOperations())
    EXPECT_NE(operation.from.rfind("C:\\bx", 0), 0u) << operation.from;
}

// The copy holds the uninstall's mutex: once the first process has exited, a second
// u is still refused while the copy runs, and accepted (up to the question) once it ended.
TEST_P(EverySystem, SecondUninstallIsRefusedWhileTheCopyRuns)
{
  Become(GetParam());
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  DWORD copyId = 0;
  sim::SetMessageBoxAnswerer([](const sim::MessageBox& box) { return box.type == MB_YESNO ? IDNO : IDOK; });
  sim::QueueWaitAction([&copyId] {
    sim::ProcessStart start = sim::ProcessStarts().back();
    copyId = start.id;
    // As the copy would once links and registry are gone: the first may exit.
    SetEvent(HandOverHandles(start.commandLine)[1]);
  });
  sim::SetProcessId(firstProcessId);
  sim::SetProcessImage(firstProcessId, kExe);
  sim::SetModulePath(kExe);
  sim::AnswerMessageBox(IDYES);
  EXPECT_EQ(BrindlexUninstall("\"C:\\bx\\Brindlex.exe\" u", nullptr), kUninstallRemoved);
  sim::EndProcess(firstProcessId, kUninstallRemoved);
  sim::SetProcessId(firstProcessId + 100);
  ASSERT_TRUE(sim::ProcessRunning(copyId));
  size_t before = sim::MessageBoxes().size();
  EXPECT_EQ(BrindlexUninstall("\"C:\\bx\\Brindlex.exe\" u", nullptr), kUninstallNotStarted);
  ASSERT_EQ(sim::MessageBoxes().size(), before + 1);
  EXPECT_EQ(sim::MessageBoxes().back().text, kAlreadyRunning);
  sim::EndProcess(copyId, kUninstallRemoved);
  EXPECT_EQ(BrindlexUninstall("\"C:\\bx\\Brindlex.exe\" u", nullptr), kUninstallDeclined);
}

INSTANTIATE_TEST_SUITE_P(Systems, EverySystem,
                         ::testing::Values(System::kWindows95, System::kNt4, System::kNt4WithoutPsapi,
                                           System::kVista),
                         [](const ::testing::TestParamInfo<System>& info) { return SystemName(info.param); });

// ---- What the copy inherits --------------------------------------------------------------

struct InheritCase : Labelled {
  System system;
  bool standardHandleInherited;  // a caller's pipe as the first process's standard output
  bool otherHandleInherited;     // an inheritable handle the first process got from its parent
};

class Inheritance : public UninstallTest, public ::testing::WithParamInterface<InheritCase> {};

// The copy gets the hand-over: the first process, both events and the mutex. On
// Vista and later nothing else; before it, at least not the standard handles (NT),
// on Windows 9x every inheritable handle.
TEST_P(Inheritance, CopyGetsTheHandOversHandles)
{
  Become(GetParam().system);
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE pipe = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
  HANDLE other = CreateEventA(&inheritable, TRUE, FALSE, nullptr);
  sim::SetStandardHandle(STD_OUTPUT_HANDLE, pipe);
  std::multiset<std::string> inherited;
  sim::WhenProcessStarted([&](const sim::ProcessStart& start) {
    for (HANDLE handle : start.inheritable)
      if (handle != pipe && handle != other)
        inherited.insert(sim::HandleDescription(handle));
  });
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  ASSERT_EQ(sim::ProcessStarts().size(), 1u);
  const sim::ProcessStart& start = sim::ProcessStarts()[0];
  std::vector<HANDLE> handed = HandOverHandles(start.commandLine);
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(inherited, (std::multiset<std::string>{"process 1000", "event", "event",
                                                    std::string("mutex ") + kMutexName}));
  for (HANDLE handle : handed)
    EXPECT_NE(std::find(start.inheritable.begin(), start.inheritable.end(), handle), start.inheritable.end());
  auto has = [&](HANDLE handle) {
    return std::find(start.inheritable.begin(), start.inheritable.end(), handle) != start.inheritable.end();
  };
  EXPECT_EQ(has(pipe), GetParam().standardHandleInherited);
  EXPECT_EQ(has(other), GetParam().otherHandleInherited);
  EXPECT_EQ(start.handleList, GetParam().system == System::kVista);
  CloseHandle(pipe);
  CloseHandle(other);
}

const InheritCase kInheritCases[] = {
    {{"vista_only_the_hand_over"}, System::kVista, false, false},
    {{"nt4_all_but_the_standard_handles"}, System::kNt4, false, true},
    {{"windows95_every_inheritable_handle"}, System::kWindows95, true, true},
};
INSTANTIATE_TEST_SUITE_P(Systems, Inheritance, ::testing::ValuesIn(kInheritCases), LabelName());

// ---- The copy's place -----------------------------------------------------------------------

using CopyPlaceTest = UninstallTest;

// The copy's folder carries a DACL of one entry, the current user's, all access, and
// protected from the parent's inheritable entries.
TEST_F(CopyPlaceTest, CopysFolderIsPrivate)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved);
  ASSERT_EQ(sim::ProcessStarts().size(), 1u);
  std::string copy = sim::ProcessStarts()[0].application;
  std::optional<sim::Security> security = sim::SecurityOf(copy.substr(0, copy.rfind('\\')));
  ASSERT_TRUE(security.has_value()) << "made without a security descriptor";
  EXPECT_TRUE(security->daclPresent);
  EXPECT_TRUE(security->daclProtected);
  ASSERT_EQ(security->dacl.size(), 1u);
  EXPECT_EQ(security->dacl[0].type, 0) << "access allowed";
  EXPECT_EQ(security->dacl[0].mask, 0x10000000u) << "GENERIC_ALL";
  EXPECT_EQ(security->dacl[0].sid, sim::kUserSid);
}

// The name the temporary folder was probed with before the question (made and
// removed again), from the call log: "<call> C:\Temp\BXU<n>[.exe]".
std::string ProbedName(const char* call)
{
  std::string prefix = std::string(call) + " C:\\Temp\\BXU";
  for (const std::string& logged : sim::CallLog())
    if (logged.rfind(prefix, 0) == 0)
      return logged.substr(std::string(call).size() + 1);
  return "";
}

// The copy's place: a name that is there already, whoever made it (here while the
// question is open, the probe's name seen), is passed over and never opened; on
// Windows 95 a file, on NT a folder.
class TakenCopyNames : public UninstallTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TakenCopyNames, ArePassedOver)
{
  bool windows95 = GetParam();
  sim::SetWindows95(windows95);
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  std::string taken;
  whileAsked = [&taken, windows95] {
    taken = ProbedName(windows95 ? "CreateFileA" : "CreateDirectoryA");
    ASSERT_FALSE(taken.empty());
    sim::PutFile(windows95 ? taken : taken + "\\theirs.txt", "someone else's");
  };
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  std::string theirs = windows95 ? taken : taken + "\\theirs.txt";
  EXPECT_EQ(sim::FileBytes(theirs), std::optional<std::string>("someone else's"));
  ASSERT_EQ(sim::ProcessStarts().size(), 1u);
  EXPECT_EQ(sim::ProcessStarts()[0].application.rfind(taken + (windows95 ? "" : "\\"), 0), std::string::npos)
      << sim::ProcessStarts()[0].application;
}
INSTANTIATE_TEST_SUITE_P(Systems, TakenCopyNames, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Windows95" : "NT"; });

// Another user who may delete children of TEMP swaps the copy's place just before a
// step of its making (NT): whatever stands there, the program started is the copy
// the uninstall wrote, or none is started.
struct PlaceSwap : Labelled {
  const char* call;  // the swap runs as the uninstall enters this call
  bool (*swap)(const std::string& argument);  // true once it has swapped
};

bool IsCopyFolder(const std::string& path)
{
  return path.rfind("C:\\Temp\\BXU", 0) == 0 && path.find('\\', 8) == std::string::npos;
}

bool IsCopyFile(const std::string& path)
{
  return path.rfind("C:\\Temp\\BXU", 0) == 0 && path.find('\\', 8) != std::string::npos;
}

const PlaceSwap kPlaceSwaps[] = {
    // The fresh folder renamed and an empty one of theirs put in its place before it is held.
    {{"folder_before_its_hold"},
     "CreateFileA",
     [](const std::string& path) {
       if (!IsCopyFolder(path))
         return false;
       EXPECT_TRUE(MoveFileA(path.c_str(), "C:\\Temp\\moved"));
       sim::MakeDirectory(path);
       return true;
     }},
    // The written copy replaced by their program before it is held for reading.
    {{"copy_before_its_hold"},
     "CreateFileA",
     [](const std::string& path) {
       if (!IsCopyFile(path) || !sim::Exists(path))
         return false;
       sim::PutFile("C:\\Temp\\theirs.exe", "their program");
       EXPECT_TRUE(DeleteFileA(path.c_str()));
       EXPECT_TRUE(MoveFileA("C:\\Temp\\theirs.exe", path.c_str()));
       return true;
     }},
};

class CopyPlaceSwaps : public UninstallTest, public ::testing::WithParamInterface<PlaceSwap> {};

TEST_P(CopyPlaceSwaps, OnlyTheCopyWrittenIsStarted)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  std::string ours = *sim::FileBytes(kExe);
  bool swapped = false;
  whileAsked = [&swapped] {
    sim::BeforeCall(GetParam().call, [&swapped](const std::string& argument) {
      return swapped = GetParam().swap(argument);
    });
  };
  std::vector<std::string> started;
  sim::WhenProcessStarting([&started](const std::string& copy) { started.push_back(*sim::FileBytes(copy)); });
  int result = Uninstall(kExe);
  EXPECT_TRUE(swapped);
  for (const std::string& bytes : started)
    EXPECT_EQ(bytes, ours) << "another program was started as the copy";
  EXPECT_EQ(result, started.empty() ? kUninstallNotStarted : kUninstallRemoved) << ClosingMessage();
}
INSTANTIATE_TEST_SUITE_P(Swapped, CopyPlaceSwaps, ::testing::ValuesIn(kPlaceSwaps), LabelName());

// From its making until the copy has started, another process can neither rename
// nor remove the copy's folder nor replace the copy.
TEST_F(CopyPlaceTest, FolderAndFileAreHeldUntilTheCopyStarts)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  std::vector<std::string> swapped;
  sim::WhenProcessStarting([&swapped](const std::string& copy) {
    std::string folder = copy.substr(0, copy.rfind('\\'));
    if (MoveFileA(folder.c_str(), (folder + "x").c_str()))
      swapped.push_back("folder renamed");
    if (RemoveDirectoryA(folder.c_str()))
      swapped.push_back("folder removed");
    if (MoveFileA(copy.c_str(), (folder + "\\other.exe").c_str()))
      swapped.push_back("copy renamed");
    if (DeleteFileA(copy.c_str()))
      swapped.push_back("copy deleted");
    HANDLE written = CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (written != INVALID_HANDLE_VALUE) {
      swapped.push_back("copy opened for writing");
      CloseHandle(written);
    }
  });
  EXPECT_EQ(Uninstall(kExe), kUninstallRemoved) << ClosingMessage();
  EXPECT_EQ(swapped, std::vector<std::string>{});
  EXPECT_EQ(sim::OpenFileHandles(), 0) << "both let go once the copy started";
}

// A temporary folder this user cannot add to is passed over before the question, for
// the Windows folder's TEMP; with neither usable the uninstall refuses before it.
struct UnwritableCase : Labelled {
  System system;
  bool windowsTempWritable;
};
class UnwritableTemp : public UninstallTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTemp, IsPassedOverBeforeTheQuestion)
{
  Become(GetParam().system);
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  sim::MakeDirectory("C:\\Windows\\TEMP");
  sim::DenyWrites("C:\\Temp");
  if (!GetParam().windowsTempWritable)
    sim::DenyWrites("C:\\Windows\\TEMP");
  Snapshot installed = TakeSnapshot();
  int result = Uninstall(kExe);
  if (GetParam().windowsTempWritable) {
    EXPECT_EQ(result, kUninstallRemoved) << ClosingMessage();
    ASSERT_EQ(sim::ProcessStarts().size(), 1u);
    EXPECT_EQ(sim::ProcessStarts()[0].application.rfind("C:\\Windows\\TEMP\\BXU", 0), 0u)
        << sim::ProcessStarts()[0].application;
    ExpectAllRemoved("C:\\bx");
  } else {
    EXPECT_EQ(result, kUninstallNotStarted);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kNoTempFolder});
    EXPECT_EQ(TakeSnapshot(), installed);
  }
  EXPECT_TRUE(sim::ListDirectory("C:\\Temp").empty()) << "nothing made there";
}

const UnwritableCase kUnwritableCases[] = {
    {{"nt_falls_back"}, System::kNt4, true},
    {{"windows95_falls_back"}, System::kWindows95, true},
    {{"nt_neither_refuses"}, System::kNt4, false},
};
INSTANTIATE_TEST_SUITE_P(Temps, UnwritableTemp, ::testing::ValuesIn(kUnwritableCases), LabelName());

}  // namespace
}  // namespace test
