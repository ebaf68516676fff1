#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A list of lines as TextBuffer::SetLines reads it: through, in order, as often as asked, and taken
// once at the end, which is counted.
struct ListedLines {
  std::vector<std::string> lines;
  int taken = 0;

  std::size_t Count() const { return lines.size(); }
  template <typename LineFn>
  void ForEach(LineFn&& line) const {
    for (const std::string& bytes : lines)
      if (!line(std::string_view(bytes))) return;
  }
  template <typename LineFn>
  void TakeEach(LineFn&& line) {
    ForEach(line);
    ++taken;
  }
};
