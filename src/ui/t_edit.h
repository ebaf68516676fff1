#pragma once

#include <QLineEdit>

#include <string>
#include <string_view>

// A one-line text field. Its text crosses into the program as the bytes of a file name.
class TEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  std::string Text() const;
  void SetText(std::string_view text);
};
