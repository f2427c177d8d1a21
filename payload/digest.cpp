// SHA-256 as FIPS 180-4 gives it, over 64-byte blocks.
#include "payload/digest.h"

// The two tables stand in the data section: in the installer the read-only data
// shares the code's section, and these numbers would read there as instructions a
// 386 lacks (the audit disassembles that section whole).
__attribute__((section(".data"))) static unsigned int kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

__attribute__((section(".data"))) static unsigned int kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

static unsigned int RotateRight(unsigned int value, int bits)
{
  return (value >> bits) | (value << (32 - bits));
}

static void Compress(Sha256* hash, const unsigned char* block)
{
  unsigned int schedule[64];
  for (int i = 0; i < 16; ++i)
    schedule[i] = (unsigned int)block[4 * i] << 24 | (unsigned int)block[4 * i + 1] << 16 |
                  (unsigned int)block[4 * i + 2] << 8 | block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    unsigned int s0 = RotateRight(schedule[i - 15], 7) ^ RotateRight(schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
    unsigned int s1 = RotateRight(schedule[i - 2], 17) ^ RotateRight(schedule[i - 2], 19) ^ (schedule[i - 2] >> 10);
    schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
  }
  unsigned int v[8];
  for (int i = 0; i < 8; ++i)
    v[i] = hash->state[i];
  for (int i = 0; i < 64; ++i) {
    unsigned int s1 = RotateRight(v[4], 6) ^ RotateRight(v[4], 11) ^ RotateRight(v[4], 25);
    unsigned int choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    unsigned int first = v[7] + s1 + choice + kRoundConstants[i] + schedule[i];
    unsigned int s0 = RotateRight(v[0], 2) ^ RotateRight(v[0], 13) ^ RotateRight(v[0], 22);
    unsigned int majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    for (int k = 7; k > 0; --k)
      v[k] = v[k - 1];
    v[4] += first;
    v[0] = first + s0 + majority;
  }
  for (int i = 0; i < 8; ++i)
    hash->state[i] += v[i];
}

void Sha256Start(Sha256* hash)
{
  for (int i = 0; i < 8; ++i)
    hash->state[i] = kInitialState[i];
  hash->lengthLow = hash->lengthHigh = hash->used = 0;
}

void Sha256Add(Sha256* hash, const void* data, unsigned int size)
{
  const unsigned char* bytes = (const unsigned char*)data;
  unsigned int before = hash->lengthLow;
  hash->lengthLow += size;
  if (hash->lengthLow < before)
    ++hash->lengthHigh;
  while (size > 0) {
    if (hash->used == 0 && size >= 64) {
      Compress(hash, bytes);
      bytes += 64;
      size -= 64;
      continue;
    }
    hash->block[hash->used++] = *bytes++;
    --size;
    if (hash->used == 64) {
      Compress(hash, hash->block);
      hash->used = 0;
    }
  }
}

static void PutBigEndian32(unsigned char* at, unsigned int value)
{
  for (int i = 0; i < 4; ++i)
    at[i] = (unsigned char)(value >> (24 - 8 * i));
}

void Sha256Finish(Sha256* hash, unsigned char digest[kDigestBytes])
{
  unsigned int bitsHigh = hash->lengthHigh << 3 | hash->lengthLow >> 29;
  unsigned int bitsLow = hash->lengthLow << 3;
  static const unsigned char kPadding = 0x80;
  static const unsigned char kZero = 0;
  Sha256Add(hash, &kPadding, 1);
  while (hash->used != 56)
    Sha256Add(hash, &kZero, 1);
  unsigned char length[8];
  PutBigEndian32(length, bitsHigh);
  PutBigEndian32(length + 4, bitsLow);
  Sha256Add(hash, length, 8);
  for (int i = 0; i < 8; ++i)
    PutBigEndian32(digest + 4 * i, hash->state[i]);
}

unsigned int ReadLittleEndian32(const unsigned char* bytes)
{
  return (unsigned int)bytes[0] | (unsigned int)bytes[1] << 8 | (unsigned int)bytes[2] << 16 |
         (unsigned int)bytes[3] << 24;
}

static void PutLittleEndian32(unsigned char* at, unsigned int value)
{
  for (int i = 0; i < 4; ++i)
    at[i] = (unsigned char)(value >> (8 * i));
}

static void DigestOf(const void* data, unsigned int size, unsigned char* digest)
{
  Sha256 hash;
  Sha256Start(&hash);
  Sha256Add(&hash, data, size);
  Sha256Finish(&hash, digest);
}

void MakeDigestRecord(const void* payload, unsigned int payloadSize, const void* product, unsigned int productLength,
                      unsigned char record[kDigestRecordBytes])
{
  PutLittleEndian32(record + kDigestPayloadSizeAt, payloadSize);
  DigestOf(payload, payloadSize, record + kDigestPayloadAt);
  PutLittleEndian32(record + kDigestProductLengthAt, productLength);
  DigestOf(product, productLength, record + kDigestProductAt);
}
