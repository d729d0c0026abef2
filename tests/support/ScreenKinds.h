#pragma once

#include "ScreenCanvas.h"
#include "ScreenContent.h"

// The painters of each kind of drawn screen and the desktop and windows they
// share.
namespace brisolt::test::screens {

struct Scene {
    Canvas &canvas;
    const Look &look;
    Content &content;
    // A kind's own arrangement when a caller fixed one; -1 lets the seed choose.
    int arrangement = -1;

    QFont sans(qreal px, QFont::Weight weight = QFont::Normal) const { return font(look.sans, px, weight); }
    QFont body(qreal px, QFont::Weight weight = QFont::Normal) const { return font(look.body, px, weight); }
    QFont mono(qreal px, QFont::Weight weight = QFont::Normal) const { return font(look.mono, px, weight); }
    const Palette &colors() const { return look.colors; }
};

// A line of `font`, `spacing` times its height, in whole pixels.
qreal lineHeight(const QFont &font, qreal spacing = 1.0);
// "Mar 14"
QString monthDay(const QDate &date);

// The desktop behind the windows, with a top bar or a dock where the seed
// puts one (and `dock` allows it); what is left for windows.
QRectF paintDesktop(Scene &scene, bool dock = true);
// A window of `frame` with a title bar; its inside below the bar.
QRectF paintWindow(Scene &scene, const QRectF &frame, const QString &title);
// A window filling `area`, or one floating in it with the desktop around.
QRectF placeWindow(Scene &scene, const QRectF &area, QSizeF wanted, const QString &title);
// A row of tool buttons drawn as icons (no text), `height` tall.
void paintToolIcons(Scene &scene, QPointF at, int count, qreal size);
// A filled rounded button with a centred label.
QRectF paintButton(Scene &scene, QPointF at, const QString &label, bool primary, const QFont &font);

// A table's column: its header and how its cells align; its width once fitted.
struct Column {
    QString header;
    bool right = false;
    qreal width = 0;
};
// Widths that hold each column's header and every cell, `pad` on each side.
void fitColumns(QList<Column> &columns, const QList<QStringList> &rows, const QFont &cells, const QFont &headers, qreal pad);
qreal totalWidth(const QList<Column> &columns);
// One row of a table, its cells recorded as one line; empty cells are skipped.
void paintRow(Scene &scene, QPointF at, qreal height, const QList<Column> &columns, const QStringList &cells, const QFont &font,
              const QColor &color, qreal pad);
// The words of `text` from its start that fit in `width`.
QString fitting(const QString &text, const QFont &font, qreal width);

void paintSpreadsheet(Scene &scene);
void paintInvoice(Scene &scene);
void paintTwoColumnArticle(Scene &scene);
void paintBankStatement(Scene &scene);
void paintCalendarWeek(Scene &scene);
void paintFormPage(Scene &scene);
void paintDashboard(Scene &scene);
void paintSettingsDialog(Scene &scene);
void paintTerminal(Scene &scene);
void paintCodeEditor(Scene &scene);
void paintChat(Scene &scene);
void paintWebPage(Scene &scene);
void paintFileList(Scene &scene);
void paintInbox(Scene &scene);

} // namespace brisolt::test::screens
