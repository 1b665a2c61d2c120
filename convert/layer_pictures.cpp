/*
 * Reads picture files into layer holders. LoadPicture reads either the whole picture or only the
 * part a layer uses. It turns read errors into messages naming the role and file, places the
 * picture, and warns when the picture's own size differs from the level's. LoadSettingsPictures
 * applies it to each picture the settings name, using the read that PictureReadFor chooses.
 */
#include "convert/layer_pictures.h"

#include <exception>
#include <new>
#include <utility>

#include "core/errors.h"
#include "io/layer_files.h"
#include "io/picture_cost.h"

namespace ormel {

void LoadPicture(LayerHolder& holder, const char* role, const std::string& fileName,
                 std::vector<std::string>& warnings, PictureRead read) {
  LayerPart part;
  try {
    if (read == PictureRead::kUsedPart) {
      part = ReadLayerPart(fileName);
    } else {
      // For a whole read, the picture's own dimensions become the size checked below.
      part.picture = ReadLayerPicture(fileName);
      part.width = part.picture.Width();
      part.height = part.picture.Height();
    }
  } catch (const std::bad_alloc&) {
    throw Error(std::string(role) + " picture " + fileName +
                ": there is not enough memory to read it (it takes about " +
                MegabytesText(PictureReadCost(fileName)) + ")");
  } catch (const std::exception& e) {
    throw Error(std::string(role) + " picture " + fileName + ": " + e.what()).TakeDetails(e);
  }
  PlaceLayerPicture(holder, std::move(part.picture));
  // The size compared is the one read from the file, not what the holder ended up with.
  if (part.width != kLevelWidth || part.height != kLevelHeight) {
    std::string text = SizeMismatchText(part.width, part.height);
    // The first '\r' in the mismatch text becomes ". ", which keeps the warning on one line.
    text.replace(text.find('\r'), 1, ". ");
    warnings.push_back(std::string(role) + " picture " + fileName + ": " + text + ". " +
                       SizeMismatchSizes(part.width, part.height));
  }
}

PictureRead PictureReadFor(const ConvertSettings& settings) {
  // The whole picture is read only when layers are exported, because the export writes the picture
  // out.
  return settings.exportFolder.empty() ? PictureRead::kUsedPart : PictureRead::kWhole;
}

void LoadSettingsPictures(Workspace& ws, const ConvertSettings& settings,
                          std::vector<std::string>& warnings) {
  for (const LayerIdentity& layer : kLayers) {
    const std::string& picture = settings.pictures[layer.id];
    if (!picture.empty()) {
      LoadPicture(ws.*layer.holder, layer.role, picture, warnings, PictureReadFor(settings));
    }
  }
}

}  // namespace ormel
