// What the level, palette, options and icon/metafile fuzz targets do with one
// input, shared with the test that replays the crashers found so far. Each
// returns what libFuzzer expects (-1: input not wanted) and must never crash:
// a reader may only raise an ormel::Error. A broken promise aborts.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/level.h"
#include "core/options.h"
#include "io/options_file.h"
#include "io/other_pictures.h"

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
  try {
    ReadLevelFile(WriteInput(file.data(), file.size()), level, palette);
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

}  // namespace ormel::fuzz
