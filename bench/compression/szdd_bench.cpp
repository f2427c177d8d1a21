// Payload compression figures: our szdd-compress against mscompress on real
// PE files, with gzip -9 and xz -9 for scale and the format's floor, the
// fewest bytes any SZDD parse can take (szdd_floor.cpp, checked by
// floor_test.cpp). Both compressors' outputs are expanded by Debian's
// msexpand and by libmspack and must give the input back byte for byte; a size
// for output that does not expand is not shown.
//
// The two compressors are timed first, one process at a time on a quiet
// machine; everything else (gzip, xz, the floor, the expansions) runs after,
// on every core.
//
// usage: szdd-bench --work DIR [--corpus LIST] [--budget-mb N | --all] [FILE...]
//   LIST   paths of candidate files, one a line (non-PE entries are passed over)
//   FILE   files measured on their own, each in its own column (the product)
#include <fcntl.h>
#include <mspack.h>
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
#include <atomic>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "szdd_floor.h"

// Turns lists of files into columns of figures and prints them as one table. Each Column carries
// its files, their FileFigures and its problems through two passes: MeasureTimedColumn sizes the
// per-file vectors, times both compressors and leaves their outputs on disk, and
// MeasureUntimedColumns reads those outputs, checks them and deletes them, so the order of the two
// passes is fixed. A tool that fails adds a line of text to the problems instead of stopping the
// run. These lines are printed after the table and turn the exit status into 1.
extern char** environ;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------- files and programs

