// KERNEL32 and USER32 odds and ends: the last error, environment, system time,
// resources, the ANSI code page and its characters, string helpers and wvsprintfA.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "internal.h"

struct SimModule {};

struct SimResource {
  std::string type;
  std::string name;
  std::string bytes;
};

namespace sim {
namespace {

using detail::AddProblem;
using detail::EnterCall;
using detail::SetError;
using detail::Text;
using detail::Upper;

constexpr int kFormatLimit = 1024;  // wvsprintfA writes at most this many characters

struct Variable {
  std::string name;
  std::string value;
};

struct Kernel {
  DWORD lastError = 0;
  std::map<std::string, Variable> environment;  // by upper-case name
  SYSTEMTIME time{};
  std::vector<std::unique_ptr<SimResource>> resources;
};

Kernel& kernel() {
  static Kernel state;
  return state;
}

SimModule theModule;

// Sakamoto's method: 0 = Sunday, as SYSTEMTIME counts.
int DayOfWeek(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + offsets[(month - 1) % 12] + day) % 7;
}

std::string ResourceName(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return name;
}

bool KnownResource(HRSRC resource) {
  for (const auto& known : kernel().resources)
    if (known.get() == resource) return true;
  return false;
}

bool CheckModule(HMODULE module, const char* call) {
  if (!module || module == &theModule) return true;
  AddProblem(std::string(call) + ": unknown module handle");
  return false;
}

// lstrcmpiA's case folding: in 1252 its letters beyond ASCII fold too; in 932 only
// single-byte ASCII letters, and a double-byte character is compared as it is.
std::string FoldCase(const char* text) {
  std::string folded = text;
  for (size_t i = 0; i < folded.size(); i += detail::CharacterLength(folded, i)) {
    if (detail::CharacterLength(folded, i) == 2) continue;
    auto c = static_cast<unsigned char>(folded[i]);
    if (c >= 'A' && c <= 'Z') {
      folded[i] = static_cast<char>(c + 32);
    } else if (detail::CodePage() != 1252) {
      continue;
    } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
      folded[i] = static_cast<char>(c + 32);
    } else if (c == 0x8A || c == 0x8C || c == 0x8E) {
      folded[i] = static_cast<char>(c + 16);
    } else if (c == 0x9F) {
      folded[i] = static_cast<char>(0xFF);
    }
  }
  return folded;
}

// The character after `at` in a NUL-terminated text; `at` itself at the terminator.
LPCSTR NextCharacter(LPCSTR at) {
  if (*at == '\0') return at;
  return detail::IsLeadByte(static_cast<unsigned char>(*at)) && at[1] != '\0' ? at + 2 : at + 1;
}

// wsprintf's conversions rewritten for the host's vsnprintf: an "l" before an integer
// conversion means 32 bits on Windows, so it is dropped (the host's long is 64).
// Anything wsprintf cannot do (floating point, "*", "+", " ", wide strings) is a Problem.
std::string HostFormat(const std::string& format) {
  std::string host;
  for (size_t i = 0; i < format.size(); ++i) {
    host += format[i];
    if (format[i] != '%') continue;
    if (++i >= format.size()) break;
    if (format[i] == '%') {
      host += '%';
      continue;
    }
    size_t start = i;
    while (i < format.size() && std::strchr("-#0", format[i])) ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    if (i < format.size() && format[i] == '.') {
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    }
    std::string directive = format.substr(start, i - start);
    bool longForm = i < format.size() && format[i] == 'l';
    bool shortForm = i < format.size() && format[i] == 'h';
    if (longForm || shortForm) ++i;
    char conversion = i < format.size() ? format[i] : '\0';
    bool supported = conversion && std::strchr("cdiuxXsp", conversion) &&
                     !(longForm && (conversion == 's' || conversion == 'c'));
    if (!supported) {
      AddProblem("wvsprintfA: the format \"" + format + "\" uses a conversion wsprintf does not have");
      host += directive + (conversion ? std::string(1, conversion) : std::string());
      continue;
    }
    // "%hs" and "%hc" are the ANSI forms; "%hd" narrows as the host does too.
    if (shortForm && conversion != 's' && conversion != 'c') directive += 'h';
    host += directive + conversion;
  }
  return host;
}

}  // namespace

