// Our bitmap model: a rectangle of pixels in 1, 4, 8, 16, 24 or 32 bits per
// pixel. Rows are kept top-down, each padded to a multiple of 4 bytes,
// with pixels laid out as in a Windows device-independent bitmap (24 bits: blue, green, red; 16 and
// 32 bits: a little-endian word split by the colour masks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "color.h"

namespace ormel {

// The most pixels any picture may have; readers refuse larger ones before
// they allocate.
inline constexpr std::uint64_t kMaxBitmapPixels = std::uint64_t{1} << 28;

// The pixel word of a 24-bit or plain 32-bit bitmap for a colour: 0x00RRGGBB.
constexpr std::uint32_t RgbWord(TColor color) {
  return (std::uint32_t{RedOf(color)} << 16) | (std::uint32_t{GreenOf(color)} << 8) | BlueOf(color);
}

// Bit masks of a 16- or 32-bit pixel word.
struct ColorMasks {
  std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const ColorMasks&) const = default;
};

inline constexpr ColorMasks kMasks555{0x7C00, 0x03E0, 0x001F, 0};
inline constexpr ColorMasks kMasks888{0x00FF0000, 0x0000FF00, 0x000000FF, 0};

// The usual masks of a bit depth: 5-5-5 for 16 bits, 8-8-8 for 32 bits.
ColorMasks DefaultMasks(int bitsPerPixel);

class Bitmap {
 public:
  // A 0 x 0 bitmap of 32 bits per pixel.
  Bitmap() = default;
  // A white bitmap. Indexed formats (1, 4, 8 bits) take `colorTable`, whose
  // nearest entry to white fills it; 16 and 32 bits take `masks`.
  Bitmap(int width, int height, int bitsPerPixel = 32, std::vector<TColor> colorTable = {},
         std::optional<ColorMasks> masks = std::nullopt);

  // A plain 32-bit bitmap whose rows are written once each, top to bottom:
  // `fillRow(y, words)` writes the row's `width` words (0x00RRGGBB), which
  // hold the row above as it was written (zeros for the first row).
  using RowFiller = std::function<void(int y, std::uint32_t* words)>;
  static Bitmap FromRows(int width, int height, const RowFiller& fillRow);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BitsPerPixel() const { return m_bitsPerPixel; }
  std::size_t Stride() const { return m_stride; }  // bytes per row
  const std::vector<TColor>& ColorTable() const { return m_colorTable; }
  const ColorMasks& Masks() const { return m_masks; }
  // 32 bits per pixel with the 8-8-8 masks: pixel word 0x00RRGGBB.
  bool IsPlain32() const { return m_plain32; }

  // Row y (0 is the top). The mutable form counts as drawing into the bitmap.
  const std::uint8_t* Row(int y) const { return m_pixels.data() + y * m_stride; }
  std::uint8_t* MutableRow(int y) {
    m_drawn = true;
    return m_pixels.data() + y * m_stride;
  }
  const std::vector<std::uint8_t>& Pixels() const { return m_pixels; }

  // The colour of pixel (x, y); white outside the bitmap.
  TColor GetPixel(int x, int y) const;
  // Sets pixel (x, y); indexed formats take the nearest colour of their table.
  // A pixel outside the bitmap is ignored.
  void SetPixel(int x, int y, TColor color);

  // The raw value of a pixel (its index for indexed formats, its word for the
  // others) and its setter; used by the codecs.
  std::uint32_t GetRaw(int x, int y) const;
  void SetRaw(int x, int y, std::uint32_t value);

  // The index of the table entry nearest to `color`.
  std::uint32_t NearestIndex(TColor color) const;

  // True once anything was drawn since the bitmap was made or MarkClean() ran.
  bool Drawn() const { return m_drawn; }
  void MarkClean() { m_drawn = false; }

 private:
  // Every field but the pixels, which the caller appends row by row.
  void SetFormat(int width, int height, int bitsPerPixel, std::optional<ColorMasks> masks);
  std::uint32_t EncodeColor(TColor color) const;
  TColor DecodeWord(std::uint32_t word) const;

  int m_width = 0;
  int m_height = 0;
  int m_bitsPerPixel = 32;
  std::size_t m_stride = 0;
  bool m_plain32 = true;
  bool m_drawn = false;
  std::vector<TColor> m_colorTable;
  ColorMasks m_masks = kMasks888;
  std::vector<std::uint8_t> m_pixels;
};

// Copies w x h pixels from (sx, sy) of `src` to (dx, dy) of `dst`, pixel for
// pixel. Pixels outside either bitmap are neither read nor written, so where
// the source is smaller than the block the destination keeps what it had.
void CopyBlock(Bitmap& dst, int dx, int dy, const Bitmap& src, int sx, int sy, int w, int h);

}  // namespace ormel
