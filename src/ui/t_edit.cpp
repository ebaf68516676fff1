#include "ui/t_edit.h"

#include <QByteArray>
#include <QFile>

std::string TEdit::Text() const { return QFile::encodeName(text()).toStdString(); }

void TEdit::SetText(std::string_view text) {
  setText(QFile::decodeName(QByteArray(text.data(), static_cast<qsizetype>(text.size()))));
}
