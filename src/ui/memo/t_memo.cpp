#include "ui/memo/t_memo.h"

#include <QAccessible>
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
#include <QStyleHints>
#include <QTextLine>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <climits>

#include "text/shown_text.h"
#include "ui/memo/shown_string.h"
#include "ui/memo/utf8_bytes.h"

namespace {

// Room between the frame and the text, as Qt's own text boxes leave.
constexpr qreal kMargin = 4;

bool IsTypedText(const QString& text) {
  if (text.isEmpty()) return false;
  return std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QAccessibleInterface* CreateMemoAccessible(const QString& key, QObject* object) {
  if (key != QLatin1String(TMemo::staticMetaObject.className())) return nullptr;
  auto* memo = qobject_cast<TMemo*>(object);
  return memo != nullptr ? new MemoAccessible(memo, memo->editor(), *memo) : nullptr;
}

// Has Qt make a MemoAccessible for every memo; only the first call does anything.
void InstallMemoAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(&CreateMemoAccessible);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent), Lines(&lines_), view_(editor_.lines(), viewport()) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setInputMethodHints(Qt::ImhMultiLine);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  view_.SetFont(font());
  view_.SetMargin(kMargin);
  FollowPalette();
  InstallMemoAccessible();
}

// The X11 selection keeps what was selected after the memo is gone.
TMemo::~TMemo() { FreezeSelectionClipboard(); }

// ---- The text ----

QString TMemo::toPlainText() const { return ShownString(editor_.lines(), 0, editor_.buffer().Size()); }

void TMemo::setPlainText(const QString& text) { Lines->SetText(Utf8Bytes(text)); }

// ---- What the editor tells ----

void TMemo::AfterEdit(std::size_t end) {
  events_.AfterEdit(end);
  stale_ = true;
  follow_caret_ = true;
  viewport()->update();
  RestartBlink();
  updateMicroFocus();
}

void TMemo::EditRefused() { QApplication::beep(); }

void TMemo::AfterProgramChange(bool to_top) {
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
    viewport()->update();
    paint_pending_ = true;  // only once asked for: a request that found no memory is asked again
  }
  // Likewise the input method, which reads the caret and its line anew when told, is told once
  // control is back, of the text as the turn leaves it.
  if (hasFocus() && !input_method_pending_) {
    QTimer::singleShot(0, this, [this] {
      input_method_pending_ = false;
      updateMicroFocus();
    });
    input_method_pending_ = true;
  }
  events_.AfterProgramChange();
}

void TMemo::CaretMoved(bool selecting) {
  follow_caret_ = true;
  RestartBlink();
  viewport()->update();
  events_.CaretMoved();
  if (selecting) SetSelectionClipboard();
  updateMicroFocus();
}

// ---- The view ----

MemoView& TMemo::View() const {
  view_.SetWidth(std::max<qreal>(1, viewport()->width() - 2 * kMargin));
  view_.SetHeight(std::max<qreal>(1, viewport()->height()));
  if (stale_) {
    stale_ = false;
    view_.Invalidate();
  }
  if (follow_caret_) {
    follow_caret_ = false;
    const text::Position at = editor_.CaretPosition();
    view_.EnsureVisible(at.line, at.byte);
  }
  return view_;
}

QPointF TMemo::Origin() const { return QPointF(kMargin, 0); }

QRect TMemo::RectOf(std::size_t offset) const { return RectOf(offset, 0); }

QRect TMemo::RectOf(std::size_t offset, int beyond) const {
  const QRectF rect = View().CaretRect(editor_.lines().ToPosition(offset), beyond);
  if (rect.isNull()) return {};
  return rect.translated(Origin() + QPointF(viewport()->pos())).toAlignedRect();
}

std::size_t TMemo::OffsetAt(QPoint point) const {
  const QPointF in_view = QPointF(point - viewport()->pos()) - Origin();
  return editor_.lines().ToFlat(View().PositionAt(in_view));
}

void TMemo::ShowOffset(std::size_t offset) {
  const text::Position at = editor_.lines().ToPosition(offset);
  View().EnsureVisible(at.line, at.byte);
  viewport()->update();
}

// ---- The clipboards ----

void TMemo::Copy() const {
  if (!editor_.HasSelection()) return;
  const text::Range selection = editor_.Selection();
  QGuiApplication::clipboard()->setMimeData(new CopiedText(editor_.lines().Extract(selection.from, selection.to)));
}

void TMemo::Cut() {
  Copy();
  editor_.DeleteSelection();
}

void TMemo::Paste() { PasteFrom(false); }

void TMemo::SelectAll() {
  editor_.SelectAll();
  follow_caret_ = false;  // the view stays where it is, as in Qt's own text box
}

