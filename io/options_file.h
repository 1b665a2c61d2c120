// The options file: eight positional lines beside the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/options.h"

namespace ormel {

// Reads the file into `values` field by field. Input/output errors are
// recorded, not raised: after one, each further line is still read, and the
// close is checked too; the result tells whether any was. A line 7 that is no
// integer raises "'<line>' is not a valid integer value".
bool ReadOptions(const std::string& path, OptionValues& values);

// Fills `out` with up to out.size() bytes and returns how many (0 at the
// end), raising an InOutError when reading fails.
using ReadSomeBytes = std::function<std::size_t(std::span<std::uint8_t>)>;

// The reading of ReadOptions from any source of bytes.
bool ReadOptionsFrom(const ReadSomeBytes& readSome, OptionValues& values);

// The file of the very first start.
void WriteDefaultOptions(const std::string& path);

void WriteOptions(const std::string& path, const OptionValues& values);

}  // namespace ormel
