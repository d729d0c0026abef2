#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>

namespace brisolt {

class ShotCountSource;

// The first-screenshot step: waits for the library to hold more screenshots
// than when the page first showed, then celebrates. Every button finishes
// onboarding; the step never talks to the capture pipeline.
//   QML: TryItStepModel { } — snapshotBaseline() on appear, celebrating, primaryTitle
class TryItStep : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TryItStepModel)
    Q_PROPERTY(bool celebrating READ celebrating NOTIFY celebratingChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY celebratingChanged)
    Q_PROPERTY(int baseline READ baseline NOTIFY baselineChanged)
    // The keys shown for taking a screenshot of an area: the desktop's own
    // screenshot key, which on the common desktops lets the user drag a box.
    Q_PROPERTY(QStringList captureKeys READ captureKeys CONSTANT)

public:
    explicit TryItStep(QObject *parent = nullptr);
    explicit TryItStep(ShotCountSource &shots, QObject *parent = nullptr);

    bool celebrating() const { return m_celebrating; }
    int baseline() const { return m_baseline; }
    bool snapshotted() const { return m_snapshotted; }
    QString primaryTitle() const
    {
        return m_celebrating ? QStringLiteral("Open library") : QStringLiteral("Take it later");
    }

    static QStringList captureKeys() { return {QStringLiteral("PrtSc")}; }

    // The page came on screen; only the first time counts.
    Q_INVOKABLE void snapshotBaseline();
    void shotCountChanged(int count);

Q_SIGNALS:
    void celebratingChanged();
    void baselineChanged();

private:
    QPointer<ShotCountSource> m_shots;
    int m_baseline = 0;
    bool m_celebrating = false;
    bool m_snapshotted = false;
};

} // namespace brisolt
