#include "ui/memo/memo_rows.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>

namespace {

QTextLayout::CursorMode ModeOf(bool by_word) { return by_word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters; }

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
  const QString text = view.Layout(at.line).text();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(view.UnitsOf(at.line, at.byte));
  const bool at_start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
  const qsizetype start = at_start ? finder.position() : finder.toPreviousBoundary();
  return view.ByteOf(at.line, static_cast<int>(std::max<qsizetype>(start, 0)));
}

std::size_t MemoRows::WordEnd(text::Position at) {
  MemoView& view = view_();
  const QString text = view.Layout(at.line).text();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(view.UnitsOf(at.line, at.byte));
  const qsizetype end = finder.toNextBoundary();
  return view.ByteOf(at.line, static_cast<int>(end < 0 ? text.size() : end), true);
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

int MemoRows::RowsInView() { return view_().RowsInView(); }

void MemoRows::Scroll(int rows) { view_().Scroll(rows); }
