// Processes and synchronisation: kernel objects (events, mutexes, processes and
// their main threads) behind handles, names shared machine-wide, waits that let
// other processes act (QueueWaitAction) instead of blocking, program starts that are
// recorded and never run, and the thread's message queue.
#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

#include "internal.h"

namespace sim {
namespace {

using detail::AddProblem;
using detail::EnterCall;
using detail::SetError;
using detail::Text;

enum class Kind { kEvent, kMutex, kProcess, kThread, kSnapshot };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kEvent: return "event";
    case Kind::kMutex: return "mutex";
    case Kind::kProcess: return "process";
    case Kind::kThread: return "thread";
    case Kind::kSnapshot: return "snapshot";
  }
  return "object";
}

struct Object {
  Kind kind;
  std::string name;       // as created; empty: unnamed
  bool signalled = false; // events; processes and threads once ended
  bool manualReset = false;
  int owners = 0;          // mutex: recursion count of this process's ownership
  bool heldElsewhere = false;  // mutex: held by another process (HoldMutex)
  DWORD processId = 0;     // process and thread
  DWORD exitCode = STILL_ACTIVE;
  int handles = 0;
  std::string image;       // process: the file it runs from; empty: not known
  int imageLock = 0;       // process: its file's lock while it runs
  std::vector<std::shared_ptr<Object>> inherited;  // process: what its inherited handles keep alive
  std::vector<std::function<void()>> whenSignalled;  // WhenSignalled
  std::vector<std::pair<DWORD, std::string>> listed;  // snapshot: processes and their programs
  size_t nextListed = 0;
};

// Vista's STARTUPINFOEXA, and the attribute list as the simulation lays it out in
// the caller's buffer.
constexpr DWORD kExtendedStartupInfoPresent = 0x00080000u;  // EXTENDED_STARTUPINFO_PRESENT
constexpr DWORD_PTR kHandleListAttribute = 0x00020002u;     // PROC_THREAD_ATTRIBUTE_HANDLE_LIST
constexpr DWORD kAttributeListMagic = 0x4C544142u;
constexpr DWORD kHandleFlagInherit = 0x00000001u;           // HANDLE_FLAG_INHERIT
struct StartupInfoEx {
  STARTUPINFOA startup;
  void* attributeList;
};
struct Attribute {
  DWORD_PTR attribute;
  void* value;
  size_t size;
};
struct AttributeList {
  DWORD magic;
  DWORD capacity;
  DWORD count;
  Attribute entries[1];
};

// Every right a process handle can carry (PROCESS_ALL_ACCESS); GetCurrentProcess's
// pseudo handle and the handles CreateProcessA gives have them all.
constexpr DWORD kAllAccess = 0x001FFFFFu;
constexpr DWORD kQueryLimited = 0x1000u;  // PROCESS_QUERY_LIMITED_INFORMATION, Vista's
constexpr DWORD kVmRead = 0x0010u;        // PROCESS_VM_READ

struct Handle {
  std::shared_ptr<Object> object;
  bool inherit;
  DWORD access = kAllAccess;
};

struct Processes {
  DWORD currentId = 1000;
  DWORD nextId = 2000;
  std::map<uintptr_t, Handle> handles;
  uintptr_t nextHandle = 0x40000;
  std::map<std::string, std::weak_ptr<Object>> named;       // by upper-case name
  std::map<std::string, std::shared_ptr<Object>> heldMutexes;  // HoldMutex
  std::map<DWORD, std::shared_ptr<Object>> processes;       // by id, the current one included
  std::map<DWORD, std::shared_ptr<Object>> threads;         // main threads, by process id
  std::vector<ProcessStart> starts;
  std::function<void(const ProcessStart&)> whenStarted;
  std::function<void(const std::string&)> whenStarting;
  std::map<DWORD, HANDLE> standardHandles;  // by STD_INPUT_HANDLE...
  std::vector<std::function<void()>> waitActions;
  std::vector<MSG> queue;
  std::vector<MSG> dispatched;
  bool bareNames = false;  // SetBareProcessNames
};

Processes& processes() {
  static Processes state;
  return state;
}

// GetCurrentProcess's pseudo handle, which is (HANDLE)-1 on Windows.
HANDLE PseudoProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

std::shared_ptr<Object> ProcessObject(DWORD id) {
  auto found = processes().processes.find(id);
  if (found != processes().processes.end()) return found->second;
  auto made = std::make_shared<Object>();
  made->kind = Kind::kProcess;
  made->processId = id;
  auto thread = std::make_shared<Object>();
  thread->kind = Kind::kThread;
  thread->processId = id;
  processes().threads[id] = thread;
  return processes().processes[id] = made;
}

