/*
 * Answers accessibility queries about a memo's text and makes the edits asked for through the same
 * interface. Callers count in UTF-16 units of the shown text, while the editor and the line store
 * count in flat offsets, so a call turns units into flat offsets, works there and turns the result
 * back. A query by boundary resolves its offset, finds a span of units, and returns that span with
 * its text. No text is kept between calls: the editor gives text, caret and selection, and the
 * geometry gives drawn places. Edits go through the editor's selection, which they move.
 */
#include "ui/memo/memo_accessible.h"

#include <QApplication>
#include <QByteArray>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

#include "text/shown_text.h"
#include "ui/memo/shown_string.h"
#include "ui/memo/utf8_bytes.h"

// The clamp comes before the cast, since a count above INT_MAX would not survive the narrowing to
// int.
int AccessibleOffset(const text::LineStore& lines, std::size_t flat) {
  return static_cast<int>(std::min<std::size_t>(lines.ToUnits(flat), INT_MAX));
}

namespace {

// A line's flat offsets with its break.
struct LineRange {
  std::size_t from;
  std::size_t to;
};

LineRange RangeOf(const text::LineStore& lines, std::size_t line) {
  const std::size_t from = lines.ToFlat({line, 0});
  const bool broken = line + 1 < lines.LineCount();
  return {from, from + lines.Line(line).size() + (broken ? 1 : 0)};
}

// The offset must not be negative, or the cast would make it a huge count; callers check or
// resolve it first.
std::size_t LineOf(const text::LineStore& lines, int offset) {
  return lines.ToPosition(lines.FromUnits(static_cast<std::size_t>(offset))).line;
}

// The units of a line's shown text that lie inside an escape, where no item may begin.
std::vector<bool> InsideEscapes(std::string_view bytes, qsizetype units) {
  // One entry more than there are units, so that the end can be indexed too. An escape's first
  // unit stays false, as an item may begin there: an escape of four units at unit 3 marks 4, 5 and
  // 6.
  std::vector<bool> inside(static_cast<std::size_t>(units) + 1, false);
  if (text::IsPlain(bytes)) return inside;
  for (const text::PlacedPiece& placed : text::Pieces(bytes))
    if (placed.piece.escaped())
      std::fill_n(inside.begin() + static_cast<std::ptrdiff_t>(placed.unit + 1), placed.piece.units() - 1, true);
  return inside;
}

// Character boundaries, and any kind not named here, are found as graphemes. Lines and NoBoundary
// are dealt with by the callers before they reach this.
QTextBoundaryFinder::BoundaryType FinderType(QAccessible::TextBoundaryType boundary) {
  if (boundary == QAccessible::WordBoundary) return QTextBoundaryFinder::Word;
  if (boundary == QAccessible::SentenceBoundary) return QTextBoundaryFinder::Sentence;
  return QTextBoundaryFinder::Grapheme;
}

}  // namespace

// Both references are kept, so the editor and the geometry must outlive this object.
MemoAccessible::MemoAccessible(QWidget* memo, text::Editor& editor, MemoGeometry& geometry)
    : QAccessibleWidget(memo, QAccessible::EditableText), editor_(editor), geometry_(geometry) {}

QAccessible::State MemoAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.editable = true;
  state.multiLine = true;
  state.selectableText = true;
  return state;
}

// The limit is counted in flat offsets, not in units, and a text of exactly that size is still
// given.
QString MemoAccessible::text(QAccessible::Text type) const {
  // The value is the whole text while it is small, as Qt's own text boxes give it. A larger text
  // has none: building millions of lines for one answer would stall the window, and an assistive
  // technology reads a text box through the text interface, a range at a time, anyway.
  if (type == QAccessible::Value) return lines().Size() <= kMostTextCarried ? ShownString(lines(), 0, lines().Size()) : QString();
  return QAccessibleWidget::text(type);
}

// Each interface is a separate base, so its part of the object may lie at another address than
// `this`. The cast to that base must come before the pointer becomes void*, which loses the type.
void* MemoAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

// ---- Offsets and spans ----

std::size_t MemoAccessible::FlatOf(int units) const {
  // Negative values other than -1 mean the start here: the -2 that Resolve reads as the caret is
  // not known to this method.
  if (units < 0) return units == -1 ? lines().Size() : 0;
  return lines().FromUnits(static_cast<std::size_t>(units));
}

// Writes the resolved offset back through the reference, so callers go on with a real one. The end
// itself is accepted; -3 or one past the end is not.
bool MemoAccessible::Resolve(int& offset) const {
  if (offset == -2) offset = cursorPosition();
  if (offset == -1) offset = characterCount();
  return offset >= 0 && offset <= characterCount();
}

