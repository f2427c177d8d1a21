// USER32: the one modal dialog with its controls, driven by the test's script of
// user actions; message boxes answered from the test's script; and the text
// services, CharNextA/CharPrevA by character of the code page and wvsprintfA.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "internal.h"

namespace {

struct Control {
  std::string text;
  int check = BST_UNCHECKED;
};

}  // namespace

// An HWND is a plain pointer to one of these. The object outlives the dialog it stands for:
// closing only clears `live`, and the memory goes when ResetWindows replaces the state.
struct SimWindow {
  std::map<int, Control> controls;  // made on first use by id
  RECT rect;
  DLGPROC procedure;
  HWND owner;
  int templateId;
  bool live = true;      // created and not yet destroyed
  bool ended = false;    // EndDialog was called
  INT_PTR endValue = 0;
  // More than 1 when a procedure is re-entered, for example by a Click made while its own message
  // box is up.
  int dispatchDepth = 0;  // procedure calls in progress
  bool modalLoop = true;  // DialogBoxParamA has not returned yet
};

namespace sim {
namespace {

using detail::AddProblem;
using detail::EnterCall;
using detail::SetError;

struct QueuedAnswer {
  int answer;
  std::function<void()> whileOpen;
};

// All the state of this part of the machine, replaced as a whole by ResetWindows, so a new field
// needs a default that suits a fresh machine.
struct Windows {
  int screenWidth = 1024;
  int screenHeight = 768;
  int dialogWidth = 455;
  int dialogHeight = 236;
  std::vector<std::unique_ptr<SimWindow>> dialogs;
  // Stays on the last dialog after it has closed, so that its texts, end value and owner can still
  // be read. Whether it is open is told by `live` and `ended`, not by this being non-null.
  SimWindow* current = nullptr;
  // Held by id and not by dialog, so a mark made before a dialog opens applies to it and to later
  // ones until the reset.
  std::set<int> checkBoxes;
  std::deque<std::function<void()>> actions;
  std::vector<WindowMove> moves;
  std::vector<MessageBox> boxes;
  std::deque<QueuedAnswer> answers;
  std::function<int(const MessageBox&)> answerer;
};

// The title a message box without a caption shows on an English system.
constexpr const char* kDefaultMessageBoxCaption = "Error";

constexpr int kFormatLimit = 1024;  // wvsprintfA writes at most this many characters

// The character after `at` in a NUL-terminated text; `at` itself at the terminator.
LPCSTR NextCharacter(LPCSTR at) {
  if (*at == '\0') return at;
  // A lead byte right before the terminator counts as one byte, so a walk never steps over the
  // NUL.
  return detail::IsLeadByte(static_cast<unsigned char>(*at)) && at[1] != '\0' ? at + 2 : at + 1;
}

// wsprintf's conversions rewritten for the host's vsnprintf: an "l" before an integer
// conversion means 32 bits on Windows, so it is dropped (the host's long is 64).
// Anything wsprintf cannot do (floating point, "*", "+", " ", wide strings) is a Problem.
std::string HostFormat(const std::string& format) {
  // "%08lX" shows the path: the '%' is copied, "08" becomes the directive, the 'l' is skipped, and
  // "%08X" comes out.
  std::string host;
  for (size_t i = 0; i < format.size(); ++i) {
    host += format[i];
    if (format[i] != '%') continue;
    if (++i >= format.size()) break;
    if (format[i] == '%') {
      host += '%';
      continue;
    }
    size_t start = i;
    while (i < format.size() && std::strchr("-#0", format[i])) ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    if (i < format.size() && format[i] == '.') {
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    }
    std::string directive = format.substr(start, i - start);
    bool longForm = i < format.size() && format[i] == 'l';
    bool shortForm = i < format.size() && format[i] == 'h';
    if (longForm || shortForm) ++i;
    char conversion = i < format.size() ? format[i] : '\0';
    // strchr also finds the terminating NUL of its list, so a format that ends inside a directive
    // has to be ruled out first.
    bool supported = conversion && std::strchr("cdiuxXsp", conversion) &&
                     !(longForm && (conversion == 's' || conversion == 'c'));
    if (!supported) {
      AddProblem("wvsprintfA: the format \"" + format + "\" uses a conversion wsprintf does not have");
      host += directive + (conversion ? std::string(1, conversion) : std::string());
      continue;
    }
    // "%hs" and "%hc" are the ANSI forms; "%hd" narrows as the host does too.
    if (shortForm && conversion != 's' && conversion != 'c') directive += 'h';
    host += directive + conversion;
  }
  return host;
}

Windows& windows() {
  static Windows state;
  return state;
}

// The pointer is compared with `current` before it is followed, so a stale or made-up handle is
// never dereferenced. A dialog that has ended but whose procedure is still running counts as live.
bool IsLiveDialog(HWND window) { return window && window == windows().current && window->live; }

// Every message to the procedure goes through here so that the depth is right. If a nested call
// ends a left-open dialog, the depth falls from 2 to 1 and the window stays live for the outer
// call, which destroys it on reaching 0. Inside the modal loop DialogBoxParamA does that itself.
LRESULT Dispatch(SimWindow* dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  ++dialog->dispatchDepth;
  LRESULT result = dialog->procedure(dialog, message, wparam, lparam);
  --dialog->dispatchDepth;
  // Outside its modal loop an ended dialog is destroyed once its procedure returns.
  if (dialog->dispatchDepth == 0 && !dialog->modalLoop && dialog->ended) dialog->live = false;
  return result;
}

// The dialog a user action goes to: the open one. Actions on an ended dialog (hidden
// while its procedure finishes) do nothing; with no dialog at all they are a Problem.
SimWindow* DialogForAction(const char* action) {
  SimWindow* dialog = windows().current;
  if (!dialog || !dialog->live) {
    AddProblem(std::string(action) + ": no dialog is open");
    return nullptr;
  }
  return dialog->ended ? nullptr : dialog;
}

// The buttons a message box type shows, for checking scripted answers.
std::set<int> Buttons(UINT type) {
  // The low four bits choose the buttons; icon and default-button flags lie above them. MB_YESNO
  // with a question icon is 0x24, and 0x24 & 0xF gives 4, MB_YESNO again.
  switch (type & 0xFu) {
    case MB_OK: return {IDOK};
    case 0x1u: return {IDOK, IDCANCEL};
    case 0x3u: return {IDYES, IDNO, IDCANCEL};
    // Windows gives a Yes/No box no way to close it; Wine does (Escape, Alt+F4, the
    // close box), and it then answers IDCANCEL.
    case MB_YESNO: return {IDYES, IDNO, IDCANCEL};
    // An empty set means the type is not known here, and CheckAnswer then accepts any answer.
    default: return {};
  }
}

// Only records a Problem; MessageBoxA still hands the answer to its caller.
void CheckAnswer(const MessageBox& box, int answer) {
  std::set<int> buttons = Buttons(box.type);
  if (!buttons.empty() && !buttons.count(answer))
    AddProblem("message box \"" + box.text + "\" answered " + std::to_string(answer) +
               ", which is none of its buttons");
}

// Makes the control when the id is new, so no id is ever reported as missing. The pointer stays
// good while other controls are added, since map nodes do not move.
Control* FindControl(HWND dialog, int id) { return &dialog->controls[id]; }

}  // namespace

namespace detail {

// Frees every dialog, so handles from before the reset must not be followed. Scripts, answers,
// check box marks and sizes return to their defaults too.
void ResetWindows() { windows() = Windows(); }

// Callers ask for the fault first, so a call made to fail returns before its window is looked at
// and adds no Problem here.
bool CheckDialogWindow(HWND window, const char* call) {
  if (IsLiveDialog(window)) return true;
  AddProblem(std::string(call) + " on a window that is not the open dialog");
  SetError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

// A null owner is allowed. A wrong one is only recorded, and the call goes on.
void CheckOwner(HWND owner, const char* call) {
  if (owner && !IsLiveDialog(owner)) AddProblem(std::string(call) + ": the owner is not the open dialog");
}

}  // namespace detail

void SetScreenSize(int width, int height) {
  // This has to come first in each setter: it may run Reset, which replaces the state, and a value
  // stored earlier would be lost at the first simulated call.
  detail::EnsureStarted();
  windows().screenWidth = width;
  windows().screenHeight = height;
}

// Read when DialogBoxParamA makes a dialog; one that is already open keeps its rectangle.
void SetDialogSize(int width, int height) {
  detail::EnsureStarted();
  windows().dialogWidth = width;
  windows().dialogHeight = height;
}

// Actions run in order after WM_INITDIALOG. One queued by a running action joins the same run, but
// whatever is left when the dialog finishes is dropped, so queue before the dialog opens.
void QueueAction(std::function<void()> action) {
  detail::EnsureStarted();
  windows().actions.push_back(std::move(action));
}

// Changes the text directly: the procedure gets no notification, and nothing enters the call log.
void TypeText(int id, const std::string& text) {
  if (SimWindow* dialog = DialogForAction("TypeText")) FindControl(dialog, id)->text = text;
}

void Click(int id) {
  SimWindow* dialog = DialogForAction("Click");
  if (!dialog) return;
  if (windows().checkBoxes.count(id)) {
    Control* control = FindControl(dialog, id);
    // Toggled before the command is sent, so a procedure that asks with BM_GETCHECK sees the new
    // state, as with an automatic check box.
    control->check = control->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  }
  Dispatch(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Sends the command as given; unlike Click it toggles no check box.
void SendCommand(WPARAM wparam, LPARAM lparam) {
  if (SimWindow* dialog = DialogForAction("SendCommand")) Dispatch(dialog, WM_COMMAND, wparam, lparam);
}

// A result of 0 may come from the procedure or mean that no dialog took the message.
LRESULT SendDialogMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  SimWindow* dialog = DialogForAction("SendDialogMessage");
  return dialog ? Dispatch(dialog, message, wparam, lparam) : 0;
}

void MakeCheckBox(int id) {
  detail::EnsureStarted();
  windows().checkBoxes.insert(id);
}

HWND Dialog() { return windows().current; }

// Looks the id up without making a control, so a query leaves the dialog unchanged. An unknown id
// reads as empty, and a closed dialog still answers.
std::string ControlText(int id) {
  SimWindow* dialog = windows().current;
  if (!dialog) return {};
  auto control = dialog->controls.find(id);
  return control == dialog->controls.end() ? std::string() : control->second.text;
}

int CheckState(int id) {
  SimWindow* dialog = windows().current;
  if (!dialog) return BST_UNCHECKED;
  auto control = dialog->controls.find(id);
  return control == dialog->controls.end() ? BST_UNCHECKED : control->second.check;
}

// Turns false as soon as EndDialog is called, while calls from the still running procedure go on
// being accepted.
bool DialogOpen() { return windows().current && windows().current->live && !windows().current->ended; }

INT_PTR DialogEndValue() { return windows().current ? windows().current->endValue : 0; }

int DialogTemplateId() { return windows().current ? windows().current->templateId : 0; }

HWND DialogOwner() { return windows().current ? windows().current->owner : nullptr; }

const std::vector<WindowMove>& WindowMoves() { return windows().moves; }

const std::vector<MessageBox>& MessageBoxes() { return windows().boxes; }

// Each answer serves one box, in the order queued. `whileOpen` may be empty; otherwise it runs
// after the box is recorded and before MessageBoxA returns.
void AnswerMessageBox(int answer, std::function<void()> whileOpen) {
  detail::EnsureStarted();
  windows().answers.push_back({answer, std::move(whileOpen)});
}

// Asked only when no queued answer is left; an empty function removes it.
void SetMessageBoxAnswerer(std::function<int(const MessageBox&)> answerer) {
  detail::EnsureStarted();
  windows().answerer = std::move(answerer);
}

}  // namespace sim

// ---- USER32 -----------------------------------------------------------------------------------

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // A failed call records no box and uses up no answer, so the next box gets that answer.
  if (sim::detail::CallFails("MessageBoxA", sim::detail::Text(text))) return 0;
  sim::detail::CheckOwner(owner, "MessageBoxA");
  sim::Windows& state = sim::windows();
  // A null caption and an empty one are kept apart: null gives the title "Error", while an empty
  // caption stays empty.
  sim::MessageBox box{owner, sim::detail::Text(text), caption != nullptr, sim::detail::Text(caption), type,
                      caption ? std::string(caption) : std::string(sim::kDefaultMessageBoxCaption)};
  state.boxes.push_back(box);
  if (!state.answers.empty()) {
    // Taken off the queue before the callback runs, because the callback may queue more answers or
    // cause another box, which must get the next answer and not this one.
    sim::QueuedAnswer queued = std::move(state.answers.front());
    state.answers.pop_front();
    if (queued.whileOpen) queued.whileOpen();
    sim::CheckAnswer(box, queued.answer);
    return queued.answer;
  }
  if (state.answerer) {
    int answer = state.answerer(box);
    sim::CheckAnswer(box, answer);
    return answer;
  }
  sim::detail::AddProblem("a message box with no scripted answer: \"" + box.text + "\"");
  return 0;
}

// Makes the dialog, sends WM_INITDIALOG and then plays the queued actions until the dialog ends or
// the script runs out. An early return of -1 leaves the actions queued for the next dialog.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR dialogTemplate, HWND owner, DLGPROC procedure,
                        LPARAM parameter) {
  // A numbered template is a small integer in place of a pointer; a named one becomes 0, which is
  // reported below.
  int templateId = IS_INTRESOURCE(dialogTemplate) ? static_cast<int>(reinterpret_cast<uintptr_t>(dialogTemplate)) : 0;
  if (sim::detail::CallFails("DialogBoxParamA", std::to_string(templateId))) return -1;
  sim::Windows& state = sim::windows();
  if (instance != sim::Instance()) sim::detail::AddProblem("DialogBoxParamA: not the installer's module");
  if (!templateId) sim::detail::AddProblem("DialogBoxParamA: the template is named, not numbered");
  sim::detail::CheckOwner(owner, "DialogBoxParamA");
  // Only a dialog still in its modal loop blocks a new one. One that an earlier script left open
  // does not, and is closed below.
  if (!procedure || (state.current && state.current->live && state.current->modalLoop)) {
    sim::detail::AddProblem(procedure ? "DialogBoxParamA while a dialog is already running"
                                      : "DialogBoxParamA without a dialog procedure");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (state.current) state.current->live = false;  // one left open by an earlier script
  auto dialog = std::make_unique<SimWindow>();
  dialog->rect = {0, 0, state.dialogWidth, state.dialogHeight};
  dialog->procedure = procedure;
  dialog->owner = owner;
  dialog->templateId = templateId;
  // Set before the move, which leaves `dialog` empty.
  state.current = dialog.get();
  state.dialogs.push_back(std::move(dialog));
  SimWindow* window = state.current;

  sim::Dispatch(window, WM_INITDIALOG, 0, parameter);
  // A dialog ended during WM_INITDIALOG plays no action at all.
  while (!window->ended && !state.actions.empty()) {
    std::function<void()> action = std::move(state.actions.front());
    state.actions.pop_front();
    action();
  }
  state.actions.clear();  // what the user would have done after the end never happens
  // From here on Dispatch destroys the dialog when it ends, and another may be opened.
  window->modalLoop = false;
  // The script ran out first. The dialog stays live, so the test can inspect it and go on with
  // Click or SendDialogMessage.
  if (!window->ended) return sim::kLeftOpen;
  window->live = false;
  return window->endValue;
}

// Only marks the dialog. The procedure runs on and can still read its controls; a second call
// replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (sim::detail::CallFails("EndDialog", std::to_string(result))) return FALSE;
  if (!sim::detail::CheckDialogWindow(dialog, "EndDialog")) return FALSE;
  dialog->ended = true;
  dialog->endValue = result;
  return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  if (sim::detail::CallFails("SetDlgItemTextA", std::to_string(id))) return FALSE;
  if (!sim::detail::CheckDialogWindow(dialog, "SetDlgItemTextA")) return FALSE;
  sim::FindControl(dialog, id)->text = sim::detail::Text(text);
  return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  // EnterCall is used in place of CallFails because a failure must also empty the caller's buffer,
  // whether it comes from a fault or a wrong window.
  auto fault = sim::detail::EnterCall("GetDlgItemTextA", std::to_string(id));
  if (fault || !sim::detail::CheckDialogWindow(dialog, "GetDlgItemTextA")) {
    if (fault) sim::detail::SetError(static_cast<DWORD>(*fault));
    if (text && size > 0) text[0] = '\0';
    return 0;
  }
  if (!text || size <= 0) return 0;
  const std::string& value = sim::FindControl(dialog, id)->text;
  // A text cut to the buffer is cut between characters, never after a lead byte.
  size_t fits = 0;
  // One byte is kept for the terminator. With size 4 and a 932 text of "ab" plus one double-byte
  // character, `fits` goes 0, 1, 2; the next step would be 4, over the limit of 3, so "ab" is
  // copied and 2 returned.
  while (fits < value.size()) {
    size_t next = fits + sim::detail::CharacterLength(value, fits);
    if (next > static_cast<size_t>(size - 1)) break;
    fits = next;
  }
  sim::detail::CopyBounded(text, value.substr(0, fits), static_cast<size_t>(size));
  return static_cast<UINT>(fits);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM) {
  if (sim::detail::CallFails("SendDlgItemMessageA", std::to_string(id))) return 0;
  if (!sim::detail::CheckDialogWindow(dialog, "SendDlgItemMessageA")) return 0;
  Control* control = sim::FindControl(dialog, id);
  switch (message) {
    case BM_SETCHECK:
      // Stored as given for any id, whether or not MakeCheckBox named it.
      control->check = static_cast<int>(wparam);
      return 0;
    case BM_GETCHECK:
      return control->check;
    default:
      sim::detail::AddProblem("SendDlgItemMessageA: message " + std::to_string(message) + " is not simulated");
      return 0;
  }
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  if (sim::detail::CallFails("GetWindowRect")) return FALSE;
  if (!sim::detail::CheckDialogWindow(window, "GetWindowRect")) return FALSE;
  if (!rect) {
    sim::detail::AddProblem("GetWindowRect without a RECT");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = window->rect;
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (sim::detail::CallFails("GetSystemMetrics", std::to_string(index))) return 0;
  if (index == SM_CXSCREEN) return sim::windows().screenWidth;
  if (index == SM_CYSCREEN) return sim::windows().screenHeight;
  sim::detail::AddProblem("GetSystemMetrics: index " + std::to_string(index) + " is not simulated");
  return 0;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (sim::detail::CallFails("SetWindowPos")) return FALSE;
  if (!sim::detail::CheckDialogWindow(window, "SetWindowPos")) return FALSE;
  // Records the raw arguments, including those the flags tell the call to ignore.
  sim::windows().moves.push_back({window, insertAfter, x, y, cx, cy, flags});
  RECT& rect = window->rect;
  // The size is taken before the corner moves, so a move alone carries the far edges along. A 455
  // by 236 dialog at 0,0 moved to 284,266 with SWP_NOSIZE ends at right 739 and bottom 502.
  LONG width = rect.right - rect.left;
  LONG height = rect.bottom - rect.top;
  if (!(flags & SWP_NOSIZE)) {
    width = cx;
    height = cy;
  }
  if (!(flags & SWP_NOMOVE)) {
    rect.left = x;
    rect.top = y;
  }
  rect.right = rect.left + width;
  rect.bottom = rect.top + height;
  return TRUE;
}

// ---- USER32: text -----------------------------------------------------------------------------------

LPSTR CharNextA(LPCSTR current) {
  // The result can be ignored: FailCall refuses to set a fault on this call. It is entered for the
  // log and the count.
  sim::detail::EnterCall("CharNextA", sim::detail::Text(current));
  if (!current) {
    sim::detail::AddProblem("CharNextA with a null text");
    return nullptr;
  }
  return const_cast<LPSTR>(sim::NextCharacter(current));
}

// As Windows does: a double-byte text cannot be walked backwards, so the walk goes
// forward from the start to the last character that begins before `current`.
LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
  sim::detail::EnterCall("CharPrevA", sim::detail::Text(start));
  if (!start || !current) {
    sim::detail::AddProblem("CharPrevA with a null text");
    return const_cast<LPSTR>(start);
  }
  LPCSTR at = start;
  while (at < current) {
    LPCSTR next = sim::NextCharacter(at);
    // In 932, take the bytes 83 5C 41 with `current` at offset 2: the first step already reaches
    // 2, so the answer is offset 0 and not the trail byte 5C. The second test ends the walk at the
    // terminator when `current` lies beyond it.
    if (next >= current || next == at) break;
    at = next;
  }
  return const_cast<LPSTR>(at);
}

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments) {
  sim::detail::EnterCall("wvsprintfA", sim::detail::Text(format));
  if (!buffer || !format) {
    sim::detail::AddProblem("wvsprintfA with a null buffer or format");
    return 0;
  }
  std::string hostFormat = sim::HostFormat(format);
  va_list copy;
  // The host's formatter uses up the list it is given, so it works on a copy and the caller's
  // stays where it was.
  va_copy(copy, arguments);
  // The limit is the only bound, as the call carries no buffer size: the caller must have room for
  // the whole text and its terminator, up to 1025 bytes.
  int length = std::vsnprintf(buffer, sim::kFormatLimit + 1, hostFormat.c_str(), copy);
  va_end(copy);
  if (length < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the full text would have had, so a text of 1500 characters is
  // reported as the 1024 written.
  return std::min(length, sim::kFormatLimit);
}
