#include "ui/t_form.h"

#include <QMargins>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

void TForm::SetOuterBounds(const QRect& bounds) {
  outer_bounds_ = bounds;
  move(bounds.topLeft());  // a window's position is its frame's
  resize(bounds.size());
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (framed_ || outer_bounds_.isNull()) return;
  framed_ = true;
  // The frame's size is known once the window manager has framed the window; the client area then
  // gives up what the frame takes.
  QTimer::singleShot(0, this, [this] {
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    if (!frame.isNull())
      resize(outer_bounds_.width() - frame.left() - frame.right(), outer_bounds_.height() - frame.top() - frame.bottom());
  });
}
