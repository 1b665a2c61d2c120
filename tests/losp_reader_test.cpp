/*
 * Tests the LOSP level reader. Each test builds a level folder in a temporary folder: a map file
 * named after the folder and a Level.png, written either by the project's writer or by
 * OtherEncoderPng, which assembles a PNG chunk by chunk with zlib. ReadLospLevel reads the folder,
 * and the test compares each pixel with the colour function that drew it. A table of damaged
 * folders checks that every refusal begins with "LOSP level PATH: " and names the fault.
 * IsLospMapFile and IsLospLevelPath are checked on real map files and on a Liero-sized file that
 * starts with the same bytes.
 */
#include "io/losp_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/workspace.h"
#include "io/losp_writer.h"
#include "io/png_codec.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::ErrorText;
using test::TempFolder;
using test::WriteBytes;

// The one picture size the reader accepts; the refusal messages below quote it as 504 x 1050.
constexpr int kW = 504;
constexpr int kH = 1050;

// The colour of a pixel of the test picture: each third differs.
TColor PixelColor(int x, int y) {
  // Red is the low byte of x, green the low byte of y, and blue jumps by 100 for each band of 350
  // rows. For example, x=300, y=700 gives red 44, green 188 and blue 2*100+6=206.
  return MakeColor(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                   static_cast<std::uint8_t>(y / 350 * 100 + x % 7));
}

void PutU32(Bytes& out, std::uint32_t value) {
  // Writes the value big-endian, as PNG requires: 504 becomes 00 00 01 F8.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
}

constexpr auto& AddChunk = test::AddPngChunk;

// A PNG as another encoder might write it: the given colour type and depth,
// filter None, one IDAT at the zlib level given, and a text chunk.
Bytes OtherEncoderPng(int width, int height, int colorType, int depth,
                      int level = Z_DEFAULT_COMPRESSION) {
  // Colour type 6 has four samples per pixel, type 3 (palette) has one index byte, and any other
  // type is treated as RGB with three.
  const int channels = colorType == 6 ? 4 : colorType == 3 ? 1 : 3;
  // Depth 8 gives one byte per sample, and depth 16 gives two.
  const int sampleBytes = depth / 8;
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    // Filter byte 0 (None) opens every scanline, so the raw rows can be compressed as they are.
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      const TColor c = PixelColor(x, y);
      const std::uint8_t rgb[] = {RedOf(c), GreenOf(c), BlueOf(c)};
      if (colorType == 3) {
        // The palette index repeats every 256 columns; ExpectedColor looks it up in the same PLTE
        // table.
        raw.push_back(static_cast<std::uint8_t>(x % 256));
        continue;
      }
      for (int k = 0; k < channels; ++k) {
        // The fourth sample is alpha, fixed at 200. The expected colours ignore it, so the test
        // passes only if the reader keeps the RGB unchanged.
        const std::uint8_t v = k < 3 ? rgb[k] : 200;
        // At depth 16 the high byte carries the 8-bit value and the low byte is filler 0x5A, so
        // taking the high byte recovers PixelColor.
        for (int b = 0; b < sampleBytes; ++b) raw.push_back(b == 0 ? v : 0x5A);
      }
    }
  }
  // compressBound gives the worst-case output size. compress2 lowers `size` to the bytes it
  // actually wrote, and resize trims to that.
  uLongf size = compressBound(raw.size());
  Bytes idat(size);
  EXPECT_EQ(compress2(idat.data(), &size, raw.data(), raw.size(), level), Z_OK);
  idat.resize(size);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutU32(ihdr, static_cast<std::uint32_t>(width));
  PutU32(ihdr, static_cast<std::uint32_t>(height));
  // Depth and colour type, then compression, filter and interlace methods, all 0.
  for (int v : {depth, colorType, 0, 0, 0}) ihdr.push_back(static_cast<std::uint8_t>(v));
  AddChunk(png, "IHDR", ihdr);
  if (colorType == 3) {
    Bytes palette;
    // Palette entry i is (i, i+20, i+40), each wrapping modulo 256.
    for (int i = 0; i < 256; ++i) {
      for (int k = 0; k < 3; ++k) palette.push_back(static_cast<std::uint8_t>(i + k * 20));
    }
    AddChunk(png, "PLTE", palette);
  }
  // An ancillary text chunk (keyword, NUL, text) placed before IDAT, which the reader has to skip.
  AddChunk(png, "tEXt", {'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', 0, 'x'});
  AddChunk(png, "IDAT", idat);
  AddChunk(png, "IEND", {});
  return png;
}

