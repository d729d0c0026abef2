#pragma once

#include <QDate>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Made-up content for drawn screens: people, firms, places, money, dates,
// files and prose that reads like a person wrote it, every choice from one
// seeded generator.
namespace brisolt::test::screens {

class Content {
public:
    // The same seed makes different content for each kind.
    Content(quint32 seed, quint32 kind);

    QRandomGenerator &random() { return m_random; }
    int between(int low, int high); // both ends included
    bool chance(double p);
    QString pick(const QStringList &from);
    template<typename T>
    const T &pickOf(const QList<T> &from)
    {
        return from.at(between(0, int(from.size()) - 1));
    }

    QString firstName();
    QString lastName();
    QString fullName();
    QString company();
    QString city();
    QString street();
    QString postcode();
    QString email(const QString &name);
    QString domain();
    QString phone();
    QString product();
    QString sku();
    QString region();
    QString department();

    // "$1,234.50" between the bounds (whole currency units).
    QString money(int low, int high, bool symbol = true);
    QString number(int low, int high); // "12,480"
    QDate date(int yearLow = 2023, int yearHigh = 2025);
    QString time(); // "09:32"
    QString fileName();
    QString fileSize(); // "4.2 MB"
    QString hash(int digits);
    QString identifier(); // a name in code: "orderTotal", "parse_header"

    // One sentence of `low`..`high` words, capitalised and ended.
    QString sentence(int low = 8, int high = 18);
    QString sentences(int count);
    // A short title in title case.
    QString headline(int low = 4, int high = 8);
    QString subject(); // an e-mail subject or a task

    static QString grouped(qint64 value);                   // 12480 -> "12,480"
    static QString cents(qint64 value, bool symbol = true); // 123450 -> "$1,234.50"
    static QString shortDate(const QDate &date);            // "Mar 14, 2024"

private:
    QString word();

    QRandomGenerator m_random;
};

// Breaks `text` into lines no wider than `width` for `font` (a word wider
// than that stands alone on its line).
QStringList wrap(const QString &text, const class QFont &font, qreal width);

} // namespace brisolt::test::screens
