/*
 * Compares the installer's open dialog, seen from the driver's process, with a copy of its
 * template kept in tables here. CheckOpenedDialog converts the template's dialog units to exact
 * pixels through a hidden dialog of the same font, then checks window, controls and starting
 * state. CheckLayoutInDialogUnits goes the other way: it measures the font, turns the pixels seen
 * back into units and allows one unit either way. Both pair the dialog's children with kControls
 * by position, so the table's order matters. A mismatch is reported and the checks go on; only a
 * failure to set up the measuring ends one early.
 */
#include "dialog_check.h"

#include <vector>

#include "report.h"

namespace e2e {
namespace {

const char kIntroText[] =
    "This program will install Brindlex on your system.\n\n"
    "Choose the directory in which you want Brindlex to be installed in:";
// Expected twice: as the edit's text in kControls, and again in the starting state.
const char kProposedDirectory[] = "c:\\program files\\Brindlex";

const DWORD kChild = WS_CHILD | WS_VISIBLE;
// Bits that must be present, not the whole style: CheckWindow uses them as a mask. The measuring
// dialog is built from them too.
const DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// The client area in dialog units; caption and frame come on top of it.
const int kDialogWidth = 303, kDialogHeight = 131;
const int kIconPixels = 32;  // the static shows the icon at its real size

// Says where a control's expected size comes from: the table's dialog units, or kIconPixels with
// only the position taken from the table.
enum class Size { kTemplate, kIconRealSize };

struct ExpectedControl {
  // Several statics share kStaticId, so an id does not single out a row; its place in the table
  // does.
  int id;
  const char* className;
  const char* text;  // null: not compared (the icon static)
  int x, y, width, height;  // dialog units
  // The whole style as EffectiveStyle returns it, compared bit for bit.
  DWORD style;
  Size size;
};

// The template, control by control in template (and tab) order.
const ExpectedControl kControls[] = {
    {IDOK, "Button", "Install", 79, 108, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, Size::kTemplate},
    {IDCANCEL, "Button", "Cancel", 158, 108, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON, Size::kTemplate},
    {kStaticId, "Static", nullptr, 14, 14, 21, 20, kChild | SS_ICON | SS_REALSIZEIMAGE, Size::kIconRealSize},
    {kStaticId, "Static", kIntroText, 48, 15, 233, 30, kChild | WS_GROUP | SS_LEFT, Size::kTemplate},
    {kDirectoryId, "Edit", kProposedDirectory, 28, 50, 219, 12,
     kChild | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL, Size::kTemplate},
    {kStaticId, "Static", "Dir:", 11, 52, 12, 8, kChild | WS_GROUP | SS_LEFT, Size::kTemplate},
    {kBrowseId, "Button", "Browse", 254, 49, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON, Size::kTemplate},
    {kStartMenuId, "Button", "Add icons to start menu.", 29, 73, 92, 13,
     kChild | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE, Size::kTemplate},
    {kStartUpId, "Button", "Load Brindlex on Windows startup", 143, 73, 138, 13,
     kChild | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE, Size::kTemplate},
    {kStatusId, "Static", "", 69, 92, 162, 11,
     kChild | WS_GROUP | WS_BORDER | SS_LEFT | SS_SUNKEN | SS_CENTERIMAGE, Size::kTemplate},
};

// FALSE leaves each message to the dialog manager's default handling; the measuring dialog is
// wanted only for its font.
INT_PTR CALLBACK IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Dialog units become pixels only inside a dialog's own process, so the driver
// makes a hidden dialog of the same font and converts with it.
class DialogUnits {
 public:
  DialogUnits() {
    // Laid out as a DLGTEMPLATE in 16-bit words: each DWORD low word first, then the control
    // count, position and size, and a zero word each for menu, class and caption. DS_SETFONT makes
    // the system read the point size and face name that follow. WS_VISIBLE is absent, so the
    // dialog stays hidden.
    std::vector<WORD> words = {
        LOWORD(kDialogStyle | DS_SETFONT), HIWORD(kDialogStyle | DS_SETFONT), 0, 0,  // style, extended style
        0, 0, 0, kDialogWidth, kDialogHeight,  // no controls; position and size
        0, 0, 0,                               // no menu, standard class, no caption
        8};                                    // point size, then the face name
    // Strings in a template are UTF-16 even for the A function; widening char by char is enough
    // because the name is ASCII.
    for (const char* c = "MS Sans Serif"; *c; ++c) words.push_back(*c);
    words.push_back(0);
    window_ = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
                                         nullptr, IgnoreMessages, 0);
  }
  // DestroyWindow works only on the thread that made the window, so the object must be created and
  // destroyed on the same one.
  ~DialogUnits() { if (window_) DestroyWindow(window_); }
  // Must hold before ToPixels is called, since MapDialogRect needs a real dialog to convert with.
  bool ok() const { return window_ != nullptr; }
  // Position and size are converted one by one, as the dialog manager does.
  RECT ToPixels(int x, int y, int width, int height) const {
    RECT units{x, y, width, height};
    // The width and height travel as right and bottom, so each is scaled and rounded on its own.
    // With base units of 6x13, the Install button (79,108 50x14) becomes 119,176 75x23 and ends at
    // 199; converting its bottom edge, 122, directly would give 198.
    MapDialogRect(window_, &units);
    return RECT{units.left, units.top, units.left + units.right, units.top + units.bottom};
  }