HANDLE NewHandle(const std::shared_ptr<Object>& object, bool inherit, DWORD access = kAllAccess) {
  uintptr_t value = processes().nextHandle;
  processes().nextHandle += 4;
  processes().handles[value] = {object, inherit, access};
  object->handles++;
  return reinterpret_cast<HANDLE>(value);
}

// GetCurrentThread's pseudo handle, (HANDLE)-2.
HANDLE PseudoThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

// The programs here are 32-bit: a handle is told by its 32 bits, as a value that
// went through a DWORD (a command line's number) comes back zero-extended on the host.
bool SameHandle(HANDLE handle, HANDLE pseudo) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)) ==
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pseudo));
}

// The object a handle names: the pseudo handles are the current process and its thread.
std::shared_ptr<Object> ObjectOf(HANDLE handle) {
  if (SameHandle(handle, PseudoProcess())) return ProcessObject(processes().currentId);
  if (SameHandle(handle, PseudoThread())) {
    ProcessObject(processes().currentId);
    return processes().threads[processes().currentId];
  }
  auto found = processes().handles.find(reinterpret_cast<uintptr_t>(handle));
  return found == processes().handles.end() ? nullptr : found->second.object;
}

DWORD AccessOf(HANDLE handle) {
  auto found = processes().handles.find(reinterpret_cast<uintptr_t>(handle));
  return found == processes().handles.end() ? kAllAccess : found->second.access;
}

// Runs what waited for the object to be signalled, once.
void TellSignalled(Object& object) {
  std::vector<std::function<void()>> actions = std::move(object.whenSignalled);
  object.whenSignalled.clear();
  for (std::function<void()>& action : actions) action();
}

// A process ends: it and its main thread are signalled, its file and what it
// inherited are let go.
void End(const std::shared_ptr<Object>& process, DWORD exitCode) {
  if (process->signalled) return;
  for (Object* object : {process.get(), processes().threads[process->processId].get()}) {
    object->signalled = true;
    object->exitCode = exitCode;
  }
  detail::UnlockImage(process->imageLock);
  process->imageLock = 0;
  process->inherited.clear();
  TellSignalled(*process);
}

std::string Described(HANDLE handle) {
  std::shared_ptr<Object> object = ObjectOf(handle);
  if (!object) return "";
  return object->name.empty() ? KindName(object->kind) : object->name;
}

bool IsSignalled(const Object& object) {
  if (object.kind == Kind::kMutex) return !object.heldElsewhere;
  return object.signalled;
}

// What a satisfied wait does to the object: an auto-reset event resets, a mutex is
// owned by the waiter.
void Acquire(Object& object) {
  if (object.kind == Kind::kEvent && !object.manualReset) object.signalled = false;
  if (object.kind == Kind::kMutex) object.owners++;
}

// A named object: the existing one of that name (ERROR_ALREADY_EXISTS), a new one, or
// null when the name belongs to an object of another kind (ERROR_INVALID_HANDLE).
std::shared_ptr<Object> NamedObject(Kind kind, const std::string& name, bool* existed) {
  *existed = false;
  if (name.empty()) {
    auto made = std::make_shared<Object>();
    made->kind = kind;
    return made;
  }
  std::string key = detail::Upper(name);
  std::shared_ptr<Object> known = processes().named[key].lock();
  if (known) {
    *existed = true;
    return known->kind == kind ? known : nullptr;
  }
  auto made = std::make_shared<Object>();
  made->kind = kind;
  made->name = name;
  processes().named[key] = made;
  return made;
}

// One look at the handles, then each queued action of another process until one is
// signalled or none is left. The index of the first signalled handle; `count` for
// input in the queue (when `wakeMask` asks for it); or -1.
long WaitOnce(DWORD count, const HANDLE* handles, DWORD wakeMask) {
  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      std::shared_ptr<Object> object = ObjectOf(handles[i]);
      if (object && IsSignalled(*object)) {
        Acquire(*object);
        return static_cast<long>(i);
      }
    }
    if (wakeMask && !processes().queue.empty()) return static_cast<long>(count);
    if (processes().waitActions.empty()) return -1;
    std::function<void()> action = std::move(processes().waitActions.front());
    processes().waitActions.erase(processes().waitActions.begin());
    action();
  }
}

