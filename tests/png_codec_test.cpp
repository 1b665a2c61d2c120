/*
 * Tests the PNG reader and writers (DecodePng, EncodeRgbPng, EncodePngPicture) against files built
 * by hand and against libpng as the reference decoder. Builders assemble files from an IHDR
 * payload, a zlib stream at level 7, Sub-filtered rows and an IDAT run cut at 65535 bytes, so a
 * written file can be compared byte for byte with one made apart from the encoder. Parsers split
 * written files back into chunks, the joined zlib stream and each row's filter byte, to check that
 * shape directly. libpng reads and writes through in-memory callbacks and a setjmp guard,
 * supplying sample images of every colour type, depth and interlace. The groups cover the level
 * picture, round trips, chunk order, refused files, size caps, data after the picture and the PNG
 * suite.
 */
#include "io/png_codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/errors.h"
#include "shared_samples.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ----- PNG files built by hand -----

using test::GetU32;
using test::SetU32;
// Takes a reference to the shared chunk builder, so the builders below read as Chunk(type, data).
constexpr auto& Chunk = test::PngChunk;

// The parameters put interlace before compression and filter, so a test of the interlace method
// passes one argument fewer; IhdrData(4, 3, 8, 2, 0, 1), for example, sets only the compression
// method to 1.
Bytes IhdrData(std::uint32_t width, std::uint32_t height, int depth, int colorType,
               int interlace = 0, int compression = 0, int filter = 0) {
  Bytes data(13);
  SetU32(&data[0], width);
  SetU32(&data[4], height);
  int i = 8;
  // Writes the five one-byte fields in the order the header stores them, from offset 8 to 12,
  // which differs from the parameter order.
  for (int field : {depth, colorType, compression, filter, interlace}) {
    data[i++] = static_cast<std::uint8_t>(field);
  }
  return data;
}

// One zlib stream at the level picture's settings, compressed in one call.
Bytes Deflate(const Bytes& raw) {
  // Zero-initialised, so zlib uses its own allocators. Level 7 makes zlib write the header bytes
  // 0x78 0xDA (window 32 KB, level flag 3), which the tests expect from the encoder.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is an upper bound on the output, so one deflate call with Z_FINISH must end the
  // stream; the buffer is then cut to total_out.
  Bytes out(deflateBound(&stream, raw.size()));
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Inflates a whole zlib stream with uncompress, which needs its output size up front. It starts at
// four times the input plus 1024 bytes and doubles while the answer is Z_BUF_ERROR (output too
// small); a 100-byte stream tries 1424, then 2848 bytes. Any other result fails the test and gives
// an empty vector.
Bytes Inflate(const Bytes& stream) {
  Bytes out;
  uLongf size = 0;
  for (uLongf guess = 4 * stream.size() + 1024;; guess *= 2) {
    out.resize(guess);
    size = guess;
    const int result = uncompress(out.data(), &size, stream.data(), stream.size());
    if (result == Z_OK) break;
    if (result != Z_BUF_ERROR) {
      ADD_FAILURE() << "not a zlib stream";
      return {};
    }
  }
  out.resize(size);
  return out;
}

// Puts the 8-byte PNG signature before the chunks in the order given, checking nothing, so broken
// files can be built with it as easily as valid ones.
Bytes Png(std::initializer_list<Bytes> chunks) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

// The zlib stream cut into IDAT chunks of 65535 bytes.
Bytes IdatRun(const Bytes& stream) {
  // Example: a 140000-byte stream becomes chunks of 65535, 65535 and 8930 bytes; an empty stream
  // gives no chunk at all.
  Bytes out;
  for (std::size_t pos = 0; pos < stream.size(); pos += 65535) {
    const auto end =
        stream.begin() + static_cast<std::ptrdiff_t>(std::min(pos + 65535, stream.size()));
    const Bytes piece =
        Chunk("IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(pos), end));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

// Rows with filter Sub over bytes, `bpp` bytes a pixel (at least one).
Bytes SubFiltered(const std::vector<Bytes>& rows, std::size_t bpp) {
  // Each row gets filter type 1, then each byte minus the byte `bpp` places before it; the first
  // `bpp` bytes stay as they are, and the subtraction wraps in uint8. With bpp 3, {10, 20, 30, 15,
  // 25, 35} becomes {10, 20, 30, 5, 5, 5}. Pictures below 8 bits a pixel use bpp 1.
  Bytes out;
  for (const Bytes& row : rows) {
    out.push_back(1);
    for (std::size_t i = 0; i < row.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(row[i] - (i >= bpp ? row[i - bpp] : 0)));
    }
  }
  return out;
}

struct ParsedChunk {
  std::string type;
  Bytes data;
};

// Starts past the signature and reads each chunk as length, type, data and CRC, 12 bytes plus the
// length. The CRC is not checked, and the loop ends once fewer than 12 bytes remain, so bytes
// after IEND are passed over.
std::vector<ParsedChunk> ParseChunks(const Bytes& file) {
  std::vector<ParsedChunk> chunks;
  for (std::size_t pos = 8; pos + 12 <= file.size();) {
    const std::uint32_t length = GetU32(&file[pos]);
    const auto data = file.begin() + static_cast<std::ptrdiff_t>(pos + 8);
    chunks.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(pos) + 4, data),
                      Bytes(data, data + length)});
    pos += 12 + length;
  }
  return chunks;
}

std::vector<std::string> TypesOf(const std::vector<ParsedChunk>& chunks) {
  std::vector<std::string> types;
  for (const auto& chunk : chunks) types.push_back(chunk.type);
  return types;
}

// Reads the type from the decoded picture's four-character array, so it can be compared with
// TypesOf of a parsed file.
std::vector<std::string> TypesOf(const PngPicture& picture) {
  std::vector<std::string> types;
  for (const auto& chunk : picture.chunks) types.emplace_back(chunk.type.data(), 4);
  return types;
}

