/*
 * Answers Qt's requests for plain text with the memo's selection in its shown form, lines joined
 * by "\n". While `memo_` is set, each request extracts the selection as it then stands; Freeze
 * keeps a copy and lets go of the memo, and later requests read that copy. A caller that prefers a
 * QByteArray gets UTF-8, any other a QString.
 */
#include "ui/memo/shown_text_mime.h"

#include <QByteArray>

#include <algorithm>
#include <array>

#include "text/shown_text.h"
#include "ui/memo/t_memo.h"

std::string ShownUtf8(const text::Fragment& text) {
  std::string shown;
  shown.reserve(text.Size());
  for (std::size_t line = 0; line < text.LineCount(); ++line) {
    if (line > 0) shown.push_back('\n');
    text::AppendShownText(shown, text.Line(line));
  }
  return shown;
}

QString ShownString(const text::Fragment& text) {
  // Written straight into the string's own units, with no UTF-8 copy between: a million lines are
  // copied as text once. Plain lines take a unit a byte, so the bytes and breaks are the first guess.
  QString shown;
  shown.resize(static_cast<qsizetype>(text.Size()));
  qsizetype at = 0;
  // Leaves `at` alone, so the caller moves it on after writing; the pointer holds only until the
  // next call, which may resize the string.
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
    for (std::size_t byte = 0; byte < bytes.size();) {
      const text::Piece piece = text::PieceAt(bytes, byte);
      QChar* out = room(piece.units());
      if (piece.escaped()) {
        for (const char c : text::EscapeOf(static_cast<unsigned char>(bytes[byte]))) *out++ = QLatin1Char(c);
      } else if (piece.character >= 0x10000) {
        *out++ = QChar::highSurrogate(piece.character);
        *out = QChar::lowSurrogate(piece.character);
      } else {
        *out = QChar(static_cast<char16_t>(piece.character));
      }
      at += static_cast<qsizetype>(piece.units());
      byte += piece.length;
    }
  }
  // Cuts off what the guess left over: a two-byte "é" alone guesses 2 units but fills 1.
  shown.truncate(at);
  return shown;
}

void ShownTextMime::Freeze() {
  if (!memo_) return;
  // Must come before `memo_` is cleared, since Text then returns `text_` itself.
  text_ = Text();
  memo_ = nullptr;
}

text::Fragment ShownTextMime::Text() const {
  if (!memo_) return text_;
  // The anchor stands after the caret in a backward selection, so the two are put in order.
  return memo_->buffer().lines().Extract(std::min(memo_->anchor(), memo_->caret()), std::max(memo_->anchor(), memo_->caret()));
}

QVariant ShownTextMime::retrieveData(const QString& type, QMetaType preferred) const {
  if (type != QStringLiteral("text/plain")) return {};
  // Stays empty once frozen, so that `text` can refer to `text_` without copying it.
  const text::Fragment live = memo_ ? Text() : text::Fragment();
  const text::Fragment& text = memo_ ? live : text_;
  if (preferred.id() == QMetaType::QByteArray) {
    const std::string shown = ShownUtf8(text);
    return QByteArray(shown.data(), static_cast<qsizetype>(shown.size()));
  }
  return ShownString(text);
}
