#include "io/layer_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/errors.h"
#include "core/level.h"
#include "io/bmp_codec.h"
#include "io/little_endian.h"
#include "io/other_pictures.h"
#include "io/picture_kinds.h"
#include "io/png_codec.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::ErrorText;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

using Bytes = std::vector<std::uint8_t>;

// A placeable Windows metafile whose bounding box is w x h units at `inch`
// units per inch, followed by a bare metafile header.
Bytes PlaceableWmf(int left, int top, int right, int bottom, int inch) {
  Bytes b;
  Append32(b, 0x9AC6CDD7);
  Append16(b, 0);
  for (int v : {left, top, right, bottom}) Append16(b, static_cast<std::uint16_t>(v));
  Append16(b, inch);
  Append32(b, 0);
  Append16(b, 0);  // checksum, not checked
  const std::uint16_t header[9] = {1, 9, 0x300, 9, 0, 0, 0, 0, 0};
  for (std::uint16_t v : header) Append16(b, v);
  return b;
}

// An enhanced metafile's header record with the frame given in 0.01 mm.
Bytes EmfHeader(int left, int top, int right, int bottom) {
  Bytes b;
  Append32(b, 1);                               // EMR_HEADER
  Append32(b, 88);                              // record size
  for (int v : {0, 0, 10, 10}) Append32(b, v);  // bounds, in pixels
  for (int v : {left, top, right, bottom}) Append32(b, static_cast<std::uint32_t>(v));
  Append32(b, 0x464D4520);  // " EMF"
  while (b.size() < 88) b.push_back(0);
  return b;
}

// A 24-bit icon DIB of w x h: its height counts the AND mask rows after the
// colour rows. Pixel (x, y) has red x * 40, green y * 40, blue 200.
Bytes IconDib(int w, int h) {
  Bytes b;
  for (std::uint32_t v : {40u, std::uint32_t(w), std::uint32_t(2 * h)}) Append32(b, v);
  Append16(b, 1);
  Append16(b, 24);
  for (int i = 0; i < 6; ++i) Append32(b, 0);
  const int pad = (4 - (w * 3) % 4) % 4;
  for (int y = h - 1; y >= 0; --y) {  // bottom-up
    for (int x = 0; x < w; ++x) {
      b.push_back(200);
      b.push_back(static_cast<std::uint8_t>(y * 40));
      b.push_back(static_cast<std::uint8_t>(x * 40));
    }
    b.insert(b.end(), pad, 0);
  }
  b.insert(b.end(), static_cast<std::size_t>(4 * h),
           0);  // AND mask: 1 bit a pixel, rows of 4 bytes
  return b;
}

// An icon file holding the given images, each listed with its size.
Bytes IconFile(const std::vector<std::pair<int, Bytes>>& images) {
  Bytes b;
  Append16(b, 0);
  Append16(b, 1);
  Append16(b, static_cast<std::uint32_t>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& [size, data] : images) {
    b.push_back(static_cast<std::uint8_t>(size));
    b.push_back(static_cast<std::uint8_t>(size));
    b.push_back(0);
    b.push_back(0);
    Append16(b, 1);
    Append16(b, 24);
    Append32(b, static_cast<std::uint32_t>(data.size()));
    Append32(b, offset);
    offset += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& image : images) b.insert(b.end(), image.second.begin(), image.second.end());
  return b;
}

Bitmap Pattern(int w, int h) {
  Bitmap bitmap(w, h, 24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) bitmap.SetPixel(x, y, MakeColor(x & 0xFF, y & 0xFF, 77));
  }
  return bitmap;
}

class LayerFilesTest : public ::testing::Test {
 protected:
  TempFolder m_dir;
  LayerHolder m_holder{kLevelWidth, kLevelHeight};
};

TEST(PictureExtensionTest, TextAfterTheLastDotOfTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.bmp", "bmp"}, {"a.BMP", "BMP"}, {"/x/a.tar.png", "png"}, {"a.b\\c", ""}, {"a.b/c", ""},
      {"a.b:c", ""},    {"noext", ""},    {"/dir.d/noext", ""},    {"a.", ""},     {".png", "png"},
      {"a.b.", ""},     {"", ""},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(PictureExtension(name), extension) << name;
}

