/*
 * Stores and converts pixels of the bitmap model. Colours go in through EncodeColor, as the
 * nearest table index or as components scaled into the masks, and come out through DecodeWord;
 * GetRaw and SetRaw move those raw values in and out of the padded rows at each depth's packing.
 * SetFormat checks the size and depth and fixes the stride before any pixel bytes exist, so the
 * constructor and FromRows call it first and then append the rows. CopyBlock clips a block to both
 * bitmaps and copies bytes when the formats match, colours otherwise.
 */
#include "bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "errors.h"

namespace ormel {

namespace {

// A new bitmap is filled from a block of white rows of about this size.
constexpr std::size_t kWhiteBlockBytes = 64 * 1024;

// Component value of `word` under `mask`, scaled to 0..255.
std::uint8_t ExtractComponent(std::uint32_t word, std::uint32_t mask) {
  // A zero mask means the component is absent, as alpha is in the default masks, so it reads as 0;
  // countr_zero would give 32 here, too wide a shift.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  const std::uint64_t value = (word & mask) >> shift;
  if (max == 255) return static_cast<std::uint8_t>(value);
  // Rounds the component's own range 0..max onto 0..255: a 5-bit red of 16 under 0x7C00 (shift 10,
  // max 31) gives (16 * 255 + 15) / 31 = 132, and 31 gives 255.
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

std::uint32_t PlaceComponent(std::uint8_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint64_t max = mask >> shift;
  // The inverse rounding: 132 under a 5-bit mask gives (132 * 31 + 127) / 255 = 16, so a component
  // read and written again keeps its value; 8-bit components pass unchanged.
  const std::uint64_t scaled = max == 255 ? value : (value * max + 127) / 255;
  return static_cast<std::uint32_t>((scaled << shift) & mask);
}

}  // namespace

// Every depth but 16 gets the 8-8-8 masks; indexed and 24-bit pixels never use them, but CopyBlock
// compares them.
ColorMasks DefaultMasks(int bitsPerPixel) { return bitsPerPixel == 16 ? kMasks555 : kMasks888; }

Bitmap::Bitmap(int width, int height, int bitsPerPixel, std::vector<TColor> colorTable,
               std::optional<ColorMasks> masks)
    : m_colorTable(std::move(colorTable)) {
  // SetFormat runs first, so a bad size or depth throws before any pixels are allocated.
  SetFormat(width, height, bitsPerPixel, masks);
  if (bitsPerPixel <= 8) {
    // An indexed table keeps at most 2^bits entries and always at least one, so NearestIndex and
    // DecodeWord always have an entry 0.
    m_colorTable.resize(std::min<std::size_t>(m_colorTable.size(), std::size_t{1} << bitsPerPixel));
    if (m_colorTable.empty()) m_colorTable.push_back(0);
  } else {
    m_colorTable.clear();
  }
  // A zero width gives a zero stride, which the block sizing below would divide by; such a bitmap
  // holds no pixel bytes.
  if (width == 0 || height == 0) {
    m_pixels.assign(m_stride * static_cast<std::size_t>(height), 0);
    return;
  }

  // One white row, then each row written once as a copy of it.
  std::vector<std::uint8_t> white(m_stride, 0);
  if (m_plain32 || bitsPerPixel == 24) {
    std::fill(white.begin(), white.end(), 0xFF);
    // Byte 3 of each little-endian word is its top byte, so a word without alpha reads 0x00FFFFFF,
    // the same as RgbWord(kWhite).
    if (m_plain32 && m_masks.alpha == 0) {
      for (std::size_t i = 3; i < white.size(); i += 4) white[i] = 0;
    }
  } else {
    // Other formats encode white through their table or masks, so the row is drawn with SetRaw
    // into a one-row pixel buffer and then taken back.
    m_pixels = std::move(white);  // SetRaw draws into its row 0
    const std::uint32_t word = EncodeColor(kWhite);
    for (int x = 0; x < width; ++x) SetRaw(x, 0, word);
    // SetRaw marked the bitmap drawn through MutableRow; a new white bitmap starts clean.
    m_drawn = false;
    white = std::exchange(m_pixels, {});
  }
  // Narrow rows are copied many at a time.
  const std::size_t total = m_stride * static_cast<std::size_t>(height);
  // E.g. 504 x 350 at 8 bits: a 504-byte stride gives 65536 / 504 = 130 rows per block, and the
  // 176400 bytes are appended as 130, 130 and 90 rows; a row over 64 KiB still makes a one-row
  // block.
  const std::size_t rows =
      std::clamp<std::size_t>(kWhiteBlockBytes / m_stride, 1, static_cast<std::size_t>(height));
  white.resize(m_stride * rows);
  for (std::size_t r = 1; r < rows; ++r) std::memcpy(&white[r * m_stride], white.data(), m_stride);
  m_pixels.reserve(total);
  while (m_pixels.size() < total) {
    const std::size_t part = std::min(white.size(), total - m_pixels.size());
    m_pixels.insert(m_pixels.end(), white.begin(),
                    white.begin() + static_cast<std::ptrdiff_t>(part));
  }
}

Bitmap Bitmap::FromRows(int width, int height, const RowFiller& fillRow) {
  Bitmap bitmap;
  // With no masks, 32 bits means the 8-8-8 masks and a stride of exactly 4 * width, so one row of
  // words is one row of bytes with no padding.
  bitmap.SetFormat(width, height, 32, std::nullopt);
  std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(row.data());
  bitmap.m_pixels.reserve(bitmap.m_stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The same word buffer is reused, so fillRow sees the row it wrote last; its bytes are
    // appended in the machine's own order.
    fillRow(y, row.data());
    bitmap.m_pixels.insert(bitmap.m_pixels.end(), bytes, bytes + bitmap.m_stride);
  }
  bitmap.m_drawn = true;
  return bitmap;
}

void Bitmap::SetFormat(int width, int height, int bitsPerPixel, std::optional<ColorMasks> masks) {
  // Both checks come before any field is set; 2^28 pixels is, for example, 16384 x 16384.
  if (width < 0 || height < 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxBitmapPixels) {
    throw Error("Bitmap too large");
  }
  switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      throw Error("Bitmap image is not valid");
  }
  m_width = width;
  m_height = height;
  m_bitsPerPixel = bitsPerPixel;
  m_masks = masks.value_or(DefaultMasks(bitsPerPixel));
  // Only the colour masks decide; an alpha mask does not stop a bitmap being plain.
  m_plain32 = bitsPerPixel == 32 && m_masks.red == kMasks888.red &&
              m_masks.green == kMasks888.green && m_masks.blue == kMasks888.blue;
  // Bits per row rounded up to a whole 32-bit word, in bytes: 10 pixels at 1 bit take 4 bytes, 3
  // pixels at 24 bits take 12.
  m_stride = ((static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

std::uint32_t Bitmap::NearestIndex(TColor color) const {
  std::uint32_t best = 0;
  std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
  // Squared distance, at most 3 * 255 * 255 = 195075, so it fits the int arithmetic; ties keep the
  // lower index, an exact match ends the search.
  for (std::size_t i = 0; i < m_colorTable.size(); ++i) {
    const int dr = RedOf(color) - RedOf(m_colorTable[i]);
    const int dg = GreenOf(color) - GreenOf(m_colorTable[i]);
    const int db = BlueOf(color) - BlueOf(m_colorTable[i]);
    const auto distance = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<std::uint32_t>(i);
      if (distance == 0) break;
    }
  }
  return best;
}

std::uint32_t Bitmap::EncodeColor(TColor color) const {
  if (m_bitsPerPixel <= 8) return NearestIndex(color);
  // SetRaw stores RgbWord's 0x00RRGGBB low byte first, giving the blue, green, red order of the
  // rows.
  if (m_bitsPerPixel == 24) return RgbWord(color);
  return PlaceComponent(RedOf(color), m_masks.red) | PlaceComponent(GreenOf(color), m_masks.green) |
         PlaceComponent(BlueOf(color), m_masks.blue);
}

TColor Bitmap::DecodeWord(std::uint32_t word) const {
  if (m_bitsPerPixel <= 8) {
    // An index past the table reads as colour 0.
    return word < m_colorTable.size() ? m_colorTable[word] : 0;
  }
  if (m_bitsPerPixel == 24) return MakeColor(word >> 16, word >> 8, word);
  return MakeColor(ExtractComponent(word, m_masks.red), ExtractComponent(word, m_masks.green),
                   ExtractComponent(word, m_masks.blue));
}

// No bounds check here: GetPixel and SetPixel check first, and other callers must keep x and y
// inside.
std::uint32_t Bitmap::GetRaw(int x, int y) const {
  const std::uint8_t* row = Row(y);
  switch (m_bitsPerPixel) {
    case 1:
      // The leftmost pixel is the top bit of its byte: x = 10 is bit 5 of byte 1; at 4 bits, even
      // x is the high nibble.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8:
      return row[x];
    case 16:
      return row[2 * x] | (row[2 * x + 1] << 8);
    case 24:
      return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: {
      std::uint32_t word;
      std::memcpy(&word, row + 4 * x, 4);
      return word;
    }
  }
}

void Bitmap::SetRaw(int x, int y, std::uint32_t value) {
  std::uint8_t* row = MutableRow(y);
  switch (m_bitsPerPixel) {
    case 1: {
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      // Only this pixel's bit changes; its neighbours in the byte keep theirs.
      row[x >> 3] = (value & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      const int shift = (x & 1) ? 0 : 4;
      row[x >> 1] =
          static_cast<std::uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((value & 0xF) << shift));
      break;
    }
    case 8:
      row[x] = static_cast<std::uint8_t>(value);
      break;
    case 16:
      row[2 * x] = static_cast<std::uint8_t>(value);
      row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
      break;
    case 24:
      row[3 * x] = static_cast<std::uint8_t>(value);
      row[3 * x + 1] = static_cast<std::uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(value >> 16);
      break;
    default:
      std::memcpy(row + 4 * x, &value, 4);
      break;
  }
}

TColor Bitmap::GetPixel(int x, int y) const {
  // Reads outside give white, the same colour a new bitmap is filled with.
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return kWhite;
  return DecodeWord(GetRaw(x, y));
}

void Bitmap::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  SetRaw(x, y, EncodeColor(color));
}

void CopyBlock(Bitmap& dst, int dx, int dy, const Bitmap& src, int sx, int sy, int w, int h) {
  // Clip the block against the source and the destination.
  int x0 = std::max({0, -sx, -dx});
  int y0 = std::max({0, -sy, -dy});
  // x0 and y0 skip what lies before either bitmap starts, x1 and y1 cut what runs past either end:
  // with sx = -2, dx = 5, w = 10, a source 6 wide and a destination 8 wide, x0 = 2 and x1 =
  // min(10, 8, 3) = 3, so only source column 0 reaches destination column 7.
  const int x1 = std::min({w, src.Width() - sx, dst.Width() - dx});
  const int y1 = std::min({h, src.Height() - sy, dst.Height() - dy});
  if (x0 >= x1 || y0 >= y1) return;

  // Raw bytes mean the same colours only with equal depth and masks and, at 8 bits, an equal
  // table; 1- and 4-bit pixels share bytes, so they never take the byte copy.
  const bool sameFormat = src.BitsPerPixel() == dst.BitsPerPixel() && src.Masks() == dst.Masks() &&
                          src.BitsPerPixel() >= 8 &&
                          (src.BitsPerPixel() > 8 || src.ColorTable() == dst.ColorTable());
  if (sameFormat) {
    const std::size_t bytesPerPixel = src.BitsPerPixel() / 8;
    for (int y = y0; y < y1; ++y) {
      std::memcpy(dst.MutableRow(dy + y) + (dx + x0) * bytesPerPixel,
                  src.Row(sy + y) + (sx + x0) * bytesPerPixel, (x1 - x0) * bytesPerPixel);
    }
    return;
  }
  // Each pixel goes through its colour, so an indexed destination takes the nearest entry of its
  // own table.
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) dst.SetPixel(dx + x, dy + y, src.GetPixel(sx + x, sy + y));
  }
}

}  // namespace ormel
