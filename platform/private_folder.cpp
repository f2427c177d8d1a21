// The NT security calls are found at run time: Windows 95 has none of them and
// NT 4.0 lacks SetSecurityDescriptorControl.
#include "platform/private_folder.h"

#include "platform/nt_security.h"

#define kTokenQuery 0x0008u
#define kTokenUserClass 1
#define kAclRevision 2
#define kDescriptorRevision 1
#define kAllAccess 0x10000000u  // GENERIC_ALL
#define kDaclProtected 0x1000u  // SE_DACL_PROTECTED

BOOL IsWindows9x()
{
  return (GetVersion() & 0x80000000u) != 0;
}

SystemFunction FindSystemFunction(LPCSTR module, LPCSTR name)
{
  HMODULE loaded = GetModuleHandleA(module);
  return loaded == NULL ? NULL : (SystemFunction)GetProcAddress(loaded, name);
}

// An open that asks no data access would hold nothing (measured under Wine: such a
// folder can still be renamed); reading the folder's list is such access.
HANDLE HoldFolder(LPCSTR folder, BY_HANDLE_FILE_INFORMATION* information)
{
  HANDLE held = CreateFileA(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (held != INVALID_HANDLE_VALUE && !GetFileInformationByHandle(held, information)) {
    CloseHandle(held);
    return INVALID_HANDLE_VALUE;
  }
  return held;
}

HANDLE HoldPlainFolder(LPCSTR folder)
{
  BY_HANDLE_FILE_INFORMATION information;
  HANDLE held = HoldFolder(folder, &information);
  if (held != INVALID_HANDLE_VALUE &&
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          FILE_ATTRIBUTE_DIRECTORY) {
    CloseHandle(held);
    return INVALID_HANDLE_VALUE;
  }
  return held;
}

static SystemFunction FindAdvapi(LPCSTR name)
{
  return FindSystemFunction(kAdvapiName, name);
}

BOOL MakePrivateSecurity(PrivateSecurity* security)
{
  OpenProcessTokenFunction openProcessToken = (OpenProcessTokenFunction)FindAdvapi("OpenProcessToken");
  GetTokenInformationFunction getTokenInformation = (GetTokenInformationFunction)FindAdvapi("GetTokenInformation");
  GetLengthSidFunction getLengthSid = (GetLengthSidFunction)FindAdvapi("GetLengthSid");
  InitializeSecurityDescriptorFunction initializeDescriptor =
      (InitializeSecurityDescriptorFunction)FindAdvapi("InitializeSecurityDescriptor");
  InitializeAclFunction initializeAcl = (InitializeAclFunction)FindAdvapi("InitializeAcl");
  AddAccessAllowedAceFunction addAllowed = (AddAccessAllowedAceFunction)FindAdvapi("AddAccessAllowedAce");
  SetSecurityDescriptorDaclFunction setDacl = (SetSecurityDescriptorDaclFunction)FindAdvapi("SetSecurityDescriptorDacl");
  if (openProcessToken == NULL || getTokenInformation == NULL || getLengthSid == NULL ||
      initializeDescriptor == NULL || initializeAcl == NULL || addAllowed == NULL || setDacl == NULL)
    return FALSE;
  HANDLE token = NULL;
  if (!openProcessToken(GetCurrentProcess(), kTokenQuery, &token))
    return FALSE;
  DWORD needed = 0;
  BOOL known = getTokenInformation(token, kTokenUserClass, security->tokenUser, sizeof security->tokenUser, &needed);
  CloseHandle(token);
  // TOKEN_USER starts with the user's SID pointer.
  void* sid = known ? security->tokenUser[0] : NULL;
  if (sid == NULL)
    return FALSE;
  security->attributes.nLength = sizeof security->attributes;
  security->attributes.lpSecurityDescriptor = security->descriptor;
  security->attributes.bInheritHandle = FALSE;
  if (!initializeDescriptor(security->descriptor, kDescriptorRevision) ||
      !initializeAcl(security->acl, sizeof security->acl, kAclRevision) ||
      !addAllowed(security->acl, kAclRevision, kAllAccess, sid) || getLengthSid(sid) == 0 ||
      !setDacl(security->descriptor, TRUE, security->acl, FALSE))
    return FALSE;
  // Since Windows 2000 a DACL given at creation also takes the parent's inheritable
  // entries unless it is protected; NT 4.0 has no such inheritance, nor this call.
  SetSecurityDescriptorControlFunction setControl =
      (SetSecurityDescriptorControlFunction)FindAdvapi("SetSecurityDescriptorControl");
  return setControl == NULL || setControl(security->descriptor, kDaclProtected, kDaclProtected);
}
