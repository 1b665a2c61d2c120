// The pictures compiled into the program (about picture, program icon).
#pragma once

namespace ormel {

// Registers them (the library is static, so this cannot happen by itself),
// the fonts the window was designed with where fonts-wine is installed, and
// their stand-ins; and has every tooltip shown wrapped (ToolTips.h).
void InitUiResources();

}  // namespace ormel
