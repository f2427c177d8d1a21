// Telling whether a path names this installation's executable, and what stands at
// a path (identity.cpp).
#pragma once

#include "uninstall/texts.h"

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

// The paths of an existing executable; FALSE when it does not exist as a plain file
// or a path does not fit.
BOOL MakeUninstallPaths(LPCSTR executable, LPCSTR folder, UninstallPaths* paths);
// The folder part of a path, by character; FALSE when it has no separator or no room.
BOOL FolderOf(LPCSTR path, LPSTR folder);
// What follows the path's last separator, by character (the whole path when it has none).
LPCSTR LeafOf(LPCSTR path);
// Whether `candidate` names this executable: the same text after GetFullPathNameA
// and GetShortPathNameA, compared by character with ASCII-only case folding, and
// the same file by identity.
BOOL NamesExecutable(const UninstallPaths* paths, LPCSTR candidate);
// Whether `path` is the folder or lies inside it (always FALSE for a root folder).
BOOL IsInsideFolder(LPCSTR path, const UninstallPaths* paths);
BOOL IdentityOf(LPCSTR path, FileIdentity* identity);
// The identity of what an open handle has open.
BOOL IdentityOfOpen(HANDLE handle, FileIdentity* identity);
// A folder's own identity (NT only: Windows 95 opens no folder); a reparse point is
// followed, so callers compare it with what a held handle shows.
BOOL FolderIdentityOf(LPCSTR folder, FileIdentity* identity);
// What stands at a path; kUnknown when its attributes are refused.
enum PathKind { kMissing, kPlainFile, kFolder, kReparsePoint, kUnknown };
PathKind KindOf(LPCSTR path);
BOOL SameIdentity(const FileIdentity* first, const FileIdentity* second);
// By character, ASCII letters folded, every other character byte for byte.
BOOL SameText(LPCSTR first, LPCSTR second);
char FoldAscii(char c);
BOOL IsRootFolder(LPCSTR folder);
