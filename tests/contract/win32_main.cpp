// The contract on Windows: contract.exe runs every case (or those of one code page)
// in a sandbox under C:\contract and prints one line a case, which run.sh reads:
//   PASS Service.Case | FAIL Service.Case: what was seen | SKIP Service.Case: why
//
//   contract.exe [--code-page N] [--list]
//   contract.exe --marker PATH   (as a case starts it: writes "ran SHOW" to PATH, exits)
//   contract.exe --signal INHERITED KEPT PATH   (sets the events it can, says so in PATH)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/contract/contract.h"

namespace {

const char kRoot[] = "C:\\contract";
const char kKeyRoot[] = "Software\\BrindlexContract";

// The sandbox goes whole once its case is done, whatever the case left in it.
void RemoveFolder(const char* folder) {
  char pattern[MAX_PATH];
  std::snprintf(pattern, sizeof pattern, "%s\\*", folder);
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!std::strcmp(entry.cFileName, ".") || !std::strcmp(entry.cFileName, "..")) continue;
      char path[MAX_PATH];
      std::snprintf(path, sizeof path, "%s\\%s", folder, entry.cFileName);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveFolder(path);
      else
        DeleteFileA(path);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryA(folder);
}

void RemoveKey(const char* path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  char name[256];
  while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS) {
    char child[512];
    std::snprintf(child, sizeof child, "%s\\%s", path, name);
    RemoveKey(child);
    if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, child) != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// One line, whatever the message holds.
void Report(const char* verdict, const contract::Case& c, const std::string& message) {
  std::string line = std::string(verdict) + " " + c.service + "." + c.name;
  if (!message.empty()) line += ": " + message;
  for (char& ch : line)
    if (ch == '\n' || ch == '\r') ch = ' ';
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Started by a case: says it ran, and with which show command. Leaves the sandbox
// first (a process's current directory cannot be removed), and writes the marker
// whole under another name before giving it its own, so that it is never seen half
// written.
int WriteMarker(const char* path) {
  SetCurrentDirectoryA("C:\\");
  STARTUPINFOA startup;
  GetStartupInfoA(&startup);
  int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
  char text[32], partial[MAX_PATH + 8];
  std::snprintf(text, sizeof text, "ran %d", show);
  std::snprintf(partial, sizeof partial, "%s.part", path);
  if (!contract::PutBytes(partial, text) || !MoveFileA(partial, path)) return 1;
  return 0;
}

// Writes the text whole under another name before giving it its own, so that it
// is never seen half written.
bool WriteWhole(const char* path, const char* text) {
  char partial[MAX_PATH + 8];
  std::snprintf(partial, sizeof partial, "%s.part", path);
  return contract::PutBytes(partial, text) && MoveFileA(partial, path);
}

// Started with handles inherited: which of the two it can set, and where it runs.
int Signal(const char* inherited, const char* kept, const char* path) {
  BOOL setInherited = SetEvent((HANDLE)(UINT_PTR)std::strtoul(inherited, NULL, 10));
  BOOL setKept = SetEvent((HANDLE)(UINT_PTR)std::strtoul(kept, NULL, 10));
  char directory[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof directory, directory);
  char text[2 * MAX_PATH];
  std::snprintf(text, sizeof text, "inherited %s, kept %s, in %s", setInherited ? "set" : "failed",
                setKept ? "set" : "failed", directory);
  return WriteWhole(path, text) ? kSignalExitCode : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && !std::strcmp(argv[1], kMarkerArgument)) return WriteMarker(argv[2]);
  if (argc == 5 && !std::strcmp(argv[1], kSignalArgument)) return Signal(argv[2], argv[3], argv[4]);
  UINT onlyCodePage = 0;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--code-page") && i + 1 < argc)
      onlyCodePage = (UINT)std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--list"))
      list = true;
  }
  bool wine = UnderWine();
  char program[MAX_PATH];
  DWORD programLength = GetModuleFileNameA(NULL, program, sizeof program);
  if (programLength == 0 || programLength >= sizeof program) program[0] = '\0';
  SetCurrentDirectoryA("C:\\");
  RemoveFolder(kRoot);
  RemoveKey(kKeyRoot);
  CreateDirectoryA(kRoot, NULL);
  int failed = 0, number = 0;
  for (const contract::Case* c = contract::AllCases(); c->name; ++c, ++number) {
    if (onlyCodePage && c->codePage != onlyCodePage) continue;
    if (list) {
      std::printf("%s.%s\n", c->service, c->name);
      continue;
    }
    contract::Sandbox box = {};
    std::snprintf(box.folder, sizeof box.folder, "%s\\%02d", kRoot, number);
    std::snprintf(box.key, sizeof box.key, "%s\\%02d", kKeyRoot, number);
    box.instance = GetModuleHandleA(NULL);
    box.wine = wine;
    std::snprintf(box.program, sizeof box.program, "%s", program);
    if (!CreateDirectoryA(box.folder, NULL) || !SetCurrentDirectoryA(box.folder)) {
      Report("FAIL", *c, "the sandbox folder could not be made");
      ++failed;
      continue;
    }
    contract::Outcome outcome = contract::RunCase(*c, box);
    SetCurrentDirectoryA("C:\\");
    RemoveFolder(box.folder);
    RemoveKey(box.key);
    if (outcome.verdict == contract::Verdict::kPass) Report("PASS", *c, "");
    if (outcome.verdict == contract::Verdict::kSkip) Report("SKIP", *c, outcome.message);
    if (outcome.verdict == contract::Verdict::kFail) {
      Report("FAIL", *c, outcome.message);
      ++failed;
    }
  }
  RemoveFolder(kRoot);
  RemoveKey(kKeyRoot);
  return failed ? 1 : 0;
}
