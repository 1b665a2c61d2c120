#include "convert/layer_pictures.h"

#include <exception>
#include <new>

#include "core/errors.h"
#include "io/layer_files.h"
#include "io/picture_cost.h"

namespace ormel {

void LoadPicture(LayerHolder& holder, const char* role, const std::string& fileName,
                 std::vector<std::string>& warnings) {
  bool clipped = false;
  try {
    clipped = LoadLayerPicture(holder, fileName);
  } catch (const std::bad_alloc&) {
    throw Error(std::string(role) + " picture " + fileName +
                ": there is not enough memory to read it (it takes about " +
                MegabytesText(PictureReadCost(fileName)) + ")");
  } catch (const std::exception& e) {
    throw Error(std::string(role) + " picture " + fileName + ": " + e.what()).TakeDetails(e);
  }
  if (clipped) {
    std::string text = SizeMismatchText(holder.Width(), holder.Height());
    text.replace(text.find('\r'), 1, ". ");
    warnings.push_back(std::string(role) + " picture " + fileName + ": " + text + ". " +
                       SizeMismatchSizes(holder.Width(), holder.Height()));
  }
}

void LoadSettingsPictures(Workspace& ws, const ConvertSettings& settings,
                          std::vector<std::string>& warnings) {
  for (const LayerIdentity& layer : kLayers) {
    const std::string& picture = settings.pictures[layer.id];
    if (!picture.empty()) LoadPicture(ws.*layer.holder, layer.role, picture, warnings);
  }
}

}  // namespace ormel
