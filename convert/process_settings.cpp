#include "convert/process_settings.h"

#include <malloc.h>

namespace ormel {

void KeepMemoryBetweenLevels() {
  // Large blocks from the heap (32 MiB is the most glibc takes here), and no
  // trimming of the heap below what a few jobs use.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

void GiveBackFreedMemory() { malloc_trim(0); }

}  // namespace ormel
