#include "text/block_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "text/aligned_mapping.h"

namespace text {

namespace {

struct Slab {
  char* base = nullptr;
  std::size_t used = 0;               // pieces taken and not given back
  std::size_t fresh = 0;              // pieces never taken yet, from here on
  std::vector<std::uint16_t> given;  // pieces given back, to be taken again
  bool kept = false;                  // emptied and kept mapped, no piece taken since
  bool ahead = false;                 // mapped and brought in ahead of its use; kept too
};

// Whether any pool may hold kept slabs, so that giving them back costs nothing when none are.
std::atomic<bool> may_keep = false;

// Pieces of one size in slabs of one size, each aligned to it so that a piece's slab is found from
// its address.
class SlabPool {
 public:
  // `huge`: the slabs are asked to be held in huge pages. The others have small pages, and only
  // those of their pieces that are used take memory.
  SlabPool(std::size_t piece_bytes, std::size_t slab_bytes, bool huge)
      : piece_bytes_(piece_bytes), slab_bytes_(slab_bytes), pieces_(slab_bytes / piece_bytes), huge_(huge) {
    ahead_.reserve(BlockMemory::kSlabsAhead);
  }

  void* Take() {
    std::lock_guard lock(mutex_);
    if (open_ == nullptr || !HasRoom(*open_)) open_ = FindRoom();
    Slab& slab = *open_;
    std::size_t piece = 0;
    if (!slab.given.empty()) {
      piece = slab.given.back();
      slab.given.pop_back();
    } else {
      piece = slab.fresh++;
    }
    ++slab.used;
    if (slab.kept) {
      slab.kept = false;
      --kept_;
    }
    return slab.base + piece * piece_bytes_;
  }

  void Give(void* memory) {
    std::lock_guard lock(mutex_);
    const auto at = reinterpret_cast<std::uintptr_t>(memory);
    const auto found = slabs_.find(at & ~(slab_bytes_ - 1));
    Slab& slab = found->second;
    slab.given.push_back(static_cast<std::uint16_t>((at - (at & ~(slab_bytes_ - 1))) / piece_bytes_));
    if (--slab.used > 0) return;
    if (keeping_ && kept_ < BlockMemory::kMostKeptSlabs) {
      slab.kept = true;
      ++kept_;
      return;
    }
    Unmap(found);
  }

  std::size_t Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

  void Keep(bool on) {
    std::lock_guard lock(mutex_);
    keeping_ = on;
  }

  void WarmWith(PageWarmer* warmer, std::chrono::microseconds slow_bring_in, BlockMemory::Clock clock) {
    std::lock_guard lock(mutex_);
    warmer_ = warmer;
    slow_bring_in_ = slow_bring_in;
    clock_ = clock;
    warming_pays_ = false;
  }

  void GiveBackKept() {
    std::lock_guard lock(mutex_);
    keeping_ = false;
    for (auto at = slabs_.begin(); at != slabs_.end();) at = at->second.kept ? Unmap(at) : std::next(at);
  }

  std::size_t KeptBytes() {
    std::lock_guard lock(mutex_);
    return kept_ * slab_bytes_;
  }

 private:
  // The warmer's job, on its thread: maps a slab and brings its pages in, timed, then adds it to
  // those mapped ahead, unless the listing it was for has ended meanwhile.
  void MakeAhead(bool run) noexcept {
    BlockMemory::Clock clock = nullptr;
    std::chrono::microseconds slow_bring_in{};
    if (run) {
      const std::lock_guard lock(mutex_);
      run = warmer_ != nullptr;
      clock = clock_;
      slow_bring_in = slow_bring_in_;
    }
    char* base = nullptr;
    bool slow = false;
    if (run) {
      try {
        base = MapSlab();
        const auto start = clock();
        BringIn(base);
        slow = clock() - start > slow_bring_in;
      } catch (const std::bad_alloc&) {
        // The listing's thread maps its slab itself, or finds no room either.
      }
    }
    {
      const std::lock_guard lock(mutex_);
      --asked_;
      if (base == nullptr) return;
      if (warmer_ != nullptr) {
        try {
          Slab& slab = Add(base);
          slab.ahead = slab.kept = true;
          ++kept_;
          may_keep = true;
          ahead_.push_back(&slab);
          warming_pays_ = slow;
        } catch (const std::bad_alloc&) {
          // Add gave the slab back.
        }
        return;
      }
    }
    munmap(base, slab_bytes_);
  }

