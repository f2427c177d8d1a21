// The Win32 declarations the installer uses, for the host build. Written from the
// documented interface: types with their Windows widths (DWORD and LONG are 32
// bits here too), constants with their documented values. The behaviour behind
// them is the simulation in this folder, one file per service as each section
// says; core.cpp records every call and injects the faults (sim.h is the
// test-control API). LZ32's functions are declared in platform/lz.h and reached in
// lz.cpp's simulated LZ32.DLL through LoadLibraryA and GetProcAddress.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE

// An int, not bool: success is any nonzero value, so a result is tested against zero and not
// compared with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef char CHAR;
// Fixed at 16 bits because wchar_t is 32 bits on many hosts; a u"" literal matches this type, an
// L"" literal does not.
typedef char16_t WCHAR;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
// As wide as a pointer, so a message or dialog parameter can carry an address on a 64-bit host
// too.
typedef INT_PTR LPARAM;
typedef INT_PTR LRESULT;
// Signed, so the top bit marks failure. To print one, cast through DWORD first: where long is 64
// bits, E_FAIL cast straight to unsigned long sign-extends to 0xffffffff80004005.
typedef LONG HRESULT;
typedef DWORD REGSAM;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCOLESTR;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// Handles are opaque pointers to the simulation's own objects: SimWindow in
// dialog.cpp, SimModule and SimResource in kernel.cpp, SimKey in registry.cpp.
struct SimWindow;
struct SimModule;
struct SimResource;
struct SimKey;
// Being void*, it accepts each typed handle below without a cast, so the compiler cannot catch a
// window or key passed where a file handle belongs. The typed handles do not convert to one
// another.
typedef void* HANDLE;
typedef SimWindow* HWND;
typedef SimModule* HINSTANCE;
typedef SimModule* HMODULE;
typedef SimResource* HRSRC;
typedef void* HGLOBAL;
typedef SimKey* HKEY;
typedef HKEY* PHKEY;

// Carries no real signature: cast the pointer to the function's actual type before calling it.
typedef int(WINAPI* FARPROC)();

// All bits set, not null. CreateFileA and FindFirstFileA fail with this value while CreateEventA,
// CreateMutexA and OpenProcess fail with NULL, so each result needs its own test.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// The predefined keys are numbers in pointer form, not addresses of a SimKey, so they must be
// recognised by value before any key is dereferenced.
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

#define LOWORD(value) ((WORD)(((uintptr_t)(value)) & 0xffff))
// Takes bits 16 to 31 and drops anything higher: for 0x00010064 this gives 1 and LOWORD gives
// 0x64.
#define HIWORD(value) ((WORD)((((uintptr_t)(value)) >> 16) & 0xffff))
// The high half becomes a DWORD before the shift; as a plain int, a value such as 0x8000 would
// shift into the sign bit.
#define MAKEWPARAM(low, high) ((WPARAM)(DWORD)(((WORD)(low)) | (((DWORD)(WORD)(high)) << 16)))
// Puts a number where a name is expected. The id is cut to 16 bits, so 70000 would become 4464.
#define MAKEINTRESOURCEA(id) ((LPSTR)(uintptr_t)(WORD)(id))
// Test this before reading a resource name as text, since a small id is not a readable address.
// NULL also passes the test.
#define IS_INTRESOURCE(ptr) ((((uintptr_t)(ptr)) >> 16) == 0)
// S_FALSE is 1 and counts as success, so a caller that must tell it from S_OK compares the value
// itself, as the InitialisedOnce case does.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// Meant for HRESULTs only: a plain error code such as ERROR_ACCESS_DENIED (5) is positive and
// would look like success.
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Counts the terminating null, so a path in such a buffer has at most 259 characters.
#define MAX_PATH 260

// Window messages, button messages and states, dialog results (dialog.cpp).
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
// Zero, so the WPARAM of a click equals the control's id: MAKEWPARAM(IDOK, BN_CLICKED) is 1.
#define BN_CLICKED 0
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
#define MB_OK 0x00000000u
#define MB_YESNO 0x00000004u
// The icon is a value in its own group of bits, not a single flag: 0x30 and 0x40 are alternatives,
// and either is ORed with one button set, as in MB_YESNO | MB_ICONWARNING = 0x34.
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
// These flags name what SetWindowPos leaves alone: SWP_NOSIZE | SWP_NOZORDER only moves the
// window, and cx, cy and insertAfter are ignored.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SW_SHOW 5
#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define QS_ALLINPUT 0x04FFu

