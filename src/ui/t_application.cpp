#include "ui/t_application.h"

#include <QGuiApplication>
#include <QMessageBox>

#include "ui/t_memo.h"

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : qt_(argc, argv) {
  QCoreApplication::setApplicationName("filelist");
  Application = this;
}

TApplication::~TApplication() {
  forms_.clear();
  Application = nullptr;
}

int TApplication::Run() {
  if (forms_.empty()) return 0;
  forms_.front()->show();
  return QApplication::exec();
}

namespace {

// Writes what a handler left waiting in any memo.
void FlushMemos() {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* memo = qobject_cast<TMemo*>(widget)) memo->Lines->Flush();
}

class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

void TApplication::HandleEvent(const std::function<void()>& handler) {
  {
    const BusyCursor busy;
    in_handler_ = true;
    try {
      handler();
    } catch (const std::exception& error) {
      in_handler_ = false;
      FlushMemos();
      ShowException(error);
      return;
    }
    in_handler_ = false;
  }
  try {
    FlushMemos();
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

void TApplication::ShowException(const std::exception& error) {
  QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(), QString::fromUtf8(error.what()));
}
