#include "ui/t_form.h"

#include <QEvent>
#include <QMargins>
#include <QWindow>

void TForm::SetOuterBounds(const QRect& bounds) {
  outer_bounds_ = bounds;
  fitted_ = false;
  move(bounds.topLeft());  // a window's position is its frame's
  resize(bounds.size());
}

bool TForm::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The frame is known only once the window manager has framed the window, which it reports with a
  // move of the window into its frame.
  if (!fitted_ && (event->type() == QEvent::Show || event->type() == QEvent::Move)) FitToFrame();
  return handled;
}

void TForm::FitToFrame() {
  if (outer_bounds_.isNull() || windowHandle() == nullptr) return;
  const QMargins frame = windowHandle()->frameMargins();
  if (frame.isNull()) return;
  fitted_ = true;
  resize(outer_bounds_.width() - frame.left() - frame.right(), outer_bounds_.height() - frame.top() - frame.bottom());
}
