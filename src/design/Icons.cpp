/*
 * Maps icon names to bundled SVG resources through a table read once from the resources, and
 * renders those SVGs tinted. Every lookup goes through table(). knows() and names() see only the
 * listed names, while resourcePath() maps any other name to the fallback entry. sourceUrl(),
 * tintedSvg(), pixmap() and icon() all build on resourcePath(). The singleton is never deleted and
 * is handed to QML with C++ ownership.
 */
#include "Icons.h"

#include <QFile>
#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>

namespace brisolt {

namespace {

struct Table {
    QHash<QString, QString> paths; // name -> ":/brisolt/icons/outline/x.svg"
    QString fallback;
};

const Table &table()
{
    // Parsed once, on first use. If the table cannot be opened, both fields stay empty and
    // resourcePath() yields an empty string for every name.
    static const Table t = [] {
        Table result;
        QFile file(QStringLiteral(":/brisolt/icons/icons.table"));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("Icons: the icon table is missing from the build");
            return result;
        }
        for (const QByteArray &raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // Each line is "name file": "xmark outline/xmark" maps xmark to
            // ":/brisolt/icons/outline/xmark.svg". Lines with any other number of words are
            // skipped.
            const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
            if (parts.size() != 2)
                continue;
            const QString path = QStringLiteral(":/brisolt/icons/%1.svg").arg(parts[1]);
            // A repeated name replaces the earlier path, since QHash::insert overwrites.
            if (parts[0] == QLatin1String("fallback"))
                result.fallback = path;
            else
                result.paths.insert(parts[0], path);
        }
        return result;
    }();
    return t;
}

} // namespace

Icons &Icons::shared()
{
    static Icons *icons = new Icons;
    return *icons;
}

Icons *Icons::create(QQmlEngine *, QJSEngine *)
{
    Icons *icons = &shared();
    // Without this the engine could delete the object that shared() keeps handing out.
    QQmlEngine::setObjectOwnership(icons, QQmlEngine::CppOwnership);
    return icons;
}

bool Icons::knows(const QString &name)
{
    return table().paths.contains(name);
}

QStringList Icons::names()
{
    QStringList list = table().paths.keys();
    list.sort();
    return list;
}

QString Icons::resourcePath(const QString &name)
{
    return table().paths.value(name, table().fallback);
}

QUrl Icons::sourceUrl(const QString &name)
{
    // The ":/…" path becomes "qrc:/…", the URL form QML image sources accept.
    return QUrl(QStringLiteral("qrc") + resourcePath(name));
}

QByteArray Icons::tintedSvg(const QString &name, const QColor &color)
{
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // HexRgb drops alpha, so a translucent colour needs the opacity attribute below.
    const QByteArray rgb = color.name(QColor::HexRgb).toLatin1();
    svg.replace("currentColor", rgb);
    // Opacity goes on the root element so overlapping strokes do not darken.
    if (color.alphaF() < 1.0) {
        // For example, alpha 128 gives alphaF about 0.502, and ` opacity="0.502"` is inserted
        // right after "<svg".
        const QByteArray attr = " opacity=\"" + QByteArray::number(color.alphaF(), 'f', 3) + "\"";
        const int at = svg.indexOf("<svg");
        if (at >= 0)
            svg.insert(at + 4, attr);
    }
    return svg;
}

QPixmap Icons::pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    // For example, size 16 at ratio 1.5 gives a 24-pixel square; qMax keeps the side at least 1
    // for size 0.
    const int side = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(tintedSvg(name, color));
    // An unreadable or unknown SVG leaves the pixmap fully transparent rather than failing.
    if (renderer.isValid()) {
        QPainter painter(&pm);
        renderer.render(&painter);
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QIcon Icons::icon(const QString &name, const QColor &color)
{
    QIcon result;
    // Each size is rendered at ratio 1, so QIcon can pick the closest one.
    for (int size : {16, 22, 24, 32, 48})
        result.addPixmap(pixmap(name, size, color));
    return result;
}

} // namespace brisolt
