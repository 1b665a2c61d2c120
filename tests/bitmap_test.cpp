// The bitmap model: pixel formats, pixel layout, nearest table colours,
// clipping and block copies.
#include "core/bitmap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "test_support.h"

namespace ormel {
namespace {

using test::Bytes;
using test::FirstMismatch;
using test::kMasks565;

constexpr TColor kBlack = MakeColor(0, 0, 0);
constexpr TColor kRed = MakeColor(255, 0, 0);
constexpr TColor kGreen = MakeColor(0, 255, 0);
constexpr TColor kBlue = MakeColor(0, 0, 255);
constexpr TColor kGrey = MakeColor(200, 200, 200);
// Each channel is 0 or 255. Every format above 8 bits starts its round-trip colours from these
// eight, and CopyBlock's pattern uses only the first five.
constexpr TColor kPrimaries[] = {kBlack,
                                 kWhite,
                                 kRed,
                                 kGreen,
                                 kBlue,
                                 MakeColor(255, 255, 0),
                                 MakeColor(0, 255, 255),
                                 MakeColor(255, 0, 255)};

// Black, white, then a ramp of blues and greys: every entry differs.
std::vector<TColor> Table(int size) {
  // Indexed formats get a table of exactly 2^bits entries. For example, with size 16, entry 3
  // gives v = 47 and (47, 0, 208), and entry 4 gives v = 63 and (63, 63, 224). Size 2 is only
  // black and white.
  std::vector<TColor> table{kBlack, kWhite};
  for (int i = 2; i < size; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / size);
    table.push_back(i % 3 == 0 ? MakeColor(v, 0, 255 - v) : MakeColor(v, v, 255 - v / 2));
  }
  return table;
}

// A table is given only to the formats of 8 bits or fewer. Masks left empty take the depth's
// default layout, which for 16 bits is 5-5-5, as PixelLayoutInTheRow shows.
struct Format {
  const char* name;
  int bitsPerPixel;
  std::vector<TColor> table;
  std::optional<ColorMasks> masks;
  // Raw words whose colours must survive a round trip (besides the primaries).
  std::vector<std::uint32_t> rawSamples;
};

// The sample words set the lowest and highest bits of each channel field, so a shift or mask that
// is one bit off changes the colour read back.
std::vector<Format> Formats() {
  return {
      {"1 bit", 1, Table(2), std::nullopt, {}},
      {"4 bits", 4, Table(16), std::nullopt, {}},
      {"8 bits", 8, Table(256), std::nullopt, {}},
      {"16 bits 5-5-5", 16, {}, std::nullopt, {0x0001, 0x0421, 0x2108, 0x7FFE, 0x4210}},
      {"16 bits 5-6-5", 16, {}, kMasks565, {0x0001, 0x0020, 0x0841, 0x8410, 0xFFDF}},
      {"16 bits 4-4-4", 16, {}, ColorMasks{0x0F00, 0x00F0, 0x000F, 0}, {0x0123, 0x0888, 0x0ABC}},
      {"24 bits", 24, {}, std::nullopt, {0x010203, 0x807F01, 0xFEDCBA}},
      {"32 bits", 32, {}, std::nullopt, {0x010203, 0x807F01, 0xFEDCBA}},
      {"32 bits, blue high", 32, {}, ColorMasks{0x0000FF, 0x00FF00, 0xFF0000, 0}, {0x010203}},
      {"32 bits 10-10-10",
       32,
       {},
       ColorMasks{0x3FF00000, 0x000FFC00, 0x000003FF, 0},
       {0x00100401, 0x1FF7FDFF, 0x2AAAAAAA}},
  };
}

Bitmap Make(const Format& f, int width, int height) {
  return Bitmap(width, height, f.bitsPerPixel, f.table, f.masks);
}

// Colours every format must keep exactly: its table, or the primaries and the
// colours of its sample words.
std::vector<TColor> RoundTripColors(const Format& f) {
  // An indexed bitmap can hold only its table's colours, so the table itself is the set that must
  // round trip.
  if (f.bitsPerPixel <= 8) return f.table;
  std::vector<TColor> colors(std::begin(kPrimaries), std::end(kPrimaries));
  // A 1 x 1 probe decodes each raw word into the colour it stands for in this format. That colour
  // is then known to be representable, and the test needs SetPixel to store it back exactly.
  Bitmap probe = Make(f, 1, 1);
  for (std::uint32_t raw : f.rawSamples) {
    probe.SetRaw(0, 0, raw);
    colors.push_back(probe.GetPixel(0, 0));
  }
  return colors;
}

// Widths 1, 7, 8, 9, 15 and 33 put pixels on both sides of byte and 32-bit word edges for the 1-
// and 4-bit formats. The stride must be a whole number of 4-byte words with less than one spare
// word. For example, 1 bit at width 33 needs 33 bits and gets 8 bytes (64 < 65 bits), and 24 bits
// at width 7 needs 21 bytes and gets 24.
TEST(Bitmap, EveryFormatAtByteEdgeWidths) {
  for (const Format& f : Formats()) {
    const std::vector<TColor> colors = RoundTripColors(f);
    for (int width : {1, 7, 8, 9, 15, 33}) {
      SCOPED_TRACE(std::string(f.name) + ", width " + std::to_string(width));
      const int height = 3;
      Bitmap bitmap = Make(f, width, height);
      EXPECT_EQ(bitmap.Stride() % 4, 0u);
      EXPECT_GE(bitmap.Stride() * 8, static_cast<std::size_t>(width * f.bitsPerPixel));
      EXPECT_LT(bitmap.Stride() * 8, static_cast<std::size_t>(width * f.bitsPerPixel + 32));
      EXPECT_EQ(bitmap.Pixels().size(), bitmap.Stride() * height);
      EXPECT_EQ(FirstMismatch(bitmap, 0, 0, width, height, kWhite), "") << "new bitmap";

      // Neighbours in one byte or word must not disturb each other.
      auto colorAt = [&](int x, int y) { return colors[(x * 3 + y * 5) % colors.size()]; };
      // The colour index (x * 3 + y * 5) wraps at the size of the colour set, so horizontal and
      // vertical neighbours usually differ. A write that spills into the next pixel's bits then
      // shows as a mismatch.
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, colorAt(x, y));
      }
      EXPECT_EQ(FirstMismatch(bitmap, 0, 0, width, height, colorAt), "");

      const Bytes before = bitmap.Pixels();
      // Each probe is one pixel or more outside the bitmap, including a far negative x. A set
      // there must change no byte, and a get must return white.
      for (auto [x, y] :
           {std::pair{-1, 0}, {width, 0}, {0, -1}, {0, height}, {width, height}, {-100000, 5}}) {
        bitmap.SetPixel(x, y, kRed);
        EXPECT_EQ(bitmap.GetPixel(x, y), kWhite);
      }
      EXPECT_EQ(bitmap.Pixels(), before) << "a pixel outside was written";
    }
  }
}