// Joins the IDAT payloads in file order, which gives back the single zlib stream they were cut
// from.
Bytes IdatStream(const std::vector<ParsedChunk>& chunks) {
  Bytes stream;
  for (const auto& chunk : chunks) {
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  return stream;
}

// The written file's IDAT run: consecutive, every chunk 65535 bytes but the last.
void ExpectIdatRunShape(const std::vector<ParsedChunk>& chunks) {
  std::vector<std::size_t> sizes;
  std::size_t first = chunks.size(), last = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type != "IDAT") continue;
    first = std::min(first, i);
    last = i;
    sizes.push_back(chunks[i].data.size());
  }
  // ASSERT in a void helper returns from the helper alone; the calling test goes on, with the
  // failure recorded.
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(last - first + 1, sizes.size()) << "IDAT chunks are not consecutive";
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 65535u);
  EXPECT_GT(sizes.back(), 0u);
  EXPECT_LE(sizes.back(), 65535u);
}

// ----- libpng as the reference decoder -----

struct IoState {
  const Bytes* file;
  std::size_t offset;
};

// A read past the end calls png_error, which longjmps back to the setjmp in LibpngRows, so a short
// file makes it return false. The comparison subtracts offset from size, which cannot wrap since
// offset never exceeds size.
void ReadFromBytes(png_structp png, png_bytep out, std::size_t length) {
  auto* state = static_cast<IoState*>(png_get_io_ptr(png));
  if (length > state->file->size() - state->offset) png_error(png, "short file");
  std::memcpy(out, state->file->data() + state->offset, length);
  state->offset += length;
}

// Full-image rows as libpng gives them; `toRgb` asks for 8-bit RGB, alpha
// dropped and 16-bit samples cut to their high byte.
bool LibpngRows(const Bytes& file, bool toRgb, std::vector<Bytes>& rows) {
  // The setjmp must run before any libpng call that may fail; a later png_error lands here, frees
  // both structs and reports refusal.
  IoState state{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, ReadFromBytes);
  png_read_info(png, info);
  // Expand turns palette and low-bit grey into 8-bit samples and tRNS into alpha, which is then
  // stripped, so transparency never reaches the compared colours. Grey becomes RGB, giving three
  // bytes a pixel.
  if (toRgb) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  // Lets png_read_image fill whole rows of an Adam7 file; without it the rows would hold the
  // passes.
  png_set_interlace_handling(png);
  // Updates the info so png_get_rowbytes reflects the transforms; without `toRgb` the rows stay
  // packed as in the file, which is what the round trip compares with SampleImage::rows.
  png_read_update_info(png, info);
  rows.assign(png_get_image_height(png, info), Bytes(png_get_rowbytes(png, info)));
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The pixels libpng decodes, as colour words.
std::vector<TColor> LibpngColors(const Bytes& file) {
  std::vector<Bytes> rows;
  EXPECT_TRUE(LibpngRows(file, true, rows)) << "libpng refuses the file";
  std::vector<TColor> colors;
  for (const Bytes& row : rows) {
    for (std::size_t i = 0; i + 2 < row.size(); i += 3)
      colors.push_back(MakeColor(row[i], row[i + 1], row[i + 2]));
  }
  return colors;
}

// Row by row, left to right, the same order LibpngColors gives.
std::vector<TColor> ColorsOf(const Bitmap& bitmap) {
  std::vector<TColor> colors;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) colors.push_back(bitmap.GetPixel(x, y));
  }
  return colors;
}

// A picture with known samples, written by libpng.
struct SampleImage {
  std::uint32_t width, height;
  int colorType, depth, interlace;
  std::vector<Bytes> rows;       // packed as the file holds them
  std::vector<TColor> expected;  // the colour each pixel should show
  std::vector<TColor> palette;
};

// PNG colour types: 2 is RGB, 4 grey with alpha, 6 RGBA; grey (0) and palette (3) have one sample
// a pixel.
int Channels(int colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// 16-bit samples take two bytes, high byte first. Smaller ones are packed from the high bit down
// and ORed in, so the row must start zeroed. Depth 2, sample index 5: bit 10, byte 1, shifted left
// by 8 - 2 - 2 = 4.
void PackSample(Bytes& row, std::size_t index, int depth, unsigned value) {
  if (depth == 16) {
    row[2 * index] = static_cast<std::uint8_t>(value >> 8);
    row[2 * index + 1] = static_cast<std::uint8_t>(value);
  } else {
    const std::size_t bit = index * depth;
    row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - depth - bit % 8));
  }
}

// The generator is seeded from the size, colour type and depth, so each case draws the same
// samples on every run.
SampleImage MakeSampleImage(std::uint32_t width, std::uint32_t height, int colorType, int depth,
                            int interlace) {
  SampleImage image{width, height, colorType, depth, interlace, {}, {}, {}};
  // Depth 4 gives maxSample 15; a palette picture then gets 16 entries, one for each index a
  // sample can hold.
  const unsigned maxSample = (1u << depth) - 1;
  if (colorType == 3) {
    for (unsigned i = 0; i <= maxSample; ++i)
      image.palette.push_back(MakeColor(i * 7, 255 - i, i * 13 + 5));
  }
  const int channels = Channels(colorType);
  // Rounds the bits of a row up to whole bytes: 13 pixels of 2 channels at 4 bits make 104 bits,
  // 13 bytes.
  const std::size_t rowBytes = (width * channels * depth + 7) / 8;
  std::mt19937 random(width * 31 + height * 7 + colorType * 3 + depth);
  for (std::uint32_t y = 0; y < height; ++y) {
    Bytes row(rowBytes, 0);
    for (std::uint32_t x = 0; x < width; ++x) {
      unsigned s[4] = {};
      for (int c = 0; c < channels; ++c) {
        s[c] = random() & maxSample;
        PackSample(row, std::size_t{x} * channels + c, depth, s[c]);
      }
      // 16-bit samples show their high byte; grey below 8 bits spreads over 0..255.
      const auto eight = [&](unsigned v) {
        // A 2-bit sample of 2 shows as 2 * 255 / 3 = 170; 8-bit samples show as they are.
        return depth == 16 ? v >> 8 : depth < 8 ? v * 255 / maxSample : v;
      };
      // Palette pixels show their entry; RGB and RGBA the first three samples, alpha ignored; grey
      // and grey with alpha the first sample on all three channels.
      if (colorType == 3) {
        image.expected.push_back(image.palette[s[0]]);
      } else if (colorType == 2 || colorType == 6) {
        image.expected.push_back(MakeColor(eight(s[0]), eight(s[1]), eight(s[2])));
      } else {
        image.expected.push_back(MakeColor(eight(s[0]), eight(s[0]), eight(s[0])));
      }
    }
    image.rows.push_back(row);
  }
  return image;
}

