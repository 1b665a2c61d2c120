// The level being made, apart from the window: where each layer came from,
// the final picture following the layers, the question about layers made
// for another level, unsaved work, and the guarded save.
#include "convert/level_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "io/layer_files.h"
#include "io/level_reader.h"
#include "io/liero_writer.h"
#include "test_support.h"

namespace ormel {
namespace {

constexpr TColor kPictureColor = MakeColor(7, 8, 9);

class LevelDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteBytes(dir / "Liero.act", test::DistinctPaletteBytes());
    test::Bytes level = test::PatternLevelBytes(kLevelPixels);
    test::WriteBytes(cave, level);
    std::reverse(level.begin(), level.end());
    test::WriteBytes(other, level);
    std::filesystem::create_directory(levels);
  }

  // A 504 x 350 picture file of one colour.
  std::string Picture(const std::string& name, TColor color = kPictureColor) {
    LayerHolder holder(kLevelWidth, kLevelHeight);
    Bitmap bitmap(kLevelWidth, kLevelHeight);
    for (int y = 0; y < kLevelHeight; ++y) {
      for (int x = 0; x < kLevelWidth; ++x) bitmap.SetPixel(x, y, color);
    }
    holder.SetPicture(LayerPicture::FromBitmap(std::move(bitmap)));
    const std::string file = dir / name;
    SaveLayerPicture(holder, file);
    return file;
  }

  // Load, Calculate, Calculate Materials, Create Level.
  void MakeLevel(const std::string& levelFile) {
    doc.LoadLevel(levelFile);
    doc.CalculateBackground();
    doc.CalculateMaterials();
    doc.Compose();
  }

  // Saves as `name`; replacing an existing level is answered `replace`.
  bool Save(const std::string& name, bool replace = true,
            const std::vector<std::string>& linked = {}) {
    return doc.Save(levels, name, linked,
                    [&] {
                      ++replaceAsked;
                      return replace;
                    },
                    {});
  }

  TColor FinalPixel(int x, int y) const {
    return doc.Work().Image3.Picture().Shown()->GetPixel(x, y);
  }
  TColor LayerPixel(const LayerHolder& holder, int x, int y) const {
    return holder.Picture().Shown()->GetPixel(x, y);
  }

  test::TempFolder dir;
  const std::string levels = dir / "levels";
  const std::string cave = dir / "cave.lev";
  const std::string other = dir / "other.lev";
  std::vector<std::pair<LayerId, LayerSource>> replaced;
  LevelDocument doc{{dir.Folder(), ""},
                    [this](LayerId id, LayerSource source) { replaced.emplace_back(id, source); }};
  int replaceAsked = 0;
};

// What a layer shows, to compare one moment with another.
std::vector<std::uint8_t> PixelsOf(const LayerHolder& holder) {
  const Bitmap* shown = holder.Picture().Shown();
  return shown ? shown->Pixels() : std::vector<std::uint8_t>();
}

// Every layer tells where it came from, and the window is told of each change.
TEST_F(LevelDocumentTest, LayersRecordWhereTheyCameFrom) {
  MakeLevel(cave);
  const std::string png = Picture("bg.png");
  EXPECT_FALSE(doc.LoadPicture(LayerId::kBackground, png));
  const std::vector<std::pair<LayerId, LayerSource>> expected{
      {LayerId::kLevel, LayerSource::kLevel},
      {LayerId::kBackground, LayerSource::kCalculate},
      {LayerId::kMaterials, LayerSource::kMaterials},
      {LayerId::kBackground, LayerSource::kPictureFile}};
  EXPECT_EQ(replaced, expected);
  EXPECT_EQ(doc.Record(LayerId::kLevel).drawnFor, cave);
  EXPECT_EQ(doc.Record(LayerId::kMaterials).drawnFor, cave);
  EXPECT_EQ(doc.Record(LayerId::kBackground).file, png);
  EXPECT_EQ(doc.Record(LayerId::kBackground).drawnFor, "");
  doc.CreateBackground();
  EXPECT_EQ(doc.Record(LayerId::kBackground).source, LayerSource::kCreate);
  EXPECT_EQ(doc.Record(LayerId::kBackground).file, "");
}

