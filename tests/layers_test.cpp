// The layer holders and what the renders, the background commands and the
// composition draw into them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "core/errors.h"
#include "core/workspace.h"
#include "test_support.h"

namespace ormel {
namespace {

using test::FirstMismatch;

constexpr int W = kLevelWidth;
constexpr int H = kLevelHeight;
// A colour used to fill larger loaded pictures, so any pixel outside the drawn block that still
// holds it shows that part was left alone.
constexpr TColor kMarker = MakeColor(12, 34, 56);
// All four different, so that a class painted with the wrong field shows.
constexpr MaterialColorSet kDistinctColors{MakeColor(255, 160, 128), MakeColor(255, 32, 128),
                                           MakeColor(7, 8, 9), MakeColor(40, 50, 60)};

// If the holder holds no bitmap, this records a non-fatal failure and returns a static 0×0 bitmap,
// so callers can still read its width, height or pixels without dereferencing null.
const Bitmap& BitmapOf(const LayerHolder& holder) {
  static const Bitmap kNone;
  const LayerPicture& picture = holder.Picture();
  EXPECT_TRUE(picture.IsBitmap()) << "the holder holds no bitmap";
  return picture.IsBitmap() ? *picture.Shown() : kNone;
}

// A picture that is shown as a frame and cannot be drawn into, as a metafile.
LayerPicture FramePicture() { return LayerPicture::Frame(10, 10, nullptr); }

Bitmap Filled(int width, int height, TColor color) {
  Bitmap bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, color);
  }
  return bitmap;
}

// Red and green are x plus seed and y cut to 8 bits, and blue counts the 256-pixel tile column and
// row plus seed, so pixels 256 apart still differ: (300, 10) with seed 1 gives red 45, green 10,
// blue 1 + 0 + 1 = 2.
TColor PatternColor(int x, int y, int seed) {
  return MakeColor(static_cast<std::uint8_t>(x + seed), static_cast<std::uint8_t>(y),
                   static_cast<std::uint8_t>(x / 256 + y / 256 * 2 + seed));
}

Bitmap Patterned(int width, int height, int seed) {
  Bitmap bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, PatternColor(x, y, seed));
  }
  return bitmap;
}

// Every index 0-255 many times over, in a pattern that is not row-aligned.
LevelMap MixedLevel() {
  LevelMap level;
  // Each row starts 3 higher than the one above and the sum wraps at 256, so one index falls in
  // different columns on different rows: x = 5 on row 2 gives 5 + 6 = 11.
  for (int i = 0; i < kLevelPixels; ++i) level[i] = static_cast<std::uint8_t>(i % W + 3 * (i / W));
  return level;
}

Workspace MixedWorkspace() {
  Workspace ws;
  ws.levelMap = MixedLevel();
  ws.palette = test::PaletteFromBytes(test::DistinctPaletteBytes());
  ws.materialColors = kDistinctColors;
  // A fixed state makes the random commands repeatable, so a second workspace made here draws
  // exactly the same sequence as the first.
  ws.random.SetState(12345);
  return ws;
}

// The level map is row-major, one byte per pixel, W bytes per row.
std::uint8_t IndexAt(const Workspace& ws, int x, int y) { return ws.levelMap[y * W + x]; }

TColor ClassColor(const MaterialColorSet& colors, MaterialClass cls) {
  switch (cls) {
    case mcDirt:
      return colors.Dirt;
    case mcRock:
      return colors.Rock;
    case mcBackground:
      return colors.Background;
    case mcSpecialRock:
      return colors.SpecialRock;
  }
  // Reached only for a value outside the four classes handled by the switch.
  return kWhite;
}

