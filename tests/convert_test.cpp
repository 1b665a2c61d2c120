// The conversion core's output, byte for byte: Level.png of a sample level
// in each background mode is pinned by its SHA-256, so that any change to
// the rendering, the random source or the PNG encoder shows.
#include "convert/convert.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "shared_samples.h"
#include "test_support.h"

namespace ormel {
namespace {

// Hashes the whole buffer with nettle's SHA-256 in one update and spells the 32-byte digest as 64
// lowercase hex digits, two per byte, so it compares directly with the pinned strings.
std::string Sha256Hex(const test::Bytes& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex;
  for (std::uint8_t byte : digest) {
    char pair[3];
    // The pair holds two digits plus the terminating NUL, and "%02x" keeps the leading zero, so
    // byte 0x0a gives "0a".
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

TEST(ConvertTest, LevelPngOfTheSampleLevelIsPinned) {
  const std::string sample = ORMEL_SHARED_DIR "/levels/modern_test.lev";
  ORMEL_GTEST_NEEDS_SHARED(sample);
  struct Case {
    const char* mode;
    // An empty create leaves the background calculated, as in the first two cases.
    std::optional<BackgroundMode> create;
    bool behindDirt;
    const char* sha256;
  };
  const Case cases[] = {
      {"calculate", std::nullopt, false,
       "bd3b0e70237500e4a35e6aaba8ea2cdf0b0d18369aa806658d7db6a719e57aab"},
      {"calculate behind dirt", std::nullopt, true,
       "cf58394fb56b3d24f30303da6116ab25f1fb9ae027d4aeb2bc37a8f685b3a4af"},
      {"create coarse", BackgroundMode::kCoarse, false,
       "cbbf0690b19e1891171bc558958098cc575a08db19f4a1fe57ba51a2258129aa"},
      {"create fine", BackgroundMode::kFine, false,
       "090144931bbd5308d773eb888acb4c4b70bd761a520d171b1835866aec6bb941"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, so no Level.png from an earlier case is read.
    test::TempFolder levels;
    ConvertSettings settings;
    settings.outputFolder = levels.Path();
    settings.palettePath = ORMEL_BIN_DIR "/Liero.act";
    settings.createBackground = c.create;
    settings.behindDirt = c.behindDirt;
    // A fixed seed keeps the output of the random source the same from run to run, which the
    // pinned hashes depend on.
    settings.seed = 4242;
    const LevelReport report = ConvertLevel({sample, "sample"}, settings);
    // ASSERT ends the test at the first unwritten level, before a missing Level.png is read.
    ASSERT_EQ(report.outcome, LevelOutcome::kWritten) << c.mode << ": " << report.message;
    EXPECT_EQ(Sha256Hex(test::ReadBytes(levels / "sample/Level.png")), c.sha256) << c.mode;
  }
}

}  // namespace
}  // namespace ormel
