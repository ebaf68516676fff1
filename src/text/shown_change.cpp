#include "text/shown_change.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "text/shown_text.h"

namespace text {

Range EditSpan(const LineStore& lines, std::size_t from, std::size_t to) {
  const Position first = lines.ToPosition(from);
  const Position last = lines.ToPosition(to);
  // A piece that starts three bytes or more before the edit holds none of its bytes, and neither do
  // those before it: the piece there starts at the same byte after the edit.
  const std::string_view before = lines.Line(first.line);
  const std::size_t start = PieceStart(before, first.byte >= 3 ? first.byte - 3 : 0);
  // Three bytes or more after it, a piece that starts before the edit cannot reach, and whether a
  // byte starts a piece hangs on the three before it alone: the first piece from there starts at
  // the same byte after the edit.
  const std::string_view after = lines.Line(last.line);
  std::size_t end = std::min(last.byte + 3, after.size());
  if (const std::size_t piece = PieceStart(after, end); piece < end) end = piece + PieceAt(after, piece).length;
  return {lines.ToFlat({first.line, start}), lines.ToFlat({last.line, end})};
}

namespace {

// A piece or a break, at its flat offset; `byte` is where its bytes are.
struct Item {
  std::size_t at;
  std::size_t length;
  std::size_t byte;
  bool is_break;
};

std::vector<Item> ItemsOf(const Fragment& text) {
  std::vector<Item> items;
  items.reserve(text.Size());
  std::size_t line_start = 0;
  for (std::size_t line = 0; line < text.LineCount(); ++line) {
    const std::string_view bytes = text.Line(line);
    for (const PlacedPiece& placed : Pieces(bytes))
      items.push_back({line_start + line + placed.byte, placed.piece.length, line_start + placed.byte, false});
    line_start += bytes.size();
    if (line + 1 < text.LineCount()) items.push_back({line_start + line, 1, line_start, true});
  }
  return items;
}

}  // namespace

ShownDifference DifferenceOf(const Fragment& before, const Fragment& after) {
  const std::vector<Item> old_items = ItemsOf(before), new_items = ItemsOf(after);
  // The same bytes make the same piece: a piece's form is its bytes' alone.
  auto same = [&](const Item& a, const Item& b) {
    return a.is_break == b.is_break && a.length == b.length &&
           std::string_view(before.bytes).substr(a.byte, a.length) == std::string_view(after.bytes).substr(b.byte, b.length);
  };
  const std::size_t most = std::min(old_items.size(), new_items.size());
  std::size_t head = 0;
  while (head < most && same(old_items[head], new_items[head])) ++head;
  std::size_t tail = 0;
  while (tail < most - head && same(old_items[old_items.size() - 1 - tail], new_items[new_items.size() - 1 - tail])) ++tail;
  auto offset = [](const std::vector<Item>& items, std::size_t i, const Fragment& text) {
    return i < items.size() ? items[i].at : text.Size();
  };
  return {offset(old_items, head, before), offset(old_items, old_items.size() - tail, before),
          offset(new_items, new_items.size() - tail, after)};
}

Fragment Slice(const Fragment& text, std::size_t from, std::size_t to) {
  // Break k stands at flat offset breaks[k] + k.
  std::size_t first = 0;
  while (first < text.breaks.size() && text.breaks[first] + first < from) ++first;
  std::size_t last = first;
  while (last < text.breaks.size() && text.breaks[last] + last < to) ++last;
  Fragment out;
  const std::size_t begin = from - first;
  out.bytes = text.bytes.substr(begin, to - last - begin);
  for (std::size_t k = first; k < last; ++k) out.breaks.push_back(text.breaks[k] - begin);
  return out;
}

}  // namespace text