// Each row gives the bound, the state expected after the draw, and the value. The state is checked
// after every call, so both the state sequence and the value taken from each state are pinned. The
// bounds change between rows while the states keep following one sequence.
TEST(RandomSource, FirstValuesFromStateZero) {
  const struct {
    std::uint32_t n, state, value;
  } draws[] = {
      {4, 1, 0},
      {4, 134775814, 0},
      {4, 3698175007u, 3},
      {4, 870078620, 0},
      {4, 1172187917, 1},
      {4, 2884733762u, 2},
      {8, 1368768587, 2},
      {8, 694906232, 1},
      {100, 1598751577, 37},
      {1000, 1828254910, 425},
  };
  RandomSource random;
  for (const auto& d : draws) {
    EXPECT_EQ(random.RandomInt(d.n), d.value);
    EXPECT_EQ(random.State(), d.state);
  }
}

TEST(RandomSource, SeedIsTheTimeOfDayInMilliseconds) {
  using namespace std::chrono;
  const sys_days day = year{2026} / 12 / 15;
  const struct {
    system_clock::time_point time;
    std::uint32_t seed;
  } cases[] = {
      {sys_days{year{1970} / 1 / 1}, 0},
      {day + 6h + 44min + 46s + 123ms, ((6 * 60 + 44) * 60 + 46) * 1000 + 123},
      {day - 1ms, 86399999},
      {sys_days{year{1969} / 12 / 31} + 23h + 59min + 59s + 999ms, 86399999},
  };
  for (const auto& c : cases) EXPECT_EQ(MillisecondsOfDayUtc(c.time), c.seed);
}

// The first call to Surface makes a white 32-bit bitmap of the holder's size, 0×0 included, and
// later calls return that same object.
TEST(LayerHolder, EmptyHolderGetsAWhiteBitmapOfItsOwnSize) {
  for (auto [w, h] : {std::pair{504, 350}, {504, 1050}, {640, 480}, {0, 0}}) {
    LayerHolder holder(w, h);
    Bitmap& surface = holder.Surface();
    EXPECT_EQ(surface.Width(), w);
    EXPECT_EQ(surface.Height(), h);
    EXPECT_EQ(surface.BitsPerPixel(), 32);
    EXPECT_EQ(FirstMismatch(surface, 0, 0, w, h, kWhite), "");
    EXPECT_EQ(&holder.Surface(), &surface) << "the second call made another bitmap";
  }
}

// Every command that draws into or copies from a holder, and the holder it
// fails on.
struct Command {
  const char* name;
  std::function<void(Workspace&)> run;
  // A pointer to member, so a test reaches the holder this command uses as ws.*holder and can put
  // any picture into it.
  LayerHolder Workspace::*holder;
  // The random draws of "Calculate" come before its copy; "Create" draws the
  // colour of its first pixel before setting it.
  bool drawsBeforeFailing;
};

// The composition appears four times, once for each holder it reads or writes, so each of them can
// in turn be the one that holds a frame.
std::vector<Command> Commands() {
  return {
      {"level layer", RenderLevelLayer, &Workspace::LevelImage, false},
      {"materials layer", RenderMaterialLayer, &Workspace::MaterImage, false},
      {"calculate", [](Workspace& ws) { RenderBackgroundLayer(ws, false); }, &Workspace::BGImage,
       false},
      {"calculate behind dirt", [](Workspace& ws) { RenderBackgroundLayer(ws, true); },
       &Workspace::BGImage, true},
      {"create coarse", [](Workspace& ws) { GenerateBackground(ws, BackgroundMode::kCoarse); },
       &Workspace::BGImage, true},
      {"create fine", [](Workspace& ws) { GenerateBackground(ws, BackgroundMode::kFine); },
       &Workspace::BGImage, true},
      {"compose, level", ComposeFinalImage, &Workspace::LevelImage, false},
      {"compose, background", ComposeFinalImage, &Workspace::BGImage, false},
      {"compose, materials", ComposeFinalImage, &Workspace::MaterImage, false},
      {"compose, final", ComposeFinalImage, &Workspace::Image3, false},
  };
}

