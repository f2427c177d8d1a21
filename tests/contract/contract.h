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
  HINSTANCE instance;     // the program's module: its dialog template
  bool wine;              // the Windows side runs under Wine
  // folder + "\\" + name (or key + "\\" + name); a static buffer per call slot.
  const char* Path(const char* name, int slot = 0) const;
  const char* Key(const char* name, int slot = 0) const;
};

typedef Outcome (*CaseFunction)(const Sandbox& sandbox);

struct Case {
  const char* service;  // "Files", "Lz32", "Registry", "Shell", "Text", "Dialogs"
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

// The numbered dialog template of the contract (contract.rc on Windows): an edit
// control and nothing else.
#define kContractDialog 200
#define kContractEdit 100

}  // namespace contract
