// A blank level to paint: three layer pictures of a level all of dirt.
#pragma once

#include <string>
#include <vector>

#include "convert/settings.h"

namespace ormel {

// The name of a blank level's pictures when none is given.
inline constexpr char kTemplateName[] = "blank";

// The three pictures of the blank level `name` in `folder`, as SplitLospLevel
// names them: NAME-level.png, NAME-background.png, NAME-materials.png.
std::vector<std::string> TemplateFilesOf(const std::string& folder, const std::string& name);

// Writes the three pictures of a blank level to paint into the settings'
// exportFolder: a level all of dirt in the palette's dirt shades 12-18 (the
// palette of the settings), the background behind it in the shades 160-163
// that dug dirt shows, both the same on every run, and the materials layer in
// the exact dirt colour (255, 160, 128). Written as Level.png is encoded.
// Existing files are left unless the settings overwrite; the palette is never
// written over. Never throws; when written, the report's message is the
// level picture's file.
LevelReport WriteLevelTemplate(const std::string& name, const ConvertSettings& settings);

}  // namespace ormel
