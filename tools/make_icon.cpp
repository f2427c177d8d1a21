// Draws the installer's icon and writes it as app/brindlex.ico:
// one 32x32 image, 8-bit palette, with its transparency (AND) mask.
//   g++ -std=c++17 -o make_icon tools/make_icon.cpp && ./make_icon app/brindlex.ico
// The picture: a cardboard box with a green arrow pointing down into it.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int kSize = 32;
const int kPaletteSize = 256;

// Palette indices of the colours the picture uses; 0 also fills transparent pixels.
enum Colour : uint8_t {
  kClear = 0, kOutline, kBoxFront, kBoxSide, kBoxInside, kFlap, kTape,
  kArrow, kArrowLight, kArrowDark, kUsedColours
};

struct Rgb { uint8_t r, g, b; };

const Rgb kColours[kUsedColours] = {
  {0, 0, 0},        // clear (masked out)
  {40, 24, 8},      // outline
  {214, 160, 92},   // box front
  {170, 118, 58},   // box side
  {104, 68, 30},    // box inside
  {232, 188, 126},  // open flaps
  {240, 226, 190},  // packing tape
  {36, 168, 64},    // arrow
  {120, 220, 128},  // arrow highlight
  {16, 96, 32},     // arrow shadow
};

using Picture = std::vector<uint8_t>;  // row 0 is the top row

void Put(Picture& picture, int x, int y, uint8_t colour) {
  if (x >= 0 && x < kSize && y >= 0 && y < kSize) picture[y * kSize + x] = colour;
}

void FillRect(Picture& picture, int left, int top, int right, int bottom, uint8_t colour) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) Put(picture, x, y, colour);
}

void FrameRect(Picture& picture, int left, int top, int right, int bottom, uint8_t colour) {
  for (int x = left; x <= right; ++x) { Put(picture, x, top, colour); Put(picture, x, bottom, colour); }
  for (int y = top; y <= bottom; ++y) { Put(picture, left, y, colour); Put(picture, right, y, colour); }
}

void DrawBox(Picture& picture) {
  // Opening seen from slightly above, with a flap folded out on each side:
  // each flap is a sheared band hinged on a side edge of the opening.
  FillRect(picture, 5, 15, 26, 18, kBoxInside);
  FrameRect(picture, 5, 15, 26, 18, kOutline);
  for (int step = 0; step < 5; ++step) {
    int top = 11 + step;
    int leftX = 1 + step, rightX = 30 - step;
    FillRect(picture, leftX, top, leftX, top + 3, kFlap);
    FillRect(picture, rightX, top, rightX, top + 3, kFlap);
    Put(picture, leftX, top, kOutline); Put(picture, leftX, top + 3, kOutline);
    Put(picture, rightX, top, kOutline); Put(picture, rightX, top + 3, kOutline);
  }
  FillRect(picture, 1, 11, 1, 14, kOutline);
  FillRect(picture, 30, 11, 30, 14, kOutline);
  // Front and right side.
  FillRect(picture, 5, 19, 22, 30, kBoxFront);
  FillRect(picture, 23, 19, 26, 30, kBoxSide);
  FillRect(picture, 11, 19, 16, 30, kTape);
  FrameRect(picture, 5, 18, 26, 30, kOutline);
  for (int y = 19; y <= 29; ++y) Put(picture, 22, y, kOutline);
}

void DrawArrow(Picture& picture) {
  // Shaft from the top edge, head reaching into the box's opening.
  FillRect(picture, 13, 1, 18, 8, kArrow);
  FillRect(picture, 13, 1, 14, 8, kArrowLight);
  FillRect(picture, 18, 1, 18, 8, kArrowDark);
  FrameRect(picture, 12, 0, 19, 9, kOutline);
  for (int row = 0; row < 9; ++row) {
    int left = 7 + row, right = 24 - row, y = 9 + row;
    FillRect(picture, left, y, right, y, kArrow);
    Put(picture, left + 1, y, kArrowLight);
    Put(picture, right - 1, y, kArrowDark);
    Put(picture, left, y, kOutline);
    Put(picture, right, y, kOutline);
  }
  FillRect(picture, 13, 9, 18, 9, kArrow);
  FillRect(picture, 7, 9, 12, 9, kOutline);
  FillRect(picture, 19, 9, 24, 9, kOutline);
}

void PutLe16(std::vector<uint8_t>& out, unsigned v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); }
void PutLe32(std::vector<uint8_t>& out, uint32_t v) { PutLe16(out, v & 0xFFFF); PutLe16(out, v >> 16); }

// ICO container with one BMP image: header, palette, colour rows and mask rows,
// both stored bottom row first; the mask is 1 where the pixel is transparent.
std::vector<uint8_t> EncodeIcon(const Picture& picture) {
  const uint32_t kHeaderSize = 40, kPixelBytes = kSize * kSize, kMaskBytes = kSize * 4;
  const uint32_t imageBytes = kHeaderSize + kPaletteSize * 4 + kPixelBytes + kMaskBytes;
  std::vector<uint8_t> out;
  PutLe16(out, 0); PutLe16(out, 1); PutLe16(out, 1);            // icon directory, one image
  out.push_back(kSize); out.push_back(kSize);                    // width, height
  out.push_back(0); out.push_back(0);                            // 0 colours means 256; reserved
  PutLe16(out, 1); PutLe16(out, 8);                              // planes, bits per pixel
  PutLe32(out, imageBytes); PutLe32(out, 6 + 16);                // size, offset
  PutLe32(out, kHeaderSize); PutLe32(out, kSize); PutLe32(out, kSize * 2);  // height counts the mask
  PutLe16(out, 1); PutLe16(out, 8);
  PutLe32(out, 0); PutLe32(out, kPixelBytes + kMaskBytes);
  PutLe32(out, 0); PutLe32(out, 0); PutLe32(out, 0); PutLe32(out, 0);
  for (int i = 0; i < kPaletteSize; ++i) {
    // The picture's own colours first, then a colour cube and a grey ramp fill the table.
    Rgb c = i < kUsedColours ? kColours[i]
          : i < kUsedColours + 216 ? Rgb{uint8_t((i - kUsedColours) / 36 * 51),
                                         uint8_t((i - kUsedColours) / 6 % 6 * 51),
                                         uint8_t((i - kUsedColours) % 6 * 51)}
          : Rgb{uint8_t((i - kUsedColours - 216) * 8), uint8_t((i - kUsedColours - 216) * 8),
                uint8_t((i - kUsedColours - 216) * 8)};
    out.push_back(c.b); out.push_back(c.g); out.push_back(c.r); out.push_back(0);
  }
  for (int y = kSize - 1; y >= 0; --y)
    for (int x = 0; x < kSize; ++x) out.push_back(picture[y * kSize + x]);
  for (int y = kSize - 1; y >= 0; --y) {
    uint32_t bits = 0;
    for (int x = 0; x < kSize; ++x)
      if (picture[y * kSize + x] == kClear) bits |= 0x80000000u >> x;
    out.push_back(bits >> 24); out.push_back(bits >> 16); out.push_back(bits >> 8); out.push_back(bits);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
    return 2;
  }
  Picture picture(kSize * kSize, kClear);
  DrawBox(picture);
  DrawArrow(picture);
  std::vector<uint8_t> icon = EncodeIcon(picture);
  FILE* file = std::fopen(argv[1], "wb");
  if (!file || std::fwrite(icon.data(), 1, icon.size(), file) != icon.size() || std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
