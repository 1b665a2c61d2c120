// What reading a file into a layer or a level costs in memory, told from its
// header alone, before it is read: what a batch counts to run no more levels
// at once than the memory holds.
#pragma once

#include <cstdint>
#include <string>

namespace ormel {

// The bytes reading the picture file `file` keeps at most: the file itself,
// the decoded form kept for writing it back, and the bitmap shown (4 bytes a
// pixel), as its PNG, BMP or icon header declares them. `usedPart`: read for
// the part a layer uses (ReadLayerPart), where a PNG or BMP keeps the file,
// the bitmap of that part and a row as it is decoded. A file that is not a
// regular file, or whose header cannot be read, counts as its own bytes (its
// reading fails before it takes more). Never throws.
std::uint64_t PictureReadCost(const std::string& file, bool usedPart = false);

// "600 MB": a byte count as messages round it, to the nearest megabyte.
std::string MegabytesText(std::uint64_t bytes);

}  // namespace ormel
