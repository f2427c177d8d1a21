// The installer's payload as a file holds it, for the copies a test damages and
// for the program another process tries to put in its place.
#pragma once

#include <string>

namespace e2e {

// The SZDD signature every payload starts with.
extern const char kSzddSignature[];
const size_t kSzddHeaderSize = 14;

// The payload resource of the installer at `path`, and the digest record the
// build put beside it, read through the platform's own resource calls.
bool ReadPayload(const std::string& path, std::string& payload);
bool ReadDigestRecord(const std::string& path, std::string& record);
// Where `payload` lies in `file`: the one place its signature starts it; npos when
// there is none or more than one.
size_t FindPayload(const std::string& file, const std::string& payload);
// Where `bytes` lie in `file`: npos when nowhere or in more than one place.
size_t FindOnce(const std::string& file, const std::string& bytes);

// An SZDD of `data` as LZ32 expands it: every byte a literal.
std::string SzddOf(const std::string& data);
// Another program of the product's length: what an attacker would put in its place.
std::string ForeignProgram(const std::string& product);

}  // namespace e2e
