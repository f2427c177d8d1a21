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
// separator nor a letter, whatever its value (a name holding a "/" byte so cannot
// stand on the host, and is refused with ERROR_INVALID_NAME, where Windows would make
// it with the default character). Anything else is a Problem.
void SetCodePage(UINT codePage);

// ---- The system ------------------------------------------------------------------
// Windows NT 4.0 by default: GetVersion gives 0x05650004 (4.0, build 1381). Under
// SetWindows95 it gives 0xC0000004 (4.0 with the high bit set); GetProcAddress finds
// none of the NT-only functions (MoveFileExA, the security calls); RegDeleteKeyA
// deletes a key with all its subkeys; GetTempPathA falls back to the current
// directory; the system folder is the Windows folder's SYSTEM.
void SetWindows95(bool windows95 = true);
bool IsWindows95();
// Windows Vista (NT 6.0): GetVersion gives 0x17700006 (build 6000), and GetProcAddress
// finds what Vista added to KERNEL32: QueryFullProcessImageNameA and the attribute
// list of a process start (InitializeProcThreadAttributeList, UpdateProcThreadAttribute,
// DeleteProcThreadAttributeList; only PROC_THREAD_ATTRIBUTE_HANDLE_LIST is simulated).
// Ends SetWindows95.
void SetWindowsVista(bool vista = true);
// NT as a user without administrator rights: opening or creating a key under
// HKEY_LOCAL_MACHINE with any right to change it (KEY_SET_VALUE, KEY_CREATE_SUB_KEY,
// DELETE...), deleting a key or a value there, and scheduling a file operation for
// the restart fail with ERROR_ACCESS_DENIED; reading works. No effect under SetWindows95.
void SetLimitedUser(bool limited = true);
// The running module's full path, as GetModuleFileNameA(NULL) gives it; after Reset
// "C:\bin\program.exe" (which need not exist).
void SetModulePath(const std::string& path);
// The process's command line, as GetCommandLineA gives it; after Reset the module's
// path in double quotes.
void SetCommandLine(const std::string& commandLine);
// ExitProcess ends the simulated process by throwing this; a test that calls a
// program's entry catches it for the exit code.
struct ProcessExit {
  UINT exitCode;
};
// The Windows folder (default "C:\Windows", made at Reset with its system folder
// "System32", or "System" under SetWindows95: GetSystemDirectoryA gives the one of the
// current mode). The folder is made if missing.
void SetWindowsDirectory(const std::string& path);

// ---- Faults ------------------------------------------------------------------
// Makes a call fail the way the platform reports it: `code` is the error that
// call reports (GetLastError value for BOOL/handle calls, the LONG status for
// registry calls, the HRESULT for COM and shell calls, the LZERROR_ value for LZ
// calls). A failed CloseHandle of a file written through that handle loses what was
// written past the size the file had when opened (a write held back by the system). `argument` restricts the fault to calls whose main argument (path, key
// path, value name, COM method's file) equals it case-insensitively; empty means
// any call. The fault hits the `nth` matching call from now on; `always` keeps it
// for every later matching call too.
// Call names: the function names ("RegCreateKeyExA", "CreateFileA", ...) and, for
// COM methods, "IShellLinkA::QueryInterface", "IPersistFile::Save".
void FailCall(const std::string& call, long code, bool always = false, const std::string& argument = "",
              int nth = 1);
// How often a call was made since Reset (failed calls included).
int CallCount(const std::string& call);
// Runs `action` as each later call of that name enters (another program acting just
// then), with the call's main argument, until it returns true; then it is spent.
void BeforeCall(const std::string& call, std::function<bool(const std::string& argument)> action);
// Every call made since Reset, in order, with its main argument: "CreateFileA C:\x".
const std::vector<std::string>& CallLog();