TEST(LayerHolder, FrameCannotBeDrawnInto) {
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    Workspace ws = MixedWorkspace();
    (ws.*command.holder).SetPicture(FramePicture());
    // The state is taken after the frame is set, so a change can only come from the command
    // itself.
    const std::uint32_t stateBefore = ws.random.State();
    try {
      command.run(ws);
      ADD_FAILURE() << "drawing succeeded";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Can only modify an image if it contains a bitmap");
    }
    const LayerPicture& kept = (ws.*command.holder).Picture();
    // The width of 10 identifies the frame set above, so a frame put in by the command itself
    // would not pass.
    EXPECT_TRUE(!kept.IsBitmap() && kept.Shown() == nullptr && kept.Width() == 10)
        << "picture replaced";
    EXPECT_EQ(ws.random.State() != stateBefore, command.drawsBeforeFailing);
  }
}

// "Create" fails at its first pixel, whose colour is drawn before it is set.
TEST(GenerateBackground, FailsAfterOneDraw) {
  for (BackgroundMode mode : {BackgroundMode::kCoarse, BackgroundMode::kFine}) {
    Workspace ws = MixedWorkspace();
    ws.BGImage.SetPicture(FramePicture());
    // The bound 4 serves the fine mode as well: only the state is compared, and this test relies
    // on one draw advancing it the same way whatever the bound.
    RandomSource expected(ws.random.State());
    expected.RandomInt(4);
    EXPECT_THROW(GenerateBackground(ws, mode), Error);
    EXPECT_EQ(ws.random.State(), expected.State());
  }
}

// The composition copies the level layer first, then fails on the framed background. The level
// third therefore holds the layer, the background third stays white, and the materials holder,
// read last, stays empty.
TEST(ComposeFinalImage, CopiesBeforeTheFailingHolderStay) {
  Workspace ws = MixedWorkspace();
  RenderLevelLayer(ws);
  ws.BGImage.SetPicture(FramePicture());
  EXPECT_THROW(ComposeFinalImage(ws), Error);
  const Bitmap& final = BitmapOf(ws.Image3);
  EXPECT_EQ(final.Height(), kFinalHeight);
  EXPECT_EQ(FirstMismatch(final, 0, 0, W, H,
                          [&](int x, int y) { return BitmapOf(ws.LevelImage).GetPixel(x, y); }),
            "");
  EXPECT_EQ(FirstMismatch(final, 0, kBackgroundTop, W, kFinalHeight - kBackgroundTop, kWhite), "");
  EXPECT_TRUE(ws.MaterImage.IsEmpty()) << "the materials holder was reached";
}

TEST(LayerHolder, EmptyBitmapTakesEveryDrawingWithoutEffect) {
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    Workspace ws = MixedWorkspace();
    (ws.*command.holder).SetPicture(Bitmap());
    command.run(ws);
    EXPECT_EQ(BitmapOf(ws.*command.holder).Width(), 0);
    EXPECT_EQ(BitmapOf(ws.*command.holder).Height(), 0);
  }
  // An empty layer leaves its third of the final picture as it was.
  Workspace ws = MixedWorkspace();
  ws.MaterImage.SetPicture(Bitmap());
  ComposeFinalImage(ws);
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.Image3), 0, kMaterialsTop, W, H, kWhite), "");
}

