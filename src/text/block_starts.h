#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace text {

// What a block of lines holds, or what comes before one: lines, bytes, and the UTF-16 units the
// bytes show as (shown_text.h), breaks not counted.
struct Extent {
  std::size_t lines = 0;
  std::size_t bytes = 0;
  std::size_t units = 0;

  Extent operator+(const Extent& other) const { return {lines + other.lines, bytes + other.bytes, units + other.units}; }
  Extent operator-(const Extent& other) const { return {lines - other.lines, bytes - other.bytes, units - other.units}; }
  bool operator==(const Extent&) const = default;
};

// Where each block of a sequence starts: the blocks' extents in order, their total, and the starts
// summed lazily from the first block whose extent changed, so that edits in one place sum nothing
// until a start past them is asked for. The last block, where appending goes, is placed from the
// total without summing.
class BlockStarts {
 public:
  BlockStarts() = default;
  BlockStarts(const BlockStarts&) = delete;
  BlockStarts& operator=(const BlockStarts&) = delete;

  std::size_t Count() const { return sizes_.size(); }
  const Extent& Total() const { return total_; }
  const Extent& SizeOf(std::size_t block) const { return sizes_[block]; }
  Extent StartOf(std::size_t block) const;
  // The last block whose start, as `key` measures it, is at or before `value`. `key` must grow
  // with the starts, and there must be a block.
  template <typename Key>
  std::size_t BlockAt(std::size_t value, Key key) const;

  // A new block at `block`, holding `size`; those from `block` on move one on.
  void Insert(std::size_t block, Extent size = {});
  void Erase(std::size_t block);
  // After a change to what a block holds.
  void Resize(std::size_t block, Extent size);
  // After the last block took `added` more; no start moves.
  void GrowLast(const Extent& added) {
    total_ = total_ + added;
    sizes_.back() = sizes_.back() + added;
  }
  void Clear();

 private:
  void StartsWrongFrom(std::size_t block) { valid_ = std::min(valid_, block); }
  void ValidateThrough(std::size_t block) const;

  std::vector<Extent> sizes_;
  mutable std::vector<Extent> starts_;  // right for the first valid_ blocks
  mutable std::size_t valid_ = 0;
  Extent total_;
};

template <typename Key>
std::size_t BlockStarts::BlockAt(std::size_t value, Key key) const {
  const std::size_t last = Count() - 1;
  if (key(StartOf(last)) <= value) return last;
  ValidateThrough(last);
  const auto after = std::upper_bound(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(last), value,
                                      [&key](std::size_t v, const Extent& start) { return v < key(start); });
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

}  // namespace text
