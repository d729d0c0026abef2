// Qt Quick windows (QtQuick.Controls, Fusion): a settings page and a list
// page whose table is a ListView, with content from the seed.
#include "Capture.h"

#include <QFontMetrics>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QVariantMap>

namespace brisolt::capture {

namespace {

// A fragment spliced into the %1 slot of both window sources below. It binds each palette role to
// the `pal` map, places a frameless window at the `place` rectangle and takes its font from
// `look`. These three context properties must exist before the QML is loaded, because these
// bindings read them at load time. The palette keys must match the keys written by paletteMap.
const char *const paletteQml = R"(
    palette.window: pal.window
    palette.windowText: pal.windowText
    palette.base: pal.base
    palette.alternateBase: pal.alternateBase
    palette.text: pal.text
    palette.button: pal.button
    palette.buttonText: pal.buttonText
    palette.highlight: pal.highlight
    palette.highlightedText: pal.highlightedText
    palette.light: pal.light
    palette.midlight: pal.midlight
    palette.mid: pal.mid
    palette.dark: pal.dark
    palette.shadow: pal.shadow
    palette.placeholderText: pal.placeholderText
    flags: Qt.FramelessWindowHint
    x: place.x; y: place.y; width: place.width; height: place.height
    visible: true
    font.family: look.family
    font.pixelSize: look.pixelSize
)";

// The settings window reads all of its text from the `content` map. The footer highlights only the
// last entry of content.buttons: with ["Cancel", "Save"], "Save" is the highlighted one.
// Checkboxes at even indexes start checked. The two RadioButtons index radios[0] and radios[1], so
// content.radios needs at least two entries. Each TextField's preferred width is its text width
// plus padding plus 40 px, so the seeded text fits with room to spare.
const char *const settingsQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
ApplicationWindow {
    %1
    header: TabBar {
        Repeater { model: content.tabs; TabButton { text: modelData; width: implicitWidth } }
    }
    footer: Pane {
        RowLayout {
            anchors.fill: parent
            Button { text: content.reset }
            Item { Layout.fillWidth: true }
            Repeater { model: content.buttons; Button { text: modelData; highlighted: index === content.buttons.length - 1 } }
        }
    }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Label { text: content.title; font.pixelSize: look.pixelSize + 8; font.bold: true }
        GroupBox {
            title: content.profile
            Layout.fillWidth: true
            GridLayout {
                columns: 2
                columnSpacing: 16
                Label { text: "Display name" }
                TextField { id: nameField; text: content.name; Layout.preferredWidth: contentWidth + leftPadding + rightPadding + 40 }
                Label { text: "Email address" }
                TextField { text: content.email; Layout.preferredWidth: contentWidth + leftPadding + rightPadding + 40 }
                Label { text: "Language" }
                ComboBox { model: content.languages; currentIndex: content.language; implicitContentWidthPolicy: ComboBox.WidestText }
                Label { text: "Font size" }
                SpinBox { from: 8; to: 32; value: content.fontSize }
            }
        }
        GroupBox {
            title: content.behaviour
            Layout.fillWidth: true
            ColumnLayout {
                Repeater { model: content.checks; CheckBox { text: modelData; checked: index % 2 === 0 } }
                Switch { text: content.switchText; checked: true }
                RadioButton { text: content.radios[0]; checked: true }
                RadioButton { text: content.radios[1] }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
)";

// The list window draws its table as a header Row over a ListView of Rows. Header labels and cell
// labels both take their width from content.widths[index], which keeps the columns aligned. So
// widths needs one entry per column, and each row needs the same number of cells. Rows are named
// "row:header" and "row:<index>". The current row is painted in the highlight colour, and the
// other rows alternate base and alternateBase by parity.
const char *const listQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
ApplicationWindow {
    %1
    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Repeater { model: content.actions; ToolButton { text: modelData } }
            Item { Layout.fillWidth: true }
            TextField { text: content.search; Layout.preferredWidth: contentWidth + leftPadding + rightPadding + 60 }
        }
    }
    footer: Label { text: content.status; padding: 6 }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        TabBar {
            Repeater { model: content.tabs; TabButton { text: modelData; width: implicitWidth } }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: head.implicitHeight
            color: palette.button
            Row {
                id: head
                objectName: "row:header"
                Repeater {
                    model: content.columns
                    Label { width: content.widths[index]; text: modelData; font.bold: true; padding: 8 }
                }
            }
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: content.rows
            currentIndex: content.current
            delegate: Rectangle {
                width: ListView.view.width
                height: cells.implicitHeight
                color: ListView.isCurrentItem ? palette.highlight : (index % 2 ? palette.alternateBase : palette.base)
                Row {
                    id: cells
                    objectName: "row:" + index
                    Repeater {
                        model: modelData
                        Label {
                            width: content.widths[index]
                            text: modelData
                            padding: 8
                            color: cells.parent.ListView.isCurrentItem ? palette.highlightedText : palette.text
                        }
                    }
                }
            }
            ScrollBar.vertical: ScrollBar {}
        }
    }
}
)";

