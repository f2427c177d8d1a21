/*
 * Plays both processes of an uninstall inside one test process and compares the machine's state
 * before and after. Snapshots flatten files and registry into one map, so a plain equality check
 * finds a difference. Uninstall queues the copy's run as a wait action and then calls
 * BrindlexUninstall as the first process. When that call waits, the copy's call runs nested inside
 * it under its own process id and module path, and both share one message box answerer.
 */
#include "tests/uninstall/uninstall_fixture.h"

#include <cstring>
#include <sstream>

namespace test {

const char kMenuLink[] = "C:\\Windows\\Start Menu\\Programs\\Brindlex\\Brindlex.lnk";
const char kStartUpLink[] = "C:\\Windows\\Start Menu\\Programs\\StartUp\\Brindlex.lnk";
const char kGroup[] = "C:\\Windows\\Start Menu\\Programs\\Brindlex";

namespace {

const char* const kKeysWatched[] = {kUninstallKey, kProductKey};
const char* const kValuesWatched[] = {kDisplayNameValue, kUninstallStringValue, kPathValue, "Other"};

// Recurses depth first, keyed by full path. Of the Windows folder only System32 and System are
// left out, so WININIT.INI and the Start Menu links do count in a comparison.
void AddFolder(const std::string& folder, Snapshot* snapshot)
{
  for (const std::string& name : sim::ListDirectory(folder)) {
    std::string path = folder + "\\" + name;
    if (path == "C:\\Temp" || path == "C:\\Windows\\System32" || path == "C:\\Windows\\System")
      continue;
    if (sim::IsDirectory(path)) {
      (*snapshot)[path] = "<folder>";
      AddFolder(path, snapshot);
    } else {
      (*snapshot)[path] = sim::FileBytes(path).value_or("<unreadable>");
    }
  }
}

}  // namespace

// A key is stored as "HKLM\path" and a value as "HKLM\path,name", so an empty key still differs
// from a missing one. Registry changes outside the watched keys, their "Sub" subkey and the listed
// value names go unseen.
Snapshot TakeSnapshot()
{
  Snapshot snapshot;
  AddFolder("C:", &snapshot);
  for (const char* key : kKeysWatched) {
    for (const std::string& path : {std::string(key), std::string(key) + "\\Sub"}) {
      if (!sim::KeyExists(HKEY_LOCAL_MACHINE, path))
        continue;
      snapshot["HKLM\\" + path] = "<key>";
      for (const char* name : kValuesWatched)
        if (auto value = sim::ReadValue(HKEY_LOCAL_MACHINE, path, name))
          snapshot["HKLM\\" + path + "," + name] = value->bytes;
    }
  }
  return snapshot;
}

void MakeLink(const std::string& path, const std::string& target, const std::string& arguments)
{
  IShellLinkA* link = nullptr;
  ASSERT_GE(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link), 0);
  link->SetPath(target.c_str());
  link->SetArguments(arguments.c_str());
  IPersistFile* file = nullptr;
  ASSERT_GE(link->QueryInterface(IID_IPersistFile, (void**)&file), 0);
  // Widens byte by byte, which is right for ASCII paths only.
  std::u16string wide(path.begin(), path.end());
  EXPECT_GE(file->Save(wide.c_str(), TRUE), 0);
  file->Release();
  link->Release();
}

void UninstallTest::SetUp()
{
  // The base set-up comes first, then the folder TMP names. It has to be the C:\Temp that
  // AddFolder skips, because the copy's folder stays there until a restart and would otherwise
  // show up in every snapshot.
  InstallerTest::SetUp();
  sim::MakeDirectory("C:\\Temp");
  sim::SetEnvironment("TMP", std::string("C:\\Temp"));
}

std::vector<HANDLE> HandOverHandles(const std::string& commandLine)
{
  size_t at = commandLine.find(std::string(" ") + kCopyArgument + " ");
  if (at == std::string::npos)
    return {};
  // The 2 covers the spaces on both sides of the argument. A line going on with 1 2 3 4 5 6
  // "C:\bx" gives the handles 1, 2 and 3; the rest is not read.
  std::istringstream numbers(commandLine.substr(at + std::strlen(kCopyArgument) + 2));
  std::vector<HANDLE> handles;
  unsigned long value;
  for (int i = 0; i < 3 && numbers >> value; ++i)
    handles.push_back(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)));
  return handles.size() == 3 ? handles : std::vector<HANDLE>{};
}

