// Shell: what the shortcut step relies on in the Programs folder's lookup, the
// shell's change notification and the shell link object; what Browse relies on in
// the folder browser; and the product's start by its path.
#include <cstdio>
#include <cstring>

#include "tests/contract/contract.h"

namespace contract {
namespace {

// Gives Fail's %lu the exact type it reads, whatever integer type DWORD is on the platform.
unsigned long U(DWORD value) { return value; }
// HRESULT is signed, so it goes through DWORD first. Where unsigned long has 64 bits, E_FAIL then
// prints as 0x80004005 and not with its sign bit spread over the upper half.
unsigned long H(HRESULT value) { return (unsigned long)(DWORD)value; }

Outcome ProgramsFolder(const Sandbox&) {
  LPITEMIDLIST list = NULL;
  HRESULT result = SHGetSpecialFolderLocation(NULL, CSIDL_PROGRAMS, &list);
  if (result != S_OK || !list) return Fail("SHGetSpecialFolderLocation(CSIDL_PROGRAMS): got %#lx, list %p", H(result), (void*)list);
  char path[MAX_PATH];
  // Zeroed so that the tests of the first three characters below read defined bytes even when the
  // path is shorter than that.
  std::memset(path, 0, sizeof path);
  BOOL converted = SHGetPathFromIDListA(list, path);
  // The shell allocated the list and the caller must free it. Doing so before the result is judged
  // covers the failure return too.
  CoTaskMemFree(list);
  if (!converted) return Fail("SHGetPathFromIDListA of the Programs folder failed");
  // Full means a drive letter, a colon and a backslash, as in "C:\...". A network path starting
  // with two backslashes does not pass.
  bool full = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
              path[2] == '\\';
  if (!full || !IsFolder(path))
    return Fail("the Programs folder \"%s\": %s; want an existing folder by its full path", path,
                full ? "no such folder" : "not a full path");
  return Pass();
}

Outcome ChangeNotifyAccepted(const Sandbox& box) {
  char path[MAX_PATH];
  // The path sits in a buffer of the test's own, so the compare after the call can tell whether
  // the shell wrote to it.
  std::snprintf(path, sizeof path, "%s", box.Path("notified"));
  if (!CreateDirectoryA(path, NULL)) return Fail("setup: GLE=%lu", U(GetLastError()));
  SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, path, NULL);
  // Returns at once, with the folder and the caller's text as they were.
  if (std::strcmp(path, box.Path("notified")) != 0 || !IsFolder(path))
    return Fail("after SHChangeNotify(SHCNE_MKDIR): the text is \"%s\", the folder %s", path,
                IsFolder(path) ? "there" : "gone");
  return Pass();
}

// A new link object, by its two interfaces; false when either cannot be had.
// COM on the thread, then a link object with its file interface; `result` tells
// what failed.
bool NewLink(IShellLinkA** link, IPersistFile** file, HRESULT* result) {
  *link = NULL;
  *file = NULL;
  *result = CoInitialize(NULL);
  // S_FALSE, COM's answer on a thread that is already initialised, counts as success here. The
  // second NewLink in SaveAndReadBack depends on that.
  if (FAILED(*result)) return false;
  *result = CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)link);
  if (FAILED(*result)) return false;
  *result = (*link)->QueryInterface(IID_IPersistFile, (void**)file);
  // The link was already made, so it is released and nulled here. On a false return the caller
  // holds nothing and must not call Free.
  if (FAILED(*result)) {
    (*link)->Release();
    *link = NULL;
    return false;
  }
  // The caller now owns one reference on each interface and gives both back through Free.
  return true;
}

// Both pointers lead to the same object but each holds its own reference, so both are released.
// Null pointers are skipped.
void Free(IShellLinkA* link, IPersistFile* file) {
  if (file) file->Release();
  if (link) link->Release();
}

// The strings are bytes in the code page the case is meant for. Arguments and description must
// come back from the saved link byte for byte.
struct LinkRow {
  const char* linkName;  // in the sandbox
  const char* target;    // in the sandbox, missing
  const char* arguments;
  const char* description;
};

