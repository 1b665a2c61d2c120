// Reading level and palette files into the workspace, and finding the palette
// file beside the program.
#include "core/level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "convert/convert.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/workspace.h"
#include "io/level_reader.h"
#include "shared_samples.h"
#include "test_support.h"

namespace ormel {
namespace {

using test::Bytes;
using test::TempFolder;

// A plain level: one index byte per pixel and nothing else.
constexpr std::size_t kPlainLevelSize = kLevelPixels;  // 176400

// Reads as the window does; returns the reader's warning.
std::string ReadLevel(const std::string& path, LevelMap& level, Palette& palette) {
  AuthoredColors colors;
  return ReadLevelFile(path, level, palette, colors, OtherKinds::kLoadWithWarning).warning;
}

// Loads in the window's mode; per the failing cases below, the palette file is read before the
// level.
void LoadLevel(Workspace& ws, const std::string& palettePath, const std::string& levelPath) {
  LoadLieroLevel(ws, palettePath, levelPath, OtherKinds::kLoadWithWarning);
}

// The first 176400 bytes as a map, so the file must hold at least that many.
LevelMap LevelPart(const Bytes& file) {
  LevelMap level;
  std::copy_n(file.begin(), kLevelPixels, level.begin());
  return level;
}

// Raw 6-bit component of the embedded palette: runs through 0-64, so both 63
// and 64 occur.
std::uint8_t EmbeddedComponent(int entry, int component) {
  // (entry + 20 × component) % 65 lies in 0 to 64, one past the largest six-bit value, so the
  // scaling can be seen to wrap.
  return static_cast<std::uint8_t>((entry + 20 * component) % 65);
}

Bytes LevelWithEmbeddedPalette() {
  // A pattern of the with-palette size, with the palette's 768 bytes written from
  // kEmbeddedPaletteOffset.
  Bytes bytes = test::PatternLevelBytes(kLevelFileWithPaletteSize);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) bytes[kEmbeddedPaletteOffset + 3 * i + c] = EmbeddedComponent(i, c);
  }
  return bytes;
}

Palette ExpectedEmbeddedPalette() {
  Palette palette{};
  // The cast keeps only the low byte: 64 × 4 = 256 becomes 0, while 63 × 4 = 252 stays.
  auto scaled = [](int i, int c) { return static_cast<std::uint8_t>(EmbeddedComponent(i, c) * 4); };
  for (int i = 0; i < 256; ++i) palette[i] = {scaled(i, 0), scaled(i, 1), scaled(i, 2)};
  return palette;
}

TEST(ReadLevelFile, EmbeddedComponentsAreScaledByFourKeepingTheLowByte) {
  TempFolder temp;
  LevelMap level{};
  Palette palette{};
  // Entry 63's components are 63, 83 % 65 = 18 and 103 % 65 = 38, which scale to 252, 72 and 152.
  ReadLevel(temp.Write("level.lev", LevelWithEmbeddedPalette()), level, palette);
  // Entry 63 starts with component 63, entry 64 with component 64.
  EXPECT_EQ(PaletteColor(palette, 63), MakeColor(252, 4 * 18, 4 * 38));
  // Entry 64's components are 64, 84 % 65 = 19 and 104 % 65 = 39; the first one, 64 × 4, wraps to
  // 0.
  EXPECT_EQ(PaletteColor(palette, 64), MakeColor(0, 4 * 19, 4 * 39));
}

