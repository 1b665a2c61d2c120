// libFuzzer entry for the LOSP map file reader; the work is in fuzz_inputs.h.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ormel::fuzz::RunLospMapInput(data, size);
}
