// Replays every input that once made a fuzz target fail, through the same
// code the target runs (tests/data/crashers/<kind>/).
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz_inputs.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* kind;
  int (*run)(const std::uint8_t*, std::size_t);
};

TEST(FuzzCrashersTest, EveryCrasherNowReadsOrFailsCleanly) {
  const Target targets[] = {
      {"bmp", fuzz::RunBmpInput},         {"png", fuzz::RunPngInput},
      {"level", fuzz::RunLevelInput},     {"palette", fuzz::RunPaletteInput},
      {"options", fuzz::RunOptionsInput}, {"other_pictures", fuzz::RunOtherPicturesInput},
  };
  int replayed = 0;
  for (const Target& target : targets) {
    const fs::path folder = fs::path(ORMEL_TEST_DATA_DIR) / "crashers" / target.kind;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      const auto bytes = test::ReadBytes(entry.path().string());
      // A reader may only raise ormel::Error, which the target catches itself.
      EXPECT_NO_THROW(target.run(bytes.data(), bytes.size()));
      ++replayed;
    }
  }
  if (replayed == 0) GTEST_SKIP() << "no crashers in " ORMEL_TEST_DATA_DIR "/crashers";
}

}  // namespace
}  // namespace ormel
