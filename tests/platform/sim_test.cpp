// Checks of what the simulation itself adds and the installer's tests do not reach
// directly: path resolution, the SZDD decoder (against Debian's mscompress), LZ32's
// "_" fallback, the system folder and LZ32.DLL, 8.3 names, the fault mechanism, the
// two ANSI code pages and disk room.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>

#include "platform/sim/sim.h"
#include "platform/lz.h"

namespace fs = std::filesystem;

namespace {

// Escapes bytes outside printable ASCII as \xNN, so a trace stays legible for names with control
// or 8-bit bytes. A result over 80 characters is cut to its first 60 and the count of the original
// bytes, not of the escaped ones: a 259-byte path ends in "...(259 bytes)".
std::string Printable(const std::string& text) {
  std::string shown;
  // The bytes are taken as unsigned: as a negative char, 0xE9 would be widened by the variadic
  // call and print as FFFFFFE9.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    }
  }
  return shown.size() > 80 ? shown.substr(0, 60) + "...(" + std::to_string(text.size()) + " bytes)" : shown;
}

// Where two byte strings first differ, for failure messages that stay readable.
std::string Difference(const std::string& expected, const std::string& actual) {
  // Equal strings give an empty text, so the result can be streamed into an assertion whether or
  // not it holds.
  if (expected == actual) return "";
  // The scan ends with the shorter string, so when one string is a prefix of the other the offset
  // is the shorter length: "abc" against "abcd" differs at 3.
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return "expected " + std::to_string(expected.size()) + " bytes, got " + std::to_string(actual.size()) +
         "; first difference at offset " + std::to_string(at);
}

// The simulation is one global machine, so each test starts by resetting it and ends by turning
// the problems it recorded into test failures. A test that provokes problems on purpose must
// therefore call sim::Reset() as its last step, or TearDown reports them.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override { ExpectNoProblems(); }

  // A fresh machine for the next case of a table run in one test; what the case
  // before it found wrong is reported first, or the reset would wipe it.
  void StartCase() {
    ExpectNoProblems();
    sim::Reset();
  }

 private:
  static void ExpectNoProblems() {
    // ADD_FAILURE does not end the function, so all recorded problems are listed, not just the
    // first.
    for (const std::string& problem : sim::Problems()) ADD_FAILURE() << "simulation problem: " << problem;
  }
};

// ---- Path resolution ------------------------------------------------------------------------

struct AttributesCase {
  std::string path;
  DWORD attributes;
  DWORD error;  // when attributes is INVALID_FILE_ATTRIBUTES
};

// Adds a small tree on two drives, with mixed-case names and a separate current directory on each
// drive, so that relative, drive-relative and rooted paths each lead to a different place.
class PathResolution : public SimTest {
 protected:
  void SetUp() override {
    // The base reset has to come first; run after the lines below, it would wipe the tree they
    // build.
    SimTest::SetUp();
    sim::MakeDirectory("C:\\Work\\Sub");
    sim::PutFile("C:\\Work\\File.txt", "x");
    sim::MakeDirectory("C:\\Work\\Caf\xE9");
    sim::AddDrive('D');
    sim::PutFile("D:\\Data\\x.txt", "x");
    sim::SetCurrentDirectory("D:\\Data");  // D keeps its own current directory
    // Set last, so that C is the current drive when a test starts. With the two calls swapped,
    // "File.txt" would be looked up in D:\Data.
    sim::SetCurrentDirectory("C:\\Work");
  }
};

