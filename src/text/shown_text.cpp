#include "text/shown_text.h"

namespace text {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// C0 controls but tab, DEL, and the C1 controls; and the characters that end a row or turn the
// text around where they are drawn: the line and paragraph separators, and the bidirectional
// embeddings, overrides, isolates and marks. A name holding one would spill onto a second row or
// show its characters in another order than they are. Joiners and combining marks are text.
bool IsEscapedCharacter(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

constexpr Piece kEscapedByte{1, Piece::kEscaped};

}  // namespace

Piece PieceAt(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return IsEscapedCharacter(lead) ? kEscapedByte : Piece{1, lead};

  // The length of the sequence and the range its second byte must fall in, which rules out
  // overlong forms, surrogates and values past U+10FFFF.
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kEscapedByte;
  }
  if (bytes.size() - at < length) return kEscapedByte;
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  if (second < low || second > high) return kEscapedByte;
  value = (value << 6) | (second & 0x3Fu);
  for (std::size_t i = 2; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (!IsContinuation(next)) return kEscapedByte;
    value = (value << 6) | (next & 0x3Fu);
  }
  // Such a character in UTF-8 is shown byte by byte: its lead here, the rest as stray bytes.
  if (IsEscapedCharacter(value)) return kEscapedByte;
  return Piece{length, value};
}

std::size_t ShownUnits(std::string_view bytes) {
  if (IsPlain(bytes)) return bytes.size();
  std::size_t units = 0;
  for (const PlacedPiece& placed : Pieces(bytes)) units += placed.piece.units();
  return units;
}

std::size_t ByteAtUnits(std::string_view bytes, std::size_t units) {
  for (const PlacedPiece& placed : Pieces(bytes))
    if (placed.unit + placed.piece.units() > units) return placed.byte;
  return bytes.size();
}

std::size_t PieceStart(std::string_view bytes, std::size_t at) {
  // Only a character's own lead byte starts a piece that covers later bytes, and a character is at
  // most four bytes long: so the piece is the nearest lead among the three bytes before, if it
  // reaches this far, or the byte itself.
  if (at >= bytes.size() || !IsContinuation(static_cast<unsigned char>(bytes[at]))) return at;
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    const std::size_t start = at - back;
    if (IsContinuation(static_cast<unsigned char>(bytes[start]))) continue;
    return start + PieceAt(bytes, start).length > at ? start : at;
  }
  return at;
}

void AppendShownText(std::string& out, std::string_view bytes) {
  if (IsPlain(bytes)) {
    out.append(bytes);
    return;
  }
  for (const PlacedPiece& placed : Pieces(bytes)) {
    if (placed.piece.escaped()) {
      const std::array<char, 4> escape = EscapeOf(static_cast<unsigned char>(bytes[placed.byte]));
      out.append(escape.data(), escape.size());
    } else {
      out.append(bytes.substr(placed.byte, placed.piece.length));
    }
  }
}

std::string ShownUtf8(const Fragment& text) {
  std::string shown;
  shown.reserve(text.Size());
  for (std::size_t line = 0; line < text.LineCount(); ++line) {
    if (line > 0) shown.push_back('\n');
    AppendShownText(shown, text.Line(line));
  }
  return shown;
}

}  // namespace text