// ---- Files -------------------------------------------------------------------
// Paths are Windows paths: drive letters (only C: exists unless AddDrive), "\" or
// "/" separators, relative names resolved against the current directory, names
// compared without regard to case.
std::string HostRoot();
void AddDrive(char letter);
// A drive letter that is a second name for an existing folder, as subst (or a share
// mapped to a local folder) makes it: "Q:\" is that folder, every file and folder in
// it is reached through both names, and GetFileInformationByHandle gives the same
// identity (the folder's volume serial and the file index) through either. Its root
// is never removed.
void SubstituteDrive(char letter, const std::string& folder);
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
// Another process acting while a file is written: after the next WriteFile on an
// open file of that path succeeds, `action` runs once, before WriteFile returns.
void WhenWritten(const std::string& path, std::function<void()> action);
// Another process acting between two of the caller's deletions: when DeleteFileA is
// next called for that path, `action` runs once, before the call looks at the path.
void WhenDeleting(const std::string& path, std::function<void()> action);
// A second name for an existing file, as CreateHardLinkA or another user's planting
// makes it: both names reach the same bytes, GetFileInformationByHandle counts the
// links, and deleting or replacing one name leaves the other.
void MakeHardLink(const std::string& existing, const std::string& link);
std::vector<std::string> ListDirectory(const std::string& path);  // names, sorted
// The size of every WriteFile call on an open file of that path since Reset, in
// order (refused ones too): what reached the platform in one call.
std::vector<DWORD> WriteSizes(const std::string& path);
// While locked (as a running program's image is), opening the file for writing
// fails with ERROR_SHARING_VIOLATION and deleting it with ERROR_ACCESS_DENIED; on NT
// it may still be renamed (MoveFileA, MoveFileExA), on Windows 95 not.
void LockFile(const std::string& path, bool locked = true);
// Another process holding the file or folder open for reading, sharing `share`
// (FILE_SHARE_*): what the share leaves out, others cannot do (a delete, a rename or
// a RemoveDirectoryA without FILE_SHARE_DELETE fails with ERROR_SHARING_VIOLATION).
// A process's current directory is held so on NT, sharing read and write: measured
// under Wine, RemoveDirectoryA and MoveFileA of another process's current directory
// fail with ERROR_SHARING_VIOLATION. Released with `held` false.
// Opens of the program's own take part in sharing as on Windows only when they ask
// for data, execute or delete access: one with none (or only FILE_READ_ATTRIBUTES)
// holds nothing (measured under Wine: a folder opened so can still be renamed).
void HoldOpen(const std::string& path, DWORD share, bool held = true);
// A drive made read-only, as Wine shows a read-only mount (measured): DeleteFileA
// and RemoveDirectoryA report success and the entry stays; creating, writing,
// MoveFileA and SetFileAttributesA fail with ERROR_ACCESS_DENIED. (Windows refuses
// the deletions too, with ERROR_WRITE_PROTECT.)
void SetDriveReadOnly(char drive, bool readOnly = true);
// NT without the right to schedule for the restart (the session manager's list),
// while other keys under HKEY_LOCAL_MACHINE may be written: MoveFileExA with
// MOVEFILE_DELAY_UNTIL_REBOOT fails with ERROR_ACCESS_DENIED.
void DenyRestartScheduling(bool denied = true);
// FILE_ATTRIBUTE_READONLY, set and cleared by SetFileAttributesA and shown by
// GetFileAttributesA, FindFirstFileA and GetFileInformationByHandle: a read-only
// file cannot be deleted (ERROR_ACCESS_DENIED, as Windows and Wine say) or opened
// for writing, may be renamed, keeps the attribute through a rename, and is not
// deleted at the restart either. Windows 95 cannot open a folder with CreateFileA
// (ERROR_ACCESS_DENIED).
// Files and directories whose existence test is refused with ERROR_ACCESS_DENIED.
void DenyAccess(const std::string& path, bool denied = true);
// A folder this user may look into but not add to (its DACL says so): creating a
// file or folder in it, or moving one into it, fails with ERROR_ACCESS_DENIED.
void DenyWrites(const std::string& folder, bool denied = true);
// The security descriptor CreateDirectoryA was given for a folder, as the simulated
// security calls built it (uninstall_support.cpp); nullopt when none was given or
// the folder is gone. The SIDs in text form ("S-1-5-21-1-2-3-1000").
struct AccessEntry {
  BYTE type;   // 0: access allowed
  BYTE flags;  // inheritance
  DWORD mask;
  std::string sid;
};
struct Security {
  bool daclPresent;
  bool daclProtected;  // SE_DACL_PROTECTED: the parent's inheritable entries are not added
  std::vector<AccessEntry> dacl;
};
std::optional<Security> SecurityOf(const std::string& folder);
// The one user of the simulated machine, whose token the security calls read.
extern const char kUserSid[];
// The bytes that may still be added to files on the drive; nullopt: unlimited (the
// default after Reset). A WriteFile that would grow the drive's files beyond it
// writes nothing and fails with ERROR_DISK_FULL; LZCopy and IPersistFile::Save
// write what fits and fail. Truncating or deleting a file through the platform's
// calls gives its bytes back. The test-side helpers here (PutFile, RemoveTree...)
// leave the room as it is.
void SetDiskRoom(char drive, std::optional<unsigned long long> bytes);
// CreateFileA opens a folder (OPEN_EXISTING with FILE_FLAG_BACKUP_SEMANTICS) on NT
// only, for its information; Windows 95 refuses it with ERROR_ACCESS_DENIED.
// A reparse point (a junction or symbolic link) at an existing file or folder: its
// attributes carry FILE_ATTRIBUTE_REPARSE_POINT (GetFileAttributesA, FindFirstFileA,
// GetFileInformationByHandle). Its content is its own: a CreateFileA without
// FILE_FLAG_OPEN_REPARSE_POINT goes through it, as Windows does, and its handle then
// shows that content without FILE_ATTRIBUTE_REPARSE_POINT.
void MakeReparsePoint(const std::string& path, bool reparse = true);
// The volume serial GetFileInformationByHandle gives for a drive's files; after Reset
// 0x1C2D0000 plus the drive letter's value. The file index it gives is the host's
// inode: stable for a file through renames and any spelling of its name, distinct
// between files.
void SetVolumeSerial(char drive, DWORD serial);
// The file operations scheduled for the restart (MoveFileExA with
// MOVEFILE_DELAY_UNTIL_REBOOT), in order: full paths, `to` empty for a deletion.
struct PendingOperation {
  std::string from;
  std::string to;
  bool replace;  // MOVEFILE_REPLACE_EXISTING
};
const std::vector<PendingOperation>& PendingOperations();
// The restart: every process ends (the one running the test goes on as a fresh
// process of its id), the pending operations are carried out in order and forgotten, and
// (as Windows 95 does at its start) the [rename] section of WININIT.INI in the
// Windows folder is carried out ("NUL=path" deletes the file, "new=old" renames)
// and the file renamed WININIT.BAK. What could not be done is skipped silently,
// as at a real start.
void Restart();
// The 8.3 form GetShortPathNameA gives for an existing path (drive, separators, "."
// and ".." as written; each name that is not a valid 8.3 name becomes up to six
// upper-case letters and digits, "~N" unique in its folder, and up to three of the
// extension; a name with a double-byte character is never a valid 8.3 name, and its
// double-byte characters are left out); empty when the path does not exist. A name
// keeps its short form for the machine's life, and paths may use it in place of the
// long name.
std::string ShortPath(const std::string& path);