// The colour the picture shows where `x`, `y` was drawn by OtherEncoderPng.
TColor ExpectedColor(int colorType, int x, int y) {
  if (colorType != 3) return PixelColor(x, y);
  const auto i = static_cast<std::uint8_t>(x % 256);
  // Same wrap as the palette: x=250 gives (250, 14, 34).
  return MakeColor(i, static_cast<std::uint8_t>(i + 20), static_cast<std::uint8_t>(i + 40));
}

class LospReaderTest : public ::testing::Test {
 protected:
  // A level folder "cave" holding the map file and the picture given.
  std::string MakeLevel(const std::string& mapText, const Bytes& png,
                        const std::string& name = "cave") const {
    // The folder and its map file share the given name, so the reader's level.name equals `name`.
    const fs::path folder = fs::path(m_tmp.Path()) / name;
    fs::create_directories(folder);
    WriteBytes(folder / (name + ".lev"), Bytes(mapText.begin(), mapText.end()));
    WriteBytes(folder / "Level.png", png);
    return folder.string();
  }

  TempFolder m_tmp;
};

// What Ormel writes reads back, from the folder or from its map file.
TEST_F(LospReaderTest, ReadsWhatOrmelWrites) {
  Workspace ws;
  Bitmap picture(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) picture.SetPixel(x, y, PixelColor(x, y));
  }
  ws.Image3.SetPicture(picture);
  // The folder does not exist yet, so no overwrite question is passed.
  ASSERT_TRUE(WriteLospLevel(ws, m_tmp.Path(), "cave", nullptr));
  const std::string folder = m_tmp.Path("cave");
  // The folder, the folder with a trailing slash, and its map file all name the same level, and
  // each must report the bare folder.
  for (const std::string& path : {folder, folder + "/", folder + "/cave.lev"}) {
    const LospLevel level = ReadLospLevel(path);
    EXPECT_EQ(level.name, "cave") << path;
    EXPECT_EQ(level.folder, folder) << path;
    EXPECT_EQ(test::FirstMismatch(level.picture, 0, 0, kW, kH, PixelColor), "") << path;
  }
  EXPECT_TRUE(IsLospMapFile(folder + "/cave.lev"));
  EXPECT_TRUE(IsLospLevelPath(folder));
  // The map file alone makes a LOSP level folder, also with a trailing "/".
  fs::remove(folder + "/Level.png");
  EXPECT_TRUE(IsLospLevelPath(folder + "/"));
}

// Other tools write other PNG forms and LF line ends.
TEST_F(LospReaderTest, ReadsWhatOtherEncodersWrite) {
  struct Form {
    const char* name;
    int colorType;
    int depth;
    bool stored = false;
  };
  // Forms without `stored` use the default zlib level.
  const Form forms[] = {{"rgb", 2, 8},
                        {"rgba", 6, 8},
                        {"rgb16", 2, 16},
                        {"rgba16", 6, 16},
                        {"rgba16 stored", 6, 16, true},
                        {"palette", 3, 8}};
  for (const Form& form : forms) {
    const std::string name = form.name;
    // The deepest form without compression is the largest a sound Level.png is.
    const int zlibLevel = form.stored ? Z_NO_COMPRESSION : Z_DEFAULT_COMPRESSION;
    // LF line ends and no spaces around "=", unlike the CRLF map file written elsewhere. Each form
    // gets its own folder, named after it.
    const std::string folder =
        MakeLevel("[Map]\nLevel=Level.png\n",
                  OtherEncoderPng(kW, kH, form.colorType, form.depth, zlibLevel), name);
    const LospLevel level = ReadLospLevel(folder);
    EXPECT_EQ(level.name, name);
    EXPECT_EQ(
        test::FirstMismatch(level.picture, 0, 0, kW, kH,
                            [&](int x, int y) { return ExpectedColor(form.colorType, x, y); }),
        "")
        << name;
  }
}

