/*
 * Looks for places where a Liero level will play or show differently from how its picture looks.
 * Each palette entry is mapped once to a set of pixel-kind bits taken from the game table.
 * CheckLieroLevel then scans every pixel, growing a Spread (a count and a bounding box) per kind,
 * plus one for pixels with colours of their own, and turns each non-empty spread into a finding.
 * Power levels add palette findings, followed by notes on dropped contents and an overlong name.
 * NamesLospLevel decides from a file's head whether a path is taken as a LOSP level.
 */
#include "convert/level_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "convert/liero_input.h"
#include "core/file_io.h"
#include "core/materials.h"

namespace ormel {

namespace {

// The kinds of pixel the check counts, a bit each.
enum PixelKind : std::uint8_t {
  // Bit k of a kind indexes spreads[k] and kindWords[k], so the order here must match the order of
  // those texts.
  pkOpen = 1,   // worms walk through it, though it looks solid
  pkNoBit = 2,  // stops worms, lets shots through
  pkWormColor = 4,
  pkAnimated = 8,
};
// Must equal the number of bits above: the scan tests bits 0 to kPixelKinds - 1 only.
constexpr int kPixelKinds = 4;

std::array<std::uint8_t, 256> BuildKinds() {
  std::array<std::uint8_t, 256> kinds{};
  for (int i = 0; i < 256; ++i) {
    const GameEntry& e = kGameTable[i];
    if (GameOpensEntry(static_cast<std::uint8_t>(i))) kinds[i] |= pkOpen;
    if (e.kind == GameKind::kNone || e.kind == GameKind::kWorm) kinds[i] |= pkNoBit;
    if (e.color & gcWormColor) kinds[i] |= pkWormColor;
    if (e.color & gcAnimated) kinds[i] |= pkAnimated;
  }
  return kinds;
}

// How many pixels, and the box they lie in.
struct Spread {
  std::size_t count = 0;
  // Starts as an inverted box, so the first Add sets all four sides; the box means something only
  // when count is above zero.
  int left = kLevelWidth, top = kLevelHeight, right = -1, bottom = -1;

