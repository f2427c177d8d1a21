// Checks of what the simulation itself adds and the installer's tests do not reach
// directly: path resolution, the SZDD decoder (against Debian's mscompress), LZ32's
// "_" fallback, 8.3 names and the fault mechanism.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/sim/sim.h"
#include "platform/lz.h"

namespace fs = std::filesystem;

namespace {

// Bytes from 0x20 to 0x7E stay as they are and the rest become \xNN, so a name ending in byte 0xE9
// can be read in any terminal. Only the escaped form is measured against 80; a longer one is cut
// to its first 60 characters, followed by the byte count of the original text, not of the escaped
// form.
std::string Printable(const std::string& text) {
  std::string shown;
  // The bytes are taken as unsigned because a signed char of 0xE9 would widen to a negative int
  // and print as FFFFFFE9 instead of E9.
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
  // An empty result means the strings are equal. Otherwise the scan stops at the end of the
  // shorter one, so when one string is a prefix of the other the offset is the shorter length:
  // "abc" against "abcd" reports offset 3.
  if (expected == actual) return "";
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return "expected " + std::to_string(expected.size()) + " bytes, got " + std::to_string(actual.size()) +
         "; first difference at offset " + std::to_string(at);
}

// Gives each test a fresh simulation and turns every problem still recorded at its end into a test
// failure. A test that provokes problems on purpose must therefore call sim::Reset() before it
// returns.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override {
    for (const std::string& problem : sim::Problems()) ADD_FAILURE() << "simulation problem: " << problem;
  }
};

// ---- Path resolution ------------------------------------------------------------------------

struct AttributesCase {
  std::string path;
  DWORD attributes;
  // On success the last error is not compared, so the 0 in those rows is only a filler.
  DWORD error;  // when attributes is INVALID_FILE_ATTRIBUTES
};

class PathResolution : public SimTest {
 protected:
  void SetUp() override {
    // The base must run first: its Reset would discard the folders, the files and the second drive
    // added below.
    SimTest::SetUp();
    sim::MakeDirectory("C:\\Work\\Sub");
    sim::PutFile("C:\\Work\\File.txt", "x");
    sim::MakeDirectory("C:\\Work\\Caf\xE9");
    sim::AddDrive('D');
    sim::PutFile("D:\\Data\\x.txt", "x");
    sim::SetCurrentDirectory("D:\\Data");  // D keeps its own current directory
    // The last call decides the current drive. With the two calls swapped, plain names such as
    // "File.txt" would be looked up in D:\Data.
    sim::SetCurrentDirectory("C:\\Work");
  }
};

TEST_F(PathResolution, NamesResolveAsWindowsResolvesThem) {
  const DWORD dir = FILE_ATTRIBUTE_DIRECTORY, file = FILE_ATTRIBUTE_NORMAL, none = INVALID_FILE_ATTRIBUTES;
  // MAX_PATH is 260 with the terminator, so 259 characters is the longest path looked up at all. 3
  // + 127 + 1 + 128 = 259 gets as far as the missing folder, while one more character is refused
  // for its length. A single name has its own limit of 255: "C:\" plus 256 characters is 259,
  // short enough as a path, yet still refused.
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
  // These characters are refused inside a name. The colon belongs here because it comes after the
  // drive's own colon, as in C:\Work\a:b. Slash and backslash are left out since they separate
  // names.
  for (char refused : std::string("<>:\"|?*"))
    cases.push_back({std::string("C:\\Work\\a") + refused + "b", none, ERROR_INVALID_NAME});

  for (const AttributesCase& c : cases) {
    SCOPED_TRACE("path \"" + Printable(c.path) + "\"");
    // Clears the code left by the previous case, which could otherwise satisfy the error check
    // below.
    SetLastError(0);
    DWORD attributes = GetFileAttributesA(c.path.c_str());
    EXPECT_EQ(attributes, c.attributes);
    if (c.attributes == INVALID_FILE_ATTRIBUTES) EXPECT_EQ(GetLastError(), c.error);
  }
}

struct CreationCase {
  std::string path;
  std::string hostPath;  // below HostRoot(); empty when the creation must fail
  // Compared only when hostPath is empty.
  DWORD error;
};

