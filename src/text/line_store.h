#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/block_starts.h"
#include "text/fragment.h"
#include "text/line_block.h"

namespace text {

// A place in the text: a line, and a byte in that line.
struct Position {
  std::size_t line = 0;
  std::size_t byte = 0;
  auto operator<=>(const Position&) const = default;
};

// Lines of bytes. A line break is the store's own structure, never a byte, so a line holds any
// bytes at all. There is always at least one line: an empty text is one empty line.
//
// The lines live in blocks of whole lines, a few KiB each, so that an edit moves only its own
// block's bytes; where each block starts is kept by a BlockStarts, summed lazily, so
// finding a line or an offset is a binary search over the blocks and then over one block's lines.
//
// Offsets: a flat offset counts every byte and one for each break between lines, as a text box's
// positions do. Units count the same in UTF-16 units of the shown text (shown_text.h), one for each
// break, which is how Qt's input methods and accessibility count.
class LineStore {
 public:
  LineStore();
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  std::size_t LineCount() const { return index_.Total().lines; }
  std::size_t Size() const { return index_.Total().bytes + LineCount() - 1; }
  std::size_t Units() const {
    CountUnits();
    return index_.Total().units + LineCount() - 1;
  }
  // At least Units(), with no counting: the lines added uncounted are taken at four units a byte,
  // the most a byte shows as (an escape).
  std::size_t UnitsAtMost() const;
  std::string_view Line(std::size_t line) const;
  // How many blocks hold the lines: edits keep it near what their bytes and lines need.
  std::size_t BlockCount() const { return blocks_.size(); }
  std::string_view LastLine() const { return blocks_.back()->Line(blocks_.back()->LineCount() - 1); }

  std::size_t ToFlat(Position at) const;
  // Offsets past the end give the end.
  Position ToPosition(std::size_t flat) const;
  // An offset inside a character or an escape counts from that piece's start.
  std::size_t ToUnits(std::size_t flat) const;
  // Units inside a character or an escape give that piece's start.
  std::size_t FromUnits(std::size_t units) const;

  // Appends a line after the last one.
  void PushBack(std::string_view line);
  // The last line, which must be empty, becomes `line`, and an empty last line follows it: a
  // listing's add, which touches the last block alone and copies the line's bytes, no more. The
  // units that the lines so added show as are counted when they are first asked for, or before
  // any other change, a block at a time.
  void AppendBeforeEmptyLast(std::string_view line) {
    if (!blocks_.back()->Fits(line.size(), 1) && blocks_.back()->LineCount() > 1) StartAppendingBlock();
    LineBlock& last = *blocks_.back();
    if (uncounted_.block == kAllCounted) uncounted_ = {blocks_.size() - 1, last.LineCount() - 1};
    last.PushBeforeEmptyLast(line);
    index_.GrowLast({1, line.size(), 0});
  }
  // AppendBeforeEmptyLast where the lines before were added so, uncounted, and the last block has
  // room for `line` without growing; false, changing nothing, otherwise. Most of a listing's adds
  // go this way, with a few loads, a copy and a few stores a line.
  bool TryAppendBeforeEmptyLast(std::string_view line) noexcept {
    if (uncounted_.block == kAllCounted || !blocks_.back()->TryPushBeforeEmptyLast(line)) return false;
    index_.GrowLast({1, line.size(), 0});
    return true;
  }
  // Appends bytes to the last line.
  void ExtendLastLine(std::string_view bytes);
  // Inserts `text` at `flat`; returns the offset just after it.
  std::size_t Insert(std::size_t flat, const Fragment& text);
  // Removes [from, to) and returns what it held.
  Fragment Erase(std::size_t from, std::size_t to);
  // A copy of [from, to).
  Fragment Extract(std::size_t from, std::size_t to) const;
  // Back to one empty line, memory released.
  void Clear();

  // Calls `line` with each of lines [first, last), in order.
  template <typename LineFn>
  void ForLines(std::size_t first, std::size_t last, LineFn&& line) const;

  // Reads the lines one after another from the first, a block at a time, with no search.
  class Reader {
   public:
    explicit Reader(const LineStore& store) : store_(store) {}
    // The next line; there must be one.
    std::string_view Next() {
      while (line_ == store_.blocks_[block_]->LineCount()) ++block_, line_ = 0;
      return store_.blocks_[block_]->Line(line_++);
    }

   private:
    const LineStore& store_;
    std::size_t block_ = 0;
    std::size_t line_ = 0;
  };

