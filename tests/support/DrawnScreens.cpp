/*
 * Paints test screenshots of fourteen kinds from a seed and records every word it draws. A table
 * ties each ScreenKind to its painter, how often it is dark, its body text size range and its face
 * family. chooseLook takes every random choice for a picture from one Content stream, then lays
 * ScreenOptions over them; draw hands the resulting Look, a Canvas and the Content to the kind's
 * painter and collects the words as the canvas finishes. The truth JSON carries the lines and
 * words without the image, and the fixed pictures pin options and an arrangement for known hard
 * cases.
 */
#include "DrawnScreens.h"

#include "ScreenKinds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brisolt::test {

using namespace screens;

namespace {

// One row per ScreenKind; paint draws the whole scene from the Scene it is given.
struct KindInfo {
    ScreenKind kind;
    const char *name;
    void (*paint)(Scene &);
    // How often the seed draws it dark (0: pages that are white in any theme).
    double darkShare;
    // Body text size range at 1x, in layout pixels.
    int textLow, textHigh;
    // Decides which of the three families chooseLook draws becomes the body text.
    enum Family { Sans, Serif, Mono, PageFace } family;
};

// Built on first use; its order is the order allScreenKinds returns.
const QList<KindInfo> &kinds()
{
    static const QList<KindInfo> all = {
        {ScreenKind::Spreadsheet, "Spreadsheet", paintSpreadsheet, 0.25, 11, 14, KindInfo::Sans},
        {ScreenKind::Invoice, "Invoice", paintInvoice, 0.3, 11, 14, KindInfo::PageFace},
        {ScreenKind::TwoColumnArticle, "TwoColumnArticle", paintTwoColumnArticle, 0.25, 13, 16, KindInfo::Serif},
        {ScreenKind::SettingsDialog, "SettingsDialog", paintSettingsDialog, 0.5, 13, 15, KindInfo::Sans},
        {ScreenKind::Terminal, "Terminal", paintTerminal, 0.55, 12, 16, KindInfo::Mono},
        {ScreenKind::CodeEditor, "CodeEditor", paintCodeEditor, 0.6, 12, 15, KindInfo::Mono},
        {ScreenKind::Chat, "Chat", paintChat, 0.4, 13, 15, KindInfo::Sans},
        {ScreenKind::WebPage, "WebPage", paintWebPage, 0.3, 14, 16, KindInfo::Sans},
        {ScreenKind::FileList, "FileList", paintFileList, 0.45, 12, 14, KindInfo::Sans},
        {ScreenKind::Inbox, "Inbox", paintInbox, 0.4, 12, 14, KindInfo::Sans},
        {ScreenKind::BankStatement, "BankStatement", paintBankStatement, 0.3, 11, 13, KindInfo::PageFace},
        {ScreenKind::CalendarWeek, "CalendarWeek", paintCalendarWeek, 0.4, 11, 13, KindInfo::Sans},
        {ScreenKind::FormPage, "FormPage", paintFormPage, 0.35, 13, 15, KindInfo::Sans},
        {ScreenKind::Dashboard, "Dashboard", paintDashboard, 0.45, 11, 14, KindInfo::Sans},
    };
    return all;
}

const KindInfo &infoOf(ScreenKind kind)
{
    // A linear search; a kind with no row here stops the process, so each new enum value needs a
    // row.
    for (const KindInfo &info : kinds()) {
        if (info.kind == kind)
            return info;
    }
    qFatal("unknown screen kind %d", int(kind));
}

// The seed picks one name from each list, and requireFamily stops the process when the picked
// family is not installed.
const QStringList sansFamilies = {"DejaVu Sans", "Liberation Sans", "Noto Sans", "Cantarell"};
const QStringList serifFamilies = {"DejaVu Serif", "Liberation Serif", "Noto Serif"};
const QStringList monoFamilies = {"DejaVu Sans Mono", "Liberation Mono"};

// Moves all three channels by the same drawn offset, so a grey stays grey; each channel is
// clamped, so 252 moved by +4 gives 255.
QColor jitter(Content &c, const QColor &base, int spread)
{
    const int d = c.between(-spread, spread);
    return QColor(std::clamp(base.red() + d, 0, 255), std::clamp(base.green() + d, 0, 255), std::clamp(base.blue() + d, 0, 255));
}

// Every call here takes draws from the Content in order, so reordering these lines changes every
// later choice a seed makes.
Palette lightPalette(Content &c)
{
    static const QList<QColor> accents = {QColor(0x1a73e8), QColor(0x2e7d32), QColor(0x6a4bc4),
                                          QColor(0xc2410c), QColor(0x0f766e), QColor(0xb3261e)};
    static const QList<QColor> desktops = {QColor(0x3b6ea5), QColor(0x8fb3c9), QColor(0x5c4b7d), QColor(0xd9cbb5), QColor(0x2f5d50)};
    Palette p;
    p.desktop = c.pickOf(desktops);
    p.window = jitter(c, QColor(252, 252, 252), 4);
    p.chrome = jitter(c, QColor(238, 238, 240), 6);
    p.sidebar = jitter(c, QColor(244, 244, 247), 4);
    p.raised = QColor(255, 255, 255);
    p.border = jitter(c, QColor(208, 208, 212), 10);
    p.grid = jitter(c, QColor(224, 224, 226), 6);
    // Grey ranges that do not overlap keep text darker than secondary and secondary darker than
    // muted: lightness 0–60, 70–100 and 105–118.
    p.text = QColor::fromHsl(0, 0, c.between(0, 60));
    p.secondary = QColor::fromHsl(0, 0, c.between(70, 100));
    p.muted = QColor::fromHsl(0, 0, c.between(105, 118));
    p.accent = c.pickOf(accents);
    p.onAccent = Qt::white;
    p.link = p.accent.darker(110);
    p.selection = QColor::fromHsl(p.accent.hslHue(), 160, 228);
    return p;
}

// The dark surfaces are lightened or darkened from one picked ground, so they keep the same steps
// between them for every seed.
Palette darkPalette(Content &c)
{
    static const QList<QColor> grounds = {QColor(0x242426), QColor(0x1e1e1e), QColor(0x202124), QColor(0x1b1f27), QColor(0x282a36)};
    static const QList<QColor> accents = {QColor(0x3d8bfd), QColor(0x4ade80), QColor(0xa78bfa), QColor(0xfb923c), QColor(0x2dd4bf)};
    static const QList<QColor> desktops = {QColor(0x111111), QColor(0x14213d), QColor(0x1f1b2e), QColor(0x0f2a24)};
    Palette p;
    p.desktop = c.pickOf(desktops);
    p.window = c.pickOf(grounds);
    p.chrome = p.window.lighter(118);
    p.sidebar = p.window.darker(115);
    p.raised = p.window.lighter(135);
    p.border = p.window.lighter(170);
    p.grid = p.window.lighter(150);
    p.text = QColor::fromHsl(0, 0, c.between(225, 255));
    p.secondary = QColor::fromHsl(0, 0, c.between(185, 215));
    p.muted = QColor::fromHsl(0, 0, c.between(150, 170));
    p.accent = c.pickOf(accents);
    p.onAccent = QColor(0x101010);
    p.link = p.accent.lighter(115);
    p.selection = QColor::fromHsl(p.accent.hslHue(), 90, 60);
    return p;
}

Look chooseLook(const KindInfo &info, Content &c, const ScreenOptions &options)
{
    Look look;
    // A 1920x1080 screen (55%) takes 1x for a draw below 75, else 1.25x; a 2560x1440 screen takes
    // 1x below 45, 1.25x from 45 to 59, else 2x.
    look.screen = c.chance(0.55) ? QSize(1920, 1080) : QSize(2560, 1440);
    const int scaleDraw = c.between(0, 99);
    if (look.screen.width() == 1920)
        look.scale = scaleDraw < 75 ? 1.0 : 1.25;
    else
        look.scale = scaleDraw < 45 ? 1.0 : scaleDraw < 60 ? 1.25 : 2.0;
    look.dark = c.chance(info.darkShare);
    look.sans = c.pick(sansFamilies);
    look.serif = c.pick(serifFamilies);
    look.mono = c.pick(monoFamilies);
    switch (info.family) {
    case KindInfo::Sans: look.body = look.sans; break;
    case KindInfo::Mono: look.body = look.mono; break;
    case KindInfo::Serif: look.body = c.chance(0.75) ? look.serif : look.sans; break;
    case KindInfo::PageFace: look.body = c.chance(0.25) ? look.serif : look.sans; break;
    }
    look.textPx = c.between(info.textLow, info.textHigh);
    // Colours are drawn for both themes so that forcing one leaves the
    // other choices as the seed made them.
    const Palette light = lightPalette(c);
    const Palette dark = darkPalette(c);
    look.plainDesktop = c.chance(0.4);

    // Overrides come only after every draw, so forcing one choice uses up no draws and leaves the
    // seed's other choices unchanged.
    if (options.screen)
        look.screen = *options.screen;
    if (options.scale)
        look.scale = *options.scale;
    if (options.dark)
        look.dark = *options.dark;
    if (options.family)
        look.body = *options.family;
    if (options.textPixels)
        look.textPx = *options.textPixels;
    // Picked after the dark override, so forcing the theme also switches the palette.
    look.colors = look.dark ? dark : light;
    if (options.desktop) {
        look.colors.desktop = *options.desktop;
        // A forced desktop colour is always drawn plain.
        look.plainDesktop = true;
    }
    // In the dark theme chrome, sidebar, raised and border are derived from the forced surface as
    // darkPalette derives them; in the light theme only the window changes and the others keep
    // their drawn values.
    if (options.surface) {
        const QColor s = *options.surface;
        look.colors.window = s;
        if (look.dark) {
            look.colors.chrome = s.lighter(118);
            look.colors.sidebar = s.darker(115);
            look.colors.raised = s.lighter(135);
            look.colors.border = s.lighter(170);
        }
    }
    // The body family is checked too, so a forced family that is not installed also stops the
    // process.
    for (const QString &family : {look.sans, look.serif, look.mono, look.body})
        requireFamily(family);
    return look;
}

DrawnScreen draw(ScreenKind kind, quint32 seed, const ScreenOptions &options, int arrangement)
{
    const KindInfo &info = infoOf(kind);
    // Seeded with the kind as well as the seed, so one seed gives different choices for different
    // kinds.
    Content content(seed, quint32(kind));
    const Look look = chooseLook(info, content, options);
    Canvas canvas(look.screen, look.scale);
    // drawScreen passes -1 as the arrangement; the fixed pictures pass 0 or -1.
    Scene scene{canvas, look, content, arrangement};
    info.paint(scene);
    DrawnScreen out;
    out.kind = QString::fromLatin1(info.name);
    out.variant = look.describe();
    // finish returns the picture and fills out.lines with the words the painter drew.
    out.image = canvas.finish(&out.lines);
    return out;
}

} // namespace

