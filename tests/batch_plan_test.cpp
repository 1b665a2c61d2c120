// How a batch is planned: what a level costs, told from its pictures'
// headers; the jobs the memory holds; the palette read once for a batch; and
// the converter under a memory limit, which runs fewer levels at once rather
// than failing them, and says in words when one cannot get what it needs.
#include "convert/batch_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert/batch.h"
#include "io/little_endian.h"
#include "io/picture_cost.h"
#include "io/picture_limits.h"
#include "test_support.h"

namespace {

using namespace ormel;
using namespace ormel::test;
namespace fs = std::filesystem;

// The signature and IHDR of a PNG, and nothing after them.
Bytes PngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                std::uint8_t colourType) {
  Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  bytes.resize(33);
  SetU32(&bytes[16], width);
  SetU32(&bytes[20], height);
  bytes[24] = depth;
  bytes[25] = colourType;
  return bytes;
}

// A BMP file and information header (40 bytes, or the 12-byte core header).
Bytes BmpHeader(std::int32_t width, std::int32_t height, std::uint16_t bits, bool core = false) {
  Bytes bytes(54);
  bytes[0] = 'B';
  bytes[1] = 'M';
  if (core) {
    Put32(bytes, 14, 12);
    Put16(bytes, 18, static_cast<std::uint16_t>(width));
    Put16(bytes, 20, static_cast<std::uint16_t>(height));
    Put16(bytes, 24, bits);
  } else {
    Put32(bytes, 14, 40);
    Put32(bytes, 18, static_cast<std::uint32_t>(width));
    Put32(bytes, 22, static_cast<std::uint32_t>(height));
    Put16(bytes, 28, bits);
  }
  return bytes;
}

// An icon directory of images `sides` pixels square (0: 256), each entry's
// data a PNG header when `png` says so.
Bytes IconFile(const std::vector<std::uint8_t>& sides, const Bytes& png = {}) {
  Bytes bytes(6 + 16 * sides.size());
  Put16(bytes, 2, 1);
  Put16(bytes, 4, static_cast<std::uint16_t>(sides.size()));
  for (std::size_t i = 0; i < sides.size(); ++i) {
    bytes[6 + 16 * i] = sides[i];
    bytes[7 + 16 * i] = sides[i];
    Put32(bytes, 18 + 16 * i, static_cast<std::uint32_t>(bytes.size()));
  }
  bytes.insert(bytes.end(), png.begin(), png.end());
  return bytes;
}

struct CostCase {
  const char* label;
  Bytes file;
  std::uint64_t pixelBytes;  // what the decoded picture keeps, besides the file
};

TEST(PictureReadCost, IsToldFromTheHeader) {
  const std::uint64_t kMaxKept = kMaxPicturePixels * (8 + 4);
  const CostCase cases[] = {
      {"16-bit RGBA PNG", PngHeader(2048, 2048, 16, 6), 2048ull * 2048 * (8 + 4)},
      {"8-bit RGB PNG", PngHeader(504, 350, 8, 2), 504ull * 350 * (3 + 4)},
      {"paletted PNG", PngHeader(504, 350, 8, 3), 504ull * 350 * (1 + 4)},
      {"1-bit grey PNG", PngHeader(100, 10, 1, 0), 100ull * 10 * (1 + 4)},
      {"16-bit grey and alpha PNG", PngHeader(10, 10, 16, 4), 100ull * (4 + 4)},
      {"PNG above the pixel limit", PngHeader(65535, 65535, 16, 6), kMaxKept},
      {"24-bit BMP", BmpHeader(640, 480, 24), 640ull * 480 * (3 + 4)},
      {"top-down BMP", BmpHeader(640, -480, 32), 640ull * 480 * (4 + 4)},
      {"BMP of the core header", BmpHeader(300, 200, 8, true), 300ull * 200 * (1 + 4)},
      {"icon, its largest image", IconFile({16, 0, 32}), 256ull * 256 * (4 + 4)},
      {"icon of a PNG", IconFile({0}, PngHeader(1024, 1024, 8, 6)), 1024ull * 1024 * (4 + 4)},
      {"text", Bytes{'n', 'o', 't', 'e', 's'}, 0},
  };
  TempFolder folder;
  for (const CostCase& c : cases) {
    const std::string file = folder.Write("picture", c.file);
    EXPECT_EQ(PictureReadCost(file), c.file.size() + c.pixelBytes) << c.label;
  }
  // Read for the part a layer uses, a PNG or BMP keeps that part and a row.
  const std::string large = folder.Write("large.png", PngHeader(2048, 2048, 16, 6));
  EXPECT_EQ(PictureReadCost(large, true), 33 + 504ull * 350 * 4 + 2048 * 8);
  const std::string narrow = folder.Write("narrow.bmp", BmpHeader(300, 900, 24));
  EXPECT_EQ(PictureReadCost(narrow, true), 54 + 300ull * 350 * 4 + 300 * 3);
  // What is not a regular file fails before it is read.
  const std::string fifo = folder.Path() + "/fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(PictureReadCost(fifo), 0u);
  EXPECT_EQ(PictureReadCost(folder.Path() + "/missing.png"), 0u);
  EXPECT_EQ(MegabytesText(612'500'000), "613 MB");
}