// After "Create Level" the final picture follows every change of a layer; a
// layer that cannot be composed takes the final picture away, and saving
// then says why and writes nothing.
TEST_F(LevelDocumentTest, FinalPictureFollowsLayers) {
  MakeLevel(cave);
  ASSERT_TRUE(Save("Cave"));
  doc.LoadPicture(LayerId::kBackground, Picture("bg.png"));
  doc.RecomposeIfStale();
  EXPECT_EQ(FinalPixel(3, 353), kPictureColor);

  doc.CalculateBackground();
  doc.RecomposeIfStale();
  EXPECT_EQ(FinalPixel(3, 353), LayerPixel(doc.Work().BGImage, 3, 3));

  const test::Bytes saved = test::ReadBytes(levels + "/Cave/Level.png");
  doc.PlacePicture(LayerId::kMaterials, LayerPicture::Frame(504, 350, nullptr), dir / "m.wmf");
  doc.RecomposeIfStale();
  EXPECT_TRUE(doc.Work().Image3.IsEmpty());
  EXPECT_EQ(test::ErrorText([&] { Save("Cave"); }),
            "Can only modify an image if it contains a bitmap");
  EXPECT_EQ(replaceAsked, 0);
  EXPECT_EQ(test::ReadBytes(levels + "/Cave/Level.png"), saved);
}

// A final picture composed from layers never made (white thirds) is asked
// about before it is saved; layers loaded or opened count as made.
TEST_F(LevelDocumentTest, LayersNeverMadeAreAskedAbout) {
  EXPECT_EQ(doc.BlankLayersQuestion(), std::nullopt);  // nothing composed
  doc.LoadLevel(cave);
  doc.Compose();
  EXPECT_EQ(doc.BlankLayersQuestion(),
            "The background and materials layers were never made. Save anyway?");
  doc.CalculateMaterials();
  EXPECT_EQ(doc.BlankLayersQuestion(), "The background layer was never made. Save anyway?");
  doc.LoadPicture(LayerId::kBackground, Picture("bg.png"));
  EXPECT_EQ(doc.BlankLayersQuestion(), std::nullopt);

  LevelDocument fresh;
  fresh.Compose();
  EXPECT_EQ(fresh.BlankLayersQuestion(),
            "The level, background and materials layers were never made. Save anyway?");
}

// A new level takes the final picture of the previous one away, keeps the
// layers, and is saved only once composed.
TEST_F(LevelDocumentTest, NewLevelStartsUncomposed) {
  MakeLevel(cave);
  ASSERT_TRUE(Save("Cave"));
  doc.LoadPicture(LayerId::kBackground, Picture("bg.bmp"));
  doc.LoadLevel(cave);
  EXPECT_FALSE(doc.Composed());
  EXPECT_TRUE(doc.Work().Image3.IsEmpty());
  EXPECT_EQ(LayerPixel(doc.Work().BGImage, 3, 3), kPictureColor);
  EXPECT_FALSE(doc.Work().MaterImage.IsEmpty());
  EXPECT_EQ(test::ErrorText([&] { Save("Cave"); }), "Create the level before saving it");

  doc.Compose();
  EXPECT_TRUE(Save("Cave"));
  EXPECT_EQ(FinalPixel(3, 353), kPictureColor);
}

// Layers a command drew for one level are not used for another without a
// question naming both files; layers from picture files are never asked
// about; "use them" holds for that level until the layer changes.
TEST_F(LevelDocumentTest, LayersMadeForAnotherLevel) {
  MakeLevel(cave);
  EXPECT_EQ(doc.ForeignLayersQuestion(), std::nullopt);
  doc.LoadLevel(other);
  const std::string both =
      "The background and materials were made for cave.lev.\rCalculate them again for other.lev?";
  EXPECT_EQ(doc.ForeignLayersQuestion(), both);
  doc.AnswerForeignLayers(LayerAnswer::kCancel);
  EXPECT_EQ(doc.ForeignLayersQuestion(), both);

  // Calculate again: the same commands for the level now loaded.
  doc.AnswerForeignLayers(LayerAnswer::kCalculateAgain);
  EXPECT_EQ(doc.ForeignLayersQuestion(), std::nullopt);
  Workspace expected;
  expected.levelMap = doc.Work().levelMap;
  RenderMaterialLayer(expected);
  EXPECT_EQ(doc.Work().MaterImage.Picture().Shown()->Pixels(),
            expected.MaterImage.Picture().Shown()->Pixels());
  EXPECT_EQ(doc.Record(LayerId::kMaterials).drawnFor, other);

  doc.LoadPicture(LayerId::kBackground, Picture("bg.png"));
  doc.LoadLevel(cave);
  EXPECT_EQ(doc.ForeignLayersQuestion(),
            "The materials were made for other.lev.\rCalculate them again for cave.lev?");
  const auto materials = doc.Work().MaterImage.Picture().Shown()->Pixels();
  doc.AnswerForeignLayers(LayerAnswer::kUseThem);
  EXPECT_EQ(doc.ForeignLayersQuestion(), std::nullopt);
  EXPECT_EQ(doc.Work().MaterImage.Picture().Shown()->Pixels(), materials);
}

