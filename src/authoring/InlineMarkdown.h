#pragma once

#include <QString>

namespace brisolt {

// Turns the language model's text into rich text for a chat bubble. Everything
// is escaped first, so markup in the text (tags, entities) shows as typed; then
// only inline syntax is read: **strong**, __strong__, *emphasis*, _emphasis_,
// ~~strikethrough~~, `code` and [links](https://…). Block syntax (headings,
// lists, quotes) stays as typed, and spaces and line breaks are kept.
class InlineMarkdown {
public:
    static QString toHtml(const QString &text);
};

} // namespace brisolt