TEST(PlanJobs, HoldsAsManyLevelsAsTheMemory) {
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const JobPlan asked = PlanJobs(3, {1 << 20, 1 << 20, 1 << 20});
  EXPECT_EQ(asked.jobs, 3);
  EXPECT_EQ(asked.lowered, "");
  EXPECT_EQ(PlanJobs({}, {1 << 20}).jobs, processors);
  const JobPlan many = PlanJobs(8 * processors, std::vector<std::uint64_t>(1000, 1 << 20));
  EXPECT_EQ(many.jobs, 4 * processors);
  EXPECT_EQ(many.lowered, "4 per processor");
  // Levels far larger than any memory run one at a time, and it is said.
  const std::uint64_t huge = 1'000'000'000'000'000;  // a petabyte
  const JobPlan lowered = PlanJobs(4, {huge, huge, 1});
  ASSERT_NE(lowered.memory, 0u);
  EXPECT_EQ(lowered.jobs, 1);
  EXPECT_THAT(lowered.lowered,
              ::testing::StartsWith("what the available memory holds at about 1000000000 MB"));
  EXPECT_EQ(lowered.costs.size(), 3u);
}

TEST(BatchPalette, IsReadOnceForTheBatch) {
  TempFolder folder;
  const std::string palette = folder.Write("test.act", Bytes(768, 40));
  std::vector<LevelTask> tasks;
  for (const char* name : {"one", "two"}) {
    tasks.push_back({folder.Write(std::string(name) + ".lev", Bytes(kLevelPixels, 0)), name});
  }
  ConvertSettings settings;
  settings.outputFolder = folder.Path() + "/out";
  settings.palettePath = palette;
  fs::create_directory(settings.outputFolder);
  // The palette goes once the first level is done: the second still has it.
  const std::vector<LevelReport> reports = ConvertBatch(
      tasks, settings, 1, [&](std::size_t, const LevelReport&) { fs::remove(palette); });
  ASSERT_EQ(reports.size(), 2u);
  for (const LevelReport& report : reports) {
    EXPECT_EQ(report.outcome, LevelOutcome::kWritten) << report.message;
  }
  // One that cannot be read fails every level with its own reason.
  const std::vector<LevelReport> failed = ConvertBatch(tasks, settings, 2, {});
  for (const LevelReport& report : failed) {
    EXPECT_EQ(report.outcome, LevelOutcome::kFailed);
    EXPECT_THAT(report.message, ::testing::HasSubstr("test.act"));
  }
}

// Existing levels: asked about once, named (five at most), then replaced or
// left out of the batch.
TEST(ExistingLevels, AreOneQuestionAndItsAnswer) {
  TempFolder folder;
  std::vector<LevelTask> tasks;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
    tasks.push_back({folder.Path() + "/" + name + ".lev", name});
  }
  const std::string levels = folder.Path() + "/levels";
  const auto existing = [&](const std::string& name) {
    fs::create_directories(levels + "/" + name);
    WriteBytes(levels + "/" + name + "/Level.png", "picture");
  };
  EXPECT_EQ(ExistingLevelsQuestion(tasks, levels), std::nullopt);
  existing("b");
  fs::create_directories(levels + "/a");  // an unfinished level does not count
  const auto one = ExistingLevelsQuestion(tasks, levels);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->tasks, std::vector<std::size_t>{1});
  EXPECT_EQ(one->text, "1 of the selected levels already exists in " + levels +
                           ":\rb\rReplace them all, or skip them?");
  for (const char* name : {"c", "d", "e", "f", "g"}) existing(name);
  const auto six = ExistingLevelsQuestion(tasks, levels);
  ASSERT_TRUE(six);
  EXPECT_EQ(six->text, "6 of the selected levels already exist in " + levels +
                           ":\rb, c, d, e, f, \u2026\rReplace them all, or skip them?");

  ConvertSettings settings;
  settings.outputFolder = levels;
  std::vector<LevelTask> all = tasks;
  EXPECT_TRUE(AnswerExisting(ExistingAnswer::kReplaceAll, *six, all, settings).empty());
  EXPECT_EQ(all.size(), tasks.size());
  EXPECT_TRUE(settings.overwrite);
  EXPECT_FALSE(settings.replaceReadOnly);  // as the window's Save

  // Skipped, a level is tidied of what a killed run left in its folder.
  const std::string debris = levels + "/b/.Level.png.ormel-0123456789abcdef";
  WriteBytes(debris, "half");
  ConvertSettings skipping;
  skipping.outputFolder = levels;
  std::vector<LevelTask> left = tasks;
  const std::vector<LevelTask> skipped =
      AnswerExisting(ExistingAnswer::kSkipExisting, *six, left, skipping);
  ASSERT_EQ(skipped.size(), 6u);
  EXPECT_EQ(skipped.front().name, "b");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "a");
  EXPECT_FALSE(skipping.overwrite);
  EXPECT_FALSE(fs::exists(debris));
}

