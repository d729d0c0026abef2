/*
 * Turns scene labels and recognised text into a sorted list of distinct tags. sceneTag finds a tag
 * for a classifier identifier in sceneTable, and tags() adds a tag for each textTable row whose
 * keywords appear in the text. Both tables are function-local statics, built on first use and
 * shared after that. Matching ignores case because the inputs are lowered and every keyword is
 * lowercase.
 */
#include "analysis/ScreenshotTagger.h"

#include <set>

namespace brisolt {

// Several keywords can give one tag ("graph" gives chart, "monitor" gives screen). The rows are
// tried in order and the first match wins.
const QList<ScreenshotTagger::SceneRow> &ScreenshotTagger::sceneTable()
{
    static const QList<SceneRow> table = {
        {"document", "document"}, {"text", "text"}, {"diagram", "diagram"},           {"chart", "chart"},
        {"graph", "chart"},       {"menu", "menu"}, {"keyboard", "keyboard"},         {"monitor", "screen"},
        {"screen", "screen"},     {"web", "web"},   {"illustration", "illustration"}, {"photo", "photo"},
    };
    return table;
}

// Spaces inside the keywords are deliberate: " chat " must stand alone,
// "$ " and "# " are shell prompts.
const QList<ScreenshotTagger::TextRow> &ScreenshotTagger::textTable()
{
    static const QList<TextRow> table = {
        {"pricing", {"pricing", "/mo", " per month", "monthly plan", "subscription", "billed annually"}},
        {"onboarding", {"welcome to", "get started", "sign up", "create account", "let's get started"}},
        {"settings", {"settings", "preferences", "account settings"}},
        {"dashboard", {"dashboard", "overview", "analytics"}},
        {"chat", {" message", " chat ", "conversation", "type a message", "reply"}},
        {"error", {"error", "something went wrong", "try again", "failed", "unable to"}},
        {"login", {"log in", "sign in", "password", "email address"}},
        {"payment", {"checkout", "total due", "credit card", "billing address"}},
        {"form", {"submit", "required field", "please fill"}},
        {"navigation", {"home", "back to", "next step"}},
        {"code", {"function ", "const ", "let ", "import ", " def ", " return ", "=> {"}},
        {"email", {"inbox", "compose", "subject:", "from:", "to:"}},
        {"design", {"figma", "sketch", "design system", "components"}},
        {"terminal", {"$ ", "# ", "bash", " zsh ", "sudo ", "brew "}},
        {"notification", {"notification", "push notification", "alert"}},
        {"search", {"search results", "no results found"}},
        {"empty state", {"nothing here yet", "no items", "get started by"}},
        {"calendar", {"monday", "tuesday", "wednesday", "thursday", "friday"}},
        {"table", {"showing 1", "rows per page", "selected items"}},
    };
    return table;
}

std::optional<QString> ScreenshotTagger::sceneTag(const QString &identifier)
{
    const QString lowered = identifier.toLower();
    for (const SceneRow &row : sceneTable()) {
        // This is a substring test, so the classifier's "screenshot" label finds the "screen" row
        // and becomes the tag "screen". "code" and "terminal" match no row and get no tag.
        if (lowered.contains(QLatin1String(row.keyword)))
            return QString::fromLatin1(row.tag);
    }
    return std::nullopt;
}

QStringList ScreenshotTagger::tags(const QList<SceneClassifier::Classification> &scenes, const QString &ocrText)
{
    // std::set orders by QString's code-unit order, which for these ASCII tags is byte order.
    std::set<QString> found;
    for (const SceneClassifier::Classification &scene : scenes) {
        // The threshold is stricter than the classifier's 0.2 floor. The negated test also skips a
        // NaN confidence.
        if (!(scene.confidence > 0.35f))
            continue;
        if (auto tag = sceneTag(scene.identifier))
            found.insert(*tag);
    }
    // The text is lowered once, not once per keyword.
    const QString lowered = ocrText.toLower();
    for (const TextRow &row : textTable()) {
        for (const char *keyword : row.keywords) {
            if (lowered.contains(QLatin1String(keyword))) {
                found.insert(QString::fromLatin1(row.tag));
                // One keyword is enough for a row's tag, so the rest of that row is not checked.
                break;
            }
        }
    }
    // The std::set is already distinct and in order, so no sort or dedup is needed here.
    return QStringList(found.begin(), found.end());
}

} // namespace brisolt
