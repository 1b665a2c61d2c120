/*
 * Checks the BMP codec from both sides: EncodeBmp turns a Bitmap into file bytes, DecodeBmp reads
 * them back and can fill a BmpFileForm with the header, profile and compression it found, and
 * DecodeBmpPart reads only a top-left corner. Hand-built files from MakeBmp drive the header,
 * colour table, mask, run-length and refusal cases. ExpectRoundTrip is the shared check: decoding
 * what was written gives the same bitmap, and writing that bitmap again in the form it was read in
 * gives the same bytes. The conformance tests compare decoded pixels with PNG renderings read
 * through libpng, and they are skipped when the shared suite folder is absent.
 */
#include "io/bmp_codec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "io/little_endian.h"
#include "shared_samples.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::kMasks565;

// These texts are compared whole with Error::what(), so a change to the codec's wording must
// change them too.
constexpr char kNotValid[] = "Bitmap image is not valid";
constexpr char kReadError[] = "Stream read error";
// The refusal of a picture above the pixel cap names its size and the cap.
std::string TooLarge(const char* size) {
  // `size` is the text "width x height" as the message prints it, for example "4097 x 4096".
  return std::string("Picture too large: ") + size +
         " pixels, more than the 16777216 (4096 x 4096) a picture may have";
}
// A separate per-side refusal: "2147483647 x 0" holds no pixels at all and so passes the pixel
// cap, yet its width is over 65535.
std::string SideTooLong(const char* size) {
  return std::string("Picture too large: ") + size +
         " pixels, more than the 65535 a side a picture may have";
}

// What a hand-made BMP file holds. Pixel bytes are given as stored.
struct BmpSpec {
  // 12 selects the core header, whose width, height, planes and bits are 16-bit fields; any other
  // size uses the 32-bit layout of the 40-byte header.
  std::uint32_t headerSize = 40;
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint32_t planes = 1;
  std::uint32_t bits = 8;
  std::uint32_t compression = 0;
  std::vector<TColor> table;
  std::optional<std::uint32_t> colorsUsed;  // default: the table's size
  std::vector<std::uint32_t> masks;         // after a 40-byte header, else inside the header
  // Rows are stored bottom-up unless the height is negative, and each row must already carry its
  // padding to a multiple of 4 bytes, because MakeBmp adds none.
  Bytes pixels;
  std::optional<std::uint32_t> pixelOffset;  // default: right after the table
};

// Every field is written at its fixed offset into a zeroed buffer, and the variable parts (masks,
// table, gap, pixels) are appended after it; the file size and pixel offset are filled in last,
// once the length is known.
Bytes MakeBmp(const BmpSpec& s) {
  const bool core = s.headerSize == 12;
  // The buffer starts zeroed, so fields the spec leaves out, such as resolution or important
  // colours, stay 0.
  Bytes out(14 + s.headerSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 14, s.headerSize);
  if (core) {
    // In the core header the fields sit 2 bytes apart, from header byte 4 on.
    Put16(out, 18, s.width);
    Put16(out, 20, s.height);
    Put16(out, 22, s.planes);
    Put16(out, 24, s.bits);
  } else {
    Put32(out, 18, s.width);
    Put32(out, 22, s.height);
    Put16(out, 26, s.planes);
    Put16(out, 28, s.bits);
    Put32(out, 30, s.compression);
    // Offset 46 is header byte 32, the count of colours used.
    Put32(out, 46, s.colorsUsed.value_or(static_cast<std::uint32_t>(s.table.size())));
  }
  // After a 40-byte header each mask grows the file by 4 bytes and lands at its end. For larger
  // headers the masks are written at file offset 54 + 4i, that is header byte 40 on, inside the
  // header.
  for (std::size_t i = 0; i < s.masks.size(); ++i) {
    if (s.headerSize == 40) out.resize(out.size() + 4);
    Put32(out, s.headerSize == 40 ? out.size() - 4 : 54 + 4 * i, s.masks[i]);
  }
  for (TColor c : s.table) {
    // Table entries are stored blue, green, red; only the core header drops the fourth, zero byte.
    out.insert(out.end(), {BlueOf(c), GreenOf(c), RedOf(c)});
    if (!core) out.push_back(0);
  }
  // By default the pixels follow the table at once; for SmallIndexed(40) that is 14 + 40 + 3 * 4 =
  // 66.
  const std::uint32_t offset = s.pixelOffset.value_or(static_cast<std::uint32_t>(out.size()));
  // An offset past the current end leaves a gap of zeros; an offset below it changes nothing here,
  // so the header then points before where the pixels were appended.
  out.resize(std::max<std::size_t>(out.size(), offset), 0);
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  // Written last so that it counts every appended byte.
  Put32(out, 2, static_cast<std::uint32_t>(out.size()));
  Put32(out, 10, offset);
  return out;
}

// Gives the refusal message, or "(loaded)" when the file decodes, so that a refusal table compares
// plain strings; exceptions that are not Error pass through.
std::string DecodeError(const Bytes& file) {
  try {
    DecodeBmp(file);
  } catch (const Error& e) {
    return e.what();
  }
  return "(loaded)";
}

// Stored values, palette indices or pixel words, indexed [y][x] with y = 0 the top row.
std::vector<std::vector<std::uint32_t>> RawPixels(const Bitmap& b) {
  std::vector<std::vector<std::uint32_t>> rows(b.Height(), std::vector<std::uint32_t>(b.Width()));
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) rows[y][x] = b.GetRaw(x, y);
  }
  return rows;
}

