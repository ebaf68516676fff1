#include "ui/t_memo.h"

#include <QByteArray>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <climits>
#include <cstddef>

#include "ui/file_name_text.h"
#include "ui/t_application.h"

namespace {

bool Deferred() { return Application != nullptr && Application->InHandler(); }

// Cuts `text` to the whole lines at its start that fit in `room` characters; false when it had to.
bool KeepWholeLinesWithin(QString& text, qsizetype room) {
  if (text.size() <= room) return true;
  const qsizetype last_break = room > 0 ? text.lastIndexOf(u'\n', room - 1) : -1;
  text.truncate(last_break + 1);
  return false;
}

// The document's length in characters, without building its text.
qsizetype Length(const QTextDocument& document) { return document.characterCount() - 1; }

// An empty last block: the last line was closed by a break, or there is no text at all.
bool LastBlockEmpty(const QTextDocument& document) { return document.lastBlock().length() == 1; }

}  // namespace

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent),
      Lines(&lines_),
      lines_(*this),
      // Positions in Qt's text documents are ints.
      capacity_(INT_MAX - 1) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
}

void TMemoLines::Add(std::string_view line) {
  pending_.append(line);
  pending_.push_back('\n');
  if (!Deferred()) Flush();
}

void TMemoLines::Clear() {
  pending_.clear();
  replace_ = true;
  if (!Deferred()) Flush();
}

void TMemoLines::Flush() const {
  if (!replace_ && pending_.empty()) return;
  QString text = FileNameText(pending_);
  std::string().swap(pending_);  // the decoded copy is all that is needed now
  const bool replace = replace_;
  replace_ = false;

  QTextDocument& document = *memo_.document();
  const qsizetype kept = replace ? 0 : Length(document);
  // Lines go after the last line's break; a last line the user left open is closed first.
  if (!replace && kept > 0 && !LastBlockEmpty(document)) text.prepend(u'\n');
  const bool fits = KeepWholeLinesWithin(text, memo_.Capacity() - kept);

  if (replace) {
    memo_.setPlainText(text);
  } else if (!text.isEmpty()) {
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    end.insertText(text);
  }
  if (!fits) throw EMemoCapacity();
}

std::size_t TMemoLines::Count() const {
  Flush();
  const QTextDocument& document = *memo_.document();
  const int blocks = document.blockCount();
  return static_cast<std::size_t>(LastBlockEmpty(document) ? blocks - 1 : blocks);
}

std::string TMemoLines::Text() const {
  Flush();
  const QByteArray bytes = QFile::encodeName(memo_.toPlainText());
  std::string text;
  text.reserve(static_cast<std::size_t>(bytes.size()) + static_cast<std::size_t>(memo_.document()->blockCount()) * 2);
  listing::ForEachLine(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                       [&text](std::string_view line) {
                         text.append(line);
                         text.append("\r\n");
                       });
  return text;
}

void TMemoLines::SetText(std::string_view text) { SetText(std::string(text)); }

void TMemoLines::SetText(std::string&& text) {
  std::string().swap(pending_);
  replace_ = false;

  // Every break becomes "\n", the widget's own, in place: the text only gets shorter.
  std::string unified = std::move(text);
  std::size_t kept = 0;
  for (std::size_t at = 0; at < unified.size();) {
    const std::size_t cr = std::min(unified.find('\r', at), unified.size());
    std::copy(unified.begin() + static_cast<std::ptrdiff_t>(at), unified.begin() + static_cast<std::ptrdiff_t>(cr),
              unified.begin() + static_cast<std::ptrdiff_t>(kept));
    kept += cr - at;
    if (cr == unified.size()) break;
    unified[kept++] = '\n';
    at = cr + ((cr + 1 < unified.size() && unified[cr + 1] == '\n') ? 2 : 1);
  }
  unified.resize(kept);
  QString decoded = FileNameText(unified);
  std::string().swap(unified);

  QTextDocument& document = *memo_.document();
  // Only a text of the same length can be equal, and only then is the document's text built.
  if (Length(document) == decoded.size() && memo_.toPlainText() == decoded) return;
  const bool fits = KeepWholeLinesWithin(decoded, memo_.Capacity());
  memo_.setPlainText(decoded);
  if (!fits) throw EMemoCapacity();
}
