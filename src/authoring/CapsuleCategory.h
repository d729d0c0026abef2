#pragma once

#include "CapsuleTemplate.h"

#include <QList>
#include <QMetaType>
#include <QString>

namespace brisolt {

// One of the four groups of starter templates of the built-in catalogue.
struct CapsuleCategory {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QString systemImage MEMBER systemImage CONSTANT)
    Q_PROPERTY(QString composerContext MEMBER composerContext CONSTANT)
public:
    QString id;
    QString name;
    QString description;
    QString systemImage;
    QList<CapsuleTemplate> specifics; // display order
    // Steers the language model when the user asks it for a capsule of this kind.
    QString composerContext;

    // The catalogue, built once per process on the first call from any thread
    // and never changed afterwards, so group ids stay the same for the whole
    // run (and differ from one run to the next).
    static const QList<CapsuleCategory> &all();
};

} // namespace brisolt

Q_DECLARE_METATYPE(brisolt::CapsuleCategory)
