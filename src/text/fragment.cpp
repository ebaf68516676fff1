#include "text/fragment.h"

#include <utility>

namespace text {

Fragment Fragment::FromText(std::string_view text) {
  Fragment fragment;
  fragment.bytes.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      fragment.bytes.append(text.substr(at));
      break;
    }
    fragment.bytes.append(text.substr(at, end - at));
    fragment.breaks.push_back(fragment.bytes.size());
    at = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return fragment;
}

std::string_view Fragment::Line(std::size_t i) const {
  const std::size_t start = i == 0 ? 0 : breaks[i - 1];
  const std::size_t end = i < breaks.size() ? breaks[i] : bytes.size();
  return std::string_view(bytes).substr(start, end - start);
}

void Fragment::Append(const Fragment& more) {
  const std::size_t shift = bytes.size();
  bytes.append(more.bytes);
  for (const std::size_t at : more.breaks) breaks.push_back(at + shift);
}

void Fragment::Prepend(const Fragment& more) {
  Fragment joined = more;
  joined.Append(*this);
  *this = std::move(joined);
}

}  // namespace text
