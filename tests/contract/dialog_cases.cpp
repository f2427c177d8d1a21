// Dialogs: the modal loop's end value, the edit's text set and read back (cut at the
// buffer's size), the option check box, and the window's centring by its rectangle,
// the screen's size and SetWindowPos; all done inside WM_INITDIALOG, so nothing waits
// for a person.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/contract/contract.h"

namespace contract {
namespace {

struct TextRead {
  int size;          // the buffer given to GetDlgItemTextA
  UINT result;       // what it returned
  std::string text;  // what the buffer then held, up to its terminator
};

struct DialogRun {
  const char* text;  // set into the edit control
  const int* sizes;
  int count;
  bool initialised;
  LPARAM parameter;
  TextRead reads[8];
};

const INT_PTR kEndValue = 4242;

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_INITDIALOG) return FALSE;
  DialogRun* run = reinterpret_cast<DialogRun*>(lparam);
  run->initialised = true;
  run->parameter = lparam;
  SetDlgItemTextA(dialog, kContractEdit, run->text);
  for (int i = 0; i < run->count && i < 8; ++i) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    run->reads[i].size = run->sizes[i];
    run->reads[i].result = GetDlgItemTextA(dialog, kContractEdit, buffer, run->sizes[i]);
    run->reads[i].text = buffer;
  }
  EndDialog(dialog, kEndValue);
  return TRUE;
}

INT_PTR RunDialog(const Sandbox& box, DialogRun* run) {
  return DialogBoxParamA(box.instance, MAKEINTRESOURCEA(kContractDialog), NULL, Procedure,
                         reinterpret_cast<LPARAM>(run));
}

Outcome EndValueReturned(const Sandbox& box) {
  DialogRun run = {};
  run.text = "";
  INT_PTR result = RunDialog(box, &run);
  if (result != kEndValue || !run.initialised || run.parameter != reinterpret_cast<LPARAM>(&run))
    return Fail("DialogBoxParamA gave %ld (want %ld); WM_INITDIALOG %s, its lParam %s", (long)result, (long)kEndValue,
                run.initialised ? "seen" : "never seen",
                run.parameter == reinterpret_cast<LPARAM>(&run) ? "the parameter" : "not the parameter");
  return Pass();
}

struct CutRow {
  int size;
  UINT result;
  const char* text;
};

// `wineCut`: the text Wine 8.0 is measured to give instead, where the simulation
// cuts between characters and Windows has not been measured.
Outcome Cuts(const Sandbox& box, const char* text, const CutRow* rows, int count, const CutRow* wineCut = nullptr) {
  int sizes[8];
  for (int i = 0; i < count; ++i) sizes[i] = rows[i].size;
  DialogRun run = {};
  run.text = text;
  run.sizes = sizes;
  run.count = count;
  INT_PTR result = RunDialog(box, &run);
  if (result != kEndValue) return Fail("DialogBoxParamA gave %ld, want %ld", (long)result, (long)kEndValue);
  for (int i = 0; i < count; ++i) {
    const TextRead& read = run.reads[i];
    if (box.wine && wineCut && read.size == wineCut->size && read.result == wineCut->result && read.text == wineCut->text)
      return Skip("Wine differs from the simulation here: into %d bytes it gives %u bytes, %s, ending in a lead byte",
                  read.size, read.result, Hex(read.text).c_str());
    if (read.result != rows[i].result || read.text != rows[i].text)
      return Fail("GetDlgItemTextA of %s into %d bytes: got %u, %s; want %u, %s", Hex(text, std::strlen(text)).c_str(),
                  read.size, read.result, Hex(read.text).c_str(), rows[i].result,
                  Hex(rows[i].text, std::strlen(rows[i].text)).c_str());
  }
  return Pass();
}

Outcome TextCutAtBufferSize(const Sandbox& box) {
  const CutRow rows[] = {{9, 8, "abcdefgh"}, {8, 7, "abcdefg"}, {4, 3, "abc"}, {1, 0, ""}};
  return Cuts(box, "abcdefgh", rows, 4);
}

// 表 (95 5C) after "a": a buffer of 3 has room for "a" and one byte of it.
Outcome TextCutAtBufferSizeIn932(const Sandbox& box) {
  const CutRow rows[] = {{5, 4, "a\x95\x5c" "b"}, {4, 3, "a\x95\x5c"}, {3, 1, "a"}, {2, 1, "a"}};
  const CutRow wine = {3, 2, "a\x95"};
  return Cuts(box, "a\x95\x5c" "b", rows, 4, &wine);
}

// ---- Anything else, run inside WM_INITDIALOG ------------------------------------------

typedef Outcome (*DialogBody)(HWND dialog);

struct BodyRun {
  DialogBody body;
  Outcome outcome;
};

INT_PTR CALLBACK BodyProcedure(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_INITDIALOG) return FALSE;
  BodyRun* run = reinterpret_cast<BodyRun*>(lparam);
  run->outcome = run->body(dialog);
  EndDialog(dialog, kEndValue);
  return TRUE;
}

Outcome InDialog(const Sandbox& box, DialogBody body) {
  BodyRun run = {body, Fail("WM_INITDIALOG never came")};
  INT_PTR result = DialogBoxParamA(box.instance, MAKEINTRESOURCEA(kContractDialog), NULL, BodyProcedure,
                                   reinterpret_cast<LPARAM>(&run));
  if (result != kEndValue) return Fail("DialogBoxParamA gave %ld, want %ld", (long)result, (long)kEndValue);
  return run.outcome;
}