// Appends what libpng writes to the Bytes passed as the io pointer.
void WriteToBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Takes the image by non-const reference because png_write_image wants non-const row pointers. A
// palette picture also gets a tRNS of two entries, transparent and half, and every sample gets a
// tEXt comment, so the decoder must keep ancillary chunks.
Bytes WriteWithLibpng(SampleImage& image) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Any libpng error longjmps here: the structs are freed and the test fails with an empty file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng cannot write the sample";
    return {};
  }
  png_set_write_fn(png, &out, WriteToBytes, nullptr);
  png_set_IHDR(png, info, image.width, image.height, image.depth, image.colorType, image.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (TColor c : image.palette) palette.push_back({RedOf(c), GreenOf(c), BlueOf(c)});
  png_byte alphas[2] = {0, 128};
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_set_tRNS(png, info, alphas, 2, nullptr);
  }
  // Arrays, not string literals, because png_text holds non-const char pointers.
  char key[] = "Comment", text[] = "sample";
  png_text comment{};
  comment.compression = PNG_TEXT_COMPRESSION_NONE;
  comment.key = key;
  comment.text = text;
  png_set_text(png, info, &comment, 1);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (Bytes& row : image.rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Filter bytes of a decompressed image, pass by pass when interlaced.
std::vector<std::uint8_t> FilterBytes(const Bytes& inflated, std::uint32_t width,
                                      std::uint32_t height, int bitsPerPixel, bool interlaced) {
  struct Step {
    std::uint32_t x0, y0, dx, dy;
  };
  const std::vector<Step> steps =
      interlaced ? std::vector<Step>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                 : std::vector<Step>{{0, 0, 1, 1}};
  std::vector<std::uint8_t> filters;
  std::size_t pos = 0;
  for (const Step& s : steps) {
    // Pass sizes round up. For the 3 x 2 picture: pass 1 is 1 x 1, pass 2 (x0 = 4) has no columns,
    // pass 3 (y0 = 4) no rows, passes 4 and 6 are 1 x 1 and pass 7 is 3 x 1.
    const std::uint32_t w = width > s.x0 ? (width - s.x0 + s.dx - 1) / s.dx : 0;
    const std::uint32_t h = height > s.y0 ? (height - s.y0 + s.dy - 1) / s.dy : 0;
    // A pass without columns has no rows in the data, not even filter bytes, so it is skipped.
    if (w == 0) continue;
    for (std::uint32_t y = 0; y < h && pos < inflated.size(); ++y) {
      filters.push_back(inflated[pos]);
      // Skips the filter byte and the packed row: 3 pixels at 64 bits take 24 bytes.
      pos += 1 + (std::size_t{w} * bitsPerPixel + 7) / 8;
    }
  }
  EXPECT_EQ(pos, inflated.size());
  return filters;
}

// ----- The level picture -----

// A 504 x 1050 picture with flat areas, gradients, stripes and noise, so the
// stream runs over several IDAT chunks and deflate meets every kind of block.
void PaintVaried(Bitmap& bitmap) {
  // Seeded, so the noise is the same in every run and in both encodings a case compares.
  std::mt19937 random(7);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      TColor color;
      // Blocks 168 wide and 150 high cycle through the four kinds; 504 x 1050 makes a grid of 3 by
      // 7.
      switch ((y / 150 + x / 168) % 4) {
        case 0:
          color = MakeColor(120, 80, 40);
          break;
        case 1:
          color = MakeColor(x & 255, y & 255, (x + y) & 255);
          break;
        case 2:
          color = (x / 3 + y / 5) % 2 ? MakeColor(0, 0, 0) : MakeColor(255, 255, 255);
          break;
        default:
          // Random colours keep the low 24 bits, one byte each for the three channels.
          color = random() & 0xFFFFFF;
      }
      bitmap.SetPixel(x, y, color);
    }
  }
}

// The level picture file built apart from the encoder, from GetPixel.
Bytes ExpectedRgbPng(const Bitmap& bitmap) {
  std::vector<Bytes> rows;
  for (int y = 0; y < bitmap.Height(); ++y) {
    Bytes row;
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.GetPixel(x, y);
      row.insert(row.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    }
    rows.push_back(row);
  }
  const auto w = static_cast<std::uint32_t>(bitmap.Width());
  const auto h = static_cast<std::uint32_t>(bitmap.Height());
  return Png({Chunk("IHDR", IhdrData(w, h, 8, 2)), IdatRun(Deflate(SubFiltered(rows, 3))),
              Chunk("IEND", {})});
}

struct RgbCase {
  const char* name;
  int width, height, bitsPerPixel;
};

class EncodeRgbPngTest : public ::testing::TestWithParam<RgbCase> {};

// Paints a bitmap of each bit depth and checks the encoder byte for byte against the file built
// apart, the IDAT run's shape, the zlib header and libpng's decoding against GetPixel.
TEST_P(EncodeRgbPngTest, MatchesIndependentEncodingAndDecodesToItsPixels) {
  const RgbCase& c = GetParam();
  std::vector<TColor> table;
  // A 256-entry colour table for bitmaps of 8 bits a pixel or fewer; the deeper ones get none.
  for (int i = 0; i < 256; ++i) table.push_back(MakeColor(i, 255 - i, (i * 37) & 255));
  Bitmap bitmap(c.width, c.height, c.bitsPerPixel,
                c.bitsPerPixel <= 8 ? table : std::vector<TColor>{});
  PaintVaried(bitmap);

  const Bytes file = EncodeRgbPng(bitmap);
  const Bytes expected = ExpectedRgbPng(bitmap);
  // Sizes are compared first, so a mismatch reports two numbers instead of two long byte vectors.
  ASSERT_EQ(file.size(), expected.size());
  EXPECT_TRUE(file == expected) << "bytes differ";
  const auto chunks = ParseChunks(file);
  ExpectIdatRunShape(chunks);
  // 0x78 is deflate with a 32 KB window; 0xDA marks level 7 or above with no preset dictionary.
  EXPECT_EQ(IdatStream(chunks)[0], 0x78);
  EXPECT_EQ(IdatStream(chunks)[1], 0xDA);
  EXPECT_EQ(LibpngColors(file), ColorsOf(bitmap));
}

