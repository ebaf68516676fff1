/*
 * Puts a bare window with a text editor on screen, gathers a folder's listing as lines or as one
 * text, and counts the lines an editor holds.
 */
#include "window_fixtures.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

#include "listing/memo_walks.h"
#include "listing/posix_folder_search.h"
#include "ui/file_name_text.h"

void Expose(QWidget& window) {
  window.show();
  window.activateWindow();
  if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowActive(&window)) {
    std::fprintf(stderr, "bench: the window never showed\n");
    std::exit(1);
  }
}

PlainWindow::PlainWindow() : editor(&window) {
  window.setGeometry(192, 107, 696, 480);
  editor.setGeometry(112, 176, 441, 89);
  editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  editor.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Expose(window);
}

listing::TStringList Button2Lines(const std::string& folder) {
  listing::PosixFolderSearch search;
  listing::TStringList lines;
  listing::GetSearchAllFile2(search, lines, folder);
  lines.Add("success");
  return lines;
}

PlainText JoinedForPlain(const listing::TStringList& lines) {
  std::string bytes;
  // Each line adds exactly one '\n', so the size less the line count is the text alone: "ab" and
  // "c" make 5 bytes, 3 of them counted.
  for (std::size_t i = 0; i < lines.Count(); ++i) bytes.append(lines[i]).push_back('\n');
  return {FileNameText(bytes), bytes.size() - lines.Count()};
}

std::size_t LinesOf(const QPlainTextEdit& editor) {
  const QTextDocument& document = *editor.document();
  // Text ending in a break leaves an empty last block of length 1, its separator: "a\nb\n" has 3
  // blocks and gives 2.
  return static_cast<std::size_t>(document.blockCount() - (document.lastBlock().length() == 1 ? 1 : 0));
}
