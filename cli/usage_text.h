// What `ormel-convert --help` prints.
#pragma once

#include <string>

namespace ormel {

// The usage text, ending in a newline; with `swatches` (a terminal that
// shows colours), each material colour has a swatch in its colour.
std::string UsageText(bool swatches = false);

}  // namespace ormel
