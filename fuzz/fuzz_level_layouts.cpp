// libFuzzer entry for the level reader on every layout; the work is in
// fuzz_inputs.h.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ormel::fuzz::RunLevelLayoutsInput(data, size);
}
