#include "ui/memo/t_memo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPoint>

#include <cstddef>
#include <functional>
#include <set>

#include "shown_memo.h"

namespace {

// The colours along the top of the box of the escapes between offsets `from` and `to` of a shown
// memo's one-row text, above their glyphs.
std::set<QRgb> BoxTop(TMemo& memo, std::size_t from, std::size_t to) {
  const QImage image = memo.viewport()->grab().toImage();
  const QPoint start = memo.RectOf(from).topLeft() - memo.viewport()->pos();
  const int end = memo.RectOf(to).left() - memo.viewport()->pos().x();
  std::set<QRgb> colours;
  for (int x = start.x() + 1; x < end - 1; ++x) colours.insert(image.pixel(x, start.y()));
  return colours;
}

// ---- Colours ----

// A dark palette's escapes are drawn in its own colours, whichever way the palette reaches the memo.
TEST(MemoDrawing, EscapesTakeTheColoursOfAChangedPalette) {
  const struct {
    const char* how;
    std::function<void(TMemo&, const QPalette&)> set;
  } ways[] = {
      {"the memo's palette", [](TMemo& m, const QPalette& p) { m.setPalette(p); }},
      {"the application's palette", [](TMemo&, const QPalette& p) { QApplication::setPalette(p); }},
  };
  const QPalette light = QApplication::palette();
  QPalette dark = light;
  dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
  dark.setColor(QPalette::Midlight, QColor(0x30, 0x50, 0x70));
  dark.setColor(QPalette::Link, QColor(0xF0, 0xC0, 0x40));
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    ShownMemo shown;
    TMemo& memo = shown.memo;
    memo.Lines->SetText("name\xff\xfe\xfd\xfc");
    memo.clearFocus();
    ASSERT_EQ(BoxTop(memo, 4, 8), std::set<QRgb>{light.color(QPalette::Midlight).rgb()});
    way.set(memo, dark);
    QApplication::processEvents();  // the application's palette reaches its widgets as events
    const std::set<QRgb> box = BoxTop(memo, 4, 8);
    QApplication::setPalette(light);
    QApplication::processEvents();
    EXPECT_EQ(box, std::set<QRgb>{dark.color(QPalette::Midlight).rgb()});
  }
}

}  // namespace