// Flattens the words in line order and, within a line, in drawn order.
QStringList DrawnScreen::words() const
{
    QStringList out;
    for (const DrawnLine &line : lines) {
        for (const DrawnWord &word : line.words)
            out << word.text;
    }
    return out;
}

QByteArray DrawnScreen::truthJson() const
{
    QJsonArray jsonLines;
    for (const DrawnLine &line : lines) {
        QJsonArray jsonWords;
        for (const DrawnWord &w : line.words) {
            // Boxes are in picture pixels, as DrawnWord holds them.
            QJsonObject o{{"text", w.text}, {"x", w.box.x()}, {"y", w.box.y()}, {"width", w.box.width()}, {"height", w.box.height()}};
            // The cell key is written only for table words, and reading falls back to -1 when it
            // is absent.
            if (w.cell >= 0)
                o.insert(QStringLiteral("cell"), w.cell);
            jsonWords.append(o);
        }
        jsonLines.append(QJsonObject{{"tableRow", line.tableRow}, {"words", jsonWords}});
    }
    return QJsonDocument(QJsonObject{{"kind", kind}, {"variant", variant}, {"lines", jsonLines}}).toJson(QJsonDocument::Indented);
}

std::optional<DrawnScreen> DrawnScreen::fromTruthJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Bytes that are not JSON, not an object, or have no lines array give nullopt.
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().value(QLatin1String("lines")).isArray())
        return std::nullopt;
    const QJsonObject root = doc.object();
    DrawnScreen out;
    out.kind = root.value(QLatin1String("kind")).toString();
    out.variant = root.value(QLatin1String("variant")).toString();
    for (const QJsonValue &l : root.value(QLatin1String("lines")).toArray()) {
        DrawnLine line;
        // A missing tableRow reads as false and a missing box field as 0; the image stays null.
        line.tableRow = l.toObject().value(QLatin1String("tableRow")).toBool();
        for (const QJsonValue &wv : l.toObject().value(QLatin1String("words")).toArray()) {
            const QJsonObject w = wv.toObject();
            // One word without string text rejects the whole file, not just that word.
            if (!w.value(QLatin1String("text")).isString())
                return std::nullopt;
            line.words.append({w.value(QLatin1String("text")).toString(),
                               QRect(w.value(QLatin1String("x")).toInt(), w.value(QLatin1String("y")).toInt(),
                                     w.value(QLatin1String("width")).toInt(), w.value(QLatin1String("height")).toInt()),
                               w.value(QLatin1String("cell")).toInt(-1)});
        }
        out.lines.append(line);
    }
    return out;
}

