#include "listing/mask.h"

namespace listing {

Mask::Mask(std::string_view text)
    : text_(text),
      matches_all_(text == "*.*" || (!text.empty() && text.find_first_not_of('*') == std::string_view::npos)) {}

bool Mask::Matches(std::string_view name) const {
  if (matches_all_) return true;
  // Greedy matching with one back-tracking point: the last star seen. Linear in practice and
  // never worse than |mask| * |name|.
  std::size_t m = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < text_.size() && text_[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < text_.size() && (text_[m] == '?' || text_[m] == name[n])) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < text_.size() && text_[m] == '*') ++m;
  return m == text_.size();
}

}  // namespace listing
