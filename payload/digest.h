// The digest record the build makes of the payload and of the product it expands
// to, and SHA-256, with which both are taken. Plain C types only: the build's host
// tool, the installer (no C runtime) and the tests share this code.
//
// SHA-256 rather than a CRC: a CRC tells a damaged download, but anyone who
// replaces the temporary file can make a CRC come out as they please.
#pragma once

#define kDigestBytes 32
// The record, little-endian: the payload's size (4 bytes) and digest (32), the
// expanded product's length (4) and digest (32).
#define kDigestRecordBytes 72
#define kDigestPayloadSizeAt 0
#define kDigestPayloadAt 4
#define kDigestProductLengthAt 36
#define kDigestProductAt 40

struct Sha256 {
  unsigned int state[8];
  unsigned int lengthLow;   // bytes taken so far, in 64 bits
  unsigned int lengthHigh;
  unsigned int used;        // bytes waiting in the block
  unsigned char block[64];
};

void Sha256Start(Sha256* hash);
void Sha256Add(Sha256* hash, const void* data, unsigned int size);
void Sha256Finish(Sha256* hash, unsigned char digest[kDigestBytes]);

// The little-endian 32-bit number at `bytes`.
unsigned int ReadLittleEndian32(const unsigned char* bytes);
// Fills the record from the payload and the product as the build has them.
void MakeDigestRecord(const void* payload, unsigned int payloadSize, const void* product, unsigned int productLength,
                      unsigned char record[kDigestRecordBytes]);
