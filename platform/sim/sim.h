// Test-control API of the simulated Win32. A test resets the simulation, sets up
// the machine (files, environment, time, registry, shell folders, resources),
// scripts what the user does (dialog actions, message-box answers), runs the
// installer, then reads back what happened: recorded calls and machine state.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win32.h"

namespace sim {

// Starts a fresh machine: an empty C: drive (C:\ exists) mapped into a new
// temporary host folder, current directory C:\, no environment variables, no
// registry keys, no resources, the Programs folder
// "C:\Windows\Start Menu\Programs" (created, with its StartUp folder), screen
// 1024x768, dialog window 455x236 pixels, time 2001-03-05 09:07:00 UTC, code page
// 1252, unlimited disk room, no faults, nothing recorded. The previous machine's host folder is removed.
void Reset();

// Anything the simulation found wrong in how it was used or scripted (a message
// box with no scripted answer, a handle closed twice, an unknown COM interface
// asked for...). Tests expect it empty.
const std::vector<std::string>& Problems();

// The machine's ANSI code page: 1252 (the default after Reset) or 932, the Japanese
// double-byte one, where a lead byte (0x81-0x9F, 0xE0-0xFC) and the byte after it
// are one character. It decides what GetACP, IsDBCSLeadByte, CharNextA/CharPrevA,
// the conversions to and from wide text and lstrcmpiA give, and how file names
// are taken apart and compared: in 932 the second byte of a character is neither a
// separator nor a letter, whatever its value. Anything else is a Problem.
void SetCodePage(UINT codePage);

// ---- Faults ------------------------------------------------------------------
// Makes a call fail the way the platform reports it: `code` is the error that
// call reports (GetLastError value for BOOL/handle calls, the LONG status for
// registry calls, the HRESULT for COM and shell calls, the LZERROR_ value for LZ
// calls). `argument` restricts the fault to calls whose main argument (path, key
// path, value name, COM method's file) equals it case-insensitively; empty means
// any call. The fault hits the `nth` matching call from now on; `always` keeps it
// for every later matching call too.
// Call names: the function names ("RegCreateKeyExA", "CreateFileA", ...) and, for
// COM methods, "IShellLinkA::QueryInterface", "IPersistFile::Save".
void FailCall(const std::string& call, long code, bool always = false, const std::string& argument = "",
              int nth = 1);
// How often a call was made since Reset (failed calls included).
int CallCount(const std::string& call);
// Every call made since Reset, in order, with its main argument: "CreateFileA C:\x".
const std::vector<std::string>& CallLog();

// ---- Files -------------------------------------------------------------------
// Paths are Windows paths: drive letters (only C: exists unless AddDrive), "\" or
// "/" separators, relative names resolved against the current directory, names
// compared without regard to case.
std::string HostRoot();
void AddDrive(char letter);
void SetCurrentDirectory(const std::string& path);  // must exist
void MakeDirectory(const std::string& path);        // with its parents
void PutFile(const std::string& path, const std::string& bytes);  // parents created
std::optional<std::string> FileBytes(const std::string& path);    // nullopt when missing
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
void RemoveTree(const std::string& path);
// Empty files of the given names in an existing folder, made in one go: a folder
// that others have filled with many names, made cheaply.
void PutEmptyFiles(const std::string& folder, const std::vector<std::string>& names);
// Another process taking a name between two of the caller's calls: the next time
// GetFileAttributesA finds `path` missing, `action` runs once its answer is made
// (typically PutFile of that very path), before the caller goes on.
void WhenFoundMissing(const std::string& path, std::function<void()> action);
std::vector<std::string> ListDirectory(const std::string& path);  // names, sorted
// The size of every WriteFile call on an open file of that path since Reset, in
// order (refused ones too): what reached the platform in one call.
std::vector<DWORD> WriteSizes(const std::string& path);
// While locked, opening the file for writing or deleting it fails with
// ERROR_SHARING_VIOLATION (as a running program's image does).
void LockFile(const std::string& path, bool locked = true);
// Files and directories whose existence test is refused with ERROR_ACCESS_DENIED.
void DenyAccess(const std::string& path, bool denied = true);
// The bytes that may still be added to files on the drive; nullopt: unlimited (the
// default after Reset). A WriteFile that would grow the drive's files beyond it
// writes nothing and fails with ERROR_DISK_FULL; LZCopy and IPersistFile::Save
// write what fits and fail. Truncating or deleting a file through the platform's
// calls gives its bytes back. The test-side helpers here (PutFile, RemoveTree...)
// leave the room as it is.
void SetDiskRoom(char drive, std::optional<unsigned long long> bytes);
// The 8.3 form GetShortPathNameA gives for an existing path (drive, separators, "."
// and ".." as written; each name that is not a valid 8.3 name becomes up to six
// upper-case letters and digits, "~N" unique in its folder, and up to three of the
// extension; a name with a double-byte character is never a valid 8.3 name, and its
// double-byte characters are left out); empty when the path does not exist. A name
// keeps its short form for the machine's life, and paths may use it in place of the
// long name.
std::string ShortPath(const std::string& path);

// ---- Environment, time, resources -----------------------------------------------
void SetEnvironment(const std::string& name, std::optional<std::string> value);
void SetTime(int year, int month, int day, int hour, int minute, int second = 0);
void SetResource(const std::string& type, const std::string& name, const std::string& bytes);
// The module handle the installer gets on the host.
HINSTANCE Instance();

// ---- Registry --------------------------------------------------------------------
struct RegistryValue {
  DWORD type;
  std::string bytes;  // exactly the bytes written (a REG_SZ includes its terminator)
};
bool KeyExists(HKEY root, const std::string& path);
std::optional<RegistryValue> ReadValue(HKEY root, const std::string& key, const std::string& name);
void WriteValue(HKEY root, const std::string& key, const std::string& name, const RegistryValue& value);
// Number of registry keys opened and not yet closed.
int OpenKeyCount();
// The arguments of every RegCreateKeyExA call, in order.
struct KeyCreation {
  HKEY root;
  std::string path;
  DWORD reserved;
  bool hasClass;
  DWORD options;
  REGSAM access;
  bool hasSecurity;
  bool hasDisposition;
};
const std::vector<KeyCreation>& KeyCreations();

// ---- Shell and COM ------------------------------------------------------------------
// The Programs folder that CSIDL_PROGRAMS names; nullopt: the lookup fails.
void SetProgramsFolder(std::optional<std::string> path);
// What the folder browser answers: nullopt = the user cancels; otherwise the folder's
// path (what SHGetPathFromIDListA gives) and the display name the browser leaves in
// its buffer.
void SetBrowseResult(std::optional<std::string> path, const std::string& displayName = "");
struct BrowseRecord {
  HWND owner;
  bool hasRoot;
  std::string title;
  UINT flags;
  bool hasCallback;
};
const std::vector<BrowseRecord>& BrowseCalls();
struct ChangeNotification {
  LONG event;
  UINT flags;
  std::string path;
};
const std::vector<ChangeNotification>& ChangeNotifications();
// Item lists handed out by the shell and not yet freed with CoTaskMemFree.
int OutstandingItemLists();

// A shell link file as the simulated link object saves it.
struct Link {
  std::string path;
  std::string arguments;
  std::string description;
};
std::optional<Link> ReadLink(const std::string& path);
int LinkObjectsCreated();
int LinkObjectsAlive();  // created and not released to zero
// The order of COM releases, "IPersistFile" / "IShellLinkA", for checking that the
// file interface goes first.
const std::vector<std::string>& ReleaseOrder();
int CoInitializeCount();

struct Launch {
  DWORD cbSize;
  ULONG mask;
  HWND owner;
  bool hasVerb;
  std::string verb;
  std::string file;
  bool hasParameters;
  std::string parameters;
  bool hasDirectory;
  std::string directory;
  int show;
};
const std::vector<Launch>& Launches();

// ---- Message boxes --------------------------------------------------------------------
struct MessageBox {
  HWND owner;
  std::string text;
  bool hasCaption;  // false: the platform's default caption
  std::string caption;
  UINT type;
  std::string title;  // what its title bar shows: the caption, or "Error", an English system's default
};
const std::vector<MessageBox>& MessageBoxes();
// Queues the answer for the next message box; `whileOpen` runs while that box is
// up (e.g. the user pressing Install again in the dialog behind it).
void AnswerMessageBox(int answer, std::function<void()> whileOpen = {});
// Answers every box that has no queued answer (instead of a Problem).
void SetMessageBoxAnswerer(std::function<int(const MessageBox&)> answerer);

// ---- The dialog ----------------------------------------------------------------------
void SetScreenSize(int width, int height);
void SetDialogSize(int width, int height);  // the window rectangle's size in pixels
// What the user does once the dialog is up, run in order after WM_INITDIALOG
// returns, until the dialog is ended. DialogBoxParamA returns kLeftOpen when the
// script runs out while the dialog is still open.
constexpr INT_PTR kLeftOpen = -1000;
void QueueAction(std::function<void()> action);
// User actions, usable from queued actions and from whileOpen callbacks:
void TypeText(int id, const std::string& text);  // replaces the control's text
void Click(int id);  // a check box toggles its state first; then WM_COMMAND BN_CLICKED
void SendCommand(WPARAM wparam, LPARAM lparam = 0);  // a raw WM_COMMAND
LRESULT SendDialogMessage(UINT message, WPARAM wparam, LPARAM lparam);
// Marks a control as an automatic check box (Click toggles it).
void MakeCheckBox(int id);

HWND Dialog();                       // the open (or last) dialog, null before any
std::string ControlText(int id);     // of the current/last dialog
int CheckState(int id);
bool DialogOpen();
INT_PTR DialogEndValue();            // the value passed to EndDialog
int DialogTemplateId();              // the template DialogBoxParamA was given
HWND DialogOwner();
struct WindowMove {
  HWND window;
  HWND insertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};
const std::vector<WindowMove>& WindowMoves();

}  // namespace sim