// A larger picture loaded into a layer holder keeps all but its top-left
// block. A decoded picture (a PNG, an icon) first becomes a 32-bit bitmap of
// its pixels, leaving its file form behind.
TEST(LayerHolder, DrawingIntoALargerPictureChangesOnlyTheTopLeftBlock) {
  // A file form that keeps nothing, so a decoded picture has a non-null form whose loss can be
  // checked.
  struct Form : PictureFileForm {
    std::size_t KeptBytes() const override { return 0; }
  };
  // For each command except the compositions, the holder is given a 640×480 picture of marker
  // pixels. Only the top-left W×H block may change, and it must match what the command draws into
  // a fresh holder.
  for (const bool decoded : {false, true}) {
    for (const Command& command : Commands()) {
      if (std::string(command.name).starts_with("compose")) {
        continue;
      }
      SCOPED_TRACE(std::string(command.name) + (decoded ? " on a decoded picture" : ""));
      Workspace ws = MixedWorkspace();
      // A 24-bit bitmap, so a plain picture can be told from the 32-bit one a decoded picture
      // becomes.
      Bitmap loaded(640, 480, 24);
      // The marker is copied into the 24-bit bitmap from a filled bitmap rather than set pixel by
      // pixel.
      CopyBlock(loaded, 0, 0, Filled(640, 480, kMarker), 0, 0, 640, 480);
      (ws.*command.holder)
          .SetPicture(decoded ? LayerPicture::Decoded(loaded, std::make_shared<Form>())
                              : LayerPicture::FromBitmap(loaded));
      // The reference starts from the same random state as ws, so the commands that draw random
      // shades produce the same pixels in both runs.
      Workspace reference = MixedWorkspace();
      command.run(reference);
      command.run(ws);
      const Bitmap& drawn = BitmapOf(ws.*command.holder);
      const Bitmap& expected = BitmapOf(reference.*command.holder);
      ASSERT_EQ(drawn.Width(), 640);
      ASSERT_EQ(drawn.Height(), 480);
      // A plain bitmap keeps its 24 bits, while a decoded picture is drawn into as the 32-bit
      // bitmap of its pixels.
      EXPECT_EQ(drawn.BitsPerPixel(), decoded ? 32 : 24);
      EXPECT_EQ((ws.*command.holder).Picture().FileForm(), nullptr);
      EXPECT_EQ(FirstMismatch(drawn, 0, 0, 640, 480,
                              [&](int x, int y) {
                                return x < W && y < H ? expected.GetPixel(x, y) : kMarker;
                              }),
                "");
    }
  }
}

// A decoded picture serves as a source of the composition as it is shown,
// and stays what it was, file form and all.
TEST(ComposeFinalImage, DecodedPictureIsComposedWithItsPixels) {
  Workspace ws = MixedWorkspace();
  RenderLevelLayer(ws);
  RenderBackgroundLayer(ws, false);
  struct Form : PictureFileForm {
    std::size_t KeptBytes() const override { return 0; }
  };
  const auto form = std::make_shared<Form>();
  // A decoded W×H picture of pattern seed 5 in the materials holder. The composition must copy its
  // pixels, shifted down by kMaterialsTop, into the bottom third.
  ws.MaterImage.SetPicture(LayerPicture::Decoded(Patterned(W, H, 5), form));
  ComposeFinalImage(ws);
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.Image3), 0, kMaterialsTop, W, H,
                          [](int x, int y) { return PatternColor(x, y - kMaterialsTop, 5); }),
            "");
  // Reading the picture for the composition did not turn it into a bitmap, and the holder still
  // points at the same file form object.
  EXPECT_FALSE(ws.MaterImage.Picture().IsBitmap());
  EXPECT_EQ(ws.MaterImage.Picture().FileForm(), form.get());
}

TEST(LayerHolder, DrawingIntoAnIndexedBitmapTakesItsNearestColours) {
  Workspace ws;
  ws.levelMap = test::LevelOf(176);  // dirt
  // An 8-bit bitmap with a four-entry colour table. Against the built-in dirt colour 255,160,128,
  // entry 2 (250,150,120) is nearer than entry 3 (255,40,120), so every dirt pixel must come out
  // as entry 2.
  const std::vector<TColor> table{0, kWhite, MakeColor(250, 150, 120), MakeColor(255, 40, 120)};
  ws.MaterImage.SetPicture(Bitmap(W, H, 8, table));
  RenderMaterialLayer(ws);
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.MaterImage), 0, 0, W, H, table[2]), "");
}

TEST(RenderLevelLayer, BackgroundIndicesTakeTheBackgroundColourOthersThePalette) {
  Workspace ws = MixedWorkspace();
  RenderLevelLayer(ws);
  const Bitmap& layer = BitmapOf(ws.LevelImage);
  ASSERT_EQ(layer.Width(), W);
  ASSERT_EQ(layer.Height(), H);
  EXPECT_EQ(FirstMismatch(layer, 0, 0, W, H,
                          [&](int x, int y) {
                            // Indices 160 to 167 are the background range in this layer. Every
                            // other index, whatever its class, shows its palette colour.
                            const std::uint8_t c = IndexAt(ws, x, y);
                            return c >= 160 && c <= 167 ? kDistinctColors.Background
                                                        : PaletteColor(ws.palette, c);
                          }),
            "");
}

