// A packager's own product, as small as one can be: it links the uninstall and the
// platform and nothing of the installer. Started with u it removes its installation,
// telling the uninstall how to close its instances and remove its settings; any other
// start ends at once.
#include "tests/packager/packager_product.h"

#include "uninstall/uninstall.h"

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

int RunPackagerProduct(LPCSTR commandLine)
{
  static const BrindlexUninstallHooks kHooks = {CloseInstances, RemoveSettings, NULL};
  if (BrindlexIsUninstallCommand(commandLine))
    return BrindlexUninstall(commandLine, &kHooks);
  return kPackagerPlainStart;
}
