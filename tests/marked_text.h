#pragma once

#include <string>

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
