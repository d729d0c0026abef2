#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace brisolt {

// One running copy per user: the first start listens on a local socket; a
// later start finds it, asks it to come forward, and leaves.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `socketPath` is the socket's full path; empty when no private place for
    // it could be found, and then every start runs on its own.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // In the session's runtime directory ($XDG_RUNTIME_DIR) when that is ours
    // and private; otherwise in a 0700 directory of our own under the cache
    // directory. Never under a shared directory such as /tmp, where another
    // user could take the name first.
    static QString defaultSocketPath();
    // The directory given if it is owned by this user and closed to others
    // (created 0700 when `create` and it is missing), else empty.
    static QString privateDirectory(const QString &path, bool create);

    QString socketPath() const { return m_path; }

    // True when another copy answered and was asked to raise its window.
    bool notifyRunningInstance(int timeoutMs = 1000);
    // Starts listening; returns false when the name cannot be taken.
    bool listen();
    // Stops listening and removes the socket, for a copy on its way out: a
    // start from then on runs as the one copy instead of asking this one.
    void release();

Q_SIGNALS:
    void raiseRequested();

private:
    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace brisolt
