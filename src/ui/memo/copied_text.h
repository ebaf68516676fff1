#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>

#include <utility>

#include "text/editor.h"
#include "text/fragment.h"

// Copied text for the clipboards, made into text only when a program asks for it: the shown form
// (ui/memo/shown_string.h), as UTF-16 or as UTF-8, of the copied text on its own: a joiner or a
// variation selector whose neighbour was left out of the copy is written as its escapes. A copy keeps the bytes as they were when copied,
// so copying a million lines costs one copy of their bytes. The X11 selection reads the editor's
// selection as it is when a program asks, so that selecting costs nothing however much is
// selected; before that selection's text changes or the selection goes (and before the editor
// goes), the memo freezes it, and it then keeps the text as it was selected.
class CopiedText final : public QMimeData {
 public:
  explicit CopiedText(text::Fragment text) : text_(std::move(text)) {}
  explicit CopiedText(const text::Editor& selection) : selection_(&selection) {}

  // From now on, the selection's text as it is now.
  void Freeze();

  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& type) const override { return type == QStringLiteral("text/plain"); }

 protected:
  QVariant retrieveData(const QString& type, QMetaType preferred) const override;

 private:
  text::Fragment Selected() const;

  const text::Editor* selection_ = nullptr;  // while the selection is read live
  text::Fragment text_;
};