// Each text replaces the one before: the installer's default directory, then what a
// person might leave there.
Outcome TextsSetAndReadBack(HWND dialog) {
  std::string longest(MAX_PATH - 1, 'd');  // the directory's limit: 259 and the NUL
  longest[0] = 'c';
  const char* texts[] = {"c:\\program files\\Brindlex", "d:\\x", "", "caf\xe9 \\ \"q\"", longest.c_str()};
  for (const char* text : texts) {
    if (!SetDlgItemTextA(dialog, kContractEdit, text))
      return Fail("SetDlgItemTextA(\"%.30s\"): GLE=%lu", text, (unsigned long)GetLastError());
    char buffer[MAX_PATH];
    std::memset(buffer, '#', sizeof buffer);
    UINT length = GetDlgItemTextA(dialog, kContractEdit, buffer, MAX_PATH);
    if (length != std::strlen(text) || std::strcmp(buffer, text) != 0)
      return Fail("after SetDlgItemTextA of %u bytes (%s), GetDlgItemTextA gave %u: %s", (unsigned)std::strlen(text),
                  Hex(text, std::strlen(text)).c_str(), length, Hex(buffer, length < MAX_PATH ? length : 0).c_str());
  }
  return Pass();
}

Outcome TextSetAndReadBack(const Sandbox& box) { return InDialog(box, TextsSetAndReadBack); }

struct CheckRow {
  WPARAM set;  // BM_SETCHECK's state
  LRESULT get;  // BM_GETCHECK after it
};

// Starts cleared, as the template makes it; each state then stays until the next.
Outcome CheckStates(HWND dialog) {
  LRESULT initial = SendDlgItemMessageA(dialog, kContractCheckBox, BM_GETCHECK, 0, 0);
  if (initial != BST_UNCHECKED) return Fail("BM_GETCHECK of a new check box: %ld, want 0", (long)initial);
  const CheckRow rows[] = {{BST_CHECKED, BST_CHECKED}, {BST_CHECKED, BST_CHECKED}, {BST_UNCHECKED, BST_UNCHECKED},
                           {BST_CHECKED, BST_CHECKED}};
  for (const CheckRow& row : rows) {
    LRESULT set = SendDlgItemMessageA(dialog, kContractCheckBox, BM_SETCHECK, row.set, 0);
    LRESULT got = SendDlgItemMessageA(dialog, kContractCheckBox, BM_GETCHECK, 0, 0);
    if (set != 0 || got != row.get)
      return Fail("BM_SETCHECK %lu gave %ld, then BM_GETCHECK %ld; want 0, %ld", (unsigned long)row.set, (long)set,
                  (long)got, (long)row.get);
  }
  return Pass();
}

Outcome CheckBoxSetAndRead(const Sandbox& box) { return InDialog(box, CheckStates); }

struct MoveRow {
  const char* label;
  bool centre;  // to the installer's centre, else to x, y
  int x, y;
  int cx, cy;  // ignored under SWP_NOSIZE
};

const MoveRow kMoves[] = {
    {"to the centre, as the installer moves it", true, 0, 0, 0, 0},
    {"elsewhere, with a size that SWP_NOSIZE ignores", false, 7, 11, 3, 5},
};

std::string Rect(const RECT& r) {
  char text[80];
  std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", (long)r.left, (long)r.top, (long)r.right, (long)r.bottom);
  return text;
}

Outcome Moves(HWND dialog) {
  RECT start;
  if (!GetWindowRect(dialog, &start)) return Fail("GetWindowRect: GLE=%lu", (unsigned long)GetLastError());
  int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // The template puts the dialog at the screen's origin: its right and bottom edges
  // are its size, which the installer's centring counts on.
  if (start.left != 0 || start.top != 0 || start.right <= 0 || start.bottom <= 0)
    return Fail("GetWindowRect of a dialog placed at 0,0: %s; want (0,0) and a size", Rect(start).c_str());
  // The screen both sides have: the Xvfb of scripts/wine.sh, the simulation's after Reset.
  if (screenWidth != 1024 || screenHeight != 768 || screenWidth < start.right || screenHeight < start.bottom)
    return Fail("GetSystemMetrics: a screen of %dx%d for a dialog of %ldx%ld; want 1024x768", screenWidth,
                screenHeight, (long)start.right, (long)start.bottom);
  for (const MoveRow& row : kMoves) {
    int x = row.centre ? (screenWidth - start.right) / 2 : row.x;
    int y = row.centre ? (screenHeight - start.bottom) / 2 : row.y;
    BOOL moved = SetWindowPos(dialog, NULL, x, y, row.cx, row.cy, SWP_NOSIZE);
    RECT now = {};
    GetWindowRect(dialog, &now);
    if (!moved || now.left != x || now.top != y || now.right - now.left != start.right ||
        now.bottom - now.top != start.bottom)
      return Fail("SetWindowPos %s (%d,%d, SWP_NOSIZE): %d, then %s; want (%d,%d) with the size %ldx%ld kept",
                  row.label, x, y, moved, Rect(now).c_str(), x, y, (long)start.right, (long)start.bottom);
  }
  return Pass();
}

Outcome MovedKeepingItsSize(const Sandbox& box) { return InDialog(box, Moves); }

}  // namespace

const Case kDialogCases[] = {
    {"Dialogs", "EndValueReturned", EndValueReturned, 0, nullptr},
    {"Dialogs", "TextCutAtBufferSize", TextCutAtBufferSize, 0, nullptr},
    {"Dialogs", "TextCutAtBufferSizeIn932", TextCutAtBufferSizeIn932, 932, nullptr},
    {"Dialogs", "TextSetAndReadBack", TextSetAndReadBack, 0, nullptr},
    {"Dialogs", "CheckBoxSetAndRead", CheckBoxSetAndRead, 0, nullptr},
    {"Dialogs", "MovedKeepingItsSize", MovedKeepingItsSize, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