void TMemo::PasteFrom(bool selection_clipboard) {
  const QString text = QGuiApplication::clipboard()->text(selection_clipboard ? QClipboard::Selection : QClipboard::Clipboard);
  if (text.isEmpty()) return;
  editor_.ReplaceSelection(text::Fragment::FromText(Utf8Bytes(text)));
}

void TMemo::SetSelectionClipboard() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection() || !editor_.HasSelection()) return;
  // Still ours and live, it reads the selection as it is now; another program's selection has
  // replaced it, and with it deleted ours, when the pointer is null.
  if (selection_clipboard_ && clipboard->mimeData(QClipboard::Selection) == selection_clipboard_) return;
  selection_clipboard_ = new CopiedText(editor_);
  clipboard->setMimeData(selection_clipboard_, QClipboard::Selection);
}

void TMemo::FreezeSelectionClipboard() {
  if (selection_clipboard_) selection_clipboard_->Freeze();
  selection_clipboard_ = nullptr;
}

// ---- Keys ----

bool TMemo::HandleKey(QKeyEvent* event) {
  using Key = QKeySequence::StandardKey;
  struct Moving {
    Key move;
    Key select;
    text::Motion motion;
  };
  static const std::array<Moving, 14> kMotions{{
      {Key::MoveToNextChar, Key::SelectNextChar, text::Motion::kNextCharacter},
      {Key::MoveToPreviousChar, Key::SelectPreviousChar, text::Motion::kPreviousCharacter},
      {Key::MoveToNextWord, Key::SelectNextWord, text::Motion::kNextWord},
      {Key::MoveToPreviousWord, Key::SelectPreviousWord, text::Motion::kPreviousWord},
      {Key::MoveToStartOfLine, Key::SelectStartOfLine, text::Motion::kRowStart},
      {Key::MoveToEndOfLine, Key::SelectEndOfLine, text::Motion::kRowEnd},
      {Key::MoveToStartOfBlock, Key::SelectStartOfBlock, text::Motion::kRowStart},
      {Key::MoveToEndOfBlock, Key::SelectEndOfBlock, text::Motion::kRowEnd},
      {Key::MoveToNextLine, Key::SelectNextLine, text::Motion::kRowBelow},
      {Key::MoveToPreviousLine, Key::SelectPreviousLine, text::Motion::kRowAbove},
      {Key::MoveToNextPage, Key::SelectNextPage, text::Motion::kPageBelow},
      {Key::MoveToPreviousPage, Key::SelectPreviousPage, text::Motion::kPageAbove},
      {Key::MoveToStartOfDocument, Key::SelectStartOfDocument, text::Motion::kTextStart},
      {Key::MoveToEndOfDocument, Key::SelectEndOfDocument, text::Motion::kTextEnd},
  }};
  for (const Moving& moving : kMotions) {
    const bool select = event->matches(moving.select);
    if (!select && !event->matches(moving.move)) continue;
    editor_.Move(moving.motion, select);
    return true;
  }

  struct Command {
    Key key;
    void (*run)(TMemo&);
  };
  static const std::array<Command, 13> kCommands{{
      {Key::SelectAll, [](TMemo& m) { m.SelectAll(); }},
      {Key::Undo, [](TMemo& m) { m.editor_.Undo(); }},
      {Key::Redo, [](TMemo& m) { m.editor_.Redo(); }},
      {Key::Copy, [](TMemo& m) { m.Copy(); }},
      {Key::Cut, [](TMemo& m) { m.Cut(); }},
      {Key::Paste, [](TMemo& m) { m.Paste(); }},
      {Key::Delete, [](TMemo& m) { m.editor_.Delete(text::Deletion::kNextCharacter); }},
      {Key::Backspace, [](TMemo& m) { m.editor_.Delete(text::Deletion::kPreviousCharacter); }},
      {Key::DeleteEndOfWord, [](TMemo& m) { m.editor_.Delete(text::Deletion::kWordEnd); }},
      {Key::DeleteStartOfWord, [](TMemo& m) { m.editor_.Delete(text::Deletion::kWordStart); }},
      {Key::DeleteEndOfLine, [](TMemo& m) { m.editor_.Delete(text::Deletion::kLineEnd); }},
      {Key::InsertParagraphSeparator, [](TMemo& m) { m.editor_.Insert("\n"); }},
      {Key::InsertLineSeparator, [](TMemo& m) { m.editor_.Insert("\n"); }},
  }};
  for (const Command& command : kCommands) {
    // Backspace with Shift takes a character back too.
    const bool backspace = command.key == Key::Backspace && event->key() == Qt::Key_Backspace &&
                           !(event->modifiers() & ~Qt::ShiftModifier);
    if (!event->matches(command.key) && !backspace) continue;
    command.run(*this);
    return true;
  }
  if (!IsTypedText(event->text())) return false;
  editor_.Insert(Utf8Bytes(event->text()), text::EditKind::kTyping);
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
    selecting_ = true;
    if (triple) {
      editor_.SelectLine(at);
      clicked_ = editor_.Selection();
      drag_unit_ = DragUnit::kLine;
      return;
    }
    drag_unit_ = DragUnit::kCharacter;
    editor_.MoveCaret(at, event->modifiers() & Qt::ShiftModifier);
  } else if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    editor_.MoveCaret(at, false);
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
  DragTo(point);
}

