#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTextLayout>

#include <cstddef>
#include <optional>
#include <string>

#include "text/text_buffer.h"
#include "ui/memo/memo_accessible_events.h"
#include "ui/memo/memo_lines.h"
#include "ui/memo/memo_view.h"
#include "ui/memo/shown_text_mime.h"

class QMenu;
class QMimeData;

// What the memo raises when a text does not fit in it.
using EMemoCapacity = text::CapacityError;

// A multi-line text box over the memo's own text: long lines wrap at its width, return makes a
// new line, the user edits it as any text box, and it shows no scroll bars. Its text is bytes
// (text::TextBuffer); only the lines in view are laid out and painted, so a million lines cost
// no more to show than ten. Bytes that are not UTF-8, and control characters, show as marked
// escapes (text/shown_text.h). Its capacity is the most it holds, in bytes and breaks.
class TMemo : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText)

 public:
  explicit TMemo(QWidget* parent = nullptr);
  ~TMemo() override;

  TMemoLines* const Lines;

  std::size_t Capacity() const { return buffer_.Capacity(); }
  void SetCapacity(std::size_t capacity) { buffer_.SetCapacity(capacity); }

  // The shown text, lines joined by "\n", escapes written out; and a text set from UTF-8, as the
  // form's description gives it.
  QString toPlainText() const;
  void setPlainText(const QString& text);
  void clear() { Lines->Clear(); }

  // The text, the caret and the selection, in flat offsets (text/line_store.h); the selection runs
  // between the anchor and the caret.
  const text::TextBuffer& buffer() const { return buffer_; }
  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  void SetSelection(std::size_t anchor, std::size_t caret);
  bool HasSelection() const { return anchor_ != caret_; }
  // The shown text of [from, to), as copying gives it.
  QString ShownText(std::size_t from, std::size_t to) const;
  // Where a flat offset is drawn, in this widget's coordinates; empty when out of view.
  QRect RectOf(std::size_t offset) const;
  // The flat offset nearest a point in this widget's coordinates.
  std::size_t OffsetAt(QPoint point) const;
  // Scrolls so that the offset is in view.
  void ShowOffset(std::size_t offset);

  // The user's edits, as the keys and the context menu make them.
  void Undo();
  void Redo();
  void Cut();
  void Copy() const;
  void Paste();
  void DeleteSelection();
  void SelectAll();
  // Replaces the selection by `text` (broken at CR LF, LF or CR) as the user's edit.
  void Insert(std::string_view text, text::EditKind kind = text::EditKind::kOther);

  // An input method sees the caret's line, in UTF-16 units.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  friend class TMemoLines;

  // After a change by the program: the caret goes to `caret`, and the view to the top or to it.
  void ProgramChanged(std::size_t caret, bool to_top);
  // After the user's edit, undo or redo.
  void UserChanged();
  // Undoes or makes again the step of the user's edits that replaces `range`, if there is one.
  void TakeStep(std::optional<text::Range> range, std::optional<std::size_t> (text::TextBuffer::*take)());
  // Moves the caret, keeping the anchor when selecting, and brings it into view.
  void MoveCaret(std::size_t to, bool select, bool keep_column = false);
  void Erase(std::size_t from, std::size_t to, text::EditKind kind);
  void ReplaceRange(std::size_t from, std::size_t to, const text::Fragment& text, text::EditKind kind);
  bool HandleKey(QKeyEvent* event);
  // Offers the selection to other programs as the X11 selection, read live (ShownTextMime).
  void SetSelectionClipboard();
  // Before the selection's text changes or the selection goes: the X11 selection keeps its text.
  void FreezeSelectionClipboard();
  // Before a change by the program that replaces all from `from` on.
  void BeforeProgramChange(std::size_t from);
  void PasteFrom(bool selection_clipboard);
  QMenu* CreateContextMenu();

  // The view, made current before it is used: its width, its layouts after a change, and the caret
  // in view when a change asked for it.
  MemoView& View() const;
  QPointF Origin() const;
  text::Position CaretPosition() const { return buffer_.lines().ToPosition(caret_); }

  // Where the caret goes for the keys that move it.
  std::size_t NextCharacter(std::size_t from) const;
  std::size_t PreviousCharacter(std::size_t from) const;
  std::size_t NextWord(std::size_t from) const;
  std::size_t PreviousWord(std::size_t from) const;
  std::size_t RowStart(std::size_t from) const;
  std::size_t RowEnd(std::size_t from) const;
  std::size_t RowBelow(std::size_t from, int rows) const;
  std::size_t WordStart(std::size_t from) const;
  std::size_t WordEnd(std::size_t from) const;

  void RestartBlink();
  // Drops text that an input method is composing, and tells the input method so.
  void ClearPreedit();

  text::TextBuffer buffer_;
  TMemoLines lines_;
  mutable MemoView view_;
  mutable bool stale_ = false;        // the layouts are older than the text
  mutable bool follow_caret_ = false;  // the caret is to be brought into view before the next paint
  bool paint_pending_ = false;         // a change by the program has asked for the next paint
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  MemoAccessibleEvents events_{*this};  // what assistive technologies are told of the changes
  QPointer<ShownTextMime> selection_clipboard_;  // the X11 selection while it reads ours live
  mutable qreal column_ = -1;  // the x that up and down keep to, -1 for the caret's own

  QBasicTimer blink_;
  bool caret_shown_ = true;
  QBasicTimer autoscroll_;
  int autoscroll_rows_ = 0;
  bool selecting_ = false;
  QPoint last_double_click_;
  QElapsedTimer since_double_click_;
  int wheel_rest_ = 0;  // eighths of a degree not yet scrolled

  QString preedit_;
  int preedit_cursor_ = 0;
};