// Same size, pixel format, colour table and pixel values.
void ExpectSameBitmap(const Bitmap& a, const Bitmap& b) {
  // ASSERT rather than EXPECT: the pixel comparison below walks a's size and is only meaningful
  // when the sizes agree.
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.BitsPerPixel(), b.BitsPerPixel());
  EXPECT_EQ(a.Masks(), b.Masks());
  if (a.BitsPerPixel() <= 8) {
    // A written table may have been padded to full size.
    ASSERT_LE(a.ColorTable().size(), b.ColorTable().size());
    // Compares only a's entries against the start of b's table, so padding entries in b are not
    // checked.
    EXPECT_TRUE(std::equal(a.ColorTable().begin(), a.ColorTable().end(), b.ColorTable().begin()));
  }
  EXPECT_EQ(RawPixels(a), RawPixels(b));
}

// Round trip through a file, and the file written again in the form it was
// read in is the same file.
void ExpectRoundTrip(const Bitmap& original, const BmpFileForm* form = nullptr) {
  // A null form means the writer's default form.
  const Bytes written = EncodeBmp(original, form);
  // Records how `written` is laid out, so that writing `back` in that form must repeat `written`
  // byte for byte.
  BmpFileForm backForm;
  const Bitmap back = DecodeBmp(written, &backForm);
  ExpectSameBitmap(original, back);
  EXPECT_EQ(EncodeBmp(back, &backForm), written);
}

// ---- Writing ------------------------------------------------------------

TEST(BmpWrite, ProgramBitmapIs32BitsWithPlainHeader) {
  // 3 x 2: top row red, green, blue; bottom row white, black, grey.
  Bitmap b(3, 2);
  // Row 0 is the top row; the bitmap keeps top-down coordinates whatever order the file stores its
  // rows in.
  const TColor colors[2][3] = {{MakeColor(255, 0, 0), MakeColor(0, 255, 0), MakeColor(0, 0, 255)},
                               {kWhite, 0, MakeColor(9, 8, 7)}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) b.SetPixel(x, y, colors[y][x]);
  }
  const Bytes file = EncodeBmp(b);
  // 54 header bytes and 3 pixels * 4 bytes * 2 rows = 24 pixel bytes; 32-bit rows never need
  // padding, and there is no colour table.
  ASSERT_EQ(file.size(), 54u + 24u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Get32(file, 2), file.size());
  // The reserved bytes at offset 6 must stay 0.
  EXPECT_EQ(Get32(file, 6), 0u);
  EXPECT_EQ(Get32(file, 10), 54u);
  EXPECT_EQ(Get32(file, 14), 40u);
  EXPECT_EQ(Get32(file, 18), 3u);
  EXPECT_EQ(Get32(file, 22), 2u);  // positive: bottom-up
  EXPECT_EQ(Get16(file, 26), 1u);
  EXPECT_EQ(Get16(file, 28), 32u);
  EXPECT_EQ(Get32(file, 30), 0u);
  // Offset 34 holds the image size, which here is the 24 pixel bytes.
  EXPECT_EQ(Get32(file, 34), 24u);
  // Resolution, colours used and important colours, header bytes 24 to 39, are all written as 0.
  for (std::size_t at = 38; at < 54; ++at) EXPECT_EQ(file[at], 0) << at;
  // The bottom row comes first, each pixel blue, green, red, 0.
  // clang-format off
  const Bytes rows = {255, 255, 255, 0, 0, 0, 0, 0, 7, 8, 9, 0,
                      0,   0,   255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  // clang-format on
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), rows);
}

struct FormatCase {
  const char* name;
  int bits;
  std::vector<TColor> table;
  std::optional<ColorMasks> masks;
  std::uint32_t compression;  // expected in the written file
  std::uint32_t colorsUsed;   // expected in the written file
};

// Gives n distinct colours: v runs evenly from 0 to 255 and blue runs the other way. For n = 3, v
// is 0, 127 and 255. max(1, n - 1) keeps n = 1 from dividing by zero and gives the single entry
// (0, 0, 255).
std::vector<TColor> GreyRamp(int n) {
  std::vector<TColor> table;
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / std::max(1, n - 1));
    table.push_back(MakeColor(v, v, static_cast<std::uint8_t>(255 - v)));
  }
  return table;
}

// Every pixel format, at widths on both sides of byte and row padding edges.
TEST(BmpWrite, EveryPixelFormatRoundTrips) {
  // Colours used is 0 when the table fills its depth (2 for 1 bit, 256 for 8 bits) and is the
  // count otherwise, one colour included. Masks that differ from the depth's default are written
  // with compression 3, or 6 when they include an alpha mask; the default 5-5-5 and 8-8-8 masks
  // are written with compression 0.
  const FormatCase cases[] = {
      {"1 bit", 1, GreyRamp(2), std::nullopt, 0, 0},
      {"1 bit, one colour", 1, GreyRamp(1), std::nullopt, 0, 1},
      {"4 bits, 12 colours", 4, GreyRamp(12), std::nullopt, 0, 12},
      {"8 bits", 8, GreyRamp(256), std::nullopt, 0, 0},
      {"8 bits, 100 colours", 8, GreyRamp(100), std::nullopt, 0, 100},
      {"16 bits 5-5-5", 16, {}, std::nullopt, 0, 0},
      {"16 bits 5-6-5", 16, {}, kMasks565, 3, 0},
      {"16 bits 4-4-4-4", 16, {}, ColorMasks{0xF00, 0xF0, 0xF, 0xF000}, 6, 0},
      {"24 bits", 24, {}, std::nullopt, 0, 0},
      {"32 bits", 32, {}, std::nullopt, 0, 0},
      {"32 bits 10-10-10", 32, {}, ColorMasks{0x3FF00000, 0xFFC00, 0x3FF, 0}, 3, 0},
  };
  for (const FormatCase& c : cases) {
    // The widths lie on both sides of byte edges (7, 8, 9 pixels at 1 bit) and of the 4-byte row
    // padding; 33 pixels at 1 bit need 5 bytes, padded to 8.
    for (int width : {1, 7, 8, 9, 15, 33}) {
      SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
      Bitmap b(width, 3, c.bits, c.table, c.masks);
      const ColorMasks m = b.Masks();
      // Limits each value to bits the format stores: all 24 bits at 24 bits, the union of the
      // masks at 16 and 32 bits; indexed values are limited by the table's size below.
      const std::uint32_t valueMask =
          c.bits <= 8 ? 0xFFFFFFFF : (c.bits == 24 ? 0xFFFFFF : m.red | m.green | m.blue | m.alpha);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < width; ++x) {
          // Scrambles x and y so that neighbouring pixels and rows get different values.
          const std::uint32_t v = (x * 2654435761u) ^ (y * 40503u + 17);
          // The modulo keeps an index inside the table, for example below 12 for the 12-colour
          // case.
          b.SetRaw(x, y, c.bits <= 8 ? v % c.table.size() : v & valueMask);
        }
      }
      const Bytes file = EncodeBmp(b);
      EXPECT_EQ(Get32(file, 14), 40u);
      EXPECT_EQ(Get16(file, 28), static_cast<std::uint32_t>(c.bits));
      EXPECT_EQ(Get32(file, 30), c.compression);
      EXPECT_EQ(Get32(file, 46), c.colorsUsed);
      // The image size field counts the padded rows, stride times the 3 rows.
      EXPECT_EQ(Get32(file, 34), b.Stride() * 3);
      EXPECT_EQ(Get32(file, 2), file.size());
      ExpectRoundTrip(b);
    }
  }
}

