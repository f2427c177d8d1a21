/*
 * Drives one installation from outside through the dialog and then prints what it left behind.
 * InstallLikeAUser starts the installer, fills in the directory, presses Install and answers
 * message boxes until no more come, passing one Installer through the calls of ui.h.
 * ShowInstallation keeps no state from that run: it reads the folder, the log, the registry and
 * the links afresh, so it needs only the directory that was typed.
 */
#include "show.h"

#include <cstdio>

#include "installation.h"
#include "machine.h"
#include "report.h"
#include "ui.h"

namespace e2e {
namespace {

const char kProposedDirectory[] = "c:\\program files\\Brindlex";

void Print(const std::string& line) { std::printf("%s\n", line.c_str()); }

void ShowValue(const char* key, const char* name) {
  RegistryValue value = ReadRegistryValue(key, name);
  if (value.status != ERROR_SUCCESS) {
    Print(Format("  HKLM\\%s  %s: (none, status %ld)", key, name, value.status));
    return;
  }
  // The text is cut at the first NUL by c_str(), while the byte count covers the whole data, so
  // bytes after a NUL show only in the count.
  Print(Format("  HKLM\\%s  %s = %s %s (%zu bytes)", key, name, value.type == REG_SZ ? "REG_SZ" : "(other type)",
               Quote(value.data.c_str()).c_str(), value.data.size()));
}

void ShowLink(const std::string& path) {
  if (!FileExists(path)) {
    Print("  " + path + ": (none)");
    return;
  }
  ShellLinkSeen link = ReadShellLink(path);
  Print(Format("  %s\n      target %s, arguments %s, description %s", path.c_str(), Quote(link.target).c_str(),
               Quote(link.arguments).c_str(), Quote(link.description).c_str()));
}

}  // namespace

int InstallLikeAUser(const std::string& directory) {
  Installer installer;
  if (!StartInstaller(installer, SuiteLayout().installer, SuiteLayout().folder, TmpIs(SuiteLayout().tmp)))
    return -1;
  Print("The installer's dialog is open.");
  if (!directory.empty() && !TypeDirectory(installer.dialog, directory)) return -1;
  Print("Directory: " + ControlText(installer.dialog, kDirectoryId) + "; pressing Install.");
  PressButton(installer.dialog, kInstallId);
  MessageBoxSeen seen;
  // Ends when the installer exits or when no box appears for 15 seconds; WaitForExit below tells
  // the two apart and kills an installer that still runs.
  while (WaitForMessageBox(installer, seen, 15000)) {
    int answer = seen.text == kCreateQuestion ? IDYES : seen.text == kCompletedQuestion ? IDNO : IDOK;
    Print("Message " + Quote(seen.text) + " (caption " + Quote(seen.caption) + "): answering " +
          (answer == IDYES ? "Yes" : answer == IDNO ? "No" : "OK"));
    Answer(seen, answer);
  }
  if (!WaitForExit(installer, 15000)) return -1;
  Print(Format("The installer ended with exit code %lu.", installer.exitCode));
  return int(installer.exitCode);
}

void ShowInstallation(const std::string& typed) {
  std::string directory = WithoutOneTrailingBackslash(typed.empty() ? kProposedDirectory : typed);
  Print("\nFiles in " + directory + ":");
  for (const std::string& name : FilesMatching(directory, "*")) {
    if (name == "." || name == "..") continue;
    std::string bytes;
    ReadFileBytes(directory + "\\" + name, bytes);
    Print(Format("  %-14s %8zu bytes", name.c_str(), bytes.size()));
  }
  std::string log;
  if (ReadFileBytes(directory + "\\install.log", log)) {
    Print("\ninstall.log (line ends shown as \\r\\n):");
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      // Each line keeps its own line end, so "a\r\nb" gives "a\r\n" and then "b", where npos ends
      // the loop. A log ending in "\n" gives no empty last line.
      std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
      Print("  " + Quote(line));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  Print("\nRegistry:");
  ShowValue(kUninstallKey, "DisplayName");
  ShowValue(kUninstallKey, "UninstallString");
  ShowValue(kProductKey, "Path");
  std::string programs = ProgramsFolder();
  Print("\nLinks:");
  ShowLink(programs + "\\Brindlex\\Brindlex.lnk");
  ShowLink(programs + "\\StartUp\\Brindlex.lnk");
}

}  // namespace e2e
