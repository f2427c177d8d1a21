// Payload compression figures: our szdd-compress against mscompress on real
// PE files, with gzip -9 and xz -9 for scale and the format's floor, the
// fewest bytes any SZDD parse can take, found by an exact search written here
// independently of the compressor.
//
// usage: szdd-bench --work DIR [--corpus LIST] [--budget-mb N | --all] [FILE...]
//   LIST   paths of candidate files, one a line (non-PE entries are passed over)
//   FILE   files measured on their own, each in its own column (the product)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------- the format's floor

constexpr size_t kWindow = 4096;
constexpr size_t kShortest = 3;
constexpr size_t kLongest = 18;
constexpr uint64_t kLiteralBits = 9;
constexpr uint64_t kMatchBits = 17;
constexpr uint64_t kHeaderBytes = 14;
constexpr int32_t kNone = -1;

// Fewest bits of any parse: a forward relaxation over positions, where each
// position's longest match comes from an exhaustive walk of the hash chain of
// its first three bytes (every earlier position with those bytes, newest
// first, until the window ends). The data is preceded by the window's initial
// spaces. A match of the longest length at a distance gives every shorter one.
uint64_t FloorBits(const Bytes& data, std::vector<int32_t>& newestWithKey) {
  std::vector<uint8_t> text(kWindow + data.size(), ' ');
  std::copy(data.begin(), data.end(), text.begin() + kWindow);
  const size_t end = text.size();
  std::fill(newestWithKey.begin(), newestWithKey.end(), kNone);
  std::vector<int32_t> previousWithKey(end, kNone);
  auto keyAt = [&](size_t p) { return size_t(text[p]) << 16 | size_t(text[p + 1]) << 8 | text[p + 2]; };
  auto remember = [&](size_t p) {
    previousWithKey[p] = newestWithKey[keyAt(p)];
    newestWithKey[keyAt(p)] = int32_t(p);
  };
  for (size_t p = 0; p < kWindow && p + 2 < end; ++p) remember(p);

  std::vector<uint64_t> cheapest(data.size() + 1, UINT64_MAX);
  cheapest[0] = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    cheapest[i + 1] = std::min(cheapest[i + 1], cheapest[i] + kLiteralBits);
    const size_t p = kWindow + i;
    if (p + 2 >= end) continue;
    const size_t limit = std::min(kLongest, end - p);
    size_t longest = 0;
    for (int32_t c = newestWithKey[keyAt(p)]; c != kNone && p - size_t(c) <= kWindow && longest < limit;
         c = previousWithKey[size_t(c)]) {
      if (longest != 0 && text[size_t(c) + longest] != text[p + longest]) continue;  // cannot be longer
      size_t length = kShortest;
      while (length < limit && text[size_t(c) + length] == text[p + length]) ++length;
      longest = std::max(longest, length);
    }
    for (size_t length = kShortest; length <= longest; ++length)
      cheapest[i + length] = std::min(cheapest[i + length], cheapest[i] + kMatchBits);
    remember(p);
  }
  return cheapest[data.size()];
}

uint64_t FloorBytes(const Bytes& data, std::vector<int32_t>& scratch) {
  return kHeaderBytes + (FloorBits(data, scratch) + 7) / 8;
}

