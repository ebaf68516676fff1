/*
 * Keeps text as lines spread over a vector of blocks, with a parallel index of each block's lines,
 * bytes and units that lookups search first, before searching the one block found. Edits turn a
 * flat offset into a line and byte, change the blocks, then call Remeasure() so the index agrees
 * again, and Rebalance() to split or join. Adding or removing a block shifts the numbers of those
 * after it, so block numbers are found afresh after such a step. Lines appended uncounted are
 * marked by `uncounted_`, and edits settle that mark first.
 */
#include "text/line_store.h"

#include <cstddef>
#include <new>
#include <string>

#include "text/shown_text.h"

namespace text {

LineStore::LineStore() { Clear(); }

// The new block gets its room and its empty line before StartOver() drops the old ones, so a
// failed allocation leaves the text as it was.
void LineStore::Clear() {
  BlockPointer fresh = MakeBlock(false);
  fresh->Reserve(LineBlock::kFullBytes, 16);
  fresh->Push({});
  StartOver(std::move(fresh));
  Remeasure(0);
}

std::string_view LineStore::Line(std::size_t line) const {
  const Found found = FindLine(line);
  return blocks_[found.block]->Line(found.line);
}

LineBlock& LineStore::StartOver(BlockPointer first) {
  uncounted_ = {kAllCounted, 0};
  blocks_.clear();
  index_.Clear();
  return Place(std::move(first), 0);
}

// ---- Finding lines and offsets ----

void LineStore::CountUncounted() const {
  for (std::size_t block = uncounted_.block, line = uncounted_.line; block < blocks_.size(); ++block, line = 0) {
    blocks_[block]->CountFrom(line);
    Remeasure(block);
  }
  uncounted_ = {kAllCounted, 0};
}

// Example: 100 counted bytes showing as 100 units and 10 uncounted bytes, over 3 lines, give 100 +
// 4 * 10 + 2 breaks = 142.
std::size_t LineStore::UnitsAtMost() const {
  if (uncounted_.block == kAllCounted) return Units();
  const std::size_t counted_bytes = index_.StartOf(uncounted_.block).bytes + blocks_[uncounted_.block]->Begin(uncounted_.line);
  return index_.Total().units + 4 * (index_.Total().bytes - counted_bytes) + LineCount() - 1;
}

// Must follow a change to a block before the next lookup, as LineCount(), Size() and the searches
// read the index, not the blocks.
void LineStore::Remeasure(std::size_t block) const {
  const LineBlock& b = *blocks_[block];
  index_.Resize(block, {b.LineCount(), b.ByteCount(), b.Units()});
}

namespace {

// The last index in [0, count) whose `at` is at or before `value`; `at(0)` must be 0.
template <typename At>
std::size_t LastAtOrBefore(std::size_t count, std::size_t value, At at) {
  std::size_t low = 0, high = count;
  // `at(low)` stays at or before `value`, and `high` is either `count` or past it. With starts 0,
  // 4, 9 and value 8, low goes to 1, high to 2, and the answer is 1.
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (at(middle) <= value) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

LineStore::Found LineStore::FindLine(std::size_t line) const {
  const std::size_t block = index_.BlockAt(line, [](const Extent& start) { return start.lines; });
  return {block, line - index_.StartOf(block).lines};
}

// Each line before a place adds one break, so line i of a block starts at Begin(i) + i. For "ab"
// and "cde" the starts are 0 and 3: offset 2 is the end of the first line, 3 the start of the
// second, and anything past 6 is taken as 6.
LineStore::Located LineStore::Locate(std::size_t flat) const {
  flat = std::min(flat, Size());
  const std::size_t block = index_.BlockAt(flat, [](const Extent& start) { return start.bytes + start.lines; });
  const Extent start = index_.StartOf(block);
  const LineBlock& b = *blocks_[block];
  const std::size_t local = flat - start.bytes - start.lines;
  const std::size_t line = LastAtOrBefore(b.LineCount(), local, [&b](std::size_t i) { return b.Begin(i) + i; });
  return {block, line, local - b.Begin(line) - line};
}

// Unlike the way back, nothing is clamped here: the line must exist and the byte lie within it or
// at its end.
std::size_t LineStore::ToFlat(Position at) const {
  const Found found = FindLine(at.line);
  const Extent start = index_.StartOf(found.block);
  return start.bytes + start.lines + blocks_[found.block]->Begin(found.line) + found.line + at.byte;
}

Position LineStore::ToPosition(std::size_t flat) const {
  const Located at = Locate(flat);
  return {index_.StartOf(at.block).lines + at.line, at.byte};
}

// Same sums as ToFlat(), with units for bytes; they hold only once the lines before are counted.
// In a plain block a byte offset in a line is its unit offset too, so the line need not be read.
std::size_t LineStore::ToUnits(std::size_t flat) const {
  CountUnits();
  const Located at = Locate(flat);
  const Extent start = index_.StartOf(at.block);
  const LineBlock& b = *blocks_[at.block];
  const std::string_view line = b.Line(at.line);
  const std::size_t in_line = b.plain() ? at.byte : ShownUnitsBefore(line, at.byte);
  return start.units + start.lines + b.UnitsBefore(at.line) + at.line + in_line;
}

std::size_t LineStore::FromUnits(std::size_t units) const {
  CountUnits();
  units = std::min(units, Units());
  const std::size_t block = index_.BlockAt(units, [](const Extent& start) { return start.units + start.lines; });
  const Extent start = index_.StartOf(block);
  const LineBlock& b = *blocks_[block];
  const std::size_t local = units - start.units - start.lines;
  const std::size_t line = LastAtOrBefore(b.LineCount(), local, [&b](std::size_t i) { return b.UnitsBefore(i) + i; });
  // Equal to the line's units when `units` falls on the break after it, which gives the line's
  // end.
  const std::size_t in_line = local - b.UnitsBefore(line) - line;
  const std::string_view bytes = b.Line(line);
  const std::size_t byte = b.plain() ? std::min(in_line, bytes.size()) : ByteAtUnits(bytes, in_line);
  return start.bytes + start.lines + b.Begin(line) + line + byte;
}

// ---- Appending ----

void LineStore::PushBack(std::string_view line) {
  // The uncounted lines must run to the end of the text, so they are counted before a counted line
  // goes after them.
  CountUnits();
  std::size_t last = blocks_.size() - 1;
  LineBlock* block = blocks_[last].get();
  // The old number goes to NewBlockAfter(), and `last` then names the new block, the one to
  // remeasure.
  if (!block->Fits(line.size(), 1)) block = &NewBlockAfter(last++, true);
  block->Push(line);
  Remeasure(last);
}

// Needs a last block of more than one line, as the old block gives up its empty line and must keep
// another. An `uncounted_` mark in the old block stays right, since the lines after it run on into
// the new one.
void LineStore::StartAppendingBlock() {
  const std::size_t last = blocks_.size() - 1;
  // Sized like the one it follows; made first, so that when there is no memory for it the text stays
  // as it was.
  NewListingBlock(true, blocks_[last]->LineCount()).Push({});
  Remeasure(last + 1);
  // An empty line shows as no units, so its block's count stays right whether or not it was counted.
  LineBlock& full = *blocks_[last];
  full.EraseLines(full.LineCount() - 1, 1);
  Remeasure(last);
}

void LineStore::ExtendLastLine(std::string_view bytes) {
  CountUnits();
  const std::size_t last = blocks_.size() - 1;
  LineBlock& block = *blocks_[last];
  // A line alone in its block stays there however long it grows, as moving it would leave an empty
  // block behind.
  if (!block.Fits(bytes.size(), 0) && block.LineCount() > 1) {
    // The growing line moves to a block of its own rather than overfill this one.
    const std::size_t i = block.LineCount() - 1;
    NewBlockAfter(last, true).Join(block.SplitOff(i));
    // Both blocks are noted before ReplaceInLine(), which finds the line through the index.
    Remeasure(last);
    Remeasure(last + 1);
  }
  ReplaceInLine({LineCount() - 1, LastLine().size()}, 0, bytes);
}

// ---- Replacing every line ----

LineStore::Refill::Refill(LineStore& store, bool in_slabs) : store_(store), in_slabs_(in_slabs) {
  BlockPointer first = MakeBlock(false);
  first->Reserve(LineBlock::kFullBytes, LineBlock::kFullLines);
  // The store now has a block without lines, which the first push or the destructor fills.
  block_ = &store_.StartOver(std::move(first));
}

void LineStore::Refill::MeasureLast() {
  block_->Measure();
  store_.Remeasure(store_.blocks_.size() - 1);
}

std::size_t LineStore::Refill::PushedUnits() {
  MeasureLast();
  return store_.index_.Total().units;
}

void LineStore::Refill::NextBlock() {
  // Pushes leave the index untouched, so a block is measured here, before `block_` moves on and
  // MeasureLast() can no longer reach it.
  MeasureLast();
  block_ = &store_.NewListingBlock(in_slabs_, block_->LineCount() + 1);
}

LineStore::Refill::~Refill() {
  // The block's room is reserved, so the empty line takes no memory.
  if (block_->LineCount() == 0) block_->PushUnmeasured({});
  MeasureLast();
}

// ---- Editing ----

void LineStore::ReplaceInLine(Position at, std::size_t length, std::string_view bytes) {
  const Found found = FindLine(at.line);
  blocks_[found.block]->Replace(found.line, at.byte, length, bytes);
  Remeasure(found.block);
  Rebalance(found.block);
}

std::size_t LineStore::Insert(std::size_t flat, const Fragment& text) {
  CountUnits();
  const Position at = ToPosition(flat);
  if (text.breaks.empty()) {
    ReplaceInLine(at, 0, text.bytes);
    return ToFlat(at) + text.bytes.size();
  }
  // The line splits at `at`: its tail follows the last line inserted.
  const std::string_view line = Line(at.line);
  // Copied, because `line` views the store's own bytes, which the replacement below changes.
  std::string last(text.Line(text.LineCount() - 1));
  last.append(line.substr(at.byte));
  std::vector<std::string_view> lines;
  lines.reserve(text.breaks.size());
  for (std::size_t i = 1; i + 1 < text.LineCount(); ++i) lines.push_back(text.Line(i));
  lines.push_back(last);
  ReplaceInLine(at, line.size() - at.byte, text.Line(0));
  InsertLines(at.line + 1, lines);
  // Taken from `at`, not from `flat`, which may lie past the end.
  return ToFlat(at) + text.Size();
}

// Taking [1, 5) of "ab" and "cde" gives the bytes "bcd" and a break at 1: breaks are places in the
// joined bytes and take up none of them.
Fragment LineStore::Extract(std::size_t from, std::size_t to) const {
  Fragment out;
  if (from >= to) return out;
  const Position first = ToPosition(from);
  const Position last = ToPosition(to);
  // Both sizes are known from the offsets: one allocation each, however many lines.
  out.bytes.reserve(to - from - (last.line - first.line));
  out.breaks.reserve(last.line - first.line);
  std::size_t line = first.line;
  ForLines(first.line, last.line + 1, [&](std::string_view bytes) {
    const std::size_t begin = line == first.line ? first.byte : 0;
    const std::size_t end = line == last.line ? last.byte : bytes.size();
    out.bytes.append(bytes.substr(begin, end - begin));
    if (line != last.line) out.breaks.push_back(out.bytes.size());
    ++line;
  });
  return out;
}

Fragment LineStore::Erase(std::size_t from, std::size_t to) {
  CountUnits();
  to = std::min(to, Size());
  if (from >= to) return {};
  Fragment removed = Extract(from, to);
  const Position first = ToPosition(from);
  const Position last = ToPosition(to);
  if (first.line == last.line) {
    ReplaceInLine(first, last.byte - first.byte, {});
    return removed;
  }
  // The tail is copied before the first line changes, as both lines may share a block. Erasing [1,
  // 4) of "ab" and "cde" keeps "de", makes the first line "ade" and then drops the second.
  const std::string tail(Line(last.line).substr(last.byte));
  ReplaceInLine(first, Line(first.line).size() - first.byte, tail);
  EraseLines(first.line + 1, last.line + 1);
  return removed;
}

void LineStore::InsertLines(std::size_t at, std::span<const std::string_view> lines) {
  // Line LineCount() is in no block, so appending is aimed past the last line of the last block,
  // where the split gives an empty `rest`.
  const Found found = at == LineCount() ? Found{blocks_.size() - 1, blocks_.back()->LineCount()} : FindLine(at);
  // The block's lines from `at` on step aside and follow the new ones.
  LineBlock rest = blocks_[found.block]->SplitOff(found.line);
  std::size_t block = found.block;
  LineBlock* current = blocks_[block].get();
  for (const std::string_view line : lines) {
    // `current` stays good while blocks are inserted, as the vector holds pointers and the blocks
    // themselves do not move.
    if (!current->Fits(line.size(), 1)) current = &NewBlockAfter(block++, true);
    current->Push(line);
  }
  if (rest.LineCount() > 0) {
    if (current->Fits(rest.ByteCount(), rest.LineCount())) {
      current->Join(rest);
    } else {
      NewBlockAfter(block++, false) = std::move(rest);
    }
  }
  // `block` has followed each block added, so this covers the first block changed and all the new
  // ones.
  for (std::size_t touched = found.block; touched <= block; ++touched) Remeasure(touched);
  Rebalance(found.block);
}

void LineStore::EraseLines(std::size_t from, std::size_t to) {
  const Found found = FindLine(from);
  std::size_t left = to - from;
  std::size_t block = found.block;
  for (std::size_t i = found.line; left > 0; i = 0) {
    LineBlock& b = *blocks_[block];
    const std::size_t count = std::min(left, b.LineCount() - i);
    // A removed block's number passes to the next one, so `block` moves on only after a partial
    // erase. With blocks of 3 lines, erasing [2, 7) takes 1 line from the first, removes the
    // second, then takes 1 from the third, now number 1.
    if (count == b.LineCount()) {
      RemoveBlock(block);
    } else {
      b.EraseLines(i, count);
      Remeasure(block);
      ++block;
    }
    left -= count;
  }
  // Blocks may have been removed up to the end, so the number is held to the last one left; this
  // is why some line must remain.
  Rebalance(std::min(found.block, blocks_.size() - 1));
}

// ---- Blocks ----

void LineStore::Rebalance(std::size_t block) {
  LineBlock& b = *blocks_[block];
  if (b.Overfull()) {
    NewBlockAfter(block, false) = b.SplitOff(b.LineCount() / 2);
    Remeasure(block);
    Remeasure(block + 1);
  } else if (b.Small() && block + 1 < blocks_.size()) {
    const LineBlock& next = *blocks_[block + 1];
    if (!b.Fits(next.ByteCount(), next.LineCount())) return;
    // The lines are joined before RemoveBlock(), which frees the block that `next` refers to.
    b.Join(next);
    Remeasure(block);
    RemoveBlock(block + 1);
  }
}

void LineStore::FreeBlock::operator()(LineBlock* block) const {
  if (!in_slabs) {
    delete block;
    return;
  }
  // The object was built in place in a slab piece, so it is destroyed by hand and its piece given
  // back with the sizes it was taken with.
  block->~LineBlock();
  BlockMemory::Give(block, BlockMemory::kObjectPieceBytes, BlockMemory::kObjectPieceBytes);
}

// The deleter carries where the object came from, so that blocks of both kinds can stand in one
// vector and each is freed the right way.
LineStore::BlockPointer LineStore::MakeBlock(bool in_slabs) {
  static_assert(sizeof(LineBlock) <= BlockMemory::kObjectPieceBytes && alignof(LineBlock) <= alignof(std::max_align_t));
  if (!in_slabs) return BlockPointer(new LineBlock, FreeBlock{false});
  void* memory = BlockMemory::Take(BlockMemory::kObjectPieceBytes, BlockMemory::kObjectPieceBytes);
  return BlockPointer(new (memory) LineBlock, FreeBlock{true});
}

// Adds to the blocks and the index at the same place, keeping them in step; the caller notes the
// block's contents with Remeasure() once it has lines.
LineBlock& LineStore::Place(BlockPointer fresh, std::size_t at) {
  LineBlock& placed = **blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at), std::move(fresh));
  index_.Insert(at);
  return placed;
}

LineBlock& LineStore::NewBlockAfter(std::size_t block, bool for_appending) {
  BlockPointer fresh = MakeBlock(false);
  // Sized like its neighbour, as appending tends to go on as it went.
  if (for_appending)
    fresh->Reserve(LineBlock::kFullBytes, blocks_.empty() ? 16 : blocks_[block]->LineCount() + 1);
  return Place(std::move(fresh), blocks_.empty() ? 0 : block + 1);
}

LineBlock& LineStore::NewListingBlock(bool in_slabs, std::size_t lines) {
  const bool slabs = in_slabs && blocks_.size() >= BlockMemory::kPiecesPerSlab;
  BlockPointer fresh = MakeBlock(slabs);
  if (slabs) {
    fresh->ReserveForListing(lines);
  } else {
    fresh->Reserve(LineBlock::kFullBytes, lines);
  }
  return Place(std::move(fresh), blocks_.size());
}

void LineStore::RemoveBlock(std::size_t block) {
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
  index_.Erase(block);
}

}  // namespace text
