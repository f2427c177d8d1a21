// What an installation is: the names of everything it places (the executable, the
// log, the Start-menu group and links, the registry keys and values, the form of the
// uninstall command) and the path limits they are composed under. The installer
// writes them, the uninstall looks for them; each stands here once.
#pragma once

// ---- Limits -------------------------------------------------------------------
// Paths and composed texts live in buffers of the platform's path size: 259
// characters and a terminator.
#define kPathSize 260
#define kKeyPathSize 100

// ---- Product and files ----------------------------------------------------------
#define kProductName "Brindlex"
#define kExecutableName "Brindlex.exe"
#define kExecutablePathFormat "%s\\" kExecutableName
#define kLogName "install.log"
#define kLogPathFormat "%s\\" kLogName

// ---- Registry ------------------------------------------------------------------------
#define kUninstallRoot "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define kUninstallKey kUninstallRoot "\\" kProductName
#define kProductKey "Software\\Brindlex"
#define kDisplayNameValue "DisplayName"
#define kUninstallStringValue "UninstallString"
#define kPathValue "Path"
#define kUninstallCommandFormat "\"%s\" u"

// ---- Shortcuts, under the Start menu's Programs folder -------------------------------
#define kGroupFolderFormat "%s\\Brindlex"
#define kStartMenuLinkFormat "%s\\Brindlex.lnk"
#define kStartUpFolderFormat "%s\\StartUp"
#define kStartUpLinkFormat "%s\\StartUp\\Brindlex.lnk"
#define kMenuLinkArguments ""
#define kStartUpArguments "t"
