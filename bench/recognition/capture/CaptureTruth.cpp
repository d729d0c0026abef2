/*
 * Records where readable text lands on screen, so recognition output can be checked against it.
 * Three sources feed the single Truth instance. RecordingStyle catches Fusion's item text and
 * item-view cells as widgets paint, addLineEdits and addQuickTexts work out line edit and QML text
 * geometry from their properties, and addWords takes boxes that are already known. Each source
 * keeps only words whose box, less some slack for descenders, lies wholly inside the visible
 * region, in global logical coordinates. lines() then scales the boxes to native pixels, merges
 * cells that share a row key into table rows and sorts the result top to bottom.
 */
#include "Capture.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace brisolt::capture {

namespace {

// Keys entries by object identity: the pointer's value in hex, so each widget or item gets its own
// owner or row key while it exists.
QString keyOf(const void *p)
{
    return QString::number(quintptr(p), 16);
}

// The lines `text` is broken into in `width`, as QPainter breaks them.
QStringList layoutLines(const QString &text, const QFont &font, qreal width, bool wrap)
{
    // With wrap off, only '\n' breaks lines, so each paragraph is one line whatever its width.
    QStringList out;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        if (!wrap) {
            out << paragraph;
            continue;
        }
        // Word-wraps each paragraph at `width` the same way QPainter does, so the line starts
        // match what is painted.
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // The slice of the paragraph that this line covers, including any trailing space
            // (addText trims it before measuring alignment).
            out << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return out;
}

bool wholeIn(const QRectF &box, const QRegion &visible)
{
    // Descenders and the face's own leading may be cut; the letters may not.
    const qreal dy = box.height() * 0.12;
    const QRect inner = QRectF(box.left() + 1, box.top() + dy, box.width() - 2, box.height() - 2 * dy).toAlignedRect();
    // A box 2 px wide or less leaves an empty inner rectangle and is rejected. Otherwise any pixel
    // of the inner rectangle outside `visible` rejects the whole word.
    return !inner.isEmpty() && QRegion(inner).subtracted(visible).isEmpty();
}

} // namespace

// A function-local static: every recorder in the process writes into this one instance.
Truth &Truth::instance()
{
    static Truth truth;
    return truth;
}

void Truth::clear()
{
    // Drops the lines derived from painting and keeps those added through addWords, which sets
    // `placed`.
    m_lines.removeIf([](const auto &it) { return !it.value().placed; });
}

void Truth::reset()
{
    m_lines.clear();
}

void Truth::addLine(const QString &owner, const QString &text, const QFont &font, QPointF topLeft, const QRegion &visible,
                    const QString &rowKey, qreal cellX)
{
    // Each \S+ run becomes one word. Its x is the advance of all text before it, so spaces and
    // kerning up to the word count, and its height is the font's full height.
    const QFontMetricsF fm(font);
    static const QRegularExpression word(QStringLiteral("\\S+"));
    Line line{rowKey, cellX, {}};
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QRectF box(topLeft.x() + fm.horizontalAdvance(text.left(m.capturedStart())), topLeft.y(), fm.horizontalAdvance(m.captured()),
                         fm.height());
        if (wholeIn(box, visible))
            line.words.append({m.captured(), box.toAlignedRect(), -1});
    }
    // Keyed by owner, text and position, so painting the same text at the same place again
    // replaces the old entry instead of adding a duplicate.
    const QString key =
        owner + QLatin1Char('|') + text + QLatin1Char('|') + QString::number(topLeft.x()) + QLatin1Char(',') + QString::number(topLeft.y());
    // If nothing is wholly visible any more, for example after scrolling, the earlier record of
    // this text at this spot is removed.
    if (line.words.isEmpty())
        m_lines.remove(key);
    else
        m_lines.insert(key, line);
}

void Truth::addWords(const QString &owner, const QList<DrawnWord> &words, const QRegion &visible)
{
    Line line;
    // Marked placed so clear() keeps these lines.
    line.placed = true;
    for (const DrawnWord &w : words) {
        if (wholeIn(QRectF(w.box), visible))
            line.words << w;
    }
    if (!line.words.isEmpty())
        m_lines.insert(owner + QLatin1Char('|') + QString::number(m_lines.size()), line);
}

