// The rules of a batch both programs share: existing levels, the output
// folder, the seed, and the words that sum a batch up.
#include "convert/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "test_support.h"

namespace ormel {
namespace {

// A level folder counts as existing when it holds Level.png or a map file
// that is not this program's; one that holds neither was left unfinished.
TEST(BatchTest, LevelExists) {
  struct Case {
    const char* what;
    const char* mapFile;  // null: none
    bool picture;
    bool exists;
  };
  const Case cases[] = {
      {"no folder", nullptr, false, false},
      {"an empty folder", "", false, false},
      {"Level.png alone", "", true, true},
      {"the map file this program writes", "[Map]\r\nLevel = Level.png\r\n", false, false},
      {"both files", "[Map]\r\nLevel = Level.png\r\n", true, true},
      {"a map file of the user's", "[Map]\r\nLevel = Other.png\r\n", false, true},
  };
  for (const Case& c : cases) {
    test::TempFolder levels;
    if (c.mapFile) {
      std::filesystem::create_directory(levels / "Cave");
      if (*c.mapFile) test::WriteBytes(levels / "Cave/Cave.lev", c.mapFile);
      if (c.picture) test::WriteBytes(levels / "Cave/Level.png", "png");
    }
    EXPECT_EQ(LevelExists(levels.Path(), "Cave"), c.exists) << c.what;
  }
}

// The end of a batch flushes each file system written to once: the output
// folder's, and another one reached through a linked level folder.
TEST(BatchTest, FlushesEveryFileSystemWrittenTo) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  test::TempFolder levels;
  test::TempFolder elsewhere("/dev/shm");
  struct stat here {
  }, there{};
  ::stat(levels.Path().c_str(), &here);
  ::stat(elsewhere.Path().c_str(), &there);
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the file system of /tmp";
  test::WriteBytes(elsewhere / "palette.act", test::DistinctPaletteBytes());
  test::WriteBytes(elsewhere / "cave.lev", test::PatternLevelBytes(176400));
  std::filesystem::create_directory(elsewhere / "cave");
  std::filesystem::create_directory_symlink(elsewhere / "cave", levels / "cave");
  ConvertSettings settings;
  settings.outputFolder = levels.Path();
  settings.palettePath = elsewhere / "palette.act";
  settings.flush = Flush::kLater;
  const std::vector<LevelReport> reports{ConvertLevel({elsewhere / "cave.lev", "cave"}, settings),
                                         ConvertLevel({elsewhere / "cave.lev", "hill"}, settings)};
  ASSERT_EQ(reports[0].outcome, LevelOutcome::kWritten) << reports[0].message;
  ASSERT_EQ(reports[1].outcome, LevelOutcome::kWritten) << reports[1].message;
  EXPECT_EQ(reports[0].writtenFiles,
            (std::vector<std::string>{elsewhere / "cave/cave.lev", elsewhere / "cave/Level.png"}));
  EXPECT_EQ(FoldersToFlush({levels.Path(), ""}, reports),
            (std::vector<std::string>{levels.Path(), elsewhere / "cave"}));
  FlushBatch({levels.Path()}, reports);
}

// A level that fails because its file is no level says so, so that the Pack
// page counts it as not a level even before its thumbnail told it; one that
// fails later, or for another reason, does not.
TEST(BatchTest, FailuresOfFilesThatAreNoLevels) {
  struct Case {
    const char* what;
    test::Bytes bytes;  // of the level file; none: no file
    bool levelsFolderIsAFile;
    LevelOutcome outcome;
    bool notALevel;
  };
  const test::Bytes level = test::PatternLevelBytes(176400);
  const test::Bytes cut(level.begin(), level.begin() + 1000);
  const Case cases[] = {
      {"a level", level, false, LevelOutcome::kWritten, false},
      {"a text file", {'n', 'o', 't', 'e', 's', '\n'}, false, LevelOutcome::kFailed, true},
      {"a level cut short", cut, false, LevelOutcome::kFailed, true},
      {"no file", {}, false, LevelOutcome::kFailed, true},
      {"a level that cannot be written", level, true, LevelOutcome::kFailed, false},
  };
  for (const Case& c : cases) {
    test::TempFolder dir;
    test::WriteBytes(dir / "palette.act", test::DistinctPaletteBytes());
    if (!c.bytes.empty()) test::WriteBytes(dir / "cave.lev", c.bytes);
    ConvertSettings settings;
    settings.outputFolder = dir / "levels";
    if (c.levelsFolderIsAFile) {
      test::WriteBytes(settings.outputFolder, "x");
    } else {
      std::filesystem::create_directory(settings.outputFolder);
    }
    settings.palettePath = dir / "palette.act";
    const LevelReport report = ConvertLevel({dir / "cave.lev", "cave"}, settings);
    EXPECT_EQ(report.outcome, c.outcome) << c.what << ": " << report.message;
    EXPECT_EQ(report.notALevel, c.notALevel) << c.what;
  }
}

TEST(BatchTest, OutputFolder) {
  test::TempFolder dir;
  MakeOutputFolder("output folder", dir / "a/b");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));
  test::WriteBytes(dir / "file", "x");
  EXPECT_EQ(test::ErrorText([&] { MakeOutputFolder("output folder", dir / "file/c"); }),
            "Cannot create the output folder " + (dir / "file/c") + ": Not a directory");
}

TEST(BatchTest, ReadSeed) {
  EXPECT_EQ(ReadSeed("0"), 0u);
  EXPECT_EQ(ReadSeed("007"), 7u);
  EXPECT_EQ(ReadSeed("4294967295"), 4294967295u);
  for (const char* text : {"", "4294967296", "-1", "+1", " 1", "1 ", "1e3", "x"}) {
    EXPECT_EQ(ReadSeed(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(BatchTest, Summary) {
  std::vector<LevelReport> reports(6);
  const LevelOutcome outcomes[] = {LevelOutcome::kWritten,  LevelOutcome::kWritten,
                                   LevelOutcome::kExisting, LevelOutcome::kFailed,
                                   LevelOutcome::kFailed,   LevelOutcome::kFailed};
  for (std::size_t i = 0; i < reports.size(); ++i) reports[i].outcome = outcomes[i];
  BatchTally tally = TallyOf(reports);
  EXPECT_EQ(BatchSummary(tally), "2 written, 1 existing, 3 failed");
  EXPECT_EQ(BatchSummary(tally, " (note)"), "2 written, 1 existing (note), 3 failed");
  tally.existing = 0;
  tally.notConverted = 4;
  EXPECT_EQ(BatchSummary(tally, " (note)"), "2 written, 0 existing, 3 failed, 4 not converted");
}

}  // namespace
}  // namespace ormel
