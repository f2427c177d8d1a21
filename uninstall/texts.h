// Every text the uninstall shows, and the names it makes. Each stands here once; the
// names of what the installation placed, and the log's records, are installation/'s.
#pragma once

#include "installation/log_format.h"

// ---- Limits -------------------------------------------------------------------
#define kUninstallMessageSize 512
// The longest log the installer writes: 19 records, each formatted into a buffer of
// kPathSize characters, its line end one byte longer on disk.
#define kLogMaxBytes (kLogRecordsWithIcons * (kPathSize + 1))
// What is left, listed in the closing message.
#define kLeftSize 2048
#define kClosingSize (kLeftSize + kUninstallMessageSize)
// Bounded waits and retries, in milliseconds and tries. A file another program is
// just closing gets a second at most, nothing on screen meanwhile.
#define kDeleteTries 5
#define kDeleteRetryPause 200
#define kFirstProcessWait 60000
#define kUniqueNameTries 1000
// WININIT.INI is read and written whole.
#define kWininitMaxBytes 32768
// Another program changing WININIT.INI while the new text is written: read again.
#define kWininitTries 3

// ---- Command lines --------------------------------------------------------------
// The argument that asks for the uninstall, and the one with which the first process
// starts its copy: after it the first process's handle, the two result events, the
// identity of the executable (volume serial, file index high and low), and the
// install folder in double quotes.
#define kUninstallArgument "u"
#define kCopyArgument "/BrindlexUninstallCopy"
#define kCopyCommandFormat "\"%s\" " kCopyArgument " %lu %lu %lu %lu %lu %lu \"%s\""

// ---- Names it makes -------------------------------------------------------------
// A second uninstall while one runs finds this object and is refused.
#define kMutexName "BrindlexUninstallRunning"
// The temporary copy: on NT a private folder holding it, on 9x a unique file.
#define kCopyFolderFormat "%s%sBXU%lu"
#define kCopyInFolderFormat "%s\\%s.exe"
#define kCopyFileFormat "%s%sBXU%lu.exe"
// A file that cannot be deleted now is renamed to a unique name beside it on NT.
#define kRenamedFormat "%s%sBXD%lu.tmp"
#define kWindowsTempFormat "%s\\TEMP"
#define kWininitFormat "%s\\WININIT.INI"
// WININIT.INI's new text is written under a unique name beside it, and the old file
// steps aside to another such name while the new one takes its place.
#define kWininitAsideFormat "%s%sBXW%lu.TMP"
#define kWininitSection "[rename]"
#define kWininitLineFormat "NUL=%s\r\n"
#define kWininitNewSection "\r\n[rename]\r\n"
// Loaded by its full path in the system folder, never found by the search.
#define kPsapiPathFormat "%s\\PSAPI.DLL"
// What the uninstall looks at besides the names the installation wrote.
#define kSearchAllFormat "%s\\*"
#define kWininitLineEnd "\r\n"
// Where the system lists its users' profiles, one key each.
#define kNtProfileListKey "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"
#define k9xProfileListKey "Software\\Microsoft\\Windows\\CurrentVersion\\ProfileList"

// ---- Messages ---------------------------------------------------------------------
#define kUninstallCaption "Brindlex Uninstall"
#define kUninstallQuestion "Remove Brindlex and its shortcuts and registry entries from this computer?"
#define kLogRefusedFormat                                                                           \
  "Can't uninstall Brindlex: the installation log %s is missing, damaged or not the one this "     \
  "installation wrote. Install Brindlex again into this folder, then uninstall it.\n\nNothing was " \
  "removed."
#define kLogOtherFolderFormat                                                                       \
  "Can't uninstall Brindlex from here: its installation log %s was written for the folder %s. "     \
  "Brindlex was moved, or is started through another name for its folder: uninstall it from the "  \
  "folder the log names, or install it again into this folder and then uninstall it.\n\nNothing " \
  "was removed."
#define kAlreadyRunning "Brindlex is already being uninstalled.\n\nNothing was removed."
#define kNoRegistryRights                                                                           \
  "Can't uninstall Brindlex: its registry entries can't be removed with your rights. Log on as an " \
  "administrator and try again.\n\nNothing was removed."
#define kNoTempFolder                                                                               \
  "Can't uninstall Brindlex: there is no usable temporary folder outside the installation's "      \
  "folder.\n\nNothing was removed."