TEST(RenderMaterialLayer, EveryPixelInItsClassColour) {
  Workspace ws = MixedWorkspace();
  RenderMaterialLayer(ws);
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.MaterImage), 0, 0, W, H,
                          [&](int x, int y) {
                            return ClassColor(kDistinctColors, ClassifyIndex(IndexAt(ws, x, y)));
                          }),
            "");
}

// Levels of one index with the built-in colours.
TEST(LevelAndMaterialLayers, SingleIndexLevels) {
  const TColor dirt = MakeColor(255, 160, 128), rock = MakeColor(255, 32, 128), black = 0;
  const Palette palette = test::PaletteFromBytes(test::DistinctPaletteBytes());
  const struct {
    std::uint8_t index;
    TColor level, materials;
  } cases[] = {
      {160, black, black},
      {167, black, black},
      {0, PaletteColor(palette, 0), rock},
      {176, PaletteColor(palette, 176), dirt},
      {180, PaletteColor(palette, 180), dirt},
      {19, PaletteColor(palette, 19), rock},
      {168, PaletteColor(palette, 168), rock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.index));
    Workspace ws;
    ws.palette = palette;
    ws.levelMap = test::LevelOf(c.index);
    RenderLevelLayer(ws);
    RenderMaterialLayer(ws);
    EXPECT_EQ(FirstMismatch(BitmapOf(ws.LevelImage), 0, 0, W, H, c.level), "");
    EXPECT_EQ(FirstMismatch(BitmapOf(ws.MaterImage), 0, 0, W, H, c.materials), "");
  }
}

// With "Materials as Liero plays them" the entries worms walk through are
// background in every layer: cut from the level, in the background layer
// with their colours, no dirt to fill behind. Without it they keep their
// class; other entries are the same either way.
TEST(LevelAndMaterialLayers, MaterialsAsPlayedBothWays) {
  const TColor dirt = MakeColor(255, 160, 128), rock = MakeColor(255, 32, 128), black = 0;
  const Palette palette = test::PaletteFromBytes(test::DistinctPaletteBytes());
  const struct {
    std::uint8_t index;
    bool asPlayed;
    TColor level, background, materials;
  } cases[] = {
      {1, false, PaletteColor(palette, 1), black, dirt},
      {1, true, black, PaletteColor(palette, 1), black},
      {2, true, black, PaletteColor(palette, 2), black},
      {77, false, PaletteColor(palette, 77), black, rock},
      {79, true, black, PaletteColor(palette, 79), black},
      {130, false, PaletteColor(palette, 130), black, rock},
      {130, true, black, PaletteColor(palette, 130), black},
      {12, true, PaletteColor(palette, 12), black, dirt},
      {76, true, PaletteColor(palette, 76), black, rock},
      {164, true, black, PaletteColor(palette, 164), black},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + (c.asPlayed ? " as played" : ""));
    Workspace ws;
    ws.options.MaterialsAsPlayed = c.asPlayed;
    // SetLevel renders the level layer itself: LevelImage is checked below without
    // RenderLevelLayer being called.
    ws.SetLevel(test::LevelOf(c.index), palette, {});
    RenderMaterialLayer(ws);
    RenderBackgroundLayer(ws, false);
    EXPECT_EQ(FirstMismatch(BitmapOf(ws.LevelImage), 0, 0, W, H, c.level), "");
    EXPECT_EQ(FirstMismatch(BitmapOf(ws.BGImage), 0, 0, W, H, c.background), "");
    EXPECT_EQ(FirstMismatch(BitmapOf(ws.MaterImage), 0, 0, W, H, c.materials), "");
    // Behind dirt: an open entry is no dirt to fill.
    const std::uint32_t state = ws.random.State();
    RenderBackgroundLayer(ws, true);
    EXPECT_EQ(ws.random.State() == state, c.materials != dirt);
  }
  // A pixel's own colour follows it into the background layer.
  Workspace ws;
  ws.options.MaterialsAsPlayed = true;
  // Every pixel takes its palette colour except pixel 0. Index 1 played as background carries that
  // pixel's own colour into the background layer, while the level layer cuts it out to black.
  AuthoredColors colors(kLevelPixels, kPaletteColor);
  colors[0] = MakeColor(1, 2, 3);
  ws.SetLevel(test::LevelOf(1), palette, colors);
  RenderBackgroundLayer(ws, false);
  EXPECT_EQ(BitmapOf(ws.BGImage).GetPixel(0, 0), MakeColor(1, 2, 3));
  EXPECT_EQ(BitmapOf(ws.LevelImage).GetPixel(0, 0), black);
}

