// The command line of either process, read once (command.cpp), and the hand-over's
// form, written and read here alone.
#pragma once

#include "uninstall/identity.h"

// What the first process hands to the copy.
struct HandOver {
  HANDLE firstProcess;
  HANDLE removed;
  HANDLE itemsLeft;
  FileIdentity identity;  // of this installation's Brindlex.exe
  char folder[kPathSize];
};

enum CommandKind {
  kNotUninstall,
  kFirstCommand,  // the single argument u
  kCopyCommand,   // the copy's argument; `handOverRead` says whether the rest is its form
};

struct UninstallCommand {
  CommandKind kind;
  BOOL handOverRead;
  HandOver handOver;
};

void ReadUninstallCommand(LPCSTR commandLine, UninstallCommand* command);
// The copy's command line (kCommandSize bytes): the copy in double quotes, its
// argument and the hand-over; FALSE when it does not fit.
#define kCommandSize 1024
BOOL WriteCopyCommand(LPSTR commandLine, LPCSTR copy, const HandOver* handOver);