Bytes ReadFile(const fs::path& path) {
  // A file that can't be opened gives an empty result, not an error, so callers that compare
  // contents see a missing file as an empty one.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program, its standard output to `output` and its standard input from
// `input` when given; returns the exit status.
int Run(const std::vector<std::string>& command, const std::string& output = "", const std::string& input = "") {
  // The array holds pointers into the strings of `command`, which outlive the call. posix_spawnp
  // wants the list closed by a null pointer and looks the program up in PATH when its name has no
  // slash.
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is standard output and 0 is standard input. An empty name adds no action, so the
  // child then inherits the bench's own stream.
  if (!output.empty()) posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 means that the program couldn't be started or, below, that it was ended by a signal. Exit
  // statuses lie in 0 to 255, so the two can't be confused, and callers need only test for 0.
  if (error != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Timed {
  int status;
  double seconds;
};

// The time covers starting the process, its whole run and waiting for its end. The steady clock
// keeps a change of the system time out of the figure.
Timed RunTimed(const std::vector<std::string>& command) {
  Clock::time_point start = Clock::now();
  int status = Run(command);
  return Timed{status, std::chrono::duration<double>(Clock::now() - start).count()};
}

// An absent file and an empty one both give 0. The error code overload keeps an absent output, the
// usual trace of a failed tool, from throwing.
uint64_t SizeOrZero(const fs::path& path) {
  std::error_code error;
  uintmax_t size = fs::file_size(path, error);
  return error ? 0 : uint64_t(size);
}

// The PE machine field, or 0 for a file that is not a PE image.
uint16_t PeMachine(const fs::path& path) {
  // Reads shorter than the headers return 0, so tiny and truncated files are passed over like
  // other formats. A PE image whose machine field is itself 0 is passed over too.
  std::ifstream in(path, std::ios::binary);
  uint8_t dos[64] = {};
  if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
  // The four bytes at offset 60 hold the little-endian offset of the PE signature: 80 00 00 00
  // gives 128. The top byte is widened to unsigned first, because shifting it as an int could
  // reach the sign bit.
  uint32_t peOffset = dos[60] | dos[61] << 8 | dos[62] << 16 | uint32_t(dos[63]) << 24;
  uint8_t signature[6] = {};
  in.seekg(peOffset);
  if (!in.read(reinterpret_cast<char*>(signature), sizeof signature)) return 0;
  if (std::memcmp(signature, "PE\0\0", 4) != 0) return 0;
  // The machine field follows the four signature bytes, low byte first: 4C 01 gives 0x014C, the
  // value StripToolFor looks up.
  return uint16_t(signature[4] | signature[5] << 8);
}

// Null for any other machine; StripDebug then reports the file and leaves it out of its column.
const char* StripToolFor(uint16_t machine) {
  switch (machine) {
    case 0x014C: return "i686-w64-mingw32-strip";
    case 0x8664: return "x86_64-w64-mingw32-strip";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- measuring

struct FileFigures {
  // Sizes are in bytes. One that couldn't be obtained stays 0.
  uint64_t input = 0;
  uint64_t ours = 0;
  uint64_t theirs = 0;
  uint64_t floor = 0;
  uint64_t gzip = 0;
  uint64_t xz = 0;
  double oursSeconds = 0;
  double theirsSeconds = 0;
  bool oursExpands = false;    // both decoders gave the input back
  bool theirsExpands = false;
};

// `figures`, `oursOut` and `theirsOut` run parallel to `files`: one index names the same file in
// all four. They start empty and get their length in MeasureTimedColumn. After that no vector of
// this set may grow, since worker threads write into its elements.
struct Column {
  std::string title;
  std::vector<fs::path> files;
  std::vector<FileFigures> figures;
  std::vector<std::string> problems;
  std::vector<fs::path> oursOut;  // the compressed files, kept for the checks after the timing
  std::vector<fs::path> theirsOut;
};

struct Tools {
  std::string compressor;  // our szdd-compress
  // Scratch root for links, outputs and stripped copies. The link names below it are fixed, so two
  // runs can't share one directory at the same time.
  fs::path work;
};

// mscompress writes NAME_ beside its input, so it gets a link of its own.
void MeasureTimed(size_t index, const Tools& tools, Column& column, const fs::path& keep) {
  const fs::path& file = column.files[index];
  FileFigures& figures = column.figures[index];
  const fs::path ours = keep / (std::to_string(index) + ".ours");
  const fs::path theirs = keep / (std::to_string(index) + ".mscompress");
  const fs::path link = tools.work / "input.bin";
  const fs::path linkOut = tools.work / "input.bin_";
  // Leftovers of an interrupted run go first: create_symlink throws when the name exists, and an
  // old output could be taken for the new one if mscompress failed.
  fs::remove(link);
  fs::remove(linkOut);
  // The target is made absolute because a relative one would be resolved from the link's folder,
  // not from the current directory.
  fs::create_symlink(fs::absolute(file), link);
  ReadFile(file);  // from the page cache from now on, for both tools alike

  Timed run = RunTimed({tools.compressor, file.string(), ours.string()});
  figures.oursSeconds = run.seconds;
  figures.ours = SizeOrZero(ours);
  if (run.status != 0) column.problems.push_back("szdd-compress failed on " + file.string());

  run = RunTimed({"mscompress", link.string()});
  figures.theirsSeconds = run.seconds;
  figures.theirs = SizeOrZero(linkOut);
  // Size 0 counts as failure even with exit status 0, since SizeOrZero gives 0 when the expected
  // output isn't there.
  if (run.status != 0 || figures.theirs == 0) column.problems.push_back("mscompress failed on " + file.string());
  std::error_code ignored;
  // The output moves out of the way before the next file reuses the link's name. If there is
  // nothing to move, the error is dropped here, as the failure is already noted and the expansion
  // check will report the file again.
  fs::rename(linkOut, theirs, ignored);
  fs::remove(link);
  column.oursOut[index] = ours;
  column.theirsOut[index] = theirs;
}

// "" when both decoders give `original` back from `compressed`, else what went wrong.
std::string ExpansionProblem(const fs::path& compressed, const Bytes& original, const fs::path& scratch) {
  // Both decoders write to this one name, so `scratch` must belong to a single thread.
  const std::string out = (scratch / "expanded").string();
  std::string problem;
  if (Run({"msexpand"}, out, compressed.string()) != 0) problem = "msexpand failed";
  else if (ReadFile(out) != original) problem = "msexpand gives other bytes";
  // Removed before libmspack runs, so that its result can't be mistaken for what msexpand left
  // behind. A problem with msexpand ends the check here, and libmspack isn't tried.
  fs::remove(out);
  if (!problem.empty()) return problem;

  msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(nullptr);
  if (decompressor == nullptr) return "no libmspack decompressor";
  msszddd_header* header = decompressor->open(decompressor, compressed.c_str());
  if (header == nullptr) problem = "libmspack refused the header";
  else if (decompressor->extract(decompressor, header, out.c_str()) != MSPACK_ERR_OK) problem = "libmspack failed";
  else if (ReadFile(out) != original) problem = "libmspack gives other bytes";
  // The header belongs to the decompressor that opened it and is closed before that is destroyed.
  // This also runs after a failed extraction; a refused header is null and has nothing to close.
  if (header) decompressor->close(decompressor, header);
  mspack_destroy_szdd_decompressor(decompressor);
  fs::remove(out);
  return problem;
}

// Everything that takes no part in the timing, for one file: gzip, xz, the
// floor and both expansions; then the compressed files go.
void MeasureUntimed(Column& column, size_t index, const fs::path& scratch, SzddFloor& floor,
                    std::vector<std::string>& problems) {
  const fs::path& file = column.files[index];
  FileFigures& figures = column.figures[index];
  const std::string out = (scratch / "untimed.out").string();
  // A size is taken only on exit status 0, because a failed run can leave a partial file that
  // would look like very good compression.
  if (Run({"gzip", "-9", "-c", file.string()}, out) == 0) figures.gzip = SizeOrZero(out);
  if (Run({"xz", "-9", "-T1", "-c", file.string()}, out) == 0) figures.xz = SizeOrZero(out);
  fs::remove(out);
  const Bytes original = ReadFile(file);
  figures.floor = floor.Bytes(original);
  for (bool oursSide : {true, false}) {
    // The paths come from the timed pass. Ours is checked first, then mscompress's, by the same
    // two decoders against the same original bytes.
    const fs::path& compressed = oursSide ? column.oursOut[index] : column.theirsOut[index];
    std::string problem = ExpansionProblem(compressed, original, scratch);
    (oursSide ? figures.oursExpands : figures.theirsExpands) = problem.empty();
    if (!problem.empty())
      problems.push_back(std::string(oursSide ? "szdd-compress" : "mscompress") + " output of " + file.string() +
                         " does not expand: " + problem);
    // Removed whatever the verdict, so a second untimed pass over the same column would find
    // nothing to check.
    fs::remove(compressed);
  }
  // The floor binds only streams that expand to the input. A broken output may well be shorter, so
  // it's left out of this comparison.
  if (figures.oursExpands && figures.ours < figures.floor)
    problems.push_back("ours is below the exact floor on " + file.string() + ": one of the two is wrong");
}

void MeasureTimedColumn(Column& column, size_t number, const Tools& tools) {
  // All three vectors get their full length before MeasureTimed writes to them by index.
  column.figures.assign(column.files.size(), FileFigures{});
  column.oursOut.assign(column.files.size(), fs::path());
  column.theirsOut.assign(column.files.size(), fs::path());
  // Output names are built from the index within the column, which starts at 0 in each, so the
  // column number in the folder name keeps 0.ours of one column from overwriting that of another.
  const fs::path keep = tools.work / ("outputs-" + std::to_string(number));
  fs::create_directories(keep);
  for (size_t i = 0; i < column.files.size(); ++i) {
    column.figures[i].input = SizeOrZero(column.files[i]);
    MeasureTimed(i, tools, column, keep);
  }
}

// The untimed work of every column, largest files first, on every core.
void MeasureUntimedColumns(std::vector<Column>& columns, const Tools& tools) {
  // Holds a pointer into `columns`, which must not be resized until the threads have been joined.
  struct Job {
    Column* column;
    size_t index;
  };
  std::vector<Job> jobs;
  for (Column& column : columns)
    for (size_t i = 0; i < column.files.size(); ++i) jobs.push_back(Job{&column, i});
  // The input sizes were filled in by the timed pass. With the largest jobs first, a long one is
  // less likely to start last and run alone while the other threads sit idle.
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
    return a.column->figures[a.index].input > b.column->figures[b.index].input;
  });
  // Each fetch-and-add hands out a different job, so no two threads write the same FileFigures and
  // the figures need no lock. The problem list of a column is shared by all its jobs and does need
  // one.
  std::atomic<size_t> next{0};
  std::mutex problemsLock;
  // Between 1 and 12 threads: hardware_concurrency may return 0 when it can't tell, which becomes
  // 1, while 16 becomes 12.
  const unsigned workers = std::max(1u, std::min(std::thread::hardware_concurrency(), 12u));
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      // One folder per thread, because the names used inside it are the same for every job.
      const fs::path scratch = tools.work / ("untimed-" + std::to_string(w));
      fs::create_directories(scratch);
      SzddFloor floor;
      for (size_t j; (j = next++) < jobs.size();) {
        // Gathered per job and appended afterwards, so the lock is held for the copy only and not
        // while tools run.
        std::vector<std::string> problems;
        MeasureUntimed(*jobs[j].column, jobs[j].index, scratch, floor, problems);
        std::lock_guard<std::mutex> hold(problemsLock);
        jobs[j].column->problems.insert(jobs[j].column->problems.end(), problems.begin(), problems.end());
      }
    });
  for (std::thread& thread : threads) thread.join();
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
  // Ties in size are broken by path, which makes the order, and so the sample, independent of the
  // order of lines in the list.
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
  // The step that was used goes back through the reference, for the message in main. The loop ends
  // even with a budget of 0, because a growing step brings the sample down to one file.
  for (step = 1;; ++step) {
    std::vector<Candidate> sample;
    // Starting at half a step avoids always favouring the smallest file of each stride: 10 files
    // with step 4 give indexes 2 and 6, with step 3 they give 1, 4 and 7.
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
    // The index in front keeps files of the same name from different folders apart. A file that
    // fails is skipped, so this column may hold fewer files than the one it is compared with.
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
  // Works on its own copy, since it sorts. With an even count the middle two are averaged: 40, 50,
  // 60, 90 gives 55.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string Percent(double part, double whole) {
  char text[32];
  // A whole of 0 prints as 0.00% instead of dividing by zero. 135 of 270 gives 50.00%.
  std::snprintf(text, sizeof text, "%.2f%%", whole > 0 ? 100.0 * part / whole : 0.0);
  return text;
}

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  // Commas go in from the right, so the positions still to come stay valid: 1234567 becomes
  // 1234,567 at 4 and then 1,234,567 at 1.
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

std::string SizeWithRatio(uint64_t size, uint64_t input) { return Grouped(size) + " (" + Percent(size, input) + ")"; }

// The member pointer picks which size is compared with the input. Here each file weighs the same,
// whereas the ratios made from Totals weigh by size. Empty inputs have no ratio and are left out;
// if none remain, the cell is a dash.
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
  // Megabytes are of 1,000,000 bytes: 40,000,000 bytes in 8 s give 5.00.
  std::snprintf(text, sizeof text, "%.2f", seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0);
  return text;
}

struct Totals {
  uint64_t input = 0, ours = 0, theirs = 0, floor = 0, gzip = 0, xz = 0;
  double oursSeconds = 0, theirsSeconds = 0;
  size_t atFloor = 0;
  size_t oursExpand = 0, theirsExpand = 0;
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
    // The comparison and the two flags below add 0 or 1, which turns them into counts of files.
    t.atFloor += f.ours == f.floor;
    t.oursExpand += f.oursExpands;
    t.theirsExpand += f.theirsExpands;
  }
  return t;
}

