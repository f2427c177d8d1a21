// The format of "install.log", as the installer writes it and the uninstall reads it
// back: the records of its three blocks, and the registry block's table.
#pragma once

#include "platform/platform.h"

#include "installation/names.h"

// ---- Records --------------------------------------------------------------------
#define kLogStartFormat "***  Installation Started %.2d/%.2d/%.2d %.2d:%.2d  ***\n"
#define kLogTitle "Title: Brindlex Installation\n"
#define kLogMadeDirFormat "Made Dir: %s\n"
#define kLogFileCopyFormat "File Copy: %s\n"
#define kLogKeyFormat "RegDB Key: %s\n"
#define kLogValFormat "RegDB Val: %s\n"
#define kLogNameFormat "RegDB Name: %s\n"
#define kLogRoot "RegDB Root: 2\n"
#define kLogIconGroup "Icon Group: Brindlex\n"
#define kLogIconName "Icon Name: Brindlex\n"
#define kLogIconCmdFormat "Icon Cmd: %s"

// A log without the icon block ends with the registry block's last record and its
// line end; with it, with the Icon Cmd record and no line end.
#define kLogRecordsPlain 16
#define kLogRecordsWithIcons 19

// ---- The registry block -----------------------------------------------------------
// One entry of four records (Key, Val, Name, Root) for each value.
struct LoggedValue {
  LPCSTR key;
  LPCSTR name;
  BOOL holdsDirectory;  // Val is the directory, else the product name
};

static const LoggedValue kLoggedValues[] = {
    {kUninstallKey, kDisplayNameValue, FALSE},
    {kUninstallKey, kUninstallStringValue, TRUE},
    {kProductKey, kPathValue, TRUE},
};
