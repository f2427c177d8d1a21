// The machine's life (Reset), the call log, faults and problems: one mechanism that
// every simulated call goes through on entry. And the text rules of the machine's
// ANSI code page, which every service walks and compares names by.
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "internal.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

struct Fault {
  std::string call;
  long code;
  bool always;
  std::string argument;
  int remaining;  // matching calls still to pass before it hits
  bool fired = false;
};

// Calls a fault can be set on: those with a failure form of their own.
const std::set<std::string> kFaultableCalls = {
    "GetFileAttributesA", "CreateDirectoryA", "GetShortPathNameA", "CreateFileA", "WriteFile",
    "CloseHandle", "DeleteFileA", "FindResourceA", "SizeofResource", "LoadResource",
    "GetEnvironmentVariableA", "MultiByteToWideChar", "MessageBoxA", "DialogBoxParamA", "EndDialog",
    "SetDlgItemTextA", "GetDlgItemTextA", "SendDlgItemMessageA", "GetWindowRect", "GetSystemMetrics",
    "SetWindowPos", "RegCreateKeyExA", "RegSetValueExA", "RegCloseKey", "SHBrowseForFolderA",
    "SHGetPathFromIDListA", "SHGetSpecialFolderLocation", "ShellExecuteExA", "CoInitialize",
    "CoCreateInstance", "IShellLinkA::QueryInterface", "IShellLinkA::SetPath",
    "IShellLinkA::SetDescription", "IShellLinkA::SetArguments", "IPersistFile::QueryInterface",
    "IPersistFile::Save", "LZOpenFileA", "LZCopy", "GetSystemDirectoryA", "LoadLibraryA", "GetProcAddress",
    // the calls the platform contract reads back with
    "ReadFile", "SetEnvironmentVariableA", "RegOpenKeyExA", "RegQueryValueExA", "RegDeleteKeyA",
    "IShellLinkA::GetPath", "IShellLinkA::GetArguments", "IShellLinkA::GetDescription", "IPersistFile::Load",
    // the uninstall's
    "GetModuleFileNameA", "GetModuleHandleA", "LoadLibraryA", "FreeLibrary", "GetProcAddress", "GetFullPathNameA",
    "GetFileInformationByHandle", "RemoveDirectoryA", "FindFirstFileA", "FindNextFileA", "FindClose", "MoveFileA",
    "MoveFileExA", "CopyFileA", "GetTempPathA", "GetTempFileNameA", "GetWindowsDirectoryA", "GetSystemDirectoryA",
    "RegDeleteValueA", "RegQueryInfoKeyA", "CreateMutexA", "ReleaseMutex", "CreateEventA", "SetEvent", "ResetEvent",
    "OpenProcess", "DuplicateHandle", "GetExitCodeProcess", "WaitForSingleObject", "CreateProcessA",
    "MsgWaitForMultipleObjects", "SetCurrentDirectoryA", "GetCurrentDirectoryA", "OpenProcessToken", "GetTokenInformation", "InitializeSecurityDescriptor",
    "InitializeAcl", "AddAccessAllowedAce", "SetSecurityDescriptorDacl", "EnumProcesses"};

// Calls that are recorded but cannot be made to fail: they have no failure form.
const std::set<std::string> kInfallibleCalls = {
    "GetLastError", "SetLastError", "GetSystemTime", "GetSystemTimeAsFileTime", "lstrlenA", "lstrcpynA", "lstrcmpiA",
    "wvsprintfA", "SHChangeNotify", "CoTaskMemFree", "IShellLinkA::AddRef", "IShellLinkA::Release",
    "IPersistFile::AddRef", "IPersistFile::Release", "LZClose", "GetACP", "IsDBCSLeadByte", "CharNextA",
    "CharPrevA", "GetVersion", "GetCurrentProcess", "GetCurrentProcessId", "PeekMessageA", "TranslateMessage",
    "DispatchMessageA", "Sleep", "GetLengthSid"};

struct Core {
  ~Core();  // the last machine's folder goes when the test program ends
  bool started = false;
  std::string hostRoot;
  std::vector<std::string> problems;
  std::vector<Fault> faults;
  std::vector<std::string> callLog;
  std::map<std::string, int> callCounts;
  std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> beforeCalls;
  UINT codePage = 1252;
};

Core& core() {
  static Core state;
  return state;
}

void RemoveHostRoot(Core& state) {
  if (state.hostRoot.empty()) return;
  std::error_code ignored;
  fs::remove_all(state.hostRoot, ignored);
  state.hostRoot.clear();
}

Core::~Core() { RemoveHostRoot(*this); }