// Files (files.cpp).
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFFu)
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
// Rule out INVALID_FILE_ATTRIBUTES before testing this bit: that value has every bit set, so a
// missing path would pass for a folder.
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
// A junction carries this bit together with FILE_ATTRIBUTE_DIRECTORY, so a recursive walk that
// checks only the latter would follow it out of the tree.
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define DELETE 0x00010000u
#define FILE_READ_DATA 0x0001u       // FILE_LIST_DIRECTORY on a folder
#define FILE_LIST_DIRECTORY 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_EXECUTE 0x0020u         // FILE_TRAVERSE on a folder
#define FILE_READ_ATTRIBUTES 0x0080u
#define SYNCHRONIZE 0x00100000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
// CreateFileA needs this flag to open a folder.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
// Opens the link itself and not its target.
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
// Cannot be combined with MOVEFILE_COPY_ALLOWED. With a null target the file is deleted at the
// next restart.
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u

// Processes, synchronisation and modules (process.cpp; modules in kernel.cpp).
#define INFINITE 0xFFFFFFFFu
// The base of a range: MsgWaitForMultipleObjects adds the index of the signalled handle, or the
// handle count when input arrived. With one handle, 0 means the handle and 1 a message.
#define WAIT_OBJECT_0 0x00000000u
// The previous owner ended without releasing the mutex; the waiter now owns it and must still
// release it.
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
// This is 259, which a process may also return as its exit code, so wait on the process handle to
// know that it has ended.
#define STILL_ACTIVE 0x00000103u
#define PROCESS_DUP_HANDLE 0x0040u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define EVENT_MODIFY_STATE 0x0002u
// The source handle is closed even when DuplicateHandle fails, so it must not be used or closed
// afterwards.
#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define PROCESS_VM_READ 0x0010u
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
#define STARTF_USESHOWWINDOW 0x00000001u
// Toolhelp32's process list (Windows 95's KERNEL32, reached through GetProcAddress).
#define TH32CS_SNAPPROCESS 0x00000002u
struct PROCESSENTRY32 {
  // Set to sizeof(PROCESSENTRY32) before the first call. The size differs between 32-bit and
  // 64-bit builds because of the ULONG_PTR member.
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  CHAR szExeFile[MAX_PATH];
};
typedef PROCESSENTRY32* LPPROCESSENTRY32;

// Error codes, the last error of every service (kernel.cpp keeps it).
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_NOT_SAME_DEVICE 17L
// The normal end of a FindNextFileA loop; any other error after FALSE means that the listing is
// incomplete.
#define ERROR_NO_MORE_FILES 18L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_BAD_NETPATH 53L
#define ERROR_FILE_EXISTS 80L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L
#define ERROR_INVALID_NAME 123L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
// CreateMutexA and CreateEventA set this while still returning a valid handle when the name
// exists, so read the last error at once after success too.
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// Registry (registry.cpp).
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_DWORD 4u
#define REG_OPTION_NON_VOLATILE 0x00000000u
#define KEY_QUERY_VALUE 0x00000001u
#define KEY_SET_VALUE 0x00000002u
#define KEY_CREATE_SUB_KEY 0x00000004u
#define KEY_ENUMERATE_SUB_KEYS 0x00000008u
#define KEY_ALL_ACCESS 0x000F003Fu
#define KEY_READ 0x00020019u
// Its low bits are KEY_SET_VALUE and KEY_CREATE_SUB_KEY (2 + 4 = 6) and do not include querying;
// reading and writing takes KEY_READ | KEY_WRITE, 0x2001F.
#define KEY_WRITE 0x00020006u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// LZ expansion (lz.cpp).
#define OF_READ 0x0000
#define OF_CREATE 0x1000
// Shorter than MAX_PATH: a path of more than 127 characters does not fit in an OFSTRUCT.
#define OFS_MAXPATHNAME 128
#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_BADVALUE (-7)
#define LZERROR_UNKNOWNALG (-8)

