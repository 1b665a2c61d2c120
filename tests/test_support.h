// What the tests share: a temporary folder, whole-file helpers, level and
// palette bytes made on the spot, and pixel checks over bitmaps. Free of any
// test framework, so that GoogleTest and QtTest programs both use it: a
// helper that cannot do its work throws.
#pragma once

#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/bitmap.h"
#include "core/errors.h"
#include "core/level.h"

namespace ormel::test {

using Bytes = std::vector<std::uint8_t>;

// ---- Files ------------------------------------------------------------------

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder() : TempFolder(std::filesystem::temp_directory_path().string()) {}
  // A folder made in `parent`, for a test that needs another file system.
  explicit TempFolder(const std::string& parent) {
    std::string pattern = (std::filesystem::path(parent) / "ormel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, without a trailing separator.
  const std::string& Path() const { return m_path; }
  // The folder with a trailing separator, the way the program forms its paths.
  std::string Folder() const { return m_path + "/"; }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }
  std::string operator/(const std::string& name) const { return Path(name); }

  // Writes `bytes` to `name` in the folder; returns its path.
  std::string Write(const std::string& name, const Bytes& bytes) const;

 private:
  std::string m_path;
};

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::filesystem::path& path) {
  const Bytes bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Replaces the file with `bytes` (a string or a byte vector).
template <typename Data>
void WriteBytes(const std::filesystem::path& path, const Data& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) throw std::runtime_error("could not write " + path.string());
}

inline void WriteBytes(const std::filesystem::path& path, const char* text) {
  WriteBytes(path, std::string(text));
}

inline std::string TempFolder::Write(const std::string& name, const Bytes& bytes) const {
  const std::string path = Path(name);
  WriteBytes(path, bytes);
  return path;
}

// The names in a folder, sorted, so that a test sees every file a write left.
inline std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The message of the error `call` raises, or "" when it raises none.
template <typename Call>
std::string ErrorText(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The message of the error `call` raises and its details on one line, as the
// converter prints them; "" when it raises none.
template <typename Call>
std::string ErrorLineOf(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return ErrorLine(e);
  }
  return "";
}

// Sets an environment variable for as long as it lives, then puts back what was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = ::getenv(name)) m_old = old;
    m_had = ::getenv(name) != nullptr;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_had) {
      ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

// Works in `folder` for as long as it lives, then goes back.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::filesystem::path& folder)
      : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingFolder() {
    std::error_code ec;
    std::filesystem::current_path(m_old, ec);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::filesystem::path m_old;
};

// ---- Levels and palettes ----------------------------------------------------

// A palette file body whose 256 entries are all different.
inline Bytes DistinctPaletteBytes(std::size_t size = 768, std::uint8_t salt = 0) {
  Bytes bytes(size, 0xEE);
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 768); ++i) {
    const std::size_t entry = i / 3;
    bytes[i] = static_cast<std::uint8_t>(entry * (i % 3 + 1) + 17 * (i % 3) + salt);
  }
  return bytes;
}

inline Palette PaletteFromBytes(const Bytes& bytes) {
  Palette palette{};
  for (int i = 0; i < 256; ++i) palette[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return palette;
}

// Level pixels where every byte differs from its neighbours, followed by
// `size` - 176400 bytes of filler (or cut short when size is smaller).
inline Bytes PatternLevelBytes(std::size_t size) {
  Bytes bytes(size, 0x5A);
  for (std::size_t i = 0; i < std::min<std::size_t>(size, kLevelPixels); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / kLevelWidth);
  }
  return bytes;
}

inline LevelMap LevelOf(std::uint8_t index) {
  LevelMap level;
  level.fill(index);
  return level;
}

inline bool SamePalette(const Palette& a, const Palette& b) {
  for (int i = 0; i < 256; ++i) {
    if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
  }
  return true;
}

// ---- Level file layouts ----------------------------------------------------

// The header of a sized level: "OLLEVEL2", the version, width and height.
inline Bytes SizedHeader(int width, int height, std::uint8_t version = 0) {
  const auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
  return {'O',
          'L',
          'L',
          'E',
          'V',
          'E',
          'L',
          '2',
          version,
          byte(width),
          byte(width >> 8),
          byte(height),
          byte(height >> 8)};
}

