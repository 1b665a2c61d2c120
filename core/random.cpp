#include "random.h"

#include <chrono>

namespace ormel {

std::uint32_t MillisecondsOfDayUtc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  constexpr long long kDay = 24LL * 3600 * 1000;
  const long long ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  // A time before 1970 counts back from the next midnight, not below zero.
  return static_cast<std::uint32_t>((ms % kDay + kDay) % kDay);
}

std::uint32_t MillisecondsOfDayUtc() {
  return MillisecondsOfDayUtc(std::chrono::system_clock::now());
}

void RandomSource::SeedFromTimeOfDay() { m_state = MillisecondsOfDayUtc(); }

}  // namespace ormel
