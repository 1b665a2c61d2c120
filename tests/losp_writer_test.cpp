#include "io/losp_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/workspace.h"
#include "io/png_codec.h"
#include "run_as_user.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::ErrorText;
using test::FileNames;
using test::ReadBytes;
using test::ReadText;
using test::RunAsUser;
using test::RunInChild;
using test::TempFolder;
using test::WriteBytes;

constexpr char kMapFile[] = "[Map]\r\nLevel = Level.png\r\n";

class LospWriterTest : public ::testing::Test {
 protected:
  // A composed picture whose every pixel differs from its neighbours.
  void Compose() {
    Bitmap& image = m_ws.Image3.Surface();
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        image.SetPixel(x, y, MakeColor(x & 0xFF, y & 0xFF, (x * 7 + y * 13) & 0xFF));
      }
    }
  }

  // Writes the level, counting the overwrite questions answered with `answer`.
  bool Write(const std::string& folder, const std::string& name, bool answer = true) {
    return WriteLospLevel(m_ws, folder, name, [&] {
      ++m_questions;
      return answer;
    });
  }

  Workspace m_ws;
  TempFolder m_levels;
  int m_questions = 0;
};

TEST_F(LospWriterTest, WritesTheLevelFolderWithMapFileAndPicture) {
  Compose();
  ASSERT_TRUE(Write(m_levels.Path(), "Cave"));
  EXPECT_EQ(m_questions, 0);
  const std::string folder = m_levels / "Cave";
  EXPECT_EQ(LevelFolderPath(m_levels.Path(), "Cave"), folder);
  EXPECT_EQ(ReadText(folder + "/Cave.lev"), kMapFile);
  // Nothing else is left in the folder (no temporary files).
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 2);

  const PngPicture png = DecodePng(ReadBytes(folder + "/Level.png"));
  const Bitmap& image = *m_ws.Image3.Picture().Shown();
  ASSERT_EQ(png.display.Width(), kLevelWidth);
  ASSERT_EQ(png.display.Height(), kFinalHeight);
  for (int y = 0; y < kFinalHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      ASSERT_EQ(png.display.GetPixel(x, y), image.GetPixel(x, y)) << x << "," << y;
    }
  }
}

TEST_F(LospWriterTest, NameIsUsedAsTyped) {
  Compose();
  ASSERT_TRUE(Write(m_levels.Path(), " My Cave "));
  EXPECT_EQ(ReadText(m_levels / " My Cave / My Cave .lev"), kMapFile);
}

TEST_F(LospWriterTest, SecondSaveAsksAndRewritesIdenticalFiles) {
  Compose();
  ASSERT_TRUE(Write(m_levels.Path(), "Cave"));
  const auto map = ReadBytes(m_levels / "Cave/Cave.lev");
  const auto png = ReadBytes(m_levels / "Cave/Level.png");
  WriteBytes(m_levels / "Cave/notes.txt", std::string("mine"));

  ASSERT_TRUE(Write(m_levels.Path(), "Cave"));
  EXPECT_EQ(m_questions, 1);
  EXPECT_EQ(ReadBytes(m_levels / "Cave/Cave.lev"), map);
  EXPECT_EQ(ReadBytes(m_levels / "Cave/Level.png"), png);
  EXPECT_EQ(ReadText(m_levels / "Cave/notes.txt"), "mine");  // other files untouched
}

TEST_F(LospWriterTest, DecliningTheQuestionWritesNothing) {
  Compose();
  fs::create_directory(m_levels / "Cave");
  EXPECT_FALSE(Write(m_levels.Path(), "Cave", /*answer=*/false));
  EXPECT_EQ(m_questions, 1);
  EXPECT_TRUE(fs::is_empty(m_levels / "Cave"));
}

TEST_F(LospWriterTest, SavingBeforeComposingWritesNothing) {
  EXPECT_EQ(ErrorText([&] { Write(m_levels.Path(), "Cave"); }),
            "Create the level before saving it");
  EXPECT_EQ(m_questions, 0);
  EXPECT_FALSE(fs::exists(m_levels / "Cave"));
}

// Each way the level folder cannot be made has its own words, and nothing is
// left behind.
TEST_F(LospWriterTest, LevelFolderThatCannotBeMadeSaysWhy) {
  Compose();
  WriteBytes(m_levels / "file", std::string("x"));
  fs::create_symlink("loop", m_levels / "loop");
  fs::create_directories(m_levels / "ok");
  const std::string longName(300, 'n');
  const struct {
    std::string levels;
    std::string name;
    std::string line;
  } cases[] = {
      {m_levels / "missing", "Cave",
       "Invalid filename. The LOSP levels folder " + (m_levels / "missing") + " does not exist."},
      {m_levels / "file", "Cave",
       "Invalid filename. The LOSP levels folder " + (m_levels / "file") +
           " is a file, not a folder."},
      {m_levels / "loop", "Cave",
       "Invalid filename. The symbolic links of " + (m_levels / "loop") +
           " lead round in a circle."},
      {m_levels / longName, "Cave",
       "Invalid filename. The name " + (m_levels / longName) + " is too long."},
      {m_levels / "ok", "a/b",
       "Invalid filename. The level name a/b holds a \"/\", which no folder name can hold."},
      {m_levels / "ok", longName,
       "Invalid filename. The level name " + longName + " is too long for a folder name."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::ErrorLineOf([&] { Write(c.levels, c.name); }), c.line) << c.levels;
  }
  EXPECT_EQ(FileNames(m_levels.Path()), (std::vector<std::string>{"file", "loop", "ok"}));
  EXPECT_TRUE(fs::is_empty(m_levels / "ok"));

  // A levels folder that may not be written refuses the write.
  ::chmod(m_levels.Path().c_str(), 0755);
  fs::create_directory(m_levels / "readonly");
  ::chmod((m_levels / "readonly").c_str(), 0555);
  EXPECT_EQ(
      RunAsUser([&] { return test::ErrorLineOf([&] { Write(m_levels / "readonly", "Cave"); }); }),
      "File access denied. The LOSP levels folder " + (m_levels / "readonly") + " is read-only.");
  EXPECT_TRUE(fs::is_empty(m_levels / "readonly"));
}

// A levels folder that does not exist is made, with the folders on the way,
// when the caller's question answers yes; a no writes nothing.
TEST_F(LospWriterTest, MissingLevelsFolderIsMadeWhenConfirmed) {
  Compose();
  const std::string levels = m_levels / "LOSP/Levels";
  int asked = 0;
  const auto save = [&](bool answer) {
    return WriteLospLevel(
        m_ws, levels, "Cave", [] { return true; }, ReadOnlyTarget::kRefuse, Flush::kNow,
        [&] {
          ++asked;
          return answer;
        });
  };
  EXPECT_FALSE(save(false));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(FileNames(m_levels.Path()), std::vector<std::string>{});
  EXPECT_TRUE(save(true));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadText(levels + "/Cave/Cave.lev"), kMapFile);
  EXPECT_TRUE(save(true));
  EXPECT_EQ(asked, 2);  // the folder is there now
}

// A levels folder that is not a full path (an options file of an earlier
// version holds a Windows one) is not set: nothing is asked and nothing is
// made relative to the working folder, even where a folder of that name is
// (replacing a level there is not asked about either).
TEST_F(LospWriterTest, LevelsFolderThatIsNotAFullPathIsNeverMade) {
  Compose();
  const test::ScopedWorkingFolder working(m_levels.Path());
  fs::create_directories("levels/Cave");
  for (const std::string levels :
       {"C:\\Games\\LOSP\\Levels", "LOSP/Levels", "./LOSP", "~/LOSP/Levels", "levels", ""}) {
    int asked = 0;
    const auto confirm = [&] { return ++asked > 0; };
    EXPECT_EQ(ErrorText([&] { MakeLevelsFolder(levels, confirm); }),
              "Choose the LOSP Levels folder on Options first")
        << levels;
    EXPECT_EQ(ErrorText([&] {
                WriteLospLevel(m_ws, levels, "Cave", confirm, ReadOnlyTarget::kRefuse, Flush::kNow,
                               confirm);
              }),
              "Choose the LOSP Levels folder on Options first")
        << levels;
    EXPECT_EQ(asked, 0) << levels;
  }
  EXPECT_EQ(FileNames(m_levels.Path()), std::vector<std::string>{"levels"});
  EXPECT_EQ(FileNames(m_levels / "levels"), std::vector<std::string>{"Cave"});
  EXPECT_TRUE(fs::is_empty(m_levels / "levels/Cave"));
}

