// What each fuzz target does with one input, shared with the test that
// replays the crashers found so far, so that a crasher replays through the
// very code the fuzzer ran. Each returns what libFuzzer expects (-1: input
// not wanted) and must never crash: a reader may only raise an ormel::Error.
// A broken promise aborts.
#pragma once

#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/level.h"
#include "core/options.h"
#include "io/bmp_codec.h"
#include "io/level_reader.h"
#include "io/little_endian.h"
#include "io/losp_reader.h"
#include "io/options_file.h"
#include "io/other_pictures.h"
#include "io/png_codec.h"

namespace ormel::fuzz {

// The readers under test take a path, so each input goes to one temporary
// file per process, rewritten for every run and removed at exit.
class FuzzTempFile {
 public:
  FuzzTempFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ormel-fuzz-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) ::abort();
    ::close(fd);
    m_path = pattern;
  }
  ~FuzzTempFile() { ::unlink(m_path.c_str()); }
  FuzzTempFile(const FuzzTempFile&) = delete;
  FuzzTempFile& operator=(const FuzzTempFile&) = delete;

  // Replaces the file's contents with the input and returns its path.
  const std::string& Write(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(m_path.c_str(), "wb");
    if (file == nullptr) ::abort();
    if (size != 0 && std::fwrite(data, 1, size, file) != size) ::abort();
    std::fclose(file);
    return m_path;
  }

 private:
  std::string m_path;
};

// The file of this process, made on first use.
inline const std::string& WriteInput(const std::uint8_t* data, std::size_t size) {
  static FuzzTempFile file;
  return file.Write(data, size);
}

// Liero level files. The first byte picks the file's length (as given, a
// plain level, a level with its palette), so that both real sizes are reached
// without huge inputs; the rest is laid at the end of the file, over the palette.
inline int RunLevelInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return -1;
  const std::uint8_t* body = data + 1;
  const std::size_t bodySize = size - 1;
  std::vector<std::uint8_t> file;
  switch (data[0] % 3) {
    case 0:
      file.assign(body, body + bodySize);
      break;
    case 1:
      file.assign(kLevelPixels, 0);
      break;
    default:
      file.assign(kLevelFileWithPaletteSize, 0);
      break;
  }
  if (data[0] % 3 != 0) {
    const std::size_t n = std::min(bodySize, file.size());
    std::copy(body + bodySize - n, body + bodySize, file.end() - static_cast<std::ptrdiff_t>(n));
  }
  LevelMap level{};
  Palette palette{};
  AuthoredColors colors;
  try {
    ReadLevelFile(WriteInput(file.data(), file.size()), level, palette, colors,
                  OtherKinds::kLoadWithWarning);
  } catch (const Error&) {
  }
  return 0;
}

