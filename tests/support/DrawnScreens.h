#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Everyday screenshots drawn with known text: a spreadsheet, an invoice, a
// terminal, a dark settings dialog on a large screen... Each picture comes
// with every word drawn on it and where, recorded by the same call that draws
// it, so what a reader should find can never drift from what is there.
//
// A seed decides everything (layout, content, fonts, sizes, colours, screen
// and scale): the same seed gives the same pixels on one machine. Drawing
// needs a QGuiApplication (fonts), and stops the process when a font family
// it draws with is not installed, rather than measuring a stand-in font.
namespace brisolt::test {

enum class ScreenKind {
    Spreadsheet,
    Invoice,
    TwoColumnArticle,
    SettingsDialog,
    Terminal,
    CodeEditor,
    Chat,
    WebPage,
    FileList,
    Inbox,
    BankStatement,
    CalendarWeek,
    FormPage,
    Dashboard,
};

struct DrawnWord {
    QString text;
    // In picture pixels.
    QRect box;
    // Which cell of its table row the word is in, counted from 0; -1 outside
    // tables.
    int cell = -1;
};

// A visual line: one text item, or every cell of one table row, left to right.
struct DrawnLine {
    QList<DrawnWord> words;
    bool tableRow = false;
};

struct DrawnScreen {
    QString kind;
    // How it was drawn: "2560x1440 2x dark, Noto Sans 14px".
    QString variant;
    QImage image;
    QList<DrawnLine> lines;

    QStringList words() const;

    // The truth as a file beside the picture, and back: nothing from bytes
    // that are not one. The picture itself is not in it.
    QByteArray truthJson() const;
    static std::optional<DrawnScreen> fromTruthJson(const QByteArray &json);
};

// What a seed would choose, chosen instead.
struct ScreenOptions {
    // 1920x1080 or 2560x1440 (pixels of the picture).
    std::optional<QSize> screen;
    // 1, 1.25 or 2: the layout is drawn at screen / scale and magnified.
    std::optional<double> scale;
    std::optional<bool> dark;
    // The family of the body text (a serif one for an article).
    std::optional<QString> family;
    // Body text size in layout pixels.
    std::optional<int> textPixels;
    // A plain desktop of this colour around the window.
    std::optional<QColor> desktop;
    // The window's own ground.
    std::optional<QColor> surface;
};

DrawnScreen drawScreen(ScreenKind kind, quint32 seed, const ScreenOptions &options = {});
QList<ScreenKind> allScreenKinds();
QString screenKindName(ScreenKind kind);
std::optional<ScreenKind> screenKindNamed(const QString &name);

// Fixed pictures of the cases a reader is known to find hard.
// Light grey and white 14 px text on a #242426 dialog, on a #111111 desktop
// of 2560x1440.
DrawnScreen darkDialog1440();
// A 1080p grid with the narrow Region, Units and In Stock columns.
DrawnScreen narrowColumnSpreadsheet();
// An invoice with a Bill to block and narrow Qty and Amount columns.
DrawnScreen invoicePage();
// Two columns of 13 px serif text at 1080p.
DrawnScreen serifTwoColumns1080();
// A terminal showing an `ls -l` of about 30 files.
DrawnScreen lsListing();

} // namespace brisolt::test
