// The cost of each layer command on a realistic level: the sample level with
// the Liero palette when they are there, random indices otherwise.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "convert/convert.h"
#include "core/level.h"
#include "core/workspace.h"

namespace ormel {
namespace {

Workspace LoadedWorkspace() {
  Workspace ws;
  const std::string level = std::string(ORMEL_SHARED_DIR) + "/levels/modern_test.lev";
  const std::string palette = std::string(ORMEL_BIN_DIR) + "/Liero.act";
  if (std::filesystem::exists(level) && std::filesystem::exists(palette)) {
    LoadLieroLevel(ws, palette, level, OtherKinds::kRefuse);
  } else {
    std::mt19937 generator(1);
    for (auto& index : ws.levelMap) index = static_cast<std::uint8_t>(generator());
    for (int i = 0; i < 256; ++i) {
      ws.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i * 7)};
    }
  }
  ws.random.SetState(20240101);
  return ws;
}

// Each command runs as the user repeats it: the holder already holds the
// bitmap of the previous run.
template <typename Command>
void RunCommand(benchmark::State& state, Command command) {
  Workspace ws = LoadedWorkspace();
  command(ws);
  for (auto _ : state) {
    command(ws);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLevelPixels);
}

void BM_RenderLevelLayer(benchmark::State& state) { RunCommand(state, RenderLevelLayer); }
BENCHMARK(BM_RenderLevelLayer)->Unit(benchmark::kMicrosecond);

void BM_RenderMaterialLayer(benchmark::State& state) { RunCommand(state, RenderMaterialLayer); }
BENCHMARK(BM_RenderMaterialLayer)->Unit(benchmark::kMicrosecond);

void BM_RenderBackgroundLayer(benchmark::State& state) {
  const bool behindDirt = state.range(0) != 0;
  RunCommand(state, [behindDirt](Workspace& ws) { RenderBackgroundLayer(ws, behindDirt); });
}
BENCHMARK(BM_RenderBackgroundLayer)
    ->ArgName("behindDirt")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_GenerateBackground(benchmark::State& state) {
  const BackgroundMode mode = state.range(0) ? BackgroundMode::kFine : BackgroundMode::kCoarse;
  RunCommand(state, [mode](Workspace& ws) { GenerateBackground(ws, mode); });
}
BENCHMARK(BM_GenerateBackground)->ArgName("fine")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// With all three layers drawn, as before "Create Level".
void BM_ComposeFinalImage(benchmark::State& state) {
  Workspace ws = LoadedWorkspace();
  RenderLevelLayer(ws);
  RenderBackgroundLayer(ws, true);
  RenderMaterialLayer(ws);
  ComposeFinalImage(ws);
  for (auto _ : state) {
    ComposeFinalImage(ws);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 3 * kLevelPixels);
}
BENCHMARK(BM_ComposeFinalImage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ormel