  // Replaces every line by the lines pushed to it, in order: each block filled to the full before
  // the next and measured once. The blocks' bytes are in slabs when `in_slabs` and the text fills
  // more than a slab (block_memory.h).
  // Until it ends the store holds only the lines pushed; one empty line when none were.
  class Refill {
   public:
    Refill(LineStore& store, bool in_slabs);
    Refill(const Refill&) = delete;
    Refill& operator=(const Refill&) = delete;
    ~Refill();
    void Push(std::string_view line) {
      if (!block_->Fits(line.size(), 1)) NextBlock();
      block_->PushUnmeasured(line);
    }
    // The units that the lines pushed so far show as, breaks not counted.
    std::size_t PushedUnits();

   private:
    void NextBlock();
    void MeasureLast();
    LineStore& store_;
    LineBlock* block_;
    bool in_slabs_;
  };

 private:
  struct Found {  // a line's block, and its index there
    std::size_t block;
    std::size_t line;
  };

  // Where a flat offset or a unit falls: a block, a line there, and the line's byte.
  struct Located {
    std::size_t block;
    std::size_t line;
    std::size_t byte;
  };

  // Counts the units of the lines that AppendBeforeEmptyLast added without counting them.
  void CountUnits() const {
    if (uncounted_.block != kAllCounted) CountUncounted();
  }
  void CountUncounted() const;
  // Moves the empty last line on to a new block, for appending to fill.
  void StartAppendingBlock();

  Found FindLine(std::size_t line) const;
  Located Locate(std::size_t flat) const;
  // Notes what a block holds after a change to it.
  void Remeasure(std::size_t block) const;

  // Replaces `length` bytes at `at` by `bytes`, within one line.
  void ReplaceInLine(Position at, std::size_t length, std::string_view bytes);

  // Inserts whole lines before line `at`; `at` == LineCount() appends.
  void InsertLines(std::size_t at, std::span<const std::string_view> lines);
  // Removes lines [from, to), not all of them.
  void EraseLines(std::size_t from, std::size_t to);
  // A block that grew too large is split in two; a small one is joined with the next.
  void Rebalance(std::size_t block);
  // Frees a block, whose object is in BlockMemory's slabs when `in_slabs`.
  struct FreeBlock {
    bool in_slabs = false;
    void operator()(LineBlock* block) const;
  };
  using BlockPointer = std::unique_ptr<LineBlock, FreeBlock>;

  // A new empty block, not yet placed; its object in BlockMemory's slabs when `in_slabs`.
  static BlockPointer MakeBlock(bool in_slabs);
  // Puts `fresh` at `at`, those from there on moving one on. New blocks get their room before they
  // are placed, so that when there is no memory for it the text is left as it was.
  LineBlock& Place(BlockPointer fresh, std::size_t at);
  // Drops every line for the one block `first`, which the caller made before, so that a failure
  // to make it left the lines as they were; the emptied vectors keep their room, so placing it
  // takes no memory.
  LineBlock& StartOver(BlockPointer first);
  // A new empty block after `block`; one that appending will fill gets its room up front.
  LineBlock& NewBlockAfter(std::size_t block, bool for_appending);
  // A new empty last block, for a listing or a list to fill with about `lines` lines; in
  // BlockMemory's slabs when `in_slabs` and the text already fills a slab's worth of blocks, so that
  // a short listing does not map whole slabs.
  LineBlock& NewListingBlock(bool in_slabs, std::size_t lines);
  void RemoveBlock(std::size_t block);

  std::vector<BlockPointer> blocks_;  // never one without lines
  // What each block holds, and where it starts. Counting a listing's units, when a reader first
  // asks for them, updates it.
  mutable BlockStarts index_;
  static constexpr std::size_t kAllCounted = SIZE_MAX;
  // The lines from this one on, to the end, were added without counting their units; its block is
  // kAllCounted when there are none.
  mutable Found uncounted_{kAllCounted, 0};
};

}  // namespace text

namespace text {

template <typename LineFn>
void LineStore::ForLines(std::size_t first, std::size_t last, LineFn&& line) const {
  if (first >= last) return;
  const Found found = FindLine(first);
  std::size_t left = last - first;
  for (std::size_t block = found.block, i = found.line; left > 0; ++block, i = 0) {
    const LineBlock& b = *blocks_[block];
    for (; i < b.LineCount() && left > 0; ++i, --left) line(b.Line(i));
  }
}

}  // namespace text