// Turns a palette into a map from role name to a colour string made by QColor::name(), for example
// "#336699", so QML can bind to it.
QVariantMap paletteMap(const QPalette &p)
{
    QVariantMap m;
    // The keys are the same as the pal.* names in paletteQml, so a role added here must be added
    // there as well.
    const QList<std::pair<const char *, QPalette::ColorRole>> roles = {
        {"window", QPalette::Window},
        {"windowText", QPalette::WindowText},
        {"base", QPalette::Base},
        {"alternateBase", QPalette::AlternateBase},
        {"text", QPalette::Text},
        {"button", QPalette::Button},
        {"buttonText", QPalette::ButtonText},
        {"highlight", QPalette::Highlight},
        {"highlightedText", QPalette::HighlightedText},
        {"light", QPalette::Light},
        {"midlight", QPalette::Midlight},
        {"mid", QPalette::Mid},
        {"dark", QPalette::Dark},
        {"shadow", QPalette::Shadow},
        {"placeholderText", QPalette::PlaceholderText},
    };
    for (const auto &[name, role] : roles)
        m.insert(QString::fromLatin1(name), p.color(role).name());
    return m;
}

// Builds one Qt Quick window of either kind from its QML text and a callback that fills `content`.
// Returns the kind and a variant label. The engine is appended to keep, so the window outlives
// this call.
Shot quickWindow(const Stage &stage, QList<QObject *> &keep, quint32 kindId, const char *qml, const QString &kind,
                 const std::function<QVariantMap(Content &, const QFont &, const QRect &)> &content)
{
    // The seed and kindId together build the Content that every random choice below draws from.
    Content c(stage.seed, kindId);
    QFont font(family(c.pick({"DejaVu Sans", "Liberation Sans", "Noto Sans", "Cantarell"})));
    font.setPixelSize(c.between(12, 16));
    QRect place = windowPlace(stage, c, 0.4);
    // A window that covers the whole screen gets no desktop behind it.
    if (place != stage.screen)
        keep << desktop(stage, c);
    auto *engine = new QQmlApplicationEngine;
    keep << engine;
    // All four context properties are set before loadData, because the QML bindings evaluate them
    // when the document loads.
    engine->rootContext()->setContextProperty(QStringLiteral("place"), place);
    engine->rootContext()->setContextProperty(QStringLiteral("look"),
                                              QVariantMap{{"family", font.family()}, {"pixelSize", font.pixelSize()}});
    engine->rootContext()->setContextProperty(QStringLiteral("pal"), paletteMap(fusionPalette(stage.dark, c)));
    engine->rootContext()->setContextProperty(QStringLiteral("content"), content(c, font, place));
    // Replaces %1 in the page source with the shared palette fragment before loading it.
    engine->loadData(QString::fromLatin1(qml).arg(QString::fromLatin1(paletteQml)).toUtf8());
    // If the QML fails to compile or create, the engine has no root objects, and the run stops
    // here.
    if (engine->rootObjects().isEmpty())
        qFatal("the %s window did not load", qPrintable(kind));
    // The label uses pixel dimensions multiplied by stage.scale. For example, an 800x600 place at
    // scale 1.25 in the light theme with a 14 px font gives "1000x750 1.25x light, <family> 14px".
    const QString variant = QStringLiteral("%1x%2 %3x %4, %5 %6px")
                                .arg(qRound(place.width() * stage.scale))
                                .arg(qRound(place.height() * stage.scale))
                                .arg(stage.scale)
                                .arg(stage.dark ? "dark" : "light", font.family())
                                .arg(font.pixelSize());
    return {kind, variant};
}