// The rows tell two kinds of missing name apart: ERROR_FILE_NOT_FOUND when just the last component
// is absent, ERROR_PATH_NOT_FOUND when an earlier one is absent or is a file, or the drive does
// not exist. The length limits apply to the full path, so a relative name counts with its current
// directory.
TEST_F(PathResolution, NamesResolveAsWindowsResolvesThem) {
  const DWORD dir = FILE_ATTRIBUTE_DIRECTORY, file = FILE_ATTRIBUTE_NORMAL, none = INVALID_FILE_ATTRIBUTES;
  // The longest path accepted has 259 characters, MAX_PATH less the terminator: 3 + 127 + 1 + 128
  // is 259, and one more "a" is refused. "C:\" with 256 letters is also 259 in all, so its refusal
  // can come only from the 255 limit on a single name.
  std::vector<AttributesCase> cases = {
      {"File.txt", file, 0},
      {"SUB", dir, 0},
      {".", dir, 0},
      {"sub\\..\\FILE.TXT", file, 0},
      {"c:", dir, 0},               // the drive's current directory
      {"c:sub", dir, 0},            // relative to C's current directory
      {"d:x.txt", file, 0},         // relative to D's own current directory
      {"D:\\x.txt", none, ERROR_FILE_NOT_FOUND},
      {"\\Work\\Sub", dir, 0},      // root of the current drive
      {"C:/work//SUB/./", dir, 0},  // either separator, repeated, trailing
      {"C:\\..\\..\\work\\file.txt", file, 0},
      {"C:\\", dir, 0},
      {"c:\\work\\caf\xE9", dir, 0},  // 8-bit bytes are name characters
      {"C:\\Work\\missing", none, ERROR_FILE_NOT_FOUND},
      {"C:\\Work\\missing\\x", none, ERROR_PATH_NOT_FOUND},
      {"C:\\Work\\File.txt\\x", none, ERROR_PATH_NOT_FOUND},
      {"E:\\", none, ERROR_PATH_NOT_FOUND},
      {"", none, ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share\\x", none, ERROR_BAD_NETPATH},
      {"//server/share", none, ERROR_BAD_NETPATH},
      {"C:\\Work\\a\x01" "b", none, ERROR_INVALID_NAME},
      {"1:\\x", none, ERROR_INVALID_NAME},  // not a drive, so the colon is in a name
      {"C:\\" + std::string(127, 'a') + "\\" + std::string(128, 'b'), none, ERROR_PATH_NOT_FOUND},  // 259
      {"C:\\" + std::string(128, 'a') + "\\" + std::string(128, 'b'), none, ERROR_FILENAME_EXCED_RANGE},
      {"C:\\" + std::string(255, 'a'), none, ERROR_FILE_NOT_FOUND},
      {"C:\\" + std::string(256, 'a'), none, ERROR_FILENAME_EXCED_RANGE},  // one name over 255
      {std::string(251, 'a'), none, ERROR_FILE_NOT_FOUND},  // C:\Work\ + 251 = 259
      {std::string(252, 'a'), none, ERROR_FILENAME_EXCED_RANGE},
  };
  // Seven more rows, one for each character refused inside a name. The slash and backslash are
  // left out because they separate names, and the colon here stands too far in to be read as part
  // of a drive.
  for (char refused : std::string("<>:\"|?*"))
    cases.push_back({std::string("C:\\Work\\a") + refused + "b", none, ERROR_INVALID_NAME});

  for (const AttributesCase& c : cases) {
    SCOPED_TRACE("path \"" + Printable(c.path) + "\"");
    // Clears the code left by the row before, which could otherwise satisfy the error check below
    // without this call having set anything.
    SetLastError(0);
    DWORD attributes = GetFileAttributesA(c.path.c_str());
    EXPECT_EQ(attributes, c.attributes);
    // The error is compared for failing rows alone; after a success the last error carries no
    // meaning.
    if (c.attributes == INVALID_FILE_ATTRIBUTES) EXPECT_EQ(GetLastError(), c.error);
  }
}

struct CreationCase {
  std::string path;
  std::string hostPath;  // below HostRoot(); empty when the creation must fail
  // Compared only when hostPath is empty.
  DWORD error;
};

// The rows run in order on one tree with no reset between them: "newdir" from the first row is
// what "NEWDIR" must collide with later. Existing folders keep their own spelling and the new
// component keeps the given one, so "C:\WORK\SUB\Inner" lands in c/Work/Sub/Inner.
TEST_F(PathResolution, NewNamesLandInTheExistingFoldersWithTheirGivenCase) {
  const std::vector<CreationCase> cases = {
      {"newdir", "c/Work/newdir", 0},
      {"C:\\WORK\\SUB\\Inner", "c/Work/Sub/Inner", 0},
      {"d:Fresh", "d/Data/Fresh", 0},
      {"\\Top", "c/Top", 0},
      {"NEWDIR", "", ERROR_ALREADY_EXISTS},
      {"file.TXT", "", ERROR_ALREADY_EXISTS},
      {"C:\\Work\\No\\Deeper", "", ERROR_PATH_NOT_FOUND},
  };
  for (const CreationCase& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    BOOL created = CreateDirectoryA(c.path.c_str(), nullptr);
    if (c.hostPath.empty()) {
      EXPECT_FALSE(created);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      EXPECT_TRUE(created) << "error " << GetLastError();
      // Looks at the host's file system directly. On a case-sensitive host this proves the exact
      // spelling, which a lookup through the simulated API would accept in any case.
      EXPECT_TRUE(fs::is_directory(sim::HostRoot() + "/" + c.hostPath)) << "not at " << c.hostPath;
    }
  }
  // The expected order is by byte value, which puts capitals before small letters, so "newdir"
  // comes last. Inner, Fresh and Top were made in other folders and do not belong here.
  EXPECT_EQ(sim::ListDirectory("C:\\work"), (std::vector<std::string>{"Caf\xE9", "File.txt", "Sub", "newdir"}));
}

// ---- SZDD expansion against mscompress ------------------------------------------------------------

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compresses with Debian's mscompress, which writes "<name>_" beside its input.
std::string Mscompress(const std::string& bytes) {
  // The process id keeps test processes that run at the same time out of each other's folder,
  // which is removed again before returning.
  fs::path folder = fs::temp_directory_path() / ("sim-mscompress-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::path input = folder / "input.bin";
  // The stream is a temporary, destroyed at the end of this statement; that flushes and closes the
  // file before mscompress reads it.
  std::ofstream(input, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string command = "mscompress '" + input.string() + "' 2>&1";
  int status = std::system(command.c_str());
  std::string compressed = ReadHostFile(folder / "input.bin_");
  fs::remove_all(folder);
  // An EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
  // function returning a string. If the tool is not installed, the shell exits with a nonzero
  // status and this check fails with the hint.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "mscompress failed (status " << status << "); scripts/setup.sh installs it";
  return compressed;
}

struct Expanded {
  // The number of bytes written, or a negative LZERROR code.
  LONG result;
  std::string bytes;
};

// Runs the installer's sequence on the current machine: open both names, copy, close both. It does
// not reset anything, so disk room or an existing C:\out.exe set up by the caller takes effect;
// OF_CREATE empties such a file before the copy.
Expanded ExpandThroughLz(const std::string& source) {
  sim::PutFile("C:\\in.ex_", source);
  OFSTRUCT sourceInfo{}, targetInfo{};
  // Writable arrays, since LZOpenFileA takes a non-const name and a string literal cannot be
  // passed to it.
  char sourceName[] = "C:\\in.ex_";
  char targetName[] = "C:\\out.exe";
  INT in = LZOpenFileA(sourceName, &sourceInfo, OF_READ);
  INT out = LZOpenFileA(targetName, &targetInfo, OF_CREATE);
  EXPECT_GE(in, 0);
  EXPECT_GE(out, 0);
  LONG result = LZCopy(in, out);
  // Both handles are closed before the bytes are read back, so the result shows the file as the
  // copy finally left it.
  LZClose(in);
  LZClose(out);
  // The marker keeps a target that does not exist apart from one that is empty, which several
  // tests expect.
  return {result, sim::FileBytes("C:\\out.exe").value_or("<missing>")};
}

// Uses the raw output of mt19937, which the C++ standard fixes for a given seed; the standard's
// distributions may differ between libraries. A failure with seed 7 can thus be repeated
// elsewhere.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Lines of 40 or 41 bytes, numbered 0 to 96 and then again, so the text repeats after 3967 bytes:
// good material for back references, both near and far. The final resize cuts the last line to
// give exactly the size asked for.
std::string Repetitive(size_t size) {
  std::string bytes;
  for (int line = 0; bytes.size() < size; ++line)
    bytes += "Brindlex record " + std::to_string(line % 97) + ": the quick brown fox\r\n";
  bytes.resize(size);
  return bytes;
}

// Run lengths go from 1 to 23 with the value modulo 23: byte 0 comes once, byte 22 comes 23 times,
// byte 23 once again. The longest runs exceed 18 bytes, the most one SZDD back reference can copy.
std::string EveryByteInRuns() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += std::string(1 + value % 23, static_cast<char>(value));
  return bytes;
}

// A round trip through an independent compressor. The spaces row matters because the format's
// window starts filled with spaces, so a reference may point before the first byte written; the
// 150000-byte row needs a size that does not fit in 16 bits.
TEST_F(SimTest, LzCopyExpandsWhatMscompressMakes) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"empty", ""},
      {"short text", "Hello, Brindlex.\r\n"},
      {"spaces like the initial window", std::string(300, ' ') + "x" + std::string(40, ' ')},
      {"every byte value in runs", EveryByteInRuns()},
      {"repetitive, over 64 KiB", Repetitive(150000)},
      {"random", RandomBytes(30000, 7)},
  };
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    std::string compressed = Mscompress(input);
    // 14 bytes is the SZDD header: eight of signature, the mode byte, one character of the
    // original name and a four-byte size. Compressed empty input still has it.
    ASSERT_GE(compressed.size(), 14u);
    // The literal is split before "A" because a hex escape takes in every hex digit that follows:
    // "\x33A" would be a single, too large character.
    ASSERT_EQ(compressed.substr(0, 9), std::string("SZDD\x88\xF0\x27\x33" "A"));
    Expanded expanded = ExpandThroughLz(compressed);
    EXPECT_EQ(expanded.result, static_cast<LONG>(input.size()));
    // Compared inside EXPECT_TRUE, so a failure prints the sizes and the first differing offset
    // rather than two strings of up to 150000 bytes.
    EXPECT_TRUE(expanded.bytes == input) << Difference(input, expanded.bytes);
  }
}

