#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace brisolt {

// Platform symbol names ("tray.full", "xmark", a capsule's systemImage) mapped
// to the SVG icons bundled with the program. Only names in the table resolve;
// anything else gets the fallback icon, so a stored name can never turn into
// a path.
//   QML:  SymbolIcon { name: "tray.full"; color: Theme.textSecondary; size: 14 }
//         Image { source: Icons.source("xmark") }      (untinted, black)
//         Icons.contains(name)                         (known name?)
//   C++:  Icons::sourceUrl("tray.full"), Icons::pixmap("moon", 16, color),
//         Icons::icon("tray.full", color)
class Icons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Icons &shared();
    static Icons *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE QUrl source(const QString &name) const { return sourceUrl(name); }
    Q_INVOKABLE bool contains(const QString &name) const { return knows(name); }

    static QUrl sourceUrl(const QString &name);
    static bool knows(const QString &name);
    // Every symbol name in the table, sorted.
    static QStringList names();
    // Resource path (":/…") of the SVG for a name, the fallback's for unknown names.
    static QString resourcePath(const QString &name);

    // The SVG with its "currentColor" strokes and fills set to `color`.
    static QByteArray tintedSvg(const QString &name, const QColor &color);
    static QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString &name, const QColor &color);

private:
    Icons() = default;
};

} // namespace brisolt
