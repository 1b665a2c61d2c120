// The road back against the road forward: a LOSP level (or three pictures)
// made into a Liero level costs no more than a Liero level made into a LOSP
// level, whose floor is the deflate of Level.png; the same for the memory a
// job holds at its peak (counter peak_mb, counted by the allocator below).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bench_levels.h"
#include "convert/convert.h"
#include "convert/liero_level.h"
#include "convert/process_settings.h"
#include "io/losp_reader.h"
#include "io/png_codec.h"

namespace {

// ---- Memory: live bytes and their peak, through the global allocator ---------

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::int64_t live = g_live += static_cast<std::int64_t>(size);
  std::int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  g_live -= static_cast<std::int64_t>(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

namespace fs = std::filesystem;
using ormel::bench::Bytes;
using ormel::bench::Hash;

// Three layers as a painter makes them: every pixel a colour of its own
// (the hardest case for a fitted palette), materials in patches.
ormel::Bitmap MakePaintedLayers() {
  ormel::Bitmap stacked(ormel::kLevelWidth, ormel::kFinalHeight);
  const ormel::MaterialColorSet& m = ormel::kDefaultMaterialColors;
  for (int y = 0; y < ormel::kLevelHeight; ++y) {
    for (int x = 0; x < ormel::kLevelWidth; ++x) {
      const std::uint32_t h = Hash(x, y);
      stacked.SetPixel(x, y, ormel::MakeColor(x / 2, y * 255 / 349, h & 0xFF));
      stacked.SetPixel(x, ormel::kBackgroundTop + y, ormel::MakeColor(y / 8, x / 8, h >> 24));
      const ormel::TColor flat[] = {m.Dirt, m.Rock, m.Background};
      stacked.SetPixel(x, ormel::kMaterialsTop + y, flat[(x / 40 + y / 30) % 3]);
    }
  }
  return stacked;
}

// The choices of a benchmark argument: bit 0 dither, bit 1 a fitted
// palette, bit 2 true colours.
ormel::LieroChoices Choices(std::int64_t choice) {
  return {(choice & 2) != 0, (choice & 1) != 0, false, (choice & 4) != 0};
}

struct Fixture {
  fs::path folder;
  ormel::ConvertSettings settings;
  fs::path lieroLevel;  // the Liero level
  fs::path lospLevel;   // its LOSP level
  fs::path painted;     // a LOSP level of painted layers
  ormel::Bitmap paintedLayers;

  Fixture() : paintedLayers(MakePaintedLayers()) {
    ormel::KeepMemoryBetweenLevels();  // as ormel-convert does
    std::string pattern = (fs::temp_directory_path() / "ormel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    lieroLevel = folder / "cave.lev";
    ormel::bench::WriteBytes(lieroLevel, ormel::bench::MakeTexturedLevel());
    settings.palettePath = (fs::path(ORMEL_BIN_DIR) / "Liero.act").string();
    settings.outputFolder = (folder / "losp").string();
    settings.overwrite = true;
    settings.flush = ormel::Flush::kLater;
    fs::create_directory(settings.outputFolder);
    if (ormel::ConvertLevel({lieroLevel.string(), "cave"}, settings).outcome !=
        ormel::LevelOutcome::kWritten) {
      std::abort();
    }
    lospLevel = fs::path(settings.outputFolder) / "cave";
    painted = fs::path(settings.outputFolder) / "painted";
    fs::create_directory(painted);
    fs::copy_file(lospLevel / "cave.lev", painted / "painted.lev");
    ormel::bench::WriteBytes(painted / "Level.png", ormel::EncodeRgbPng(paintedLayers));
    fs::create_directory(folder / "liero");
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Settings of the road back: 0 plain, 1 dithered, 2 fitted, 3 fitted and dithered.
  ormel::ConvertSettings Back(std::int64_t choice) const {
    ormel::ConvertSettings s = settings;
    s.outputFolder = (folder / "liero").string();
    s.liero = Choices(choice);
    return s;
  }
};

const Fixture& Shared() {
  static const Fixture fixture;
  return fixture;
}

void CountPeak(benchmark::State& state, std::int64_t peak) {
  state.counters["peak_mb"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

// The road forward, one level from its file to its LOSP level's files.
void BM_Forward(benchmark::State& state) {
  const Fixture& f = Shared();
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t before = g_live;
    g_peak = before;
    const auto report = ormel::ConvertLevel({f.lieroLevel.string(), "cave"}, f.settings);
    if (report.outcome != ormel::LevelOutcome::kWritten) state.SkipWithError("not written");
    peak = std::max(peak, g_peak - before);
  }
  CountPeak(state, peak);
}
BENCHMARK(BM_Forward)->Unit(benchmark::kMillisecond);

// The road back, one LOSP level (0: the textured level's, 1: painted layers)
// from its files to the Liero level's file, by the choices of Back().
void BM_Back(benchmark::State& state) {
  const Fixture& f = Shared();
  const ormel::ConvertSettings settings = f.Back(state.range(1));
  const fs::path& level = state.range(0) == 0 ? f.lospLevel : f.painted;
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t before = g_live;
    g_peak = before;
    const auto report = ormel::LospToLiero({level.string(), "back"}, settings);
    if (report.outcome != ormel::LevelOutcome::kWritten) state.SkipWithError("not written");
    peak = std::max(peak, g_peak - before);
  }
  CountPeak(state, peak);
}
BENCHMARK(BM_Back)
    ->ArgNames({"painted", "choice"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 7}})
    ->Unit(benchmark::kMillisecond);

// The core step alone on painted layers, without reading or writing files.
void BM_MakeLieroLevel(benchmark::State& state) {
  const Fixture& f = Shared();
  ormel::Palette palette;
  ormel::ReadPaletteFile(f.settings.palettePath, palette);
  const ormel::LieroChoices choices = Choices(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ormel::MakeLieroLevel(f.paintedLayers, palette, choices));
  }
}
BENCHMARK(BM_MakeLieroLevel)->ArgName("choice")->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace
