#include "io/losp_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/workspace.h"
#include "io/png_codec.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::ErrorText;
using test::ReadBytes;
using test::ReadText;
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

TEST_F(LospWriterTest, MissingLevelsFolderIsAnInvalidFilename) {
  Compose();
  const std::string missing = m_levels / "missing";
  EXPECT_EQ(ErrorText([&] { Write(missing, "Cave"); }), "Invalid filename");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(LospWriterTest, PictureThatCannotBeCreatedNamesItsPath) {
  Compose();
  // A folder where the picture should go cannot be replaced by a file; the
  // map file is written before that.
  fs::create_directories(m_levels / "Cave/Level.png");
  EXPECT_EQ(ErrorText([&] { Write(m_levels.Path(), "Cave"); }),
            "Cannot create file " + (m_levels / "Cave/Level.png"));
  EXPECT_EQ(ReadText(m_levels / "Cave/Cave.lev"), kMapFile);
}

}  // namespace
}  // namespace ormel
