#include "ui/memo/t_memo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <array>

#include "text/shown_text.h"
#include "ui/memo/memo_accessible.h"

namespace {

// Room between the frame and the text, as Qt's own text boxes leave.
constexpr qreal kMargin = 4;

text::Fragment FragmentOf(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return text::Fragment::FromText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool IsTypedText(const QString& text) {
  if (text.isEmpty()) return false;
  return std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

TMemo::TMemo(QWidget* parent)
    : QAbstractScrollArea(parent), Lines(&lines_), lines_(*this), view_(buffer_.lines(), viewport()) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setInputMethodHints(Qt::ImhMultiLine);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  view_.SetFont(font());
  QTextCharFormat escape;
  escape.setBackground(palette().color(QPalette::Midlight));
  escape.setForeground(palette().color(QPalette::Link));
  view_.SetEscapeFormat(escape);
  InstallMemoAccessible();
}

// The X11 selection keeps what was selected after the memo is gone.
TMemo::~TMemo() { FreezeSelectionClipboard(); }

// ---- The text ----

QString TMemo::toPlainText() const { return ShownText(0, buffer_.Size()); }

void TMemo::setPlainText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  Lines->SetText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString TMemo::ShownText(std::size_t from, std::size_t to) const {
  return ShownString(buffer_.lines().Extract(from, to));
}

void TMemo::ProgramChanged(std::size_t caret, bool to_top) {
  caret_ = anchor_ = caret;
  column_ = -1;
  ClearPreedit();
  stale_ = true;
  if (to_top) {
    view_.SetTop({});
    follow_caret_ = false;
  } else {
    follow_caret_ = true;
  }
  // A listing comes here once a line, a million times before the next paint: asking Qt once for
  // that paint is enough, and asking again costs more than the line.
  if (!paint_pending_) {
    paint_pending_ = true;
    viewport()->update();
  }
  events_.AfterProgramChange();
}

void TMemo::UserChanged() {
  stale_ = true;
  follow_caret_ = true;
  viewport()->update();
}

MemoView& TMemo::View() const {
  view_.SetWidth(std::max<qreal>(1, viewport()->width() - 2 * kMargin));
  view_.SetHeight(std::max<qreal>(1, viewport()->height() - 2 * kMargin));
  if (stale_) {
    stale_ = false;
    view_.Invalidate();
  }
  if (follow_caret_) {
    follow_caret_ = false;
    const text::Position at = CaretPosition();
    view_.EnsureVisible(at.line, at.byte);
  }
  return view_;
}

QPointF TMemo::Origin() const { return QPointF(kMargin, kMargin); }

// ---- Selection and caret ----

void TMemo::SetSelection(std::size_t anchor, std::size_t caret) {
  FreezeSelectionClipboard();
  anchor_ = std::min(anchor, buffer_.Size());
  caret_ = std::min(caret, buffer_.Size());
  column_ = -1;
  buffer_.EndUndoGroup();
  follow_caret_ = true;
  RestartBlink();
  viewport()->update();
  events_.CaretMoved();
}

void TMemo::MoveCaret(std::size_t to, bool select, bool keep_column) {
  to = std::min(to, buffer_.Size());
  // The selection goes, or shrinks to nothing: the X11 selection keeps what it was.
  if (!select || to == anchor_) FreezeSelectionClipboard();
  caret_ = to;
  if (!select) anchor_ = caret_;
  if (!keep_column) column_ = -1;
  buffer_.EndUndoGroup();
  follow_caret_ = true;
  RestartBlink();
  viewport()->update();
  events_.CaretMoved();
  if (select) SetSelectionClipboard();
}

QRect TMemo::RectOf(std::size_t offset) const {
  const QRectF rect = View().CaretRect(buffer_.lines().ToPosition(offset));
  if (rect.isNull()) return {};
  return rect.translated(Origin() + QPointF(viewport()->pos())).toAlignedRect();
}

std::size_t TMemo::OffsetAt(QPoint point) const {
  const QPointF in_view = QPointF(point - viewport()->pos()) - Origin();
  return buffer_.lines().ToFlat(View().PositionAt(in_view));
}

void TMemo::ShowOffset(std::size_t offset) {
  const text::Position at = buffer_.lines().ToPosition(offset);
  View().EnsureVisible(at.line, at.byte);
  viewport()->update();
}

std::size_t TMemo::NextCharacter(std::size_t from) const {
  const text::LineStore& lines = buffer_.lines();
  const text::Position at = lines.ToPosition(from);
  const std::string_view line = lines.Line(at.line);
  if (at.byte >= line.size()) return std::min(from + 1, lines.Size());
  if (text::PieceAt(line, at.byte).escaped()) return from + 1;
  MemoView& view = View();
  const int next = view.Layout(at.line).nextCursorPosition(view.UnitsOf(at.line, at.byte));
  return lines.ToFlat({at.line, view.ByteOf(at.line, next, true)});
}

std::size_t TMemo::PreviousCharacter(std::size_t from) const {
  const text::LineStore& lines = buffer_.lines();
  const text::Position at = lines.ToPosition(from);
  if (at.byte == 0) return from == 0 ? 0 : from - 1;
  const std::string_view line = lines.Line(at.line);
  const std::size_t start = text::PieceStart(line, at.byte - 1);
  if (text::PieceAt(line, start).escaped()) return lines.ToFlat({at.line, start});
  MemoView& view = View();
  const int previous = view.Layout(at.line).previousCursorPosition(view.UnitsOf(at.line, at.byte));
  return lines.ToFlat({at.line, view.ByteOf(at.line, previous)});
}

std::size_t TMemo::NextWord(std::size_t from) const {
  const text::LineStore& lines = buffer_.lines();
  const text::Position at = lines.ToPosition(from);
  if (at.byte >= lines.Line(at.line).size()) return std::min(from + 1, lines.Size());
  MemoView& view = View();
  const int next = view.Layout(at.line).nextCursorPosition(view.UnitsOf(at.line, at.byte), QTextLayout::SkipWords);
  return lines.ToFlat({at.line, view.ByteOf(at.line, next, true)});
}

std::size_t TMemo::PreviousWord(std::size_t from) const {
  const text::LineStore& lines = buffer_.lines();
  const text::Position at = lines.ToPosition(from);
  if (at.byte == 0) return from == 0 ? 0 : from - 1;
  MemoView& view = View();
  const int previous = view.Layout(at.line).previousCursorPosition(view.UnitsOf(at.line, at.byte), QTextLayout::SkipWords);
  return lines.ToFlat({at.line, view.ByteOf(at.line, previous)});
}

std::size_t TMemo::RowStart(std::size_t from) const {
  const text::Position at = buffer_.lines().ToPosition(from);
  MemoView& view = View();
  const QTextLine row = view.Layout(at.line).lineAt(view.RowOf(at.line, at.byte).row);
  return buffer_.lines().ToFlat({at.line, view.ByteOf(at.line, row.textStart())});
}

std::size_t TMemo::RowEnd(std::size_t from) const {
  const text::Position at = buffer_.lines().ToPosition(from);
  MemoView& view = View();
  const QTextLayout& layout = view.Layout(at.line);
  const QTextLine row = layout.lineAt(view.RowOf(at.line, at.byte).row);
  int end = row.textStart() + row.textLength();
  // A wrapped row ends before the space it broke at, or the caret would show on the next row.
  if (row.lineNumber() + 1 < layout.lineCount() && end > row.textStart() && layout.text().at(end - 1).isSpace()) --end;
  return buffer_.lines().ToFlat({at.line, view.ByteOf(at.line, end)});
}

std::size_t TMemo::RowBelow(std::size_t from, int rows) const {
  const text::LineStore& lines = buffer_.lines();
  const text::Position at = lines.ToPosition(from);
  MemoView& view = View();
  MemoView::Row row = view.RowOf(at.line, at.byte);
  const qreal x = column_ >= 0 ? column_ : view.Layout(at.line).lineAt(row.row).cursorToX(view.UnitsOf(at.line, at.byte));
  for (; rows > 0; --rows) {
    if (row.row + 1 < view.Layout(row.line).lineCount()) {
      ++row.row;
    } else if (row.line + 1 < lines.LineCount()) {
      row = {row.line + 1, 0};
    } else {
      return lines.Size();
    }
  }
  for (; rows < 0; ++rows) {
    if (row.row > 0) {
      --row.row;
    } else if (row.line > 0) {
      row = {row.line - 1, view.Layout(row.line - 1).lineCount() - 1};
    } else {
      return 0;
    }
  }
  column_ = x;
  const QTextLine target = view.Layout(row.line).lineAt(row.row);
  return lines.ToFlat({row.line, view.ByteOf(row.line, target.xToCursor(x))});
}

std::size_t TMemo::WordStart(std::size_t from) const {
  const text::Position at = buffer_.lines().ToPosition(from);
  MemoView& view = View();
  const QString text = view.Layout(at.line).text();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(view.UnitsOf(at.line, at.byte));
  const bool at_start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
  const qsizetype start = at_start ? finder.position() : finder.toPreviousBoundary();
  return buffer_.lines().ToFlat({at.line, view.ByteOf(at.line, static_cast<int>(std::max<qsizetype>(start, 0)))});
}

std::size_t TMemo::WordEnd(std::size_t from) const {
  const text::Position at = buffer_.lines().ToPosition(from);
  MemoView& view = View();
  const QString text = view.Layout(at.line).text();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(view.UnitsOf(at.line, at.byte));
  const qsizetype end = finder.toNextBoundary();
  return buffer_.lines().ToFlat({at.line, view.ByteOf(at.line, static_cast<int>(end < 0 ? text.size() : end), true)});
}

// ---- Editing ----

void TMemo::ReplaceRange(std::size_t from, std::size_t to, const text::Fragment& text, text::EditKind kind) {
  FreezeSelectionClipboard();
  events_.BeforeEdit(from, to);
  const std::optional<std::size_t> after = buffer_.Replace(from, to, text, kind);
  if (!after) {
    QApplication::beep();
    return;
  }
  caret_ = anchor_ = *after;
  column_ = -1;
  events_.AfterEdit(*after);
  UserChanged();
  RestartBlink();
}

void TMemo::Insert(std::string_view text, text::EditKind kind) {
  ReplaceRange(std::min(anchor_, caret_), std::max(anchor_, caret_), text::Fragment::FromText(text), kind);
}

void TMemo::Erase(std::size_t from, std::size_t to, text::EditKind kind) {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  if (from == to) return;
  ReplaceRange(std::min(from, to), std::max(from, to), {}, kind);
}

void TMemo::DeleteSelection() {
  if (HasSelection()) ReplaceRange(std::min(anchor_, caret_), std::max(anchor_, caret_), {}, text::EditKind::kOther);
}

void TMemo::Undo() { TakeStep(buffer_.UndoRange(), &text::TextBuffer::Undo); }

void TMemo::Redo() { TakeStep(buffer_.RedoRange(), &text::TextBuffer::Redo); }

void TMemo::TakeStep(std::optional<text::Range> range, std::optional<std::size_t> (text::TextBuffer::*take)()) {
  if (!range) return;
  FreezeSelectionClipboard();
  events_.BeforeEdit(range->from, range->to);
  caret_ = anchor_ = *(buffer_.*take)();
  column_ = -1;
  events_.AfterEdit(caret_);
  UserChanged();
  RestartBlink();
}

void TMemo::SelectAll() {
  anchor_ = 0;
  MoveCaret(buffer_.Size(), true);
}

void TMemo::Copy() const {
  if (!HasSelection()) return;
  QGuiApplication::clipboard()->setMimeData(
      new ShownTextMime(buffer_.lines().Extract(std::min(anchor_, caret_), std::max(anchor_, caret_))));
}

void TMemo::Cut() {
  Copy();
  DeleteSelection();
}

void TMemo::Paste() { PasteFrom(false); }

void TMemo::PasteFrom(bool selection_clipboard) {
  const QString text = QGuiApplication::clipboard()->text(selection_clipboard ? QClipboard::Selection : QClipboard::Clipboard);
  if (text.isEmpty()) return;
  ReplaceRange(std::min(anchor_, caret_), std::max(anchor_, caret_), FragmentOf(text), text::EditKind::kOther);
}

void TMemo::SetSelectionClipboard() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection() || !HasSelection()) return;
  // Still ours and live, it reads the selection as it is now; another program's selection has
  // replaced it, and with it deleted ours, when the pointer is null.
  if (selection_clipboard_ && clipboard->mimeData(QClipboard::Selection) == selection_clipboard_) return;
  selection_clipboard_ = new ShownTextMime(*this);
  clipboard->setMimeData(selection_clipboard_, QClipboard::Selection);
}

