// The level reader on every layout: classic, sized and paletted PNG maps,
// with their palettes and true colours, and what it refuses.
#include "io/level_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "io/png_codec.h"
#include "png_maps.h"
#include "test_support.h"

namespace ormel {
namespace {

using test::Bytes;
using test::Joined;
using test::TempFolder;

// Top byte of an ARGB value. OR'ed onto a pixel number, it gives an opaque colour whose low 24
// bits are that number, so a pixel's expected colour can be recomputed from its index alone.
constexpr std::uint32_t kArgbOpaque = 0xFF000000;

// The level's index block, kLevelPixels bytes of the shared test pattern. It is both written into
// each file and compared against what the reader returns.
Bytes Indices() { return test::PatternLevelBytes(kLevelPixels); }

// Copies the first kLevelPixels bytes, so the input must hold at least that many. Callers also
// pass whole files whose first bytes were overwritten by a head; those head bytes are then
// expected in the map too.
LevelMap MapOf(const Bytes& indices) {
  LevelMap level;
  std::copy_n(indices.begin(), kLevelPixels, level.begin());
  return level;
}

// 6-bit components that run through 0-63.
Bytes SixBitPalette() {
  // 256 entries of red, green and blue.
  Bytes bytes(768);
  // i * 5 % 64 keeps every component in 0 to 63; byte 13, for example, gives 65 % 64 = 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 5 % 64);
  return bytes;
}

// Expected palette once the reader scales six-bit components to eight bits by multiplying by four,
// so 63 becomes 252. Inputs from SixBitPalette never exceed 63, so no product wraps here.
Palette ScaledPalette(const Bytes& sixBit) {
  Palette palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i] = {static_cast<std::uint8_t>(sixBit[3 * i] * 4),
                  static_cast<std::uint8_t>(sixBit[3 * i + 1] * 4),
                  static_cast<std::uint8_t>(sixBit[3 * i + 2] * 4)};
  }
  return palette;
}

// Every fourth pixel authored, in a colour made of its number.
Bytes StaticDisplay() {
  // Pixel i's colour is opaque with i in its low 24 bits. The second function marks only pixels
  // with i % 4 == 0 as authored, and no ramps are passed.
  return test::DisplayBlock([](int i) { return kArgbOpaque | static_cast<std::uint32_t>(i); },
                            [](int i) { return static_cast<std::uint8_t>(i % 4 == 0); });
}

// Splits the low 24 bits of i into red, green and blue: pixel 70000 (0x011170) gives (0x01, 0x11,
// 0x70). kLevelPixels is below 2^24, so every pixel number fits.
TColor StaticColorOf(int i) {
  return MakeColor(static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                   static_cast<std::uint8_t>(i));
}

// Pixels that are not authored are expected to hold kPaletteColor rather than a colour of their
// own.
TColor StaticDisplayColorOf(int i) { return i % 4 == 0 ? StaticColorOf(i) : kPaletteColor; }

// Two ramps, of three and five colours, which pixels name as ramp 1 and ramp 2.
const std::vector<test::RampBytes> kRamps = {
    {1, {0xFF102030, 0xFF405060, 0xFF708090}},
    {0, {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F}}};

// Colour of a 1-based ramp at a phase, taken modulo the ramp's length. For example, ramp 2 at
// phase 7 picks 7 % 5 = 2, which is 0xFF070809 and gives (7, 8, 9); the alpha byte is dropped.
TColor RampColor(int ramp, std::uint32_t phase) {
  const auto& colors = kRamps[static_cast<std::size_t>(ramp - 1)].argb;
  const std::uint32_t argb = colors[phase % colors.size()];
  return MakeColor(static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                   static_cast<std::uint8_t>(argb));
}

