#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "text/page_warmer.h"

namespace text {

// Memory for the line blocks. A block that a listing fills line by line takes its bytes from a
// piece of a 2 MiB slab held in huge pages where the system gives them, so that a listing of a
// million lines takes its memory in a few dozen page faults rather than tens of thousands (on a
// virtual machine these cost more than the copying), and so does a text replaced whole by a list
// that frees its own memory as it is copied, which the slabs then take again. Such a block's object
// and its line ends take pieces of slabs of their own too: from malloc they would wait on the
// allocator's lock, which the folder search's threads hold often during a listing.
// Every other size comes from malloc: a text replaced whole from one that stays, which already
// holds huge pages, would ask for as many again, and that was found to stall more often than it
// saved. A slab goes back to the system when its last piece is given back, unless it is kept for
// what comes next (KeepingEmptied). During a listing, other threads may bring the slabs in before
// the listing fills them (WarmingAhead). Safe to use from any thread.
class BlockMemory {
 public:
  // The sizes that pieces serve: a listing's block's bytes, as std::string asks for them (with
  // their terminator); the ends of its lines; and the block itself.
  static constexpr std::size_t kPieceBytes = 16 * 1024 + 64;
  static constexpr std::size_t kEndsPieceBytes = 1536;
  static constexpr std::size_t kObjectPieceBytes = 128;
  static constexpr std::size_t kSlabBytes = std::size_t{2} << 20;  // a huge page on x86-64
  // The slabs of line ends and block objects, which have small pages: a listing of 100k lines
  // fills a few of these, where it left most of a 2 MiB one mapped and unused.
  static constexpr std::size_t kSmallSlabBytes = std::size_t{64} << 10;
  static constexpr std::size_t kPiecesPerSlab = kSlabBytes / kPieceBytes;

  // `bytes` come from the slabs of pieces of `pooled` bytes when they are that many, from malloc
  // otherwise; they go back to the same place.
  static void* Take(std::size_t bytes, std::size_t pooled = kPieceBytes);
  static void Give(void* memory, std::size_t bytes, std::size_t pooled = kPieceBytes);
  // The slabs mapped now, kept ones too, which malloc's counts do not see.
  static std::size_t SlabBytes();

  // While one lives, a slab whose last piece is given back stays mapped, kept for the pieces taken
  // next, up to kMostKeptSlabs of each size: a text cleared for a listing leaves its pages to the
  // listing that replaces it, which would otherwise take fresh ones, each a fault and the system's
  // zeroing, and more where the system has given its free memory back to a virtual machine's host.
  // The slabs kept stay kept when it ends; GiveBackKept gives them back. Under a limit on address
  // space or data, none is kept.
  class KeepingEmptied {
   public:
    KeepingEmptied() { Keep(true); }
    ~KeepingEmptied() { Keep(false); }
    KeepingEmptied(const KeepingEmptied&) = delete;
    KeepingEmptied& operator=(const KeepingEmptied&) = delete;
  };
  // What times a slab's bring-in: the steady clock, or a test's own. It is called on the warmer's
  // threads too, at once and without a lock, so it must be safe to call so; never null.
  using Clock = std::chrono::steady_clock::time_point (*)() noexcept;
  static std::chrono::steady_clock::time_point SteadyNow() noexcept { return std::chrono::steady_clock::now(); }
  // While one lives, `warmer`'s threads map the slabs of a listing's bytes up to kSlabsAhead
  // ahead of the one being filled, and bring their pages in, where fresh pages are slow to come:
  // the thread that fills them then finds them backed. Whether they are is told by the last slab
  // brought in, by that thread or by the warmer, each timed by `clock`: where it took longer than
  // `slow_bring_in`, the warmer makes the next ones, and where it did not, the thread maps its
  // own again (a virtual machine was seen to take 60 us or 7 ms for a huge page, both in one
  // listing, as its host had or had not taken that memory back; where pages came in fast, the
  // readers' work for them cost the listing more than it saved). The slabs mapped ahead and not
  // taken are kept ones, which GiveBackKept gives back; those made after it ended are given back
  // at once, and all of them where the warmer runs out of memory. Under a limit on address space
  // or data, none is mapped ahead.
  class WarmingAhead {
   public:
    explicit WarmingAhead(PageWarmer& warmer, std::chrono::microseconds slow_bring_in = kSlowBringIn,
                          Clock clock = &SteadyNow) {
      WarmWith(&warmer, slow_bring_in, clock);
    }
    ~WarmingAhead() { WarmWith(nullptr, {}, &SteadyNow); }
    WarmingAhead(const WarmingAhead&) = delete;
    WarmingAhead& operator=(const WarmingAhead&) = delete;
  };
  static constexpr std::size_t kSlabsAhead = 4;
  static constexpr std::chrono::microseconds kSlowBringIn{1000};

  // Gives every kept slab that no piece was taken from again back to the system, and keeps no more.
  static void GiveBackKept();
  // The kept slabs that no piece was taken from again.
  static std::size_t KeptBytes();
  static constexpr std::size_t kMostKeptSlabs = 256;  // 512 MiB of a listing's bytes

 private:
  static void Keep(bool on);
  static void WarmWith(PageWarmer* warmer, std::chrono::microseconds slow_bring_in, Clock clock);
};

// An allocator over BlockMemory, whose slabs serve it `pooled` bytes at a time.
template <typename T, std::size_t pooled = BlockMemory::kPieceBytes>
struct BlockAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = BlockAllocator<U, pooled>;
  };
  BlockAllocator() = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U, pooled>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(BlockMemory::Take(n * sizeof(T), pooled)); }
  void deallocate(T* p, std::size_t n) noexcept { BlockMemory::Give(p, n * sizeof(T), pooled); }
  template <typename U>
  bool operator==(const BlockAllocator<U, pooled>&) const noexcept { return true; }
};

// A block's bytes.
using BlockBytes = std::basic_string<char, std::char_traits<char>, BlockAllocator<char>>;
// Where a block's lines end.
using BlockEnds = std::vector<std::uint32_t, BlockAllocator<std::uint32_t, BlockMemory::kEndsPieceBytes>>;

}  // namespace text
