#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace brisolt {

// Canonical text form: 36 characters, upper-case hex, no braces.
QString uuidString(const QUuid &id);

// Reads the canonical form in either letter case and nothing else: no braces,
// no surrounding spaces, no other lengths.
std::optional<QUuid> parseUuid(QStringView text);

} // namespace brisolt
