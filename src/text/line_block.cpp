/*
 * Keeps a block's lines as joined bytes with their end offsets, along with a total of the units
 * they show as. While the block is plain, units are read off the byte offsets; otherwise
 * ShownUnits counts line by line. The table behind UnitsBefore is built on demand and dropped when
 * lines are edited or counted.
 */
#include "text/line_block.h"

#include "text/shown_text.h"

namespace text {

std::size_t LineBlock::LineUnits(std::size_t i) const {
  return plain_ ? ends_[i] - Begin(i) : ShownUnits(Line(i));
}

std::size_t LineBlock::UnitsBefore(std::size_t i) const {
  if (plain_) return Begin(i);
  if (unit_ends_.empty() && !ends_.empty()) {
    unit_ends_.reserve(ends_.size());
    std::size_t units = 0;
    for (std::size_t line = 0; line < ends_.size(); ++line) {
      units += ShownUnits(Line(line));
      unit_ends_.push_back(static_cast<std::uint32_t>(units));
    }
  }
  return i == 0 ? 0 : unit_ends_[i - 1];
}

void LineBlock::Reserve(std::size_t bytes, std::size_t lines) {
  bytes_.reserve(bytes);
  ends_.reserve(lines);
}

void LineBlock::Push(std::string_view line) {
  bytes_.append(line);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  CountFrom(ends_.size() - 1);
}

// Adds to the total, so the lines from `i` on must not have been counted yet.
void LineBlock::CountFrom(std::size_t i) {
  const std::string_view lines = std::string_view(bytes_).substr(Begin(i));
  if (IsPlain(lines)) {
    units_ += lines.size();
  } else {
    // The earlier total stays right, as plain lines have as many units as bytes.
    plain_ = false;
    for (std::size_t line = i; line < ends_.size(); ++line) units_ += ShownUnits(Line(line));
  }
  unit_ends_.clear();
}

void LineBlock::Measure() {
  plain_ = IsPlain(bytes_);
  Recount();
}

void LineBlock::Replace(std::size_t i, std::size_t byte, std::size_t length, std::string_view bytes) {
  // Taken before the bytes and `plain_` change, since both decide the count.
  const std::size_t old_units = LineUnits(i);
  bytes_.replace(Begin(i) + byte, length, bytes);
  for (std::size_t line = i; line < ends_.size(); ++line)
    ends_[line] = static_cast<std::uint32_t>(ends_[line] - length + bytes.size());
  // Never set back to true here, even if the last byte that was not plain goes; counts stay right,
  // only slower.
  if (plain_ && !IsPlain(bytes)) plain_ = false;
  // Bytes on either side may now form a character, or stop forming one: the whole line is counted.
  units_ = units_ - old_units + LineUnits(i);
  unit_ends_.clear();
}

LineBlock LineBlock::SplitOff(std::size_t i) {
  LineBlock rest;
  const std::size_t begin = Begin(i);
  rest.bytes_.assign(bytes_, begin);
  rest.ends_.reserve(ends_.size() - i);
  for (std::size_t line = i; line < ends_.size(); ++line) rest.ends_.push_back(static_cast<std::uint32_t>(ends_[line] - begin));
  // Part of a plain block is plain; otherwise false is kept without a scan.
  rest.plain_ = plain_;
  rest.Recount();
  bytes_.resize(begin);
  ends_.resize(i);
  units_ -= rest.units_;
  unit_ends_.clear();
  return rest;
}

void LineBlock::EraseLines(std::size_t i, std::size_t count) {
  const std::size_t begin = Begin(i);
  const std::size_t length = Begin(i + count) - begin;
  // Must come before the erasing, while the ends still match the bytes.
  for (std::size_t line = i; line < i + count; ++line) units_ -= LineUnits(line);
  bytes_.erase(begin, length);
  ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(i), ends_.begin() + static_cast<std::ptrdiff_t>(i + count));
  for (std::size_t line = i; line < ends_.size(); ++line) ends_[line] = static_cast<std::uint32_t>(ends_[line] - length);
  unit_ends_.clear();
}

void LineBlock::Join(const LineBlock& other) {
  for (std::size_t line = 0; line < other.LineCount(); ++line) Push(other.Line(line));
}

void LineBlock::Recount() {
  units_ = 0;
  if (plain_) {
    units_ = bytes_.size();
    return;
  }
  for (std::size_t line = 0; line < ends_.size(); ++line) units_ += ShownUnits(Line(line));
  unit_ends_.clear();
}

}  // namespace text
