// The conversion core that the window and the batch converter share, whole:
// for a caller that uses much of it. Each part has a header of its own.
#pragma once

#include "convert/batch.h"
#include "convert/forward.h"
#include "convert/input_guard.h"
#include "convert/level_folders.h"
#include "convert/level_template.h"
#include "convert/liero_input.h"
#include "convert/losp_levels.h"
#include "convert/palette_lookup.h"
#include "convert/picture_levels.h"
#include "convert/road_back.h"
#include "convert/settings.h"