  void Add(int x, int y) {
    ++count;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
};

// One pixel is placed by its point, as "at 5,7". Several give their box: pixels at 3,4 and 9,2
// give "in 3,2 to 9,4".
std::string Place(const Spread& s) {
  std::string text(s.count == 1 ? "at " : "in ");
  text.append(std::to_string(s.left)).append(",").append(std::to_string(s.top));
  if (s.count == 1) return text;
  return text.append(" to ")
      .append(std::to_string(s.right))
      .append(",")
      .append(std::to_string(s.bottom));
}

std::string Pixels(const Spread& s) {
  return std::to_string(s.count).append(s.count == 1 ? " pixel" : " pixels");
}

// Entries as runs: "0, 6-7, 30-34".
std::string EntryList(const std::vector<int>& entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size();) {
    // j runs to the end of a run of consecutive values, so {0, 6, 7, 30} gives "0, 6-7, 30"; the
    // list must be in ascending order.
    std::size_t j = i;
    while (j + 1 < entries.size() && entries[j + 1] == entries[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(entries[i]);
    if (j > i) text.append("-").append(std::to_string(entries[j]));
    i = j + 1;
  }
  return text;
}

bool SameColor(const PaletteEntry& a, const PaletteEntry& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The most characters of a level's name the game keeps.

}  // namespace

const Palette* PaletteTheGameUses(const LevelFileContents& contents, const Palette& levelPalette) {
  // A palette without the POWERLEVEL mark is one the games do not read.
  return contents.ownPalette && !contents.paletteUnmarked ? &levelPalette : nullptr;
}

std::vector<std::string> CheckLieroLevel(const CheckedLevel& level, const Palette& gamePalette) {
  // Built on the first call and shared by all later ones; it is indexed by map entry.
  static const std::array<std::uint8_t, 256> kKinds = BuildKinds();
  std::array<Spread, kPixelKinds> spreads;
  Spread own;
  // Per-pixel colours are used only when there is one for each map pixel; otherwise the own-colour
  // spread stays empty.
  const bool hasColors = level.colors.size() == level.map.size();
  for (int y = 0; y < kLevelHeight; ++y) {
    const std::size_t first = static_cast<std::size_t>(y) * kLevelWidth;
    for (int x = 0; x < kLevelWidth; ++x) {
      // Entries with no kind bits skip the inner loop.
      if (const std::uint8_t kinds = kKinds[level.map[first + x]]; kinds != 0) {
        for (int k = 0; k < kPixelKinds; ++k) {
          if (kinds & (1 << k)) spreads[k].Add(x, y);
        }
      }
      // Any colour value other than kPaletteColor counts as a colour of the pixel's own.
      if (hasColors && level.colors[first + x] != kPaletteColor) own.Add(x, y);
    }
  }

  std::vector<std::string> findings;
  const char* const kindWords[kPixelKinds] = {
      "worms walk through, though they look solid (entries 1-2, 77-79 and 130)",
      "stop worms but let shots through (entries that are neither dirt, rock nor background)",
      ("show the worms' colours, not the level's (entries 30-34, 39-43, 88-93, 120-125, 129-131 "
       "and 133-135)"),
      "change colour while playing (entries 129-131, 133-136, 152-159 and 168-171)"};
  for (int k = 0; k < kPixelKinds; ++k) {
    if (spreads[k].count == 0) continue;
    findings.push_back(Pixels(spreads[k]) + " " + kindWords[k] + ", " + Place(spreads[k]));
  }

  const LevelFileContents& contents = level.contents;
  // Unlike PaletteTheGameUses, this also requires a layout other than the PNG map.
  const bool powerLevel =
      contents.ownPalette && !contents.paletteUnmarked && contents.layout != LevelLayout::kPngMap;
  if (powerLevel) {
    std::vector<int> changed;
    for (int i = 0; i < 256; ++i) {
      const GameEntry& e = kGameTable[i];
      // Only entries the game uses for its screen or worm colours, or for drawing, are compared;
      // changes to other entries are not reported.
      const bool gameOwn = (e.color & (gcScreen | gcWormColor)) != 0 || e.draws != 0;
      if (gameOwn && !SameColor(level.palette[i], gamePalette[i])) changed.push_back(i);
    }
    if (!changed.empty()) {
      findings.push_back(
          "its palette changes entries the game draws its screen, worms and "
          "effects with (" +
          EntryList(changed) + "): the game's screen and menus change");
    }
    findings.push_back(
        "the browser remake ignores its palette and shows it in the game's own colours");
  }
  if (contents.trueColours && own.count > 0) {
    findings.push_back(Pixels(own) +
                       " have colours of their own, which the classic game ignores (it shows "
                       "their entries' colours), " +
                       Place(own));
  }
  if (!contents.dropped.empty()) findings.push_back(contents.dropped);
  // The stem drops the extension: "cave.lev" is checked as "cave".
  const std::string name = std::filesystem::path(level.fileName).stem().string();
  if (name.size() > kGameNameLength) {
    findings.push_back("its name " + name + " is longer than the " +
                       std::to_string(kGameNameLength) +
                       " characters the game keeps: the game plays it, but forgets the choice "
                       "when it starts again");
  }
  return findings;
}

std::vector<std::string> CheckLieroLevelFile(const std::string& path, const Palette& gamePalette) {
  const std::unique_ptr<LieroLevelFile> level =
      ReadLieroLevel(path, gamePalette, OtherKinds::kRefuse);
  // Only the file name goes into the check, and the name finding takes its stem.
  return CheckLieroLevel({level->map, level->palette, level->colors, level->contents,
                          std::filesystem::path(path).filename().string()},
                         gamePalette);
}

bool NamesLospLevel(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // A path that cannot be examined, names nothing, or is a folder counts as a LOSP level; other
  // files that are not regular do not.
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return true;
  if (!std::filesystem::is_regular_file(status)) return false;
  try {
    InputFile file(path);
    // At most 16 bytes, fewer for a short file, go to the kind test.
    std::uint8_t head[16] = {};
    const std::size_t got = file.ReadSome(head);
    return ForeignFileKind(std::span(head, got)) == "a LOSP map file";
  } catch (const std::exception&) {
    return false;  // the Liero reader says why it cannot be read
  }
}

}  // namespace ormel
