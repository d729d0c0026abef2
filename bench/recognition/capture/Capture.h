#pragma once

#include "DrawnScreens.h"
#include "ScreenContent.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QQuickWindow;

// Real windows captured from an X display, each with the words it shows: the
// recognition benchmark's second set, beside the screens it draws itself.
namespace brisolt::capture {

using test::DrawnScreen;
using test::DrawnWord;
using test::screens::Content;

// What one scene needs to know about where it is shown.
struct Stage {
    quint32 seed = 1;
    bool dark = false;
    // QT_SCALE_FACTOR of this process: layout pixels times this are screen pixels.
    double scale = 1;
    // The screen, in layout pixels.
    QRect screen;
    QString iconDir;
    QString workDir;
};

// A window to capture and what to call it.
struct Shot {
    QString kind;
    QString variant;
};

// Every line of text the windows on screen have drawn, as they drew it: the
// style records what it paints, item views record their cells, and line edits
// and Qt Quick texts are read from the widgets and items themselves. Each
// word is kept only when the whole of it is inside what its widget shows.
class Truth {
public:
    static Truth &instance();

    // Forgets what was drawn; what the caller placed stays until reset().
    void clear();
    void reset();
    // One line of `text` laid out from `left` on the baseline box `line`, in
    // global layout pixels; `visible` is where it may show.
    void addLine(const QString &owner, const QString &text, const QFont &font, QPointF topLeft, const QRegion &visible,
                 const QString &rowKey = {}, qreal cellX = 0);
    // Words of a multi-line text laid out in `rect` with these flags.
    void addText(const QString &owner, const QString &text, const QFont &font, const QRectF &rect, int flags, const QRegion &visible,
                 const QString &rowKey = {}, qreal cellX = 0);

    // Words placed by the caller (a terminal's cells), in global layout pixels.
    void addWords(const QString &owner, const QList<DrawnWord> &words, const QRegion &visible);

    // The widgets' line edits, which paint their text themselves.
    void addLineEdits(QWidget *window);
    // The texts of a Qt Quick window.
    void addQuickTexts(QQuickWindow *window);

    // In screen pixels, clipped to the screen; table rows joined, cells
    // numbered from the left.
    QList<test::DrawnLine> lines(double scale, const QRect &screen) const;

private:
    struct Line {
        QString rowKey;
        qreal cellX = 0;
        QList<DrawnWord> words; // global layout pixels
        bool placed = false;
    };
    QHash<QString, Line> m_lines;
};

// Fusion, telling Truth every text it draws.
class RecordingStyle : public QProxyStyle {
public:
    RecordingStyle();
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled, const QString &text,
                      QPalette::ColorRole textRole) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override;

private:
    mutable int m_headerCell = -1;
    mutable const QWidget *m_header = nullptr;
    mutable bool m_quiet = false;
};

QPalette fusionPalette(bool dark, Content &c);
QString stripMnemonic(const QString &text);
// A family installed here, or the process stops: a stand-in face would make a
// different picture than the one asked for.
QString family(const QString &name);

// The scenes: each builds its window on the stage, shown, and says what it is.
// The caller captures the screen and takes the truth.
using Scene = std::function<Shot(const Stage &, QList<QObject *> &keep)>;
struct SceneEntry {
    QString name;
    Scene make;
    // Which runs make it: 1, 1.25 or 2, or 0 for the 1x run only with no
    // theme (terminals, pages, pictures).
    QList<double> scales;
    bool themed = true;
    // A picture without text: its truth has no words.
    bool textless = false;
    // How many pictures of it a part has, for one without themes.
    int repeat = 1;
};
QList<SceneEntry> widgetScenes();
QList<SceneEntry> quickScenes();
QList<SceneEntry> terminalScenes();
QList<SceneEntry> pageScenes();
QList<SceneEntry> textlessScenes();

// A plain window behind the scene's, filling the screen.
QWidget *desktop(const Stage &stage, Content &c);
// Where a window of the scene goes: the whole screen or a part of it.
QRect windowPlace(const Stage &stage, Content &c, double wholeChance);

} // namespace brisolt::capture
