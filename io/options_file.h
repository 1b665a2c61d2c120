// The options file: eight positional lines beside the program.
#pragma once

#include <string>

#include "core/options.h"

namespace ormel {

// ormel.ini in the program's folder.
std::string OptionsFilePath();

// Reads the file into `values` field by field. Input/output errors are
// recorded, not raised, and the result tells whether any was; a line 7 that
// is no integer raises "'<line>' is not a valid integer value".
bool ReadOptions(const std::string& path, OptionValues& values);

// The file of the very first start.
void WriteDefaultOptions(const std::string& path);

void WriteOptions(const std::string& path, const OptionValues& values);

}  // namespace ormel
