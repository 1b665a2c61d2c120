// Writing a file so that a failure never leaves a half-written file where a
// good one stood: the bytes go to a temporary file in the same folder, which
// is then renamed onto the target.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ormel {

// What a failure to create the file raises.
enum class CreateFailure {
  kInOutError,   // the input/output error of the system's code ("Invalid filename", ...)
  kCannotCreate  // "Cannot create file <path>"
};

// Replaces `path` with `bytes`. Write and rename failures raise input/output
// errors ("Disk full", ...); the temporary file is removed on any failure.
void WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        CreateFailure onCreateFailure);

}  // namespace ormel