// Shell and COM (shell.cpp; MultiByteToWideChar and CP_ACP in kernel.cpp).
#define CSIDL_PROGRAMS 0x0002
#define SHCNE_DELETE 0x00000004L
#define SHCNE_MKDIR 0x00000008L
#define SHCNE_RMDIR 0x00000010L
#define SHCNF_PATHA 0x0001u
#define SHCNF_FLUSH 0x1000u
#define SLGP_SHORTPATH 0x1u
#define SLGP_UNCPRIORITY 0x2u
#define SLGP_RAWPATH 0x4u
#define BIF_RETURNONLYFSDIRS 0x00000001u
#define CLSCTX_INPROC_SERVER 0x1u
#define STGM_READ 0x00000000u
#define CP_ACP 0u
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_FAIL ((HRESULT)0x80004005u)
// The same value as HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), since 87 is 0x57.
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
// Zero and values that are already negative pass through unchanged; 5 becomes 0x80070005. The
// argument is evaluated twice, so store a call's result before passing it.
#define HRESULT_FROM_WIN32(code) \
  ((HRESULT)(code) <= 0 ? (HRESULT)(code) : (HRESULT)((((DWORD)(code)) & 0x0000FFFFu) | 0x80070000u))

// The structures the calls take: RECT (dialog.cpp), SYSTEMTIME and FILETIME (kernel.cpp),
// OFSTRUCT (lz.cpp), the item lists, BROWSEINFOA, SHELLEXECUTEINFOA and the COM
// interfaces with their GUIDs (shell.cpp; the GUIDs' values in platform/guids.cpp).
struct RECT {
  LONG left;
  LONG top;
  // Right and bottom lie just outside the rectangle, so the width is right - left with nothing
  // added.
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  // Sits between month and day, which matters to positional initialisers; 0 is Sunday.
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  // Join the halves by shifting the high one up 32 bits. The struct is only aligned for a DWORD,
  // so do not read it through a 64-bit pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  // A child receives the handle only if this is TRUE and CreateProcessA is also called with
  // inheritHandles TRUE.
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// Files (files.cpp).
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The high half comes first here, unlike in FILETIME; widen it to 64 bits before shifting it by
  // 32.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  // The bare name without its folder. Listings include "." and "..", which a recursive walk must
  // skip or it never ends.
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  // The two index halves together with dwVolumeSerialNumber tell whether two open handles refer to
  // the same file, whatever paths were used.
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

// Processes and the message queue (process.cpp).
struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  // Ignored unless dwFlags has STARTF_USESHOWWINDOW.
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
typedef STARTUPINFOA* LPSTARTUPINFOA;

struct PROCESS_INFORMATION {
  // After a successful start the caller owns both this handle and hThread and must close each;
  // closing them does not end the process.
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;

struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
};
typedef OFSTRUCT* LPOFSTRUCT;

// Opaque to callers: a list the shell returns is turned into a path by SHGetPathFromIDListA and
// then released with CoTaskMemFree.
struct ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

typedef int(CALLBACK* BFFCALLBACK)(HWND, UINT, LPARAM, LPARAM);
struct BROWSEINFOA {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  // Must point to at least MAX_PATH characters. It receives the display name, not the folder's
  // path.
  LPSTR pszDisplayName;
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
typedef BROWSEINFOA* LPBROWSEINFOA;

struct SHELLEXECUTEINFOA {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpFile;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  // Not a real module despite its type: a value above 32 means success.
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};
typedef SHELLEXECUTEINFOA* LPSHELLEXECUTEINFOA;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
// IID and CLSID are one type, so the compiler does not notice if the two are swapped in a
// CoCreateInstance call.
typedef GUID IID;
typedef GUID CLSID;
#define REFIID const IID&
#define REFCLSID const CLSID&

// There is no virtual destructor: an object is given up through Release, never deleted through an
// interface pointer.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

// The method order here is not that of the system's own interface, so an implementation must be
// compiled against this declaration for the virtual calls to match.
struct IShellLinkA : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPath(LPCSTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR arguments) = 0;
  // Reading a link back (tests): its target, arguments and description.
  virtual HRESULT STDMETHODCALLTYPE GetPath(LPSTR file, int size, WIN32_FIND_DATAA* data, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArguments(LPSTR arguments, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPSTR name, int size) = 0;
};

// Reached from a link by QueryInterface, which adds a reference that needs its own Release. Its
// paths are wide, so an ANSI path goes through MultiByteToWideChar first.
struct IPersistFile : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR file, BOOL remember) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR file, DWORD mode) = 0;
};

