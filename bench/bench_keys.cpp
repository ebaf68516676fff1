// Times what the user does in a memo full of a listing's lines, each from the event until the memo
// has painted: typing at the end and in the middle, a line split and a join there, the keys that
// jump and page, a wheel step, a resize; and select all + copy until the clipboard holds the text,
// then a full read of the clipboard's text in this process, which is what a paste costs. The same
// on a QPlainTextEdit holding the same text, for contrast. Prints "lines N" first, then a line for
// each measure: its name, and the median and the slowest of its samples in milliseconds.
//
// Usage: bench_keys memo|plain FOLDER [xclip]
//   memo:  the folder listed into the real window's memo by a click on Pellund
//   plain: the same lines set into a QPlainTextEdit of the memo's size and settings
//   xclip: instead, shift+ctrl+end from the start, select all + copy, then another program (xclip)
//          reads the clipboard; needs a platform whose clipboard and selection other programs see
//          (xcb, under Xvfb as bench/run gives it)
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/form1.h"
#include "ui/t_application.h"
#include "window_fixtures.h"

namespace {

constexpr int kRounds = 15;  // samples of each quick measure
// Samples of select all + copy and of the reads: a QPlainTextEdit takes seconds for each at a
// million lines, so it copies once a run; bench/run runs it fewer rounds besides.
int CopyRounds(const std::string_view editor) { return editor == "memo" ? 3 : 1; }

// The editor under test, and what the benchmark asks of it besides events.
struct Editor {
  QAbstractScrollArea* area = nullptr;
  std::function<void(std::size_t line)> put_caret;  // a few bytes into the line
  std::function<std::size_t()> caret_line;
  std::function<std::size_t()> top_line;    // the line at the top of the view
  std::function<std::size_t()> line_count;  // an empty last line not counted
};

Editor FilledMemo(const std::string& folder) {
  Expose(*Form1);
  Form1->Edit1->SetText(folder);
  QTest::mouseClick(Form1->Button2, Qt::LeftButton);
  TMemo& memo = *Form1->Memo1;
  const text::LineStore& store = memo.editor().buffer().lines();
  Editor editor;
  editor.area = &memo;
  editor.put_caret = [&memo, &store](std::size_t line) {
    const std::size_t at = store.ToFlat({line, std::min<std::size_t>(3, store.Line(line).size())});
    memo.editor().SetSelection(at, at);
  };
  editor.caret_line = [&memo, &store] { return store.ToPosition(memo.editor().caret()).line; };
  editor.top_line = [&memo, &store] { return store.ToPosition(memo.OffsetAt(memo.viewport()->pos() + QPoint(6, 6))).line; };
  editor.line_count = [&memo] { return memo.Lines->Count(); };
  return editor;
}

Editor FilledPlain(QPlainTextEdit& plain, const std::string& folder) {
  plain.setPlainText(JoinedForPlain(Button2Lines(folder)).text);
  Editor editor;
  editor.area = &plain;
  editor.put_caret = [&plain](std::size_t line) {
    QTextCursor cursor(plain.document()->findBlockByNumber(static_cast<int>(line)));
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, std::min(3, cursor.block().length() - 1));
    plain.setTextCursor(cursor);
  };
  editor.caret_line = [&plain] { return static_cast<std::size_t>(plain.textCursor().blockNumber()); };
  editor.top_line = [&plain] { return static_cast<std::size_t>(plain.cursorForPosition(QPoint(2, 2)).blockNumber()); };
  editor.line_count = [&plain] { return LinesOf(plain); };
  return editor;
}

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "bench_keys: %s\n", what);
  std::exit(1);
}

