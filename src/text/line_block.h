#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/block_memory.h"

namespace text {

// A few KiB of whole lines: their bytes joined, where each line ends, and how many UTF-16 units
// they show as (shown_text.h), breaks not counted.
class LineBlock {
 public:
  // Appending starts a new block past these; an edited block is split at twice them.
  static constexpr std::size_t kFullBytes = 16384;
  static constexpr std::size_t kFullLines = 1024;

  std::size_t LineCount() const { return ends_.size(); }
  std::size_t ByteCount() const { return bytes_.size(); }
  std::size_t Units() const { return units_; }
  std::size_t Begin(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  std::string_view Line(std::size_t i) const {
    return std::string_view(bytes_).substr(Begin(i), ends_[i] - Begin(i));
  }
  std::size_t LineUnits(std::size_t i) const;
  // The units of the lines before line `i`.
  std::size_t UnitsBefore(std::size_t i) const;
  // Every line is printable ASCII, so units and bytes agree.
  bool plain() const { return plain_; }

  // An empty block takes any line, so a line longer than a block still has one.
  bool Fits(std::size_t bytes, std::size_t lines) const {
    return ends_.empty() || (bytes_.size() + bytes <= kFullBytes && ends_.size() + lines <= kFullLines);
  }
  bool Overfull() const { return ends_.size() > 1 && (bytes_.size() > 2 * kFullBytes || ends_.size() > 2 * kFullLines); }
  bool Small() const { return bytes_.size() < kFullBytes / 4 && ends_.size() < kFullLines / 4; }
  void Reserve(std::size_t bytes, std::size_t lines);
  // Room for the block that a listing fills, expected to take about `lines` lines, in BlockMemory's
  // slabs (unless that is more lines than a piece holds).
  void ReserveForListing(std::size_t lines) { Reserve(BlockMemory::kPieceBytes - 1, std::max(lines, kListingLines)); }
  // The line ends that a piece of BlockMemory holds.
  static constexpr std::size_t kListingLines = BlockMemory::kEndsPieceBytes / sizeof(std::uint32_t);

  void Push(std::string_view line);
  // Puts `line` before the last line, which is empty: what appending a line and its break does.
  // Its units are not counted here: CountFrom counts a listing's lines later, in one pass. Changes
  // nothing when there is no memory for it.
  void PushBeforeEmptyLast(std::string_view line) {
    if (ends_.size() == ends_.capacity()) ends_.reserve(2 * ends_.size());
    bytes_.append(line);
    ends_.back() = static_cast<std::uint32_t>(bytes_.size());
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  }
  // PushBeforeEmptyLast where the last line is empty and follows another, and the block has room
  // for `line` as appending fills it, in what it holds already; false, changing nothing, otherwise.
  bool TryPushBeforeEmptyLast(std::string_view line) noexcept {
    const std::size_t count = ends_.size();
    const std::size_t size = bytes_.size() + line.size();
    if (count < 2 || ends_[count - 2] != bytes_.size() || count >= std::min(kFullLines, ends_.capacity()) ||
        size > std::min(kFullBytes, bytes_.capacity()))
      return false;
    bytes_.append(line);
    ends_[count - 1] = static_cast<std::uint32_t>(size);
    ends_.push_back(static_cast<std::uint32_t>(size));
    return true;
  }
  // Counts the units of lines [i, LineCount()), pushed without counting, in one pass over their bytes.
  void CountFrom(std::size_t i);
  // Appends a line without counting what it shows as, for a block filled in bulk: Measure counts
  // the whole block once it is full, in one pass over its bytes.
  void PushUnmeasured(std::string_view line) {
    bytes_.append(line);
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  }
  void Measure();
  // Replaces `length` bytes at `byte` of line `i` by `bytes`.
  void Replace(std::size_t i, std::size_t byte, std::size_t length, std::string_view bytes);
  // Moves the lines from `i` on into a block of their own.
  LineBlock SplitOff(std::size_t i);
  void EraseLines(std::size_t i, std::size_t count);
  // Appends every line of `other`.
  void Join(const LineBlock& other);

 private:
  void Recount();

  BlockBytes bytes_;
  BlockEnds ends_;
  std::size_t units_ = 0;
  bool plain_ = true;
  mutable std::vector<std::uint32_t> unit_ends_;  // built when a block that is not plain is asked
};

}  // namespace text
