// The two roads over one pack of levels, each beside its yardstick, measured
// in the same run in CPU time of one job: the road forward (a Liero level to
// its LOSP level's files) beside its floor, the level-7 deflate of the same
// filtered rows of Level.png, which the output format fixes; the road back
// (the LOSP level to a Liero level file) in each mode beside the road forward.
// Counters: milliseconds a level, and the ratios forward_per_floor and
// back_per_forward.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_levels.h"
#include "convert/convert.h"
#include "convert/liero_level.h"
#include "convert/process_settings.h"
#include "io/losp_reader.h"
#include "io/png_codec.h"

namespace {

namespace fs = std::filesystem;
using ormel::bench::Bytes;
using ormel::bench::Hash;

double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Seconds of CPU time `run` takes.
double Timed(const std::function<void()>& run) {
  const double start = CpuSeconds();
  run();
  return CpuSeconds() - start;
}

// Random indices: the hardest level to compress.
Bytes MakeNoiseLevel(std::uint32_t seed) {
  Bytes level(ormel::kLevelPixels);
  for (std::size_t i = 0; i < level.size(); ++i) {
    level[i] = static_cast<std::uint8_t>(Hash(static_cast<std::uint32_t>(i), seed));
  }
  return level;
}

// The rows of a picture as Level.png filters them: a Sub filter byte, then
// red, green and blue each less the byte three before it.
Bytes SubFilteredRows(const ormel::Bitmap& picture) {
  Bytes rows;
  for (int y = 0; y < picture.Height(); ++y) {
    rows.push_back(1);
    ormel::TColor previous = 0;
    for (int x = 0; x < picture.Width(); ++x) {
      const ormel::TColor c = picture.GetPixel(x, y);
      for (int shift : {0, 8, 16}) {
        rows.push_back(static_cast<std::uint8_t>((c >> shift) - (previous >> shift)));
      }
      previous = c;
    }
  }
  return rows;
}

// One zlib stream of `rows` at the settings of Level.png.
void Deflate(const Bytes& rows, Bytes& out) {
  z_stream z{};
  deflateInit2(&z, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<Bytef*>(rows.data());
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  deflateEnd(&z);
}

// A LOSP level picture as a painter retouches it: the level and background
// thirds a little off their palette colours, pixel by pixel.
ormel::Bitmap Retouched(const ormel::Bitmap& picture, std::uint32_t seed) {
  ormel::Bitmap retouched = picture;
  for (int y = 0; y < ormel::kMaterialsTop; ++y) {
    for (int x = 0; x < retouched.Width(); ++x) {
      const ormel::TColor c = retouched.GetPixel(x, y);
      const std::uint32_t h =
          Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y) + seed);
      auto shift = [&](std::uint8_t v, int k) {
        return static_cast<std::uint8_t>(
            std::clamp(v + static_cast<int>((h >> (8 * k)) % 13) - 6, 0, 255));
      };
      retouched.SetPixel(x, y,
                         ormel::MakeColor(shift(ormel::RedOf(c), 0), shift(ormel::GreenOf(c), 1),
                                          shift(ormel::BlueOf(c), 2)));
    }
  }
  return retouched;
}

// The pack: textured levels as levels are drawn, the shared sample (true
// colours), a noise level, and the Liero levels the road back makes of them;
// each level's LOSP level, and the filtered rows of its Level.png. The road
// back also takes retouched copies of the first LOSP levels.
struct Pack {
  fs::path folder;
  ormel::ConvertSettings forward;
  std::vector<ormel::LevelTask> levels;
  std::vector<fs::path> lospLevels;
  std::vector<Bytes> filteredRows;

