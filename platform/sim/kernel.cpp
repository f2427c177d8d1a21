// KERNEL32 beyond files: the last error, environment, system time, resources, the
// ANSI code page and the string helpers; the system's version and modes (NT or
// Windows 95, rights), and the modules: the program's own and the system's DLLs,
// whose NT-only functions GetProcAddress finds only on NT.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "internal.h"

// Holds the simulated machine's system state in one Kernel object that tests change through the
// setters in namespace sim and the global KERNEL32 functions read back. Most of those functions
// first record the call through EnterCall or CallFails; where CallFails reports a fault they
// return their failure value before looking at any state. Handles are plain addresses of objects
// kept here, so a handle is checked by comparing pointers. The table of procedures stands outside
// Kernel and outlives a reset, while the version flags are tested at each lookup, so a test may
// switch systems after the procedures were added.
struct SimModule {
  std::string name;  // upper case, with its extension: "KERNEL32.DLL"; empty for the program
  bool ntOnly;
};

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

struct Variable {
  std::string name;
  std::string value;
};

struct Procedure {
  std::string module;  // as SimModule::name
  std::string name;
  FARPROC address;
  bool ntOnly;
  bool vistaOnly = false;
  bool windows95Only = false;
};

// The initial values here are the machine as it stands after a reset, except for the time, which
// ResetKernel sets separately.
struct Kernel {
  DWORD lastError = 0;
  bool windows95 = false;
  bool vista = false;
  bool limitedUser = false;
  std::string modulePath = "C:\\bin\\program.exe";
  std::optional<std::string> commandLine;  // SetCommandLine's, else the module in quotes
  std::string windowsDirectory = "C:\\Windows";
  std::optional<std::string> systemDirectory;  // SetSystemDirectory's, else the Windows folder's
  // An entry stays in the map with a count of 0 after its last FreeLibrary, so both a missing
  // entry and a 0 mean "not loaded".
  std::map<const SimModule*, int> loaded;  // LoadLibraryA counts not yet freed
  std::map<std::string, Variable> environment;  // by upper-case name
  SYSTEMTIME time{};
  // Held by pointer because an HRSRC is the address of the SimResource: the vector may grow
  // without moving the resources that handles already point to.
  std::vector<std::unique_ptr<SimResource>> resources;
};

// A function-local static, so the state is constructed on first use, whichever source file asks
// for it first.
Kernel& kernel() {
  static Kernel state;
  return state;
}

// Its address is the program's module handle, the one Instance and GetModuleHandleA(NULL) return.
SimModule theModule{"", false};
// The system's DLLs the programs here reach.
SimModule kSystemModules[] = {{"KERNEL32.DLL", false}, {"USER32.DLL", false}, {"ADVAPI32.DLL", false},
                              {"SHELL32.DLL", false},  {"OLE32.DLL", false},  {"LZ32.DLL", false},
                              {"NTDLL.DLL", true}, {"PSAPI.DLL", true}};

std::vector<Procedure>& procedures() {
  static std::vector<Procedure> table;
  return table;
}

// Compares addresses only and ignores the system version, so a handle to an NT-only module still
// counts as a module after a switch to Windows 95.
bool IsModule(HMODULE module) {
  if (module == &theModule) return true;
  for (SimModule& known : kSystemModules)
    if (&known == module) return true;
  return false;
}

// A module name as LoadLibraryA and GetModuleHandleA take it: ".DLL" when it has no
// extension; a path is looked up by its last name (the system's modules are found
// wherever the path says, as the simulation keeps no DLL files).
SimModule* SystemModule(const std::string& name) {
  // Gives null for an unknown name and for an NT-only module on Windows 95. For example
  // "C:\\x\\psapi" becomes "PSAPI", then "PSAPI.DLL", which is found on NT only.
  std::string leaf = name.substr(name.find_last_of("\\/") == std::string::npos ? 0 : name.find_last_of("\\/") + 1);
  std::string upper = Upper(leaf);
  // Tested on the last name alone, so a dot in a folder's name does not pass for an extension.
  if (upper.find('.') == std::string::npos) upper += ".DLL";
  for (SimModule& known : kSystemModules)
    if (known.name == upper && !(known.ntOnly && kernel().windows95)) return &known;
  return nullptr;
}

