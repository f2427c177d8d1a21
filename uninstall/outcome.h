// What a run of the uninstall left, as values, and the messages it shows
// (outcome.cpp): the exit code, the restart note and the closing message are all
// computed from the outcome here.
#pragma once

#include "uninstall/texts.h"
#include "uninstall/uninstall.h"

#include "platform/platform.h"

// Why an item was left; each has its line in texts.h.
enum LeftReason {
  kReasonHoldsOthers,
  kReasonNotFile,
  kReasonReparse,
  kReasonNotOurs,
  kReasonNotFolder,
  kReasonOtherInstallation,
  kReasonKeyNotEmpty,
  kReasonValue,             // path: the key; name: the value
  kReasonNotDeleted,
  kReasonInUse,
  kReasonNotScheduled,
  kReasonLeftWithExecutable,
  kReasonHoldsLeft,
  kReasonFolderInUse,
  kReasonFolderChanged,
  kReasonCopy,
  kReasonNoProgramsFolder,  // no path
  kReasonSettings,          // path: the product's own text
  kReasonSettingsUnnamed,   // no path
  kReasonSettingsOthers,      // no path
  kReasonValueType,
  kReasonValueUnreadable,
  kReasonNotChecked,
  kReasonWininitAside,
  kReasonSystemFolder,
  kReasonKeyNotRemoved,
  kReasons
};

struct LeftItem {
  LeftReason reason;
  char path[kUninstallMessageSize];
  char name[kPathSize];
};

// More than one run can leave: each step notes at most a few items.
#define kMostLeft 32

struct UninstallOutcome {
  LeftItem left[kMostLeft];
  int count;
  BOOL restartPending;
};

void StartOutcome(UninstallOutcome* outcome);
// `path` may be null for the reasons that name none, `name` for all but
// kReasonValue's; each is cut to its buffer.
void NoteLeft(UninstallOutcome* outcome, LeftReason reason, LPCSTR path, LPCSTR name = NULL);
// Whether anything of this installation is left: what is kept as someone else's
// does not count.
BOOL AnythingLeft(const UninstallOutcome* outcome);
// Forgets the items noted since the count was `count`: they went after all.
void ForgetLeftSince(UninstallOutcome* outcome, int count);
// kUninstallRemoved when nothing of this installation is left, else kUninstallItemsLeft.
int ExitCodeOf(const UninstallOutcome* outcome);
// Shows the closing message (what is left, the restart note, and the note about
// other accounts' Start menus when asked) and returns the exit code it states.
int CloseRun(const UninstallOutcome* outcome, BOOL otherProfilesNote);

int ShowUninstallMessage(LPCSTR text, UINT buttons);
// Shows a refusal; returns kUninstallNotStarted.
int Refuse(LPCSTR text);
