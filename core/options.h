// The options of the Options tab, kept in the options file between runs.
#pragma once

#include <array>
#include <string>

#include "color.h"

namespace ormel {

struct OptionValues {
  std::string LospFolder = "C:\\Games\\LOSP\\Levels";
  std::string PaletteName = "Liero.act";
  int BGMode = 0;  // -1 none selected, 0 "Coarse", 1 "Fine"
  bool CreateBehindDirt = false;
  // Dirt, background, rock, special rock, in the order shown.
  std::array<TColor, 4> SwatchColors{8429823, 0, 8397055, 8397055};

  // Stores a background mode, clamped to -1..1.
  void SetBGMode(long long mode) {
    BGMode = mode >= 1 ? 1 : (mode < -1 ? -1 : static_cast<int>(mode));
  }
};

}  // namespace ormel