 private:
  HWND window_ = nullptr;
};

std::string DescribeRect(const RECT& r) {
  return Format("(%ld,%ld %ldx%ld)", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A control's rectangle in the dialog's client coordinates.
RECT ClientRectOf(HWND control, HWND dialog) {
  RECT rect;
  GetWindowRect(control, &rect);
  // A null source window means screen coordinates, which GetWindowRect returns; the count of 2
  // maps both corners of the rectangle.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The platform's controls restate some template styles in their own terms; those
// are folded back before comparing, so that the template's own bits are what count.
DWORD EffectiveStyle(HWND control) {
  DWORD style = GetWindowLongA(control, GWL_STYLE);
  // Only the border is folded back. The directory edit, whose row has WS_BORDER, matches once its
  // client edge is counted; a client edge on a control whose row has no border shows up as a style
  // difference.
  DWORD extended = GetWindowLongA(control, GWL_EXSTYLE);
  // The dialog manager turns a control's border into a client edge.
  if (extended & WS_EX_CLIENTEDGE) style |= WS_BORDER;
  return style;
}

void CheckWindow(HWND dialog) {
  ExpectEqual("dialog class", "#32770", ClassName(dialog));
  ExpectEqual("dialog caption", kDialogCaption, WindowText(dialog));
  DWORD style = GetWindowLongA(dialog, GWL_STYLE);
  // Compared with the full mask because WS_CAPTION is itself two bits, and a test for nonzero
  // would accept either alone.
  Expect((style & kDialogStyle) == kDialogStyle,
         Format("dialog style 0x%08lx lacks popup, caption, system menu or modal frame", style));
  Expect(!(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD)),
         Format("dialog style 0x%08lx has a sizing frame, minimize or maximize box, or is a child", style));
  Expect(GetMenu(dialog) == nullptr, "the dialog has a menu");
  DWORD_PTR bigIcon = 0, smallIcon = 0;
  // The dialog belongs to another process, so the message carries a timeout: a hung installer
  // holds the driver for five seconds at most here.
  SendMessageTimeoutA(dialog, WM_GETICON, ICON_BIG, 0, SMTO_NORMAL, 5000, &bigIcon);
  SendMessageTimeoutA(dialog, WM_GETICON, ICON_SMALL, 0, SMTO_NORMAL, 5000, &smallIcon);
  Expect(!bigIcon && !smallIcon, "the dialog set a window icon of its own");
}

void CheckSizeAndPlace(HWND dialog, const DialogUnits& units) {
  RECT client;
  GetClientRect(dialog, &client);
  // Converted from 0,0 so that it starts at the origin, as GetClientRect's rectangle does, and the
  // two can be compared directly.
  RECT expectedClient = units.ToPixels(0, 0, kDialogWidth, kDialogHeight);
  Expect(SameRect(client, expectedClient), Format("dialog client area %s, expected %s (303x131 dialog units)",
                                                  DescribeRect(client).c_str(), DescribeRect(expectedClient).c_str()));
  RECT window;
  GetWindowRect(dialog, &window);
  int width = window.right - window.left, height = window.bottom - window.top;
  int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // Centred on the whole primary screen, not the work area, and exact to the pixel. An odd
  // remainder loses its half: a 461-pixel window on a 1024-pixel screen belongs at 563 / 2 = 281.
  int x = (screenWidth - width) / 2, y = (screenHeight - height) / 2;
  Expect(window.left == x && window.top == y,
         Format("dialog at %ld,%ld (size %dx%d on a %dx%d screen), centred would be %d,%d", window.left, window.top,
                width, height, screenWidth, screenHeight, x, y));
}

void CheckControl(HWND control, HWND dialog, const ExpectedControl& expected, const DialogUnits& units) {
  // Cut to the 16 bits a classic template stores: an id of 0xFFFF reads as 65535 whether it comes
  // back as that or as -1.
  int id = GetDlgCtrlID(control) & 0xFFFF;
  std::string name = Format("control %d %s", expected.id, expected.text ? Quote(expected.text).c_str() : "(icon)");
  ExpectEqual(name + " id", expected.id, id);
  std::string className = ClassName(control);
  // Windows treats class names without regard to case, so "BUTTON" and "Button" are the same
  // class.
  Expect(SameTextIgnoringCase(className, expected.className),
         name + ": class " + Quote(className) + ", expected " + Quote(expected.className));
  if (expected.text) ExpectEqual(name + " text", expected.text, WindowText(control));
  DWORD style = EffectiveStyle(control);
  // Unlike the dialog's style, an extra bit fails as surely as a missing one. The XOR names the
  // culprits: a lost WS_TABSTOP shows as 0x00010000.
  Expect(style == expected.style, Format("%s: style 0x%08lx (extended 0x%08lx), expected 0x%08lx (differing bits 0x%08lx)",
                                         name.c_str(), style, (DWORD)GetWindowLongA(control, GWL_EXSTYLE), expected.style, style ^ expected.style));
  RECT seen = ClientRectOf(control, dialog);
  RECT wanted = units.ToPixels(expected.x, expected.y, expected.width, expected.height);
  // The row's 21x20 units are set aside for the icon; the rectangle keeps its converted corner and
  // takes 32 pixels each way.
  if (expected.size == Size::kIconRealSize) {
    wanted.right = wanted.left + kIconPixels;
    wanted.bottom = wanted.top + kIconPixels;
    DWORD_PTR icon = 0;
    // Asks the static for its image, since a control of the right place and size could still be
    // empty.
    SendMessageTimeoutA(control, STM_GETICON, 0, 0, SMTO_NORMAL, 5000, &icon);
    Expect(icon != 0, name + ": shows no icon");
  }
  Expect(SameRect(seen, wanted), Format("%s: at %s pixels, expected %s (%d,%d %dx%d dialog units%s)", name.c_str(),
                                        DescribeRect(seen).c_str(), DescribeRect(wanted).c_str(), expected.x,
                                        expected.y, expected.width, expected.height,
                                        expected.size == Size::kIconRealSize ? ", icon at 32x32" : ""));
}

void CheckControls(HWND dialog, const DialogUnits& units) {
  std::vector<HWND> children;
  // GW_CHILD starts at the top of the z-order and GW_HWNDNEXT goes down it, which for a dialog's
  // controls is the order the template created them in.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  const size_t count = sizeof kControls / sizeof kControls[0];
  ExpectEqual("number of controls", count, children.size());
  // Stops at the shorter list. A control missing from the middle shifts those after it onto the
  // wrong rows, so read the count's failure first.
  for (size_t i = 0; i < count && i < children.size(); ++i) CheckControl(children[i], dialog, kControls[i], units);
}

// The base units of the template's font at the screen's DPI, reckoned as the
// dialog manager does: half the rounded-up average width of the 52 letters, and
// the font's height.
bool MeasureBaseUnits(double& x, double& y) {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  // A negative height asks for the character height rather than the cell height. At 96 DPI, 8
  // points is MulDiv(8, 96, 72) = 11 pixels.
  HFONT font = CreateFontA(-MulDiv(8, dpi, 72), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                           PROOF_QUALITY, FF_DONTCARE, "MS Sans Serif");
  HGDIOBJ previous = SelectObject(screen, font);
  const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{};
  TEXTMETRICA metrics{};
  bool measured = GetTextExtentPoint32A(screen, letters, 52, &extent) && GetTextMetricsA(screen, &metrics);
  // The earlier font goes back first, because a font must not be deleted while it is selected into
  // a device context.
  SelectObject(screen, previous);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  // Integer division does the rounding: 52 letters over 26 is twice the average width, and adding
  // 1 before halving rounds it. A total of 312 gives 12, then 6; 338 gives 13, then 7.
  x = (extent.cx / 26 + 1) / 2;
  y = metrics.tmHeight;
  Note(Format("at %d DPI the dialog's base units are %.0fx%.0f pixels", dpi, x, y));
  // Callers divide by units derived from these, so a zero must stop them here; an unmeasured width
  // gives (0 + 1) / 2 = 0 and fails.
  return Expect(measured && x > 0 && y > 0, "cannot measure the dialog font's base units");
}

// Seen pixels against a template value in dialog units of `pixelsPerUnit`.
bool WithinOneUnit(long pixels, int units, double pixelsPerUnit) {
  double seen = pixels / pixelsPerUnit;
  // Both limits are included. At 1.5 pixels a unit, 120 pixels is 80 units and passes for 79,
  // while 121 is 80.7 and fails.
  return seen >= units - 1 && seen <= units + 1;
}

std::string DescribeInUnits(const RECT& r, double unitX, double unitY) {
  return Format("(%.1f,%.1f %.1fx%.1f)", r.left / unitX, r.top / unitY, (r.right - r.left) / unitX,
                (r.bottom - r.top) / unitY);
}

void CheckInitialState(const Installer& installer) {
  HWND dialog = installer.dialog;
  ExpectEqual("proposed directory", kProposedDirectory, ControlText(dialog, kDirectoryId));
  Expect(IsChecked(dialog, kStartMenuId), "\"Add icons to start menu.\" is not pressed in");
  Expect(IsChecked(dialog, kStartUpId), "\"Load Brindlex on Windows startup\" is not pressed in");
  ExpectEqual("status field", "", ControlText(dialog, kStatusId));
  HWND focus = FocusWindow(installer);
  // Compares window handles rather than ids. With no focus window the message says control 0
  // (none).
  Expect(focus == GetDlgItem(dialog, IDOK),
         Format("focus on control %d %s, expected the Install button", focus ? GetDlgCtrlID(focus) : 0,
                focus ? Quote(WindowText(focus)).c_str() : "(none)"));
  DWORD_PTR defaultId = 0;
  SendMessageTimeoutA(dialog, DM_GETDEFID, 0, 0, SMTO_NORMAL, 5000, &defaultId);
  // The answer packs the id in the low word and DC_HASDEFID in the high word, so both are compared
  // at once; a dialog with no default button answers 0 and fails.
  ExpectEqual("default button", MAKELONG(IDOK, DC_HASDEFID), (long long)defaultId);
}

}  // namespace

void CheckOpenedDialog(const Installer& installer) {
  // Kept for the whole function: the size check and the control checks convert through the same
  // hidden dialog.
  DialogUnits units;
  if (!Expect(units.ok(), Format("cannot make the measuring dialog (error %lu)", GetLastError()))) return;
  CheckWindow(installer.dialog);
  CheckSizeAndPlace(installer.dialog, units);
  CheckControls(installer.dialog, units);
  CheckInitialState(installer);
}

bool ExpectScreenDpi(int dpi) {
  HDC screen = GetDC(nullptr);
  // Windows answers according to the asking process's DPI awareness: an unaware process is told 96
  // whatever the screen's setting.
  int seen = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return Expect(seen == dpi, Format("the screen is at %d DPI, not %d: the LogPixels setting was not taken", seen, dpi));
}

// Judges places and sizes only, from the font's own measurements, so it needs no measuring dialog;
// styles, texts and state are left to CheckOpenedDialog.
void CheckLayoutInDialogUnits(const Installer& installer) {
  double baseX = 0, baseY = 0;
  if (!MeasureBaseUnits(baseX, baseY)) return;
  // Four horizontal or eight vertical dialog units make one base unit: 6x13 gives 1.5 and 1.625
  // pixels a unit.
  const double unitX = baseX / 4, unitY = baseY / 8;  // pixels per dialog unit
  HWND dialog = installer.dialog;
  RECT client;
  GetClientRect(dialog, &client);
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  Expect(WithinOneUnit(client.right, kDialogWidth, unitX) && WithinOneUnit(client.bottom, kDialogHeight, unitY),
         Format("dialog client area %ldx%ld pixels, %s dialog units, expected 303x131", client.right, client.bottom,
                DescribeInUnits(client, unitX, unitY).c_str()));
  size_t index = 0;
  const size_t count = sizeof kControls / sizeof kControls[0];
  for (HWND child = GetWindow(dialog, GW_CHILD); child && index < count; child = GetWindow(child, GW_HWNDNEXT)) {
    const ExpectedControl& expected = kControls[index++];
    RECT seen = ClientRectOf(child, dialog);
    // The icon keeps its real size in pixels; only its place is in dialog units.
    bool sized = expected.size == Size::kTemplate;
    bool placed = WithinOneUnit(seen.left, expected.x, unitX) && WithinOneUnit(seen.top, expected.y, unitY);
    bool fits = !sized || (WithinOneUnit(seen.right - seen.left, expected.width, unitX) &&
                           WithinOneUnit(seen.bottom - seen.top, expected.height, unitY));
    // The report gives pixels and units together, so a scaling error can be told from a misplaced
    // control.
    Expect(placed && fits, Format("control %d %s: at %s pixels, %s dialog units, expected %d,%d %dx%d%s", expected.id,
                                  expected.text ? Quote(expected.text).c_str() : "(icon)", DescribeRect(seen).c_str(),
                                  DescribeInUnits(seen, unitX, unitY).c_str(), expected.x, expected.y, expected.width,
                                  expected.height, sized ? "" : " (the size not compared)"));
  }
  // index has counted the pairs compared, so a dialog with fewer children than rows is reported
  // here.
  ExpectEqual("number of controls", count, index);
}

}  // namespace e2e