DWORD Wait(const char* call, DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask) {
  for (DWORD i = 0; i < count; ++i) {
    if (!ObjectOf(handles[i])) {
      AddProblem(std::string(call) + " on an unknown or closed handle");
      SetError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  long index = WaitOnce(count, handles, wakeMask);
  if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
  if (milliseconds != INFINITE) return WAIT_TIMEOUT;
  AddProblem(std::string(call) + " with INFINITE: nothing would ever wake it");
  SetError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

}  // namespace

namespace detail {

// The name alone, after the last separator.
std::string BareName(const std::string& path) {
  size_t last = path.find_last_of("\\/");
  return last == std::string::npos ? path : path.substr(last + 1);
}

void ResetProcesses() {
  processes() = Processes();
  ProcessObject(processes().currentId);
}

void EndEveryProcess() {
  std::vector<std::shared_ptr<Object>> running;
  for (const auto& [id, process] : processes().processes) running.push_back(process);
  for (const std::shared_ptr<Object>& process : running) End(process, 0);
  DWORD current = processes().currentId;
  processes().processes.erase(current);
  ProcessObject(current);
}

bool CloseObjectHandle(HANDLE handle, std::optional<long>) {
  if (handle == PseudoProcess()) {
    AddProblem("CloseHandle of INVALID_HANDLE_VALUE (the current process's pseudo handle on Windows)");
    return true;
  }
  auto found = processes().handles.find(reinterpret_cast<uintptr_t>(handle));
  if (found == processes().handles.end()) return false;
  std::shared_ptr<Object> object = found->second.object;
  object->handles--;
  // A mutex owned through its last handle is abandoned by then on Windows; here it
  // is let go, so other waiters are not held up.
  if (object->kind == Kind::kMutex && object->handles == 0) object->owners = 0;
  processes().handles.erase(found);
  return true;
}

}  // namespace detail

void SetProcessId(DWORD id) {
  detail::EnsureStarted();
  processes().currentId = id;
  ProcessObject(id);
}

void AddProcess(DWORD id) {
  detail::EnsureStarted();
  ProcessObject(id);
}

void EndProcess(DWORD id, DWORD exitCode) {
  detail::EnsureStarted();
  if (!processes().processes.count(id)) {
    AddProblem("EndProcess: no process " + std::to_string(id));
    return;
  }
  End(processes().processes[id], exitCode);
}

void SetBareProcessNames(bool bare) {
  detail::EnsureStarted();
  processes().bareNames = bare;
}

void SetProcessImage(DWORD id, const std::string& image) {
  detail::EnsureStarted();
  std::shared_ptr<Object> process = ProcessObject(id);
  detail::UnlockImage(process->imageLock);
  process->image = detail::ResolvePath(image.c_str()).windowsPath;
  process->imageLock = process->signalled ? 0 : detail::LockImage(image);
}

void WhenSignalled(HANDLE object, std::function<void()> action) {
  detail::EnsureStarted();
  std::shared_ptr<Object> found = ObjectOf(object);
  if (!found) {
    AddProblem("WhenSignalled of an unknown handle");
    return;
  }
  found->whenSignalled.push_back(std::move(action));
}

void WhenProcessStarting(std::function<void(const std::string&)> action) {
  detail::EnsureStarted();
  processes().whenStarting = std::move(action);
}

void SetStandardHandle(DWORD which, HANDLE handle) {
  detail::EnsureStarted();
  processes().standardHandles[which] = handle;
}

std::string HandleDescription(HANDLE handle) {
  std::shared_ptr<Object> object = ObjectOf(handle);
  if (!object) return "";
  if (object->kind == Kind::kProcess) return "process " + std::to_string(object->processId);
  return object->name.empty() ? KindName(object->kind) : std::string(KindName(object->kind)) + " " + object->name;
}

bool ProcessRunning(DWORD id) {
  auto found = processes().processes.find(id);
  return found != processes().processes.end() && !found->second->signalled;
}

const std::vector<ProcessStart>& ProcessStarts() { return processes().starts; }

void WhenProcessStarted(std::function<void(const ProcessStart&)> action) {
  detail::EnsureStarted();
  processes().whenStarted = std::move(action);
}

void HoldMutex(const std::string& name, bool held) {
  detail::EnsureStarted();
  std::string key = detail::Upper(name);
  if (!held) {
    auto found = processes().heldMutexes.find(key);
    if (found != processes().heldMutexes.end()) found->second->heldElsewhere = false;
    processes().heldMutexes.erase(key);
    return;
  }
  bool existed;
  std::shared_ptr<Object> mutex = NamedObject(Kind::kMutex, name, &existed);
  if (!mutex) {
    AddProblem("HoldMutex: \"" + name + "\" names an object of another kind");
    return;
  }
  mutex->heldElsewhere = true;
  processes().heldMutexes[key] = mutex;
}

bool SignalEvent(const std::string& name) {
  detail::EnsureStarted();
  std::shared_ptr<Object> event = processes().named[detail::Upper(name)].lock();
  if (!event || event->kind != Kind::kEvent) return false;
  event->signalled = true;
  return true;
}

bool NamedObjectExists(const std::string& name) {
  detail::EnsureStarted();
  auto found = processes().named.find(detail::Upper(name));
  return found != processes().named.end() && !found->second.expired();
}

void QueueWaitAction(std::function<void()> action) {
  detail::EnsureStarted();
  processes().waitActions.push_back(std::move(action));
}

void ClearWaitActions() {
  detail::EnsureStarted();
  processes().waitActions.clear();
}

void PostToQueue(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  detail::EnsureStarted();
  processes().queue.push_back(MSG{window, message, wparam, lparam, 0, {0, 0}});
}

const std::vector<MSG>& DispatchedMessages() { return processes().dispatched; }

int OpenObjectHandles() { return static_cast<int>(processes().handles.size()); }

}  // namespace sim

// ---- KERNEL32 ---------------------------------------------------------------------------------

namespace {

HANDLE CreateNamed(const char* call, sim::Kind kind, LPSECURITY_ATTRIBUTES security, LPCSTR name,
                   const std::function<void(sim::Object&)>& initialise) {
  std::string text = sim::detail::Text(name);
  if (sim::detail::CallFails(call, text)) return nullptr;
  bool existed;
  std::shared_ptr<sim::Object> object = sim::NamedObject(kind, text, &existed);
  if (!object) {
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!existed) initialise(*object);
  HANDLE handle = sim::NewHandle(object, security && security->bInheritHandle);
  sim::detail::SetError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace

// A second CreateMutexA of a name gives the existing mutex and ERROR_ALREADY_EXISTS,
// and does not take ownership of it.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  return CreateNamed("CreateMutexA", sim::Kind::kMutex, security, name,
                     [&](sim::Object& mutex) { mutex.owners = initialOwner ? 1 : 0; });
}

BOOL ReleaseMutex(HANDLE mutex) {
  std::shared_ptr<sim::Object> object = sim::ObjectOf(mutex);
  if (sim::detail::CallFails("ReleaseMutex", sim::Described(mutex))) return FALSE;
  if (!object || object->kind != sim::Kind::kMutex) {
    sim::detail::AddProblem("ReleaseMutex of a handle that is no mutex");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->owners == 0) {
    sim::detail::SetError(288);  // ERROR_NOT_OWNER
    return FALSE;
  }
  object->owners--;
  return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return CreateNamed("CreateEventA", sim::Kind::kEvent, security, name, [&](sim::Object& event) {
    event.manualReset = manualReset != FALSE;
    event.signalled = initialState != FALSE;
  });
}

namespace {

BOOL SetEventState(const char* call, HANDLE event, bool signalled) {
  std::shared_ptr<sim::Object> object = sim::ObjectOf(event);
  if (sim::detail::CallFails(call, sim::Described(event))) return FALSE;
  if (!object || object->kind != sim::Kind::kEvent) {
    sim::detail::AddProblem(std::string(call) + " of a handle that is no event");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->signalled = signalled;
  if (signalled) sim::TellSignalled(*object);
  return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE event) { return SetEventState("SetEvent", event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState("ResetEvent", event, false); }

HANDLE GetCurrentProcess() {
  sim::detail::EnterCall("GetCurrentProcess");
  return sim::PseudoProcess();
}

DWORD GetCurrentProcessId() {
  sim::detail::EnterCall("GetCurrentProcessId");
  return sim::processes().currentId;
}

HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
  if (sim::detail::CallFails("OpenProcess", std::to_string(processId))) return nullptr;
  auto found = sim::processes().processes.find(processId);
  // Windows answers ERROR_INVALID_PARAMETER for an id no process has (any more).
  if (found == sim::processes().processes.end() || (found->second->signalled && found->second->handles == 0)) {
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return sim::NewHandle(found->second, inherit != FALSE, access);
}

// Within the current process only (its pseudo handle or a handle to it), as the
// programs here use it: a second handle to the same object.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options) {
  if (sim::detail::CallFails("DuplicateHandle", sim::Described(source))) return FALSE;
  std::shared_ptr<sim::Object> current = sim::ProcessObject(sim::processes().currentId);
  if (sim::ObjectOf(sourceProcess) != current || sim::ObjectOf(targetProcess) != current) {
    sim::detail::AddProblem("DuplicateHandle between processes other than the current one is not simulated");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<sim::Object> object = sim::ObjectOf(source);
  if (!object || !target) {
    sim::detail::AddProblem(object ? "DuplicateHandle without a place for the handle"
                                   : "DuplicateHandle of an unknown handle (only kernel objects are simulated)");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = sim::NewHandle(object, inherit != FALSE, (options & DUPLICATE_SAME_ACCESS) ? sim::AccessOf(source) : access);
  if ((options & DUPLICATE_CLOSE_SOURCE) && source != sim::PseudoProcess())
    sim::detail::CloseObjectHandle(source, std::nullopt);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  std::shared_ptr<sim::Object> object = sim::ObjectOf(process);
  if (sim::detail::CallFails("GetExitCodeProcess", sim::Described(process))) return FALSE;
  if (!object || !exitCode) {
    sim::detail::AddProblem("GetExitCodeProcess of an unknown handle, or without a place for the code");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->kind != sim::Kind::kProcess) {
    sim::detail::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Reading it needs the right to query (Vista's limited one will do there).
  DWORD rights = sim::AccessOf(process);
  if (!(rights & PROCESS_QUERY_INFORMATION) && !(sim::detail::Vista() && (rights & sim::kQueryLimited))) {
    sim::detail::SetError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *exitCode = object->exitCode;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  if (sim::detail::CallFails("WaitForSingleObject", sim::Described(object))) return WAIT_FAILED;
  return sim::Wait("WaitForSingleObject", 1, &object, milliseconds, 0);
}

// The program is not run: the start is recorded, the named program and the
// current directory must exist (ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY otherwise), the
// program's file must open as the loader opens it (reading, sharing read and delete:
// ERROR_SHARING_VIOLATION otherwise), and the new process runs until EndProcess,
// its file locked as a running program's is. With EXTENDED_STARTUPINFO_PRESENT
// (Vista) a handle list in the attribute list limits what is inherited to its
// handles, each of which must be inheritable (ERROR_INVALID_PARAMETER otherwise).
BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD flags, LPVOID environment, LPCSTR currentDirectory,
                    LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information) {
  std::string line = sim::detail::Text(commandLine);
  if (sim::detail::CallFails("CreateProcessA", application ? application : line)) return FALSE;
  if (!information || !startup || (!application && !commandLine)) {
    sim::detail::AddProblem("CreateProcessA without a program, a STARTUPINFOA or a PROCESS_INFORMATION");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (environment) sim::detail::AddProblem("CreateProcessA: an environment block is not simulated");
  bool extended = (flags & sim::kExtendedStartupInfoPresent) != 0;
  if (extended && !sim::detail::Vista()) sim::detail::AddProblem("CreateProcessA: EXTENDED_STARTUPINFO_PRESENT before Vista");
  if (startup->cb != (extended ? sizeof(sim::StartupInfoEx) : sizeof(STARTUPINFOA)))
    sim::detail::AddProblem("CreateProcessA: STARTUPINFOA.cb is not its size");
  std::string program = sim::detail::Text(application);
  if (!application) {  // the first word of the command line, or its quoted start
    size_t end = line[0] == '"' ? line.find('"', 1) : line.find(' ');
    program = line[0] == '"' ? line.substr(1, end == std::string::npos ? std::string::npos : end - 1)
                             : line.substr(0, end);
  }
  if (sim::processes().whenStarting) sim::processes().whenStarting(program);
  if (!sim::IsDirectory(program) && !sim::FileBytes(program)) {
    sim::detail::SetError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  sim::detail::ResolvedPath resolved = sim::detail::ResolvePath(program.c_str());
  if (!resolved.isDirectory && sim::detail::CheckOpenExisting(resolved, true, false, FILE_SHARE_READ | FILE_SHARE_DELETE)) {
    sim::detail::SetError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (currentDirectory && !sim::IsDirectory(currentDirectory)) {
    sim::detail::SetError(ERROR_DIRECTORY);
    return FALSE;
  }
  const sim::AttributeList* attributes =
      extended ? static_cast<const sim::AttributeList*>(reinterpret_cast<sim::StartupInfoEx*>(startup)->attributeList)
               : nullptr;
  if (attributes && attributes->magic != sim::kAttributeListMagic) {
    sim::detail::AddProblem("CreateProcessA with an attribute list not initialised (or already deleted)");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const sim::Attribute* handleList = nullptr;
  for (DWORD i = 0; attributes && i < attributes->count; ++i)
    if (attributes->entries[i].attribute == sim::kHandleListAttribute) handleList = &attributes->entries[i];
  std::vector<HANDLE> inherited;
  if (handleList) {
    const HANDLE* listed = static_cast<const HANDLE*>(handleList->value);
    for (size_t i = 0; i < handleList->size / sizeof(HANDLE); ++i) {
      auto found = sim::processes().handles.find(reinterpret_cast<uintptr_t>(listed[i]));
      if (found == sim::processes().handles.end() || !found->second.inherit) {
        sim::detail::SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      if (inheritHandles) inherited.push_back(listed[i]);
    }
  } else if (inheritHandles) {
    for (const auto& [value, handle] : sim::processes().handles)
      if (handle.inherit) inherited.push_back(reinterpret_cast<HANDLE>(value));
  }
  sim::ProcessStart start{application != nullptr, sim::detail::Text(application), commandLine != nullptr, line,
                          inheritHandles != FALSE, flags, currentDirectory != nullptr,
                          sim::detail::Text(currentDirectory), true, sim::processes().nextId, inherited,
                          handleList != nullptr};
  sim::processes().nextId += 4;
  std::shared_ptr<sim::Object> process = sim::ProcessObject(start.id);
  for (HANDLE handle : inherited) process->inherited.push_back(sim::ObjectOf(handle));
  process->image = resolved.windowsPath;
  process->imageLock = sim::detail::LockImage(resolved.windowsPath);
  information->hProcess = sim::NewHandle(process, false);
  information->hThread = sim::NewHandle(sim::processes().threads[start.id], false);
  information->dwProcessId = start.id;
  information->dwThreadId = start.id + 1;
  sim::processes().starts.push_back(start);
  if (sim::processes().whenStarted) sim::processes().whenStarted(start);
  return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
  if (sim::detail::CallFails("GetStdHandle", std::to_string(static_cast<long>(static_cast<int32_t>(which)))))
    return INVALID_HANDLE_VALUE;
  auto found = sim::processes().standardHandles.find(which);
  return found == sim::processes().standardHandles.end() ? nullptr : found->second;
}

// ---- What only later systems have, through GetProcAddress ----------------------------------

namespace sim {
namespace {

// The file a process runs from, for the image queries; empty (and the error set)
// when the handle may not be asked or names no process.
std::string ImageOf(HANDLE process, DWORD rightsNeeded) {
  std::shared_ptr<Object> object = ObjectOf(process);
  if (!object || object->kind != Kind::kProcess) {
    detail::SetError(ERROR_INVALID_HANDLE);
    return "";
  }
  DWORD rights = AccessOf(process);
  bool limitedWillDo = detail::Vista() && rightsNeeded == PROCESS_QUERY_INFORMATION && (rights & kQueryLimited);
  if ((rights & rightsNeeded) != rightsNeeded && !limitedWillDo) {
    detail::SetError(ERROR_ACCESS_DENIED);
    return "";
  }
  std::string image = object->image;
  if (image.empty() && object->processId == processes().currentId) image = detail::ModulePath();
  if (image.empty()) detail::SetError(ERROR_ACCESS_DENIED);  // as for a process the caller may not look into
  return image;
}

// Vista's KERNEL32: the full path in the Win32 form (flags 0); the size in
// characters in and out, without the terminator.
BOOL WINAPI QueryFullProcessImageNameSim(HANDLE process, DWORD flags, LPSTR buffer, DWORD* size) {
  if (detail::CallFails("QueryFullProcessImageNameA", Described(process))) return FALSE;
  if (flags != 0 || !size) AddProblem("QueryFullProcessImageNameA: flags other than 0, or no size");
  std::string image = ImageOf(process, PROCESS_QUERY_INFORMATION);
  if (image.empty()) return FALSE;
  if (!buffer || image.size() + 1 > *size) {
    detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  detail::CopyBounded(buffer, image, *size);
  *size = static_cast<DWORD>(image.size());
  return TRUE;
}

// PSAPI.DLL's (NT): the main module's path with a null module; a buffer too small
// gets as much as fits, terminated. Needs the rights to query and to read memory.
DWORD WINAPI GetModuleFileNameExSim(HANDLE process, HMODULE module, LPSTR buffer, DWORD size) {
  if (detail::CallFails("GetModuleFileNameExA", Described(process))) return 0;
  if (module) AddProblem("GetModuleFileNameExA of a module other than the main one is not simulated");
  std::string image = ImageOf(process, PROCESS_QUERY_INFORMATION | kVmRead);
  if (image.empty()) return 0;
  if (!buffer || size == 0) {
    detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  detail::CopyBounded(buffer, image, size);
  return static_cast<DWORD>(std::min<size_t>(image.size(), size - 1));
}

// PSAPI.DLL's (NT): the ids of the running processes, as many as fit; `needed`
// gets the bytes written (a full buffer may mean more were left out).
BOOL WINAPI EnumProcessesSim(DWORD* ids, DWORD bytes, DWORD* needed) {
  if (detail::CallFails("EnumProcesses")) return FALSE;
  if (!ids || !needed) {
    AddProblem("EnumProcesses without a buffer or a count");
    detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD written = 0;
  for (const auto& [id, process] : processes().processes) {
    if (process->signalled) continue;
    if ((written + 1) * sizeof(DWORD) > bytes) break;
    ids[written++] = id;
  }
  *needed = written * static_cast<DWORD>(sizeof(DWORD));
  return TRUE;
}

// Vista's attribute list, laid out here in the caller's buffer as the simulation's own.
BOOL WINAPI InitializeProcThreadAttributeListSim(void* list, DWORD count, DWORD flags, size_t* size) {
  if (detail::CallFails("InitializeProcThreadAttributeList")) return FALSE;
  if (flags != 0 || count == 0 || !size) AddProblem("InitializeProcThreadAttributeList with a bad argument");
  size_t needed = offsetof(AttributeList, entries) + count * sizeof(Attribute);
  if (!list || *size < needed) {
    if (size) *size = needed;
    detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* attributes = static_cast<AttributeList*>(list);
  attributes->magic = kAttributeListMagic;
  attributes->capacity = count;
  attributes->count = 0;
  return TRUE;
}

BOOL WINAPI UpdateProcThreadAttributeSim(void* list, DWORD flags, DWORD_PTR attribute, void* value, size_t size,
                                         void* previous, size_t* returnSize) {
  if (detail::CallFails("UpdateProcThreadAttribute")) return FALSE;
  auto* attributes = static_cast<AttributeList*>(list);
  if (!attributes || attributes->magic != kAttributeListMagic || flags != 0 || previous || returnSize) {
    AddProblem("UpdateProcThreadAttribute on a list not initialised, or with a bad argument");
    detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (attribute != kHandleListAttribute) AddProblem("UpdateProcThreadAttribute: only the handle list is simulated");
  if (!value || size == 0 || size % sizeof(HANDLE) != 0 || attributes->count == attributes->capacity) {
    detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  attributes->entries[attributes->count++] = {attribute, value, size};
  return TRUE;
}

void WINAPI DeleteProcThreadAttributeListSim(void* list) {
  detail::EnterCall("DeleteProcThreadAttributeList");
  auto* attributes = static_cast<AttributeList*>(list);
  if (!attributes || attributes->magic != kAttributeListMagic) {
    AddProblem("DeleteProcThreadAttributeList of a list not initialised");
    return;
  }
  attributes->magic = 0;
}

// NT's: only HANDLE_FLAG_INHERIT of kernel objects is kept; a file handle's
// inheritance is not simulated, and the call succeeds for it.
BOOL WINAPI SetHandleInformationSim(HANDLE handle, DWORD mask, DWORD flags) {
  if (detail::CallFails("SetHandleInformation", Described(handle))) return FALSE;
  auto found = processes().handles.find(reinterpret_cast<uintptr_t>(handle));
  if (found != processes().handles.end() && (mask & kHandleFlagInherit))
    found->second.inherit = (flags & kHandleFlagInherit) != 0;
  return TRUE;
}

template <typename Function>
FARPROC Address(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

const bool kRegistered = [] {
  detail::AddVistaProcedure("KERNEL32.DLL", "QueryFullProcessImageNameA", Address(&QueryFullProcessImageNameSim));
  detail::AddVistaProcedure("KERNEL32.DLL", "InitializeProcThreadAttributeList",
                            Address(&InitializeProcThreadAttributeListSim));
  detail::AddVistaProcedure("KERNEL32.DLL", "UpdateProcThreadAttribute", Address(&UpdateProcThreadAttributeSim));
  detail::AddVistaProcedure("KERNEL32.DLL", "DeleteProcThreadAttributeList", Address(&DeleteProcThreadAttributeListSim));
  detail::AddProcedure("KERNEL32.DLL", "SetHandleInformation", Address(&SetHandleInformationSim), true);
  detail::AddProcedure("PSAPI.DLL", "GetModuleFileNameExA", Address(&GetModuleFileNameExSim), true);
  detail::AddProcedure("PSAPI.DLL", "EnumProcesses", Address(&EnumProcessesSim), true);
  return true;
}();

}  // namespace
}  // namespace sim

// ---- USER32: the message queue ----------------------------------------------------------------

// Input in the queue counts as new whenever it is there (Windows counts only input
// that arrived since the queue was last looked at).
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  if (sim::detail::CallFails("MsgWaitForMultipleObjects", count && handles ? sim::Described(handles[0]) : ""))
    return WAIT_FAILED;
  if (waitAll && count > 1) sim::detail::AddProblem("MsgWaitForMultipleObjects: waiting for all is not simulated");
  return sim::Wait("MsgWaitForMultipleObjects", count, handles, milliseconds, wakeMask);
}

BOOL PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove) {
  sim::detail::EnterCall("PeekMessageA");
  if (!message) {
    sim::detail::AddProblem("PeekMessageA without a MSG");
    return FALSE;
  }
  std::vector<MSG>& queue = sim::processes().queue;
  for (size_t i = 0; i < queue.size(); ++i) {
    const MSG& queued = queue[i];
    if (window && queued.hwnd != window) continue;
    if ((first || last) && (queued.message < first || queued.message > last)) continue;
    *message = queued;
    if (remove & PM_REMOVE) queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) {
  sim::detail::EnterCall("TranslateMessage");
  return FALSE;  // no key messages here to translate
}

LRESULT DispatchMessageA(const MSG* message) {
  sim::detail::EnterCall("DispatchMessageA", message ? std::to_string(message->message) : "");
  if (!message) {
    sim::detail::AddProblem("DispatchMessageA without a MSG");
    return 0;
  }
  sim::processes().dispatched.push_back(*message);
  return 0;
}

// ---- Toolhelp32 (Windows 95's KERNEL32 only) ----------------------------------------------------

namespace {

HANDLE WINAPI CreateToolhelp32SnapshotSim(DWORD flags, DWORD processId) {
  if (sim::detail::CallFails("CreateToolhelp32Snapshot")) return INVALID_HANDLE_VALUE;
  if (flags != TH32CS_SNAPPROCESS || processId != 0)
    sim::detail::AddProblem("CreateToolhelp32Snapshot: only the process list (TH32CS_SNAPPROCESS, 0) is simulated");
  auto snapshot = std::make_shared<sim::Object>();
  snapshot->kind = sim::Kind::kSnapshot;
  for (const auto& [id, process] : sim::processes().processes) {
    if (process->signalled) continue;
    std::string image = id == sim::processes().currentId ? sim::detail::ModulePath() : process->image;
    if (image.empty()) continue;
    snapshot->listed.push_back({id, sim::processes().bareNames ? sim::detail::BareName(image) : image});
  }
  return sim::NewHandle(snapshot, false);
}

BOOL NextListed(const char* call, HANDLE handle, LPPROCESSENTRY32 entry, bool first) {
  if (sim::detail::CallFails(call)) return FALSE;
  std::shared_ptr<sim::Object> snapshot = sim::ObjectOf(handle);
  if (!snapshot || snapshot->kind != sim::Kind::kSnapshot || !entry || entry->dwSize != sizeof(PROCESSENTRY32)) {
    sim::detail::AddProblem(std::string(call) + " on a handle that is no snapshot, or without a sized PROCESSENTRY32");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (first) snapshot->nextListed = 0;
  if (snapshot->nextListed >= snapshot->listed.size()) {
    sim::detail::SetError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const auto& [id, path] = snapshot->listed[snapshot->nextListed++];
  *entry = PROCESSENTRY32{};
  entry->dwSize = sizeof(PROCESSENTRY32);
  entry->th32ProcessID = id;
  entry->cntThreads = 1;
  sim::detail::CopyBounded(entry->szExeFile, path, sizeof entry->szExeFile);
  return TRUE;
}

BOOL WINAPI Process32FirstSim(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return NextListed("Process32First", snapshot, entry, true);
}

BOOL WINAPI Process32NextSim(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return NextListed("Process32Next", snapshot, entry, false);
}

template <typename Function>
FARPROC ToolhelpAddress(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

const bool kToolhelpRegistered = [] {
  sim::detail::AddWindows95Procedure("KERNEL32.DLL", "CreateToolhelp32Snapshot",
                                     ToolhelpAddress(&CreateToolhelp32SnapshotSim));
  sim::detail::AddWindows95Procedure("KERNEL32.DLL", "Process32First", ToolhelpAddress(&Process32FirstSim));
  sim::detail::AddWindows95Procedure("KERNEL32.DLL", "Process32Next", ToolhelpAddress(&Process32NextSim));
  return true;
}();

}  // namespace