// Writes the link with one object and reads it with a fresh one, so the values compared can only
// have come from the file. Results are collected first and judged after Free, so no failure return
// leaves an interface held.
Outcome SaveAndReadBack(const Sandbox& box, const LinkRow& row) {
  IShellLinkA* link;
  IPersistFile* file;
  HRESULT result;
  if (!NewLink(&link, &file, &result)) return Fail("COM and the shell link object: %#lx", H(result));
  char target[MAX_PATH];
  std::snprintf(target, sizeof target, "%s", box.Path(row.target));
  HRESULT setPath = link->SetPath(target);
  HRESULT setArguments = link->SetArguments(row.arguments);
  HRESULT setDescription = link->SetDescription(row.description);
  WCHAR wide[MAX_PATH];
  // The length -1 converts the terminating NUL as well, so a good result is at least 1. Zero means
  // the conversion failed, and Save is then not tried with an unfilled buffer.
  int converted = MultiByteToWideChar(CP_ACP, 0, box.Path(row.linkName), -1, wide, MAX_PATH);
  HRESULT saved = converted > 0 ? file->Save(wide, TRUE) : E_FAIL;
  Free(link, file);
  // S_FALSE is a success code, so a SUCCEEDED test could not tell it from S_OK. The exact value is
  // compared because a missing target is expected to give S_FALSE.
  if (setPath != S_FALSE || setArguments != S_OK || setDescription != S_OK)
    return Fail("SetPath of a missing target %#lx (want S_FALSE), SetArguments %#lx, SetDescription %#lx", H(setPath),
                H(setArguments), H(setDescription));
  if (saved != S_OK || !IsFile(box.Path(row.linkName)))
    return Fail("Save at %s (%d wide characters): %#lx, file %s", box.Path(row.linkName), converted, H(saved),
                IsFile(box.Path(row.linkName)) ? "made" : "not made");

  if (!NewLink(&link, &file, &result)) return Fail("a second shell link object: %#lx", H(result));
  HRESULT loaded = file->Load(wide, STGM_READ);
  // Empty from the start, so the failure message below prints defined text even if a getter writes
  // nothing.
  char path[MAX_PATH] = "", arguments[MAX_PATH] = "", description[MAX_PATH] = "";
  HRESULT gotPath = link->GetPath(path, MAX_PATH, NULL, 0);
  HRESULT gotArguments = link->GetArguments(arguments, MAX_PATH);
  HRESULT gotDescription = link->GetDescription(description, MAX_PATH);
  Free(link, file);
  if (loaded != S_OK) return Fail("Load of the saved link: %#lx", H(loaded));
  // The path is compared without regard to case, while arguments and description must match
  // exactly.
  if (FAILED(gotPath) || lstrcmpiA(path, target) != 0 || FAILED(gotArguments) ||
      std::strcmp(arguments, row.arguments) != 0 || FAILED(gotDescription) ||
      std::strcmp(description, row.description) != 0)
    return Fail("read back: path %#lx \"%s\", arguments %#lx \"%s\", description %#lx \"%s\"; want \"%s\", \"%s\", \"%s\"",
                H(gotPath), path, H(gotArguments), arguments, H(gotDescription), description, target, row.arguments,
                row.description);
  return Pass();
}

Outcome LinkSavedAndReadBack(const Sandbox& box) {
  // The byte E9 is é in code page 1252. A hex escape runs on through every hex digit after it, so
  // the text following each one must not start with 0-9 or a-f; here it is a space, a "t" or the
  // end.
  const LinkRow row = {"Caf\xe9 Brindlex.lnk", "missing.exe", "t", "Brindlex \xe9t\xe9"};
  return SaveAndReadBack(box, row);
}

// 表 (95 5C) in the link's name and in its target's folder.
Outcome LinkSavedAndReadBackIn932(const Sandbox& box) {
  // The second byte of 表 is 5C, the same as a backslash. In the target the bytes run 95 5C 5C: the
  // first 5C belongs to the character and only the second separates folder from file. Code that
  // splits paths byte by byte would cut the name in half.
  const LinkRow row = {"\x95\x5c.lnk", "\x95\x5c\\missing.exe", "t", "\x83\x75\x83\x8a\x95\x5c"};
  return SaveAndReadBack(box, row);
}

Outcome SaveIntoMissingFolder(const Sandbox& box) {
  IShellLinkA* link;
  IPersistFile* file;
  HRESULT result;
  if (!NewLink(&link, &file, &result)) return Fail("COM and the shell link object: %#lx", H(result));
  link->SetPath(box.Path("missing.exe"));
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, box.Path("nofolder\\link.lnk"), -1, wide, MAX_PATH);
  HRESULT saved = file->Save(wide, TRUE);
  Free(link, file);
  // A failure code alone is not enough: neither the file nor its parent folder may have appeared.
  if (SUCCEEDED(saved) || IsFile(box.Path("nofolder\\link.lnk")) || IsFolder(box.Path("nofolder")))
    return Fail("Save into a missing folder: %#lx, %s; want a failure that makes nothing", H(saved),
                IsFolder(box.Path("nofolder")) ? "the folder was made" : "no folder made");
  return Pass();
}

// As the installer starts the product: by path, no verb, no directory, SW_SHOW; the
// argument is the contract's own, for contract.exe to say it ran.
Outcome ProgramStartedByPath(const Sandbox& box) {
  // Twice MAX_PATH leaves room for the argument, a space and a marker path of full length.
  char marker[MAX_PATH], parameters[2 * MAX_PATH];
  std::snprintf(marker, sizeof marker, "%s", box.Path("started.txt"));
  std::snprintf(parameters, sizeof parameters, "%s %s", kMarkerArgument, marker);
  // Zeroing leaves the verb, directory and owner window null, so only the fields set below steer
  // the start.
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.lpFile = box.program;
  info.lpParameters = parameters;
  info.nShow = SW_SHOW;
  BOOL started = ShellExecuteExA(&info);
  if (!started) return Fail("ShellExecuteExA(%s): GLE=%lu", box.program, U(GetLastError()));
  // hInstApp is no real handle but a number kept for old callers, where values up to 32 are error
  // codes.
  if ((UINT_PTR)info.hInstApp <= 32)
    return Fail("ShellExecuteExA(%s) succeeded with hInstApp %lu; want above 32", box.program,
                (unsigned long)(UINT_PTR)info.hInstApp);
  std::string ran = MarkerOfStartedProgram(box, marker);
  // SW_SHOW is 5, so the number in the marker shows that nShow reached the started program.
  if (ran != "ran 5")
    return Fail("the started %s wrote \"%s\"; want \"ran 5\", started with SW_SHOW", box.program, ran.c_str());
  return Pass();
}

