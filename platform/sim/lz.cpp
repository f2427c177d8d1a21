// LZ32: files opened by name (with its habit of falling back to the name whose last
// character is "_"), and LZCopy, which expands SZDD files of mode 'A' and copies any
// other file as it is.
#include <map>

#include "internal.h"
#include "platform/lz.h"

namespace sim {
namespace {

using detail::AddProblem;
using detail::EnterCall;
using detail::ResolvedPath;

constexpr unsigned char kSzddSignature[8] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
constexpr size_t kSzddHeaderSize = 14;
constexpr char kSzddModeA = 'A';
constexpr size_t kWindowSize = 4096;
constexpr size_t kFirstWritePosition = kWindowSize - 16;
constexpr int kMinMatch = 3;
constexpr WORD kShareFlags = 0x70;  // OF_SHARE_*: accepted and ignored
constexpr WORD kAccessFlags = 0x3;  // OF_WRITE, OF_READWRITE
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct LzFile {
  bool reading;
  std::string windowsPath;
  std::string hostPath;
  int openId;
  bool consumed = false;  // a source is read through once
  size_t position = 0;    // where a destination is written next
};

struct Lz {
  std::map<INT, LzFile> files;
};

Lz& lz() {
  static Lz state;
  return state;
}

// The name LZ32 tries when the given one cannot be opened: "file.exe" -> "file.ex_",
// "file.ab" -> "file.ab_", "file" -> "file._". The name is walked by character: the
// last one may be double-byte, and its second byte may be "\\".
std::string UnderscoreName(const std::string& name) {
  size_t leafStart = 0, lastCharacter = 0;
  for (size_t i = 0; i < name.size(); i += detail::CharacterLength(name, i)) {
    lastCharacter = i;
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') leafStart = i + 1;
  }
  std::string leaf = name.substr(leafStart);
  size_t dot = leaf.rfind('.');  // never a second byte, which is 0x40 or more
  if (dot == std::string::npos) return name + "._";
  if (leaf.size() - dot - 1 < 3) return name + "_";  // the extension's bytes, as 8.3 counts them
  return name.substr(0, lastCharacter) + "_";
}

DWORD TryOpen(const ResolvedPath& path, bool reading) {
  return reading ? detail::CheckOpenExisting(path, true, false, kShareAll)
                 : detail::CreateOrTruncate(path, false, true, kShareAll);
}

INT LowestFreeHandle() {
  INT handle = 1;
  while (lz().files.count(handle)) ++handle;
  return handle;
}

bool IsSzddModeA(const std::string& bytes) {
  return bytes.size() >= kSzddHeaderSize && std::equal(kSzddSignature, kSzddSignature + 8, bytes.begin(),
                                                       [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }) &&
         bytes[8] == kSzddModeA;
}

// LZSS over a 4096-byte window that starts as spaces, first written at 4096 - 16.
// Each flag byte announces eight items, least significant bit first: 1 is a literal,
// 0 a match of two bytes (12-bit position, length - 3 in the low nibble of the second).
// Output stops at the expanded length in the header or where the data runs out.
std::string ExpandSzdd(const std::string& file) {
  auto byte = [&](size_t at) { return static_cast<unsigned char>(file[at]); };
  size_t length = byte(10) | byte(11) << 8 | byte(12) << 16 | static_cast<size_t>(byte(13)) << 24;
  std::string window(kWindowSize, ' ');
  size_t writeAt = kFirstWritePosition;
  std::string out;
  auto put = [&](char c) {
    out += c;
    window[writeAt] = c;
    writeAt = (writeAt + 1) % kWindowSize;
  };
  size_t at = kSzddHeaderSize;
  while (at < file.size() && out.size() < length) {
    unsigned char flags = byte(at++);
    for (int item = 0; item < 8 && at < file.size() && out.size() < length; ++item) {
      if (flags & (1u << item)) {
        put(file[at++]);
        continue;
      }
      if (at + 1 >= file.size()) return out;  // half a match: the data is cut off
      size_t position = byte(at) | (byte(at + 1) & 0xF0u) << 4;
      int count = (byte(at + 1) & 0x0F) + kMinMatch;
      at += 2;
      for (int k = 0; k < count && out.size() < length; ++k) put(window[(position + k) % kWindowSize]);
    }
  }
  return out;
}

LzFile* FindFile(INT handle) {
  auto found = lz().files.find(handle);
  return found == lz().files.end() ? nullptr : &found->second;
}

}  // namespace

namespace detail {
void ResetLz() { lz() = Lz(); }
}  // namespace detail

}  // namespace sim

