#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// A piece of text with line breaks of its own: the bytes of its lines joined, and where each break
// stands. A break is structure, not a byte, so a line that holds a line feed stays one line.
struct Fragment {
  std::string bytes;
  std::vector<std::size_t> breaks;  // ascending offsets into `bytes`

  // Breaks a text at CR LF, LF or CR, as typed or pasted text is read.
  static Fragment FromText(std::string_view text);

  // Offsets count one for each break, as the text's own do.
  std::size_t Size() const { return bytes.size() + breaks.size(); }
  std::size_t LineCount() const { return breaks.size() + 1; }
  std::string_view Line(std::size_t i) const;

  void Append(const Fragment& more);
  void Prepend(const Fragment& more);

  bool operator==(const Fragment&) const = default;
};

// Calls `row` with each line of `text` broken at CR LF, LF or CR, a last empty one after a break at
// the end included; false from `row` stops. The breaks are found with memchr, one scan for each kind.
template <typename RowFn>
void ForEachRow(std::string_view text, RowFn&& row) {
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
    if (!row(std::string_view(start, static_cast<std::size_t>(brk - start)))) return;
    if (brk == end) return;
    start = brk + ((*brk == '\r' && brk + 1 < end && brk[1] == '\n') ? 2 : 1);
    if (lf < start) lf = next(start, '\n');
    if (cr < start) cr = next(start, '\r');
  }
}

}  // namespace text
