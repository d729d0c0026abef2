#pragma once

#include <QUrl>

namespace brisolt {

// Whether tokens and reports may go to this URL: over TLS, or in plain http
// only to this machine (a local peer in development and tests).
bool isSecureOrLocal(const QUrl &url);

} // namespace brisolt
