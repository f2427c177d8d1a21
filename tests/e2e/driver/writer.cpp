#include "writer.h"

#include <map>
#include <set>

#include "installation.h"
#include "machine.h"
#include "payload_file.h"
#include "report.h"

namespace e2e {
namespace {

const char kReadyEvent[] = "BrindlexE2eWriterReady";
const char kStopEvent[] = "BrindlexE2eWriterStop";
// The writer's own names in TMP: none starts with BX.
const char kMovedPrefix[] = "moved-";
const char kOwnPrefix[] = "own-";
const char kStagingName[] = "staging";
// Every combination of FILE_SHARE_READ, _WRITE and _DELETE, the most permissive first.
const DWORD kShareModes[] = {7, 3, 5, 1, 6, 2, 4, 0};
const DWORD kFullSizeWaitMs = 3000;

std::string ReportPath() { return SuiteLayout().folder + "\\out\\writer.txt"; }

std::vector<std::string> EntriesOf(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  for (const std::string& name : FilesMatching(folder, pattern))
    if (name != "." && name != "..") names.push_back(name);
  return names;
}

class Writer {
 public:
  Writer(WriterAttack attack, const std::string& knownName, DWORD payloadSize, const std::string& szdd)
      : attack_(attack), knownName_(knownName), tmp_(SuiteLayout().tmp), payloadSize_(payloadSize), szdd_(szdd) {}

  void Scan() {
    ++scans_;
    for (const std::string& name : EntriesOf(tmp_, "BX*")) {
      std::string path = tmp_ + "\\" + name;
      if (own_.count(path)) continue;
      if (!FileExists(path) && !DirectoryExists(path)) continue;  // gone since the listing
      if (FileExists(path)) {
        Saw(path, "file");
        if (attack_ == WriterAttack::kWriteInto) AttackFile(path);
      } else if (Saw(path, "folder")) {
        AttackFolder(path);
      }
    }
  }

  // Takes away what it made, so that the machine is left as the installer left it.
  void CleanUp() {
    for (auto it = own_.rbegin(); it != own_.rend(); ++it) {
      DeleteFileA(it->c_str());
      RemoveDirectoryA(it->c_str());
    }
    for (const std::string& moved : moved_) {
      for (const std::string& file : EntriesOf(moved, "*")) {
        Line("the installer's folder moved aside still held " + Quote(file));
        DeleteFileA((moved + "\\" + file).c_str());
      }
      RemoveDirectoryA(moved.c_str());
    }
    Line(Format("scanned TMP %lu times", scans_));
  }