void TMemo::FreezeSelectionClipboard() {
  if (selection_clipboard_) selection_clipboard_->Freeze();
  selection_clipboard_ = nullptr;
}

void TMemo::BeforeProgramChange(std::size_t from) {
  FreezeSelectionClipboard();
  events_.BeforeProgramChange(from);
}

// ---- Keys ----

bool TMemo::HandleKey(QKeyEvent* event) {
  using Key = QKeySequence::StandardKey;
  struct Motion {
    Key move;
    Key select;
    std::size_t (TMemo::*target)(std::size_t) const;
  };
  static const std::array<Motion, 8> kMotions{{
      {Key::MoveToNextChar, Key::SelectNextChar, &TMemo::NextCharacter},
      {Key::MoveToPreviousChar, Key::SelectPreviousChar, &TMemo::PreviousCharacter},
      {Key::MoveToNextWord, Key::SelectNextWord, &TMemo::NextWord},
      {Key::MoveToPreviousWord, Key::SelectPreviousWord, &TMemo::PreviousWord},
      {Key::MoveToStartOfLine, Key::SelectStartOfLine, &TMemo::RowStart},
      {Key::MoveToEndOfLine, Key::SelectEndOfLine, &TMemo::RowEnd},
      {Key::MoveToStartOfBlock, Key::SelectStartOfBlock, &TMemo::RowStart},
      {Key::MoveToEndOfBlock, Key::SelectEndOfBlock, &TMemo::RowEnd},
  }};
  for (const Motion& motion : kMotions) {
    const bool select = event->matches(motion.select);
    if (!select && !event->matches(motion.move)) continue;
    // Without Shift, moving by a character from a selection lands at its edge, as text boxes do.
    if (!select && HasSelection() && (motion.move == Key::MoveToNextChar || motion.move == Key::MoveToPreviousChar)) {
      MoveCaret(motion.move == Key::MoveToNextChar ? std::max(anchor_, caret_) : std::min(anchor_, caret_), false);
    } else {
      MoveCaret((this->*motion.target)(caret_), select);
    }
    return true;
  }

  const int page = event->matches(Key::MoveToNextPage) || event->matches(Key::SelectNextPage) ||
                           event->matches(Key::MoveToPreviousPage) || event->matches(Key::SelectPreviousPage)
                       ? View().RowsInView()
                       : 0;
  struct Vertical {
    Key move;
    Key select;
    int rows;
  };
  for (const Vertical& vertical : {Vertical{Key::MoveToNextLine, Key::SelectNextLine, 1},
                                   Vertical{Key::MoveToPreviousLine, Key::SelectPreviousLine, -1},
                                   Vertical{Key::MoveToNextPage, Key::SelectNextPage, page},
                                   Vertical{Key::MoveToPreviousPage, Key::SelectPreviousPage, -page}}) {
    const bool select = event->matches(vertical.select);
    if (!select && !event->matches(vertical.move)) continue;
    if (vertical.rows > 1 || vertical.rows < -1) View().Scroll(vertical.rows);
    MoveCaret(RowBelow(caret_, vertical.rows), select, true);
    return true;
  }

  if (event->matches(Key::MoveToStartOfDocument) || event->matches(Key::SelectStartOfDocument)) {
    MoveCaret(0, event->matches(Key::SelectStartOfDocument));
  } else if (event->matches(Key::MoveToEndOfDocument) || event->matches(Key::SelectEndOfDocument)) {
    MoveCaret(buffer_.Size(), event->matches(Key::SelectEndOfDocument));
  } else if (event->matches(Key::SelectAll)) {
    SelectAll();
  } else if (event->matches(Key::Undo)) {
    Undo();
  } else if (event->matches(Key::Redo)) {
    Redo();
  } else if (event->matches(Key::Copy)) {
    Copy();
  } else if (event->matches(Key::Cut)) {
    Cut();
  } else if (event->matches(Key::Paste)) {
    Paste();
  } else if (event->matches(Key::Delete)) {
    Erase(caret_, NextCharacter(caret_), text::EditKind::kDeleting);
  } else if (event->matches(Key::Backspace) ||
             (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))) {
    // Backspace takes one character back, not a whole cluster, so a mark can be typed again.
    const text::Position at = CaretPosition();
    std::size_t from = caret_ == 0 ? 0 : caret_ - 1;
    if (at.byte > 0) from = buffer_.lines().ToFlat({at.line, text::PieceStart(buffer_.lines().Line(at.line), at.byte - 1)});
    Erase(from, caret_, text::EditKind::kDeleting);
  } else if (event->matches(Key::DeleteEndOfWord)) {
    Erase(caret_, NextWord(caret_), text::EditKind::kOther);
  } else if (event->matches(Key::DeleteStartOfWord)) {
    Erase(PreviousWord(caret_), caret_, text::EditKind::kOther);
  } else if (event->matches(Key::DeleteEndOfLine)) {
    Erase(caret_, RowEnd(caret_), text::EditKind::kOther);
  } else if (event->matches(Key::InsertParagraphSeparator) || event->matches(Key::InsertLineSeparator)) {
    Insert("\n");
  } else if (IsTypedText(event->text())) {
    const QByteArray typed = event->text().toUtf8();
    Insert(std::string_view(typed.constData(), static_cast<std::size_t>(typed.size())), text::EditKind::kTyping);
  } else {
    return false;
  }
  return true;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(event)) {
    event->accept();
  } else {
    QAbstractScrollArea::keyPressEvent(event);
  }
}