DrawnScreen drawScreen(ScreenKind kind, quint32 seed, const ScreenOptions &options)
{
    // -1 leaves the arrangement to the painter and the seed.
    return draw(kind, seed, options, -1);
}

QList<ScreenKind> allScreenKinds()
{
    QList<ScreenKind> out;
    for (const KindInfo &info : kinds())
        out << info.kind;
    return out;
}

QString screenKindName(ScreenKind kind)
{
    return QString::fromLatin1(infoOf(kind).name);
}

std::optional<ScreenKind> screenKindNamed(const QString &name)
{
    for (const KindInfo &info : kinds()) {
        // Case-insensitive, so "terminal" and "TERMINAL" both name Terminal; an unknown name gives
        // nullopt.
        if (name.compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0)
            return info.kind;
    }
    return std::nullopt;
}

namespace {

// A fixed picture: its screen at 1x, its text size and, where it matters,
// its theme.
ScreenOptions fixedLook(QSize screen, int textPixels, std::optional<bool> dark)
{
    // Leaves family, desktop and surface to the seed, so only screen, scale, theme and text size
    // are pinned.
    ScreenOptions o;
    o.screen = screen;
    o.scale = 1;
    o.dark = dark;
    o.textPixels = textPixels;
    return o;
}

} // namespace