// The rows share one tree and run in order: "NEWDIR" fails only because the first row has already
// made "newdir". Existing folders keep their stored case, so C:\WORK\SUB\Inner lands in
// c/Work/Sub, while the new last part keeps the case it was given.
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
      // Looks at the host's own file system rather than asking the simulation, so on a
      // case-sensitive host a folder created under the wrong case is noticed.
      EXPECT_TRUE(fs::is_directory(sim::HostRoot() + "/" + c.hostPath)) << "not at " << c.hostPath;
    }
  }
  // The full listing also shows that the refused creations left nothing behind and that "newdir"
  // exists once. The expected order is by byte value, which puts capitals before small letters.
  EXPECT_EQ(sim::ListDirectory("C:\\work"), (std::vector<std::string>{"Caf\xE9", "File.txt", "Sub", "newdir"}));
}

// ---- SZDD expansion against mscompress ------------------------------------------------------------

std::string ReadHostFile(const fs::path& path) {
  // Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string,
  // without an error.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compresses with Debian's mscompress, which writes "<name>_" beside its input.
std::string Mscompress(const std::string& bytes) {
  // The process id keeps test programs running at the same time out of each other's folder. Calls
  // within one process reuse the same folder, so it is removed after each use.
  fs::path folder = fs::temp_directory_path() / ("sim-mscompress-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::path input = folder / "input.bin";
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before mscompress reads it.
  std::ofstream(input, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string command = "mscompress '" + input.string() + "' 2>&1";
  int status = std::system(command.c_str());
  // The output has to be read before the folder is removed. If the tool wrote nothing, this is
  // empty.
  std::string compressed = ReadHostFile(folder / "input.bin_");
  fs::remove_all(folder);
  // An EXPECT, because the ASSERT macros need a function that returns void. The test goes on after
  // a failure here, with whatever was read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "mscompress failed (status " << status << "); scripts/setup.sh installs it";
  return compressed;
}

struct Expanded {
  // What LZCopy returned: the tests expect the number of bytes written.
  LONG result;
  std::string bytes;
};

// Runs one source through the LZ calls as an installer would: it is stored as C:\in.ex_, opened,
// copied to C:\out.exe and read back. Several calls in one test are independent, since PutFile
// replaces the source and OF_CREATE empties the target left by the call before.
Expanded ExpandThroughLz(const std::string& source) {
  sim::PutFile("C:\\in.ex_", source);
  OFSTRUCT sourceInfo{}, targetInfo{};
  // The names are arrays because LZOpenFileA takes a pointer to non-const characters, which a
  // string literal does not convert to.
  char sourceName[] = "C:\\in.ex_";
  char targetName[] = "C:\\out.exe";
  INT in = LZOpenFileA(sourceName, &sourceInfo, OF_READ);
  INT out = LZOpenFileA(targetName, &targetInfo, OF_CREATE);
  EXPECT_GE(in, 0);
  EXPECT_GE(out, 0);
  LONG result = LZCopy(in, out);
  // Both files are closed before the result is read.
  LZClose(in);
  LZClose(out);
  // The marker tells a target that was never created from an empty one, which is the right result
  // for empty input and for a bare header.
  return {result, sim::FileBytes("C:\\out.exe").value_or("<missing>")};
}

// The standard fixes the output of mt19937 for a given seed, so each run tests the same bytes and
// a failure can be repeated.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The record number runs from 0 to 96 and starts again, which gives long matches broken by small
// changes. The last line is cut so that the size is exact.
std::string Repetitive(size_t size) {
  std::string bytes;
  for (int line = 0; bytes.size() < size; ++line)
    bytes += "Brindlex record " + std::to_string(line % 97) + ": the quick brown fox\r\n";
  bytes.resize(size);
  return bytes;
}

// Run lengths go from 1 to 23 and start over: value 0 appears once, value 22 appears 23 times,
// value 23 once again. Short and long repeats of a byte are both covered, including those of the
// zero byte.
std::string EveryByteInRuns() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += std::string(1 + value % 23, static_cast<char>(value));
  return bytes;
}

TEST_F(SimTest, LzCopyExpandsWhatMscompressMakes) {
  // Each input strains another part of the decoder. SZDD starts with a window of 4096 spaces, so
  // leading spaces can be matches that point at data never written. 150000 bytes wrap that window
  // more than 36 times and do not fit a 16-bit count. Random bytes hardly match and come out
  // mostly as literals.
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
    // The header alone is 14 bytes: eight of signature, the mode, one character of the name and a
    // four-byte size. Stopping here keeps the substr below meaningful when compression failed.
    ASSERT_GE(compressed.size(), 14u);
    // The literal is split before the A because \x33A would be read as one hex escape.
    ASSERT_EQ(compressed.substr(0, 9), std::string("SZDD\x88\xF0\x27\x33" "A"));
    Expanded expanded = ExpandThroughLz(compressed);
    EXPECT_EQ(expanded.result, static_cast<LONG>(input.size()));
    // Comparing inside EXPECT_TRUE keeps a failure from printing up to 150000 bytes; Difference
    // gives the sizes and the offset instead.
    EXPECT_TRUE(expanded.bytes == input) << Difference(input, expanded.bytes);
  }
}

TEST_F(SimTest, LzCopyCopiesOtherFilesAsTheyAreAndStopsWhereCompressedDataEnds) {
  std::string text = Repetitive(20000);
  std::string compressed = Mscompress(text);
  std::string modeB = compressed;
  // Byte 8 is the mode, right after the signature. With a value other than 'A' the data is not
  // expanded, and the whole file, header included, is expected in the target.
  modeB[8] = 'B';
  struct Case {
    std::string name;
    std::string source;
    std::string expected;  // for a cut-off file: a proper prefix of the text
  };
  // The last row has a valid header that announces 20000 bytes and no data after it. The expected
  // outcome is an empty target and a result of 0, not an error.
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
  // The exact length depends on where the cut falls among the codes, so it is only bounded. What
  // must hold is that the result equals the bytes written and that these are the beginning of the
  // text.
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
  // Runs after the reset and after the two files that the loop creates for each case, so it can
  // lock, replace or remove them.
  std::function<void()> setup;
  std::optional<std::string> opened;  // the file opened, in full; nullopt: the open fails
};

TEST_F(SimTest, LzOpenFileFallsBackToTheUnderscoreName) {
  // 3 + 60 + 1 + 59 + 4 = 127 characters; the next name has one more. OFS_MAXPATHNAME is 128 with
  // the terminator, so 127 is the longest name that szPathName can hold.
  const std::string deep127 = "C:\\" + std::string(60, 'd') + "\\" + std::string(59, 'e') + ".exe";
  const std::string deep128 = "C:\\" + std::string(60, 'd') + "\\" + std::string(60, 'e') + ".exe";
  // The fallback name depends on the extension: with three characters the last becomes "_" (.exe
  // to .ex_), a shorter one gets "_" appended (.tx to .tx_), and a name without one gets "._".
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
         // The fallback name exists and is locked as well, so neither attempt can succeed.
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
         // The file exists, so only the length of its name can make the open fail.
         sim::PutFile(deep128, "x");
       }, std::nullopt},
      {"reading the compressed name", OF_READ, "C:\\App\\setup.exe", [] {
         // The loop has created setup.exe for every case. It must go, or the plain name would open
         // and the fallback would not be tried.
         sim::RemoveTree("C:\\App\\setup.exe");
         sim::PutFile("C:\\App\\setup.ex_", "SZ");
       }, "C:\\App\\setup.ex_"},
      {"reading nothing", OF_READ, "C:\\App\\gone.exe", [] {}, std::nullopt},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Locks and files from the previous case would otherwise change the outcome of this one.
    sim::Reset();
    sim::PutFile("C:\\App\\Brindlex.exe", "old program");
    sim::PutFile("C:\\App\\setup.exe", "setup");
    c.setup();
    OFSTRUCT info;
    // A known pattern makes any write visible: a failed open must leave every byte of the
    // structure as it was.
    std::memset(&info, 0xAB, sizeof info);
    std::vector<char> name(c.name.begin(), c.name.end());
    name.push_back('\0');
    INT handle = LZOpenFileA(name.data(), &info, c.style);
    if (!c.opened) {
      EXPECT_LT(handle, 0);
      OFSTRUCT untouched;
      std::memset(&untouched, 0xAB, sizeof untouched);
      EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "the OFSTRUCT was written";
      // A failed open leaves no handle to close.
      continue;
    }
    ASSERT_GE(handle, 0);
    // szPathName must hold the name really opened, in full, even when a relative or a fallback
    // name was involved.
    EXPECT_EQ(std::string(info.szPathName), c.opened->substr(0, OFS_MAXPATHNAME - 1));
    if (c.style == OF_CREATE) {
      EXPECT_EQ(sim::FileBytes(*c.opened), std::optional<std::string>("")) << "created or truncated";
      // Picks the rows that asked for Brindlex.exe but got another file. There the fallback must
      // not have truncated the program first.
      if (*c.opened != "C:\\App\\Brindlex.exe" && c.name == "C:\\App\\Brindlex.exe")
        EXPECT_EQ(sim::FileBytes(c.name), std::optional<std::string>("old program")) << "the locked file changed";
    }
    LZClose(handle);
  }
}