// ---- The system folder and LZ32 ------------------------------------------------
// A system folder of its own, whatever the Windows folder (not made). LoadLibraryA
// finds the system's DLLs (LZ32.DLL among them) by any name that ends in theirs, as
// the search would; the CallLog keeps the name it was asked for.
void SetSystemDirectory(const std::string& path);

// ---- Environment, time, resources -----------------------------------------------
void SetEnvironment(const std::string& name, std::optional<std::string> value);
void SetTime(int year, int month, int day, int hour, int minute, int second = 0);
void SetResource(const std::string& type, const std::string& name, const std::string& bytes);
// The module handle the installer gets on the host.
HINSTANCE Instance();

// ---- Processes, synchronisation, the message queue -------------------------------------
// The running process's id (GetCurrentProcessId; 1000 after Reset).
void SetProcessId(DWORD id);
// Another process that OpenProcess can open (running until EndProcess).
void AddProcess(DWORD id);
// A process ends with the exit code: its handles and its main thread's are signalled,
// its file is no longer locked and what it inherited is let go.
void EndProcess(DWORD id, DWORD exitCode);
// The file process `id` runs from: what QueryFullProcessImageNameA and
// GetModuleFileNameExA give for it, and locked as a running program's file is
// (LockFile, through renames too) until the process ends. CreateProcessA does this
// for what it starts; the process running the test has none until told (the image
// queries then give GetModuleFileNameA's path), nor one made by AddProcess (they fail).
// A handle to a process carries the rights it was opened or duplicated with:
// GetExitCodeProcess and QueryFullProcessImageNameA need PROCESS_QUERY_INFORMATION
// (on Vista PROCESS_QUERY_LIMITED_INFORMATION will do), GetModuleFileNameExA also
// PROCESS_VM_READ (ERROR_ACCESS_DENIED otherwise). It is also the full path that
// Toolhelp32's Process32First and Process32Next give in szExeFile on Windows 95
// (which alone has them here: NT 4.0's KERNEL32 lacks them; GetProcAddress finds
// them only under SetWindows95): the snapshot lists every running process that has
// a file, the current one with its module's path.
void SetProcessImage(DWORD id, const std::string& image);
// Toolhelp32 lists each process by its file's bare name ("Brindlex.exe"), as Wine's
// Windows 95 mode does.
void SetBareProcessNames(bool bare = true);
// Another process waiting for an object: once the object is signalled (SetEvent,
// the end of a process) `action` runs, once, before the call that signalled returns.
void WhenSignalled(HANDLE object, std::function<void()> action);
// A standard handle of the running process, as GetStdHandle gives it (STD_INPUT_HANDLE...).
void SetStandardHandle(DWORD which, HANDLE handle);
// What a kernel object's handle names: "event", "mutex NAME", "process ID"...; empty
// for an unknown handle.
std::string HandleDescription(HANDLE handle);
bool ProcessRunning(DWORD id);
// A program CreateProcessA was asked to start: recorded, never run. It gets the id
// `id` (2000, 2004, ... in order) and runs until EndProcess.
struct ProcessStart {
  bool hasApplication;
  std::string application;
  bool hasCommandLine;
  std::string commandLine;
  bool inheritHandles;
  DWORD flags;
  bool hasDirectory;
  std::string directory;
  bool hasStartup;
  DWORD id;
  // The handles it inherited: the caller's inheritable handles at the start when
  // inheritHandles, or only those of the handle list it was given (Vista). It keeps
  // their objects alive (a named mutex stays) until it ends.
  std::vector<HANDLE> inheritable;
  bool handleList;  // started with PROC_THREAD_ATTRIBUTE_HANDLE_LIST
};
const std::vector<ProcessStart>& ProcessStarts();
// Runs after each successful CreateProcessA, before it returns (a test starting the
// program's part itself, or ending it).
void WhenProcessStarted(std::function<void(const ProcessStart&)> action);
// Runs at the start of each CreateProcessA, before the program is looked for, with
// the program's path: another process acting just before the start.
void WhenProcessStarting(std::function<void(const std::string&)> action);
// Another process holding a mutex of that name (CreateMutexA then gives
// ERROR_ALREADY_EXISTS, and a wait on it does not succeed until it is released).
void HoldMutex(const std::string& name, bool held = true);
// Another process signalling the named event; false when no such event exists.
bool SignalEvent(const std::string& name);
// Whether a named event or mutex exists (some handle to it open, or held by HoldMutex).
bool NamedObjectExists(const std::string& name);
// A wait (WaitForSingleObject, MsgWaitForMultipleObjects) that finds nothing
// signalled runs the next queued action (another process doing its part), then looks
// again. With none left, a finite wait times out at once and a wait with INFINITE
// would never end: a Problem, and WAIT_FAILED.
void QueueWaitAction(std::function<void()> action);
// Drops the queued actions no wait took (those of a run that ended without waiting).
void ClearWaitActions();
// A message for the thread's queue, as PeekMessageA will take it; a pending
// message wakes MsgWaitForMultipleObjects when its mask asks for input.
void PostToQueue(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
const std::vector<MSG>& DispatchedMessages();
// Handles of kernel objects (events, mutexes, processes, threads) not yet closed.
int OpenObjectHandles();
// File and search handles not yet closed.
int OpenFileHandles();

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
// Another special folder (a CSIDL value): its path; nullopt (as after Reset) the
// lookup fails with E_FAIL, as on a shell without that folder.
void SetSpecialFolder(int folder, std::optional<std::string> path);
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
