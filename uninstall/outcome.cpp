#include "uninstall/outcome.h"

// The line of each reason, in the order of LeftReason.
static const LPCSTR kLeftFormats[kReasons] = {
    kLeftHoldsOthersFormat,
    kLeftNotFileFormat,
    kLeftReparseFormat,
    kLeftNotOursFormat,
    kLeftNotFolderFormat,
    kLeftOtherInstallationFormat,
    kLeftKeyNotEmptyFormat,
    kLeftValueFormat,
    kLeftNotDeletedFormat,
    kLeftInUseFormat,
    kLeftNotScheduledFormat,
    kLeftKeptWithExecutableFormat,
    kLeftHoldsLeftFormat,
    kLeftFolderInUseFormat,
    kLeftFolderChangedFormat,
    kLeftCopyFormat,
    kLeftNoProgramsFolder,
    kLeftSettingsFormat,
    kLeftSettingsUnnamed,
    kLeftSettingsKept,
    kLeftValueTypeFormat,
    kLeftValueUnreadableFormat,
    kLeftNotCheckedFormat,
    kLeftWininitAsideFormat,
};

void StartOutcome(UninstallOutcome* outcome)
{
  outcome->count = 0;
  outcome->restartPending = FALSE;
}

void NoteLeft(UninstallOutcome* outcome, LeftReason reason, LPCSTR path, LPCSTR name)
{
  // Past the bound the list still says that something was left.
  LeftItem* item = &outcome->left[outcome->count < kMostLeft ? outcome->count++ : kMostLeft - 1];
  item->reason = reason;
  lstrcpynA(item->path, path != NULL ? path : "", sizeof item->path);
  lstrcpynA(item->name, name != NULL ? name : "", sizeof item->name);
}

void ForgetLeftSince(UninstallOutcome* outcome, int count)
{
  if (count >= 0 && count < outcome->count)
    outcome->count = count;
}

BOOL AnythingLeft(const UninstallOutcome* outcome)
{
  return outcome->count > 0;
}

int ExitCodeOf(const UninstallOutcome* outcome)
{
  return AnythingLeft(outcome) ? kUninstallItemsLeft : kUninstallRemoved;
}

static void Append(LPSTR text, int size, LPCSTR more)
{
  int used = lstrlenA(text);
  if (used < size - 1)
    lstrcpynA(text + used, more, size - used);
}

// The list of what is left, one line an item, cut to kLeftSize; every line fits its
// buffer (the longest path, name and reason together).
static void ListLeft(const UninstallOutcome* outcome, LPSTR list)
{
  static char line[kLeftSize];
  list[0] = '\0';
  for (int i = 0; i < outcome->count; ++i) {
    const LeftItem* item = &outcome->left[i];
    FormatText(line, sizeof line, kLeftFormats[item->reason], item->path, item->name);
    Append(list, kLeftSize, line);
  }
}

int CloseRun(const UninstallOutcome* outcome, BOOL otherProfilesNote)
{
  static char list[kLeftSize];
  static char text[kClosingSize];
  // The list may be longer than a formatted text can be: it is appended.
  if (AnythingLeft(outcome))
    FormatText(text, sizeof text, kRemovedExceptFormat, "");
  else
    lstrcpynA(text, kRemoved, sizeof text);
  ListLeft(outcome, list);
  Append(text, sizeof text, list);
  if (outcome->restartPending)
    Append(text, sizeof text, kRestartNote);
  if (otherProfilesNote)
    Append(text, sizeof text, kOtherProfilesNote);
  ShowUninstallMessage(text, MB_OK);
  return ExitCodeOf(outcome);
}

int ShowUninstallMessage(LPCSTR text, UINT buttons)
{
  return MessageBoxA(NULL, text, kUninstallCaption, buttons);
}

int Refuse(LPCSTR text)
{
  ShowUninstallMessage(text, MB_OK);
  return kUninstallNotStarted;
}
