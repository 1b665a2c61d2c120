/*
 * Draws a Liero level the way the game would show it and writes that picture as a PNG into the
 * output folder. WriteGamePreview checks the name, leaves an existing file alone unless
 * overwriting, reads the level against the settings' palette, then draws and encodes the view. It
 * checks the target against the input files and then commits it. Failures inside the try block
 * become the report's outcome and message.
 */
#include "convert/game_preview.h"

#include <filesystem>
#include <memory>

#include "convert/input_guard.h"
#include "convert/level_check.h"
#include "convert/level_folders.h"
#include "convert/level_outcome.h"
#include "convert/liero_input.h"
#include "convert/palette_lookup.h"
#include "io/atomic_file.h"
#include "io/png_codec.h"

namespace ormel {

// Only appends "-game.png" to the name: folder "out" and name "cave" give "out/cave-game.png".
std::string GamePreviewFileOf(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / (name + "-game.png")).string();
}

LevelReport WriteGamePreview(const LevelTask& task, const ConvertSettings& settings,
                             const GameViewSettings& view) {
  if (!IsSafeLevelName(task.name)) {
    return Failed("Level name \"" + task.name + "\" is not a plain file name");
  }
  LevelReport report;
  try {
    const std::string file = GamePreviewFileOf(settings.outputFolder, task.name);
    if (!settings.overwrite && SomethingAt(file)) {
      report.outcome = LevelOutcome::kExisting;
      report.message = file + " exists";
      return report;
    }
    const Palette game = PaletteFileOf(settings);
    const std::unique_ptr<LieroLevelFile> level =
        ReadLieroLevel(task.levelPath, game, OtherKinds::kRefuse);
    const Bitmap picture = DrawGameView(
        level->map, game, PaletteTheGameUses(level->contents, level->palette), level->colors, view);
    const std::vector<std::uint8_t> bytes = EncodeRgbPng(picture);
    // The level and palette are this level's own inputs, and the batch's other inputs form a
    // second set, so the error can say which of the two the target is.
    InputFiles({task.levelPath, settings.palettePath}, settings.batchInputs).CheckOutput(file);
    PreparedFile prepared(file, bytes, CreateFailure::kCannotCreate, ReadOnlyTargets(settings),
                          settings.flush);
    prepared.Commit();
    report.writtenFiles.push_back(RealPathOf(prepared.Target()));
    report.outcome = LevelOutcome::kWritten;
    report.message = file;
  } catch (...) {
    report.outcome = LevelOutcome::kFailed;
    report.message = CurrentErrorText();
  }
  return report;
}

}  // namespace ormel
