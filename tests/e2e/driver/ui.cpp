/*
 * Drives a program's windows from a separate process: it starts the program, finds its dialog and
 * message boxes by enumerating top-level windows, and plays clicks and keys into them.
 * TryStartInstaller fills the Installer with the process handles and the dialog; the calls that
 * take an Installer rely on those, so it has to run first. Clicks and keystrokes are posted and
 * return at once, so their effect is awaited by polling the window, while texts and states are
 * read by sends with a time limit. The exit code is picked up along the way, whenever a wait
 * notices that the process has ended.
 */
#include "ui.h"

#include <algorithm>

#include "report.h"

namespace e2e {

const char kDialogCaption[] = "Brindlex installation";
const char kDefaultCaption[] = "Error";

namespace {

const DWORD kPollMs = 20;
// Limits one single send. The polling loops count only their own sleeps, so a window that does not
// respond can stretch them beyond their nominal time.
const DWORD kMessageTimeoutMs = 10000;
const DWORD kDialogTimeoutMs = 30000;
const int kMessageBoxIconId = 0x0440;  // where the platform's message box puts its icon

// A message to a window of another process, never waiting forever on it.
LRESULT SendWithTimeout(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  // A time-out and a genuine result of 0 look the same to callers: an unresponsive window reads as
  // having no text, no check mark and no icon.
  if (!SendMessageTimeoutA(window, message, wparam, lparam, SMTO_NORMAL, kMessageTimeoutMs, &result)) return 0;
  return (LRESULT)result;
}

struct WindowSearch {
  DWORD processId;          // 0: any process
  const char* className;    // null: any class
  const char* caption;      // null: any caption
  HWND exclude;
  std::vector<HWND> found;
};

// Returns TRUE on every path, because FALSE would stop EnumWindows before it has reached the
// remaining windows.
BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter) {
  WindowSearch& search = *reinterpret_cast<WindowSearch*>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // The process filter comes first so that, when a process is given, no text is requested from
  // windows of unrelated programs, each of which could hold up the search until the send times
  // out.
  if (search.processId && processId != search.processId) return TRUE;
  if (window == search.exclude || !IsWindowVisible(window)) return TRUE;
  // Window class names are case-insensitive on the platform; the caption below has to match
  // exactly.
  if (search.className && !SameTextIgnoringCase(ClassName(window), search.className)) return TRUE;
  if (search.caption && WindowText(window) != search.caption) return TRUE;
  search.found.push_back(window);
  return TRUE;
}

std::vector<HWND> TopWindows(DWORD processId, const char* className, const char* caption, HWND exclude) {
  WindowSearch search{processId, className, caption, exclude, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Latches the end of the process: the first call that sees it stores the exit code, and later
// calls answer from the flag. It does not block, so the polling loops can call it on each round.
bool ProcessEnded(Installer& installer) {
  if (installer.exited) return true;
  if (WaitForSingleObject(installer.process.hProcess, 0) != WAIT_OBJECT_0) return false;
  installer.exited = true;
  GetExitCodeProcess(installer.process.hProcess, &installer.exitCode);
  return true;
}

std::string EnvironmentBlock(const EnvironmentChanges& changes) {
  std::string block;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry; entry += lstrlenA(entry) + 1) {
    std::string text = entry;
    // The search starts at index 1 because the platform keeps per-drive current directories in
    // entries that begin with an equals sign. For "=C:=C:\work" the name found is "=C:", where a
    // search from 0 would give an empty name.
    size_t equals = text.find('=', 1);
    std::string name = equals == std::string::npos ? text : text.substr(0, equals);
    bool replaced = false;
    for (const auto& change : changes)
      if (SameTextIgnoringCase(change.first, name)) replaced = true;
    if (!replaced) block += text + '\0';
  }
  FreeEnvironmentStringsA(strings);
  // The driver's own entries of these names were left out above, so a variable with an empty value
  // ends up absent from the block rather than set to nothing.
  for (const auto& change : changes)
    if (!change.second.empty()) block += change.first + "=" + change.second + '\0';
  // Each entry ends with its own null; this additional one marks the end of the whole block.
  return block + '\0';
}

const char* ButtonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDRETRY: return "Retry";
    case IDABORT: return "Abort";
    case IDIGNORE: return "Ignore";
    default: return "?";
  }
}

// Joins the names in the order given, so {IDYES, IDNO} becomes "Yes+No" and {IDNO, IDYES} would
// differ. ExpectMessage compares these strings and therefore depends on the order in which
// WaitForMessageBox collects the ids.
std::string DescribeButtons(const std::vector<int>& buttons) {
  std::string text;
  for (int id : buttons) text += std::string(text.empty() ? "" : "+") + ButtonName(id);
  return text.empty() ? "none" : text;
}

