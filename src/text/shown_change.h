#pragma once

#include <cstddef>

#include "text/fragment.h"
#include "text/line_store.h"
#include "text/text_buffer.h"

namespace text {

// What an edit changes of the shown form (shown_text.h). The bytes on either side of an edit may
// form a character where they showed as escapes, or show as escapes where they formed one: Backspace
// between "\xC3" and "X\xA9" turns nine units into one "é"; deleting the letter before a variation
// selector shows the selector as its escapes. What changed on screen is then more than the bytes the
// edit replaced.

// The span of `lines` that holds [from, to) and every piece whose shown form replacing [from, to)
// can change: the whole lines of `from` and `to`, as a piece's form may hang on its neighbours.
Range EditSpan(const LineStore& lines, std::size_t from, std::size_t to);

// Where the shown forms of two texts differ, in whole pieces and breaks: both start with the same
// `same_before` offsets and end with the same pieces after `before_to` and `after_to`. Both texts
// start a piece where they start and end one where they end.
struct ShownDifference {
  std::size_t same_before;
  std::size_t before_to;
  std::size_t after_to;
};
ShownDifference DifferenceOf(const Fragment& before, const Fragment& after);

}  // namespace text
