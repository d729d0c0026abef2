#pragma once

#include "app/Library.h"
#include "platform/LibraryStore.h"

#include <optional>

#include <QObject>
#include <QQmlEngine>

namespace brisolt {

class DesktopServices;

// What the library window shows in place of everything else when the library
// file cannot be used: why, where the file is, and a way to show it in the
// file manager. Quitting is the controller's.
class LibraryUnavailableModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the program")
    Q_PROPERTY(QString reason READ reason CONSTANT)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    // What became of the file: untouched, or partly updated.
    Q_PROPERTY(QString changes READ changes CONSTANT)

public:
    LibraryUnavailableModel(LibraryStore::OpenFailure failure, const QString &failureReason, QString filePath, DesktopServices &desktop,
                            QObject *parent = nullptr);
    // After an upgrade of the file that failed.
    LibraryUnavailableModel(const Library::UpgradeFailure &upgrade, QString filePath, DesktopServices &desktop, QObject *parent = nullptr);

    QString reason() const { return m_reason; }
    QString changes() const { return m_changes; }
    QString filePath() const { return m_filePath; }
    // The file, or its folder while there is no file.
    Q_INVOKABLE void reveal();

    static QString reasonText(LibraryStore::OpenFailure failure, const QString &failureReason);

private:
    QString m_reason;
    QString m_changes;
    QString m_filePath;
    DesktopServices &m_desktop;
};

} // namespace brisolt
