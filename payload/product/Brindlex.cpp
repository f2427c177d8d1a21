// Brindlex stand-in: a small window that tells how it was started and from where;
// started with u, it removes its installation through the uninstall library.
// It carries no C runtime; the entry point is BrindlexMain.
//
// The window's one static control (id kMessageId) holds the whole message, so a
// test driver can read it from another process with GetWindowText.
#include <windows.h>

#include "uninstall/uninstall.h"

namespace {

const char kWindowClass[] = "BrindlexProduct";
const char kWindowTitle[] = "Brindlex";
const int kMessageId = 100;
const int kMessageSize = 1024;

enum StartMode { kPlainStart, kStartUp };

// One message per way of being started; %s is the folder the program runs from.
const char* const kMessageFormats[] = {
    "Brindlex is running from %s.",
    "Brindlex started quietly (StartUp entry, argument t) from %s.",
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The command line after the program's own name, leading blanks skipped.
const char* ArgumentText(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && !IsBlank(*p)) ++p;
  }
  while (IsBlank(*p)) ++p;
  return p;
}

// Only a single letter t counts (u goes to the uninstall); anything else is a plain start.
StartMode ModeFromArgument(const char* argument) {
  const char* rest = argument + 1;
  while (IsBlank(*rest)) ++rest;
  if (*argument == 0 || *rest != 0) return kPlainStart;
  if (*argument == 't' || *argument == 'T') return kStartUp;
  return kPlainStart;
}

// The folder of this executable, without a trailing backslash. Walked by character:
// in a double-byte code page the second byte of a character may be a backslash.
void GetProgramFolder(char* folder, DWORD size) {
  DWORD length = GetModuleFileNameA(nullptr, folder, size);
  if (length == 0 || length >= size) {
    folder[0] = 0;
    return;
  }
  char* lastSlash = nullptr;
  for (char* p = folder; *p; p = CharNextA(p))
    if (*p == '\\' || *p == '/') lastSlash = p;
  if (lastSlash) *lastSlash = 0;
}

LRESULT CALLBACK ProductWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool RegisterProductClass(HINSTANCE instance) {
  WNDCLASSA windowClass;
  windowClass.style = 0;
  windowClass.lpfnWndProc = ProductWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(nullptr, (LPCSTR)IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kWindowClass;
  return RegisterClassA(&windowClass) != 0;
}

HWND CreateProductWindow(HINSTANCE instance, const char* text) {
  HWND window = CreateWindowExA(0, kWindowClass, kWindowTitle,
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, 480, 120,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return nullptr;
  CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT,
                  12, 12, 448, 60, window, (HMENU)(INT_PTR)kMessageId, instance, nullptr);
  return window;
}

int RunProduct() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  const char* commandLine = GetCommandLineA();
  if (BrindlexIsUninstallCommand(commandLine)) return BrindlexUninstall(commandLine, nullptr);
  StartMode mode = ModeFromArgument(ArgumentText(commandLine));

  char folder[MAX_PATH];
  GetProgramFolder(folder, sizeof folder);
  char text[kMessageSize];
  wsprintfA(text, kMessageFormats[mode], folder);

  if (!RegisterProductClass(instance)) return 1;
  HWND window = CreateProductWindow(instance, text);
  if (!window) return 1;
  // At log-on the product comes up without taking the focus from the user.
  ShowWindow(window, mode == kStartUp ? SW_SHOWNOACTIVATE : SW_SHOW);
  UpdateWindow(window);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace

extern "C" void WINAPI BrindlexMain() { ExitProcess(RunProduct()); }