// Files of one name in two folders are named by their whole paths.
TEST_F(LevelDocumentTest, SameNamesShowWholePaths) {
  std::filesystem::create_directory(dir / "a");
  const std::string second = dir / "a/cave.lev";
  std::filesystem::copy_file(other, second);
  doc.LoadLevel(cave);
  doc.CalculateBackground();
  doc.LoadLevel(second);
  EXPECT_EQ(doc.ForeignLayersQuestion(),
            "The background was made for " + cave + ".\rCalculate it again for " + second + "?");
}

// Work is unsaved once a layer changed since the level was saved or
// opened; loading a level alone changes nothing to save.
TEST_F(LevelDocumentTest, UnsavedWork) {
  EXPECT_FALSE(doc.HasUnsavedWork());
  doc.LoadLevel(cave);
  EXPECT_FALSE(doc.HasUnsavedWork());
  doc.CalculateBackground();
  EXPECT_TRUE(doc.HasUnsavedWork());
  doc.Compose();
  ASSERT_TRUE(Save("Cave"));
  EXPECT_FALSE(doc.HasUnsavedWork());
  doc.CalculateMaterials();
  EXPECT_TRUE(doc.HasUnsavedWork());
  EXPECT_FALSE(Save("Cave", false));
  EXPECT_TRUE(doc.HasUnsavedWork());

  // An opened LOSP level is as saved, composed, and never asked about.
  doc.OpenLosp(levels + "/Cave");
  EXPECT_FALSE(doc.HasUnsavedWork());
  EXPECT_TRUE(doc.Composed());
  EXPECT_EQ(doc.Record(LayerId::kMaterials).source, LayerSource::kLospLevel);
  // A picture in the level layer of the LOSP level: nothing to ask, though
  // a Liero level was loaded before it.
  doc.LoadPicture(LayerId::kLevel, Picture("retouched.png"));
  EXPECT_EQ(doc.ForeignLayersQuestion(), std::nullopt);
  EXPECT_EQ(doc.LayerLevelNote(LayerId::kBackground), "");

  // Another Liero level's level layer over them: they are another level's.
  doc.LoadLevel(other);
  EXPECT_EQ(doc.ForeignLayersQuestion(),
            "The background and materials are those of the LOSP level Cave.\r"
            "Calculate them for other.lev?");
}

