#include "ui/memo/memo_view.h"

#include <QChar>
#include <QFontMetricsF>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "text/shown_text.h"

namespace {

// The marks that open and close an isolate in a layout's text.
constexpr char16_t kFirstStrongIsolate = u'\u2068';  // a path component, in its own direction
constexpr char16_t kLeftToRightIsolate = u'\u2066';  // a run of escapes, read as written
constexpr char16_t kPopIsolate = u'\u2069';

// Whether a line's layout isolates each component of the path from the next: where the line holds
// right-to-left text, or Arabic-Indic digits (which make the spaces and the "/" between them
// right-to-left), that would otherwise carry a "/" and what is beside it to its far side, and show
// two different paths alike. Elsewhere a row from left to right needs no isolates.
bool Isolates(std::string_view bytes) {
  if (text::IsPlain(bytes)) return false;
  for (const text::PlacedPiece& placed : text::Pieces(bytes)) {
    if (placed.piece.escaped()) continue;
    const QChar::Direction direction = QChar::direction(placed.piece.character);
    if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN) return true;
  }
  return false;
}

// A mark in an isolating layout's text, before shown unit `shown`.
struct Mark {
  std::size_t shown;
  char16_t mark;
  bool opens() const { return mark != kPopIsolate; }
};

// The marks of an isolating line, in the order of its layout's text: each component in a first
// strong isolate, and within it each run of escapes in a left-to-right one, so that a right-to-left
// name neither takes the "\" of an escape to its other side nor turns a run of them around.
std::vector<Mark> MarksOf(std::string_view bytes) {
  std::vector<Mark> marks{{0, kFirstStrongIsolate}};
  bool in_escapes = false;
  for (const text::PlacedPiece& placed : text::Pieces(bytes)) {
    if (placed.piece.escaped() != in_escapes) {
      in_escapes = !in_escapes;
      marks.push_back({placed.unit, in_escapes ? kLeftToRightIsolate : kPopIsolate});
    }
    if (!placed.piece.escaped() && placed.piece.character == '/') {
      marks.push_back({placed.unit, kPopIsolate});
      marks.push_back({placed.unit + 1, kFirstStrongIsolate});
    }
  }
  const std::size_t end = text::ShownUnits(bytes);
  if (in_escapes) marks.push_back({end, kPopIsolate});
  marks.push_back({end, kPopIsolate});
  return marks;
}

// The unit of an isolating layout's text at which shown unit `shown` stands: past the marks
// before it, and past those at it that open an isolate but not those that close one, so that a
// place at a component's end is inside that component.
std::size_t IsolatedUnits(const std::vector<Mark>& marks, std::size_t shown) {
  std::size_t before = 0;
  for (const Mark& m : marks) {
    if (m.shown > shown || (m.shown == shown && !m.opens())) break;
    ++before;
  }
  return shown + before;
}

// Where what stands at shown unit `shown` stands in an isolating layout's text: past every mark at
// or before it.
std::size_t LaidUnits(const std::vector<Mark>& marks, std::size_t shown) {
  const auto after = std::upper_bound(marks.begin(), marks.end(), shown, [](std::size_t s, const Mark& m) { return s < m.shown; });
  return shown + static_cast<std::size_t>(after - marks.begin());
}

// The shown unit at unit `units` of an isolating layout's text: the marks before it taken away, so
// that the places on either side of a mark are the same place in the line.
std::size_t ShownOfIsolated(const std::vector<Mark>& marks, std::size_t units) {
  std::size_t before = 0;
  while (before < marks.size() && marks[before].shown + before < units) ++before;
  return units - before;
}

