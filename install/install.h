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
void LaunchProduct(HWND dialog, LPCSTR executablePath);
// The one way the installer talks to the user: owner and caption may be null,
// buttons MB_OK or MB_YESNO. Returns the answer.
int ShowMessage(HWND owner, LPCSTR text, LPCSTR caption, UINT buttons);

// ---- Directory (directory.cpp) ----------------------------------------------------
// Accepts the typed text as the directory when it is a full path (a drive letter,
// a colon and a separator, or \\server\share), no part of it ends in a space or
// a period, and the paths composed from it fit; otherwise tells the user why,
// with the typed text as caption, and returns FALSE.
BOOL AcceptDirectory(HWND dialog, LPCSTR typed, InstallPaths* paths);
// Derives the paths from the directory text; FALSE when they would not fit.
BOOL MakeInstallPaths(LPCSTR directoryText, InstallPaths* paths);
// Makes sure the directory exists, creating it (one level) after asking; FALSE
// when the user declined or it could not be made.
BOOL EnsureDirectory(LPCSTR directory);

// ---- Payload (payload.cpp) --------------------------------------------------------
enum PayloadResult {
  kPayloadPlaced,     // the executable is in place
  kPayloadNoTempFile, // no temporary file could be made: the installation ends
  kPayloadNotPlaced,  // the executable could not be written: back to the dialog
};
// Whether the payload is the one the build made (its digest record says so); when
// not, tells the user that the installer is damaged.
BOOL PayloadIntact(HWND dialog);
PayloadResult ExpandPayload(HWND dialog, LPCSTR executablePath);

// ---- Installation log (install_log.cpp) -------------------------------------------
// The open log of one run, always a new file: an old install.log's name is removed
// first, so a name linked to another file never leads the records there. The first
// write that fails is reported once; nothing more is written, and closing the log
// removes the unfinished file.
struct InstallLog {
  BufferedFile* file;
  HWND dialog;
  LPCSTR path;
  BOOL failed;
};
// FALSE, the user told, when the file cannot be opened.
BOOL OpenInstallLog(HWND dialog, LPCSTR logPath, InstallLog* log);
void WriteStartBlock(InstallLog* log, LPCSTR directory, LPCSTR executablePath);
void WriteRegistryBlock(InstallLog* log, LPCSTR directory);
void WriteIconBlock(InstallLog* log, LPCSTR executablePath);
void CloseInstallLog(InstallLog* log);

// ---- Registry (registry.cpp) ------------------------------------------------------
void WriteUninstallEntry(LPCSTR directory);
void WriteProductEntry(LPCSTR directory);

// ---- Shortcuts (shortcuts.cpp) ----------------------------------------------------
// `log` is the open log, or null when there is none.
void CreateShortcuts(HWND dialog, LPCSTR executablePath, BOOL startMenu, BOOL startup, InstallLog* log);
