#pragma once

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace brisolt::test {

// The private test keyring's daemon (tools/with-test-keyring.sh), spoken to
// directly: keyrings of the test's own that it makes, locks, unlocks and sets
// as the default without asking anyone.
class TestKeyringDaemon {
public:
    TestKeyringDaemon();

    // A new keyring, unlocked; its object path, empty when it could not be made.
    QString createKeyring(const QString &label);
    bool lock(const QString &keyring);
    bool unlock(const QString &keyring);
    void remove(const QString &keyring);
    // Where items go that name no keyring; empty when there is none.
    QString defaultKeyring();
    bool setDefault(const QString &keyring);
    // The process that answers for the Secret Service now; 0 when none does.
    static uint servicePid();

private:
    QDBusObjectPath m_session;
};

// Stands in for the desktop's prompter on the session bus: the keyring daemon
// asks it to show each prompt (to unlock a keyring, to create one), and it
// counts them and answers each as a user dismissing it would, or, told to
// hold them, shows them to nobody and never answers, as a user who has not
// got round to the prompt yet.
class StandInPrompter : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")

public:
    // Takes the prompter's name; false when it could not.
    bool start();
    ~StandInPrompter() override;

    // Prompts the daemon has asked for.
    int prompts() const { return m_prompts; }
    void setHolding(bool holding) { m_holding = holding; }

public Q_SLOTS:
    void BeginPrompting(const QDBusObjectPath &callback);
    void PerformPrompt(const QDBusObjectPath &callback, const QString &type, const QVariantMap &properties, const QString &exchange);
    void StopPrompting(const QDBusObjectPath &callback);

private:
    bool m_started = false;
    int m_prompts = 0;
    bool m_holding = false;
};

} // namespace brisolt::test
