#include "text/block_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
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
  bool ahead = false;                 // mapped ahead of its use; kept too
  bool warming = false;               // a warmer is bringing it in: no one else touches it
  bool give_back = false;             // given back once it is in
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

  void WarmWith(PageWarmer* warmer) {
    std::lock_guard lock(mutex_);
    warmer_ = warmer;
  }

  void GiveBackKept() {
    std::lock_guard lock(mutex_);
    keeping_ = false;
    for (auto at = slabs_.begin(); at != slabs_.end();) {
      Slab& slab = at->second;
      if (slab.kept && slab.warming) slab.give_back = true;
      at = slab.kept && !slab.warming ? Unmap(at) : std::next(at);
    }
  }

  // The warmer is done with the slab at `base`.
  void WarmDone(void* base) {
    std::lock_guard lock(mutex_);
    const auto found = slabs_.find(reinterpret_cast<std::uintptr_t>(base));
    found->second.warming = false;
    if (found->second.give_back) Unmap(found);
  }

  std::size_t KeptBytes() {
    std::lock_guard lock(mutex_);
    return kept_ * slab_bytes_;
  }

 private:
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

  // A slab with room: one that holds pieces or was kept, else the oldest one mapped ahead that is
  // in, else a new one; then as many are mapped ahead again as a warmer brings in.
  Slab* FindRoom() {
    for (auto& [base, slab] : slabs_)
      if (HasRoom(slab) && !slab.ahead) return &slab;
    const auto in = std::find_if(ahead_.begin(), ahead_.end(), [](const Slab* slab) { return !slab->warming; });
    Slab* found = nullptr;
    if (in != ahead_.end()) {
      found = *in;
      found->ahead = false;
      ahead_.erase(in);
    } else {
      // The warmers are behind: this one is filled as it comes.
      found = &Map();
    }
    MapAhead();
    return found;
  }

  // While a warmer is set, maps slabs until kSlabsAhead wait ahead, and hands each to the warmer.
  // Only speed depends on them: where there is no room for one, fewer wait.
  void MapAhead() noexcept {
    while (warmer_ != nullptr && ahead_.size() < BlockMemory::kSlabsAhead) {
      Slab* slab = nullptr;
      try {
        slab = &Map();
      } catch (const std::bad_alloc&) {
        return;
      }
      slab->ahead = slab->kept = true;
      ++kept_;
      may_keep = true;
      ahead_.push_back(slab);
      slab->warming = warmer_->Warm(slab->base, slab_bytes_, &PiecesWarmed);
    }
  }

  // PageWarmer's Done for the pool of a listing's bytes, the one that warms.
  static void PiecesWarmed(void* base) noexcept;

  // A new empty slab, found again by its base.
  Slab& Map() {
    // Room for all its pieces given back, so that giving one back, which must not fail, takes no memory.
    Slab fresh;
    fresh.given.reserve(pieces_);
    fresh.base = MapSlab();
    try {
      Slab& slab = slabs_.try_emplace(reinterpret_cast<std::uintptr_t>(fresh.base), std::move(fresh)).first->second;
      bytes_ += slab_bytes_;
      return slab;
    } catch (const std::bad_alloc&) {
      munmap(fresh.base, slab_bytes_);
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
  std::unordered_map<std::uintptr_t, Slab> slabs_;  // by base, which is aligned to the slab's size
  Slab* open_ = nullptr;                           // where pieces are taken from
  std::size_t bytes_ = 0;                          // of all the slabs
  bool keeping_ = false;                           // emptied slabs are kept
  std::size_t kept_ = 0;                           // slabs kept, none of their pieces taken
  PageWarmer* warmer_ = nullptr;                   // brings in the slabs mapped ahead, while set
  // The slabs mapped ahead, oldest first: the first brought in. Room for all of them is made with
  // the pool, so that mapping one ahead takes no other memory.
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

void SlabPool::PiecesWarmed(void* base) noexcept { PoolFor(BlockMemory::kPieceBytes)->WarmDone(base); }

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

void BlockMemory::WarmWith(PageWarmer* warmer) {
  // Slabs mapped ahead would count against a limit all through the listing, as kept ones would.
  if (warmer != nullptr && SpaceLimited()) return;
  PoolFor(kPieceBytes)->WarmWith(warmer);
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