// Pixel i % 4: 0 static authored, 1 not authored, 2 animated by ramp 1 or 2
// with phase i, 3 a ramp number but not authored.
Bytes AnimatedDisplay() {
  // The stored colour of non-static pixels is i without alpha. Ramp numbers are 0 when i % 4 is 0
  // or 1, and otherwise alternate between 1 and 2 from one group of four pixels to the next.
  return test::DisplayBlock(
      [](int i) { return i % 4 == 0 ? kArgbOpaque | static_cast<std::uint32_t>(i) : i; },
      [](int i) { return static_cast<std::uint8_t>(i % 4 == 0 || i % 4 == 2); }, kRamps,
      [](int i) { return static_cast<std::uint8_t>(i % 4 < 2 ? 0 : i / 4 % 2 + 1); });
}

// Expected colours of AnimatedDisplay at the ramps' first frame. Pixel 6 is animated by ramp 6 / 4
// % 2 + 1 = 2 at phase 6, and 6 % 5 = 1 picks (4, 5, 6). Pixels 1 and 3 of each four fall to the
// default.
TColor AnimatedColorOf(int i) {
  switch (i % 4) {
    case 0:
      return StaticColorOf(i);
    case 2:
      return RampColor(i / 4 % 2 + 1, static_cast<std::uint32_t>(i));
    default:
      return kPaletteColor;
  }
}

// Everything one read produces, held by value so it outlives the temporary folder the file was
// written to.
struct Read {
  LevelMap level{};
  Palette palette{};
  AuthoredColors colors;
  LevelFileContents contents;
};

// Writes the bytes under name in a fresh temporary folder and reads them back. The name is what
// appears in every message the cases compare, and files of another kind are refused unless the
// caller asks otherwise.
Read ReadBytes(const Bytes& bytes, OtherKinds otherKinds = OtherKinds::kRefuse,
               const std::string& name = "cave.lev") {
  TempFolder temp;
  Read read;
  read.palette[5] = {1, 2, 3};  // the palette file's, kept unless the level has its own
  read.contents =
      ReadLevelFile(temp.Write(name, bytes), read.level, read.palette, read.colors, otherKinds);
  return read;
}

// Returns the error line that reading these bytes throws, through test::ErrorLineOf, so a case can
// compare the whole message.
std::string RefusalOf(const Bytes& bytes, OtherKinds otherKinds = OtherKinds::kRefuse,
                      const std::string& name = "cave.lev") {
  return test::ErrorLineOf([&] { ReadBytes(bytes, otherKinds, name); });
}

// A paletted PNG whose PLTE entry e is (e, 255 - e, 2e).
Bytes PalettedPng(int width, int height, int depth, bool interlaced, int entries,
                  const std::function<std::uint8_t(int, int)>& indexAt) {
  // Three bytes per entry. 2 * e wraps past 255, so entry 200 gets blue 144; the expected colours
  // wrap the same way through the same cast.
  Bytes plte;
  for (int e = 0; e < entries; ++e) {
    plte.insert(plte.end(), {static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(255 - e),
                             static_cast<std::uint8_t>(2 * e)});
  }
  return test::PalettedPng(width, height, depth, interlaced, plte, indexAt);
}

// Map index truncated to eight bits: (100, 10) gives 310, stored as 54.
std::uint8_t MapIndex(int x, int y) { return static_cast<std::uint8_t>(x * 3 + y); }

