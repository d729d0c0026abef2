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
    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultName();

    // True when another copy answered and was asked to raise its window.
    bool notifyRunningInstance(int timeoutMs = 1000);
    // Starts listening; returns false when the name cannot be taken.
    bool listen();

Q_SIGNALS:
    void raiseRequested();

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace brisolt
