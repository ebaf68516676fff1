#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/capacity_error.h"
#include "text/fragment.h"
#include "text/line_store.h"
#include "text/shown_text.h"
#include "text/undo_history.h"

namespace text {

// A span of flat offsets, [from, to).
struct Range {
  std::size_t from;
  std::size_t to;
  bool operator==(const Range&) const = default;
};

// The memo's text: lines of bytes, as the listings write them and as the user edits them.
//
// The listings see a line list: `Add` puts one line at the end, exactly as given, whatever bytes it
// holds; the joined text puts CR LF after every line. As in a text box, the text may end with an
// empty last line (every `Add` leaves one, for the caret to stand in), which is not counted.
//
// The user's edits can be undone and made again; a change made by the program (Add, Clear,
// SetText) ends that history. No change may take the text past its capacity, which bounds both its
// flat offsets (bytes, and one for each break) and its units (UTF-16 units of the shown text, and
// one for each break: line_store.h). An escaped byte is four units, a character of two to four
// bytes one or two, so either may be the first to reach it.
class TextBuffer {
 public:
  // Qt counts the positions it is given in ints, in UTF-16 units.
  static constexpr std::size_t kDefaultCapacity = INT_MAX - 1;

  const LineStore& lines() const { return store_; }
  std::size_t Size() const { return store_.Size(); }

  std::size_t Capacity() const { return capacity_; }
  void SetCapacity(std::size_t capacity) { capacity_ = capacity; }

  // ---- The line list ----

  // Closes an open last line first, then adds `line` and leaves an empty last line. Throws
  // CapacityError, changing nothing, when it does not fit.
  void Add(std::string_view line) {
    // A listing's add after another, far below the capacity (nothing shows as more than four units
    // a byte or break), in a block with room: the line's bytes and its end written, no more.
    if (4 * (Size() + 1 + line.size()) <= capacity_ && store_.TryAppendBeforeEmptyLast(line)) {
      history_.Clear();
      return;
    }
    AddInFull(line);
  }
  void Clear();
  // Lines as the user counts them: an empty last line does not count.
  std::size_t Count() const;
  std::string Text() const;
  // Replaces every line by those of `text`, broken at CR LF, LF or CR; a break at the very end
  // leaves an empty last line. Returns false, changing nothing, when the text is the same. Past the
  // capacity it keeps the whole lines that fit, each with its break, and throws CapacityError.
  bool SetText(std::string_view text);
  // Replaces every line by those of `list`, each followed by a break: what SetText makes of a text
  // whose every line ends with a break, but here a line holds any bytes, line breaks too. Returns
  // false, changing nothing, when the lines are the same; past the capacity it keeps the lines
  // that fit and throws CapacityError. `list` is read in order: `list.Count()` lines, which
  // `list.ForEach(line)` hands to `line(bytes)` until it returns false, and which
  // `list.TakeEach(line)` hands over the same way for the last time, freeing them as it goes.
  template <typename List>
  bool SetLines(List& list);

  // ---- The user's edits ----

  // Replaces [from, to) by `text`; returns the offset just after it, or nothing, changing nothing,
  // when the result would not fit.
  std::optional<std::size_t> Replace(std::size_t from, std::size_t to, const Fragment& text,
                                     EditKind kind = EditKind::kOther);
  // Whether replacing [from, to) by `text` keeps the text within its capacity.
  bool Fits(std::size_t from, std::size_t to, const Fragment& text) const;
  // The next edit starts an undo step of its own.
  void EndUndoGroup() { history_.EndGroup(); }
  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }
  // Each returns the offset just after the text it put back, or nothing when there was no step.
  std::optional<std::size_t> Undo();
  std::optional<std::size_t> Redo();
  // What the next Undo or Redo replaces, in the text as it is now; nothing when there is no step.
  std::optional<Range> UndoRange() const;
  std::optional<Range> RedoRange() const;

 private:
  bool LastLineEmpty() const { return store_.LastLine().empty(); }
  // Add, any add: after an open last line, near the capacity, or into a new block.
  void AddInFull(std::string_view line);
  // Whether adding `line` and `breaks` breaks keeps the text within the capacity.
  bool AddFits(std::string_view line, std::size_t breaks) const;
  // `lines(line)` calls `line(bytes, broken)` for each new line in order, `broken` when a break
  // follows it, until `line` returns false (as ForEachLine does).
  template <typename Lines>
  bool Equals(const Lines& lines) const;
  // Replaces every line by those of `lines`, keeping what fits; in slabs when `in_slabs`
  // (block_memory.h).
  template <typename Lines>
  void Fill(const Lines& lines, bool in_slabs);

  LineStore store_;
  UndoHistory history_;
  std::size_t capacity_ = kDefaultCapacity;
};

}  // namespace text

namespace text {

template <typename Lines>
bool TextBuffer::Equals(const Lines& lines) const {
  LineStore::Reader reader(store_);
  std::size_t left = store_.LineCount();
  bool equal = true;
  lines([&](std::string_view line, bool /*broken*/) {
    if (left == 0) return equal = false;
    --left;
    return equal = reader.Next() == line;
  });
  return equal && left == 0;
}

template <typename Lines>
void TextBuffer::Fill(const Lines& lines, bool in_slabs) {
  history_.Clear();
  std::size_t size = 0, breaks = 0;
  // Nothing shows as more than four units a byte or break: the units are counted only from where
  // that would pass the capacity, those of the lines so far and then of each line.
  std::size_t units = 0;
  bool counting = false, first = true, fits = true;
  {
    LineStore::Refill refill(store_, in_slabs);
    lines([&](std::string_view line, bool broken) {
      const std::size_t needed = line.size() + (broken ? 1 : 0);
      if (4 * (size + needed) > capacity_) {
        if (!counting) units = refill.PushedUnits() + breaks;
        counting = true;
        units += ShownUnits(line) + (broken ? 1 : 0);
        fits = size + needed <= capacity_ && units <= capacity_;
      }
      if (!fits) {
        if (!first) refill.Push({});  // the break after the last line kept
        return false;
      }
      size += needed;
      breaks += broken ? 1 : 0;
      first = false;
      refill.Push(line);
      return true;
    });
  }
  if (!fits) throw CapacityError();
}

// The lines that `for_each` hands over, each with its break, then the empty last line: a list's
// lines as Equals and Fill read them.
template <typename ForEach>
auto EachBroken(ForEach for_each) {
  return [for_each](const auto& line) {
    bool going = true;
    for_each([&](std::string_view bytes) { return going = line(bytes, true); });
    if (going) line(std::string_view(), false);
  };
}

template <typename List>
bool TextBuffer::SetLines(List& list) {
  // Lines of another count differ: they are read once, as they are copied.
  if (store_.LineCount() == list.Count() + 1 &&
      Equals(EachBroken([&list](const auto& line) { list.ForEach(line); })))
    return false;
  // The list frees its memory as it is copied, for the slabs to take again.
  Fill(EachBroken([&list](const auto& line) { list.TakeEach(line); }), true);
  return true;
}

}  // namespace text