bool Matches(const Fault& fault, const std::string& call, const std::string& argument,
             const std::string& alternative) {
  if (fault.call != call) return false;
  if (fault.argument.empty()) return true;
  return detail::EqualNoCase(fault.argument, argument) ||
         (!alternative.empty() && detail::EqualNoCase(fault.argument, alternative));
}

}  // namespace

void Reset() {
  Core& state = core();
  RemoveHostRoot(state);
  std::string pattern = (fs::temp_directory_path() / "win32sim-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the simulated machine's folder");
  state.hostRoot = pattern;
  state.started = true;
  state.problems.clear();
  state.faults.clear();
  state.callLog.clear();
  state.callCounts.clear();
  state.beforeCalls.clear();
  state.codePage = 1252;
  detail::ResetKernel();
  detail::ResetFiles();
  detail::ResetRegistry();
  detail::ResetShell();
  detail::ResetWindows();
  detail::ResetLz();
  detail::ResetProcesses();
}

const std::vector<std::string>& Problems() { return core().problems; }

void SetCodePage(UINT codePage) {
  detail::EnsureStarted();
  if (codePage != 1252 && codePage != 932) {
    detail::AddProblem("SetCodePage: code page " + std::to_string(codePage) + " is not simulated (1252 or 932)");
    return;
  }
  core().codePage = codePage;
}

std::string HostRoot() {
  detail::EnsureStarted();
  return core().hostRoot;
}

void FailCall(const std::string& call, long code, bool always, const std::string& argument, int nth) {
  detail::EnsureStarted();
  if (!kFaultableCalls.count(call)) {
    detail::AddProblem(kInfallibleCalls.count(call) ? "FailCall: " + call + " has no failure to simulate"
                                                    : "FailCall: no simulated call named " + call);
    return;
  }
  if (nth < 1) {
    detail::AddProblem("FailCall: nth must be 1 or more for " + call);
    nth = 1;
  }
  core().faults.push_back({call, code, always, argument, nth});
}

int CallCount(const std::string& call) {
  auto found = core().callCounts.find(call);
  return found == core().callCounts.end() ? 0 : found->second;
}

const std::vector<std::string>& CallLog() { return core().callLog; }

void BeforeCall(const std::string& call, std::function<bool(const std::string& argument)> action) {
  core().beforeCalls.push_back({call, std::move(action)});
}

