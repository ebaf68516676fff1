#include "ui/memo/memo_rows.h"

#include <QString>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

QTextLayout::CursorMode ModeOf(bool by_word) { return by_word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters; }

// The characters that Qt's text box ends a word at, besides spaces.
bool IsWordSeparator(QChar c) {
  static constexpr char16_t kSeparators[] = u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\";
  return std::char_traits<char16_t>::find(kSeparators, std::size(kSeparators) - 1, c.unicode()) != nullptr;
}

// Where the word that holds UTF-16 unit `units` of a line's layout starts, as Qt's text box finds
// it; none where that box does not move: at the line's start, or at its end after a space or a
// separator.
std::optional<int> StartOfWord(const QTextLayout& layout, int units) {
  const QString text = layout.text();
  const int length = static_cast<int>(text.size());
  if (units == 0) return std::nullopt;
  if (units == length && (text.at(units - 1).isSpace() || IsWordSeparator(text.at(units - 1)))) return std::nullopt;
  return layout.previousCursorPosition(units < length ? units + 1 : units, QTextLayout::SkipWords);
}

// Where a word from `units` ends, as Qt's text box finds it: past a run of separators, or of anything
// else up to a space or a separator.
int EndOfWord(const QString& text, int units) {
  const int length = static_cast<int>(text.size());
  int end = units;
  if (end < length && IsWordSeparator(text.at(end))) {
    for (++end; end < length && IsWordSeparator(text.at(end));) ++end;
  } else {
    while (end < length && !text.at(end).isSpace() && !IsWordSeparator(text.at(end))) ++end;
  }
  return end;
}

}  // namespace

// A layout's places on either side of an isolate's mark are one place of the line: the step goes
// on past them.
std::size_t MemoRows::NextPlace(text::Position at, bool by_word) {
  MemoView& view = view_();
  const QTextLayout& layout = view.Layout(at.line);
  int units = view.UnitsOf(at.line, at.byte);
  std::size_t next = at.byte;
  while (next == at.byte && units < layout.text().size()) {
    units = layout.nextCursorPosition(units, ModeOf(by_word));
    next = view.ByteOf(at.line, units, true);
  }
  return next;
}

std::size_t MemoRows::PreviousPlace(text::Position at, bool by_word) {
  MemoView& view = view_();
  const QTextLayout& layout = view.Layout(at.line);
  int units = view.UnitsOf(at.line, at.byte);
  std::size_t previous = at.byte;
  while (previous == at.byte && units > 0) {
    units = layout.previousCursorPosition(units, ModeOf(by_word));
    previous = view.ByteOf(at.line, units);
  }
  return previous;
}

std::size_t MemoRows::WordStart(text::Position at) {
  MemoView& view = view_();
  const QTextLayout& layout = view.Layout(at.line);
  return view.ByteOf(at.line, StartOfWord(layout, view.UnitsOf(at.line, at.byte)).value_or(view.UnitsOf(at.line, at.byte)));
}

std::size_t MemoRows::WordEnd(text::Position at) {
  MemoView& view = view_();
  return view.ByteOf(at.line, EndOfWord(view.Layout(at.line).text(), view.UnitsOf(at.line, at.byte)), true);
}

int MemoRows::RowOf(text::Position at) { return view_().RowOf(at.line, at.byte).row; }

int MemoRows::RowCount(std::size_t line) { return view_().Layout(line).lineCount(); }

std::size_t MemoRows::RowStart(std::size_t line, int row) {
  MemoView& view = view_();
  return view.ByteOf(line, view.Layout(line).lineAt(row).textStart());
}

std::size_t MemoRows::RowEnd(std::size_t line, int row) {
  MemoView& view = view_();
  const QTextLayout& layout = view.Layout(line);
  const QTextLine shown = layout.lineAt(row);
  int end = shown.textStart() + shown.textLength();
  // A wrapped row ends before the space it broke at, or the caret would show on the next row.
  if (row + 1 < layout.lineCount() && end > shown.textStart() && layout.text().at(end - 1).isSpace()) --end;
  return view.ByteOf(line, end);
}

double MemoRows::XOf(text::Position at) {
  MemoView& view = view_();
  return view.Layout(at.line).lineAt(view.RowOf(at.line, at.byte).row).cursorToX(view.UnitsOf(at.line, at.byte));
}

std::size_t MemoRows::PlaceAtX(std::size_t line, int row, double x) {
  MemoView& view = view_();
  return view.ByteOf(line, view.Layout(line).lineAt(row).xToCursor(x));
}

int MemoRows::Page(text::Position at, bool down, bool again) { return view_().Page(at.line, at.byte, down, again); }

std::optional<MemoRows::Word> MemoRows::DraggedWord(text::Position at) {
  MemoView& view = view_();
  const QTextLayout& layout = view.Layout(at.line);
  const std::optional<int> start = StartOfWord(layout, view.UnitsOf(at.line, at.byte));
  if (!start) return std::nullopt;
  const int end = EndOfWord(layout.text(), *start);
  if (end == *start) return std::nullopt;
  const QTextLine row = layout.lineForTextPosition(*start);
  if (!row.isValid() || layout.lineForTextPosition(end).lineNumber() != row.lineNumber()) return std::nullopt;
  return Word{view.ByteOf(at.line, *start), view.ByteOf(at.line, end, true), row.cursorToX(*start), row.cursorToX(end)};
}
