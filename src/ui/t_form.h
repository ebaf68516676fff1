#pragma once

#include <QRect>
#include <QWidget>

class QEvent;

// A top-level window. Its bounds are the outer ones, frame included, as the window manager allows.
class TForm : public QWidget {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr) : QWidget(parent) {}

  void SetOuterBounds(const QRect& bounds);

 protected:
  bool event(QEvent* event) override;

 private:
  void FitToFrame();

  QRect outer_bounds_;
  bool fitted_ = false;
};