Shot settingsPage(const Stage &stage, QList<QObject *> &keep)
{
    // The lambda ignores the font and rectangle it is given. Every list is cut to a prefix with
    // mid.
    return quickWindow(stage, keep, 211, settingsQml, QStringLiteral("QuickSettings"), [](Content &c, const QFont &, const QRect &) {
        const QString name = c.fullName();
        return QVariantMap{
            {"tabs", QStringList{"Account", "Display", "Sound", "Notifications", "Privacy"}.mid(0, c.between(3, 5))},
            {"title", c.pick({"Account settings", "Your profile", "Preferences"})},
            {"profile", c.pick({"Profile", "Identity", "Personal details"})},
            {"behaviour", c.pick({"Behaviour", "Notifications", "Startup"})},
            {"name", name},
            {"email", c.email(name)},
            {"languages", QStringList{"English", "Deutsch", "Nederlands", "Svenska", "Polski"}},
            {"language", c.between(0, 4)},
            {"fontSize", c.between(9, 18)},
            {"checks",
             QStringList{"Show previews of new messages", "Play a sound for each message", "Start when I log in",
                         "Send anonymous usage reports"}
                 .mid(0, c.between(2, 4))},
            {"switchText", c.pick({"Do not disturb", "Compact layout", "Reduce motion"})},
            {"radios", QStringList{"Follow the system theme", "Always use the light theme"}},
            {"reset", c.pick({"Reset", "Restore Defaults"})},
            {"buttons", QStringList{"Cancel", c.pick({"Save", "Apply", "OK"})}},
        };
    });
}

Shot listPage(const Stage &stage, QList<QObject *> &keep)
{
    // Fills the table page and measures each column so that the widest header or cell fits.
    return quickWindow(stage, keep, 212, listQml, QStringLiteral("QuickTable"), [](Content &c, const QFont &font, const QRect &) {
        const QStringList columns = {"Name", "Owner", "Size", "Modified", "Kind"};
        QList<QStringList> rows;
        // The bound is drawn again on every pass, but it is never below 14. So at least 14 rows
        // are built, and a current index of 0 to 5 always names an existing row.
        for (int i = 0; i < c.between(14, 36); ++i) {
            const QString file = c.fileName();
            // The kind column comes from the file extension. For example, "notes.txt" gives "TXT
            // file".
            rows << QStringList{file, c.fullName(), c.fileSize(), Content::shortDate(c.date(2024, 2025)),
                                file.section(QLatin1Char('.'), -1).toUpper() + QStringLiteral(" file")};
        }
        QFont bold = font;
        bold.setBold(true);
        QVariantList widths, rowList;
        for (int k = 0; k < columns.size(); ++k) {
            // Headers are measured in bold because the QML shows them bold, while cells use the
            // plain font.
            int widest = QFontMetrics(bold).horizontalAdvance(columns.at(k));
            for (const QStringList &r : std::as_const(rows))
                widest = std::max(widest, QFontMetrics(font).horizontalAdvance(r.at(k)));
            // The 16 px matches the two 8 px paddings of each QML Label, and 10 to 40 px of slack
            // is added. For example, a widest text of 52 px with 20 px of slack gives a width of
            // 88.
            widths << widest + 16 + c.between(10, 40);
        }
        // Each QStringList row becomes one QVariant, so QML sees content.rows as a list of lists
        // and each delegate's modelData as its cells.
        for (const QStringList &r : std::as_const(rows))
            rowList << r;
        return QVariantMap{
            {"actions", QStringList{"New", "Upload", "Share", "Delete"}.mid(0, c.between(2, 4))},
            {"search", c.pick({"report", "invoice", "draft 2024", "photos"})},
            {"tabs", QStringList{"All files", "Shared with me", "Recent", "Starred"}.mid(0, c.between(2, 4))},
            {"columns", columns},
            {"widths", widths},
            {"rows", rowList},
            {"current", c.between(0, 5)},
            {"status", QStringLiteral("%1 items").arg(rows.size())},
        };
    });
}

} // namespace

QList<SceneEntry> quickScenes()
{
    // Both scenes share this one list as their third SceneEntry field.
    const QList<double> all = {1, 1.25, 2};
    return {
        {QStringLiteral("quick-settings"), settingsPage, all},
        {QStringLiteral("quick-table"), listPage, all},
    };
}

} // namespace brisolt::capture
