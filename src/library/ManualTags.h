#pragma once

#include <QString>
#include <QStringList>

namespace brisolt {

// The user's own tags of a screenshot, as typed into the detail sheet.
namespace ManualTags {

// At most this many characters (grapheme clusters) per tag.
constexpr qsizetype maxLength = 40;

// The tags a typed text holds: split at commas and line feeds, each piece
// trimmed and lower-cased (locale-independent); empty and over-long pieces are
// dropped. Duplicates are left for appending() to skip.
QStringList parse(const QString &draft);

// `current` with each of `added` put at the end unless an equal tag (same NFC
// form) is there already, counting those appended just before. Existing tags
// keep their places and their stored form.
QStringList appending(const QStringList &current, const QStringList &added);

// `current` without any tag equal to `tag` (same NFC form), the rest in order.
QStringList removing(const QStringList &current, const QString &tag);

} // namespace ManualTags
} // namespace brisolt