std::string DescribeOwner(HWND owner, HWND dialog) {
  if (!owner) return "none";
  if (owner == dialog) return "the dialog";
  return Format("window %p %s", (void*)owner, Quote(WindowText(owner)).c_str());
}

}  // namespace

StartSeen TryStartInstaller(Installer& installer, const std::string& path, const std::string& workingDirectory,
                            const EnvironmentChanges& changes, DWORD& error) {
  std::string environment = EnvironmentBlock(changes);
  // The quotes keep a path with spaces together as the first argument of the command line.
  std::string commandLine = "\"" + path + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  error = 0;
  if (!CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, &environment[0],
                      workingDirectory.c_str(), &startup, &installer.process)) {
    // Read straight after the failed call, before another platform call can overwrite it.
    error = GetLastError();
    return StartSeen::kNotCreated;
  }
  // 30000 ms in steps of 20 ms gives up to 1500 looks. The dialog is looked for before the end of
  // the process is tested, and a process that dies early ends the wait at once instead of using up
  // the whole time.
  for (DWORD waited = 0; waited < kDialogTimeoutMs; waited += kPollMs) {
    std::vector<HWND> dialogs = TopWindows(installer.process.dwProcessId, "#32770", kDialogCaption, nullptr);
    if (!dialogs.empty()) {
      installer.dialog = dialogs.front();
      return StartSeen::kDialog;
    }
    if (ProcessEnded(installer)) return StartSeen::kEndedWithoutDialog;
    Sleep(kPollMs);
  }
  return StartSeen::kNoDialog;
}

bool StartInstaller(Installer& installer, const std::string& path, const std::string& workingDirectory,
                    const EnvironmentChanges& changes) {
  DWORD error = 0;
  switch (TryStartInstaller(installer, path, workingDirectory, changes, error)) {
    case StartSeen::kDialog:
      return true;
    case StartSeen::kNotCreated:
      Fail(Format("CreateProcess %s failed with error %lu", path.c_str(), error));
      return false;
    case StartSeen::kEndedWithoutDialog:
      Fail(Format("the installer ended with exit code %lu before its dialog appeared", installer.exitCode));
      return false;
    case StartSeen::kNoDialog:
      break;
  }
  Fail(Format("no window %s of the installer's process within %lu ms", Quote(kDialogCaption).c_str(),
              kDialogTimeoutMs));
  return false;
}

bool WaitForExit(Installer& installer, DWORD timeoutMs) {
  if (!installer.process.hProcess) return false;
  if (WaitForSingleObject(installer.process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    KillInstaller(installer);
    return false;
  }
  return ProcessEnded(installer);
}

bool ExpectExitCode(Installer& installer, DWORD expected) {
  if (!WaitForExit(installer, 15000)) {
    std::vector<HWND> boxes = OpenMessageBoxes(installer);
    Fail(Format("the installer did not end (expected exit code %lu); %zu message box(es) open%s", expected,
                boxes.size(), boxes.empty() ? "" : (": " + Quote(ControlText(boxes[0], kStaticId))).c_str()));
    return false;
  }
  return ExpectEqual("exit code", expected, installer.exitCode);
}

void KillInstaller(Installer& installer) {
  if (installer.process.hProcess && !ProcessEnded(installer)) {
    TerminateProcess(installer.process.hProcess, 99);
    // TerminateProcess only starts the termination, so this waits until the process is really
    // gone, for 5 s at most.
    WaitForSingleObject(installer.process.hProcess, 5000);
    installer.exited = true;
  }
}

// Only peeks at the process and leaves the Installer unchanged; without a started process the
// answer is false.
bool IsRunning(const Installer& installer) {
  return installer.process.hProcess && WaitForSingleObject(installer.process.hProcess, 0) == WAIT_TIMEOUT;
}

std::string WindowText(HWND window) {
  LRESULT length = SendWithTimeout(window, WM_GETTEXTLENGTH, 0, 0);
  // One character more than the reported length, since WM_GETTEXT counts the terminating null in
  // the buffer size but not in its result. For "Error" the length is 5, the buffer 6 and the
  // result 5, and the resize drops the null again.
  std::string text(length + 1, '\0');
  LRESULT copied = SendWithTimeout(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(copied < 0 ? 0 : std::min<size_t>(copied, length));
  return text;
}

std::string ClassName(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

// A missing control yields a descriptive text instead of an empty one, so a failed comparison
// shows the difference between an absent and an empty control.
std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? WindowText(control) : "(no control " + std::to_string(id) + ")";
}

HWND OwnerOf(HWND window) { return GetWindow(window, GW_OWNER); }

bool PressButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) return Expect(false, Format("the dialog has no control %d to press", id));
  // A disabled button is only noted, not reported as a failure as a missing one is; the caller
  // decides from the false result whether that matters.
  if (!IsWindowEnabled(dialog) || !IsWindowEnabled(button)) {
    Note(Format("button %d cannot be pressed: %s is disabled", id, IsWindowEnabled(dialog) ? "it" : "the dialog"));
    return false;
  }
  PostMessageA(button, BM_CLICK, 0, 0);
  return true;
}

