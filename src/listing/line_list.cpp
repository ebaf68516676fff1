#include "listing/line_list.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "text/aligned_mapping.h"
#include "text/line_breaks.h"

namespace listing {

namespace {

// Blocks grow from a size that a small listing fills to one that keeps the count of blocks small;
// a line longer than that has a block of its own.
constexpr std::size_t kFirstBlockBytes = std::size_t{16} << 10;
// A huge page (on x86-64): a long list's memory then comes in a few dozen page faults instead of
// tens of thousands, which cost it more than all its copying.
constexpr std::size_t kLargestBlockBytes = std::size_t{2} << 20;
static_assert(kLargestBlockBytes <= std::numeric_limits<std::uint32_t>::max());

// Asks for huge pages for the whole ones within [begin, begin + size). Only a hint: where the
// system has none to give, the memory has small pages.
void AdviseHugePages(char* begin, std::size_t size) {
  const auto first = (reinterpret_cast<std::uintptr_t>(begin) + kLargestBlockBytes - 1) & ~(kLargestBlockBytes - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(kLargestBlockBytes - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Room for the joined text of a list, in huge pages where it is large enough to hold some.
std::string RoomFor(std::size_t size) {
  std::string text;
  text.reserve(size);
  AdviseHugePages(text.data(), text.capacity());
  return text;
}

}  // namespace

void TStringList::FreeBytes::operator()(char* bytes) const {
  if (mapped)
    munmap(bytes, kLargestBlockBytes);
  else
    ::operator delete(bytes);
}

TStringList::Bytes TStringList::AllocateBytes(std::size_t capacity) {
  if (capacity == kLargestBlockBytes) {
    if (void* bytes = text::MapAligned(capacity)) {
      AdviseHugePages(static_cast<char*>(bytes), capacity);
      return Bytes(static_cast<char*>(bytes), FreeBytes{true});
    }
  }
  return Bytes(static_cast<char*>(::operator new(capacity)), FreeBytes{false});
}

void TStringList::Add(std::string_view line) {
  const std::size_t bytes = line.size() + kLineBreak.size();
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < bytes) AddBlock(bytes);
  Block& block = blocks_.back();
  // The start fits: a block larger than the largest size holds just its one long line, at 0.
  block.starts.push_back(static_cast<std::uint32_t>(block.size));
  char* end = std::copy(line.begin(), line.end(), block.bytes.get() + block.size);
  std::copy(kLineBreak.begin(), kLineBreak.end(), end);
  block.size += bytes;
  size_ += bytes;
  ++count_;
}

void TStringList::AddBlock(std::size_t at_least) {
  const std::size_t grown =
      blocks_.empty() ? kFirstBlockBytes : std::min(blocks_.back().capacity * 2, kLargestBlockBytes);
  std::size_t capacity = std::max(grown, at_least);
  // Where memory is short, a smaller block may still fit in what the allocator holds free.
  const std::size_t least = std::max(at_least, kFirstBlockBytes);
  for (;;) {
    try {
      Bytes bytes = AllocateBytes(capacity);
      blocks_.push_back({std::move(bytes), capacity, 0, count_, {}});
      return;
    } catch (const std::bad_alloc&) {
      if (capacity / 2 < least) throw;
      capacity /= 2;
    }
  }
}

void TStringList::Clear() {
  blocks_.clear();
  count_ = 0;
  size_ = 0;
}

std::string TStringList::Text() const {
  std::string text = RoomFor(size_);
  for (const Block& block : blocks_) text.append(block.bytes.get(), block.size);
  return text;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  // A break at the very end closes the last line rather than opening an empty one.
  text::ForEachLine(text, [this](std::string_view line, bool broken) {
    if (broken || !line.empty()) Add(line);
    return true;
  });
}

std::string_view TStringList::operator[](std::size_t i) const {
  const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), i,
                                      [](std::size_t line, const Block& block) { return line < block.first_line; });
  const Block& block = *std::prev(after);
  return LineOf(block, i - block.first_line);
}

std::string TStringList::TakeText() {
  std::string text = RoomFor(size_);
  for (Block& block : blocks_) {
    text.append(block.bytes.get(), block.size);
    block.bytes.reset();
  }
  Clear();
  return text;
}

}  // namespace listing