bool TMemo::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The keys a text box takes for itself are not the window's shortcuts while it has the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    // Unmodified, that is text and the editing keys; function keys stay the window's.
    const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::ShiftModifier ||
                       key->modifiers() == Qt::KeypadModifier;
    static constexpr std::array kEditingKeys{Qt::Key_Return, Qt::Key_Enter,     Qt::Key_Delete, Qt::Key_Home,
                                             Qt::Key_End,    Qt::Key_Backspace, Qt::Key_Left,   Qt::Key_Right,
                                             Qt::Key_Up,     Qt::Key_Down,      Qt::Key_PageUp, Qt::Key_PageDown};
    const bool editing =
        key->key() < Qt::Key_Escape || std::find(kEditingKeys.begin(), kEditingKeys.end(), key->key()) != kEditingKeys.end();
    if ((plain && editing) || key->matches(QKeySequence::Copy) ||
        key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo) ||
        key->matches(QKeySequence::Redo) || key->matches(QKeySequence::SelectAll) ||
        key->matches(QKeySequence::MoveToNextWord) || key->matches(QKeySequence::MoveToPreviousWord) ||
        key->matches(QKeySequence::MoveToStartOfDocument) || key->matches(QKeySequence::MoveToEndOfDocument)) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// ---- Mouse and wheel ----