// Input without a header the decoder accepts is copied byte for byte. Input with one is expanded
// as far as its data goes, and running out early is not an error: the result is the count of bytes
// written so far.
TEST_F(SimTest, LzCopyCopiesOtherFilesAsTheyAreAndStopsWhereCompressedDataEnds) {
  std::string text = Repetitive(20000);
  std::string compressed = Mscompress(text);
  std::string modeB = compressed;
  // Offset 8 is the mode byte, right after the signature. With anything but "A" expected there,
  // the file counts as not compressed and its header is copied along with the rest.
  modeB[8] = 'B';
  struct Case {
    std::string name;
    std::string source;
    std::string expected;  // for a cut-off file: a proper prefix of the text
  };
  const std::vector<Case> cases = {
      {"plain file", "MZ\x90\x00 not compressed", "MZ\x90\x00 not compressed"},
      {"unknown mode", modeB, modeB},
      {"header only", compressed.substr(0, 14), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expanded expanded = ExpandThroughLz(c.source);
    EXPECT_EQ(expanded.result, static_cast<LONG>(c.expected.size()));
    EXPECT_TRUE(expanded.bytes == c.expected) << Difference(c.expected, expanded.bytes);
  }
  SCOPED_TRACE("cut off half way");
  // How much text half the compressed data holds depends on the compressor, so no exact size is
  // fixed: the result must lie strictly between 0 and 20000, equal the size of the file, and the
  // bytes must be a prefix of the text.
  Expanded cut = ExpandThroughLz(compressed.substr(0, compressed.size() / 2));
  EXPECT_GT(cut.result, 0);
  EXPECT_LT(cut.result, static_cast<LONG>(text.size()));
  EXPECT_EQ(cut.bytes.size(), static_cast<size_t>(cut.result));
  EXPECT_TRUE(cut.bytes == text.substr(0, cut.bytes.size())) << Difference(text.substr(0, cut.bytes.size()), cut.bytes);
}

// ---- LZOpenFileA and its "_" fallback ------------------------------------------------------------

struct OpenCase {
  std::string description;
  WORD style;
  std::string name;
  // Runs after the reset and after the two stock files are in place, so it can lock, remove or add
  // to them.
  std::function<void()> setup;
  std::optional<std::string> opened;  // the file opened, in full; nullopt: the open fails
};

// When the given name does not open, a second name ending in "_" is tried. A three-byte extension
// has its last character replaced (.exe to .ex_), a shorter one gets the "_" added (.tx to .tx_),
// and a name without one gets "._". The fallback serves reading as well as creating; if it fails
// too, the result is negative.
TEST_F(SimTest, LzOpenFileFallsBackToTheUnderscoreName) {
  // 3 + 60 + 1 + 59 + 4 gives 127 characters; the next name has one "e" more and so 128.
  // OFS_MAXPATHNAME is 128 and has to hold the terminator as well, which makes 127 the limit.
  const std::string deep127 = "C:\\" + std::string(60, 'd') + "\\" + std::string(59, 'e') + ".exe";
  const std::string deep128 = "C:\\" + std::string(60, 'd') + "\\" + std::string(60, 'e') + ".exe";
  const std::vector<OpenCase> cases = {
      {"a file that opens", OF_CREATE, "C:\\App\\Brindlex.exe", [] {}, "C:\\App\\Brindlex.exe"},
      {"a running program", OF_CREATE, "C:\\App\\Brindlex.exe", [] { sim::LockFile("C:\\App\\Brindlex.exe"); },
       "C:\\App\\Brindlex.ex_"},
      {"an extension of two", OF_CREATE, "C:\\App\\notes.tx", [] {
         sim::PutFile("C:\\App\\notes.tx", "old");
         sim::LockFile("C:\\App\\notes.tx");
       }, "C:\\App\\notes.tx_"},
      {"no extension", OF_CREATE, "C:\\App\\README", [] {
         sim::PutFile("C:\\App\\README", "old");
         sim::LockFile("C:\\App\\README");
       }, "C:\\App\\README._"},
      {"a folder of that name", OF_CREATE, "C:\\App\\Folder.exe", [] { sim::MakeDirectory("C:\\App\\Folder.exe"); },
       "C:\\App\\Folder.ex_"},
      {"both names locked", OF_CREATE, "C:\\App\\Brindlex.exe", [] {
         sim::PutFile("C:\\App\\Brindlex.ex_", "");
         sim::LockFile("C:\\App\\Brindlex.exe");
         sim::LockFile("C:\\App\\Brindlex.ex_");
       }, std::nullopt},
      {"a missing folder", OF_CREATE, "C:\\Missing\\Brindlex.exe", [] {}, std::nullopt},
      {"a relative name, written in full", OF_CREATE, "app/brindlex.EXE", [] {}, "C:\\app\\brindlex.EXE"},
      {"a full name of 127 characters, the most that opens", OF_CREATE, deep127,
       [&] { sim::MakeDirectory("C:\\" + std::string(60, 'd')); }, deep127},
      {"a full name of 128 characters is refused", OF_CREATE, deep128,
       [&] { sim::MakeDirectory("C:\\" + std::string(60, 'd')); }, std::nullopt},
      {"reading a full name of 128 characters is refused", OF_READ, deep128, [&] {
         // The file is there, so the refusal can come only from the length of its name.
         sim::PutFile(deep128, "x");
       }, std::nullopt},
      {"reading the compressed name", OF_READ, "C:\\App\\setup.exe", [] {
         // The loop has just put this file there; it has to go, or the plain name would open and
         // the compressed one would not be tried.
         sim::RemoveTree("C:\\App\\setup.exe");
         sim::PutFile("C:\\App\\setup.ex_", "SZ");
       }, "C:\\App\\setup.ex_"},
      {"reading nothing", OF_READ, "C:\\App\\gone.exe", [] {}, std::nullopt},
      // In 932 the last character may be double-byte, with "\\" as its second byte.
      {"932: an extension of three bytes ending in such a character", OF_CREATE, "C:\\App\\ab.c\x95\x5c", [] {
         // The extension is measured in bytes but changed by character: "c", 0x95, 0x5C makes
         // three bytes, so the last character, both its bytes, gives way to "_" and leaves
         // "ab.c_". In the next row the extension has two bytes, so "_" is added after it.
         sim::SetCodePage(932);
         sim::PutFile("C:\\App\\ab.c\x95\x5c", "old");
         sim::LockFile("C:\\App\\ab.c\x95\x5c");
       }, "C:\\App\\ab.c_"},
      {"932: an extension that is one such character", OF_CREATE, "C:\\App\\ab.\x95\x5c", [] {
         sim::SetCodePage(932);
         sim::PutFile("C:\\App\\ab.\x95\x5c", "old");
         sim::LockFile("C:\\App\\ab.\x95\x5c");
       }, "C:\\App\\ab.\x95\x5c_"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Locks, files and the code page set by one row must not reach the next: a lock on
    // Brindlex.exe left behind would send later rows to the fallback name.
    StartCase();
    sim::PutFile("C:\\App\\Brindlex.exe", "old program");
    sim::PutFile("C:\\App\\setup.exe", "setup");
    c.setup();
    OFSTRUCT info;
    // A pattern that a real result would not produce, so that a failed open can be shown to have
    // left the whole structure alone, including any padding.
    std::memset(&info, 0xAB, sizeof info);
    // A writable copy with its own terminator, as LZOpenFileA takes a non-const pointer.
    std::vector<char> name(c.name.begin(), c.name.end());
    name.push_back('\0');
    INT handle = LZOpenFileA(name.data(), &info, c.style);
    if (!c.opened) {
      EXPECT_LT(handle, 0);
      OFSTRUCT untouched;
      std::memset(&untouched, 0xAB, sizeof untouched);
      EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "the OFSTRUCT was written";
      continue;
    }
    ASSERT_GE(handle, 0);
    // The structure reports the file really opened, by its full path: the fallback name where that
    // was used, and "C:\app\brindlex.EXE" for the relative one. The cut to 127 characters changes
    // none of the names in this table.
    EXPECT_EQ(std::string(info.szPathName), c.opened->substr(0, OFS_MAXPATHNAME - 1));
    if (c.style == OF_CREATE) {
      EXPECT_EQ(sim::FileBytes(*c.opened), std::optional<std::string>("")) << "created or truncated";
      // Applies where the fallback stood in for the locked program: that program must keep its
      // contents while the new file is made beside it.
      if (*c.opened != "C:\\App\\Brindlex.exe" && c.name == "C:\\App\\Brindlex.exe")
        EXPECT_EQ(sim::FileBytes(c.name), std::optional<std::string>("old program")) << "the locked file changed";
    }
    LZClose(handle);
  }
}

// ---- The system folder and LZ32.DLL ------------------------------------------------------------

TEST_F(SimTest, SystemFolderIsGivenWholeOrItsSizeIsTold) {
  // This path has 17 characters, the number the checks below turn on.
  sim::SetSystemDirectory("C:\\WINNT\\system32");
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  // On success the length comes back without the terminator, 17; when the buffer is too small, the
  // size needed comes back with it, 18. A caller tells the two apart by comparing the result with
  // the size it passed.
  EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), 17u);
  EXPECT_STREQ(buffer, "C:\\WINNT\\system32");
  std::memset(buffer, '#', sizeof buffer);
  // 17 bytes would hold the characters but not the terminator, which is the tightest case that
  // must fail.
  EXPECT_EQ(GetSystemDirectoryA(buffer, 17), 18u) << "no room for the terminator: the size needed";
  EXPECT_EQ(buffer[0], '#') << "nothing written";
}

