// What the service files of the simulation share with one another. Not part of
// the test-control API: tests include sim.h only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim.h"

namespace sim::detail {

// ---- Text ----------------------------------------------------------------------
std::string Upper(std::string text);  // ASCII letters only, as the file system folds
bool EqualNoCase(const std::string& first, const std::string& second);
std::string Text(const char* text);  // null reads as the empty text
void CopyBounded(char* target, const std::string& text, size_t size);  // NUL-terminated

// Windows-1252, the ANSI code page of the simulated machine.
char16_t AnsiToWide(unsigned char byte);
char WideToAnsi(char16_t wide);  // '?' when the code page has no such character

// ---- Calls, faults, problems ---------------------------------------------------------
// Starts the machine on first use, so a test that forgets Reset still gets one.
void EnsureStarted();
// Records a call (count and log) and tells whether a fault hits it: the fault's code,
// or nothing. `alternative` is a second spelling of the main argument that a fault's
// argument may match (a path's full form).
std::optional<long> EnterCall(const char* call, const std::string& argument = "",
                              const std::string& alternative = "");
// A standing fault ("always") of `call` matching the argument, without recording a call
// or moving any fault's count: a condition that also hits the platform's own writes.
std::optional<long> StandingFault(const char* call, const std::string& argument,
                                  const std::string& alternative = "");
void AddProblem(const std::string& problem);
void SetError(DWORD error);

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

// Open files, for sharing: every handle of the simulation registers its file here.
int RegisterOpenFile(const std::string& key, bool read, bool write, DWORD share);
void UnregisterOpenFile(int id);

std::optional<std::string> ReadHostFile(const std::string& hostPath);
bool WriteHostFile(const std::string& hostPath, size_t offset, const void* data, size_t size);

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

}  // namespace sim::detail