TEST_F(LospReaderTest, RefusesWhatIsNoLospLevelNamingTheFolderAndTheFault) {
  // A well-formed 504 x 1050 8-bit RGB picture, so every case fails only for the fault it
  // introduces.
  const Bytes good = OtherEncoderPng(kW, kH, 2, 8);
  const std::string map = "[Map]\r\nLevel = Level.png\r\n";
  struct Case {
    std::string what;
    std::function<std::string()> make;  // returns the path to read
    // Only this prefix is compared, so detail after it, such as the decoder's reason for a broken
    // PNG, is allowed.
    std::string message;                // after "LOSP level FOLDER: "
  };
  const Case cases[] = {
      {"missing folder", [&] { return m_tmp.Path("gone"); }, "no such folder"},
      {"no map file",
       [&] {
         const std::string folder = MakeLevel(map, good);
         fs::remove(folder + "/cave.lev");
         return folder;
       },
       "no map file cave.lev"},
      {"another picture", [&] { return MakeLevel("[Map]\r\nLevel = Cave.bmp\r\n", good); },
       "the map file cave.lev names the picture Cave.bmp, not Level.png"},
      {"a NUL byte in the picture's name",
       [&] { return MakeLevel(std::string("[Map]\r\nLevel = Level.png\0.bmp\r\n", 31), good); },
       "the map file cave.lev names the picture Level.png\u2400.bmp, not Level.png (the name "
       "holds a control character)"},
      {"no picture line", [&] { return MakeLevel("[Map]\r\n", good); },
       "the map file cave.lev names no picture (no line \"Level = Level.png\")"},
      {"no [Map]", [&] { return MakeLevel("Level = Level.png\r\n", good); },
       "the map file cave.lev does not start with [Map]"},
      {"no Level.png",
       [&] {
         const std::string folder = MakeLevel(map, good);
         fs::remove(folder + "/Level.png");
         return folder;
       },
       "no Level.png"},
      // What stands for a file there is named for what it is.
      {"Level.png a FIFO",
       [&] {
         const std::string folder = MakeLevel(map, good);
         fs::remove(folder + "/Level.png");
         ::mkfifo((folder + "/Level.png").c_str(), 0644);
         return folder;
       },
       "Level.png is a FIFO, not a regular file"},
      {"Level.png a link to a device",
       [&] {
         const std::string folder = MakeLevel(map, good);
         fs::remove(folder + "/Level.png");
         // The dangling case uses a relative target that does not exist; this case uses a target
         // that exists but is a device.
         fs::create_symlink("/dev/zero", folder + "/Level.png");
         return folder;
       },
       "Level.png is a symbolic link to /dev/zero, a device, not a regular file"},
      {"Level.png a link to nothing",
       [&] {
         const std::string folder = MakeLevel(map, good);
         fs::remove(folder + "/Level.png");
         fs::create_symlink("gone.png", folder + "/Level.png");
         return folder;
       },
       "Level.png is a symbolic link to gone.png, which does not exist"},
      {"Level.png a folder",
       [&] {
         const std::string folder = MakeLevel(map, good);
         fs::remove(folder + "/Level.png");
         fs::create_directory(folder + "/Level.png");
         return folder;
       },
       "Level.png is a folder"},
      {"map file a FIFO",
       [&] {
         const std::string folder = MakeLevel(map, good);
         fs::remove(folder + "/cave.lev");
         ::mkfifo((folder + "/cave.lev").c_str(), 0644);
         return folder;
       },
       "the map file cave.lev is a FIFO, not a regular file"},
      {"other size", [&] { return MakeLevel(map, OtherEncoderPng(640, 480, 2, 8)); },
       "Level.png is 640 x 480 pixels, not 504 x 1050"},
      {"not a PNG", [&] { return MakeLevel(map, Bytes(100, 'B')); },
       "Level.png is not a PNG picture"},
      {"declares 4096 x 4096 at 16 bits, and its data are cut short",
       [&] {
         // The header declares a 4096 x 4096 16-bit RGBA picture, and the IDAT holds three bytes.
         // The expected message is the size refusal, so the header is checked before the data are
         // inflated.
         Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
         Bytes ihdr;
         PutU32(ihdr, 4096);
         PutU32(ihdr, 4096);
         ihdr.insert(ihdr.end(), {16, 6, 0, 0, 0});
         AddChunk(png, "IHDR", ihdr);
         AddChunk(png, "IDAT", {0x78, 0xDA, 0x63});
         return MakeLevel(map, png);
       },
       "Level.png is 4096 x 4096 pixels, not 504 x 1050"},
      {"larger than any sound Level.png",
       [&] {
         Bytes padded = good;
         // Zero padding after IEND brings the file to one byte over the largest sound size, which
         // is 5283226 bytes.
         padded.resize(5283227, 0);
         return MakeLevel(map, padded);
       },
       "Level.png is 5283227 bytes long; a Level.png of 504 x 1050 takes at most 5283226 bytes"},
      {"broken PNG",
       [&] {
         Bytes cut = good;
         // Halving the file cuts it inside its chunks. Only "cannot be read: " is fixed, and the
         // decoder's own reason follows it.
         cut.resize(cut.size() / 2);
         return MakeLevel(map, cut);
       },
       "Level.png cannot be read: "},
  };
  for (const Case& c : cases) {
    // Every case builds a folder named "cave", so the previous one is removed first.
    fs::remove_all(m_tmp.Path("cave"));
    const std::string path = c.make();
    const std::string text = ErrorText([&] { ReadLospLevel(path); });
    // The actual text is cut just after the first ": " plus the length of the expected message, so
    // any trailing detail is ignored.
    EXPECT_EQ(text.substr(0, text.find(": ") + 2 + c.message.size()),
              "LOSP level " + path + ": " + c.message)
        << c.what;
  }
}

