// Every text the installer shows, the names only it uses, and the limits that follow
// from its fixed buffers. Each stands here once; the names of what an installation
// places, and the log's records, are installation/'s.
#pragma once

#include "installation/names.h"

// ---- Limits -------------------------------------------------------------------
#define kMessageSize 512
// The longest text composed from the directory is the log's "File Copy" record:
// the directory and 25 more characters. Longer directories are refused.
#define kMaxDirectoryLength (kPathSize - 1 - 25)

// ---- Product and files ----------------------------------------------------------
#define kDefaultDirectory "c:\\program files\\Brindlex"
#define kPayloadType "COMPRESSED"
#define kPayloadName "BRINDLEX.EX_"
#define kTempDirectoryHint "\\"
#define kTempPrefix "BX"
// What the build computed of the payload and of the product it expands to, carried
// beside the payload as a resource of its own: the payload's size and SHA-256, the
// product's length and SHA-256.
#define kDigestType "DIGEST"
#define kDigestName "BRINDLEX.EX_"
// On NT the temporary file lies in a private folder of the temporary name; its own
// name is short, so that a TMP of the longest length still takes it.
#define kTempFileInFolderFormat "%s\\" kTempPrefix
// The product is expanded beside the executable under a fresh name (the folder part
// of the executable's path, then a number) and takes the executable's name only
// once it is whole and checked.
#define kFreshNameFormat "%sBXN%lu.tmp"
#define kFreshNameTries 1000

// ---- Dialog -----------------------------------------------------------------------
#define kStatusInstalling "                    Installing please wait...."
#define kStatusCleared ""
#define kBrowseTitle "Choose a directory"

// ---- Messages ---------------------------------------------------------------------
#define kCreateDirectoryQuestion "Directory doesn't exist, create it?"
#define kCantCreateDirectory "Can't create directory!"
#define kNeedFullPath \
  "Please give the directory as a full path with its drive letter, for example:\n\n" kDefaultDirectory
#define kNameEndsInSpaceOrPeriod                                                                    \
  "A folder name in the directory ends in a space or a period, which Windows drops from the names " \
  "it makes.\n\nPlease remove it, or choose another directory."
#define kNameEndsInHalfACharacter                                                                    \
  "The directory name ends in half of a character (a text too long for the field is cut so).\n\n" \
  "Please choose a shorter directory."
#define kDirectoryTooLongFormat \
  "The directory name is too long: it may have at most %d characters.\n\nPlease choose a shorter one."
#define kCompletedQuestion "Installation completed!\n\nRun Brindlex?"
#define kInstallerDamaged                                                                               \
  "This installer is damaged: the copy of Brindlex it carries is not the one it was made with (the "  \
  "download may have been cut short, or a disk may be failing).\n\nNothing was installed. Please get " \
  "a new copy of the installer."
#define kProductNotAsBuiltFormat                                                                       \
  "Can't install %s: the program expanded from this installer is not the one it was made with (another " \
  "program may have changed its temporary file, or a disk is failing).\n\nNothing was replaced. Press "  \
  "Install to try again."
#define kCantCreateTempFile "Can't create temporary file!"
#define kErrorCaption "Error"
#define kCantPlaceExecutableFormat \
  "Can't write %s!\n\nIf Brindlex is running, close it. Make sure the disk has room, then press Install again."
#define kExecutablePathTooLongFormat \
  "Can't write %s: the path is too long to expand the program into.\n\nPlease choose a shorter directory."
#define kCantWriteTempFileFormat                                                                          \
  "Can't write the temporary file %s!\n\nMake sure its disk has room, or set TMP to a folder on another " \
  "disk, then press Install again."
#define kCantExpandTempFileFormat \
  "Can't expand the temporary file %s!\n\nIf TMP names a very long directory, set it to a shorter one."
#define kCantWriteLog "Can't write installation log, \nuninstall will not be possible."
#define kRegistryError "Error updating registry!"
#define kCantCreateShortcuts "Couldn't create Shortcuts!"
#define kCantAddToStartUp "Couldn't add Brindlex to StartUp."
#define kNoProgramsFolder "Couldn't find the Start menu's Programs folder: no shortcuts were made."

// ---- Shortcuts ------------------------------------------------------------------------
#define kLinkDescription ""