std::string SignedBytes(int64_t difference) {
  // Zero is shown as +0. The minus sign is written apart so that Grouped sees digits only.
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
                                     "expand back byte for byte: ours / mscompress",
                                     "floor (exact search, checked by floor_test)",
                                     "ours above the floor",
                                     "files where ours is at the floor",
                                     "gzip -9",
                                     "xz -9",
                                     "throughput ours, MB/s of input",
                                     "throughput mscompress, MB/s"};
  std::vector<std::vector<std::string>> cells;
  for (const Column& column : columns) {
    Totals t = Sum(column.figures);
    const size_t files = column.figures.size();
    // A size of output that does not expand is no figure: such cells say so instead.
    const std::string noFigure = "not a figure: output that does not expand";
    // One file that doesn't expand withholds the whole column's figure for that compressor, since
    // the total includes its size. `both` needs the two sides to be complete.
    auto ours = [&](const std::string& cell) { return t.oursExpand == files ? cell : noFigure; };
    auto theirs = [&](const std::string& cell) { return t.theirsExpand == files ? cell : noFigure; };
    auto both = [&](const std::string& cell) { return ours(theirs(cell)); };
    // Converted to signed before subtracting; as unsigned values, a result below zero would wrap
    // to a huge number.
    int64_t aboveFloor = int64_t(t.ours) - int64_t(t.floor);
    // The cells stand in the order of `labels`, and the printing loop pairs them by row number, so
    // a new row must be added at the same place in both lists.
    cells.push_back({std::to_string(files), Grouped(t.input), ours(SizeWithRatio(t.ours, t.input)),
                     theirs(SizeWithRatio(t.theirs, t.input)),
                     both(SignedBytes(int64_t(t.ours) - int64_t(t.theirs)) + " (" +
                          Percent(double(int64_t(t.ours) - int64_t(t.theirs)), double(t.theirs)) + ")"),
                     ours(RatioSpread(column.figures, &FileFigures::ours)),
                     theirs(RatioSpread(column.figures, &FileFigures::theirs)),
                     std::to_string(t.oursExpand) + " of " + std::to_string(files) + " / " +
                         std::to_string(t.theirsExpand) + " of " + std::to_string(files),
                     SizeWithRatio(t.floor, t.input),
                     ours(SignedBytes(aboveFloor) + " bytes (" + Percent(double(aboveFloor), double(t.floor)) + ")"),
                     ours(std::to_string(t.atFloor) + " of " + std::to_string(files)),
                     SizeWithRatio(t.gzip, t.input), SizeWithRatio(t.xz, t.input),
                     ours(Throughput(t.input, t.oursSeconds)), theirs(Throughput(t.input, t.theirsSeconds))});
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
  // In bytes. Applies to the corpus only, and not when `all` is set.
  uint64_t budget = 40'000'000;
  bool all = false;
  std::vector<fs::path> files;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // An option that needs a value but comes last fails its own test, falls through to the check
    // for leading dashes and is rejected, instead of being taken as a file.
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
    // With --all the step stays 1.
    std::vector<Candidate> sample = options.all ? corpus : SampleBySize(corpus, options.budget, step);
    std::printf("corpus: %zu PE files, %s bytes\n", corpus.size(), Grouped(TotalSize(corpus)).c_str());
    if (sample.size() == corpus.size())
      std::printf("measured: all of them\n");
    else
      std::printf("measured: a SAMPLE, every %zu%s file in size order: %zu files, %s bytes (run.sh --all for the whole corpus)\n",
                  step, step == 2 ? "nd" : step == 3 ? "rd" : "th", sample.size(), Grouped(TotalSize(sample)).c_str());
    columns.push_back(Column{"Wine PE files", PathsOf(sample), {}, {}});
    // Made from the sample, not from the whole corpus, so that the two columns describe the same
    // files before and after stripping.
    columns.push_back(Column{"same, debug stripped", StripDebug(sample, options.work / "stripped", problems), {}, {}});
  }
  // Named files are measured as they are, without the PE test, the budget or stripping.
  for (const fs::path& file : options.files) columns.push_back(Column{file.filename().string(), {file}, {}, {}});

  for (size_t c = 0; c < columns.size(); ++c) {
    // Progress goes to standard error, and only to a terminal, so a redirected report holds
    // nothing but results.
    if (isatty(2)) std::fprintf(stderr, "timing %s: %zu files\n", columns[c].title.c_str(), columns[c].files.size());
    MeasureTimedColumn(columns[c], c, tools);
  }
  if (isatty(2)) std::fprintf(stderr, "gzip, xz, the floor and the expansions\n");
  MeasureUntimedColumns(columns, tools);
  // The threads have been joined by now, so the lists can be read without the lock. Stripping
  // problems, noted earlier, come first.
  for (const Column& column : columns) problems.insert(problems.end(), column.problems.begin(), column.problems.end());
  std::printf("\n");
  PrintTable(columns);
  std::printf("\nratios are compressed size / input size; throughput is the wall clock of each tool's own process,\n"
              "one file at a time, none of the bench's other work beside them (mscompress reads its input one byte per system call);\n"
              "gzip, xz, the floor and the expansions (Debian's msexpand and libmspack) ran after the timing.\n");
  for (const std::string& problem : problems) std::printf("PROBLEM: %s\n", problem.c_str());
  std::printf("benchmark time: %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
  // 0 only when nothing was reported; 2 is kept for wrong usage. The table is printed either way.
  return problems.empty() ? 0 : 1;
}