// A namespace-scope const is internal to its source file unless declared extern, so the file that
// defines these must see this declaration or the link fails.
extern "C" const CLSID CLSID_ShellLink;
extern "C" const IID IID_IShellLinkA;
extern "C" const IID IID_IPersistFile;

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// KERNEL32: resources (kernel.cpp)
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// KERNEL32: modules and the version (kernel.cpp). MoveFileExA is reached only
// through GetProcAddress, as on a system that may be Windows 95: it is not declared.
DWORD GetModuleFileNameA(HMODULE module, LPSTR file, DWORD size);
LPSTR GetCommandLineA();
[[noreturn]] void ExitProcess(UINT exitCode);
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE LoadLibraryA(LPCSTR name);
// Undoes one LoadLibraryA. Once the last reference goes, pointers obtained from GetProcAddress are
// no longer valid.
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The low byte is the major version and the next byte the minor; the top bit is set on Windows 95
// and clear on NT.
DWORD GetVersion();
// KERNEL32: files (files.cpp)
DWORD GetFileAttributesA(LPCSTR path);
// Returns the length without the null on success, but the needed size with it when the buffer is
// too small, so a result of at least size is a failure, as is 0.
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
BOOL RemoveDirectoryA(LPCSTR path);
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
// Search handles are closed here, not with CloseHandle.
BOOL FindClose(HANDLE search);
BOOL MoveFileA(LPCSTR existing, LPCSTR target);
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);
DWORD GetTempPathA(DWORD size, LPSTR buffer);
// With unique 0 it also creates the empty file, which the caller must then remove. The name buffer
// needs MAX_PATH characters.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size);
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
// End of file is TRUE with a read count of 0, so a read loop must check both.
BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE handle);
BOOL DeleteFileA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
// KERNEL32: the last error, environment, time, code page and strings (kernel.cpp)
DWORD GetLastError();
void SetLastError(DWORD error);
// Returns 0 for a missing variable and for an empty one; ERROR_ENVVAR_NOT_FOUND tells them apart.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
void GetSystemTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);  // the same clock, read back by the contract
// A length of -1 converts the terminator too; an explicit length adds none. wideSize counts
// characters, not bytes, and 0 asks for the size needed.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wideSize);
int lstrlenA(LPCSTR text);
// The size includes the null: copying "abcdef" with size 4 gives "abc".
LPSTR lstrcpynA(LPSTR target, LPCSTR source, int size);
int lstrcmpiA(LPCSTR first, LPCSTR second);
UINT GetACP();
BOOL IsDBCSLeadByte(BYTE testChar);
// KERNEL32: processes and synchronisation (process.cpp); CloseHandle closes these too
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// The command line is a writable buffer because the call may modify it, so a string literal must
// not be passed.
BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                    LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD flags, LPVOID environment,
                    LPCSTR currentDirectory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information);
// NULL for a standard handle the process was not given (sim::SetStandardHandle).
HANDLE GetStdHandle(DWORD which);

// USER32 (dialog.cpp)
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments);
// Steps over a double-byte character whole; its second byte can equal a backslash in some code
// pages, which a byte-by-byte path scan would take for a separator.
LPSTR CharNextA(LPCSTR current);
LPSTR CharPrevA(LPCSTR start, LPCSTR current);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR dialogTemplate, HWND owner, DLGPROC procedure,
                        LPARAM parameter);
// The result given here becomes DialogBoxParamA's return value. That call returns -1 on failure,
// so -1 is a poor choice of result.
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
BOOL GetWindowRect(HWND window, LPRECT rect);
int GetSystemMetrics(int index);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// USER32: the message queue (process.cpp)
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
BOOL PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);

// ADVAPI32 (registry.cpp)
LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition);
// The registry calls return their error code directly, not through GetLastError. For string types,
// size includes the terminating null.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegCloseKey(HKEY key);
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM access, PHKEY key);
// On entry size is the buffer's capacity and on return the data's size. Stored strings may lack a
// terminator, so add one before using the text.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// Windows NT refuses to delete a key that has subkeys, while Windows 95 deletes them as well.
LONG RegDeleteKeyA(HKEY root, LPCSTR subKey);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptorSize, LPFILETIME lastWriteTime);

// SHELL32 (shell.cpp)
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);
// Takes no size, so the buffer must hold MAX_PATH characters.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list);
// The flags decide how the items are read: with SHCNF_PATHA they are char paths.
void SHChangeNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2);
BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info);

// OLE32 and the shell link object (shell.cpp)
HRESULT CoInitialize(LPVOID reserved);
// On success the caller holds one reference to the object and must release it.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
void CoTaskMemFree(LPVOID memory);

// ---- What only the uninstall uses (uninstall_support.cpp) ---------------------------
#define MB_RETRYCANCEL 0x00000005u
// A MB_RETRYCANCEL box answers with this or IDCANCEL.
#define IDRETRY 4
// KERNEL32: no time passes in the simulation; the pause is recorded.
void Sleep(DWORD milliseconds);
