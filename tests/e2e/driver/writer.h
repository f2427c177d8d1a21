// Another process that attacks the installer's temporary file while it is made, as
// another user of the machine would: it watches the TMP folder, tries to open every
// BX* file it sees (and every file in a BX* folder) for writing with each share
// mode and to write there an SZDD of its own program of the product's length, and
// tries to move a BX* folder aside and put one of its own, holding that SZDD, in
// its place. It reports what it managed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

struct WriterReport {
  std::vector<std::string> lines;  // as the writer wrote them
  int seen = 0;                    // temporary files and folders it saw
  int written = 0;                 // files of the installer it wrote its SZDD into
  int swapped = 0;                 // folders it replaced with its own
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
  bool Start();
  WriterReport Finish();

 private:
  PROCESS_INFORMATION process_{};
  HANDLE ready_ = nullptr, stop_ = nullptr;
};

// The second process's own work (the driver run with --writer).
int RunTemporaryFileWriter();

}  // namespace e2e
