#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>

namespace brisolt {

// One request to the desktop portal: the call, then its answer, which comes
// later as the Response signal of a request object.
//
//   PortalAnswer a = co_await DesktopPortal::request(bus, "org.freedesktop.portal.FileChooser", "OpenFile",
//                                                    {QString(), title}, options, std::chrono::minutes(30));
//   if (a.outcome == PortalAnswer::Answered && a.response == 0) … a.results …
struct PortalAnswer {
    enum Outcome {
        Answered,   // response and results hold the portal's answer
        CallFailed, // the portal (or that interface of it) is not there: error says why
        TimedOut,   // no answer within the limit
    };
    Outcome outcome = CallFailed;
    // 0 success, 1 cancelled by the user, 2 ended another way.
    uint response = 2;
    QVariantMap results;
    QString error;
};

namespace DesktopPortal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

// Calls `method` of `interface` with `arguments` followed by `options` (its
// "handle_token" is set here), and waits for the answer. `started` runs once
// the portal has taken the request.
QCoro::Task<PortalAnswer> request(QDBusConnection bus, QString interface, QString method, QVariantList arguments, QVariantMap options,
                                  std::chrono::milliseconds timeout, std::function<void()> started = {});

} // namespace DesktopPortal

} // namespace brisolt
