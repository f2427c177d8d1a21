// The install sequence and the artefact steps it runs, in the order it runs them.
#pragma once

#include "platform/platform.h"

#include "install/texts.h"

// What the user asked for, read from the dialog when the sequence needs it.
struct InstallRequest {
  char directory[kPathSize];
  BOOL startMenu;
  BOOL startup;
};

// The paths of one installation, derived once the directory is accepted.
struct InstallPaths {
  char directory[kPathSize];   // as typed, less one trailing backslash
  char executable[kPathSize];  // directory + "\Brindlex.exe"
  char log[kPathSize];         // directory + "\install.log"
};

// ---- Sequence (sequence.cpp) ------------------------------------------------------
// Runs one installation from the dialog's current contents. Returns TRUE when it
// ended the dialog, FALSE when it stopped early and the dialog stays open.
BOOL RunInstall(HWND dialog);
// Derives the paths from the directory text; FALSE when they would not fit.
BOOL MakeInstallPaths(LPCSTR directoryText, InstallPaths* paths);
void LaunchProduct(HWND dialog, LPCSTR executablePath);
// The one way the installer talks to the user: owner and caption may be null,
// buttons MB_OK or MB_YESNO. Returns the answer.
int ShowMessage(HWND owner, LPCSTR text, LPCSTR caption, UINT buttons);

// ---- Payload (payload.cpp) --------------------------------------------------------
enum PayloadResult {
  kPayloadPlaced,     // the executable is in place
  kPayloadNoTempFile, // no temporary file could be made: the installation ends
  kPayloadNotPlaced,  // the executable could not be written: back to the dialog
};
PayloadResult ExpandPayload(HWND dialog, LPCSTR executablePath);

// ---- Installation log (install_log.cpp) -------------------------------------------
BufferedFile* OpenInstallLog(HWND dialog, LPCSTR logPath);
void WriteStartBlock(BufferedFile* log, LPCSTR directory, LPCSTR executablePath);
void WriteRegistryBlock(BufferedFile* log, LPCSTR directory);
void WriteIconBlock(BufferedFile* log, LPCSTR executablePath);
void CloseInstallLog(BufferedFile* log);

// ---- Registry (registry.cpp) ------------------------------------------------------
void WriteUninstallEntry(LPCSTR directory);
void WriteProductEntry(LPCSTR directory);

// ---- Shortcuts (shortcuts.cpp) ----------------------------------------------------
void CreateShortcuts(HWND dialog, LPCSTR executablePath, BOOL startMenu, BOOL startup, BufferedFile* log);