bool TypeDirectory(HWND dialog, const std::string& text) {
  HWND edit = GetDlgItem(dialog, kDirectoryId);
  if (!edit) return Expect(false, "the dialog has no directory edit");
  // Selects the whole text, so the first character typed replaces what was there.
  PostMessageA(edit, EM_SETSEL, 0, -1);
  // The unsigned type keeps bytes above 0x7F positive: 0x83 is posted as 0x83 and not
  // sign-extended to a huge value.
  for (unsigned char c : text) PostMessageA(edit, WM_CHAR, c, 1);
  if (text.empty()) PostMessageA(edit, WM_CHAR, VK_BACK, 1);  // deletes the selection
  std::string seen;
  // The characters are still queued when the posts return, so the edit is read until it holds the
  // full text. On a time-out the last text seen goes into the report.
  for (DWORD waited = 0; waited < 5000; waited += kPollMs) {
    seen = WindowText(edit);
    if (seen == text) return true;
    Sleep(kPollMs);
  }
  return ExpectEqual("the directory edit after typing", text, seen);
}

bool IsChecked(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  return button && SendWithTimeout(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool SetToggle(HWND dialog, int id, bool on) {
  // A click flips the toggle, so it is pressed only when its state differs from the wanted one.
  // The loop below then waits for the posted click to take effect.
  if (IsChecked(dialog, id) != on && !PressButton(dialog, id)) return false;
  for (DWORD waited = 0; waited < 5000; waited += kPollMs) {
    if (IsChecked(dialog, id) == on) return true;
    Sleep(kPollMs);
  }
  return Expect(false, Format("toggle %d did not become %s after a click", id, on ? "pressed" : "released"));
}

HWND FocusWindow(const Installer& installer) {
  GUITHREADINFO info{};
  // GetGUIThreadInfo fails unless the size is set beforehand.
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(installer.process.dwThreadId, &info)) return nullptr;
  return info.hwndFocus;
}

namespace {

// A key pressed and released at the control that has the focus; with Alt held it
// comes as the system keys, their context bit (29) set.
bool PostKeyStroke(Installer& installer, WORD virtualKey, bool alt) {
  HWND target = FocusWindow(installer);
  // Without a focused control the keys go to the dialog itself.
  if (!target) target = installer.dialog;
  UINT scan = MapVirtualKeyA(virtualKey, 0);
  LPARAM context = alt ? 0x20000000 : 0;
  // The low word is the repeat count 1 and the scan code sits in bits 16 to 23. Alt+F4, with the
  // usual scan code 0x3E, is posted as 0x203E0001.
  PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, 1 | (scan << 16) | context);
  // A release also carries bits 30 and 31, key was down and key is going up, which turns the
  // Alt+F4 value into 0xE03E0001.
  PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, virtualKey, 1 | (scan << 16) | context | 0xC0000000u);
  return true;
}

}  // namespace

bool PressKey(Installer& installer, WORD virtualKey) { return PostKeyStroke(installer, virtualKey, false); }

bool PressAltKey(Installer& installer, WORD virtualKey) { return PostKeyStroke(installer, virtualKey, true); }

std::vector<HWND> OpenMessageBoxes(const Installer& installer) {
  // The dialog has the same class as a message box and is told apart only by its handle. If the
  // Installer holds no dialog, as in the views built by FindMessageBox, nothing is excluded.
  return TopWindows(installer.process.dwProcessId, "#32770", nullptr, installer.dialog);
}

bool WaitForMessageBox(Installer& installer, MessageBoxSeen& seen, DWORD timeoutMs) {
  // The comparison includes the limit so that a time-out of 0 still looks once, which
  // FindMessageBox relies on.
  for (DWORD waited = 0; waited <= timeoutMs; waited += kPollMs) {
    std::vector<HWND> boxes = OpenMessageBoxes(installer);
    if (!boxes.empty()) {
      seen = MessageBoxSeen{};
      seen.box = boxes.front();
      seen.text = ControlText(seen.box, kStaticId);
      seen.caption = WindowText(seen.box);
      seen.owner = OwnerOf(seen.box);
      // This fixed order decides how the buttons are listed: IDYES precedes IDNO, as in the list
      // ExpectMessage builds for a Yes/No box.
      for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
        HWND button = GetDlgItem(seen.box, id);
        if (button && IsWindowVisible(button)) seen.buttons.push_back(id);
      }
      HWND icon = GetDlgItem(seen.box, kMessageBoxIconId);
      // The control alone is not enough; it counts as an icon only when it is visible and actually
      // holds an image.
      seen.hasIcon = icon && IsWindowVisible(icon) && SendWithTimeout(icon, STM_GETICON, 0, 0) != 0;
      if (boxes.size() > 1) Fail(Format("%zu message boxes open at once", boxes.size()));
      return true;
    }
    if (ProcessEnded(installer)) return false;
    Sleep(kPollMs);
  }
  return false;
}

