#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <functional>
#include <optional>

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
    // Whether that key saves into the watched folder; where it does not, the
    // step offers the program's own "Capture selection" instead.
    Q_PROPERTY(bool keySavesToFolder READ keySavesToFolder CONSTANT)

public:
    // What the step needs of the desktop.
    struct Desktop {
        std::function<bool()> keySavesToFolder;
        std::function<void()> captureSelection;
        // The desktop's screenshot settings and the program's capture command.
        static Desktop program();
    };

    explicit TryItStep(QObject *parent = nullptr);
    explicit TryItStep(ShotCountSource &shots, QObject *parent = nullptr);
    TryItStep(ShotCountSource &shots, Desktop desktop, QObject *parent = nullptr);

    bool celebrating() const { return m_celebrating; }
    int baseline() const { return m_baseline; }
    bool snapshotted() const { return m_snapshotted; }
    QString primaryTitle() const { return m_celebrating ? QStringLiteral("Open library") : QStringLiteral("Take it later"); }

    static QStringList captureKeys() { return {QStringLiteral("PrtSc")}; }
    bool keySavesToFolder() const;

    // "Capture selection": the screenshot lands in the watched folder like
    // any other and is counted as it arrives.
    Q_INVOKABLE void captureSelection();

    // The page came on screen; only the first time counts.
    Q_INVOKABLE void snapshotBaseline();
    void shotCountChanged(int count);

Q_SIGNALS:
    void celebratingChanged();
    void baselineChanged();

private:
    QPointer<ShotCountSource> m_shots;
    Desktop m_desktop;
    mutable std::optional<bool> m_keySavesToFolder;
    int m_baseline = 0;
    bool m_celebrating = false;
    bool m_snapshotted = false;
};

} // namespace brisolt
