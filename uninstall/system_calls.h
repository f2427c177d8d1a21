// The calls of later systems the uninstall uses where they exist, found at run time
// through one table and never imported (system_calls.cpp). Windows 95 has none but
// Toolhelp32's process list, which NT 4.0 lacks; NT 4.0 has MoveFileExA and
// SetHandleInformation; the rest are Vista's. PSAPI.DLL (NT, where installed) is
// loaded by its full path instead, for GetModuleFileNameExA and EnumProcesses. The
// private folder's security calls are the platform's (private_folder.h).
#pragma once

#include "platform/private_folder.h"

enum SystemCall {
  kCallMoveFileEx,
  kCallSetHandleInformation,
  kCallQueryFullProcessImageName,
  kCallInitializeAttributeList,
  kCallUpdateAttribute,
  kCallDeleteAttributeList,
  kCallSnapshot,
  kCallFirstProcess,
  kCallNextProcess,
  kSystemCalls
};
// The call, null where this system lacks it.
SystemFunction FindSystemCall(SystemCall call);

// Their types, and Vista's STARTUPINFOEXA with the one attribute used.
typedef BOOL(WINAPI* SetHandleInformationFunction)(HANDLE, DWORD, DWORD);
typedef BOOL(WINAPI* QueryFullProcessImageNameFunction)(HANDLE, DWORD, LPSTR, DWORD*);
typedef BOOL(WINAPI* InitializeAttributeListFunction)(void*, DWORD, DWORD, UINT_PTR*);
typedef BOOL(WINAPI* UpdateAttributeFunction)(void*, DWORD, UINT_PTR, void*, UINT_PTR, void*, UINT_PTR*);
typedef void(WINAPI* DeleteAttributeListFunction)(void*);
typedef HANDLE(WINAPI* SnapshotFunction)(DWORD, DWORD);
typedef BOOL(WINAPI* ProcessWalkFunction)(HANDLE, LPPROCESSENTRY32);
typedef DWORD(WINAPI* GetModuleFileNameExFunction)(HANDLE, HMODULE, LPSTR, DWORD);
typedef BOOL(WINAPI* EnumProcessesFunction)(DWORD*, DWORD, DWORD*);

#define kExtendedStartupInfoPresent 0x00080000u  // EXTENDED_STARTUPINFO_PRESENT
#define kHandleListAttribute 0x00020002u         // PROC_THREAD_ATTRIBUTE_HANDLE_LIST
#define kHandleFlagInherit 0x00000001u           // HANDLE_FLAG_INHERIT

// STARTUPINFOEXA: the attribute list after the usual structure.
struct StartupWithAttributes {
  STARTUPINFOA startup;
  void* attributeList;
};
