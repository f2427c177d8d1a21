// What both systems' file steps share, and the links' too (files.cpp): each path
// taken only as what it should be, deletions briefly retried, the install folder
// held and let go, and settled once the two files are dealt with.
#pragma once

#include "uninstall/run.h"

// What stands where a plain file of ours should be. kFileLeft: something else,
// already noted.
enum FileCheck { kFileMissing, kFileToRemove, kFileLeft };
FileCheck CheckFileToRemove(UninstallOutcome* outcome, LPCSTR path);
// Removes a folder when it is one, is not a reparse point and is empty, and tells the
// shell; else notes it. Whether it was removed.
BOOL RemoveEmptyFolder(UninstallOutcome* outcome, LPCSTR folder);
// Whether what lies in `folder` may be reached: a folder, or nothing there. A reparse
// point, or a folder whose kind cannot be told, is noted and not gone through.
BOOL MayGoThrough(UninstallOutcome* outcome, LPCSTR folder);

// The uninstall's own file, known by its identity, loses its read-only attribute:
// else it could be deleted neither now nor at the restart. Nothing without an identity.
void ClearOwnReadOnly(LPCSTR path, const FileIdentity* identity);
// The log's identity as read at the check, or null.
const FileIdentity* LogIdentity(const UninstallRun* run);
// As CheckFileToRemove, for install.log: only the very file that was checked is
// removed; another put in its place is noted and kept.
FileCheck CheckLogToRemove(UninstallRun* run);
// Deletes the file, retrying briefly only while another program holds it open.
// ERROR_SUCCESS once it is gone, which a reported success alone does not show (a
// read-only drive under Wine); else the error why.
DWORD DeleteWithRetry(LPCSTR path);
// Whether a file that could not be deleted is in use: a sharing violation, or the
// refusal a running program's image gets; a read-only file is not in use.
BOOL InUse(LPCSTR path, DWORD error);
void NoteFileLeft(UninstallOutcome* outcome, LPCSTR path, DWORD error);
// Deletes Brindlex.exe by name once the first process has ended; while it is in
// use, the user may Retry after the product's instances were asked to close, or
// Cancel to leave it with install.log for "Brindlex.exe u". ERROR_SUCCESS once it
// is gone.
DWORD DeleteExecutableAsking(UninstallRun* run);
void CloseInstances(const UninstallRun* run);
// install.log deleted by name, once Brindlex.exe is gone; TRUE when it is left.
BOOL RemoveLogByName(UninstallRun* run);

// Lets go of the install folder held (NT): when it is about to be removed, when
// nothing more in it goes, and at the end of the file steps.
void LetGoOfFolder(UninstallRun* run);
// Lets go of the install folder and removes it; ERROR_SUCCESS once it is gone, else why.
DWORD RemoveHeldFolder(UninstallRun* run);
// Whether the folder will be left: it holds something besides the two files, or is
// not a plain folder.
BOOL FolderWillBeLeft(const UninstallRun* run);
// When Brindlex.exe is left, install.log is left with it, so that "Brindlex.exe u"
// can finish the removal; the folder holds them (and stays held to the run's end).
void LeaveWithExecutable(UninstallRun* run);
// The folder once the two files are dealt with: removed when empty; on NT scheduled
// after the files when only the renamed ones stand in it; else left, and why.
void SettleFolder(UninstallRun* run, BOOL logLeft);
