#include "ui/memo/shown_string.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text/shown_text.h"

namespace {

// Writes the shown form straight into a string's own units, with no UTF-8 copy between: a million
// lines are copied as text once. Plain lines take a unit a byte, so the bytes and breaks are the
// first guess at its size.
class ShownWriter {
 public:
  explicit ShownWriter(std::size_t guess) { shown_.resize(static_cast<qsizetype>(guess)); }

  void Break() { *Room(1) = u'\n'; }

  // Bytes [begin, end) of a line, each piece as the whole line shows it; the bytes of a piece that
  // the range cuts are shown as they are on their own, escaped.
  void Line(std::string_view bytes, std::size_t begin, std::size_t end) {
    if (text::IsPlain(bytes)) {
      QChar* out = Room(end - begin);
      for (const char c : bytes.substr(begin, end - begin)) *out++ = QLatin1Char(c);
      return;
    }
    for (const text::PlacedPiece& placed : text::Pieces(bytes)) {
      const text::Piece& piece = placed.piece;
      if (placed.byte >= end) break;
      if (placed.byte + piece.length <= begin) continue;
      if (placed.byte < begin || placed.byte + piece.length > end) {
        for (std::size_t at = std::max(placed.byte, begin); at < std::min(placed.byte + piece.length, end); ++at) Escape(bytes[at]);
      } else if (piece.escaped()) {
        Escape(bytes[placed.byte]);
      } else if (piece.character >= 0x10000) {
        QChar* out = Room(2);
        *out++ = QChar::highSurrogate(piece.character);
        *out = QChar::lowSurrogate(piece.character);
      } else {
        *Room(1) = QChar(static_cast<char16_t>(piece.character));
      }
    }
  }

  QString Done() {
    shown_.truncate(at_);
    return std::move(shown_);
  }

 private:
  void Escape(char byte) {
    QChar* out = Room(4);
    for (const char c : text::EscapeOf(static_cast<unsigned char>(byte))) *out++ = QLatin1Char(c);
  }

  // Room for `units` more units, which the caller fills.
  QChar* Room(std::size_t units) {
    const qsizetype need = at_ + static_cast<qsizetype>(units);
    if (need > shown_.size()) shown_.resize(std::max(need, shown_.size() * 2));
    QChar* out = shown_.data() + at_;
    at_ = need;
    return out;
  }

  QString shown_;
  qsizetype at_ = 0;
};

}  // namespace

QString ShownString(const text::Fragment& text) {
  ShownWriter writer(text.Size());
  for (std::size_t line = 0; line < text.LineCount(); ++line) {
    if (line > 0) writer.Break();
    const std::string_view bytes = text.Line(line);
    writer.Line(bytes, 0, bytes.size());
  }
  return writer.Done();
}

QString ShownString(const text::Fragment& text, std::size_t from, std::size_t to) {
  ShownWriter writer(to > from ? to - from : 0);
  std::size_t start = 0;  // where the line starts; its break, if any, stands after its bytes
  for (std::size_t line = 0; line < text.LineCount() && start <= to; ++line) {
    const std::string_view bytes = text.Line(line);
    const std::size_t end = start + bytes.size();
    if (end >= from) {
      if (start > from) writer.Break();
      writer.Line(bytes, from > start ? from - start : 0, std::min(to, end) - start);
    }
    start = end + 1;
  }
  return writer.Done();
}

QString ShownString(const text::LineStore& lines, std::size_t from, std::size_t to) {
  if (from >= to) return {};
  const text::Position first = lines.ToPosition(from), last = lines.ToPosition(to);
  ShownWriter writer(to - from);
  std::size_t line = first.line;
  lines.ForLines(first.line, last.line + 1, [&](std::string_view bytes) {
    if (line > first.line) writer.Break();
    writer.Line(bytes, line == first.line ? first.byte : 0, line == last.line ? last.byte : bytes.size());
    ++line;
  });
  return writer.Done();
}