TEST(RenderBackgroundLayer, WithoutBehindDirtDrawsNoRandomNumber) {
  Workspace ws = MixedWorkspace();
  RenderBackgroundLayer(ws, false);
  // The state is still the 12345 set by MixedWorkspace.
  EXPECT_EQ(ws.random.State(), 12345u);
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.BGImage), 0, 0, W, H,
                          [&](int x, int y) {
                            const std::uint8_t c = IndexAt(ws, x, y);
                            // Background-class pixels show their palette colour, and all others
                            // show the background colour.
                            return ClassifyIndex(c) == mcBackground ? PaletteColor(ws.palette, c)
                                                                    : kDistinctColors.Background;
                          }),
            "");
  // A level without background indices comes out in the background colour alone.
  Workspace solid;
  // Index 12 is dirt, so this default workspace's background layer is the black background colour
  // throughout.
  solid.levelMap = test::LevelOf(12);
  RenderBackgroundLayer(solid, false);
  EXPECT_EQ(FirstMismatch(BitmapOf(solid.BGImage), 0, 0, W, H, TColor{0}), "");
}

TEST(RenderBackgroundLayer, BehindDirtDrawsOneShadeOfTheFirstFourPerDirtPixel) {
  Workspace ws = MixedWorkspace();
  // The expectation draws from a copy of the sequence in the order FirstMismatch asks for pixels.
  // It matches only if the render takes one draw per dirt pixel in that same order and none for
  // other pixels.
  RandomSource sequence(ws.random.State());
  RenderBackgroundLayer(ws, true);
  std::set<int> shades;
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.BGImage), 0, 0, W, H,
                          [&](int x, int y) {
                            const std::uint8_t c = IndexAt(ws, x, y);
                            switch (ClassifyIndex(c)) {
                              case mcDirt: {
                                const int shade = 160 + static_cast<int>(sequence.RandomInt(4));
                                shades.insert(shade);
                                return PaletteColor(ws.palette, static_cast<std::uint8_t>(shade));
                              }
                              case mcBackground:
                                return PaletteColor(ws.palette, c);
                              default:
                                return kDistinctColors.Background;
                            }
                          }),
            "");
  EXPECT_EQ(ws.random.State(), sequence.State()) << "not one draw per dirt pixel";
  // All four shades appear, which shows the draws really vary over 160 to 163.
  EXPECT_EQ(shades, (std::set<int>{160, 161, 162, 163}));
}

