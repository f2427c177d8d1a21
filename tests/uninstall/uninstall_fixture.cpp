/*
 * Runs an uninstall as two simulated processes in one thread and records the machine so that tests
 * can compare it before and after. Uninstall installs the message box answers, fills a
 * TwoProcessRun and gives it to RunTwoProcesses, which queues PlayCopy before it enters the first
 * process. The first process's wait then runs the copy nested inside that call, and the results
 * come back through the shared run structure. TakeSnapshot walks the simulated drive and the named
 * registry keys into a map whose equality rests on the operator defined here.
 */
#include "tests/uninstall/uninstall_fixture.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>

namespace test {

const char kMenuLink[] = "C:\\Windows\\Start Menu\\Programs\\Brindlex\\Brindlex.lnk";
const char kStartUpLink[] = "C:\\Windows\\Start Menu\\Programs\\StartUp\\Brindlex.lnk";
const char kGroup[] = "C:\\Windows\\Start Menu\\Programs\\Brindlex";

namespace {

const char* const kValuesProbed[] = {kDisplayNameValue, kUninstallStringValue, kPathValue, "Other", ""};

// Recurses depth first. A folder left out is skipped before its entry is written and before the
// recursion, so nothing beneath it appears either. The match is on the exact spelling of the path.
void AddFolder(const std::string& folder, const SnapshotScope& scope, Snapshot* snapshot)
{
  // A drive ("C:") is listed at its root, whatever the current folder.
  for (const std::string& name : sim::ListDirectory(folder.size() == 2 ? folder + "\\" : folder)) {
    std::string path = folder + "\\" + name;
    if (std::find(scope.foldersLeftOut.begin(), scope.foldersLeftOut.end(), path) != scope.foldersLeftOut.end())
      continue;
    // Two paths that keyOf maps to one key share one entry, and the later one listed replaces the
    // earlier.
    std::string key = scope.keyOf ? scope.keyOf(path) : path;
    if (sim::IsDirectory(path)) {
      (*snapshot)[key] = {path, "<folder>"};
      AddFolder(path, scope, snapshot);
    } else {
      (*snapshot)[key] = {path, sim::FileBytes(path).value_or("<unreadable>")};
    }
  }
}

}  // namespace

bool operator==(const MachineItem& first, const MachineItem& second)
{
  // The path counts as well as the content, so a difference in spelling still shows when keyOf
  // gives both paths the same key.
  return first.path == second.path && first.content == second.content;
}

std::ostream& operator<<(std::ostream& out, const MachineItem& item)
{
  return out << item.path << ": " << ::testing::PrintToString(item.content);
}

Snapshot TakeSnapshot(const SnapshotScope& scope)
{
  Snapshot snapshot;
  AddFolder("C:", scope, &snapshot);
  // An empty keyOf must be tested before the call, since calling an empty std::function throws.
  auto keyOf = [&scope](const std::string& path) { return scope.keyOf ? scope.keyOf(path) : path; };
  for (const std::string& probed : scope.keys) {
    for (const std::string& key : {probed, probed + "\\Sub"}) {
      if (!sim::KeyExists(HKEY_LOCAL_MACHINE, key))
        continue;
      snapshot[keyOf("HKLM\\" + key)] = {"HKLM\\" + key, "<key>"};
      for (const char* name : kValuesProbed)
        if (std::optional<sim::RegistryValue> value = sim::ReadValue(HKEY_LOCAL_MACHINE, key, name))
          snapshot[keyOf("HKLM\\" + key + "," + name)] = {"HKLM\\" + key + ", " + name,
                                                           std::to_string(value->type) + ":" + value->bytes};
    }
  }
  return snapshot;
}

Snapshot TakeSnapshot()
{
  return TakeSnapshot(
      {{"C:\\Temp", "C:\\Windows\\System32", "C:\\Windows\\System"}, {kUninstallKey, kProductKey}, nullptr});
}

void MakeLink(const std::string& path, const std::string& target, const std::string& arguments)
{
  IShellLinkA* link = nullptr;
  ASSERT_GE(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link), 0);
  link->SetPath(target.c_str());
  link->SetArguments(arguments.c_str());
  IPersistFile* file = nullptr;
  ASSERT_GE(link->QueryInterface(IID_IPersistFile, (void**)&file), 0);
  // Widens char by char without a code page, which is right for ASCII paths only.
  std::u16string wide(path.begin(), path.end());
  EXPECT_GE(file->Save(wide.c_str(), TRUE), 0);
  file->Release();
  link->Release();
}

