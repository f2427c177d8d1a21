// What only the uninstall uses, beyond the services of the other files: Sleep, and
// the NT security calls with which it gives its temporary folder a private DACL,
// reached through GetProcAddress as on Windows (Windows 95 has none of them). The
// simulation enforces no security: the calls check their arguments, build the
// descriptor in the caller's buffers in Windows' own layout (absolute descriptor,
// ACL, ACEs and SIDs), and CreateDirectoryA records what it was given (sim::SecurityOf).
#include <cstring>

#include "internal.h"

namespace {

using sim::detail::AddProblem;
using sim::detail::CallFails;

// A token is a kernel object the caller closes with CloseHandle: an event stands in.
BOOL WINAPI OpenProcessTokenSim(HANDLE process, DWORD access, HANDLE* token) {
  // A fault returns before the arguments are checked and before anything is written. The other
  // calls that can fail follow the same order.
  if (CallFails("OpenProcessToken")) return FALSE;
  if (process != GetCurrentProcess()) AddProblem("OpenProcessToken of another process");
  if (access == 0 || token == nullptr) AddProblem("OpenProcessToken without access or result");
  *token = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return *token != nullptr;
}

// The one user of the simulated machine: S-1-5-21-1-2-3-1000.
const BYTE kUserSid[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xE8, 3, 0, 0};

// The layouts Windows gives these structures.
struct Descriptor {  // SECURITY_DESCRIPTOR, absolute
  BYTE revision;
  BYTE sbz1;
  // Holds the SE_ bits defined below, which say whether the dacl pointer counts.
  WORD control;
  // The pointers have the size of the host's, so the structure takes 20 bytes in a 32-bit build
  // and 40 in a 64-bit one, padding included.
  void* owner;
  void* group;
  void* sacl;
  void* dacl;
};
struct AclHeader {  // ACL
  BYTE revision;
  BYTE sbz1;
  // The room allotted to the whole ACL, header included, not the part in use. The end of the used
  // part is found by walking the entries.
  WORD size;
  WORD aceCount;
  WORD sbz2;
};
struct AceHeader {  // ACE_HEADER, then the mask and the SID for ACCESS_ALLOWED_ACE
  BYTE type;
  BYTE flags;
  // Covers the header, the mask and the SID, so adding it to an entry's offset gives the next
  // entry.
  WORD size;
};
constexpr WORD kDaclPresent = 0x0004;    // SE_DACL_PRESENT
constexpr WORD kDaclDefaulted = 0x0008;  // SE_DACL_DEFAULTED
constexpr WORD kSettableControl = 0x3C00;  // the inheritance bits SetSecurityDescriptorControl may set
constexpr DWORD kAllottedSpaceExceeded = 1344;

// Eight fixed bytes (revision, count and six of authority), then four for each sub-authority. Byte
// 1 is the count: kUserSid has 5, which makes 28 bytes.
DWORD SidLength(const BYTE* sid) { return 8 + 4u * sid[1]; }

std::string SidText(const BYTE* sid) {
  unsigned long long authority = 0;
  // The authority is stored with its highest byte first, unlike the sub-authorities after it.
  for (int i = 2; i < 8; ++i) authority = authority << 8 | sid[i];
  std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
  for (int i = 0; i < sid[1]; ++i) {
    DWORD part;
    // Copied rather than read through a pointer, since the SID may lie at any address. The bytes
    // are taken in host order, which must be little-endian: E8 03 00 00 is 1000.
    std::memcpy(&part, sid + 8 + 4 * i, sizeof part);
    text += "-" + std::to_string(part);
  }
  return text;
}

// Serves the usual two calls: one with too small a buffer to learn the size, then one with enough
// room. The total is two pointers and the 28-byte SID, 44 bytes in a 64-bit build.
BOOL WINAPI GetTokenInformationSim(HANDLE, int informationClass, LPVOID buffer, DWORD size, DWORD* needed) {
  if (CallFails("GetTokenInformation")) return FALSE;
  const DWORD total = 2 * sizeof(void*) + sizeof kUserSid;
  if (informationClass != 1) AddProblem("GetTokenInformation of a class other than TokenUser");
  // Set before the size check, so that the call that fails for lack of room still reports how much
  // is needed.
  if (needed) *needed = total;
  if (size < total) {
    sim::detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // TOKEN_USER: the SID's pointer and attributes, the SID after them.
  BYTE* bytes = static_cast<BYTE*>(buffer);
  std::memcpy(bytes + 2 * sizeof(void*), kUserSid, sizeof kUserSid);
  void* sid = bytes + 2 * sizeof(void*);
  // The pointer leads into the caller's own buffer, so the SID is valid only as long as that
  // buffer is, and a copy of the buffer would still point at the old one.
  std::memcpy(bytes, &sid, sizeof sid);
  // Clears the attributes and, in a 64-bit build, the padding after them.
  std::memset(bytes + sizeof(void*), 0, sizeof(void*));
  return TRUE;
}

DWORD WINAPI GetLengthSidSim(void* sid) {
  // This call has no failure result, so it is entered without asking CallFails. An unknown SID is
  // recorded as a problem and still gets the fixed length of 28.
  sim::detail::EnterCall("GetLengthSid");
  if (sid == nullptr || std::memcmp(sid, kUserSid, sizeof kUserSid) != 0) AddProblem("GetLengthSid of an unknown SID");
  return sizeof kUserSid;
}

BOOL WINAPI InitializeSecurityDescriptorSim(void* descriptor, DWORD revision) {
  if (CallFails("InitializeSecurityDescriptor")) return FALSE;
  if (descriptor == nullptr || revision != 1) {
    AddProblem("InitializeSecurityDescriptor with a bad argument");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Starts with no control bits and no pointers, so the descriptor has no DACL until
  // SetSecurityDescriptorDacl is called.
  Descriptor fresh = {1, 0, 0, nullptr, nullptr, nullptr, nullptr};
  std::memcpy(descriptor, &fresh, sizeof fresh);
  return TRUE;
}

BOOL WINAPI InitializeAclSim(void* acl, DWORD size, DWORD revision) {
  if (CallFails("InitializeAcl")) return FALSE;
  // The size must hold the 8-byte header, fit the header's 16-bit field and be a multiple of 4.
  // For a single entry for the user, 8 + 4 + 4 + 28 = 44 bytes is just enough.
  if (acl == nullptr || size < sizeof(AclHeader) || size > 0xFFFF || size % 4 != 0 || revision != 2) {
    AddProblem("InitializeAcl with a bad argument");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  AclHeader header = {2, 0, static_cast<WORD>(size), 0, 0};
  std::memcpy(acl, &header, sizeof header);
  return TRUE;
}

// Appends the entry after those the ACL holds, within its size.
BOOL WINAPI AddAccessAllowedAceSim(void* acl, DWORD revision, DWORD mask, void* sid) {
  if (CallFails("AddAccessAllowedAce")) return FALSE;
  if (acl == nullptr || revision != 2 || sid == nullptr) {
    AddProblem("AddAccessAllowedAce with a bad argument");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BYTE* bytes = static_cast<BYTE*>(acl);
  AclHeader header;
  std::memcpy(&header, bytes, sizeof header);
  // The header does not store where the free space begins, so the walk adds up the sizes of the
  // entries. It relies on InitializeAcl having written the header: with none the end is 8, after
  // one entry for the user it is 44.
  DWORD end = sizeof header;
  for (WORD i = 0; i < header.aceCount; ++i) {
    AceHeader ace;
    std::memcpy(&ace, bytes + end, sizeof ace);
    end += ace.size;
  }
  DWORD sidLength = SidLength(static_cast<const BYTE*>(sid));
  AceHeader ace = {0, 0, static_cast<WORD>(sizeof ace + sizeof mask + sidLength)};
  // An entry that fills the ACL exactly is accepted. On failure nothing has been written yet, so
  // the ACL stays as it was.
  if (end + ace.size > header.size) {
    sim::detail::SetError(kAllottedSpaceExceeded);
    return FALSE;
  }
  std::memcpy(bytes + end, &ace, sizeof ace);
  std::memcpy(bytes + end + sizeof ace, &mask, sizeof mask);
  std::memcpy(bytes + end + sizeof ace + sizeof mask, sid, sidLength);
  header.aceCount++;
  std::memcpy(bytes, &header, sizeof header);
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDaclSim(void* descriptor, BOOL present, void* acl, BOOL defaulted) {
  if (CallFails("SetSecurityDescriptorDacl")) return FALSE;
  if (descriptor == nullptr) {
    AddProblem("SetSecurityDescriptorDacl without a descriptor");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Descriptor given;
  std::memcpy(&given, descriptor, sizeof given);
  // Both bits are cleared first, so a second call replaces the earlier setting instead of adding
  // to it.
  given.control = static_cast<WORD>(given.control & ~(kDaclPresent | kDaclDefaulted));
  if (present) given.control |= kDaclPresent;
  if (present && defaulted) given.control |= kDaclDefaulted;
  // Only the pointer is stored, so the ACL must live as long as the descriptor is used. A null ACL
  // with present set is kept as given: the bit is on and the pointer is null.
  given.dacl = present ? acl : nullptr;
  std::memcpy(descriptor, &given, sizeof given);
  return TRUE;
}

// Windows 2000's; NT 4.0 lacks it.
BOOL WINAPI SetSecurityDescriptorControlSim(void* descriptor, WORD mask, WORD bits) {
  if (CallFails("SetSecurityDescriptorControl")) return FALSE;
  // Each bit to be set must also be in the mask, and the mask may name only the settable bits. The
  // DACL bits therefore cannot be changed through this call.
  if (descriptor == nullptr || (bits & ~mask) != 0 || (mask & ~kSettableControl) != 0) {
    AddProblem("SetSecurityDescriptorControl with a bad argument");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Descriptor given;
  std::memcpy(&given, descriptor, sizeof given);
  // Bits outside the mask survive: with mask and bits both 0x1000, a control of 0x0004 becomes
  // 0x1004.
  given.control = static_cast<WORD>((given.control & ~mask) | bits);
  std::memcpy(descriptor, &given, sizeof given);
  return TRUE;
}

template <typename Function>
FARPROC Address(Function function) {
  // The signature is lost on the way, so a caller must cast the address back to the exact type,
  // calling convention included, before using it.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Initialised before main, and the registration is its side effect. AddProcedure therefore has to
// work while other static objects may not be constructed yet.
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

namespace sim {

// The text that SidText makes of the byte array of the same name above; the two must be changed
// together. Inside namespace sim the plain name means this one.
const char kUserSid[] = "S-1-5-21-1-2-3-1000";

namespace detail {

// Copies everything into values, so the result stays valid after the caller's descriptor and ACL
// are gone.
Security ReadSecurityDescriptor(const void* descriptor) {
  Descriptor given;
  std::memcpy(&given, descriptor, sizeof given);
  // 0x1000 is SE_DACL_PROTECTED, which keeps inheritable entries of the parent folder out of the
  // DACL.
  Security security{(given.control & kDaclPresent) != 0, (given.control & 0x1000) != 0, {}};
  // A missing DACL and a null one both give an empty list; daclPresent tells them apart.
  if (!security.daclPresent || !given.dacl) return security;
  const BYTE* bytes = static_cast<const BYTE*>(given.dacl);
  AclHeader header;
  std::memcpy(&header, bytes, sizeof header);
  DWORD at = sizeof header;
  // The count alone does not end the walk: the 8 bytes of an entry's header and mask must also lie
  // within the ACL's size.
  for (WORD i = 0; i < header.aceCount && at + sizeof(AceHeader) + sizeof(DWORD) <= header.size; ++i) {
    AceHeader ace;
    DWORD mask;
    std::memcpy(&ace, bytes + at, sizeof ace);
    std::memcpy(&mask, bytes + at + sizeof ace, sizeof mask);
    security.dacl.push_back({ace.type, ace.flags, mask, SidText(bytes + at + sizeof ace + sizeof mask)});
    at += ace.size;
  }
  return security;
}

}  // namespace detail
}  // namespace sim

// Does not wait, so tests lose no time; the duration goes into the call as its argument, "500" for
// Sleep(500). When this code is linked from a static library, a program's need for Sleep also
// brings in the registration above.
void Sleep(DWORD milliseconds) {
  sim::detail::EnterCall("Sleep", std::to_string(milliseconds));
  (void)kRegistered;
}
