// The install-time benchmark's driver, run under Wine. It starts a program and
// waits for its end; for BrindlexSetup.exe it works the dialog as a user would
// (Install pressed at once, Yes to creating the directory, No to running
// Brindlex), and for the peer's installer its pages (Next, Install, No to running
// Brindlex), each as soon as it shows. Every program of the benchmark (the floor,
// the peer's silent and windowed installs and ours) is started through it, so that
// the driver's own start costs the same in each.
//
//   bench_driver start PROGRAM [ARGUMENT...]   start it and wait for its end
//   bench_driver dialog PROGRAM                start it and install through its dialog
//   bench_driver pages PROGRAM                 start the peer and install through its pages
//   bench_driver check DIRECTORY SIZE          what an installation must have left there
//   bench_driver uninstall PROGRAM             start PROGRAM u, Yes to its question, OK to its
//                                              closing message, and wait for both processes
//   bench_driver removed DIRECTORY             nothing of the installation is left
//   bench_driver session                       holds a session open as other programs would
//                                              (the desktop process and COM), until killed
//
// Each run prints "span_ms MS exit CODE": the time from just before the process is
// created to its end, as seen inside Wine. dialog and pages add "dialog_ms MS", the
// time until the first window showed and was answered, "presses N" and "react_ms
// MS": for each press, the time from the last look that did not yet see its window
// to the press, summed; the most the driving itself can have added to the span.
// uninstall's span ends when the first process and the one that showed the
// closing message have both ended.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kDialogCaption[] = "Brindlex installation";
const char kDialogClass[] = "#32770";
const int kMessageTextId = 0xFFFF;
const DWORD kGiveUpMs = 60000;
const DWORD kPollMs = 2;

struct Answer {
  const char* text;
  int button;
};
// What a user answers; any other message is answered with its first button and
// makes the run count as not a clean installation.
const Answer kAnswers[] = {
    {"Directory doesn't exist, create it?", IDYES},
    {"Installation completed!\n\nRun Brindlex?", IDNO},
};

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return 1000.0 * double(now.QuadPart) / double(frequency.QuadPart);
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "\"";
}

std::string WindowText(HWND window) {
  char text[1024] = "";
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &copied);
  return text;
}

struct Search {
  DWORD processId;
  HWND exclude;
  const char* caption;  // null: any
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  Search& search = *reinterpret_cast<Search*>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  if ((search.processId != 0 && processId != search.processId) || window == search.exclude || !IsWindowVisible(window) ||
      lstrcmpA(className, kDialogClass) != 0)
    return TRUE;
  if (search.caption && WindowText(window) != search.caption) return TRUE;
  search.found = window;
  return FALSE;
}

