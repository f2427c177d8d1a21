// Another process that attacks the installer's temporary file while it is made, as
// another user of the machine would: it watches the TMP folder and, by the attack
// it is given, either tries to open every BX* file it sees (and every file in a
// BX* folder) for writing with each share mode and to write there an SZDD of its
// own program of the product's length, or puts a folder of its own, holding that
// SZDD under the installer's file name, in place of a BX* folder once the
// installer's file is in it. It reports what it managed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

enum class WriterAttack { kWriteInto, kReplaceFolder };

struct WriterReport {
  std::vector<std::string> lines;  // as the writer wrote them
  int seen = 0;                    // temporary files and folders it saw
  int written = 0;                 // files of the installer it wrote its SZDD into
  int swapped = 0;                 // folders it replaced with its own
  std::string fileName;            // the name of the installer's file in its folder, if it saw one
  bool complete = false;           // it ended its report
};

// The driver's side: the writer runs from Start (watching once it returns true)
// until Finish, which reads its report.
class TemporaryFileWriter {
 public:
  TemporaryFileWriter() = default;
  ~TemporaryFileWriter();
  TemporaryFileWriter(const TemporaryFileWriter&) = delete;
  TemporaryFileWriter& operator=(const TemporaryFileWriter&) = delete;
  // `knownName`: the installer's file name in its folder, seen in an earlier run.
  bool Start(WriterAttack attack, const std::string& knownName = "");
  WriterReport Finish();

 private:
  PROCESS_INFORMATION process_{};
  HANDLE ready_ = nullptr, stop_ = nullptr;
};

// The second process's own work (the driver run with --writer write|replace [NAME]).
int RunTemporaryFileWriter(WriterAttack attack, const std::string& knownName);

}  // namespace e2e
