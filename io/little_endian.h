// Little-endian numbers in byte buffers, as the BMP, icon and metafile
// headers hold them: the readers and writers every file format, fuzz target
// and test shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ormel {

constexpr std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t Get32(const std::uint8_t* p) {
  return Get16(p) | static_cast<std::uint32_t>(Get16(p + 2)) << 16;
}
constexpr void Put16(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
constexpr void Put32(std::uint8_t* p, std::uint32_t value) {
  Put16(p, value);
  Put16(p + 2, value >> 16);
}

// The same at byte `at` of a buffer, which must hold the bytes.
constexpr std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Get16(bytes.data() + at);
}
constexpr std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Get32(bytes.data() + at);
}
constexpr void Put16(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes.data() + at, value);
}
constexpr void Put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  Put32(bytes.data() + at, value);
}

// Appended at the end of a buffer.
inline void Append16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void Append32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  Append16(bytes, value);
  Append16(bytes, value >> 16);
}

}  // namespace ormel