bool Answer(const MessageBoxSeen& seen, int button) {
  HWND control = GetDlgItem(seen.box, button);
  if (!control) return Expect(false, Format("the message box %s has no %s button", Quote(seen.text).c_str(),
                                            ButtonName(button)));
  PostMessageA(control, BM_CLICK, 0, 0);
  // Waiting here keeps the next WaitForMessageBox from finding the box just answered and taking it
  // for a new one.
  return WaitUntilClosed(seen);
}

bool WaitUntilClosed(const MessageBoxSeen& seen) {
  for (DWORD waited = 0; waited < 10000; waited += kPollMs) {
    // A hidden box counts as closed, in line with CollectWindow, which skips invisible windows.
    if (!IsWindow(seen.box) || !IsWindowVisible(seen.box)) return true;
    Sleep(kPollMs);
  }
  return Expect(false, "the message box " + Quote(seen.text) + " stayed open");
}

std::string Describe(const MessageBoxSeen& seen, HWND dialog) {
  return Format("text %s, caption %s, owner %s, buttons %s%s", Quote(seen.text).c_str(), Quote(seen.caption).c_str(),
                DescribeOwner(seen.owner, dialog).c_str(), DescribeButtons(seen.buttons).c_str(),
                seen.hasIcon ? ", with an icon" : "");
}

// Each property is checked and reported separately, but the result depends only on the text and on
// the answer going through. A wrong caption, owner, button set or icon is reported and still gives
// true.
bool ExpectMessage(Installer& installer, const ExpectedMessage& expected, MessageBoxSeen* seenOut) {
  MessageBoxSeen seen;
  if (!WaitForMessageBox(installer, seen, 15000)) {
    Fail("expected the message " + Quote(expected.text) +
         (installer.exited ? Format(", but the installer ended with exit code %lu", installer.exitCode)
                           : std::string(", but none appeared")));
    return false;
  }
  Note("message: " + Describe(seen, installer.dialog));
  std::string what = "message " + Quote(expected.text);
  ExpectEqual(what + " text", expected.text, seen.text);
  ExpectEqual(what + " caption", expected.caption, seen.caption);
  HWND owner = expected.owner == Owner::kDialog ? installer.dialog : nullptr;
  Expect(seen.owner == owner, what + ": owner expected " + DescribeOwner(owner, installer.dialog) + ", seen " +
                                  DescribeOwner(seen.owner, installer.dialog));
  std::vector<int> buttons = expected.buttons == Buttons::kOk ? std::vector<int>{IDOK}
                                                              : std::vector<int>{IDYES, IDNO};
  ExpectEqual(what + " buttons", DescribeButtons(buttons), DescribeButtons(seen.buttons));
  Expect(!seen.hasIcon, what + ": shows an icon, expected none");
  if (seenOut) *seenOut = seen;
  bool asExpected = seen.text == expected.text;
  // An unexpected message is still answered, so that the installer can go on or end.
  bool canAnswer = std::find(seen.buttons.begin(), seen.buttons.end(), expected.answer) != seen.buttons.end();
  // If Yes is expected but the box offers only OK, OK is pressed. With no known button at all the
  // expected answer is tried anyway, so that Answer reports it as missing.
  bool answered = Answer(seen, canAnswer || seen.buttons.empty() ? expected.answer : seen.buttons.front());
  return asExpected && answered;
}

bool ExpectNoMessageFor(Installer& installer, DWORD ms, const std::string& when) {
  MessageBoxSeen seen;
  // Also true when the process ends before the time is up. A box that does appear is reported but
  // left open and unanswered.
  if (!WaitForMessageBox(installer, seen, ms)) return true;
  Fail("unexpected message " + when + ": " + Describe(seen, installer.dialog));
  return false;
}

HWND WaitForTopWindow(const char* className, const char* caption, DWORD timeoutMs) {
  for (DWORD waited = 0; waited <= timeoutMs; waited += kPollMs) {
    // Process id 0 matches windows of any process, and the first one in enumeration order is
    // returned.
    std::vector<HWND> windows = TopWindows(0, className, caption, nullptr);
    if (!windows.empty()) return windows.front();
    Sleep(kPollMs);
  }
  return nullptr;
}

}  // namespace e2e