// Level files of every layout. The first byte picks how the rest is laid
// out, so that the blocks after 504 x 350 indices are reached without huge
// inputs: 0 the file as given (PNG maps, sized headers, short files); 1 zero
// indices followed by the rest (palette and display blocks cut short); 2
// zero indices, a whole "MODERNLV" display and validity part with every pixel
// authored, the rest (ramp count and ramps), then a ramp number for every
// pixel taken from the second byte; 3 a sized header from the next five bytes
// (version, width, height), zero indices when it declares 504 x 350, then
// the rest. Both ways of meeting files of another kind are taken.
inline int RunLevelLayoutsInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 4096) return -1;
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  // Runs of one byte and copies of the input, laid one after the other.
  std::vector<std::uint8_t> file;
  auto append = [&file](std::span<const std::uint8_t> bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  auto appendRun = [&file](std::size_t count, std::uint8_t value) {
    const std::vector<std::uint8_t> run(count, value);
    file.insert(file.end(), run.begin(), run.end());
  };
  auto appendText = [&append](std::string_view text) {
    append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  const std::size_t pixels = kLevelPixels;
  switch (data[0] % 4) {
    case 0:
      append(body);
      break;
    case 1:
      appendRun(pixels, 0);
      append(body);
      break;
    case 2:
      appendRun(pixels, 0);
      appendText("MODERNLV");
      appendRun(4 * pixels, 0);
      appendRun(pixels, 1);
      append(body.subspan(1));
      appendRun(pixels, body[0]);
      break;
    default: {
      if (body.size() < 5) return -1;
      appendText("OLLEVEL2");
      append(body.first(5));
      if (Get16(&body[1]) == kLevelWidth && Get16(&body[3]) == kLevelHeight) appendRun(pixels, 0);
      append(body.subspan(5));
      break;
    }
  }
  const std::string& path = WriteInput(file.data(), file.size());
  for (const OtherKinds otherKinds : {OtherKinds::kRefuse, OtherKinds::kLoadWithWarning}) {
    LevelMap level{};
    Palette palette{};
    AuthoredColors colors;
    try {
      const LevelFileContents contents = ReadLevelFile(path, level, palette, colors, otherKinds);
      // What was read is whole: colours for every pixel, or none.
      if (!colors.empty() && colors.size() != std::size_t{kLevelPixels}) ::abort();
      if (colors.empty() == contents.trueColours) ::abort();
    } catch (const Error&) {
    }
  }
  return 0;
}

// A LOSP map file, read as the map file of a LOSP level: the folder of this
// process's file holds no Level.png, so what is read is the map file alone.
inline int RunLospMapInput(const std::uint8_t* data, std::size_t size) {
  // A folder of its own, so that no Level.png of the temporary folder is read.
  struct Folder {
    Folder() {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "ormel-fuzz-losp-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) ::abort();
      path = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  };
  static const Folder folder;
  // The input up to the first PNG signature is the map file; from there on,
  // when there is one, it is the Level.png beside it.
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const std::uint8_t* end = data + size;
  const std::uint8_t* picture =
      std::search(data, end, std::begin(kSignature), std::end(kSignature));
  const auto write = [](const std::string& path, const std::uint8_t* from, std::size_t count) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) ::abort();
    if (count != 0 && std::fwrite(from, 1, count, file) != count) ::abort();
    std::fclose(file);
  };
  const std::string map = folder.path + "/map.lev";
  const std::string png = folder.path + "/Level.png";
  write(map, data, static_cast<std::size_t>(picture - data));
  if (picture != end) {
    write(png, picture, static_cast<std::size_t>(end - picture));
  } else {
    std::remove(png.c_str());
  }
  try {
    ReadLospLevel(map);
  } catch (const Error&) {
  }
  return 0;
}

inline int RunPaletteInput(const std::uint8_t* data, std::size_t size) {
  Palette palette{};
  try {
    ReadPaletteFile(WriteInput(data, size), palette);
  } catch (const Error&) {
  }
  return 0;
}

// The options file; what was read must also survive a save and read back unchanged.
inline int RunOptionsInput(const std::uint8_t* data, std::size_t size) {
  OptionValues values;
  try {
    ReadOptions(WriteInput(data, size), values);
  } catch (const Error&) {
    return 0;
  }
  for (const std::string* text : {&values.LospFolder, &values.PaletteName}) {
    if (text->find_first_of("\r\n\x1A") != std::string::npos) ::abort();
  }
  const std::string& path = WriteInput(nullptr, 0);
  WriteOptions(path, values);
  OptionValues back;
  if (ReadOptions(path, back)) ::abort();
  if (back.LospFolder != values.LospFolder || back.PaletteName != values.PaletteName ||
      back.BGMode != values.BGMode || back.CreateBehindDirt != values.CreateBehindDirt) {
    ::abort();
  }
  return 0;
}

// Icons and metafiles; the first byte picks the reader, the rest is the file.
inline int RunOtherPicturesInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  try {
    if (data[0] % 3 == 0) {
      const IconPicture icon = DecodeIcon(file);
      if (EncodeIcon(icon).size() != file.size()) ::abort();
    } else {
      const bool enhanced = data[0] % 3 == 2;
      const MetafilePicture picture = DecodeMetafile(file, enhanced);
      if (picture.width < 0 || picture.height < 0) ::abort();
      if (EncodeMetafile(picture, enhanced).size() != file.size()) ::abort();
    }
  } catch (const Error&) {
  }
  return 0;
}

// ---- BMP --------------------------------------------------------------------

// The reader allows 4096 x 4096 pixels, and a few bytes of run-length data can
// ask for that many; the fuzzer stays below 2^20 so that its runs stay quick
// (the pixel by pixel comparison of a 240 x 16384 picture, written and read
// again, took over ten seconds under the sanitizers).
inline constexpr std::uint64_t kFuzzMaxBmpPixels = std::uint64_t{1} << 20;
// The part of a picture the part readers are asked for.
inline constexpr std::uint32_t kFuzzPartWidth = 13;
inline constexpr std::uint32_t kFuzzPartHeight = 7;