// Every pixel's authored colour is `color` of its place; the first one that
// is not is named.
void ExpectColors(const AuthoredColors& colors, const std::function<TColor(int)>& color) {
  // Authored colours, when present, cover the whole level, one per pixel. A wrong size stops the
  // check before it indexes past the end.
  ASSERT_EQ(colors.size(), std::size_t{kLevelPixels});
  int wrong = 0;
  for (int i = 0; i < kLevelPixels; ++i) {
    // Only the first mismatch is reported, so a wholesale error does not flood the log; wrong
    // still counts them all for the final check.
    if (colors[i] != color(i) && wrong++ == 0) {
      ADD_FAILURE() << "pixel " << i << " is " << colors[i] << ", expected " << color(i);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// What each layout reads to: the indices always, the palette and colours
// when the file has them.
TEST(ReadLevelFile, EveryLayoutReadsItsIndicesPaletteAndColours) {
  const Bytes indices = Indices();
  const Bytes sixBit = SixBitPalette();
  const Bytes palette = test::PaletteBlock(sixBit);
  // Trailing bytes appended after complete layouts; the cases expect them to change nothing.
  const Bytes junk(500, 0x33);
  // Truncates a copy to size, making blocks that end early.
  auto cut = [](Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  // The mark-less case puts ten zero bytes where PaletteBlock's head would sit: 176400 + 10 + 768
  // = 177178, so its palette is found by size alone. A palette block cut to 700 bytes gives
  // neither a palette nor a refusal.
  const struct {
    const char* what;
    Bytes bytes;
    LevelLayout layout;
    bool ownPalette;
    std::function<TColor(int)> color;  // nullptr: no authored colours
    std::string described;
  } cases[] = {
      {"classic", indices, LevelLayout::kClassic, false, nullptr, ""},
      {"classic with junk after it", Joined({indices, junk}), LevelLayout::kClassic, false, nullptr,
       ""},
      {"classic 177178 bytes without the mark", Joined({indices, Bytes(10, 0), sixBit}),
       LevelLayout::kClassic, true, nullptr, "palette without the POWERLEVEL mark"},
      {"power level of 177178 bytes", Joined({indices, palette}), LevelLayout::kClassic, true,
       nullptr, "own palette"},
      {"power level and two bytes", Joined({indices, palette, Bytes{0, 0}}), LevelLayout::kClassic,
       true, nullptr, "own palette"},
      {"POWERLEVEL followed by junk", Joined({indices, palette, junk}), LevelLayout::kClassic, true,
       nullptr, "own palette"},
      {"POWERLEVEL and a palette cut short", Joined({indices, cut(palette, 700)}),
       LevelLayout::kClassic, false, nullptr, ""},
      {"classic, palette, display", Joined({indices, palette, StaticDisplay()}),
       LevelLayout::kClassic, true, StaticDisplayColorOf, "own palette, true colours"},
      {"classic, display with ramps", Joined({indices, AnimatedDisplay()}), LevelLayout::kClassic,
       false, AnimatedColorOf, "true colours, colour ramps at their first frame"},
      {"display ending after its ramp count 0", Joined({indices, StaticDisplay(), Bytes{0}, junk}),
       LevelLayout::kClassic, false, StaticDisplayColorOf, "true colours"},
      {"display authoring nothing",
       Joined({indices, test::DisplayBlock([](int) { return 7u; }, [](int) { return 0; })}),
       LevelLayout::kClassic, false, nullptr, ""},
      {"sized", Joined({test::SizedHeader(504, 350), indices}), LevelLayout::kSized, false, nullptr,
       "sized level"},
      {"sized, palette at the end", Joined({test::SizedHeader(504, 350), indices, palette}),
       LevelLayout::kSized, true, nullptr, "sized level, own palette"},
      {"sized, palette and junk", Joined({test::SizedHeader(504, 350), indices, palette, junk}),
       LevelLayout::kSized, true, nullptr, "sized level, own palette"},
      {"sized, palette, display with ramps",
       Joined({test::SizedHeader(504, 350), indices, palette, AnimatedDisplay()}),
       LevelLayout::kSized, true, AnimatedColorOf,
       "sized level, own palette, true colours, colour ramps at their first frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every layout here is accepted even with other kinds refused, and none raises a warning or
    // drops anything.
    const Read read = ReadBytes(c.bytes);
    EXPECT_TRUE(read.level == MapOf(indices));
    EXPECT_EQ(read.contents.layout, c.layout);
    EXPECT_EQ(read.contents.ownPalette, c.ownPalette);
    // The expected palette starts as the one ReadBytes seeded. A file with its own palette
    // replaces every entry, entry 5 included.
    Palette expected{};
    expected[5] = {1, 2, 3};
    if (c.ownPalette) expected = ScaledPalette(sixBit);
    EXPECT_TRUE(test::SamePalette(read.palette, expected));
    EXPECT_EQ(DescribeLevelFile(read.contents), c.described);
    EXPECT_EQ(read.contents.warning, "");
    EXPECT_EQ(read.contents.dropped, "");
    // Cases without a colour function expect no authored colours at all, not a vector filled with
    // kPaletteColor.
    if (!c.color) {
      EXPECT_TRUE(read.colors.empty());
      continue;
    }
    ExpectColors(read.colors, c.color);
  }
}

// Whatever a file declares, nothing is read past its end and nothing is made
// of a level of another size: each refusal names the file and the cause.
TEST(ReadLevelFile, BrokenAndForeignLayoutsAreRefusedNamingTheCause) {
  const Bytes indices = Indices();
  const Bytes display = StaticDisplay();
  auto cut = [](Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  // Shared start of the messages for blocks that run past the end of the file.
  const std::string beyond = "Read beyond end of file. cave.lev ends within ";
  // The sized-level numbers follow a 13-byte header: 13 + 1000 = 1013 bytes are present, against
  // 13 + 504 × 350 = 176413 needed. The display block's 882000 bytes are five per pixel, 5 ×
  // 176400, and its offset 176408 is eight bytes past the indices, in a file of 176400 + 5000 =
  // 181400 bytes. In the last case the four head bytes push the palette block to 176404, so it is
  // not taken as a palette and the head decides.
  const struct {
    const char* what;
    Bytes bytes;
    std::string refusal;
  } cases[] = {
      {"sized 600 x 400", Joined({test::SizedHeader(600, 400), Bytes(1000, 1)}),
       "cave.lev is a 600 \u00D7 400 level; a LOSP level is 504 \u00D7 350"},
      {"sized 0 x 350", test::SizedHeader(0, 350),
       "cave.lev declares a 0 \u00D7 350 level; a side is 1 to 4096 pixels"},
      {"sized 5000 x 5000", test::SizedHeader(5000, 5000),
       "cave.lev declares a 5000 \u00D7 5000 level; a side is 1 to 4096 pixels"},
      {"sized version 1", Joined({test::SizedHeader(504, 350, 1), indices}),
       "cave.lev is a sized level of version 1; only version 0 is known"},
      {"sized header cut short", cut(test::SizedHeader(504, 350), 11),
       "Read beyond end of file. cave.lev is 11 bytes long; the header of a sized level "
       "(OLLEVEL2) alone takes 13."},
      {"sized indices cut short", Joined({test::SizedHeader(504, 350), cut(indices, 1000)}),
       "Read beyond end of file. cave.lev is 1013 bytes long; a sized level of 504 \u00D7 350 "
       "takes 176413."},
      {"display cut short", Joined({indices, cut(display, 5000)}),
       beyond + "its true colours (the MODERNLV block): 882000 bytes from offset 176408, and "
                "the file is 181400 bytes long."},
      {"BMP beyond a level's size",
       Joined({Bytes{'B', 'M', 0x36, 0xB1, 2, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0}, indices}),
       "cave.lev looks like a BMP picture, not a Liero level"},
      {"ZIP beyond a level's size", Joined({Bytes{'P', 'K', 3, 4}, indices}),
       "cave.lev looks like a ZIP archive, not a Liero level"},
      {"program beyond a level's size", Joined({Bytes{'M', 'Z', 0x90, 0}, indices}),
       "cave.lev looks like a program, not a Liero level"},
      {"POWERLEVEL not right after the indices",
       Joined({Bytes{'M', 'Z', 0x90, 0}, indices, test::PaletteBlock(SixBitPalette())}),
       "cave.lev looks like a program, not a Liero level"},
  };
  // Each refusal is compared whole, so both its wording and its numbers count.
  for (const auto& c : cases) {
    EXPECT_EQ(RefusalOf(c.bytes), c.refusal) << c.what;
  }
}

// Ramps the remake cannot play are dropped, as it drops them: the level loads
// with its static colours, and says once what was dropped and why. The
// pixels they animate show their palette colours; when their ramp numbers
// cannot be read at all, every authored pixel counts as static.
TEST(ReadLevelFile, BrokenColourRampsLoadWithTheStaticColours) {
  const Bytes indices = Indices();
  const Bytes animated = AnimatedDisplay();
  // Offset of the first ramp inside a display block: 8 bytes before the pixels, five per pixel,
  // and one more byte, giving 8 + 882000 + 1 = 882009.
  const std::size_t rampsAt = 8 + 5 * std::size_t{kLevelPixels} + 1;
  auto cut = [](Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  // The same pixels and ramp numbers as AnimatedDisplay, with the ramps replaced by the case's
  // own.
  auto withRamps = [](const std::vector<test::RampBytes>& ramps) {
    return test::DisplayBlock(
        [](int i) { return i % 4 == 0 ? kArgbOpaque | static_cast<std::uint32_t>(i) : i; },
        [](int i) { return static_cast<std::uint8_t>(i % 4 == 0 || i % 4 == 2); }, ramps,
        [](int i) { return static_cast<std::uint8_t>(i % 4 < 2 ? 0 : i / 4 % 2 + 1); });
  };
  Bytes beyond = animated;
  // The ramp numbers end the block at one byte per pixel, so size − 6 is pixel 176394 = 349 × 504
  // + 498. That pixel has i % 4 == 2 and is animated, now by a ramp that does not exist.
  beyond[animated.size() - 6] = 3;  // pixel 498, 349
  // When the ramp numbers were read, pixels that name a ramp lose their colour and show the
  // palette; only i % 4 == 0 stays static.
  const auto numbered = [](int i) { return i % 4 == 0 ? StaticColorOf(i) : kPaletteColor; };
  // When the ramp numbers cannot be read, pixels 0 and 2 of each four, both authored, keep their
  // stored colour, which holds i in its low 24 bits just like the static ones.
  const auto unnumbered = [](int i) { return i % 4 % 2 == 0 ? StaticColorOf(i) : kPaletteColor; };
  const std::string dropped = "its colour animation is dropped (";
  const std::string loads = "); it loads with its static colours";
  // "ramp colours run past the end" stops 3 + 8 bytes into ramp 1, inside its 12 bytes of colours.
  // "ramp head cut short" keeps all of ramp 1 (3 + 12 bytes) plus one byte of ramp 2.
  const struct {
    const char* what;
    Bytes bytes;
    std::string dropped;
    std::function<TColor(int)> color;
  } cases[] = {
      {"empty ramp", Joined({indices, withRamps({kRamps[0], {0, {}}})}),
       dropped + "colour ramp 2 of 2 has 0 colours; a ramp has 1 to 4096" + loads, numbered},
      {"ramp of 4097 colours",
       Joined({indices, withRamps({{0, std::vector<std::uint32_t>(4097, 0xFF123456)}, kRamps[1]})}),
       dropped + "colour ramp 1 of 2 has 4097 colours; a ramp has 1 to 4096" + loads, numbered},
      {"ramp number beyond the ramps", Joined({indices, beyond}),
       dropped + "pixel 498, 349 is animated by colour ramp 3, and the level has 2" + loads,
       numbered},
      {"ramp colours run past the end", Joined({indices, cut(animated, rampsAt + 3 + 8)}),
       dropped + "the file ends within colour ramp 1 of 2" + loads, unnumbered},
      {"ramp head cut short", Joined({indices, cut(animated, rampsAt + 3 + 12 + 1)}),
       dropped + "the file ends within colour ramp 2 of 2" + loads, unnumbered},
      {"ramp numbers cut short", Joined({indices, cut(animated, animated.size() - 1)}),
       dropped + "the file ends within the ramp numbers of its pixels" + loads, unnumbered},
      {"sized level, power level, ramp numbers cut short",
       Joined({test::SizedHeader(504, 350), indices, test::PaletteBlock(SixBitPalette()),
               cut(animated, animated.size() - 1)}),
       dropped + "the file ends within the ramp numbers of its pixels" + loads, unnumbered},
  };
  // Every case still loads: the indices are intact, true colours stay on, and animation is off.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = ReadBytes(c.bytes);
    EXPECT_TRUE(read.level == MapOf(indices));
    EXPECT_EQ(read.contents.dropped, c.dropped);
    EXPECT_TRUE(read.contents.trueColours);
    EXPECT_FALSE(read.contents.animated);
    ExpectColors(read.colors, c.color);
  }
}

// A file of a level's size, or with a block right after its indices, is a
// level whatever its first bytes look like, in the converter too.
TEST(ReadLevelFile, LevelSizedFilesAreLevelsWhateverTheyStartWith) {
  const Bytes palette = test::PaletteBlock(SixBitPalette());
  const struct {
    const char* what;
    std::size_t size;
    Bytes after;
    std::string described;
  } sizes[] = {
      {"176400 bytes", kLevelPixels, {}, ""},
      {"176402 bytes", kLevelPixels + 2, {}, ""},
      {"177178 bytes", kLevelFileWithPaletteSize, {}, "palette without the POWERLEVEL mark"},
      {"power level and junk", kLevelPixels, Joined({palette, Bytes(99, 1)}), "own palette"},
      {"true colours", kLevelPixels, StaticDisplay(), "true colours"}};
  // The ELF literal is split because a hex escape takes every hex digit after it, and E and F are
  // hex digits. The BMP head is given an explicit length of 18 because its zero bytes would
  // otherwise end the string.
  const std::string heads[] = {"MZ",
                               "\x7F"
                               "ELF",
                               "PK\x03\x04",
                               "GIF89a",
                               "[Map]\r\n",
                               std::string("BM\x36\xB1\x02\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18)};
  for (const auto& size : sizes) {
    for (const std::string& head : heads) {
      // Only three bytes of the head go into the trace, keeping long heads short.
      SCOPED_TRACE(std::string(size.what) + ", starting with " + head.substr(0, 3));
      Bytes bytes = Joined({test::PatternLevelBytes(size.size), size.after});
      // The head overwrites the start of the indices, so its bytes are expected as level pixels.
      // The file is accepted without a warning even though other kinds are refused.
      std::copy(head.begin(), head.end(), bytes.begin());
      const Read read = ReadBytes(bytes);
      EXPECT_TRUE(read.level == MapOf(bytes));
      EXPECT_EQ(read.contents.warning, "");
      EXPECT_EQ(DescribeLevelFile(read.contents), size.described);
    }
  }
}

// Two signatures name a format of their own, and win over a level's size: a
// level-sized file that starts with the PNG signature is a PNG picture, one
// that starts with OLLEVEL2 a sized level.
TEST(ReadLevelFile, TheSignaturesOfPngAndSizedLevelsWinOverALevelsSize) {
  Bytes png = test::PatternLevelBytes(kLevelPixels);
  // copy_n of 8 leaves the literal's terminating zero out of the file. The rest stays level
  // pattern, so no IHDR follows the signature.
  std::copy_n("\x89PNG\r\n\x1A\n", 8, png.begin());
  EXPECT_EQ(RefusalOf(png), "cave.lev is a PNG picture that does not start with its size (IHDR)");
  Bytes sized = test::PatternLevelBytes(kLevelPixels);
  const Bytes header = test::SizedHeader(504, 350);
  // The header overwrites the first 13 bytes, and the file keeps 176400 bytes, 13 short of what
  // its header declares.
  std::copy(header.begin(), header.end(), sized.begin());
  EXPECT_EQ(RefusalOf(sized),
            "Read beyond end of file. cave.lev is 176400 bytes long; a sized level of 504 \u00D7 "
            "350 takes 176413.");
}

// Too short for a level, a file is named for what it plainly is, by its
// signature or as text.
TEST(ReadLevelFile, AShortFileIsNamedForWhatItIs) {
  const std::string size = "Read beyond end of file. notes.txt is ";
  const std::string levelSize = " long; a Liero level is 176400 bytes, or 177178 with a palette.";
  // 1024 zero bytes with "ustar" at offset 257, where a POSIX tar header keeps its magic.
  Bytes tar(1024, 0);
  std::copy_n("ustar", 5, tar.begin() + 257);
  // Bytes 160 and 161 are continuation bytes with no lead byte, and 0xC3 followed by 'b' is a
  // broken sequence; neither is valid UTF-8 text, so no kind is named.
  const struct {
    const char* what;
    Bytes bytes;
    std::string kind;  // "" for none
  } cases[] = {
      {"text", Bytes(720, 'a'), "a text file"},
      {"text in UTF-8 with line breaks", Bytes{0xC3, 0xA9, 't', 0xC3, 0xA9, '\r', '\n'},
       "a text file"},
      {"JPEG", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, "a JPEG picture"},
      {"gzip", Bytes{0x1F, 0x8B, 8, 0}, "a gzip archive"},
      {"7-Zip", Bytes{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, "a 7-Zip archive"},
      {"tar", tar, "a tar archive"},
      {"PDF", Bytes{'%', 'P', 'D', 'F', '-', '1'}, "a PDF document"},
      {"bytes of a level", Bytes{12, 13, 160, 161, 'a'}, ""},
      {"a broken UTF-8 sequence", Bytes{'a', 0xC3, 'b'}, ""},
  };
  for (const auto& c : cases) {
    // The message is built from the length through ByteCount, with a second sentence only when a
    // kind is expected.
    EXPECT_EQ(
        RefusalOf(c.bytes, OtherKinds::kRefuse, "notes.txt"),
        size + ByteCount(c.bytes.size()) + levelSize +
            (c.kind.empty() ? "" : " notes.txt looks like " + c.kind + ", not a Liero level."))
        << c.what;
  }
}

// The window loads a file of another kind and size with a warning; its bytes
// are the level, its blocks are not looked for.
TEST(ReadLevelFile, TheWindowLoadsFilesOfAnotherKindWithAWarning) {
  // One extra byte after the indices gives a size no layout has. With the GIF head, the first
  // 176400 bytes become the level and the display block after them is ignored.
  Bytes gif = Joined({Indices(), Bytes{1}, StaticDisplay()});
  std::copy_n("GIF89a", 6, gif.begin());
  const Read read = ReadBytes(gif, OtherKinds::kLoadWithWarning);
  EXPECT_EQ(read.contents.warning, "cave.lev looks like a GIF picture, not a Liero level");
  EXPECT_TRUE(read.level == MapOf(gif));
  EXPECT_TRUE(read.colors.empty());
}

// A paletted PNG of 504 x 350 is a map: its pixels the indices, PLTE the
// palette, black beyond a short one; any bit depth, interlaced or not.
TEST(ReadLevelFile, PalettedPngMapsReadTheirIndicesAndPalette) {
  const struct {
    int depth;
    bool interlaced;
    int entries;
  } cases[] = {{8, false, 256}, {8, true, 200}, {4, true, 16}, {1, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + (c.interlaced ? " bits, interlaced" : " bits"));
    // Highest index the bit depth can hold: 4 bits give 15 and 1 bit gives 1. MapIndex is masked
    // so every index fits.
    const int mask = (1 << c.depth) - 1;
    auto indexAt = [&](int x, int y) { return static_cast<std::uint8_t>(MapIndex(x, y) & mask); };
    const Read read = ReadBytes(PalettedPng(504, 350, c.depth, c.interlaced, c.entries, indexAt),
                                OtherKinds::kRefuse, "map.png");
    EXPECT_EQ(read.contents.layout, LevelLayout::kPngMap);
    EXPECT_EQ(DescribeLevelFile(read.contents), "paletted PNG map");
    EXPECT_TRUE(read.colors.empty());
    int wrong = 0;
    for (int y = 0; y < kLevelHeight; ++y) {
      for (int x = 0; x < kLevelWidth; ++x)
        wrong += read.level[y * kLevelWidth + x] != indexAt(x, y);
    }
    EXPECT_EQ(wrong, 0);
    // Entries past the PLTE's count read as black, for example entries 200 to 255 in the
    // interlaced 8-bit case.
    for (int e = 0; e < 256; ++e) {
      const TColor want = e < c.entries ? MakeColor(static_cast<std::uint8_t>(e),
                                                    static_cast<std::uint8_t>(255 - e),
                                                    static_cast<std::uint8_t>(2 * e))
                                        : MakeColor(0, 0, 0);
      EXPECT_EQ(PaletteColor(read.palette, static_cast<std::uint8_t>(e)), want) << "entry " << e;
    }
  }
}

TEST(ReadLevelFile, PngsThatAreNoUsableMapAreRefusedWithTheReason) {
  Bitmap picture(504, 350);
  const Bytes truecolour = EncodeRgbPng(picture);
  Bytes grey = truecolour;
  // Offset 25 lies past the 8-byte signature, IHDR's length and type (4 + 4), its width and height
  // (4 + 4), and its bit depth (1).
  grey[25] = 0;  // the colour type; the CRC no longer matters, the type is read first
  // A valid paletted map minus its last 20 bytes, so decoding runs out of data.
  Bytes broken = PalettedPng(504, 350, 8, false, 256, MapIndex);
  broken.resize(broken.size() - 20);
  const struct {
    const char* what;
    Bytes bytes;
    std::string refusal;
  } cases[] = {
      {"true colour", truecolour, "map.png is a true-colour picture; a map is a paletted PNG"},
      {"grey", grey, "map.png is a grey-scale picture; a map is a paletted PNG"},
      {"another size", PalettedPng(600, 400, 8, false, 16, [](int, int) { return 0; }),
       "map.png is a 600 \u00D7 400 map; a LOSP level is 504 \u00D7 350"},
      {"cut short", broken,
       "map.png is a PNG picture that cannot be read (Unexpected end of file)"},
      {"signature only", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0},
       "map.png is a PNG picture cut short before its size"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefusalOf(c.bytes, OtherKinds::kRefuse, "map.png"), c.refusal) << c.what;
    // The window too: these files are not of a level's size.
    EXPECT_EQ(RefusalOf(c.bytes, OtherKinds::kLoadWithWarning, "map.png"), c.refusal) << c.what;
  }
  // A level-sized picture that is no map loads in the window, with a warning.
  Bytes big = truecolour;
  // Zero-padded to 100 bytes past a level with a palette. With other kinds refused, the picture's
  // own reason is still given; in the window its bytes load with a warning and no palette of their
  // own.
  big.resize(kLevelFileWithPaletteSize + 100, 0);
  EXPECT_EQ(RefusalOf(big, OtherKinds::kRefuse, "map.png"),
            "map.png is a true-colour picture; a map is a paletted PNG");
  const Read read = ReadBytes(big, OtherKinds::kLoadWithWarning, "map.png");
  EXPECT_EQ(read.contents.warning, "map.png looks like a PNG picture, not a Liero level");
  EXPECT_FALSE(read.contents.ownPalette);
}

}  // namespace
}  // namespace ormel