// A new bitmap is filled from a block of white rows: one of many blocks and
// a part of one is white to its last row.
TEST(Bitmap, TallNewBitmapIsWhiteToTheEnd) {
  for (int bitsPerPixel : {1, 24, 32}) {
    SCOPED_TRACE(bitsPerPixel);
    const Bitmap bitmap(3, 70001, bitsPerPixel, {kBlack, kWhite});
    EXPECT_EQ(bitmap.Pixels().size(), bitmap.Stride() * 70001);
    EXPECT_EQ(FirstMismatch(bitmap, 0, 0, 3, 70001, kWhite), "");
  }
}

// Where a pixel's bits go, as the BMP codecs read and write them.
TEST(Bitmap, PixelLayoutInTheRow) {
  // Row bytes, worked: at 1 bit, white is 0xFF, and pixel 1 black clears bit 6 to give 0xBF, since
  // pixel 0 is the top bit. At 4 bits, white is entry 1, so 0x11 becomes 0x21 with pixel 0 in the
  // high nibble. Red in 5-5-5 is 0x7C00, stored low byte first as 00 7C. At 24 and 32 bits the
  // bytes go blue, green, red, with a 0 fourth byte at 32 bits.
  const struct {
    const char* what;
    Bitmap bitmap;
    int x;
    TColor color;
    Bytes row;  // the start of row 0 after the pixel was set
  } cases[] = {
      {"1 bit, pixel 1 black", Bitmap(9, 1, 1, {kBlack, kWhite}), 1, kBlack, {0xBF, 0x80, 0, 0}},
      {"1 bit, pixel 8 black", Bitmap(9, 1, 1, {kBlack, kWhite}), 8, kBlack, {0xFF, 0x00, 0, 0}},
      {"4 bits, pixel 0 entry 2", Bitmap(3, 1, 4, {kBlack, kWhite, kRed}), 0, kRed, {0x21, 0x10}},
      {"4 bits, pixel 1 entry 2", Bitmap(3, 1, 4, {kBlack, kWhite, kRed}), 1, kRed, {0x12, 0x10}},
      {"8 bits", Bitmap(2, 1, 8, {kBlack, kWhite, kRed}), 1, kRed, {1, 2, 0, 0}},
      {"16 bits 5-5-5 red", Bitmap(2, 1, 16), 0, kRed, {0x00, 0x7C, 0xFF, 0x7F}},
      {"16 bits 5-6-5 green", Bitmap(1, 1, 16, {}, kMasks565), 0, kGreen, {0xE0, 0x07}},
      {"24 bits", Bitmap(2, 1, 24), 0, MakeColor(1, 2, 3), {3, 2, 1, 255, 255, 255}},
      {"32 bits", Bitmap(2, 1, 32), 1, MakeColor(1, 2, 3), {255, 255, 255, 0, 3, 2, 1, 0}},
  };
  // Each case is taken by value because the array is const and SetPixel must change the bitmap.
  for (auto c : cases) {
    c.bitmap.SetPixel(c.x, 0, c.color);
    const Bytes start(c.bitmap.Row(0), c.bitmap.Row(0) + c.row.size());
    EXPECT_EQ(start, c.row) << c.what;
  }
}

