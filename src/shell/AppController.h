#pragma once

#include "window/TrayPanelModel.h"

#include <QObject>
#include <QQmlEngine>
#include <memory>

namespace brisolt {

class LaunchSteps;
class PreferencesService;

// What the windows ask of the program as a whole: open the other windows,
// run the launch task when the library window first shows, quit.
class AppController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the program")
    // The tray panel's content, made on first use.
    Q_PROPERTY(brisolt::TrayPanelModel *trayPanel READ trayPanel CONSTANT)

public:
    // The capture commands start the desktop's capture tool.
    AppController(PreferencesService &prefs, LaunchSteps &steps, QObject *parent = nullptr);
    AppController(PreferencesService &prefs, LaunchSteps &steps, TrayPanelModel::Capture capture, QObject *parent = nullptr);
    ~AppController() override;

    TrayPanelModel *trayPanel();

    Q_INVOKABLE void libraryWindowShown(QObject *window);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openLibrary();
    Q_INVOKABLE void openTrayPanel();
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void settingsRequested();
    void libraryRequested();
    void trayPanelRequested();

private:
    PreferencesService &m_prefs;
    LaunchSteps &m_steps;
    TrayPanelModel::Capture m_capture;
    bool m_launchTaskStarted = false;
    TrayPanelModel *m_trayPanel = nullptr;
};

} // namespace brisolt
