/* The uninstall a product runs when it is started with the argument u: it removes
   what the installation made, as install.log beside the executable gates it, and
   nothing else. Plain C linkage over <windows.h> alone, so a packager's own product,
   in C or C++, can call it.

     int WINAPI BrindlexMain(...)
     {
       LPCSTR commandLine = GetCommandLineA();
       if (BrindlexIsUninstallCommand(commandLine))
         ExitProcess(BrindlexUninstall(commandLine, NULL));
       ...
     }

   The first process (argument u) checks, asks, copies itself to a private
   temporary folder and starts the copy; the copy (a command line of its own form,
   which BrindlexIsUninstallCommand also recognises) removes the installation and
   hands its result back. Both processes must call BrindlexUninstall. */
#ifndef BRINDLEX_UNINSTALL_H
#define BRINDLEX_UNINSTALL_H

/* On the host the simulated Win32 declares the same names before this. */
#ifdef _WIN32
#include <windows.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The process exit codes of the uninstall. */
#define kUninstallRemoved 0     /* everything removed (a restart may still be pending) */
#define kUninstallNotStarted 1  /* refused before the question: nothing removed */
#define kUninstallDeclined 2    /* the user answered No: nothing removed */
#define kUninstallItemsLeft 3   /* finished, with items left (the user was told which) */

/* What a product may add. Each member may be null; the whole structure may be null. */
typedef struct BrindlexUninstallHooks {
  /* Called in the copy before anything is removed, and again before each Retry of a
     Brindlex.exe that is in use: ask the product's running instances to close. */
  void(WINAPI* closeInstances)(void* context);
  /* Called in the copy after the links and registry values are gone and before
     Brindlex.exe: remove the product's own settings, only those it made. Not called
     when a registry entry (UninstallString, Path) names another installation or is
     not shown to be this one's: a later installation elsewhere uses the settings
     (an entry already missing is no other installation's). Returns FALSE when
     something was left; `left` (size bytes) then names it for the closing message,
     cut to its last byte. */
  BOOL(WINAPI* removeSettings)(void* context, LPSTR left, int size);
  void* context;
} BrindlexUninstallHooks;

/* Whether the command line (as GetCommandLineA gives it) asks for the uninstall:
   the single argument u, or the form with which the uninstall starts its copy. */
BOOL WINAPI BrindlexIsUninstallCommand(LPCSTR commandLine);

/* Runs the uninstall for the command line; returns the exit code above. */
int WINAPI BrindlexUninstall(LPCSTR commandLine, const BrindlexUninstallHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