void UninstallTest::SetUp()
{
  // The base set-up comes first; the folder is then made and TMP pointed at it, where the
  // uninstall puts its copy.
  InstallerTest::SetUp();
  sim::MakeDirectory("C:\\Temp");
  sim::SetEnvironment("TMP", std::string("C:\\Temp"));
}

std::vector<HANDLE> HandOverHandles(const std::string& commandLine)
{
  // The match starts at the space before the argument, so the numbers begin after its length plus
  // two spaces. From " /BrindlexUninstallCopy 1 2 3 4 5 6 ..." the handles read are 1, 2 and 3.
  size_t at = commandLine.find(std::string(" ") + kCopyArgument + " ");
  if (at == std::string::npos)
    return {};
  std::istringstream numbers(commandLine.substr(at + std::strlen(kCopyArgument) + 2));
  std::vector<HANDLE> handles;
  unsigned long value;
  for (int i = 0; i < 3 && numbers >> value; ++i)
    handles.push_back(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)));
  return handles.size() == 3 ? handles : std::vector<HANDLE>{};
}

namespace {

// At the first process's wait: the copy runs, as its own process.
void PlayCopy(TwoProcessRun& run, size_t startsBefore)
{
  run.waited = true;
  // The list of starts runs on over several uninstalls, so only the growth since this run began
  // counts.
  run.copiesStarted = sim::ProcessStarts().size() - startsBefore;
  if (run.copiesStarted == 0)
    return;
  sim::ProcessStart start = sim::ProcessStarts().back();
  run.copyStart = start;
  std::vector<HANDLE> handed = HandOverHandles(start.commandLine);
  run.handOverRead = handed.size() == 3;
  // The first process wakes at the copy's signal and exits with it, while the copy
  // next waits: its file is held until then.
  DWORD first = run.firstId;
  // Index 0 is the first process's own handle, so the loop starts at 1: handle 1 stands for
  // "removed", handle 2 for "items left".
  for (size_t i = 1; i < handed.size(); ++i) {
    DWORD code = i == 1 ? kUninstallRemoved : kUninstallItemsLeft;
    // Two stages: the signal only queues an action, and the copy's next wait runs it and ends the
    // first process. Ending it at the signal itself would free its executable too early.
    sim::WhenSignalled(handed[i],
                       [first, code] { sim::QueueWaitAction([first, code] { sim::EndProcess(first, code); }); });
  }
  // Both identities change before the copy runs and are put back afterwards, because control
  // returns into the first process's unfinished call.
  sim::SetProcessId(start.id);
  sim::SetModulePath(start.application);
  run.copyResult = run.copy ? run.copy(start) : BrindlexUninstall(start.commandLine.c_str(), run.hooks);
  sim::SetProcessId(first);
  sim::SetModulePath(run.module);
  // A copy that refused never signalled: the first learns of it when it ends.
  if ((run.copyEndsFirst || *run.copyResult == kUninstallNotStarted) && sim::ProcessRunning(start.id))
    sim::EndProcess(start.id, static_cast<DWORD>(*run.copyResult));
}

}  // namespace

