// Times one click in the real window, or Qt's own floor for the same text, from the start until the
// memo has painted its new content, on whatever platform Qt is given (bench/run uses offscreen).
// Prints the milliseconds and the memo's line count.
//
// Usage: bench_window button2|button3|floor|append FOLDER
//   button2, button3: the folder typed into Edit1, then a click on Pellund or Quiraset
//   floor:  setPlainText of the same lines on a plain QPlainTextEdit set up like the memo
//   append: the same lines added one appendPlainText at a time, as a memo that writes each line does
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "listing/line_list.h"
#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"
#include "ui/file_name_text.h"
#include "ui/form1.h"
#include "ui/t_application.h"

namespace {

// Button2's lines for the folder, prepared before the clock starts.
listing::TStringList Button2Lines(const std::string& folder) {
  listing::PosixFolderSearch search;
  listing::TStringList lines;
  listing::GetSearchAllFile2(search, lines, folder);
  lines.Add("success");
  return lines;
}

void Expose(QWidget& window) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "bench_window: the window never showed\n");
    std::exit(1);
  }
}

// A window and an editor of the form's and the memo's sizes and settings.
struct PlainWindow {
  PlainWindow() : editor(&window) {
    window.setGeometry(192, 107, 696, 480);
    editor.setGeometry(112, 176, 441, 89);
    editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Expose(window);
  }
  QWidget window;
  QPlainTextEdit editor;
};

// The time since the clock started, and the lines shown, an empty last one not counted.
void Report(const QElapsedTimer& clock, std::size_t lines) {
  std::printf("%.1f ms, %zu lines\n", static_cast<double>(clock.nsecsElapsed()) / 1e6, lines);
}

std::size_t LinesOf(const QPlainTextEdit& editor) {
  const QTextDocument& document = *editor.document();
  return static_cast<std::size_t>(document.blockCount() - (document.lastBlock().length() == 1 ? 1 : 0));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view scenario = argc == 3 ? argv[1] : "";
  if (scenario != "button2" && scenario != "button3" && scenario != "floor" && scenario != "append") {
    std::fprintf(stderr, "usage: bench_window button2|button3|floor|append FOLDER\n");
    return 2;
  }
  const std::string folder = argv[2];
  int app_argc = 1;
  TApplication app(app_argc, argv);
  QElapsedTimer clock;

  if (scenario == "button2" || scenario == "button3") {
    app.CreateForm(Form1);
    Expose(*Form1);
    Form1->Edit1->SetText(folder);
    TButton* button = scenario == "button2" ? Form1->Button2 : Form1->Button3;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    Form1->Memo1->viewport()->repaint();
    Report(clock, Form1->Memo1->Lines->Count());
    return 0;
  }

  PlainWindow plain;
  if (scenario == "floor") {
    QString text;
    {
      const listing::TStringList lines = Button2Lines(folder);
      std::string bytes;  // each line closed by the widget's own break
      for (std::size_t i = 0; i < lines.Count(); ++i) bytes.append(lines[i]).push_back('\n');
      text = FileNameText(bytes);
    }
    clock.start();
    plain.editor.setPlainText(text);
    plain.editor.viewport()->repaint();
  } else {
    const listing::TStringList lines = Button2Lines(folder);
    clock.start();
    for (std::size_t i = 0; i < lines.Count(); ++i) plain.editor.appendPlainText(FileNameText(lines[i]));
    plain.editor.viewport()->repaint();
  }
  Report(clock, LinesOf(plain.editor));
  return 0;
}