  Pack() {
    ormel::KeepMemoryBetweenLevels();  // as ormel-convert does
    std::string pattern = (fs::temp_directory_path() / "ormel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    forward.palettePath = (fs::path(ORMEL_BIN_DIR) / "Liero.act").string();
    forward.seed = 12345;
    forward.overwrite = true;
    forward.flush = ormel::Flush::kLater;
    forward.outputFolder = (folder / "losp").string();
    fs::create_directories(forward.outputFolder);
    fs::create_directories(folder / "liero");

    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i) {
      files.push_back(folder / ("textured" + std::to_string(i) + ".lev"));
      ormel::bench::WriteBytes(files.back(), ormel::bench::MakeTexturedLevel(i));
    }
    files.push_back(folder / "noise.lev");
    ormel::bench::WriteBytes(files.back(), MakeNoiseLevel(1));
    const fs::path shared = fs::path(ORMEL_SHARED_DIR) / "levels" / "modern_test.lev";
    if (fs::exists(shared)) {
      files.push_back(folder / "modern_test.lev");
      fs::copy_file(shared, files.back());
    }
    for (const fs::path& file : files) Add(file);
    // The levels the road back makes, forward again.
    ormel::ConvertSettings back = Back({});
    for (std::size_t i = 0, made = lospLevels.size(); i < made; ++i) {
      const std::string name = "back-" + lospLevels[i].filename().string();
      if (ormel::LospToLiero({lospLevels[i].string(), name}, back).outcome !=
          ormel::LevelOutcome::kWritten) {
        std::abort();
      }
      Add(fs::path(back.outputFolder) / (name + ".lev"));
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
      const fs::path& from = lospLevels[i];
      const fs::path to = fs::path(forward.outputFolder) / ("retouched" + std::to_string(i));
      fs::create_directories(to);
      fs::copy_file(from / (from.filename().string() + ".lev"),
                    to / (to.filename().string() + ".lev"));
      ormel::bench::WriteBytes(
          to / "Level.png",
          ormel::EncodeRgbPng(Retouched(ormel::ReadLospLevel(from.string()).picture, i)));
      lospLevels.push_back(to);
    }
  }
  ~Pack() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  void Add(const fs::path& file) {
    const std::string name = file.stem().string();
    levels.push_back({file.string(), name});
    if (ormel::ConvertLevel(levels.back(), forward).outcome != ormel::LevelOutcome::kWritten) {
      std::abort();
    }
    lospLevels.push_back(fs::path(forward.outputFolder) / name);
    filteredRows.push_back(SubFilteredRows(ormel::ReadLospLevel(lospLevels.back()).picture));
  }

  ormel::ConvertSettings Back(const ormel::LieroChoices& choices) const {
    ormel::ConvertSettings s = forward;
    s.outputFolder = (folder / "liero").string();
    s.liero = choices;
    return s;
  }

  double Floor() const {
    Bytes out(compressBound(static_cast<uLong>(filteredRows[0].size())) + 64);
    return Timed([&] {
      for (const Bytes& rows : filteredRows) Deflate(rows, out);
    });
  }
  double Forward() const {
    return Timed([&] {
      for (const ormel::LevelTask& level : levels) {
        if (ormel::ConvertLevel(level, forward).outcome != ormel::LevelOutcome::kWritten) {
          std::abort();
        }
      }
    });
  }
  double BackTo(const ormel::ConvertSettings& settings) const {
    return Timed([&] {
      for (const fs::path& level : lospLevels) {
        if (ormel::LospToLiero({level.string(), level.filename().string()}, settings).outcome !=
            ormel::LevelOutcome::kWritten) {
          std::abort();
        }
      }
    });
  }
};

const Pack& Shared() {
  static const Pack pack;
  return pack;
}

void Report(benchmark::State& state, const char* name, double seconds, std::size_t levels) {
  state.counters[name] = benchmark::Counter(1e3 * seconds / static_cast<double>(levels),
                                            benchmark::Counter::kAvgIterations);
}

// The floor and the road forward, in turns.
void BM_ForwardAndFloor(benchmark::State& state) {
  const Pack& pack = Shared();
  double floor = 0, forward = 0;
  for (auto _ : state) {
    floor += pack.Floor();
    forward += pack.Forward();
  }
  Report(state, "floor_ms", floor, pack.levels.size());
  Report(state, "forward_ms", forward, pack.levels.size());
  state.counters["forward_per_floor"] = forward / floor;
}
BENCHMARK(BM_ForwardAndFloor)->Unit(benchmark::kMillisecond);

// The road back in one mode and the road forward, in turns. Modes: 0 plain,
// 1 fitted, 2 true colours, 3 dithered, 4 fitted and dithered.
void BM_BackAndForward(benchmark::State& state) {
  const Pack& pack = Shared();
  static const ormel::LieroChoices kModes[] = {{},
                                               {.fittedPalette = true},
                                               {.trueColours = true},
                                               {.dither = true},
                                               {.fittedPalette = true, .dither = true}};
  const ormel::ConvertSettings settings = pack.Back(kModes[state.range(0)]);
  double forward = 0, back = 0;
  for (auto _ : state) {
    forward += pack.Forward();
    back += pack.BackTo(settings);
  }
  Report(state, "forward_ms", forward, pack.levels.size());
  Report(state, "back_ms", back, pack.lospLevels.size());
  state.counters["back_per_forward"] = (back / static_cast<double>(pack.lospLevels.size())) /
                                       (forward / static_cast<double>(pack.levels.size()));
}
BENCHMARK(BM_BackAndForward)->ArgName("mode")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