// Black (0, 0, 0) is nearer to (0, 0, 70) by 70 in blue, and (0, 0, 90) is nearer by 20, so the
// latter is chosen. Pure white finds no white entry and falls to grey.
TEST(Bitmap, IndexedBitmapsTakeTheNearestTableColour) {
  const std::vector<TColor> table{kBlack, kRed, kGrey, MakeColor(0, 0, 90)};
  Bitmap bitmap(4, 1, 8, table);
  // A table without white starts in its colour nearest to white.
  EXPECT_EQ(FirstMismatch(bitmap, 0, 0, 4, 1, kGrey), "");
  const struct {
    TColor asked, got;
  } cases[] = {
      {MakeColor(250, 10, 10), kRed},
      {MakeColor(190, 190, 190), kGrey},
      {MakeColor(255, 255, 255), kGrey},
      {MakeColor(40, 40, 40), kBlack},
      {MakeColor(0, 0, 70), MakeColor(0, 0, 90)},
      {MakeColor(200, 200, 200), kGrey},
  };
  for (const auto& c : cases) {
    bitmap.SetPixel(2, 0, c.asked);
    EXPECT_EQ(bitmap.GetPixel(2, 0), c.got) << c.asked;
  }
}

// The pixel data is refused for 2^29 pixels at 4 bytes each (2 GiB) and for 65536 squared pixels
// at 1 bit (512 MiB). Depths 0, 2 and 64 are refused as unknown. A zero width or height is
// accepted and holds no bytes.
TEST(Bitmap, RefusesUnboundedOrUnknownShapes) {
  const struct {
    int width, height, bitsPerPixel;
  } cases[] = {{-1, 1, 32}, {1, -1, 32}, {1 << 15, 1 << 14, 32}, {65536, 65536, 1}, {4, 4, 0},
               {4, 4, 2},   {4, 4, 64}};
  for (const auto& c : cases) {
    EXPECT_THROW(Bitmap(c.width, c.height, c.bitsPerPixel), Error)
        << c.width << " x " << c.height << " x " << c.bitsPerPixel;
  }
  EXPECT_EQ(Bitmap(0, 0).Pixels().size(), 0u);
  EXPECT_EQ(Bitmap(0, 7).Pixels().size(), 0u);
}

