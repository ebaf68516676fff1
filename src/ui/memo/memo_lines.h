#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "listing/line_list.h"
#include "text/editor.h"

// The memo's lines, as the listings write them: the line list over the memo's editor, whose changes
// by the program these are. Each change reaches the memo at once and costs the buffer's work: the
// memo lays out and paints only what is in view, when it next paints.
class TMemoLines final : public listing::TStrings {
 public:
  explicit TMemoLines(text::Editor& editor) : editor_(editor) {}

  // Leaves the caret after the line, and the line in view. Throws EMemoCapacity, changing
  // nothing, when it does not fit.
  void Add(std::string_view line) override { editor_.Add(line); }
  // The adds in between reach the memo as one change at the end (Editor::BeginAdds).
  void BeginUpdate() override { editor_.BeginAdds(); }
  void EndUpdate() override { editor_.EndAdds(); }
  void Clear() override { editor_.Clear(); }
  // Lines as the user counts them: an empty last line does not count.
  std::size_t Count() const override { return editor_.buffer().Count(); }
  std::string Text() const override { return editor_.buffer().Text(); }
  // Puts the caret at the start and the view at the top. A text equal to the current one changes
  // nothing. Past the capacity it keeps the whole lines that fit and throws EMemoCapacity.
  void SetText(std::string_view text) override { editor_.SetText(text); }
  void SetText(const char* text) { SetText(std::string_view(text)); }
  // Replaces every line by those of `lines`, each one line whatever bytes it holds, as SetText
  // does with their joined text otherwise. Empties `lines`, freeing their memory as they are
  // copied, which the copy then takes again.
  void Assign(listing::TStringList&& lines) { editor_.SetLines(lines); }

 private:
  text::Editor& editor_;
};
