// SZDD compression (mode 'A'), the format that LZ32's LZCopy expands.
//
// Layout: a 14-byte header (signature, mode, an unrecorded name character,
// the expanded length), then LZSS items over a 4096-byte ring window that
// starts out filled with spaces, with the first write at 4096 - 16. Each
// flag byte announces eight items, least significant bit first: 1 is a
// literal byte, 0 is a two-byte match (12-bit window position, length 3..18).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kSzddHeaderSize = 14;
constexpr uint8_t kSzddSignature[8] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
constexpr uint8_t kSzddModeA = 0x41;

constexpr size_t kSzddWindowSize = 4096;
constexpr size_t kSzddFirstWritePosition = kSzddWindowSize - 16;
constexpr uint8_t kSzddWindowFill = 0x20;
constexpr size_t kSzddMinMatch = 3;
constexpr size_t kSzddMaxMatch = 18;

// Compresses `data` into a complete SZDD file, choosing the parse that makes
// the output as short as the format allows. Throws std::length_error when
// `size` comes within the window size of the header's 32-bit length limit.
std::vector<uint8_t> SzddCompress(const uint8_t* data, size_t size);
