#include "ui/memo/shown_text_mime.h"

#include <QByteArray>

#include "text/shown_text.h"

std::string ShownUtf8(const text::Fragment& text) {
  std::string shown;
  shown.reserve(text.Size());
  for (std::size_t line = 0; line < text.LineCount(); ++line) {
    if (line > 0) shown.push_back('\n');
    text::AppendShownText(shown, text.Line(line));
  }
  return shown;
}

QVariant ShownTextMime::retrieveData(const QString& type, QMetaType preferred) const {
  if (type != QStringLiteral("text/plain")) return {};
  const std::string shown = ShownUtf8(text_);
  if (preferred.id() == QMetaType::QByteArray) return QByteArray(shown.data(), static_cast<qsizetype>(shown.size()));
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}
