// One run of the uninstall's copy, as one record passed down by address: made once
// in the copy (copy_run.cpp), and nothing of a run kept anywhere else.
#pragma once

#include "uninstall/log_reader.h"
#include "uninstall/outcome.h"

struct UninstallRun;

// How this system removes Brindlex.exe, install.log and the folder, in the two
// phases of the copy: while the first process waits for its result (which it then
// gets), and once it has ended. Picked once, at the start of the run (file_steps.h).
struct FileSteps {
  void (*whileFirstRuns)(UninstallRun* run);
  // TRUE when the outcome is settled while the first process waits (anything still
  // to ask asked): the closing message then comes before the first process ends,
  // and what is done after it cannot change what the message says.
  BOOL (*settledWhileFirstRuns)(UninstallRun* run);
  // Else the result the first process hears: TRUE only when nothing can be left.
  BOOL (*nothingCanBeLeft)(UninstallRun* run);
  void (*afterFirstEnds)(UninstallRun* run);
};

// Whose the registry entries were, by the values that show it (UninstallString,
// Path): this installation's; none, as they were gone already; or another's (or
// changed so that it cannot be told).
enum Owner { kOwnerThis, kOwnerNone, kOwnerOther };

struct UninstallRun {
  UninstallPaths paths;
  AcceptedLog log;
  const BrindlexUninstallHooks* hooks;  // may be null, as may each member
  const FileSteps* files;
  // NT: the install folder's own identity, read at the check: the folder held must
  // be that very folder (a folder put in its place may hold a link to Brindlex.exe).
  FileIdentity folderIdentity;
  BOOL folderIdentityKnown;
  // NT: the install folder, held open from its check until just before its own
  // removal, so that it can be neither renamed nor replaced while anything in it is
  // removed by path.
  HANDLE heldFolder;
  // NT: another program had the install folder open so that it could not be removed
  // (its current folder) when it was held.
  BOOL folderUsedByOthers;
  // NT: Brindlex.exe's and install.log's unique names beside themselves, scheduled
  // for the restart; empty when not renamed.
  char renamed[2][kPathSize];
  BOOL folderScheduled;
  // Brindlex.exe is left, and install.log and the folder with it.
  BOOL executableLeft;
  // NT: Brindlex.exe could be neither deleted nor scheduled; it goes by name once the
  // first process has ended, and what was noted from `leftBeforeExecutable` on with it.
  BOOL finishByName;
  int leftBeforeExecutable;
  BOOL nothingInStartMenu;  // this account's Start menu was seen and held nothing of ours
  Owner entries;
  UninstallOutcome outcome;
};
