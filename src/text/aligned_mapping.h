#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace text {

// Maps `bytes` (a power of two) on their own, aligned to their size, taking no more address space
// than that once mapped; null where the system has no room. An aligned allocation from malloc keeps
// twice the size mapped, which under a limit on address space halves what fits. The system often
// places a mapping this large aligned already; else twice the size is mapped for a moment and the
// ends around the aligned middle given back.
inline void* MapAligned(std::size_t bytes) noexcept {
  const auto aligned = [bytes](void* at) { return (reinterpret_cast<std::uintptr_t>(at) & (bytes - 1)) == 0; };
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  if (aligned(mapped)) return mapped;
  munmap(mapped, bytes);
  mapped = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t middle = (begin + bytes - 1) & ~(bytes - 1);
  if (middle > begin) munmap(mapped, middle - begin);
  if (middle + bytes < begin + 2 * bytes) munmap(reinterpret_cast<void*>(middle + bytes), begin + bytes - middle);
  return reinterpret_cast<void*>(middle);
}

}  // namespace text
