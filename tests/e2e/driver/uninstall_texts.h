// The uninstall's own texts, from uninstall/texts.h, where each stands once. Kept
// in a file of their own: that header's names are macros, some of them spelled as
// the driver's own constants.
#pragma once

namespace e2e {
namespace uninstall_text {

extern const char kCaptionText[];
extern const char kQuestionText[];
extern const char kLogRefused[];             // format; %s: the log
extern const char kInUse[];                  // format; %s: the executable
extern const char kRemovedText[];
extern const char kRestartNoteText[];        // added to the closing message
extern const char kOtherProfilesNoteText[];  // added to the closing message
extern const char kRemovedExcept[];          // format; %s: the lines below
extern const char kLeftHoldsOthers[];        // format; %s: the folder
extern const char kLeftOtherInstallation[];  // format; %s: the entry
extern const char kLeftNotOurs[];            // format; %s: the link
extern const char kKeptAfterRemovedText[];
extern const char kLeftSystemFolder[];       // format; %s: the folder   // after kRemovedText: what is someone else's follows
extern const char kLeftOtherInstallationNamed[];  // format; %s: the entry, %s: what it now names
extern const char kCopyMarker[];             // the argument the copy is started with
extern const char kCantStartCopyText[];      // a refusal; it ends as every refusal does

}  // namespace uninstall_text
}  // namespace e2e
