#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace text {

// How a text is read as lines, wherever the program reads one (the listings' line list, the memo's
// text, typed or pasted text): broken at CR LF, LF or CR. Calls `line(bytes, broken)` for each line
// in order, `broken` when a break follows it, so that a break at the very end gives a last empty
// line that is not broken; false from `line` stops. The breaks are found with memchr, one scan for
// each kind.
template <typename LineFn>
void ForEachLine(std::string_view text, LineFn&& line) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  auto next = [end](const char* from, char c) {
    const void* found = from < end ? std::memchr(from, c, static_cast<std::size_t>(end - from)) : nullptr;
    return found != nullptr ? static_cast<const char*>(found) : end;
  };
  const char* start = begin;
  const char* lf = next(start, '\n');
  const char* cr = next(start, '\r');
  for (;;) {
    const char* brk = lf < cr ? lf : cr;
    if (!line(std::string_view(start, static_cast<std::size_t>(brk - start)), brk != end)) return;
    if (brk == end) return;
    start = brk + ((*brk == '\r' && brk + 1 < end && brk[1] == '\n') ? 2 : 1);
    if (lf < start) lf = next(start, '\n');
    if (cr < start) cr = next(start, '\r');
  }
}

}  // namespace text
