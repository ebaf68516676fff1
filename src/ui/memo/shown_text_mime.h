#pragma once

#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <string>

#include "text/fragment.h"

class TMemo;

// The shown text of a fragment as UTF-8: its lines joined by "\n", every escape written out, so
// what is copied is valid UTF-8 that reads as the memo shows it.
std::string ShownUtf8(const text::Fragment& text);
// The same as Qt text.
QString ShownString(const text::Fragment& text);

// Copied text for the clipboards, made into text only when a program asks for it. A copy keeps the
// bytes as they were when copied, so copying a million lines costs one copy of their bytes. The X11
// selection reads the memo's selection as it is when a program asks, so that selecting costs
// nothing however much is selected; before that selection's text changes or the selection goes, the
// memo freezes it, and it then keeps the text as it was selected.
class ShownTextMime final : public QMimeData {
 public:
  explicit ShownTextMime(text::Fragment text) : text_(std::move(text)) {}
  explicit ShownTextMime(const TMemo& memo) : memo_(&memo) {}

  // From now on, the selection's text as it is now.
  void Freeze();

  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& type) const override { return type == QStringLiteral("text/plain"); }

 protected:
  QVariant retrieveData(const QString& type, QMetaType preferred) const override;

 private:
  text::Fragment Text() const;

  QPointer<const TMemo> memo_;  // while the selection is read live
  text::Fragment text_;
};
