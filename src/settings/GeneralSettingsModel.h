#pragma once

#include "SettingsViewModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <functional>
#include <optional>

namespace brisolt {

class PreferencesService;

// The General tab over the preferences: the watched folder, how long
// ephemerals are kept, the capture preview and auto-skip, the weekly reminder.
// Every control writes its preference at once; the retention and preview
// changes are reported, whoever makes them, once the tab is showing.
//   QML: GeneralSettingsModel { id: general }  …  general.setRetentionDays(v)
class GeneralSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString watchedFolderText READ watchedFolderText NOTIFY watchedFolderChanged)
    Q_PROPERTY(int retentionDays READ retentionDays NOTIFY retentionDaysChanged)
    Q_PROPERTY(QString retentionText READ retentionText NOTIFY retentionDaysChanged)
    Q_PROPERTY(bool skipPreview READ skipPreview NOTIFY skipPreviewChanged)
    Q_PROPERTY(bool previewSettingAvailable READ previewSettingAvailable CONSTANT)
    Q_PROPERTY(int autoSkipSeconds READ autoSkipSeconds NOTIFY autoSkipSecondsChanged)
    Q_PROPERTY(QString autoSkipText READ autoSkipText NOTIFY autoSkipSecondsChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY notificationsEnabledChanged)
    Q_PROPERTY(int retentionMinimum MEMBER kRetentionMinimum CONSTANT)
    Q_PROPERTY(int retentionMaximum MEMBER kRetentionMaximum CONSTANT)
    Q_PROPERTY(int autoSkipMinimum MEMBER kAutoSkipMinimum CONSTANT)
    Q_PROPERTY(int autoSkipMaximum MEMBER kAutoSkipMaximum CONSTANT)
    Q_PROPERTY(QString autoSkipCaption READ autoSkipCaption CONSTANT)

public:
    static constexpr int kRetentionMinimum = 1;
    static constexpr int kRetentionMaximum = 90;
    static constexpr int kAutoSkipMinimum = 2;
    static constexpr int kAutoSkipMaximum = 20;

    // Shows the folder dialog opened at `start`; the chosen folder, or none.
    using ChooseFolder = std::function<QCoro::Task<std::optional<QUrl>>(const QString &title, const QString &start)>;

    explicit GeneralSettingsModel(QObject *parent = nullptr);
    GeneralSettingsModel(PreferencesService &prefs, TrackEvent track, ChooseFolder chooseFolder, bool previewSettingAvailable, QString home,
                         QObject *parent = nullptr);

    QString watchedFolderText() const;
    int retentionDays() const;
    QString retentionText() const;
    bool skipPreview() const;
    bool previewSettingAvailable() const { return m_previewSettingAvailable; }
    int autoSkipSeconds() const;
    QString autoSkipText() const;
    bool notificationsEnabled() const;
    QString autoSkipCaption() const;

    // Each writes its preference; a value outside the stepper's bounds or
    // equal to the current one changes nothing.
    Q_INVOKABLE void setRetentionDays(int days);
    Q_INVOKABLE void setAutoSkipSeconds(int seconds);
    Q_INVOKABLE void setSkipPreview(bool skip);
    Q_INVOKABLE void setNotificationsEnabled(bool enabled);
    // "Change…": the folder dialog, then the watched folder when one was chosen.
    Q_INVOKABLE void pickWatchedFolder();
    QCoro::Task<> pickWatchedFolderTask();
    // Where the folder dialog opens: the watched folder while it exists, else home.
    QString dialogStart() const;

    // The path as shown: every occurrence of the home path reads "~".
    static QString displayPath(const QString &path, const QString &home);
    // The program's folder chooser (the desktop portal's, else our own dialog).
    static QCoro::Task<std::optional<QUrl>> chooseFolderWithDialog(const QString &title, const QString &start);

Q_SIGNALS:
    void watchedFolderChanged();
    void retentionDaysChanged();
    void skipPreviewChanged();
    void autoSkipSecondsChanged();
    void notificationsEnabledChanged();

private:
    PreferencesService &m_prefs;
    TrackEvent m_track;
    ChooseFolder m_chooseFolder;
    bool m_previewSettingAvailable;
    QString m_home;
};

} // namespace brisolt
