// LZ32: what the payload step relies on in LZOpenFileA, LZCopy and LZClose, reached
// as the installer reaches them (platform/lz.h; on Windows platform/lz32.cpp loads
// the system folder's LZ32.DLL).
#include <cstdio>
#include <cstring>

#include "tests/contract/contract.h"

namespace contract {
namespace {

unsigned long U(DWORD value) { return value; }

// An SZDD file of mode A written out by hand: 3 literals, a match of 9 that
// overlaps what it writes (at 0xFF0, where writing starts), a match of 3 into the
// window's initial spaces, 3 literals; then 8 literals of awkward bytes.
const unsigned char kSzdd[] = {
    'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 'e', 26, 0, 0, 0,  // header, 26 bytes expanded
    0xE7, 'a', 'b', 'c', 0xF0, 0xF6, 0x00, 0x00, 'x', 'y', 'z',          // L L L M M L L L
    0xFF, 0x00, 0xFF, '\r', '\n', 0x1A, 0x80, 'Z', 0x7F};               // 8 literals
const char kExpanded[] = "abcabcabcabc   xyz\0\xff\r\n\x1a\x80Z\x7f";
const size_t kExpandedSize = 26;

std::string SzddBytes(size_t size) { return std::string(reinterpret_cast<const char*>(kSzdd), size); }

// Expands `source` into `target` as the installer does; the LZCopy result, or the
// failing LZOpenFileA result.
LONG Expand(const char* source, const char* target, OFSTRUCT* sourceInfo, OFSTRUCT* targetInfo) {
  INT in = LZOpenFileA(const_cast<LPSTR>(source), sourceInfo, OF_READ);
  if (in < 0) return in;
  INT out = LZOpenFileA(const_cast<LPSTR>(target), targetInfo, OF_CREATE);
  if (out < 0) {
    LZClose(in);
    return out;
  }
  LONG copied = LZCopy(in, out);
  LZClose(out);
  LZClose(in);
  return copied;
}

struct CopyRow {
  const char* label;
  std::string source;
  LONG result;           // what LZCopy returns
  std::string written;   // what the target then holds
};

// Writes each row's source to `source`, expands it to `target` and compares what
// LZCopy returns and the bytes written with the row's.
template <size_t kRows>
Outcome ExpandsAsListed(const Sandbox& box, const char* source, const char* target, const CopyRow (&rows)[kRows]) {
  for (const CopyRow& row : rows) {
    OFSTRUCT in, out;
    if (!PutBytes(box.Path(source), row.source)) return Fail("setup: GLE=%lu", U(GetLastError()));
    LONG copied = Expand(box.Path(source), box.Path(target, 1), &in, &out);
    std::string written;
    GetBytes(box.Path(target), &written);
    if (copied != row.result || written != row.written)
      return Fail("%s (%lu bytes): LZCopy gave %ld, wrote %lu bytes (%s); want %ld, %lu bytes (%s)", row.label,
                  (unsigned long)row.source.size(), (long)copied, (unsigned long)written.size(), Hex(written).c_str(),
                  (long)row.result, (unsigned long)row.written.size(), Hex(row.written).c_str());
  }
  return Pass();
}

Outcome CopiesAndExpands(const Sandbox& box) {
  const std::string expanded(kExpanded, kExpandedSize);
  const std::string plain = std::string("MZ plain \0\r\n\x1a", 13) + std::string(5000, 'p') + "end";
  const CopyRow rows[] = {
      {"an SZDD file", SzddBytes(sizeof kSzdd), (LONG)kExpandedSize, expanded},
      {"a plain file", plain, (LONG)plain.size(), plain},
      {"an empty file", "", 0, ""},
  };
  return ExpandsAsListed(box, "source.ex_", "target.exe", rows);
}

// SZDD files cut short. What LZ32 gives back is what the installer sees of a
// temporary file written only in part.
Outcome TruncatedSzdd(const Sandbox& box) {
  const std::string expanded(kExpanded, kExpandedSize);
  const CopyRow rows[] = {
      // cut after the first group's "x": the 16 bytes expanded so far
      {"cut inside the data", SzddBytes(23), 16, expanded.substr(0, 16)},
      // cut between the two bytes of the first match: the three literals before it
      {"cut inside a match", SzddBytes(19), 3, expanded.substr(0, 3)},
      // the header alone: nothing to expand
      {"the header alone", SzddBytes(14), 0, ""},
      // shorter than a header: not taken for SZDD, copied as it is
      {"cut inside the header", SzddBytes(10), 10, SzddBytes(10)},
  };
  return ExpandsAsListed(box, "cut.ex_", "cut.exe", rows);
}

bool SameText(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

struct FallbackRow {
  const char* label;
  const char* name;      // made a folder, so that it cannot be opened as a file
  const char* fallback;  // the name LZ32 tries next
};

const FallbackRow kFallbacks[] = {
    {"a three-letter extension", "prod.exe", "prod.ex_"},
    {"a two-letter extension", "prod.ab", "prod.ab_"},
    {"no extension", "prod", "prod._"},
};

Outcome CreateFallsBackToUnderscoreName(const Sandbox& box) {
  for (const FallbackRow& row : kFallbacks) {
    if (!CreateDirectoryA(box.Path(row.name), NULL)) return Fail("setup: GLE=%lu", U(GetLastError()));
    OFSTRUCT info;
    std::memset(&info, 0xCC, sizeof info);
    INT file = LZOpenFileA(const_cast<LPSTR>(box.Path(row.name)), &info, OF_CREATE);
    if (file < 0)
      return Fail("%s: LZOpenFileA(%s, OF_CREATE) on a folder gave %d, nErrCode=%u; want the \"_\" file opened",
                  row.label, row.name, file, info.nErrCode);
    LZClose(file);
    char reported[sizeof info.szPathName + 1];
    std::memcpy(reported, info.szPathName, sizeof info.szPathName);
    reported[sizeof info.szPathName] = '\0';
    if (!SameText(reported, box.Path(row.fallback)) || !IsFile(box.Path(row.fallback)))
      return Fail("%s: OFSTRUCT names \"%s\" (nErrCode=%u), file %s is %s; want %s made", row.label, reported,
                  info.nErrCode, row.fallback, IsFile(box.Path(row.fallback)) ? "there" : "missing",
                  box.Path(row.fallback, 1));
    if (info.cBytes != sizeof(OFSTRUCT) || info.nErrCode != 0)
      return Fail("%s: OFSTRUCT cBytes=%u nErrCode=%u; want %u, 0", row.label, info.cBytes, info.nErrCode,
                  (unsigned)sizeof(OFSTRUCT));
  }
  return Pass();
}

Outcome ReadFallsBackToUnderscoreName(const Sandbox& box) {
  if (!PutBytes(box.Path("data.ex_"), "plain")) return Fail("setup: GLE=%lu", U(GetLastError()));
  OFSTRUCT info;
  INT file = LZOpenFileA(const_cast<LPSTR>(box.Path("data.exe")), &info, OF_READ);
  if (file < 0) return Fail("LZOpenFileA(data.exe, OF_READ) beside data.ex_: gave %d, nErrCode=%u", file, info.nErrCode);
  LZClose(file);
  if (!SameText(info.szPathName, box.Path("data.ex_")))
    return Fail("OFSTRUCT names \"%.128s\"; want %s", info.szPathName, box.Path("data.ex_"));
  INT missing = LZOpenFileA(const_cast<LPSTR>(box.Path("none.exe")), &info, OF_READ);
  if (missing >= 0) {
    LZClose(missing);
    return Fail("LZOpenFileA of a missing name with no \"_\" file opened something: \"%.128s\"", info.szPathName);
  }
  return Pass();
}

// OFSTRUCT holds 128 characters, terminator included: a full name of 127 fits.
Outcome NameLengthLimit(const Sandbox& box) {
  for (size_t length : {(size_t)127, (size_t)128}) {
    char name[2 * MAX_PATH];
    size_t base = std::strlen(box.folder) + 1;
    if (base + 8 > length) return Skip("the sandbox path %s is too long for a %lu-character name", box.folder, (unsigned long)length);
    std::snprintf(name, sizeof name, "%s\\%0*d.ex", box.folder, (int)(length - base - 3), 0);
    for (char* c = name + base; *c != '.'; ++c) *c = 'n';
    char fallback[2 * MAX_PATH + 1];
    std::snprintf(fallback, sizeof fallback, "%s_", name);
    OFSTRUCT info;
    std::memset(&info, 0, sizeof info);
    INT file = LZOpenFileA(name, &info, OF_CREATE);
    if (file >= 0) LZClose(file);
    bool fits = length < OFS_MAXPATHNAME;
    if (fits && (file < 0 || !IsFile(name) || std::strncmp(info.szPathName, name, OFS_MAXPATHNAME) != 0))
      return Fail("a %lu-character name: LZOpenFileA gave %d, OFSTRUCT \"%.128s\", file %s", (unsigned long)length,
                  file, info.szPathName, IsFile(name) ? "made" : "not made");
    if (!fits && (file >= 0 || IsFile(name) || IsFile(fallback)))
      return Fail("a %lu-character name: LZOpenFileA gave %d; the name %s, its \"_\" form %s; want a failure and neither",
                  (unsigned long)length, file, IsFile(name) ? "made" : "not made",
                  IsFile(fallback) ? "made" : "not made");
    if (!fits && file != LZERROR_BADINHANDLE && file != LZERROR_BADOUTHANDLE)
      return Fail("a %lu-character name: LZOpenFileA gave %d, want an LZERROR_ handle error", (unsigned long)length, file);
  }
  return Pass();
}

}  // namespace

// The installer writes its temporary file through a handle of its own, shared for
// reading only, and holds it while LZ32 opens the file by name and expands it: LZ32's
// open for reading goes through, while an open for writing by anyone else, a
// deletion and a rename are refused.
Outcome ExpandsAFileHeldForWritingWithReadSharing(const Sandbox& box) {
  HANDLE held = CreateFileA(box.Path("held.ex_"), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return Fail("setup: CreateFileA failed, GLE=%lu", U(GetLastError()));
  DWORD written = 0;
  BOOL wrote = WriteFile(held, kSzdd, sizeof kSzdd, &written, nullptr);
  HANDLE writer = CreateFileA(box.Path("held.ex_"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD writerError = GetLastError();
  BOOL deleted = DeleteFileA(box.Path("held.ex_"));
  BOOL renamed = MoveFileA(box.Path("held.ex_"), box.Path("moved.ex_", 1));
  OFSTRUCT in, out;
  LONG copied = Expand(box.Path("held.ex_"), box.Path("held.exe", 1), &in, &out);
  CloseHandle(held);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  std::string expanded;
  GetBytes(box.Path("held.exe"), &expanded);
  if (!wrote || writer != INVALID_HANDLE_VALUE || writerError != ERROR_SHARING_VIOLATION || deleted || renamed)
    return Fail("wrote %d; a second writer got %s (GLE=%lu), delete %d, rename %d", wrote,
                writer != INVALID_HANDLE_VALUE ? "a handle" : "none", U(writerError), deleted, renamed);
  if (copied != static_cast<LONG>(kExpandedSize) || expanded != std::string(kExpanded, kExpandedSize))
    return Fail("LZCopy of the held file gave %ld, %lu bytes", copied, U(static_cast<DWORD>(expanded.size())));
  return Pass();
}

const Case kLzCases[] = {
    {"Lz32", "CopiesAndExpands", CopiesAndExpands, 0, nullptr},
    {"Lz32", "TruncatedSzdd", TruncatedSzdd, 0, nullptr},
    {"Lz32", "CreateFallsBackToUnderscoreName", CreateFallsBackToUnderscoreName, 0, nullptr},
    {"Lz32", "ReadFallsBackToUnderscoreName", ReadFallsBackToUnderscoreName, 0, nullptr},
    {"Lz32", "NameLengthLimit", NameLengthLimit, 0, nullptr},
    {"Lz32", "ExpandsAFileHeldForWritingWithReadSharing", ExpandsAFileHeldForWritingWithReadSharing, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
