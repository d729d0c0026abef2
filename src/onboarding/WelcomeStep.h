#pragma once

#include <QObject>
#include <QQmlEngine>
#include <functional>

namespace brisolt {

// The welcome step: plays the welcome sound the first time it is shown, and
// its one button only moves the flow on.
//   QML: WelcomeStepModel { } — playWelcomeSound() on appear, signInLabel
class WelcomeStep : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WelcomeStepModel)
    Q_PROPERTY(QString signInLabel READ signInLabel CONSTANT)
    Q_PROPERTY(bool hasPlayedSound READ hasPlayedSound NOTIFY hasPlayedSoundChanged)

public:
    explicit WelcomeStep(QObject *parent = nullptr);
    WelcomeStep(std::function<void()> playSound, QObject *parent = nullptr);

    // No platform sign-in exists here: the button keeps its place and only continues.
    static QString signInLabel() { return QStringLiteral("Continue"); }
    bool hasPlayedSound() const { return m_hasPlayedSound; }

    // At most once per step: a second appearance of the same step stays quiet,
    // and so does a step whose sound could not be played.
    Q_INVOKABLE void playWelcomeSound();

Q_SIGNALS:
    void hasPlayedSoundChanged();

private:
    std::function<void()> m_playSound;
    bool m_hasPlayedSound = false;
};

} // namespace brisolt
