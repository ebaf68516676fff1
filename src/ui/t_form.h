#pragma once

#include <QRect>
#include <QWidget>

// A top-level window. Its bounds are the outer ones, frame included, as the window manager allows.
class TForm : public QWidget {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr) : QWidget(parent) {}

  void SetOuterBounds(const QRect& bounds);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QRect outer_bounds_;
  bool framed_ = false;
};
