// The installer's work as a process: COM for the shortcuts, then the dialog.
#include "app/dialog.h"

#include "app/resource.h"

INT_PTR RunInstaller(HINSTANCE instance)
{
  CoInitialize(NULL);
  return DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_INSTALL), NULL, InstallDialogProc, 0);
}
