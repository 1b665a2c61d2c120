// The options of the Options tab, kept in the options file between runs.
#pragma once

#include <array>
#include <string>

#include "color.h"
#include "file_io.h"
#include "materials.h"

namespace ormel {

// How "Create" fills the background: 2 x 2 blocks of four shades ("Coarse")
// or single pixels of eight ("Fine"). kNone, no item selected, draws as Fine.
enum class BackgroundMode { kNone, kCoarse, kFine };

// The number a mode is kept as in the options file: -1, 0 or 1.
constexpr int BackgroundModeNumber(BackgroundMode mode) {
  switch (mode) {
    case BackgroundMode::kCoarse:
      return 0;
    case BackgroundMode::kFine:
      return 1;
    case BackgroundMode::kNone:
      break;
  }
  return -1;
}

// The mode of a number, clamped: 1 and above Fine, below -1 none.
constexpr BackgroundMode BackgroundModeOfNumber(long long number) {
  if (number >= 1) return BackgroundMode::kFine;
  if (number == 0) return BackgroundMode::kCoarse;
  return BackgroundMode::kNone;
}

// The options before any reading. The levels folder is LOSP/Levels in the
// user's home folder, where a LOSP level folder can be written.
inline std::string DefaultLospFolder() {
  const std::string home = HomeFolder();
  return (home == "/" ? std::string() : home) + "/LOSP/Levels";
}
inline constexpr char kDefaultPaletteName[] = "Liero.act";

// Whether a levels folder of the options can be used: only a full path. An
// options file of an earlier version may hold "C:\Games\LOSP\Levels", or
// any relative path, which would land in whatever folder the program was
// started from; such a folder counts as not set.
bool IsLevelsFolderSet(const std::string& folder);

// Raises "Choose the LOSP Levels folder on Options first" when `folder` is
// not set, naming it in the details when it is there but not a full path.
void CheckLevelsFolderSet(const std::string& folder);

struct OptionValues {
  std::string LospFolder = DefaultLospFolder();
  std::string PaletteName = kDefaultPaletteName;
  BackgroundMode BGMode = BackgroundMode::kCoarse;
  bool CreateBehindDirt = false;
  // The layers take the entries the game plays as open (1-2, 77-79, 130)
  // as background.
  bool MaterialsAsPlayed = false;
  // Dirt, background, rock, special rock, in the order shown.
  std::array<TColor, 4> SwatchColors{kDefaultMaterialColors.Dirt, kDefaultMaterialColors.Background,
                                     kDefaultMaterialColors.Rock,
                                     kDefaultMaterialColors.SpecialRock};
};

}  // namespace ormel
