// The level being made as a Liero level: as the game shows it, what a
// player of it must know, and "Save Liero level…".
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "convert/input_guard.h"
#include "convert/level_check.h"
#include "convert/level_document.h"
#include "convert/losp_levels.h"
#include "convert/road_back.h"
#include "core/level.h"

namespace ormel {

Palette LevelDocument::GamePalette() const {
  Palette palette = m_ws.palette;
  if (m_levelLoaded && m_levelContents.ownPalette) ReadPaletteFile(PalettePath(), palette);
  return palette;
}

Bitmap LevelDocument::GameView(const GameViewSettings& settings) const {
  return DrawGameView(m_ws.levelMap, GamePalette(),
                      PaletteTheGameUses(m_levelContents, m_ws.palette), m_ws.levelColors,
                      settings);
}

std::vector<std::string> LevelDocument::LevelFindings() const {
  if (!m_levelLoaded) return {};
  return CheckLieroLevel({m_ws.levelMap, m_ws.palette, m_ws.levelColors, m_levelContents,
                          std::filesystem::path(m_levelFile).filename().string()},
                         GamePalette());
}

MadeLieroLevel LevelDocument::MakeLiero(const LieroChoices& choices) const {
  const bool own = choices.carryPalette && HasOwnPalette();
  Palette palette = m_ws.palette;
  if (!own) ReadPaletteFile(PalettePath(), palette);
  LieroChoices made = choices;
  made.carryPalette = own;
  MadeLieroLevel level = MakeLieroLevel(StackLayers(m_ws), palette, made);
  level.report.ownPaletteDropped = HasOwnPalette() && !own && !choices.fittedPalette;
  // A level layer drawn from the Liero level loaded: its pixels are that
  // level's, and a player of it notices where the game plays them otherwise.
  if (m_levelLoaded && Record(LayerId::kLevel).source == LayerSource::kLevel) {
    CountGameClassChanges(m_ws.levelMap, level.indices, level.report);
  }
  return level;
}

LieroReport LevelDocument::SaveLiero(const std::string& file, const LieroChoices& choices,
                                     const std::vector<std::string>& moreInputs) {
  std::vector<std::string> inputs{m_levelFile, PalettePath()};
  inputs.insert(inputs.end(), moreInputs.begin(), moreInputs.end());
  for (const LayerRecord& record : m_layers) {
    if (record.file.empty()) continue;
    if (record.source == LayerSource::kLospLevel) {
      for (std::string& input : LospLevelInputs(record.file)) inputs.push_back(std::move(input));
    } else {
      inputs.push_back(record.file);
    }
  }
  MadeLieroLevel level = MakeLiero(choices);
  InputFiles(inputs).CheckOutput(file);
  try {
    WriteLieroFiles(level, file, {});
  } catch (...) {
    Written(PlaceOf(file));
    throw;
  }
  Written(PlaceOf(file));
  level.report.levelName = std::filesystem::path(file).stem().string();
  return level.report;
}

}  // namespace ormel
