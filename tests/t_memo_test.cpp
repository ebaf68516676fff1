#include "ui/t_memo.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTextDocument>

#include <stdexcept>
#include <string>

#include "message_box_catcher.h"
#include "qt_printers.h"
#include "ui/t_application.h"

namespace {

// Counts the changes made to the memo's document.
class ChangeCounter {
 public:
  explicit ChangeCounter(TMemo& memo) {
    QObject::connect(memo.document(), &QTextDocument::contentsChange, &context_, [this] { ++changes_; });
  }
  int changes() const { return changes_; }

 private:
  QObject context_;
  int changes_ = 0;
};

struct SetTextCase {
  const char* name;
  std::string text;
  QString shown;      // the widget's text
  std::string lines;  // the joined text read back
  std::size_t count;
};

class MemoSetText : public ::testing::TestWithParam<SetTextCase> {};

TEST_P(MemoSetText, TurnsEveryBreakIntoOneAndReadsBackWithCrLf) {
  const SetTextCase& c = GetParam();
  TMemo memo;
  memo.Lines->SetText(c.text);
  EXPECT_EQ(memo.toPlainText(), c.shown);
  EXPECT_EQ(memo.Lines->Text(), c.lines);
  EXPECT_EQ(memo.Lines->Count(), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MemoSetText,
    ::testing::Values(SetTextCase{"Empty", "", "", "", 0},
                      SetTextCase{"CrLfEnded", "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n", 2},
                      SetTextCase{"OpenLastLine", "a\nb", "a\nb", "a\r\nb\r\n", 2},
                      SetTextCase{"MixedBreaksAndAnEmptyLine", "a\rb\r\n\r\nc", "a\nb\n\nc", "a\r\nb\r\n\r\nc\r\n", 4},
                      SetTextCase{"OneEmptyLine", "\r\n", "\n", "\r\n", 1},
                      SetTextCase{"Utf8", "gr\xc3\xbc\xc3\x9f\r\n", QString::fromUtf8("gr\xc3\xbc\xc3\x9f\n"),
                                  "gr\xc3\xbc\xc3\x9f\r\n", 1},
                      // Bytes that are not UTF-8 cannot be shown as they are; the widget shows U+FFFD.
                      SetTextCase{"NotUtf8", "a\xff\r\n", QString::fromUtf8("a\xef\xbf\xbd\n"), "a\xef\xbf\xbd\r\n", 1}),
    [](const auto& test) { return test.param.name; });

TEST(Memo, StartsAsTheUserExpectsAMemoTo) {
  TMemo memo;
  EXPECT_EQ(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(memo.isReadOnly());
  EXPECT_TRUE(memo.tabChangesFocus());
  EXPECT_EQ(memo.Lines->Count(), 0u);

  // The user types into it, and return makes a new line.
  QTest::keyClicks(&memo, "ab");
  QTest::keyClick(&memo, Qt::Key_Return);
  QTest::keyClicks(&memo, "c");
  EXPECT_EQ(memo.Lines->Text(), "ab\r\nc\r\n");
}

TEST(Memo, OutsideAHandlerEachChangeShowsAtOnce) {
  TMemo memo;
  memo.setPlainText("Memo1");  // a last line without its break, as the form starts
  memo.Lines->Add("x");
  EXPECT_EQ(memo.toPlainText(), "Memo1\nx\n");
  EXPECT_EQ(memo.Lines->Text(), "Memo1\r\nx\r\n");
  memo.Lines->Add("");
  EXPECT_EQ(memo.Lines->Count(), 3u);
  memo.Lines->Clear();
  EXPECT_EQ(memo.toPlainText(), "");
}

TEST(Memo, WithinAHandlerLinesReachTheWidgetInOneInsertionAtItsEnd) {
  TMemo memo;
  memo.setPlainText("Memo1");
  ChangeCounter counter(memo);
  QString seen_inside;
  std::size_t counted_inside = 0;
  Application->HandleEvent([&] {
    memo.Lines->Clear();
    for (int i = 0; i < 1000; ++i) memo.Lines->Add("line " + std::to_string(i));
    seen_inside = memo.toPlainText();
    EXPECT_EQ(counter.changes(), 0);
    counted_inside = memo.Lines->Count();  // reading writes what is held back
    memo.Lines->Add("success");
  });
  EXPECT_EQ(seen_inside, "Memo1");
  EXPECT_EQ(counted_inside, 1000u);
  EXPECT_EQ(memo.Lines->Count(), 1001u);
  EXPECT_TRUE(memo.toPlainText().startsWith("line 0\nline 1\n"));
  EXPECT_TRUE(memo.toPlainText().endsWith("line 999\nsuccess\n"));
  EXPECT_LE(counter.changes(), 3);  // the read inside, then the last line: not one change per line
}

TEST(Memo, SettingAnEqualTextChangesNothing) {
  TMemo memo;
  memo.Lines->SetText("a\r\nb\r\n");
  memo.moveCursor(QTextCursor::End);
  const int cursor = memo.textCursor().position();
  ChangeCounter counter(memo);
  memo.Lines->SetText("a\nb\n");
  EXPECT_EQ(counter.changes(), 0);
  EXPECT_EQ(memo.textCursor().position(), cursor);
  memo.Lines->SetText("a\nc\n");  // same length, other text
  EXPECT_EQ(memo.toPlainText(), "a\nc\n");
}

struct CapacityCase {
  const char* name;
  qsizetype capacity;
  QString kept;
  bool raises;
};

class MemoCapacity : public ::testing::TestWithParam<CapacityCase> {};

// "abcd\nefgh\nijkl\n" is 15 characters.
TEST_P(MemoCapacity, KeepsTheWholeLinesThatFitAndRaisesForTheRest) {
  const CapacityCase& c = GetParam();
  TMemo memo;
  memo.SetCapacity(c.capacity);
  if (c.raises) {
    EXPECT_THROW(memo.Lines->SetText("abcd\r\nefgh\r\nijkl\r\n"), EMemoCapacity);
  } else {
    EXPECT_NO_THROW(memo.Lines->SetText("abcd\r\nefgh\r\nijkl\r\n"));
  }
  EXPECT_EQ(memo.toPlainText(), c.kept);

  memo.clear();
  MessageBoxCatcher box;
  Application->HandleEvent([&] {
    for (const char* line : {"abcd", "efgh", "ijkl"}) memo.Lines->Add(line);
  });
  EXPECT_EQ(memo.toPlainText(), c.kept);
  EXPECT_EQ(box.text(), c.raises ? "Text exceeds memo capacity" : "");
}

INSTANTIATE_TEST_SUITE_P(Capacities, MemoCapacity,
                         ::testing::Values(CapacityCase{"ExactFit", 15, "abcd\nefgh\nijkl\n", false},
                                           CapacityCase{"OneShort", 14, "abcd\nefgh\n", true},
                                           CapacityCase{"TwoLines", 10, "abcd\nefgh\n", true},
                                           CapacityCase{"LessThanALine", 4, "", true}),
                         [](const auto& test) { return test.param.name; });

TEST(Memo, AHandlerThatFailsAfterOverfillingTheMemoShowsItsOwnError) {
  TMemo memo;
  memo.SetCapacity(5);
  MessageBoxCatcher box;
  Application->HandleEvent([&] {
    memo.Lines->Clear();
    for (const char* line : {"abcd", "efgh"}) memo.Lines->Add(line);
    throw std::runtime_error("the handler failed");
  });
  EXPECT_EQ(box.text(), "the handler failed");
  EXPECT_EQ(memo.toPlainText(), "abcd\n");
  EXPECT_FALSE(Application->InHandler());
}

TEST(Memo, CapacityCountsWhatIsAlreadyThere) {
  TMemo memo;
  memo.setPlainText("Memo1");  // 5 characters, closed by the next Add
  memo.SetCapacity(12);
  EXPECT_THROW(memo.Lines->Add("abcdef"), EMemoCapacity);
  EXPECT_EQ(memo.Lines->Text(), "Memo1\r\n");
  memo.Lines->Add("abcde");
  EXPECT_EQ(memo.toPlainText(), "Memo1\nabcde\n");
}

}  // namespace
