#include "ui/memo/memo_view.h"

#include <QFontMetricsF>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <string>
#include <climits>
#include <limits>
#include <utility>

#include "text/shown_text.h"

namespace {

// The text a line's layout holds, its shown form, and where its escapes stand in it.
QString LaidOutText(std::string_view bytes, QList<QTextLayout::FormatRange>& escapes, const QTextCharFormat& format) {
  if (text::IsPlain(bytes)) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  std::string shown;
  text::AppendShownText(shown, bytes);
  // Qt's layouts count in ints; escapes past that are shown unmarked rather than misplaced.
  for (const text::PlacedPiece& placed : text::Pieces(bytes))
    if (placed.piece.escaped() && placed.unit + placed.piece.units() <= INT_MAX)
      escapes.append({static_cast<int>(placed.unit), static_cast<int>(placed.piece.units()), format});
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

// More layouts than a view ever shows at once; past it they are made again as needed.
constexpr std::size_t kMostLayouts = 1024;

}  // namespace

MemoView::MemoView(const text::LineStore& lines, QPaintDevice* device) : lines_(lines), device_(device) {}

MemoView::~MemoView() = default;

void MemoView::SetFont(const QFont& font) {
  font_ = font;
  Invalidate();
}

void MemoView::SetWidth(qreal width) {
  if (width == width_) return;
  width_ = width;
  Invalidate();
}

void MemoView::SetEscapeFormat(const QTextCharFormat& format) {
  escape_format_ = format;
  Invalidate();
}

void MemoView::SetPreedit(std::size_t line, std::size_t byte, const QString& text,
                          const QList<QTextLayout::FormatRange>& formats) {
  layouts_.erase(preedit_line_);
  preedit_line_ = line;
  preedit_byte_ = byte;
  preedit_ = text;
  preedit_formats_ = formats;
  layouts_.erase(line);
}

void MemoView::Invalidate() {
  layouts_.clear();
  top_.line = std::min(top_.line, lines_.LineCount() - 1);
  top_.row = std::clamp(top_.row, 0, Layout(top_.line).lineCount() - 1);
}

QTextLayout& MemoView::Layout(std::size_t line) {
  if (const auto found = layouts_.find(line); found != layouts_.end()) return *found->second;
  if (layouts_.size() >= kMostLayouts) layouts_.clear();

  QList<QTextLayout::FormatRange> formats;
  auto layout = std::make_unique<QTextLayout>(LaidOutText(lines_.Line(line), formats, escape_format_), font_, device_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  if (line == preedit_line_ && !preedit_.isEmpty()) {
    const int at = UnitsOf(line, preedit_byte_);
    // Formats after the composing text stand further on by its length.
    for (QTextLayout::FormatRange& range : formats)
      if (range.start >= at) range.start += static_cast<int>(preedit_.size());
    layout->setPreeditArea(at, preedit_);
    formats.append(preedit_formats_);
  }
  layout->setFormats(formats);

  layout->beginLayout();
  qreal y = 0;
  for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
    row.setLineWidth(width_);
    row.setPosition(QPointF(0, y));
    y += row.height();
  }
  layout->endLayout();
  return *layouts_.emplace(line, std::move(layout)).first->second;
}

int MemoView::UnitsOf(std::size_t line, std::size_t byte) {
  const std::string_view bytes = lines_.Line(line);
  byte = std::min(byte, bytes.size());
  std::size_t units = text::ShownUnitsBefore(bytes, byte);
  if (line == preedit_line_ && !preedit_.isEmpty() && byte > preedit_byte_) units += static_cast<std::size_t>(preedit_.size());
  return static_cast<int>(std::min<std::size_t>(units, INT_MAX));
}

std::size_t MemoView::ByteOf(std::size_t line, int units, bool forward) {
  const std::string_view bytes = lines_.Line(line);
  auto wanted = static_cast<std::size_t>(std::max(units, 0));
  if (line == preedit_line_ && !preedit_.isEmpty()) {
    const auto at = static_cast<std::size_t>(UnitsOf(line, preedit_byte_));
    if (wanted > at) wanted = wanted <= at + static_cast<std::size_t>(preedit_.size()) ? at : wanted - static_cast<std::size_t>(preedit_.size());
  }
  if (text::IsPlain(bytes)) return std::min(wanted, bytes.size());
  std::size_t byte = text::ByteAtUnits(bytes, wanted);
  if (forward && byte < bytes.size() && text::ShownUnits(bytes.substr(0, byte)) < wanted) byte += text::PieceAt(bytes, byte).length;
  return byte;
}

MemoView::Row MemoView::RowOf(std::size_t line, std::size_t byte) { return RowAtUnits(line, UnitsOf(line, byte)); }

MemoView::Row MemoView::RowAtUnits(std::size_t line, int units) {
  const QTextLayout& layout = Layout(line);
  const QTextLine row = layout.lineForTextPosition(units);
  return {line, row.isValid() ? row.lineNumber() : layout.lineCount() - 1};
}

qreal MemoView::RowHeight(Row row) { return Layout(row.line).lineAt(row.row).height(); }

bool MemoView::Next(Row& row) {
  if (row.row + 1 < Layout(row.line).lineCount()) {
    ++row.row;
    return true;
  }
  if (row.line + 1 >= lines_.LineCount()) return false;
  row = {row.line + 1, 0};
  return true;
}

bool MemoView::Previous(Row& row) {
  if (row.row > 0) {
    --row.row;
    return true;
  }
  if (row.line == 0) return false;
  row = {row.line - 1, Layout(row.line - 1).lineCount() - 1};
  return true;
}

void MemoView::Scroll(int rows) {
  Row top = top_;
  for (; rows < 0 && Previous(top); ++rows) {
  }
  for (; rows > 0 && Next(top); --rows) {
  }
  SetTopWithin(top);
}

void MemoView::SetTopWithin(Row top) {
  // The lowest top: the rows from it to the end fit above the bottom margin, as in QPlainTextEdit.
  Row lowest{lines_.LineCount() - 1, Layout(lines_.LineCount() - 1).lineCount() - 1};
  const qreal room = height_ - margin_ - 1;
  qreal filled = RowHeight(lowest);
  for (Row above = lowest; Previous(above) && filled + RowHeight(above) <= room;) {
    filled += RowHeight(above);
    lowest = above;
  }
  top_ = std::min(top, lowest);
}

int MemoView::RowsInView() {
  return std::max(1, static_cast<int>(std::floor(height_ / QFontMetricsF(font_, device_).height())));
}

std::optional<qreal> MemoView::YOf(Row row, int limit) {
  if (row < top_) return std::nullopt;
  Row at = top_;
  qreal y = TopY();
  for (int i = 0; i <= limit; ++i) {
    if (at == row) return y;
    y += RowHeight(at);
    if (!Next(at)) break;
  }
  return std::nullopt;
}

void MemoView::EnsureVisible(std::size_t line, std::size_t byte) {
  const Row row = RowOf(line, byte);
  if (row < top_) {
    top_ = row;
    return;
  }
  // Far below the top, the row cannot be in view; only near it are the rows between measured. A
  // row that reaches the view's bottom edge is not in view, as in QPlainTextEdit.
  const qreal bottom = Layout(row.line).lineAt(row.row).naturalTextRect().height();  // the text's, not the row's
  if (row.line <= top_.line + static_cast<std::size_t>(RowsInView()) + 1) {
    const std::optional<qreal> y = YOf(row, RowsInView() + 1);
    if (y && *y + bottom < height_) return;
  }
  // The row goes to the bottom: the top is the highest row that leaves it in view, the margin above
  // the text's first row counted.
  Row top = row;
  qreal filled = bottom;
  for (Row above = row; Previous(above) && filled + RowHeight(above) + (above == Row{} ? margin_ : 0) <= height_;) {
    filled += RowHeight(above);
    top = above;
  }
  SetTopWithin(top);
}

int MemoView::Page(std::size_t line, std::size_t byte, bool down, bool again) {
  EnsureVisible(line, byte);
  const Row caret = RowOf(line, byte);
  if (!again) page_y_ = YOf(caret, RowsInView() + 1).value_or(0);
  qreal wanted = page_y_;
  if (down) {
    // The first row not wholly in view becomes the top; with the text's last row in view, the view
    // stays and the caret goes to that row.
    Row row = top_;
    qreal y = TopY();
    bool at_end = false;
    while (y + RowHeight(row) <= height_) {
      y += RowHeight(row);
      if (!Next(row)) {
        at_end = true;
        break;
      }
    }
    if (at_end) {
      wanted = std::numeric_limits<qreal>::infinity();
    } else {
      SetTopWithin(row);
    }
  } else if (top_ == Row{}) {
    wanted = -1;  // at the top already: to the first row
  } else {
    // The new top: the highest row that stands at most a page's height above the old one.
    Row top = top_;
    qreal above = 0;
    for (Row row = top_; Previous(row) && above + RowHeight(row) <= height_;) {
      above += RowHeight(row);
      top = row;
    }
    top_ = top;
  }
  // Where the caret's row stands in the view now.
  qreal y = TopY();
  if (caret < top_) {
    for (Row row = caret; row < top_; Next(row)) y -= RowHeight(row);
  } else {
    for (Row row = top_; row < caret; Next(row)) y += RowHeight(row);
  }
  // As QPlainTextEdit moves it: a row at least, then on while short of where it stood.
  int rows = 0;
  Row row = caret;
  if (down) {
    do {
      const qreal height = RowHeight(row);
      if (!Next(row)) break;
      y += height;
      ++rows;
    } while (y < wanted);
  } else {
    do {
      if (!Previous(row)) break;
      y -= RowHeight(row);
      --rows;
    } while (y > wanted);
  }
  return rows;
}

text::Position MemoView::PositionAt(QPointF point) {
  Row row = top_;
  qreal y = TopY();
  // Above the view, the rows there, as in QPlainTextEdit.
  while (point.y() < y && Previous(row)) y -= RowHeight(row);
  for (Row next = row; point.y() >= y + RowHeight(row) && Next(next); row = next) y += RowHeight(row);
  const QTextLine line = Layout(row.line).lineAt(row.row);
  return {row.line, ByteOf(row.line, line.xToCursor(point.x()))};
}

QRectF MemoView::CaretRect(text::Position at, int beyond) {
  const int units = UnitsOf(at.line, at.byte) + beyond;
  const Row row = RowAtUnits(at.line, units);
  const std::optional<qreal> y = YOf(row, RowsInView() + 1);
  if (!y) return {};
  // Asked for again: laying out the rows above may have dropped every layout held.
  const QTextLine line = Layout(at.line).lineAt(row.row);
  return {line.cursorToX(units), *y, 1, line.height()};
}
