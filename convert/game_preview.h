// The picture of a Liero level as the game shows it, written beside others
// of a pack: what the converter's --preview makes.
#pragma once

#include <string>

#include "convert/settings.h"
#include "core/game_view.h"

namespace ormel {

// The file the picture of the level `name` goes to in `folder`: NAME-game.png.
std::string GamePreviewFileOf(const std::string& folder, const std::string& name);

// Writes the Liero level at `task.levelPath` as the game with `view` shows
// it, as a 504 x 350 RGB PNG, to GamePreviewFileOf(settings.outputFolder,
// task.name). The game's palette is the settings' palette file; a power
// level's own is used as `view` says. An existing file is left unless the
// settings overwrite; no file the level is made from (the level, the
// palette, the other levels of the batch) is written over. A file of
// another kind is refused. Never throws.
LevelReport WriteGamePreview(const LevelTask& task, const ConvertSettings& settings,
                             const GameViewSettings& view);

}  // namespace ormel