// A visible dialog-class window of the process (0: of any), other than `exclude`.
HWND FindDialogWindow(DWORD processId, HWND exclude, const char* caption) {
  Search search{processId, exclude, caption, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool Start(const std::vector<std::string>& words, PROCESS_INFORMATION& process) {
  std::string commandLine;
  for (const std::string& word : words)
    commandLine += (commandLine.empty() ? "" : " ") + (word.find(' ') == std::string::npos ? word : "\"" + word + "\"");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (CreateProcessA(words[0].c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process))
    return true;
  std::fprintf(stderr, "cannot start %s: error %lu\n", words[0].c_str(), GetLastError());
  return false;
}

bool Ended(const PROCESS_INFORMATION& process, DWORD waitMs = 0) {
  return WaitForSingleObject(process.hProcess, waitMs) == WAIT_OBJECT_0;
}

// How a run through windows went: when its first window was answered, and the
// driver's own delays.
struct Driving {
  double shown = 0;  // 0 for a program without windows
  int presses = 0;
  double reactMs = 0;
  int unexpected = 0;
};

int Report(const PROCESS_INFORMATION& process, double started, double ended, const Driving& driving) {
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  std::printf("span_ms %.1f exit %lu", ended - started, exitCode);
  if (driving.shown > 0)
    std::printf(" dialog_ms %.1f presses %d react_ms %.1f", driving.shown - started, driving.presses, driving.reactMs);
  std::printf("\n");
  return driving.unexpected ? 1 : 0;
}

int StartAndWait(const std::vector<std::string>& words) {
  PROCESS_INFORMATION process{};
  double started = NowMs();
  if (!Start(words, process)) return 1;
  if (!Ended(process, kGiveUpMs)) {
    std::fprintf(stderr, "%s did not end within %lu ms\n", words[0].c_str(), kGiveUpMs);
    TerminateProcess(process.hProcess, 99);
    return 1;
  }
  return Report(process, started, NowMs(), Driving{});
}

// The button a user presses for this message; `expected` is false for a message
// that a clean installation does not show, which gets the box's first button.
int AnswerFor(const std::string& text, HWND box, bool& expected) {
  expected = true;
  for (const Answer& answer : kAnswers)
    if (text == answer.text) return answer.button;
  expected = false;
  for (int button : {IDOK, IDYES, IDNO, IDCANCEL})
    if (GetDlgItem(box, button)) return button;
  return IDOK;
}

// Presses the button and counts the press; `looked` is when the look before the
// one that found its window began.
void Press(HWND button, double looked, Driving& driving) {
  PostMessageA(button, BM_CLICK, 0, 0);
  ++driving.presses;
  driving.reactMs += NowMs() - looked;
}

// Answers a message box of the process that is not `owner` and not answered yet.
void AnswerMessageBox(DWORD processId, HWND owner, HWND& answered, double looked, Driving& driving) {
  HWND box = FindDialogWindow(processId, owner, nullptr);
  if (!box || box == answered) return;
  std::string text = WindowText(GetDlgItem(box, kMessageTextId));
  bool expected = true;
  int button = AnswerFor(text, box, expected);
  if (!expected) {
    ++driving.unexpected;
    std::fprintf(stderr, "unexpected message %s\n", Quoted(text).c_str());
  }
  Press(GetDlgItem(box, button), looked, driving);
  answered = box;
}

// Polls the installer's windows every kPollMs, `step` doing the pressing, until
// the installer ends.
template <typename Step>
int DriveUntilEnd(const std::string& program, Step step) {
  PROCESS_INFORMATION process{};
  double started = NowMs();
  if (!Start({program}, process)) return 1;
  Driving driving;
  double looked = started;  // when the previous look began
  while (!Ended(process)) {
    if (NowMs() - started > kGiveUpMs) {
      std::fprintf(stderr, "the installer did not end within %lu ms\n", kGiveUpMs);
      TerminateProcess(process.hProcess, 99);
      return 1;
    }
    double now = NowMs();
    step(process.dwProcessId, looked, driving);
    looked = now;
    Sleep(kPollMs);
  }
  double ended = NowMs();
  if (!driving.shown) {
    std::fprintf(stderr, "the installer ended before its window showed\n");
    ++driving.unexpected;
  }
  return Report(process, started, ended, driving);
}

// Ours: Install as soon as the dialog shows, then each message box as it appears.
int InstallThroughDialog(const std::string& program) {
  HWND dialog = nullptr, answered = nullptr;
  return DriveUntilEnd(program, [&](DWORD processId, double looked, Driving& driving) {
    if (!dialog) {
      dialog = FindDialogWindow(processId, nullptr, kDialogCaption);
      if (dialog) {
        Press(GetDlgItem(dialog, IDOK), looked, driving);
        driving.shown = NowMs();
      }
    } else {
      AnswerMessageBox(processId, dialog, answered, looked, driving);
    }
  });
}

// The peer's wizard: a main window holding one page at a time as a child dialog,
// its Next / Install button IDOK. Each page but the one of the progress bar gets
// one press, once it is visible and the button enabled; its message box the
// answer a user gives. The peer closes itself after installing.
const char kProgressClass[] = "msctls_progress32";

HWND FindWizard(DWORD processId) {
  for (HWND window = nullptr;;) {
    window = FindWindowExA(nullptr, window, kDialogClass, nullptr);
    if (!window) return nullptr;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == processId && IsWindowVisible(window) && !GetDlgItem(window, kMessageTextId)) return window;
  }
}

int InstallThroughPages(const std::string& program) {
  HWND pressedPage = nullptr, answered = nullptr;
  return DriveUntilEnd(program, [&](DWORD processId, double looked, Driving& driving) {
    HWND wizard = FindWizard(processId);
    if (!wizard) return;
    AnswerMessageBox(processId, wizard, answered, looked, driving);
    HWND page = FindWindowExA(wizard, nullptr, kDialogClass, nullptr);
    HWND next = GetDlgItem(wizard, IDOK);
    if (!page || page == pressedPage || !IsWindowVisible(page) || FindWindowExA(page, nullptr, kProgressClass, nullptr) ||
        !next || !IsWindowEnabled(next))
      return;
    Press(next, looked, driving);
    if (!driving.shown) driving.shown = NowMs();
    pressedPage = page;
  });
}

// ---- The uninstall's round trip ------------------------------------------------------------

const char kUninstallCaption[] = "Brindlex Uninstall";
const char kUninstallQuestion[] = "Remove Brindlex and its shortcuts and registry entries from this computer?";
const char kUninstallRemoved[] = "Brindlex was removed from this computer.";

// PROGRAM u: Yes to the question, OK to the closing message, whichever process shows
// them (the closing message is the copy's); the span ends once the first process
// and the closing message's have ended.
int Uninstall(const std::string& program) {
  PROCESS_INFORMATION process{};
  double started = NowMs();
  if (!Start({program, "u"}, process)) return 1;
  Driving driving;
  HWND asked = nullptr, closed = nullptr;
  HANDLE closing = nullptr;  // the process that showed the closing message
  double looked = started;
  while (!(Ended(process) && closed && WaitForSingleObject(closing, 0) == WAIT_OBJECT_0)) {
    if (NowMs() - started > kGiveUpMs) {
      std::fprintf(stderr, "the uninstall did not end within %lu ms\n", kGiveUpMs);
      TerminateProcess(process.hProcess, 99);
      return 1;
    }
    double now = NowMs();
    HWND box = FindDialogWindow(0, nullptr, kUninstallCaption);
    if (box && box != asked && box != closed) {
      std::string text = WindowText(GetDlgItem(box, kMessageTextId));
      if (!asked && text == kUninstallQuestion) {
        Press(GetDlgItem(box, IDYES), looked, driving);
        driving.shown = NowMs();
        asked = box;
      } else {
        // The closing message, or one a clean run does not show: the last press.
        if (!asked || text != kUninstallRemoved) {
          ++driving.unexpected;
          std::fprintf(stderr, "unexpected message %s\n", Quoted(text).c_str());
        }
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        closing = OpenProcess(SYNCHRONIZE, FALSE, owner);
        bool expected = true;
        Press(GetDlgItem(box, AnswerFor(text, box, expected)), looked, driving);
        closed = box;
        if (!closing) {
          std::fprintf(stderr, "cannot open the process of the closing message\n");
          return 1;
        }
      }
    } else if (!asked && Ended(process)) {
      std::fprintf(stderr, "the uninstall ended without its question\n");
      ++driving.unexpected;
      break;
    }
    looked = now;
    Sleep(kPollMs);
  }
  return Report(process, started, NowMs(), driving);
}

// ---- What an installation must have left ----------------------------------------------

std::vector<std::string> problems;

void Problem(const std::string& text) { problems.push_back(text); }

bool SameText(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

std::string ReadFileText(const std::string& path, bool& found) {
  std::string bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  found = file != INVALID_HANDLE_VALUE;
  if (!found) return bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

void CheckValue(const char* key, const char* name, const std::string& expected) {
  HKEY opened;
  std::string where = std::string("HKLM\\") + key + " " + name;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return Problem("no key " + where);
  char data[1024] = "";
  DWORD size = sizeof data - 1, type = 0;
  LONG status = RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS || type != REG_SZ) return Problem("no string value " + where);
  if (!SameText(data, expected)) Problem(where + " is " + Quoted(data) + ", expected " + Quoted(expected));
}

void CheckLink(const std::string& path, const std::string& target, const std::string& arguments) {
  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))))
    return Problem("no shell link object");
  std::wstring widePath(path.begin(), path.end());
  char seenTarget[MAX_PATH] = "", seenArguments[MAX_PATH] = "";
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(widePath.c_str(), STGM_READ))) {
    link->GetPath(seenTarget, MAX_PATH, nullptr, 0);
    link->GetArguments(seenArguments, MAX_PATH);
    if (!SameText(seenTarget, target)) Problem(path + " points to " + Quoted(seenTarget));
    if (arguments != seenArguments) Problem(path + " has the arguments " + Quoted(seenArguments));
  } else {
    Problem("no link " + path);
  }
  if (file) file->Release();
  link->Release();
}