// A Level.png of exactly the largest size a sound one can have is read; one
// byte more is refused unread (above).
TEST_F(LospReaderTest, ReadsALevelPngOfExactlyTheLargestSoundSize) {
  Bytes padded = OtherEncoderPng(kW, kH, 2, 8);
  // Exactly at the limit, the padded file is still read, and the zeros after IEND do not disturb
  // decoding.
  padded.resize(5283226, 0);  // after the end of the picture
  const std::string folder = MakeLevel("[Map]\r\nLevel = Level.png\r\n", padded);
  EXPECT_EQ(ReadLospLevel(folder).picture.Width(), kW);
}

// A Liero level is never taken for a LOSP map file, nor a map file for one.
TEST_F(LospReaderTest, TellsMapFilesFromLieroLevels) {
  const fs::path folder = m_tmp.Path();
  WriteBytes(folder / "map.lev", "[Map]\nLevel = Level.png\n");
  // 176400 bytes is 504 x 350 one-byte pixels, the size of a Liero level. This one starts with
  // "[Map]" as a map file does, yet must not be taken for one.
  Bytes liero(176400, 0);
  for (std::size_t i = 0; i < 5; ++i) liero[i] = static_cast<std::uint8_t>("[Map]"[i]);
  WriteBytes(folder / "liero.lev", liero);
  // Three bytes, shorter than "[Map]".
  WriteBytes(folder / "short.lev", "[Ma");
  EXPECT_TRUE(IsLospMapFile((folder / "map.lev").string()));
  EXPECT_FALSE(IsLospMapFile((folder / "liero.lev").string()));
  EXPECT_FALSE(IsLospMapFile((folder / "short.lev").string()));
  EXPECT_FALSE(IsLospMapFile((folder / "missing.lev").string()));
  // A folder that holds .lev files is a folder of levels, not a level folder.
  EXPECT_FALSE(IsLospLevelPath(folder.string()));  // a folder of levels
  EXPECT_FALSE(IsLospLevelPath((folder / "liero.lev").string()));
  EXPECT_TRUE(IsLospLevelPath((folder / "map.lev").string()));
}

}  // namespace
}  // namespace ormel