void TMemo::mousePressEvent(QMouseEvent* event) {
  // A click ends the composing: the input method commits what it has, as in Qt's own text boxes.
  if (!preedit_.isEmpty()) {
    QGuiApplication::inputMethod()->commit();
    ClearPreedit();
  }
  const std::size_t at = OffsetAt(event->position().toPoint() + viewport()->pos());
  if (event->button() == Qt::LeftButton) {
    const bool triple = since_double_click_.isValid() &&
                        since_double_click_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                        (event->position().toPoint() - last_double_click_).manhattanLength() < QApplication::startDragDistance();
    since_double_click_.invalidate();
    if (triple) {
      // The whole line, with its break.
      const text::LineStore& lines = buffer_.lines();
      const std::size_t line = lines.ToPosition(at).line;
      anchor_ = lines.ToFlat({line, 0});
      MoveCaret(line + 1 < lines.LineCount() ? lines.ToFlat({line + 1, 0}) : lines.Size(), true);
      return;
    }
    MoveCaret(at, event->modifiers() & Qt::ShiftModifier);
    selecting_ = true;
  } else if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    MoveCaret(at, false);
    PasteFrom(true);
  }
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint point = event->position().toPoint();
  // Past an edge, the view scrolls while the button is held, faster the further out.
  if (point.y() < 0) {
    autoscroll_rows_ = -1 - (-point.y()) / 20;
  } else if (point.y() > viewport()->height()) {
    autoscroll_rows_ = 1 + (point.y() - viewport()->height()) / 20;
  } else {
    autoscroll_rows_ = 0;
  }
  if (autoscroll_rows_ != 0 && !autoscroll_.isActive()) autoscroll_.start(50, this);
  if (autoscroll_rows_ == 0) autoscroll_.stop();
  MoveCaret(OffsetAt(point + viewport()->pos()), true);
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  selecting_ = false;
  autoscroll_.stop();
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const std::size_t at = OffsetAt(event->position().toPoint() + viewport()->pos());
  anchor_ = WordStart(at);
  MoveCaret(WordEnd(at), true);
  last_double_click_ = event->position().toPoint();
  since_double_click_.start();
}