  void Line(const std::string& line) { lines_.push_back(line); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  // True the first time.
  bool Saw(const std::string& path, const char* kind) {
    if (!seen_.insert(path).second) return false;
    Line(std::string("saw the ") + kind + " " + Quote(path));
    return true;
  }

  // The installer's file comes a moment after its folder: the folder is watched
  // closely until it does (for its known name alone, when an earlier run saw it).
  // For a replacement the writer's own folder is made meanwhile, its SZDD in it
  // under the known name, or a name of its own until the installer's is seen.
  void AttackFolder(const std::string& folder) {
    std::string name = folder.substr(folder.find_last_of('\\') + 1);
    std::string own = tmp_ + "\\" + kOwnPrefix + name;
    if (attack_ == WriterAttack::kReplaceFolder && !MakeOwnFolder(own)) return;
    std::vector<std::string> inside;
    for (DWORD start = GetTickCount(); GetTickCount() - start < kFullSizeWaitMs && DirectoryExists(folder);) {
      if (!knownName_.empty() && FileExists(folder + "\\" + knownName_)) inside = {knownName_};
      else if (knownName_.empty()) inside = EntriesOf(folder, "*");
      if (!inside.empty()) break;
    }
    if (inside.empty()) {
      Line("the folder " + Quote(folder) + " went or stayed empty");
      return;
    }
    for (const std::string& file : inside) Saw(folder + "\\" + file, "file");
    if (attack_ == WriterAttack::kReplaceFolder) {
      SwapFolder(folder, own, inside.front());
      return;
    }
    for (const std::string& file : inside) AttackFile(folder + "\\" + file);
  }

  // Tried once, from the moment it is seen, while the installer must hold it (a try
  // after it has let go of the file would prove nothing).
  void AttackFile(const std::string& path) {
    if (!tried_.insert(path).second) return;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD share = 0, error = 0;
    for (DWORD mode : kShareModes) {
      file = CreateFileA(path.c_str(), GENERIC_WRITE, mode, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        share = mode;
        break;
      }
      error = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) {
      Line(Format("refused: %s cannot be opened for writing with any share mode (last error %lu)", Quote(path).c_str(),
                  error));
      return;
    }
    // As the attack did: wait until the installer has written the whole payload.
    DWORD size = 0;
    for (DWORD waited = 0; (size = GetFileSize(file, nullptr)) < payloadSize_ && waited < kFullSizeWaitMs; ++waited)
      Sleep(1);
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    bool wrote = WriteFile(file, szdd_.data(), szdd_.size(), &written, nullptr) && written == szdd_.size() &&
                 SetEndOfFile(file);
    error = GetLastError();
    CloseHandle(file);
    if (wrote)
      Line(Format("wrote its SZDD (%lu bytes) into %s, opened with share mode %lu when it held %lu bytes", written,
                  Quote(path).c_str(), share, size));
    else
      Line(Format("opened %s for writing (share mode %lu) but could not write it (error %lu)", Quote(path).c_str(),
                  share, error));
  }

  bool MakeOwnFolder(const std::string& own) {
    stagedAs_ = knownName_.empty() ? kStagingName : knownName_;
    own_.insert(own);
    own_.insert(own + "\\" + stagedAs_);
    if (CreateDirectoryA(own.c_str(), nullptr) && WriteFileBytes(own + "\\" + stagedAs_, szdd_)) return true;
    Line(Format("cannot make its own folder %s (error %lu)", Quote(own).c_str(), GetLastError()));
    return false;
  }

  // Its own folder, made whole beforehand, takes the installer's folder's name:
  // the name is without a folder only between the two moves.
  void SwapFolder(const std::string& folder, const std::string& own, const std::string& fileName) {
    std::string moved = tmp_ + "\\" + kMovedPrefix + folder.substr(folder.find_last_of('\\') + 1);
    own_.insert(own + "\\" + fileName);
    if (stagedAs_ != fileName && !MoveFileA((own + "\\" + stagedAs_).c_str(), (own + "\\" + fileName).c_str())) {
      Line(Format("cannot name its SZDD %s (error %lu)", Quote(fileName).c_str(), GetLastError()));
      return;
    }
    if (!MoveFileA(folder.c_str(), moved.c_str())) {
      Line(Format("refused: the folder %s cannot be moved aside (error %lu)", Quote(folder).c_str(), GetLastError()));
      return;
    }
    moved_.push_back(moved);
    own_.insert(folder);
    own_.insert(folder + "\\" + fileName);
    if (MoveFileA(own.c_str(), folder.c_str()))
      Line("moved the folder " + Quote(folder) + " aside and put its own in its place, holding its SZDD as " +
           Quote(folder + "\\" + fileName));
    else
      Line(Format("moved %s aside but cannot put its own in its place (error %lu)", Quote(folder).c_str(),
                  GetLastError()));
  }

  WriterAttack attack_;
  std::string knownName_, stagedAs_;
  std::string tmp_;
  DWORD payloadSize_;
  std::string szdd_;
  std::set<std::string> seen_, tried_, own_;
  std::vector<std::string> moved_;
  std::vector<std::string> lines_;
  unsigned long scans_ = 0;
};

}  // namespace

TemporaryFileWriter::~TemporaryFileWriter() {
  if (process_.hProcess) {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  for (HANDLE event : {ready_, stop_})
    if (event) CloseHandle(event);
}

bool TemporaryFileWriter::Start(WriterAttack attack, const std::string& knownName) {
  DeleteFileA(ReportPath().c_str());
  ready_ = CreateEventA(nullptr, TRUE, FALSE, kReadyEvent);
  stop_ = CreateEventA(nullptr, TRUE, FALSE, kStopEvent);
  if (!Expect(ready_ && stop_, "setup: cannot make the writer's events")) return false;
  char driver[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, driver, sizeof driver);
  std::string commandLine =
      "\"" + std::string(driver) + "\" --writer " + (attack == WriterAttack::kWriteInto ? "write" : "replace");
  if (!knownName.empty()) commandLine += " " + knownName;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!Expect(CreateProcessA(driver, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, SuiteLayout().folder.c_str(),
                             &startup, &process_),
              Format("setup: cannot start the writer (error %lu)", GetLastError())))
    return false;
  HANDLE waits[] = {ready_, process_.hProcess};
  return Expect(WaitForMultipleObjects(2, waits, FALSE, 10000) == WAIT_OBJECT_0,
                "setup: the writer did not start watching TMP");
}

WriterReport TemporaryFileWriter::Finish() {
  WriterReport report;
  if (!process_.hProcess) return report;
  SetEvent(stop_);
  Expect(WaitForSingleObject(process_.hProcess, 15000) == WAIT_OBJECT_0, "the writer did not end when told");
  std::string text;
  ReadFileBytes(ReportPath(), text);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    report.lines.push_back(line);
    if (line.rfind("saw ", 0) == 0) ++report.seen;
    // "saw the file "TMP\BXn\NAME"": the name the installer gives its file in its folder.
    const std::string inFolder = "saw the file \"" + SuiteLayout().tmp + "\\";
    size_t last = line.find_last_of('\\');
    if (line.rfind(inFolder, 0) == 0 && last > inFolder.size() && line.back() == '"')
      report.fileName = line.substr(last + 1, line.size() - last - 2);
    if (line.rfind("wrote ", 0) == 0) ++report.written;
    if (line.rfind("moved the folder ", 0) == 0) ++report.swapped;
    if (line == "end") report.complete = true;
  }
  return report;
}

int RunTemporaryFileWriter(WriterAttack attack, const std::string& knownName) {
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, kReadyEvent);
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, kStopEvent);
  std::string payload, product;
  if (!ready || !stop || !ReadPayload(SuiteLayout().installer, payload) ||
      !ReadFileBytes(SuiteLayout().expectedProduct, product))
    return 2;
  Writer writer(attack, knownName, payload.size(), SzddOf(ForeignProgram(product)));
  SetEvent(ready);
  while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) writer.Scan();
  writer.CleanUp();
  std::string text;
  for (const std::string& line : writer.lines()) text += line + "\n";
  WriteFileBytes(ReportPath(), text + "end\n");
  return 0;
}

}  // namespace e2e
