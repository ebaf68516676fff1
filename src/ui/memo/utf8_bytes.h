#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string_view>

// Qt's text as the UTF-8 bytes the text core takes, held while they are looked at:
// editor.Insert(Utf8Bytes(text)).
class Utf8Bytes {
 public:
  explicit Utf8Bytes(const QString& text) : bytes_(text.toUtf8()) {}

  operator std::string_view() const { return {bytes_.constData(), static_cast<std::size_t>(bytes_.size())}; }

 private:
  QByteArray bytes_;
};