inline std::uint64_t DeclaredBmpPixels(const std::uint8_t* data, std::size_t size) {
  if (size < 26) return 0;
  const auto get32 = [&](std::size_t at) -> std::int64_t {
    return static_cast<std::int32_t>(Get32(data + at));
  };
  if (Get16(data + 14) == 12 && Get16(data + 16) == 0) {
    return std::uint64_t{Get16(data + 18)} * Get16(data + 20);
  }
  return static_cast<std::uint64_t>(std::llabs(get32(18))) *
         static_cast<std::uint64_t>(std::llabs(get32(22)));
}

inline void CheckSamePixels(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel()) {
    ::abort();
  }
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) ::abort();
    }
  }
}

// A part read of a picture is the top-left of the whole, of the whole's size.
inline void CheckTopLeft(const Bitmap& whole, const Bitmap& part, std::uint32_t width,
                         std::uint32_t height) {
  if (width != static_cast<std::uint32_t>(whole.Width()) ||
      height != static_cast<std::uint32_t>(whole.Height()) ||
      part.Width() != std::min<int>(whole.Width(), kFuzzPartWidth) ||
      part.Height() != std::min<int>(whole.Height(), kFuzzPartHeight)) {
    ::abort();
  }
  for (int y = 0; y < part.Height(); ++y) {
    for (int x = 0; x < part.Width(); ++x) {
      if (part.GetRaw(x, y) != whole.GetRaw(x, y)) ::abort();
    }
  }
}

// Whatever loads must save in its own form and load again to the same pixels,
// and read in part give its top-left; what is refused is refused in part too.
inline int RunBmpInput(const std::uint8_t* data, std::size_t size) {
  if (DeclaredBmpPixels(data, size) > kFuzzMaxBmpPixels) return -1;
  Bitmap bitmap;
  BmpFileForm form;
  try {
    bitmap = DecodeBmp(std::span(data, size), &form);
  } catch (const Error&) {
    try {
      DecodeBmpPart(std::span(data, size), kFuzzPartWidth, kFuzzPartHeight);
    } catch (const Error&) {
      return 0;
    }
    ::abort();
  }
  const BmpPart part = DecodeBmpPart(std::span(data, size), kFuzzPartWidth, kFuzzPartHeight);
  CheckTopLeft(bitmap, part.bitmap, part.width, part.height);
  // A file we wrote ourselves must load: an error here escapes as a finding.
  CheckSamePixels(bitmap, DecodeBmp(EncodeBmp(bitmap, &form)));
  return 0;
}

// ---- PNG --------------------------------------------------------------------

inline std::uint32_t GetBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Mutations rarely keep chunk CRCs right, and libpng stops at the first bad
// one; setting them right lets the fuzzer reach the image data.
inline void SetPngCrcs(std::vector<std::uint8_t>& file) {
  for (std::size_t pos = 8; pos + 12 <= file.size();) {
    const std::uint32_t length = GetBigEndian32(&file[pos]);
    if (length > file.size() - pos - 12) return;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, &file[pos + 4], static_cast<uInt>(length) + 4));
    std::uint8_t* at = &file[pos + 8 + length];
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    pos += 12 + std::size_t{length};
  }
}

// The last byte chooses: odd fixes the CRCs first, even leaves the file as it
// is. What is read must write back and read again unchanged.
inline int RunPngInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  if (size > 0 && (data[size - 1] & 1)) SetPngCrcs(file);
  PngPicture picture;
  try {
    picture = DecodePng(file);
  } catch (const Error&) {
    return 0;
  }
  const PngPicture part = DecodePng(
      file, {.fileForm = false, .maxWidth = kFuzzPartWidth, .maxHeight = kFuzzPartHeight});
  CheckTopLeft(picture.display, part.display, part.width, part.height);
  // What we write must read back: an error here is a fault of the writer.
  const PngPicture again = DecodePng(EncodePngPicture(picture));
  if (again.imageData != picture.imageData || again.chunks.size() != picture.chunks.size() ||
      again.display.Pixels() != picture.display.Pixels()) {
    ::abort();
  }
  return 0;
}

}  // namespace ormel::fuzz