void TMemo::wheelEvent(QWheelEvent* event) {
  wheel_rest_ += event->angleDelta().y();
  const int steps = wheel_rest_ / 120;
  wheel_rest_ -= steps * 120;
  if (steps != 0) {
    View().Scroll(-steps * QApplication::wheelScrollLines());
    viewport()->update();
  }
  event->accept();
}

void TMemo::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blink_.timerId()) {
    caret_shown_ = !caret_shown_;
    viewport()->update();
  } else if (event->timerId() == autoscroll_.timerId()) {
    View().Scroll(autoscroll_rows_);
    const QPoint inside(viewport()->mapFromGlobal(QCursor::pos()).x(), autoscroll_rows_ < 0 ? 0 : viewport()->height() - 1);
    MoveCaret(OffsetAt(inside + viewport()->pos()), true);
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

// ---- Context menu ----

QMenu* TMemo::CreateContextMenu() {
  // Worded as Qt's own text boxes word it, so Qt's translations apply.
  auto tr = [](const char* text) { return QCoreApplication::translate("QWidgetTextControl", text); };
  auto* menu = new QMenu(this);
  auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, void (TMemo::*run)()) {
    QAction* action = menu->addAction(tr(text), this, run);
    action->setShortcut(QKeySequence(key));
    action->setEnabled(enabled);
  };
  add("&Undo", QKeySequence::Undo, buffer_.CanUndo(), &TMemo::Undo);
  add("&Redo", QKeySequence::Redo, buffer_.CanRedo(), &TMemo::Redo);
  menu->addSeparator();
  add("Cu&t", QKeySequence::Cut, HasSelection(), &TMemo::Cut);
  QAction* copy = menu->addAction(tr("&Copy"), this, [this] { Copy(); });
  copy->setShortcut(QKeySequence(QKeySequence::Copy));
  copy->setEnabled(HasSelection());
  const QMimeData* pasted = QGuiApplication::clipboard()->mimeData();
  add("&Paste", QKeySequence::Paste, pasted != nullptr && pasted->hasText(), &TMemo::Paste);
  add("Delete", QKeySequence::Delete, HasSelection(), &TMemo::DeleteSelection);
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, buffer_.Size() > 0, &TMemo::SelectAll);
  return menu;
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

