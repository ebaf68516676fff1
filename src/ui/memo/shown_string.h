#pragma once

#include <QString>

#include <cstddef>

#include "text/fragment.h"
#include "text/line_store.h"

// The shown form (text/shown_text.h) as Qt's text: a fragment's lines joined by "\n", every escape
// written out, as the memo hands text to Qt (copying, accessibility, input methods).
QString ShownString(const text::Fragment& text);
// The same of [from, to) of a fragment, or of the memo's lines, each character shown as in its
// whole line.
QString ShownString(const text::Fragment& text, std::size_t from, std::size_t to);
QString ShownString(const text::LineStore& lines, std::size_t from, std::size_t to);
