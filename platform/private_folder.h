// A folder only the current user may use (NT): the installer's temporary file and
// the uninstall's temporary copy are made in one, held open so that it cannot be
// renamed meanwhile, and no other user can put a file of theirs in its place or
// write into it. Windows 9x has no security.
#pragma once

#include "platform/platform.h"

#define kSecurityBytes 512

// The security attributes of such a folder: a DACL with one entry, the current
// user's, allowing everything, protected from the parent's inheritable entries.
struct PrivateSecurity {
  SECURITY_ATTRIBUTES attributes;
  void* descriptor[16];  // SECURITY_DESCRIPTOR, pointer-aligned
  void* acl[kSecurityBytes / sizeof(void*)];
  void* tokenUser[kSecurityBytes / sizeof(void*)];
};

// Builds the attributes; FALSE where a call is missing or fails (Windows 9x has
// none of them). `security` must outlive every use of its attributes.
BOOL MakePrivateSecurity(PrivateSecurity* security);

// Holds a folder open (NT only: Windows 95 opens no folder), sharing read and write
// but not delete, so that it can be neither renamed nor removed while held; a reparse
// point is opened, not followed. `information` is what the handle shows.
// INVALID_HANDLE_VALUE when the folder cannot be opened or its information read.
HANDLE HoldFolder(LPCSTR folder, BY_HANDLE_FILE_INFORMATION* information);
// The same, taken only as a plain folder: INVALID_HANDLE_VALUE too when what stands
// there is no folder or a reparse point (another put in the place of one just made).
HANDLE HoldPlainFolder(LPCSTR folder);

// Windows 95, 98 and Me: no security, no MoveFileExA, RegDeleteKeyA deletes a tree.
BOOL IsWindows9x();
// A function of a system module already loaded ("KERNEL32.DLL", "ADVAPI32.DLL"),
// found at run time; null where this system lacks it.
typedef void (*SystemFunction)();
SystemFunction FindSystemFunction(LPCSTR module, LPCSTR name);
#define kAdvapiName "ADVAPI32.DLL"
#define kKernelName "KERNEL32.DLL"
// NT's MoveFileExA, which Windows 95 lacks.
#define kMoveFileExName "MoveFileExA"
typedef BOOL(WINAPI* MoveFileExFunction)(LPCSTR, LPCSTR, DWORD);
