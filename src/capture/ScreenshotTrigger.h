#pragma once

#include "platform/CaptureTool.h"
#include "platform/Clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brisolt {

class PreferencesService;

// Starts a capture whose image lands in the watched folder, where the folder
// watcher takes it like any other new screenshot. The flags name the mode:
// "-i" a selection, "-iW" a window, none the full screen.
class ScreenshotTrigger : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using ToolChain = std::function<std::vector<std::unique_ptr<CaptureTool>>()>;

    ScreenshotTrigger(PreferencesService &prefs, ToolChain tools, const Clock &clock = Clock::system(), QObject *parent = nullptr);

    static ScreenshotTrigger &shared();
    static ScreenshotTrigger *create(QQmlEngine *, QJSEngine *);

    // Starts the capture and returns at once; the outcome shows only as a
    // file in the watched folder (and in the log).
    Q_INVOKABLE void trigger(const QStringList &flags);
    // Nothing on this desktop asks an application for leave to record the screen.
    Q_INVOKABLE bool ensureCapturePermission() { return true; }

    // The whole capture, for callers that wait: the path of the new file, or
    // none when nothing was saved.
    QCoro::Task<std::optional<QString>> capture(QStringList flags);

    static std::optional<CaptureTool::Mode> modeForFlags(const QStringList &flags);
    // "Screenshot yyyy-MM-dd at HH.mm.ss.png" in the user's locale and time zone.
    static QString fileName(const QDateTime &at);
    // Moves (or copies) an image into the folder under the name, adding
    // " (1)", " (2)" … while the name is taken; never replaces a file.
    // Returns the new path, or an error text.
    static std::optional<QString> place(const QString &source, bool move, const QString &folder, const QString &name, QString *error);

private:
    PreferencesService &m_prefs;
    ToolChain m_tools;
    const Clock &m_clock;
};

} // namespace brisolt