void TMemo::DragTo(QPoint point) {
  DragSelect(point);
  // The view stays, as in Qt's own text box: past its edges the drag scrolls it (timerEvent).
  follow_caret_ = false;
}

void TMemo::DragSelect(QPoint point) {
  const std::size_t at = OffsetAt(point + viewport()->pos());
  const text::LineStore& lines = editor_.lines();
  // Within what the click selected, that stays selected; past it, the selection grows from its far
  // edge to the line, or to the nearer edge of the word, under the pointer.
  if (drag_unit_ != DragUnit::kCharacter && at >= clicked_.from && at <= clicked_.to) {
    editor_.Select(clicked_.from, clicked_.to);
    return;
  }
  const std::size_t anchor = at < clicked_.from ? clicked_.to : clicked_.from;
  const text::Position place = lines.ToPosition(at);
  switch (drag_unit_) {
    case DragUnit::kCharacter:
      editor_.MoveCaret(at, true);
      break;
    case DragUnit::kLine: {
      const bool last = place.line + 1 >= lines.LineCount();
      const std::size_t end = last ? lines.Size() : lines.ToFlat({place.line + 1, 0});
      editor_.Select(anchor, at < clicked_.from ? lines.ToFlat({place.line, 0}) : end);
      break;
    }
    case DragUnit::kWord: {
      // As in Qt's own text box, a word is reached only with the pointer over it.
      const std::optional<MemoRows::Word> word = rows_.DraggedWord(place);
      const qreal x = QPointF(point).x() - Origin().x();
      if (!word || x < word->start_x || x > word->end_x) break;
      const std::size_t edge = x - word->start_x < word->end_x - x ? word->start : word->end;
      editor_.Select(anchor, lines.ToFlat({place.line, edge}));
      break;
    }
  }
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  selecting_ = false;
  // Released outside the view, the caret comes into it, as in Qt's own text box.
  if (autoscroll_.isActive()) ShowOffset(editor_.caret());
  autoscroll_.stop();
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  editor_.SelectWord(OffsetAt(event->position().toPoint() + viewport()->pos()));
  selecting_ = true;
  clicked_ = editor_.Selection();
  // A click on no word selects nothing, and its drag selects as a single click's does.
  drag_unit_ = editor_.HasSelection() ? DragUnit::kWord : DragUnit::kCharacter;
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
    updateMicroFocus();  // the caret moved on the screen
  }
  event->accept();
}

void TMemo::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blink_.timerId()) {
    caret_shown_ = !caret_shown_;
    viewport()->update();
  } else if (event->timerId() == autoscroll_.timerId()) {
    View().Scroll(autoscroll_rows_);
    DragTo({viewport()->mapFromGlobal(QCursor::pos()).x(), autoscroll_rows_ < 0 ? 0 : viewport()->height() - 1});
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

// ---- Context menu ----

QMenu* TMemo::CreateContextMenu() {
  // Worded as Qt's own text boxes word it, so Qt's translations apply.
  auto tr = [](const char* text) { return QCoreApplication::translate("QWidgetTextControl", text); };
  auto* menu = new QMenu(this);
  const bool selected = editor_.HasSelection();
  auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, auto run) {
    QAction* action = menu->addAction(tr(text), this, run);
    action->setShortcut(QKeySequence(key));
    action->setEnabled(enabled);
  };
  add("&Undo", QKeySequence::Undo, editor_.buffer().CanUndo(), [this] { editor_.Undo(); });
  add("&Redo", QKeySequence::Redo, editor_.buffer().CanRedo(), [this] { editor_.Redo(); });
  menu->addSeparator();
  add("Cu&t", QKeySequence::Cut, selected, [this] { Cut(); });
  add("&Copy", QKeySequence::Copy, selected, [this] { Copy(); });
  const QMimeData* pasted = QGuiApplication::clipboard()->mimeData();
  add("&Paste", QKeySequence::Paste, pasted != nullptr && pasted->hasText(), [this] { Paste(); });
  add("Delete", QKeySequence::Delete, selected, [this] { editor_.DeleteSelection(); });
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, editor_.buffer().Size() > 0, [this] { SelectAll(); });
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
  editor_.EndUndoGroup();
  blink_.stop();
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(event);
}

