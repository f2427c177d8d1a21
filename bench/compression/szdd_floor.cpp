#include "szdd_floor.h"

#include <algorithm>

namespace {

constexpr size_t kWindow = 4096;
constexpr size_t kShortest = 3;
constexpr size_t kLongest = 18;
constexpr uint64_t kLiteralBits = 9;  // a flag bit and the byte
constexpr uint64_t kMatchBits = 17;   // a flag bit and two bytes, whatever the length
constexpr uint64_t kHeaderBytes = 14;
constexpr int32_t kNone = -1;

}  // namespace

SzddFloor::SzddFloor() : newestWithKey_(size_t(1) << 24, kNone) {}

// A forward relaxation over positions, where each position's longest match
// comes from an exhaustive walk of the chain of its first three bytes (every
// earlier position with those bytes, newest first, until the window ends).
// The data is preceded by the window's initial spaces, so a distance of 1 to
// 4096 covers every 12-bit window position. A match of the longest length at
// a distance gives every shorter one there too.
uint64_t SzddFloor::Bits(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> text(kWindow + data.size(), ' ');
  std::copy(data.begin(), data.end(), text.begin() + kWindow);
  const size_t end = text.size();
  std::fill(newestWithKey_.begin(), newestWithKey_.end(), kNone);
  std::vector<int32_t> previousWithKey(end, kNone);
  auto keyAt = [&](size_t p) { return size_t(text[p]) << 16 | size_t(text[p + 1]) << 8 | text[p + 2]; };
  auto remember = [&](size_t p) {
    previousWithKey[p] = newestWithKey_[keyAt(p)];
    newestWithKey_[keyAt(p)] = int32_t(p);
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
    for (int32_t c = newestWithKey_[keyAt(p)]; c != kNone && p - size_t(c) <= kWindow && longest < limit;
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

uint64_t SzddFloor::Bytes(const std::vector<uint8_t>& data) { return kHeaderBytes + (Bits(data) + 7) / 8; }
