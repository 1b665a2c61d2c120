// Pictures that take the place of a rendered layer, as the settings name
// them and as a level reads them.
#pragma once

#include <string>
#include <vector>

#include "convert/settings.h"
#include "core/workspace.h"

namespace ormel {

// Loads a picture file into a holder as the window's layer load does, adding
// its size warning to `warnings`. A failure names the picture and its role:
// the level is not at fault.
void LoadPicture(LayerHolder& holder, const char* role, const std::string& fileName,
                 std::vector<std::string>& warnings);

// Loads each picture the settings give into its holder of `ws`.
void LoadSettingsPictures(Workspace& ws, const ConvertSettings& settings,
                          std::vector<std::string>& warnings);

}  // namespace ormel
