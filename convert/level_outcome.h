// The small pieces every road's report is made of: a failure's report, the
// text of the error being handled, and a written file as a batch flushes it.
#pragma once

#include <string>

#include "convert/settings.h"

namespace ormel {

// A report of a level that failed with `message`.
LevelReport Failed(std::string message);

// The error text of the exception being handled, for a report.
std::string CurrentErrorText();

// A written file with every link on the way followed, as a batch flushes it.
std::string RealPathOf(const std::string& file);

}  // namespace ormel