MemoAccessible::Span MemoAccessible::LineSpan(std::size_t line) const {
  const LineRange range = RangeOf(lines(), line);
  return {AccessibleOffset(lines(), range.from), AccessibleOffset(lines(), range.to)};
}

MemoAccessible::Span MemoAccessible::LineAt(int offset) const { return LineSpan(LineOf(lines(), offset)); }

// Builds the shown text of one line only, then widens from the unit asked for until both sides
// meet a cut. In a line at offset 10 that shows "ab cd" and a break, the word at 14 starts from
// unit 4, widens to units 3 to 5, and comes back as {13, 15}.
MemoAccessible::Span MemoAccessible::ItemAt(int offset, QAccessible::TextBoundaryType boundary) const {
  const std::size_t line = LineOf(lines(), offset);
  const LineRange range = RangeOf(lines(), line);
  const QString shown = ShownString(lines(), range.from, range.to);
  const int base = AccessibleOffset(lines(), range.from);
  const auto length = static_cast<int>(shown.size());
  // Only an empty last line has nothing to show, not even a break. Returning here also keeps the
  // clamp below from getting an upper limit of -1.
  if (length == 0) return {base, base};
  const std::vector<bool> inside = InsideEscapes(lines().Line(line), shown.size());
  const QTextBoundaryFinder::BoundaryType type = FinderType(boundary);
  QTextBoundaryFinder finder(type, shown);
  // Items end where Qt's own text interface ends them, at boundaries that start or end one (any
  // boundary, for characters), but never inside an escape, and never past the line's break.
  auto cut = [&](int at) {
    // The line's ends count as cuts without asking the finder, which is what stops both loops
    // below.
    if (at <= 0 || at >= length) return true;
    if (inside[static_cast<std::size_t>(at)]) return false;
    finder.setPosition(at);
    if (!finder.isAtBoundary()) return false;
    return type == QTextBoundaryFinder::Grapheme ||
           (finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem));
  };
  // An offset at the very end of the text has no unit of its own, and is taken as the last one.
  const int at = std::clamp(offset - base, 0, length - 1);
  int start = at, end = at + 1;
  while (!cut(start)) --start;
  while (!cut(end)) ++end;
  return {base + start, base + end};
}

QString MemoAccessible::Answer(Span span, int* start, int* end) const {
  *start = span.start;
  *end = span.end;
  return text(span.start, span.end);
}

// ---- Text ----

int MemoAccessible::characterCount() const { return static_cast<int>(std::min<std::size_t>(lines().Units(), INT_MAX)); }

// An end before the start gives an empty string; the two are not swapped.
QString MemoAccessible::text(int start, int end) const {
  const int count = characterCount();
  if (end == -1) end = count;
  start = std::clamp(start, 0, count);
  end = std::clamp(end, start, count);
  if (start == end) return {};
  // Whole pieces are taken, and the units asked for cut from them, so that an offset inside an
  // escape or between the halves of a surrogate pair gives what the shown text holds there.
  const text::LineStore& lines = this->lines();
  const std::size_t from = lines.FromUnits(static_cast<std::size_t>(start));
  std::size_t to = lines.FromUnits(static_cast<std::size_t>(end));
  // FromUnits gives the start of the piece that holds a unit, so an end inside a piece would lose
  // that piece. For an escape over units 5 to 8 and a request from 6 to 8, both offsets fall at 5;
  // `to` then moves past the escape, and mid(1, 2) cuts out the two units.
  if (AccessibleOffset(lines, to) < end) {
    const text::Position at = lines.ToPosition(to);
    to += text::PieceAt(lines.Line(at.line), at.byte).length;
  }
  return ShownString(lines, from, to).mid(start - AccessibleOffset(lines, from), end - start);
}

QString MemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const {
  *start = *end = -1;
  if (!Resolve(offset)) return {};
  if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary)
    return Answer(LineAt(offset), start, end);
  if (boundary == QAccessible::NoBoundary) return Answer({0, characterCount()}, start, end);
  // No character, word or sentence starts at the end, so the answer is an empty span there. Lines
  // were answered above, where the end belongs to the last line.
  if (offset == characterCount()) return Answer({offset, offset}, start, end);
  return Answer(ItemAt(offset, boundary), start, end);
}

QString MemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                                         int* end) const {
  *start = *end = -1;
  if (!Resolve(offset) || boundary == QAccessible::NoBoundary) return {};
  if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary) {
    const std::size_t line = LineOf(lines(), offset);
    return line == 0 ? QString() : Answer(LineSpan(line - 1), start, end);
  }
  // The item before is the one holding the unit just ahead of this item's start. That unit may be
  // the break of the line above, so the search crosses lines: in "ab", break, "cd", the character
  // before offset 3 is the break at 2.
  const int at = offset == characterCount() ? offset : ItemAt(offset, boundary).start;
  return at == 0 ? QString() : Answer(ItemAt(at - 1, boundary), start, end);
}

