#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "text/editor.h"

// A text with its caret and selection as the tests write them: "|" at the caret, and "[" and "]"
// around a selection, one of them next to the "|" at its caret end.
inline std::string Mark(std::string text, std::size_t anchor, std::size_t caret) {
  if (anchor == caret) return text.insert(caret, "|");
  const std::size_t from = std::min(anchor, caret), to = std::max(anchor, caret);
  text.insert(to, caret == to ? "|]" : "]");
  text.insert(from, caret == from ? "[|" : "[");
  return text;
}

// The editor's text so marked.
inline std::string Marked(const text::Editor& editor) {
  const text::Fragment all = editor.lines().Extract(0, editor.buffer().Size());
  std::string plain = all.bytes;
  for (auto at = all.breaks.rbegin(); at != all.breaks.rend(); ++at) plain.insert(*at, "\n");
  return Mark(std::move(plain), editor.anchor(), editor.caret());
}

// A text written as Marked writes it, read back: the text, and where the anchor and the caret are.
struct Unmarked {
  std::string text;
  std::size_t anchor = 0;
  std::size_t caret = 0;
};
inline Unmarked Unmark(const std::string& marked) {
  Unmarked plain;
  std::size_t open = std::string::npos, close = 0;
  for (const char c : marked) {
    if (c == '[') {
      open = plain.text.size();
    } else if (c == ']') {
      close = plain.text.size();
    } else if (c == '|') {
      plain.caret = plain.text.size();
    } else {
      plain.text.push_back(c);
    }
  }
  plain.anchor = open == std::string::npos ? plain.caret : plain.caret == open ? close : open;
  return plain;
}

// Sets the editor's text, caret and selection as a text marked as Marked writes it.
inline void SetMarked(text::Editor& editor, std::string_view marked) {
  const Unmarked plain = Unmark(std::string(marked));
  editor.SetText(plain.text);
  editor.SetSelection(plain.anchor, plain.caret);
}
