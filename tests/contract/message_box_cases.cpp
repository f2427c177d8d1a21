// Message boxes: every message of the installer is a MessageBoxA with MB_OK or
// MB_YESNO, no icon, and a caption or none. What it relies on: the button pressed
// is the answer, and no caption shows the platform's default. A person presses
// the button (WillPressInMessageBox), finding the box by its text.
#include <cstring>

#include "tests/contract/contract.h"

namespace contract {
namespace {

struct BoxRow {
  const char* label;
  const char* text;
  const char* caption;  // null: the platform's default
  UINT type;
  int press;
  const char* title;  // what the box's title bar shows
};

const BoxRow kAnswers[] = {
    {"Yes in a question", "Contract: answer Yes.", "c:\\program files\\Brindlex", MB_YESNO, IDYES,
     "c:\\program files\\Brindlex"},
    {"No in a question", "Contract: answer No.", "Question", MB_YESNO, IDNO, "Question"},
    {"OK in a notice", "Contract: acknowledge.", "Notice", MB_OK, IDOK, "Notice"},
};

// "Error" is the default caption of an English system (Windows' and Wine's).
const BoxRow kDefaultCaptions[] = {
    {"a question without a caption", "Contract: no caption, answer Yes.", NULL, MB_YESNO, IDYES, "Error"},
    {"a notice without a caption", "Contract: no caption, acknowledge.", NULL, MB_OK, IDOK, "Error"},
};

Outcome Boxes(const BoxRow* rows, size_t count) {
  for (const BoxRow* row = rows; row < rows + count; ++row) {
    WillPressInMessageBox(row->text, row->press);
    int answer = MessageBoxA(NULL, row->text, row->caption, row->type);
    Seen seen = WhatWasSeen();
    if (!seen.trouble.empty()) return Fail("%s: %s (MessageBoxA gave %d)", row->label, seen.trouble.c_str(), answer);
    if (answer != row->press || seen.title != row->title)
      return Fail("%s: MessageBoxA gave %d under the title \"%s\"; want %d under \"%s\"", row->label, answer,
                  seen.title.c_str(), row->press, row->title);
  }
  return Pass();
}

Outcome AnsweredAsPressed(const Sandbox&) { return Boxes(kAnswers, sizeof kAnswers / sizeof kAnswers[0]); }
Outcome NoCaptionShowsTheDefault(const Sandbox&) {
  return Boxes(kDefaultCaptions, sizeof kDefaultCaptions / sizeof kDefaultCaptions[0]);
}

}  // namespace

const Case kMessageBoxCases[] = {
    {"MessageBoxes", "AnsweredAsPressed", AnsweredAsPressed, 0, nullptr},
    {"MessageBoxes", "NoCaptionShowsTheDefault", NoCaptionShowsTheDefault, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
