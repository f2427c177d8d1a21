// A folder only the current user may use (NT): the installer's temporary file and
// the uninstall's temporary copy are made in one, so that no other user can put a
// file of theirs in its place or write into it. Windows 9x has no security.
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