namespace detail {

void ResetKernel() {
  kernel() = Kernel();
  SetTime(2001, 3, 5, 9, 7, 0);
}

void SetError(DWORD error) { kernel().lastError = error; }

}  // namespace detail

void SetEnvironment(const std::string& name, std::optional<std::string> value) {
  detail::EnsureStarted();
  if (value)
    kernel().environment[Upper(name)] = {name, *value};
  else
    kernel().environment.erase(Upper(name));
}

void SetTime(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME& time = kernel().time;
  time.wYear = static_cast<WORD>(year);
  time.wMonth = static_cast<WORD>(month);
  time.wDay = static_cast<WORD>(day);
  time.wHour = static_cast<WORD>(hour);
  time.wMinute = static_cast<WORD>(minute);
  time.wSecond = static_cast<WORD>(second);
  time.wMilliseconds = 0;
  time.wDayOfWeek = static_cast<WORD>(DayOfWeek(year, month, day));
}

void SetResource(const std::string& type, const std::string& name, const std::string& bytes) {
  detail::EnsureStarted();
  for (auto& resource : kernel().resources) {
    if (detail::EqualNoCase(resource->type, type) && detail::EqualNoCase(resource->name, name)) {
      resource->bytes = bytes;
      return;
    }
  }
  kernel().resources.push_back(std::make_unique<SimResource>(SimResource{type, name, bytes}));
}

HINSTANCE Instance() { return &theModule; }

}  // namespace sim

// ---- KERNEL32 ---------------------------------------------------------------------------------

DWORD GetLastError() {
  sim::detail::EnterCall("GetLastError");
  return sim::kernel().lastError;
}