double Milliseconds(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

class Timings {
 public:
  explicit Timings(Editor& editor) : editor_(editor) {}

  // Sends, then paints the view at once, and keeps the milliseconds under `name`. What the event
  // left queued (an update of the window, the caret's timer) runs after the clock, as between
  // frames; for either editor that is a few microseconds.
  void Time(const char* name, const std::function<void()>& send) {
    QElapsedTimer clock;
    clock.start();
    send();
    editor_.area->viewport()->repaint();
    Keep(name, Milliseconds(clock));
    QCoreApplication::processEvents();
  }
  void Keep(const char* name, double ms) {
    auto found = std::find_if(samples_.begin(), samples_.end(), [name](const Samples& s) { return s.name == name; });
    if (found == samples_.end()) found = samples_.insert(samples_.end(), Samples{name, {}});
    found->ms.push_back(ms);
  }
  // Untimed: moves the caret by a key, or places it, and paints.
  void Settle(const std::function<void()>& send) {
    send();
    editor_.area->viewport()->repaint();
    QCoreApplication::processEvents();
  }

  void Print() const {
    for (const Samples& s : samples_) {
      std::vector<double> sorted = s.ms;
      std::sort(sorted.begin(), sorted.end());
      std::printf("%s %.3f %.3f\n", s.name.c_str(), sorted[sorted.size() / 2], sorted.back());
    }
  }

 private:
  struct Samples {
    std::string name;
    std::vector<double> ms;
  };
  Editor& editor_;
  std::vector<Samples> samples_;
};

void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(widget, key, modifiers);
}

// Ctrl+A, Ctrl+C, until the clipboard holds the copy.
void SelectAllAndCopy(Timings& timings, Editor& editor, const char* name) {
  QWidget* area = editor.area;
  timings.Settle([&] { Key(area, Qt::Key_Home, Qt::ControlModifier); });
  timings.Time(name, [&] {
    Key(area, Qt::Key_A, Qt::ControlModifier);
    Key(area, Qt::Key_C, Qt::ControlModifier);
  });
  Check(QGuiApplication::clipboard()->mimeData() != nullptr && QGuiApplication::clipboard()->mimeData()->hasText(),
        "the copy left nothing on the clipboard");
}

// The clipboard's whole text, as a paste reads it; returns its UTF-8 bytes.
std::size_t ReadClipboard(Timings& timings) {
  QElapsedTimer clock;
  clock.start();
  const QString text = QGuiApplication::clipboard()->text();
  timings.Keep("clipboard-read", Milliseconds(clock));
  return static_cast<std::size_t>(text.toUtf8().size());
}