// Sakamoto's method: 0 = Sunday, as SYSTEMTIME counts.
int DayOfWeek(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the previous year, so that a leap day falls after
  // every month whose offset it must not shift.
  if (month < 3) year -= 1;
  // For 2001-03-05: 2001 + 500 - 20 + 5 + 2 + 5 = 2493, and 2493 % 7 = 1, a Monday.
  return (year + year / 4 - year / 100 + year / 400 + offsets[(month - 1) % 12] + day) % 7;
}

// An integer identifier becomes "#" and its decimal number, so the identifier 5 and the string
// "#5" name the same resource, and SetResource must be given "#5" for it.
std::string ResourceName(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return name;
}

// Looks for the address without dereferencing it, so a handle that is null or belongs to no
// current resource can be asked about.
bool KnownResource(HRSRC resource) {
  for (const auto& known : kernel().resources)
    if (known.get() == resource) return true;
  return false;
}

// A null module passes, since it stands for the program itself. Otherwise an unknown handle is
// recorded as a problem, and the caller decides whether to go on.
bool CheckModule(HMODULE module, const char* call) {
  if (!module || IsModule(module)) return true;
  AddProblem(std::string(call) + ": unknown module handle");
  return false;
}

// lstrcmpiA's case folding: in 1252 its letters beyond ASCII fold too; in 932 only
// single-byte ASCII letters, and a double-byte character is compared as it is.
std::string FoldCase(const char* text) {
  std::string folded = text;
  for (size_t i = 0; i < folded.size(); i += detail::CharacterLength(folded, i)) {
    // The second byte of a double-byte character may look like a capital: folding 0x83 0x41 in 932
    // would give 0x83 0x61, a different character.
    if (detail::CharacterLength(folded, i) == 2) continue;
    auto c = static_cast<unsigned char>(folded[i]);
    if (c >= 'A' && c <= 'Z') {
      folded[i] = static_cast<char>(c + 32);
    } else if (detail::CodePage() != 1252) {
      continue;
    } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
      // Maps 0xC0-0xDE to 0xE0-0xFE. 0xD7 is left out because it is the multiplication sign, and
      // adding 32 would make it equal to the division sign 0xF7.
      folded[i] = static_cast<char>(c + 32);
    } else if (c == 0x8A || c == 0x8C || c == 0x8E) {
      // These three letters have their small forms 16 higher, at 0x9A, 0x9C and 0x9E, not 32 as in
      // the ranges above.
      folded[i] = static_cast<char>(c + 16);
    } else if (c == 0x9F) {
      folded[i] = static_cast<char>(0xFF);
    }
  }
  return folded;
}

}  // namespace

namespace detail {

// The time must be set after the assignment: a fresh Kernel has month 0, while the FILETIME
// conversion indexes its month table with wMonth - 1. The procedures table is left as it is.
void ResetKernel() {
  kernel() = Kernel();
  SetTime(2001, 3, 5, 9, 7, 0);
}

void SetError(DWORD error) { kernel().lastError = error; }

std::optional<std::string> Environment(const std::string& name) {
  auto found = kernel().environment.find(Upper(name));
  if (found == kernel().environment.end()) return std::nullopt;
  return found->second.value;
}

bool Windows95() { return kernel().windows95; }
bool LimitedUser() { return kernel().limitedUser && !kernel().windows95; }
std::string WindowsDirectory() { return kernel().windowsDirectory; }
// A path from SetSystemDirectory wins over everything else. Without one the folder is derived on
// each call, so it follows later changes of the Windows folder and of the system version.
std::string SystemDirectory() {
  if (kernel().systemDirectory) return *kernel().systemDirectory;
  return kernel().windowsDirectory + (kernel().windows95 ? "\\System" : "\\System32");
}

// AddProcedure must run first, since the loop marks the entry it has just added or updated.
void AddWindows95Procedure(const char* module, const char* name, FARPROC address) {
  AddProcedure(module, name, address, false);
  for (Procedure& known : procedures())
    if (known.module == module && known.name == name) known.windows95Only = true;
}

std::string ModulePath() { return kernel().modulePath; }

// Keeps at most one entry for a module and name: adding the same procedure again updates its
// address and ntOnly in place, so services can add theirs at every start without duplicates.
// GetProcAddress relies on this.
void AddProcedure(const char* module, const char* name, FARPROC address, bool ntOnly) {
  for (Procedure& known : procedures()) {
    if (known.module == module && known.name == name) {
      known.address = address;
      known.ntOnly = ntOnly;
      return;
    }
  }
  procedures().push_back({module, name, address, ntOnly});
}

// Registered as NT-only too, so Windows 95 hides the procedure by either test.
void AddVistaProcedure(const char* module, const char* name, FARPROC address) {
  AddProcedure(module, name, address, true);
  for (Procedure& known : procedures())
    if (known.module == module && known.name == name) known.vistaOnly = true;
}

// SetWindows95(true) leaves the vista flag set, so it has to be masked here; going back to NT
// makes the machine Vista again.
bool Vista() { return kernel().vista && !kernel().windows95; }

}  // namespace detail