void Truth::addText(const QString &owner, const QString &text, const QFont &font, const QRectF &rect, int flags, const QRegion &visible,
                    const QString &rowKey, qreal cellX)
{
    const QFontMetricsF fm(font);
    // Block height: n lines times the line spacing, less the one leading that no final line is
    // followed by. Example: 3 lines with spacing 17 and leading 1 give 50; centred in a rect at
    // top 10 and height 70, y = 10 + (70-50)/2 = 20.
    const QStringList lines = layoutLines(text, font, rect.width(), flags & Qt::TextWordWrap);
    const qreal height = lines.size() * fm.lineSpacing() - fm.leading();
    qreal y = rect.top();
    if (flags & Qt::AlignBottom)
        y = rect.bottom() - height;
    else if (flags & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - height) / 2;
    // Text drawn in a rectangle is clipped to it.
    const QRegion shown = (flags & Qt::TextDontClip) ? visible : visible & rect.toAlignedRect().adjusted(-1, -1, 1, 1);
    for (const QString &l : lines) {
        // A line of only whitespace is measured as empty and not recorded, but it still takes up a
        // line's height below.
        const QString trimmed = l.trimmed().isEmpty() ? QString() : l;
        // A trailing space is left out of the width so that right and centre alignment line up
        // with the painted glyphs.
        const qreal width = fm.horizontalAdvance(trimmed.endsWith(QLatin1Char(' ')) ? trimmed.trimmed() : trimmed);
        qreal x = rect.left();
        if (flags & Qt::AlignRight)
            x = rect.right() - width;
        else if (flags & Qt::AlignHCenter)
            x = rect.left() + (rect.width() - width) / 2;
        if (!trimmed.isEmpty())
            addLine(owner, trimmed, font, QPointF(x, y), shown, rowKey, cellX);
        y += fm.lineSpacing();
    }
}

void Truth::addLineEdits(QWidget *window)
{
    for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        // Fields that are hidden, empty or not in Normal echo mode are skipped, since masked or
        // hidden text shows no readable characters.
        if (!edit->isVisible() || edit->displayText().isEmpty() || edit->echoMode() != QLineEdit::Normal)
            continue;
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        // Rebuilds the frame option the line edit paints with, so the style returns the same
        // content rectangle.
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        option.state |= QStyle::State_Sunken;
        // The line edit's own margins (QLineEditPrivate's horizontal 2, vertical 1).
        const QRect r = edit->style()
                            ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                            .marginsRemoved(edit->textMargins())
                            .adjusted(2, 1, -2, -1);
        const QFontMetricsF fm(edit->font());
        const QString text = edit->displayText();
        const qreal width = fm.horizontalAdvance(text);
        // Scrolled: a part of it is out of the field.
        if (width > r.width())
            continue;
        qreal x = r.left();
        if (edit->alignment() & Qt::AlignRight)
            x = r.right() - width;
        else if (edit->alignment() & Qt::AlignHCenter)
            x = r.left() + (r.width() - width) / 2;
        const QPoint origin = edit->mapToGlobal(QPoint(0, 0));
        // The visible part of the field, cut to the text area plus 2 px, then moved into the
        // global coordinates used by all other records.
        QRegion visible = edit->visibleRegion() & r.adjusted(-2, -2, 2, 2);
        visible.translate(origin);
        // Vertically centred by the font height, the same way the line edit places its text.
        addLine(keyOf(edit), text, edit->font(), QPointF(x, r.top() + (r.height() - fm.height()) / 2) + origin, visible);
    }
}