// ---- Focus, blinking, painting ----

void TMemo::ClearPreedit() {
  if (preedit_.isEmpty()) return;
  QGuiApplication::inputMethod()->reset();
  preedit_.clear();
  preedit_cursor_ = 0;
  view_.SetPreedit(0, 0, {}, {});
  viewport()->update();
}

void TMemo::RestartBlink() {
  caret_shown_ = true;
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (hasFocus() && flash >= 2) {
    blink_.start(flash / 2, this);
  } else {
    blink_.stop();
  }
}

void TMemo::focusInEvent(QFocusEvent* event) {
  RestartBlink();
  viewport()->update();
  QAbstractScrollArea::focusInEvent(event);
}

void TMemo::focusOutEvent(QFocusEvent* event) {
  buffer_.EndUndoGroup();
  blink_.stop();
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(event);
}

void TMemo::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) view_.SetFont(font());
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) stale_ = true;
  QAbstractScrollArea::changeEvent(event);
}

void TMemo::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  follow_caret_ = true;
}

void TMemo::paintEvent(QPaintEvent* /*event*/) {
  paint_pending_ = false;
  MemoView& view = View();
  QPainter painter(viewport());
  // Rows are drawn between the margins: a row partly in view is cut at their edge, and the rows of
  // the top line above the view are not drawn into the top margin. A selected break still runs to
  // the side, as in Qt's own text boxes.
  painter.setClipRect(QRectF(0, kMargin, viewport()->width(), view.height()));
  painter.setPen(palette().color(QPalette::Text));
  const text::LineStore& lines = buffer_.lines();
  const text::Position first = lines.ToPosition(std::min(anchor_, caret_));
  const text::Position last = lines.ToPosition(std::max(anchor_, caret_));
  const text::Position caret = CaretPosition();
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));

  view.ForEachVisible([&](std::size_t line, QTextLayout& layout, QPointF top_left) {
    QList<QTextLayout::FormatRange> selections;
    if (HasSelection() && line >= first.line && line <= last.line) {
      const int from = line == first.line ? view.UnitsOf(line, first.byte) : 0;
      const int to = line == last.line ? view.UnitsOf(line, last.byte) : static_cast<int>(layout.text().size());
      QTextCharFormat format = selected;
      // A selected break shows as the rest of the row selected.
      if (line != last.line) format.setProperty(QTextFormat::FullWidthSelection, true);
      selections.append({from, to - from, format});
    }
    const QPointF at = Origin() + top_left;
    layout.draw(&painter, at, selections);
    if (line == caret.line && hasFocus() && caret_shown_ && isEnabled())
      layout.drawCursor(&painter, at, view.UnitsOf(line, caret.byte) + preedit_cursor_, 1);
  });
}

