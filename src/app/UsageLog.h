/*
 * Declares UsageLog as a PersistentModel whose columns are exposed as read-only Qt properties with
 * change signals. Every getter reads its slot through value(Field) and converts it. Only the full
 * constructor is public; the default one is private and is used by the schema's create hook and by
 * that constructor through delegation. The cost property has no storage of its own and is
 * signalled whenever model or either token count signals.
 */
#pragma once

#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/PersistentModel.h"

#include <QDateTime>
#include <QUuid>
#include <optional>

namespace brisolt {

// One call to a remote language model: when, what for ("routing" or
// "composer"), which model and how many tokens went each way.
class UsageLog : public PersistentModel {
    Q_OBJECT
    Q_PROPERTY(QString id READ idText NOTIFY idChanged)
    Q_PROPERTY(QDateTime timestamp READ timestampDateTime NOTIFY timestampChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY kindChanged)
    Q_PROPERTY(QString model READ model NOTIFY modelChanged)
    Q_PROPERTY(qint64 inputTokens READ inputTokens NOTIFY inputTokensChanged)
    Q_PROPERTY(qint64 outputTokens READ outputTokens NOTIFY outputTokensChanged)
    Q_PROPERTY(QVariant screenshotID READ screenshotIDValue NOTIFY screenshotIDChanged)
    Q_PROPERTY(double estimatedCostUSD READ estimatedCostUSD NOTIFY estimatedCostUSDChanged)

public:
    // Values double as indexes into the schema's field list, so their order must match the entries
    // in entitySchema().
    enum Field { IdField, TimestampField, KindField, ModelField, InputTokensField, OutputTokensField, ScreenshotIDField };

    // The id and timestamp are generated here; clock only decides the timestamp and defaults to
    // the system clock.
    UsageLog(const QString &kind, const QString &model, qint64 inputTokens, qint64 outputTokens, const std::optional<QUuid> &screenshotID,
             const Clock &clock = Clock::system());

    static const EntitySchema &entitySchema();

    QUuid id() const { return value(IdField).toUuid(); }
    // Rebuilds a Date from the stored seconds count set by the constructor.
    Date timestamp() const { return Date{value(TimestampField).toDouble()}; }
    QString kind() const { return value(KindField).toString(); }
    QString model() const { return value(ModelField).toString(); }
    qint64 inputTokens() const { return value(InputTokensField).toLongLong(); }
    qint64 outputTokens() const { return value(OutputTokensField).toLongLong(); }
    // Empty when the stored value is a null QVariant.
    std::optional<QUuid> screenshotID() const;

    // US dollars by the model's per-token rates; computed on each read.
    double estimatedCostUSD() const { return estimatedCostUSD(model(), inputTokens(), outputTokens()); }
    // Static so the same rates can be applied to values that are not in a record.
    static double estimatedCostUSD(const QString &model, qint64 inputTokens, qint64 outputTokens);

Q_SIGNALS:
    void idChanged();
    void timestampChanged();
    void kindChanged();
    void modelChanged();
    void inputTokensChanged();
    void outputTokensChanged();
    void screenshotIDChanged();
    void estimatedCostUSDChanged();

private:
    // Leaves every field unset; it is reached only through the schema's create hook or the public
    // constructor.
    UsageLog();
    QString idText() const;
    // Converts for the timestamp property, which QML reads as a QDateTime.
    QDateTime timestampDateTime() const { return timestamp().toDateTime(); }
    // A null QVariant when there is no screenshot, otherwise the UUID as a string.
    QVariant screenshotIDValue() const;
};

} // namespace brisolt
