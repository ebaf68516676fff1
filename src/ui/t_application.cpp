#include "ui/t_application.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <exception>
#include <stdexcept>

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

// Writes what a handler left waiting in any memo. Every memo is written; the first failure is
// raised afterwards.
void FlushMemos() {
  std::exception_ptr failure;
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* memo = qobject_cast<TMemo*>(widget);
    if (memo == nullptr) continue;
    try {
      memo->Lines->Flush();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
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
  std::exception_ptr failure;
  {
    const BusyCursor busy;  // also while the memos take what the handler wrote
    in_handler_ = true;
    try {
      handler();
    } catch (...) {
      failure = std::current_exception();
    }
    in_handler_ = false;
    try {
      FlushMemos();
    } catch (...) {
      if (!failure) failure = std::current_exception();  // the handler's own error comes first
    }
  }
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown error"));
  }
}

void TApplication::ShowException(const std::exception& error) {
  QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(), QString::fromUtf8(error.what()));
}
