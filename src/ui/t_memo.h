#pragma once

#include <QPlainTextEdit>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "listing/line_list.h"

class TMemo;

// What the memo raises when a text does not fit in it.
class EMemoCapacity : public std::runtime_error {
 public:
  EMemoCapacity() : std::runtime_error("Text exceeds memo capacity") {}
};

// The memo's lines, as the listings write them. The widget's document is the list: every line in it
// is followed by a line break, as in the joined text, where the break is CR LF.
//
// Lines added and clears made while an event handler runs are held back and reach the widget in one
// insertion when the handler ends (Flush), since Qt pays for every insertion and nothing repaints
// before then anyway. Reading the list writes them first, so a handler always reads what it wrote.
class TMemoLines final : public listing::TStrings {
 public:
  explicit TMemoLines(TMemo& memo) : memo_(memo) {}

  void Add(std::string_view line) override;
  void Clear() override;
  // Lines as the user counts them: an empty last line does not count.
  std::size_t Count() const override;
  std::string Text() const override;
  // Every line break becomes one break in the widget, and the whole text is set in one piece. A text
  // equal to the current one changes nothing.
  void SetText(std::string_view text) override;
  // The same, taking over the text's memory, so that a large text is not held twice.
  void SetText(std::string&& text);
  void SetText(const char* text) { SetText(std::string_view(text)); }

  // Writes what is held back. Throws EMemoCapacity when not all of it fits, after writing the
  // whole lines that do.
  void Flush() const;

 private:
  TMemo& memo_;
  mutable std::string pending_;   // bytes of the lines held back, each followed by "\n"
  mutable bool replace_ = false;  // a clear is held back: the pending lines replace the document
};

// A multi-line text box: long lines wrap, return makes a new line, the user may edit it, and it
// shows no scroll bars. Its capacity is the most characters it holds; a smaller one can be set.
class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* parent = nullptr);

  TMemoLines* const Lines;

  qsizetype Capacity() const { return capacity_; }
  void SetCapacity(qsizetype characters) { capacity_ = characters; }

 private:
  TMemoLines lines_;
  qsizetype capacity_;
};
