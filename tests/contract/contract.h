// The platform contract: what the installer relies on in each Windows service, as
// small cases written against platform/platform.h alone. The same cases run on the
// host over the simulation (contract_test, under ctest) and on Windows as a Win32
// program (contract.exe, under Wine by run.sh); a case that passes on one side and
// fails on the other is a simulation that no longer behaves like the platform.
//
// A case gets a sandbox made for it (an empty folder, current directory while it
// runs, and a registry key path under HKEY_LOCAL_MACHINE that does not exist yet);
// the runner removes both afterwards. A case returns Pass(), Fail(...) with the
// values it saw, or Skip(...) with the reason it could not run.
#pragma once

#include <string>

#include "platform/platform.h"
#include "tests/contract/contract_resources.h"

namespace contract {

enum class Verdict { kPass, kFail, kSkip };

struct Outcome {
  Verdict verdict;
  std::string message;  // what was seen (failure) or why not run (skip)
};

Outcome Pass();
Outcome Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
Outcome Skip(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Sandbox {
  char folder[MAX_PATH];  // full path, no trailing backslash; the current directory
  char key[100];          // under HKEY_LOCAL_MACHINE
  HINSTANCE instance;     // the program's module: its dialog template and data
  bool wine;              // the Windows side runs under Wine
  char program[MAX_PATH]; // contract.exe's full path, for starting it again
  // folder + "\\" + name (or key + "\\" + name); a static buffer per call slot.
  const char* Path(const char* name, int slot = 0) const;
  const char* Key(const char* name, int slot = 0) const;
};

typedef Outcome (*CaseFunction)(const Sandbox& sandbox);

struct Case {
  const char* service;  // "Files", "Lz32", "Registry", "Shell", "Com", "Text", "Time",
                        // "Resources", "Dialogs", "MessageBoxes", "Processes"
  const char* name;     // an identifier: the test's name on the host
  CaseFunction run;
  UINT codePage;        // 0: any; else the ANSI code page the case speaks for
  // Non-null where the simulation deliberately differs from Windows: the one-line
  // reason the host reports the case skipped for.
  const char* simulationDiffers;
};

// Every case, grouped by service; ends with a null name.
const Case* AllCases();
// Runs a case as both sides do: skipped, saying why, when the machine's ANSI code
// page is not the one the case speaks for.
Outcome RunCase(const Case& c, const Sandbox& sandbox);

// ---- Helpers the cases share, over Win32 too -------------------------------------
// A file made (or replaced) with exactly these bytes; false with the error kept.
bool PutBytes(const char* path, const std::string& bytes);
// A file's whole content, read through CreateFileA and ReadFile.
bool GetBytes(const char* path, std::string* bytes);
bool IsFolder(const char* path);
bool IsFile(const char* path);
// Bytes as "61 62 0d" for messages, at most the first 24.
std::string Hex(const std::string& bytes);
std::string Hex(const void* data, size_t size);

// The table of one service each case file contributes.
extern const Case kFileCases[];
extern const Case kLzCases[];
extern const Case kRegistryCases[];
extern const Case kShellCases[];
extern const Case kTextCases[];
extern const Case kDialogCases[];
extern const Case kComCases[];
extern const Case kTimeCases[];
extern const Case kResourceCases[];
extern const Case kMessageBoxCases[];
extern const Case kRemovalCases[];
extern const Case kProcessCases[];
extern const Case kSecurityCases[];

// ---- What comes from outside the case's own calls --------------------------------------
// Each side gives these: on Windows (win32_person.cpp) a thread of the program that
// finds the window by a text it shows and presses a button, as a person would, and
// contract.exe itself started again; on the host (host_test.cpp) the simulation's
// script and what it recorded.

// What the person saw of the window; `trouble`, when not empty, what kept them from
// doing as asked (no such window came up, it had no such button).
struct Seen {
  bool shown;
  std::string title;  // the window's caption as it showed it
  std::string trouble;
};
// Before the call: the next message box showing `text` is answered with `button`.
void WillPressInMessageBox(const char* text, int button);
// Before the call: the next folder browser showing `title` is cancelled.
void WillCancelFolderBrowser(const char* title);
// After the call: waits for the person to be done (briefly, if the window never came).
Seen WhatWasSeen();

// contract.exe started with "--marker PATH" writes "ran SHOW" there, SHOW being the
// show command it was started with, and exits. The marker's content once it is there,
// or "" if it did not come within a few seconds.
std::string MarkerOfStartedProgram(const Sandbox& sandbox, const char* path);
// The argument that makes contract.exe write a marker and exit.
#define kMarkerArgument "--marker"
// contract.exe started with "--signal INHERITED KEPT PATH" (two event handles'
// values) sets each event it can, writes "inherited set|failed, kept set|failed, in
// CURRENT-DIRECTORY" to PATH and exits with kSignalExitCode. On the host the
// simulation's record of the start stands for the run: only the handles it recorded
// as inheritable can be set.
#define kSignalArgument "--signal"
#define kSignalExitCode 7

}  // namespace contract
