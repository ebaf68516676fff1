#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <string>

#include "listing/line_list.h"

// Shows a window and waits until it is exposed and active; ends the program when it never shows.
void Expose(QWidget& window);

// A window and an editor of the form's and the memo's sizes and settings, shown.
struct PlainWindow {
  PlainWindow();
  QWidget window;
  QPlainTextEdit editor;
};

// Button2's lines for the folder, as the memo ends up with them ("success" last).
listing::TStringList Button2Lines(const std::string& folder);

// The same lines as one text for setPlainText, each closed by the widget's own break, and how many
// bytes the lines hold, breaks not counted.
struct PlainText {
  QString text;
  std::size_t bytes = 0;
};
PlainText JoinedForPlain(const listing::TStringList& lines);

// The lines the editor shows, an empty last one not counted.
std::size_t LinesOf(const QPlainTextEdit& editor);