// The registry answers by extension in any case; the dialogs' filters are
// made from it.
TEST(PictureKindsTest, KindsByExtension) {
  EXPECT_EQ(PictureKindOf("a/b.PNG")->format, PictureFormat::kPng);
  EXPECT_EQ(PictureKindOf("b.Emf")->format, PictureFormat::kEnhancedMetafile);
  EXPECT_FALSE(PictureKindOf("b.emf")->hasPixels);
  EXPECT_FALSE(PictureKindOf("b.ico")->canSave);
  for (const char* name : {"b.gif", "b", "b.png/", "b.png.x"})
    EXPECT_EQ(PictureKindOf(name), nullptr);
  for (const PictureKind& kind : kPictureKinds) {
    EXPECT_EQ(IsLayerPictureName(std::string("x.") + kind.extension), kind.canLoad);
  }
  EXPECT_EQ(PicturesFilter(), "Pictures|*.png;*.bmp|All files|*.*");
  EXPECT_EQ(SaveKindsFilter(), "PNG Files|*.png|BMP files|*.bmp|All files|*.*");
}

// A file that ends before its picture does says so, whatever the decoder's
// words for it.
TEST_F(LayerFilesTest, FilesThatEndEarlySayWhereTheyEnd) {
  for (const char* name : {"cut.png", "cut.bmp"}) {
    LayerHolder source(4, 4);
    source.SetPicture(LayerPicture::FromBitmap(Bitmap(4, 4)));
    const std::string file = m_dir / name;
    SaveLayerPicture(source, file);
    test::Bytes bytes = test::ReadBytes(file);
    bytes.resize(bytes.size() - 10);
    test::WriteBytes(file, bytes);
    LayerHolder holder(kLevelWidth, kLevelHeight);
    try {
      LoadLayerPicture(holder, file);
      ADD_FAILURE() << name << " loaded";
    } catch (const Error& e) {
      EXPECT_EQ(e.Kind(), ErrorKind::kEndOfData) << name;
      EXPECT_EQ(e.Details(),
                file + " ends after " + ByteCount(bytes.size()) + ", before the picture does.");
    }
  }
}

TEST_F(LayerFilesTest, UnknownExtensionIsRefusedBeforeTheFileIsOpened) {
  const std::pair<const char*, const char*> cases[] = {
      {"x.gif", "Unknown picture file extension (.gif)"},
      {"x.GIF", "Unknown picture file extension (.GIF)"},
      {"noext", "Unknown picture file extension (.)"},
      {"a.bmp\\b", "Unknown picture file extension (.)"},
  };
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(ErrorText([&] { LoadLayerPicture(m_holder, m_dir / name); }), message);
  }
  EXPECT_TRUE(m_holder.IsEmpty());
}

TEST_F(LayerFilesTest, FailedLoadKeepsThePictureAndSize) {
  m_holder.SetPicture(Bitmap(7, 5));
  m_holder.Resize(7, 5);
  WriteBytes(m_dir / "bad.wmf", std::string("not a metafile at all, not at all"));
  WriteBytes(m_dir / "bad.bmp", std::string("XXnot a bitmap"));
  Bytes cut = EncodeBmp(Pattern(4, 4));
  cut.resize(60);
  WriteBytes(m_dir / "cut.bmp", cut);
  // The message, then the details: which file, and what is wrong with it.
  const std::pair<std::string, std::string> cases[] = {
      {m_dir / "missing.bmp", "Cannot open file " + (m_dir / "missing.bmp") +
                                  ". There is no file missing.bmp in " + m_dir.Path() + "."},
      {m_dir / "missing/x.PNG", "Cannot open file " + (m_dir / "missing/x.PNG") + ". The folder " +
                                    (m_dir / "missing") + " does not exist."},
      {m_dir.Path() + "/.png", "Cannot open file " + m_dir.Path() + "/.png. " + m_dir.Path() +
                                   "/.png is a folder, not a file."},
      {m_dir / "bad.wmf",
       "Metafile is not valid. " + (m_dir / "bad.wmf") + " could not be read as a metafile."},
      {m_dir / "bad.bmp", "Bitmap image is not valid. " + (m_dir / "bad.bmp") +
                              " could not be read as a BMP picture."},
      {m_dir / "cut.bmp", "Stream read error. " + (m_dir / "cut.bmp") +
                              " ends after 60 bytes, before the picture does."},
  };
  fs::create_directory(m_dir.Path() + "/.png");  // a folder does not open as a file
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(test::ErrorLineOf([&] { LoadLayerPicture(m_holder, name); }), message);
    ASSERT_TRUE(m_holder.Picture().IsBitmap());
    EXPECT_EQ(m_holder.Picture().Width(), 7);
    EXPECT_EQ(m_holder.Width(), 7);
    EXPECT_EQ(m_holder.Height(), 5);
  }
}