// The library is recognised by the last part of the path alone, in any case and with or without
// ".DLL"; the D drive in one of these names was never added. Function names, in contrast, must
// match exactly.
TEST_F(SimTest, Lz32LoadsByItsNameAndOnlyItServesItsFunctions) {
  for (const char* name : {"C:\\Windows\\System\\LZ32.DLL", "lz32.dll", "LZ32", "D:\\elsewhere\\Lz32.Dll"})
    EXPECT_NE(LoadLibraryA(name), nullptr) << name;
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("C:\\Windows\\System\\LZ32.DLL.bak"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(LoadLibraryA("KERNEL32.DLL"), "LZCopy"), nullptr) << "LZ32's functions are its own";

  HMODULE lz32 = LoadLibraryA("LZ32.DLL");
  for (const char* name : {"LZOpenFileA", "LZCopy", "LZClose"}) EXPECT_NE(GetProcAddress(lz32, name), nullptr) << name;
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(lz32, "lzcopy"), nullptr) << "names are compared with their case";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(lz32, "LZStart"), nullptr);
  // An ordinal arrives as a pointer whose value is 1, so the lookup has to recognise it before
  // treating the argument as text; reading it as a string would crash.
  EXPECT_EQ(GetProcAddress(lz32, MAKEINTRESOURCEA(1)), nullptr);
  // Four loads in the loop, then LZ32.DLL.bak, KERNEL32.DLL and LZ32.DLL. The failed load counts
  // too, so adding a load anywhere above changes this number.
  EXPECT_EQ(sim::CallCount("LoadLibraryA"), 7);
}

