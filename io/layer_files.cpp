#include "layer_files.h"

#include "core/errors.h"

namespace ormel {

// Placeholder until the layer files land.
std::string PictureExtension(const std::string&) { return {}; }
bool LoadLayerPicture(LayerHolder&, const std::string&) { throw Error("not written yet"); }
void SaveLayerPicture(const LayerHolder&, const std::string&) { throw Error("not written yet"); }

}  // namespace ormel
