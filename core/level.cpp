#include "level.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string_view>

#include "errors.h"
#include "file_io.h"

namespace ormel {

namespace {

constexpr std::size_t kPaletteBytes = 768;

// Stores red, green, blue triples into the palette from entry 0 on, each
// component times `scale` with the low 8 bits kept.
void StoreEntries(std::span<const std::uint8_t> rgb, int scale, Palette& palette) {
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    palette[i] = {static_cast<std::uint8_t>(rgb[3 * i] * scale),
                  static_cast<std::uint8_t>(rgb[3 * i + 1] * scale),
                  static_cast<std::uint8_t>(rgb[3 * i + 2] * scale)};
  }
}

bool StartsWith(std::span<const std::uint8_t> head, std::string_view start) {
  return head.size() >= start.size() &&
         std::equal(start.begin(), start.end(), head.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The name a file is called by in a message: its own name, without folders.
std::string NameOf(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

}  // namespace

std::string ForeignFileKind(std::span<const std::uint8_t> head) {
  // A byte-order mark may come before the text of a map file.
  const auto text = StartsWith(head, "\xEF\xBB\xBF") ? head.subspan(3) : head;
  if (StartsWith(text, "[Map]")) return "a LOSP map file";
  if (StartsWith(head, "\x89PNG\r\n\x1A\n")) return "a PNG picture";
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return "a GIF picture";
  if (StartsWith(head, "PK\x03\x04") || StartsWith(head, "PK\x05\x06")) return "a ZIP archive";
  if (StartsWith(head,
                 "\x7F"
                 "ELF") ||
      StartsWith(head, "MZ"))
    return "a program";
  // "BM" alone may start a level; a BMP file goes on with reserved zeros and
  // the size of one of the known information headers.
  if (StartsWith(head, "BM") && head.size() >= 18 && head[6] == 0 && head[7] == 0 && head[8] == 0 &&
      head[9] == 0 && head[15] == 0 && head[16] == 0 && head[17] == 0) {
    for (const int headerSize : {12, 40, 52, 56, 64, 108, 124}) {
      if (head[14] == headerSize) return "a BMP picture";
    }
  }
  return {};
}

void ReadPaletteFile(const std::string& path, Palette& palette) {
  InputFile file(path);
  std::uint8_t rgb[kPaletteBytes];
  const std::size_t got = file.ReadSome(rgb);
  // A short file still replaces the entries it holds before the error.
  StoreEntries(std::span(rgb, got), 1, palette);
  if (got < kPaletteBytes) throw InOutError(kReadBeyondEnd, PaletteSizeDetails(path, got));
}

std::string ReadLevelFile(const std::string& path, LevelMap& level, Palette& palette) {
  InputFile file(path);
  const std::uint64_t size = file.Size();
  if (size == kLevelFileWithPaletteSize) {
    file.Seek(kEmbeddedPaletteOffset);
    std::uint8_t sixBit[kPaletteBytes];
    file.Read(sixBit);
    StoreEntries(sixBit, 4, palette);
    file.Seek(0);
  }
  const std::size_t got = file.ReadSome(level);
  const std::string kind = ForeignFileKind(std::span(level.data(), got));
  const std::string name = NameOf(path);
  if (got < level.size()) {
    InOutError error(kReadBeyondEnd, LevelSizeDetails(name, got));
    if (kind == "a LOSP map file") {
      error.AddDetailsLine(name + " is the map file of a LOSP level, not a Liero level.");
    } else if (!kind.empty()) {
      error.AddDetailsLine(name + " looks like " + kind + ", not a Liero level.");
    }
    throw error;
  }
  if (kind.empty()) return {};
  return name + " looks like " + kind + ", not a Liero level";
}

}  // namespace ormel
