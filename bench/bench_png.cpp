// The level picture encoder against the bare deflate it cannot avoid, and the
// reader on the same file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

#include "io/png_codec.h"

namespace ormel {
namespace {

// A 504 x 1050 picture like a composed level: textured dirt and rock on top,
// a noisy background in the middle, flat material colours below.
Bitmap LevelLikePicture(int bitsPerPixel) {
  Bitmap bitmap(504, 1050, bitsPerPixel);
  std::mt19937 random(1);
  for (int y = 0; y < 1050; ++y) {
    for (int x = 0; x < 504; ++x) {
      const bool solid = ((x / 40 + y / 30) % 3) != 0;
      const auto shade = static_cast<std::uint8_t>(random() % 4 * 8);
      TColor color;
      if (y < 350) {
        color = solid ? MakeColor(140 + shade, 90 + shade, 40) : MakeColor(100, 100, 100 + shade);
      } else if (y < 700) {
        color = MakeColor(60 + shade, 40 + shade, 20 + shade);
      } else {
        color = solid ? MakeColor(255, 0, 0) : MakeColor(0, 0, 255);
      }
      bitmap.SetPixel(x, y, color);
    }
  }
  return bitmap;
}

void BM_EncodeRgbPng(benchmark::State& state) {
  const Bitmap bitmap = LevelLikePicture(static_cast<int>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) size = EncodeRgbPng(bitmap).size();
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeRgbPng)->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond);

// The floor: the same Sub-filtered rows deflated in one call at the same settings.
void BM_DeflateFloor(benchmark::State& state) {
  const Bitmap bitmap = LevelLikePicture(32);
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < bitmap.Height(); ++y) {
    raw.push_back(1);
    TColor previous = 0;
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.GetPixel(x, y);
      for (int shift : {0, 8, 16}) {
        raw.push_back(static_cast<std::uint8_t>((c >> shift) - (previous >> shift)));
      }
      previous = c;
    }
  }
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(raw.size())));
  for (auto _ : state) {
    z_stream stream{};
    deflateInit2(&stream, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = raw.data();
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DeflateFloor)->Unit(benchmark::kMillisecond);

void BM_DecodePng(benchmark::State& state) {
  const std::vector<std::uint8_t> file = EncodeRgbPng(LevelLikePicture(32));
  for (auto _ : state) benchmark::DoNotOptimize(DecodePng(file));
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

// A PNG chunk: length, type, data, CRC.
void AppendChunk(std::vector<std::uint8_t>& out, const char* type,
                 const std::vector<std::uint8_t>& data) {
  const auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  put32(static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(static_cast<std::uint32_t>(
      crc32(0, out.data() + typeAt, static_cast<uInt>(data.size() + 4))));
}

// The level-like picture as a PNG whose zlib stream goes on after the rows
// with `zeroMegabytes` MB of zeros, as a hostile file may: a few kilobytes
// a gigabyte.
std::vector<std::uint8_t> PngWithTrailingZeros(std::size_t zeroMegabytes) {
  const Bitmap bitmap = LevelLikePicture(32);
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < bitmap.Height(); ++y) {
    raw.push_back(0);
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.GetPixel(x, y);
      raw.insert(raw.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    }
  }
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> piece(1 << 20);
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      deflate(&z, flush);
      stream.insert(stream.end(), piece.data(), piece.data() + piece.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(raw.data(), raw.size(), Z_NO_FLUSH);
  for (std::size_t i = 0; i < zeroMegabytes; ++i) feed(zeros.data(), zeros.size(), Z_NO_FLUSH);
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);

  std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  AppendChunk(file, "IHDR",
              {0, 0, 504 >> 8, 504 & 0xFF, 0, 0, 1050 >> 8, 1050 & 0xFF, 8, 2, 0, 0, 0});
  for (std::size_t pos = 0; pos < stream.size(); pos += 65535) {
    const auto begin = stream.begin() + static_cast<std::ptrdiff_t>(pos);
    AppendChunk(file, "IDAT",
                {begin, begin + static_cast<std::ptrdiff_t>(
                                    std::min<std::size_t>(65535, stream.size() - pos))});
  }
  AppendChunk(file, "IEND", {});
  return file;
}

// Reading stops at the end of the rows: the time stays that of the picture
// alone, however much compressed data follows (Arg: MB of zeros).
void BM_DecodePngWithTrailingData(benchmark::State& state) {
  const std::vector<std::uint8_t> file =
      PngWithTrailingZeros(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DecodePng(file));
  state.counters["file_kb"] = static_cast<double>(file.size()) / 1024;
}
BENCHMARK(BM_DecodePngWithTrailingData)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_EncodePngPicture(benchmark::State& state) {
  const PngPicture picture = DecodePng(EncodeRgbPng(LevelLikePicture(32)));
  for (auto _ : state) benchmark::DoNotOptimize(EncodePngPicture(picture));
}
BENCHMARK(BM_EncodePngPicture)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ormel
