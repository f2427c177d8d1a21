// The contract on the host: each case a GoogleTest test (Service.Case) over the
// simulated Win32, on a fresh machine in the code page the case speaks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/sim/sim.h"
#include "tests/contract/contract.h"

// ---- What comes from outside the cases' own calls, from the simulation's script --------

namespace contract {
namespace {

struct Expected {
  enum { kNone, kMessageBox, kBrowser } window = kNone;
  std::string text;
  Seen seen;
};

Expected& expected() {
  static Expected state;
  return state;
}

}  // namespace

void WillPressInMessageBox(const char* text, int button) {
  expected() = Expected{Expected::kMessageBox, text, Seen{false, "", ""}};
  sim::AnswerMessageBox(button, [] {
    Expected& state = expected();
    const sim::MessageBox& box = sim::MessageBoxes().back();
    state.seen.shown = true;
    state.seen.title = box.title;
    if (box.text != state.text) state.seen.trouble = "the box showed \"" + box.text + "\", not \"" + state.text + "\"";
  });
}

void WillCancelFolderBrowser(const char* title) {
  expected() = Expected{Expected::kBrowser, title, Seen{false, "", ""}};
  sim::SetBrowseResult(std::nullopt);
}

Seen WhatWasSeen() {
  Expected state = expected();
  expected() = Expected();
  if (state.window == Expected::kBrowser) {
    for (const sim::BrowseRecord& call : sim::BrowseCalls())
      if (call.title == state.text) state.seen.shown = true;
  }
  if (!state.seen.shown && state.seen.trouble.empty())
    state.seen.trouble = "no window showing \"" + state.text + "\" came up";
  return state.seen;
}

// A program the simulation recorded as started the way the case starts it (by path,
// no verb, no directory) does what contract.exe does when given the marker argument.
std::string MarkerOfStartedProgram(const Sandbox& sandbox, const char* path) {
  const std::string argument = std::string(kMarkerArgument) + " ";
  for (const sim::Launch& launch : sim::Launches()) {
    if (launch.hasVerb || !launch.hasParameters || launch.hasDirectory) continue;
    if (!sim::ShortPath(launch.file).empty() && sim::ShortPath(launch.file) == sim::ShortPath(sandbox.program) &&
        launch.parameters.compare(0, argument.size(), argument) == 0)
      sim::PutFile(launch.parameters.substr(argument.size()), "ran " + std::to_string(launch.show));
  }
  return sim::FileBytes(path).value_or("");
}

}  // namespace contract

namespace {

// What contract.rc gives contract.exe; and the program itself, where run.sh puts it.
const char kProgram[] = "C:\\bin\\contract.exe";

// contract.exe started with kSignalArgument, as the simulation recorded the start:
// it can set only the handles recorded as inheritable, and runs in the directory
// it was given.
void RunAsContractExe(const sim::ProcessStart& start) {
  std::istringstream words(start.commandLine);
  std::string program, argument, marker;
  unsigned long handles[2] = {0, 0};
  std::getline(words, program, '"');
  std::getline(words, program, '"');
  if (!(words >> argument >> handles[0] >> handles[1] >> marker) || argument != kSignalArgument ||
      sim::ShortPath(start.application) != sim::ShortPath(kProgram))
    return;
  std::string said[2];
  for (int i = 0; i < 2; ++i) {
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handles[i]));
    bool inherited = start.inheritHandles &&
                     std::find(start.inheritable.begin(), start.inheritable.end(), handle) != start.inheritable.end();
    said[i] = inherited && SetEvent(handle) ? "set" : "failed";
  }
  sim::PutFile(marker, "inherited " + said[0] + ", kept " + said[1] + ", in " + start.directory);
  sim::EndProcess(start.id, kSignalExitCode);
}

void FurnishLikeContractExe() {
  // Wine behaves as a system after Vista (Windows 7 by default): so does this side.
  sim::SetWindowsVista();
  sim::MakeCheckBox(kContractCheckBox);
  sim::SetResource(kContractDataType, kContractDataName, std::string(kContractDataBytes, kContractDataSize));
  sim::PutFile(kProgram, "MZ");
  // The running program: its image is in use, and it knows its own path.
  sim::LockFile(kProgram);
  sim::SetModulePath(kProgram);
  sim::WhenProcessStarted(RunAsContractExe);
}

class ContractTest : public testing::Test {
 public:
  ContractTest(const contract::Case& c, int number) : case_(c), number_(number) {}

  void TestBody() override {
    if (case_.simulationDiffers) GTEST_SKIP() << "the simulation differs from Windows here: " << case_.simulationDiffers;
    sim::Reset();
    sim::SetCodePage(case_.codePage ? case_.codePage : 1252);
    FurnishLikeContractExe();
    contract::Sandbox box = {};
    std::snprintf(box.program, sizeof box.program, "%s", kProgram);
    std::snprintf(box.folder, sizeof box.folder, "C:\\contract\\%02d", number_);
    std::snprintf(box.key, sizeof box.key, "Software\\BrindlexContract\\%02d", number_);
    box.instance = sim::Instance();
    box.wine = false;
    sim::MakeDirectory(box.folder);
    sim::SetCurrentDirectory(box.folder);
    contract::Outcome outcome = contract::RunCase(case_, box);
    sim::SetCurrentDirectory("C:\\");
    sim::RemoveTree("C:\\contract");
    for (const std::string& problem : sim::Problems()) ADD_FAILURE() << "simulation: " << problem;
    // A case that passes closes what it opened.
    if (outcome.verdict == contract::Verdict::kPass) {
      EXPECT_EQ(sim::OpenFileHandles(), 0) << "file or search handles left open";
      EXPECT_EQ(sim::OpenObjectHandles(), 0) << "event, mutex, process or thread handles left open";
    }
    if (outcome.verdict == contract::Verdict::kSkip) GTEST_SKIP() << outcome.message;
    if (outcome.verdict == contract::Verdict::kFail) ADD_FAILURE() << outcome.message;
  }

 private:
  contract::Case case_;
  int number_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int number = 0;
  for (const contract::Case* c = contract::AllCases(); c->name; ++c, ++number) {
    contract::Case one = *c;
    int n = number;
    testing::RegisterTest(c->service, c->name, nullptr, nullptr, __FILE__, __LINE__,
                          [one, n]() -> testing::Test* { return new ContractTest(one, n); });
  }
  return RUN_ALL_TESTS();
}