// A file that is not a link, and a missing one, do not load: the uninstall then
// leaves the file alone.
Outcome LoadOfNonLinkFails(const Sandbox& box) {
  if (!PutBytes(box.Path("user.lnk"), "not a shell link, just a user's file\r\n"))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  // The first name exists with text that is no link; the second was never made. Each gets a new
  // object, so one failed load cannot affect the next.
  const char* names[] = {"user.lnk", "missing.lnk"};
  for (const char* name : names) {
    IShellLinkA* link;
    IPersistFile* file;
    HRESULT result;
    if (!NewLink(&link, &file, &result)) return Fail("COM and the shell link object: %#lx", H(result));
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, box.Path(name), -1, wide, MAX_PATH);
    HRESULT loaded = file->Load(wide, STGM_READ);
    Free(link, file);
    if (SUCCEEDED(loaded)) return Fail("IPersistFile::Load of %s: %#lx; want a failure", name, H(loaded));
  }
  return Pass();
}

// The shell is told of a removed link and folder; the call returns at once.
Outcome RemovalNotifiesAccepted(const Sandbox& box) {
  if (!PutBytes(box.Path("gone.lnk"), "x") || !CreateDirectoryA(box.Path("gone"), NULL))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  // Both are removed before the shell is told, so the check at the end can show whether a
  // notification brought either back.
  if (!DeleteFileA(box.Path("gone.lnk")) || !RemoveDirectoryA(box.Path("gone"))) return Fail("setup: GLE=%lu", U(GetLastError()));
  SHChangeNotify(SHCNE_DELETE, SHCNF_PATHA, box.Path("gone.lnk"), NULL);
  SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, box.Path("gone"), NULL);
  if (IsFile(box.Path("gone.lnk")) || IsFolder(box.Path("gone"))) return Fail("a notification brought a name back");
  return Pass();
}

Outcome FolderBrowserCancelled(const Sandbox&) {
  HRESULT started = CoInitialize(NULL);
  if (FAILED(started)) return Fail("CoInitialize: %#lx", H(started));
  char name[MAX_PATH] = "untouched";
  BROWSEINFOA request = {};
  request.pszDisplayName = name;
  request.lpszTitle = "Contract: cancel this";
  request.ulFlags = BIF_RETURNONLYFSDIRS;
  // Set up before the dialog opens, because SHBrowseForFolderA does not return until it is closed.
  // The title passed is the one the dialog is given.
  WillCancelFolderBrowser(request.lpszTitle);
  LPITEMIDLIST chosen = SHBrowseForFolderA(&request);
  Seen seen = WhatWasSeen();
  // The list is freed before any return. After this, chosen is only tested and printed as a
  // pointer, never followed.
  if (chosen) CoTaskMemFree(chosen);
  // Trouble noted during the cancelling is reported first, since the dialog's result says little
  // if the cancel itself went wrong.
  if (!seen.trouble.empty()) return Fail("%s (SHBrowseForFolderA gave %p)", seen.trouble.c_str(), (void*)chosen);
  if (chosen) return Fail("SHBrowseForFolderA cancelled gave an item list; want NULL");
  return Pass();
}

}  // namespace

// The two link cases with bytes beyond ASCII carry the code page their strings are written in,
// 1252 or 932; the others carry 0. The row of nulls closes the table and must stay last.
const Case kShellCases[] = {
    {"Shell", "ProgramsFolder", ProgramsFolder, 0, nullptr},
    {"Shell", "ChangeNotifyAccepted", ChangeNotifyAccepted, 0, nullptr},
    {"Shell", "LinkSavedAndReadBack", LinkSavedAndReadBack, 1252, nullptr},
    {"Shell", "LinkSavedAndReadBackIn932", LinkSavedAndReadBackIn932, 932, nullptr},
    {"Shell", "SaveIntoMissingFolder", SaveIntoMissingFolder, 0, nullptr},
    {"Shell", "ProgramStartedByPath", ProgramStartedByPath, 0, nullptr},
    {"Shell", "LoadOfNonLinkFails", LoadOfNonLinkFails, 0, nullptr},
    {"Shell", "RemovalNotifiesAccepted", RemovalNotifiesAccepted, 0, nullptr},
    {"Shell", "FolderBrowserCancelled", FolderBrowserCancelled, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
