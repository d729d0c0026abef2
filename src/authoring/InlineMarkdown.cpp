/*
 * Converts model text to chat-bubble rich text in fixed passes. It strips stash characters,
 * HTML-escapes, sets code spans aside as numbered placeholders, turns links and then each emphasis
 * form into tags, puts the code back and turns line breaks into <br>. The order matters: escaping
 * first keeps typed tags as text, stashing code first keeps its contents free of links and
 * emphasis, and double markers go before single ones so "**" is not read as two emphasis stars.
 */
#include "authoring/InlineMarkdown.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>

namespace brisolt {

namespace {

// Code spans are set aside first so that nothing inside them is read as markup.
constexpr QChar kStashOpen = QChar(0xE000);
constexpr QChar kStashClose = QChar(0xE001);

// Each match of the pattern replaced by what make() builds from it.
QString substitute(const QString &text, const QRegularExpression &pattern,
                   const std::function<QString(const QRegularExpressionMatch &)> &make)
{
    // Copies the text between matches unchanged, inserts make()'s result for each match and
    // finishes with the tail; text with no match comes back as it was.
    QString out;
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += make(match);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString wrap(const QString &text, const QRegularExpression &pattern, const QString &open, const QString &close)
{
    return substitute(text, pattern, [&](const QRegularExpressionMatch &m) { return open + m.captured(1) + close; });
}

} // namespace

QString InlineMarkdown::toHtml(const QString &text)
{
    // Private-use characters of the stash never come from outside.
    QString source = text;
    // Strips the placeholder characters from the input so it cannot forge a placeholder that the
    // final pass would replace with a stash entry.
    source.remove(kStashOpen);
    source.remove(kStashClose);
    QString html = source.toHtmlEscaped();

    QStringList stash;
    // A code span needs at least one character and no backtick or line break inside, so "``" and
    // spans across lines stay as typed.
    static const QRegularExpression code(QStringLiteral("`([^`\\n]+)`"));
    html = substitute(html, code, [&](const QRegularExpressionMatch &m) {
        stash.append(QStringLiteral("<code>") + m.captured(1) + QStringLiteral("</code>"));
        // Placeholders are numbered from 0 in order of appearance, so the second code span becomes
        // the open character, "1" and the close character.
        return kStashOpen + QString::number(stash.size() - 1) + kStashClose;
    });

    // Only addresses a browser may open become links; the address was escaped
    // with the rest, which is what an attribute needs.
    static const QRegularExpression link(QStringLiteral("\\[([^\\]\\n]+)\\]\\(((?:https?|mailto):[^\\s()\"<>]+)\\)"));
    // The text and address are already escaped, so an "&" in a query appears as "&amp;" inside
    // href, as an attribute requires.
    html = substitute(html, link, [](const QRegularExpressionMatch &m) {
        return QStringLiteral("<a href=\"") + m.captured(2) + QStringLiteral("\">") + m.captured(1) + QStringLiteral("</a>");
    });

    // A non-space is required just inside both markers, so "** a **" stays as typed; the lazy
    // match makes "**a** and **b**" two bold spans, not one.
    static const QRegularExpression strongStars(QStringLiteral("\\*\\*(?=\\S)([^\\n]*?\\S)\\*\\*"));
    // Underscore markers may not touch a word character or underscore on the outside, so names
    // such as snake__case__name stay as typed.
    static const QRegularExpression strongUnderscores(QStringLiteral("(?<![\\w_])__(?=\\S)([^\\n]*?\\S)__(?![\\w_])"));
    static const QRegularExpression strike(QStringLiteral("~~(?=\\S)([^\\n]*?\\S)~~"));
    // The single-star form refuses a star on either side, so any "**" left unmatched by the strong
    // pass is not taken as emphasis.
    static const QRegularExpression emStar(QStringLiteral("(?<!\\*)\\*(?=[^\\s*])([^\\n*]*?[^\\s*])\\*(?!\\*)"));
    static const QRegularExpression emUnderscore(QStringLiteral("(?<![\\w_])_(?=[^\\s_])([^\\n_]*?[^\\s_])_(?![\\w_])"));
    html = wrap(html, strongStars, QStringLiteral("<b>"), QStringLiteral("</b>"));
    html = wrap(html, strongUnderscores, QStringLiteral("<b>"), QStringLiteral("</b>"));
    html = wrap(html, strike, QStringLiteral("<s>"), QStringLiteral("</s>"));
    html = wrap(html, emStar, QStringLiteral("<i>"), QStringLiteral("</i>"));
    html = wrap(html, emUnderscore, QStringLiteral("<i>"), QStringLiteral("</i>"));

    // Code is restored after every emphasis pass; the placeholders hold only digits and private
    // characters, which no markup pattern matches.
    for (qsizetype i = 0; i < stash.size(); ++i)
        html.replace(kStashOpen + QString::number(i) + kStashClose, stash.at(i));

    // Line breaks become <br>, and pre-wrap keeps runs of spaces as typed.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + html + QStringLiteral("</span>");
}

} // namespace brisolt
