#pragma once

#include "OnboardingFlow.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <optional>

namespace brisolt {

class PreferencesService;
class TrayHost;

// The screenshot-preferences step: the watched folder (a new ~/Brisolt or one
// of the user's), the desktop's screenshot location, launch at login and the
// floating preview (where the desktop's tool has one). "Continue" saves everything and moves on; a failure
// leaves the user on the step with its message.
//   QML: ScreenshotPreferencesStepModel { onContinued: … }
class ScreenshotPreferencesStep : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ScreenshotPreferencesStepModel)
    Q_PROPERTY(int folderChoice READ folderChoice WRITE setFolderChoice NOTIFY folderChoiceChanged)
    Q_PROPERTY(QUrl customFolder READ customFolder NOTIFY customFolderChanged)
    Q_PROPERTY(QString customFolderPath READ customFolderPath NOTIFY customFolderChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool showCapturesInstantly READ showCapturesInstantly WRITE setShowCapturesInstantly NOTIFY showCapturesInstantlyChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    // Whether the desktop's tool has a preview for "Show Captures Instantly"
    // to skip; where it has none the switch is not offered.
    Q_PROPERTY(bool offersShowCapturesInstantly READ offersShowCapturesInstantly CONSTANT)
    // Set where the desktop's screenshot tool cannot be pointed at a folder:
    // says so, and what to do instead (naming the tray only while there is one).
    Q_PROPERTY(QString locationNotice READ locationNotice NOTIFY locationNoticeChanged)
    // Where the folder dialog opens: the folder picked last, else the home folder.
    Q_PROPERTY(QUrl dialogFolder READ dialogFolder NOTIFY customFolderChanged)

public:
    enum FolderChoice { CreateNew, UseExisting };
    Q_ENUM(FolderChoice)

    explicit ScreenshotPreferencesStep(QObject *parent = nullptr);
    ScreenshotPreferencesStep(PreferencesService &prefs, TrackEvent track, TrayHost &tray, QObject *parent = nullptr);

    int folderChoice() const { return m_folderChoice; }
    void setFolderChoice(int choice);
    QUrl customFolder() const { return m_customFolder; }
    QString customFolderPath() const { return m_customFolder.toLocalFile(); }
    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool on);
    bool showCapturesInstantly() const { return m_showCapturesInstantly; }
    void setShowCapturesInstantly(bool on);
    bool isWorking() const { return m_isWorking; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString locationNotice() const;
    static bool offersShowCapturesInstantly();
    QUrl dialogFolder() const;

    // The folder dialog ended with a folder: it becomes the existing folder to use.
    Q_INVOKABLE void folderChosen(const QUrl &folder);
    // Starts the save and returns at once; ignored while a save is pending.
    Q_INVOKABLE void continueTapped();
    // The save itself (continueTapped queues it): folder, watched folder, the
    // desktop's screenshot location, launch at login, preview, then the report.
    void saveAndContinue();

    // The folder "Create New Folder" stands for: Brisolt in the home folder.
    static QString defaultFolderPath();
    // Creates the folder and any missing parents; none on success (also when
    // it was there already), else why not.
    static std::optional<QString> createFolder(const QString &path);

Q_SIGNALS:
    void folderChoiceChanged();
    void customFolderChanged();
    void launchAtLoginChanged();
    void showCapturesInstantlyChanged();
    void isWorkingChanged();
    void errorMessageChanged();
    void locationNoticeChanged();
    // The preferences are saved: the flow moves on.
    void continued();

private:
    void setIsWorking(bool working);
    void setErrorMessage(const std::optional<QString> &message);
    void fail(const QString &message);

    PreferencesService &m_prefs;
    TrackEvent m_track;
    TrayHost &m_tray;
    int m_folderChoice = CreateNew;
    QUrl m_customFolder;
    bool m_launchAtLogin = true;
    bool m_showCapturesInstantly = true;
    bool m_isWorking = false;
    std::optional<QString> m_errorMessage;
};

} // namespace brisolt
