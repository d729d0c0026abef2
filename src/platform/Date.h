#pragma once

#include <QDateTime>
#include <cmath>
#include <compare>

namespace brisolt {

// A point in time as stored in capsule and folder JSON and in the library:
// seconds since 2001-01-01 00:00:00 UTC, kept as a double so that values read
// from disk are written back bit for bit.
struct Date {
    static constexpr qint64 kReferenceEpochMs = 978307200000LL; // 2001-01-01 in ms since 1970

    double secondsSinceReferenceDate = 0;

    static Date now() { return fromMsSince1970(QDateTime::currentMSecsSinceEpoch()); }
    static Date fromMsSince1970(qint64 ms) { return Date{double(ms - kReferenceEpochMs) / 1000.0}; }
    static Date fromSecondsSince1970(double s) { return Date{s - double(kReferenceEpochMs) / 1000.0}; }
    static Date fromDateTime(const QDateTime &dt) { return fromMsSince1970(dt.toMSecsSinceEpoch()); }

    double secondsSince1970() const { return secondsSinceReferenceDate + double(kReferenceEpochMs) / 1000.0; }
    qint64 msSince1970() const { return qint64(std::llround(secondsSinceReferenceDate * 1000.0)) + kReferenceEpochMs; }
    QDateTime toDateTime() const { return QDateTime::fromMSecsSinceEpoch(msSince1970(), Qt::UTC); }

    friend bool operator==(const Date &, const Date &) = default;
    friend auto operator<=>(const Date &a, const Date &b) { return a.secondsSinceReferenceDate <=> b.secondsSinceReferenceDate; }
};

} // namespace brisolt
