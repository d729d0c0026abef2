/*
 * Turns an AnalysisFailure into its stored text code and back, and into a translated sentence for
 * the user. code() and fromCode() share the kCodes table for the plain kinds, and two prefixed
 * forms for the kinds that carry a value. A code written by code() reads back to an equal failure
 * as long as the status has three digits and the size is not empty. fromCode() reads anything
 * malformed or unrecognised as Kind::unknown instead of failing. reason() picks one sentence per
 * kind and leaves the too-large wording to ImageLoader.
 */
#include "analysis/AnalysisFailure.h"

#include "platform/ImageLoader.h"

#include <QCoreApplication>

namespace brisolt {

namespace {

// One row of the table that pairs a plain kind with its stored text. Kind::status and
// Kind::imageTooLarge carry a value and have no row here, and neither does Kind::unknown.
struct Code {
    AnalysisFailure::Kind kind;
    const char *text;
};

// Stored in the library: a code, once released, keeps its meaning.
constexpr Code kCodes[] = {
    {AnalysisFailure::Kind::noModel, "no-model"},
    {AnalysisFailure::Kind::unreachable, "unreachable"},
    {AnalysisFailure::Kind::unreadableAnswer, "unreadable-answer"},
    {AnalysisFailure::Kind::unreadableImage, "unreadable-image"},
    {AnalysisFailure::Kind::signInNeeded, "sign-in-needed"},
    {AnalysisFailure::Kind::outOfCredits, "out-of-credits"},
};

// Each prefix is followed by the failure's value in the code; both prefixes are tested before the
// table in fromCode().
constexpr const char *kStatusPrefix = "status:";
constexpr QLatin1String kTooLargePrefix("image-too-large:");

// Translates in the "AnalysisFailure" context; with no translation loaded,
// QCoreApplication::translate returns the English text as written.
QString tr(const char *text)
{
    return QCoreApplication::translate("AnalysisFailure", text);
}

} // namespace

QString AnalysisFailure::code() const
{
    // Kind::unknown has no row in kCodes, so it falls through the loop to "unknown".
    if (kind == Kind::status)
        return QLatin1String(kStatusPrefix) + QString::number(status);
    if (kind == Kind::imageTooLarge)
        return kTooLargePrefix + QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    for (const Code &c : kCodes) {
        if (c.kind == kind)
            return QLatin1String(c.text);
    }
    return QStringLiteral("unknown");
}

std::optional<AnalysisFailure> AnalysisFailure::fromCode(const QString &code)
{
    // An empty code means no failure at all, which is not the same as Kind::unknown.
    if (code.isEmpty())
        return std::nullopt;
    if (code.startsWith(QLatin1String(kStatusPrefix))) {
        bool ok = false;
        const int status = code.mid(int(qstrlen(kStatusPrefix))).toInt(&ok);
        // Only three-digit statuses are accepted: "status:503" gives httpStatus(503), while
        // "status:42" or "status:abc" give Kind::unknown.
        if (ok && status >= 100 && status <= 999)
            return httpStatus(status);
        return of(Kind::unknown);
    }
    if (code.startsWith(kTooLargePrefix)) {
        // "1920x40000" splits into two sides; "1920" or "1x2x3" give a different count, so the
        // size stays invalid and both flags stay false.
        const QStringList sides = code.mid(kTooLargePrefix.size()).split(QLatin1Char('x'));
        bool wide = false;
        bool tall = false;
        const QSize size = sides.size() == 2 ? QSize(sides[0].toInt(&wide), sides[1].toInt(&tall)) : QSize();
        // isEmpty also rejects a zero or negative side, so "0x500" reads as Kind::unknown.
        if (wide && tall && !size.isEmpty())
            return tooLarge(size);
        return of(Kind::unknown);
    }
    for (const Code &c : kCodes) {
        if (code == QLatin1String(c.text))
            return of(c.kind);
    }
    return of(Kind::unknown);
}

QString AnalysisFailure::reason() const
{
    switch (kind) {
    case Kind::noModel: return tr("There's no API key and no local model.");
    case Kind::unreachable: return tr("Couldn't reach the model.");
    // For example, httpStatus(503) reads "The model answered 503."
    case Kind::status: return tr("The model answered %1.").arg(status);
    case Kind::unreadableAnswer: return tr("The model's answer couldn't be read.");
    case Kind::unreadableImage: return tr("The image couldn't be read.");
    case Kind::imageTooLarge: return ImageLoader::tooLargeText(size);
    case Kind::signInNeeded: return tr("Sign in again to use your credits.");
    case Kind::outOfCredits: return tr("You're out of credits.");
    case Kind::unknown: break;
    }
    // Reached for Kind::unknown and for any value outside the listed kinds.
    return tr("The analysis didn't run.");
}

} // namespace brisolt
