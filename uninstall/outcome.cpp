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
    kLeftSystemFolderFormat,
    kLeftKeyNotRemovedFormat,
};

// Whether an item of each reason is kept as someone else's (or as holding what is
// someone else's): said in the closing message, and no cause of exit 3, which means
// that something of this installation should have gone and could not.
static const BOOL kKeptAsOthers[kReasons] = {
    TRUE,   // kReasonHoldsOthers
    TRUE,   // kReasonNotFile
    FALSE,  // kReasonReparse: what lies behind may be this installation's
    TRUE,   // kReasonNotOurs
    TRUE,   // kReasonNotFolder
    TRUE,   // kReasonOtherInstallation
    TRUE,   // kReasonKeyNotEmpty
    FALSE,  // kReasonValue
    FALSE,  // kReasonNotDeleted
    FALSE,  // kReasonInUse
    FALSE,  // kReasonNotScheduled
    FALSE,  // kReasonLeftWithExecutable
    FALSE,  // kReasonHoldsLeft
    FALSE,  // kReasonFolderInUse
    FALSE,  // kReasonFolderChanged
    FALSE,  // kReasonCopy
    FALSE,  // kReasonNoProgramsFolder
    FALSE,  // kReasonSettings
    FALSE,  // kReasonSettingsUnnamed
    TRUE,   // kReasonSettingsOthers
    FALSE,  // kReasonValueType
    FALSE,  // kReasonValueUnreadable
    FALSE,  // kReasonNotChecked
    FALSE,  // kReasonWininitAside
    TRUE,   // kReasonSystemFolder
    FALSE,  // kReasonKeyNotRemoved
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
  for (int i = 0; i < outcome->count; ++i)
    if (!kKeptAsOthers[outcome->left[i].reason])
      return TRUE;
  return FALSE;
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

// The line of an item; another installation's entries say where it is when known.
static LPCSTR FormatOf(const LeftItem* item)
{
  if (item->reason == kReasonOtherInstallation && item->name[0] != '\0')
    return kLeftOtherInstallationNamedFormat;
  return kLeftFormats[item->reason];
}

// The list of what is left (`kept`: of what is kept as someone else's), one line an
// item, cut to kLeftSize; every line fits its buffer (the longest path, name and
// reason together).
static void ListLeft(const UninstallOutcome* outcome, BOOL kept, LPSTR list)
{
  static char line[kLeftSize];
  list[0] = '\0';
  for (int i = 0; i < outcome->count; ++i) {
    const LeftItem* item = &outcome->left[i];
    if (kKeptAsOthers[item->reason] != kept)
      continue;
    FormatText(line, sizeof line, FormatOf(item), item->path, item->name);
    Append(list, kLeftSize, line);
  }
}

int CloseRun(const UninstallOutcome* outcome, BOOL otherProfilesNote)
{
  static char list[kLeftSize];
  static char text[kClosingSize];
  // The lists may be longer than a formatted text can be: they are appended.
  BOOL left = AnythingLeft(outcome);
  if (left)
    FormatText(text, sizeof text, kRemovedExceptFormat, "");
  else
    lstrcpynA(text, kRemoved, sizeof text);
  ListLeft(outcome, FALSE, list);
  Append(text, sizeof text, list);
  ListLeft(outcome, TRUE, list);
  if (list[0] != '\0') {
    Append(text, sizeof text, left ? kKeptAfterLeft : kKeptAfterRemoved);
    Append(text, sizeof text, list);
  }
  if (outcome->restartPending)
    Append(text, sizeof text, kRestartNote);
  if (otherProfilesNote)
    Append(text, sizeof text, kOtherProfilesNote);
  ShowUninstallMessage(text, MB_OK | (left ? MB_ICONWARNING : MB_ICONINFORMATION));
  return ExitCodeOf(outcome);
}

int ShowUninstallMessage(LPCSTR text, UINT buttons)
{
  return MessageBoxA(NULL, text, kUninstallCaption, buttons);
}

int Refuse(LPCSTR text)
{
  ShowUninstallMessage(text, MB_OK | MB_ICONWARNING);
  return kUninstallNotStarted;
}
