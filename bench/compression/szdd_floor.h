// The format's floor: the fewest bytes any SZDD (mode A) encoding of a file can
// take, found by an exact search written from the format's rules, apart from
// the compressor it judges.
#pragma once

#include <cstdint>
#include <vector>

// Holds the search's per-key table between calls, so that a corpus of files
// does not allocate it again for each.
class SzddFloor {
 public:
  SzddFloor();
  // Fewest bits of items (flag bits included) that expand to exactly `data`.
  uint64_t Bits(const std::vector<uint8_t>& data);
  // The whole file: the header and the items, the last flag byte counted whole.
  uint64_t Bytes(const std::vector<uint8_t>& data);

 private:
  std::vector<int32_t> newestWithKey_;
};
