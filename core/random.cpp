#include "random.h"

#include <chrono>

namespace ormel {

std::uint32_t MillisecondsOfDayUtc() {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<std::uint32_t>(now % (24LL * 3600 * 1000));
}

void RandomSource::SeedFromTimeOfDay() { m_state = MillisecondsOfDayUtc(); }

}  // namespace ormel