// After a LOSP level is opened over a Liero level, the commands drawing from
// that hidden level ask first, naming both; "Create" only when the hidden
// level brought its own palette. Yes holds until another level is loaded or
// opened; a Liero level loaded after the LOSP level is asked about no more.
TEST_F(LevelDocumentTest, HiddenLevelIsAskedAboutAfterOpeningLosp) {
  constexpr LevelCommand kCommands[] = {LevelCommand::kCalculateBackground,
                                        LevelCommand::kCreateBackground,
                                        LevelCommand::kCalculateMaterials};
  const auto asked = [&] {
    std::vector<std::optional<std::string>> questions;
    for (LevelCommand command : kCommands) questions.push_back(doc.HiddenLevelQuestion(command));
    return questions;
  };
  const std::vector<std::optional<std::string>> none(3);
  MakeLevel(cave);
  EXPECT_EQ(asked(), none);
  ASSERT_TRUE(Save("Cave"));

  // A power level carries its palette: "Create" draws its colours too.
  test::WriteBytes(other,
                   test::Joined({test::PatternLevelBytes(kLevelPixels),
                                 test::Bytes{'P', 'O', 'W', 'E', 'R', 'L', 'E', 'V', 'E', 'L'},
                                 test::Bytes(768, 0x15)}));
  doc.LoadLevel(other);
  ASSERT_TRUE(doc.LevelContents().ownPalette);
  doc.OpenLosp(levels + "/Cave");
  const std::string open =
      "The layers open are those of the LOSP level Cave, but the Liero level loaded is "
      "other.lev.\r";
  const std::vector<std::optional<std::string>> questions{
      open + "Calculate the background from other.lev?",
      open + "Create the background in the colours of other.lev?",
      open + "Calculate the materials from other.lev?"};
  EXPECT_EQ(asked(), questions);
  doc.DrawFromHiddenLevel();
  EXPECT_EQ(asked(), none);
  doc.OpenLosp(levels + "/Cave");
  EXPECT_EQ(asked(), questions);

  // A classic level takes the palette of the options, as any level would.
  doc.LoadLevel(cave);
  EXPECT_EQ(asked(), none);
  doc.OpenLosp(levels + "/Cave");
  EXPECT_EQ(doc.HiddenLevelQuestion(LevelCommand::kCalculateMaterials),
            "The layers open are those of the LOSP level Cave, but the Liero level loaded is "
            "cave.lev.\rCalculate the materials from cave.lev?");
  EXPECT_EQ(doc.HiddenLevelQuestion(LevelCommand::kCreateBackground), std::nullopt);

  // No Liero level before the LOSP level: nothing hidden to draw from.
  LevelDocument fresh{{dir.Folder(), ""}};
  fresh.OpenLosp(levels + "/Cave");
  EXPECT_EQ(fresh.HiddenLevelQuestion(LevelCommand::kCalculateMaterials), std::nullopt);
}

// A Liero level, or a layer's picture, kept in the level folder it is saved
// into is the user's: the save refuses before asking to replace anything.
TEST_F(LevelDocumentTest, SaveNeverWritesOverItsInputs) {
  std::filesystem::create_directory(levels + "/Cave");
  const std::string kept = levels + "/Cave/Cave.lev";
  std::filesystem::copy_file(cave, kept);
  MakeLevel(kept);
  EXPECT_EQ(test::ErrorText([&] { Save("Cave"); }),
            kept + " is one of the files this level is converted from; it is not written over");
  EXPECT_EQ(test::ReadBytes(kept), test::ReadBytes(cave));
  EXPECT_FALSE(std::filesystem::exists(levels + "/Cave/Level.png"));

  const std::string picture = levels + "/Cave/Level.png";
  std::filesystem::rename(Picture("bg.png"), picture);
  MakeLevel(cave);
  EXPECT_EQ(test::ErrorText([&] { Save("Cave", true, {picture}); }),
            picture + " is one of the files this level is converted from; it is not written over");
  EXPECT_EQ(replaceAsked, 0);
}

// An existing level is replaced only on a yes; a missing levels folder is
// made only on a yes.
TEST_F(LevelDocumentTest, SaveAsksBeforeReplacingOrMaking) {
  MakeLevel(cave);
  ASSERT_TRUE(Save("Cave"));
  const std::string picture = levels + "/Cave/Level.png";
  test::WriteBytes(picture, "marker");
  EXPECT_FALSE(Save("Cave", false));
  EXPECT_EQ(test::ReadText(picture), "marker");
  EXPECT_TRUE(Save("Cave", true));
  EXPECT_EQ(replaceAsked, 2);
  EXPECT_TRUE(test::ReadText(picture).starts_with("\x89PNG"));

  const std::string missing = dir / "LOSP/Levels";
  for (const bool make : {false, true}) {
    int asked = 0;
    const bool saved = doc.Save(missing, "Cave", {}, {}, [&] {
      ++asked;
      return make;
    });
    EXPECT_EQ(saved, make);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(std::filesystem::exists(missing + "/Cave/Level.png"), make);
  }

  // A levels folder that is not a full path is refused before anything is
  // asked, though the working folder holds one of that name.
  const test::ScopedWorkingFolder working(dir.Folder());
  int asked = 0;
  for (const std::string relative : {"levels", "LOSP/Levels"}) {
    EXPECT_EQ(test::ErrorText([&] {
                doc.Save(
                    relative, "Relative", {}, [&] { return ++asked > 0; },
                    [&] { return ++asked > 0; });
              }),
              "Choose the LOSP Levels folder on Options first");
  }
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "LOSP/Levels/Relative"));
  EXPECT_EQ(test::FileNames(levels), std::vector<std::string>{"Cave"});
}

}  // namespace
}  // namespace ormel

