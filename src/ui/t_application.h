#pragma once

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

// The application object: starts the toolkit, owns the forms, runs the message loop, and runs
// every event handler, showing what a handler throws in a message box and going on.
class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Creates a form owned by the application; the first one created is the main form.
  template <typename Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    forms_.push_back(std::move(form));
  }

  // Shows the main form and runs the message loop until it closes.
  int Run();

  // Runs an event handler under a busy cursor. What it throws goes to ShowException.
  void HandleEvent(const std::function<void()>& handler);

  // The default error handler: a message box with the error's text.
  void ShowException(const std::exception& error);

 private:
  QApplication qt_;
  std::vector<std::unique_ptr<QWidget>> forms_;
};

// The one application object, while it exists.
extern TApplication* Application;
