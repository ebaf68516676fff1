#include "text/shown_text.h"

#include <string>

namespace text {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A character read from UTF-8; a length of 0 where the bytes hold none.
struct Decoded {
  std::size_t length = 0;
  char32_t value = 0;
};

// The character that starts at `at`, if the bytes there are one in valid UTF-8.
Decoded DecodeAt(std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) return {};
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, lead};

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
    return {};
  }
  if (bytes.size() - at < length) return {};
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  if (second < low || second > high) return {};
  value = (value << 6) | (second & 0x3Fu);
  for (std::size_t i = 2; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (!IsContinuation(next)) return {};
    value = (value << 6) | (next & 0x3Fu);
  }
  return {length, value};
}

// The character that ends at `end`, if the bytes before it are one.
Decoded DecodeBefore(std::string_view bytes, std::size_t end) {
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    if (back < 4 && IsContinuation(static_cast<unsigned char>(bytes[end - back]))) continue;
    const Decoded before = DecodeAt(bytes, end - back);
    return before.length == back ? before : Decoded{};
  }
  return {};
}

// C0 controls but tab, DEL, and the C1 controls; and the line and paragraph separators. A name
// holding one would spill onto a second row.
bool IsEscapedCharacter(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

// Unicode's Default_Ignorable_Code_Point: characters drawn as nothing, the bidirectional controls
// and marks among them, which turn the text around where they are drawn.
bool IsDefaultIgnorable(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

bool IsCjkIdeograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// The pictographs that emoji sequences are made of, by their blocks.
bool IsEmoji(char32_t c) {
  return c == 0x00A9 || c == 0x00AE || c == 0x203C || c == 0x2049 || (c >= 0x2100 && c <= 0x2BFF) || c == 0x3030 ||
         c == 0x303D || c == 0x3297 || c == 0x3299 || (c >= 0x1F000 && c <= 0x1FAFF);
}

// The scripts whose letters the zero width joiner and non-joiner join or part: the cursive ones
// (Arabic, Syriac, N'Ko, Mandaic, Mongolian, Phags-pa) and those with conjuncts (the Indic scripts
// from Devanagari to Sinhala, Myanmar, Khmer).
bool IsJoiningScript(char32_t c) {
  return (c >= 0x0600 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x1000 && c <= 0x109F) ||
         (c >= 0x1780 && c <= 0x18AF) || (c >= 0xA840 && c <= 0xA877) || (c >= 0xFB50 && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFC);
}

// The characters that variation selectors 1 to 16 select a form of, by their blocks: the emoji and
// symbols with a text and an emoji form (the keycaps' digits, '#' and '*' among them), the
// mathematical symbols, CJK ideographs, Myanmar, Phags-pa, Manichaean and Egyptian hieroglyphs.
bool TakesVariationSelector(char32_t c) {
  return (c >= '0' && c <= '9') || c == '#' || c == '*' || IsEmoji(c) || IsCjkIdeograph(c) ||
         (c >= 0x1000 && c <= 0x109F) || (c >= 0xAA60 && c <= 0xAA7F) || (c >= 0xA840 && c <= 0xA877) ||
         (c >= 0x10AC0 && c <= 0x10AFF) || (c >= 0x13000 && c <= 0x1343F);
}

bool IsShownText(const Decoded& c) {
  return c.length > 0 && !IsEscapedCharacter(c.value) && !IsDefaultIgnorable(c.value);
}

bool IsTagSpec(const Decoded& c) { return c.value >= 0xE0020 && c.value <= 0xE007E; }

// An emoji flag of tags: a black flag, the tags that spell a subdivision, and the cancel tag that
// ends them; the tag character or cancel tag at `at` is one of them. Only the flags that fonts
// draw (England's, Scotland's and Wales's): any other run of tags after a black flag draws as the
// black flag alone, and would hide what the name holds.
bool InEmojiTagSequence(std::string_view bytes, std::size_t at) {
  constexpr std::size_t kMostTags = 5;
  std::string spelled;  // the tags as the ASCII they stand for
  std::size_t start = at;
  for (Decoded before = DecodeBefore(bytes, start); IsTagSpec(before); before = DecodeBefore(bytes, start)) {
    start -= before.length;
    if (spelled.size() == kMostTags) return false;
    spelled.insert(spelled.begin(), static_cast<char>(before.value - 0xE0000));
  }
  if (DecodeBefore(bytes, start).value != 0x1F3F4) return false;
  std::size_t end = at;
  for (Decoded next = DecodeAt(bytes, end); IsTagSpec(next); next = DecodeAt(bytes, end)) {
    end += next.length;
    if (spelled.size() == kMostTags) return false;
    spelled.push_back(static_cast<char>(next.value - 0xE0000));
  }
  if (DecodeAt(bytes, end).value != 0xE007F) return false;
  return spelled == "gbeng" || spelled == "gbsct" || spelled == "gbwls";
}

// Whether the default-ignorable character `c` at `at` is text: only where it changes what its
// neighbours look like. A joiner between two letters of a script that it joins, or the zero width
// joiner between two emoji (the first with its emoji variation selector); a variation selector after
// a character of the blocks it has forms for (Mongolian's after a Mongolian letter, the ideographic
// ones after a CJK ideograph); the tags of an emoji tag sequence. Everywhere else it draws nothing,
// and it is escaped like any character that would hide what a name is.
bool TakesEffect(std::string_view bytes, std::size_t at, const Decoded& c) {
  const Decoded before = DecodeBefore(bytes, at);
  if (c.value == 0x200C || c.value == 0x200D) {
    const Decoded after = DecodeAt(bytes, at + c.length);
    if (!IsShownText(after)) return false;
    if (IsShownText(before) && IsJoiningScript(before.value) && IsJoiningScript(after.value)) return true;
    if (c.value != 0x200D || !IsEmoji(after.value)) return false;
    if (before.value == 0xFE0F) return IsEmoji(DecodeBefore(bytes, at - before.length).value);
    return IsShownText(before) && IsEmoji(before.value);
  }
  if (c.value >= 0xFE00 && c.value <= 0xFE0F) return IsShownText(before) && TakesVariationSelector(before.value);
  if (c.value >= 0xE0100 && c.value <= 0xE01EF) return IsCjkIdeograph(before.value);
  if ((c.value >= 0x180B && c.value <= 0x180D) || c.value == 0x180F)
    return (before.value >= 0x1820 && before.value <= 0x1878) || (before.value >= 0x1880 && before.value <= 0x18AA);
  if (c.value >= 0xE0020 && c.value <= 0xE007F) return InEmojiTagSequence(bytes, at);
  return false;
}

constexpr Piece kEscapedByte{1, Piece::kEscaped};

}  // namespace

Piece PieceAt(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return IsEscapedCharacter(lead) ? kEscapedByte : Piece{1, lead};
  const Decoded c = DecodeAt(bytes, at);
  // A character that is escaped is shown byte by byte: its lead here, the rest as stray bytes.
  if (c.length == 0 || IsEscapedCharacter(c.value)) return kEscapedByte;
  if (IsDefaultIgnorable(c.value) && !TakesEffect(bytes, at, c)) return kEscapedByte;
  return Piece{c.length, c.value};
}

std::size_t ShownUnits(std::string_view bytes) {
  if (IsPlain(bytes)) return bytes.size();
  std::size_t units = 0;
  for (const PlacedPiece& placed : Pieces(bytes)) units += placed.piece.units();
  return units;
}

std::size_t ShownUnitsBefore(std::string_view bytes, std::size_t at) {
  if (IsPlain(bytes)) return std::min(at, bytes.size());
  // Counted in the whole line, whose later bytes may decide how the earlier ones are shown.
  std::size_t units = 0;
  for (const PlacedPiece& placed : Pieces(bytes)) {
    if (placed.byte + placed.piece.length > at) return placed.unit;
    units = placed.unit + placed.piece.units();
  }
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