void TimeEditing(Timings& timings, Editor& editor, int copy_rounds) {
  QWidget* area = editor.area;
  const std::size_t lines = editor.line_count();
  const std::size_t middle = lines / 2;
  timings.Settle([&] { Key(area, Qt::Key_End, Qt::ControlModifier); });
  for (int i = 0; i < kRounds; ++i) timings.Time("type-at-end", [&] { QTest::keyClick(area, 'x'); });
  timings.Settle([&] { editor.put_caret(middle); });
  for (int i = 0; i < kRounds; ++i) timings.Time("type-in-middle", [&] { QTest::keyClick(area, 'x'); });
  const std::size_t before_splits = editor.line_count();
  for (int i = 0; i < kRounds; ++i) {
    timings.Time("return-in-middle", [&] { Key(area, Qt::Key_Return); });
    timings.Time("backspace-in-middle", [&] { Key(area, Qt::Key_Backspace); });
  }
  Check(editor.line_count() == before_splits, "return and backspace did not leave the lines as they were");
  for (int i = 0; i < kRounds; ++i) {
    timings.Time("ctrl+end", [&] { Key(area, Qt::Key_End, Qt::ControlModifier); });
    Check(editor.caret_line() + 1 >= lines, "ctrl+end did not reach the end");
    timings.Time("ctrl+home", [&] { Key(area, Qt::Key_Home, Qt::ControlModifier); });
    Check(editor.caret_line() == 0, "ctrl+home did not reach the start");
  }
  for (int i = 0; i < kRounds; ++i) timings.Time("page-down", [&] { Key(area, Qt::Key_PageDown); });
  Check(editor.top_line() > 0, "page down did not scroll");

  timings.Settle([&] { editor.put_caret(middle); });
  const std::size_t before_wheel = editor.top_line();
  QWidget* viewport = editor.area->viewport();
  const QPointF inside(viewport->width() / 2.0, viewport->height() / 2.0);
  for (int i = 0; i < kRounds; ++i) {
    timings.Time("wheel-step", [&] {
      QWheelEvent down(inside, viewport->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
      QApplication::sendEvent(viewport, &down);
    });
  }
  Check(editor.top_line() > before_wheel, "the wheel did not scroll");

  // The memo itself is resized, as a laid-out window would resize it, so that every row it shows
  // wraps anew at the new width.
  const QSize size = editor.area->size();
  for (int i = 0; i < kRounds; ++i)
    timings.Time("resize", [&] { editor.area->resize(i % 2 == 0 ? size + QSize(24, 16) : size); });
  timings.Settle([&] { editor.area->resize(size); });

  for (int i = 0; i < copy_rounds; ++i) {
    SelectAllAndCopy(timings, editor, "select-all+copy");
    Check(ReadClipboard(timings) > lines, "the clipboard holds less than the lines");
  }
}

// Another program reads the clipboard, while this one serves it from its event loop.
void TimeXclip(Timings& timings, Editor& editor, int copy_rounds) {
  // On X11 a selection is offered to other programs too, so selecting copies as well: with a key
  // that selects from the start to the end, and with select all before the copy.
  QWidget* area = editor.area;
  for (int i = 0; i < copy_rounds; ++i) {
    timings.Settle([&] { Key(area, Qt::Key_Home, Qt::ControlModifier); });
    timings.Time("select-to-end-xcb", [&] { Key(area, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier); });
  }
  SelectAllAndCopy(timings, editor, "select-all+copy-xcb");
  const QTemporaryDir dir;
  const QString out = dir.filePath("clipboard");
  std::vector<qint64> read;
  for (int i = 0; i < copy_rounds; ++i) {
    QProcess xclip;
    xclip.setStandardOutputFile(out);
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&xclip, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    loop.exec();
    timings.Keep("xclip-read", Milliseconds(clock));
    Check(xclip.state() == QProcess::NotRunning && xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0,
          "xclip failed or never finished");
    read.push_back(QFileInfo(out).size());
  }
  // Looked at only now: QPlainTextEdit makes its copy's text once, when first asked, and keeps it.
  const auto copied = static_cast<qint64>(QGuiApplication::clipboard()->text().toUtf8().size());
  Check(std::all_of(read.begin(), read.end(), [copied](qint64 size) { return size == copied; }),
        "xclip read other than what was copied");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view editor_name = argc == 3 || argc == 4 ? argv[1] : "";
  const std::string_view mode = argc == 4 ? argv[3] : "";
  if ((editor_name != "memo" && editor_name != "plain") || (argc == 4 && mode != "xclip")) {
    std::fprintf(stderr, "usage: bench_keys memo|plain FOLDER [xclip]\n");
    return 2;
  }
  int app_argc = 1;
  TApplication app(app_argc, argv);
  std::unique_ptr<PlainWindow> plain;
  Editor editor;
  if (editor_name == "memo") {
    app.CreateForm(Form1);
    editor = FilledMemo(argv[2]);
  } else {
    plain = std::make_unique<PlainWindow>();
    editor = FilledPlain(plain->editor, argv[2]);
  }
  editor.area->setFocus();
  Timings timings(editor);
  timings.Settle([] {});
  std::printf("lines %zu\n", editor.line_count());
  if (mode == "xclip") {
    TimeXclip(timings, editor, CopyRounds(editor_name));
  } else {
    TimeEditing(timings, editor, CopyRounds(editor_name));
  }
  timings.Print();
  return 0;
}
