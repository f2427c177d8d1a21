// The NT security calls that give a folder only its maker may use (private_folder.cpp).
// Windows 95 has none of them: they are found with GetProcAddress in
// ADVAPI32.DLL, never imported, and these are their types.
#pragma once

#include "platform/platform.h"

typedef BOOL(WINAPI* OpenProcessTokenFunction)(HANDLE, DWORD, HANDLE*);
typedef BOOL(WINAPI* GetTokenInformationFunction)(HANDLE, int, LPVOID, DWORD, DWORD*);
typedef DWORD(WINAPI* GetLengthSidFunction)(void*);
typedef BOOL(WINAPI* InitializeSecurityDescriptorFunction)(void*, DWORD);
typedef BOOL(WINAPI* InitializeAclFunction)(void*, DWORD, DWORD);
typedef BOOL(WINAPI* AddAccessAllowedAceFunction)(void*, DWORD, DWORD, void*);
typedef BOOL(WINAPI* SetSecurityDescriptorDaclFunction)(void*, BOOL, void*, BOOL);
typedef BOOL(WINAPI* SetSecurityDescriptorControlFunction)(void*, WORD, WORD);
