// The installer as a person meets it: its process, its dialog, its message boxes.
// Everything here acts from outside the installer's process, through window
// messages that are posted (a sent Install would block while a message is up).
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

// Control ids of the installer's dialog.
enum : int {
  kInstallId = IDOK, kCancelId = IDCANCEL, kDirectoryId = 1000, kBrowseId = 1001,
  kStartMenuId = 1002, kStartUpId = 1003, kStatusId = 1004, kStaticId = 0xFFFF,
};

extern const char kDialogCaption[];
extern const char kDefaultCaption[];   // what the platform shows for a message with no caption

// The environment the installer is started with: the driver's own, with these
// variables replaced; an empty value removes the variable.
using EnvironmentChanges = std::map<std::string, std::string>;

struct Installer {
  PROCESS_INFORMATION process{};
  HWND dialog = nullptr;
  bool exited = false;
  DWORD exitCode = 0;
};

// Starts the installer at `path` with `workingDirectory` as its current directory
// and waits for its dialog. False (and a failure reported) when it does not come.
bool StartInstaller(Installer& installer, const std::string& path, const std::string& workingDirectory,
                    const EnvironmentChanges& changes);

// The same for a file that may no longer be a program the platform loads: how the
// start went, reported by the caller. `error` holds CreateProcess's error when it
// failed; an ended process leaves its exit code in `installer`.
enum class StartSeen { kDialog, kNotCreated, kEndedWithoutDialog, kNoDialog };
StartSeen TryStartInstaller(Installer& installer, const std::string& path, const std::string& workingDirectory,
                            const EnvironmentChanges& changes, DWORD& error);
// Waits for the process to end; returns false on a time-out (the process is then killed).
bool WaitForExit(Installer& installer, DWORD timeoutMs);
bool ExpectExitCode(Installer& installer, DWORD expected);
// Ends a still running installer; for the clean-up of a failed scenario.
void KillInstaller(Installer& installer);
bool IsRunning(const Installer& installer);

std::string WindowText(HWND window);
std::string ClassName(HWND window);
std::string ControlText(HWND dialog, int id);
HWND OwnerOf(HWND window);

// Acting as a person would.
bool PressButton(HWND dialog, int id);             // a click on the button
bool TypeDirectory(HWND dialog, const std::string& text);  // select all, then type
bool SetToggle(HWND dialog, int id, bool on);
bool IsChecked(HWND dialog, int id);
bool PressKey(Installer& installer, WORD virtualKey);      // to the control that has the focus
bool PressAltKey(Installer& installer, WORD virtualKey);   // the same with Alt held (Alt+F4)
HWND FocusWindow(const Installer& installer);

// A message box of the installer (a "#32770" window of its process other than its dialog).
struct MessageBoxSeen {
  HWND box = nullptr;
  std::string text;      // the static control with id 65535
  std::string caption;
  HWND owner = nullptr;
  std::vector<int> buttons;  // ids of the visible buttons
  bool hasIcon = false;
};

std::vector<HWND> OpenMessageBoxes(const Installer& installer);
bool WaitForMessageBox(Installer& installer, MessageBoxSeen& seen, DWORD timeoutMs);
// Clicks the answer and waits until the box is gone.
bool Answer(const MessageBoxSeen& seen, int button);
// Waits until the box is gone (answered or closed some other way); false if it stays.
bool WaitUntilClosed(const MessageBoxSeen& seen);

enum class Owner { kNone, kDialog };
enum class Buttons { kOk, kYesNo };

struct ExpectedMessage {
  std::string text;
  std::string caption;
  Owner owner;
  Buttons buttons;
  int answer;
};

// Waits for the next message, checks every property, answers it. False if none came.
bool ExpectMessage(Installer& installer, const ExpectedMessage& expected, MessageBoxSeen* seenOut = nullptr);
// True when no message box opens within `ms`.
bool ExpectNoMessageFor(Installer& installer, DWORD ms, const std::string& when);
std::string Describe(const MessageBoxSeen& seen, HWND dialog);

// A top-level window of any process, by class and caption.
HWND WaitForTopWindow(const char* className, const char* caption, DWORD timeoutMs);

}  // namespace e2e
