#include "listing/line_list.h"

#include <utility>

namespace listing {

namespace {
constexpr std::string_view kLineBreak = "\r\n";
}

void TStringList::Add(std::string_view line) {
  starts_.push_back(text_.size());
  text_.append(line).append(kLineBreak);
}

void TStringList::Clear() {
  text_.clear();
  starts_.clear();
}

void TStringList::SetText(std::string_view text) {
  Clear();
  text_.reserve(text.size() + kLineBreak.size());
  ForEachLine(text, [this](std::string_view line) { Add(line); });
}

std::string_view TStringList::operator[](std::size_t i) const {
  const std::size_t end = (i + 1 < starts_.size() ? starts_[i + 1] : text_.size()) - kLineBreak.size();
  return std::string_view(text_).substr(starts_[i], end - starts_[i]);
}

std::string TStringList::TakeText() {
  starts_.clear();
  return std::exchange(text_, {});
}

}  // namespace listing
