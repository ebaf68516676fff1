#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "text/editor.h"
#include "ui/memo/memo_view.h"

// The memo's rows as its editor asks for them: the view's layouts, asked through `view`, which
// makes the view current first (its width, and its layouts after a change).
class MemoRows final : public text::EditorLayout {
 public:
  explicit MemoRows(std::function<MemoView&()> view) : view_(std::move(view)) {}

  std::size_t NextPlace(text::Position at, bool by_word) override;
  std::size_t PreviousPlace(text::Position at, bool by_word) override;
  std::size_t WordStart(text::Position at) override;
  std::size_t WordEnd(text::Position at) override;
  int RowOf(text::Position at) override;
  int RowCount(std::size_t line) override;
  std::size_t RowStart(std::size_t line, int row) override;
  std::size_t RowEnd(std::size_t line, int row) override;
  double XOf(text::Position at) override;
  std::size_t PlaceAtX(std::size_t line, int row, double x) override;
  int Page(text::Position at, bool down, bool again) override;

  // The word that a drag after a double click reaches at `at`, found as Qt's own text box finds
  // it: where it starts and ends in the line, and where they are drawn across its row; none where
  // that box finds no word, or one that runs onto another row.
  struct Word {
    std::size_t start = 0;
    std::size_t end = 0;
    double start_x = 0;
    double end_x = 0;
  };
  std::optional<Word> DraggedWord(text::Position at);

 private:
  std::function<MemoView&()> view_;
};
