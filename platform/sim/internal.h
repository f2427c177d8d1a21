// What the service files of the simulation share with one another. Not part of
// the test-control API: tests include sim.h only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim.h"

namespace sim::detail {

// ---- Text ----------------------------------------------------------------------
// The machine's ANSI code page (SetCodePage): 1252 or 932. Text is walked by its
// characters: in 932 a lead byte and the byte after it are one character, and that
// second byte may have the value of "\\" or of an ASCII letter.
UINT CodePage();
bool IsLeadByte(unsigned char byte);  // never in 1252
// Bytes of the character at `at` (< text.size()): 2 for a lead byte followed by a
// byte other than NUL, else 1.
size_t CharacterLength(const std::string& text, size_t at);

// Single-byte ASCII letters only, as the file system folds.
std::string Upper(std::string text);
bool EqualNoCase(const std::string& first, const std::string& second);
std::string Text(const char* text);  // null reads as the empty text
void CopyBounded(char* target, const std::string& text, size_t size);  // NUL-terminated

// Conversions in the current code page, character by character: in 1252 one wide
// character a byte; in 932 U+30FB for a sequence that is no character (a lone lead
// byte among them), and '?' for a wide character the code page has not.
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& wide);

// ---- Calls, faults, problems ---------------------------------------------------------
// Starts the machine on first use, so a test that forgets Reset still gets one.
void EnsureStarted();
// Records a call (count and log) and tells whether a fault hits it: the fault's code,
// or nothing. `alternative` is a second spelling of the main argument that a fault's
// argument may match (a path's full form).
std::optional<long> EnterCall(const char* call, const std::string& argument = "",
                              const std::string& alternative = "");
// EnterCall for the calls that report failure through GetLastError: true, with the
// fault's code set as the last error, when a fault hits the call.
bool CallFails(const char* call, const std::string& argument = "", const std::string& alternative = "");
// A standing fault ("always") of `call` matching the argument, without recording a call
// or moving any fault's count: a condition that also hits the platform's own writes.
std::optional<long> StandingFault(const char* call, const std::string& argument,
                                  const std::string& alternative = "");
void AddProblem(const std::string& problem);
void SetError(DWORD error);

// ---- The system (kernel.cpp) ----------------------------------------------------------
bool Windows95();
bool LimitedUser();  // and not Windows 95
std::string WindowsDirectory();
std::string SystemDirectory();
// The program's own path, as GetModuleFileNameA(NULL) gives it.
std::string ModulePath();
// Windows Vista or later (SetWindowsVista): GetProcAddress finds these procedures only then.
bool Vista();
void AddVistaProcedure(const char* module, const char* name, FARPROC address);
// A function GetProcAddress finds in a system module ("KERNEL32.DLL"), and whether
// only NT has it. Each service file adds its own at start.
void AddProcedure(const char* module, const char* name, FARPROC address, bool ntOnly);
// One that only Windows 95 has (NT 4.0's KERNEL32 lacks Toolhelp32).
void AddWindows95Procedure(const char* module, const char* name, FARPROC address);

// ---- Files --------------------------------------------------------------------------
struct ResolvedPath {
  DWORD error = 0;          // a malformed name, a missing drive or parent; 0 otherwise
  std::string windowsPath;  // full form, separators and dots resolved, case as given
  std::string key;          // identity of the name: upper-case full form
  std::string hostPath;     // where it lives on the host
  bool exists = false;
  bool isDirectory = false;
};
ResolvedPath ResolvePath(const char* path);

// Opening an existing file, with every check the platform makes (name, parent,
// denial, directory, lock for writing, sharing with open handles). Returns 0 or the
// error (ERROR_FILE_NOT_FOUND when it does not exist).
DWORD CheckOpenExisting(const ResolvedPath& path, bool read, bool write, DWORD share);
// Creates the file (empty) or, unless `createNew`, truncates an existing one after the
// checks of opening it for writing. Returns 0 or the error.
DWORD CreateOrTruncate(const ResolvedPath& path, bool createNew, bool read, DWORD share);

// What open handles are told apart by: the entry on the host, whatever spelling
// (8.3 names, case, separators) opened it.
std::string OpenIdentity(const ResolvedPath& path);
// Open files, for sharing: every handle of the simulation registers its file here.
int RegisterOpenFile(const std::string& key, bool read, bool write, DWORD share);
void UnregisterOpenFile(int id);

std::optional<std::string> ReadHostFile(const std::string& hostPath);
// A running program's file, locked as LockFile locks it (and followed through
// renames) until UnlockImage; 0, locking nothing, when no such file exists.
int LockImage(const std::string& path);
void UnlockImage(int number);
// An environment variable's value (kernel.cpp), without recording a call.
std::optional<std::string> Environment(const std::string& name);
// Disk room (SetDiskRoom): how many of `size` bytes written at `offset` the file's
// drive has room for; `windowsPath` is the file's full form, which names the drive.
size_t BytesThatFit(const std::string& windowsPath, const std::string& hostPath, size_t offset, size_t size);
// Writes into an existing file and takes what it grew by from its drive's room (the
// caller has kept the write within BytesThatFit).
bool WriteHostFile(const std::string& windowsPath, const std::string& hostPath, size_t offset, const void* data,
                   size_t size);

// ---- Windows ------------------------------------------------------------------------
// True for the live dialog window; otherwise a Problem naming the call.
bool CheckDialogWindow(HWND window, const char* call);
// An owner is none or the live dialog.
void CheckOwner(HWND owner, const char* call);

// ---- Per-service starts (each clears its own state) ---------------------------------------
void ResetFiles();
void ResetKernel();
void ResetRegistry();
void ResetShell();
void ResetWindows();
void ResetLz();
void ResetProcesses();

// ---- Handles ------------------------------------------------------------------------
// CloseHandle of what is not a file: a kernel object's handle (process.cpp). False
// when the handle is no such thing.
bool CloseObjectHandle(HANDLE handle, std::optional<long> fault);
// The restart: every process ends; the one running the test goes on as a fresh
// process of the same id (process.cpp).
void EndEveryProcess();

// ---- Security (uninstall_support.cpp) -------------------------------------------------
// What a SECURITY_DESCRIPTOR built by the simulated security calls holds.
Security ReadSecurityDescriptor(const void* descriptor);

}  // namespace sim::detail
