#pragma once

#include <string>
#include <string_view>

#include "text/editor.h"

// The editor's text with its caret and selection as the tests write them: "|" at the caret, and
// "[" and "]" around a selection, one of them next to the "|" at its caret end.
inline std::string Marked(const text::Editor& editor) {
  const text::Fragment all = editor.lines().Extract(0, editor.buffer().Size());
  std::string plain = all.bytes;
  for (auto at = all.breaks.rbegin(); at != all.breaks.rend(); ++at) plain.insert(*at, "\n");
  const text::Range selection = editor.Selection();
  if (selection.from == selection.to) return plain.insert(selection.from, "|");
  plain.insert(selection.to, editor.caret() == selection.to ? "|]" : "]");
  plain.insert(selection.from, editor.caret() == selection.from ? "[|" : "[");
  return plain;
}

// Sets the editor's text, caret and selection as a text marked as Marked writes it.
inline void SetMarked(text::Editor& editor, std::string_view marked) {
  std::string plain;
  std::size_t open = std::string::npos, close = 0, caret = 0;
  for (const char c : marked) {
    if (c == '[') {
      open = plain.size();
    } else if (c == ']') {
      close = plain.size();
    } else if (c == '|') {
      caret = plain.size();
    } else {
      plain.push_back(c);
    }
  }
  editor.SetText(plain);
  editor.SetSelection(open == std::string::npos ? caret : caret == open ? close : open, caret);
}
