#include "szdd.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Every literal costs its flag bit and one byte, every match its flag bit and
// two bytes, whatever its length. Minimising these bits minimises the bytes,
// since the flag bytes are the item count divided by eight, rounded up.
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kMatchBits = 17;

constexpr uint32_t kNoNode = std::numeric_limits<uint32_t>::max();
constexpr size_t kTreeSlots = 2 * kSzddWindowSize;  // more than the window: a live node's slot is never reused
constexpr size_t kTreeSlotMask = kTreeSlots - 1;
constexpr unsigned kHashBits = 16;

// The longest match at one position; every shorter length from kSzddMinMatch
// up is then available at the same distance.
struct Match {
  uint8_t length;     // 0 when no match of kSzddMinMatch bytes exists
  uint16_t distance;  // 1..kSzddWindowSize bytes back
};

// Binary-tree match finder over `text`, the data preceded by the window's
// initial spaces, so that matches into the untouched window need no special
// case. Each hash bucket holds a search tree of the positions inside the
// window, ordered by their next kSzddMaxMatch bytes and heap-ordered by age,
// so the first node out of the window ends the walk without losing any.
struct MatchFinder {
  const uint8_t* text;
  size_t end;
  std::vector<uint32_t> heads;
  std::vector<uint32_t> smaller;  // per slot: the subtree of lesser strings
  std::vector<uint32_t> larger;   // per slot: the subtree of greater strings
};

uint32_t HashOf(const uint8_t* bytes) {
  uint32_t key = uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2];
  return (key * 2654435761u) >> (32 - kHashBits);
}

MatchFinder MakeMatchFinder(const uint8_t* text, size_t end) {
  return MatchFinder{text, end, std::vector<uint32_t>(size_t(1) << kHashBits, kNoNode),
                     std::vector<uint32_t>(kTreeSlots), std::vector<uint32_t>(kTreeSlots)};
}

// Inserts position `current` as the root of its bucket's tree and returns the
// longest match it has with the positions before it.
Match InsertAndFind(MatchFinder& finder, uint32_t current) {
  const size_t limit = std::min(kSzddMaxMatch, finder.end - current);
  Match best{0, 0};
  if (limit < kSzddMinMatch) return best;

  const uint8_t* text = finder.text;
  uint32_t& head = finder.heads[HashOf(text + current)];
  uint32_t node = head;
  head = current;
  uint32_t* smallerLink = &finder.smaller[current & kTreeSlotMask];
  uint32_t* largerLink = &finder.larger[current & kTreeSlotMask];
  size_t smallerCommon = 0;  // bytes every node still ahead shares with current, on each side
  size_t largerCommon = 0;

  while (node != kNoNode && current - node <= kSzddWindowSize) {
    size_t length = std::min(smallerCommon, largerCommon);
    while (length < limit && text[node + length] == text[current + length]) ++length;
    if (length > best.length) best = Match{uint8_t(length), uint16_t(current - node)};
    if (length == limit) {
      // Equal as far as any later search compares: current takes node's place.
      *smallerLink = finder.smaller[node & kTreeSlotMask];
      *largerLink = finder.larger[node & kTreeSlotMask];
      return best;
    }
    if (text[node + length] < text[current + length]) {
      *smallerLink = node;
      smallerLink = &finder.larger[node & kTreeSlotMask];
      node = *smallerLink;
      smallerCommon = length;
    } else {
      *largerLink = node;
      largerLink = &finder.smaller[node & kTreeSlotMask];
      node = *largerLink;
      largerCommon = length;
    }
  }
  *smallerLink = kNoNode;
  *largerLink = kNoNode;
  return best;
}

// The longest match at every position of the data.
std::vector<Match> FindLongestMatches(const uint8_t* data, size_t size) {
  std::vector<uint8_t> text(kSzddWindowSize + size, kSzddWindowFill);
  if (size != 0) std::memcpy(text.data() + kSzddWindowSize, data, size);
  MatchFinder finder = MakeMatchFinder(text.data(), text.size());
  for (uint32_t position = 0; position < kSzddWindowSize; ++position) InsertAndFind(finder, position);

  std::vector<Match> matches(size);
  for (size_t i = 0; i < size; ++i) matches[i] = InsertAndFind(finder, uint32_t(kSzddWindowSize + i));
  return matches;
}

// Shortest parse by dynamic programming from the end: the cheapest encoding
// of data[i..] is a literal or a match of any available length, followed by
// the cheapest encoding of the rest. Returns the item length chosen at each
// position (1 for a literal).
std::vector<uint8_t> ChooseItemLengths(const std::vector<Match>& matches) {
  const size_t size = matches.size();
  constexpr size_t kCostRing = 32;  // holds costs of the next kSzddMaxMatch positions
  uint64_t costFrom[kCostRing] = {};
  std::vector<uint8_t> itemLength(size);
  for (size_t i = size; i-- > 0;) {
    uint64_t best = kLiteralBits + costFrom[(i + 1) % kCostRing];
    uint8_t choice = 1;
    for (size_t length = kSzddMinMatch; length <= matches[i].length; ++length) {
      uint64_t cost = kMatchBits + costFrom[(i + length) % kCostRing];
      if (cost < best) {
        best = cost;
        choice = uint8_t(length);
      }
    }
    costFrom[i % kCostRing] = best;
    itemLength[i] = choice;
  }
  return itemLength;
}

void AppendHeader(std::vector<uint8_t>& out, uint32_t expandedLength) {
  out.insert(out.end(), std::begin(kSzddSignature), std::end(kSzddSignature));
  out.push_back(kSzddModeA);
  out.push_back(0);  // the name's last character is not recorded
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(expandedLength >> shift));
}

// The window position a match reads from: where the byte `distance` back was
// written, counting from the first write position.
size_t WindowPositionOf(size_t dataIndex, size_t distance) {
  return (kSzddFirstWritePosition + dataIndex - distance) & (kSzddWindowSize - 1);
}

void AppendItems(std::vector<uint8_t>& out, const uint8_t* data, const std::vector<Match>& matches,
                 const std::vector<uint8_t>& itemLength) {
  size_t flagIndex = 0;
  unsigned itemsUnderFlag = 8;
  for (size_t i = 0; i < matches.size(); i += itemLength[i]) {
    if (itemsUnderFlag == 8) {
      flagIndex = out.size();
      out.push_back(0);
      itemsUnderFlag = 0;
    }
    if (itemLength[i] == 1) {
      out[flagIndex] |= uint8_t(1u << itemsUnderFlag);
      out.push_back(data[i]);
    } else {
      size_t position = WindowPositionOf(i, matches[i].distance);
      out.push_back(uint8_t(position));
      out.push_back(uint8_t((position >> 4 & 0xF0) | (itemLength[i] - kSzddMinMatch)));
    }
    ++itemsUnderFlag;
  }
}

}  // namespace

std::vector<uint8_t> SzddCompress(const uint8_t* data, size_t size) {
  if (size > std::numeric_limits<uint32_t>::max() - kSzddWindowSize)
    throw std::length_error("input too large for the SZDD length field");
  std::vector<Match> matches = FindLongestMatches(data, size);
  std::vector<uint8_t> itemLength = ChooseItemLengths(matches);
  std::vector<uint8_t> out;
  out.reserve(kSzddHeaderSize + size + size / 8 + 1);
  AppendHeader(out, uint32_t(size));
  AppendItems(out, data, matches, itemLength);
  return out;
}
