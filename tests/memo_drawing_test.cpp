#include "ui/memo/t_memo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QTest>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextLine>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shown_memo.h"
#include "text/line_store.h"
#include "text/shown_text.h"
#include "ui/memo/memo_view.h"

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

// ---- The rows of a line ----

// A line's rows as its view lays them out, in a notation: the rows' text joined by "|", each range
// marked as the escapes are between "[" and "]", a component's isolate written "<" where it opens
// and ">" where it closes, and a run of escapes' isolate "{" and "}".
std::string DrawnRows(MemoView& view, const QTextCharFormat& marked) {
  QTextLayout& layout = view.Layout(0);
  const QString text = layout.text();
  std::vector<int> opens(static_cast<std::size_t>(text.size()) + 1, 0), closes(opens.size(), 0);
  for (const QTextLayout::FormatRange& range : layout.formats()) {
    if (range.format != marked) continue;
    ++opens[static_cast<std::size_t>(range.start)];
    ++closes[static_cast<std::size_t>(range.start + range.length)];
  }
  QString drawn;
  std::vector<QChar> closing;  // what each open isolate's close is written as
  for (int row = 0; row < layout.lineCount(); ++row) {
    if (row > 0) drawn += u'|';
    const QTextLine line = layout.lineAt(row);
    for (int at = line.textStart(); at < line.textStart() + line.textLength(); ++at) {
      drawn += QString(opens[static_cast<std::size_t>(at)], u'[');
      if (text[at] == u'\u2068' || text[at] == u'\u2066') {
        drawn += text[at] == u'\u2068' ? u'<' : u'{';
        closing.push_back(text[at] == u'\u2068' ? u'>' : u'}');
      } else if (text[at] == u'\u2069' && !closing.empty()) {
        drawn += closing.back();
        closing.pop_back();
      } else {
        drawn += text[at];
      }
      drawn += QString(closes[static_cast<std::size_t>(at) + 1], u']');
    }
  }
  return drawn.toStdString();
}

struct RowsCase {
  const char* name;
  std::string line;
  int columns;        // the view's width, in characters of a fixed-width font
  std::string drawn;  // as DrawnRows writes it
};

class MemoRowsDrawn : public ::testing::TestWithParam<RowsCase> {};

TEST_P(MemoRowsDrawn, AreLaidOutInOrderWithWhatWouldNotBeSeenMarked) {
  const RowsCase& c = GetParam();
  QImage device(10, 10, QImage::Format_RGB32);
  text::LineStore lines;
  lines.ExtendLastLine(c.line);
  MemoView view(lines, &device);
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setPixelSize(12);
  view.SetFont(font);
  // A little more than the columns: a character's advance is a fraction of a pixel.
  view.SetWidth(QFontMetricsF(font, &device).horizontalAdvance(u'x') * c.columns + 0.5);
  view.SetHeight(100);
  QTextCharFormat marked;
  marked.setBackground(Qt::yellow);
  view.SetEscapeFormat(marked);
  EXPECT_EQ(DrawnRows(view, marked), c.drawn);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MemoRowsDrawn,
    ::testing::Values(
        RowsCase{"PlainAsItIs", "/srv/a b/c.txt", 40, "/srv/a b/c.txt"},
        RowsCase{"EscapesMarked", "/srv/caf\xe9\xff", 40, "/srv/caf[\\xE9][\\xFF]"},
        // Each component of a path with right-to-left text is isolated from the next, so that none
        // carries a "/" or the digits after it to its far side.
        RowsCase{"ArabicComponentIsolated", "bidi/\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7/123.txt", 40,
                 "<bidi>/<\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7>/<123.txt>"},
        RowsCase{"HebrewComponentIsolated", "/bidi/123/\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt", 40,
                 "<>/<bidi>/<123>/<\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt>"},
        RowsCase{"ArabicIndicDigitsIsolated", "\xd9\xa0 /\xd9\xa1", 40, "<\xd9\xa0[ ]>/<\xd9\xa1>"},
        // Within them, each run of escapes reads from left to right, as written.
        RowsCase{"EscapesInAnIsolatedComponent", "\xd7\xa9\xff/x\xfe", 40, "<\xd7\xa9{[\\xFF]}>/<x{[\\xFE]}>"},
        RowsCase{"ZeroWidthSpace", "zw\xe2\x80\x8bsp.txt", 40, "zw[\\xE2][\\x80][\\x8B]sp.txt"},
        // A component's first and last spaces are marked, and a component of spaces only, in a
        // folder's name as in a file's; spaces inside a name are not.
        RowsCase{"TrailingSpace", "/d/trail.txt ", 40, "/d/trail.txt[ ]"},
        RowsCase{"SpacesAroundAFolder", "/d/  folder /x", 40, "/d/[  ]folder[ ]/x"},
        RowsCase{"ComponentOfSpaces", "/d/   /x", 40, "/d/[   ]/x"},
        RowsCase{"SpacesInside", "/d/a b/c  d", 40, "/d/a b/c  d"},
        RowsCase{"OtherSpacesAtTheEdges", "/d/\xc2\xa0x\xe3\x80\x80", 40, "/d/[\xc2\xa0]x[\xe3\x80\x80]"},
        RowsCase{"SpacesAroundAnIsolatedComponent", "/ \xd7\xa9 /x", 40, "<>/<[ ]\xd7\xa9[ ]>/<x>"},
        // A wrap never splits an escape: one that does not fit moves whole to the next row.
        RowsCase{"EscapesWrapWhole", "\xff\xff\xff\xff\xff", 10, "[\\xFF][\\xFF]|[\\xFF][\\xFF]|[\\xFF]"},
        RowsCase{"AnEscapeAfterLettersWrapsWhole", "abcdefg\xff" "hij", 10, "abcdefg|[\\xFF]hij"},
        RowsCase{"AnEscapeThatFitsStays", "abcdef\xff" "hij", 10, "abcdef[\\xFF]|hij"},
        RowsCase{"EscapesOfAnIsolatedComponentWrapWhole", "\xd7\xa9\xff\xff\xff", 10,
                 "<\xd7\xa9{[\\xFF][\\xFF]|[\\xFF]}>"},
        // Only an escape wider than a row is cut.
        RowsCase{"AnEscapeWiderThanARow", "\xff", 3, "[\\xF|F]"}),
    [](const auto& test) { return test.param.name; });

