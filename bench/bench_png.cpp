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

void BM_EncodePngPicture(benchmark::State& state) {
  const PngPicture picture = DecodePng(EncodeRgbPng(LevelLikePicture(32)));
  for (auto _ : state) benchmark::DoNotOptimize(EncodePngPicture(picture));
}
BENCHMARK(BM_EncodePngPicture)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ormel