void SetWindows95(bool windows95) {
  detail::EnsureStarted();
  kernel().windows95 = windows95;
  // Must follow the change of the flag, because SystemDirectory ends in System or System32
  // depending on it.
  MakeDirectory(detail::SystemDirectory());
}

bool IsWindows95() { return kernel().windows95; }

void SetWindowsVista(bool vista) {
  detail::EnsureStarted();
  kernel().vista = vista;
  if (vista) SetWindows95(false);
}

void SetLimitedUser(bool limited) {
  detail::EnsureStarted();
  kernel().limitedUser = limited;
}

void SetModulePath(const std::string& path) {
  detail::EnsureStarted();
  kernel().modulePath = path;
}

void SetCommandLine(const std::string& commandLine) {
  detail::EnsureStarted();
  kernel().commandLine = commandLine;
}

void SetWindowsDirectory(const std::string& path) {
  detail::EnsureStarted();
  kernel().windowsDirectory = path;
  MakeDirectory(detail::SystemDirectory());
}

void SetSystemDirectory(const std::string& path) {
  detail::EnsureStarted();
  kernel().systemDirectory = path;
}

// No value removes the variable, while an empty string keeps it with an empty value. The
// upper-case key makes "Path" and "PATH" one variable, spelled as last set.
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

// An existing resource keeps its object and only its bytes change, so an HRSRC found earlier stays
// good and now yields the new bytes; a pointer from LoadResource may no longer be valid.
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
  // Uses EnterCall and ignores its result, because CallFails would overwrite the very error that
  // is about to be returned.
  sim::detail::EnterCall("GetLastError");
  return sim::kernel().lastError;
}

void SetLastError(DWORD error) {
  sim::detail::EnterCall("SetLastError", std::to_string(error));
  sim::kernel().lastError = error;
}