namespace detail {

void EnsureStarted() {
  if (!core().started) Reset();
}

std::optional<long> EnterCall(const char* call, const std::string& argument, const std::string& alternative) {
  EnsureStarted();
  Core& state = core();
  state.callCounts[call]++;
  state.callLog.push_back(argument.empty() ? std::string(call) : std::string(call) + " " + argument);
  for (size_t i = 0; i < state.beforeCalls.size(); ++i) {
    if (state.beforeCalls[i].first != call) continue;
    // Taken out while it runs: what it calls meets no hook of its own.
    auto hook = std::move(state.beforeCalls[i]);
    state.beforeCalls.erase(state.beforeCalls.begin() + static_cast<long>(i));
    if (hook.second(argument)) break;
    state.beforeCalls.insert(state.beforeCalls.begin() + static_cast<long>(i), std::move(hook));
  }
  std::optional<long> hit;
  for (Fault& fault : state.faults) {
    if (!Matches(fault, call, argument, alternative)) continue;
    if (fault.fired && fault.always) {
      if (!hit) hit = fault.code;
      continue;
    }
    if (fault.fired) continue;
    if (--fault.remaining == 0) {
      fault.fired = true;
      if (!hit) hit = fault.code;
    }
  }
  // A one-time fault that has hit is spent.
  state.faults.erase(std::remove_if(state.faults.begin(), state.faults.end(),
                                    [](const Fault& fault) { return fault.fired && !fault.always; }),
                     state.faults.end());
  return hit;
}

bool CallFails(const char* call, const std::string& argument, const std::string& alternative) {
  std::optional<long> fault = EnterCall(call, argument, alternative);
  if (fault) SetError(static_cast<DWORD>(*fault));
  return fault.has_value();
}

std::optional<long> StandingFault(const char* call, const std::string& argument, const std::string& alternative) {
  for (const Fault& fault : core().faults) {
    if (fault.always && (fault.fired || fault.remaining == 1) && Matches(fault, call, argument, alternative))
      return fault.code;
  }
  return std::nullopt;
}

void AddProblem(const std::string& problem) { core().problems.push_back(problem); }

UINT CodePage() { return core().codePage; }

bool IsLeadByte(unsigned char byte) {
  return core().codePage == 932 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

size_t CharacterLength(const std::string& text, size_t at) {
  return IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() && text[at + 1] != '\0' ? 2 : 1;
}

// Only single-byte ASCII letters fold: the second byte of a double-byte character
// is never a letter, whatever its value.
std::string Upper(std::string text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = CharacterLength(text, i);
    char& c = text[i];
    if (length == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    i += length;
  }
  return text;
}

bool EqualNoCase(const std::string& first, const std::string& second) { return Upper(first) == Upper(second); }

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

void CopyBounded(char* target, const std::string& text, size_t size) {
  if (!target || size == 0) return;
  size_t length = std::min(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), target);
  target[length] = '\0';
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; its five unused bytes there
// map to the control characters of the same value, as Windows maps them.
const char16_t kAnsiHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

namespace {

char16_t Cp1252ToWide(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kAnsiHighControls[byte - 0x80];
  return byte;
}

char WideToCp1252(char16_t wide) {
  if (wide < 0x80 || (wide >= 0xA0 && wide <= 0xFF)) return static_cast<char>(wide);
  for (int i = 0; i < 32; ++i)
    if (kAnsiHighControls[i] == wide) return static_cast<char>(0x80 + i);
  return '?';
}

// Code page 932's tables are the host's (glibc's CP932 has Windows' mapping), one
// character at a time so that each bad one is replaced on its own, as Windows does.
iconv_t OpenConverter(const char* to, const char* from) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("the host cannot convert ") + from + " to " + to);
  return converter;
}

// Opened on first use and kept for the test program's life.
struct Converters {
  ~Converters() {
    for (auto& [names, converter] : open) iconv_close(converter);
  }
  std::map<std::pair<std::string, std::string>, iconv_t> open;
};

// The bytes `in` converted whole, or nothing when the host's table refuses them.
std::optional<std::string> Convert(const char* to, const char* from, const std::string& in) {
  static Converters converters;
  auto& converter = converters.open[{to, from}];
  if (!converter) converter = OpenConverter(to, from);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char out[8];
  char* inAt = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outAt = out;
  size_t outLeft = sizeof out;
  if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
    return std::nullopt;
  if (iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
  return std::string(out, sizeof out - outLeft);
}

// Single bytes that Windows' 932 gives characters of their own and the host's table
// has none for.
constexpr std::pair<unsigned char, char16_t> kCp932SingleBytes[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};
// What Windows puts for a byte sequence that is no character of 932 ("・").
constexpr char16_t kCp932Default = 0x30FB;

char16_t Cp932ToWide(const std::string& character) {
  auto first = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) {
    if (first < 0x80) return first;
    for (const auto& [byte, wide] : kCp932SingleBytes)
      if (byte == first) return wide;
  }
  std::optional<std::string> utf16 = Convert("UTF-16LE", "CP932", character);
  if (!utf16 || utf16->size() != 2) return kCp932Default;
  return static_cast<char16_t>(static_cast<unsigned char>((*utf16)[0]) |
                               static_cast<unsigned char>((*utf16)[1]) << 8);
}

std::string WideToCp932(char16_t wide) {
  if (wide < 0x80) return std::string(1, static_cast<char>(wide));
  for (const auto& [byte, character] : kCp932SingleBytes)
    if (character == wide) return std::string(1, static_cast<char>(byte));
  if (wide >= 0xD800 && wide <= 0xDFFF) return "?";
  const char utf16[2] = {static_cast<char>(wide & 0xFF), static_cast<char>(wide >> 8)};
  std::optional<std::string> bytes = Convert("CP932", "UTF-16LE", std::string(utf16, 2));
  return bytes && !bytes->empty() ? *bytes : "?";
}

}  // namespace

std::u16string AnsiToWide(const std::string& text) {
  std::u16string wide;
  for (size_t i = 0; i < text.size();) {
    if (CodePage() != 932) {
      wide += Cp1252ToWide(static_cast<unsigned char>(text[i++]));
      continue;
    }
    size_t length = CharacterLength(text, i);
    // A lead byte with nothing after it is no character either.
    wide += IsLeadByte(static_cast<unsigned char>(text[i])) && length == 1 ? kCp932Default
                                                                          : Cp932ToWide(text.substr(i, length));
    i += length;
  }
  return wide;
}

std::string WideToAnsi(const std::u16string& wide) {
  std::string text;
  for (char16_t c : wide) {
    if (CodePage() == 932)
      text += WideToCp932(c);
    else
      text += WideToCp1252(c);
  }
  return text;
}

}  // namespace detail
}  // namespace sim