// ---------------------------------------------------------------- files and programs

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program, its standard output to `output` when given; returns the exit status.
int Run(const std::vector<std::string>& command, const std::string& output = "") {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Timed {
  int status;
  double seconds;
};

Timed RunTimed(const std::vector<std::string>& command) {
  Clock::time_point start = Clock::now();
  int status = Run(command);
  return Timed{status, std::chrono::duration<double>(Clock::now() - start).count()};
}

uint64_t SizeOrZero(const fs::path& path) {
  std::error_code error;
  uintmax_t size = fs::file_size(path, error);
  return error ? 0 : uint64_t(size);
}

// The PE machine field, or 0 for a file that is not a PE image.
uint16_t PeMachine(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t dos[64] = {};
  if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
  uint32_t peOffset = dos[60] | dos[61] << 8 | dos[62] << 16 | uint32_t(dos[63]) << 24;
  uint8_t signature[6] = {};
  in.seekg(peOffset);
  if (!in.read(reinterpret_cast<char*>(signature), sizeof signature)) return 0;
  if (std::memcmp(signature, "PE\0\0", 4) != 0) return 0;
  return uint16_t(signature[4] | signature[5] << 8);
}

const char* StripToolFor(uint16_t machine) {
  switch (machine) {
    case 0x014C: return "i686-w64-mingw32-strip";
    case 0x8664: return "x86_64-w64-mingw32-strip";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- measuring

struct FileFigures {
  uint64_t input = 0;
  uint64_t ours = 0;
  uint64_t theirs = 0;
  uint64_t floor = 0;
  uint64_t gzip = 0;
  uint64_t xz = 0;
  double oursSeconds = 0;
  double theirsSeconds = 0;
};

struct Column {
  std::string title;
  std::vector<fs::path> files;
  std::vector<FileFigures> figures;
  std::vector<std::string> problems;
};

struct Tools {
  std::string compressor;  // our szdd-compress
  fs::path work;
};

// gzip, xz and the floor take no part in the timing, so they run beside it.
void MeasureUntimed(const fs::path& file, const fs::path& work, FileFigures& figures, std::vector<int32_t>& scratch) {
  const std::string out = (work / "untimed.out").string();
  if (Run({"gzip", "-9", "-c", file.string()}, out) == 0) figures.gzip = SizeOrZero(out);
  if (Run({"xz", "-9", "-T1", "-c", file.string()}, out) == 0) figures.xz = SizeOrZero(out);
  figures.floor = FloorBytes(ReadFile(file), scratch);
  fs::remove(out);
}

// mscompress writes NAME_ beside its input, so it gets a link of its own.
void MeasureTimed(const fs::path& file, const Tools& tools, FileFigures& figures, std::vector<std::string>& problems) {
  const fs::path ours = tools.work / "ours.sz";
  const fs::path link = tools.work / "input.bin";
  const fs::path theirs = tools.work / "input.bin_";
  fs::remove(link);
  fs::remove(theirs);
  fs::create_symlink(fs::absolute(file), link);
  ReadFile(file);  // from the page cache from now on, for both tools alike

  Timed run = RunTimed({tools.compressor, file.string(), ours.string()});
  figures.oursSeconds = run.seconds;
  figures.ours = SizeOrZero(ours);
  if (run.status != 0) problems.push_back("szdd-compress failed on " + file.string());

  run = RunTimed({"mscompress", link.string()});
  figures.theirsSeconds = run.seconds;
  figures.theirs = SizeOrZero(theirs);
  if (run.status != 0 || figures.theirs == 0) problems.push_back("mscompress failed on " + file.string());
  fs::remove(ours);
  fs::remove(theirs);
  fs::remove(link);
}

void MeasureColumn(Column& column, const Tools& tools) {
  column.figures.assign(column.files.size(), FileFigures{});
  const fs::path untimedWork = tools.work / "untimed";
  fs::create_directories(untimedWork);
  std::future<void> untimed = std::async(std::launch::async, [&] {
    std::vector<int32_t> scratch(size_t(1) << 24);
    for (size_t i = 0; i < column.files.size(); ++i)
      MeasureUntimed(column.files[i], untimedWork, column.figures[i], scratch);
  });
  for (size_t i = 0; i < column.files.size(); ++i) {
    column.figures[i].input = SizeOrZero(column.files[i]);
    MeasureTimed(column.files[i], tools, column.figures[i], column.problems);
  }
  untimed.get();
  for (size_t i = 0; i < column.files.size(); ++i)
    if (column.figures[i].ours < column.figures[i].floor)
      column.problems.push_back("ours is below the exact floor on " + column.files[i].string() + ": one of the two is wrong");
}

// ---------------------------------------------------------------- the corpus

struct Candidate {
  uint64_t size;
  fs::path path;
};

std::vector<Candidate> ReadCorpus(const fs::path& list) {
  std::vector<Candidate> corpus;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    std::error_code error;
    if (line.empty() || !fs::is_regular_file(line, error) || PeMachine(line) == 0) continue;
    corpus.push_back(Candidate{SizeOrZero(line), line});
  }
  std::sort(corpus.begin(), corpus.end(), [](const Candidate& a, const Candidate& b) {
    return a.size != b.size ? a.size < b.size : a.path < b.path;
  });
  return corpus;
}

uint64_t TotalSize(const std::vector<Candidate>& files) {
  uint64_t total = 0;
  for (const Candidate& file : files) total += file.size;
  return total;
}

// Every step-th file in size order, from the middle of each stride, with the
// smallest step whose files fit the budget: the sizes stay spread like the
// corpus's.
std::vector<Candidate> SampleBySize(const std::vector<Candidate>& corpus, uint64_t budget, size_t& step) {
  for (step = 1;; ++step) {
    std::vector<Candidate> sample;
    for (size_t i = step / 2; i < corpus.size(); i += step) sample.push_back(corpus[i]);
    if (TotalSize(sample) <= budget || sample.size() <= 1) return sample;
  }
}

std::vector<fs::path> StripDebug(const std::vector<Candidate>& files, const fs::path& into,
                                 std::vector<std::string>& problems) {
  fs::create_directories(into);
  std::vector<fs::path> stripped;
  for (size_t i = 0; i < files.size(); ++i) {
    const char* tool = StripToolFor(PeMachine(files[i].path));
    fs::path out = into / (std::to_string(i) + "-" + files[i].path.filename().string());
    if (tool == nullptr || Run({tool, "--strip-debug", "-o", out.string(), files[i].path.string()}) != 0) {
      problems.push_back(std::string("could not strip ") + files[i].path.string() + " with " + (tool ? tool : "(no tool)"));
      continue;
    }
    stripped.push_back(out);
  }
  return stripped;
}

// ---------------------------------------------------------------- the table

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string Percent(double part, double whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", whole > 0 ? 100.0 * part / whole : 0.0);
  return text;
}

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

std::string SizeWithRatio(uint64_t size, uint64_t input) { return Grouped(size) + " (" + Percent(size, input) + ")"; }

std::string RatioSpread(const std::vector<FileFigures>& figures, uint64_t FileFigures::*field) {
  std::vector<double> ratios;
  for (const FileFigures& f : figures)
    if (f.input) ratios.push_back(100.0 * double(f.*field) / double(f.input));
  if (ratios.empty()) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f%% [%.2f-%.2f]", Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  return text;
}

std::string Throughput(uint64_t bytes, double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0);
  return text;
}

struct Totals {
  uint64_t input = 0, ours = 0, theirs = 0, floor = 0, gzip = 0, xz = 0;
  double oursSeconds = 0, theirsSeconds = 0;
  size_t atFloor = 0;
};

Totals Sum(const std::vector<FileFigures>& figures) {
  Totals t;
  for (const FileFigures& f : figures) {
    t.input += f.input;
    t.ours += f.ours;
    t.theirs += f.theirs;
    t.floor += f.floor;
    t.gzip += f.gzip;
    t.xz += f.xz;
    t.oursSeconds += f.oursSeconds;
    t.theirsSeconds += f.theirsSeconds;
    t.atFloor += f.ours == f.floor;
  }
  return t;
}

std::string SignedBytes(int64_t difference) {
  return (difference < 0 ? "-" : "+") + Grouped(uint64_t(difference < 0 ? -difference : difference));
}

void PrintTable(const std::vector<Column>& columns) {
  std::vector<std::string> labels = {"files",
                                     "input bytes",
                                     "ours (szdd-compress)",
                                     "mscompress",
                                     "ours minus mscompress",
                                     "per-file ratio, ours: median [min-max]",
                                     "per-file ratio, mscompress",
                                     "floor (exact dynamic program)",
                                     "ours above the floor",
                                     "files where ours is at the floor",
                                     "gzip -9",
                                     "xz -9",
                                     "throughput ours, MB/s of input",
                                     "throughput mscompress, MB/s"};
  std::vector<std::vector<std::string>> cells;
  for (const Column& column : columns) {
    Totals t = Sum(column.figures);
    int64_t aboveFloor = int64_t(t.ours) - int64_t(t.floor);
    cells.push_back({std::to_string(column.figures.size()), Grouped(t.input), SizeWithRatio(t.ours, t.input),
                     SizeWithRatio(t.theirs, t.input),
                     SignedBytes(int64_t(t.ours) - int64_t(t.theirs)) + " (" +
                         Percent(double(int64_t(t.ours) - int64_t(t.theirs)), double(t.theirs)) + ")",
                     RatioSpread(column.figures, &FileFigures::ours), RatioSpread(column.figures, &FileFigures::theirs),
                     SizeWithRatio(t.floor, t.input),
                     SignedBytes(aboveFloor) + " bytes (" + Percent(double(aboveFloor), double(t.floor)) + ")",
                     std::to_string(t.atFloor) + " of " + std::to_string(column.figures.size()),
                     SizeWithRatio(t.gzip, t.input), SizeWithRatio(t.xz, t.input), Throughput(t.input, t.oursSeconds),
                     Throughput(t.input, t.theirsSeconds)});
  }
  size_t labelWidth = 0;
  for (const std::string& label : labels) labelWidth = std::max(labelWidth, label.size());
  std::vector<size_t> widths;
  for (size_t c = 0; c < columns.size(); ++c) {
    size_t width = columns[c].title.size();
    for (const std::string& cell : cells[c]) width = std::max(width, cell.size());
    widths.push_back(width);
  }
  std::printf("%-*s", int(labelWidth), "");
  for (size_t c = 0; c < columns.size(); ++c) std::printf("  %-*s", int(widths[c]), columns[c].title.c_str());
  std::printf("\n");
  for (size_t row = 0; row < labels.size(); ++row) {
    std::printf("%-*s", int(labelWidth), labels[row].c_str());
    for (size_t c = 0; c < columns.size(); ++c) std::printf("  %-*s", int(widths[c]), cells[c][row].c_str());
    std::printf("\n");
  }
}

// ---------------------------------------------------------------- main

struct Options {
  fs::path work;
  fs::path corpus;
  uint64_t budget = 40'000'000;
  bool all = false;
  std::vector<fs::path> files;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    bool hasValue = i + 1 < argc;
    if (word == "--work" && hasValue) options.work = argv[++i];
    else if (word == "--corpus" && hasValue) options.corpus = argv[++i];
    else if (word == "--budget-mb" && hasValue) options.budget = uint64_t(std::stod(argv[++i]) * 1e6);
    else if (word == "--all") options.all = true;
    else if (word.rfind("--", 0) == 0) return false;
    else options.files.push_back(word);
  }
  return !options.work.empty() && (!options.corpus.empty() || !options.files.empty());
}