// A save that fails halfway (here the picture: a folder stands in its place,
// or the disk is full) removes the files it wrote that were not there before
// and the level folder it made; what was there before stays as it was.
TEST_F(LospWriterTest, FailedSaveRemovesWhatItCreated) {
  Compose();
  fs::create_directories(m_levels / "Cave/Level.png");
  WriteBytes(m_levels / "Cave/notes.txt", std::string("mine"));
  EXPECT_EQ(ErrorText([&] { Write(m_levels.Path(), "Cave"); }),
            "Cannot create file " + (m_levels / "Cave/Level.png"));
  EXPECT_EQ(FileNames(m_levels / "Cave"), (std::vector<std::string>{"Level.png", "notes.txt"}));

  // The size limit lets the map file through and stops the picture.
  const auto saveWithFullDisk = [&](const std::string& name) {
    return RunInChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1000, 1000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      return ErrorText([&] { Write(m_levels.Path(), name); });
    });
  };
  EXPECT_EQ(saveWithFullDisk("New"), "Disk full");
  EXPECT_FALSE(fs::exists(m_levels / "New"));

  ASSERT_TRUE(Write(m_levels.Path(), "Old"));
  const auto map = ReadBytes(m_levels / "Old/Old.lev");
  const auto png = ReadBytes(m_levels / "Old/Level.png");
  EXPECT_EQ(saveWithFullDisk("Old"), "Disk full");
  EXPECT_EQ(FileNames(m_levels / "Old"), (std::vector<std::string>{"Level.png", "Old.lev"}));
  EXPECT_EQ(ReadBytes(m_levels / "Old/Old.lev"), map);
  EXPECT_EQ(ReadBytes(m_levels / "Old/Level.png"), png);
}

// A Level.png that is a symbolic link stays one, and the level goes into the
// file it names.
TEST_F(LospWriterTest, SymlinkedLevelPictureStaysALink) {
  Compose();
  fs::create_directories(m_levels / "Cave");
  fs::create_directories(m_levels / "shared");
  fs::create_symlink("../shared/cave.png", m_levels / "Cave/Level.png");
  ASSERT_TRUE(Write(m_levels.Path(), "Cave"));
  EXPECT_TRUE(fs::is_symlink(m_levels / "Cave/Level.png"));
  EXPECT_EQ(DecodePng(ReadBytes(m_levels / "shared/cave.png")).display.Height(), kFinalHeight);
  EXPECT_EQ(FileNames(m_levels / "Cave"), (std::vector<std::string>{"Cave.lev", "Level.png"}));
}

// A level folder that is another user's link (in a levels folder everyone may
// write) is not followed, as such a link to a file is not: it could point at
// any folder of the writer's. The writer's own link is.
TEST_F(LospWriterTest, AnotherUsersLinkedLevelFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a link of another user's";
  Compose();
  ::chmod(m_levels.Path().c_str(), 01777);
  const std::string victim = m_levels / "victim";
  const std::string shared = m_levels / "shared";
  fs::create_directories(victim);
  fs::create_directories(shared);
  WriteBytes(victim + "/Level.png", std::string("mine"));
  ::chmod(shared.c_str(), 01777);
  for (const std::string& path : {victim, victim + "/Level.png"}) {
    ::chown(path.c_str(), test::kNobody, test::kNobody);
  }
  fs::create_symlink(victim, shared + "/cave2");
  ASSERT_EQ(::lchown((shared + "/cave2").c_str(), 4242, 4242), 0);
  fs::create_symlink(victim, shared + "/own");
  ASSERT_EQ(::lchown((shared + "/own").c_str(), test::kNobody, test::kNobody), 0);

  EXPECT_EQ(RunAsUser([&] { return test::ErrorLineOf([&] { Write(shared, "cave2"); }); }),
            "File access denied. The level folder " + shared +
                "/cave2 is a symbolic link of another user's and is not followed.");
  const std::vector<std::uint8_t> mine{'m', 'i', 'n', 'e'};
  EXPECT_EQ(ReadBytes(victim + "/Level.png"), mine);
  EXPECT_EQ(RunAsUser([&] { return Write(shared, "own") ? "written" : "not"; }), "written");
  EXPECT_EQ(DecodePng(ReadBytes(victim + "/Level.png")).display.Height(), kFinalHeight);
}