// A level file's own colours take the palette's place where the level's
// colours show: solid pixels in the level layer, background pixels in the
// calculated background. Dug dirt and the materials follow the indices.
TEST(AuthoredColors, ShowWhereTheLevelsColoursShow) {
  Workspace ws = MixedWorkspace();
  AuthoredColors colors(kLevelPixels, kPaletteColor);
  // Every even pixel gets its own colour, and odd pixels keep kPaletteColor, which stands for "use
  // the palette". Pixel 2, for example, gets 2,200,0.
  for (int i = 0; i < kLevelPixels; i += 2) {
    colors[i] = MakeColor(static_cast<std::uint8_t>(i), 200, static_cast<std::uint8_t>(i / W));
  }
  ws.SetLevel(ws.levelMap, ws.palette, colors);
  auto authoredOr = [&](int x, int y, TColor otherwise) {
    const TColor color = colors[y * W + x];
    return color != kPaletteColor ? color : otherwise;
  };
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.LevelImage), 0, 0, W, H,
                          [&](int x, int y) {
                            // In the level layer background pixels are cut to the background
                            // colour even when they have a colour of their own; other pixels show
                            // their own colour or else their palette colour.
                            const std::uint8_t c = IndexAt(ws, x, y);
                            return ClassifyIndex(c) == mcBackground
                                       ? kDistinctColors.Background
                                       : authoredOr(x, y, PaletteColor(ws.palette, c));
                          }),
            "");
  // The pass without behind-dirt draws nothing, so the second pass starts from the same state as
  // the first.
  for (const bool behindDirt : {false, true}) {
    RandomSource sequence(ws.random.State());
    RenderBackgroundLayer(ws, behindDirt);
    EXPECT_EQ(FirstMismatch(BitmapOf(ws.BGImage), 0, 0, W, H,
                            [&](int x, int y) {
                              const std::uint8_t c = IndexAt(ws, x, y);
                              switch (ClassifyIndex(c)) {
                                case mcBackground:
                                  return authoredOr(x, y, PaletteColor(ws.palette, c));
                                case mcDirt:
                                  // Dug dirt takes a random shade from the palette and ignores the
                                  // pixel's own colour.
                                  if (behindDirt) {
                                    return PaletteColor(
                                        ws.palette,
                                        static_cast<std::uint8_t>(160 + sequence.RandomInt(4)));
                                  }
                                  [[fallthrough]];
                                default:
                                  return kDistinctColors.Background;
                              }
                            }),
              "")
        << (behindDirt ? "behind dirt" : "");
  }
  // The materials layer ignores the pixels' own colours and follows only the index classes.
  RenderMaterialLayer(ws);
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.MaterImage), 0, 0, W, H,
                          [&](int x, int y) {
                            return ClassColor(kDistinctColors, ClassifyIndex(IndexAt(ws, x, y)));
                          }),
            "");
}

TEST(GenerateBackground, CoarseFillsTwoByTwoBlocksOfTheFirstFourShades) {
  Workspace ws = MixedWorkspace();
  RandomSource sequence(ws.random.State());
  GenerateBackground(ws, BackgroundMode::kCoarse);
  // Blocks in row order, one draw each:
  //   A A B B ...
  //   A A B B ...
  std::vector<TColor> blocks;
  // One draw per 2×2 block, blocks in row order. Pixel (x, y) reads block (y/2)·(W/2) + x/2, so
  // pixel (3, 1) shows block 1.
  for (int i = 0; i < (W / 2) * (H / 2); ++i) {
    blocks.push_back(
        PaletteColor(ws.palette, static_cast<std::uint8_t>(160 + sequence.RandomInt(4))));
  }
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.BGImage), 0, 0, W, H,
                          [&](int x, int y) { return blocks[(y / 2) * (W / 2) + x / 2]; }),
            "");
  EXPECT_EQ(ws.random.State(), sequence.State()) << "not 44100 draws";
  // With the distinct test palette, the four shades give four different colours, and all of them
  // appear.
  EXPECT_EQ(std::set<TColor>(blocks.begin(), blocks.end()).size(), 4u);
}

// Every mode other than "Coarse", "no item selected" included, is "Fine".
TEST(GenerateBackground, FineUsesAllEightShadesPixelByPixel) {
  for (BackgroundMode mode : {BackgroundMode::kFine, BackgroundMode::kNone}) {
    SCOPED_TRACE(BackgroundModeNumber(mode));
    Workspace ws = MixedWorkspace();
    RandomSource sequence(ws.random.State());
    GenerateBackground(ws, mode);
    std::set<int> shades;
    EXPECT_EQ(FirstMismatch(BitmapOf(ws.BGImage), 0, 0, W, H,
                            [&](int, int) {
                              // One draw of bound 8 per pixel in the order FirstMismatch visits
                              // the pixels, giving shades 160 to 167.
                              const int shade = 160 + static_cast<int>(sequence.RandomInt(8));
                              shades.insert(shade);
                              return PaletteColor(ws.palette, static_cast<std::uint8_t>(shade));
                            }),
              "");
    EXPECT_EQ(ws.random.State(), sequence.State()) << "not 176400 draws";
    EXPECT_EQ(shades, (std::set<int>{160, 161, 162, 163, 164, 165, 166, 167}));
  }
}