// A "POWERLEVEL" block: the magic and 768 bytes of 6-bit components.
inline Bytes PaletteBlock(const Bytes& sixBit) {
  const std::string magic = "POWERLEVEL";
  Bytes bytes(magic.size() + 768);
  std::copy(magic.begin(), magic.end(), bytes.begin());
  std::copy_n(sixBit.begin(), 768, bytes.begin() + static_cast<std::ptrdiff_t>(magic.size()));
  return bytes;
}

struct RampBytes {
  std::uint8_t shift = 0;
  std::vector<std::uint32_t> argb;
};

// A "MODERNLV" block of a 504 x 350 level: each pixel's display word and
// validity byte; the ramp count, the ramps and each pixel's ramp number when
// there are ramps.
inline Bytes DisplayBlock(const std::function<std::uint32_t(int)>& display,
                          const std::function<std::uint8_t(int)>& valid,
                          const std::vector<RampBytes>& ramps = {},
                          const std::function<std::uint8_t(int)>& rampOf = nullptr) {
  const std::string magic = "MODERNLV";
  std::size_t size = magic.size() + 5 * std::size_t{kLevelPixels};
  if (!ramps.empty()) {
    size += 1 + kLevelPixels;
    for (const RampBytes& ramp : ramps) size += 3 + 4 * ramp.argb.size();
  }
  Bytes bytes(size);
  std::size_t at = 0;
  auto put = [&](std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  for (const char c : magic) put(static_cast<std::uint8_t>(c), 1);
  for (int i = 0; i < kLevelPixels; ++i) put(display(i), 4);
  for (int i = 0; i < kLevelPixels; ++i) put(valid(i), 1);
  if (ramps.empty()) return bytes;
  put(static_cast<std::uint32_t>(ramps.size()), 1);
  for (const RampBytes& ramp : ramps) {
    put(ramp.shift, 1);
    put(static_cast<std::uint32_t>(ramp.argb.size()), 2);
    for (const std::uint32_t color : ramp.argb) put(color, 4);
  }
  for (int i = 0; i < kLevelPixels; ++i) put(rampOf(i), 1);
  return bytes;
}

inline Bytes Joined(std::initializer_list<Bytes> parts) {
  std::size_t size = 0;
  for (const Bytes& part : parts) size += part.size();
  Bytes bytes(size);
  auto at = bytes.begin();
  for (const Bytes& part : parts) at = std::copy(part.begin(), part.end(), at);
  return bytes;
}

// ---- Pixels -----------------------------------------------------------------

// The 5-6-5 masks of 16-bit pixels, which a BMP file may declare.
inline constexpr ColorMasks kMasks565{0xF800, 0x07E0, 0x001F, 0};

// The first pixel of the w x h area at (x0, y0) whose colour differs from
// what `expected` gives for it, as a readable message; empty when all match.
inline std::string FirstMismatch(const Bitmap& bitmap, int x0, int y0, int w, int h,
                                 const std::function<TColor(int, int)>& expected) {
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const TColor want = expected(x, y);
      const TColor got = bitmap.GetPixel(x, y);
      if (got != want) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               std::to_string(got) + ", expected " + std::to_string(want);
      }
    }
  }
  return {};
}

inline std::string FirstMismatch(const Bitmap& bitmap, int x0, int y0, int w, int h, TColor color) {
  return FirstMismatch(bitmap, x0, y0, w, h, [color](int, int) { return color; });
}

// ---- PNG files built by hand ------------------------------------------------

// Big-endian 32-bit numbers, as PNG stores them.
inline void SetU32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// One chunk: its length, type, data and CRC.
inline Bytes PngChunk(const std::string& type, const Bytes& data) {
  Bytes out(12 + data.size());
  SetU32(out.data(), static_cast<std::uint32_t>(data.size()));
  std::copy(type.begin(), type.end(), out.begin() + 4);
  std::copy(data.begin(), data.end(), out.begin() + 8);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  SetU32(out.data() + 8 + data.size(), static_cast<std::uint32_t>(crc));
  return out;
}
inline void AddPngChunk(Bytes& png, const std::string& type, const Bytes& data) {
  const Bytes chunk = PngChunk(type, data);
  png.insert(png.end(), chunk.begin(), chunk.end());
}

// ---- Levels of every material -----------------------------------------------

// Indices of dirt, rock, background, special rock and more, eight bands
// the window and Pack tests paint their levels with.
inline constexpr std::uint8_t kBandIndices[] = {12, 20, 160, 163, 0, 176, 50, 90};

}  // namespace ormel::test