void RunTwoProcesses(TwoProcessRun& run)
{
  size_t startsBefore = sim::ProcessStarts().size();
  // The action holds a reference to run, so it must not outlive this call; the clearing at the end
  // sees to that.
  if (run.playsCopy)
    sim::QueueWaitAction([&run, startsBefore] { PlayCopy(run, startsBefore); });
  sim::SetProcessId(run.firstId);
  sim::SetProcessImage(run.firstId, run.module);
  sim::SetModulePath(run.module);
  run.firstResult = BrindlexUninstall(run.commandLine.c_str(), run.hooks);
  sim::EndProcess(run.firstId, static_cast<DWORD>(run.firstResult));
  // A process still running here would hold its file into the next run. Without a copy result it
  // ends as "items left".
  for (const sim::ProcessStart& start : sim::ProcessStarts())
    if (sim::ProcessRunning(start.id))
      sim::EndProcess(start.id, static_cast<DWORD>(run.copyResult.value_or(kUninstallItemsLeft)));
  // What no wait of this run took is not the next run's.
  sim::ClearWaitActions();
}

int UninstallTest::Uninstall(const std::string& executable, int answer, int inUseAnswer)
{
  retriesAnswered = 0;
  firstRanAtBox.clear();
  DWORD first = firstProcessId;
  sim::SetMessageBoxAnswerer([this, answer, inUseAnswer, first](const sim::MessageBox& box) {
    firstRanAtBox.push_back(sim::ProcessRunning(first));
    if (box.type == MB_YESNO) {
      if (whileAsked) {
        // Moved out and cleared before the call, so a box opened by the action itself does not run
        // it again.
        std::function<void()> action = std::move(whileAsked);
        whileAsked = nullptr;
        action();
      }
      return answer;
    }
    if (box.type != MB_RETRYCANCEL)
      return IDOK;
    if (whileInUseAsked) {
      std::function<void()> action = std::move(whileInUseAsked);
      whileInUseAsked = nullptr;
      action();
    }
    // An instance that never closes would be retried for ever: the test fails instead.
    if (inUseAnswer == IDRETRY && ++retriesAnswered > kMostRetries) {
      // With kMostRetries at 5, five Retry answers are given and the sixth question lands here.
      ADD_FAILURE() << "the in-use question was answered Retry " << kMostRetries << " times: " << box.text;
      return IDCANCEL;
    }
    return inUseAnswer;
  });
  boxesBefore = sim::MessageBoxes().size();
  TwoProcessRun run;
  run.commandLine = "\"" + executable + "\" u";
  run.module = executable;
  run.firstId = firstProcessId;
  run.hooks = hooks;
  run.copyEndsFirst = copyEndsFirst;
  // The first run has id 1000, the next 1100. The step comes after run.firstId is taken, and the
  // new id also serves the test between runs.
  firstProcessId += 100;
  RunTwoProcesses(run);
  if (run.waited) {
    EXPECT_EQ(run.copiesStarted, 1u) << "the copy was not started";
    // The message reads copyStart only when the check fails, which needs a started copy, so the
    // optional is filled by then.
    EXPECT_TRUE(run.copiesStarted == 0 || run.handOverRead) << run.copyStart->commandLine;
  }
  copyResult = run.copyResult;
  // The test goes on as a process of its own.
  sim::SetProcessId(firstProcessId);
  return run.firstResult;
}

std::vector<std::string> UninstallTest::Boxes() const
{
  std::vector<std::string> texts = MessageTexts();
  // Skips the boxes shown before the last Uninstall, such as the installer's.
  return std::vector<std::string>(texts.begin() + static_cast<long>(boxesBefore), texts.end());
}

std::string UninstallTest::ClosingMessage() const
{
  const std::vector<sim::MessageBox>& boxes = sim::MessageBoxes();
  // Looks at the last box of all, not just this run's; with none shown the text is empty.
  return boxes.empty() ? "" : boxes.back().text;
}

void UninstallTest::ExpectAllRemoved(const std::string& directory)
{
  // These checks do not stop at the first failure, so one run reports each item left behind.
  EXPECT_FALSE(sim::Exists(ExecutableIn(directory)));
  EXPECT_FALSE(sim::Exists(LogIn(directory)));
  EXPECT_FALSE(sim::Exists(kMenuLink));
  EXPECT_FALSE(sim::Exists(kStartUpLink));
  EXPECT_FALSE(sim::Exists(kGroup));
  EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, kProductKey));
}

}  // namespace test