// A 16-bit RGBA PNG of 2048 x 2048 pixels, all one colour: a small file that
// takes about 50 MB once read.
Bytes LargePng() {
  constexpr std::size_t kSide = 2048, kRow = 1 + kSide * 8;
  Bytes rows(kSide * kRow, 0x51);
  for (std::size_t y = 0; y < kSide; ++y) rows[y * kRow] = 0;  // no filter
  Bytes data(compressBound(static_cast<uLong>(rows.size())));
  uLongf size = static_cast<uLongf>(data.size());
  if (compress2(data.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  data.resize(size);
  const Bytes header = PngHeader(kSide, kSide, 16, 6);
  Bytes png(header.begin(), header.begin() + 8);
  AddPngChunk(png, "IHDR", Bytes(header.begin() + 16, header.begin() + 29));
  AddPngChunk(png, "IDAT", data);
  AddPngChunk(png, "IEND", {});
  return png;
}

struct Converted {
  int status;
  std::string err;
};

// ormel-convert in `folder` with its address space limited to `kilobytes`.
Converted ConvertWithin(const TempFolder& folder, int kilobytes, const std::string& args) {
  const std::string err = folder.Path() + "/stderr";
  std::string command = "cd '";
  command += folder.Path();
  command += "' && ulimit -v ";
  command += std::to_string(kilobytes);
  command += " && '" ORMEL_BIN_DIR "/ormel-convert' ";
  command += args;
  command += " >/dev/null 2>'";
  command += err;
  command += "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(err)};
}

TEST(ConverterMemory, FewerLevelsRunAtOnceWhereMemoryIsShort) {
#ifdef ORMEL_SANITIZE
  // AddressSanitizer reserves far more address space than any limit below.
  GTEST_SKIP() << "the sanitizers cannot run within an address space limit";
#endif
  TempFolder folder;
  std::string levels;
  for (int i = 0; i < 16; ++i) {
    std::string name = "l";
    name += std::to_string(i);
    name += ".lev";
    folder.Write(name, Bytes(kLevelPixels, 12));
    levels.append(" ").append(name);
  }
  // Sixteen jobs at once take more than the limit (each thread its stack and
  // heap), one at a time far less.
  const Converted run = ConvertWithin(
      folder, 120'000, "-q -j 16 -s 1 -p '" ORMEL_BIN_DIR "/Liero.act' -o out" + levels);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, ::testing::HasSubstr("ormel-convert: -j 16 lowered to "));
  EXPECT_THAT(run.err,
              ::testing::HasSubstr("(what the available memory holds at about 9 MB a level)"));
  EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("bad_alloc")));
  for (int i = 0; i < 16; ++i) {
    std::string level = "/out/l";
    level += std::to_string(i);
    level += "/Level.png";
    EXPECT_TRUE(fs::exists(folder.Path() + level)) << i;
  }
}

TEST(ConverterMemory, ALevelWithoutTheMemoryItNeedsSaysSo) {
#ifdef ORMEL_SANITIZE
  // AddressSanitizer reserves far more address space than any limit below.
  GTEST_SKIP() << "the sanitizers cannot run within an address space limit";
#endif
  TempFolder folder;
  const Bytes png = LargePng();
  std::string pictures;
  for (const char* role : {"level", "background", "materials"}) {
    std::string file = role;
    folder.Write(file.append(".png"), png);
    pictures.append(" --").append(role).append("-picture ").append(file);
  }
  folder.Write("cave.lev", Bytes(kLevelPixels, 12));
  // Exported, the pictures are read whole: about 50 MB each.
  const Converted run = ConvertWithin(
      folder, 150'000,
      "-q -s 1 -p '" ORMEL_BIN_DIR "/Liero.act' -o out -e layers" + pictures + " cave.lev");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, ::testing::ContainsRegex(
                           "ormel-convert: cave.lev: [a-z]+ picture [a-z]+\\.png: there is not "
                           "enough memory to read it \\(it takes about 50 MB\\)"));
  EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("bad_alloc")));
  EXPECT_FALSE(fs::exists(folder.Path() + "/out/cave"));
}

}  // namespace