TEST_F(LayerFilesTest, EmptyHolderWritesNothing) {
  SaveLayerPicture(m_holder, m_dir / "bg.bmp");
  EXPECT_FALSE(fs::exists(m_dir / "bg.bmp"));
}

TEST_F(LayerFilesTest, UncreatableFileNamesItsPath) {
  m_holder.SetPicture(Pattern(2, 2));
  const std::string name = m_dir / "missing/x.bmp";
  EXPECT_EQ(ErrorText([&] { SaveLayerPicture(m_holder, name); }), "Cannot create file " + name);
}

// ".png" and ".bmp" in any case ask for their format whatever the layer
// holds; any other name keeps the picture's own kind.
TEST_F(LayerFilesTest, LayerIsWrittenInTheFormatItsNameAsksFor) {
  const Bitmap pattern = Pattern(6, 4);  // 24 bits
  PngPicture png = DecodePng(EncodeRgbPng(pattern));
  png.chunks.push_back({{'t', 'E', 'X', 't'}, {'k', 0, 'v'}});  // kept when written back as PNG
  const Bytes pngFile = EncodePngPicture(png);
  const Bytes iconFile = IconFile({{6, IconDib(6, 4)}});
  const Bitmap iconPixels = DecodeIcon(iconFile).display;  // 24 bits
  Bitmap plainPattern(6, 4), plainIcon(6, 4);              // 32 bits, as a PNG is shown
  CopyBlock(plainPattern, 0, 0, pattern, 0, 0, 6, 4);
  CopyBlock(plainIcon, 0, 0, iconPixels, 0, 0, 6, 4);
  WriteBytes(m_dir / "in.bmp", EncodeBmp(pattern));
  WriteBytes(m_dir / "in.png", pngFile);
  WriteBytes(m_dir / "in.ico", iconFile);

  const struct {
    const char* source;
    const char* target;
    Bytes expected;
  } cases[] = {
      {"in.bmp", "out.png", EncodeRgbPng(pattern)},
      {"in.bmp", "out.PnG", EncodeRgbPng(pattern)},
      {"in.bmp", "out.BMP", EncodeBmp(pattern)},
      {"in.bmp", "out.ico", EncodeBmp(pattern)},
      {"in.png", "out.PNG", pngFile},
      {"in.png", "out.bmp", EncodeBmp(plainPattern)},
      {"in.png", "out.gif", pngFile},
      {"in.ico", "out.png", EncodeRgbPng(plainIcon)},
      {"in.ico", "out.Bmp", EncodeBmp(plainIcon)},
      {"in.ico", "out.ico", iconFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " saved as " + c.target);
    LoadLayerPicture(m_holder, m_dir / c.source);
    SaveLayerPicture(m_holder, m_dir / c.target);
    const Bytes written = ReadBytes(m_dir / c.target);
    EXPECT_EQ(written, c.expected);
    const std::string extension = PictureExtension(c.target);
    if (extension == "bmp" || extension == "BMP" || extension == "Bmp") {
      EXPECT_EQ(written[14], 40);  // the plain information header
    }
  }
  // A PNG written for a bitmap loads back with the bitmap's pixels.
  LoadLayerPicture(m_holder, m_dir / "out.png");
  EXPECT_EQ(EncodeBmp(*m_holder.Picture().Shown()), EncodeBmp(plainIcon));
}

TEST_F(LayerFilesTest, EmptyBitmapCannotBeWrittenAsPng) {
  m_holder.SetPicture(Bitmap());
  EXPECT_EQ(ErrorText([&] { SaveLayerPicture(m_holder, m_dir / "empty.png"); }),
            "An empty picture cannot be written as PNG");
  EXPECT_FALSE(fs::exists(m_dir / "empty.png"));
  SaveLayerPicture(m_holder, m_dir / "empty.bmp");
  EXPECT_EQ(DecodeBmp(ReadBytes(m_dir / "empty.bmp")).Width(), 0);
}

