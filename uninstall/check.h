// The checks both processes make before anything (check.cpp).
#pragma once

#include "uninstall/log_reader.h"

enum CheckVerdict {
  kCheckPassed,
  kCheckLogRefused,      // missing, damaged or not the one this installation wrote
  kCheckLogOfOtherFolder,
  kCheckNoRights,        // a key cannot be removed with this user's rights
};

// The log accepted and both keys removable.
CheckVerdict CheckInstallation(const UninstallPaths* paths, AcceptedLog* log);
// Tells the user why; returns kUninstallNotStarted.
int RefuseCheck(CheckVerdict verdict, const UninstallPaths* paths, const AcceptedLog* log);
int RefuseLog(LPCSTR logPath);
