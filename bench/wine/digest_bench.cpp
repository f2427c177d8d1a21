// The cost of the installer's two checks, with the installer's own SHA-256 built as
// the installer builds it: the payload hashed in memory when Install is pressed,
// and the expanded product read back from disk in the installer's pieces and hashed.
//   digest_bench.exe FOLDER PRODUCT_BYTES PAYLOAD_BYTES [REPEATS]
// Prints one line per check: "payload BYTES: MS ms" and "product BYTES: MS ms", the
// best of REPEATS (default 5) runs each, and the throughput.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "payload/digest.h"

namespace {

const DWORD kChunk = 16384;  // as the installer reads the expansion back

double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::vector<unsigned char> Bytes(size_t size) {
  std::vector<unsigned char> bytes(size);
  unsigned int state = 12345;
  for (unsigned char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  return bytes;
}

double HashInMemory(const std::vector<unsigned char>& bytes, unsigned char* digest) {
  double start = Now();
  Sha256 hash;
  Sha256Start(&hash);
  Sha256Add(&hash, bytes.data(), static_cast<unsigned>(bytes.size()));
  Sha256Finish(&hash, digest);
  return Now() - start;
}

double HashFile(const std::string& path, unsigned char* digest) {
  static unsigned char chunk[kChunk];
  double start = Now();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  Sha256 hash;
  Sha256Start(&hash);
  DWORD got = 0;
  while (ReadFile(file, chunk, kChunk, &got, nullptr) && got > 0) Sha256Add(&hash, chunk, got);
  CloseHandle(file);
  Sha256Finish(&hash, digest);
  return Now() - start;
}

bool WriteWhole(const std::string& path, const std::vector<unsigned char>& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                                      nullptr) && written == bytes.size();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ok;
}

void Report(const char* what, size_t size, double best) {
  std::printf("%s %zu: %.1f ms (%.1f MB/s)\n", what, size, best, best > 0 ? size / 1e3 / best : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: digest_bench FOLDER PRODUCT_BYTES PAYLOAD_BYTES [REPEATS]\n");
    return 2;
  }
  std::string folder = argv[1];
  size_t productSize = std::strtoul(argv[2], nullptr, 10);
  size_t payloadSize = std::strtoul(argv[3], nullptr, 10);
  int repeats = argc > 4 ? std::atoi(argv[4]) : 5;
  std::vector<unsigned char> payload = Bytes(payloadSize);
  std::vector<unsigned char> product = Bytes(productSize);
  std::string path = folder + "\\digest-bench.bin";
  if (!WriteWhole(path, product)) {
    std::fprintf(stderr, "digest_bench: cannot write %s\n", path.c_str());
    return 1;
  }
  unsigned char fromMemory[kDigestBytes], fromFile[kDigestBytes];
  double bestPayload = 1e30, bestProduct = 1e30;
  for (int i = 0; i < repeats; ++i) {
    double payloadMs = HashInMemory(payload, fromMemory);
    double productMs = HashFile(path, fromFile);
    if (productMs < 0) return 1;
    bestPayload = payloadMs < bestPayload ? payloadMs : bestPayload;
    bestProduct = productMs < bestProduct ? productMs : bestProduct;
  }
  DeleteFileA(path.c_str());
  // The same bytes through both ways give the same digest, or the figures mean nothing.
  unsigned char check[kDigestBytes];
  HashInMemory(product, check);
  for (int i = 0; i < kDigestBytes; ++i)
    if (check[i] != fromFile[i]) {
      std::fprintf(stderr, "digest_bench: the file's digest differs from the memory's\n");
      return 1;
    }
  Report("payload", payloadSize, bestPayload);
  Report("product", productSize, bestProduct);
  return 0;
}