TEST(ComposeFinalImage, RightAfterStartIsAllBlank) {
  Workspace ws;
  // On a fresh workspace the final picture is W×kFinalHeight and all white.
  ComposeFinalImage(ws);
  const Bitmap& final = BitmapOf(ws.Image3);
  EXPECT_EQ(final.Width(), W);
  EXPECT_EQ(final.Height(), kFinalHeight);
  EXPECT_EQ(FirstMismatch(final, 0, 0, W, kFinalHeight, kWhite), "");
  // The layers were only read.
  for (const LayerHolder* layer : {&ws.LevelImage, &ws.BGImage, &ws.MaterImage}) {
    // The layers stay empty: the composition did not create their surfaces.
    EXPECT_TRUE(layer->IsEmpty());
  }
}

// Which layer each third of the final picture shows.
void ExpectThirds(const Workspace& ws) {
  const Bitmap& final = BitmapOf(ws.Image3);
  const std::pair<const LayerHolder*, int> thirds[] = {
      {&ws.LevelImage, 0}, {&ws.BGImage, kBackgroundTop}, {&ws.MaterImage, kMaterialsTop}};
  for (const auto& [layer, top] : thirds) {
    const Bitmap& source = BitmapOf(*layer);
    EXPECT_EQ(FirstMismatch(final, 0, top, W, H,
                            [&](int x, int y) { return source.GetPixel(x, y - top); }),
              "")
        << "third at " << top;
  }
}

TEST(ComposeFinalImage, EachThirdHoldsTheTopLeftBlockOfItsLayer) {
  Workspace ws = MixedWorkspace();
  // A 640×480 level picture, so only its top-left W×H block can appear in the top third.
  ws.LevelImage.SetPicture(Patterned(640, 480, 1));  // larger than a layer
  GenerateBackground(ws, BackgroundMode::kFine);
  ws.MaterImage.SetPicture(Patterned(W, H, 2));
  ComposeFinalImage(ws);
  ExpectThirds(ws);

  // Again with nothing changed: the same picture.
  const std::vector<std::uint8_t> first = BitmapOf(ws.Image3).Pixels();
  ComposeFinalImage(ws);
  EXPECT_EQ(BitmapOf(ws.Image3).Pixels(), first);

  // A new background changes only the middle third.
  GenerateBackground(ws, BackgroundMode::kCoarse);
  ComposeFinalImage(ws);
  ExpectThirds(ws);
  const Bitmap& second = BitmapOf(ws.Image3);
  // Bytes per row, so row r starts at r × stride and the thirds can be compared as byte ranges.
  const std::size_t stride = second.Stride();
  EXPECT_TRUE(
      std::equal(first.begin(), first.begin() + kBackgroundTop * stride, second.Pixels().begin()));
  EXPECT_TRUE(std::equal(first.begin() + kMaterialsTop * stride, first.end(),
                         second.Pixels().begin() + kMaterialsTop * stride));
}

TEST(ComposeFinalImage, SmallerLayerLeavesTheRestOfItsThirdAsItWas) {
  Workspace ws = MixedWorkspace();
  ws.BGImage.SetPicture(Patterned(W, H, 3));
  ComposeFinalImage(ws);
  // A 100×50 background. The second composition overwrites only that corner of the middle third,
  // and the rest keeps the seed-3 pattern from the first composition.
  ws.BGImage.SetPicture(Patterned(100, 50, 4));
  ComposeFinalImage(ws);
  EXPECT_EQ(FirstMismatch(BitmapOf(ws.Image3), 0, kBackgroundTop, W, H,
                          [&](int x, int y) {
                            const int ly = y - kBackgroundTop;
                            return x < 100 && ly < 50 ? PatternColor(x, ly, 4)
                                                      : PatternColor(x, ly, 3);
                          }),
            "");
}

}  // namespace
}  // namespace ormel