  // Memory has run out: the slabs mapped ahead go back.
  void GiveBackAhead() noexcept {
    const std::lock_guard lock(mutex_);
    while (!ahead_.empty()) Unmap(slabs_.find(reinterpret_cast<std::uintptr_t>(ahead_.front()->base)));
  }

  bool HasRoom(const Slab& slab) const { return slab.fresh < pieces_ || !slab.given.empty(); }

  // Gives an empty slab back to the system; returns the slab after it.
  std::unordered_map<std::uintptr_t, Slab>::iterator Unmap(std::unordered_map<std::uintptr_t, Slab>::iterator at) {
    Slab& slab = at->second;
    if (open_ == &slab) open_ = nullptr;
    if (slab.kept) --kept_;
    if (slab.ahead) std::erase(ahead_, &slab);
    munmap(slab.base, slab_bytes_);
    bytes_ -= slab_bytes_;
    return slabs_.erase(at);
  }

  // A slab with room: one that holds pieces or was kept, else the oldest one mapped ahead, else a
  // new one; then, where new ones come in slowly, the warmer is asked for as many as are missing
  // ahead.
  Slab* FindRoom() {
    for (auto& [base, slab] : slabs_)
      if (HasRoom(slab) && !slab.ahead) return &slab;
    Slab* found = nullptr;
    if (!ahead_.empty()) {
      found = ahead_.front();
      found->ahead = false;
      ahead_.erase(ahead_.begin());
    } else {
      found = &Add(MapSlab());
      // None waits, or no warmer makes them: this thread brings the slab in itself, and how long
      // that takes tells whether the warmer's are worth their work.
      if (warmer_ != nullptr) {
        const auto start = clock_();
        BringIn(found->base);
        warming_pays_ = clock_() - start > slow_bring_in_;
      }
    }
    while (warmer_ != nullptr && warming_pays_ && ahead_.size() + asked_ < BlockMemory::kSlabsAhead &&
           warmer_->Warm(&PiecesAhead, &PiecesAheadBack))
      ++asked_;
    return found;
  }

  // The job that a warmer runs for the pool of a listing's bytes, the one that is warmed, and what
  // it calls where it runs out of memory.
  static void PiecesAhead(bool run) noexcept;
  static void PiecesAheadBack() noexcept;

  // Writes a zero into each page of a slab that no one else has yet, which holds only zeros, so
  // that the system backs its pages now: a write fault waits only on the lock of the slab's own
  // mapping (Linux 6.4 and later), where asking the system to populate the slab would hold every
  // mapping of the process still until its pages are in.
  void BringIn(char* base) const noexcept {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Volatile, so that stores of what the memory holds already are made all the same.
    volatile char* const bytes = base;
    for (std::size_t at = 0; at < slab_bytes_; at += page) bytes[at] = 0;
  }

  // The slab mapped at `base`, empty, found again by its base; given back on a throw.
  Slab& Add(char* base) {
    Slab fresh;
    fresh.base = base;
    try {
      // Room for all its pieces given back, so that giving one back, which must not fail, takes no memory.
      fresh.given.reserve(pieces_);
      Slab& slab = slabs_.try_emplace(reinterpret_cast<std::uintptr_t>(base), std::move(fresh)).first->second;
      bytes_ += slab_bytes_;
      return slab;
    } catch (const std::bad_alloc&) {
      munmap(base, slab_bytes_);
      throw;
    }
  }

  // A slab aligned to its size, so that a piece's slab is found from its address.
  char* MapSlab() const {
    void* slab = MapAligned(slab_bytes_);
    if (slab == nullptr) throw std::bad_alloc();
    if (huge_) madvise(slab, slab_bytes_, MADV_HUGEPAGE);  // a hint: else it has small pages
    return static_cast<char*>(slab);
  }