namespace ormel {
namespace {

// "Save Liero level…": the layers as they are, back into a Liero level that
// loads with every pixel the game plays as its class in its colour, and
// every pixel on an entry the game plays as its class; never over a file
// the level is made of; layers never made are asked about first, composed
// or not.
TEST_F(LevelDocumentTest, SavesTheLayersAsALieroLevel) {
  doc.LoadLevel(cave);
  EXPECT_EQ(doc.BlankLayersQuestion(true),
            "The background and materials layers were never made. Save anyway?");
  doc.CalculateBackground();
  doc.CalculateMaterials();
  EXPECT_EQ(doc.BlankLayersQuestion(true), std::nullopt);

  const std::string back = dir / "back.lev";
  const LieroReport report = doc.SaveLiero(back, {false, false}, {});
  LevelMap map{};
  Palette palette = test::PaletteFromBytes(test::DistinctPaletteBytes());
  AuthoredColors colors;
  ReadLevelFile(back, map, palette, colors, OtherKinds::kRefuse);
  std::size_t moved = 0, walkedThrough = 0, animated = 0;
  for (int i = 0; i < kLevelPixels; ++i) {
    const std::uint8_t was = doc.Work().levelMap[i];
    ASSERT_TRUE(GamePlaysAs(map[i], ClassifyIndex(map[i]))) << "pixel " << i;
    // Every pixel keeps its colour where the game plays it as its class,
    // wherever it lies.
    if (!GamePlaysAs(was, ClassifyIndex(was))) {
      ++moved;
    } else {
      ASSERT_EQ(PaletteColor(palette, map[i]), PaletteColor(palette, was)) << "pixel " << i;
    }
    if (kGameTable[was].kind == GameKind::kOpenDirt) ++walkedThrough;
    if (kGameTable[was].color & gcAnimated) ++animated;
  }
  // The distinct palette holds each colour once: every pixel off an entry
  // the game does not play as its class is counted.
  std::size_t counted = 0;
  for (const std::size_t n : report.movedOff) counted += n;
  EXPECT_GT(moved, 0u);
  EXPECT_EQ(counted, moved);
  // The layers came from the level loaded: the report counts what a player
  // of it notices, walk-through dirt made solid and animated pixels made
  // still; and it knows the level's name.
  EXPECT_GT(walkedThrough, 0u);
  EXPECT_EQ(report.madeSolid, walkedThrough);
  EXPECT_EQ(report.madeStatic, animated);
  EXPECT_THAT(LieroReportText(report),
              ::testing::HasSubstr("\n" + std::to_string(walkedThrough) +
                                   " pixels of dirt that worms walked through in the level "
                                   "loaded are solid dirt now"));
  EXPECT_THAT(LieroReportText(report),
              ::testing::HasSubstr("\n" + std::to_string(animated) +
                                   " pixels the game animated in the level loaded are static now"));
  EXPECT_EQ(report.levelName, "back");
  EXPECT_THAT(LieroReportText(doc.SaveLiero(dir / "mylongcave.lev", {false, false}, {})),
              ::testing::HasSubstr("\"mylongcave\" plays, but after a restart"));
  // A level layer from a picture is no longer the level loaded.
  doc.LoadPicture(LayerId::kLevel, Picture("painted.png"));
  EXPECT_EQ(doc.MakeLiero({false, false}).report.madeSolid, std::nullopt);
  doc.LoadLevel(cave);
  doc.CalculateBackground();
  doc.CalculateMaterials();

  // A level with a palette of its own: made in the Options palette, the
  // report says the palette was dropped; made in its own, the level carries
  // it, and the pixels that play keep their colours in it.
  test::Bytes power = test::PatternLevelBytes(kLevelFileWithPaletteSize);
  std::copy(kPowerLevelMark, kPowerLevelMark + 10, power.begin() + kLevelPixels);
  for (int i = 0; i < 768; ++i) {
    power[kEmbeddedPaletteOffset + i] = static_cast<std::uint8_t>((i * 5 + i / 3) % 64);
  }
  const std::string powerFile = dir / "power.lev";
  test::WriteBytes(powerFile, power);
  doc.LoadLevel(powerFile);
  doc.CalculateBackground();
  doc.CalculateMaterials();
  ASSERT_TRUE(doc.HasOwnPalette());
  const MadeLieroLevel options = doc.MakeLiero({false, false, false});
  EXPECT_FALSE(options.powerLevel);
  EXPECT_TRUE(options.report.ownPaletteDropped);
  EXPECT_THAT(LieroReportText(options.report),
              ::testing::HasSubstr("\nthe level had a palette of its own"));
  const MadeLieroLevel own = doc.MakeLiero({false, false, true});
  EXPECT_TRUE(own.powerLevel);
  EXPECT_FALSE(own.report.ownPaletteDropped);
  EXPECT_TRUE(test::SamePalette(own.palette, doc.Work().palette));
  for (int i = 0; i < kLevelPixels; ++i) {
    const std::uint8_t was = doc.Work().levelMap[i];
    if (GamePlaysAs(was, ClassifyIndex(was))) {
      ASSERT_EQ(PaletteColor(own.palette, own.indices[i]), PaletteColor(doc.Work().palette, was))
          << "pixel " << i;
    }
  }
  // A LOSP level opened after it is the level open: the closed level's
  // palette is neither offered nor missed.
  doc.Compose();
  ASSERT_TRUE(Save("Power"));
  doc.OpenLosp(levels + "/Power");
  EXPECT_FALSE(doc.HasOwnPalette());
  EXPECT_FALSE(doc.MakeLiero({false, false, true}).powerLevel);
  EXPECT_FALSE(doc.MakeLiero({false, false, false}).report.ownPaletteDropped);
  doc.Undo();
  EXPECT_TRUE(doc.HasOwnPalette());

  doc.LoadLevel(cave);
  doc.CalculateBackground();
  doc.CalculateMaterials();
  EXPECT_FALSE(doc.HasOwnPalette());
  EXPECT_FALSE(doc.MakeLiero({false, false, true}).powerLevel);

  const test::Bytes level = test::ReadBytes(cave);
  EXPECT_NE(test::ErrorText([&] { doc.SaveLiero(cave, {}, {}); }), "");
  EXPECT_TRUE(test::ReadBytes(cave) == level);
  const std::string linked = Picture("linked.png");
  EXPECT_NE(test::ErrorText([&] { doc.SaveLiero(linked, {}, {linked}); }), "");
}

// Each command that replaces a layer is a step named after it: undo puts
// the layer back as it was, where it came from too, and redo brings the
// command's picture again. The document tells which layers it put back.
TEST_F(LevelDocumentTest, EachLayerCommandIsUndoneAndRedone) {
  struct Row {
    const char* name;
    LayerId layer;
    std::function<void(LevelDocument&, const std::string& png)> run;
  };
  const Row rows[] = {
      {"Calculate Background", LayerId::kBackground,
       [](LevelDocument& d, const std::string&) { d.CalculateBackground(); }},
      {"Create Background", LayerId::kBackground,
       [](LevelDocument& d, const std::string&) { d.CreateBackground(); }},
      {"Calculate Materials", LayerId::kMaterials,
       [](LevelDocument& d, const std::string&) { d.Draw(LevelCommand::kCalculateMaterials); }},
      {"Load background", LayerId::kBackground,
       [](LevelDocument& d, const std::string& png) { d.LoadPicture(LayerId::kBackground, png); }},
      {"Load level layer", LayerId::kLevel,
       [](LevelDocument& d, const std::string& png) { d.LoadPicture(LayerId::kLevel, png); }},
      {"Reload materials", LayerId::kMaterials,
       [](LevelDocument& d, const std::string& png) {
         d.PlacePicture(LayerId::kMaterials, ReadLayerPicture(png), png);
       }},
  };
  const std::string png = Picture("layer.png");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<LayerId> restored;
    LevelDocument d{{dir.Folder(), ""}, {}, [&](LayerId id) { restored.push_back(id); }};
    d.LoadLevel(cave);
    d.CreateBackground();  // a picture to go back to
    const LayerHolder& holder = d.Work().*Layer(row.layer).holder;
    const std::vector<std::uint8_t> before = PixelsOf(holder);
    const LayerSource beforeSource = d.Record(row.layer).source;
    row.run(d, png);
    const std::vector<std::uint8_t> after = PixelsOf(holder);
    const LayerSource afterSource = d.Record(row.layer).source;
    ASSERT_NE(after, before);
    EXPECT_EQ(d.UndoName(), row.name);
    EXPECT_EQ(d.Undo(), row.name);
    EXPECT_EQ(PixelsOf(holder), before);
    EXPECT_EQ(d.Record(row.layer).source, beforeSource);
    EXPECT_EQ(restored, std::vector{row.layer});
    EXPECT_EQ(d.RedoName(), row.name);
    EXPECT_EQ(d.Redo(), row.name);
    EXPECT_EQ(PixelsOf(holder), after);
    EXPECT_EQ(d.Record(row.layer).source, afterSource);
    EXPECT_FALSE(d.CanRedo());
  }
}

// Undo back to what was saved counts as saved; so does redo back to it.
TEST_F(LevelDocumentTest, UndoToTheSavedLayersIsSaved) {
  MakeLevel(cave);
  ASSERT_TRUE(Save("Cave"));
  doc.CalculateMaterials();
  doc.RecomposeIfStale();
  EXPECT_TRUE(doc.HasUnsavedWork());
  doc.Undo();
  doc.RecomposeIfStale();
  EXPECT_FALSE(doc.HasUnsavedWork());
  doc.Redo();
  EXPECT_TRUE(doc.HasUnsavedWork());
  ASSERT_TRUE(Save("Cave"));
  doc.Undo();
  EXPECT_TRUE(doc.HasUnsavedWork());
  doc.Undo();  // back past both saves
  EXPECT_TRUE(doc.HasUnsavedWork());
  doc.Redo();
  doc.Redo();
  EXPECT_FALSE(doc.HasUnsavedWork());
}

// What counts as saved is what is on disk now: a state undo brings back is
// saved while its place (the LOSP level it was opened from or saved to, the
// Liero level file it was loaded from) was not written over since.
TEST_F(LevelDocumentTest, SavedIsWhatIsOnDiskNow) {
  MakeLevel(cave);
  ASSERT_TRUE(Save("Cave"));
  doc.OpenLosp(levels + "/Cave");
  doc.LoadLevel(other);
  doc.Undo();
  EXPECT_FALSE(doc.HasUnsavedWork());
  doc.Redo();
  doc.Compose();
  ASSERT_TRUE(Save("Other"));
  doc.Undo();
  EXPECT_FALSE(doc.HasUnsavedWork()) << "Cave is as it was opened";
  doc.Redo();
  EXPECT_FALSE(doc.HasUnsavedWork()) << "as Other holds it";
  doc.Compose();
  ASSERT_TRUE(Save("Cave"));
  doc.Undo();
  EXPECT_TRUE(doc.HasUnsavedWork()) << "Cave was written over";
  doc.Redo();
  EXPECT_FALSE(doc.HasUnsavedWork());

  LevelDocument fresh{{dir.Folder(), ""}};
  fresh.LoadLevel(cave);
  fresh.LoadLevel(other);
  fresh.SaveLiero(cave, {}, {});
  fresh.Undo();
  EXPECT_TRUE(fresh.HasUnsavedWork()) << "cave.lev holds other.lev's level now";
}

// A new command after an undo drops what could be redone; a command that
// fails before it replaces anything is no step.
TEST_F(LevelDocumentTest, NewCommandDropsTheRedo) {
  MakeLevel(cave);
  doc.Undo();
  EXPECT_EQ(doc.RedoName(), "Calculate Materials");
  doc.CreateBackground();
  EXPECT_FALSE(doc.CanRedo());
  EXPECT_EQ(doc.UndoName(), "Create Background");
  EXPECT_THROW(doc.LoadPicture(LayerId::kBackground, dir / "missing.png"), std::exception);
  EXPECT_EQ(doc.UndoName(), "Create Background");
  EXPECT_EQ(doc.History().Steps(), 3u);
}

// Loading a Liero level or opening a LOSP level starts the history again;
// undoing it brings back the level before, which the commands draw from.
TEST_F(LevelDocumentTest, AnotherLevelStartsTheHistoryAgain) {
  MakeLevel(cave);
  const std::vector<std::uint8_t> caveBackground = PixelsOf(doc.Work().BGImage);
  ASSERT_TRUE(Save("Cave"));
  doc.LoadLevel(other);
  EXPECT_EQ(doc.History().Steps(), 1u);
  EXPECT_EQ(doc.UndoName(), "Load Liero Level");
  doc.Undo();
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_EQ(doc.LevelFile(), cave);
  EXPECT_TRUE(doc.Composed());
  EXPECT_FALSE(doc.HasUnsavedWork());
  doc.CalculateBackground();
  EXPECT_EQ(PixelsOf(doc.Work().BGImage), caveBackground);
  EXPECT_EQ(doc.ForeignLayersQuestion(), std::nullopt);

  doc.OpenLosp(levels + "/Cave");
  EXPECT_EQ(doc.History().Steps(), 1u);
  EXPECT_EQ(doc.LospName(), "Cave");
  doc.Undo();
  EXPECT_EQ(doc.LospName(), "");
  EXPECT_EQ(doc.Record(LayerId::kMaterials).source, LayerSource::kMaterials);
  doc.Redo();
  EXPECT_EQ(doc.LospName(), "Cave");
  EXPECT_EQ(doc.Record(LayerId::kMaterials).source, LayerSource::kLospLevel);
  EXPECT_FALSE(doc.HasUnsavedWork());
}

// Drawing from the Liero level hidden behind an opened LOSP level, and
// calculating layers made for another level again, are undone whole: the
// question comes back with the layers.
TEST_F(LevelDocumentTest, AnsweredQuestionsAreUndoneWithTheirCommand) {
  MakeLevel(cave);
  ASSERT_TRUE(Save("Cave"));
  doc.LoadLevel(other);
  doc.OpenLosp(levels + "/Cave");
  ASSERT_NE(doc.HiddenLevelQuestion(LevelCommand::kCalculateMaterials), std::nullopt);
  doc.Draw(LevelCommand::kCalculateMaterials, true);
  EXPECT_EQ(doc.HiddenLevelQuestion(LevelCommand::kCalculateMaterials), std::nullopt);
  EXPECT_EQ(doc.Undo(), "Calculate Materials");
  EXPECT_NE(doc.HiddenLevelQuestion(LevelCommand::kCalculateMaterials), std::nullopt);

  MakeLevel(cave);
  doc.LoadLevel(other);
  ASSERT_NE(doc.ForeignLayersQuestion(), std::nullopt);
  doc.AnswerForeignLayers(LayerAnswer::kCalculateAgain);
  EXPECT_EQ(doc.ForeignLayersQuestion(), std::nullopt);
  EXPECT_EQ(doc.Undo(), "Calculate Again");
  EXPECT_NE(doc.ForeignLayersQuestion(), std::nullopt);
  EXPECT_EQ(doc.UndoName(), "Load Liero Level");
}

// The history keeps the newest steps within its bounds of steps and bytes; a
// step larger than the bound alone leaves nothing to undo.
TEST(LevelHistoryTest, KeepsTheNewestStepsWithinItsBounds) {
  const auto step = [](const char* name, int side) {
    HistoryStep made{name, {}, std::nullopt};
    LayerState layer;
    if (side > 0) layer.holder.picture = LayerPicture::FromBitmap(Bitmap(side, side));
    made.layers.push_back(layer);
    return made;
  };
  LevelHistory bySteps(2, 1 << 20);
  for (const char* name : {"a", "b", "c"}) bySteps.Record(step(name, 0));
  EXPECT_EQ(bySteps.Steps(), 2u);
  EXPECT_EQ(bySteps.ToUndo().name, "c");
  bySteps.Undone();
  bySteps.Undone();
  EXPECT_FALSE(bySteps.CanUndo());

  // 10 x 10 at 32 bits is 400 bytes.
  LevelHistory byBytes(10, 1000);
  for (const char* name : {"a", "b", "c"}) byBytes.Record(step(name, 10));
  EXPECT_EQ(byBytes.Steps(), 2u);
  byBytes.Record(step("huge", 100));
  EXPECT_EQ(byBytes.Steps(), 0u);
  EXPECT_FALSE(byBytes.CanUndo());

  // A metafile shows no pixels: the file bytes it keeps count.
  struct KeptFile : PictureFileForm {
    std::size_t KeptBytes() const override { return 600; }
  };
  LevelHistory metafiles(10, 1000);
  for (const char* name : {"a", "b"}) {
    HistoryStep made{name, {}, std::nullopt};
    made.layers.emplace_back();
    made.layers.back().holder.picture =
        LayerPicture::Frame(10, 10, std::make_shared<const KeptFile>());
    metafiles.Record(std::move(made));
  }
  EXPECT_EQ(metafiles.Steps(), 1u);
}

}  // namespace
}  // namespace ormel