// Each bit depth at the level size, then edge sizes: a single pixel, a one-pixel column, and a
// 4000-pixel row of 12001 bytes with its filter byte.
INSTANTIATE_TEST_SUITE_P(
    Formats, EncodeRgbPngTest,
    ::testing::Values(RgbCase{"Level32", 504, 1050, 32}, RgbCase{"Level24", 504, 1050, 24},
                      RgbCase{"Level16", 504, 1050, 16}, RgbCase{"Level8", 504, 1050, 8},
                      RgbCase{"OnePixel", 1, 1, 32}, RgbCase{"Narrow", 1, 700, 32},
                      // Plain 32-bit rows are filtered four pixels at a time
                      // after the first: every remainder of that.
                      RgbCase{"Two", 2, 3, 32}, RgbCase{"Four", 4, 3, 32},
                      RgbCase{"Five", 5, 3, 32}, RgbCase{"Eight", 8, 3, 32},
                      RgbCase{"Wide", 4000, 3, 24}),
    [](const auto& info) { return std::string(info.param.name); });

// A default bitmap and one 0 wide are refused with an Error, not written as an empty file.
TEST(EncodeRgbPng, RefusesAnEmptyPicture) {
  EXPECT_THROW(EncodeRgbPng(Bitmap()), Error);
  EXPECT_THROW(EncodeRgbPng(Bitmap(0, 5)), Error);
}

// Two encodings of one bitmap must give identical bytes.
TEST(EncodeRgbPng, SamePictureGivesSameBytes) {
  Bitmap bitmap(504, 1050);
  PaintVaried(bitmap);
  EXPECT_EQ(EncodeRgbPng(bitmap), EncodeRgbPng(bitmap));
}

// ----- Reading and writing back every format -----

struct FormatCase {
  int colorType, depth;
};

// Each colour type and depth is run with interlace 0 and with Adam7 (1).
class PngFormatTest : public ::testing::TestWithParam<std::tuple<FormatCase, int>> {};

// Odd sizes leave partial bytes at row ends; 3 x 2 leaves some Adam7 passes empty.
TEST_P(PngFormatTest, DecodesAndWritesBack) {
  const auto [format, interlace] = GetParam();
  for (const auto& [width, height] : {std::pair{13u, 11u}, std::pair{3u, 2u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    SampleImage image = MakeSampleImage(width, height, format.colorType, format.depth, interlace);
    const Bytes file = WriteWithLibpng(image);

    // The decoder shows any format as plain 32-bit colours, which must match the colours worked
    // out from the samples.
    const PngPicture picture = DecodePng(file);
    ASSERT_EQ(picture.display.Width(), static_cast<int>(width));
    ASSERT_EQ(picture.display.Height(), static_cast<int>(height));
    EXPECT_TRUE(picture.display.IsPlain32());
    EXPECT_EQ(ColorsOf(picture.display), image.expected);
    const auto fileChunks = ParseChunks(file);
    std::vector<std::string> kept;
    for (const auto& type : TypesOf(fileChunks)) {
      // Every chunk but IDAT and IEND is kept, in the file's order.
      if (type != "IDAT" && type != "IEND") kept.push_back(type);
    }
    EXPECT_EQ(TypesOf(picture), kept);

    // Writing back must give libpng the same packed rows, the same sequence of chunk types, a
    // proper IDAT run, a level 7 zlib header and Sub on every row.
    const Bytes written = EncodePngPicture(picture);
    std::vector<Bytes> rows;
    ASSERT_TRUE(LibpngRows(written, false, rows));
    EXPECT_EQ(rows, image.rows);
    const auto writtenChunks = ParseChunks(written);
    ExpectIdatRunShape(writtenChunks);
    EXPECT_EQ(TypesOf(writtenChunks), TypesOf(fileChunks));
    const Bytes stream = IdatStream(writtenChunks);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0xDA);
    // Bits a pixel are channels times depth: RGBA at 16 bits gives 64, palette at 2 bits gives 2.
    for (std::uint8_t filter : FilterBytes(Inflate(stream), width, height,
                                           Channels(format.colorType) * format.depth, interlace)) {
      ASSERT_EQ(filter, 1) << "a row without the Sub filter";
    }
    // Decoding the written file gives the same raw image data and colours, so a second write would
    // repeat the first.
    const PngPicture again = DecodePng(written);
    EXPECT_EQ(again.imageData, picture.imageData);
    EXPECT_EQ(ColorsOf(again.display), image.expected);
  }
}

// The fifteen colour type and depth pairs PNG allows, each plain and interlaced: 30 instances
// named like Type3Depth4Interlaced.
INSTANTIATE_TEST_SUITE_P(
    EveryColourTypeAndDepth, PngFormatTest,
    ::testing::Combine(::testing::Values(FormatCase{0, 1}, FormatCase{0, 2}, FormatCase{0, 4},
                                         FormatCase{0, 8}, FormatCase{0, 16}, FormatCase{2, 8},
                                         FormatCase{2, 16}, FormatCase{3, 1}, FormatCase{3, 2},
                                         FormatCase{3, 4}, FormatCase{3, 8}, FormatCase{4, 8},
                                         FormatCase{4, 16}, FormatCase{6, 8}, FormatCase{6, 16}),
                       ::testing::Values(0, 1)),
    [](const auto& info) {
      const FormatCase f = std::get<0>(info.param);
      return "Type" + std::to_string(f.colorType) + "Depth" + std::to_string(f.depth) +
             (std::get<1>(info.param) ? "Interlaced" : "");
    });

// ----- Chunks kept in their order -----

struct ChunkCase {
  const char* name;
  std::uint32_t width, height;
  int depth;
};

class PngChunkTest : public ::testing::TestWithParam<ChunkCase> {};

// A palette picture with ancillary chunks before and after the image data,
// split over two IDAT chunks, and a corrupt ancillary chunk that is dropped.
TEST_P(PngChunkTest, KeepsChunksInOrderAndWritesTheExpectedFile) {
  // The generator is seeded from the width, so each picture has fixed random indices.
  const ChunkCase& c = GetParam();
  std::mt19937 random(c.width);
  // At 13 pixels of 4 bits a row has 52 bits, so 7 bytes; the 4 spare bits of the last byte are
  // cleared by the mask 0xFF00 >> 4, whose low byte is 0xF0.
  std::vector<Bytes> rows(c.height, Bytes((c.width * c.depth + 7) / 8));
  for (Bytes& row : rows) {
    for (auto& byte : row) byte = static_cast<std::uint8_t>(random());
    // Bits past the last pixel carry nothing; the reader gives them as 0.
    if (const int used = (c.width * c.depth) % 8)
      row.back() &= static_cast<std::uint8_t>(0xFF00 >> used);
  }
  // Raw data with filter None before each row, so the written file differs from the input in
  // filtering as well as in chunking.
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // The stream is split in two IDAT chunks, so the reader must join them before inflating.
  const Bytes stream = Deflate(raw);
  const Bytes half1(stream.begin(),
                    stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
  const Bytes half2(stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2), stream.end());
  // A full palette: 256 entries of 3 bytes, 768 bytes.
  Bytes palette;
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {static_cast<std::uint8_t>(i), 3, 9});
  // Flipping the last byte spoils the chunk's CRC. The type starts with a lowercase letter, so the
  // chunk is ancillary and the reader drops it instead of refusing the file.
  Bytes badCrc = Chunk("grBg", {1, 2});
  badCrc.back() ^= 1;
  const Bytes ihdr = IhdrData(c.width, c.height, c.depth, 3);
  const Bytes gama{0, 0, 177, 143}, text{'T', 'i', 't', 'l', 'e', 0, 'C', 'a', 'v', 'e'};
  const Bytes trns{0, 10, 255}, prvt{42}, time{7, 233, 1, 2, 3, 4, 5};
  // Four stray bytes after IEND are passed over.
  const Bytes file = Png({Chunk("IHDR", ihdr), Chunk("gAMA", gama), Chunk("tEXt", text),
                          Chunk("PLTE", palette), Chunk("tRNS", trns), badCrc, Chunk("prVt", prvt),
                          Chunk("IDAT", half1), Chunk("IDAT", half2), Chunk("tIME", time),
                          Chunk("IEND", {}), Bytes{'j', 'u', 'n', 'k'}});

  // Kept are all chunks but the bad one, the two IDAT chunks and IEND, with their data unchanged.
  const PngPicture picture = DecodePng(file);
  const std::vector<std::pair<std::string, Bytes>> expectedChunks = {
      {"IHDR", ihdr}, {"gAMA", gama}, {"tEXt", text}, {"PLTE", palette},
      {"tRNS", trns}, {"prVt", prvt}, {"tIME", time}};
  ASSERT_EQ(picture.chunks.size(), expectedChunks.size());
  for (std::size_t i = 0; i < expectedChunks.size(); ++i) {
    EXPECT_EQ(std::string(picture.chunks[i].type.data(), 4), expectedChunks[i].first);
    EXPECT_EQ(picture.chunks[i].data, expectedChunks[i].second) << expectedChunks[i].first;
  }
  // Six kept chunks come before the image data, so the writer puts the IDAT run back after prVt
  // and before tIME.
  EXPECT_EQ(picture.imageDataPosition, 6u);
  Bytes packed;
  for (const Bytes& row : rows) packed.insert(packed.end(), row.begin(), row.end());
  EXPECT_EQ(picture.imageData, packed);

  // The bytes the writer must produce: Sub at one byte a pixel, since 4 bits and 8 bits both round
  // to one byte, then the IDAT run where the image data stood.
  const Bytes expected =
      Png({Chunk("IHDR", ihdr), Chunk("gAMA", gama), Chunk("tEXt", text), Chunk("PLTE", palette),
           Chunk("tRNS", trns), Chunk("prVt", prvt), IdatRun(Deflate(SubFiltered(rows, 1))),
           Chunk("tIME", time), Chunk("IEND", {})});
  EXPECT_TRUE(EncodePngPicture(picture) == expected) << "bytes differ";
}