// ---- Input methods ----

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
  // The event's own composing text takes the place of the last one, and its replacement counts in
  // the text alone, as in Qt's own text boxes: the last composing text is no longer in the view.
  view_.SetPreedit(0, 0, {}, {});
  if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
    const std::size_t caret = caret_;
    if (event->replacementLength() > 0) {
      FreezeSelectionClipboard();
      // The replacement is counted in UTF-16 units from the caret, within its line.
      const text::Position at = CaretPosition();
      MemoView& view = View();
      const int units = view.UnitsOf(at.line, at.byte);
      const std::size_t from = view.ByteOf(at.line, units + event->replacementStart());
      const std::size_t to = view.ByteOf(at.line, units + event->replacementStart() + event->replacementLength(), true);
      anchor_ = buffer_.lines().ToFlat({at.line, from});
      caret_ = buffer_.lines().ToFlat({at.line, to});
    }
    const QByteArray committed = event->commitString().toUtf8();
    if (committed.isEmpty()) {
      DeleteSelection();
    } else {
      Insert(std::string_view(committed.constData(), static_cast<std::size_t>(committed.size())), text::EditKind::kTyping);
    }
    // A replacement wholly after the caret leaves the caret where it was, as in Qt's own text box.
    if (event->replacementStart() > 0) SetSelection(caret, caret);
  }
  preedit_ = event->preeditString();
  preedit_cursor_ = 0;
  QList<QTextLayout::FormatRange> formats;
  const text::Position at = CaretPosition();
  const int base = View().UnitsOf(at.line, at.byte);
  for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor) preedit_cursor_ = attribute.start;
    if (attribute.type != QInputMethodEvent::TextFormat) continue;
    const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
    if (format.isValid()) formats.append({base + attribute.start, attribute.length, format});
  }
  if (preedit_.isEmpty()) preedit_cursor_ = 0;
  view_.SetPreedit(at.line, at.byte, preedit_, formats);
  follow_caret_ = true;
  viewport()->update();
  event->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  const text::LineStore& lines = buffer_.lines();
  const text::Position at = CaretPosition();
  // An input method sees the caret's line; positions are UTF-16 units within it.
  auto units_in_line = [&](std::size_t offset) {
    const text::Position p = lines.ToPosition(offset);
    const std::string_view line = lines.Line(at.line);
    const std::size_t units = p.line < at.line   ? 0
                              : p.line > at.line ? text::ShownUnits(line)
                                                 : text::ShownUnitsBefore(line, p.byte);
    return static_cast<int>(std::min<std::size_t>(units, INT_MAX));  // Qt counts in ints
  };
  const std::size_t line_start = lines.ToFlat({at.line, 0});
  const std::size_t line_end = line_start + lines.Line(at.line).size();
  switch (query) {
    case Qt::ImEnabled:
      return isEnabled();
    case Qt::ImHints:
      return static_cast<int>(inputMethodHints());
    case Qt::ImFont:
      return font();
    case Qt::ImCursorRectangle:
      return RectOf(caret_);
    case Qt::ImAnchorRectangle:
      return RectOf(anchor_);
    case Qt::ImCursorPosition:
      return units_in_line(caret_);
    case Qt::ImAnchorPosition:
      return units_in_line(anchor_);
    case Qt::ImAbsolutePosition:
      return static_cast<qlonglong>(lines.ToUnits(caret_));
    case Qt::ImSurroundingText:
      return ShownText(line_start, line_end);
    case Qt::ImTextBeforeCursor:
      return ShownText(line_start, caret_);
    case Qt::ImTextAfterCursor:
      return ShownText(caret_, line_end);
    case Qt::ImCurrentSelection:
      return ShownText(std::clamp(std::min(anchor_, caret_), line_start, line_end),
                       std::clamp(std::max(anchor_, caret_), line_start, line_end));
    case Qt::ImMaximumTextLength:
      return QVariant();
    case Qt::ImReadOnly:
      return false;
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}
