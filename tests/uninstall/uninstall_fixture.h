// The fixture of the uninstall's host tests: the real installer makes the machine's
// state over the simulation, then the uninstall runs as its two processes do: the
// first with "<exe>" u, the copy (when the first waits for it) with the command line
// the first gave CreateProcessA and the copy's path as the module's.
#pragma once

#include <functional>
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

// Everything on the machine that an uninstall could touch: every file and folder
// under C:\ (the temporary folder and the Windows folder aside) with its bytes, and
// the two keys with their values and subkeys.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot();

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
  // The id the next first process runs as.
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
  int retriesAnswered = 0;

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
