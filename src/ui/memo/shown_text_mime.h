#pragma once

#include <QMimeData>
#include <QStringList>

#include <string>

#include "text/fragment.h"

// The shown text of a fragment as UTF-8: its lines joined by "\n", every escape written out, so
// what is copied is valid UTF-8 that reads as the memo shows it.
std::string ShownUtf8(const text::Fragment& text);

// Copied text for the clipboards. It keeps the bytes as they were when copied and makes the text
// only when a program asks for it, so copying a million lines costs one copy of their bytes.
class ShownTextMime final : public QMimeData {
 public:
  explicit ShownTextMime(text::Fragment text) : text_(std::move(text)) {}

  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& type) const override { return type == QStringLiteral("text/plain"); }

 protected:
  QVariant retrieveData(const QString& type, QMetaType preferred) const override;

 private:
  text::Fragment text_;
};
