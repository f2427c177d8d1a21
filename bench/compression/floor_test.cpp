// The bench's floor (szdd_floor.cpp) against searches that share nothing with
// it but the format's rules: a ring window of 4096 bytes filled with spaces,
// the first write at 4096 - 16, matches of 3 to 18 bytes copied one byte at a
// time (so a match may read what it has just written), eight items per flag
// byte, least significant bit first, 1 for a literal.
//
// On small inputs every parse is tried; on inputs longer than the window, a
// plain scan of all 4096 window positions at every step checks the chain walk
// and the window's edge. The best parse of each small input is written out as
// a file and must expand to the input through our decoder and Debian's msexpand.
// Last, the compressor is held to the floor on whole real PE files, where a
// slightly wrong price of a match against literals shows even when small
// inputs are all parsed right.
#include "szdd_floor.h"
#include "szdd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kRing = 4096;
constexpr size_t kFirstWrite = kRing - 16;
constexpr size_t kMinLength = 3;
constexpr size_t kMaxLength = 18;

// The window as a decoder holds it after writing `data[0..count)`.
std::array<uint8_t, kRing> RingAfter(const Bytes& data, size_t count) {
  std::array<uint8_t, kRing> ring;
  ring.fill(' ');
  for (size_t i = 0; i < count; ++i) ring[(kFirstWrite + i) % kRing] = data[i];
  return ring;
}

// Every window position whose copy of `length` bytes, made there and then,
// writes data[at..at+length): one bitmask of lengths per position.
std::vector<uint32_t> LengthsAt(const Bytes& data, size_t at) {
  std::vector<uint32_t> lengths(kRing, 0);
  std::array<uint8_t, kRing> ring = RingAfter(data, at);
  const std::array<uint8_t, kRing> before = ring;
  const size_t first = (kFirstWrite + at) % kRing;
  for (size_t position = 0; position < kRing; ++position) {
    size_t write = first;
    for (size_t n = 0; n < kMaxLength && at + n < data.size(); ++n) {
      uint8_t byte = ring[(position + n) % kRing];
      ring[write] = byte;
      write = (write + 1) % kRing;
      if (byte != data[at + n]) break;
      if (n + 1 >= kMinLength) lengths[position] |= 1u << (n + 1);
    }
    for (size_t n = 0; n < kMaxLength; ++n) ring[(first + n) % kRing] = before[(first + n) % kRing];
  }
  return lengths;
}

struct Item {
  bool literal;
  uint16_t position;  // matches only
  uint8_t length;     // 1 for a literal
};

Bytes Encode(const Bytes& data, const std::vector<Item>& items) {
  Bytes out = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33, 'A', 0};
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(data.size() >> shift));
  size_t flag = 0, at = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k % 8 == 0) {
      flag = out.size();
      out.push_back(0);
    }
    const Item& item = items[k];
    if (item.literal) {
      out[flag] |= uint8_t(1u << (k % 8));
      out.push_back(data[at]);
    } else {
      out.push_back(uint8_t(item.position));
      out.push_back(uint8_t((item.position >> 4 & 0xF0) | (item.length - kMinLength)));
    }
    at += item.length;
  }
  return out;
}

// A decoder from the rules, reading the whole file; false for a malformed one.
bool Decode(const Bytes& file, Bytes& out) {
  if (file.size() < 14) return false;
  const size_t length = file[10] | file[11] << 8 | file[12] << 16 | size_t(file[13]) << 24;
  std::array<uint8_t, kRing> ring;
  ring.fill(' ');
  size_t write = kFirstWrite, at = 14;
  out.clear();
  while (out.size() < length) {
    if (at >= file.size()) return false;
    const uint8_t flags = file[at++];
    for (int bit = 0; bit < 8 && out.size() < length; ++bit) {
      if (flags >> bit & 1) {
        if (at >= file.size()) return false;
        out.push_back(ring[write] = file[at++]);
        write = (write + 1) % kRing;
      } else {
        if (at + 1 >= file.size()) return false;
        size_t position = file[at] | (file[at + 1] & 0xF0) << 4;
        const size_t count = (file[at + 1] & 0x0F) + kMinLength;
        at += 2;
        for (size_t n = 0; n < count; ++n) {
          out.push_back(ring[write] = ring[position]);
          write = (write + 1) % kRing;
          position = (position + 1) % kRing;
        }
      }
    }
  }
  return at == file.size() && out.size() == length;
}

