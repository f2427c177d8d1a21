/*
 * Judges the install log first and the registry rights only once the log is accepted, then turns a
 * failed verdict into its message. RefuseCheck needs the same log CheckInstallation was given,
 * since the other-folder message quotes its directory.
 */
#include "uninstall/check.h"

#include "uninstall/outcome.h"
#include "uninstall/registry.h"

CheckVerdict CheckInstallation(const UninstallPaths* paths, AcceptedLog* log)
{
  if (!AcceptInstallLog(paths, log))
    return log->namesOtherFolder ? kCheckLogOfOtherFolder : kCheckLogRefused;
  return RegistryRemovable() ? kCheckPassed : kCheckNoRights;
}

int RefuseLog(LPCSTR logPath)
{
  char text[kUninstallMessageSize];
  FormatText(text, sizeof text, kLogRefusedFormat, logPath);
  return Refuse(text);
}

// A log that names another folder says which.
static int RefuseLogOfAnotherFolder(const UninstallPaths* paths, const AcceptedLog* log)
{
  // Two paths go into this text, so it gets room for both.
  char text[kUninstallMessageSize + 2 * kPathSize];
  FormatText(text, sizeof text, kLogOtherFolderFormat, paths->log, log->directory);
  return Refuse(text);
}

int RefuseCheck(CheckVerdict verdict, const UninstallPaths* paths, const AcceptedLog* log)
{
  switch (verdict) {
  case kCheckLogOfOtherFolder:
    return RefuseLogOfAnotherFolder(paths, log);
  case kCheckNoRights:
    return Refuse(kNoRegistryRights);
  // kCheckPassed would land here too: call only after a failed check.
  default:
    return RefuseLog(paths->log);
  }
}
