/*
 * Recognises the running product by window class and caption and holds the sentence it must show
 * for each kind of start. A check that finds the window also asks it to close, so that a later
 * check does not meet the same instance.
 */
#include "product.h"

#include "report.h"
#include "ui.h"

namespace e2e {
namespace {

const char kProductClass[] = "BrindlexProduct";
const char kProductCaption[] = "Brindlex";
const int kProductMessageId = 100;

}  // namespace

std::string ProductMessage(ProductStart start, const std::string& folder) {
  switch (start) {
    case ProductStart::kPlain: return "Brindlex is running from " + folder + ".";
    case ProductStart::kStartUp: return "Brindlex started quietly (StartUp entry, argument t) from " + folder + ".";
  }
  return "";
}

bool ProductWindowOpen() { return FindWindowA(kProductClass, kProductCaption) != nullptr; }

void ExpectProductWindow(ProductStart start, const std::string& folder, const std::string& how) {
  HWND window = WaitForTopWindow(kProductClass, kProductCaption, 20000);
  if (!Expect(window != nullptr, "no Brindlex window after " + how)) return;
  std::string seen = ControlText(window, kProductMessageId);
  std::string expected = ProductMessage(start, folder);
  Note("Brindlex says: " + Quote(seen));
  // A wrong text is only recorded; the window is still closed below.
  if (!SameTextIgnoringCase(seen, expected))
    Fail("Brindlex started by " + how + " says " + Quote(seen) + ", expected " + Quote(expected) + " (any case)");
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // Opened before WM_CLOSE is posted: once the process has ended, its id could no longer be opened
  // or could belong to another process.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  PostMessageA(window, WM_CLOSE, 0, 0);
  if (process) {
    Expect(WaitForSingleObject(process, 10000) == WAIT_OBJECT_0, "Brindlex did not end on WM_CLOSE");
    CloseHandle(process);
  }
}

}  // namespace e2e
