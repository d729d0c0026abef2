/*
 * Declares a bucket as a persistent model whose four fields are read and written by enumerator,
 * with Qt properties exposing them to Qt's property system in display-friendly types.
 */
#pragma once

#include "platform/Date.h"
#include "platform/PersistentModel.h"

#include <QDateTime>
#include <QUuid>
#include <optional>

namespace brisolt {

// A named, coloured group of screenshots kept in the library; screenshots refer
// to it, and deleting one of them leaves the bucket.
class Bucket : public PersistentModel {
    Q_OBJECT
    Q_PROPERTY(QString id READ idText NOTIFY idChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QVariant colorHex READ colorHexValue NOTIFY colorHexChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAtDateTime NOTIFY createdAtChanged)

public:
    // These enumerators are passed to value() and setValue(), and follow the same order as the
    // fields listed in entitySchema().
    enum Field { IdField, NameField, ColorHexField, CreatedAtField };

    Bucket(const QUuid &id, const QString &name, const std::optional<QString> &colorHex, Date createdAt);

    static const EntitySchema &entitySchema();

    QUuid id() const { return value(IdField).toUuid(); }
    void setId(const QUuid &v) { setValue(IdField, v); }
    QString name() const { return value(NameField).toString(); }
    void setName(const QString &v) { setValue(NameField, v); }
    std::optional<QString> colorHex() const;
    void setColorHex(const std::optional<QString> &v) { setValue(ColorHexField, v ? QVariant(*v) : QVariant()); }
    // Stored as a double of seconds since the reference date, which is what setCreatedAt writes.
    Date createdAt() const { return Date{value(CreatedAtField).toDouble()}; }
    void setCreatedAt(Date v) { setValue(CreatedAtField, v.secondsSinceReferenceDate); }

Q_SIGNALS:
    void idChanged();
    void nameChanged();
    void colorHexChanged();
    void createdAtChanged();

private:
    // Private, so new buckets come from the public constructor or from the schema's create
    // factory.
    Bucket();
    QString idText() const;
    // Returns the raw value, so the property reads as null when no colour is set.
    QVariant colorHexValue() const { return value(ColorHexField); }
    QDateTime createdAtDateTime() const { return createdAt().toDateTime(); }
};

} // namespace brisolt
