// Where the programs find a palette file by its name.
#pragma once

#include <string>

namespace ormel {

// The palette file `name` as the programs look it up: beside the program,
// then in the installed data folder (each with its trailing separator; an
// empty one is skipped), ignoring the case of the name where that finds it.
std::string FindPalette(const std::string& programFolder, const std::string& dataFolder,
                        const std::string& name);
// The same for the running program.
std::string FindPalette(const std::string& name);

}  // namespace ormel