// Every parse, one by one (no sharing between parses): at each step a literal
// or a match of every length some window position offers. Which position gives
// a length does not change the size, so one of them stands for all.
struct Exhaustive {
  const Bytes& data;
  std::vector<std::vector<uint32_t>> lengths;  // per data position, per window position
  std::vector<Item> items;
  std::vector<Item> best;
  size_t bestBytes = SIZE_MAX;
  size_t parses = 0;

  explicit Exhaustive(const Bytes& input) : data(input) {
    for (size_t at = 0; at < data.size(); ++at) lengths.push_back(LengthsAt(data, at));
  }

  void Walk(size_t at) {
    if (at == data.size()) {
      ++parses;
      const size_t bytes = Encode(data, items).size();
      if (bytes < bestBytes) {
        bestBytes = bytes;
        best = items;
      }
      return;
    }
    items.push_back(Item{true, 0, 1});
    Walk(at + 1);
    items.pop_back();
    for (size_t length = kMinLength; length <= kMaxLength && at + length <= data.size(); ++length) {
      for (size_t position = 0; position < kRing; ++position) {
        if (!(lengths[at][position] >> length & 1)) continue;
        items.push_back(Item{false, uint16_t(position), uint8_t(length)});
        Walk(at + length);
        items.pop_back();
        break;
      }
    }
  }
};

// For inputs too long to try every parse: the fewest bits by a plain shortest
// path, each step's matches found by copying from every window position.
uint64_t ScanFloorBits(const Bytes& data) {
  std::array<uint8_t, kRing> ring;
  ring.fill(' ');
  std::vector<uint64_t> cheapest(data.size() + 1, UINT64_MAX);
  cheapest[0] = 0;
  for (size_t at = 0; at < data.size(); ++at) {
    cheapest[at + 1] = std::min(cheapest[at + 1], cheapest[at] + 9);
    const size_t write = (kFirstWrite + at) % kRing;
    for (size_t position = 0; position < kRing; ++position) {
      // Reads that reach the write position see the bytes the copy itself wrote.
      size_t n = 0;
      while (n < kMaxLength && at + n < data.size()) {
        const size_t from = (position + n) % kRing;
        const size_t back = (write + kRing - position) % kRing;  // 0: the slot about to be written
        const uint8_t byte = back != 0 && n >= back ? data[at + n - back] : ring[from];
        if (byte != data[at + n]) break;
        ++n;
        if (n >= kMinLength) cheapest[at + n] = std::min(cheapest[at + n], cheapest[at] + 17);
      }
    }
    ring[write] = data[at];
  }
  return cheapest[data.size()];
}

// ---------------------------------------------------------------- msexpand

std::string WorkDirectory() {
  // Never destroyed: the exit handler that removes the folder runs after the
  // destructors of statics made before it were registered.
  static const std::string* directory = [] {
    std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                          "/szdd-floor-test.XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    return new std::string(pattern);
  }();
  static const bool removedAtExit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(*directory, ignored);
  }) == 0;
  (void)removedAtExit;
  return *directory;
}

// Expands `file` with msexpand (standard input to standard output).
bool Msexpand(const Bytes& file, Bytes& out, std::string& error) {
  const std::string in = WorkDirectory() + "/in.sz", expanded = WorkDirectory() + "/out";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, expanded.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char name[] = "msexpand";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  int status = 0;
  const int spawned = posix_spawnp(&pid, "msexpand", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error = "cannot run msexpand; scripts/setup.sh installs package mscompress";
    return false;
  }
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "msexpand failed";
    return false;
  }
  std::ifstream result(expanded, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
  return true;
}

