#pragma once

#include <QObject>
#include <QString>

// Answers the message box that the next event handler opens and keeps its text, so that a test can
// go on past the box's own event loop.
class MessageBoxCatcher {
 public:
  MessageBoxCatcher();

  // The text of the box that was answered; empty while none opened.
  const QString& text() const { return text_; }

 private:
  void Poll();

  QObject context_;  // ends the polling when the catcher goes
  QString text_;
};