int CheckInstallation(const std::string& directory, unsigned long productSize) {
  CoInitialize(nullptr);
  std::string executable = directory + "\\Brindlex.exe";
  bool found = false;
  std::string product = ReadFileText(executable, found);
  if (!found) Problem("no " + executable);
  else if (product.size() != productSize)
    Problem(executable + " has " + std::to_string(product.size()) + " bytes, expected " + std::to_string(productSize));
  std::string log = ReadFileText(directory + "\\install.log", found);
  size_t lines = 0;
  for (char c : log) lines += c == '\n';
  if (!found) Problem("no install.log");
  else if (log.rfind("***  Installation Started ", 0) != 0 || lines != 18)
    Problem("install.log has " + std::to_string(lines) + " line ends and starts " + Quoted(log.substr(0, 40)));
  const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex";
  CheckValue(kUninstallKey, "DisplayName", "Brindlex");
  CheckValue(kUninstallKey, "UninstallString", "\"" + executable + "\" u");
  CheckValue("Software\\Brindlex", "Path", directory);
  char programs[MAX_PATH] = "";
  SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE);
  CheckLink(std::string(programs) + "\\Brindlex\\Brindlex.lnk", executable, "");
  CheckLink(std::string(programs) + "\\StartUp\\Brindlex.lnk", executable, "t");
  for (const std::string& problem : problems) std::printf("problem: %s\n", problem.c_str());
  if (problems.empty()) std::printf("installation ok\n");
  return problems.empty() ? 0 : 1;
}