// Two writers of one level folder take turns: while one holds it, the other
// is told and changes nothing.
TEST_F(LospWriterTest, AFolderBeingWrittenIsNotWrittenByAnother) {
  Compose();
  fs::create_directories(m_levels / "Cave");
  test::WriteBytes(m_levels / "Cave/Level.png", "old");
  const int other = ::open((m_levels / "Cave").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);  // as another save holds it
  EXPECT_EQ(test::ErrorLineOf([&] { Write(m_levels.Path(), "Cave"); }),
            "Another save is writing the level folder " + (m_levels / "Cave") +
                ". Try again when it is done.");
  EXPECT_EQ(FileNames(m_levels / "Cave"), std::vector<std::string>{"Level.png"});
  ::close(other);
  EXPECT_TRUE(Write(m_levels.Path(), "Cave"));
  EXPECT_EQ(FileNames(m_levels / "Cave"), (std::vector<std::string>{"Cave.lev", "Level.png"}));
}

// A level folder that takes no new file is refused with the reason, writable
// files or not (they are never written in place); read-only files are
// refused unless replacing them is asked.
TEST_F(LospWriterTest, ReadOnlyFolderAndReadOnlyFiles) {
  Compose();
  ASSERT_TRUE(Write(m_levels.Path(), "Cave"));
  const auto png = ReadBytes(m_levels / "Cave/Level.png");
  WriteBytes(m_levels / "Cave/Level.png", std::string("old"));
  ::chmod(m_levels.Path().c_str(), 0755);
  for (const char* file : {"Cave/Cave.lev", "Cave/Level.png"}) {
    ::chmod((m_levels / file).c_str(), 0666);
  }
  ::chmod((m_levels / "Cave").c_str(), 0555);
  EXPECT_EQ(RunAsUser([&] { return test::ErrorLineOf([&] { Write(m_levels.Path(), "Cave"); }); }),
            "File access denied. The folder " + (m_levels / "Cave") +
                " takes no new file from you, and " + (m_levels / "Cave/Cave.lev") +
                " is only ever replaced whole, never written in place. Make the folder "
                "writable, or write into another folder.");
  ::chmod((m_levels / "Cave").c_str(), 0755);
  EXPECT_EQ(ReadText(m_levels / "Cave/Level.png"), "old");
  EXPECT_EQ(FileNames(m_levels / "Cave"), (std::vector<std::string>{"Cave.lev", "Level.png"}));

  ::chmod((m_levels / "Cave/Level.png").c_str(), 0444);
  EXPECT_EQ(test::ErrorLineOf([&] { Write(m_levels.Path(), "Cave"); }),
            "Cannot create file " + (m_levels / "Cave/Level.png") + ". " +
                (m_levels / "Cave/Level.png") + " is read-only.");
  ::chmod((m_levels / "Cave/Cave.lev").c_str(), 0444);
  EXPECT_EQ(test::ErrorLineOf([&] { Write(m_levels.Path(), "Cave"); }),
            "File access denied. " + (m_levels / "Cave/Cave.lev") + " is read-only.");
  EXPECT_TRUE(WriteLospLevel(
      m_ws, m_levels.Path(), "Cave", [] { return true; }, ReadOnlyTarget::kReplace));
  EXPECT_EQ(ReadBytes(m_levels / "Cave/Level.png"), png);
}

}  // namespace
}  // namespace ormel
