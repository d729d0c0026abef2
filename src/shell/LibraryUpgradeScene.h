#pragma once

#include "platform/LibraryStoreUpgrade.h"

#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QTimer>

class QQuickWindow;

namespace brisolt {

class SingleInstance;
class TerminationSignals;

// What the upgrade window shows: the step under way of those this start has
// to make, and the rows copied so far.
class LibraryUpgradeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the program")
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

public:
    explicit LibraryUpgradeModel(const LibraryStoreUpgrade &upgrade, QObject *parent = nullptr);

    QString progressText() const { return m_progressText; }
    // The window was closed: the program ends, the upgrade resumes next start.
    Q_INVOKABLE void quit() { Q_EMIT quitRequested(); }

Q_SIGNALS:
    void progressChanged();
    void quitRequested();

private:
    void refresh();

    const LibraryStoreUpgrade &m_upgrade;
    int m_fromVersion = 0;
    QString m_progressText;
    QTimer m_poll;
};

// The program's start over a library file of an older schema: a small window
// says "Updating your library…" while the steps run off the GUI thread, before
// any other window exists. The program and its tests compose it the same way.
class LibraryUpgradeScene {
public:
    // Whether the program's library file lacks steps of this program's schema.
    static bool needed();

    LibraryUpgradeScene();
    ~LibraryUpgradeScene();

    // Shows the window and brings the file up to date; a termination signal
    // or a close of the window stops it (the step under way rolls back and
    // the next start resumes it) and lets `instance` go at once. False when
    // the program is to end, as it is whenever it was asked to, even if the
    // last step got done; true when it goes on: upgraded, or failed, which
    // the library window then tells.
    bool run(TerminationSignals &termination, SingleInstance &instance);

    LibraryStoreUpgrade &upgrade() { return m_upgrade; }
    // While run() runs.
    QQuickWindow *window() const;

private:
    LibraryStoreUpgrade m_upgrade;
    LibraryUpgradeModel m_model;
    QQmlApplicationEngine m_engine;
};

} // namespace brisolt
