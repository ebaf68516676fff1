#include "text/block_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace text {

namespace {

constexpr std::size_t kSlabBytes = BlockMemory::kSlabBytes;
constexpr std::size_t kPieces = BlockMemory::kPiecesPerSlab;

bool FromSlab(std::size_t bytes) { return bytes == BlockMemory::kPieceBytes; }

struct Slab {
  char* base = nullptr;
  std::size_t used = 0;               // pieces taken and not given back
  std::size_t fresh = 0;              // pieces never taken yet, from here on
  std::vector<std::uint16_t> given;  // pieces given back, to be taken again
  bool HasRoom() const { return fresh < kPieces || !given.empty(); }
};

class SlabPool {
 public:
  void* Take() {
    std::lock_guard lock(mutex_);
    if (open_ == nullptr || !open_->HasRoom()) open_ = FindRoom();
    Slab& slab = *open_;
    std::size_t piece = 0;
    if (!slab.given.empty()) {
      piece = slab.given.back();
      slab.given.pop_back();
    } else {
      piece = slab.fresh++;
    }
    ++slab.used;
    return slab.base + piece * BlockMemory::kPieceBytes;
  }

  void Give(void* memory) {
    std::lock_guard lock(mutex_);
    const auto at = reinterpret_cast<std::uintptr_t>(memory);
    const auto found = slabs_.find(at & ~(kSlabBytes - 1));
    Slab& slab = found->second;
    slab.given.push_back(static_cast<std::uint16_t>((at - (at & ~(kSlabBytes - 1))) / BlockMemory::kPieceBytes));
    if (--slab.used > 0) return;
    if (open_ == &slab) open_ = nullptr;
    munmap(slab.base, kSlabBytes);
    bytes_ -= kSlabBytes;
    slabs_.erase(found);
  }

  std::size_t Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  Slab* FindRoom() {
    for (auto& [base, slab] : slabs_)
      if (slab.HasRoom()) return &slab;
    char* memory = MapSlab();
    Slab& slab = slabs_[reinterpret_cast<std::uintptr_t>(memory)];
    slab.base = memory;
    bytes_ += kSlabBytes;
    return &slab;
  }

  // A slab aligned to its size, mapped on its own: twice the size is mapped and the ends around the
  // aligned middle given back, so that the slab takes no more address space than it holds.
  static char* MapSlab() {
    void* mapped = mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t slab = (begin + kSlabBytes - 1) & ~(kSlabBytes - 1);
    if (slab > begin) munmap(mapped, slab - begin);
    if (slab + kSlabBytes < begin + 2 * kSlabBytes) munmap(reinterpret_cast<void*>(slab + kSlabBytes), begin + kSlabBytes - slab);
    madvise(reinterpret_cast<void*>(slab), kSlabBytes, MADV_HUGEPAGE);  // a hint: else it has small pages
    return reinterpret_cast<char*>(slab);
  }

  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, Slab> slabs_;  // by base, which is aligned to the slab's size
  Slab* open_ = nullptr;                           // where pieces are taken from
  std::size_t bytes_ = 0;                          // of all the slabs
};

SlabPool& Pool() {
  static SlabPool* pool = new SlabPool;  // never destroyed: blocks may be freed during exit
  return *pool;
}

}  // namespace

void* BlockMemory::Take(std::size_t bytes) {
  if (FromSlab(bytes)) return Pool().Take();
  void* memory = std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

std::size_t BlockMemory::SlabBytes() { return Pool().Bytes(); }

void BlockMemory::Give(void* memory, std::size_t bytes) {
  if (FromSlab(bytes)) {
    Pool().Give(memory);
  } else {
    std::free(memory);
  }
}

}  // namespace text
