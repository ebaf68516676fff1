/*
 * Converts the field's text between Qt's UTF-16 and a file name's bytes.
 */
#include "ui/t_edit.h"

#include <QByteArray>
#include <QFile>

#include "ui/file_name_text.h"

std::string TEdit::Text() const { return QFile::encodeName(text()).toStdString(); }

void TEdit::SetText(std::string_view text) {
  setText(FileNameText(text));
}