  const std::size_t piece_bytes_;
  const std::size_t slab_bytes_;  // a power of two
  const std::size_t pieces_;  // in a slab
  const bool huge_;
  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, Slab> slabs_;      // by base, which is aligned to the slab's size
  Slab* open_ = nullptr;                               // where pieces are taken from
  std::size_t bytes_ = 0;                              // of all the slabs
  bool keeping_ = false;                               // emptied slabs are kept
  std::size_t kept_ = 0;                               // slabs kept, none of their pieces taken
  PageWarmer* warmer_ = nullptr;                       // maps and brings in slabs ahead, while set
  std::chrono::microseconds slow_bring_in_{};          // what a slab may take to come in without it
  BlockMemory::Clock clock_ = &BlockMemory::SteadyNow;  // what times a slab's bring-in
  bool warming_pays_ = false;                          // the last slab brought in came in slower
  std::size_t asked_ = 0;                              // its jobs not yet done
  // The slabs mapped ahead, oldest first. Room for all of them is made with the pool, so that
  // adding one takes no other memory.
  std::vector<Slab*> ahead_;
};

// Whether the process runs under a limit on its address space or its data: kept slabs would count
// against it all through the listing that is to take them, which may then find no room where it
// would have found it with them given back.
bool SpaceLimited() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

// The pool of pieces of `bytes`, or none.
SlabPool* PoolFor(std::size_t bytes) {
  // Never destroyed: blocks may be freed during exit.
  static SlabPool* const pieces = new SlabPool(BlockMemory::kPieceBytes, BlockMemory::kSlabBytes, true);
  static SlabPool* const ends = new SlabPool(BlockMemory::kEndsPieceBytes, BlockMemory::kSmallSlabBytes, false);
  static SlabPool* const objects = new SlabPool(BlockMemory::kObjectPieceBytes, BlockMemory::kSmallSlabBytes, false);
  switch (bytes) {
    case BlockMemory::kPieceBytes: return pieces;
    case BlockMemory::kEndsPieceBytes: return ends;
    case BlockMemory::kObjectPieceBytes: return objects;
    default: return nullptr;
  }
}

void SlabPool::PiecesAhead(bool run) noexcept { PoolFor(BlockMemory::kPieceBytes)->MakeAhead(run); }
void SlabPool::PiecesAheadBack() noexcept { PoolFor(BlockMemory::kPieceBytes)->GiveBackAhead(); }

}  // namespace

void* BlockMemory::Take(std::size_t bytes, std::size_t pooled) {
  if (SlabPool* pool = bytes == pooled ? PoolFor(pooled) : nullptr) return pool->Take();
  void* memory = std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

std::size_t BlockMemory::SlabBytes() {
  return PoolFor(kPieceBytes)->Bytes() + PoolFor(kEndsPieceBytes)->Bytes() + PoolFor(kObjectPieceBytes)->Bytes();
}

void BlockMemory::Keep(bool on) {
  if (on && SpaceLimited()) return;
  if (on) may_keep = true;
  for (const std::size_t pooled : {kPieceBytes, kEndsPieceBytes, kObjectPieceBytes}) PoolFor(pooled)->Keep(on);
}

void BlockMemory::WarmWith(PageWarmer* warmer, std::chrono::microseconds slow_bring_in, Clock clock) {
  // Slabs mapped ahead would count against a limit all through the listing, as kept ones would.
  if (warmer != nullptr && SpaceLimited()) return;
  PoolFor(kPieceBytes)->WarmWith(warmer, slow_bring_in, clock);
}

void BlockMemory::GiveBackKept() {
  if (!may_keep.exchange(false)) return;
  for (const std::size_t pooled : {kPieceBytes, kEndsPieceBytes, kObjectPieceBytes}) PoolFor(pooled)->GiveBackKept();
}

std::size_t BlockMemory::KeptBytes() {
  return PoolFor(kPieceBytes)->KeptBytes() + PoolFor(kEndsPieceBytes)->KeptBytes() + PoolFor(kObjectPieceBytes)->KeptBytes();
}

void BlockMemory::Give(void* memory, std::size_t bytes, std::size_t pooled) {
  if (SlabPool* pool = bytes == pooled ? PoolFor(pooled) : nullptr) {
    pool->Give(memory);
  } else {
    std::free(memory);
  }
}

}  // namespace text
