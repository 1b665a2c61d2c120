// Checking a pack of Liero levels and drawing each as the game shows it,
// against converting the same pack, on one thread each: what --check and
// --preview cost beside a conversion.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_levels.h"
#include "convert/convert.h"
#include "convert/game_preview.h"
#include "convert/level_check.h"
#include "convert/process_settings.h"
#include "core/game_view.h"

namespace {

namespace fs = std::filesystem;

// Each benchmark in this file reports its items as iterations times this count, and the pack
// constructor writes exactly this many levels.
constexpr int kPackLevels = 24;

// A pack of textured levels in a temporary folder, removed at exit.
struct Pack {
  fs::path folder;
  std::vector<ormel::LevelTask> tasks;
  ormel::ConvertSettings settings;
  // Read once in the constructor, so BM_CheckPack and BM_DrawGameView do not time reading the
  // palette file.
  ormel::Palette palette{};

  // Writes level i as MakeTexturedLevel(i), so every level of the pack differs, and pairs each
  // file with the output name "level" plus i for the conversion and preview tasks.
  Pack() {
    ormel::KeepMemoryBetweenLevels();  // as ormel-convert does
    std::string pattern = (fs::temp_directory_path() / "ormel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    for (int i = 0; i < kPackLevels; ++i) {
      const fs::path level = folder / ("level" + std::to_string(i) + ".lev");
      ormel::bench::WriteBytes(level, ormel::bench::MakeTexturedLevel(static_cast<unsigned>(i)));
      tasks.push_back({level.string(), "level" + std::to_string(i)});
    }
    settings.palettePath = (fs::path(ORMEL_BIN_DIR) / "Liero.act").string();
    ormel::ReadPaletteFile(settings.palettePath, palette);
    settings.seed = 12345;
    settings.overwrite = true;
    // Files are not flushed one by one as they are written, so the flush cost stays out of the
    // timed preview and conversion runs.
    settings.flush = ormel::Flush::kLater;
    settings.outputFolder = (folder / "out").string();
    fs::create_directory(settings.outputFolder);
  }
  ~Pack() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Built on the first call, so the pack is written once for all four benchmarks and removed by its
// destructor at exit.
const Pack& Shared() {
  static const Pack pack;
  return pack;
}

void BM_CheckPack(benchmark::State& state) {
  const Pack& pack = Shared();
  for (auto _ : state) {
    // The findings of every level are summed so that no check's result goes unused and gets
    // optimized away.
    std::size_t findings = 0;
    for (const ormel::LevelTask& task : pack.tasks) {
      findings += ormel::CheckLieroLevelFile(task.levelPath, pack.palette).size();
    }
    benchmark::DoNotOptimize(findings);
  }
  state.SetItemsProcessed(state.iterations() * kPackLevels);
}
BENCHMARK(BM_CheckPack)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PreviewPack(benchmark::State& state) {
  const Pack& pack = Shared();
  for (auto _ : state) {
    for (const ormel::LevelTask& task : pack.tasks) {
      const ormel::LevelReport report =
          ormel::WriteGamePreview(task, pack.settings, ormel::GameViewSettings());
      if (report.outcome != ormel::LevelOutcome::kWritten)
        state.SkipWithError(report.message.c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * kPackLevels);
}
BENCHMARK(BM_PreviewPack)->UseRealTime()->Unit(benchmark::kMillisecond);

// The drawing alone, without reading or writing a file.
void BM_DrawGameView(benchmark::State& state) {
  const Pack& pack = Shared();
  // Variant 0 of the textured level is drawn straight from memory, so only DrawGameView is timed.
  ormel::LevelMap level;
  const ormel::bench::Bytes bytes = ormel::bench::MakeTexturedLevel();
  std::copy(bytes.begin(), bytes.end(), level.begin());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ormel::DrawGameView(level, pack.palette, nullptr, {}, ormel::GameViewSettings()));
  }
}
BENCHMARK(BM_DrawGameView)->Unit(benchmark::kMicrosecond);

void BM_ConvertPack(benchmark::State& state) {
  const Pack& pack = Shared();
  for (auto _ : state) {
    // One job, matching the single thread that checking and previewing use, so the three times
    // compare directly.
    const auto reports = ormel::ConvertBatch(pack.tasks, pack.settings, 1, nullptr);
    for (const auto& report : reports) {
      if (report.outcome != ormel::LevelOutcome::kWritten) state.SkipWithError("level not written");
    }
  }
  state.SetItemsProcessed(state.iterations() * kPackLevels);
}
BENCHMARK(BM_ConvertPack)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