// Nothing of the installation in DIRECTORY is left: its files and folder, the links
// and their group, both registry keys.
int CheckRemoved(const std::string& directory) {
  char programs[MAX_PATH] = "";
  SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE);
  for (const std::string& path : {directory + "\\Brindlex.exe", directory + "\\install.log", directory,
                                   std::string(programs) + "\\Brindlex", std::string(programs) + "\\StartUp\\Brindlex.lnk"})
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) Problem(path + " is still there");
  for (const char* key : {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindlex", "Software\\Brindlex"}) {
    HKEY opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) == ERROR_SUCCESS) {
      RegCloseKey(opened);
      Problem(std::string("HKLM\\") + key + " is still there");
    }
  }
  for (const std::string& problem : problems) std::printf("problem: %s\n", problem.c_str());
  if (problems.empty()) std::printf("removal ok\n");
  return problems.empty() ? 0 : 1;
}

// ---- A session already in use ---------------------------------------------------------

// Holds what a session where other programs already ran has up: a process with a
// window (Wine's desktop process stays while one is connected) and the COM service
// (started by a shell link object). Runs until it is killed.
int HoldSession() {
  HWND window = CreateWindowExA(0, "STATIC", "bench session", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (!window || FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                         reinterpret_cast<void**>(&link)))) {
    std::fprintf(stderr, "no window or no shell link object\n");
    return 1;
  }
  link->Release();
  std::printf("session up\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() >= 2 && words[0] == "start") return StartAndWait({words.begin() + 1, words.end()});
  if (words.size() == 2 && words[0] == "dialog") return InstallThroughDialog(words[1]);
  if (words.size() == 2 && words[0] == "pages") return InstallThroughPages(words[1]);
  if (words.size() == 1 && words[0] == "session") return HoldSession();
  if (words.size() == 3 && words[0] == "check") return CheckInstallation(words[1], std::stoul(words[2]));
  if (words.size() == 2 && words[0] == "uninstall") return Uninstall(words[1]);
  if (words.size() == 2 && words[0] == "removed") return CheckRemoved(words[1]);
  std::fprintf(stderr,
               "usage: bench_driver start PROGRAM [ARGUMENT...] | dialog PROGRAM | pages PROGRAM | check DIRECTORY SIZE"
               " | uninstall PROGRAM | removed DIRECTORY | session\n");
  return 2;
}
