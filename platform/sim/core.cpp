// The machine's life (Reset), the call log, faults and problems: one mechanism that
// every simulated call goes through on entry.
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
    "IPersistFile::Save", "LZOpenFileA", "LZCopy"};

// Calls that are recorded but cannot be made to fail: they have no failure form.
const std::set<std::string> kInfallibleCalls = {
    "GetLastError", "SetLastError", "GetSystemTime", "lstrlenA", "lstrcpynA", "lstrcmpiA",
    "wvsprintfA", "SHChangeNotify", "CoTaskMemFree", "IShellLinkA::AddRef", "IShellLinkA::Release",
    "IPersistFile::AddRef", "IPersistFile::Release", "LZClose"};

struct Core {
  ~Core();  // the last machine's folder goes when the test program ends
  bool started = false;
  std::string hostRoot;
  std::vector<std::string> problems;
  std::vector<Fault> faults;
  std::vector<std::string> callLog;
  std::map<std::string, int> callCounts;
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
  detail::ResetKernel();
  detail::ResetFiles();
  detail::ResetRegistry();
  detail::ResetShell();
  detail::ResetWindows();
  detail::ResetLz();
}

const std::vector<std::string>& Problems() { return core().problems; }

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

namespace detail {

void EnsureStarted() {
  if (!core().started) Reset();
}

std::optional<long> EnterCall(const char* call, const std::string& argument, const std::string& alternative) {
  EnsureStarted();
  Core& state = core();
  state.callCounts[call]++;
  state.callLog.push_back(argument.empty() ? std::string(call) : std::string(call) + " " + argument);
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

std::optional<long> StandingFault(const char* call, const std::string& argument, const std::string& alternative) {
  for (const Fault& fault : core().faults) {
    if (fault.always && (fault.fired || fault.remaining == 1) && Matches(fault, call, argument, alternative))
      return fault.code;
  }
  return std::nullopt;
}

void AddProblem(const std::string& problem) { core().problems.push_back(problem); }

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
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

char16_t AnsiToWide(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kAnsiHighControls[byte - 0x80];
  return byte;
}

char WideToAnsi(char16_t wide) {
  if (wide < 0x80 || (wide >= 0xA0 && wide <= 0xFF)) return static_cast<char>(wide);
  for (int i = 0; i < 32; ++i)
    if (kAnsiHighControls[i] == wide) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace detail
}  // namespace sim
