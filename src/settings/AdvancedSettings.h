#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <optional>

namespace brisolt {

class CaptureHUDController;
class ModelContext;
class PreferencesService;

// The actions of the Advanced tab that are not panels of their own: putting
// the desktop's screenshot location back, running onboarding again, emptying
// the library index and showing the newest screenshot on the capture card.
//   QML: AdvancedSettingsModel { id: advanced }
class AdvancedSettings : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AdvancedSettingsModel)
    Q_PROPERTY(bool didChangeScreenshotLocation READ didChangeScreenshotLocation NOTIFY didChangeScreenshotLocationChanged)
    Q_PROPERTY(QString restoreError READ restoreErrorText NOTIFY restoreErrorChanged)
    Q_PROPERTY(bool hasRestoreError READ hasRestoreError NOTIFY restoreErrorChanged)
    Q_PROPERTY(bool showingOnboardingReset READ showingOnboardingReset WRITE setShowingOnboardingReset NOTIFY showingOnboardingResetChanged)
    Q_PROPERTY(bool showingLibraryReset READ showingLibraryReset WRITE setShowingLibraryReset NOTIFY showingLibraryResetChanged)

public:
    explicit AdvancedSettings(QObject *parent = nullptr);
    AdvancedSettings(PreferencesService &prefs, ModelContext &context, CaptureHUDController &hud, QObject *parent = nullptr);

    bool didChangeScreenshotLocation() const;
    std::optional<QString> restoreError() const { return m_restoreError; }
    QString restoreErrorText() const { return m_restoreError.value_or(QString()); }
    bool hasRestoreError() const { return m_restoreError.has_value(); }
    bool showingOnboardingReset() const { return m_showingOnboardingReset; }
    void setShowingOnboardingReset(bool showing);
    bool showingLibraryReset() const { return m_showingLibraryReset; }
    void setShowingLibraryReset(bool showing);

    // Points the desktop's screenshot location at the one from before the
    // program changed it (the Desktop folder when none was kept). The flag is
    // cleared only when that worked; otherwise the error is shown.
    Q_INVOKABLE void restoreScreenshotLocation();
    // The welcome flow shows again; nothing else changes.
    Q_INVOKABLE void rerunOnboarding();
    // Removes every screenshot record, by key off the GUI thread a chunk per
    // commit, the views following as it goes; the files, the usage log,
    // capsules, folders and preferences stay. A failure stops it (logged):
    // each row is then either gone or as it was. reset() says whether every
    // row went.
    Q_INVOKABLE void resetLibrary();
    QCoro::Task<bool> reset();
    Q_INVOKABLE void showHUDForMostRecentShot();

    // Where the location goes back to when no earlier one was kept.
    static QString defaultScreenshotLocation();

Q_SIGNALS:
    void didChangeScreenshotLocationChanged();
    void restoreErrorChanged();
    void showingOnboardingResetChanged();
    void showingLibraryResetChanged();

private:
    void setRestoreError(std::optional<QString> error);

    QPointer<PreferencesService> m_prefs;
    ModelContext &m_context;
    CaptureHUDController &m_hud;
    std::optional<QString> m_restoreError;
    bool m_showingOnboardingReset = false;
    bool m_showingLibraryReset = false;
};

} // namespace brisolt
