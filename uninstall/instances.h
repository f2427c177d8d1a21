// Which file a process runs, and how many running processes run this installation's
// Brindlex.exe (instances.cpp): the copy asks the first process it was handed over,
// and on NT the others too, before the first process ends.
#pragma once

#include "uninstall/run.h"

enum ImageAnswer { kImageFound, kImageUntold, kImageRefused };

// The file a process runs from, where the system can tell: Vista's
// QueryFullProcessImageNameA, else PSAPI's GetModuleFileNameExA. kImageUntold where
// neither is there (Windows 9x, NT 4.0 without PSAPI.DLL); kImageRefused where the
// handle may not be asked.
ImageAnswer ImageOfProcess(HANDLE process, LPSTR image);

// NT: how many running processes were started from this installation's Brindlex.exe
// (which may have been renamed since): by PSAPI's list of processes; -1 where there
// is none (NT 4.0 without PSAPI.DLL) or it may be incomplete.
int ProcessesRunningInstalled(const UninstallRun* run);