DrawnScreen darkDialog1440()
{
    // Pins theme, desktop and surface as well as size, so the dialog's colours do not depend on
    // the seed.
    ScreenOptions o = fixedLook(QSize(2560, 1440), 14, true);
    o.desktop = QColor(0x111111);
    o.surface = QColor(0x242426);
    // Flat: the text straight on the dialog's ground.
    return draw(ScreenKind::SettingsDialog, 1440, o, 0);
}

DrawnScreen narrowColumnSpreadsheet()
{
    // Light theme at 13 px on 1080p; the seed chooses the layout.
    return draw(ScreenKind::Spreadsheet, 7, fixedLook(QSize(1920, 1080), 13, false), -1);
}

DrawnScreen invoicePage()
{
    // Seed 11 chooses the content and layout; face, screen, scale, text size and theme are pinned.
    return draw(ScreenKind::Invoice, 11, fixedLook(QSize(1920, 1080), 13, false), -1);
}

DrawnScreen serifTwoColumns1080()
{
    // Forces the serif face, which the article kind would otherwise take only three times in four.
    ScreenOptions o = fixedLook(QSize(1920, 1080), 13, false);
    o.family = QStringLiteral("DejaVu Serif");
    // Its dense arrangement: justified, tight lines, a narrow gutter.
    return draw(ScreenKind::TwoColumnArticle, 13, o, 0);
}

DrawnScreen lsListing()
{
    // The terminal's first arrangement: one window, one long `ls -l`.
    return draw(ScreenKind::Terminal, 17, fixedLook(QSize(1920, 1080), 14, std::nullopt), 0);
}

} // namespace brisolt::test