// ---- 8.3 names --------------------------------------------------------------------------------------

TEST_F(SimTest, ShortNamesAreMadePerComponentAndKept) {
  sim::PutFile("C:\\Program Files\\Brindlex\\Brindlex.exe", "x");
  sim::MakeDirectory("C:\\Program Data");
  sim::MakeDirectory("C:\\PROGRA~3");
  sim::MakeDirectory("C:\\Programs Old");
  // The space and the inner dot are dropped, the first six characters are put in capitals, and the
  // extension is cut to three: "My Long.Name.html" gives MYLONG~1.HTM.
  sim::PutFile("C:\\My Long.Name.html", "x");
  // "+" is not allowed in an 8.3 name. Dropping it changes the name, so a number is added although
  // "ab.txt" would be short enough. Brindlex.exe, with eight and three characters, needs no change
  // and keeps its case.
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
    // The returned length leaves out the terminator.
    EXPECT_EQ(GetShortPathNameA(path.c_str(), buffer, sizeof buffer), expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(sim::ShortPath(path), expected);
  }
  const std::vector<std::pair<std::string, DWORD>> missing = {{"C:\\missing", ERROR_FILE_NOT_FOUND},
                                                              {"C:\\missing\\x", ERROR_PATH_NOT_FOUND}};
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
  // The result has two meanings. On success it is the length without the terminator, 11; when the
  // buffer is too small it is the size needed with it, 12. A size of 11 holds the characters but
  // not the terminator, so nothing is written.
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
  // Empty matches a call with any argument.
  std::string argument;
  bool always;
  // Counted from 1, over matching calls only.
  int nth;
  std::vector<std::string> calls;
  // One entry for each entry of calls, in the same order.
  std::vector<bool> fails;
};

