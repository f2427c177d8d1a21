// The uninstall's two entry points (uninstall.h): each reads the command line once.
#include "uninstall/uninstall.h"

#include "uninstall/command.h"
#include "uninstall/copy_run.h"
#include "uninstall/first_process.h"
#include "uninstall/marker.h"
#include "uninstall/outcome.h"

BOOL WINAPI BrindlexIsUninstallCommand(LPCSTR commandLine)
{
  UninstallCommand command;
  ReadUninstallCommand(commandLine, &command);
  // A copy's form with an unreadable hand-over counts too, so BrindlexUninstall gets to refuse it
  // instead of the product starting as usual.
  return command.kind != kNotUninstall;
}

int WINAPI BrindlexUninstall(LPCSTR commandLine, const BrindlexUninstallHooks* hooks)
{
  KeepUninstallMarker();
  UninstallCommand command;
  ReadUninstallCommand(commandLine, &command);
  switch (command.kind) {
  case kCopyCommand:
    if (!command.handOverRead)
      return Refuse(kCantStartCopy);
    return RunCopy(&command.handOver, hooks);
  // No hooks go in here: the copy gets them from its own call.
  case kFirstCommand:
    return RunFirstProcess();
  // Any other command line, null included, removes nothing.
  default:
    return kUninstallNotStarted;
  }
}
