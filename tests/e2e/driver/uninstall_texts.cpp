#include "uninstall_texts.h"

#include "uninstall/texts.h"

namespace e2e {
namespace uninstall_text {

const char kCaptionText[] = kUninstallCaption;
const char kQuestionText[] = kUninstallQuestion;
const char kLogRefused[] = kLogRefusedFormat;
const char kInUse[] = kInUseFormat;
const char kRemovedText[] = kRemoved;
const char kRestartNoteText[] = kRestartNote;
const char kOtherProfilesNoteText[] = kOtherProfilesNote;
const char kRemovedExcept[] = kRemovedExceptFormat;
const char kLeftHoldsOthers[] = kLeftHoldsOthersFormat;
const char kLeftOtherInstallation[] = kLeftOtherInstallationFormat;
const char kLeftNotOurs[] = kLeftNotOursFormat;
const char kKeptAfterRemovedText[] = kKeptAfterRemoved;
const char kLeftSystemFolder[] = kLeftSystemFolderFormat;
const char kLeftOtherInstallationNamed[] = kLeftOtherInstallationNamedFormat;
const char kCopyMarker[] = kCopyArgument;
const char kCantStartCopyText[] = kCantStartCopy;

}  // namespace uninstall_text
}  // namespace e2e