TEST_F(SimTest, FaultsHitTheNthMatchingCallOnceOrFromThenOn) {
  const long code = 1234;
  // In the last row C:\B is asked for at positions 0, 3 and 5. The second match is position 3, and
  // since the fault is lasting, position 5 fails too, while the calls on C:\A neither count nor
  // fail.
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
    sim::Reset();
    // Both folders exist, so a lookup that fails can only be the work of the fault.
    sim::MakeDirectory("C:\\A");
    sim::MakeDirectory("C:\\B");
    sim::FailCall("CreateDirectoryA", ERROR_ACCESS_DENIED);  // another call's fault never hits here
    sim::FailCall("GetFileAttributesA", code, c.always, c.argument, c.nth);
    std::vector<std::string> expectedLog;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      SetLastError(0);
      DWORD attributes = GetFileAttributesA(c.calls[i].c_str());
      // Read at once, before any other call can change it.
      DWORD error = GetLastError();
      EXPECT_EQ(attributes == INVALID_FILE_ATTRIBUTES, c.fails[i]) << "call " << i << " on " << c.calls[i];
      if (c.fails[i]) EXPECT_EQ(error, static_cast<DWORD>(code)) << "call " << i;
      // The log is compared as a whole, so each round must make exactly these three simulated
      // calls. Another one added to the loop needs its entry here. Calls that a fault makes fail
      // are logged like the others.
      expectedLog.insert(expectedLog.end(), {"SetLastError 0", "GetFileAttributesA " + c.calls[i], "GetLastError"});
    }
    EXPECT_EQ(sim::CallCount("GetFileAttributesA"), static_cast<int>(c.calls.size()));
    EXPECT_EQ(sim::CallLog(), expectedLog);
  }
}

TEST_F(SimTest, FaultsOnCallsThatCannotFailAreProblems) {
  sim::FailCall("GetFileAttributes", 5);  // a typo
  sim::FailCall("lstrlenA", 5);
  // An ASSERT, because the lines below index the list.
  ASSERT_EQ(sim::Problems().size(), 2u);
  EXPECT_NE(sim::Problems()[0].find("GetFileAttributes"), std::string::npos) << sim::Problems()[0];
  EXPECT_NE(sim::Problems()[1].find("lstrlenA"), std::string::npos) << sim::Problems()[1];
  // The refused fault must have no effect: the call still gives its normal result.
  EXPECT_EQ(lstrlenA("abc"), 3);
  sim::Reset();  // the problems were the point
}

}  // namespace