void TMemo::FollowPalette() {
  QTextCharFormat escape;
  escape.setBackground(palette().color(QPalette::Midlight));
  escape.setForeground(palette().color(QPalette::Link));
  view_.SetEscapeFormat(escape);
}

void TMemo::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
      view_.SetFont(font());
      break;
    // The escapes' colours are the palette's, in the layouts: a dark theme, or another style's
    // palette, makes them again.
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ApplicationPaletteChange:
      FollowPalette();
      break;
    case QEvent::EnabledChange:
      stale_ = true;
      break;
    default:
      break;
  }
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
  // A row partly in view is cut at the viewport's edge, as in Qt's own text boxes; a selected break
  // runs to the side.
  painter.setPen(palette().color(QPalette::Text));
  const text::LineStore& lines = editor_.lines();
  const text::Position first = lines.ToPosition(editor_.Selection().from);
  const text::Position last = lines.ToPosition(editor_.Selection().to);
  const text::Position caret = editor_.CaretPosition();
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));

  view.ForEachVisible([&](std::size_t line, QTextLayout& layout, QPointF top_left) {
    QList<QTextLayout::FormatRange> selections;
    if (editor_.HasSelection() && line >= first.line && line <= last.line) {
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
  // Composing, committing or replacing takes the selection away first, as in Qt's own text box,
  // even when the composing is then cancelled. A plain commit replaces the selection in the same
  // edit, so that one past the capacity leaves the selection as it was.
  const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
  const bool replaces = event->replacementLength() > 0 || event->replacementStart() != 0;
  if (commits ? replaces : event->preeditString() != preedit_) editor_.DeleteSelection();
  if (commits) {
    const text::Fragment committed = text::Fragment::FromText(Utf8Bytes(event->commitString()));
    if (replaces) {
      // The replacement is counted in UTF-16 units from the caret, within its line; one without a
      // length inserts at its start. The caret counts from where it stood once the selection went,
      // as in Qt's own text box.
      const std::size_t caret = editor_.caret();
      const text::Position at = editor_.CaretPosition();
      MemoView& view = View();
      const int units = view.UnitsOf(at.line, at.byte);
      const std::size_t from = editor_.lines().ToFlat({at.line, view.ByteOf(at.line, units + event->replacementStart())});
      const std::size_t to = editor_.lines().ToFlat(
          {at.line, view.ByteOf(at.line, units + event->replacementStart() + event->replacementLength(), true)});
      // The caret keeps to its place in the text, as in Qt's own text box: before the replaced
      // range it stays, after it it moves with the text; inside it, or at its start, it goes after
      // the commit.
      if (editor_.Replace(from, to, committed, text::EditKind::kTyping) && (caret < from || caret > to)) {
        const std::size_t kept = caret < from ? caret : caret - (to - from) + committed.Size();
        editor_.SetSelection(kept, kept);
      }
    } else {
      editor_.ReplaceSelection(committed, text::EditKind::kTyping);
    }
  }
  preedit_ = event->preeditString();
  preedit_cursor_ = 0;
  QList<QTextLayout::FormatRange> formats;
  const text::Position at = editor_.CaretPosition();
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
  updateMicroFocus();
  event->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  const text::LineStore& lines = editor_.lines();
  const text::Position at = editor_.CaretPosition();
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
      return RectOf(editor_.caret(), preedit_cursor_);  // where the caret is drawn, in the composing text too
    case Qt::ImAnchorRectangle:
      return RectOf(editor_.anchor());
    case Qt::ImCursorPosition:
      return units_in_line(editor_.caret());
    case Qt::ImAnchorPosition:
      return units_in_line(editor_.anchor());
    case Qt::ImAbsolutePosition:
      return static_cast<qlonglong>(lines.ToUnits(editor_.caret()));
    case Qt::ImSurroundingText:
      return ShownString(lines, line_start, line_end);
    case Qt::ImTextBeforeCursor:
      return ShownString(lines, line_start, editor_.caret());
    case Qt::ImTextAfterCursor:
      return ShownString(lines, editor_.caret(), line_end);
    case Qt::ImCurrentSelection:
      return ShownString(lines, std::clamp(editor_.Selection().from, line_start, line_end),
                         std::clamp(editor_.Selection().to, line_start, line_end));
    case Qt::ImMaximumTextLength:
      return QVariant();
    case Qt::ImReadOnly:
      return false;
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}
