/*
 * Talks to a Secret Service daemon over the session bus with blocking calls, and answers that
 * daemon's requests to show prompts. TestKeyringDaemon opens a plain session once, when it is
 * constructed. Each later create and unlock sends one fixed password as a secret tied to that
 * session. StandInPrompter exports its slots at the prompter path and takes the prompter name. It
 * refuses each prompt with an error. While holding, BeginPrompting returns normally and never
 * calls back.
 */
#include "TestKeyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDebug>

namespace {

// A secret as the Secret Service carries it: (session, parameters, value, content type).
struct ServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// Marshals the secret as the D-Bus struct (oayays); the field order must match that signature, and
// operator>> reads the fields back in the same order.
QDBusArgument &operator<<(QDBusArgument &out, const ServiceSecret &s)
{
    out.beginStructure();
    out << s.session << s.parameters << s.value << s.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, ServiceSecret &s)
{
    in.beginStructure();
    in >> s.session >> s.parameters >> s.value >> s.contentType;
    in.endStructure();
    return in;
}

} // namespace

// The metatype lets QVariant::fromValue wrap a secret, and lets qDBusRegisterMetaType in the
// daemon's constructor find the stream operators.
Q_DECLARE_METATYPE(ServiceSecret)

namespace brisolt::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kInternal = QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");
const QString kPrompterName = QStringLiteral("org.gnome.keyring.SystemPrompter");
const QString kPrompterPath = QStringLiteral("/org/gnome/keyring/Prompter");

// Each request goes to the Secret Service name and blocks for up to ten seconds. An error reply is
// logged and still returned, so callers must check the reply type or its arguments.
QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning() << method << reply.errorName() << reply.errorMessage();
    return reply;
}

ServiceSecret password(const QDBusObjectPath &session)
{
    // Empty parameters fit the plain session: the value travels as is, with no encryption.
    return {session, {}, QByteArrayLiteral("brisolt-test"), QStringLiteral("text/plain")};
}

} // namespace

TestKeyringDaemon::TestKeyringDaemon()
{
    // Registration has to come before the first call that carries a ServiceSecret.
    qDBusRegisterMetaType<ServiceSecret>();
    // The plain algorithm takes an empty input and replies with (output, session path). Only the
    // second argument is kept, and m_session stays empty when the reply does not hold both.
    const QDBusMessage opened = call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                                     {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.arguments().size() == 2)
        m_session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
}

QString TestKeyringDaemon::createKeyring(const QString &label)
{
    const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), label}};
    const QDBusMessage made = call(kServicePath, kInternal, QStringLiteral("CreateWithMasterPassword"),
                                   {QVariant::fromValue(properties), QVariant::fromValue(password(m_session))});
    // The first reply argument is the new collection's path; a reply with no arguments gives an
    // empty string.
    return made.arguments().isEmpty() ? QString() : qvariant_cast<QDBusObjectPath>(made.arguments().first()).path();
}

bool TestKeyringDaemon::lock(const QString &keyring)
{
    // Only the reply type is checked; the locked list and the prompt path that Lock returns are
    // ignored.
    return call(kServicePath, kServiceInterface, QStringLiteral("Lock"),
                {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(keyring)})})
               .type()
        == QDBusMessage::ReplyMessage;
}

bool TestKeyringDaemon::unlock(const QString &keyring)
{
    // Unlocks through the internal interface with the fixed password, instead of the Service's
    // Unlock, which can need a prompt.
    return call(kServicePath, kInternal, QStringLiteral("UnlockWithMasterPassword"),
                {QVariant::fromValue(QDBusObjectPath(keyring)), QVariant::fromValue(password(m_session))})
               .type()
        == QDBusMessage::ReplyMessage;
}

void TestKeyringDaemon::remove(const QString &keyring)
{
    // Delete is called on the collection's own object path, and its reply is not checked.
    call(keyring, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Delete"), {});
}

QString TestKeyringDaemon::defaultKeyring()
{
    const QDBusMessage read = call(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    const QString path = read.arguments().isEmpty() ? QString() : qvariant_cast<QDBusObjectPath>(read.arguments().first()).path();
    // A path of "/" means no collection holds the alias, so it becomes an empty string, the same
    // as a failed read.
    return path == QStringLiteral("/") ? QString() : path;
}

bool TestKeyringDaemon::setDefault(const QString &keyring)
{
    return call(kServicePath, kServiceInterface, QStringLiteral("SetAlias"),
                {QStringLiteral("default"), QVariant::fromValue(QDBusObjectPath(keyring))})
               .type()
        == QDBusMessage::ReplyMessage;
}

uint TestKeyringDaemon::servicePid()
{
    // Asks the bus daemon which process owns the service name; an invalid reply gives 0.
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(kService);
    return pid.isValid() ? pid.value() : 0;
}

bool StandInPrompter::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name is taken. Because of &&, a failed object
    // registration skips the name, and m_started is true only when both succeed.
    m_started = bus.registerObject(kPrompterPath, this, QDBusConnection::ExportAllSlots) && bus.registerService(kPrompterName);
    return m_started;
}

StandInPrompter::~StandInPrompter()
{
    if (!m_started)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(kPrompterName);
    bus.unregisterObject(kPrompterPath);
}

void StandInPrompter::BeginPrompting(const QDBusObjectPath &)
{
    // The count goes up before the hold check, so held prompts and refused prompts both show in
    // prompts().
    ++m_prompts;
    // Taken on; the daemon now waits for the prompt to be ready, for good.
    if (m_holding)
        return;
    // The daemon takes a prompt that cannot be shown as dismissed.
    sendErrorReply(QStringLiteral("org.gnome.keyring.Prompter.Failed"), QStringLiteral("dismissed by the test"));
}

void StandInPrompter::PerformPrompt(const QDBusObjectPath &, const QString &, const QVariantMap &, const QString &)
{
    // PerformPrompt is refused with the same error as a dismissed prompt, whether or not holding
    // is set.
    sendErrorReply(QStringLiteral("org.gnome.keyring.Prompter.Failed"), QStringLiteral("dismissed by the test"));
}

// Returns with Qt's automatic empty reply; no prompt state is kept, so there is nothing to tear
// down.
void StandInPrompter::StopPrompting(const QDBusObjectPath &)
{
}

} // namespace brisolt::test
