// The installation removed again: the command the system's list of installed
// programs runs (the recorded UninstallString), started as the list starts it, its
// windows answered as a person would, and the machine read back afterwards.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "installation.h"

namespace e2e {

// The uninstall command's process and every process started from it (its copy),
// followed as they come.
struct UninstallProcess {
  DWORD id = 0;
  HANDLE handle = nullptr;
  std::string image;   // the executable it runs
};

struct Uninstall {
  std::vector<UninstallProcess> processes;   // the command's own first
  bool ended = false;
  DWORD exitCode = 0;
  ~Uninstall();
};

// What the uninstall shows, in the order it shows it, and the answer.
struct UninstallMessage {
  std::string text;              // compared ignoring case (it holds paths as Windows spells them)
  std::vector<int> buttons;      // IDYES, IDNO, IDOK, IDRETRY, IDCANCEL in any order
  int answer;
};

// Runs the recorded command and answers No: it ends with 2, having removed
// nothing and started no copy.
void ExpectUninstallDeclined(const InstallCheck& check);
// The UninstallString now in the registry, as a command line.
std::string RecordedUninstallCommand();
// Starts `commandLine` as the list of installed programs does: no application
// name, the system folder as the current directory (or `currentFolder`, as a
// script may start it).
bool StartUninstall(Uninstall& uninstall, const std::string& commandLine, const std::string& currentFolder = "");
// Waits for the next message of any of the uninstall's processes, checks it and
// answers it. `whileUp` runs before the answer.
bool ExpectUninstallMessage(Uninstall& uninstall, const UninstallMessage& expected, void (*whileUp)() = nullptr);
// Waits until the command and every process started from it have ended (answering,
// as a failure, any further message) and checks the command's exit code.
bool ExpectUninstallEnd(Uninstall& uninstall, DWORD exitCode);

// Paths that must be gone once Windows has restarted: run.sh restarts the prefix
// (wineboot -r) when the scenario leaves this list, then runs the driver with
// --after-restart, which checks it.
void CheckGoneAfterRestart(const std::vector<std::string>& paths);
// Paths that must outlive the restart: each file byte for byte as its reference,
// each folder (an empty reference) still standing.
struct KeptPath {
  std::string path;
  std::string reference;
};
void CheckKeptAfterRestart(const std::vector<KeptPath>& paths);
bool AfterRestartRequested();
void CheckAfterRestart();

// The scenarios.
void UninstallRoundTrip();
void UninstallDeclined();
void UninstallUserFile();
void UninstallDocumentsFolder();
void UninstallEditedLog();
void UninstallSecondInstallation();
void UninstallOtherSpelling();
void UninstallStartedInItsFolder();
void UninstallStartUpRunning();
void UninstallStartUpRunningCancel();
void UninstallDirectoryEndingIn5c();
void UninstallExecutableHeldOpen();
void UninstallLogHeldOpen();
void UninstallFolderCurrentDirectory();
void UninstallReadOnlyDrive();
void UninstallForgedHandOver();
void UninstallReadOnlyFiles();
void UninstallUnwritableTmp();
void UninstallCopyFolderLinked();

}  // namespace e2e
