#pragma once

#include <QPushButton>

#include "ui/t_object.h"

// A push button whose click runs OnClick through the application, under its error handler.
class TButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TButton(QWidget* parent = nullptr);

  TNotifyEvent OnClick;
};