// An escape in a right-to-left name is drawn whole, its "\" left of its "x" and its digits after,
// and a run of them in the order of their bytes, from left to right.
TEST(MemoDrawing, EscapesInARightToLeftNameReadFromLeftToRight) {
  for (const std::string line : {"\xd7\xa9\xff", "\xd7\xa9\xff\xfe", "\xd7\xa9\xd7\x9c\xff\xfe\xd7\x9c/x", "\xd9\x85\xff"}) {
    SCOPED_TRACE(line);
    QImage device(10, 10, QImage::Format_RGB32);
    text::LineStore lines;
    lines.ExtendLastLine(line);
    MemoView view(lines, &device);
    view.SetWidth(1000);
    view.SetHeight(100);
    QTextLayout& layout = view.Layout(0);
    const QString text = layout.text();
    const QTextLine row = layout.lineAt(0);
    std::vector<qreal> xs;  // each escape's characters, in the order of the text
    for (int at = 0; at < text.size(); ++at)
      if (text[at] == u'\\') for (int i = 0; i < 4; ++i) xs.push_back(row.cursorToX(at + i));
    ASSERT_FALSE(xs.empty());
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()) && std::adjacent_find(xs.begin(), xs.end()) == xs.end())
        << ::testing::PrintToString(xs);
  }
}

// ---- Paths that must not look alike ----

// Pairs of different paths that were drawn as the same row: a right-to-left component carried the
// "/123" after it to its other side, and characters that draw nothing, or spaces at a name's end,
// went unseen. Drawn in the memo, each pair's rows differ.
TEST(MemoDrawing, DifferentPathsAreDrawnDifferently) {
  const struct {
    std::string one;
    std::string other;
  } pairs[] = {
      {"bidi/\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7/123.txt", "bidi/123/\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7.txt"},
      {"bidi/\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d/123.txt", "bidi/123/\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt"},
      {"zw\xe2\x80\x8bsp.txt", "zwsp.txt"},
      {"zw\xe2\x81\xa0sp.txt", "zwsp.txt"},
      {"trail.txt ", "trail.txt"},
      {"name\xc2\xad.txt", "name.txt"},
  };
  ShownMemo shown;
  TMemo& memo = shown.memo;
  memo.clearFocus();
  auto drawn = [&](const std::string& line) {
    memo.Lines->SetText(line);
    return memo.viewport()->grab().toImage();
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.one);
    EXPECT_NE(drawn(pair.one), drawn(pair.other));
  }
}

// The marks that isolate a line's components are no places of the line: Right and Left step
// through it character by character, as through any other, and every place is drawn on its row.
TEST(MemoDrawing, TheCaretStepsThroughAnIsolatedLineByCharacter) {
  ShownMemo shown;
  TMemo& memo = shown.memo;
  const std::string line = "bidi/\xd9\x85\xd8\xb1\xd8\xad/12\xff.txt";
  memo.Lines->SetText(line);
  std::vector<std::size_t> places;
  for (const text::PlacedPiece& placed : text::Pieces(line)) places.push_back(placed.byte);
  places.push_back(line.size());
  std::vector<std::size_t> right{memo.editor().caret()};
  for (std::size_t i = 1; i < places.size(); ++i) {
    QTest::keyClick(&memo, Qt::Key_Right);
    right.push_back(memo.editor().caret());
  }
  EXPECT_EQ(right, places);
  std::vector<std::size_t> left{memo.editor().caret()};
  for (std::size_t i = 1; i < places.size(); ++i) {
    QTest::keyClick(&memo, Qt::Key_Left);
    left.insert(left.begin(), memo.editor().caret());
  }
  EXPECT_EQ(left, places);
  for (const std::size_t at : places) EXPECT_EQ(memo.RectOf(at).top(), memo.RectOf(0).top()) << at;
}

}  // namespace