// ---- Header forms ---------------------------------------------------------

// 3 x 2, 8 bits, three colours; stored bottom-up.
//   top:    2 1 0
//   bottom: 0 1 2
BmpSpec SmallIndexed(std::uint32_t headerSize) {
  // 8-bit rows of 3 pixels have a stride of 4, so each stored row ends in one pad byte: bottom {0,
  // 1, 2, pad}, then top {2, 1, 0, pad}.
  BmpSpec s;
  s.headerSize = headerSize;
  s.width = 3;
  s.height = 2;
  s.table = {MakeColor(10, 20, 30), MakeColor(40, 50, 60), MakeColor(70, 80, 90)};
  s.pixels = {0, 1, 2, 0, 2, 1, 0, 0};
  return s;
}

TEST(BmpHeaders, EveryHeaderFormReadsAndKeepsItsForm) {
  // 12 is the core header; 40, 52, 56, 108 and 124 are the header sizes that carry 32-bit fields.
  for (std::uint32_t size : {12u, 40u, 52u, 56u, 108u, 124u}) {
    SCOPED_TRACE("header of " + std::to_string(size) + " bytes");
    Bytes file = MakeBmp(SmallIndexed(size));
    if (size > 12) {
      Put32(file, 14 + 24, 2835);                         // resolution, an extra field to keep
      if (size >= 108) Put32(file, 14 + 56, 0x57696E20);  // 'Win ' colour space
    }
    BmpFileForm form;
    const Bitmap b = DecodeBmp(file, &form);
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(b.ColorTable().size(), 3u);
    EXPECT_EQ(RawPixels(b), (std::vector<std::vector<std::uint32_t>>{{2, 1, 0}, {0, 1, 2}}));
    EXPECT_EQ(b.GetPixel(0, 0), MakeColor(70, 80, 90));
    // The form keeps the whole info header as read, including fields the decoder itself does not
    // use.
    EXPECT_EQ(form.infoHeader, Bytes(file.begin() + 14, file.begin() + 14 + size));

    const Bytes written = EncodeBmp(b, &form);
    EXPECT_EQ(Get32(written, 14), size);
    // 14 + 12 + 768 = 794, even though the file held only 3 entries.
    if (size == 12) {
      // The core header's table is written whole, in 3-byte entries.
      EXPECT_EQ(Get32(written, 10), 14u + 12u + 256u * 3u);
    } else {
      // For 40 bytes this gives 66: the three 4-byte entries that were read, with no padding to
      // 256.
      EXPECT_EQ(Get32(written, 10), 14u + size + 3u * 4u);
      EXPECT_EQ(Get32(written, 14 + 24), 2835u);
      if (size >= 108) {
        EXPECT_EQ(Get32(written, 14 + 56), 0x57696E20u);
      }
    }
    ExpectRoundTrip(b, &form);
  }
}

// A negative height means rows stored top-first; decoding must give the same bitmap as the
// bottom-up file.
TEST(BmpHeaders, TopDownRowsReadLikeBottomUpRows) {
  BmpSpec s = SmallIndexed(40);
  const Bitmap bottomUp = DecodeBmp(MakeBmp(s));
  s.height = -2;
  // The same pixels stored with the top row first.
  s.pixels = {2, 1, 0, 0, 0, 1, 2, 0};
  const Bitmap topDown = DecodeBmp(MakeBmp(s));
  ExpectSameBitmap(bottomUp, topDown);
  const Bytes written = EncodeBmp(topDown);
  // Written back with a positive height, so the rows are bottom-up again and the pixel bytes match
  // the original bottom-up file.
  EXPECT_EQ(Get32(written, 22), 2u);
  EXPECT_EQ(Bytes(written.end() - 8, written.end()), Bytes({0, 1, 2, 0, 2, 1, 0, 0}));
}