#define kCantStartCopy "Can't uninstall Brindlex: the uninstall could not start.\n\nNothing was removed."
#define kTooLongPath "Can't uninstall Brindlex: the path of its folder is too long.\n\nNothing was removed."
#define kInUseFormat "%s is in use.\n\nClose Brindlex, then press Retry. Cancel removes it when Windows restarts."
// Both take the executable as the user knows it, twice.
#define kInUse9xFormat                                                                              \
  "%s is in use.\n\nClose Brindlex, then press Retry. Cancel leaves it, with install.log and its "  \
  "folder, for \"%s\" u to remove later."
#define kRemoved "Brindlex was removed from this computer."
#define kRemovedExceptFormat "Brindlex was removed, except:\n\n%s"
#define kRestartNote "\nRestart Windows to complete the removal."
#define kOtherProfilesNote \
  "\nShortcuts in other users' Start menus can't be seen from this account: remove them there."

// ---- What was left, and why (one line each in the closing message) ----------------
#define kLeftHoldsOthersFormat "%s: it holds other files.\n"
#define kLeftNotFileFormat "%s: a folder or a link to elsewhere, not the file that was installed.\n"
#define kLeftReparseFormat "%s: a link to another place (reparse point), not followed.\n"
#define kLeftNotOursFormat "%s: it does not start this installation of Brindlex.\n"
#define kLeftNotFolderFormat "%s: not a folder.\n"
#define kLeftOtherInstallationFormat "%s: it now belongs to another installation of Brindlex.\n"
#define kLeftKeyNotEmptyFormat "HKEY_LOCAL_MACHINE\\%s: it holds other entries.\n"
#define kLeftValueFormat "HKEY_LOCAL_MACHINE\\%s, %s: it could not be removed.\n"
#define kValueNameFormat "HKEY_LOCAL_MACHINE\\%s\\%s"
#define kLeftNotDeletedFormat "%s: it could not be removed.\n"
#define kLeftInUseFormat "%s: it is in use.\n"
#define kLeftNotScheduledFormat "%s: it is in use, and its removal when Windows restarts could not be arranged.\n"
#define kLeftKeptWithExecutableFormat "%s: kept with Brindlex.exe, so that \"Brindlex.exe u\" can finish the removal.\n"
#define kLeftHoldsLeftFormat "%s: it holds what is left above.\n"
#define kLeftFolderInUseFormat "%s: another program uses it (as its current folder, or holds it open).\n"
#define kLeftFolderChangedFormat "%s: it is not the folder that was checked; nothing in it was removed.\n"
#define kLeftCopyFormat "%s: the uninstall's temporary copy; its removal when Windows restarts could not be arranged.\n"
#define kLeftAtRestartFormat "%s: removed when Windows restarts.\n"
#define kLeftRootFormat "%s: the root of a drive or share is never removed.\n"
#define kLeftNoProgramsFolder "The Start menu's shortcuts: the Start menu's folder could not be found.\n"
#define kLeftSettingsFormat "%s\n"
#define kLeftSettingsUnnamed "Brindlex's own settings: some could not be removed.\n"
#define kLeftSettingsKept \
  "Brindlex's own settings: kept, as its registry entries are not this installation's.\n"
#define kLeftValueTypeFormat "%s: its type was changed, so it can't be shown to be this installation's.\n"
#define kLeftWininitAsideFormat                                                                    \
  "%s: WININIT.INI's own lines, which could not be put back; rename it to WININIT.INI before "    \
  "Windows restarts.\n"
#define kLeftKeyNotRemovedFormat "HKEY_LOCAL_MACHINE\\%s: it could not be removed.\n"
#define kLeftSystemFolderFormat "%s: a folder Windows names for itself or its users.\n"
#define kLeftOtherInstallationNamedFormat "%s: it now belongs to another installation of Brindlex (%s).\n"
// What is kept as someone else's follows what is left, under its own heading.
#define kKeptAfterRemoved "\n\nKept, as they are not this installation's alone:\n\n"
#define kKeptAfterLeft "\nKept, as they are not this installation's alone:\n\n"
#define kLeftNotCheckedFormat "%s: it is not the file that was checked, so it was kept.\n"
#define kLeftValueUnreadableFormat "%s: it can't be read whole, so it can't be shown to be this installation's.\n"
