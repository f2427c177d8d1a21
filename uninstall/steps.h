// What the files of the uninstall share: the paths of the installation being removed,
// the log's verdict, the comparison of executables and the removal steps.
#pragma once

#include "uninstall/texts.h"
#include "uninstall/uninstall.h"

#include "platform/private_folder.h"

// The three numbers that tell one file from every other (volume serial and file index).
struct FileIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
};

// Everything that may be removed is derived from the executable, never from the log.
struct UninstallPaths {
  char executable[kPathSize];  // this installation's Brindlex.exe
  char folder[kPathSize];      // its folder, no trailing separator ("c:" for a drive root)
  char log[kPathSize];         // folder + "\install.log"
  char fullForm[kPathSize];    // the executable after GetFullPathNameA
  char shortForm[kPathSize];   // and then GetShortPathNameA
  FileIdentity identity;
  BOOL folderIsRoot;           // a drive or share root: never removed
};

// ---- Identity (identity.cpp) -----------------------------------------------------
// The paths of an existing executable; FALSE when it does not exist as a plain file
// or a path does not fit.
BOOL MakeUninstallPaths(LPCSTR executable, LPCSTR folder, UninstallPaths* paths);
// The folder part of a path, by character; FALSE when it has no separator or no room.
BOOL FolderOf(LPCSTR path, LPSTR folder);
// Whether `candidate` names this executable: the same text after GetFullPathNameA
// and GetShortPathNameA, compared by character with ASCII-only case folding, and
// the same file by identity.
BOOL NamesExecutable(const UninstallPaths* paths, LPCSTR candidate);
// Whether `path` is the folder or lies inside it (always FALSE for a root folder).
BOOL IsInsideFolder(LPCSTR path, const UninstallPaths* paths);
BOOL IdentityOf(LPCSTR path, FileIdentity* identity);
// Holds a folder open (NT only: Windows 95 opens no folder), sharing read and write
// but not delete, so that it can be neither renamed nor removed while held; a reparse
// point is opened, not followed. `information` is what the handle shows.
// INVALID_HANDLE_VALUE when the folder cannot be opened or its information read.
HANDLE HoldFolder(LPCSTR folder, BY_HANDLE_FILE_INFORMATION* information);
// What stands at a path; kUnknown when its attributes are refused.
enum PathKind { kMissing, kPlainFile, kFolder, kReparsePoint, kUnknown };
PathKind KindOf(LPCSTR path);
BOOL SameIdentity(const FileIdentity* first, const FileIdentity* second);
// By character, ASCII letters folded, every other character byte for byte.
BOOL SameText(LPCSTR first, LPCSTR second);
char FoldAscii(char c);
BOOL IsRootFolder(LPCSTR folder);

// ---- The log (log_reader.cpp) -----------------------------------------------------
// Reads an open file to its end into buffer; FALSE when a read fails or the file
// fills all `capacity` bytes (a buffer one byte past the bound tells a longer file).
BOOL ReadWholeFile(HANDLE file, LPSTR buffer, DWORD capacity, DWORD* size);
struct AcceptedLog {
  BOOL iconBlock;              // the Start-menu option was on
  BOOL namesOtherFolder;       // refused: whole and in shape, but written for another folder
  char directory[kPathSize];   // that folder, as the log holds it
};
// Reads install.log whole and accepts it only in a shape the installer writes, every
// path in it naming this executable.
BOOL AcceptInstallLog(const UninstallPaths* paths, AcceptedLog* log);

// ---- Removal (removal.cpp) --------------------------------------------------------
// What was left and why, one line each.
void NoteLeft(LPCSTR format, ...);
BOOL AnythingLeft();
void ResetLeft();
// Both keys open with the rights their removal needs, or are missing.
BOOL RegistryRemovable();
// Returns whether this account's Start menu was seen and held nothing of the
// installation's (no group, no StartUp link).
BOOL RemoveLinks(const UninstallPaths* paths);
// Whose the registry entries were, by their proofs (UninstallString, Path): all this
// installation's; none another's, some already gone; or some not shown to be this
// installation's (another's, or changed so that it cannot be told).
enum EntriesOwner { kEntriesOurs, kEntriesGone, kEntriesNotOurs };
EntriesOwner RemoveRegistryEntries(const UninstallPaths* paths);
// Calls the product's removeSettings unless the entries are not this installation's
// (a later installation elsewhere uses the settings).
void RemoveSettings(const BrindlexUninstallHooks* hooks, EntriesOwner owner);
// Whether the folder will be left: it holds something besides the two files, or is a
// reparse point.
BOOL FolderWillBeLeft(const UninstallPaths* paths);
// Brindlex.exe, then install.log, then the folder, in two phases. Start: before
// anything is removed (the log's identity is taken). While the first process runs
// (NT): the folder is pinned, each file deleted or renamed beside itself for the
// restart, the folder removed or scheduled, and whatever stays noted. Then, once
// the first process has ended: on NT the renamed files and the folder go now where
// they can (the question for a Brindlex.exe still in use can only improve on the
// result); on 9x Brindlex.exe (Retry/Cancel while in use), install.log, the folder.
void StartFileRemoval(const UninstallPaths* paths);
void RemoveFilesWhileFirstRuns(const UninstallPaths* paths);
void FinishFileRemoval(const UninstallPaths* paths, const BrindlexUninstallHooks* hooks);
// The result to give while the first process waits: TRUE only when nothing can be
// left. On NT that is what is left so far; on 9x, where the files are still to go,
// also no other program running this executable, the log free to go, and nothing
// else in the folder.
BOOL NothingCanBeLeft(const UninstallPaths* paths);
int ShowUninstallMessage(LPCSTR text, UINT buttons);
void ShowClosingMessage(BOOL otherProfilesNote);
// Whether the note about other accounts' Start menus can be true.
BOOL OtherProfilesMayHoldLinks(const AcceptedLog* log, BOOL nothingHere, EntriesOwner owner);
// Removal at the next restart: on NT through MoveFileExA, on 9x through WININIT.INI.
BOOL ScheduleRemoval(LPCSTR path);
// The NT functions Windows 95 lacks, reached at run time; null where missing.
MoveFileExFunction FindMoveFileEx();
