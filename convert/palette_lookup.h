// Where the programs find a palette file by its name.
#pragma once

#include <string>

#include "convert/settings.h"
#include "core/level.h"

namespace ormel {

// The palette file `name` as the programs look it up: beside the program,
// then in the installed data folder (each with its trailing separator; an
// empty one is skipped), ignoring the case of the name where that finds it.
std::string FindPalette(const std::string& programFolder, const std::string& dataFolder,
                        const std::string& name);
// The same for the running program.
std::string FindPalette(const std::string& name);

// The palette file of the settings: as their batch read it (raising its
// error when it could not be), or read now over `start`.
Palette PaletteFileOf(const ConvertSettings& settings, Palette start = {});

}  // namespace ormel
