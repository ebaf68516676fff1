#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace text {

// Memory for the line blocks' bytes. A block that a listing fills line by line takes a piece of a
// 2 MiB slab held in huge pages where the system gives them, so that a listing of a million lines
// takes its memory in a few dozen page faults rather than tens of thousands (on a virtual machine
// these cost more than the copying), and so does a text replaced whole by a list that frees its
// own memory as it is copied, which the slabs then take again. Every other size comes from malloc:
// a text replaced whole from one that stays, which already holds huge pages, would ask for as many
// again, and that was found to stall more often than it saved. A slab goes back to the system when
// its last piece is given back. Safe to use from any thread.
class BlockMemory {
 public:
  // The one size a piece serves: a listing's block, as std::string asks for it (with its terminator).
  static constexpr std::size_t kPieceBytes = 16 * 1024 + 64;
  static constexpr std::size_t kSlabBytes = std::size_t{2} << 20;  // a huge page on x86-64
  static constexpr std::size_t kPiecesPerSlab = kSlabBytes / kPieceBytes;

  static void* Take(std::size_t bytes);
  static void Give(void* memory, std::size_t bytes);
  // The slabs mapped now, which malloc's counts do not see.
  static std::size_t SlabBytes();
};

// An allocator over BlockMemory, for a block's bytes.
template <typename T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(BlockMemory::Take(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { BlockMemory::Give(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const BlockAllocator<U>&) const noexcept { return true; }
};

using BlockBytes = std::basic_string<char, std::char_traits<char>, BlockAllocator<char>>;

}  // namespace text
