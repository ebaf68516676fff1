#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "listing/line_list.h"

class TMemo;

// The memo's lines, as the listings write them, over the memo's own text (text::TextBuffer).
// Each change reaches the widget at once and costs the buffer's work: the widget lays out and
// paints only what is in view, when it next paints.
class TMemoLines final : public listing::TStrings {
 public:
  explicit TMemoLines(TMemo& memo) : memo_(memo) {}

  // Leaves the caret after the line, and the line in view. Throws EMemoCapacity, changing
  // nothing, when it does not fit.
  void Add(std::string_view line) override;
  void Clear() override;
  // Lines as the user counts them: an empty last line does not count.
  std::size_t Count() const override;
  std::string Text() const override;
  // Puts the caret at the start and the view at the top. A text equal to the current one changes
  // nothing. Past the capacity it keeps the whole lines that fit and throws EMemoCapacity.
  void SetText(std::string_view text) override;
  void SetText(const char* text) { SetText(std::string_view(text)); }
  // Replaces every line by those of `lines`, each one line whatever bytes it holds, as SetText
  // does with their joined text otherwise.
  void Assign(const listing::TStringList& lines);

 private:
  // Runs a change by the program that replaces the whole text: `replace` returns whether it did.
  template <typename ReplaceFn>
  void ReplaceAll(ReplaceFn&& replace);

  TMemo& memo_;
};
