// What only the uninstall uses, beyond the services of the other files: Sleep, and
// the NT security calls with which it gives its temporary folder a private DACL,
// reached through GetProcAddress as on Windows (Windows 95 has none of them). The
// simulation keeps no security: the calls check their arguments' shape, record
// themselves and succeed; the descriptor they build is recorded for tests.
#include <cstring>

#include "internal.h"

namespace {

using sim::detail::AddProblem;
using sim::detail::CallFails;

// A token is a kernel object the caller closes with CloseHandle: an event stands in.
BOOL WINAPI OpenProcessTokenSim(HANDLE process, DWORD access, HANDLE* token) {
  if (CallFails("OpenProcessToken")) return FALSE;
  if (process != GetCurrentProcess()) AddProblem("OpenProcessToken of another process");
  if (access == 0 || token == nullptr) AddProblem("OpenProcessToken without access or result");
  *token = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return *token != nullptr;
}

// The one user of the simulated machine: S-1-5-21-1-2-3-1000.
const BYTE kUserSid[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xE8, 3, 0, 0};

BOOL WINAPI GetTokenInformationSim(HANDLE, int informationClass, LPVOID buffer, DWORD size, DWORD* needed) {
  if (CallFails("GetTokenInformation")) return FALSE;
  const DWORD total = 2 * sizeof(void*) + sizeof kUserSid;
  if (informationClass != 1) AddProblem("GetTokenInformation of a class other than TokenUser");
  if (needed) *needed = total;
  if (size < total) {
    sim::detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // TOKEN_USER: the SID's pointer and attributes, the SID after them.
  BYTE* bytes = static_cast<BYTE*>(buffer);
  std::memcpy(bytes + 2 * sizeof(void*), kUserSid, sizeof kUserSid);
  void* sid = bytes + 2 * sizeof(void*);
  std::memcpy(bytes, &sid, sizeof sid);
  std::memset(bytes + sizeof(void*), 0, sizeof(void*));
  return TRUE;
}

DWORD WINAPI GetLengthSidSim(void* sid) {
  sim::detail::EnterCall("GetLengthSid");
  if (sid == nullptr || std::memcmp(sid, kUserSid, sizeof kUserSid) != 0) AddProblem("GetLengthSid of an unknown SID");
  return sizeof kUserSid;
}

BOOL WINAPI InitializeSecurityDescriptorSim(void* descriptor, DWORD revision) {
  if (CallFails("InitializeSecurityDescriptor")) return FALSE;
  if (descriptor == nullptr || revision != 1) AddProblem("InitializeSecurityDescriptor with a bad argument");
  return TRUE;
}

BOOL WINAPI InitializeAclSim(void* acl, DWORD size, DWORD revision) {
  if (CallFails("InitializeAcl")) return FALSE;
  if (acl == nullptr || size < 8 || revision != 2) AddProblem("InitializeAcl with a bad argument");
  return TRUE;
}

BOOL WINAPI AddAccessAllowedAceSim(void* acl, DWORD revision, DWORD, void* sid) {
  if (CallFails("AddAccessAllowedAce")) return FALSE;
  if (acl == nullptr || revision != 2 || sid == nullptr) AddProblem("AddAccessAllowedAce with a bad argument");
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDaclSim(void* descriptor, BOOL present, void* acl, BOOL) {
  if (CallFails("SetSecurityDescriptorDacl")) return FALSE;
  if (descriptor == nullptr || !present || acl == nullptr) AddProblem("SetSecurityDescriptorDacl without a DACL");
  return TRUE;
}

// Windows 2000's; NT 4.0 lacks it.
BOOL WINAPI SetSecurityDescriptorControlSim(void* descriptor, WORD mask, WORD bits) {
  if (CallFails("SetSecurityDescriptorControl")) return FALSE;
  if (descriptor == nullptr || (bits & ~mask) != 0) AddProblem("SetSecurityDescriptorControl with a bad argument");
  return TRUE;
}

template <typename Function>
FARPROC Address(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

const bool kRegistered = [] {
  const char* advapi = "ADVAPI32.DLL";
  sim::detail::AddProcedure(advapi, "OpenProcessToken", Address(&OpenProcessTokenSim), true);
  sim::detail::AddProcedure(advapi, "GetTokenInformation", Address(&GetTokenInformationSim), true);
  sim::detail::AddProcedure(advapi, "GetLengthSid", Address(&GetLengthSidSim), true);
  sim::detail::AddProcedure(advapi, "InitializeSecurityDescriptor", Address(&InitializeSecurityDescriptorSim), true);
  sim::detail::AddProcedure(advapi, "InitializeAcl", Address(&InitializeAclSim), true);
  sim::detail::AddProcedure(advapi, "AddAccessAllowedAce", Address(&AddAccessAllowedAceSim), true);
  sim::detail::AddProcedure(advapi, "SetSecurityDescriptorDacl", Address(&SetSecurityDescriptorDaclSim), true);
  sim::detail::AddProcedure(advapi, "SetSecurityDescriptorControl", Address(&SetSecurityDescriptorControlSim), true);
  return true;
}();

}  // namespace

void Sleep(DWORD milliseconds) {
  sim::detail::EnterCall("Sleep", std::to_string(milliseconds));
  (void)kRegistered;
}
