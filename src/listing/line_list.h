#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace listing {

// An ordered list of text lines, as the listings write them. Lines are bytes; the joined text puts
// CR LF after every line, the last one included.
class TStrings {
 public:
  virtual ~TStrings() = default;

  virtual void Add(std::string_view line) = 0;
  virtual void Clear() = 0;
  virtual std::size_t Count() const = 0;
  // Every line followed by CR LF.
  virtual std::string Text() const = 0;
  // Replaces all lines by those of `text`, which breaks lines at CR LF, LF or CR. A break at the
  // very end closes the last line rather than opening an empty one.
  virtual void SetText(std::string_view text) = 0;
  // Adds between the two may reach whoever shows the lines at once, when the update ends; a list
  // in memory has nothing to gather. Pairs may nest. UpdatingLines holds one open for a scope.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
};

// Holds an update of `lines` open while it lives, so that an exception ends it too.
class UpdatingLines {
 public:
  explicit UpdatingLines(TStrings& lines) : lines_(lines) { lines_.BeginUpdate(); }
  // Telling the lines' watchers that the update ended may find no memory; the lines themselves are
  // whole, and the next change tells the watchers again, as a listing's closing line does. Thrown
  // from here, the failure would end the program.
  ~UpdatingLines() {
    try {
      lines_.EndUpdate();
    } catch (const std::bad_alloc&) {
    }
  }
  UpdatingLines(const UpdatingLines&) = delete;
  UpdatingLines& operator=(const UpdatingLines&) = delete;

 private:
  TStrings& lines_;
};

// The line list held in memory. The lines live joined in blocks that stay where they are once
// written, so adding a line copies that line alone and touches no memory twice, however long the
// list grows; Text() joins the blocks.
class TStringList final : public TStrings {
 public:
  void Add(std::string_view line) override;
  void Clear() override;
  std::size_t Count() const override { return count_; }
  std::string Text() const override;
  void SetText(std::string_view text) override;

  // Line `i` without its line break.
  std::string_view operator[](std::size_t i) const;
  // Calls `line(bytes)` with each line in order, without its break, until it returns false: the
  // blocks read through, with no search.
  template <typename LineFn>
  void ForEach(LineFn&& line) const;
  // As ForEach, but frees each block once its lines are handed over, and empties the list.
  template <typename LineFn>
  void TakeEach(LineFn&& line);
  // Hands the joined text over, freeing each block once it is copied, and empties the list.
  std::string TakeText();

 private:
  static constexpr std::string_view kLineBreak = "\r\n";
  struct FreeBytes {
    bool mapped = false;  // on its own, as a block of the largest size is where there is room
    void operator()(char* bytes) const;
  };
  using Bytes = std::unique_ptr<char[], FreeBytes>;
  struct Block {
    Bytes bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::size_t first_line = 0;         // the list's index of the block's first line
    std::vector<std::uint32_t> starts;  // where each of the block's lines starts in it
  };
  void AddBlock(std::size_t at_least);
  // A block's bytes. The largest size is mapped on its own, aligned so that it can be held in huge
  // pages; where the address space has no room for that, it comes unaligned from operator new, as
  // every smaller size does, so that they fail as the rest of a listing's allocations do.
  static Bytes AllocateBytes(std::size_t capacity);
  // Line `at` of `block`.
  static std::string_view LineOf(const Block& block, std::size_t at);

  std::vector<Block> blocks_;
  std::size_t count_ = 0;
  std::size_t size_ = 0;  // of the joined text
};

}  // namespace listing

namespace listing {

inline std::string_view TStringList::LineOf(const Block& block, std::size_t at) {
  const std::size_t start = block.starts[at];
  const std::size_t end = (at + 1 < block.starts.size() ? block.starts[at + 1] : block.size) - kLineBreak.size();
  return std::string_view(block.bytes.get() + start, end - start);
}

template <typename LineFn>
void TStringList::ForEach(LineFn&& line) const {
  for (const Block& block : blocks_)
    for (std::size_t at = 0; at < block.starts.size(); ++at)
      if (!line(LineOf(block, at))) return;
}

template <typename LineFn>
void TStringList::TakeEach(LineFn&& line) {
  bool going = true;
  for (Block& block : blocks_) {
    for (std::size_t at = 0; going && at < block.starts.size(); ++at) going = line(LineOf(block, at));
    block.bytes.reset();
    std::vector<std::uint32_t>().swap(block.starts);
  }
  Clear();
}

}  // namespace listing
