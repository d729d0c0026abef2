#pragma once

#include "platform/Predicate.h"

#include <QList>
#include <QString>

namespace brisolt {

struct EntitySchema;

struct SortDescriptor {
    QString field;
    bool ascending = true;

    static SortDescriptor forward(QString field) { return {std::move(field), true}; }
    static SortDescriptor reverse(QString field) { return {std::move(field), false}; }
    friend bool operator==(const SortDescriptor &, const SortDescriptor &) = default;
};

// What to fetch: the rows of one model type that match `predicate`, ordered by
// `sortBy` (rows that tie keep the order in which they were inserted), skipping
// `offset` rows and returning at most `limit` rows when it is above 0.
// The typed ModelContext::fetch<T>() fills in `entity`.
struct FetchDescriptor {
    const EntitySchema *entity = nullptr;
    Predicate predicate;
    QList<SortDescriptor> sortBy;
    int limit = 0;
    int offset = 0;

    FetchDescriptor() = default;
    explicit FetchDescriptor(Predicate p)
        : predicate(std::move(p))
    {
    }
    // A descriptor that names its model type, as LiveQueryModel needs.
    template<class T>
    static FetchDescriptor of(Predicate p = {})
    {
        FetchDescriptor d(std::move(p));
        d.entity = &T::entitySchema();
        return d;
    }

    FetchDescriptor &where(Predicate p)
    {
        predicate = std::move(p);
        return *this;
    }
    FetchDescriptor &sortedBy(SortDescriptor s)
    {
        sortBy.append(std::move(s));
        return *this;
    }
    FetchDescriptor &withLimit(int n)
    {
        limit = n;
        return *this;
    }
    FetchDescriptor &withOffset(int n)
    {
        offset = n;
        return *this;
    }
};

} // namespace brisolt
