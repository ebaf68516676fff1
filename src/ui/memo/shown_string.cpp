#include "ui/memo/shown_string.h"

#include <algorithm>
#include <string_view>

#include "text/shown_text.h"

QString ShownString(const text::Fragment& text) {
  // Written straight into the string's own units, with no UTF-8 copy between: a million lines are
  // copied as text once. Plain lines take a unit a byte, so the bytes and breaks are the first guess.
  QString shown;
  shown.resize(static_cast<qsizetype>(text.Size()));
  qsizetype at = 0;
  auto room = [&](std::size_t units) {
    const qsizetype need = at + static_cast<qsizetype>(units);
    if (need > shown.size()) shown.resize(std::max(need, shown.size() * 2));
    return shown.data() + at;
  };
  for (std::size_t line = 0; line < text.LineCount(); ++line) {
    if (line > 0) {
      *room(1) = u'\n';
      ++at;
    }
    const std::string_view bytes = text.Line(line);
    if (text::IsPlain(bytes)) {
      QChar* out = room(bytes.size());
      for (const char c : bytes) *out++ = QLatin1Char(c);
      at += static_cast<qsizetype>(bytes.size());
      continue;
    }
    for (const text::PlacedPiece& placed : text::Pieces(bytes)) {
      const text::Piece& piece = placed.piece;
      QChar* out = room(piece.units());
      if (piece.escaped()) {
        for (const char c : text::EscapeOf(static_cast<unsigned char>(bytes[placed.byte]))) *out++ = QLatin1Char(c);
      } else if (piece.character >= 0x10000) {
        *out++ = QChar::highSurrogate(piece.character);
        *out = QChar::lowSurrogate(piece.character);
      } else {
        *out = QChar(static_cast<char16_t>(piece.character));
      }
      at += static_cast<qsizetype>(piece.units());
    }
  }
  shown.truncate(at);
  return shown;
}

QString ShownString(const text::LineStore& lines, std::size_t from, std::size_t to) {
  return ShownString(lines.Extract(from, to));
}