void SetLastError(DWORD error) {
  sim::detail::EnterCall("SetLastError", std::to_string(error));
  sim::kernel().lastError = error;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  std::string key = sim::detail::Text(name);
  if (auto fault = sim::detail::EnterCall("GetEnvironmentVariableA", key)) {
    sim::detail::SetError(static_cast<DWORD>(*fault));
    return 0;
  }
  auto found = sim::kernel().environment.find(sim::detail::Upper(key));
  if (found == sim::kernel().environment.end()) {
    sim::detail::SetError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::string& value = found->second.value;
  if (value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
  sim::detail::CopyBounded(buffer, value, size);
  if (value.empty()) sim::detail::SetError(ERROR_SUCCESS);
  return static_cast<DWORD>(value.size());
}

void GetSystemTime(LPSYSTEMTIME time) {
  sim::detail::EnterCall("GetSystemTime");
  if (!time) {
    sim::detail::AddProblem("GetSystemTime with a null SYSTEMTIME");
    return;
  }
  *time = sim::kernel().time;
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR wide, int wideSize) {
  std::string bytes;
  if (text) bytes = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
  if (auto fault = sim::detail::EnterCall("MultiByteToWideChar", bytes)) {
    sim::detail::SetError(static_cast<DWORD>(*fault));
    return 0;
  }
  if (codePage != CP_ACP) sim::detail::AddProblem("MultiByteToWideChar: only CP_ACP is simulated");
  if (codePage != CP_ACP || !text || length == 0 || wideSize < 0 || (wideSize > 0 && !wide)) {
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (length < 0) bytes.push_back('\0');  // the terminator is converted and counted too
  std::u16string converted = sim::detail::AnsiToWide(bytes);
  int needed = static_cast<int>(converted.size());
  if (wideSize == 0) return needed;
  if (wideSize < needed) {
    sim::detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(converted.begin(), converted.end(), wide);
  return needed;
}

int lstrlenA(LPCSTR text) {
  sim::detail::EnterCall("lstrlenA", sim::detail::Text(text));
  return text ? static_cast<int>(std::strlen(text)) : 0;
}

LPSTR lstrcpynA(LPSTR target, LPCSTR source, int size) {
  sim::detail::EnterCall("lstrcpynA", sim::detail::Text(source));
  if (!target || size <= 0) return target;
  sim::detail::CopyBounded(target, sim::detail::Text(source), static_cast<size_t>(size));
  return target;
}

int lstrcmpiA(LPCSTR first, LPCSTR second) {
  sim::detail::EnterCall("lstrcmpiA", sim::detail::Text(first));
  if (!first || !second) return first == second ? 0 : (first ? 1 : -1);
  std::string a = sim::FoldCase(first), b = sim::FoldCase(second);
  // Compared as unsigned bytes, the terminator included.
  int order = std::memcmp(a.c_str(), b.c_str(), std::min(a.size(), b.size()) + 1);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

UINT GetACP() {
  sim::detail::EnterCall("GetACP");
  return sim::detail::CodePage();
}

BOOL IsDBCSLeadByte(BYTE testChar) {
  sim::detail::EnterCall("IsDBCSLeadByte", std::to_string(testChar));
  return sim::detail::IsLeadByte(testChar) ? TRUE : FALSE;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  std::string nameText = name ? sim::ResourceName(name) : std::string();
  if (auto fault = sim::detail::EnterCall("FindResourceA", nameText)) {
    sim::detail::SetError(static_cast<DWORD>(*fault));
    return nullptr;
  }
  if (!sim::CheckModule(module, "FindResourceA") || !name || !type) {
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string typeText = sim::ResourceName(type);
  bool typeSeen = false;
  for (const auto& resource : sim::kernel().resources) {
    if (!sim::detail::EqualNoCase(resource->type, typeText)) continue;
    typeSeen = true;
    if (sim::detail::EqualNoCase(resource->name, nameText)) return resource.get();
  }
  sim::detail::SetError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  bool known = sim::KnownResource(resource);
  if (auto fault = sim::detail::EnterCall("SizeofResource", known ? resource->name : "")) {
    sim::detail::SetError(static_cast<DWORD>(*fault));
    return 0;
  }
  sim::CheckModule(module, "SizeofResource");
  if (!known) {
    // A null resource (a lookup that failed) is answered like Windows does; any other
    // unknown value is a misuse.
    if (resource) sim::detail::AddProblem("SizeofResource of an unknown resource handle");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(resource->bytes.size());
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  bool known = sim::KnownResource(resource);
  if (auto fault = sim::detail::EnterCall("LoadResource", known ? resource->name : "")) {
    sim::detail::SetError(static_cast<DWORD>(*fault));
    return nullptr;
  }
  sim::CheckModule(module, "LoadResource");
  if (!known) {
    if (resource) sim::detail::AddProblem("LoadResource of an unknown resource handle");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<char*>(resource->bytes.data());
}

// ---- USER32 -----------------------------------------------------------------------------------

LPSTR CharNextA(LPCSTR current) {
  sim::detail::EnterCall("CharNextA", sim::detail::Text(current));
  if (!current) {
    sim::detail::AddProblem("CharNextA with a null text");
    return nullptr;
  }
  return const_cast<LPSTR>(sim::NextCharacter(current));
}

// As Windows does: a double-byte text cannot be walked backwards, so the walk goes
// forward from the start to the last character that begins before `current`.
LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
  sim::detail::EnterCall("CharPrevA", sim::detail::Text(start));
  if (!start || !current) {
    sim::detail::AddProblem("CharPrevA with a null text");
    return const_cast<LPSTR>(start);
  }
  LPCSTR at = start;
  while (at < current) {
    LPCSTR next = sim::NextCharacter(at);
    if (next >= current || next == at) break;
    at = next;
  }
  return const_cast<LPSTR>(at);
}

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments) {
  sim::detail::EnterCall("wvsprintfA", sim::detail::Text(format));
  if (!buffer || !format) {
    sim::detail::AddProblem("wvsprintfA with a null buffer or format");
    return 0;
  }
  std::string hostFormat = sim::HostFormat(format);
  va_list copy;
  va_copy(copy, arguments);
  int length = std::vsnprintf(buffer, sim::kFormatLimit + 1, hostFormat.c_str(), copy);
  va_end(copy);
  if (length < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return std::min(length, sim::kFormatLimit);
}
