#pragma once

#include <cstddef>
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

}  // namespace text
