#include "authoring/InlineMarkdown.h"

#include <QRegularExpression>
#include <QStringList>

namespace brisolt {

namespace {

// Code spans are set aside first so that nothing inside them is read as markup.
constexpr QChar kStashOpen = QChar(0xE000);
constexpr QChar kStashClose = QChar(0xE001);

QString replaceAll(QString text, const QRegularExpression &pattern, const QString &open, const QString &close)
{
    QString out;
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += open + match.captured(1) + close;
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString InlineMarkdown::toHtml(const QString &text)
{
    // Private-use characters of the stash never come from outside.
    QString source = text;
    source.remove(kStashOpen);
    source.remove(kStashClose);
    QString html = source.toHtmlEscaped();

    QStringList stash;
    {
        static const QRegularExpression code(QStringLiteral("`([^`\\n]+)`"));
        QString out;
        qsizetype last = 0;
        for (QRegularExpressionMatchIterator it = code.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            out += QStringView(html).mid(last, match.capturedStart() - last);
            out += kStashOpen + QString::number(stash.size()) + kStashClose;
            stash.append(QStringLiteral("<code>") + match.captured(1) + QStringLiteral("</code>"));
            last = match.capturedEnd();
        }
        out += QStringView(html).mid(last);
        html = out;
    }

    // Only addresses a browser may open become links; the address was escaped
    // with the rest, which is what an attribute needs.
    static const QRegularExpression link(QStringLiteral("\\[([^\\]\\n]+)\\]\\(((?:https?|mailto):[^\\s()\"<>]+)\\)"));
    {
        QString out;
        qsizetype last = 0;
        for (QRegularExpressionMatchIterator it = link.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            out += QStringView(html).mid(last, match.capturedStart() - last);
            out += QStringLiteral("<a href=\"") + match.captured(2) + QStringLiteral("\">") + match.captured(1) + QStringLiteral("</a>");
            last = match.capturedEnd();
        }
        out += QStringView(html).mid(last);
        html = out;
    }

    static const QRegularExpression strongStars(QStringLiteral("\\*\\*(?=\\S)([^\\n]*?\\S)\\*\\*"));
    static const QRegularExpression strongUnderscores(QStringLiteral("(?<![\\w_])__(?=\\S)([^\\n]*?\\S)__(?![\\w_])"));
    static const QRegularExpression strike(QStringLiteral("~~(?=\\S)([^\\n]*?\\S)~~"));
    static const QRegularExpression emStar(QStringLiteral("(?<!\\*)\\*(?=[^\\s*])([^\\n*]*?[^\\s*])\\*(?!\\*)"));
    static const QRegularExpression emUnderscore(QStringLiteral("(?<![\\w_])_(?=[^\\s_])([^\\n_]*?[^\\s_])_(?![\\w_])"));
    html = replaceAll(html, strongStars, QStringLiteral("<b>"), QStringLiteral("</b>"));
    html = replaceAll(html, strongUnderscores, QStringLiteral("<b>"), QStringLiteral("</b>"));
    html = replaceAll(html, strike, QStringLiteral("<s>"), QStringLiteral("</s>"));
    html = replaceAll(html, emStar, QStringLiteral("<i>"), QStringLiteral("</i>"));
    html = replaceAll(html, emUnderscore, QStringLiteral("<i>"), QStringLiteral("</i>"));

    for (qsizetype i = 0; i < stash.size(); ++i)
        html.replace(kStashOpen + QString::number(i) + kStashClose, stash.at(i));

    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + html + QStringLiteral("</span>");
}

} // namespace brisolt