std::vector<fs::path> PathsOf(const std::vector<Candidate>& files) {
  std::vector<fs::path> paths;
  for (const Candidate& file : files) paths.push_back(file.path);
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s --work DIR [--corpus LIST] [--budget-mb N | --all] [FILE...]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the long runs show how far they got
  Clock::time_point start = Clock::now();
  fs::create_directories(options.work);
  Tools tools{SZDD_COMPRESS_TOOL, options.work};
  std::vector<Column> columns;
  std::vector<std::string> problems;

  if (!options.corpus.empty()) {
    std::vector<Candidate> corpus = ReadCorpus(options.corpus);
    if (corpus.empty()) {
      std::fprintf(stderr, "no PE files among the paths in %s\n", options.corpus.c_str());
      return 1;
    }
    size_t step = 1;
    std::vector<Candidate> sample = options.all ? corpus : SampleBySize(corpus, options.budget, step);
    std::printf("corpus: %zu PE files, %s bytes\n", corpus.size(), Grouped(TotalSize(corpus)).c_str());
    if (sample.size() == corpus.size())
      std::printf("measured: all of them\n");
    else
      std::printf("measured: a SAMPLE, every %zu%s file in size order: %zu files, %s bytes (run.sh --all for the whole corpus)\n",
                  step, step == 2 ? "nd" : step == 3 ? "rd" : "th", sample.size(), Grouped(TotalSize(sample)).c_str());
    columns.push_back(Column{"Wine PE files", PathsOf(sample), {}, {}});
    columns.push_back(Column{"same, debug stripped", StripDebug(sample, options.work / "stripped", problems), {}, {}});
  }
  for (const fs::path& file : options.files) columns.push_back(Column{file.filename().string(), {file}, {}, {}});

  for (Column& column : columns) {
    if (isatty(2)) std::fprintf(stderr, "measuring %s: %zu files\n", column.title.c_str(), column.files.size());
    MeasureColumn(column, tools);
    problems.insert(problems.end(), column.problems.begin(), column.problems.end());
  }
  std::printf("\n");
  PrintTable(columns);
  std::printf("\nratios are compressed size / input size; throughput is the wall clock of each tool's own process,\n"
              "one file at a time (mscompress reads its input one byte per system call).\n");
  for (const std::string& problem : problems) std::printf("PROBLEM: %s\n", problem.c_str());
  std::printf("benchmark time: %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
  return problems.empty() ? 0 : 1;
}
