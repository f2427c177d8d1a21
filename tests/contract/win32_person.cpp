// What comes from outside the cases' own calls, on Windows: a person, played by a
// second thread of the program, who waits for the window the case's thread is about
// to show, finds it by a text it shows, reads its title and presses a button (posts
// the button's command to it, which is what a click ends in); and contract.exe
// started again, seen through the marker it writes.
#include <cstdio>
#include <cstring>

#include "tests/contract/contract.h"

namespace contract {
namespace {

const DWORD kPatience = 3000;  // ms for a window to come up, or a started program to write
const DWORD kGlance = 5;       // ms between looks

struct Watch {
  DWORD thread;  // the case's, which owns the window
  char text[MAX_PATH];
  int button;
  bool checkButton;  // a message box: the button must be one of its own
  HANDLE stop;       // set once the case's call has returned
  HANDLE worker;
  Seen seen;
};

Watch gWatch;

struct Search {
  const char* text;
  bool found;
};

BOOL CALLBACK ChildShows(HWND child, LPARAM lparam) {
  Search* search = reinterpret_cast<Search*>(lparam);
  char text[MAX_PATH];
  if (GetWindowTextA(child, text, sizeof text) > 0 && std::strcmp(text, search->text) == 0) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

struct Finding {
  const Watch* watch;
  HWND window;
};

// A shown dialog of the case's thread that has a control showing the text.
BOOL CALLBACK WindowShows(HWND window, LPARAM lparam) {
  Finding* finding = reinterpret_cast<Finding*>(lparam);
  char kind[16];
  if (GetWindowThreadProcessId(window, NULL) != finding->watch->thread || !IsWindowVisible(window) ||
      !GetClassNameA(window, kind, sizeof kind) || std::strcmp(kind, "#32770") != 0)
    return TRUE;
  Search search = {finding->watch->text, false};
  EnumChildWindows(window, ChildShows, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return TRUE;
  finding->window = window;
  return FALSE;
}

DWORD WINAPI Person(LPVOID) {
  Watch& watch = gWatch;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < kPatience) {
    Finding finding = {&watch, NULL};
    EnumWindows(WindowShows, reinterpret_cast<LPARAM>(&finding));
    if (finding.window) {
      char title[MAX_PATH] = "";
      GetWindowTextA(finding.window, title, sizeof title);
      watch.seen.shown = true;
      watch.seen.title = title;
      HWND button = GetDlgItem(finding.window, watch.button);
      if (watch.checkButton && !button) {
        char trouble[64];
        std::snprintf(trouble, sizeof trouble, "the box has no button %d", watch.button);
        watch.seen.trouble = trouble;
      }
      // Even without that button: the box ends on any button's command, and the case
      // must not be left waiting.
      PostMessageA(finding.window, WM_COMMAND, MAKEWPARAM(watch.button, BN_CLICKED), (LPARAM)button);
      return 0;
    }
    if (WaitForSingleObject(watch.stop, kGlance) == WAIT_OBJECT_0) break;
  }
  watch.seen.trouble = std::string("no window showing \"") + watch.text + "\" came up";
  return 0;
}

void StartPerson(const char* text, int button, bool checkButton) {
  gWatch.thread = GetCurrentThreadId();
  std::snprintf(gWatch.text, sizeof gWatch.text, "%s", text);
  gWatch.button = button;
  gWatch.checkButton = checkButton;
  gWatch.seen = Seen{false, "", ""};
  gWatch.stop = CreateEventA(NULL, TRUE, FALSE, NULL);
  gWatch.worker = CreateThread(NULL, 0, Person, NULL, 0, NULL);
}

}  // namespace

void WillPressInMessageBox(const char* text, int button) { StartPerson(text, button, true); }

void WillCancelFolderBrowser(const char* title) { StartPerson(title, IDCANCEL, false); }

Seen WhatWasSeen() {
  if (!gWatch.worker) return Seen{false, "", "no person was asked to watch"};
  SetEvent(gWatch.stop);
  // The person is left as they are (and the watch with them) if they do not finish.
  if (WaitForSingleObject(gWatch.worker, 2 * kPatience) != WAIT_OBJECT_0)
    return Seen{false, "", "the person did not finish"};
  CloseHandle(gWatch.worker);
  CloseHandle(gWatch.stop);
  gWatch.worker = NULL;
  return gWatch.seen;
}

std::string MarkerOfStartedProgram(const Sandbox&, const char* path) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < kPatience) {
    std::string bytes;
    if (IsFile(path) && GetBytes(path, &bytes)) return bytes;
    Sleep(kGlance);
  }
  return "";
}

}  // namespace contract
