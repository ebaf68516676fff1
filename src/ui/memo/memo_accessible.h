#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstddef>

#include "text/editor.h"
#include "text/line_store.h"

// The most text, in flat offsets, that accessibility hands over in one piece unasked for by its
// range: the text an event carries, and the memo's value.
inline constexpr std::size_t kMostTextCarried = std::size_t{1} << 16;

// A flat offset as accessibility counts it, in UTF-16 units of the shown text (text/shown_text.h).
// Qt counts in ints: the memo's capacity keeps its units below INT_MAX (text/text_buffer.h), and a
// text past it, under a larger capacity set by hand, is reached only up to there.
int AccessibleOffset(const text::LineStore& lines, std::size_t flat);

// Where the memo draws its places, which only its widget knows.
class MemoGeometry {
 public:
  virtual ~MemoGeometry() = default;
  // Where a flat offset is drawn, in the widget's coordinates; empty when out of view.
  virtual QRect RectOf(std::size_t offset) const = 0;
  // The flat offset nearest a point in the widget's coordinates.
  virtual std::size_t OffsetAt(QPoint point) const = 0;
  // Scrolls so that the offset is in view.
  virtual void ShowOffset(std::size_t offset) = 0;
};

// How an assistive technology (a screen reader, over AT-SPI) reads and edits the memo: an editable
// multi-line text, offsets in UTF-16 units of the shown text. Each query finds its place through
// the line index, so it costs the logarithm of the number of lines and the size of the text it
// returns: the whole text is never copied to answer a part of it. Boundaries: a line is one of the
// memo's lines with its break (there are no paragraphs of another kind); characters, words and
// sentences are found within a line and its break, an escape counting as one character.
class MemoAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
 public:
  MemoAccessible(QWidget* memo, text::Editor& editor, MemoGeometry& geometry);

  QAccessible::State state() const override;
  QString text(QAccessible::Text type) const override;
  void* interface_cast(QAccessible::InterfaceType type) override;
  // The viewport is how the memo is built, not a part of it that a user could reach.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // ---- Text ----
  int characterCount() const override;
  QString text(int start, int end) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  // One selection at most, from the anchor to the caret.
  void selection(int index, int* start, int* end) const override;
  int selectionCount() const override;
  void addSelection(int start, int end) override;
  void removeSelection(int index) override;
  void setSelection(int index, int start, int end) override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int start, int end) override;
  // The memo's text has no attributes: one empty run spans it all.
  QString attributes(int offset, int* start, int* end) const override;

  // ---- Editing, as the user's edits: each is a step to undo ----
  void deleteText(int start, int end) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int start, int end, const QString& text) override;

 private:
  struct Span {
    int start;
    int end;
  };

  const text::LineStore& lines() const { return editor_.lines(); }
  // The flat offset at which the piece holding a unit starts; -1 is the end.
  std::size_t FlatOf(int units) const;
  // Offsets as a caller may give them: -1 for the end, -2 for the caret; nothing when out of range.
  bool Resolve(int& offset) const;
  // The item of a kind that holds a unit before the end; `boundary` is not a line nor NoBoundary.
  Span ItemAt(int offset, QAccessible::TextBoundaryType boundary) const;
  // The line that holds a unit, with its break.
  Span LineAt(int offset) const;
  Span LineSpan(std::size_t line) const;
  QString Answer(Span span, int* start, int* end) const;

  text::Editor& editor_;
  MemoGeometry& geometry_;
};