INT LZOpenFileA(LPSTR name, LPOFSTRUCT openInfo, WORD style) {
  sim::detail::ResolvedPath resolved = sim::detail::ResolvePath(name);
  if (auto fault = sim::detail::EnterCall("LZOpenFileA", sim::detail::Text(name), resolved.windowsPath))
    return static_cast<INT>(*fault);
  WORD mode = style & static_cast<WORD>(~sim::kShareFlags);
  bool reading = mode == OF_READ;
  bool creating = (mode & ~sim::kAccessFlags) == OF_CREATE;
  if (!reading && !creating) {
    sim::detail::AddProblem("LZOpenFileA: style " + std::to_string(style) + " is not simulated");
    return LZERROR_BADVALUE;
  }
  INT failure = reading ? LZERROR_BADINHANDLE : LZERROR_BADOUTHANDLE;
  if (!name || !openInfo) {
    sim::detail::AddProblem("LZOpenFileA without a name or an OFSTRUCT");
    return failure;
  }
  // Like LZ32, which opens through a fixed 128-character name buffer, a full name
  // that does not fit is refused, and so is its "_" form, which is as long.
  auto open = [reading](const sim::detail::ResolvedPath& path) -> DWORD {
    if (path.error == 0 && path.windowsPath.size() >= OFS_MAXPATHNAME) return ERROR_FILENAME_EXCED_RANGE;
    return sim::TryOpen(path, reading);
  };
  DWORD error = open(resolved);
  if (error) {
    std::string fallback = sim::UnderscoreName(name);
    resolved = sim::detail::ResolvePath(fallback.c_str());
    error = open(resolved);
  }
  if (error) {
    sim::detail::SetError(error);
    return failure;
  }
  INT handle = sim::LowestFreeHandle();
  int openId = sim::detail::RegisterOpenFile(sim::detail::OpenIdentity(resolved), true, !reading, sim::kShareAll);
  sim::lz().files[handle] = {reading, resolved.windowsPath, resolved.hostPath, openId};
  openInfo->cBytes = sizeof(OFSTRUCT);
  openInfo->fFixedDisk = 1;
  openInfo->nErrCode = 0;
  openInfo->Reserved1 = 0;
  openInfo->Reserved2 = 0;
  sim::detail::CopyBounded(openInfo->szPathName, resolved.windowsPath, OFS_MAXPATHNAME);
  return handle;
}

LONG LZCopy(INT source, INT destination) {
  sim::LzFile* in = sim::FindFile(source);
  sim::LzFile* out = sim::FindFile(destination);
  auto fault = sim::detail::EnterCall("LZCopy", out ? out->windowsPath : "");
  if (!in || !in->reading) {
    sim::detail::AddProblem("LZCopy from a handle not opened for reading");
    return LZERROR_BADINHANDLE;
  }
  if (!out || out->reading) {
    sim::detail::AddProblem("LZCopy to a handle not opened with OF_CREATE");
    return LZERROR_BADOUTHANDLE;
  }
  std::optional<std::string> bytes = in->consumed ? std::string() : sim::detail::ReadHostFile(in->hostPath);
  if (!bytes) return LZERROR_READ;
  in->consumed = true;
  std::string expanded = sim::IsSzddModeA(*bytes) ? sim::ExpandSzdd(*bytes) : *bytes;
  // A fault models a disk that fills up half way; a standing WriteFile fault on the
  // destination (a full disk) stops the very first write.
  size_t wanted = fault ? expanded.size() / 2 : expanded.size();
  if (!fault && sim::detail::StandingFault("WriteFile", sim::detail::Text(out->windowsPath.c_str())))
    return LZERROR_WRITE;
  // The drive's room: what fits is written and stays, as a short file.
  size_t writable = sim::detail::BytesThatFit(out->windowsPath, out->hostPath, out->position, wanted);
  if (writable &&
      !sim::detail::WriteHostFile(out->windowsPath, out->hostPath, out->position, expanded.data(), writable))
    return LZERROR_WRITE;
  out->position += writable;
  if (writable < wanted) return LZERROR_WRITE;
  if (fault) return static_cast<LONG>(*fault);
  return static_cast<LONG>(expanded.size());
}

void LZClose(INT file) {
  sim::LzFile* handle = sim::FindFile(file);
  sim::detail::EnterCall("LZClose", handle ? handle->windowsPath : "");
  if (!handle) {
    sim::detail::AddProblem("LZClose of an unknown or already closed LZ handle");
    return;
  }
  sim::detail::UnregisterOpenFile(handle->openId);
  sim::lz().files.erase(file);
}
