#pragma once

#include <malloc.h>

#include <cstddef>

#include "text/block_memory.h"

// The bytes the program holds from malloc, in every arena and in chunks of their own mapping, and
// the slabs of the memo's line blocks; what the allocator keeps back after a free is not counted,
// unlike the resident set.
inline std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + text::BlockMemory::SlabBytes();
}