// The two nonzero results differ by the terminator: for "abc" a size of 3 returns 4, the size
// needed, and leaves the buffer alone, while a size of 4 copies the text and returns 3.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  std::string key = sim::detail::Text(name);
  if (sim::detail::CallFails("GetEnvironmentVariableA", key)) return 0;
  auto found = sim::kernel().environment.find(sim::detail::Upper(key));
  if (found == sim::kernel().environment.end()) {
    sim::detail::SetError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::string& value = found->second.value;
  if (value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
  sim::detail::CopyBounded(buffer, value, size);
  // An empty value returns 0 just as a missing variable does, so the last error is cleared to let
  // the caller tell them apart.
  if (value.empty()) sim::detail::SetError(ERROR_SUCCESS);
  return static_cast<DWORD>(value.size());
}

// A null value removes the variable.
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  std::string key = sim::detail::Text(name);
  if (sim::detail::CallFails("SetEnvironmentVariableA", key)) return FALSE;
  // A null name has become the empty text by now and is refused here as well.
  if (key.empty() || key.find('=') != std::string::npos) {
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::SetEnvironment(key, value ? std::optional<std::string>(value) : std::nullopt);
  return TRUE;
}

void GetSystemTime(LPSYSTEMTIME time) {
  sim::detail::EnterCall("GetSystemTime");
  if (!time) {
    sim::detail::AddProblem("GetSystemTime with a null SYSTEMTIME");
    return;
  }
  *time = sim::kernel().time;
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  sim::detail::EnterCall("GetSystemTimeAsFileTime");
  if (!time) {
    sim::detail::AddProblem("GetSystemTimeAsFileTime with a null FILETIME");
    return;
  }
  const SYSTEMTIME& now = sim::kernel().time;
  // Days from 1601-01-01 by the civil-calendar count (1601 starts a 400-year cycle).
  long long year = now.wYear - 1601;
  // Whole years before the current one, with their leap days. For 2001 the difference is 400:
  // 146000 + 100 - 4 + 1 = 146097 days.
  long long days = year * 365 + year / 4 - year / 100 + year / 400;
  static const int kBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // For 2001-03-05 this adds 59 + 5 - 1 = 63, giving 146160 days.
  days += kBeforeMonth[(now.wMonth - 1) % 12] + now.wDay - 1;
  bool leap = (now.wYear % 4 == 0 && now.wYear % 100 != 0) || now.wYear % 400 == 0;
  // The month table is that of a common year, and the sum above has only the leap days of past
  // years, so the current year's is added once February is over.
  if (leap && now.wMonth > 2) days += 1;
  // FILETIME counts units of 100 nanoseconds: 10,000,000 to a second and 10,000 to a millisecond.
  unsigned long long ticks =
      ((((unsigned long long)days * 24 + now.wHour) * 60 + now.wMinute) * 60 + now.wSecond) * 10000000ULL +
      now.wMilliseconds * 10000ULL;
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR wide, int wideSize) {
  std::string bytes;
  if (text) bytes = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
  if (sim::detail::CallFails("MultiByteToWideChar", bytes)) return 0;
  if (codePage != CP_ACP) sim::detail::AddProblem("MultiByteToWideChar: only CP_ACP is simulated");
  if (codePage != CP_ACP || !text || length == 0 || wideSize < 0 || (wideSize > 0 && !wide)) {
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Added only after the call was recorded, so the recorded argument carries no NUL. With a length
  // of -1, "abc" needs 4 wide characters; with a length of 3 it needs 3 and gets no terminator.
  if (length < 0) bytes.push_back('\0');  // the terminator is converted and counted too
  std::u16string converted = sim::detail::AnsiToWide(bytes);
  int needed = static_cast<int>(converted.size());
  // A size of 0 only asks for the room needed, and the target may then be null.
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
  // A null string sorts before any other, and two nulls are equal.
  if (!first || !second) return first == second ? 0 : (first ? 1 : -1);
  // Comparing one byte beyond the shorter text takes in its terminator, so a prefix sorts first:
  // "ab" against "abc" compares NUL with 'c' and gives -1.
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
  if (sim::detail::CallFails("FindResourceA", nameText)) return nullptr;
  if (!sim::CheckModule(module, "FindResourceA") || !name || !type) {
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string typeText = sim::ResourceName(type);
  // Remembers whether any resource had the type, which decides between the two errors when nothing
  // matches.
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
  // Settled before the call is recorded, because only a known handle may be dereferenced for its
  // name.
  bool known = sim::KnownResource(resource);
  if (sim::detail::CallFails("SizeofResource", known ? resource->name : "")) return 0;
  // The result is ignored: a wrong module is noted as a problem, but the resource is still looked
  // at, as its handle alone identifies it.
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
  if (sim::detail::CallFails("LoadResource", known ? resource->name : "")) return nullptr;
  sim::CheckModule(module, "LoadResource");
  if (!known) {
    if (resource) sim::detail::AddProblem("LoadResource of an unknown resource handle");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Points straight into the stored resource, without a copy, so it holds only until SetResource
  // replaces the bytes or a reset drops them.
  return const_cast<char*>(resource->bytes.data());
}

// ---- Modules and the version ------------------------------------------------------------

DWORD GetVersion() {
  sim::detail::EnterCall("GetVersion");
  // Tested through Vista(), so Windows 95 mode wins over the flag. The low word holds the version,
  // major number in its low byte; the high word is 0x1770 = 6000.
  if (sim::detail::Vista()) return 0x17700006u;  // 6.0, build 6000
  // The top bit tells the two systems apart: set for Windows 95, clear for NT. Both give 4 as the
  // major version.
  return sim::kernel().windows95 ? 0xC0000004u : 0x05650004u;
}

// As NT 4.0 (and Wine 8) do with a buffer too small: as much of the path as fits,
// with no terminator, the size returned and ERROR_INSUFFICIENT_BUFFER (Windows XP
// and later terminate it; a result equal to the size is a failure either way).
LPSTR GetCommandLineA() {
  sim::Kernel& state = sim::kernel();
  // Static so that the returned pointer outlives the call; the next call assigns the string anew,
  // which may invalidate an earlier pointer.
  static std::string given;
  given = state.commandLine.value_or("\"" + state.modulePath + "\"");
  return given.data();
}

// Throws instead of ending the process, so control never returns to the caller, as with the real
// function, but the stack is unwound and a handler further up receives the exit code.
void ExitProcess(UINT exitCode) {
  throw sim::ProcessExit{exitCode};
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR file, DWORD size) {
  if (sim::detail::CallFails("GetModuleFileNameA", module && module != &sim::theModule ? module->name : "")) return 0;
  if (module && !sim::IsModule(module)) {
    sim::detail::AddProblem("GetModuleFileNameA of an unknown module handle");
    sim::detail::SetError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // A system module's path is built from the current system folder, whatever path it was loaded
  // by.
  std::string path = !module || module == &sim::theModule ? sim::kernel().modulePath
                                                          : sim::detail::SystemDirectory() + "\\" + module->name;
  if (!file || size == 0) {
    sim::detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // With the default path of 18 characters, a size of 18 copies them all without a terminator and
  // returns 18, and a size of 19 also returns 18 but terminates; the last error tells the two
  // apart.
  if (path.size() + 1 > size) {
    std::copy(path.begin(), path.begin() + size, file);
    sim::detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  sim::detail::CopyBounded(file, path, size);
  sim::detail::SetError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (sim::detail::CallFails("GetModuleHandleA", sim::detail::Text(name))) return nullptr;
  if (!name) return &sim::theModule;
  // The program by its own name or path.
  const std::string& own = sim::kernel().modulePath;
  std::string leaf = own.substr(own.find_last_of("\\/") == std::string::npos ? 0 : own.find_last_of("\\/") + 1);
  std::string asked = name;
  std::string askedLeaf = asked.substr(asked.find_last_of("\\/") == std::string::npos ? 0 : asked.find_last_of("\\/") + 1);
  // Only the bare file name or the full path means the program. The same file name under another
  // folder falls through to the system modules.
  if (sim::detail::EqualNoCase(askedLeaf, leaf) && (askedLeaf == asked || sim::detail::EqualNoCase(asked, own)))
    return &sim::theModule;
  // Needs no earlier LoadLibraryA and changes no count: the system modules the current version has
  // are taken as present.
  SimModule* module = sim::SystemModule(name);
  if (!module) sim::detail::SetError(ERROR_MOD_NOT_FOUND);
  return module;
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (sim::detail::CallFails("LoadLibraryA", sim::detail::Text(name))) return nullptr;
  SimModule* module = name ? sim::SystemModule(name) : nullptr;
  if (!module) {
    sim::detail::SetError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Each successful load needs its own FreeLibrary. The count serves only to catch unbalanced
  // frees, as the module itself never goes away.
  sim::kernel().loaded[module]++;
  return module;
}

BOOL FreeLibrary(HMODULE module) {
  if (sim::detail::CallFails("FreeLibrary", module ? module->name : "")) return FALSE;
  auto loaded = sim::kernel().loaded.find(module);
  if (loaded == sim::kernel().loaded.end() || loaded->second == 0) {
    sim::detail::AddProblem("FreeLibrary of a module not loaded by LoadLibraryA (or freed once too often)");
    sim::detail::SetError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  loaded->second--;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // A lookup by ordinal is treated as one for an empty name, since procedures are kept by name
  // only.
  std::string procedure = name && !IS_INTRESOURCE(name) ? name : "";
  if (sim::detail::CallFails("GetProcAddress", procedure)) return nullptr;
  // The program's own handle is a legitimate one with no procedures to find, so it gives
  // ERROR_PROC_NOT_FOUND without a problem; a null handle is reported and gives
  // ERROR_MOD_NOT_FOUND.
  if (!module || !sim::IsModule(module) || module == &sim::theModule) {
    if (module != &sim::theModule) sim::detail::AddProblem("GetProcAddress on an unknown module handle");
    sim::detail::SetError(module ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  for (const sim::Procedure& known : sim::procedures()) {
    if (known.module != module->name || known.name != procedure) continue;
    // A procedure the current system lacks ends the search, as no second entry has the same module
    // and name, and the caller gets ERROR_PROC_NOT_FOUND as for an unknown name.
    if (known.ntOnly && sim::kernel().windows95) break;
    if (known.vistaOnly && !sim::detail::Vista()) break;
    if (known.windows95Only && !sim::kernel().windows95) break;
    return known.address;
  }
  sim::detail::SetError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}