void Truth::addQuickTexts(QQuickWindow *window)
{
    // Scene coordinates become global ones by adding this origin. The clip and cellX stay in scene
    // coordinates until the end.
    const QPointF origin = window->mapToGlobal(QPoint(0, 0));
    // The cells of a row of a ListView's table are in an item named "row:...".
    const std::function<void(QQuickItem *, QRectF, QString)> walk = [&](QQuickItem *item, QRectF clip, QString row) {
        // Returns before the children, so a hidden or nearly transparent item hides its whole
        // subtree.
        if (!item->isVisible() || item->opacity() < 0.05)
            return;
        if (item->objectName().startsWith(QLatin1String("row:")))
            row = keyOf(item);
        // A clipping item narrows the clip of every descendant to its clip rectangle in scene
        // coordinates.
        if (item->clip())
            clip &= item->mapRectToScene(item->clipRect());
        const bool text = item->inherits("QQuickText");
        const bool input = item->inherits("QQuickTextInput");
        // Text items that report truncated are elided on screen, so their `text` property is not
        // what is shown and they are skipped.
        if ((text || input) && !(text && item->property("truncated").toBool())) {
            const QString shown = item->property(input ? "displayText" : "text").toString();
            const QFont font = item->property("font").value<QFont>();
            const qreal left = item->property("leftPadding").toReal(), right = item->property("rightPadding").toReal();
            const qreal top = item->property("topPadding").toReal(), bottom = item->property("bottomPadding").toReal();
            const QRectF inside(left, top, item->width() - left - right, item->height() - top - bottom);
            const qreal contentWidth = item->property("contentWidth").toReal();
            const qreal contentHeight = item->property("contentHeight").toReal();
            // The effective alignment takes mirroring into account. Its values are the
            // Qt::Alignment bits, so they can be tested with the same masks.
            const int h = item->property("effectiveHorizontalAlignment").isValid() ? item->property("effectiveHorizontalAlignment").toInt()
                                                                                   : item->property("horizontalAlignment").toInt();
            const int v = item->property("verticalAlignment").toInt();
            const bool wrap = text && item->property("wrapMode").toInt() != 0;
            // A field scrolled sideways shows a part of its text.
            if (!shown.isEmpty() && !(input && contentWidth > inside.width() + 1)) {
                qreal y = inside.top();
                if (v & Qt::AlignBottom)
                    y = inside.bottom() - contentHeight;
                else if (v & Qt::AlignVCenter)
                    y = inside.top() + (inside.height() - contentHeight) / 2;
                // The text block has contentHeight and is placed inside the padding by vertical
                // alignment, then mapped to the scene.
                const QRectF box = item->mapRectToScene(QRectF(inside.left(), y, inside.width(), contentHeight));
                const QRegion visible = QRegion((clip & QRectF(QPointF(0, 0), window->size())).translated(origin).toAlignedRect());
                // TextDontClip is set because the item's clip is already part of `visible`, so
                // addText does not cut again at the text box.
                const int flags = (h & (Qt::AlignRight | Qt::AlignHCenter)) | (wrap ? Qt::TextWordWrap : 0) | Qt::TextDontClip;
                // cellX is the box's left in scene coordinates. All cells of a row come from one
                // window, so comparing them still orders the cells.
                addText(keyOf(item), shown, font, box.translated(origin), flags, visible, row, box.left());
            }
        }
        for (QQuickItem *child : item->childItems())
            walk(child, clip, row);
    };
    walk(window->contentItem(), QRectF(QPointF(0, 0), window->size()), QString());
}

QList<test::DrawnLine> Truth::lines(double scale, const QRect &screen) const
{
    // Example: scale 1.25 and screen (0,0,1280x800) give native (0,0,1600x1000). A word box
    // (10,20,40x16) becomes (12.5,25,50x20), aligned to (12,25,51x20).
    const QRect native(screen.topLeft() * scale, screen.size() * scale);
    const auto toScreen = [&](const DrawnWord &w) {
        const QRectF r(w.box.x() * scale, w.box.y() * scale, w.box.width() * scale, w.box.height() * scale);
        // Any word whose scaled box does not fit inside the native screen is dropped by the
        // contains() checks below.
        return DrawnWord{w.text, r.toAlignedRect().intersected(native.adjusted(0, 0, 1, 1)), w.cell};
    };
    QMap<QString, QList<const Line *>> rows;
    QList<test::DrawnLine> out;
    for (const Line &line : m_lines) {
        // Lines with a row key are held back and merged per row. Every other line becomes one
        // output line as it is.
        if (!line.rowKey.isEmpty()) {
            rows[line.rowKey] << &line;
            continue;
        }
        test::DrawnLine l;
        for (const DrawnWord &w : line.words) {
            if (native.contains(toScreen(w).box))
                l.words << toScreen(w);
        }
        if (!l.words.isEmpty())
            out << l;
    }
    for (const QList<const Line *> &cells : std::as_const(rows)) {
        // Cell indices are the ranks of the distinct cell lefts. Example: cells at 100, 250 and
        // 100 give lefts [100, 250] and indices 0, 1, 0.
        QList<qreal> lefts;
        for (const Line *c : cells) {
            if (!lefts.contains(c->cellX))
                lefts << c->cellX;
        }
        std::sort(lefts.begin(), lefts.end());
        test::DrawnLine row;
        for (const Line *c : cells) {
            for (const DrawnWord &w : c->words) {
                DrawnWord s = toScreen(w);
                s.cell = int(lefts.indexOf(c->cellX));
                if (native.contains(s.box))
                    row.words << s;
            }
        }
        // Orders the words by cell, then by x inside each cell. The stable sort keeps text order
        // for words that tie.
        std::stable_sort(row.words.begin(), row.words.end(),
                         [](const DrawnWord &a, const DrawnWord &b) { return a.cell != b.cell ? a.cell < b.cell : a.box.x() < b.box.x(); });
        QList<int> cellsSeen;
        for (const DrawnWord &w : row.words) {
            if (!cellsSeen.contains(w.cell))
                cellsSeen << w.cell;
        }
        // A row of which one cell shows is a plain line.
        row.tableRow = cellsSeen.size() > 1;
        if (!row.words.isEmpty())
            out << row;
    }
    // Sorts by the top of each line's first word, then by its left. Every line here has at least
    // one word, so first() is valid.
    std::stable_sort(out.begin(), out.end(), [](const test::DrawnLine &a, const test::DrawnLine &b) {
        const QRect &x = a.words.first().box, &y = b.words.first().box;
        return x.y() != y.y() ? x.y() < y.y() : x.x() < y.x();
    });
    return out;
}

