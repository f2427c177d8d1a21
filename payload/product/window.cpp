// The stand-in's window: it tells how the product was started and from where.
//
// The window's one static control (id kMessageId) holds the whole message, so a
// test driver can read it from another process with GetWindowText.
#include "payload/product/product.h"

static const char kWindowClass[] = "BrindlexProduct";
static const char kWindowTitle[] = "Brindlex";
static const int kMessageId = 100;
static const int kWindowTextSize = 1024;

// One message per way of being started; %s is the folder the program runs from.
static const char* const kMessageFormats[] = {
    "Brindlex is running from %s.",
    "Brindlex started quietly (StartUp entry, argument t) from %s.",
};

// The folder of this executable, without a trailing backslash. Walked by character:
// in a double-byte code page the second byte of a character may be a backslash.
static void GetProgramFolder(char* folder, DWORD size)
{
  DWORD length = GetModuleFileNameA(NULL, folder, size);
  if (length == 0 || length >= size) {
    folder[0] = 0;
    return;
  }
  char* lastSlash = NULL;
  for (char* p = folder; *p; p = CharNextA(p))
    if (*p == '\\' || *p == '/')
      lastSlash = p;
  if (lastSlash)
    *lastSlash = 0;
}

static LRESULT CALLBACK ProductWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

static BOOL RegisterProductClass(HINSTANCE instance)
{
  WNDCLASSA windowClass;
  windowClass.style = 0;
  windowClass.lpfnWndProc = ProductWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
  windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  windowClass.lpszMenuName = NULL;
  windowClass.lpszClassName = kWindowClass;
  return RegisterClassA(&windowClass) != 0;
}

static HWND CreateProductWindow(HINSTANCE instance, const char* text)
{
  HWND window = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, 480, 120, NULL, NULL, instance, NULL);
  if (!window)
    return NULL;
  CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT, 12, 12, 448, 60, window,
                  (HMENU)(INT_PTR)kMessageId, instance, NULL);
  return window;
}

int RunProductWindow(StartMode mode)
{
  HINSTANCE instance = GetModuleHandleA(NULL);
  char folder[MAX_PATH];
  GetProgramFolder(folder, sizeof folder);
  char text[kWindowTextSize];
  wsprintfA(text, kMessageFormats[mode], folder);

  if (!RegisterProductClass(instance))
    return 1;
  HWND window = CreateProductWindow(instance, text);
  if (!window)
    return 1;
  // At log-on the product comes up without taking the focus from the user.
  ShowWindow(window, mode == kStartUp ? SW_SHOWNOACTIVATE : SW_SHOW);
  UpdateWindow(window);

  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
