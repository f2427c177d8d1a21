// The stand-in's dispatch on the host, through its entry BrindlexMain: u and the
// uninstall's copy reach the uninstall, whose result is the process's exit code (the
// simulation's ExitProcess throws it); t and a plain start reach the product's window.
#include "payload/product/product.h"
#include "tests/uninstall/uninstall_fixture.h"

extern "C" void WINAPI BrindlexMain();

namespace {

std::vector<StartMode> gWindowsShown;
const int kWindowExitCode = 42;

}  // namespace

// The product's window, which the host build has not: recorded, with an exit code of its own.
int RunProductWindow(StartMode mode)
{
  gWindowsShown.push_back(mode);
  return kWindowExitCode;
}

namespace test {
namespace {

const char kExe[] = "C:\\bx\\Brindlex.exe";

// The process's exit code for a command line, as its entry ends it.
UINT ExitCodeOf(const std::string& commandLine)
{
  sim::SetCommandLine(commandLine);
  try {
    BrindlexMain();
  } catch (const sim::ProcessExit& exit) {
    return exit.exitCode;
  }
  ADD_FAILURE() << "BrindlexMain returned without ExitProcess";
  return 0xFFFF;
}

class DispatchTest : public UninstallTest {
 protected:
  void SetUp() override
  {
    UninstallTest::SetUp();
    gWindowsShown.clear();
  }

  // Both processes through the entry, the copy with the command line the first
  // started it with; the question answered `answer`.
  UINT UninstallThroughTheEntry(int answer)
  {
    sim::SetMessageBoxAnswerer([answer](const sim::MessageBox& box) { return box.type == MB_YESNO ? answer : IDOK; });
    DWORD first = firstProcessId;
    firstProcessId += 100;
    sim::QueueWaitAction([this, first] {
      sim::ProcessStart start = sim::ProcessStarts().back();
      std::vector<HANDLE> handed = HandOverHandles(start.commandLine);
      ASSERT_EQ(handed.size(), 3u) << start.commandLine;
      for (HANDLE signal : {handed[1], handed[2]})
        sim::WhenSignalled(signal, [first] { sim::QueueWaitAction([first] { sim::EndProcess(first, 0); }); });
      sim::SetProcessId(start.id);
      sim::SetModulePath(start.application);
      copyExitCode = ExitCodeOf(start.commandLine);
      sim::SetProcessId(first);
      sim::SetModulePath(kExe);
    });
    sim::SetProcessId(first);
    sim::SetProcessImage(first, kExe);
    sim::SetModulePath(kExe);
    UINT code = ExitCodeOf("\"C:\\bx\\Brindlex.exe\" u");
    sim::EndProcess(first, code);
    for (const sim::ProcessStart& start : sim::ProcessStarts())
      if (sim::ProcessRunning(start.id))
        sim::EndProcess(start.id, copyExitCode.value_or(kUninstallItemsLeft));
    sim::SetProcessId(firstProcessId);
    return code;
  }

  std::optional<UINT> copyExitCode;
};

struct UninstallCase : Labelled {
  int answer;
  bool logInUse;    // another program holds install.log open: it stays
  bool damagedLog;  // refused before the question
  UINT exitCode;
  bool copyStarted;
};

class UninstallExitCodes : public DispatchTest, public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(UninstallExitCodes, AreTheUninstallsResult)
{
  const UninstallCase& row = GetParam();
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  if (row.logInUse)
    sim::HoldOpen(LogIn("C:\\bx"), FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (row.damagedLog)
    sim::PutFile(LogIn("C:\\bx"), "damaged\r\n");
  EXPECT_EQ(UninstallThroughTheEntry(row.answer), row.exitCode) << ClosingMessage();
  EXPECT_EQ(copyExitCode.has_value(), row.copyStarted);
  if (row.copyStarted)
    EXPECT_EQ(*copyExitCode, row.exitCode) << "the copy's exit code is its result too";
  EXPECT_EQ(sim::Exists(kExe), !row.copyStarted) << "the uninstall ran only where it should";
  EXPECT_TRUE(gWindowsShown.empty());
}

const UninstallCase kUninstallCases[] = {
    {{"removed"}, IDYES, false, false, kUninstallRemoved, true},
    {{"items_left"}, IDYES, true, false, kUninstallItemsLeft, true},
    {{"declined"}, IDNO, false, false, kUninstallDeclined, false},
    {{"refused"}, IDYES, false, true, kUninstallNotStarted, false},
};
INSTANTIATE_TEST_SUITE_P(Results, UninstallExitCodes, ::testing::ValuesIn(kUninstallCases), LabelName());

struct WindowCase : Labelled {
  std::string commandLine;
  StartMode mode;
};

class WindowStarts : public DispatchTest, public ::testing::WithParamInterface<WindowCase> {};

// Neither reaches the uninstall: no question, nothing removed, the window's exit code.
TEST_P(WindowStarts, ReachTheProductsWindow)
{
  ASSERT_EQ(InstallInto("C:\\bx"), IDOK);
  Snapshot installed = TakeSnapshot();
  size_t boxes = sim::MessageBoxes().size();
  sim::SetModulePath(kExe);
  EXPECT_EQ(ExitCodeOf(GetParam().commandLine), static_cast<UINT>(kWindowExitCode));
  EXPECT_EQ(gWindowsShown, std::vector<StartMode>{GetParam().mode});
  EXPECT_EQ(sim::MessageBoxes().size(), boxes);
  EXPECT_EQ(TakeSnapshot(), installed);
}

const WindowCase kWindowCases[] = {
    {{"plain"}, "\"C:\\bx\\Brindlex.exe\"", kPlainStart},
    {{"startup_t"}, "\"C:\\bx\\Brindlex.exe\" t", kStartUp},
    {{"startup_upper_t"}, "C:\\bx\\Brindlex.exe T", kStartUp},
    {{"other_argument"}, "\"C:\\bx\\Brindlex.exe\" uu", kPlainStart},
    // Only t itself, blanks after it or not.
    {{"t_and_a_letter"}, "\"C:\\bx\\Brindlex.exe\" tx", kPlainStart},
    {{"t_and_a_file"}, "\"C:\\bx\\Brindlex.exe\" t notes.txt", kPlainStart},
    {{"t_and_a_trailing_blank"}, "\"C:\\bx\\Brindlex.exe\" t ", kStartUp},
};
INSTANTIATE_TEST_SUITE_P(Starts, WindowStarts, ::testing::ValuesIn(kWindowCases), LabelName());

}  // namespace
}  // namespace test
