// Processes: what the uninstall relies on to hand over to its copy: the version and
// the functions only NT has, the program's own path, the running program's file,
// named mutexes, events and the waits that pump messages, and a program started
// with inherited handles and a current directory of its own.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/contract/contract.h"
#include "uninstall/system_calls.h"

namespace contract {
namespace {

unsigned long U(DWORD value) { return value; }

// NT: the high bit clear, major version 4 or more. Windows 95 sets the high bit
// (and has no MoveFileExA to find): shown by the simulation's own tests, as Wine
// behaves as NT only.
Outcome VersionAndProcedures(const Sandbox&) {
  DWORD version = GetVersion();
  if ((version & 0x80000000u) || (version & 0xFF) < 4) return Fail("GetVersion: %#lx; want NT, 4.0 or later", U(version));
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return Fail("GetModuleHandleA(kernel32.dll): GLE=%lu", U(GetLastError()));
  if (!GetProcAddress(kernel, "MoveFileExA")) return Fail("GetProcAddress(MoveFileExA): GLE=%lu", U(GetLastError()));
  SetLastError(0);
  FARPROC none = GetProcAddress(kernel, "NoSuchFunctionAnywhere");
  DWORD error = GetLastError();
  if (none || error != ERROR_PROC_NOT_FOUND)
    return Fail("GetProcAddress of a missing function: %p, GLE=%lu; want NULL, GLE=127", (void*)none, U(error));
  SetLastError(0);
  HMODULE missing = GetModuleHandleA("nosuchmodule.dll");
  error = GetLastError();
  if (missing || error != ERROR_MOD_NOT_FOUND)
    return Fail("GetModuleHandleA of a module not loaded: %p, GLE=%lu; want NULL, GLE=126", (void*)missing, U(error));
  HMODULE advapi = LoadLibraryA("advapi32.dll");
  if (!advapi) return Fail("LoadLibraryA(advapi32.dll): GLE=%lu", U(GetLastError()));
  if (!FreeLibrary(advapi)) return Fail("FreeLibrary(advapi32.dll): GLE=%lu", U(GetLastError()));
  return Pass();
}

// The full path of an existing file; a buffer too small gets as much as fits, the
// size back and ERROR_INSUFFICIENT_BUFFER. Whether it is terminated differs: NT 4.0
// and Wine 8 (measured) leave it unterminated, Windows XP and later terminate it; a
// result equal to the size is a failure either way.
Outcome ModuleFileName(const Sandbox& box) {
  char path[MAX_PATH], full[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
  if (length == 0 || length >= sizeof path || std::strlen(path) != length || !IsFile(path))
    return Fail("GetModuleFileNameA(NULL): %lu \"%s\", GLE=%lu; want an existing file", U(length), path, U(GetLastError()));
  if (GetFullPathNameA(path, sizeof full, full, NULL) != length || std::strcmp(full, path) != 0 ||
      lstrcmpiA(path, box.program) != 0)
    return Fail("GetModuleFileNameA(NULL) \"%s\" is not the program's full path \"%s\"", path, box.program);
  char small[5];
  std::memset(small, '#', sizeof small);
  SetLastError(0);
  DWORD cut = GetModuleFileNameA(NULL, small, sizeof small);
  DWORD error = GetLastError();
  bool terminated = small[4] == '\0';
  if (cut != sizeof small || error != ERROR_INSUFFICIENT_BUFFER ||
      std::strncmp(small, path, terminated ? 4 : sizeof small) != 0)
    return Fail("GetModuleFileNameA into 5 bytes: %lu, GLE=%lu, %s; want 5, GLE=122 and the path's start", U(cut),
                U(error), Hex(small, sizeof small).c_str());
  return Pass();
}

// The running program's file can be neither written (ERROR_SHARING_VIOLATION) nor
// deleted (ERROR_ACCESS_DENIED), but it can be read and copied, as the uninstall
// copies itself, and on NT renamed (and back), which the uninstall does with a
// Brindlex.exe still in use (Windows 95 refuses that: the simulation's own tests).
Outcome RunningProgramFile(const Sandbox& box) {
  SetLastError(0);
  HANDLE file = CreateFileA(box.program, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return Fail("the running program opened for writing");
  }
  if (error != ERROR_SHARING_VIOLATION) return Fail("opening the running program for writing: GLE=%lu, want 32", U(error));
  SetLastError(0);
  BOOL deleted = DeleteFileA(box.program);
  error = GetLastError();
  if (deleted) return Fail("the running program was deleted");
  if (error != ERROR_ACCESS_DENIED) return Fail("DeleteFileA of the running program: GLE=%lu, want 5", U(error));
  // Read for its identity, and copied, as the uninstall copies itself.
  file = CreateFileA(box.program, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  BY_HANDLE_FILE_INFORMATION info;
  BOOL known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
  error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!known) return Fail("the running program's identity: GLE=%lu", U(error));
  std::string original, copied;
  if (!CopyFileA(box.program, box.Path("copy.exe"), TRUE) || !GetBytes(box.program, &original) ||
      !GetBytes(box.Path("copy.exe"), &copied) || copied != original)
    return Fail("CopyFileA of the running program: GLE=%lu, %lu of %lu bytes", U(GetLastError()),
                (unsigned long)copied.size(), (unsigned long)original.size());
  char renamed[MAX_PATH + 8];
  std::snprintf(renamed, sizeof renamed, "%s.renamed", box.program);
  if (!MoveFileA(box.program, renamed)) return Fail("MoveFileA of the running program: GLE=%lu", U(GetLastError()));
  BOOL back = MoveFileA(renamed, box.program);
  if (!back || !IsFile(box.program)) return Fail("MoveFileA of the renamed program back: GLE=%lu", U(GetLastError()));
  return Pass();
}

// The same name twice: the second handle is to the first mutex, with
// ERROR_ALREADY_EXISTS; an event cannot take a mutex's name.
Outcome SecondMutexOfName(const Sandbox& box) {
  char name[MAX_PATH];
  std::snprintf(name, sizeof name, "BrindlexContract-%s", std::strrchr(box.folder, '\\') + 1);
  SetLastError(ERROR_INVALID_PARAMETER);
  HANDLE first = CreateMutexA(NULL, FALSE, name);
  DWORD firstError = GetLastError();
  HANDLE second = CreateMutexA(NULL, FALSE, name);
  DWORD secondError = GetLastError();
  SetLastError(0);
  HANDLE event = CreateEventA(NULL, TRUE, FALSE, name);
  DWORD eventError = GetLastError();
  if (event) CloseHandle(event);
  if (second) CloseHandle(second);
  if (first) CloseHandle(first);
  if (!first || firstError != ERROR_SUCCESS || !second || secondError != ERROR_ALREADY_EXISTS)
    return Fail("CreateMutexA twice: %p GLE=%lu, %p GLE=%lu; want handles, GLE=0 then 183", first, U(firstError), second,
                U(secondError));
  if (event || eventError != ERROR_INVALID_HANDLE)
    return Fail("CreateEventA of a mutex's name: %p, GLE=%lu; want NULL, GLE=6", event, U(eventError));
  SetLastError(0);
  HANDLE again = CreateMutexA(NULL, FALSE, name);
  DWORD againError = GetLastError();
  if (again) CloseHandle(again);
  if (!again || againError == ERROR_ALREADY_EXISTS)
    return Fail("CreateMutexA once every handle was closed: %p, GLE=%lu; want a new mutex", again, U(againError));
  return Pass();
}

// Takes whatever input is waiting, so that a wait sees only what comes after.
void Drain() {
  MSG message;
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

Outcome EventWaits(const Sandbox&) {
  HANDLE manual = CreateEventA(NULL, TRUE, FALSE, NULL);
  HANDLE automatic = CreateEventA(NULL, FALSE, TRUE, NULL);
  if (!manual || !automatic) return Fail("CreateEventA: GLE=%lu", U(GetLastError()));
  Drain();
  DWORD before = MsgWaitForMultipleObjects(1, &manual, FALSE, 0, QS_ALLINPUT);
  BOOL set = SetEvent(manual);
  DWORD after = MsgWaitForMultipleObjects(1, &manual, FALSE, 0, QS_ALLINPUT);
  DWORD stays = WaitForSingleObject(manual, 0);
  DWORD first = WaitForSingleObject(automatic, 0);
  DWORD second = WaitForSingleObject(automatic, 0);
  CloseHandle(manual);
  CloseHandle(automatic);
  if (before != WAIT_TIMEOUT || !set || after != WAIT_OBJECT_0 || stays != WAIT_OBJECT_0)
    return Fail("a manual-reset event: before SetEvent %#lx, after %#lx then %#lx; want 0x102, 0, 0", U(before), U(after),
                U(stays));
  if (first != WAIT_OBJECT_0 || second != WAIT_TIMEOUT)
    return Fail("an auto-reset event waited on twice: %#lx, %#lx; want 0, 0x102", U(first), U(second));
  return Pass();
}

// contract.exe started as the uninstall starts its copy: by its path, with handles
// inherited and the system folder as current directory. It says which of the two
// events it could signal and where it ran, and exits with kSignalExitCode.
Outcome ProgramStartedWithInheritedHandles(const Sandbox& box) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
  HANDLE shared = CreateEventA(&inheritable, TRUE, FALSE, NULL);
  HANDLE kept = CreateEventA(NULL, TRUE, FALSE, NULL);
  char system[MAX_PATH], marker[MAX_PATH], line[3 * MAX_PATH];
  if (!shared || !kept || !GetSystemDirectoryA(system, sizeof system)) return Fail("setup: GLE=%lu", U(GetLastError()));
  std::snprintf(marker, sizeof marker, "%s", box.Path("signalled.txt"));
  std::snprintf(line, sizeof line, "\"%s\" %s %lu %lu %s", box.program, kSignalArgument, (unsigned long)(UINT_PTR)shared,
                (unsigned long)(UINT_PTR)kept, marker);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  BOOL ran = CreateProcessA(box.program, line, NULL, NULL, TRUE, 0, NULL, system, &startup, &started);
  if (!ran) {
    CloseHandle(shared);
    CloseHandle(kept);
    return Fail("CreateProcessA(%s): GLE=%lu", box.program, U(GetLastError()));
  }
  // As the uninstall waits: pumping messages until the program ends.
  DWORD waited;
  while ((waited = MsgWaitForMultipleObjects(1, &started.hProcess, FALSE, 20000, QS_ALLINPUT)) == WAIT_OBJECT_0 + 1)
    Drain();
  DWORD code = 0;
  BOOL gotCode = GetExitCodeProcess(started.hProcess, &code);
  DWORD sharedState = WaitForSingleObject(shared, 0), keptState = WaitForSingleObject(kept, 0);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  CloseHandle(shared);
  CloseHandle(kept);
  if (waited != WAIT_OBJECT_0 || !gotCode || code != kSignalExitCode)
    return Fail("waiting for the started program: %#lx, exit code %lu; want 0 and %d", U(waited), U(code), kSignalExitCode);
  std::string said;
  std::string want = std::string("inherited set, kept failed, in ") + system;
  if (!GetBytes(marker, &said) || lstrcmpiA(said.c_str(), want.c_str()) != 0)
    return Fail("the started program said \"%s\"; want \"%s\"", said.c_str(), want.c_str());
  if (sharedState != WAIT_OBJECT_0 || keptState != WAIT_TIMEOUT)
    return Fail("the events after: inherited %#lx, kept %#lx; want 0, 0x102", U(sharedState), U(keptState));
  return Pass();
}

// Vista's handle list: contract.exe started with both events inheritable but only
// the first in the list inherits that one alone (measured: Wine 8 honours the list).
// Before Vista the calls are missing, as in the simulation's default NT 4.0.
Outcome ProgramStartedWithAHandleList(const Sandbox& box) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto initialize = reinterpret_cast<InitializeAttributeListFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "InitializeProcThreadAttributeList")));
  auto update = reinterpret_cast<UpdateAttributeFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "UpdateProcThreadAttribute")));
  auto remove = reinterpret_cast<DeleteAttributeListFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "DeleteProcThreadAttributeList")));
  if (!initialize || !update || !remove) return Skip("no process attribute list: a system before Vista");
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
  HANDLE listed = CreateEventA(&inheritable, TRUE, FALSE, NULL);
  HANDLE unlisted = CreateEventA(&inheritable, TRUE, FALSE, NULL);
  char system[MAX_PATH], marker[MAX_PATH], line[3 * MAX_PATH];
  if (!listed || !unlisted || !GetSystemDirectoryA(system, sizeof system)) return Fail("setup: GLE=%lu", U(GetLastError()));
  std::snprintf(marker, sizeof marker, "%s", box.Path("listed.txt"));
  std::snprintf(line, sizeof line, "\"%s\" %s %lu %lu %s", box.program, kSignalArgument, (unsigned long)(UINT_PTR)listed,
                (unsigned long)(UINT_PTR)unlisted, marker);
  void* list[32];
  UINT_PTR size = sizeof list;
  StartupWithAttributes startup = {};
  startup.startup.cb = sizeof startup;
  startup.attributeList = list;
  PROCESS_INFORMATION started = {};
  BOOL made = initialize(list, 1, 0, &size) &&
              update(list, 0, kHandleListAttribute, &listed, sizeof listed, NULL, NULL);
  DWORD madeError = GetLastError();
  BOOL ran = made && CreateProcessA(box.program, line, NULL, NULL, TRUE, kExtendedStartupInfoPresent, NULL, system,
                                    &startup.startup, &started);
  DWORD ranError = GetLastError();
  if (made) remove(list);
  DWORD waited = WAIT_FAILED, code = 0;
  if (ran) {
    while ((waited = MsgWaitForMultipleObjects(1, &started.hProcess, FALSE, 20000, QS_ALLINPUT)) == WAIT_OBJECT_0 + 1)
      Drain();
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  CloseHandle(listed);
  CloseHandle(unlisted);
  if (!made) return Fail("the attribute list (%lu bytes): GLE=%lu", (unsigned long)size, U(madeError));
  if (!ran) return Fail("CreateProcessA with the handle list: GLE=%lu", U(ranError));
  if (waited != WAIT_OBJECT_0 || code != kSignalExitCode)
    return Fail("waiting for the started program: %#lx, exit code %lu; want 0 and %d", U(waited), U(code), kSignalExitCode);
  std::string said, want = std::string("inherited set, kept failed, in ") + system;
  if (!GetBytes(marker, &said) || lstrcmpiA(said.c_str(), want.c_str()) != 0)
    return Fail("the started program said \"%s\"; want \"%s\"", said.c_str(), want.c_str());
  return Pass();
}

