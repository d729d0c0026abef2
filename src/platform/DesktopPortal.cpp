#include "DesktopPortal.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

#include <optional>
#include <tuple>

namespace brisolt {

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Receives the portal's answer on one request path.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    PortalResponse(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }
    ~PortalResponse() override { listen(QString()); }

    // Naming the service makes the bus deliver only the portal's own signals.
    void listen(const QString &path)
    {
        m_answer.reset();
        if (!m_path.isEmpty())
            m_bus.disconnect(DesktopPortal::service, m_path, kRequestInterface, QStringLiteral("Response"), this,
                             SLOT(onResponse(uint, QVariantMap)));
        m_path = path;
        if (!m_path.isEmpty())
            m_bus.connect(DesktopPortal::service, m_path, kRequestInterface, QStringLiteral("Response"), this,
                          SLOT(onResponse(uint, QVariantMap)));
    }
    QString path() const { return m_path; }
    // The answer heard before anyone awaited it: a portal may answer before
    // its reply to the call has been handled here.
    std::optional<std::tuple<uint, QVariantMap>> answer() const { return m_answer; }

public Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results)
    {
        if (!m_answer)
            m_answer.emplace(response, results);
        Q_EMIT responded(response, results);
    }
Q_SIGNALS:
    void responded(uint response, const QVariantMap &results);

private:
    QDBusConnection m_bus;
    QString m_path;
    std::optional<std::tuple<uint, QVariantMap>> m_answer;
};

} // namespace

QCoro::Task<PortalAnswer> DesktopPortal::request(QDBusConnection bus, QString interface, QString method, QVariantList arguments,
                                                 QVariantMap options, std::chrono::milliseconds timeout, std::function<void()> started)
{
    if (!bus.isConnected())
        co_return PortalAnswer{PortalAnswer::CallFailed, 2, {}, QStringLiteral("no session bus")};

    // The answer may come before the call returns: listen on the request
    // path the portal will use before making the call.
    const QString token = QStringLiteral("brisolt%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    PortalResponse receiver(bus);
    receiver.listen(QStringLiteral("%1/request/%2/%3").arg(path, sender, token));

    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    for (const QVariant &argument : arguments)
        call << argument;
    call << options;
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 10000));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusObjectPath> reply = watcher;
    if (reply.isError())
        co_return PortalAnswer{PortalAnswer::CallFailed, 2, {}, reply.error().message()};

    // Portals older than version 0.9 choose the request path themselves.
    const QString handle = reply.value().path();
    if (!handle.isEmpty() && handle != receiver.path())
        receiver.listen(handle);
    if (started)
        started();

    std::optional<std::tuple<uint, QVariantMap>> answer = receiver.answer();
    if (!answer) {
        auto awaited = co_await qCoro(&receiver, &PortalResponse::responded, timeout);
        answer = std::move(awaited);
    }
    if (!answer)
        co_return PortalAnswer{PortalAnswer::TimedOut, 2, {}, QStringLiteral("the desktop portal did not answer")};
    const auto &[response, results] = *answer;
    co_return PortalAnswer{PortalAnswer::Answered, response, results, {}};
}

} // namespace brisolt

#include "DesktopPortal.moc"