int UninstallTest::Uninstall(const std::string& executable, int answer, int inUseAnswer)
{
  retriesAnswered = 0;
  sim::SetMessageBoxAnswerer([this, answer, inUseAnswer](const sim::MessageBox& box) {
    if (box.type == MB_YESNO)
      return answer;
    if (box.type != MB_RETRYCANCEL)
      return IDOK;
    if (whileInUseAsked) {
      // Moved out and cleared before the call, so the action runs once even if it leads to another
      // in-use question.
      std::function<void()> action = std::move(whileInUseAsked);
      whileInUseAsked = nullptr;
      action();
    }
    // An instance that never closes would be retried for ever: the test fails instead.
    if (inUseAnswer == IDRETRY && ++retriesAnswered > kMostRetries) {
      ADD_FAILURE() << "the in-use question was answered Retry " << kMostRetries << " times: " << box.text;
      return IDCANCEL;
    }
    return inUseAnswer;
  });
  // Starts and boxes pile up over a test's runs, so this run's are told apart by the counts before
  // it.
  size_t startsBefore = sim::ProcessStarts().size();
  boxesBefore = sim::MessageBoxes().size();
  DWORD first = firstProcessId;
  firstProcessId += 100;
  // Must be queued before the first process is called below, since that call is what waits. The
  // values are captured by copy; a failed ASSERT leaves only this lambda.
  sim::QueueWaitAction([this, startsBefore, first, executable] {
    ASSERT_EQ(sim::ProcessStarts().size(), startsBefore + 1) << "the copy was not started";
    sim::ProcessStart start = sim::ProcessStarts().back();
    std::vector<HANDLE> handed = HandOverHandles(start.commandLine);
    ASSERT_EQ(handed.size(), 3u) << start.commandLine;
    // The first process wakes at the copy's signal and exits with it, while the
    // copy next waits: its file is held until then.
    for (DWORD code : {kUninstallRemoved, kUninstallItemsLeft})
      sim::WhenSignalled(handed[code == kUninstallRemoved ? 1 : 2],
                         [first, code] { sim::QueueWaitAction([first, code] { sim::EndProcess(first, code); }); });
    sim::SetProcessId(start.id);
    sim::SetModulePath(start.application);
    copyResult = BrindlexUninstall(start.commandLine.c_str(), hooks);
    // The first process's call is still on the stack and resumes after this action, so it needs
    // its own identity back.
    sim::SetProcessId(first);
    sim::SetModulePath(executable);
    // A copy that refused never signalled: the first learns of it when it ends.
    if (copyEndsFirst || *copyResult == kUninstallNotStarted)
      sim::EndProcess(start.id, static_cast<DWORD>(*copyResult));
  });
  sim::SetProcessId(first);
  sim::SetProcessImage(first, executable);
  sim::SetModulePath(executable);
  std::string commandLine = "\"" + executable + "\" u";
  int result = BrindlexUninstall(commandLine.c_str(), hooks);
  sim::EndProcess(first, static_cast<DWORD>(result));
  for (const sim::ProcessStart& start : sim::ProcessStarts())
    if (sim::ProcessRunning(start.id))
      sim::EndProcess(start.id, static_cast<DWORD>(copyResult.value_or(kUninstallItemsLeft)));
  // What no wait of this run took is not the next run's.
  sim::ClearWaitActions();
  // The test goes on as a process of its own.
  sim::SetProcessId(firstProcessId);
  return result;
}

std::vector<std::string> UninstallTest::Boxes() const
{
  std::vector<std::string> texts = MessageTexts();
  // Skips the boxes shown before the latest Uninstall, such as the installer's.
  return std::vector<std::string>(texts.begin() + static_cast<long>(boxesBefore), texts.end());
}

std::string UninstallTest::ClosingMessage() const
{
  const std::vector<sim::MessageBox>& boxes = sim::MessageBoxes();
  return boxes.empty() ? "" : boxes.back().text;
}

// Does not look at the install folder itself; a test that expects it gone checks that separately.
void UninstallTest::ExpectAllRemoved(const std::string& directory)
{
  EXPECT_FALSE(sim::Exists(ExecutableIn(directory)));
  EXPECT_FALSE(sim::Exists(LogIn(directory)));
  EXPECT_FALSE(sim::Exists(kMenuLink));
  EXPECT_FALSE(sim::Exists(kStartUpLink));
  EXPECT_FALSE(sim::Exists(kGroup));
  EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, kProductKey));
}

}  // namespace test
