// Times one click in the real window, or Qt's own floor for the same text, from the start until the
// memo has painted its new content, on whatever platform Qt is given (bench/run uses offscreen).
// Prints the milliseconds, the lines shown and the bytes they hold (breaks not counted), the heap
// that the widget holds afterwards above what it held before (heap_in_use.h; for the floor without
// the text it was given), and the folder search's workers.
//
// Usage: bench_window button1|button2|button3|walk2|floor|append FOLDER [AGAIN]
//   button1, button2, button3: the folder typed into Edit1, then a click on Vorlask, Pellund or
//   Quiraset (an empty FOLDER for Vorlask lists the whole file system)
//   walk2:  Pellund's walk and closing line into a line list in memory, in this process beside the
//           shown window, so that the click is set against its own walk without a process's start
//   AGAIN:  for the clicks and walk2, seconds: the click or the walk runs once untimed, and again,
//           timed, after that pause, as a user clicks again after reading the list; the walk's
//           first list is dropped just before the second walk, whose lines then take its memory
//   floor:  setPlainText of the same lines on a plain QPlainTextEdit set up like the memo
//   append: the same lines added one appendPlainText at a time, as a memo that writes each line does
#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "heap_in_use.h"
#include "listing/posix_folder_search.h"
#include "ui/file_name_text.h"
#include "ui/form1.h"
#include "ui/t_application.h"
#include "window_fixtures.h"

namespace {

double Milliseconds(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

void Report(double ms, std::size_t lines, std::size_t bytes, std::size_t heap_before) {
  const long long held = static_cast<long long>(HeapInUse()) - static_cast<long long>(heap_before);
  // The form's searches take the default, as bench_listing does unless told otherwise.
  std::printf("%.1f ms, %zu lines of %zu bytes, %lld bytes held, %u workers\n", ms, lines, bytes, held,
              listing::PosixFolderSearch::DefaultWorkers());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view scenario = argc == 3 || argc == 4 ? argv[1] : "";
  const bool again = argc == 4 && scenario != "floor" && scenario != "append";
  char* end = nullptr;
  const long pause = again ? std::strtol(argv[3], &end, 10) : 0;
  if ((scenario != "button1" && scenario != "button2" && scenario != "button3" && scenario != "walk2" &&
       scenario != "floor" && scenario != "append") ||
      (argc == 4 && (!again || *end != '\0' || pause < 0))) {
    std::fprintf(stderr, "usage: bench_window button1|button2|button3|walk2|floor|append FOLDER [AGAIN]\n");
    return 2;
  }
  // The pause before the timed run, with the first run's memory held, as the machine sits idle.
  const auto first_run = [&](auto&& run) {
    if (!again) return;
    run();
    std::this_thread::sleep_for(std::chrono::seconds(pause));
  };
  const std::string folder = argv[2];
  int app_argc = 1;
  TApplication app(app_argc, argv);
  QElapsedTimer clock;

  if (scenario == "button1" || scenario == "button2" || scenario == "button3") {
    app.CreateForm(Form1);
    Expose(*Form1);
    Form1->Edit1->SetText(folder);
    TButton* button = scenario == "button1" ? Form1->Button1 : scenario == "button2" ? Form1->Button2 : Form1->Button3;
    first_run([&] {
      QTest::mouseClick(button, Qt::LeftButton);
      Form1->Memo1->viewport()->repaint();
    });
    const std::size_t heap = HeapInUse();
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    Form1->Memo1->viewport()->repaint();
    const double ms = Milliseconds(clock);
    const text::LineStore& shown = Form1->Memo1->editor().buffer().lines();
    const std::size_t count = Form1->Memo1->Lines->Count();
    Report(ms, count, shown.Size() - (shown.LineCount() - 1), heap);
    // The walks' closing line says whether every folder was read; a listing that lost some says why.
    if (scenario != "button3" && count > 0 && shown.Line(count - 1) != "success") {
      std::fprintf(stderr, "bench_window: the listing ended with \"%s\"\n", std::string(shown.Line(count - 1)).c_str());
      return 1;
    }
    return 0;
  }

  if (scenario == "walk2") {
    app.CreateForm(Form1);
    Expose(*Form1);
    std::optional<listing::TStringList> first;
    first_run([&] { first.emplace(Button2Lines(folder)); });
    first.reset();
    const std::size_t heap = HeapInUse();
    clock.start();
    const listing::TStringList lines = Button2Lines(folder);
    const double ms = Milliseconds(clock);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lines.Count(); ++i) bytes += lines[i].size();
    Report(ms, lines.Count(), bytes, heap);
    return 0;
  }

  PlainWindow plain;
  const std::size_t heap = HeapInUse();
  double ms = 0;
  std::size_t bytes = 0;
  {
    const listing::TStringList lines = Button2Lines(folder);
    const PlainText joined = JoinedForPlain(lines);
    bytes = joined.bytes;
    clock.start();
    if (scenario == "floor") {
      plain.editor.setPlainText(joined.text);
    } else {
      for (std::size_t i = 0; i < lines.Count(); ++i) plain.editor.appendPlainText(FileNameText(lines[i]));
    }
    plain.editor.viewport()->repaint();
    ms = Milliseconds(clock);
  }  // the lines and the text go first, so that the heap counts what the editor holds
  Report(ms, LinesOf(plain.editor), bytes, heap);
  return 0;
}
