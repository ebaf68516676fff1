/*
 * Answers a request for plain text from the live selection or, once frozen, from the fragment held
 * here, building the string anew each time.
 */
#include "ui/memo/copied_text.h"

#include <QByteArray>

#include <string>

#include "text/shown_text.h"
#include "ui/memo/shown_string.h"

void CopiedText::Freeze() {
  if (selection_ == nullptr) return;
  // Selected() reads through `selection_`, so the pointer is cleared only afterwards.
  text_ = Selected();
  selection_ = nullptr;
}

text::Fragment CopiedText::Selected() const {
  const text::Range range = selection_->Selection();
  return selection_->lines().Extract(range.from, range.to);
}

QVariant CopiedText::retrieveData(const QString& type, QMetaType preferred) const {
  if (type != QStringLiteral("text/plain")) return {};
  const text::Fragment live = selection_ != nullptr ? Selected() : text::Fragment();
  // Both choices are named objects, so the held fragment is used without copying it.
  const text::Fragment& text = selection_ != nullptr ? live : text_;
  if (preferred.id() == QMetaType::QByteArray) {
    const std::string shown = text::ShownUtf8(text);
    return QByteArray(shown.data(), static_cast<qsizetype>(shown.size()));
  }
  return ShownString(text);
}
