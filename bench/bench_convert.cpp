// The cost of converting levels against its floor: the level-7 deflate of the
// 1050 filtered rows of Level.png, which the output format fixes.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bench_levels.h"
#include "convert/convert.h"
#include "convert/process_settings.h"
#include "io/png_codec.h"

namespace {

using ormel::bench::MakeTexturedLevel;
using ormel::bench::WriteBytes;

namespace fs = std::filesystem;
using ormel::bench::Bytes;

constexpr int kBatchLevels = 24;

// A temporary folder with the palette, the levels and the settings of the
// runs; removed at exit. Level 0 is textured, level 1 the flat shared sample
// (three indices only), the cheapest to compress and so the hardest case for
// the share of everything else.
struct Fixture {
  fs::path folder;
  ormel::ConvertSettings settings;
  std::vector<fs::path> levels;

  Fixture() {
    ormel::KeepMemoryBetweenLevels();  // as ormel-convert does
    std::string pattern = (fs::temp_directory_path() / "ormel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    levels.push_back(folder / "textured.lev");
    WriteBytes(levels.back(), MakeTexturedLevel());
    const fs::path shared = fs::path(ORMEL_SHARED_DIR) / "levels" / "modern_test.lev";
    if (fs::exists(shared)) {
      levels.push_back(folder / "flat.lev");
      fs::copy_file(shared, levels.back());
    }
    settings.palettePath = (fs::path(ORMEL_BIN_DIR) / "Liero.act").string();
    settings.seed = 12345;
    settings.overwrite = true;
    settings.outputFolder = (folder / "out").string();
    fs::create_directory(settings.outputFolder);
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  ormel::ConvertSettings For(int mode) const {
    ormel::ConvertSettings s = settings;
    if (mode == 2) s.createBackground = ormel::BackgroundMode::kCoarse;
    if (mode == 3) s.createBackground = ormel::BackgroundMode::kFine;
    s.behindDirt = mode == 1;
    return s;
  }

  // The level of a benchmark's first argument; null when it is absent.
  const fs::path* Level(benchmark::State& state) const {
    const auto index = static_cast<std::size_t>(state.range(0));
    if (index < levels.size()) return &levels[index];
    state.SkipWithError("the shared sample level is absent");
    return nullptr;
  }
};

const Fixture& Shared() {
  static const Fixture fixture;
  return fixture;
}

// Arguments: the level (0 textured, 1 flat), then the mode (0 calculate,
// 1 calculate behind dirt, 2 coarse, 3 fine).
void ModeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"level", "mode"})
      ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
      ->Unit(benchmark::kMillisecond);
}

// Loads the level and builds its layers as the window's commands do one by
// one, then composes Image3.
std::unique_ptr<ormel::Workspace> Compose(const ormel::ConvertSettings& settings,
                                          const std::string& level) {
  auto ws = std::make_unique<ormel::Workspace>();
  ws->random.SetState(settings.seed);
  ormel::LoadLieroLevel(*ws, settings.palettePath, level, ormel::OtherKinds::kRefuse);
  if (settings.createBackground) {
    ormel::GenerateBackground(*ws, *settings.createBackground);
  } else {
    ormel::RenderBackgroundLayer(*ws, settings.behindDirt);
  }
  ormel::RenderMaterialLayer(*ws);
  ormel::ComposeFinalImage(*ws);
  return ws;
}

// Loading, the three renders and the composition, without the encoding.
void BM_ComposeLevel(benchmark::State& state) {
  const Fixture& f = Shared();
  const fs::path* level = f.Level(state);
  if (level == nullptr) return;
  const ormel::ConvertSettings settings = f.For(static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(Compose(settings, level->string()));
}
BENCHMARK(BM_ComposeLevel)->Apply(ModeArgs);

// The whole conversion of one level in memory, up to the Level.png bytes.
void BM_ConvertLevel(benchmark::State& state) {
  const Fixture& f = Shared();
  const fs::path* level = f.Level(state);
  if (level == nullptr) return;
  const ormel::ConvertSettings settings = f.For(static_cast<int>(state.range(1)));
  std::size_t pngBytes = 0;
  for (auto _ : state) {
    const auto ws = Compose(settings, level->string());
    const Bytes png = ormel::EncodeRgbPng(*ws->Image3.Picture().Shown());
    pngBytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(pngBytes);
}
BENCHMARK(BM_ConvertLevel)->Apply(ModeArgs);

// The rows of Level.png as the encoder filters them: a Sub filter byte, then
// red, green, blue each less the byte three before it.
Bytes SubFilteredRows(const ormel::Bitmap& picture) {
  const int width = picture.Width();
  Bytes rows;
  rows.reserve(static_cast<std::size_t>(picture.Height()) * (1 + 3 * width));
  for (int y = 0; y < picture.Height(); ++y) {
    rows.push_back(1);
    std::uint8_t prev[3] = {0, 0, 0};
    for (int x = 0; x < width; ++x) {
      const ormel::TColor c = picture.GetPixel(x, y);
      const std::uint8_t rgb[3] = {ormel::RedOf(c), ormel::GreenOf(c), ormel::BlueOf(c)};
      for (int k = 0; k < 3; ++k) {
        rows.push_back(static_cast<std::uint8_t>(rgb[k] - prev[k]));
        prev[k] = rgb[k];
      }
    }
  }
  return rows;
}

// The floor: one zlib stream of the filtered rows at the settings of Level.png.
void BM_DeflateFloor(benchmark::State& state) {
  const Fixture& f = Shared();
  const fs::path* level = f.Level(state);
  if (level == nullptr) return;
  const auto ws = Compose(f.For(static_cast<int>(state.range(1))), level->string());
  Bytes rows = SubFilteredRows(*ws->Image3.Picture().Shown());
  Bytes out(compressBound(static_cast<uLong>(rows.size())) + 64);
  std::size_t deflated = 0;
  for (auto _ : state) {
    z_stream z{};
    deflateInit2(&z, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = rows.data();
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate did not finish");
    deflated = z.total_out;
    deflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["zlib_bytes"] = static_cast<double>(deflated);
}
BENCHMARK(BM_DeflateFloor)->Apply(ModeArgs);

// A batch of textured levels written to a folder, at 1 and 2 jobs, in the
// default mode; each file flushed to the disk as it is written (flush 0), the
// whole batch once at its end as ormel-convert does (flush 1), or nothing
// flushed at all, the floor of the other two (flush 2).
void BM_Batch(benchmark::State& state) {
  const Fixture& f = Shared();
  std::vector<ormel::LevelTask> tasks;
  for (int i = 0; i < kBatchLevels; ++i) {
    tasks.push_back({f.levels[0].string(), "level" + std::to_string(i)});
  }
  const int jobs = static_cast<int>(state.range(0));
  ormel::ConvertSettings settings = f.settings;
  settings.flush = state.range(1) == 0 ? ormel::Flush::kNow : ormel::Flush::kLater;
  for (auto _ : state) {
    const auto reports = ormel::ConvertBatch(tasks, settings, jobs, nullptr);
    if (state.range(1) == 1) ormel::FlushFileSystemOf(settings.outputFolder);
    for (const auto& report : reports) {
      if (report.outcome != ormel::LevelOutcome::kWritten) state.SkipWithError("level not written");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatchLevels);
}
BENCHMARK(BM_Batch)
    ->ArgNames({"jobs", "flush"})
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
