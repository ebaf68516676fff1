/*
 * Edits correct the total at once but merely cap valid_, the count of right starts, which StartOf
 * raises again when it needs to.
 */
#include "text/block_starts.h"

namespace text {

Extent BlockStarts::StartOf(std::size_t block) const {
  // With sizes of 3, 2 and 4 lines, the last block starts at 9 - 4 = 5.
  if (block + 1 == Count()) return total_ - sizes_.back();
  ValidateThrough(block);
  return starts_[block];
}

void BlockStarts::ValidateThrough(std::size_t block) const {
  if (valid_ == 0 && block < Count()) {
    starts_[0] = {};
    valid_ = 1;
  }
  for (; valid_ <= block; ++valid_) starts_[valid_] = starts_[valid_ - 1] + sizes_[valid_ - 1];
}

void BlockStarts::Insert(std::size_t block, Extent size) {
  sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(block), size);
  // A placeholder, summed before it is read, since valid_ drops to `block` or stays lower.
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(block), Extent{});
  total_ = total_ + size;
  StartsWrongFrom(block);
}

void BlockStarts::Erase(std::size_t block) {
  total_ = total_ - sizes_[block];
  sizes_.erase(sizes_.begin() + static_cast<std::ptrdiff_t>(block));
  starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(block));
  StartsWrongFrom(block);
}

void BlockStarts::Resize(std::size_t block, Extent size) {
  total_ = total_ - sizes_[block] + size;
  sizes_[block] = size;
  // The block's own start does not depend on its size, so it stays right.
  StartsWrongFrom(block + 1);
}

void BlockStarts::Clear() {
  sizes_.clear();
  starts_.clear();
  valid_ = 0;
  total_ = {};
}

}  // namespace text
