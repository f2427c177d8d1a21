// The fixture of the uninstall's host tests: the real installer makes the machine's
// state over the simulation, then the uninstall runs as its two processes do: the
// first with "<exe>" u, the copy (when the first waits for it) with the command line
// the first gave CreateProcessA and the copy's path as the module's.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/installer_fixture.h"
#include "uninstall/texts.h"
#include "uninstall/uninstall.h"

namespace test {

extern const char kMenuLink[];
extern const char kStartUpLink[];
extern const char kGroup[];

// One thing on the machine: its path as listed (a key's and a value's after
// "HKLM\\") and what it holds ("<folder>", "<key>", a file's bytes, a value's type
// and bytes).
struct MachineItem {
  std::string path;
  std::string content;
};
bool operator==(const MachineItem& first, const MachineItem& second);
std::ostream& operator<<(std::ostream& out, const MachineItem& item);

// Everything on the machine that an uninstall could touch, by the key `keyOf` gives
// each path (the path itself when null): every file and folder under C:\ with its
// bytes but the folders left out, and the keys under HKEY_LOCAL_MACHINE named,
// each with its subkey Sub, with the values the installation and the tests give them.
using Snapshot = std::map<std::string, MachineItem>;
struct SnapshotScope {
  std::vector<std::string> foldersLeftOut;
  std::vector<std::string> keys;
  std::function<std::string(const std::string&)> keyOf;
};
Snapshot TakeSnapshot(const SnapshotScope& scope);
// The host tests': the temporary folder and the system folders left out, the
// uninstall key and the product key.
Snapshot TakeSnapshot();

// One uninstall as its two processes run it over the simulation: the first process
// with `commandLine` and, when it waits, the copy as the process CreateProcessA
// recorded, with the copy's command line and path as its module's. The first ends
// once the copy has signalled its result, during the copy's next wait, as the real
// one exits then, or else once it returns; the copy ends once the first has (at
// once when it refused, or when `copyEndsFirst`).
struct TwoProcessRun {
  std::string commandLine;  // the first process's
  std::string module;       // the first process's module and image
  DWORD firstId = 1000;
  const BrindlexUninstallHooks* hooks = nullptr;
  bool playsCopy = true;    // false: no copy is run at the first process's wait
  bool copyEndsFirst = false;
  // Plays the copy's part instead of the real copy, as its own process; its exit code.
  std::function<int(const sim::ProcessStart&)> copy;

  int firstResult = -1;
  std::optional<int> copyResult;               // nullopt when no copy ran
  std::optional<sim::ProcessStart> copyStart;  // how the copy was started
  bool waited = false;                         // the first process waited for a copy
  size_t copiesStarted = 0;                    // by then
  bool handOverRead = false;                   // the copy's line held the three handles
};
void RunTwoProcesses(TwoProcessRun& run);

class UninstallTest : public InstallerTest {
 protected:
  void SetUp() override;

  // Runs the first process for `executable` and, when it waits, the copy. The
  // question is answered `answer`, an in-use question `inUseAnswer`; other boxes OK.
  // Each first process is a process of its own (firstProcessId, running from
  // `executable`, whose file it holds until it ends); it ends once the copy has
  // signalled its result, during the copy's next wait, as the real one exits then,
  // or else once it returns. The
  // copy runs as the process CreateProcessA recorded, and ends once the first has.
  int Uninstall(const std::string& executable, int answer = IDYES, int inUseAnswer = IDCANCEL);
  // The id the next first process runs as (each run takes 100 ids).
  DWORD firstProcessId = 1000;
  // The copy's exit code; nullopt when it was not run.
  std::optional<int> copyResult;
  // When set, the copy's process ends (with its exit code) before the first looks
  // again, as when the copy ends before the first process has seen its signal.
  bool copyEndsFirst = false;
  BrindlexUninstallHooks* hooks = nullptr;
  // In-use questions answered Retry in the last Uninstall; past kMostRetries the
  // test fails and the question is answered Cancel.
  static constexpr int kMostRetries = 5;
  // Runs once, while the first in-use question is open (another program acting then).
  std::function<void()> whileInUseAsked;
  // Runs once, while the Yes/No question is open.
  std::function<void()> whileAsked;
  int retriesAnswered = 0;
  // For each box of the last Uninstall, whether its first process still ran then.
  std::vector<bool> firstRanAtBox;

  // The texts of the message boxes the uninstall showed.
  std::vector<std::string> Boxes() const;
  size_t boxesBefore = 0;
  std::string ClosingMessage() const;
  // Whether nothing of the installation in `directory` is left (exe, log, folder,
  // links, group, both keys).
  void ExpectAllRemoved(const std::string& directory);
};

// The handles the first process hands over on the copy's command line: the first
// process, "removed" and "items left"; empty when the line is not of that form.
std::vector<HANDLE> HandOverHandles(const std::string& commandLine);

// Makes a link file through the platform's link object.
void MakeLink(const std::string& path, const std::string& target, const std::string& arguments);

}  // namespace test
