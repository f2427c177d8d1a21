// Files, as the uninstall relies on them: full path names and 8.3 names of one
// folder in its many spellings, a file's identity (volume serial and file index),
// removing folders only when empty, searching a folder, moving, copying and
// scheduling for the restart, the temporary and system folders.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/contract/contract.h"

namespace contract {
namespace {

// Makes a DWORD fit %lu in the failure messages, whatever type it is defined as.
unsigned long U(DWORD value) { return value; }

// Both sides of a comparison go through this, to ignore case. Bytes outside a to z pass unchanged,
// so 95 5C stays as it is.
std::string Upper(std::string text) {  // ASCII letters only: the texts here are ASCII
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return text;
}

// ---- Removing folders ------------------------------------------------------------------

struct RemoveRow {
  const char* label;
  const char* name;  // in the sandbox, set up as below
  DWORD error;       // 0: removed
};

// full\file.txt, full-of-folder\empty, a file file.txt and an empty folder empty.
const RemoveRow kRemove[] = {
    {"a folder holding a file", "full", ERROR_DIR_NOT_EMPTY},
    {"a folder holding an empty folder", "full-of-folder", ERROR_DIR_NOT_EMPTY},
    {"a file", "file.txt", ERROR_DIRECTORY},
    {"a missing name", "missing", ERROR_FILE_NOT_FOUND},
    {"a missing parent", "no\\such", ERROR_PATH_NOT_FOUND},
    {"an empty folder", "empty", 0},
};

// Each refusal is judged by its code, then the folders and files are looked at, since a call that
// reports failure might still have removed something.
Outcome RemoveDirectoryOnlyWhenEmpty(const Sandbox& box) {
  if (!CreateDirectoryA(box.Path("full"), NULL) || !PutBytes(box.Path("full\\file.txt"), "f") ||
      !CreateDirectoryA(box.Path("full-of-folder"), NULL) || !CreateDirectoryA(box.Path("full-of-folder\\empty"), NULL) ||
      !PutBytes(box.Path("file.txt"), "f") || !CreateDirectoryA(box.Path("empty"), NULL))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  for (const RemoveRow& row : kRemove) {
    // Cleared so that a refusal that sets no code shows as 0 and not as the code of an earlier
    // call.
    SetLastError(0);
    BOOL removed = RemoveDirectoryA(box.Path(row.name));
    DWORD error = GetLastError();
    // A row with an error fails if the call succeeds or gives another code: "full" has to return 0
    // with ERROR_DIR_NOT_EMPTY. For a row with 0 just the result counts, as the last error means
    // nothing after a success.
    if (row.error ? (removed || error != row.error) : !removed)
      return Fail("RemoveDirectoryA of %s: got %d, GLE=%lu; want %d, GLE=%lu", row.label, removed, U(error),
                  row.error ? 0 : 1, U(row.error));
  }
  if (!IsFolder(box.Path("full")) || !IsFile(box.Path("full\\file.txt")) || !IsFile(box.Path("file.txt")))
    return Fail("a refused RemoveDirectoryA removed something");
  if (GetFileAttributesA(box.Path("empty")) != INVALID_FILE_ATTRIBUTES) return Fail("the empty folder is still there");
  SetLastError(0);
  // DeleteFileA is for files: given a folder it has to refuse with 5, not with the "not empty"
  // code of RemoveDirectoryA.
  BOOL deleted = DeleteFileA(box.Path("full"));
  DWORD error = GetLastError();
  if (deleted || error != ERROR_ACCESS_DENIED || !IsFolder(box.Path("full")))
    return Fail("DeleteFileA of a folder: got %d, GLE=%lu; want 0, GLE=5 and the folder kept", deleted, U(error));
  return Pass();
}

// The uninstall's copy runs in the system folder, so that the install folder is no
// process's current directory when it goes.
Outcome RemoveCurrentDirectory(const Sandbox& box) {
  if (!CreateDirectoryA(box.Path("here"), NULL)) return Fail("setup: GLE=%lu", U(GetLastError()));
  if (!SetCurrentDirectoryA(box.Path("here"))) return Fail("SetCurrentDirectoryA(here): GLE=%lu", U(GetLastError()));
  char current[MAX_PATH] = "";
  // On success the length leaves out the terminator, so it is compared with strlen. The text is
  // compared without regard to case.
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  SetLastError(0);
  BOOL removed = RemoveDirectoryA(box.Path("here"));
  DWORD error = GetLastError();
  // Leaves the folder before any check can return, or the process would stay in it and the removal
  // further down would be refused too. It comes after GetLastError, whose code it could overwrite.
  SetCurrentDirectoryA(box.folder);
  if (length != std::strlen(box.Path("here")) || lstrcmpiA(current, box.Path("here")) != 0)
    return Fail("GetCurrentDirectoryA: %lu \"%s\"; want \"%s\"", U(length), current, box.Path("here"));
  if (removed || error != ERROR_SHARING_VIOLATION)
    return Fail("RemoveDirectoryA of the current directory: got %d, GLE=%lu; want 0, GLE=32", removed, U(error));
  // The same call now succeeds, so being the current directory was the one thing that stood in the
  // way.
  if (!RemoveDirectoryA(box.Path("here"))) return Fail("RemoveDirectoryA once left: GLE=%lu", U(GetLastError()));
  return Pass();
}

// A folder held open as the uninstall holds the install folder (reading, sharing
// read and write, not delete) can be neither renamed nor removed, while what is in
// it can; opened without data access it holds nothing (measured under Wine).
Outcome HeldFolder(const Sandbox& box) {
  if (!CreateDirectoryA(box.Path("held"), NULL) || !PutBytes(box.Path("held\\a.txt"), "a"))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  // CreateFileA opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. FILE_FLAG_OPEN_REPARSE_POINT
  // opens a link itself and not its target; without it the attributes read from the handle would
  // be the target's, and the test for FILE_ATTRIBUTE_REPARSE_POINT would not notice a link.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  // Renaming and removing both open the folder for deletion. FILE_SHARE_DELETE is left out here,
  // so those two meet a sharing violation for as long as this handle is open.
  HANDLE held = CreateFileA(box.Path("held"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                            flags, NULL);
  if (held == INVALID_HANDLE_VALUE) return Fail("CreateFileA of the folder: GLE=%lu", U(GetLastError()));
  BY_HANDLE_FILE_INFORMATION information;
  BOOL known = GetFileInformationByHandle(held, &information);
  SetLastError(0);
  // A call that takes two paths asks for the second with 1, here and in the other cases.
  BOOL renamed = MoveFileA(box.Path("held"), box.Path("moved", 1));
  // Taken at once, since the calls that follow may set the last error again.
  DWORD renameError = GetLastError();
  // Besides showing that the contents can still change, this empties the folder. The removal below
  // then cannot fail for being "not empty", and its 32 comes from the handle alone.
  BOOL inner = MoveFileA(box.Path("held\\a.txt"), box.Path("held\\b.txt", 1)) && DeleteFileA(box.Path("held\\b.txt"));
  SetLastError(0);
  BOOL removed = RemoveDirectoryA(box.Path("held"));
  DWORD removeError = GetLastError();
  // Let go before the checks, so no failure returns with the folder still held.
  CloseHandle(held);
  if (!known || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return Fail("GetFileInformationByHandle of the held folder: %d, attributes %#lx", known, U(information.dwFileAttributes));
  if (renamed || renameError != ERROR_SHARING_VIOLATION)
    return Fail("MoveFileA of the held folder: got %d, GLE=%lu; want 0, GLE=32", renamed, U(renameError));
  if (!inner) return Fail("renaming and deleting a file in the held folder: GLE=%lu", U(GetLastError()));
  if (removed || removeError != ERROR_SHARING_VIOLATION)
    return Fail("RemoveDirectoryA of the held empty folder: got %d, GLE=%lu; want 0, GLE=32", removed, U(removeError));
  // The sharing is the same as before and just the access differs: with 0 in place of GENERIC_READ
  // the handle takes no part in the sharing check, so the rename goes through while it is open.
  HANDLE looking = CreateFileA(box.Path("held"), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, flags, NULL);
  if (looking == INVALID_HANDLE_VALUE) return Fail("CreateFileA of the folder without access: GLE=%lu", U(GetLastError()));
  BOOL movedAnyway = MoveFileA(box.Path("held"), box.Path("moved", 1));
  DWORD error = GetLastError();
  CloseHandle(looking);
  if (!movedAnyway) return Fail("a folder open without data access could not be renamed: GLE=%lu", U(error));
  // The folder carries its new name by now, and both handles are closed.
  if (!RemoveDirectoryA(box.Path("moved"))) return Fail("RemoveDirectoryA once let go: GLE=%lu", U(GetLastError()));
  return Pass();
}

// A read-only file cannot be deleted until it loses the attribute; it may be renamed,
// and keeps it.
Outcome ReadOnlyFile(const Sandbox& box) {
  // The whole sequence runs before anything is judged: set, delete (refused), rename, clear,
  // delete. Each result is kept in a variable of its own, and the checks then name the first step
  // that went wrong.
  if (!PutBytes(box.Path("ro.txt"), "r") || !SetFileAttributesA(box.Path("ro.txt"), FILE_ATTRIBUTE_READONLY))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  DWORD attributes = GetFileAttributesA(box.Path("ro.txt"));
  SetLastError(0);
  BOOL deleted = DeleteFileA(box.Path("ro.txt"));
  DWORD error = GetLastError();
  BOOL renamed = MoveFileA(box.Path("ro.txt"), box.Path("ro2.txt", 1));
  DWORD renamedAttributes = GetFileAttributesA(box.Path("ro2.txt"));
  // FILE_ATTRIBUTE_NORMAL means no other attribute, so setting it takes the read-only one away.
  BOOL cleared = SetFileAttributesA(box.Path("ro2.txt"), FILE_ATTRIBUTE_NORMAL);
  BOOL deletedAfter = DeleteFileA(box.Path("ro2.txt"));
  // INVALID_FILE_ATTRIBUTES has all bits set, the read-only bit too, so a failed query has to be
  // ruled out before the bit is tested.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
    return Fail("attributes after SetFileAttributesA(READONLY): %#lx", U(attributes));
  if (deleted || error != ERROR_ACCESS_DENIED)
    return Fail("DeleteFileA of a read-only file: got %d, GLE=%lu; want 0, GLE=5", deleted, U(error));
  if (!renamed || renamedAttributes == INVALID_FILE_ATTRIBUTES || !(renamedAttributes & FILE_ATTRIBUTE_READONLY))
    return Fail("MoveFileA of a read-only file: %d, attributes then %#lx", renamed, U(renamedAttributes));
  if (!cleared || !deletedAfter) return Fail("cleared %d, then deleted %d: GLE=%lu", cleared, deletedAfter, U(GetLastError()));
  return Pass();
}

// ---- Full path names ----------------------------------------------------------------------

struct FullRow {
  const char* name;      // "%s" stands for the sandbox (the current directory)
  const char* full;      // likewise
  const char* filePart;  // the text at the file part, null when there is none
};

// The rows with "%s" and the row "\x" count on the sandbox being the current directory, on drive
// C. A full name that ends in a backslash has no file part. ".." stops at the root: "C:\..\.."
// stays "C:\", and on a network path the root takes in the share, so "share" survives. Dots and
// spaces at the end of a name are dropped, slashes and doubled separators become one backslash,
// and the drive letter keeps the case it was given in.
const FullRow kFull[] = {
    {"c:", "%s", nullptr},  // the drive's current directory, not its root: filePart is checked apart
    {"c:\\", "c:\\", nullptr},
    {"C:/x//y", "C:\\x\\y", "y"},
    {"C:\\\\x\\\\\\y\\", "C:\\x\\y\\", nullptr},
    {"C:\\x\\..\\y", "C:\\y", "y"},
    {"C:\\x\\.\\y\\.", "C:\\x\\y", "y"},
    {"C:\\..\\..", "C:\\", nullptr},
    {"C:\\x\\y. . ", "C:\\x\\y", "y"},
    {"sub\\name.txt", "%s\\sub\\name.txt", "name.txt"},
    {"c:sub", "%s\\sub", "sub"},
    {".\\sub\\..\\n", "%s\\n", "n"},
    {"\\x", "C:\\x", "x"},
    {"\\\\server\\share\\..\\x", "\\\\server\\share\\x", "x"},
};

// The pattern is used as a printf format, so it may hold one "%s" and no other percent sign. A
// pattern without "%s", such as "C:\y", comes out as it is: printf ignores an argument left over.
std::string Expand(const char* pattern, const char* folder) {
  char text[2 * MAX_PATH];
  std::snprintf(text, sizeof text, pattern, folder);
  return text;
}

Outcome FullPathNames(const Sandbox& box) {
  for (const FullRow& row : kFull) {
    char full[MAX_PATH];
    std::memset(full, '#', sizeof full);
    // A pointer the call does not touch keeps this text, and so fails the rows that expect null as
    // well as those that expect a name.
    char* filePart = (char*)"unset";
    SetLastError(0);
    DWORD length = GetFullPathNameA(row.name, sizeof full, full, &filePart);
    std::string want = Expand(row.full, box.folder);
    // "c:" gives the sandbox folder itself, so its file part is the folder's own last name. The
    // table cannot hold that, and it is cut from box.folder below.
    bool driveCurrent = !std::strcmp(row.name, "c:");
    // Wine differs from Windows here (measured, Wine 8): "c:" keeps the current
    // directory's trailing backslash, so there is no file part.
    bool wineForm = box.wine && driveCurrent && full == want + "\\";
    if (!wineForm && (length != want.size() || want != full))
      return Fail("GetFullPathNameA(\"%s\"): got %lu \"%.80s\", GLE=%lu; want \"%s\"", row.name, U(length),
                  length < sizeof full ? full : "", U(GetLastError()), want.c_str());
    // Three choices: none for the form with a trailing backslash, the last name of the sandbox
    // path for "c:", and the row's own text for the rest.
    const char* wantPart = wineForm ? NULL : driveCurrent ? std::strrchr(box.folder, '\\') + 1 : row.filePart;
    if (wantPart ? (!filePart || std::strcmp(filePart, wantPart) != 0) : filePart != NULL)
      return Fail("GetFullPathNameA(\"%s\"): file part \"%s\", want \"%s\"", row.name, filePart ? filePart : "(null)",
                  wantPart ? wantPart : "(null)");
  }
  char small[4];
  // With too small a buffer the result is the size needed, terminator included: "C:\x\y" is 6
  // characters, so 7. When the buffer suffices, the terminator is not counted and the same name
  // would give 6.
  DWORD needed = GetFullPathNameA("C:/x//y", sizeof small, small, NULL);
  if (needed != 6 + 1) return Fail("GetFullPathNameA into 4 bytes: got %lu, want 7 (the size it needs)", U(needed));
  return Pass();
}

// 表 is 95 5C: its second byte has the value of a backslash, and must be taken for none.
Outcome FullPathNamesInCodePage932(const Sandbox& box) {
  // Read byte by byte, the first name would seem to end in a separator and have no file part; it
  // has to be the whole last name. The second does end in a separator, after the 5C, and has none.
  // In the fourth, ".." has to take away both bytes of the character.
  const FullRow rows[] = {
      {"C:\\bx\\x\x95\x5c", "C:\\bx\\x\x95\x5c", "x\x95\x5c"},
      {"C:\\bx\\\x95\x5c\\", "C:\\bx\\\x95\x5c\\", nullptr},
      {"C:/\x95\x5c//\x95\x5c", "C:\\\x95\x5c\\\x95\x5c", "\x95\x5c"},
      {"C:\\\x95\x5c\\..\\y", "C:\\y", "y"},
      {"c:\x95\x5c", "%s\\\x95\x5c", "\x95\x5c"},
  };
  for (const FullRow& row : rows) {
    char full[MAX_PATH];
    char* filePart = (char*)"unset";
    DWORD length = GetFullPathNameA(row.name, sizeof full, full, &filePart);
    std::string want = Expand(row.full, box.folder);
    // The names are shown as hex, since the bytes above 7F would be hard to tell apart in a
    // message.
    if (length != want.size() || want != full)
      return Fail("GetFullPathNameA(%s): got %lu, %s; want %s", Hex(row.name, std::strlen(row.name)).c_str(), U(length),
                  Hex(full, length < sizeof full ? length : 0).c_str(), Hex(want).c_str());
    if (row.filePart ? (!filePart || std::strcmp(filePart, row.filePart) != 0) : filePart != NULL)
      return Fail("GetFullPathNameA(%s): file part %s, want %s", Hex(row.name, std::strlen(row.name)).c_str(),
                  filePart ? Hex(filePart, std::strlen(filePart)).c_str() : "(null)",
                  row.filePart ? Hex(row.filePart, std::strlen(row.filePart)).c_str() : "(null)");
  }
  return Pass();
}

// ---- Identity -------------------------------------------------------------------------------

struct Identity {
  bool ok;
  DWORD error;
  BY_HANDLE_FILE_INFORMATION info;
};

// As the uninstall asks: no data access, sharing everything, folders included.
Identity IdentityOf(const char* path) {
  // Starts with zeros, and a path that does not open returns them: two failed identities would
  // look the same to Same, so callers test ok first.
  Identity identity = {false, 0, {}};
  // Asking for no data access lets this open a file that others hold without sharing it.
  HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    identity.error = GetLastError();
    return identity;
  }
  identity.ok = GetFileInformationByHandle(file, &identity.info) != FALSE;
  // Read before CloseHandle, which could change it. It has a meaning just when ok is false.
  identity.error = GetLastError();
  CloseHandle(file);
  return identity;
}

// A file index tells files apart within one volume, hence the serial number beside its two halves.
// Names, sizes and contents play no part.
bool Same(const Identity& a, const Identity& b) {
  return a.info.dwVolumeSerialNumber == b.info.dwVolumeSerialNumber && a.info.nFileIndexHigh == b.info.nFileIndexHigh &&
         a.info.nFileIndexLow == b.info.nFileIndexLow;
}

// By character: in 932 a second byte may have the value of "\\".
std::string Slashed(const char* path) {
  std::string text;
  // For the bytes 95 5C 5C the first step takes two bytes and copies them as they are; the second
  // takes one, the real separator, and turns it into a slash. The result is 95 5C 2F.
  for (const char* c = path; *c; c = CharNextA(c)) {
    const char* next = CharNextA(c);
    text += next - c == 1 && *c == '\\' ? std::string("/") : std::string(c, next - c);
  }
  return text;
}

// The full form, then its 8.3 form: what the uninstall compares spellings by.
bool Canonical(const char* path, std::string* canonical) {
  char full[MAX_PATH], shortForm[MAX_PATH];
  DWORD length = GetFullPathNameA(path, sizeof full, full, NULL);
  // A result as large as the buffer or larger is the size needed, not a length, and the buffer
  // then holds no path.
  if (length == 0 || length >= sizeof full) return false;
  length = GetShortPathNameA(full, shortForm, sizeof shortForm);
  if (length == 0 || length >= sizeof shortForm) return false;
  *canonical = shortForm;
  return true;
}

// Takes one file through seven spellings and asks two things of each: the same canonical text but
// for case, and the same identity. Then come the counterparts: another file and the folder must
// have other identities.
Outcome SpellingsOfOneFile(const Sandbox& box) {
  if (!CreateDirectoryA(box.Path("Long Folder Name"), NULL) ||
      !PutBytes(box.Path("Long Folder Name\\Brindlex.exe"), "MZ") || !PutBytes(box.Path("other.exe"), "MZ"))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  std::string longPath = box.Path("Long Folder Name\\Brindlex.exe");
  char shortPath[MAX_PATH];
  DWORD length = GetShortPathNameA(longPath.c_str(), shortPath, sizeof shortPath);
  if (length == 0 || length >= sizeof shortPath) return Fail("GetShortPathNameA: GLE=%lu", U(GetLastError()));
  // Separators are doubled and the file name is in capitals; the next spelling goes into the
  // folder, out by ".." and in again.
  std::string doubled = box.folder + std::string("\\\\Long Folder Name\\\\BRINDLEX.EXE");
  std::string dotted = box.folder + std::string("\\Long Folder Name\\..\\Long Folder Name\\.\\brindlex.exe");
  std::string spellings[] = {longPath, shortPath, Slashed(longPath.c_str()), Slashed(shortPath), doubled, dotted,
                             Upper(longPath)};
  std::string wantCanonical;
  if (!Canonical(longPath.c_str(), &wantCanonical)) return Fail("the long path's full then 8.3 form: GLE=%lu", U(GetLastError()));
  // Checks the yardstick itself before the spellings are measured by it: the long path by way of
  // Canonical has to give what GetShortPathNameA gave directly.
  if (Upper(wantCanonical) != Upper(shortPath))
    return Fail("full then 8.3 form \"%s\" differs from the 8.3 form \"%s\"", wantCanonical.c_str(), shortPath);
  Identity want = IdentityOf(longPath.c_str());
  if (!want.ok) return Fail("the identity of the long path: GLE=%lu", U(want.error));
  for (const std::string& spelling : spellings) {
    std::string canonical;
    if (!Canonical(spelling.c_str(), &canonical) || Upper(canonical) != Upper(wantCanonical))
      return Fail("\"%s\": full then 8.3 form \"%s\", GLE=%lu; want \"%s\" but for case", spelling.c_str(),
                  canonical.c_str(), U(GetLastError()), wantCanonical.c_str());
    // The text shows that the names agree, the identity that they lead to the same file; either
    // could fail without the other.
    Identity seen = IdentityOf(spelling.c_str());
    if (!seen.ok || !Same(seen, want))
      return Fail("\"%s\": identity %08lx:%08lx%08lx (GLE=%lu), want %08lx:%08lx%08lx", spelling.c_str(),
                  U(seen.info.dwVolumeSerialNumber), U(seen.info.nFileIndexHigh), U(seen.info.nFileIndexLow),
                  U(seen.error), U(want.info.dwVolumeSerialNumber), U(want.info.nFileIndexHigh),
                  U(want.info.nFileIndexLow));
  }
  // The 8.3 form of a spelling that is not a full path yet still names the file
  // (how it writes the separators is not relied on).
  for (const std::string& spelling : {Slashed(longPath.c_str()), doubled}) {
    char form[MAX_PATH];
    DWORD got = GetShortPathNameA(spelling.c_str(), form, sizeof form);
    // With a result of 0 or one too large there is no path in form, so a failed identity stands in
    // and carries the error.
    Identity seen = got && got < sizeof form ? IdentityOf(form) : Identity{false, GetLastError(), {}};
    if (!seen.ok || !Same(seen, want))
      return Fail("GetShortPathNameA(\"%s\"): %lu \"%s\", another file or none (GLE=%lu)", spelling.c_str(), U(got),
                  got < sizeof form ? form : "", U(seen.error));
  }
  // The short form of a name already 8.3 is that name.
  char again[MAX_PATH];
  // Compared byte for byte, case included, and by the length of the first call: the short form
  // must not change when it is taken again.
  if (GetShortPathNameA(shortPath, again, sizeof again) != length || std::strcmp(again, shortPath) != 0)
    return Fail("GetShortPathNameA of the 8.3 form \"%s\": got \"%s\"", shortPath, again);
  // other.exe holds the same two bytes as the first file, so an identity drawn from contents or
  // size would not tell them apart.
  Identity other = IdentityOf(box.Path("other.exe"));
  if (!other.ok || Same(other, want)) return Fail("another file has the same identity (or none: GLE=%lu)", U(other.error));
  // Both lie in the sandbox, so the serial numbers agree and the difference found above is in the
  // file index.
  if (other.info.dwVolumeSerialNumber != want.info.dwVolumeSerialNumber)
    return Fail("two files of one folder on different volumes: %08lx, %08lx", U(other.info.dwVolumeSerialNumber),
                U(want.info.dwVolumeSerialNumber));
  Identity folder = IdentityOf(box.Path("Long Folder Name"));
  if (!folder.ok || !(folder.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || Same(folder, want))
    return Fail("the folder with FILE_FLAG_BACKUP_SEMANTICS: ok %d, attributes %#lx, GLE=%lu", folder.ok,
                U(folder.info.dwFileAttributes), U(folder.error));
  SetLastError(0);
  // Shows why IdentityOf passes FILE_FLAG_BACKUP_SEMANTICS: without it a folder is refused with 5,
  // which could be mistaken for a lack of rights.
  HANDLE plain = CreateFileA(box.Path("Long Folder Name"), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  DWORD error = GetLastError();
  if (plain != INVALID_HANDLE_VALUE) CloseHandle(plain);
  if (plain != INVALID_HANDLE_VALUE || error != ERROR_ACCESS_DENIED)
    return Fail("CreateFileA of a folder without FILE_FLAG_BACKUP_SEMANTICS: GLE=%lu; want it refused, GLE=5", U(error));
  return Pass();
}

// A folder ending in 表 (95 5C) and a file in it, in all their spellings.
Outcome SpellingsInCodePage932(const Sandbox& box) {
  // The last byte of this path is 5C but no separator. Code that looked at the last byte alone
  // would take the folder for one with a trailing backslash, and leave out the one needed before
  // the file name.
  const char* folder = box.Path("bx\x95\x5c");
  std::string file = std::string(folder) + "\\Brindlex.exe";
  if (!CreateDirectoryA(folder, NULL) || !PutBytes(file.c_str(), "MZ")) return Fail("setup: GLE=%lu", U(GetLastError()));
  char shortFolder[MAX_PATH];
  DWORD length = GetShortPathNameA(folder, shortFolder, sizeof shortFolder);
  if (length == 0 || length >= sizeof shortFolder) return Fail("GetShortPathNameA of the folder: GLE=%lu", U(GetLastError()));
  // The 8.3 form may still hold bytes above 7F, so it is tried as a path and not just compared.
  if (!IsFolder(shortFolder)) return Fail("the 8.3 form %s is no folder", Hex(shortFolder, length).c_str());
  // "BRINDLEX.EXE" fits 8.3 as it stands, so joining it to the short folder gives a short path for
  // the file.
  std::string shortFile = std::string(shortFolder) + "\\BRINDLEX.EXE";
  std::string withSlash = std::string(folder) + "\\";
  std::string wantCanonical;
  if (!Canonical(file.c_str(), &wantCanonical)) return Fail("the file's full then 8.3 form: GLE=%lu", U(GetLastError()));
  Identity want = IdentityOf(file.c_str());
  if (!want.ok) return Fail("the file's identity: GLE=%lu", U(want.error));
  for (const std::string& spelling : {file, shortFile, Slashed(file.c_str())}) {
    std::string canonical;
    if (!Canonical(spelling.c_str(), &canonical) || Upper(canonical) != Upper(wantCanonical))
      return Fail("%s: full then 8.3 form %s; want %s", Hex(spelling).c_str(), Hex(canonical).c_str(),
                  Hex(wantCanonical).c_str());
    Identity seen = IdentityOf(spelling.c_str());
    if (!seen.ok || !Same(seen, want)) return Fail("%s: another identity (GLE=%lu)", Hex(spelling).c_str(), U(seen.error));
  }
  // Here a real separator follows the 5C. Both forms have to open the same folder.
  Identity viaSlash = IdentityOf(withSlash.c_str());
  Identity viaFolder = IdentityOf(folder);
  if (!viaSlash.ok || !viaFolder.ok || !Same(viaSlash, viaFolder))
    return Fail("the folder with and without its trailing backslash: two identities (GLE=%lu)", U(viaSlash.error));
  return Pass();
}

// ---- Searching -------------------------------------------------------------------------------

// The names a search gives, "." and ".." included, as "name/" for folders.
bool Listed(const char* pattern, std::string* names, DWORD* error) {
  WIN32_FIND_DATAA data;
  SetLastError(0);
  HANDLE search = FindFirstFileA(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  names->clear();
  // FindFirstFileA has already filled in the first entry, so it is added before the next is asked
  // for.
  do {
    *names += std::string(names->empty() ? "" : " ") + data.cFileName +
              ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : "");
  } while (FindNextFileA(search, &data));
  *error = GetLastError();
  // The code that ended the loop is taken before this call, which could overwrite it.
  FindClose(search);
  return true;
}

Outcome SearchAFolder(const Sandbox& box) {
  if (!CreateDirectoryA(box.Path("empty"), NULL) || !CreateDirectoryA(box.Path("one"), NULL) ||
      !PutBytes(box.Path("one\\a.txt"), "a"))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  // An empty folder is still "found", with its two dot entries, so emptiness has to be judged by
  // names and not by the result of the search. No match in a folder that exists gives 2, a missing
  // folder 3. "one\A.TXT" returns the name as stored, in small letters. The names are compared in
  // the order they come, which is why "one" holds a single file.
  struct {
    const char* pattern;
    const char* names;  // null: none found, with `error`
    DWORD error;
  } rows[] = {
      {"empty\\*", "./ ../", ERROR_NO_MORE_FILES},
      {"empty\\*.*", "./ ../", ERROR_NO_MORE_FILES},
      {"one\\*", "./ ../ a.txt", ERROR_NO_MORE_FILES},
      {"one\\A.TXT", "a.txt", ERROR_NO_MORE_FILES},
      {"one\\*.xyz", nullptr, ERROR_FILE_NOT_FOUND},
      {"missing\\*", nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& row : rows) {
    std::string names;
    DWORD error = 0;
    bool found = Listed(box.Path(row.pattern), &names, &error);
    std::string want = row.names ? row.names : "";
    if (found != (row.names != nullptr) || (found && names != want) || error != row.error)
      return Fail("FindFirstFileA(%s): %s \"%s\", GLE=%lu; want %s \"%s\", GLE=%lu", row.pattern,
                  found ? "found" : "nothing", names.c_str(), U(error), row.names ? "found" : "nothing", want.c_str(),
                  U(row.error));
  }
  return Pass();
}

// ---- Moving and copying --------------------------------------------------------------------

typedef BOOL(WINAPI* MoveFileExFunction)(LPCSTR, LPCSTR, DWORD);

// As the uninstall reaches it: Windows 95 has no MoveFileExA.
MoveFileExFunction MoveFileEx() {
  // KERNEL32 is loaded in every Windows process, so asking for its handle is enough; this adds no
  // reference and there is nothing to free. Looking the function up by name keeps it out of the
  // program's imports. Callers must allow for null.
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  return kernel ? (MoveFileExFunction)(void*)GetProcAddress(kernel, "MoveFileExA") : NULL;
}

// False for a file that cannot be read as well as for other contents. The expected text ends at
// its NUL.
bool Holds(const char* path, const char* bytes) {
  std::string got;
  return GetBytes(path, &got) && got == bytes;
}

struct Step {
  const char* label;
  int call;  // 0 CopyFileA (flag: fail if exists), 1 MoveFileA, 2 MoveFileExA (flag: its flags)
  const char* from;
  const char* to;
  DWORD flag;
  DWORD error;  // 0: done
};

// a.txt "a", b.txt "b" at the start; each step sees what the steps before left.
const Step kSteps[] = {
    {"CopyFileA onto a file, failing if it exists", 0, "a.txt", "b.txt", TRUE, ERROR_FILE_EXISTS},
    {"CopyFileA onto a file, replacing", 0, "a.txt", "b.txt", FALSE, 0},
    {"CopyFileA of a missing file", 0, "missing.txt", "c.txt", FALSE, ERROR_FILE_NOT_FOUND},
    {"CopyFileA to a new name", 0, "a.txt", "c.txt", TRUE, 0},
    {"MoveFileA onto a file", 1, "a.txt", "c.txt", 0, ERROR_ALREADY_EXISTS},
    {"MoveFileA to a new name", 1, "a.txt", "d.txt", 0, 0},
    {"MoveFileExA onto a file without replacing", 2, "d.txt", "c.txt", 0, ERROR_ALREADY_EXISTS},
    {"MoveFileExA onto a file, replacing", 2, "d.txt", "b.txt", MOVEFILE_REPLACE_EXISTING, 0},
    {"MoveFileExA of a missing file", 2, "d.txt", "e.txt", 0, ERROR_FILE_NOT_FOUND},
    {"MoveFileExA of a folder", 2, "sub", "moved", 0, 0},
};

Outcome MoveAndCopy(const Sandbox& box) {
  MoveFileExFunction moveFileEx = MoveFileEx();
  if (!moveFileEx) return Fail("GetProcAddress(KERNEL32, MoveFileExA): GLE=%lu", U(GetLastError()));
  if (!PutBytes(box.Path("a.txt"), "a") || !PutBytes(box.Path("b.txt"), "b") || !CreateDirectoryA(box.Path("sub"), NULL) ||
      !PutBytes(box.Path("sub\\in.txt"), "i"))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  // The contents, step by step: b.txt becomes "a" by the second copy, c.txt is made as "a", a.txt
  // becomes d.txt, and d.txt then replaces b.txt. Refused steps leave things as they are, and
  // later steps count on that: the refused move onto c.txt leaves a.txt to be moved to d.txt. The
  // order of the rows must therefore stay.
  for (const Step& step : kSteps) {
    const char* from = box.Path(step.from, 0);
    const char* to = box.Path(step.to, 1);
    SetLastError(0);
    // The flag means something else for each call, and MoveFileA takes none. A name already taken
    // gives ERROR_FILE_EXISTS from the copy but ERROR_ALREADY_EXISTS from the moves.
    BOOL done = step.call == 0 ? CopyFileA(from, to, (BOOL)step.flag)
                : step.call == 1 ? MoveFileA(from, to)
                                 : moveFileEx(from, to, step.flag);
    DWORD error = GetLastError();
    if (step.error ? (done || error != step.error) : !done)
      return Fail("%s: got %d, GLE=%lu; want %d, GLE=%lu", step.label, done, U(error), step.error ? 0 : 1, U(step.error));
  }
  struct {
    const char* name;
    const char* bytes;  // null: gone
  } after[] = {{"a.txt", nullptr}, {"b.txt", "a"}, {"c.txt", "a"}, {"d.txt", nullptr}, {"moved\\in.txt", "i"},
               {"sub", nullptr}};
  for (const auto& file : after) {
    // Asks for attributes and not for a file, because "sub" is a folder and has to be gone too.
    bool there = GetFileAttributesA(box.Path(file.name)) != INVALID_FILE_ATTRIBUTES;
    // A row with text is judged by the file's contents, a row with null by its absence.
    // "moved\in.txt" shows that a folder takes its contents along.
    if (file.bytes ? !Holds(box.Path(file.name), file.bytes) : there)
      return Fail("after the steps, %s: %s; want %s", file.name, there ? "there" : "gone",
                  file.bytes ? file.bytes : "gone");
  }
  return Pass();
}

// Scheduling only writes the operation down: the file stays until the restart; the
// names are not checked (a missing file's deletion is scheduled too). On NT it needs
// administrator rights (a value under HKEY_LOCAL_MACHINE); Wine enforces no rights and
// schedules all four in a plain prefix (measured, Wine 8), so NT without rights is
// shown by the simulation's own tests (SetLimitedUser).
Outcome DelayUntilReboot(const Sandbox& box) {
  MoveFileExFunction moveFileEx = MoveFileEx();
  if (!moveFileEx) return Fail("GetProcAddress(KERNEL32, MoveFileExA): GLE=%lu", U(GetLastError()));
  if (!PutBytes(box.Path("doomed.txt"), "d") || !CreateDirectoryA(box.Path("folder"), NULL))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  struct {
    const char* label;
    const char* from;
    const char* to;
  } rows[] = {{"a deletion", "doomed.txt", nullptr}, {"a folder's deletion", "folder", nullptr},
              {"a rename", "doomed.txt", "renamed.txt"}, {"a missing file's deletion", "missing.txt", nullptr}};
  for (const auto& row : rows) {
    SetLastError(0);
    // A null target asks for deletion at the restart. doomed.txt is scheduled for deletion and
    // then for a rename as well: the second is accepted because the first has not happened yet.
    BOOL scheduled = moveFileEx(box.Path(row.from, 0), row.to ? box.Path(row.to, 1) : NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (!scheduled) return Fail("MoveFileExA(MOVEFILE_DELAY_UNTIL_REBOOT) of %s: GLE=%lu", row.label, U(GetLastError()));
  }
  // Looked at once all four are scheduled: the file and the folder have to be there still, and the
  // new name must not be.
  if (!Holds(box.Path("doomed.txt"), "d") || !IsFolder(box.Path("folder")) || IsFile(box.Path("renamed.txt")))
    return Fail("a scheduled operation was carried out at once");
  return Pass();
}

// ---- The system's folders ----------------------------------------------------------------------

Outcome SystemFolders(const Sandbox& box) {
  char folder[MAX_PATH];
  // The first length is filled in here, the other two once their buffers are declared. The rows
  // and the texts array below go by the same index, so their orders must match.
  struct {
    const char* call;
    UINT length;
  } rows[] = {{"GetWindowsDirectoryA", GetWindowsDirectoryA(folder, sizeof folder)}, {"GetSystemDirectoryA", 0},
              {"GetTempPathA", 0}};
  char system[MAX_PATH], temporary[MAX_PATH];
  rows[1].length = GetSystemDirectoryA(system, sizeof system);
  rows[2].length = GetTempPathA(sizeof temporary, temporary);
  const char* texts[] = {folder, system, temporary};
  for (int i = 0; i < 3; ++i) {
    // A length of MAX_PATH or more would be the size needed and not a path, so it is ruled out
    // before the text is read.
    if (rows[i].length == 0 || rows[i].length >= MAX_PATH || std::strlen(texts[i]) != rows[i].length ||
        !IsFolder(texts[i]))
      return Fail("%s: got %u \"%s\", GLE=%lu; want an existing folder", rows[i].call, rows[i].length, texts[i],
                  U(GetLastError()));
  }
  // The loop has shown that the length is not 0, so there is a last character. Unlike the sandbox
  // folder, to which "\\bxu" is added below, this path takes a name without a separator.
  if (temporary[rows[2].length - 1] != '\\') return Fail("GetTempPathA \"%s\" does not end in a backslash", temporary);
  char small[2];
  // Too small a buffer gives the size with the terminator: for a folder of 10 characters the first
  // call gave 10 and this one has to give 11.
  UINT needed = GetWindowsDirectoryA(small, sizeof small);
  if (needed != rows[0].length + 1) return Fail("GetWindowsDirectoryA into 2 bytes: got %u, want %u", needed, rows[0].length + 1);
  // A unique new file in the sandbox; and in a missing folder, none.
  char first[MAX_PATH], second[MAX_PATH];
  // With 0 as the number the function looks for a free name and creates the file, so the second
  // call has to pass over the first name. A number other than 0 would just build a name and create
  // nothing.
  UINT one = GetTempFileNameA(box.folder, "bxu", 0, first);
  UINT two = GetTempFileNameA(box.folder, "bxu", 0, second);
  std::string start = std::string(box.folder) + "\\bxu";
  // The start of the name is compared before its last four characters are taken, so by then the
  // text is known to be long enough.
  if (!one || !two || !std::strcmp(first, second) || !IsFile(first) || !IsFile(second) ||
      Upper(first).compare(0, start.size(), Upper(start)) != 0 || Upper(first).substr(std::strlen(first) - 4) != ".TMP")
    return Fail("GetTempFileNameA twice: %u \"%s\", %u \"%s\", GLE=%lu; want two new files %s....tmp", one, first, two,
                second, U(GetLastError()), start.c_str());
  SetLastError(0);
  // The missing folder gives 267 here, where the search and the removal report 3 for a missing
  // parent.
  UINT none = GetTempFileNameA(box.Path("missing"), "bxu", 0, first);
  DWORD error = GetLastError();
  if (none != 0 || error != ERROR_DIRECTORY)
    return Fail("GetTempFileNameA in a missing folder: got %u, GLE=%lu; want 0, GLE=267", none, U(error));
  return Pass();
}

}  // namespace

// The two cases whose names hold 95 5C are registered with 932, the others with 0. The row of
// nulls ends the table and has to stay last.
const Case kRemovalCases[] = {
    {"Files", "RemoveDirectoryOnlyWhenEmpty", RemoveDirectoryOnlyWhenEmpty, 0, nullptr},
    {"Files", "RemoveCurrentDirectory", RemoveCurrentDirectory, 0, nullptr},
    {"Files", "HeldFolder", HeldFolder, 0, nullptr},
    {"Files", "ReadOnlyFile", ReadOnlyFile, 0, nullptr},
    {"Files", "FullPathNames", FullPathNames, 0, nullptr},
    {"Files", "FullPathNamesInCodePage932", FullPathNamesInCodePage932, 932, nullptr},
    {"Files", "SpellingsOfOneFile", SpellingsOfOneFile, 0, nullptr},
    {"Files", "SpellingsInCodePage932", SpellingsInCodePage932, 932, nullptr},
    {"Files", "SearchAFolder", SearchAFolder, 0, nullptr},
    {"Files", "MoveAndCopy", MoveAndCopy, 0, nullptr},
    {"Files", "DelayUntilReboot", DelayUntilReboot, 0, nullptr},
    {"Files", "SystemFolders", SystemFolders, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