// Only a file of exactly 177178 bytes carries a palette; every other size is
// read for its first 176400 bytes with the palette file's colours.
TEST(LoadLevel, FileSizeDecidesWhereThePaletteComesFrom) {
  // Sizes one byte either side of 177178, and a far larger file, all take their palette from the
  // palette file.
  const struct {
    const char* what;
    Bytes level;
    bool embedded;
  } cases[] = {
      {"plain level", test::PatternLevelBytes(kPlainLevelSize), false},
      {"level with palette", LevelWithEmbeddedPalette(), true},
      {"one byte short of a palette", test::PatternLevelBytes(kLevelFileWithPaletteSize - 1),
       false},
      {"one byte past a palette", test::PatternLevelBytes(kLevelFileWithPaletteSize + 1), false},
      {"large extended level", test::PatternLevelBytes(1234828), false},
  };
  TempFolder temp;
  const Bytes paletteFile = test::DistinctPaletteBytes();
  const std::string palettePath = temp.Write("Liero.act", paletteFile);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh workspace per case, so no palette carries over from the previous one.
    Workspace ws;
    LoadLevel(ws, palettePath, temp.Write("level.lev", c.level));
    EXPECT_TRUE(ws.levelMap == LevelPart(c.level));
    const Palette expected =
        c.embedded ? ExpectedEmbeddedPalette() : test::PaletteFromBytes(paletteFile);
    EXPECT_TRUE(test::SamePalette(ws.palette, expected));
  }
}

TEST(LoadLevel, EmbeddedPaletteDoesNotSurviveTheNextLoad) {
  TempFolder temp;
  const Bytes paletteFile = test::DistinctPaletteBytes();
  const std::string palettePath = temp.Write("Liero.act", paletteFile);
  Workspace ws;
  LoadLevel(ws, palettePath, temp.Write("first.lev", LevelWithEmbeddedPalette()));
  ASSERT_TRUE(test::SamePalette(ws.palette, ExpectedEmbeddedPalette()));

  // A plain level follows, and the embedded palette must be replaced, not kept.
  LoadLevel(ws, palettePath, temp.Write("second.lev", test::PatternLevelBytes(kPlainLevelSize)));
  EXPECT_TRUE(test::SamePalette(ws.palette, test::PaletteFromBytes(paletteFile)));
  // The level layer is drawn in the palette file's colours too (pixel 1 has index 7).
  EXPECT_EQ(ws.LevelImage.Picture().Shown()->GetPixel(1, 0),
            PaletteColor(test::PaletteFromBytes(paletteFile), 7));
}

TEST(LoadLevel, PaletteFileSizes) {
  const struct {
    std::size_t size;
    bool loads;
  } cases[] = {{768, true}, {772, true}, {2000, true}, {767, false}, {3, false}, {0, false}};
  TempFolder temp;
  const std::string levelPath = temp.Write("level.lev", test::PatternLevelBytes(kPlainLevelSize));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes paletteFile = test::DistinctPaletteBytes(c.size, 5);
    const std::string palettePath = temp.Write("Liero.act", paletteFile);
    Workspace ws;
    if (c.loads) {
      LoadLevel(ws, palettePath, levelPath);
      EXPECT_TRUE(test::SamePalette(ws.palette, test::PaletteFromBytes(paletteFile)));
    } else {
      try {
        LoadLevel(ws, palettePath, levelPath);
        ADD_FAILURE() << "a short palette loaded";
      } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), kReadBeyondEnd);
      }
      // After a failed palette read, the fresh workspace keeps its default palette and no level
      // layer.
      EXPECT_TRUE(test::SamePalette(ws.palette, Palette{}));
      EXPECT_TRUE(ws.LevelImage.IsEmpty());
    }
  }
}

TEST(ReadPaletteFile, ShortFileHasReplacedTheEntriesBeforeTheEnd) {
  TempFolder temp;
  // 767 bytes hold 255 whole entries (765 bytes) plus two bytes of the last. The read throws with
  // entries 0 to 254 already replaced, 254 from bytes 762 to 764, while entry 255 keeps its
  // earlier value.
  const Bytes paletteFile = test::DistinctPaletteBytes(767);
  Palette palette{};
  palette[255] = {1, 2, 3};
  EXPECT_THROW(ReadPaletteFile(temp.Write("short.act", paletteFile), palette), InOutError);
  EXPECT_EQ(PaletteColor(palette, 254),
            MakeColor(paletteFile[762], paletteFile[763], paletteFile[764]));
  EXPECT_EQ(PaletteColor(palette, 255), MakeColor(1, 2, 3));
}

