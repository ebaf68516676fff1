/*
 * Routes clicks through Application, which must exist once OnClick is set.
 */
#include "ui/t_button.h"

#include "ui/t_application.h"

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) Application->HandleEvent([this] { OnClick(this); });
  });
}
