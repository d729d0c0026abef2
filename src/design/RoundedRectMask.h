#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace brisolt {

// A containment mask for an item drawn as a rounded rectangle, so that its
// corners outside the shape take no clicks and no hover:
//   containmentMask: RoundedRectMask { item: card; radius: 18 }
class RoundedRectMask : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *item MEMBER m_item NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)
public:
    using QObject::QObject;

    Q_INVOKABLE bool contains(const QPointF &point) const;

Q_SIGNALS:
    void changed();

private:
    QPointer<QQuickItem> m_item;
    qreal m_radius = 0;
};

} // namespace brisolt