std::string Shown(const Bytes& data) {
  std::string text = "\"";
  for (uint8_t byte : data) {
    char cell[8];
    std::snprintf(cell, sizeof cell, byte >= 0x20 && byte < 0x7F && byte != '"' ? "%c" : "\\x%02X", byte);
    text += cell;
  }
  return text + "\"";
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The floor must be what trying every parse finds, and that parse must be a
// real file: it expands to the input through both decoders.
void ExpectExhaustiveAgrees(const Bytes& data, SzddFloor& floor) {
  Exhaustive search(data);
  search.Walk(0);
  ASSERT_EQ(search.parses > 0, true) << Shown(data);
  EXPECT_EQ(floor.Bytes(data), search.bestBytes) << "input " << Shown(data) << ", " << search.parses << " parses";
  const Bytes file = Encode(data, search.best);
  Bytes ours, theirs;
  std::string error;
  EXPECT_TRUE(Decode(file, ours) && ours == data) << "our decoder, input " << Shown(data);
  ASSERT_TRUE(Msexpand(file, theirs, error)) << error << ", input " << Shown(data);
  EXPECT_EQ(theirs, data) << "msexpand, input " << Shown(data);
}

TEST(SzddFloor, EqualsEveryParseTriedOnStructuredInputs) {
  SzddFloor floor;
  const std::vector<std::string> inputs = {
      "",
      "a",
      " ",
      "   ",
      "  ",
      "abc",
      "aaaa",
      "aaaaaaaaaaaaaaaa",
      "                ",       // the initial window alone
      "ab ab ab ab ab a",
      "abcabcabcabcabca",
      "abababababababab",
      "a   b   c   d   ",
      "  a  a  a  a  a ",
      "abcdabcdXabcdabc",
      "aaabaaabaaabaaab",
      "xyz   xyz   xyz ",       // matches that start in the initial spaces and run into the data
      "  x  x",
      "abcdefghijklmnop",       // nothing repeats: literals only
      "aaaaaaaaaaaaaaaaaaaa",   // a match of 18 and more
      "ab  ab",
      "aab aab aab",
      "abcabd abcabd",
  };
  for (const std::string& input : inputs) ExpectExhaustiveAgrees(Text(input), floor);
}

TEST(SzddFloor, EqualsEveryParseTriedOnRandomInputs) {
  SzddFloor floor;
  std::mt19937 random(20261222);
  // Small alphabets make many matches; the space reaches into the initial window.
  const std::vector<std::string> alphabets = {" a", "ab", " ab", "abc", " abc", std::string("\0 \xff", 3)};
  for (int round = 0; round < 300; ++round) {
    const std::string& alphabet = alphabets[size_t(round) % alphabets.size()];
    const size_t length = random() % 15 + 2;
    Bytes data(length);
    for (uint8_t& byte : data) byte = uint8_t(alphabet[random() % alphabet.size()]);
    ExpectExhaustiveAgrees(data, floor);
    if (::testing::Test::HasFailure()) return;  // one input tells the story
  }
  for (int round = 0; round < 20; ++round) {  // any byte at all
    Bytes data(random() % 15 + 2);
    for (uint8_t& byte : data) byte = uint8_t(random());
    ExpectExhaustiveAgrees(data, floor);
  }
}

// Past the window: the chain walk must stop at exactly 4096 bytes back, and
// the window's initial spaces must be gone once they are overwritten.
TEST(SzddFloor, EqualsAPlainScanOnInputsLongerThanTheWindow) {
  SzddFloor floor;
  std::mt19937 random(4096);
  auto block = [&](size_t size, const std::string& alphabet) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes) byte = uint8_t(alphabet[random() % alphabet.size()]);
    return bytes;
  };
  std::vector<Bytes> inputs;
  for (size_t period : {4095, 4096, 4097, 4100}) {  // repeats just inside, at and just past the window
    Bytes once = block(period, "abcdefghijklmnopqrstuvwxyz0123456789");
    Bytes twice = once;
    twice.insert(twice.end(), once.begin(), once.begin() + 300);
    inputs.push_back(twice);
  }
  inputs.push_back(block(9000, "ab"));
  inputs.push_back(block(6000, " a"));
  Bytes spaces(5000, ' ');
  Bytes tail = block(40, "xy");
  spaces.insert(spaces.end(), tail.begin(), tail.end());
  inputs.push_back(spaces);
  for (const Bytes& data : inputs)
    EXPECT_EQ(floor.Bits(data), ScanFloorBits(data)) << data.size() << " bytes starting " << Shown(Bytes(data.begin(), data.begin() + 16));
}

