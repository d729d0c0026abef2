/*
 * Turns a typed tag draft into a list of tags, and adds tags to or removes them from a
 * screenshot's tag list. Tags are compared by their NFC form, so canonically equivalent spellings
 * count as one tag, while the stored spelling is kept as given.
 */
#include "library/ManualTags.h"

#include "analysis/TextPrefix.h"

#include <QRegularExpression>

namespace brisolt::ManualTags {

namespace {

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace

QStringList parse(const QString &draft)
{
    // Static, so the pattern is compiled once. SkipEmptyParts drops the gap in ",,", but a piece
    // of only spaces trims to empty and is dropped by the length check.
    static const QRegularExpression separators(QStringLiteral("[,\\n]"));
    QStringList tags;
    for (const QString &piece : draft.split(separators, Qt::SkipEmptyParts)) {
        const QString tag = piece.trimmed().toLower();
        const qsizetype length = characterCount(tag);
        if (length > 0 && length <= maxLength)
            tags.append(tag);
    }
    return tags;
}

QStringList appending(const QStringList &current, const QStringList &added)
{
    QStringList result = current;
    // Holds the NFC keys of current and of every tag appended so far, so duplicates within added
    // are skipped too. For example, added ["x", "x"] appends one "x".
    QStringList seen;
    seen.reserve(current.size() + added.size());
    for (const QString &tag : current)
        seen.append(nfc(tag));
    for (const QString &tag : added) {
        const QString key = nfc(tag);
        if (seen.contains(key))
            continue;
        seen.append(key);
        result.append(tag);
    }
    return result;
}

QStringList removing(const QStringList &current, const QString &tag)
{
    // Every tag whose NFC form matches is dropped, not just the first.
    const QString key = nfc(tag);
    QStringList result;
    for (const QString &t : current) {
        if (nfc(t) != key)
            result.append(t);
    }
    return result;
}

} // namespace brisolt::ManualTags
