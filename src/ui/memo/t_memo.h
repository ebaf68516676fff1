#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstddef>

#include "text/editor.h"
#include "ui/memo/copied_text.h"
#include "ui/memo/memo_accessible.h"
#include "ui/memo/memo_accessible_events.h"
#include "ui/memo/memo_lines.h"
#include "ui/memo/memo_rows.h"
#include "ui/memo/memo_view.h"

class QMenu;

// What the memo raises when a text does not fit in it.
using EMemoCapacity = text::CapacityError;

// A multi-line text box over the memo's own text: long lines wrap at its width, return makes a
// new line, the user edits it as any text box, and it shows no scroll bars. The text, the caret,
// the selection and the edits are its editor's (text::Editor); the widget turns Qt's events into
// the editor's operations and paints through its view (MemoView), which lays out and paints only
// the lines in view, so a million lines cost no more to show than ten. Bytes that are not UTF-8,
// and control characters, show as marked escapes (text/shown_text.h). Its capacity is the most it
// holds, in bytes and breaks and in UTF-16 units of the shown text and breaks, as Qt counts.
class TMemo : public QAbstractScrollArea, public MemoGeometry, private text::EditorListener {
  Q_OBJECT
  Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText)

 public:
  explicit TMemo(QWidget* parent = nullptr);
  ~TMemo() override;

  TMemoLines* const Lines;

  text::Editor& editor() { return editor_; }
  const text::Editor& editor() const { return editor_; }
  std::size_t Capacity() const { return editor_.Capacity(); }
  void SetCapacity(std::size_t capacity) { editor_.SetCapacity(capacity); }

  // The shown text, lines joined by "\n", escapes written out; and a text set from UTF-8, as the
  // form's description gives it.
  QString toPlainText() const;
  void setPlainText(const QString& text);
  void clear() { Lines->Clear(); }

  // Where offsets are drawn, in this widget's coordinates (MemoGeometry).
  QRect RectOf(std::size_t offset) const override;
  std::size_t OffsetAt(QPoint point) const override;
  void ShowOffset(std::size_t offset) override;

  // The clipboard's edits, as the keys and the context menu make them.
  void Cut();
  void Copy() const;
  void Paste();
  void SelectAll();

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
  // What the editor tells of its changes (text::EditorListener).
  void SelectionLeaving() override { FreezeSelectionClipboard(); }
  void BeforeEdit(std::size_t from, std::size_t to) override { events_.BeforeEdit(from, to); }
  void AfterEdit(std::size_t end) override;
  void EditRefused() override;
  void BeforeProgramChange(std::size_t from) override { events_.BeforeProgramChange(from); }
  void AfterProgramChange(bool to_top) override;
  void CaretMoved(bool selecting) override;

  bool HandleKey(QKeyEvent* event);
  // Offers the selection to other programs as the X11 selection, read live (CopiedText).
  void SetSelectionClipboard();
  // Before the selection's text changes or the selection goes: the X11 selection keeps its text.
  void FreezeSelectionClipboard();
  void PasteFrom(bool selection_clipboard);
  QMenu* CreateContextMenu();
  // Extends the selection, as the held button is dragged to a point of the viewport.
  void DragTo(QPoint point);
  void DragSelect(QPoint point);

  // The view, made current before it is used: its width, its layouts after a change, and the caret
  // in view when a change asked for it.
  MemoView& View() const;
  QPointF Origin() const;
  // Where an offset is drawn, `beyond` UTF-16 units further on in its line's layout.
  QRect RectOf(std::size_t offset, int beyond) const;

  // The escapes' colours, read from the palette as it is now.
  void FollowPalette();
  void RestartBlink();
  // Drops text that an input method is composing, and tells the input method so.
  void ClearPreedit();

  MemoRows rows_{[this]() -> MemoView& { return View(); }};
  text::Editor editor_{rows_, *this};
  TMemoLines lines_{editor_};
  mutable MemoView view_;
  mutable bool stale_ = false;        // the layouts are older than the text
  mutable bool follow_caret_ = false;  // the caret is to be brought into view before the next paint
  bool paint_pending_ = false;         // a change by the program has asked for the next paint
  bool input_method_pending_ = false;  // the input method is yet to be told of this turn's changes
  MemoAccessibleEvents events_{*this, editor_};  // what assistive technologies are told of the changes
  QPointer<CopiedText> selection_clipboard_;     // the X11 selection while it reads ours live

  QBasicTimer blink_;
  bool caret_shown_ = true;
  QBasicTimer autoscroll_;
  int autoscroll_rows_ = 0;
  bool selecting_ = false;
  // What a double or a triple click selected while its button is held: a drag from it extends the
  // selection by words or by lines, as in Qt's own text box.
  enum class DragUnit { kCharacter, kWord, kLine };
  DragUnit drag_unit_ = DragUnit::kCharacter;
  text::Range clicked_;
  QPoint last_double_click_;
  QElapsedTimer since_double_click_;
  int wheel_rest_ = 0;  // eighths of a degree not yet scrolled

  QString preedit_;
  int preedit_cursor_ = 0;
};
