/*
 * Applies the program's changes to the memo's buffer, calling BeforeProgramChange while the old
 * text is still there and ProgramChanged once it has changed.
 */
#include "ui/memo/memo_lines.h"

#include "ui/memo/t_memo.h"

void TMemoLines::Add(std::string_view line) {
  // An added line leaves what is before it alone, so the change starts at the current end.
  memo_.BeforeProgramChange(memo_.buffer_.Size());
  memo_.buffer_.Add(line);
  memo_.ProgramChanged(memo_.buffer_.Size(), false);
}

void TMemoLines::Clear() {
  memo_.BeforeProgramChange(0);
  memo_.buffer_.Clear();
  memo_.ProgramChanged(0, true);
}

std::size_t TMemoLines::Count() const { return memo_.buffer_.Count(); }

std::string TMemoLines::Text() const { return memo_.buffer_.Text(); }

// An exception may come after part of the text was replaced, so it is reported as a change before
// it goes on to the caller.
template <typename ReplaceFn>
void TMemoLines::ReplaceAll(ReplaceFn&& replace) {
  memo_.BeforeProgramChange(0);
  bool changed = true;
  try {
    changed = replace(memo_.buffer_);
  } catch (...) {
    memo_.ProgramChanged(0, true);
    throw;
  }
  if (changed) memo_.ProgramChanged(0, true);
}

void TMemoLines::SetText(std::string_view text) {
  ReplaceAll([text](text::TextBuffer& buffer) { return buffer.SetText(text); });
}

void TMemoLines::Assign(const listing::TStringList& lines) {
  ReplaceAll([&lines](text::TextBuffer& buffer) {
    return buffer.SetLines(lines.Count(), [&lines](std::size_t i) { return lines[i]; });
  });
}
