/*
 * Has the system parse the manifest inside the installer's executable and compares the answers
 * with fixed expectations for run level, supported systems and DPI awareness.
 * CheckManifestAsLoaded owns the activation context and lends its handle to three checks, which
 * only query it and do not build on one another. Results go through Expect and ExpectEqual, so a
 * mismatch in one check is counted and the next check still runs.
 */
#include "manifest_check.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "report.h"

namespace e2e {
namespace {

// A setting is looked up by namespace and name together: dpiAware is asked for in the 2005
// namespace, dpiAwareness in the 2016 one.
const wchar_t kWindowsSettings2005[] = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const wchar_t kWindowsSettings2016[] = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";

// The Windows versions the installer was made for, by the ids Windows gives them.
const char* const kSupportedOs[] = {
    "e2011457-1546-43c5-a5fe-008deee3d3f0",  // Windows Vista
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  // Windows 7
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  // Windows 8
    "1f676c76-80e1-4239-95bb-83d0f6d0da78",  // Windows 8.1
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  // Windows 10 and 11
};

const DWORD kCompatibilityOs = 1;  // ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS

using QuerySettingsProc = BOOL(WINAPI*)(DWORD, HANDLE, PCWSTR, PCWSTR, PWSTR, SIZE_T, SIZE_T*);

// Lower-case digits and dashes without braces, exactly as in kSupportedOs: CheckSupportedOs
// compares the texts byte for byte, so upper case here would match nothing.
std::string GuidText(const GUID& id) {
  return Format("%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.Data1, id.Data2, id.Data3, id.Data4[0],
                id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
}

// Each UTF-16 unit outside ASCII becomes one '?', which is enough for comparing with plain words
// and for printing. The text must be null-terminated.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; *text; ++text) narrow += *text < 128 ? char(*text) : '?';
  return narrow;
}

void CheckRunLevel(HANDLE context) {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
  SIZE_T size = 0;
  // Returning here keeps the zeroed structure from being compared as if the loader had filled it
  // in.
  if (!Expect(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, &size),
              Format("the loader gives no run level (error %lu)", GetLastError())))
    return;
  ExpectEqual("requested run level (3: requireAdministrator)", ACTCTX_RUN_LEVEL_REQUIRE_ADMIN, level.RunLevel);
  ExpectEqual("uiAccess", 0, level.UiAccess);
}

// The loader lists the versions as a count, then per version its id and type,
// each entry padded to 32 bytes by the highest version tested (Windows 10 1903
// and later, and Wine), to 20 bytes before.
std::vector<std::string> SupportedOsIds(HANDLE context) {
  // The first call has no buffer and only serves to learn the size, so its result is ignored. The
  // buffer holds at least a DWORD, so that copying the count stays inside it even if the size is
  // still 0.
  SIZE_T size = 0;
  QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, nullptr, 0, &size);
  std::vector<BYTE> buffer(std::max<SIZE_T>(size, sizeof(DWORD)));
  if (!Expect(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, buffer.data(),
                           buffer.size(), &size),
              Format("the loader gives no compatibility information (error %lu)", GetLastError())))
    return {};
  DWORD count = 0;
  std::memcpy(&count, buffer.data(), sizeof count);
  size_t offset = 0, stride = 0;
  // The total size tells the layouts apart: five entries take 8 + 5 * 32 = 168 bytes in the newer
  // one and 4 + 5 * 20 = 104 in the older. Any other size leaves the stride 0 and is rejected
  // before an entry is read.
  if (size == 8 + 32 * size_t(count)) offset = 8, stride = 32;
  else if (size == 4 + 20 * size_t(count)) offset = 4, stride = 20;
  if (!Expect(stride != 0, Format("compatibility information of %lu bytes for %lu entries", (unsigned long)size, count)))
    return {};
  std::vector<std::string> ids;
  for (DWORD i = 0; i < count; ++i) {
    GUID id;
    DWORD type = 0;
    // The type follows the 16-byte id: with a stride of 32, entry 2 has its id at byte 72 and its
    // type at byte 88.
    std::memcpy(&id, buffer.data() + offset + i * stride, sizeof id);
    std::memcpy(&type, buffer.data() + offset + i * stride + sizeof id, sizeof type);
    if (Expect(type == kCompatibilityOs, Format("compatibility entry %s of type %lu, not a supported OS",
                                                GuidText(id).c_str(), type)))
      ids.push_back(GuidText(id));
  }
  return ids;
}

// The order of the ids does not matter. The right total together with each expected id found
// exactly once leaves no room for a foreign or repeated one. An empty list from a failed query
// adds further failures here.
void CheckSupportedOs(HANDLE context) {
  std::vector<std::string> seen = SupportedOsIds(context);
  std::string listed;
  for (const std::string& id : seen) listed += " " + id;
  Note("supported OS ids as loaded:" + listed);
  ExpectEqual("number of supported OS ids", sizeof kSupportedOs / sizeof kSupportedOs[0], seen.size());
  for (const char* id : kSupportedOs)
    Expect(std::count(seen.begin(), seen.end(), id) == 1, Format("the supported OS id %s is not there once", id));
}

// What the loader holds for a setting of the windowsSettings, or nothing.
bool ReadSetting(HANDLE context, const wchar_t* space, const wchar_t* name, std::string& value) {
  // Looked up at run time, so the driver does not need this export in order to start; a platform
  // without it gives a failed check instead.
  auto query = reinterpret_cast<QuerySettingsProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryActCtxSettingsW")));
  if (!Expect(query != nullptr, "the platform has no QueryActCtxSettingsW")) return false;
  wchar_t buffer[64] = L"";
  SIZE_T written = 0;
  // The size is given in characters, not bytes. A failed query is not reported here, because the
  // callers differ: one setting must be there, the other must not.
  if (!query(0, context, space, name, buffer, sizeof buffer / sizeof buffer[0], &written)) return false;
  value = Narrow(buffer);
  return true;
}

void CheckDpiAwareness(HANDLE context) {
  std::string value;
  if (Expect(ReadSetting(context, kWindowsSettings2005, L"dpiAware", value),
             Format("the loader holds no dpiAware setting (error %lu)", GetLastError())))
    Expect(SameTextIgnoringCase(value, "true"), "dpiAware is " + Quote(value) + ", expected \"true\" (system aware)");
  // Here a successful lookup is the failure.
  Expect(!ReadSetting(context, kWindowsSettings2016, L"dpiAwareness", value),
         "the loader holds a dpiAwareness " + Quote(value) + ", which would take the place of dpiAware");
}

}  // namespace

void CheckManifestAsLoaded(const std::string& installerPath) {
  ACTCTXA request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = installerPath.c_str();
  // Resource id 1 is where an executable keeps the manifest used for its own process; the flag
  // above makes the call heed this field.
  request.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE context = CreateActCtxA(&request);
  // Failure is INVALID_HANDLE_VALUE, not null, and leaves nothing to release.
  if (!Expect(context != INVALID_HANDLE_VALUE,
              Format("the loader refuses the manifest of %s (CreateActCtx error %lu)", installerPath.c_str(),
                     GetLastError())))
    return;
  CheckRunLevel(context);
  CheckSupportedOs(context);
  CheckDpiAwareness(context);
  ReleaseActCtx(context);
}

}  // namespace e2e