// A decoded picture becomes a bitmap of its pixels when drawn into, and from
// then on is written as any bitmap is.
TEST_F(LayerFilesTest, DrawnPngIsWrittenAsTheBitmapItBecame) {
  WriteBytes(m_dir / "in.png", EncodeRgbPng(Pattern(6, 4)));
  LoadLayerPicture(m_holder, m_dir / "in.png");
  m_holder.Surface().SetPixel(0, 0, MakeColor(1, 2, 3));
  EXPECT_TRUE(m_holder.Picture().IsBitmap());
  SaveLayerPicture(m_holder, m_dir / "out.gif");
  const Bitmap back = DecodeBmp(ReadBytes(m_dir / "out.gif"));
  EXPECT_EQ(back.BitsPerPixel(), 32);
  EXPECT_EQ(back.GetPixel(0, 0), MakeColor(1, 2, 3));
  EXPECT_EQ(back.GetPixel(5, 3), MakeColor(5, 3, 77));
}

// The file goes through a temporary file beside it, whose name must fit too.
TEST_F(LayerFilesTest, NameOfTheLongestLengthIsWritten) {
  const std::string name = std::string(255 - 4, 'n') + ".bmp";
  const Bitmap bitmap = Pattern(3, 2);
  m_holder.SetPicture(bitmap);
  SaveLayerPicture(m_holder, m_dir / name);
  EXPECT_EQ(ReadBytes(m_dir / name), EncodeBmp(bitmap));
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(LayerFilesTest, SizeCheckFollowsTheLoadedBitmap) {
  WriteBytes(m_dir / "big.bmp", EncodeBmp(Pattern(640, 480)));
  WriteBytes(m_dir / "fit.Bmp", EncodeBmp(Pattern(kLevelWidth, kLevelHeight)));
  WriteBytes(m_dir / "empty.bmp", Bytes{});

  EXPECT_TRUE(LoadLayerPicture(m_holder, m_dir / "big.bmp"));
  EXPECT_EQ(m_holder.Width(), 640);
  EXPECT_EQ(m_holder.Height(), 480);
  EXPECT_EQ(SizeMismatchDetails(m_holder.Width(), m_holder.Height()),
            "640 \u00D7 480, a layer is 504 \u00D7 350; the picture will be clipped.");
  EXPECT_EQ(SizeMismatchDetails(100, 50),
            "100 \u00D7 50, a layer is 504 \u00D7 350; the picture will not fill the layer.");
  EXPECT_EQ(SizeMismatchDetails(600, 50),
            "600 \u00D7 50, a layer is 504 \u00D7 350; the picture "
            "will be clipped and will not fill the layer.");
  // The warning says each thing once: clipped or not filling, then the sizes.
  struct {
    int width, height;
    const char* text;
    const char* sizes;
  } const warnings[] = {
      {640, 480, "Image size does not match\rImage will be clipped",
       "640 \u00D7 480, a layer is 504 \u00D7 350."},
      {504, 349, "Image size does not match\rImage will not fill the layer",
       "504 \u00D7 349, a layer is 504 \u00D7 350."},
      {600, 50, "Image size does not match\rImage will be clipped",
       "600 \u00D7 50, a layer is 504 \u00D7 350; the picture will not fill it either."},
  };
  for (const auto& w : warnings) {
    EXPECT_EQ(SizeMismatchText(w.width, w.height), w.text);
    EXPECT_EQ(SizeMismatchSizes(w.width, w.height), w.sizes);
  }
  // Saving writes the whole picture, not the layer's 504 x 350.
  SaveLayerPicture(m_holder, m_dir / "saved.bmp");
  const Bitmap saved = DecodeBmp(ReadBytes(m_dir / "saved.bmp"));
  EXPECT_EQ(saved.Width(), 640);
  EXPECT_EQ(saved.Height(), 480);
  EXPECT_EQ(saved.GetPixel(639, 479), MakeColor(639 & 0xFF, 479 & 0xFF, 77));

  EXPECT_FALSE(LoadLayerPicture(m_holder, m_dir / "fit.Bmp"));
  EXPECT_EQ(m_holder.Width(), kLevelWidth);

  EXPECT_TRUE(LoadLayerPicture(m_holder, m_dir / "empty.bmp"));
  EXPECT_EQ(m_holder.Width(), 0);
  EXPECT_EQ(m_holder.Height(), 0);
}

// A picture read for its used part keeps the layer's top-left of it alone,
// as a bitmap, and says how large the picture is; every kind reads so.
TEST_F(LayerFilesTest, UsedPartIsTheLayersTopLeftWithThePicturesSize) {
  const Bitmap painted = Pattern(700, 400);
  WriteBytes(m_dir / "big.bmp", EncodeBmp(painted));
  WriteBytes(m_dir / "big.png", EncodeRgbPng(painted));
  WriteBytes(m_dir / "narrow.png", EncodeRgbPng(Pattern(300, 500)));
  WriteBytes(m_dir / "small.bmp", EncodeBmp(Pattern(30, 20)));
  const struct {
    const char* file;
    int width, height, partWidth, partHeight;
  } cases[] = {{"big.bmp", 700, 400, 504, 350},
               {"big.png", 700, 400, 504, 350},
               {"narrow.png", 300, 500, 300, 350},
               {"small.bmp", 30, 20, 30, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const LayerPart part = ReadLayerPart(m_dir / c.file);
    EXPECT_EQ(part.width, c.width);
    EXPECT_EQ(part.height, c.height);
    ASSERT_TRUE(part.picture.IsBitmap());
    EXPECT_EQ(part.picture.FileForm(), nullptr);
    const Bitmap& shown = *part.picture.Shown();
    ASSERT_EQ(shown.Width(), c.partWidth);
    ASSERT_EQ(shown.Height(), c.partHeight);
    EXPECT_EQ(test::FirstMismatch(shown, 0, 0, c.partWidth, c.partHeight,
                                  [](int x, int y) { return MakeColor(x & 0xFF, y & 0xFF, 77); }),
              "");
  }
}

TEST_F(LayerFilesTest, MetafilesKeepTheirBytesAndKind) {
  const Bytes wmf = PlaceableWmf(-720, 0, 720, 1440, 1440);  // 1 x 1 inch
  const Bytes emf = EmfHeader(0, 0, 2540 * 2, 2540);         // 2 x 1 inches
  WriteBytes(m_dir / "a.wmf", wmf);
  WriteBytes(m_dir / "b.EMF", emf);

  EXPECT_TRUE(LoadLayerPicture(m_holder, m_dir / "a.wmf"));
  EXPECT_EQ(m_holder.Width(), 96);
  EXPECT_EQ(m_holder.Height(), 96);
  SaveLayerPicture(m_holder, m_dir / "a2.WMF");
  EXPECT_EQ(ReadBytes(m_dir / "a2.WMF"), wmf);
  for (const char* name : {"a3.emf", "a3.png"}) {
    EXPECT_EQ(ErrorText([&] { SaveLayerPicture(m_holder, m_dir / name); }),
              "Cannot convert a Windows metafile to an enhanced metafile");
    EXPECT_FALSE(fs::exists(m_dir / name));
  }

  EXPECT_TRUE(LoadLayerPicture(m_holder, m_dir / "b.EMF"));
  EXPECT_EQ(m_holder.Width(), 192);
  EXPECT_EQ(m_holder.Height(), 96);
  SaveLayerPicture(m_holder, m_dir / "b2.bmp");  // any name but .wmf keeps it enhanced
  EXPECT_EQ(ReadBytes(m_dir / "b2.bmp"), emf);
  EXPECT_EQ(ErrorText([&] { SaveLayerPicture(m_holder, m_dir / "b3.wmf"); }),
            "Cannot convert an enhanced metafile to a Windows metafile");
}

// What a picture read from a file keeps is counted: the file bytes a
// metafile or an icon keeps, a PNG's unfiltered rows and chunks, and the
// pixels shown.
TEST_F(LayerFilesTest, KeptBytesCountTheFileFormAndThePixels) {
  Bytes emf = EmfHeader(0, 0, 2540, 2540);
  emf.resize(std::size_t{1} << 20);
  const Bytes icon = IconFile({{3, IconDib(3, 5)}});
  const Bitmap pattern = Pattern(100, 80);
  const std::size_t rows = std::size_t{100} * 3 * 80;
  const std::size_t shown = std::size_t{100} * 80 * 4;
  const std::tuple<const char*, Bytes, std::size_t> cases[] = {
      {"a.emf", emf, emf.size()},
      {"a.ico", icon, icon.size() + 3 * 5 * 4},
      {"a.png", EncodeRgbPng(pattern), rows + shown},
      {"a.bmp", EncodeBmp(pattern), rows},
  };
  for (const auto& [name, bytes, atLeast] : cases) {
    WriteBytes(m_dir / name, bytes);
    LoadLayerPicture(m_holder, m_dir / name);
    EXPECT_GE(m_holder.Picture().KeptBytes(), atLeast) << name;
    EXPECT_LE(m_holder.Picture().KeptBytes(), atLeast + 4096) << name;
  }
}

TEST(MetafileTest, HeadersThatDoNotHoldAreRefused) {
  Bytes noKey = PlaceableWmf(0, 0, 96, 96, 96);
  noKey[0] = 0;
  Bytes badSignature = EmfHeader(0, 0, 100, 100);
  badSignature[40] = 'X';
  Bytes recordPastEnd = EmfHeader(0, 0, 100, 100);
  recordPastEnd[4] = 200;
  Bytes shortWmf = PlaceableWmf(0, 0, 96, 96, 96);
  shortWmf.resize(30);
  const std::pair<const char*, std::pair<Bytes, bool>> cases[] = {
      {"no placeable key", {noKey, false}},
      {"zero units per inch", {PlaceableWmf(0, 0, 96, 96, 0), false}},
      {"flipped box", {PlaceableWmf(96, 0, 0, 96, 96), false}},
      {"short wmf", {shortWmf, false}},
      {"emf read as wmf", {EmfHeader(0, 0, 100, 100), false}},
      {"wmf read as emf", {PlaceableWmf(0, 0, 96, 96, 96), true}},
      {"bad emf signature", {badSignature, true}},
      {"emf record past the end", {recordPastEnd, true}},
      {"huge emf frame", {EmfHeader(0, 0, 0x7FFFFFFF, 0x7FFFFFFF), true}},
      {"empty", {Bytes{}, true}},
  };
  for (const auto& [name, input] : cases) {
    EXPECT_EQ(ErrorText([&] { DecodeMetafile(input.first, input.second); }),
              "Metafile is not valid")
        << name;
  }
}

TEST_F(LayerFilesTest, IconShowsItsLargestImageAndSavesItsBytes) {
  const Bytes icon = IconFile({{2, IconDib(2, 2)}, {3, IconDib(3, 5)}, {1, IconDib(1, 1)}});
  WriteBytes(m_dir / "a.ICO", icon);
  EXPECT_TRUE(LoadLayerPicture(m_holder, m_dir / "a.ICO"));
  EXPECT_EQ(m_holder.Width(), 3);
  EXPECT_EQ(m_holder.Height(), 5);
  const Bitmap& shown = *m_holder.Picture().Shown();
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(shown.GetPixel(x, y), MakeColor(x * 40, y * 40, 200));
  }
  SaveLayerPicture(m_holder, m_dir / "b.ico");
  EXPECT_EQ(ReadBytes(m_dir / "b.ico"), icon);
}

// Loading refuses a picture the readers would refuse for its size, and a file
// too large to be a picture at all, before reading it; the holder keeps what
// it had.
TEST_F(LayerFilesTest, PicturesAboveTheCapsLeaveTheHolderAlone) {
  WriteBytes(m_dir / "small.bmp", EncodeBmp(Pattern(2, 2)));
  ASSERT_TRUE(LoadLayerPicture(m_holder, m_dir / "small.bmp"));
  Bytes huge = EncodeBmp(Pattern(1, 1));
  huge[18] = 1;  // 16385 x 1025
  huge[19] = 0x40;
  huge[22] = 1;
  huge[23] = 4;
  WriteBytes(m_dir / "huge.bmp", huge);
  // A file past the size of the largest picture, made sparse.
  WriteBytes(m_dir / "long.png", Bytes{});
  fs::resize_file(m_dir / "long.png", (std::uintmax_t{160} << 20) + 1);

  EXPECT_EQ(ErrorText([&] { LoadLayerPicture(m_holder, m_dir / "huge.bmp"); }),
            "Picture too large: 16385 x 1025 pixels, more than the 16777216 (4096 x 4096) a "
            "picture may have");
  // A metafile frame of 16385 x 1025 pixels, in hundredths of a millimetre.
  WriteBytes(m_dir / "huge.emf", EmfHeader(0, 0, 433520, 27120));
  EXPECT_EQ(ErrorText([&] { LoadLayerPicture(m_holder, m_dir / "huge.emf"); }),
            "Picture too large: 16385 x 1025 pixels, more than the 16777216 (4096 x 4096) a "
            "picture may have");
  EXPECT_EQ(ErrorText([&] { LoadLayerPicture(m_holder, m_dir / "long.png"); }),
            "File too large: " + (m_dir / "long.png"));
  EXPECT_EQ(m_holder.Width(), 2);
  EXPECT_EQ(m_holder.Picture().Width(), 2);
}

TEST(IconTest, PngInsideIsShown) {
  const std::vector<std::uint8_t> png = EncodeRgbPng(Pattern(4, 3));
  const IconPicture icon = DecodeIcon(IconFile({{4, png}}));
  EXPECT_EQ(icon.display.Width(), 4);
  EXPECT_EQ(icon.display.Height(), 3);
  EXPECT_EQ(icon.display.GetPixel(3, 2), MakeColor(3, 2, 77));
}

// A few bytes may declare a picture of any size: the icon reader refuses one
// above the pixel cap of BMP and PNG files before it allocates for it.
TEST(IconTest, ImagesAboveThePixelCapAreRefused) {
  Bytes rleDib;  // 8-bit run-length DIB of 589885 x 386 (its height counts the mask)
  for (std::uint32_t v : {40u, 589885u, 2u * 386u}) Append32(rleDib, v);
  Append16(rleDib, 1);
  Append16(rleDib, 8);
  Append32(rleDib, 1);
  for (int i = 0; i < 5; ++i) Append32(rleDib, 0);
  rleDib.insert(rleDib.end(), {0, 1});  // end of bitmap
  Bytes png = EncodeRgbPng(Pattern(1, 1));
  for (std::size_t at : {16u, 20u}) {  // IHDR width and height: 16384
    png[at + 1] = 0;
    png[at + 2] = 0x40;
    png[at + 3] = 0;
  }
  const std::pair<Bytes, const char*> cases[] = {
      {IconFile({{0, rleDib}}),
       "Picture too large: 589885 x 386 pixels, more than the 65535 a side a picture may have"},
      {IconFile({{0, png}}),
       "Picture too large: 16384 x 16384 pixels, more than the 16777216 "
       "(4096 x 4096) a picture may have"},
  };
  for (const auto& [icon, message] : cases) {
    EXPECT_EQ(ErrorText([&] { DecodeIcon(icon); }), message);
  }
}

// One limit and one message for every picture format: a 70000 x 1 picture
// is refused in the same words as a BMP and as a PNG.
TEST(PictureLimitTest, TooWidePictureIsRefusedInTheSameWordsInEveryFormat) {
  TempFolder tmp;
  Bytes bmp = EncodeBmp(Pattern(1, 1));
  Put32(bmp, 18, 70000);
  Bytes png = EncodeRgbPng(Pattern(1, 1));
  png[16] = 0;
  png[17] = 0x01;  // IHDR width 0x00011170 = 70000
  png[18] = 0x11;
  png[19] = 0x70;
  LayerHolder holder(504, 350);
  for (const auto& [name, bytes] : {std::pair{"wide.bmp", bmp}, std::pair{"wide.png", png}}) {
    EXPECT_EQ(ErrorText([&] { LoadLayerPicture(holder, tmp.Write(name, bytes)); }),
              "Picture too large: 70000 x 1 pixels, more than the 65535 a side a picture may have")
        << name;
  }
}

TEST(IconTest, DirectoryThatDoesNotFitTheFileIsRefused) {
  const Bytes good = IconFile({{2, IconDib(2, 2)}});
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", Bytes{}},
      {"cut directory", Bytes(good.begin(), good.begin() + 12)},
      {"cursor type", with(2, 2)},
      {"no images", with(4, 0)},
      {"more images than listed", with(4, 2)},
      {"image past the end", with(6 + 8, 0xFF)},
      {"offset past the end", with(6 + 15, 0x80)},
      {"image of 0 bytes",
       [&] {
         Bytes b = good;
         std::fill(b.begin() + 6 + 8, b.begin() + 6 + 12, 0);
         return b;
       }()},
      {"image cut short", Bytes(good.begin(), good.end() - 1)},
      {"DIB header too small", with(22, 12)},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(ErrorText([&] { DecodeIcon(bytes); }), "Icon image is not valid") << name;
  }
}

}  // namespace
}  // namespace ormel
