// Pictures that take the place of a rendered layer, as the settings name
// them and as a level reads them.
#pragma once

#include <string>
#include <vector>

#include "convert/settings.h"
#include "core/workspace.h"

namespace ormel {

// How much of a picture a level keeps: all of it, as the window's layer load
// does, or only the part a layer uses (ReadLayerPart), when the layer is
// neither shown nor saved as a picture.
enum class PictureRead { kWhole, kUsedPart };

// Loads a picture file into a holder, adding its size warning (with the
// picture's own size) to `warnings`. A failure names the picture and its
// role: the level is not at fault.
void LoadPicture(LayerHolder& holder, const char* role, const std::string& fileName,
                 std::vector<std::string>& warnings, PictureRead read = PictureRead::kWhole);

// The read the settings allow: the used part, unless the layers are exported.
PictureRead PictureReadFor(const ConvertSettings& settings);

// Loads each picture the settings give into its holder of `ws`, as
// PictureReadFor says.
void LoadSettingsPictures(Workspace& ws, const ConvertSettings& settings,
                          std::vector<std::string>& warnings);

}  // namespace ormel
