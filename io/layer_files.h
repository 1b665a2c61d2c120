// Moving a layer to and from a picture file.
#pragma once

#include <string>

#include "core/picture.h"

namespace ormel {

// The extension of a file name: the text after the last "." that no "\",
// "/" or ":" follows; empty when there is none.
std::string PictureExtension(const std::string& fileName);

// Reads the file into the holder, by the kind of its extension (bmp, png,
// ico, wmf, emf); the holder keeps its old picture when reading fails. The
// holder takes the picture's size; returns true when that is not 504 x 350.
bool LoadLayerPicture(LayerHolder& holder, const std::string& fileName);

// Writes the holder's picture in the format of its own kind, whatever the
// name's extension. An empty holder writes nothing.
void SaveLayerPicture(const LayerHolder& holder, const std::string& fileName);

}  // namespace ormel
