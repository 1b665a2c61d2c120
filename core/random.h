#pragma once

#include <chrono>
#include <cstdint>

namespace ormel {

// The program's one random source: a 32-bit linear congruential generator.
class RandomSource {
 public:
  explicit RandomSource(std::uint32_t state = 0) : m_state(state) {}

  // 0 .. n-1. Advances the state (state * 134775813 + 1 mod 2^32) and returns
  // the upper 32 bits of state * n.
  std::uint32_t RandomInt(std::uint32_t n) {
    m_state = m_state * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(m_state) * n) >> 32);
  }

  std::uint32_t State() const { return m_state; }
  void SetState(std::uint32_t state) { m_state = state; }

  // Seeds from the UTC time of day in milliseconds.
  void SeedFromTimeOfDay();

 private:
  std::uint32_t m_state;
};

// Milliseconds since midnight UTC of `time`, or of now.
std::uint32_t MillisecondsOfDayUtc(std::chrono::system_clock::time_point time);
std::uint32_t MillisecondsOfDayUtc();

}  // namespace ormel
