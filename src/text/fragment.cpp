/*
 * Splits text into joined bytes and break offsets, and joins fragments while keeping those offsets
 * true.
 */
#include "text/fragment.h"

#include <utility>

#include "text/line_breaks.h"

namespace text {

Fragment Fragment::FromText(std::string_view text) {
  Fragment fragment;
  fragment.bytes.reserve(text.size());
  ForEachLine(text, [&fragment](std::string_view line, bool broken) {
    fragment.bytes.append(line);
    if (broken) fragment.breaks.push_back(fragment.bytes.size());
    return true;
  });
  return fragment;
}

std::string_view Fragment::Line(std::size_t i) const {
  // Equal offsets mark an empty line: bytes "abc" with breaks 2 and 2 give "ab", "" and "c".
  const std::size_t start = i == 0 ? 0 : breaks[i - 1];
  const std::size_t end = i < breaks.size() ? breaks[i] : bytes.size();
  return std::string_view(bytes).substr(start, end - start);
}

void Fragment::Append(const Fragment& more) {
  const std::size_t shift = bytes.size();
  bytes.append(more.bytes);
  // Offsets count from their own fragment's start, so they move by the bytes already here.
  for (const std::size_t at : more.breaks) breaks.push_back(at + shift);
}

void Fragment::Prepend(const Fragment& more) {
  Fragment joined = more;
  joined.Append(*this);
  *this = std::move(joined);
}

}  // namespace text
