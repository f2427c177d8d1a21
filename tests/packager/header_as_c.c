/* The packager's header as a product in C meets it: after <windows.h> and nothing
   else of this tree, included twice, its declarations used with the types a product
   gives them (a mismatch is an error under -Werror). */
#include <windows.h>

#include "brindlex_uninstall.h"
#include "brindlex_uninstall.h"

static void WINAPI CloseInstances(void* context)
{
  (void)context;
}

static BOOL WINAPI RemoveSettings(void* context, LPSTR left, int size)
{
  (void)context;
  (void)left;
  (void)size;
  return TRUE;
}

int RunProduct(LPCSTR commandLine);

int RunProduct(LPCSTR commandLine)
{
  BrindlexUninstallHooks hooks;
  int (WINAPI* uninstall)(LPCSTR, const BrindlexUninstallHooks*) = BrindlexUninstall;
  BOOL (WINAPI* recognise)(LPCSTR) = BrindlexIsUninstallCommand;
  hooks.closeInstances = CloseInstances;
  hooks.removeSettings = RemoveSettings;
  hooks.context = NULL;
  if (!recognise(commandLine))
    return -1;
  switch (uninstall(commandLine, &hooks)) {
    case kUninstallRemoved:
    case kUninstallNotStarted:
    case kUninstallDeclined:
    case kUninstallItemsLeft:
      return 0;
    default:
      return 1;
  }
}
