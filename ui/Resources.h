// The pictures compiled into the program (about picture, program icon).
#pragma once

namespace ormel {

// Registers them (the library is static, so this cannot happen by itself)
// and the stand-ins for the fonts the window was designed with.
void InitUiResources();

}  // namespace ormel
