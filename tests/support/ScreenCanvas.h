#pragma once

#include "DrawnScreens.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <optional>

// What the drawn screens are made with: a canvas that records each word as
// it draws it, and the look a seed chose.
namespace brisolt::test::screens {

// The colours of one window in one theme.
struct Palette {
    QColor desktop;
    QColor window; // the window's main ground
    QColor chrome; // title bar and toolbars
    QColor sidebar;
    QColor raised; // fields, cards, bubbles
    QColor border;
    QColor grid;
    QColor text;
    QColor secondary;
    QColor muted;
    QColor accent;
    QColor onAccent;
    QColor link;
    QColor selection;
};

// What a seed chose for one picture.
struct Look {
    QSize screen;
    double scale = 1;
    bool dark = false;
    bool plainDesktop = false;
    QString sans;
    QString serif;
    QString mono;
    // The body text's family and size (layout pixels).
    QString body;
    int textPx = 13;
    Palette colors;

    QSizeF layout() const { return QSizeF(screen) / scale; }
    QString describe() const;
};

// Stops the process when `family` is not installed: another family standing
// in would measure the wrong thing.
void requireFamily(const QString &family);
QFont font(const QString &family, qreal pixels, QFont::Weight weight = QFont::Normal, bool italic = false);
qreal advance(const QString &text, const QFont &font);

// Calls `each(start, end)` for every run of `text` between white space.
template<typename Each>
void forEachWord(const QString &text, Each each)
{
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        each(i, end);
        i = end;
    }
}

// Contrast ratio of two colours, as WCAG measures it.
double contrast(const QColor &a, const QColor &b);
// `wanted`, moved away from `ground` until it reads at `ratio` or better.
QColor legible(const QColor &wanted, const QColor &ground, double ratio);

// A picture of `screen` pixels drawn at `scale`: every coordinate given to it
// is in layout pixels. Text goes through text(), which records each of its
// words with its box in picture pixels.
class Canvas {
public:
    Canvas(QSize screen, double scale);

    QPainter &painter() { return m_painter; }
    QSizeF size() const { return m_size; }

    void fill(const QRectF &rect, const QColor &color, qreal radius = 0);
    void outline(const QRectF &rect, const QColor &color, qreal radius = 0, qreal width = 1);
    void line(QPointF from, QPointF to, const QColor &color, qreal width = 1);
    void circle(QPointF centre, qreal radius, const QColor &color);

    // Draws `text` with its top left at `at` and returns its width. Its colour
    // is kept from falling below an easy read on what is under it.
    qreal text(const QString &text, const QFont &font, const QColor &color, QPointF at);
    // Aligned in `box` (left, right or centred), centred vertically.
    qreal text(const QString &text, const QFont &font, const QColor &color, const QRectF &box, Qt::Alignment align = Qt::AlignLeft);

    // Texts drawn between these are the cells of one table row, or (not a
    // table) pieces of one line drawn in several colours.
    void beginRow(bool table = true);
    void endRow();

    // Ends the drawing: the picture, and the lines drawn on it.
    QImage finish(QList<DrawnLine> *lines);

private:
    QColor groundUnder(const QRect &box) const;

    QImage m_image;
    QPainter m_painter;
    QSizeF m_size;
    double m_scale;
    QList<DrawnLine> m_lines;
    std::optional<DrawnLine> m_row;
    int m_cell = 0;
    // Where the last text drawn in a line ended, when it ended in a word.
    std::optional<QPointF> m_pieceEnd;
};

} // namespace brisolt::test::screens
