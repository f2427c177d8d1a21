// szdd-compress IN OUT [DIGEST]: writes IN compressed as an SZDD file to OUT and,
// when asked, the digest record of OUT and IN to DIGEST, which the installer
// carries beside its payload to tell a damaged copy of itself.
//
// OUT is written to a temporary file beside it and renamed into place, so a
// failed or interrupted run never leaves a half-written OUT behind (and an
// existing OUT stays as it was).
#include "szdd.h"

#include "payload/digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

const char kProgram[] = "szdd-compress";

bool Fail(const std::string& what, const std::string& path, int error) {
  std::fprintf(stderr, "%s: %s %s: %s\n", kProgram, what.c_str(), path.c_str(), std::strerror(error));
  return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("cannot open", path, errno);
  bytes.clear();
  uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      close(fd);
      return Fail("cannot read", path, error);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  close(fd);
  return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += size_t(put);
  }
  return true;
}

// mkstemp makes the file 0600; give it the mode a plain create would have.
void ApplyDefaultMode(int fd) {
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temporary = path + ".tmp-XXXXXX";
  int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) return Fail("cannot create a temporary file for", path, errno);
  ApplyDefaultMode(fd);
  bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
  if (written) error = errno;
  unlink(temporary.c_str());
  return Fail("cannot write", path, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s IN OUT [DIGEST]\n", kProgram);
    return 2;
  }
  const std::string inputPath = argv[1];
  const std::string outputPath = argv[2];
  std::vector<uint8_t> input;
  if (!ReadWholeFile(inputPath, input)) return 1;
  std::vector<uint8_t> compressed;
  try {
    compressed = SzddCompress(input.data(), input.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: cannot compress %s: %s\n", kProgram, inputPath.c_str(), e.what());
    return 1;
  }
  if (!WriteFileAtomically(outputPath, compressed)) return 1;
  if (argc == 3) return 0;
  std::vector<uint8_t> record(kDigestRecordBytes);
  MakeDigestRecord(compressed.data(), unsigned(compressed.size()), input.data(), unsigned(input.size()),
                   record.data());
  return WriteFileAtomically(argv[3], record) ? 0 : 1;
}
