#pragma once

#include <QQuickItem>
#include <QString>

namespace brisolt::test {

// An item of a window by object name, through the visual tree (list
// delegates have no object parent).
inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    }
    return nullptr;
}

// The same, among the items that show.
inline QQuickItem *findShownItem(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *hit = findShownItem(child, name))
            return hit;
    }
    return nullptr;
}

// The shown item whose `property` reads `value`.
inline QQuickItem *findByProperty(QQuickItem *root, const char *property, const QString &value)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->property(property).toString() == value)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findByProperty(child, property, value))
            return found;
    }
    return nullptr;
}

// A popup or menu declared in some item of the window (they are no items themselves).
inline QObject *findPopup(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (QObject *hit = item->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return hit;
    for (QQuickItem *child : item->childItems()) {
        if (QObject *hit = findPopup(child, name))
            return hit;
    }
    return nullptr;
}

// An item of a window's scene, or an object declared in one (a dialog, a popup).
inline QObject *findIn(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (QObject *declared = root->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return declared;
    for (QQuickItem *child : root->childItems()) {
        if (QObject *found = findIn(child, name))
            return found;
    }
    return nullptr;
}

inline QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What a popup draws, where Qt put it: the item that holds its background.
inline QQuickItem *drawnItem(QObject *popup)
{
    auto *background = popup->property("background").value<QQuickItem *>();
    return background ? background->parentItem() : nullptr;
}

} // namespace brisolt::test
