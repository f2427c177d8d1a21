// The calls of later systems the hand-over uses where they exist: Windows 95 has none
// of them, NT 4.0 only SetHandleInformation (and GetModuleFileNameExA where PSAPI.DLL
// is installed). They are found with GetProcAddress, never imported; these are their
// types, and Vista's STARTUPINFOEXA with the one attribute used.
#pragma once

#include "platform/platform.h"

// KERNEL32, Vista.
typedef BOOL(WINAPI* QueryFullProcessImageNameFunction)(HANDLE, DWORD, LPSTR, DWORD*);
typedef BOOL(WINAPI* InitializeAttributeListFunction)(void*, DWORD, DWORD, UINT_PTR*);
typedef BOOL(WINAPI* UpdateAttributeFunction)(void*, DWORD, UINT_PTR, void*, UINT_PTR, void*, UINT_PTR*);
typedef void(WINAPI* DeleteAttributeListFunction)(void*);
// KERNEL32, NT.
typedef BOOL(WINAPI* SetHandleInformationFunction)(HANDLE, DWORD, DWORD);
// PSAPI.DLL, NT.
typedef DWORD(WINAPI* GetModuleFileNameExFunction)(HANDLE, HMODULE, LPSTR, DWORD);

#define kExtendedStartupInfoPresent 0x00080000u  // EXTENDED_STARTUPINFO_PRESENT
#define kHandleListAttribute 0x00020002u         // PROC_THREAD_ATTRIBUTE_HANDLE_LIST
#define kHandleFlagInherit 0x00000001u           // HANDLE_FLAG_INHERIT

// STARTUPINFOEXA: the attribute list after the usual structure.
struct StartupWithAttributes {
  STARTUPINFOA startup;
  void* attributeList;
};