// A 4-bit picture with partial bytes at row ends, and a 400 x 500 one of random bytes whose
// written stream spans several 65535-byte IDAT chunks.
INSTANTIATE_TEST_SUITE_P(Pictures, PngChunkTest,
                         ::testing::Values(ChunkCase{"FourBit", 13, 5, 4},
                                           ChunkCase{"EightBitManyIdat", 400, 500, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 2 x 2 grey picture has 4 bytes of image data; with one removed it no longer fits its header,
// and the writer throws, as it does for a picture without a header.
TEST(EncodePngPicture, RefusesAPictureWhoseDataDoesNotFitItsHeader) {
  PngPicture picture =
      DecodePng(Png({Chunk("IHDR", IhdrData(2, 2, 8, 0)),
                     Chunk("IDAT", Deflate({0, 1, 2, 0, 3, 4})), Chunk("IEND", {})}));
  picture.imageData.pop_back();
  EXPECT_THROW(EncodePngPicture(picture), Error);
  EXPECT_THROW(EncodePngPicture(PngPicture{}), Error);
}

// ----- Refused files -----

// A valid 4 x 3 RGB file, with pieces to build broken ones from.
const Bytes kRows = {0, 1, 2, 3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 0, 1, 2, 3,  4,  5, 6,
                     7, 8, 9, 10, 11, 12, 0, 1, 2, 3, 4,  5,  6,  7, 8, 9, 10, 11, 12};
// kRows is three rows of a 4 x 3 RGB picture, each a filter byte of 0 and 12 sample bytes.
const Bytes kIhdr = Chunk("IHDR", IhdrData(4, 3, 8, 2));
const Bytes kIdat = Chunk("IDAT", Deflate(kRows));
// The rows of a 4 x 3 picture of 8-bit palette indices, all 0.
const Bytes kPaletteIdat = Chunk("IDAT", Deflate(Bytes(3 * 5, 0)));
const Bytes kIend = Chunk("IEND", {});
const Bytes kValid = Png({kIhdr, kIdat, kIend});

// Takes the file by value and returns a copy with one byte changed, so the shared valid file stays
// intact.
Bytes WithByte(Bytes file, std::size_t pos, std::uint8_t value) {
  file[pos] = value;
  return file;
}

// The first `size` bytes, for files cut short.
Bytes Cut(const Bytes& file, std::size_t size) {
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
}

// The valid RGB image data after a changed header, so the header check is what refuses the file.
Bytes HeaderOnly(const Bytes& ihdrData) { return Png({Chunk("IHDR", ihdrData), kIdat, kIend}); }

// The valid file with `count` private chunks of `size` bytes before its image data.
Bytes WithPrivateChunks(std::size_t count, std::size_t size) {
  // Each private chunk is ancillary and goes between IHDR and the image data, so only the
  // chunk-count and chunk-size caps can refuse the file.
  Bytes file = Png({kIhdr});
  const Bytes chunk = Chunk("prVt", Bytes(size, 7));
  for (std::size_t i = 0; i < count; ++i) file.insert(file.end(), chunk.begin(), chunk.end());
  for (const Bytes* rest : {&kIdat, &kIend}) file.insert(file.end(), rest->begin(), rest->end());
  return file;
}

// The valid file whose image data goes on past the picture, in 20 KB of IDAT
// chunks, the last of which has a bad CRC: only a reader that checks what
// follows the picture without inflating it refuses it.
Bytes WithBadCrcFarAfterTheImage() {
  Bytes stream = Deflate(kRows);
  // Appends 20000 zero bytes uncompressed after the stream's end, so the data following the
  // picture is not valid zlib and would fail an inflate.
  stream.resize(stream.size() + 20000, 0);
  Bytes file = Png({kIhdr, Chunk("IDAT", Cut(stream, 10000)),
                    Chunk("IDAT", Bytes(stream.begin() + 10000, stream.end())), kIend});
  // IEND takes the last 12 bytes, so size - 13 is the last CRC byte of the second IDAT chunk.
  file[file.size() - 13] ^= 1;
  return file;
}

// One file the reader must refuse and the start of the message it must give.
struct BrokenCase {
  const char* name;
  Bytes file;
  const char* message;  // the start of the expected text
  // Makes the file instead, for one too large to be made in every test
  // program's start (each test case runs in a process of its own).
  Bytes (*make)() = nullptr;
};

class BrokenPngTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenPngTest, IsRefusedWithItsOwnMessage) {
  try {
    DecodePng(GetParam().make ? GetParam().make() : GetParam().file);
    FAIL() << "accepted";
  } catch (const Error& error) {
    // rfind from position 0 finds the text only at the start, so this checks that the message
    // begins with the expected words.
    EXPECT_EQ(std::string(error.what()).rfind(GetParam().message, 0), 0u) << error.what();
  }
}

// Offsets: IhdrCrc changes byte 8 + 8 + 13, the first CRC byte after the signature, the length and
// type, and IHDR's 13 data bytes. TextModeSignature replaces the signature's carriage return with
// a newline. ChunkLongerThanFile claims 0x7FFFFFF0 bytes. PLTE of 771 bytes is 257 colours, and 3
// << 18 is 786432. AboveThePixelCap has 4097 * 4096 = 16781312 pixels. TooMuchChunkData holds two
// chunks of 8 MB besides IHDR.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenPngTest,
    ::testing::Values(
        BrokenCase{"Empty", {}, "Unexpected end of file"},
        BrokenCase{"BadSignature", WithByte(kValid, 0, 0x88), "Not a PNG file"},
        BrokenCase{"TextModeSignature", WithByte(kValid, 4, '\n'), "PNG file corrupted by ASCII"},
        BrokenCase{"IhdrCrc", WithByte(kValid, 8 + 8 + 13, 0), "IHDR: CRC error"},
        BrokenCase{"IdatCrc", WithByte(kValid, kValid.size() - 12 - 1, 0), "IDAT: CRC error"},
        BrokenCase{"MissingIhdr", Png({kIdat, kIend}), "IDAT: Missing IHDR"},
        BrokenCase{"ChunkBeforeIhdr", Png({Chunk("gAMA", {0, 0, 177, 143}), kIhdr, kIdat, kIend}),
                   "gAMA: missing IHDR"},
        BrokenCase{"AncillaryChunkBeforeIhdr", Png({Chunk("prVt", {1}), kIhdr, kIdat, kIend}),
                   "The PNG file does not start with an IHDR chunk"},
        BrokenCase{"MissingIdat", Png({kIhdr, kIend}), "Missing IDAT"},
        BrokenCase{"UnknownCriticalChunk", Png({kIhdr, Chunk("CRIT", {1}), kIdat, kIend}),
                   "CRIT: unhandled critical chunk"},
        BrokenCase{"UnknownCriticalChunkAfterIdat", Png({kIhdr, kIdat, Chunk("CRIT", {1}), kIend}),
                   "CRIT: unhandled critical chunk"},
        BrokenCase{"CompressionMethod", HeaderOnly(IhdrData(4, 3, 8, 2, 0, 1)),
                   "Unknown compression method in IHDR"},
        BrokenCase{"FilterMethod", HeaderOnly(IhdrData(4, 3, 8, 2, 0, 0, 1)),
                   "Unknown filter method in IHDR"},
        BrokenCase{"InterlaceMethod", HeaderOnly(IhdrData(4, 3, 8, 2, 2)),
                   "Unknown interlace method in IHDR"},
        BrokenCase{"ColourType5", HeaderOnly(IhdrData(4, 3, 8, 5)), "Invalid color type in IHDR"},
        BrokenCase{"RgbDepth4", HeaderOnly(IhdrData(4, 3, 4, 2)), "Invalid color type/bit depth"},
        BrokenCase{"PaletteDepth16", HeaderOnly(IhdrData(4, 3, 16, 3)),
                   "Invalid color type/bit depth"},
        BrokenCase{"GreyDepth3", HeaderOnly(IhdrData(4, 3, 3, 0)), "Invalid bit depth in IHDR"},
        BrokenCase{"ZeroWidth", HeaderOnly(IhdrData(0, 3, 8, 2)), "Image width is zero in IHDR"},
        // The words a BMP of that size is refused with.
        BrokenCase{"WidthAbove65535", HeaderOnly(IhdrData(70000, 1, 8, 2)),
                   "Picture too large: 70000 x 1 pixels, more than the 65535 a side a picture "
                   "may have"},
        BrokenCase{"HeightAbove65535", HeaderOnly(IhdrData(1, 65536, 8, 2)),
                   "Picture too large: 1 x 65536 pixels, more than the 65535 a side"},
        BrokenCase{"AboveThePixelCap", HeaderOnly(IhdrData(4097, 4096, 1, 0)),
                   "Picture too large: 4097 x 4096 pixels, more than the 16777216 (4096 x 4096) "
                   "a picture may have"},
        BrokenCase{"Huge", HeaderOnly(IhdrData(0xFFFFFFFF, 0xFFFFFFFF, 8, 2)),
                   "Picture too large: 4294967295 x 4294967295 pixels"},
        BrokenCase{"ZlibHeader", Png({kIhdr, Chunk("IDAT", {0x12, 0x34, 0, 0}), kIend}),
                   "IDAT: incorrect header check"},
        BrokenCase{"DeflateData",
                   Png({kIhdr, Chunk("IDAT", {0x78, 0xDA, 0xFF, 0xFF, 0xFF}), kIend}),
                   "IDAT: invalid"},
        BrokenCase{"TooLittleData", Png({kIhdr, Chunk("IDAT", Deflate(Cut(kRows, 20))), kIend}),
                   "Not enough image data"},
        BrokenCase{"BadFilterType",
                   Png({kIhdr, Chunk("IDAT", Deflate(WithByte(kRows, 13, 9))), kIend}),
                   "bad adaptive filter value"},
        BrokenCase{"PaletteMissing", Png({Chunk("IHDR", IhdrData(4, 3, 8, 3)), kIdat, kIend}),
                   "IDAT: Missing PLTE before IDAT"},
        BrokenCase{"ChunkLongerThanFile",
                   Png({kIhdr, Bytes{0x7F, 0xFF, 0xFF, 0xF0, 'i', 'T', 'X', 't', 'a'}}),
                   "Unexpected end of file"},
        BrokenCase{"TooManyChunks", WithPrivateChunks(4096, 0),
                   "Too many chunks (more than 4096 besides the image data)"},
        BrokenCase{"TooMuchChunkData",
                   {},
                   "Too much chunk data besides the image data (more than 16777216 bytes)",
                   [] { return WithPrivateChunks(2, 8 << 20); }},
        BrokenCase{"PaletteAbove256Colours",
                   Png({Chunk("IHDR", IhdrData(4, 3, 8, 3)), Chunk("PLTE", Bytes(771, 9)),
                        kPaletteIdat, kIend}),
                   "PLTE: invalid palette of 771 bytes (at most 768, 256 colours)"},
        BrokenCase{"HugePaletteAfterTheImage",
                   Png({Chunk("IHDR", IhdrData(4, 3, 8, 3)), Chunk("PLTE", Bytes(12, 9)),
                        kPaletteIdat, Chunk("PLTE", Bytes(3 << 18, 9)), kIend}),
                   "PLTE: invalid palette of 786432 bytes (at most 768, 256 colours)"},
        BrokenCase{"PaletteOfPartEntries",
                   Png({Chunk("IHDR", IhdrData(4, 3, 8, 3)), Chunk("PLTE", Bytes(10, 9)),
                        kPaletteIdat, kIend}),
                   "PLTE: invalid palette of 10 bytes (not whole colours of 3 bytes each)"},
        BrokenCase{"PaletteOfPartEntriesAbove256Colours",
                   Png({Chunk("IHDR", IhdrData(4, 3, 8, 3)), Chunk("PLTE", Bytes(770, 9)),
                        kPaletteIdat, kIend}),
                   "PLTE: invalid palette of 770 bytes (not whole colours of 3 bytes each)"},
        BrokenCase{"IhdrAfterIdat", Png({kIhdr, kIdat, kIhdr, kIend}), "IHDR: out of place"},
        BrokenCase{"CrcFarAfterTheImage", WithBadCrcFarAfterTheImage(), "IDAT: CRC error"},
        BrokenCase{"CutInIdat", Cut(kValid, kValid.size() - 20), "Unexpected end of file"},
        BrokenCase{"CutBeforeIend", Cut(kValid, kValid.size() - 12), "Unexpected end of file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The caps leave room for what real files hold (4096 chunks with IHDR; 16 MB
// of chunk data with IHDR's 13 bytes), and a full 256-colour palette.
TEST(PngLimits, ChunksAndChunkDataUpToTheCapsLoad) {
  // 4095 private chunks and IHDR make 4096. Two chunks of 8388601 bytes and IHDR's 13 make
  // 16777215, within the cap of 16777216; at 8388602 each they make 16777217, one over.
  EXPECT_NO_THROW(DecodePng(WithPrivateChunks(4095, 0)));
  EXPECT_NO_THROW(DecodePng(WithPrivateChunks(2, (8 << 20) - 7)));
  EXPECT_THROW(DecodePng(WithPrivateChunks(2, (8 << 20) - 6)), Error) << "one byte too many";
  // A palette of 768 bytes, 256 colours, loads.
  EXPECT_NO_THROW(DecodePng(Png(
      {Chunk("IHDR", IhdrData(4, 3, 8, 3)), Chunk("PLTE", Bytes(768, 9)), kPaletteIdat, kIend})));
}

// ----- Compressed data after the picture -----

// Raw scanlines (filter None) of an 8-bit RGB picture whose pixel (x, y) is
// (x, y, x ^ y), pass by pass when interlaced.
Bytes RawRows(std::uint32_t width, std::uint32_t height, bool interlaced) {
  // Each pass is x0, y0, dx, dy; an image that is not interlaced is one pass starting at 0, 0 with
  // steps of 1.
  static constexpr std::uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                 {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                 {0, 1, 1, 2}};
  static constexpr std::uint32_t kWhole[1][4] = {{0, 0, 1, 1}};
  Bytes out;
  auto addPass = [&](const std::uint32_t(&p)[4]) {
    for (std::uint32_t y = p[1]; y < height; y += p[3]) {
      // A pass that starts past the last column has no rows at all, not even a filter byte, as in
      // FilterBytes.
      if (p[0] >= width) break;
      out.push_back(0);
      for (std::uint32_t x = p[0]; x < width; x += p[2]) {
        // Coordinates wrap in uint8 when made into samples; at 61 x 37 they stay below 256.
        out.insert(out.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                               static_cast<std::uint8_t>(x ^ y)});
      }
    }
  };
  if (interlaced) {
    for (const auto& pass : kAdam7) addPass(pass);
  } else {
    addPass(kWhole[0]);
  }
  return out;
}

// One zlib stream of `raw` followed by `zeros` zero bytes, as one stream.
Bytes DeflateWithZeros(const Bytes& raw, std::size_t zeros) {
  // Level 1 keeps compressing 32 MB of zeros quick; the input goes in 1 MB blocks, so the zeros
  // never need to be held as a whole.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out;
  const Bytes block(1 << 20, 0);
  auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    // Drains output in 64 KB pieces: while a piece comes back full there may be more, and when
    // finishing it goes on until deflate reports the stream's end.
    do {
      std::uint8_t piece[65536];
      stream.next_out = piece;
      stream.avail_out = sizeof piece;
      result = deflate(&stream, flush);
      out.insert(out.end(), piece, piece + (sizeof piece - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  };
  feed(raw.data(), raw.size(), Z_NO_FLUSH);
  for (std::size_t done = 0; done < zeros; done += block.size()) {
    feed(block.data(), std::min(block.size(), zeros - done), Z_NO_FLUSH);
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  return out;
}

// A picture whose zlib stream goes on with 32 MB of zeros (a 32 KB file)
// loads whole: the reader stops at the end of the picture's rows instead of
// inflating the rest, and keeps the last row.
TEST(PngTrailingData, PictureFollowedByCompressedZerosLoadsWhole) {
  // Odd sizes, so the last Adam7 passes and the row ends are partial.
  constexpr std::uint32_t kWidth = 61, kHeight = 37;
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    const Bytes raw = RawRows(kWidth, kHeight, interlaced);
    const Bytes file = Png({Chunk("IHDR", IhdrData(kWidth, kHeight, 8, 2, interlaced ? 1 : 0)),
                            IdatRun(DeflateWithZeros(raw, std::size_t{32} << 20)),
                            Chunk("tEXt", {'a', 0, 'b'}), kIend});
    // Loading would fail or take long if the reader inflated the whole 32 MB of zeros instead of
    // stopping once the last row is complete.
    const PngPicture picture = DecodePng(file);
    ASSERT_EQ(picture.display.Width(), static_cast<int>(kWidth));
    ASSERT_EQ(picture.display.Height(), static_cast<int>(kHeight));
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        ASSERT_EQ(picture.display.GetPixel(static_cast<int>(x), static_cast<int>(y)),
                  MakeColor(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                            static_cast<std::uint8_t>(x ^ y)))
            << x << "," << y;
      }
    }
    // The tEXt after the image data is kept; IDAT and IEND never are.
    EXPECT_EQ(TypesOf(picture), (std::vector<std::string>{"IHDR", "tEXt"}));
  }
}

// ----- Files of the PNG suite -----

fs::path SuiteDir() { return fs::path(ORMEL_SHARED_DIR) / "conformance" / "pngsuite"; }

// Sorted by name, so the order of the failures stays the same from run to run.
std::vector<fs::path> SuiteFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SuiteDir())) {
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PngSuite, ValidFilesLoadAsLibpngDecodesThemAndWriteBack) {
  ORMEL_GTEST_NEEDS_SHARED(SuiteDir().string());
  int checked = 0;
  for (const fs::path& path : SuiteFiles()) {
    // In the PNG suite, file names starting with 'x' are the corrupt files; they are tested below.
    if (path.filename().string()[0] == 'x') continue;
    SCOPED_TRACE(path.filename().string());
    const Bytes file = test::ReadBytes(path);
    PngPicture picture;
    try {
      // A refusal is recorded and the loop moves on, so one file cannot hide the results of the
      // others.
      picture = DecodePng(file);
    } catch (const Error& error) {
      ADD_FAILURE() << "refused: " << error.what();
      continue;
    }
    const std::vector<TColor> colors = ColorsOf(picture.display);
    EXPECT_EQ(colors, LibpngColors(file));

    // Writing back and reading again keeps the colours, the chunk types and where the image data
    // stood, and libpng decodes the written file to the same colours.
    const Bytes written = EncodePngPicture(picture);
    const PngPicture again = DecodePng(written);
    EXPECT_EQ(ColorsOf(again.display), colors);
    EXPECT_EQ(TypesOf(again), TypesOf(picture));
    EXPECT_EQ(again.imageDataPosition, picture.imageDataPosition);
    EXPECT_EQ(LibpngColors(written), colors);

    // Kept in part: the top-left of the whole display, with the picture's size.
    const PngPicture part = DecodePng(file, {.fileForm = false, .maxWidth = 13, .maxHeight = 7});
    // With a 13 x 7 cap the display keeps only the top-left corner: a 32 x 32 suite file shows 13
    // x 7 while the width and height fields stay 32, and no image data or chunks are kept.
    const int width = std::min(picture.display.Width(), 13);
    const int height = std::min(picture.display.Height(), 7);
    ASSERT_EQ(part.display.Width(), width);
    ASSERT_EQ(part.display.Height(), height);
    EXPECT_EQ(part.width, static_cast<std::uint32_t>(picture.display.Width()));
    EXPECT_EQ(part.height, static_cast<std::uint32_t>(picture.display.Height()));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(part.display.GetPixel(x, y), picture.display.GetPixel(x, y)) << x << "," << y;
      }
    }
    EXPECT_TRUE(part.imageData.empty());
    EXPECT_TRUE(part.chunks.empty());
    ++checked;
  }
  // Fails if no valid file was found, so an empty folder cannot pass.
  EXPECT_GT(checked, 0);
}

TEST(PngSuite, BrokenFilesAreRefusedWithAMessage) {
  ORMEL_GTEST_NEEDS_SHARED(SuiteDir().string());
  for (const fs::path& path : SuiteFiles()) {
    if (path.filename().string()[0] != 'x') continue;
    SCOPED_TRACE(path.filename().string());
    try {
      DecodePng(test::ReadBytes(path));
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      // Each corrupt file must be refused with an Error whose text is not empty; which text is not
      // checked.
      EXPECT_STRNE(error.what(), "");
    }
  }
}

}  // namespace
}  // namespace ormel
