#include "text/shown_change.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "text/shown_text.h"

namespace text {

Range EditSpan(const LineStore& lines, std::size_t from, std::size_t to) {
  // A piece's form hangs on its neighbours (a joiner on the letters beside it, a flag's tags on the
  // whole sequence), so the lines are read whole, as the view reads them.
  const Position first = lines.ToPosition(from);
  const Position last = lines.ToPosition(to);
  return {lines.ToFlat({first.line, 0}), lines.ToFlat({last.line, lines.Line(last.line).size()})};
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
  // Read in whole lines, the same bytes in the same length make the same piece; where a neighbour
  // changed a character's form, its piece's length changed with it (a character or its escapes).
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

}  // namespace text