// A failed load leaves the level, the palette and the level layer of the last
// good load, whichever file failed.
TEST(LoadLevel, FailedLoadKeepsThePreviousLevelAndPalette) {
  TempFolder temp;
  const Bytes goodLevel = LevelWithEmbeddedPalette();
  const std::string goodPalette = temp.Write("good.act", test::DistinctPaletteBytes());
  const std::string otherPalette = temp.Write("other.act", test::DistinctPaletteBytes(768, 99));
  const std::string goodLevelPath = temp.Write("good.lev", goodLevel);
  // One byte short of a plain level.
  Bytes shortLevel(kPlainLevelSize - 1, 0xA0);
  const struct {
    const char* what;
    std::string palette;
    std::string level;
    int code;
  } cases[] = {
      {"short level", otherPalette, temp.Write("short.lev", shortLevel), kReadBeyondEnd},
      {"empty level", otherPalette, temp.Write("empty.lev", {}), kReadBeyondEnd},
      {"missing level", otherPalette, temp.Path("missing.lev"), kFileNotFound},
      {"short palette", temp.Write("short.act", Bytes(700, 0x11)), goodLevelPath, kReadBeyondEnd},
      // The palette is read first: its failure wins over the level's.
      {"missing palette", temp.Path("missing.act"), temp.Path("no-folder/x.lev"), kFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    // Each case starts from a good load with an embedded palette, so a kept palette cannot be
    // mistaken for the other palette file's.
    LoadLevel(ws, goodPalette, goodLevelPath);
    // A copy, since a reference would follow any change to the layer.
    const Bitmap layerBefore = *ws.LevelImage.Picture().Shown();
    try {
      LoadLevel(ws, c.palette, c.level);
      ADD_FAILURE() << "the load succeeded";
    } catch (const InOutError& e) {
      EXPECT_EQ(e.Code(), c.code);
    }
    EXPECT_TRUE(ws.levelMap == LevelPart(goodLevel));
    EXPECT_TRUE(test::SamePalette(ws.palette, ExpectedEmbeddedPalette()));
    EXPECT_EQ(ws.LevelImage.Picture().Shown()->Pixels(), layerBefore.Pixels());
  }
}

// A level that cannot load says how long the file is and, when its first
// bytes show it, what it is instead; the designed message stays as it was.
TEST(ReadLevelFile, ShortFileDetailsNameItsLengthAndWhatItIs) {
  TempFolder temp;
  // The map text is 7 + 19 = 26 bytes, the same length as the first case, so only the second line
  // tells them apart.
  const std::string map = "[Map]\r\nLevel = Level.png\r\n";
  const struct {
    const char* name;
    Bytes bytes;
    std::string details;
  } cases[] = {
      {"cave.lev", Bytes(26, 7),
       "cave.lev is 26 bytes long; a Liero level is 176400 bytes, or 177178 with a palette."},
      {"one.lev", Bytes(1, 7),
       "one.lev is 1 byte long; a Liero level is 176400 bytes, or 177178 "
       "with a palette."},
      {"Arena.lev", Bytes(map.begin(), map.end()),
       "Arena.lev is 26 bytes long; a Liero level is 176400 bytes, or 177178 with a palette.\n"
       "Arena.lev is the map file of a LOSP level, not a Liero level."},
      {"pic.lev", Bytes{'G', 'I', 'F', '8', '7', 'a', 0, 0, 0, 0},
       "pic.lev is 10 bytes long; a Liero level is 176400 bytes, or 177178 with a palette.\n"
       "pic.lev looks like a GIF picture, not a Liero level."},
  };
  for (const auto& c : cases) {
    LevelMap level{};
    Palette palette{};
    try {
      ReadLevel(temp.Write(c.name, c.bytes), level, palette);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const InOutError& e) {
      // what() holds the bare message. The length and the kind are in Details(), with the kind on
      // a second line when one is found.
      EXPECT_STREQ(e.what(), "Read beyond end of file");
      EXPECT_EQ(e.Details(), c.details);
    }
  }
}

// The window loads a file whatever it holds; one that starts like another
// kind of file is named for what it looks like, unless its size says it is a
// level (a PNG picture is one all the same).
TEST(ReadLevelFile, FilesOfAnotherKindLoadWithAWarning) {
  // Overwrites the start of a pattern of the given size with the head.
  auto headed = [](std::size_t size, std::string head) {
    Bytes bytes = test::PatternLevelBytes(size);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
  };
  const std::string bmpHead("BM\x36\xB1\x02\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
  // One byte past a plain level, a size no layout has, so the head decides.
  const std::size_t other = kPlainLevelSize + 1;
  // A PNG head warns even at a level's size, and "BM" followed by bytes that do not form its
  // header warns of nothing.
  const struct {
    const char* what;
    Bytes bytes;
    std::string warning;
  } cases[] = {
      {"plain", test::PatternLevelBytes(kPlainLevelSize), ""},
      {"with palette", LevelWithEmbeddedPalette(), ""},
      {"png", headed(kPlainLevelSize, "\x89PNG\r\n\x1A\n"), "a PNG picture"},
      {"bmp", headed(other, bmpHead), "a BMP picture"},
      {"BM and no header", headed(other, "BM\x01\x02\x03\x04\x05\x06"), ""},
      {"gif", headed(kLevelFileWithPaletteSize + 1, "GIF89a"), "a GIF picture"},
      {"zip", headed(other, "PK\x03\x04"), "a ZIP archive"},
      {"elf",
       headed(other,
              "\x7F"
              "ELF"),
       "a program"},
      {"exe", headed(other, "MZ"), "a program"},
      {"exe of a level's size", headed(kPlainLevelSize, "MZ"), ""},
      {"gif of a level's size", headed(kLevelFileWithPaletteSize, "GIF89a"), ""},
  };
  TempFolder temp;
  for (const auto& c : cases) {
    LevelMap level{};
    Palette palette{};
    const std::string warning = ReadLevel(temp.Write("cave.lev", c.bytes), level, palette);
    EXPECT_EQ(warning,
              c.warning.empty() ? "" : "cave.lev looks like " + c.warning + ", not a Liero level")
        << c.what;
    // Whatever the warning, the first 176400 bytes are the level.
    EXPECT_TRUE(level == LevelPart(c.bytes)) << c.what;
  }
}

TEST(ReadPaletteFile, ShortFileDetailsNameItsLength) {
  TempFolder temp;
  const std::string path = temp.Write("short.act", Bytes(700, 1));
  Palette palette{};
  EXPECT_EQ(test::ErrorLineOf([&] { ReadPaletteFile(path, palette); }),
            "Read beyond end of file. " + path +
                " is 700 bytes long; a palette file holds 768 (256 times red, green, blue).");
}

TEST(LoadLevel, RealLevelWithTheRealPalette) {
  const std::string levelPath = std::string(ORMEL_SHARED_DIR) + "/levels/modern_test.lev";
  ORMEL_GTEST_NEEDS_SHARED(levelPath);
  const std::string palettePath = std::string(ORMEL_BIN_DIR) + "/Liero.act";
  Workspace ws;
  LoadLevel(ws, palettePath, levelPath);
  const Bytes level = test::ReadBytes(levelPath);
  const Palette palette = test::PaletteFromBytes(test::ReadBytes(palettePath));
  EXPECT_TRUE(ws.levelMap == LevelPart(level));
  EXPECT_TRUE(test::SamePalette(ws.palette, palette));
  // Its display block authors 40320 pixels of dirt in two colours, and
  // gives 10080 pixels of its top rows a ramp of four blues.
  ASSERT_EQ(ws.levelColors.size(), std::size_t{kLevelPixels});
  // 40320 + 10080 = 50400 pixels are authored, counting static and animated ones alike.
  EXPECT_EQ(std::count_if(ws.levelColors.begin(), ws.levelColors.end(),
                          [](TColor c) { return c != kPaletteColor; }),
            40320 + 10080);
  const Bitmap& layer = *ws.LevelImage.Picture().Shown();
  EXPECT_EQ(layer.GetPixel(0, 60), MakeColor(0x66, 0x33, 0x22));
  EXPECT_EQ(layer.GetPixel(0, 0), MakeColor(0x1A, 0x3A, 0x6A));  // phase 0
  EXPECT_EQ(layer.GetPixel(1, 0), MakeColor(0x2A, 0x4A, 0x7A));  // phase 1
  // FirstMismatch returns "" when every pixel matches. Indices 160 to 167 are expected as 0 in the
  // layer, and other pixels as their authored colour or else their palette colour.
  EXPECT_EQ(test::FirstMismatch(layer, 0, 0, kLevelWidth, kLevelHeight,
                                [&](int x, int y) {
                                  const std::size_t i = y * kLevelWidth + x;
                                  const std::uint8_t c = level[i];
                                  if (c >= 160 && c <= 167) return TColor{0};
                                  return ws.levelColors[i] != kPaletteColor
                                             ? ws.levelColors[i]
                                             : PaletteColor(palette, c);
                                }),
            "");
}

TEST(LieroPalette, BuiltBesideTheProgramsWithSixBitComponents) {
  const Bytes act = test::ReadBytes(std::string(ORMEL_BIN_DIR) + "/Liero.act");
  // 256 entries × 3 components.
  ASSERT_EQ(act.size(), 768u);
  EXPECT_EQ(act[0], 0);
  EXPECT_EQ(act[1], 0);
  EXPECT_EQ(act[2], 0);
  // Every byte is a multiple of four, as six-bit components scaled by four leave them.
  for (std::size_t i = 0; i < act.size(); ++i) EXPECT_EQ(act[i] % 4, 0) << "byte " << i;
  // Not a blank table: the background shades differ from black.
  EXPECT_NE(PaletteColor(test::PaletteFromBytes(act), 160), 0u);
}

TEST(ResolveFileIgnoringCase, ExactNameFirstThenAnyCase) {
  TempFolder temp;
  // Names that differ only in case, including both both.act and Both.act, so that an exact match
  // can be seen to take precedence.
  for (const char* name : {"Liero.act", "other.ACT", "Both.act", "both.act"}) temp.Write(name, {});
  std::filesystem::create_directory(temp.Path("sub"));
  temp.Write("sub/Inner.Act", {});
  // The folder ends with its separator, since names are appended to it directly.
  const std::string folder = temp.Folder();
  // Exact matches win over case-folded ones. A name with no match comes back as given, and a
  // subfolder name in the wrong case ("SUB/inner.act") is not resolved.
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"Liero.act", folder + "Liero.act"},         {"liero.act", folder + "Liero.act"},
      {"LIERO.ACT", folder + "Liero.act"},         {"OTHER.act", folder + "other.ACT"},
      {"both.act", folder + "both.act"},           {"Both.act", folder + "Both.act"},
      {"sub/inner.act", folder + "sub/Inner.Act"}, {"missing.act", folder + "missing.act"},
      {"liero.ac", folder + "liero.ac"},           {"SUB/inner.act", folder + "SUB/inner.act"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveFileIgnoringCase(folder, c.name), c.expected) << c.name;
}

TEST(FindFileInFolders, FirstFolderThatHasItAnyCaseElseTheFirstForm) {
  TempFolder program, data;
  program.Write("Own.act", {});
  data.Write("Liero.act", {});
  data.Write("OWN.ACT", {});
  // An empty entry sits between the folders.
  const std::string folders[] = {program.Folder(), "", data.Folder()};
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"own.act", program / "Own.act"},
      {"liero.act", data / "Liero.act"},
      {"missing.act", program / "missing.act"},
  };
  for (const auto& c : cases) EXPECT_EQ(FindFileInFolders(folders, c.name), c.expected) << c.name;
  const std::string onlyData[] = {"", data.Folder()};
  // With only an empty entry before it, the fallback path is built in the data folder.
  EXPECT_EQ(FindFileInFolders(onlyData, "nothing"), data / "nothing");
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgramWithItsSeparator) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The folder holds the running test program, level_test.
  EXPECT_TRUE(FileExists(folder + "level_test"));
}

}  // namespace
}  // namespace ormel
