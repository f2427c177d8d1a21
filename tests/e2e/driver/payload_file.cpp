#include "payload_file.h"

#include <windows.h>

namespace e2e {

const char kSzddSignature[] = "SZDD\x88\xF0\x27\x33";

namespace {

bool ReadResourceBytes(const std::string& path, const char* name, const char* type, std::string& bytes) {
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  HRSRC resource = FindResourceA(module, name, type);
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (data) bytes.assign(static_cast<const char*>(data), SizeofResource(module, resource));
  FreeLibrary(module);
  return data != nullptr;
}

}  // namespace

bool ReadPayload(const std::string& path, std::string& payload) {
  return ReadResourceBytes(path, "BRINDLEX.EX_", "COMPRESSED", payload);
}

bool ReadDigestRecord(const std::string& path, std::string& record) {
  return ReadResourceBytes(path, "BRINDLEX.EX_", "DIGEST", record);
}

size_t FindOnce(const std::string& file, const std::string& bytes) {
  size_t at = file.find(bytes);
  return at != std::string::npos && file.find(bytes, at + 1) == std::string::npos ? at : std::string::npos;
}

size_t FindPayload(const std::string& file, const std::string& payload) {
  const std::string signature(kSzddSignature, sizeof kSzddSignature - 1);
  size_t found = std::string::npos;
  for (size_t at = file.find(signature); at != std::string::npos; at = file.find(signature, at + 1)) {
    if (file.compare(at, payload.size(), payload) != 0) continue;
    if (found != std::string::npos) return std::string::npos;
    found = at;
  }
  return found;
}

// The header: signature, method 'A', the last character of the name, the length.
std::string SzddOf(const std::string& data) {
  std::string szdd(kSzddSignature, sizeof kSzddSignature - 1);
  szdd += 'A';
  szdd += 'E';
  for (int shift = 0; shift < 32; shift += 8) szdd += char((data.size() >> shift) & 0xFF);
  for (size_t at = 0; at < data.size(); at += 8) {
    szdd += '\xFF';  // eight literals follow
    szdd += data.substr(at, 8);
  }
  return szdd;
}

std::string ForeignProgram(const std::string& product) {
  static const char kMark[] = "a program that is not Brindlex";
  std::string foreign = product;
  size_t at = foreign.size() / 2;
  for (size_t i = 0; i + 1 < sizeof kMark && at + i < foreign.size(); ++i) foreign[at + i] = kMark[i];
  return foreign;
}

}  // namespace e2e
