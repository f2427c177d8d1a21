// Processes and synchronisation: kernel objects (events, mutexes, processes and
// their main threads) behind handles, names shared machine-wide, waits that let
// other processes act (QueueWaitAction) instead of blocking, program starts that are
// recorded and never run, and the thread's message queue.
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
  std::vector<std::pair<DWORD, std::string>> listed;  // snapshot: processes and their programs
  size_t nextListed = 0;
};

struct Handle {
  std::shared_ptr<Object> object;
  bool inherit;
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
  std::map<DWORD, std::string> images;  // SetProcessImage's, and CreateProcessA's programs
  std::function<void(const ProcessStart&)> whenStarted;
  std::vector<std::function<void()>> waitActions;
  std::vector<MSG> queue;
  std::vector<MSG> dispatched;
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

HANDLE NewHandle(const std::shared_ptr<Object>& object, bool inherit) {
  uintptr_t value = processes().nextHandle;
  processes().nextHandle += 4;
  processes().handles[value] = {object, inherit};
  object->handles++;
  return reinterpret_cast<HANDLE>(value);
}

// The object a handle names: the pseudo handle is the current process.
std::shared_ptr<Object> ObjectOf(HANDLE handle) {
  if (handle == PseudoProcess()) return ProcessObject(processes().currentId);
  auto found = processes().handles.find(reinterpret_cast<uintptr_t>(handle));
  return found == processes().handles.end() ? nullptr : found->second.object;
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

void ResetProcesses() {
  processes() = Processes();
  ProcessObject(processes().currentId);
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
  for (auto* table : {&processes().processes, &processes().threads}) {
    Object& object = *(*table)[id];
    object.signalled = true;
    object.exitCode = exitCode;
  }
}

void SetProcessImage(DWORD id, const std::string& path) {
  detail::EnsureStarted();
  ProcessObject(id);
  processes().images[id] = path;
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

HANDLE OpenProcess(DWORD, BOOL inherit, DWORD processId) {
  if (sim::detail::CallFails("OpenProcess", std::to_string(processId))) return nullptr;
  auto found = sim::processes().processes.find(processId);
  // Windows answers ERROR_INVALID_PARAMETER for an id no process has (any more).
  if (found == sim::processes().processes.end() || (found->second->signalled && found->second->handles == 0)) {
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return sim::NewHandle(found->second, inherit != FALSE);
}

// Within the current process only (its pseudo handle or a handle to it), as the
// programs here use it: a second handle to the same object.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD,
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
  *target = sim::NewHandle(object, inherit != FALSE);
  if ((options & DUPLICATE_CLOSE_SOURCE) && source != sim::PseudoProcess())
    sim::detail::CloseObjectHandle(source, std::nullopt);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  std::shared_ptr<sim::Object> object = sim::ObjectOf(process);
  if (sim::detail::CallFails("GetExitCodeProcess", sim::Described(process))) return FALSE;
  if (!object || object->kind != sim::Kind::kProcess || !exitCode) {
    sim::detail::AddProblem("GetExitCodeProcess of a handle that is no process, or without a place for the code");
    sim::detail::SetError(ERROR_INVALID_HANDLE);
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
// current directory must exist (ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY otherwise), and
// the new process runs until EndProcess.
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
  if (startup->cb != sizeof(STARTUPINFOA)) sim::detail::AddProblem("CreateProcessA: STARTUPINFOA.cb is not its size");
  std::string program = sim::detail::Text(application);
  if (!application) {  // the first word of the command line, or its quoted start
    size_t end = line[0] == '"' ? line.find('"', 1) : line.find(' ');
    program = line[0] == '"' ? line.substr(1, end == std::string::npos ? std::string::npos : end - 1)
                             : line.substr(0, end);
  }
  if (!sim::IsDirectory(program) && !sim::FileBytes(program)) {
    sim::detail::SetError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (currentDirectory && !sim::IsDirectory(currentDirectory)) {
    sim::detail::SetError(ERROR_DIRECTORY);
    return FALSE;
  }
  sim::ProcessStart start{application != nullptr, sim::detail::Text(application), commandLine != nullptr, line,
                          inheritHandles != FALSE, flags, currentDirectory != nullptr,
                          sim::detail::Text(currentDirectory), true, sim::processes().nextId, {}};
  sim::processes().nextId += 4;
  if (inheritHandles)
    for (const auto& [value, handle] : sim::processes().handles)
      if (handle.inherit) start.inheritable.push_back(reinterpret_cast<HANDLE>(value));
  std::shared_ptr<sim::Object> process = sim::ProcessObject(start.id);
  information->hProcess = sim::NewHandle(process, false);
  information->hThread = sim::NewHandle(sim::processes().threads[start.id], false);
  information->dwProcessId = start.id;
  information->dwThreadId = start.id + 1;
  sim::processes().starts.push_back(start);
  sim::processes().images[start.id] = program;
  if (sim::processes().whenStarted) sim::processes().whenStarted(start);
  return TRUE;
}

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
    auto image = sim::processes().images.find(id);
    if (id == sim::processes().currentId)
      snapshot->listed.push_back({id, sim::detail::ModulePath()});
    else if (image != sim::processes().images.end())
      snapshot->listed.push_back({id, image->second});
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