// Wraps a fresh Fusion style, so all scenes draw the same way whatever the platform default is.
RecordingStyle::RecordingStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void RecordingStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled, const QString &text,
                                  QPalette::ColorRole textRole) const
{
    // Paints first and records after, so recording never changes what appears.
    QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
    // Only painting straight onto a widget is recorded. Other devices, such as pixmaps, have no
    // on-screen position to map to.
    auto *widget = dynamic_cast<QWidget *>(painter->device());
    // m_quiet is set while drawControl paints item-view cells, which it records itself, so those
    // cells are not recorded twice.
    if (m_quiet || text.isEmpty() || !widget)
        return;
    const QRectF r = painter->worldTransform().mapRect(QRectF(rect));
    QRegion visible = widget->visibleRegion();
    if (painter->hasClipping())
        visible &= painter->worldTransform().mapRect(painter->clipBoundingRect()).toAlignedRect();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    visible.translate(origin);
    // When the flags process mnemonics, the '&' markers are not painted, so they are removed from
    // the recorded text too.
    const QString shown = (flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)) ? stripMnemonic(text) : text;
    // Inside a horizontal header label every section shares one row key, so lines() merges the
    // sections into one table row with cells ordered by x.
    const QString row = m_header ? keyOf(m_header) + QStringLiteral(":header") : QString();
    Truth::instance().addText(keyOf(widget), shown, painter->font(), r.translated(origin), flags, visible, row, r.left() + origin.x());
}

void RecordingStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    if (element == CE_HeaderLabel) {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        // Only horizontal headers form a row. m_header is cleared straight after the label draws,
        // so other text is never tagged.
        if (header && header->orientation == Qt::Horizontal)
            m_header = widget;
        QProxyStyle::drawControl(element, option, painter, widget);
        m_header = nullptr;
        return;
    }
    if (element != CE_ItemViewItem) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Paints the cell with recording turned off, then records its text from the same geometry that
    // QCommonStyle uses.
    m_quiet = true;
    QProxyStyle::drawControl(element, option, painter, widget);
    m_quiet = false;
    const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
    auto *device = dynamic_cast<QWidget *>(painter->device());
    if (!item || !device || !(item->features & QStyleOptionViewItem::HasDisplay) || item->text.isEmpty())
        return;
    // As QCommonStyle lays out an item's text: its margins, one line, elided.
    const int margin = proxy()->pixelMetric(PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRectF textRect = QRectF(proxy()->subElementRect(SE_ItemViewItemText, item, widget).adjusted(margin, 0, -margin, 0));
    const QFontMetricsF fm(item->font);
    QString shown = item->text;
    // Newlines become line separators, so the text stays one paragraph and addText records it as
    // one line, the way the cell paints it.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Elided with the item's own elide mode only when too wide, so the recorded words are the ones
    // the cell shows.
    if (fm.horizontalAdvance(shown) > textRect.width())
        shown = fm.elidedText(shown, item->textElideMode, textRect.width());
    const QRectF r = painter->worldTransform().mapRect(textRect);
    QRegion visible = device->visibleRegion();
    if (painter->hasClipping())
        visible &= painter->worldTransform().mapRect(painter->clipBoundingRect()).toAlignedRect();
    const QPoint origin = device->mapToGlobal(QPoint(0, 0));
    visible.translate(origin);
    // The view, model row and internal id form the key, so every column of one model row shares a
    // row, while different parents' rows stay apart.
    const QString row = QStringLiteral("%1:%2:%3").arg(keyOf(widget)).arg(item->index.row()).arg(item->index.internalId());
    Truth::instance().addText(keyOf(device), shown, item->font, r.translated(origin), int(item->displayAlignment), visible, row,
                              r.left() + origin.x());
}

