/*
 * Keeps exceptions from event handlers out of Qt's loop: HandleEvent catches them and
 * ShowException turns them into a message box. The constructor publishes the object as
 * Application, through which controls reach HandleEvent.
 */
#include "ui/t_application.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>

#include "listing/search_log.h"

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : qt_(argc, argv) {
  QCoreApplication::setApplicationName("filelist");
  Application = this;
}

TApplication::~TApplication() {
  // Forms go while Application is still set, so their destructors can reach it.
  forms_.clear();
  Application = nullptr;
}

int TApplication::Run() {
  // Without a form the loop never starts and the result is 0.
  if (forms_.empty()) return 0;
  forms_.front()->show();
  return QApplication::exec();
}

namespace {

class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

void TApplication::HandleEvent(const std::function<void()>& handler) {
  try {
    // Inside the try, so unwinding restores the cursor before a catch opens the message box.
    const BusyCursor busy;
    handler();
  } catch (const std::bad_alloc&) {
    // In the system's words, not the library's type name.
    ShowException(std::runtime_error(listing::ErrorText(ENOMEM)));
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown error"));
  }
}

void TApplication::ShowException(const std::exception& error) {
  QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(), QString::fromUtf8(error.what()));
}
