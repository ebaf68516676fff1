#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/fragment.h"

namespace text {

// How the memo shows a line's bytes. Valid UTF-8 is shown as the text it encodes, except control
// characters other than tab, the characters that break a row (the line and paragraph separators),
// and the default-ignorable characters, which draw nothing or turn the text around (the
// bidirectional controls and marks among them), but where they change what their neighbours look
// like: joiners inside a script that joins, variation selectors after a character they have forms
// for, an emoji's joiners and tags (shown_text.cpp says where). Every other byte is shown as an
// escape of its own, written "\xHH" where it becomes text (copying, accessibility, input methods).
// So no line shows a break of its own or reorders what follows, and a character that draws nothing
// is seen: the memo marks its escapes. In text they read alike only where a line holds the
// characters of an escape itself, which are not escaped. How a character is shown depends on its
// neighbours in the line: a piece is read in its whole line, never in a part of it.
//
// A line is read as a sequence of pieces: one character, or one escaped byte.
struct Piece {
  static constexpr char32_t kEscaped = 0xFFFFFFFF;

  std::size_t length;  // bytes
  char32_t character;  // kEscaped for a byte shown as its escape

  bool escaped() const { return character == kEscaped; }
  // UTF-16 units of the piece where it becomes text.
  std::size_t units() const { return escaped() ? 4 : character >= 0x10000 ? 2 : 1; }
};

// The piece that starts at `at`, which must be inside `bytes`, the line.
Piece PieceAt(std::string_view bytes, std::size_t at);

// A piece, with the byte and the UTF-16 unit of the shown form at which it starts.
struct PlacedPiece {
  Piece piece;
  std::size_t byte;
  std::size_t unit;
};

// The pieces of `bytes` in order: for (const PlacedPiece& placed : Pieces(bytes)) ...
class Pieces {
 public:
  class Iterator {
   public:
    const PlacedPiece& operator*() const { return placed_; }
    const PlacedPiece* operator->() const { return &placed_; }
    Iterator& operator++() {
      placed_.unit += placed_.piece.units();
      placed_.byte += placed_.piece.length;
      Read();
      return *this;
    }
    bool operator==(const Iterator& other) const { return placed_.byte == other.placed_.byte; }

    // At the piece that starts at `byte` (and at its first unit only where `byte` is 0).
    Iterator(std::string_view bytes, std::size_t byte) : bytes_(bytes), placed_{{0, 0}, byte, 0} { Read(); }

   private:
    void Read() {
      if (placed_.byte < bytes_.size()) placed_.piece = PieceAt(bytes_, placed_.byte);
    }

    std::string_view bytes_;
    PlacedPiece placed_;
  };

  explicit Pieces(std::string_view bytes) : bytes_(bytes) {}
  Iterator begin() const { return Iterator(bytes_, 0); }
  Iterator end() const { return Iterator(bytes_, bytes_.size()); }

 private:
  std::string_view bytes_;
};

// True when every byte is printable ASCII, shown as itself in one UTF-16 unit.
inline bool IsPlain(std::string_view bytes) {
  // One pass without early exit, so that the compiler can vectorise it.
  unsigned char outside = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    outside |= static_cast<unsigned char>(byte < 0x20 || byte > 0x7E);
  }
  return outside == 0;
}

// UTF-16 units of the shown form of `bytes`.
std::size_t ShownUnits(std::string_view bytes);

// The byte at which the piece holding UTF-16 unit `units` of the shown form starts; `bytes.size()`
// when `units` is at or past the end.
std::size_t ByteAtUnits(std::string_view bytes, std::size_t units);

// The start of the piece that holds byte `at`, or `at` itself at the end.
std::size_t PieceStart(std::string_view bytes, std::size_t at);

// UTF-16 units of the shown form before the piece that holds byte `at`.
std::size_t ShownUnitsBefore(std::string_view bytes, std::size_t at);

// The text of an escaped byte: "\xHH", in upper-case hex.
inline std::array<char, 4> EscapeOf(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
}

// The shown form as UTF-8, every escaped byte written as its escape.
void AppendShownText(std::string& out, std::string_view bytes);
// The shown form of a fragment's lines, joined by "\n", as UTF-8.
std::string ShownUtf8(const Fragment& text);

}  // namespace text
