// Lists the layout of a PE file from its own headers: the headers' size, each
// section with its sizes, any signature, and the resources from the resource
// directory with the size of each resource's data as its data entry records it.
//
//   pe-resources FILE
//
// Output, one line each:
//   file SIZE                        the size of the file in bytes
//   headers SIZE                     SizeOfHeaders: the file bytes before the first section
//   section NAME VSIZE RAWSIZE       every section in table order: its size in memory
//                                    (VirtualSize) and in the file (SizeOfRawData)
//   signature SIZE                   the certificate table's size, 0 when unsigned
//   resource TYPE NAME LANGUAGE SIZE every resource (names as text, numbers in decimal,
//                                    the standard types by their names)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Image {
  std::vector<uint8_t> bytes;
  struct Section {
    uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
  };
  std::vector<Section> sections;
};

uint32_t Read(const Image& image, size_t offset, int width) {
  if (offset + width > image.bytes.size()) throw std::runtime_error("read past the end of the file");
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | image.bytes[offset + i];
  return value;
}

size_t FileOffset(const Image& image, uint32_t rva) {
  for (const Image::Section& section : image.sections) {
    uint32_t extent = section.virtualSize > section.rawSize ? section.virtualSize : section.rawSize;
    if (rva >= section.virtualAddress && rva < section.virtualAddress + extent)
      return section.rawOffset + (rva - section.virtualAddress);
  }
  throw std::runtime_error("an address outside every section");
}

const std::map<uint32_t, std::string> kTypeNames = {
    {1, "CURSOR"},  {2, "BITMAP"},  {3, "ICON"},          {4, "MENU"},        {5, "DIALOG"},
    {6, "STRING"},  {7, "FONTDIR"}, {8, "FONT"},          {9, "ACCELERATOR"}, {10, "RCDATA"},
    {11, "MESSAGETABLE"}, {12, "GROUP_CURSOR"}, {14, "GROUP_ICON"}, {16, "VERSION"}, {24, "MANIFEST"},
};

// A directory entry's name: a UTF-16 string (kept to its low bytes) or a number.
std::string EntryName(const Image& image, size_t directory, uint32_t nameField, int level) {
  if (nameField & 0x80000000u) {
    size_t at = directory + (nameField & 0x7FFFFFFFu);
    uint32_t length = Read(image, at, 2);
    std::string name;
    for (uint32_t i = 0; i < length; ++i) name += char(Read(image, at + 2 + 2 * i, 2) & 0xFF);
    return name;
  }
  if (level == 0 && kTypeNames.count(nameField)) return kTypeNames.at(nameField);
  return std::to_string(nameField);
}

void Walk(const Image& image, size_t root, size_t table, int level, std::vector<std::string>& path) {
  uint32_t named = Read(image, table + 12, 2), numbered = Read(image, table + 14, 2);
  for (uint32_t i = 0; i < named + numbered; ++i) {
    size_t entry = table + 16 + 8 * i;
    path.push_back(EntryName(image, root, Read(image, entry, 4), level));
    uint32_t target = Read(image, entry + 4, 4);
    if (target & 0x80000000u) {
      if (level >= 2) throw std::runtime_error("a resource directory deeper than three levels");
      Walk(image, root, root + (target & 0x7FFFFFFFu), level + 1, path);
    } else {
      uint32_t size = Read(image, root + target + 4, 4);
      std::printf("resource %s %s %s %u\n", path[0].c_str(), path.size() > 1 ? path[1].c_str() : "-",
                  path.size() > 2 ? path[2].c_str() : "-", size);
    }
    path.pop_back();
  }
}

// A section's name: up to 8 bytes, NUL-padded only when shorter.
std::string SectionName(const Image& image, size_t header) {
  std::string name;
  for (int i = 0; i < 8; ++i) {
    char c = char(Read(image, header + i, 1));
    if (c == 0) break;
    name += c;
  }
  return name.empty() ? "-" : name;
}

void ListLayout(Image& image) {
  size_t pe = Read(image, 0x3C, 4);
  if (Read(image, pe, 4) != 0x00004550) throw std::runtime_error("no PE signature");
  uint32_t sectionCount = Read(image, pe + 6, 2), optionalSize = Read(image, pe + 20, 2);
  size_t optional = pe + 24;
  uint32_t magic = Read(image, optional, 2);
  size_t directories = optional + (magic == 0x20B ? 112 : 96);
  size_t sectionTable = optional + optionalSize;
  std::printf("headers %u\n", Read(image, optional + 60, 4));
  for (uint32_t i = 0; i < sectionCount; ++i) {
    size_t header = sectionTable + 40 * i;
    image.sections.push_back(
        {Read(image, header + 12, 4), Read(image, header + 8, 4), Read(image, header + 20, 4), Read(image, header + 16, 4)});
    std::printf("section %s %u %u\n", SectionName(image, header).c_str(), image.sections.back().virtualSize,
                image.sections.back().rawSize);
  }
  // The security directory's address is a file offset, not an RVA: the
  // signature sits after the sections, outside the image.
  std::printf("signature %u\n", Read(image, directories + 4 * 8 + 4, 4));
  uint32_t resourceRva = Read(image, directories + 2 * 8, 4);
  if (resourceRva == 0) return;
  size_t root = FileOffset(image, resourceRva);
  std::vector<std::string> path;
  Walk(image, root, root, 0, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
    return 1;
  }
  Image image;
  image.bytes.assign(std::istreambuf_iterator<char>(in), {});
  std::printf("file %zu\n", image.bytes.size());
  try {
    ListLayout(image);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.what());
    return 1;
  }
  return 0;
}