// The table's length: colours used, else the full size, but never past the pixels.
TEST(BmpHeaders, ColorTableLength) {
  struct Case {
    const char* name;
    std::uint32_t headerSize;
    std::uint32_t bits;
    std::uint32_t tableInFile;
    std::uint32_t colorsUsed;
    std::size_t expected;
  };
  // "0 but the pixels start early": colours used 0 asks for all 256, yet the pixels begin after 20
  // entries, so only 20 are read. A table in a 24-bit file is not kept at all.
  const Case cases[] = {
      {"colours used", 40, 4, 12, 12, 12},
      {"0 means all", 40, 4, 16, 0, 16},
      {"more than the depth allows", 40, 8, 300, 300, 256},
      {"0 but the pixels start early", 40, 8, 20, 0, 20},
      {"core header, short table", 12, 8, 252, 0, 252},
      {"24 bits with a table", 40, 24, 256, 256, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec s;
    s.headerSize = c.headerSize;
    s.bits = c.bits;
    s.table = GreyRamp(c.tableInFile);
    s.colorsUsed = c.colorsUsed;
    // Rows are 2 pixels wide and 2 high; the stride rounds 2 * bits up to 32-bit words. At 4 bits
    // that is (8 + 31) / 32 * 4 = 4 bytes, and at 24 bits (48 + 31) / 32 * 4 = 8 bytes.
    s.pixels.assign(2 * ((2 * c.bits + 31) / 32 * 4), 0);
    const Bitmap b = DecodeBmp(MakeBmp(s));
    if (c.bits <= 8) {
      ASSERT_EQ(b.ColorTable().size(), c.expected);
      // The decoded table must match the start of the table that was written into the file.
      EXPECT_TRUE(std::equal(b.ColorTable().begin(), b.ColorTable().end(), s.table.begin()));
    }
    ExpectRoundTrip(b);
  }
}

struct MaskCase {
  const char* name;
  std::uint32_t headerSize;
  std::uint32_t bits;
  std::uint32_t compression;
  std::vector<std::uint32_t> masks;
  ColorMasks expected;
  std::uint32_t word;  // a pixel word
  TColor color;        // its colour
};

// Each case decodes one pixel word through its masks. For example, 0x07E0 under 5-6-5 sets all 6
// green bits, which scales to green 255.
TEST(BmpHeaders, ColorMasksInEveryPlace) {
  // clang-format off
  const MaskCase cases[] = {
      {"16 bits, no masks", 40, 16, 0, {}, kMasks555, 0x7C00, MakeColor(255, 0, 0)},
      {"5-6-5 after the header", 40, 16, 3, {0xF800, 0x7E0, 0x1F}, kMasks565, 0x07E0,
       MakeColor(0, 255, 0)},
      {"alpha bit fields after the header", 40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
       ColorMasks{0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x12345678, MakeColor(0x34, 0x56, 0x78)},
      {"52-byte header", 52, 32, 3, {0xFF, 0xFF00, 0xFF0000}, ColorMasks{0xFF, 0xFF00, 0xFF0000, 0},
       0x00332211, MakeColor(0x11, 0x22, 0x33)},
      {"56-byte header with alpha", 56, 16, 3, {0xF00, 0xF0, 0xF, 0xF000},
       ColorMasks{0xF00, 0xF0, 0xF, 0xF000}, 0xFF00, MakeColor(255, 0, 0)},
      {"124-byte header, 10-10-10-2", 124, 32, 3,
       {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
       ColorMasks{0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 0x3FF00000, MakeColor(255, 0, 0)},
      {"108-byte header ignores its masks without bit fields", 108, 32, 0,
       {0xFF, 0xFF00, 0xFF0000, 0}, kMasks888, 0x00112233, MakeColor(0x11, 0x22, 0x33)},
      {"an empty mask gives 0", 40, 16, 3, {0xFF00, 0xFF, 0}, ColorMasks{0xFF00, 0xFF, 0, 0},
       0xFFFF, MakeColor(255, 255, 0)},
  };
  // clang-format on
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec s;
    s.headerSize = c.headerSize;
    s.width = 1;
    s.height = 1;
    s.bits = c.bits;
    s.compression = c.compression;
    s.masks = c.masks;
    // The word is stored little-endian in one 4-byte row; a 16-bit pixel uses the first 2 bytes
    // and the rest is row padding.
    s.pixels = {static_cast<std::uint8_t>(c.word), static_cast<std::uint8_t>(c.word >> 8),
                static_cast<std::uint8_t>(c.word >> 16), static_cast<std::uint8_t>(c.word >> 24)};
    BmpFileForm form;
    const Bitmap b = DecodeBmp(MakeBmp(s), &form);
    EXPECT_EQ(b.Masks(), c.expected);
    EXPECT_EQ(b.GetPixel(0, 0), c.color);
    const Bytes written = EncodeBmp(b, &form);
    EXPECT_EQ(Get32(written, 14), c.headerSize);
    // Masks equal to the depth's default are written without bit fields, compression 0, as in "16
    // bits, no masks" and the 108-byte case that reads as kMasks888.
    const bool defaultMasks = c.expected == DefaultMasks(c.bits);
    EXPECT_EQ(Get32(written, 30), defaultMasks ? 0u : c.compression);
    ExpectRoundTrip(b, &form);
  }
}

// A 124-byte header's profile follows the pixels; written back, it still does.
TEST(BmpHeaders, ColorProfileIsKeptOrDropped) {
  BmpSpec s = SmallIndexed(124);
  Bytes file = MakeBmp(s);
  const Bytes profile = {'p', 'r', 'o', 'f', 'i', 'l', 'e'};
  Put32(file, 14 + 56, 0x4D424544);  // embedded
  // The profile offset at header byte 112 counts from the start of the info header, so file.size()
  // - 14 places the profile right after the pixels.
  Put32(file, 14 + 112, static_cast<std::uint32_t>(file.size() - 14));
  Put32(file, 14 + 116, static_cast<std::uint32_t>(profile.size()));
  file.insert(file.end(), profile.begin(), profile.end());

  BmpFileForm form;
  const Bitmap b = DecodeBmp(file, &form);
  EXPECT_EQ(form.colorProfile, profile);
  const Bytes written = EncodeBmp(b, &form);
  EXPECT_EQ(Get32(written, 14 + 56), 0x4D424544u);
  // The stored offset is relative to the info header, hence the added 14.
  const std::size_t at = 14 + Get32(written, 14 + 112);
  ASSERT_EQ(Get32(written, 14 + 116), profile.size());
  // The profile must end the written file.
  ASSERT_EQ(at + profile.size(), written.size());
  EXPECT_EQ(Bytes(written.begin() + at, written.end()), profile);
  ExpectRoundTrip(b, &form);

  // A profile that lies outside the file, or one larger than a profile may
  // be (one that spans a file of 160 MB would be a second copy of it), is
  // not kept, written, nor pointed at.
  Bytes huge = file;
  // Pads the file so that a profile of (16 << 20) + 1 bytes does lie inside it; only its size can
  // be the reason it is dropped.
  huge.resize(huge.size() + (16 << 20) + 1 - profile.size(), 'p');
  Put32(huge, 14 + 116, static_cast<std::uint32_t>((16 << 20) + 1));
  // A 1000-byte profile here runs past the end of `file`.
  Put32(file, 14 + 116, 1000);
  for (const Bytes* dropped : {&file, &huge}) {
    // `form` still holds the profile of the first decode, so the empty result shows that each
    // decode replaces it.
    const Bitmap again = DecodeBmp(*dropped, &form);
    EXPECT_TRUE(form.colorProfile.empty());
    const Bytes rewritten = EncodeBmp(again, &form);
    EXPECT_EQ(Get32(rewritten, 14 + 56), 0x73524742u);  // sRGB
    EXPECT_EQ(Get32(rewritten, 14 + 112), 0u);
    EXPECT_EQ(Get32(rewritten, 14 + 116), 0u);
    // Dropping the profile must leave the file size field in agreement with the real length.
    EXPECT_EQ(rewritten.size(), Get32(rewritten, 2));
  }
}

TEST(BmpHeaders, EmptyFileIsAnEmptyBitmap) {
  const Bitmap b = DecodeBmp({});
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  // A freshly decoded bitmap is not drawn; the run-length test relies on this flag to decide
  // whether the compressed data can be written back.
  EXPECT_FALSE(b.Drawn());
  const Bitmap back = DecodeBmp(EncodeBmp(b));
  EXPECT_EQ(back.Width(), 0);
  EXPECT_EQ(back.Height(), 0);
}

// ---- Run-length data ------------------------------------------------------

struct RleCase {
  const char* name;
  std::uint32_t bits;
  int width;
  int height;
  Bytes data;
  std::vector<std::vector<std::uint32_t>> expected;  // top row first
};

// Each case's stream is decoded into a bitmap; what is written back untouched must be the same
// file, and once drawn on it must be written uncompressed.
TEST(BmpRunLength, DecodesEscapesAndKeepsUnwrittenPixelsAtZero) {
  // clang-format off
  const RleCase cases[] = {
      {"RLE8 runs, literal run with pad, end of line, delta, end of bitmap",
       8, 5, 3,
       // bottom row: a run of three 7s, then a literal 1 2 3 cut at the row end
       // middle row: delta (1, 1) from the start moves to the top row, x = 1
       {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 9, 0, 1},
       {{0, 9, 9, 0, 0}, {0, 0, 0, 0, 0}, {7, 7, 7, 1, 2}}},
      {"RLE8 run past the row end is cut, end of line after the last row ends it",
       8, 2, 2, {9, 5, 0, 0, 1, 6, 0, 0}, {{6, 0}, {5, 5}}},
      {"RLE4 runs alternate nibbles, odd literal run is padded to a word",
       4, 6, 2,
       // bottom: run of 5 of 1,2 then 0;  top: literal 3 pixels A B C
       {5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 0, 1},
       {{0xA, 0xB, 0xC, 0, 0, 0}, {1, 2, 1, 2, 1, 0}}},
      {"delta past the top ends the picture", 8, 2, 2, {1, 4, 0, 2, 0, 5, 1, 1},
       {{0, 0}, {4, 0}}},
  };
  // clang-format on
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec s;
    s.width = c.width;
    s.height = c.height;
    s.bits = c.bits;
    // Compression 1 is RLE8 and 2 is RLE4, as in the refusal cases further down.
    s.compression = c.bits == 8 ? 1 : 2;
    // A 16-entry table makes every 4-bit index and every value used in the 8-bit cases valid.
    s.table = GreyRamp(16);
    s.pixels = c.data;
    const Bytes file = MakeBmp(s);
    BmpFileForm form;
    Bitmap b = DecodeBmp(file, &form);
    EXPECT_EQ(RawPixels(b), c.expected);
    EXPECT_FALSE(b.Drawn());
    // The form holds the run-length data, so a bitmap that was never drawn on comes out as the
    // same file.
    EXPECT_EQ(EncodeBmp(b, &form), file);  // untouched: byte for byte

    // GreyRamp entries all differ, so writing colour 3 gives raw index 3, and the bitmap is marked
    // drawn.
    b.SetPixel(0, 0, b.ColorTable()[3]);
    const Bytes drawn = EncodeBmp(b, &form);
    // Once drawn, the bitmap is written uncompressed at its own depth; the original run-length
    // stream can no longer describe it.
    EXPECT_EQ(Get32(drawn, 30), 0u);
    EXPECT_EQ(Get16(drawn, 28), c.bits);
    const Bitmap back = DecodeBmp(drawn);
    EXPECT_EQ(back.GetRaw(0, 0), 3u);
    ExpectSameBitmap(b, back);
  }
}

// ---- Refusals -------------------------------------------------------------

struct BadCase {
  const char* name;
  Bytes file;
  std::string message;
};

// Returns a copy of `file` with `value` written at `at`, 16 bits wide when `width` is 2 and 32
// bits otherwise.
Bytes With(Bytes file, std::size_t at, std::uint32_t value, int width = 4) {
  if (width == 2) {
    Put16(file, at, value);
  } else {
    Put32(file, at, value);
  }
  return file;
}

Bytes Cut(Bytes file, std::size_t size) {
  file.resize(size);
  return file;
}

// A 2 x 2 picture at 16 bits: the stride is 4 bytes, so 8 zero pixel bytes.
BmpSpec Bits16(std::uint32_t compression, std::vector<std::uint32_t> masks) {
  BmpSpec s;
  s.bits = 16;
  s.compression = compression;
  s.masks = std::move(masks);
  s.pixels.assign(8, 0);
  return s;
}

TEST(BmpRefusal, BadHeadersAndShortFiles) {
  const Bytes good = MakeBmp(SmallIndexed(40));
  BmpSpec rle = SmallIndexed(40);
  rle.compression = 1;
  // Decodes both rows, but the stream ends without its end-of-bitmap escape.
  rle.pixels = {3, 1, 0, 0, 3, 2};  // no end of bitmap, the top row is missing
  BmpSpec big = SmallIndexed(40);
  // With no pixel bytes at all, so that its size can later be raised to the cap.
  big.pixels.clear();
  BmpSpec literalCut = SmallIndexed(40);
  literalCut.compression = 1;
  // A literal run of 3 pixels, of which only 2 bytes follow.
  literalCut.pixels = {0, 3, 1, 2};

  // Offsets used: 0 signature, 10 pixel offset, 14 header size, 18 width, 22 height, 26 planes, 28
  // bits, 30 compression, 46 colours used. A file too short for what it declares gives kReadError;
  // values that contradict each other or are refused give kNotValid. 4097 x 4096 is 16781312
  // pixels, 4096 more than the cap, while exactly 4096 x 4096 passes the size checks and fails
  // only because the bytes are missing. In "masks cut short" the masks start at 54, so a cut at 60
  // leaves one and a half.
  const BadCase cases[] = {
      {"wrong signature", With(good, 0, 'X', 2), kNotValid},
      {"bitmap array signature", With(good, 0, 'B' | 'A' << 8, 2), kNotValid},
      {"shorter than the file header", Cut(good, 10), kReadError},
      {"not even a signature", Bytes{'h', 'i'}, kReadError},
      {"unknown header size 66", With(good, 14, 66), kNotValid},
      {"OS/2 2.x header of 64 bytes", With(good, 14, 64), kNotValid},
      {"header cut short", Cut(good, 40), kReadError},
      {"0 planes", With(good, 26, 0, 2), kNotValid},
      {"2 bits per pixel", With(good, 28, 2, 2), kNotValid},
      {"64 bits per pixel", With(good, 28, 64, 2), kNotValid},
      {"30000 bits per pixel", With(good, 28, 30000, 2), kNotValid},
      {"RLE4 at 8 bits", With(good, 30, 2), kNotValid},
      {"RLE8 at 24 bits", With(With(good, 28, 24, 2), 30, 1), kNotValid},
      {"bit fields at 8 bits", With(good, 30, 3), kNotValid},
      {"JPEG data", With(good, 30, 4), kNotValid},
      {"PNG data", With(good, 30, 5), kNotValid},
      {"run-length top-down", With(MakeBmp(rle), 22, static_cast<std::uint32_t>(-2)), kNotValid},
      {"negative width", With(good, 18, static_cast<std::uint32_t>(-3)), kNotValid},
      {"height of -2^31", With(good, 22, 0x80000000), kNotValid},
      {"one pixel more than 4096 x 4096", With(With(good, 18, 4097), 22, 4096),
       TooLarge("4097 x 4096")},
      {"top-down, above the cap", With(With(good, 18, 5000), 22, static_cast<std::uint32_t>(-5000)),
       TooLarge("5000 x 5000")},
      // A kilobyte of run-length data may declare any size: refused before
      // the pixels are allocated.
      {"16384 x 16384 run-length", With(With(MakeBmp(rle), 18, 16384), 22, 16384),
       TooLarge("16384 x 16384")},
      {"endless width, no rows", With(With(good, 18, 0x7FFFFFFF), 22, 0),
       SideTooLong("2147483647 x 0")},
      {"endless rows, no width", With(With(good, 18, 0), 22, 0x7FFFFFFF),
       SideTooLong("0 x 2147483647")},
      {"every byte of the largest picture missing", With(With(MakeBmp(big), 18, 4096), 22, 4096),
       kReadError},
      {"mask with a hole", MakeBmp(Bits16(3, {0x7C01, 0x3E0, 0x1E})), kNotValid},
      {"mask beyond 16 bits", MakeBmp(Bits16(3, {0x1F0000, 0x3E0, 0x1F})), kNotValid},
      {"overlapping masks", MakeBmp(Bits16(3, {0xF800, 0x0FE0, 0x1F})), kNotValid},
      {"masks cut short", Cut(MakeBmp(Bits16(3, {1, 2, 4})), 60), kReadError},
      {"pixel offset inside the header", With(good, 10, 20), kNotValid},
      {"pixel offset past the end", With(good, 10, 5000), kReadError},
      {"rows cut short", Cut(good, good.size() - 1), kReadError},
      {"colours used beyond the file", With(good, 46, 0x12345678), kNotValid},
      {"run-length data without its end", MakeBmp(rle), kReadError},
      {"run-length literal cut short", MakeBmp(literalCut), kReadError},
  };
  for (const BadCase& c : cases) {
    // Streams the case name, so that a failure says which file it was.
    EXPECT_EQ(DecodeError(c.file), c.message) << c.name;
  }
}

// ---- Conformance suite ----------------------------------------------------

const fs::path kSuite = fs::path(ORMEL_SHARED_DIR) / "conformance" / "bmpsuite";

// An expected rendering as 8-bit RGBA rows.
struct Rgba {
  int width = 0;
  int height = 0;
  Bytes pixels;
};

// libpng's long jump leaves only objects outside this frame well defined, so
// every result lands in `out`.
bool ReadPngInto(std::FILE* file, Rgba& out, std::vector<png_bytep>& rows) {
  // Any libpng error inside this function long-jumps back to the setjmp below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // On that jump the structs are freed and false is returned; `out` may then hold a partial
  // result, which ReadPng clears.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Expands palette, grey and transparency data to 8 bits, scales 16-bit samples down, turns grey
  // into RGB, adds an opaque 0xFF alpha when none exists and merges interlace passes, so every row
  // arrives as 8-bit RGBA.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  // size_t arithmetic, so that 4 * width * height is not computed in int.
  out.pixels.resize(std::size_t{4} * out.width * out.height);
  rows.resize(out.height);
  // Row pointers point into out.pixels; pixels must not be resized after this point.
  for (int y = 0; y < out.height; ++y) rows[y] = &out.pixels[std::size_t{4} * out.width * y];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Gives an empty 0 x 0 rendering when the file cannot be opened or read, which then fails the size
// assertions of the caller.
Rgba ReadPng(const fs::path& path) {
  Rgba out;
  std::vector<png_bytep> rows;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return out;
  if (!ReadPngInto(file, out, rows)) out = Rgba{};
  std::fclose(file);
  return out;
}

#define SKIP_WITHOUT_SUITE() ORMEL_GTEST_NEEDS_SHARED(kSuite.string())

struct Rendering {
  const char* bmp;
  const char* png;
  int tolerance;  // per component, for 11-bit fields that the rendering rounds another way
};

// Each good file and each questionable file we load, with the rendering it
// must match. Transparent pixels of a rendering are not compared: the model
// has no alpha. Run-length pixels left unwritten take colour 0 ("-0").
// clang-format off
const Rendering kRenderings[] = {
    {"g/pal1.bmp", "pal1.png", 0},          {"g/pal1wb.bmp", "pal1.png", 0},
    {"g/pal1bg.bmp", "pal1bg.png", 0},      {"g/pal4.bmp", "pal4.png", 0},
    {"g/pal4gs.bmp", "pal4gs.png", 0},      {"g/pal4rle.bmp", "pal4.png", 0},
    {"g/pal8.bmp", "pal8.png", 0},          {"g/pal8-0.bmp", "pal8.png", 0},
    {"g/pal8gs.bmp", "pal8gs.png", 0},      {"g/pal8rle.bmp", "pal8.png", 0},
    {"g/pal8w126.bmp", "pal8w126.png", 0},  {"g/pal8w125.bmp", "pal8w125.png", 0},
    {"g/pal8w124.bmp", "pal8w124.png", 0},  {"g/pal8topdown.bmp", "pal8.png", 0},
    {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png", 0},
    {"g/pal8os2.bmp", "pal8.png", 0},       {"g/pal8v4.bmp", "pal8.png", 0},
    {"g/pal8v5.bmp", "pal8.png", 0},        {"g/rgb16.bmp", "rgb16.png", 0},
    {"g/rgb16bfdef.bmp", "rgb16.png", 0},   {"g/rgb16-565.bmp", "rgb16-565.png", 0},
    {"g/rgb16-565pal.bmp", "rgb16-565.png", 0},
    {"g/rgb24.bmp", "rgb24.png", 0},        {"g/rgb24pal.bmp", "rgb24.png", 0},
    {"g/rgb32.bmp", "rgb24.png", 0},        {"g/rgb32bfdef.bmp", "rgb24.png", 0},
    {"g/rgb32bf.bmp", "rgb24.png", 0},

    {"q/pal1p1.bmp", "pal1p1.png", 0},      {"q/pal4rletrns.bmp", "pal4rletrns-0.png", 0},
    {"q/pal4rlecut.bmp", "pal4rlecut-0.png", 0},
    {"q/pal8rletrns.bmp", "pal8rletrns-0.png", 0},
    {"q/pal8rlecut.bmp", "pal8rlecut-0.png", 0},
    {"q/pal8offs.bmp", "pal8.png", 0},      {"q/pal8oversizepal.bmp", "pal8.png", 0},
    {"q/pal8os2-sz.bmp", "pal8.png", 0},    {"q/pal8os2-hs.bmp", "pal8.png", 0},
    {"q/pal8os2sp.bmp", "pal8.png", 0},     {"q/pal8os2v2-40sz.bmp", "pal8.png", 0},
    {"q/rgb16faketrns.bmp", "rgb16.png", 0},
    {"q/rgb16-231.bmp", "rgb16-231.png", 0},
    {"q/rgb16-3103.bmp", "rgb16-3103.png", 0},
    {"q/rgba16-4444.bmp", "rgba16-4444.png", 0},
    {"q/rgba16-5551.bmp", "rgba16-5551.png", 0},
    {"q/rgba16-1924.bmp", "rgba16-1924.png", 0},
    {"q/rgb24largepal.bmp", "rgb24.png", 0}, {"q/rgb24prof.bmp", "rgb24.png", 0},
    {"q/rgb24lprof.bmp", "rgb24.png", 0},   {"q/rgb32h52.bmp", "rgb24.png", 0},
    {"q/rgb32-xbgr.bmp", "rgb24.png", 0},   {"q/rgb32fakealpha.bmp", "rgb24.png", 0},
    {"q/rgb32-111110.bmp", "rgb24.png", 1}, {"q/rgb32-7187.bmp", "rgb32-7187.png", 1},
    {"q/rgba32-1.bmp", "rgba32.png", 0},    {"q/rgba32-2.bmp", "rgba32.png", 0},
    {"q/rgba32-1010102.bmp", "rgba32-1010102.png", 0},
    {"q/rgba32-81284.bmp", "rgba32-81284.png", 0},
    {"q/rgba32-61754.bmp", "rgba32-61754.png", 0},
    {"q/rgba32abf.bmp", "rgba32.png", 0},   {"q/rgba32h56.bmp", "rgba32.png", 0},
    {"b/rgb16-880.bmp", "rgb16-880.png", 0},
};
// clang-format on

TEST(BmpSuite, FilesMatchTheirRenderings) {
  SKIP_WITHOUT_SUITE();
  for (const Rendering& r : kRenderings) {
    SCOPED_TRACE(r.bmp);
    // Reads the files under the suite path; the renderings live in its "expected" folder.
    const Bitmap b = DecodeBmp(test::ReadBytes(kSuite / r.bmp));
    const Rgba expected = ReadPng(kSuite / "expected" / r.png);
    ASSERT_EQ(b.Width(), expected.width);
    ASSERT_EQ(b.Height(), expected.height);
    int mismatches = 0;
    int compared = 0;
    for (int y = 0; y < b.Height(); ++y) {
      for (int x = 0; x < b.Width(); ++x) {
        // Each rendering pixel is 4 bytes, red, green, blue, alpha, in rows of expected.width.
        const std::uint8_t* want = &expected.pixels[(y * expected.width + x) * 4];
        // Only fully opaque pixels are compared.
        if (want[3] != 255) continue;
        ++compared;
        const TColor got = b.GetPixel(x, y);
        // The largest difference over the three components is compared against the case's
        // tolerance.
        const int diff = std::max({std::abs(RedOf(got) - want[0]), std::abs(GreenOf(got) - want[1]),
                                   std::abs(BlueOf(got) - want[2])});
        // Counts every mismatch but reports only the first three, so a wholly wrong picture does
        // not flood the log.
        if (diff > r.tolerance && mismatches++ < 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int{RedOf(got)} << ","
                        << int{GreenOf(got)} << "," << int{BlueOf(got)} << " want " << int{want[0]}
                        << "," << int{want[1]} << "," << int{want[2]};
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    // More than a quarter of the pixels must have been compared, so a rendering that is mostly
    // transparent cannot pass with few checks.
    EXPECT_GT(compared, b.Width() * b.Height() / 4);
  }
}

// The questionable files we refuse: 2 bits per pixel (Windows CE only), OS/2
// 2.x headers and their compressions, JPEG or PNG payloads, 64 bits per pixel.
const std::set<std::string> kRefusedQuestionable = {
    "pal1huffmsb.bmp",  "pal2.bmp",      "pal2color.bmp", "pal8os2v2.bmp",  "pal8os2v2-16.bmp",
    "pal8os2v2-sz.bmp", "rgb24jpeg.bmp", "rgb24png.bmp",  "rgb24rle24.bmp", "rgba64.bmp",
};

// A part read of a picture: the top-left of the whole, in its format, and
// the size of the whole.
void ExpectPartIsTopLeft(const Bitmap& whole, const BmpPart& part) {
  // The part reports the size of the whole picture, while its own bitmap is the clipped corner.
  EXPECT_EQ(part.width, static_cast<std::uint32_t>(whole.Width()));
  EXPECT_EQ(part.height, static_cast<std::uint32_t>(whole.Height()));
  // Clipped to at most 13 x 7; smaller pictures come back whole.
  ASSERT_EQ(part.bitmap.Width(), std::min(whole.Width(), 13));
  ASSERT_EQ(part.bitmap.Height(), std::min(whole.Height(), 7));
  EXPECT_EQ(part.bitmap.BitsPerPixel(), whole.BitsPerPixel());
  for (int y = 0; y < part.bitmap.Height(); ++y) {
    for (int x = 0; x < part.bitmap.Width(); ++x) {
      ASSERT_EQ(part.bitmap.GetRaw(x, y), whole.GetRaw(x, y)) << x << "," << y;
    }
  }
}

// Every file loads or is refused with a message; what loads keeps its pixels
// through a save, and a part of it read alone is its top-left.
TEST(BmpSuite, EveryFileLoadsOrIsRefused) {
  SKIP_WITHOUT_SUITE();
  std::set<std::string> refusedQuestionable;
  // "g" files must all load, "q" files may be refused, and "b" and "x" files may do either; every
  // file must at least not crash the decoder.
  for (const char* folder : {"g", "q", "b", "x"}) {
    for (const auto& entry : fs::directory_iterator(kSuite / folder)) {
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(std::string(folder) + "/" + name);
      const Bytes file = test::ReadBytes(entry.path());
      std::optional<Bitmap> b;
      BmpFileForm form;
      try {
        b = DecodeBmp(file, &form);
      } catch (const Error& e) {
        // Every refusal must carry a non-empty message.
        EXPECT_NE(std::string(e.what()), "");
        EXPECT_NE(std::string(folder), "g") << e.what();
        if (std::string(folder) == "q") refusedQuestionable.insert(name);
        // A part read must refuse the same file with the very same message.
        try {
          DecodeBmpPart(file, 13, 7);
          ADD_FAILURE() << "a part of it was read";
        } catch (const Error& part) {
          EXPECT_STREQ(part.what(), e.what());
        }
        continue;
      }
      // Only reached when the whole file loaded.
      ExpectPartIsTopLeft(*b, DecodeBmpPart(file, 13, 7));
      ExpectRoundTrip(*b, &form);
      // A compressed file that is written back untouched must come out byte for byte as it came
      // in.
      if (form.compressed) {
        EXPECT_EQ(EncodeBmp(*b, &form), file);
      }
    }
  }
  // The questionable files that were refused must match the list exactly, so a file that newly
  // loads or is newly refused fails the test.
  EXPECT_EQ(refusedQuestionable, kRefusedQuestionable);
}

}  // namespace
}  // namespace ormel
