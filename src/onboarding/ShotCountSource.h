#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <memory>

namespace brisolt {

class ModelContext;
class PreferencesService;

// How many screenshots the library holds, and word when that changes: all the
// first-screenshot step needs to see a new one arrive.
class ShotCountSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual int count() const = 0;

    // The one the program's first-screenshot step watches. Until the library
    // store and the capture pipeline are part of the program, it counts the
    // image files of the watched folder (see WatchedFolderShotCount).
    static ShotCountSource &program();
    static void setProgram(std::unique_ptr<ShotCountSource> source);

Q_SIGNALS:
    void countChanged(int count);
};

// The number of Screenshot rows of the library store, recounted after each
// save that touches them: what the step is meant to watch once the capture
// pipeline turns new files into rows.
class StoreShotCount final : public ShotCountSource {
    Q_OBJECT
public:
    explicit StoreShotCount(ModelContext &context, QObject *parent = nullptr);
    int count() const override { return m_count; }

private:
    void recount();

    ModelContext &m_context;
    int m_count = 0;
};

// Counts the image files the capture pipeline takes in (non-hidden png, jpg,
// jpeg, heic, tiff) in the watched folder, following the folder setting and
// the folder's contents.
class WatchedFolderShotCount final : public ShotCountSource {
    Q_OBJECT
public:
    explicit WatchedFolderShotCount(PreferencesService &prefs, QObject *parent = nullptr);
    int count() const override { return m_count; }

    static int countImages(const QString &folder);

private:
    void follow();
    void recount();

    PreferencesService &m_prefs;
    QFileSystemWatcher m_watcher;
    QString m_folder;
    int m_count = 0;
};

// A count set by hand, for tests.
class FakeShotCount final : public ShotCountSource {
    Q_OBJECT
public:
    using ShotCountSource::ShotCountSource;
    int count() const override { return m_count; }
    void setCount(int count)
    {
        if (m_count == count)
            return;
        m_count = count;
        Q_EMIT countChanged(count);
    }

private:
    int m_count = 0;
};

} // namespace brisolt
