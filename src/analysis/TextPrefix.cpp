/*
 * Counts and cuts text by extended grapheme clusters, stepping a QTextBoundaryFinder from the
 * start one boundary at a time.
 */
#include "analysis/TextPrefix.h"

#include <QTextBoundaryFinder>

namespace brisolt {

qsizetype characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary past the start ends one cluster.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString characterPrefix(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    if (text.size() <= n)
        return text; // a cluster is at least one code unit, so nothing to cut
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    qsizetype position = 0;
    // For e plus a combining accent then x, with n 1, the loop stops at boundary 2, so left(2)
    // keeps the accent with its letter.
    while (taken < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++taken;
    }
    return text.left(position);
}

} // namespace brisolt