// A 504 x 350 block copy from (0, 0) of the source to (dx, dy): the part that
// exists in both bitmaps is copied, everything else keeps its colour.
TEST(CopyBlock, CopiesOnlyWhatExistsAndLeavesTheRest) {
  // This table holds the first five primaries and grey, so the pattern and the marker stay exact
  // in the indexed destinations.
  const std::vector<TColor> table{kBlack, kWhite, kRed, kGreen, kBlue, kGrey};
  const struct {
    const char* what;
    Bitmap source, dest;
    int dx, dy;
  } cases[] = {
      {"into a larger bitmap", Bitmap(504, 350), Bitmap(640, 480), 0, 0},
      {"from a smaller bitmap", Bitmap(100, 50), Bitmap(504, 350), 0, 0},
      {"from a narrow, tall bitmap", Bitmap(3, 1000), Bitmap(504, 350), 0, 0},
      {"into the bottom third", Bitmap(504, 350), Bitmap(504, 1050), 0, 700},
      {"into a smaller bitmap", Bitmap(640, 480), Bitmap(300, 200), 0, 0},
      {"partly below the bottom", Bitmap(504, 350), Bitmap(504, 500), 0, 350},
      {"from an empty bitmap", Bitmap(0, 0), Bitmap(504, 350), 0, 0},
      {"into an empty bitmap", Bitmap(504, 350), Bitmap(0, 0), 0, 0},
      {"into 24 bits", Bitmap(504, 350), Bitmap(510, 351, 24), 0, 0},
      {"into 16 bits", Bitmap(504, 350), Bitmap(600, 360, 16, {}, kMasks565), 0, 0},
      {"into 8 bits", Bitmap(504, 350), Bitmap(505, 360, 8, table), 0, 0},
      {"into 4 bits", Bitmap(504, 350), Bitmap(507, 351, 4, table), 0, 0},
      {"from 8 bits into 8 bits", Bitmap(504, 350, 8, table), Bitmap(520, 360, 8, table), 0, 0},
      {"from 1 bit", Bitmap(20, 20, 1, {kBlack, kWhite}), Bitmap(40, 40), 0, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    // Source in a pattern of colours every destination can hold exactly;
    // destination marked in a grey the source never has (as near as it can hold).
    const bool twoColours = c.source.BitsPerPixel() == 1;
    auto pattern = [&](int x, int y) {
      return twoColours ? ((x + y) % 2 ? kWhite : kBlack) : kPrimaries[(x + 2 * y) % 5];
    };
    for (int y = 0; y < c.source.Height(); ++y) {
      for (int x = 0; x < c.source.Width(); ++x) c.source.SetPixel(x, y, pattern(x, y));
    }
    for (int y = 0; y < c.dest.Height(); ++y) {
      for (int x = 0; x < c.dest.Width(); ++x) c.dest.SetPixel(x, y, kGrey);
    }
    // The marker is read back after the fill, because a destination such as 5-6-5 stores grey only
    // as its nearest colour. An empty destination is never compared.
    const TColor marker = c.dest.Width() > 0 ? c.dest.GetPixel(0, 0) : kGrey;
    // The rectangle is always 504 x 350, however large the source is. The expected copy is clipped
    // to what the source holds, and FirstMismatch covers only the destination's own pixels. For
    // example, at dy 350 in a 504 x 500 destination, rows 350 to 499 take source rows 0 to 149.
    CopyBlock(c.dest, c.dx, c.dy, c.source, 0, 0, 504, 350);
    const int w = std::min(504, c.source.Width());
    const int h = std::min(350, c.source.Height());
    EXPECT_EQ(FirstMismatch(c.dest, 0, 0, c.dest.Width(), c.dest.Height(),
                            [&](int x, int y) {
                              const int sx = x - c.dx, sy = y - c.dy;
                              const bool copied = sx >= 0 && sy >= 0 && sx < w && sy < h;
                              return copied ? pattern(sx, sy) : marker;
                            }),
              "");
  }
}

}  // namespace
}  // namespace ormel
