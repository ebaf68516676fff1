#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>

#include "text/line_store.h"

class QPaintDevice;

// Lays out the memo's lines for the eye: each line its own QTextLayout of its shown text
// (text/shown_text.h), wrapped at the view's width, made only for the lines that are looked at and
// dropped when the text, the font or the width changes. A row reads from left to right; where a
// line holds right-to-left text, each of its path's components is isolated from the next in the
// layout's text, in its own direction, and positions in the layout step over the isolates' marks.
// The view is a window onto the wrapped rows, whose top is a row of some line; nothing ever needs
// the height of the whole text. It scrolls as QPlainTextEdit's does, by whole rows, with a margin
// above the text's first row only.
class MemoView {
 public:
  // A wrapped row: a line, and a row of its layout.
  struct Row {
    std::size_t line = 0;
    int row = 0;
    auto operator<=>(const Row&) const = default;
  };

  MemoView(const text::LineStore& lines, QPaintDevice* device);
  ~MemoView();

  void SetFont(const QFont& font);
  void SetWidth(qreal width);
  void SetHeight(qreal height) { height_ = height; }
  qreal height() const { return height_; }
  // The room above the text's first row, and under its last with the view scrolled to the end.
  void SetMargin(qreal margin) { margin_ = margin; }
  void SetEscapeFormat(const QTextCharFormat& format);
  // Text that an input method is composing, shown in `line` at byte `byte`.
  void SetPreedit(std::size_t line, std::size_t byte, const QString& text, const QList<QTextLayout::FormatRange>& formats);
  // Every layout is made again when next asked for.
  void Invalidate();

  QTextLayout& Layout(std::size_t line);
  // The UTF-16 position in a line's layout of byte `byte` of the line, and back: a position inside
  // a character or an escape gives that piece's start, or, going forward, its end; the positions on
  // either side of an isolate's mark give the same byte.
  int UnitsOf(std::size_t line, std::size_t byte);
  std::size_t ByteOf(std::size_t line, int units, bool forward = false);

  void SetTop(Row top) { top_ = top; }
  // The row that holds byte `byte` of `line`.
  Row RowOf(std::size_t line, std::size_t byte);
  // The row that holds UTF-16 unit `units` of `line`'s layout.
  Row RowAtUnits(std::size_t line, int units);
  // Moves the top by `rows` wrapped rows, down for positive; never past the first row, nor so far
  // that the last row leaves the bottom margin.
  void Scroll(int rows);
  // Scrolls as little as makes the row that holds the position wholly visible.
  void EnsureVisible(std::size_t line, std::size_t byte);
  // How many rows fit in the view.
  int RowsInView();
  // A page key's scroll, as QPlainTextEdit makes it, from a caret at the position: the view moves
  // by a page, and the answer is how many rows the caret is to move, down for positive, to stand
  // where it stood in the view (where it stood before the last page key when `again`), or to reach
  // the last row or the first when the view could not move.
  int Page(std::size_t line, std::size_t byte, bool down, bool again);

  // The line and byte under a point of the view, the nearest where none is.
  text::Position PositionAt(QPointF point);
  // The caret's rectangle at a position in view coordinates, or an empty one where it is out of view.
  // `beyond` counts UTF-16 units further on in the line's layout: into the composing text.
  QRectF CaretRect(text::Position at, int beyond = 0);

  // Calls `draw(line, layout, top_left)` for each line with a row in view, top to bottom.
  template <typename DrawFn>
  void ForEachVisible(DrawFn&& draw);

 private:
  qreal RowHeight(Row row);
  // The row after or before `row`; false at the end or the start of the text.
  bool Next(Row& row);
  bool Previous(Row& row);
  // The y of a row's top in view coordinates, if the row lies within `limit` rows below the top.
  std::optional<qreal> YOf(Row row, int limit);
  // The y of the top row's top: below the margin at the text's start, else at the view's top.
  qreal TopY() const { return top_ == Row{} ? margin_ : 0; }
  // Makes `top` the top, or the lowest top there is when it is lower.
  void SetTopWithin(Row top);

  const text::LineStore& lines_;
  QPaintDevice* device_;
  QFont font_;
  qreal width_ = 0;
  qreal height_ = 0;
  qreal margin_ = 0;
  qreal page_y_ = 0;  // where the caret stood in the view at the first of a run of page keys
  QTextCharFormat escape_format_;
  std::unordered_map<std::size_t, std::unique_ptr<QTextLayout>> layouts_;
  Row top_;

  std::size_t preedit_line_ = 0;
  std::size_t preedit_byte_ = 0;
  QString preedit_;
  QList<QTextLayout::FormatRange> preedit_formats_;
};

template <typename DrawFn>
void MemoView::ForEachVisible(DrawFn&& draw) {
  qreal y = TopY() - Layout(top_.line).lineAt(top_.row).y();
  for (std::size_t line = top_.line; line < lines_.LineCount() && y < height_; ++line) {
    QTextLayout& layout = Layout(line);
    draw(line, layout, QPointF(0, y));
    y += layout.boundingRect().height();
  }
}