QPalette fusionPalette(bool dark, Content &c)
{
    // Light scenes use Fusion's own palette. Dark scenes derive every shade from one window grey.
    if (!dark)
        return QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    // The dark palette Fusion programs set for themselves.
    const int window = c.pickOf(QList<int>{43, 45, 53});
    QPalette p;
    p.setColor(QPalette::Window, QColor(window, window, window));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(window - 14, window - 14, window - 14));
    p.setColor(QPalette::AlternateBase, QColor(window + 10, window + 10, window + 10));
    p.setColor(QPalette::ToolTipBase, QColor(window, window, window));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(window, window, window));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Light, QColor(window + 30, window + 30, window + 30));
    p.setColor(QPalette::Midlight, QColor(window + 15, window + 15, window + 15));
    p.setColor(QPalette::Mid, QColor(window - 10, window - 10, window - 10));
    p.setColor(QPalette::Dark, QColor(window - 18, window - 18, window - 18));
    p.setColor(QPalette::Shadow, QColor(20, 20, 20));
    // Disabled text of all three kinds is mid grey, whichever grey was picked.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    return p;
}

// Removes mnemonic markers the way they paint: "&File" gives "File", "&&" gives one "&", and a
// lone trailing '&' is dropped.
QString stripMnemonic(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        else if (text.at(i) == QLatin1Char('&'))
            continue;
        out += text.at(i);
    }
    return out;
}

QString family(const QString &name)
{
    // A missing family would make Qt substitute another font. The run stops instead, since the
    // scene's variant string names the requested family.
    if (!QFontDatabase::hasFamily(name))
        qFatal("the font family %s is not installed (tools/debian-packages.txt)", qPrintable(name));
    return name;
}

namespace {

// A borderless full-screen gradient shown behind windows that do not cover the whole screen.
class Desktop : public QWidget {
public:
    Desktop(QColor top, QColor bottom)
        : m_top(top)
        , m_bottom(bottom)
    {
        setWindowFlag(Qt::FramelessWindowHint);
        // Opaque paint: paintEvent fills every pixel, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, m_top);
        g.setColorAt(1, m_bottom);
        p.fillRect(rect(), g);
    }

private:
    QColor m_top, m_bottom;
};

} // namespace

QWidget *desktop(const Stage &stage, Content &c)
{
    // Some pairs have equal ends and give a flat colour instead of a gradient.
    static const QList<std::pair<QColor, QColor>> grounds = {
        {QColor(0x3b6ea5), QColor(0x1d3c61)}, {QColor(0x8fb3c9), QColor(0x8fb3c9)}, {QColor(0x5c4b7d), QColor(0x2a1f3d)},
        {QColor(0x2f5d50), QColor(0x2f5d50)}, {QColor(0x111111), QColor(0x111111)}, {QColor(0xd9cbb5), QColor(0xa08e74)},
    };
    const auto &[top, bottom] = c.pickOf(grounds);
    // The caller takes ownership of the returned widget. The scenes keep it in their `keep` list.
    auto *w = new Desktop(top, bottom);
    w->setGeometry(stage.screen);
    w->show();
    return w;
}

QRect windowPlace(const Stage &stage, Content &c, double wholeChance)
{
    // With probability wholeChance the window fills the screen. Otherwise it gets a random size
    // and position that keep it fully on screen.
    if (c.chance(wholeChance))
        return stage.screen;
    // Example: on a 1280x800 screen, 70% and 80% give 896x640, then x lies between 0 and 384 and y
    // between 0 and 160.
    const QSize size(stage.screen.width() * c.between(62, 86) / 100, stage.screen.height() * c.between(70, 92) / 100);
    return QRect(QPoint(c.between(0, stage.screen.width() - size.width()), c.between(0, stage.screen.height() - size.height())), size);
}

} // namespace brisolt::capture
