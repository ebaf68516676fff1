#include "message_box_catcher.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

MessageBoxCatcher::MessageBoxCatcher() { Poll(); }

void MessageBoxCatcher::Poll() {
  QTimer::singleShot(5, &context_, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return Poll();
    text_ = box->text();
    box->accept();
  });
}