// The scan itself, on small inputs, against every parse tried.
TEST(SzddFloor, ThePlainScanEqualsEveryParseTried) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    Bytes data(random() % 14 + 2);
    for (uint8_t& byte : data) byte = uint8_t(" ab"[random() % 3]);
    Exhaustive search(data);
    search.Walk(0);
    EXPECT_EQ(14 + (ScanFloorBits(data) + 7) / 8, search.bestBytes) << Shown(data);
  }
}

// ---------------------------------------------------------------- the compressor, judged by the floor

// The bits of the items a compressed file holds, flag bits included, walked by
// the rules; false for a malformed stream.
bool ItemBits(const Bytes& file, uint64_t& bits) {
  if (file.size() < 14) return false;
  const size_t length = file[10] | file[11] << 8 | file[12] << 16 | size_t(file[13]) << 24;
  size_t produced = 0, at = 14;
  bits = 0;
  while (produced < length) {
    if (at >= file.size()) return false;
    const uint8_t flags = file[at++];
    for (int bit = 0; bit < 8 && produced < length; ++bit) {
      const bool literal = flags >> bit & 1;
      if (at + (literal ? 1 : 2) > file.size()) return false;
      produced += literal ? 1 : (file[at + 1] & 0x0F) + kMinLength;
      at += literal ? 1 : 2;
      bits += literal ? 9 : 17;
    }
  }
  return produced == length && at == file.size();
}

// Wine's 32-bit DLLs nearest the product's size (about 270 KB) and the largest
// under 800 KB: the same two wherever else is installed.
std::vector<std::filesystem::path> RealPeFiles() {
  std::vector<std::pair<uintmax_t, std::filesystem::path>> pe;
  for (const char* directory : {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/wine/i386-windows"}) {
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
      if (entry.is_regular_file() && entry.path().extension() == ".dll") pe.emplace_back(entry.file_size(), entry.path());
  }
  if (pe.empty()) return {};
  std::sort(pe.begin(), pe.end());
  auto off = [](uintmax_t size) { return size > 270000 ? size - 270000 : 270000 - size; };
  auto nearest = std::min_element(pe.begin(), pe.end(), [&](const auto& a, const auto& b) { return off(a.first) < off(b.first); });
  auto largest = std::find_if(pe.rbegin(), pe.rend(), [](const auto& p) { return p.first < 800000; });
  std::vector<std::filesystem::path> files = {nearest->second};
  if (largest != pe.rend() && largest->second != nearest->second) files.push_back(largest->second);
  return files;
}

TEST(SzddCompressor, ReachesTheFloorOnWholeRealPeFiles) {
  const std::vector<std::filesystem::path> files = RealPeFiles();
  ASSERT_EQ(files.size(), 2u) << "Wine's 32-bit DLLs not found; scripts/setup.sh installs wine32";
  SzddFloor floor;
  for (const std::filesystem::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> file = SzddCompress(data.data(), data.size());
    uint64_t bits = 0;
    ASSERT_TRUE(ItemBits(file, bits)) << path;
    EXPECT_EQ(bits, floor.Bits(data)) << path;
    EXPECT_EQ(file.size(), floor.Bytes(data)) << path;
  }
}

}  // namespace