// Every call's size as it reached WriteFile, for the file's path in any spelling.
TEST_F(SimTest, WriteSizesAreRecordedPerFile) {
  HANDLE file = CreateFileA("C:\\Out.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  // A write of no bytes still counts as a call and appears as 0 in the list below.
  EXPECT_TRUE(WriteFile(file, "", 0, &written, nullptr));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(sim::WriteSizes("c:/out.TXT"), (std::vector<DWORD>{3, 0}));
  // A file never written to gives an empty list and is not recorded as a problem, which TearDown
  // would report.
  EXPECT_TRUE(sim::WriteSizes("C:\\other.txt").empty());
}

// A close made to fail loses what the handle wrote past the file's size at opening;
// a close that succeeds, or fails after nothing was written, keeps the file as it is.
TEST_F(SimTest, FailedCloseLosesTheBytesWritten) {
  sim::PutFile("C:\\Old.txt", "kept");
  // New.txt had 0 bytes when opened, so a failed close leaves it empty. Old.txt had 4: of the six
  // bytes written from its start, "abcd" stays and "ef" is lost. The old text "kept" does not come
  // back, since what was overwritten within the old size stays overwritten.
  struct Case {
    const char* path;
    DWORD disposition;
    bool fails;
    const char* after;
  } cases[] = {{"C:\\New.txt", CREATE_NEW, true, ""},
               {"C:\\Old.txt", OPEN_EXISTING, true, "abcd"},
               {"C:\\Fine.txt", CREATE_NEW, false, "abc"}};
  for (const Case& c : cases) {
    HANDLE file = CreateFileA(c.path, GENERIC_WRITE, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.path;
    DWORD written = 0;
    // Six bytes for the existing file, so that the write goes beyond its old size of four; three
    // for the new ones.
    EXPECT_TRUE(WriteFile(file, "abcdef", c.disposition == OPEN_EXISTING ? 6 : 3, &written, nullptr));
    // Armed after the open and tied to this path, so the close of another file would not use it
    // up.
    if (c.fails) sim::FailCall("CloseHandle", ERROR_DISK_FULL, false, c.path);
    EXPECT_EQ(CloseHandle(file), !c.fails) << c.path;
    EXPECT_EQ(sim::FileBytes(c.path), std::optional<std::string>(c.after)) << c.path;
  }
  // A close that reports failure still gives up its handle, so nothing is left open after the
  // three rows.
  EXPECT_EQ(sim::OpenFileHandles(), 0);
}

// Another process between two deletions: its action comes once, as the deletion of
// that very name is asked for, before the call looks at the name.
TEST_F(SimTest, ActionWhenDeletingRunsOnceBeforeTheDeletion) {
  int runs = 0;
  sim::PutFile("C:\\a.txt", "a");
  // Registered in another spelling than the deletion uses, to show that the names are compared as
  // resolved paths.
  sim::WhenDeleting("c:/B.TXT", [&runs] {
    ++runs;
    sim::PutFile("C:\\b.txt", "put just before");
  });
  EXPECT_TRUE(DeleteFileA("C:\\a.txt"));
  EXPECT_EQ(runs, 0) << "only the name it waits for";
  // Nothing of this name exists until the action puts it there, so the deletion succeeds only
  // because the action runs before the lookup.
  EXPECT_TRUE(DeleteFileA("C:\\b.txt"));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(sim::Exists("C:\\b.txt"));
  // Were the action to run again, it would recreate the file and this deletion would succeed.
  EXPECT_FALSE(DeleteFileA("C:\\b.txt"));
  EXPECT_EQ(runs, 1) << "once";
}

// ---- 8.3 names --------------------------------------------------------------------------------------

// The race another process runs: its action comes once, after an existence test
// has answered "missing", and that answer stands.
TEST_F(SimTest, ActionWhenFoundMissingRunsOnceAfterTheMissingAnswer) {
  int runs = 0;
  sim::WhenFoundMissing("C:\\taken", [&runs] {
    ++runs;
    sim::PutFile("C:\\taken", "another process's");
  });
  sim::PutFile("C:\\present", "");
  EXPECT_NE(GetFileAttributesA("C:\\present"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(runs, 0) << "only the name it waits for";
  // The file exists by the time the call returns, yet the answer is still "missing", and the last
  // error checked next must survive the action as well. The root-relative, upper-case name
  // resolves to the path waited for.
  EXPECT_EQ(GetFileAttributesA("\\TAKEN"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(sim::FileBytes("C:\\taken"), "another process's");
  // The name has to be missing again, or the next query would find the file and prove nothing
  // about the action running once.
  sim::RemoveTree("C:\\taken");
  EXPECT_EQ(GetFileAttributesA("C:\\taken"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(runs, 1) << "once";
}

TEST_F(SimTest, EmptyFilesPutInOneGoExistAsFiles) {
  sim::MakeDirectory("C:\\Many");
  sim::PutEmptyFiles("C:\\Many", {"BX2", "BX3", "bx10"});
  EXPECT_EQ(sim::ListDirectory("C:\\Many"), (std::vector<std::string>{"BX2", "BX3", "bx10"}));
  EXPECT_EQ(GetFileAttributesA("C:\\Many\\BX10"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(sim::FileBytes("C:\\Many\\BX3"), "");
}

// A component that already fits 8.3 keeps its own spelling; others lose what 8.3 does not allow,
// are upper-cased, cut to six characters and numbered. "My Long.Name.html" drops the space and the
// first dot, giving MYLONG~1.HTM. Separators and ".." in the given path come back as they were.
TEST_F(SimTest, ShortNamesAreMadePerComponentAndKept) {
  sim::PutFile("C:\\Program Files\\Brindlex\\Brindlex.exe", "x");
  sim::MakeDirectory("C:\\Program Data");
  // Program Files and Program Data take the numbers 1 and 2; this real name occupies 3, so
  // Programs Old has to move on to 4. Changing the order of these lines can change the numbers
  // expected below.
  sim::MakeDirectory("C:\\PROGRA~3");
  sim::MakeDirectory("C:\\Programs Old");
  sim::PutFile("C:\\My Long.Name.html", "x");
  sim::PutFile("C:\\a+b.txt", "x");
  // In order: each generated name takes the lowest number free in its folder.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Program Files\\Brindlex\\Brindlex.exe", "C:\\PROGRA~1\\Brindlex\\Brindlex.exe"},
      {"C:\\Program Data", "C:\\PROGRA~2"},
      {"C:\\Programs Old", "C:\\PROGRA~4"},  // PROGRA~3 is a real name there
      {"c:/program files//brindlex", "c:/PROGRA~1//brindlex"},
      {"Program Files\\..\\Program Files", "PROGRA~1\\..\\PROGRA~1"},
      {"C:\\PROGRA~1\\Brindlex", "C:\\PROGRA~1\\Brindlex"},  // a short name is a name too
      {"C:\\My Long.Name.html", "C:\\MYLONG~1.HTM"},
      {"C:\\a+b.txt", "C:\\AB~1.TXT"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    char buffer[MAX_PATH] = "";
    // The count returned leaves out the terminator.
    EXPECT_EQ(GetShortPathNameA(path.c_str(), buffer, sizeof buffer), expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(sim::ShortPath(path), expected);
  }
  const std::vector<std::pair<std::string, DWORD>> missing = {{"C:\\missing", ERROR_FILE_NOT_FOUND},
                                                              {"C:\\missing\\x", ERROR_PATH_NOT_FOUND}};
  // Failure is a count of 0 with the reason in the last error; sim::ShortPath shows the same
  // failure as an empty string.
  for (const auto& [path, error] : missing) {
    SCOPED_TRACE(path);
    char buffer[MAX_PATH];
    EXPECT_EQ(GetShortPathNameA(path.c_str(), buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), error);
    EXPECT_EQ(sim::ShortPath(path), "");
  }
}

TEST_F(SimTest, ShortPathWritesOnlyWhenTheWholeNameFits) {
  sim::MakeDirectory("C:\\Program Files");
  const std::string expected = "C:\\PROGRA~1";  // 11 characters
  struct Case {
    DWORD size;
    DWORD result;
    std::string buffer;
  };
  // With room for the terminator, 12, the call returns the 11 characters written. With 11 or 0 it
  // returns the 12 bytes needed and leaves the buffer alone, so a caller can ask for the size
  // first.
  const std::vector<Case> cases = {{12, 11, expected}, {11, 12, "untouched"}, {0, 12, "untouched"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    char buffer[MAX_PATH] = "untouched";
    EXPECT_EQ(GetShortPathNameA("C:\\Program Files", buffer, c.size), c.result);
    EXPECT_EQ(std::string(buffer), c.buffer);
  }
}

// ---- Faults -----------------------------------------------------------------------------------------

struct FaultCase {
  std::string description;
  // Empty matches a call with any argument; otherwise it is compared as a path, without regard to
  // case.
  std::string argument;
  // False: only the nth matching call fails. True: that call and each matching one after it.
  bool always;
  // Counted from 1, over the matching calls alone.
  int nth;
  std::vector<std::string> calls;
  // One entry for each entry of calls, at the same index.
  std::vector<bool> fails;
};

// In the last row the calls on C:\B come first, fourth and sixth. With nth 2 and always set, the
// first passes, the fourth fails as the second match and the sixth fails too, while the calls on
// C:\A between them neither fail nor count. In the row before, the relative "b" matches through
// its full path C:\B.
TEST_F(SimTest, FaultsHitTheNthMatchingCallOnceOrFromThenOn) {
  // Not a code that a lookup of an existing folder would give, so finding it proves that the fault
  // answered the call.
  const long code = 1234;
  const std::vector<FaultCase> cases = {
      {"the next call", "", false, 1, {"C:\\A", "C:\\A", "C:\\A"}, {true, false, false}},
      {"the second call only", "", false, 2, {"C:\\A", "C:\\A", "C:\\A"}, {false, true, false}},
      {"from the second call on", "", true, 2, {"C:\\A", "C:\\A", "C:\\A", "C:\\B"}, {false, true, true, true}},
      {"one argument, any case", "c:\\b", false, 1, {"C:\\A", "C:\\B", "C:\\B"}, {false, true, false}},
      {"the argument's full form", "C:\\B", false, 1, {"b", "C:\\A"}, {true, false}},
      {"only matching calls count", "C:\\B", true, 2,
       {"C:\\B", "C:\\A", "C:\\A", "C:\\B", "C:\\A", "C:\\B"}, {false, false, false, true, false, true}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.description);
    StartCase();
    sim::MakeDirectory("C:\\A");
    sim::MakeDirectory("C:\\B");
    sim::FailCall("CreateDirectoryA", ERROR_ACCESS_DENIED);  // another call's fault never hits here
    sim::FailCall("GetFileAttributesA", code, c.always, c.argument, c.nth);
    std::vector<std::string> expectedLog;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      SetLastError(0);
      DWORD attributes = GetFileAttributesA(c.calls[i].c_str());
      // Read exactly once and straight after the call: the expected log holds one GetLastError per
      // round, and a second read would break the comparison.
      DWORD error = GetLastError();
      EXPECT_EQ(attributes == INVALID_FILE_ATTRIBUTES, c.fails[i]) << "call " << i << " on " << c.calls[i];
      if (c.fails[i]) EXPECT_EQ(error, static_cast<DWORD>(code)) << "call " << i;
      // The log keeps the calls in order with their arguments as given, not resolved, and includes
      // the two last-error functions. The helper calls that set up the folders and faults leave no
      // entry, so three calls make nine lines.
      expectedLog.insert(expectedLog.end(), {"SetLastError 0", "GetFileAttributesA " + c.calls[i], "GetLastError"});
    }
    EXPECT_EQ(sim::CallCount("GetFileAttributesA"), static_cast<int>(c.calls.size()));
    EXPECT_EQ(sim::CallLog(), expectedLog);
  }
}

TEST_F(SimTest, FaultsOnCallsThatCannotFailAreProblems) {
  sim::FailCall("GetFileAttributes", 5);  // a typo
  sim::FailCall("lstrlenA", 5);
  // An ASSERT, since the lines below index the list and must not run when it is shorter.
  ASSERT_EQ(sim::Problems().size(), 2u);
  EXPECT_NE(sim::Problems()[0].find("GetFileAttributes"), std::string::npos) << sim::Problems()[0];
  EXPECT_NE(sim::Problems()[1].find("lstrlenA"), std::string::npos) << sim::Problems()[1];
  // A fault that was refused is not armed either: the function still works.
  EXPECT_EQ(lstrlenA("abc"), 3);
  sim::Reset();  // the problems were the point
}

// ---- The ANSI code page -----------------------------------------------------------------------------

// "表" in 932, whose second byte is "\"; in 1252 a bullet and a backslash.
const std::string kTable = "\x95\x5c";
// "ヂ" and "ア" in 932: second bytes "a" and "A"; in 1252 "ƒa" and "ƒA".
const std::string kSmallLetterTrail = "\x83\x61";
// The two differ in one bit, 0x20, the one that sets "a" apart from "A", so folding case byte by
// byte would wrongly make them equal in 932.
const std::string kCapitalLetterTrail = "\x83\x41";

TEST_F(SimTest, CodePageIsSetOnlyTo1252Or932AndResetTo1252) {
  EXPECT_EQ(GetACP(), 1252u);
  sim::SetCodePage(932);
  EXPECT_EQ(GetACP(), 932u);
  sim::SetCodePage(437);
  ASSERT_EQ(sim::Problems().size(), 1u);
  EXPECT_NE(sim::Problems()[0].find("437"), std::string::npos) << sim::Problems()[0];
  EXPECT_EQ(GetACP(), 932u) << "a refused code page changes nothing";
  // Serves twice: it shows that the code page goes back to 1252, and it clears the provoked
  // problem before TearDown looks.
  sim::Reset();
  EXPECT_EQ(GetACP(), 1252u);
}

// A "/" as the second byte of a character cannot stand in a host name: refused,
// never turned into a separator (which would make a folder of another name).
TEST_F(SimTest, NameHoldingASlashAsASecondByteIsRefused) {
  sim::SetCodePage(932);
  // 0xEF is a lead byte in 932, so it takes the "/" after it as its second byte.
  const std::string folder = "C:\\name\xEF/";
  EXPECT_FALSE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  // A fresh machine has just this folder in its root. Had the slash been taken as a separator, a
  // folder named "name" with the byte 0xEF would be listed too.
  EXPECT_EQ(sim::ListDirectory("C:\\"), std::vector<std::string>{"Windows"});
  EXPECT_EQ(GetFileAttributesA((folder + "\\x").c_str()), INVALID_FILE_ATTRIBUTES);
}

struct WalkCase {
  std::string label;
  UINT codePage;
  std::string text;
  // Byte offsets in ascending order, without the offset of the terminator.
  std::vector<size_t> starts;  // where each character begins
};

// The same bytes are walked forwards and backwards and must give the same starts. In
// "\xB1\x81\x40" the first byte is a character by itself and the other two form one, so the starts
// are 0 and 1. Each row sets its own code page, the only state used, so no reset is needed between
// them.
TEST_F(SimTest, CharNextAndCharPrevStepOverWholeCharacters) {
  const std::vector<WalkCase> cases = {
      {"1252 ASCII", 1252, "a\\b", {0, 1, 2}},
      {"932 ASCII", 932, "a\\b", {0, 1, 2}},
      {"1252 table bytes are two characters", 1252, "c:\\" + kTable, {0, 1, 2, 3, 4}},
      {"932 table is one character", 932, "c:\\" + kTable, {0, 1, 2, 3}},
      {"932 second byte like a letter", 932, kSmallLetterTrail + "z", {0, 2}},
      {"932 half-width katakana is single-byte", 932, "\xB1\x81\x40", {0, 1}},
      {"932 lone lead byte at the end", 932, "ab\x95", {0, 1, 2}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.label);
    sim::SetCodePage(c.codePage);
    const char* text = c.text.c_str();
    const char* end = text + c.text.size();
    std::vector<size_t> forward;
    for (const char* at = text; at != end; at = CharNextA(at)) {
      // Fatal, because the loop ends only on reaching the terminator exactly; a step beyond it, as
      // a lone lead byte at the end might cause, would run on through memory.
      ASSERT_LT(at, end) << "stepped past the terminator";
      forward.push_back(static_cast<size_t>(at - text));
    }
    EXPECT_EQ(forward, c.starts);
    EXPECT_EQ(CharNextA(end), end) << "the terminator is where the walk stays";
    std::vector<size_t> backward;
    // The bound on the count stops the loop if CharPrevA should stay in place and never reach the
    // start.
    for (const char* at = end; at != text && backward.size() <= c.text.size();) {
      at = CharPrevA(text, at);
      // Inserted at the front, so that the offsets end up ascending like the expected ones.
      backward.insert(backward.begin(), static_cast<size_t>(at - text));
    }
    EXPECT_EQ(backward, c.starts) << "walking back from the terminator";
    for (size_t k = 0; k < c.starts.size(); ++k) {
      const char* next = k + 1 < c.starts.size() ? text + c.starts[k + 1] : end;
      EXPECT_EQ(CharPrevA(text, next) - text, static_cast<std::ptrdiff_t>(c.starts[k])) << "before offset "
                                                                                       << (next - text);
      // From inside a character (its second byte), the character itself is the one before.
      if (next - (text + c.starts[k]) == 2)
        EXPECT_EQ(CharPrevA(text, text + c.starts[k] + 1) - text, static_cast<std::ptrdiff_t>(c.starts[k]));
    }
    // At the start there is nothing before, and the pointer stays where it is.
    EXPECT_EQ(CharPrevA(text, text), text);
  }
}

// The lead bytes of 932 are 0x81 to 0x9F and 0xE0 to 0xFC. The table takes both ends of each range
// and the values just outside, where an off-by-one would show; in 1252 none of them is a lead
// byte.
TEST_F(SimTest, LeadBytesAreThoseOf932Only) {
  const std::vector<std::pair<BYTE, bool>> bytes = {
      {'a', false}, {0x5C, false}, {0x80, false}, {0x81, true},  {0x9F, true},  {0xA0, false},
      {0xA1, false}, {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false}};
  for (const auto& [byte, lead] : bytes) {
    SCOPED_TRACE("byte " + std::to_string(byte));
    sim::SetCodePage(932);
    EXPECT_EQ(IsDBCSLeadByte(byte), lead ? TRUE : FALSE);
    sim::SetCodePage(1252);
    EXPECT_EQ(IsDBCSLeadByte(byte), FALSE);
  }
}

struct ConversionCase {
  std::string label;
  UINT codePage;
  std::string bytes;
  int length;  // -1: NUL-terminated, the terminator converted too
  std::u16string wide;
};

// Counts are in characters, not bytes: "c:\" and the table character are 5 bytes but 4 wide
// characters in 932, and 5 in 1252, where the last two bytes stand alone. In 932, bytes that form
// no character each become U+30FB here, and the call still succeeds.
TEST_F(SimTest, MultiByteToWideCharCountsAndConvertsCharactersOfTheCodePage) {
  const std::vector<ConversionCase> cases = {
      {"932 table", 932, "c:\\" + kTable, 5, u"c:\\\u8868"},
      {"932 table, terminated", 932, "c:\\" + kTable, -1, std::u16string(u"c:\\\u8868") + u'\0'},
      {"1252 table bytes", 1252, "c:\\" + kTable, 5, u"c:\\\u2022\\"},
      {"932 second bytes 5C and like letters", 932, "\x83\x5c\x94\x5c" + kSmallLetterTrail + kCapitalLetterTrail, 8,
       u"\u30BD\u80FD\u30C2\u30A2"},
      {"932 half-width katakana", 932, "\xB1\xDF", 2, u"\uFF71\uFF9F"},
      {"932 a lone lead byte at the end", 932, "a\x95", 2, u"a\u30FB"},
      {"932 a pair that is no character", 932, "\x85\x40" "b", 3, u"\u30FBb"},
      {"1252 high bytes", 1252, "\x80\x9F\xE9", 3, u"\u20AC\u0178\u00E9"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.label);
    sim::SetCodePage(c.codePage);
    const int needed = static_cast<int>(c.wide.size());
    // A size of 0 asks for the count alone; nothing is written and the buffer may be null.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), c.length, nullptr, 0), needed);
    // Four extra characters behind the expected text act as a guard that shows any write beyond
    // the count.
    std::u16string wide(c.wide.size() + 4, u'#');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), c.length, wide.data(), needed), needed)
        << "a buffer of exactly the characters is enough";
    EXPECT_EQ(wide.substr(0, c.wide.size()), c.wide);
    EXPECT_EQ(wide.substr(c.wide.size()), u"####") << "written beyond the count";
    // This relies on each row needing at least two characters: for a row of one, the size would be
    // 0 and the call would be a query returning 1 instead of failing.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), c.length, wide.data(), needed - 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
}

struct NameCase {
  std::string label;
  UINT codePage;
  std::string path;                    // made with CreateDirectoryA
  std::vector<std::string> rootAfter;  // C:\'s entries afterwards, host names
};

// Splitting must go character by character. In 932 the byte 0x5C after 0x95 belongs to the name,
// while in 1252 the same path is the name "\x95" followed by a trailing separator. The same holds
// for 0x7C, a refused character only when it stands alone.
TEST_F(SimTest, PathsAreTakenApartByCharacter) {
  const std::vector<NameCase> cases = {
      {"932: the table folder is one name under C:", 932, "C:\\" + kTable, {kTable}},
      {"932: a name going on after the table character", 932, "C:\\" + kTable + "Brindlex.exe",
       {kTable + "Brindlex.exe"}},
      {"932: a real separator after it", 932, "C:\\" + kTable + "\\", {kTable}},
      {"932: a second byte that is \"|\" is no refused character", 932, "C:\\\x83\x7c", {"\x83\x7c"}},
      {"1252: the second byte is a separator", 1252, "C:\\" + kTable, {"\x95"}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    StartCase();
    sim::SetCodePage(c.codePage);
    EXPECT_TRUE(CreateDirectoryA(c.path.c_str(), nullptr)) << "error " << GetLastError();
    std::vector<std::string> root = sim::ListDirectory("C:\\");
    // Removes the system folder that a fresh machine already holds, leaving what this row made.
    root.erase(std::remove(root.begin(), root.end(), "Windows"), root.end());
    EXPECT_EQ(root, c.rootAfter);
    EXPECT_EQ(GetFileAttributesA(c.path.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  }
  SCOPED_TRACE("1252: \"|\" is refused");
  // The reset also brings back 1252, in which 0x7C is a character of its own and therefore
  // refused.
  StartCase();
  EXPECT_FALSE(CreateDirectoryA("C:\\\x83\x7c", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

// Names that differ only in a second byte "a" against "A": two characters in 932, the
// same letters in 1252, for the file system and for lstrcmpiA alike.
TEST_F(SimTest, SecondBytesNeverFoldAsLetters) {
  const std::string small = "C:\\" + kSmallLetterTrail + ".txt";
  const std::string capital = "C:\\" + kCapitalLetterTrail + ".txt";
  for (UINT codePage : {932u, 1252u}) {
    SCOPED_TRACE("code page " + std::to_string(codePage));
    const bool same = codePage == 1252;
    StartCase();
    sim::SetCodePage(codePage);
    sim::PutFile(small, "small");
    EXPECT_EQ(GetFileAttributesA(capital.c_str()) != INVALID_FILE_ATTRIBUTES, same);
    // CREATE_NEW fails if the name exists, so the result tells whether the simulation sees the two
    // names as one file. In 932 it makes a second, empty file; in 1252 the first one is found and
    // keeps "small".
    HANDLE file = CreateFileA(capital.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file == INVALID_HANDLE_VALUE, same);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    EXPECT_EQ(sim::ListDirectory("C:\\").size(), same ? 2u : 3u) << "Windows and the file(s)";
    EXPECT_EQ(sim::FileBytes(capital), same ? std::optional<std::string>("small") : std::optional<std::string>(""));
    EXPECT_EQ(lstrcmpiA(small.c_str(), capital.c_str()) == 0, same);
    // The strings part only after the double-byte character, so a comparison that stopped at it
    // would fail here.
    EXPECT_NE(lstrcmpiA((kSmallLetterTrail + "x").c_str(), (kSmallLetterTrail + "y").c_str()), 0);
    EXPECT_EQ(lstrcmpiA((kSmallLetterTrail + "x").c_str(), (kSmallLetterTrail + "X").c_str()), 0)
        << "a single-byte letter after it still folds";
  }
}

// Double-byte characters contribute nothing to a short name, neither lead nor second byte. The
// table character alone leaves an empty stem, hence "~1". The bytes 0x83 0x61 before "bc" give
// BC~1 and not ABC~1, as taking the second byte for a letter would.
TEST_F(SimTest, ShortNamesOfDoubleByteNamesLeaveThoseCharactersOut) {
  sim::SetCodePage(932);
  sim::PutFile("C:\\" + kTable + "\\" + kTable + "Brindlex.exe", "x");
  sim::PutFile("C:\\" + kSmallLetterTrail + "bc.txt", "x");
  sim::PutFile("C:\\Plain.txt", "x");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\" + kTable, "C:\\~1"},
      {"C:\\" + kTable + "\\" + kTable + "Brindlex.exe", "C:\\~1\\BRINDL~1.EXE"},
      {"C:\\" + kSmallLetterTrail + "bc.txt", "C:\\BC~1.TXT"},  // the second byte "a" is no letter
      {"C:\\Plain.txt", "C:\\Plain.txt"},
      {"C:\\~1\\BRINDL~1.EXE", "C:\\~1\\BRINDL~1.EXE"},  // and the short names name them
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(Printable(path));
    EXPECT_EQ(sim::ShortPath(path), expected);
  }
  // The same tree is now read in another code page: names are kept as bytes, so the file is still
  // found, but what was a double-byte character is now two single ones.
  sim::SetCodePage(1252);
  EXPECT_EQ(sim::ShortPath("C:\\" + kSmallLetterTrail + "bc.txt"), "C:\\" + kSmallLetterTrail + "bc.txt")
      << "in 1252 four single-byte characters and an extension: a valid 8.3 name";
}

TEST_F(SimTest, RegistryKeyPathsAreSplitByCharacter) {
  for (UINT codePage : {932u, 1252u}) {
    SCOPED_TRACE("code page " + std::to_string(codePage));
    StartCase();
    sim::SetCodePage(codePage);
    HKEY key = nullptr;
    // In 932 this is one key below Software. In 1252 the 0x5C splits it, giving a key "\x95" with
    // a subkey "X".
    const std::string path = "Software\\" + kTable + "X";
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, path));
    // The intermediate key exists only if the path was split there, which tells the two readings
    // apart even though the full path is found in both.
    EXPECT_EQ(sim::KeyExists(HKEY_LOCAL_MACHINE, "Software\\\x95"), codePage == 1252);
  }
}

// The link's target is set as code page bytes but the file name to save is wide, so Save has to
// convert U+8868 back to 0x95 0x5C. A conversion by another code page would miss the folder made
// above.
TEST_F(SimTest, LinksAreSavedUnderTheNameInTheCodePage) {
  sim::SetCodePage(932);
  sim::MakeDirectory("C:\\" + kTable);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IShellLinkA* link = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                             reinterpret_cast<void**>(&link)),
            S_OK);
  IPersistFile* file = nullptr;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  // S_FALSE is a success code and the path is kept all the same, as the last check shows. Nothing
  // has been put at the target.
  EXPECT_EQ(link->SetPath(("C:\\" + kTable + "\\Brindlex.exe").c_str()), S_FALSE);
  EXPECT_EQ(file->Save(u"C:\\\u8868\\Brindlex.lnk", TRUE), S_OK);
  // QueryInterface added a reference of its own, so both pointers have to be released.
  file->Release();
  link->Release();
  EXPECT_EQ(sim::ListDirectory("C:\\" + kTable), std::vector<std::string>{"Brindlex.lnk"});
  std::optional<sim::Link> saved = sim::ReadLink("C:\\" + kTable + "\\Brindlex.lnk");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->path, "C:\\" + kTable + "\\Brindlex.exe");
}

// Accepts each message and never ends the dialog, which is why DialogBoxParamA returns
// sim::kLeftOpen below once the queued action is done.
INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) { return TRUE; }

// Text cut to the buffer loses whole characters: never a lead byte without its second.
TEST_F(SimTest, DialogTextIsCutBetweenCharacters) {
  const std::vector<std::tuple<UINT, int, std::string>> cases = {
      {932, 4, "ab"},      // "ab" and the two bytes of the table would need 5
      {932, 5, "ab" + kTable},
      {1252, 4, "ab\x95"},  // three single-byte characters fit
  };
  for (const auto& [codePage, size, expected] : cases) {
    SCOPED_TRACE("code page " + std::to_string(codePage) + ", buffer " + std::to_string(size));
    StartCase();
    sim::SetCodePage(codePage);
    std::string read;
    UINT length = 0;
    // Queued beforehand because DialogBoxParamA does not return while the dialog runs, and the
    // field can be read only then. The size is copied in by name since a C++17 lambda cannot
    // capture a structured binding directly.
    sim::QueueAction([&, size = size] {
      sim::TypeText(1, "ab" + kTable);
      char buffer[8];
      length = GetDlgItemTextA(sim::Dialog(), 1, buffer, size);
      read = buffer;
    });
    EXPECT_EQ(DialogBoxParamA(sim::Instance(), MAKEINTRESOURCEA(100), nullptr, QuietDialog, 0), sim::kLeftOpen);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(length, expected.size());
  }
}

// ---- Disk room ---------------------------------------------------------------------------------------

HANDLE OpenForWriting(const std::string& path, DWORD disposition) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct WriteStep {
  std::string label;
  std::string bytes;
  bool fits;
};

// Room is what the files on a drive may still grow by. Of 10 bytes, 6 are used first; 5 more are
// refused with nothing written, 4 fill the room exactly, and after that a write of no bytes
// succeeds while a single byte fails.
TEST_F(SimTest, WritesThatWouldGrowBeyondTheRoomAreRefusedWhole) {
  sim::AddDrive('D');
  sim::SetDiskRoom('C', 10);
  sim::SetDiskRoom('D', 0);
  sim::SetDiskRoom('D', std::nullopt);  // unlimited again
  HANDLE file = OpenForWriting("C:\\a.bin", CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::vector<WriteStep> steps = {
      {"fits", "123456", true},
      {"one byte too many", "78901", false},
      {"to the last byte of the room", "7890", true},
      {"nothing, with no room left", "", true},
      {"one byte, with no room left", "x", false},
  };
  std::string expected;
  for (const WriteStep& step : steps) {
    SCOPED_TRACE(step.label);
    // Starts at a value no step writes, so the check below proves that a refused write sets the
    // count to 0.
    DWORD written = 99;
    SetLastError(0);
    BOOL wrote = WriteFile(file, step.bytes.data(), static_cast<DWORD>(step.bytes.size()), &written, nullptr);
    EXPECT_EQ(wrote, step.fits ? TRUE : FALSE);
    EXPECT_EQ(written, step.fits ? step.bytes.size() : 0u);
    if (!step.fits) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    if (step.fits) expected += step.bytes;
    // Read after every step, so a refused write that left part of its bytes behind would show at
    // once.
    EXPECT_EQ(sim::FileBytes("C:\\a.bin"), expected);
  }
  CloseHandle(file);

  SCOPED_TRACE("overwriting inside the file takes no room");
  // The file holds 10 bytes and the room is used up. Writing 10 from the start does not make it
  // longer and so succeeds; the "k" would be the eleventh byte and is refused.
  file = OpenForWriting("C:\\a.bin", OPEN_EXISTING);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abcdefghij", 10, &written, nullptr));
  EXPECT_FALSE(WriteFile(file, "k", 1, &written, nullptr));
  CloseHandle(file);
  EXPECT_EQ(sim::FileBytes("C:\\a.bin"), "abcdefghij");

  SCOPED_TRACE("another drive has its own room");
  file = OpenForWriting("D:\\big.bin", CREATE_ALWAYS);
  const std::string big(100000, 'b');
  EXPECT_TRUE(WriteFile(file, big.data(), static_cast<DWORD>(big.size()), &written, nullptr));
  CloseHandle(file);
}

// The room goes from 3 to 10 when old.bin is emptied, to 0 when 10 bytes are written, back to 10
// with its deletion, and to 0 again with new.bin. The order of the calls is the test: each depends
// on the room the one before left.
TEST_F(SimTest, TruncatingAndDeletingGiveTheRoomBack) {
  sim::PutFile("C:\\old.bin", std::string(7, 'o'));  // the test's own files take no room
  sim::SetDiskRoom('C', 3);
  auto writeNew = [](const std::string& path, size_t size) {
    // CREATE_ALWAYS empties an existing file at the open, so its bytes are free again before the
    // write is measured. A refused write still leaves an empty file, which takes no room.
    HANDLE file = OpenForWriting(path, CREATE_ALWAYS);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    std::string bytes(size, 'n');
    DWORD written = 0;
    BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
    return wrote == TRUE;
  };
  EXPECT_FALSE(writeNew("C:\\new.bin", 4));
  EXPECT_TRUE(writeNew("C:\\old.bin", 10)) << "replacing the file freed its 7 bytes";
  EXPECT_FALSE(writeNew("C:\\new.bin", 1)) << "and the 10 bytes took all the room";
  EXPECT_TRUE(DeleteFileA("C:\\old.bin"));
  EXPECT_TRUE(writeNew("C:\\new.bin", 10));
  EXPECT_FALSE(writeNew("C:\\other.bin", 1));
}

struct LzRoomCase {
  std::string label;
  std::optional<size_t> existing;  // the destination's size before it is opened
  // What is free before the destination is opened; emptying an existing one adds its size to this.
  unsigned long long room;
  LONG result;
  size_t kept;  // bytes of the source in the destination afterwards
};

// Unlike WriteFile, which refuses a write whole, the copy fills the room and then fails, leaving
// the part written in place. With 200 old bytes and 50 free, 250 of the 300 fit and the result is
// LZERROR_WRITE; with 250 old bytes all 300 fit. The source has no SZDD header, so it is copied
// unchanged.
TEST_F(SimTest, LzCopyWritesWhatFitsTheRoomAndFails) {
  const std::string source = Repetitive(300);
  const std::vector<LzRoomCase> cases = {
      {"room for all", std::nullopt, 300, 300, 300},
      {"room for a third", std::nullopt, 100, LZERROR_WRITE, 100},
      {"no room", std::nullopt, 0, LZERROR_WRITE, 0},
      {"the replaced file's bytes count", 250, 50, 300, 300},
      {"the replaced file's bytes count, not enough", 200, 50, LZERROR_WRITE, 250},
  };
  for (const LzRoomCase& c : cases) {
    SCOPED_TRACE(c.label);
    StartCase();
    if (c.existing) sim::PutFile("C:\\out.exe", std::string(*c.existing, 'o'));
    sim::SetDiskRoom('C', c.room);
    // The test's own files (the source among them) leave the room as it is.
    Expanded expanded = ExpandThroughLz(source);
    EXPECT_EQ(expanded.result, c.result);
    EXPECT_EQ(expanded.bytes, source.substr(0, c.kept));
  }
}

TEST_F(SimTest, DiskRoomOfAMissingDriveIsAProblem) {
  // Drive D was not added in this test, so the call has nothing to apply to and is recorded as a
  // problem instead of being ignored.
  sim::SetDiskRoom('D', 5);
  ASSERT_EQ(sim::Problems().size(), 1u);
  EXPECT_NE(sim::Problems()[0].find("D"), std::string::npos) << sim::Problems()[0];
  sim::Reset();  // the problem was the point
}

}  // namespace
