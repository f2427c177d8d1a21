// Dialogs: the modal loop's end value, and GetDlgItemTextA's cut at the buffer's
// size; all done inside WM_INITDIALOG, so nothing waits for a person.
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

}  // namespace

const Case kDialogCases[] = {
    {"Dialogs", "EndValueReturned", EndValueReturned, 0, nullptr},
    {"Dialogs", "TextCutAtBufferSize", TextCutAtBufferSize, 0, nullptr},
    {"Dialogs", "TextCutAtBufferSizeIn932", TextCutAtBufferSizeIn932, 932, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
