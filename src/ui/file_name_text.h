#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string_view>

// The bytes of file names as the widgets show them: where the program's bytes become Qt's text.
// Bytes that are not UTF-8 show as U+FFFD. The bytes are read in place, not copied first.
inline QString FileNameText(std::string_view bytes) {
  return QFile::decodeName(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