// The text a line's layout holds: its shown form, each path component and each run of escapes in
// it isolated where the line needs it (Isolates); where its escapes start, in that text; and the
// formats that mark them and the spaces that begin or end a component, which would not be seen
// otherwise.
QString LaidOutText(std::string_view bytes, std::vector<int>& escapes, QList<QTextLayout::FormatRange>& formats,
                    const QTextCharFormat& format) {
  QString laid;
  const std::vector<Mark> marks = Isolates(bytes) ? MarksOf(bytes) : std::vector<Mark>{};
  const auto at_laid = [&marks](std::size_t shown) { return marks.empty() ? shown : LaidUnits(marks, shown); };
  if (text::IsPlain(bytes)) {
    laid = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  } else {
    std::string shown;
    text::AppendShownText(shown, bytes);
    laid = QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
    // Qt's layouts count in ints; escapes past that are shown unmarked rather than misplaced.
    for (const text::PlacedPiece& placed : text::Pieces(bytes)) {
      if (!placed.piece.escaped()) continue;
      const std::size_t at = at_laid(placed.unit);
      if (at + placed.piece.units() > INT_MAX) break;
      escapes.push_back(static_cast<int>(at));
      formats.append({static_cast<int>(at), static_cast<int>(placed.piece.units()), format});
    }
  }
  // A component's first and last spaces, and a component of spaces only.
  for (qsizetype from = 0; from <= laid.size();) {
    qsizetype to = laid.indexOf(u'/', from);
    if (to < 0) to = laid.size();
    qsizetype first = from, last = to;
    while (first < to && laid[first].isSpace()) ++first;
    while (last > first && laid[last - 1].isSpace()) --last;
    const auto start = [&](qsizetype shown) { return at_laid(static_cast<std::size_t>(shown)); };
    if (first > from && start(first) <= INT_MAX)
      formats.append({static_cast<int>(start(from)), static_cast<int>(first - from), format});
    if (to > last && start(to) <= INT_MAX) formats.append({static_cast<int>(start(last)), static_cast<int>(to - last), format});
    from = to + 1;
  }
  if (marks.empty()) return laid;

  QString isolated;
  isolated.reserve(laid.size() + static_cast<qsizetype>(marks.size()));
  std::size_t next = 0;
  for (qsizetype unit = 0; unit <= laid.size(); ++unit) {
    for (; next < marks.size() && marks[next].shown == static_cast<std::size_t>(unit); ++next) isolated.append(QChar(marks[next].mark));
    if (unit < laid.size()) isolated.append(laid[unit]);
  }
  return isolated;
}

// Where a row ends inside an escape, the start of that escape; -1 where it does not.
int EscapeCut(const std::vector<int>& escapes, int end) {
  const auto after = std::upper_bound(escapes.begin(), escapes.end(), end);
  if (after == escapes.begin()) return -1;
  const int start = *(after - 1);
  return end > start && end < start + 4 ? start : -1;
}

// A row that would end inside an escape ends before it, and the escape moves whole to the next
// row; only an escape wider than the row is cut. The row is laid out again as wide as its text up
// to the escape, measured in the row itself; kerning may take one character more off, so it is
// looked at again.
void KeepEscapesWhole(QTextLine& row, const std::vector<int>& escapes) {
  for (int tries = 0; tries < 8; ++tries) {
    const int start = row.textStart(), end = start + row.textLength();
    const int cut = EscapeCut(escapes, end);
    if (cut <= start) return;
    row.setLineWidth(row.naturalTextWidth() - std::abs(row.cursorToX(end) - row.cursorToX(cut)));
  }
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
  std::vector<int> escapes;
  auto layout =
      std::make_unique<QTextLayout>(LaidOutText(lines_.Line(line), escapes, formats, escape_format_), font_, device_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // A path reads from left to right, whatever its components' own directions.
  option.setTextDirection(Qt::LeftToRight);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  if (line == preedit_line_ && !preedit_.isEmpty()) {
    const int at = UnitsOf(line, preedit_byte_);
    // Formats and escapes after the composing text stand further on by its length.
    const auto length = static_cast<int>(preedit_.size());
    for (QTextLayout::FormatRange& range : formats)
      if (range.start >= at) range.start += length;
    for (int& start : escapes)
      if (start >= at) start += length;
    layout->setPreeditArea(at, preedit_);
    formats.append(preedit_formats_);
  }
  layout->setFormats(formats);

  layout->beginLayout();
  qreal y = 0;
  for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
    row.setLineWidth(width_);
    KeepEscapesWhole(row, escapes);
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
  if (Isolates(bytes)) units = IsolatedUnits(MarksOf(bytes), units);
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
  if (Isolates(bytes)) wanted = ShownOfIsolated(MarksOf(bytes), wanted);
  std::size_t byte = text::ByteAtUnits(bytes, wanted);
  if (forward && byte < bytes.size() && text::ShownUnitsBefore(bytes, byte) < wanted) byte += text::PieceAt(bytes, byte).length;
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
