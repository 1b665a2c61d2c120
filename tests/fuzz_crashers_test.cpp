// Replays every input that once made a fuzz target fail, through the same
// code the target runs (tests/data/crashers/<kind>/), each under the time
// bound the fuzzing runs set, so that an input that once timed out fails the
// test when it is slow again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>

#include "fuzz/fuzz_inputs.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;

// Seconds an input may take, as in the fuzzing runs (-timeout=10).
constexpr unsigned kSecondsPerInput = 10;

struct Target {
  const char* kind;
  int (*run)(const std::uint8_t*, std::size_t);
};

TEST(FuzzCrashersTest, EveryCrasherNowReadsOrFailsCleanly) {
  const Target targets[] = {
      {"bmp", fuzz::RunBmpInput},          {"png", fuzz::RunPngInput},
      {"level", fuzz::RunLevelInput},      {"palette", fuzz::RunPaletteInput},
      {"options", fuzz::RunOptionsInput},  {"other_pictures", fuzz::RunOtherPicturesInput},
      {"losp_map", fuzz::RunLospMapInput}, {"level_layouts", fuzz::RunLevelLayoutsInput},
  };
  int replayed = 0;
  for (const Target& target : targets) {
    const fs::path folder = fs::path(ORMEL_TEST_DATA_DIR) / "crashers" / target.kind;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      const auto bytes = test::ReadBytes(entry.path().string());
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::alarm(kSecondsPerInput);
        // A reader may only raise ormel::Error, which the target catches itself.
        try {
          target.run(bytes.data(), bytes.size());
        } catch (...) {
          ::_exit(1);
        }
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        ADD_FAILURE() << "took more than " << kSecondsPerInput << " s";
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "raised an exception or crashed (status " << status << ")";
      }
      ++replayed;
    }
  }
  if (replayed == 0) GTEST_SKIP() << "no crashers in " ORMEL_TEST_DATA_DIR "/crashers";
}

}  // namespace
}  // namespace ormel
