// The NT security calls the uninstall reaches through GetProcAddress to give its
// temporary copy a folder only its maker may use, and Sleep, which its bounded retry
// waits with. Wine behaves as NT here: it has every one of the calls.
#include <cstring>

#include "tests/contract/contract.h"
#include "platform/nt_security.h"

namespace contract {
namespace {

template <typename Function>
Function Find(const char* name) {
  HMODULE advapi = GetModuleHandleA("ADVAPI32.DLL");
  return advapi ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(advapi, name))) : nullptr;
}

// A folder made with a DACL of one entry, the current user's, all access, protected
// from the parent's entries: its maker makes, reads and removes a file in it.
Outcome PrivateFolderForItsMaker(const Sandbox& box) {
  auto openProcessToken = Find<OpenProcessTokenFunction>("OpenProcessToken");
  auto getTokenInformation = Find<GetTokenInformationFunction>("GetTokenInformation");
  auto getLengthSid = Find<GetLengthSidFunction>("GetLengthSid");
  auto initializeDescriptor = Find<InitializeSecurityDescriptorFunction>("InitializeSecurityDescriptor");
  auto initializeAcl = Find<InitializeAclFunction>("InitializeAcl");
  auto addAllowed = Find<AddAccessAllowedAceFunction>("AddAccessAllowedAce");
  auto setDacl = Find<SetSecurityDescriptorDaclFunction>("SetSecurityDescriptorDacl");
  auto setControl = Find<SetSecurityDescriptorControlFunction>("SetSecurityDescriptorControl");
  if (!openProcessToken || !getTokenInformation || !getLengthSid || !initializeDescriptor || !initializeAcl ||
      !addAllowed || !setDacl || !setControl)
    return Fail("GetProcAddress found not every security call (token %d, control %d)", openProcessToken != nullptr,
                setControl != nullptr);
  HANDLE token = nullptr;
  if (!openProcessToken(GetCurrentProcess(), 0x0008 /* TOKEN_QUERY */, &token))
    return Fail("OpenProcessToken failed, GLE=%lu", (unsigned long)GetLastError());
  void* user[128] = {};
  DWORD needed = 0;
  BOOL known = getTokenInformation(token, 1 /* TokenUser */, user, sizeof user, &needed);
  CloseHandle(token);
  if (!known || user[0] == nullptr || getLengthSid(user[0]) == 0)
    return Fail("GetTokenInformation gave no user SID, GLE=%lu", (unsigned long)GetLastError());
  void* descriptor[16] = {};
  void* acl[64] = {};
  if (!initializeDescriptor(descriptor, 1) || !initializeAcl(acl, sizeof acl, 2) ||
      !addAllowed(acl, 2, 0x10000000u /* GENERIC_ALL */, user[0]) || !setDacl(descriptor, TRUE, acl, FALSE) ||
      !setControl(descriptor, 0x1000u, 0x1000u /* SE_DACL_PROTECTED */))
    return Fail("building the descriptor failed, GLE=%lu", (unsigned long)GetLastError());
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const char* folder = box.Path("private");
  if (!CreateDirectoryA(folder, &attributes))
    return Fail("CreateDirectoryA with the DACL failed, GLE=%lu", (unsigned long)GetLastError());
  const char* file = box.Path("private\\copy.exe", 1);
  std::string bytes;
  bool used = PutBytes(file, "MZ") && GetBytes(file, &bytes) && bytes == "MZ" && DeleteFileA(file);
  DWORD error = GetLastError();
  if (!RemoveDirectoryA(folder) || !used)
    return Fail("its maker could not use the folder (file %d), GLE=%lu", used, (unsigned long)error);
  Sleep(1);
  return Pass();
}

}  // namespace

const Case kSecurityCases[] = {
    {"Processes", "PrivateFolderForItsMaker", PrivateFolderForItsMaker, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
