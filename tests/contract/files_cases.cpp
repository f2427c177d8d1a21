// Files: what the installer's directory, payload and log steps rely on in
// GetFileAttributesA, CreateDirectoryA, CreateFileA, DeleteFileA and
// GetShortPathNameA.
#include <cstdio>
#include <cstring>

#include "tests/contract/contract.h"

namespace contract {
namespace {

// Fail's %lu and %#lx take an unsigned long, so each DWORD passes through here on its way into the
// message.
unsigned long U(DWORD value) { return value; }

// The error a call left, with the call's result printed beside it.
struct Seen {
  // INVALID_FILE_ATTRIBUTES has every bit set, FILE_ATTRIBUTE_DIRECTORY among them, so the checks
  // rule that value out before they trust the folder bit.
  DWORD result;
  // Zero unless the call set an error, as Attributes clears it first; it tells something only when
  // the result is a failure.
  DWORD error;
};

// Clears the last error first, so that an old code cannot pass for this call's. The result goes
// into a local so that GetLastError runs straight after the call, before any other call can change
// the code.
Seen Attributes(const char* path) {
  SetLastError(0);
  DWORD result = GetFileAttributesA(path);
  return {result, GetLastError()};
}

// ---- Missing names -------------------------------------------------------------------

struct MissingRow {
  const char* label;
  const char* name;  // in the sandbox, which holds the file "here.txt"
  // What GetLastError must give when the lookup fails.
  DWORD error;
};

// The error tells which part is absent: with every folder present and only the last name missing
// it is 2 (file not found), and with a folder on the way missing it is 3 (path not found), however
// many levels are gone.
const MissingRow kMissing[] = {
    {"a missing name", "missing.txt", ERROR_FILE_NOT_FOUND},
    {"a missing parent", "nofolder\\missing.txt", ERROR_PATH_NOT_FOUND},
    {"two missing levels", "no\\such\\missing.txt", ERROR_PATH_NOT_FOUND},
};

Outcome MissingNameAndParent(const Sandbox& box) {
  if (!PutBytes(box.Path("here.txt"), "x")) return Fail("setup: cannot write here.txt, GLE=%lu", U(GetLastError()));
  for (const MissingRow& row : kMissing) {
    Seen seen = Attributes(box.Path(row.name));
    if (seen.result != INVALID_FILE_ATTRIBUTES || seen.error != row.error)
      return Fail("%s (%s): got %#lx, GLE=%lu; want INVALID_FILE_ATTRIBUTES, GLE=%lu", row.label, row.name,
                  U(seen.result), U(seen.error), U(row.error));
  }
  // The file and then the sandbox's own folder are looked up as a counter-check: a
  // GetFileAttributesA that failed on everything would pass the rows above.
  Seen existing = Attributes(box.Path("here.txt"));
  if (existing.result == INVALID_FILE_ATTRIBUTES || (existing.result & FILE_ATTRIBUTE_DIRECTORY))
    return Fail("an existing file: got %#lx, GLE=%lu", U(existing.result), U(existing.error));
  Seen folder = Attributes(box.folder);
  if (folder.result == INVALID_FILE_ATTRIBUTES || !(folder.result & FILE_ATTRIBUTE_DIRECTORY))
    return Fail("an existing folder: got %#lx, GLE=%lu", U(folder.result), U(folder.error));
  return Pass();
}

// ---- Case ----------------------------------------------------------------------------

Outcome NamesDifferingOnlyInCase(const Sandbox& box) {
  // One file is made under this spelling, and each later step reaches for it under another: a
  // lookup, two attempts to create, and a read.
  if (!PutBytes(box.Path("Mixed.Txt"), "first")) return Fail("setup: cannot write Mixed.Txt, GLE=%lu", U(GetLastError()));
  Seen upper = Attributes(box.Path("MIXED.TXT"));
  if (upper.result == INVALID_FILE_ATTRIBUTES)
    return Fail("GetFileAttributesA(MIXED.TXT) of Mixed.Txt: got INVALID, GLE=%lu", U(upper.error));
  SetLastError(0);
  // CREATE_NEW must see the name as taken although its case differs. Success here would mean two
  // files whose names differ only in case.
  HANDLE file = CreateFileA(box.Path("mixed.txt"), GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  // Read before CloseHandle or the message can disturb it.
  DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return Fail("CreateFileA(mixed.txt, CREATE_NEW) beside Mixed.Txt succeeded; want ERROR_FILE_EXISTS");
  }
  if (error != ERROR_FILE_EXISTS) return Fail("CreateFileA(mixed.txt, CREATE_NEW): GLE=%lu, want 80", U(error));
  SetLastError(0);
  // The same clash has another code here: CreateDirectoryA reports 183 (already exists) where
  // CreateFileA reported 80 (file exists), even though what holds the name is a file.
  BOOL made = CreateDirectoryA(box.Path("MIXED.txt"), NULL);
  error = GetLastError();
  if (made || error != ERROR_ALREADY_EXISTS)
    return Fail("CreateDirectoryA(MIXED.txt) beside the file Mixed.Txt: got %d, GLE=%lu; want 0, 183", made, U(error));
  std::string bytes;
  // Finding "first" shows both that a fourth spelling opens the file and that the two refused
  // creations left its bytes alone.
  if (!GetBytes(box.Path("mIxEd.tXt"), &bytes) || bytes != "first")
    return Fail("reading mIxEd.tXt: got %s, GLE=%lu; want the bytes of Mixed.Txt", Hex(bytes).c_str(),
                U(GetLastError()));
  return Pass();
}

// ---- Relative names ---------------------------------------------------------------------

Outcome DriveAndRootRelativeNames(const Sandbox& box) {
  // The sandbox is the current directory, on the drive of its full path.
  if (!PutBytes(box.Path("rel.txt"), "r")) return Fail("setup: cannot write rel.txt, GLE=%lu", U(GetLastError()));
  // Twice MAX_PATH leaves room for the sandbox's path with a prefix and a file name added.
  char driveRelative[2 * MAX_PATH], rootRelative[2 * MAX_PATH], slashes[2 * MAX_PATH], dotted[2 * MAX_PATH];
  // There is no backslash after the colon, so the name starts from that drive's current directory,
  // not its root: for a sandbox C:\\t\\box this is C:rel.txt.
  std::snprintf(driveRelative, sizeof driveRelative, "%c:rel.txt", box.folder[0]);
  // Skips the drive letter and colon, so C:\\t\\box gives \\t\\box\\rel.txt. This needs a folder
  // path that begins with a drive, not a network share.
  std::snprintf(rootRelative, sizeof rootRelative, "%s\\rel.txt", box.folder + 2);
  std::snprintf(slashes, sizeof slashes, "%s/rel.txt", box.folder);
  // The folder part still has backslashes after the formatting, so they are turned here to make
  // every separator a forward slash.
  for (char* c = slashes; *c; ++c)
    if (*c == '\\') *c = '/';
  // Needs a folder path with a backslash in it and none at its end; a trailing one would make the
  // leaf empty.
  const char* leaf = std::strrchr(box.folder, '\\') + 1;
  // Goes up to the parent and back down by the folder's own name, so for a leaf "box" the name is
  // .\\..\\box\\.\\rel.txt.
  std::snprintf(dotted, sizeof dotted, ".\\..\\%s\\.\\rel.txt", leaf);
  const char* found[] = {"rel.txt", driveRelative, rootRelative, slashes, dotted};
  for (const char* name : found) {
    Seen seen = Attributes(name);
    if (seen.result == INVALID_FILE_ATTRIBUTES || (seen.result & FILE_ATTRIBUTE_DIRECTORY))
      return Fail("\"%s\" (current directory %s): got %#lx, GLE=%lu; want the file", name, box.folder,
                  U(seen.result), U(seen.error));
  }
  // The root of the current drive is not the current directory.
  Seen root = Attributes("\\rel.txt");
  // The error is 2 and not 3 because the root itself exists and only the file is missing there.
  // The case counts on no rel.txt lying in the drive's root.
  if (root.result != INVALID_FILE_ATTRIBUTES || root.error != ERROR_FILE_NOT_FOUND)
    return Fail("\"\\rel.txt\": got %#lx, GLE=%lu; want INVALID, GLE=2", U(root.result), U(root.error));
  return Pass();
}

// ---- Creating --------------------------------------------------------------------------

Outcome CreateDirectoryOneLevel(const Sandbox& box) {
  SetLastError(0);
  // CreateDirectoryA makes the last level only, so a missing parent is an error and not something
  // it fills in.
  BOOL made = CreateDirectoryA(box.Path("one\\two"), NULL);
  DWORD error = GetLastError();
  if (made || error != ERROR_PATH_NOT_FOUND)
    return Fail("CreateDirectoryA(one\\two) without one: got %d, GLE=%lu; want 0, GLE=3", made, U(error));
  // A failure must leave nothing half made: had "one" been created on the way, the next call would
  // fail with 183.
  if (GetFileAttributesA(box.Path("one")) != INVALID_FILE_ATTRIBUTES)
    return Fail("the failed CreateDirectoryA(one\\two) left \"one\" behind");
  if (!CreateDirectoryA(box.Path("one"), NULL)) return Fail("CreateDirectoryA(one): GLE=%lu", U(GetLastError()));
  if (!CreateDirectoryA(box.Path("one\\two"), NULL))
    return Fail("CreateDirectoryA(one\\two) with one: GLE=%lu", U(GetLastError()));
  SetLastError(0);
  // The second attempt on the same name must fail with a code of its own, which lets a caller tell
  // "already there" from a real failure.
  made = CreateDirectoryA(box.Path("one\\two"), NULL);
  error = GetLastError();
  if (made || error != ERROR_ALREADY_EXISTS)
    return Fail("CreateDirectoryA of an existing folder: got %d, GLE=%lu; want 0, GLE=183", made, U(error));
  if (!IsFolder(box.Path("one\\two"))) return Fail("one\\two is not a folder after it was made");
  return Pass();
}

struct CreateNewRow {
  const char* label;
  // Also decides what is checked afterwards: the bytes of a file, or that a folder is still a
  // folder.
  bool folder;  // the name taken is a folder, else a file holding "keep"
};

const CreateNewRow kCreateNew[] = {{"an existing file", false}, {"an existing folder", true}};

// Runs the refusals first, since the CREATE_ALWAYS step at the end reuses the taken.txt that the
// first row makes and empties it.
Outcome CreateNewOnExistingName(const Sandbox& box) {
  for (const CreateNewRow& row : kCreateNew) {
    const char* path = box.Path(row.folder ? "taken-folder" : "taken.txt");
    // Either branch gives true when the setup failed, hence the negation in both.
    if (row.folder ? !CreateDirectoryA(path, NULL) : !PutBytes(path, "keep"))
      return Fail("setup: cannot make %s, GLE=%lu", path, U(GetLastError()));
    SetLastError(0);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD error = GetLastError();
    // Closing leaves the variable's value as it was, so the comparisons below still work.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (file != INVALID_HANDLE_VALUE || error != ERROR_FILE_EXISTS)
      return Fail("CREATE_NEW on %s: got %s, GLE=%lu; want INVALID_HANDLE_VALUE, GLE=80", row.label,
                  file == INVALID_HANDLE_VALUE ? "INVALID_HANDLE_VALUE" : "a handle", U(error));
    // Stays empty for the folder row, where there is nothing to read.
    std::string bytes;
    if (!row.folder && (!GetBytes(path, &bytes) || bytes != "keep"))
      return Fail("after CREATE_NEW on %s: holds %s, want \"keep\" untouched", row.label, Hex(bytes).c_str());
    if (row.folder && !IsFolder(path)) return Fail("after CREATE_NEW on %s: no longer a folder", row.label);
  }
  // CREATE_ALWAYS replaces, and says so.
  SetLastError(0);
  HANDLE file = CreateFileA(box.Path("taken.txt"), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  // Must be read even though the call succeeds: CREATE_ALWAYS reports a replaced file by returning
  // a good handle with the last error set to 183.
  DWORD error = GetLastError();
  if (file == INVALID_HANDLE_VALUE) return Fail("CREATE_ALWAYS on an existing file: GLE=%lu", U(error));
  // The handle was opened with share mode 0, so the file could not be opened for reading below
  // until it is closed.
  CloseHandle(file);
  std::string bytes;
  // Empty bytes show that the old "keep" was cut away and not merely left in place under a new
  // handle.
  if (error != ERROR_ALREADY_EXISTS || !GetBytes(box.Path("taken.txt"), &bytes) || !bytes.empty())
    return Fail("CREATE_ALWAYS on an existing file: GLE=%lu, holds %s; want GLE=183 and empty", U(error),
                Hex(bytes).c_str());
  return Pass();
}

// Expects the same split of codes as the attribute lookup: 2 for a missing name, 3 for a missing
// parent.
Outcome DeleteMissingFile(const Sandbox& box) {
  struct {
    const char* name;
    DWORD error;
  } rows[] = {{"missing.txt", ERROR_FILE_NOT_FOUND}, {"nofolder\\missing.txt", ERROR_PATH_NOT_FOUND}};
  for (const auto& row : rows) {
    SetLastError(0);
    BOOL deleted = DeleteFileA(box.Path(row.name));
    DWORD error = GetLastError();
    if (deleted || error != row.error)
      return Fail("DeleteFileA(%s): got %d, GLE=%lu; want 0, GLE=%lu", row.name, deleted, U(error), U(row.error));
  }
  // Deleting a real file is the counter-check that DeleteFileA does not simply refuse every name.
  if (!PutBytes(box.Path("gone.txt"), "g") || !DeleteFileA(box.Path("gone.txt")))
    return Fail("DeleteFileA of an existing file: GLE=%lu", U(GetLastError()));
  if (GetFileAttributesA(box.Path("gone.txt")) != INVALID_FILE_ATTRIBUTES) return Fail("a deleted file is still found");
  return Pass();
}

// ---- 8.3 names ----------------------------------------------------------------------------

// Each name between separators at most 8 characters, a dot and at most 3, no space.
bool IsShortForm(const char* path, const char** bad) {
  // At the top of each pass this stands on a separator or on the first character of a name.
  const char* name = path;
  // The colon belongs to the drive and not to a name, so C: is not measured.
  if (name[0] && name[1] == ':') name += 2;
  while (*name) {
    if (*name == '\\') {
      ++name;
      continue;
    }
    const char* end = name;
    while (*end && *end != '\\') ++end;
    const char* dot = nullptr;
    for (const char* c = name; c < end; ++c) {
      // A second dot or any space ends the check. *bad is set to the start of the offending name,
      // not to the character, so the message shows the path from there on.
      if (*c == ' ' || (*c == '.' && dot)) {
        *bad = name;
        return false;
      }
      if (*c == '.') dot = c;
    }
    // Without a dot the whole name counts as the base. LONGFO~1.TXT gives 8 and 3 and passes;
    // NAME.text gives 4 and 4 and fails on its extension.
    size_t base = (dot ? dot : end) - name;
    size_t extension = dot ? end - dot - 1 : 0;
    // A base of 0 turns away names that begin with a dot, "." included.
    if (base == 0 || base > 8 || extension > 3) {
      *bad = name;
      return false;
    }
    // Moves to the separator or the terminator. The name was not empty, so each pass gets further
    // and the loop ends.
    name = end;
  }
  return true;
}

Outcome ShortPathOfExistingPath(const Sandbox& box) {
  // Folder and file both break the 8.3 form, by spaces and length, and the file also by its
  // four-letter extension, so shortening just one of them is not enough.
  if (!CreateDirectoryA(box.Path("Long Folder Name"), NULL) ||
      !PutBytes(box.Path("Long Folder Name\\A Long File Name.text"), "s"))
    return Fail("setup: GLE=%lu", U(GetLastError()));
  const char* longPath = box.Path("Long Folder Name\\A Long File Name.text");
  char shortPath[MAX_PATH];
  // The fill shows up in the message if the call writes nothing; %.40s there stops at 40
  // characters and so needs no terminator.
  std::memset(shortPath, '#', sizeof shortPath);
  SetLastError(0);
  DWORD length = GetShortPathNameA(longPath, shortPath, sizeof shortPath);
  // On success the length leaves out the terminator, so it equals strlen. A value as large as the
  // buffer or larger is instead the size needed, and then the text is not there to use.
  if (length == 0 || length >= sizeof shortPath || std::strlen(shortPath) != length)
    return Fail("GetShortPathNameA(%s): got %lu (text \"%.40s\"), GLE=%lu", longPath, U(length), shortPath,
                U(GetLastError()));
  const char* bad = "";
  if (!IsShortForm(shortPath, &bad)) return Fail("\"%s\" is no 8.3 form: at \"%s\"", shortPath, bad);
  // Looking right is not enough: the short name must also lead to a file when used as a path.
  if (!IsFile(shortPath)) return Fail("the short form \"%s\" names no file, GLE=%lu", shortPath, U(GetLastError()));
  // Too small by one: the size it needs, terminator included, and the text not cut.
  char small[MAX_PATH];
  std::memset(small, '#', sizeof small);
  // Passing the length itself leaves no room for the terminator: a short path of 20 characters
  // needs 21 bytes, so a buffer of 20 must give 21.
  DWORD needed = GetShortPathNameA(longPath, small, length);
  if (needed != length + 1) return Fail("with a buffer of %lu: got %lu, want %lu", U(length), U(needed), U(length + 1));
  // The usual way to ask for the size before allocating; it must agree with the answer for the
  // buffer that was too small.
  DWORD asked = GetShortPathNameA(longPath, NULL, 0);
  if (asked != length + 1) return Fail("with no buffer: got %lu, want %lu", U(asked), U(length + 1));
  // A name that is already 8.3 stays as it is.
  char same[MAX_PATH];
  // Counts on every name in the sandbox's own path being 8.3 already; a longer one would come back
  // changed and fail the case.
  DWORD kept = GetShortPathNameA(box.folder, same, sizeof same);
  if (kept != std::strlen(box.folder) || std::strcmp(same, box.folder) != 0)
    return Fail("GetShortPathNameA(%s), already 8.3: got %lu \"%s\"", box.folder, U(kept), same);
  return Pass();
}

// A missing parent's error differs between Windows versions (Wine's conformance
// tests take either), and Wine 8.0 gives 2: the installer asks only of existing paths.
Outcome ShortPathOfMissingPath(const Sandbox& box) {
  struct {
    const char* name;
    DWORD error;
    // A second code that is accepted too. In the first row it repeats the first, so only 2 passes
    // there; the second row takes 3 or 2.
    DWORD orError;
  } rows[] = {{"missing.txt", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
              {"nofolder\\missing.txt", ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND}};
  for (const auto& row : rows) {
    char shortPath[MAX_PATH] = "untouched";
    SetLastError(0);
    DWORD length = GetShortPathNameA(box.Path(row.name), shortPath, sizeof shortPath);
    DWORD error = GetLastError();
    if (length != 0 || (error != row.error && error != row.orError))
      return Fail("GetShortPathNameA(%s): got %lu, GLE=%lu; want 0, GLE=%lu or %lu", row.name, U(length), U(error),
                  U(row.error), U(row.orError));
  }
  return Pass();
}

// ---- Trailing dots and spaces ------------------------------------------------------------

Outcome TrailingDotsAndSpaces(const Sandbox& box) {
  // Windows drops them from the name: the file and the folder are made without.
  HANDLE file = CreateFileA(box.Path("trail. ."), GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return Fail("CreateFileA(\"trail. .\"): GLE=%lu", U(GetLastError()));
  CloseHandle(file);
  // The whole run at the end goes, dot, space and dot alike, and not just the last character.
  if (!IsFile(box.Path("trail"))) return Fail("\"trail. .\" made no file \"trail\": GLE=%lu", U(GetLastError()));
  if (!CreateDirectoryA(box.Path("folder.. "), NULL))
    return Fail("CreateDirectoryA(\"folder.. \"): GLE=%lu", U(GetLastError()));
  if (!IsFolder(box.Path("folder"))) return Fail("\"folder.. \" made no folder \"folder\": GLE=%lu", U(GetLastError()));
  // The dropping applies to lookups as well as to creation, and the number of dots does not
  // matter.
  if (!IsFolder(box.Path("folder..."))) return Fail("\"folder...\" does not name \"folder\": GLE=%lu", U(GetLastError()));
  SetLastError(0);
  // Once the space is dropped the name is the existing folder's, so this must clash and not make a
  // second folder.
  BOOL again = CreateDirectoryA(box.Path("folder "), NULL);
  DWORD error = GetLastError();
  if (again || error != ERROR_ALREADY_EXISTS)
    return Fail("CreateDirectoryA(\"folder \") beside \"folder\": got %d, GLE=%lu; want 0, GLE=183", again, U(error));
  return Pass();
}

}  // namespace

// A second name for a file, as someone else may plant one: both names reach one file
// with two links; the name replaced by MoveFileExA, or deleted, leaves the other
// file whole. The installer relies on this to never write through such a name.
typedef BOOL(WINAPI* CreateHardLinkFunction)(LPCSTR, LPCSTR, LPSECURITY_ATTRIBUTES);
// Matches MoveFileExA: the existing name, the new name, then the flags.
typedef BOOL(WINAPI* MoveFileExFunction)(LPCSTR, LPCSTR, DWORD);

Outcome ReplacingALinkedNameLeavesTheOtherFile(const Sandbox& box) {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  // The step through void (*)() keeps compilers from warning about a cast between unlike function
  // types; the signature must therefore be kept right by hand in the typedef.
  auto createHardLink = reinterpret_cast<CreateHardLinkFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "CreateHardLinkA")));
  auto moveFileEx =
      reinterpret_cast<MoveFileExFunction>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "MoveFileExA")));
  if (!createHardLink || !moveFileEx) return Fail("CreateHardLinkA or MoveFileExA not found");
  std::string victim = "the victim's bytes";
  if (!PutBytes(box.Path("victim.ini"), victim)) return Fail("setup: GLE=%lu", U(GetLastError()));
  // The new name comes first and the existing file second. Where one call needs two paths, the
  // second Path is given 1.
  if (!createHardLink(box.Path("install.log"), box.Path("victim.ini", 1), nullptr))
    return Fail("CreateHardLinkA failed, GLE=%lu", U(GetLastError()));
  HANDLE link = CreateFileA(box.Path("install.log"), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION information = {};
  BOOL known = link != INVALID_HANDLE_VALUE && GetFileInformationByHandle(link, &information);
  // Must be closed before the MoveFileExA below: the handle does not share deletion, so while it
  // is open the name could not be replaced.
  if (link != INVALID_HANDLE_VALUE) CloseHandle(link);
  // Two links prove that install.log is another name for victim.ini and not a copy, without which
  // the steps below would show nothing.
  if (!known || information.nNumberOfLinks != 2)
    return Fail("the link shows %lu links (known %d)", U(information.nNumberOfLinks), known);
  std::string seen;
  // The new bytes go into a file of their own, which then takes over the name install.log. Writing
  // to install.log directly would have changed victim.ini too.
  if (!PutBytes(box.Path("new.tmp"), "new") ||
      !moveFileEx(box.Path("new.tmp"), box.Path("install.log", 1), MOVEFILE_REPLACE_EXISTING))
    return Fail("MoveFileExA over the linked name failed, GLE=%lu", U(GetLastError()));
  if (!GetBytes(box.Path("victim.ini"), &seen) || seen != victim) return Fail("the other file changed: %s", seen.c_str());
  // The order matters: the link is made first, then DeleteFileA removes that name only, and the
  // file lives on through victim.ini.
  if (!createHardLink(box.Path("Brindlex.exe"), box.Path("victim.ini", 1), nullptr) || !DeleteFileA(box.Path("Brindlex.exe")))
    return Fail("a second link could not be made and deleted, GLE=%lu", U(GetLastError()));
  if (!GetBytes(box.Path("victim.ini"), &seen) || seen != victim) return Fail("deleting a link changed the file");
  return Pass();
}

// The row of null pointers marks the end of the table, so a new case goes above it.
const Case kFileCases[] = {
    {"Files", "MissingNameAndParent", MissingNameAndParent, 0, nullptr},
    {"Files", "NamesDifferingOnlyInCase", NamesDifferingOnlyInCase, 0, nullptr},
    {"Files", "DriveAndRootRelativeNames", DriveAndRootRelativeNames, 0, nullptr},
    {"Files", "CreateDirectoryOneLevel", CreateDirectoryOneLevel, 0, nullptr},
    {"Files", "CreateNewOnExistingName", CreateNewOnExistingName, 0, nullptr},
    {"Files", "DeleteMissingFile", DeleteMissingFile, 0, nullptr},
    {"Files", "ShortPathOfExistingPath", ShortPathOfExistingPath, 0, nullptr},
    {"Files", "ShortPathOfMissingPath", ShortPathOfMissingPath, 0, nullptr},
    {"Files", "TrailingDotsAndSpaces", TrailingDotsAndSpaces, 0, nullptr},
    {"Files", "ReplacingALinkedNameLeavesTheOtherFile", ReplacingALinkedNameLeavesTheOtherFile, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
