#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>

#include "ui/memo/t_memo.h"

// A memo in a window of its own, shown and focused, of the form's size.
class ShownMemo {
 public:
  ShownMemo() : memo(&window) {
    window.resize(460, 120);
    memo.setGeometry(10, 10, 441, 89);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    memo.setFocus();
  }
  QWidget window;
  TMemo memo;
};

// "line 0\nline 1\n..." for `count` lines, more than the memo shows at once.
inline std::string NumberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}
