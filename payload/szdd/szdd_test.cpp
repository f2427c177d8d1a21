// The compressor is judged only by decoders that are not ours: Debian's
// msexpand (run as a program) and libmspack's SZDD decompressor (linked in).
// Optimality is judged against an exact search written here from the format's
// rules alone.
#include "szdd.h"

#include <gtest/gtest.h>
#include <mspack.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// ---------------------------------------------------------------- files

class ScratchDir {
 public:
  // mkdtemp fills in the X characters inside the buffer it is given, so the pattern must be a
  // writable string that already holds the whole path. A failure throws before path_ is set; the
  // destructor then does not run.
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "szdd_test.XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    // The error_code form of remove_all reports a failure instead of throwing it, since an
    // exception leaving a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as empty, with no error. Callers that must tell a missing
// file from an empty one need a check of their own.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Single quotes keep the shell from splitting or expanding the path. The path itself must hold no
// single quote, which would end the quoting early.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command and returns its exit status (-1 when it did not exit).
int RunShell(const std::string& command) {
  // std::system returns a wait status, not an exit code, so it has to be unpacked. The -1 for a
  // shell that did not exit is nonzero and so counts as a failure with the callers.
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------- independent decoders

uint32_t HeaderLength(const Bytes& szdd) {
  // Little-endian from bytes 10 to 13: 01 02 03 00 gives 0x030201, or 197121. The top byte is
  // widened to unsigned before its shift, as a value of 0x80 or more would otherwise run into the
  // sign bit of an int. The caller must pass at least the 14 header bytes.
  return szdd[10] | szdd[11] << 8 | szdd[12] << 16 | uint32_t(szdd[13]) << 24;
}


// ok starts out false and is set as the last verdict of a decoder, so an early return counts as a
// failure. error explains a failure; bytes mean something when ok is true.
struct Expansion {
  bool ok = false;
  std::string error;
  Bytes bytes;
};

// Runs msexpand as a filter: the compressed bytes go in on standard input, and the expanded ones
// are collected from standard output through files in a scratch folder.
Expansion ExpandWithMsexpand(const Bytes& szdd) {
  Expansion result;
  const std::string tool = SZDD_MSEXPAND;
  // Checked first so that a missing tool is reported with the way to install it, rather than as a
  // bare exit status from the shell.
  if (access(tool.c_str(), X_OK) != 0) {
    result.error = "msexpand not found (\"" + tool + "\"); scripts/setup.sh installs package mscompress";
    return result;
  }
  // The folder disappears when the function returns, so the output and the error text are read
  // into the result before that.
  ScratchDir scratch;
  WriteFile(scratch / "in", szdd);
  int status = RunShell(Quoted(tool) + " < " + Quoted(scratch / "in") + " > " + Quoted(scratch / "out") +
                        " 2> " + Quoted(scratch / "err"));
  if (status != 0) {
    Bytes err = ReadFile(scratch / "err");
    result.error = "msexpand exited with " + std::to_string(status) + ": " + std::string(err.begin(), err.end());
    return result;
  }
  result.ok = true;
  result.bytes = ReadFile(scratch / "out");
  return result;
}

// Expands through the linked library, passing files by name. The order matters: create the
// decompressor, open the header, extract, close the header, destroy the decompressor. Each failure
// after creation still reaches the destroy call.
Expansion ExpandWithLibmspack(const Bytes& szdd) {
  Expansion result;
  ScratchDir scratch;
  WriteFile(scratch / "in", szdd);
  // A null system argument selects libmspack's own default file access.
  msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(nullptr);
  if (decompressor == nullptr) {
    result.error = "mspack_create_szdd_decompressor failed";
    return result;
  }
  const std::string in = (scratch / "in").string();
  const std::string out = (scratch / "out").string();
  msszddd_header* header = decompressor->open(decompressor, in.c_str());
  if (header == nullptr) {
    result.error = "libmspack refused the header, error " + std::to_string(decompressor->last_error(decompressor));
  } else {
    int error = decompressor->extract(decompressor, header, out.c_str());
    if (error != MSPACK_ERR_OK) {
      // Extraction alone is not enough: the library's reading of the header must also be the
      // normal SZDD variant, with the same length that HeaderLength finds. The header is read here
      // because close releases it.
      result.error = "libmspack extract failed with error " + std::to_string(error);
    } else if (header->format != MSSZDD_FMT_NORMAL || header->length != off_t(HeaderLength(szdd))) {
      result.error = "libmspack read format " + std::to_string(header->format) + " length " + std::to_string(header->length);
    } else {
      result.ok = true;
      result.bytes = ReadFile(out);
    }
    decompressor->close(decompressor, header);
  }
  mspack_destroy_szdd_decompressor(decompressor);
  return result;
}

// Where two buffers first differ, for failure messages.
std::string FirstDifference(const Bytes& expected, const Bytes& actual) {
  // With both ends given, mismatch stops at the end of the shorter buffer. If one buffer is a
  // prefix of the other, say 5 bytes against 3, the reported position is the shorter size, 3.
  auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  size_t at = size_t(mismatch.first - expected.begin());
  return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
         ", first difference at byte " + std::to_string(at);
}

// Puts the same stream through both decoders by function pointer and compares each result with the
// original. The ASSERT leaves this function at once, so if msexpand fails, libmspack is not tried.
void ExpectRoundTrip(const Bytes& original, const Bytes& szdd) {
  struct Decoder {
    const char* name;
    Expansion (*expand)(const Bytes&);
  };
  for (const Decoder& decoder : {Decoder{"msexpand", ExpandWithMsexpand}, Decoder{"libmspack", ExpandWithLibmspack}}) {
    Expansion expansion = decoder.expand(szdd);
    ASSERT_TRUE(expansion.ok) << decoder.name << ": " << expansion.error;
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print the contents of both
    // buffers on a failure; FirstDifference gives the sizes and the position instead.
    EXPECT_TRUE(expansion.bytes == original) << decoder.name << ": " << FirstDifference(original, expansion.bytes);
  }
}

void ExpectHeader(const Bytes& szdd, size_t expandedLength) {
  // Guards the fixed indexes below. The ASSERT ends this helper but not the test that called it.
  ASSERT_GE(szdd.size(), kSzddHeaderSize);
  // Spelled out rather than taken from kSzddSignature, so that a wrong byte in the shared constant
  // makes the check fail instead of agreeing with itself.
  const Bytes signature = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
  EXPECT_EQ(Bytes(szdd.begin(), szdd.begin() + 8), signature);
  EXPECT_EQ(szdd[8], 0x41) << "compression mode";
  EXPECT_EQ(szdd[9], 0) << "name character";
  EXPECT_EQ(HeaderLength(szdd), expandedLength);
}

// ---------------------------------------------------------------- the format's costs, from the rules alone

constexpr uint64_t kLiteralBits = 9;
// One flag bit and two bytes, against one flag bit and one byte for a literal. The shortest match,
// three bytes, thus costs 17 bits where three literals cost 27. Both costs are restated here so
// that an error in the compressor's own constants shows up.
constexpr uint64_t kMatchBits = 17;

// The tally of one item stream. Bits leaves out the header and the unused bits of the last flag
// byte, which makes it directly comparable with ExactFloorBits and GreedyBits.
struct ItemCount {
  bool ok = false;
  std::string error;
  uint64_t literals = 0;
  uint64_t matches = 0;
  uint64_t Bits() const { return literals * kLiteralBits + matches * kMatchBits; }
};

// Walks the item stream (without decoding it) to count what the compressor chose.
ItemCount CountItems(const Bytes& szdd) {
  ItemCount count;
  const uint64_t expanded = HeaderLength(szdd);
  uint64_t produced = 0;
  size_t at = kSzddHeaderSize;
  // The expanded length decides when to stop, as the stream has no end mark. A length of zero
  // reads nothing, and then the stream must be the header alone.
  while (produced < expanded) {
    if (at >= szdd.size()) {
      count.error = "stream ends at " + std::to_string(produced) + " of " + std::to_string(expanded) + " bytes";
      return count;
    }
    const uint8_t flags = szdd[at++];
    // The last flag byte may announce fewer than eight items; its remaining bits are ignored once
    // the length is reached.
    for (int bit = 0; bit < 8 && produced < expanded; ++bit) {
      bool literal = (flags >> bit) & 1;
      size_t itemBytes = literal ? 1 : 2;
      // Checked before the match's second byte is read below, so a truncated stream yields an
      // error rather than a read past the end.
      if (at + itemBytes > szdd.size()) {
        count.error = "item cut short at stream byte " + std::to_string(at);
        return count;
      }
      // The low four bits of a match's second byte hold its length less 3: 0x0 means 3 bytes and
      // 0xF means 18. A set flag bit is a literal and yields one byte.
      produced += literal ? 1 : (szdd[at + 1] & 0x0F) + 3;
      literal ? ++count.literals : ++count.matches;
      at += itemBytes;
    }
  }
  // Catches both ways of missing the length. A match may overshoot it: with 9 of 10 bytes
  // produced, a match of 3 ends at 12. Or the length is met while stream bytes are left over.
  if (produced != expanded || at != szdd.size()) {
    count.error = "stream holds " + std::to_string(produced) + " bytes and " + std::to_string(szdd.size() - at) +
                  " trailing stream bytes";
    return count;
  }
  count.ok = true;
  return count;
}

// The byte a match `distance` back reads: the data, or a space of the initial window.
uint8_t ByteBack(const Bytes& data, size_t i, size_t distance) { return i >= distance ? data[i - distance] : ' '; }

// The byte compared moves along with the position, so a match may overlap what it produces: in
// "xxxx" at index 1, distance 1 and limit 3 give length 3. The limit must not exceed the bytes
// left in data, as nothing else stops the index.
size_t MatchLengthAt(const Bytes& data, size_t i, size_t distance, size_t limit) {
  size_t length = 0;
  while (length < limit && data[i + length] == ByteBack(data, i + length, distance)) ++length;
  return length;
}

// The fewest bits any parse can take: every (distance, length) pair the
// format allows is tried at every position, nothing assumed about which ones
// can be left out.
uint64_t ExactFloorBits(const Bytes& data) {
  const size_t n = data.size();
  // best[i] is the fewest bits for data[i..], and best[n] is 0 for the empty rest. Going
  // backwards, each entry needs only later ones. For "abcabc", best[3] is 17 (a match at distance
  // 3, against 27 for literals), and three literals before it make best[0] 44.
  std::vector<uint64_t> best(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    best[i] = kLiteralBits + best[i + 1];
    // Keeps i + length within the data, so a match cannot run past the end and best is not read
    // beyond its last entry.
    const size_t limit = std::min<size_t>(18, n - i);
    for (size_t distance = 1; distance <= 4096; ++distance) {
      for (size_t length = 1; length <= limit; ++length) {
        // Once one byte differs, longer lengths at this distance cannot match either, so stopping
        // loses no candidate.
        if (data[i + length - 1] != ByteBack(data, i + length - 1, distance)) break;
        // Lengths 1 and 2 are still compared on the way up but not priced, because the format
        // cannot express them.
        if (length >= 3) best[i] = std::min(best[i], kMatchBits + best[i + length]);
      }
    }
  }
  return best[0];
}

// Longest match first, as a plain LZSS encoder would do it.
uint64_t GreedyBits(const Bytes& data) {
  uint64_t bits = 0;
  for (size_t i = 0; i < data.size();) {
    size_t longest = 0;
    const size_t limit = std::min<size_t>(18, data.size() - i);
    // The search may stop at the limit because the cost of a match does not depend on its
    // distance; another match of equal length would change nothing in the total.
    for (size_t distance = 1; distance <= 4096 && longest < limit; ++distance)
      longest = std::max(longest, MatchLengthAt(data, i, distance, limit));
    // Fewer than three matching bytes cannot be encoded as a match, so one literal is taken and
    // the search starts again at the next byte. The last one or two bytes of the data always end
    // up here.
    if (longest >= 3) {
      bits += kMatchBits;
      i += longest;
    } else {
      bits += kLiteralBits;
      i += 1;
    }
  }
  return bits;
}

// ---------------------------------------------------------------- inputs

Bytes RandomBytes(size_t size, uint32_t seed) {
  // The standard fixes the sequence mt19937 yields for a seed, so an input is the same on each run
  // and a failure can be repeated.
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

// Takes the generator's value modulo the alphabet's size, so the result does not hang on how a
// library implements its distributions. The alphabet must not be empty. A character listed twice
// would come up about twice as often.
Bytes RandomOver(const std::string& alphabet, size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(alphabet[random() % alphabet.size()]);
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One copy holds no repeat of three bytes and so has to be stored as 256 literals. From the second
// copy on, the bytes repeat at distance 256.
Bytes EveryByteValue(int copies) {
  Bytes bytes;
  for (int copy = 0; copy < copies; ++copy)
    for (int value = 0; value < 256; ++value) bytes.push_back(uint8_t(value));
  return bytes;
}

// Words in random order: compressible like text, with matches at all distances.
Bytes WordSoup(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"install ", "Brindlex ", "folder ", "the ", "StartUp ", "program ",
                                       "files\r\n", "setup ", "registry ", "shortcut ", "a ", "of "};
  std::mt19937 random(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    const char* word = kWords[random() % std::size(kWords)];
    bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
  }
  // The loop appends whole words and may overshoot; cutting here gives exactly the size asked for,
  // perhaps ending inside a word.
  bytes.resize(size);
  return bytes;
}

// Random bytes, then the first `length` of them again `distance` bytes later.
Bytes RepeatAtDistance(size_t distance, size_t length) {
  Bytes bytes = RandomBytes(distance, 4096 + uint32_t(distance));
  bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
  return bytes;
}

// The input is kept as a function, so the larger buffers are built when their test runs and not
// while the program is listing its tests. The name becomes part of the test's name.
struct Case {
  const char* name;
  std::function<Bytes()> make;
};

// GoogleTest finds this by its name and argument type when it prints a parameter. Without it, a
// Case would be shown as raw object bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The literal counts sit around the eight items of a flag byte: 8 fill one, 9 need a second.
// RunOf19 is one literal plus a match of the greatest length, 18. The two repeat cases lie at
// 4096, the farthest distance a match can reach, and one byte beyond it.
const Case kCases[] = {
    {"Empty", [] { return Bytes{}; }},
    {"OneByte", [] { return Bytes{'x'}; }},
    {"OneSpace", [] { return Bytes{' '}; }},
    {"SevenLiterals", [] { return RandomBytes(7, 7); }},
    {"EightLiterals", [] { return RandomBytes(8, 8); }},
    {"NineLiterals", [] { return RandomBytes(9, 9); }},
    {"SeventeenLiterals", [] { return RandomBytes(17, 17); }},
    {"RunOf1000", [] { return Bytes(1000, 'x'); }},
    {"RunOf19", [] { return Bytes(19, 0); }},
    {"ZeroRunLongerThanWindow", [] { return Bytes(10000, 0); }},
    {"EveryByteValueOnce", [] { return EveryByteValue(1); }},
    {"EveryByteValueThrice", [] { return EveryByteValue(3); }},
    {"LeadingSpaces", [] { return Concat({Bytes(40, ' '), Text("Brindlex"), Bytes(20, ' ')}); }},
    {"SpacesBeyondWindow", [] { return Bytes(4200, ' '); }},
    {"SpacesThenText", [] { return Concat({Bytes(3, ' '), Text("a"), Bytes(17, ' '), Text("b  c")}); }},
    {"RepeatAtWindowSize", [] { return RepeatAtDistance(4096, 300); }},
    {"RepeatJustPastWindow", [] { return RepeatAtDistance(4097, 300); }},
    {"TextOver64KiB", [] { return WordSoup(200 * 1024, 1); }},
    {"PseudoRandom100KiB", [] { return RandomBytes(100 * 1024, 2); }},
    {"MixedOver64KiB", [] { return Concat({WordSoup(30000, 3), RandomBytes(40000, 4), Bytes(5000, 0), WordSoup(30000, 5)}); }},
};

class SzddRoundTrip : public ::testing::TestWithParam<Case> {};

// Checks from the outside in: header, then the shape of the item stream, then the expanded bytes.
// A bad item count is noted without ending the test, so the decoders still give their verdict.
TEST_P(SzddRoundTrip, ExpandsByteForByteThroughMsexpandAndLibmspack) {
  const Bytes original = GetParam().make();
  const Bytes szdd = SzddCompress(original.data(), original.size());
  ExpectHeader(szdd, original.size());
  ItemCount items = CountItems(szdd);
  EXPECT_TRUE(items.ok) << items.error;
  ExpectRoundTrip(original, szdd);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to differ,
// which binds the name of any case added to kCases.
INSTANTIATE_TEST_SUITE_P(Inputs, SzddRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- real PE files

// A small fixed sample of the Windows binaries that Debian's Wine packages
// ship, the same few whatever else is installed: of the 32-bit ones the
// smallest, the one nearest the product's size (about 270 KB) and the largest
// under 800 KB; of the 64-bit ones (the amd64 libwine brings hundreds) only the
// one nearest the product's size. msexpand makes a system call per byte, so
// every file more costs seconds.
struct PeSample {
  // Filled in a fixed order: smallest, nearest the product's size, largest under the limit.
  // PeSlices relies on this by taking index 1.
  std::vector<fs::path> files32;
  std::vector<fs::path> files64;
};

constexpr uintmax_t kProductSize = 270000;
constexpr uintmax_t kLargestSampled = 800000;

// The PE files of one architecture's folders, by size and then name.
std::vector<std::pair<uintmax_t, fs::path>> PeFilesIn(std::initializer_list<const char*> directories) {
  std::vector<std::pair<uintmax_t, fs::path>> pe;
  for (const char* directory : directories) {
    // A folder that is absent or cannot be listed is passed over, because the packages place their
    // files differently; the tests themselves decide whether enough was found.
    std::error_code error;
    if (!fs::is_directory(directory, error)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
      if (!entry.is_regular_file() || entry.file_size() < 64) continue;
      // Starts as zeros, so a file that cannot be read fails the MZ comparison and is left out.
      char magic[2] = {};
      std::ifstream(entry.path(), std::ios::binary).read(magic, 2);
      if (magic[0] == 'M' && magic[1] == 'Z') pe.emplace_back(entry.file_size(), entry.path());
    }
  }
  // Pairs compare by size first and path second. The choice made from the list is therefore
  // independent of the order in which the folders are read.
  std::sort(pe.begin(), pe.end());
  return pe;
}

// The list must not be empty, since the result of min_element is dereferenced unchecked. On a tie
// the first entry, the smaller file, wins.
fs::path NearestTheProduct(const std::vector<std::pair<uintmax_t, fs::path>>& pe) {
  // The sizes are unsigned, so the smaller is subtracted from the larger; otherwise the difference
  // would wrap to a huge number. 250000 is 20000 off and 300000 is 30000 off, so the first is
  // nearer.
  auto off = [](uintmax_t size) { return size > kProductSize ? size - kProductSize : kProductSize - size; };
  return std::min_element(pe.begin(), pe.end(), [&](const auto& a, const auto& b) {
           return off(a.first) < off(b.first);
         })->second;
}

const PeSample& SampleWinePeFiles() {
  // Built on the first call and then shared, so the folders are scanned once for all the tests
  // that ask.
  static const PeSample sample = [] {
    PeSample chosen;
    const auto pe32 = PeFilesIn({"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/wine/i386-windows"});
    const auto pe64 = PeFilesIn({"/usr/lib/i386-linux-gnu/wine/x86_64-windows",
                                 "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/wine/x86_64-windows"});
    if (!pe32.empty()) {
      chosen.files32.push_back(pe32.front().second);
      chosen.files32.push_back(NearestTheProduct(pe32));
      // The list ascends by size, so searching it from the back finds the largest file under the
      // limit first. If none is under it, files32 keeps two entries and the real-file test fails
      // at its count.
      auto largest = std::find_if(pe32.rbegin(), pe32.rend(), [](const auto& p) { return p.first < kLargestSampled; });
      if (largest != pe32.rend()) chosen.files32.push_back(largest->second);
    }
    if (!pe64.empty()) chosen.files64.push_back(NearestTheProduct(pe64));
    return chosen;
  }();
  return sample;
}

TEST(SzddRealPeFiles, ExpandByteForByteThroughMsexpandAndLibmspack) {
  const PeSample& sample = SampleWinePeFiles();
  ASSERT_EQ(sample.files32.size(), 3u) << "too few 32-bit Windows PE files of Wine's found; scripts/setup.sh installs wine32";
  std::vector<fs::path> files = sample.files32;
  // The 64-bit sample is optional: without such files nothing is added and the test goes on with
  // the three 32-bit ones.
  files.insert(files.end(), sample.files64.begin(), sample.files64.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const Bytes original = ReadFile(file);
    const Bytes szdd = SzddCompress(original.data(), original.size());
    ExpectHeader(szdd, original.size());
    // Real binaries must come out smaller, header included; a compressor that stored nothing but
    // literals would still round-trip, yet fail here.
    EXPECT_LT(szdd.size(), original.size());
    ExpectRoundTrip(original, szdd);
  }
}

// ---------------------------------------------------------------- header

TEST(SzddHeader, CarriesSignatureModeAndLittleEndianLength) {
  // The length 0x030201 puts a different value in each of the four length bytes, so any mix-up of
  // their order shows.
  const Bytes original(0x030201, 'q');
  const Bytes szdd = SzddCompress(original.data(), original.size());
  const Bytes expected = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33, 0x41, 0x00, 0x01, 0x02, 0x03, 0x00};
  ASSERT_GE(szdd.size(), expected.size());
  EXPECT_EQ(Bytes(szdd.begin(), szdd.begin() + 14), expected);
}

TEST(SzddHeader, EmptyInputIsTheHeaderAlone) {
  // A null pointer is allowed with size 0: no byte is copied and no item is written.
  const Bytes szdd = SzddCompress(nullptr, 0);
  EXPECT_EQ(szdd.size(), kSzddHeaderSize);
}

// The length field is 32 bits; larger inputs are refused before any byte is read.
TEST(SzddHeader, InputBeyondTheLengthFieldIsRefused) {
  const uint8_t unread = 0;
  // Both sizes exceed UINT32_MAX - 4096, the largest that SzddCompress takes. The second needs a
  // 64-bit size_t; in 32 bits the sum would wrap to 0.
  EXPECT_THROW(SzddCompress(&unread, size_t(UINT32_MAX)), std::length_error);
  EXPECT_THROW(SzddCompress(&unread, size_t(UINT32_MAX) + 1), std::length_error);
}

// ---------------------------------------------------------------- optimality

struct SmallInput {
  std::string label;
  Bytes data;
};

// Tiny inputs over small alphabets (with the space, so the initial window
// matters), where optimal and greedy parses part ways, plus a few that
// reach past the window size.
std::vector<SmallInput> SmallInputs() {
  // The last alphabet is given its length, because a plain C string would end at the zero byte and
  // leave it empty.
  const std::string kAlphabets[] = {" a", " ab", "ab", "abc", " abcd", std::string("\0\x01", 2)};
  std::vector<SmallInput> inputs;
  uint32_t seed = 1;
  // Sizes 1, 4, 7 and so on to 64 are 22 per alphabet, 132 inputs in all, each with a seed of its
  // own.
  for (const std::string& alphabet : kAlphabets)
    for (size_t size = 1; size <= 64; size += 3, ++seed)
      inputs.push_back({"alphabet '" + alphabet + "' size " + std::to_string(size), RandomOver(alphabet, size, seed)});
  // One match into the initial window covers this input: 17 bits, hence 3 bytes after the header
  // and no literal at all.
  inputs.push_back({"18 spaces", Bytes(18, ' ')});
  inputs.push_back({"repeat at the window size", RepeatAtDistance(4096, 40)});
  inputs.push_back({"repeat just past the window", RepeatAtDistance(4097, 40)});
  inputs.push_back({"text past the window", WordSoup(5000, 9)});
  inputs.push_back({"binary-ish past the window", RandomOver(std::string("\0\x01\x02 ", 4), 4500, 10)});
  return inputs;
}

TEST(SzddOptimalParse, ReachesTheExactFloorAndNeverLosesToGreedy) {
  uint64_t totalOurs = 0;
  uint64_t totalGreedy = 0;
  for (const SmallInput& input : SmallInputs()) {
    SCOPED_TRACE(input.label);
    const Bytes szdd = SzddCompress(input.data.data(), input.data.size());
    ItemCount items = CountItems(szdd);
    ASSERT_TRUE(items.ok) << items.error;
    const uint64_t floor = ExactFloorBits(input.data);
    const uint64_t greedy = GreedyBits(input.data);
    EXPECT_EQ(items.Bits(), floor) << items.literals << " literals, " << items.matches << " matches";
    // Greedy is itself a legal parse and cannot beat the floor. If this fails while the comparison
    // above holds, the fault lies in the test's own searches.
    EXPECT_LE(items.Bits(), greedy);
    // Fewest bits must also be fewest bytes: flag bytes are the item count over eight, rounded up.
    EXPECT_EQ(szdd.size(), kSzddHeaderSize + (floor + 7) / 8);
    // Only the linked decoder is used here, which spares starting a process for each of these many
    // inputs.
    Expansion expansion = ExpandWithLibmspack(szdd);
    ASSERT_TRUE(expansion.ok) << expansion.error;
    EXPECT_TRUE(expansion.bytes == input.data) << FirstDifference(input.data, expansion.bytes);
    totalOurs += items.Bits();
    totalGreedy += greedy;
  }
  // Over this many inputs, greedy choices must cost something somewhere.
  EXPECT_LT(totalOurs, totalGreedy);
}

// Where short matches compete with runs of literals the cheapest parse hangs on
// the exact costs of both: a compressor that prices them slightly wrong still
// expands, but is no longer the shortest. Short tokens from a small dictionary
// between a few random bytes, near-repeats, and slices of real PE code and data.
Bytes TokensAmongLiterals(size_t size, size_t tokenLength, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Bytes> dictionary;
  // Words are tokenLength to tokenLength + 2 bytes long, just at or above the shortest match, and
  // each has its own seed.
  for (int word = 0; word < 12; ++word) dictionary.push_back(RandomBytes(tokenLength + random() % 3, seed * 31 + word));
  Bytes bytes;
  while (bytes.size() < size) {
    const Bytes& token = dictionary[random() % dictionary.size()];
    bytes.insert(bytes.end(), token.begin(), token.end());
    // Zero to three random bytes separate the tokens, so matches start at shifting places under
    // the flag bytes.
    for (size_t gap = random() % 4; gap > 0; --gap) bytes.push_back(uint8_t(random()));
  }
  bytes.resize(size);
  return bytes;
}

// A block, then copies of it with one byte in every `spacing` changed.
Bytes NearRepeats(size_t blockSize, size_t spacing, int copies, uint32_t seed) {
  std::mt19937 random(seed);
  const Bytes block = RandomOver("abcdefgh", blockSize, seed);
  Bytes bytes = block;
  for (int copy = 0; copy < copies; ++copy) {
    Bytes changed = block;
    // Upper-case letters cannot occur in the lower-case block, so a changed byte always differs
    // from it. A spacing of 4 leaves three unchanged bytes between changes, just enough for the
    // shortest match. Each copy starts from the original block, so changes do not pile up.
    for (size_t at = random() % spacing; at < changed.size(); at += spacing) changed[at] = uint8_t('A' + random() % 26);
    bytes.insert(bytes.end(), changed.begin(), changed.end());
  }
  return bytes;
}

// Slices spread over the file nearest the product's size: headers, code, data.
std::vector<SmallInput> PeSlices(size_t sliceSize, int count) {
  std::vector<SmallInput> slices;
  const std::vector<fs::path>& files = SampleWinePeFiles().files32;
  // Without a sample the list is empty, and the caller notices by counting its inputs.
  if (files.size() < 2) return slices;
  const Bytes pe = ReadFile(files[1]);
  for (int k = 0; k < count && pe.size() >= sliceSize; ++k) {
    // Spreads the slices from the start of the file to its very end: 16384 bytes cut into 8 slices
    // of 2048 give offsets 0, 2048 and so on to 14336. count must be at least 2, or the divisor is
    // zero. The loop's size check keeps the subtraction from wrapping.
    const size_t at = (pe.size() - sliceSize) * size_t(k) / size_t(count - 1);
    slices.push_back({files[1].filename().string() + " at " + std::to_string(at),
                      Bytes(pe.begin() + std::ptrdiff_t(at), pe.begin() + std::ptrdiff_t(at + sliceSize))});
  }
  return slices;
}

std::vector<SmallInput> CompetingInputs() {
  std::vector<SmallInput> inputs;
  for (size_t tokenLength : {3, 4, 5})
    for (uint32_t seed : {1u, 2u, 3u})
      inputs.push_back({"tokens of " + std::to_string(tokenLength) + ", seed " + std::to_string(seed),
                        TokensAmongLiterals(1500, tokenLength, seed * 10 + uint32_t(tokenLength))});
  for (size_t spacing : {4, 5, 6, 7, 9})
    inputs.push_back({"near repeats, a change every " + std::to_string(spacing), NearRepeats(200, spacing, 6, uint32_t(spacing))});
  // The explicit length 24 is needed because the string begins with a zero byte.
  inputs.push_back({"code-like, 24 values", RandomOver(std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17", 24), 3000, 24)});
  const std::vector<SmallInput> slices = PeSlices(2048, 8);
  inputs.insert(inputs.end(), slices.begin(), slices.end());
  return inputs;
}

TEST(SzddOptimalParse, ReachesTheExactFloorWhereShortMatchesCompeteWithLiterals) {
  const std::vector<SmallInput> inputs = CompetingInputs();
  // The made-up inputs number 15 and the slices 8, together 23. The bound of 20 therefore fails
  // when the slices are absent; adding made-up inputs means raising it.
  ASSERT_GE(inputs.size(), 20u) << "no slices of a real PE; scripts/setup.sh installs wine32";
  for (const SmallInput& input : inputs) {
    SCOPED_TRACE(input.label);
    const Bytes szdd = SzddCompress(input.data.data(), input.data.size());
    ItemCount items = CountItems(szdd);
    ASSERT_TRUE(items.ok) << items.error;
    const uint64_t floor = ExactFloorBits(input.data);
    EXPECT_EQ(items.Bits(), floor) << items.literals << " literals, " << items.matches << " matches";
    // Rounding the bits up to whole bytes counts the flag bytes too, since each item adds one flag
    // bit to its whole bytes. Nine literals are 81 bits, which gives 11 bytes: two flag bytes and
    // nine literals.
    EXPECT_EQ(szdd.size(), kSzddHeaderSize + (floor + 7) / 8);
    Expansion expansion = ExpandWithLibmspack(szdd);
    ASSERT_TRUE(expansion.ok) << expansion.error;
    EXPECT_TRUE(expansion.bytes == input.data) << FirstDifference(input.data, expansion.bytes);
  }
}

// ---------------------------------------------------------------- the command

struct ToolRun {
  int status;
  std::string errors;
};

// The arguments go to the shell as they stand, so callers must quote their paths.
ToolRun RunCompressTool(const std::string& arguments, const ScratchDir& scratch) {
  const fs::path errors = scratch / "stderr.txt";
  int status = RunShell(Quoted(SZDD_COMPRESS_TOOL) + " " + arguments + " 2> " + Quoted(errors));
  Bytes text = ReadFile(errors);
  // Removed so that the folder listings in the tests show what the tool left behind and not this
  // capture file.
  fs::remove(errors);
  return ToolRun{status, std::string(text.begin(), text.end())};
}

std::vector<std::string> NamesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  // Directory order is unspecified; sorting lets the tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SzddCompressTool, WritesWhatTheLibraryMakes) {
  ScratchDir scratch;
  const Bytes original = WordSoup(50000, 11);
  WriteFile(scratch / "product.exe", original);
  ToolRun run = RunCompressTool(Quoted(scratch / "product.exe") + " " + Quoted(scratch / "product.ex_"), scratch);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(ReadFile(scratch / "product.ex_") == SzddCompress(original.data(), original.size()));
  // The listing also proves that the temporary file beside the output was renamed away.
  EXPECT_EQ(NamesIn(scratch.path()), (std::vector<std::string>{"product.ex_", "product.exe"}));
}

TEST(SzddCompressTool, MissingInputFailsNamingItAndLeavesOutputAlone) {
  ScratchDir scratch;
  WriteFile(scratch / "old.ex_", Text("previous"));
  ToolRun run = RunCompressTool(Quoted(scratch / "absent.exe") + " " + Quoted(scratch / "old.ex_"), scratch);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.errors.find((scratch / "absent.exe").string()), std::string::npos) << run.errors;
  // The input is read before any output is created, so an earlier output must survive with its
  // contents.
  EXPECT_TRUE(ReadFile(scratch / "old.ex_") == Text("previous"));
  EXPECT_EQ(NamesIn(scratch.path()), (std::vector<std::string>{"old.ex_"}));
}

TEST(SzddCompressTool, UnwritableOutputFailsNamingItAndLeavesNothing) {
  ScratchDir scratch;
  WriteFile(scratch / "in.exe", Text("payload"));
  struct Target {
    const char* why;
    fs::path path;
  };
  fs::create_directory(scratch / "a-directory");
  // The two targets fail at different steps: with the folder missing, the temporary file cannot be
  // created; with a folder under the name, it is written but the rename fails.
  for (const Target& target : {Target{"folder missing", scratch / "missing" / "out.ex_"},
                               Target{"name taken by a folder", scratch / "a-directory"}}) {
    SCOPED_TRACE(target.why);
    ToolRun run = RunCompressTool(Quoted(scratch / "in.exe") + " " + Quoted(target.path), scratch);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find(target.path.string()), std::string::npos) << run.errors;
    // Shows that the temporary file is removed after the failed rename.
    EXPECT_EQ(NamesIn(scratch.path()), (std::vector<std::string>{"a-directory", "in.exe"}));
    EXPECT_TRUE(fs::is_empty(scratch / "a-directory"));
  }
}

TEST(SzddCompressTool, WrongArgumentCountPrintsUsage) {
  ScratchDir scratch;
  ToolRun run = RunCompressTool("only-one-argument", scratch);
  // Status 2 is kept for wrong usage, apart from the 1 of a run that failed.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.errors.find("usage"), std::string::npos) << run.errors;
}

}  // namespace