QString MemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                                        int* end) const {
  *start = *end = -1;
  if (!Resolve(offset) || boundary == QAccessible::NoBoundary) return {};
  if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary) {
    const std::size_t line = LineOf(lines(), offset);
    return line + 1 == lines().LineCount() ? QString() : Answer(LineSpan(line + 1), start, end);
  }
  if (offset == characterCount()) return {};
  const int next = ItemAt(offset, boundary).end;
  return next == characterCount() ? QString() : Answer(ItemAt(next, boundary), start, end);
}

// ---- Caret and selection ----

int MemoAccessible::cursorPosition() const { return AccessibleOffset(lines(), editor_.caret()); }

// Both ends go to one place, so any selection is dropped.
void MemoAccessible::setCursorPosition(int position) {
  const std::size_t at = FlatOf(position);
  editor_.SetSelection(at, at);
}

void MemoAccessible::selection(int index, int* start, int* end) const {
  *start = *end = 0;
  if (index != 0 || !editor_.HasSelection()) return;
  *start = AccessibleOffset(lines(), editor_.Selection().from);
  *end = AccessibleOffset(lines(), editor_.Selection().to);
}

int MemoAccessible::selectionCount() const { return editor_.HasSelection() ? 1 : 0; }

// There is room for one selection only, so adding one replaces what was selected.
void MemoAccessible::addSelection(int start, int end) { setSelection(0, start, end); }

void MemoAccessible::removeSelection(int index) {
  if (index == 0) editor_.SetSelection(editor_.caret(), editor_.caret());
}

void MemoAccessible::setSelection(int index, int start, int end) {
  if (index == 0) editor_.SetSelection(FlatOf(start), FlatOf(end));
}

// ---- Geometry ----

QRect MemoAccessible::characterRect(int offset) const {
  if (offset < 0 || offset >= characterCount()) return {};
  const Span character = ItemAt(offset, QAccessible::CharBoundary);
  QRect box = geometry_.RectOf(FlatOf(character.start));
  if (box.isEmpty()) return {};
  // From the caret's place before the character to its place after it, where both are on one row.
  const QRect after = geometry_.RectOf(FlatOf(character.end));
  // Either place may be the left one, as in right-to-left text. The right edge of a QRect is
  // inclusive, hence the -1: places at 20 and 28 give a box from 20 to 27, 8 wide. Equal places
  // are left out, since they would make the box empty.
  if (!after.isEmpty() && after.top() == box.top() && after.left() != box.left()) {
    const int left = box.left();
    box.setLeft(std::min(left, after.left()));
    box.setRight(std::max(left, after.left()) - 1);
  }
  return box.translated(widget()->mapToGlobal(QPoint(0, 0)));
}

int MemoAccessible::offsetAtPoint(const QPoint& point) const {
  const QPoint local = widget()->mapFromGlobal(point);
  if (!widget()->rect().contains(local)) return -1;
  const int at = AccessibleOffset(lines(), geometry_.OffsetAt(local));
  // The memo gives the caret's place nearest the point: the character under the point may be the
  // one before that place.
  if (at > 0) {
    // The point is tested in screen coordinates, because characterRect returns its box in those.
    const int before = ItemAt(at - 1, QAccessible::CharBoundary).start;
    if (characterRect(before).contains(point)) return before;
  }
  return at;
}

void MemoAccessible::scrollToSubstring(int start, int end) {
  // The end is shown first, so that the start is what stays in view when both do not fit.
  geometry_.ShowOffset(FlatOf(end));
  geometry_.ShowOffset(FlatOf(start));
}

QString MemoAccessible::attributes(int offset, int* start, int* end) const {
  *start = *end = -1;
  if (Resolve(offset)) {
    *start = 0;
    *end = characterCount();
  }
  return {};
}

// ---- Editing ----

void MemoAccessible::deleteText(int start, int end) { replaceText(start, end, QString()); }

void MemoAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

// The ends may come in either order. Both fall on starts of pieces, so an edit does not cut an
// escape in two.
void MemoAccessible::replaceText(int start, int end, const QString& text) {
  const std::size_t from = std::min(FlatOf(start), FlatOf(end)), to = std::max(FlatOf(start), FlatOf(end));
  const text::Fragment inserted = text::Fragment::FromText(Utf8Bytes(text));
  // A refused edit leaves the selection where the user had it.
  if (!editor_.buffer().Fits(from, to, inserted)) {
    QApplication::beep();
    return;
  }
  editor_.SetSelection(from, to);
  if (text.isEmpty()) {
    editor_.DeleteSelection();
  } else {
    editor_.ReplaceSelection(inserted);
  }
}
