#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace brisolt {

class LibraryActions;
class ModelContext;
class PreferencesService;

// The library window's banners: the watched folder gone, new screenshots not
// recorded because the library's disk is full, and settings that cannot be
// saved. Each property reads the services as they stand now; `changed` tells
// the view to read them again.
class LibraryBanners : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isWatchedFolderUnavailable READ isWatchedFolderUnavailable NOTIFY changed)
    Q_PROPERTY(QString watchedFolderPath READ watchedFolderPath NOTIFY changed)
    Q_PROPERTY(bool isNotRecording READ isNotRecording NOTIFY changed)
    Q_PROPERTY(QString libraryFolderPath READ libraryFolderPath CONSTANT)
    // Why the settings could not be written; empty while they can.
    Q_PROPERTY(QString settingsSaveError READ settingsSaveError NOTIFY changed)
    Q_PROPERTY(QString settingsFilePath READ settingsFilePath NOTIFY changed)

public:
    LibraryBanners(ModelContext &context, PreferencesService &prefs, LibraryActions &actions, QObject *parent = nullptr);

    bool isWatchedFolderUnavailable() const;
    QString watchedFolderPath() const;
    // New screenshots are not stored: the library's disk is full.
    bool isNotRecording() const;
    QString libraryFolderPath() const;
    QString settingsSaveError() const;
    QString settingsFilePath() const;

    // Watches `folder` from now on, in place of the one that went away.
    Q_INVOKABLE void pickWatchedFolder(const QUrl &folder);

Q_SIGNALS:
    void changed();

private:
    ModelContext &m_context;
    PreferencesService &m_prefs;
    LibraryActions &m_actions;
};

} // namespace brisolt
