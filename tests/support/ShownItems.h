#pragma once

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

namespace brisolt::test {

// The texts a user can see under `item`: shown, not faded out, not empty.
inline QStringList visibleTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item->isVisible() || item->opacity() == 0)
        return texts;
    if (item->inherits("QQuickText")) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty())
            texts << text;
    }
    for (QQuickItem *child : item->childItems())
        texts << visibleTexts(child);
    return texts;
}

// A shown item by object name, through the visual tree (list delegates have
// no object parent).
inline QQuickItem *findVisible(QQuickItem *item, const QString &name)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *hit = findVisible(child, name))
            return hit;
    }
    return nullptr;
}

// The shown top-level window that holds a visible item of this name.
inline QQuickWindow *windowShowing(const QString &name)
{
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(w);
        if (quick && quick->isVisible() && findVisible(quick->contentItem(), name))
            return quick;
    }
    return nullptr;
}

} // namespace brisolt::test