// What holds the uninstall's copy until it has started: a folder opened with backup
// semantics sharing read and write can be neither renamed nor removed, though files
// go into it; a file opened sharing only read can be neither deleted, renamed nor
// written, but still opened as the loader opens a program (reading, sharing read
// and delete).
Outcome HeldFolderAndFile(const Sandbox& box) {
  const char* folder = box.Path("held");
  const char* file = box.Path("held\\copy.exe", 1);
  if (!CreateDirectoryA(folder, NULL)) return Fail("CreateDirectoryA: GLE=%lu", U(GetLastError()));
  HANDLE pin = CreateFileA(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (pin == INVALID_HANDLE_VALUE) return Fail("opening the folder: GLE=%lu", U(GetLastError()));
  bool put = PutBytes(file, "MZ");
  HANDLE held = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  SetLastError(0);
  BOOL folderMoved = MoveFileA(folder, box.Path("moved", 2));
  DWORD folderMoveError = GetLastError();
  BOOL folderRemoved = RemoveDirectoryA(folder);
  SetLastError(0);
  BOOL deleted = DeleteFileA(file);
  DWORD deleteError = GetLastError();
  SetLastError(0);
  BOOL fileMoved = MoveFileA(file, box.Path("held\\other.exe", 2));
  DWORD fileMoveError = GetLastError();
  HANDLE writer = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  DWORD writeError = GetLastError();
  HANDLE loader = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
  DWORD loaderError = GetLastError();
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  if (loader != INVALID_HANDLE_VALUE) CloseHandle(loader);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  CloseHandle(pin);
  BOOL cleaned = DeleteFileA(file) && RemoveDirectoryA(folder);
  if (!put || held == INVALID_HANDLE_VALUE) return Fail("a file in the held folder: GLE=%lu", U(GetLastError()));
  if (folderMoved || folderMoveError != ERROR_SHARING_VIOLATION || folderRemoved)
    return Fail("the held folder: moved %d (GLE=%lu), removed %d; want neither, GLE=32", folderMoved, U(folderMoveError),
                folderRemoved);
  if (deleted || deleteError != ERROR_SHARING_VIOLATION || fileMoved || fileMoveError != ERROR_SHARING_VIOLATION)
    return Fail("the held file: deleted %d (GLE=%lu), moved %d (GLE=%lu); want neither, GLE=32", deleted, U(deleteError),
                fileMoved, U(fileMoveError));
  if (writer != INVALID_HANDLE_VALUE || writeError != ERROR_SHARING_VIOLATION)
    return Fail("the held file opened for writing (GLE=%lu); want GLE=32", U(writeError));
  if (loader == INVALID_HANDLE_VALUE) return Fail("the held file opened as the loader does: GLE=%lu", U(loaderError));
  if (!cleaned) return Fail("once let go, the file and folder: GLE=%lu", U(GetLastError()));
  return Pass();
}

}  // namespace

const Case kProcessCases[] = {
    {"Processes", "VersionAndProcedures", VersionAndProcedures, 0, nullptr},
    {"Processes", "ModuleFileName", ModuleFileName, 0, nullptr},
    {"Processes", "RunningProgramFile", RunningProgramFile, 0, nullptr},
    {"Processes", "SecondMutexOfName", SecondMutexOfName, 0, nullptr},
    {"Processes", "EventWaits", EventWaits, 0, nullptr},
    {"Processes", "ProgramStartedWithInheritedHandles", ProgramStartedWithInheritedHandles, 0, nullptr},
    {"Processes", "ProgramStartedWithAHandleList", ProgramStartedWithAHandleList, 0, nullptr},
    {"Processes", "HeldFolderAndFile", HeldFolderAndFile, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
