#pragma once

#include "analysis/Embeddings.h"
#include "library/SidebarSelection.h"

#include <QtCore/qfloat16.h>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace brisolt {

// What library search needs of every screenshot, kept small enough to hold a
// large library in memory: placement for the sidebar filter, the tags folded
// for the exact tag match, and the embeddings as one contiguous float16
// matrix with each row's norm. The searched text stays on disk in the store's
// trigram index, which answers the substring tests of three characters and
// more. Shorter ones (the first keystrokes) would each scan every stored
// text, so each row also keeps which letters and digits, alone and in pairs,
// its lower-cased text holds: a few bits that answer them exactly.
//
// Not thread-safe: one thread owns an index and the database connection it reads.
class LibrarySearchIndex {
public:
    explicit LibrarySearchIndex(QSqlDatabase database);

    // Reads every row. Vectors are kept only when their length is
    // `dimensions` (0: none kept); other lengths never compare with a query.
    bool build(int dimensions);
    bool isBuilt() const { return m_built; }
    int dimensions() const { return m_dimensions; }
    qsizetype size() const { return m_order.size(); }
    // Bytes held for rows and vectors.
    qsizetype memoryBytes() const;

    // Re-reads saved rows by key; rows no longer stored are dropped.
    bool refresh(const QList<qint64> &keys);
    void remove(const QList<QUuid> &ids);

    // The ids of the selected rows scoring above the cut, best first, equal
    // scores newest first; a blank text gives every selected row newest first.
    // `query` is the embedding of the trimmed text. Nothing when `cancelled`
    // turned true on the way.
    std::optional<QList<QUuid>> rank(const QString &text, const EmbeddingVector &query, const SidebarSelection &filter,
                                     const std::function<bool()> &cancelled = {});

private:
    struct Row {
        qint64 key = 0;
        QUuid id;
        double capturedAt = 0;
        QUuid capsuleID;
        QUuid folderID;
        QString groupName; // NFC, interned; null when absent
        QString itemName;
        QStringList foldedTags; // automatic then manual, lower-cased
        float norm = 0;         // 0: no comparable vector
        bool live = false;
    };

    bool load(const QString &where, const QVariantList &bindings);
    void put(Row row, const QByteArray &embedding, const QString &foldedText);
    // Whether the short grams answer `needle`; the slots holding it into `found`.
    bool shortMatches(const QString &needle, std::vector<int> &found) const;
    void drop(int slot);
    bool selects(const Row &row, const SidebarSelection &filter) const;
    bool orderedBefore(int a, int b) const;
    QString intern(const QString &text);
    // The found whose searched text, lower-cased, contains `needle`.
    // False on a failed query or when `stop` said so.
    bool matchingSlots(const QString &needle, std::vector<int> &found, const std::function<bool()> &stop);

    QSqlDatabase m_db;
    bool m_built = false;
    bool m_bulk = false;
    int m_dimensions = 0;
    std::vector<Row> m_rows;
    std::vector<qfloat16> m_vectors; // slot * m_dimensions
    std::vector<quint64> m_grams;     // slot * gramWords: letters and digits, alone and in pairs
    std::vector<int> m_free;
    std::vector<int> m_order; // live found, newest first
    QHash<qint64, int> m_slotOfKey;
    QHash<QUuid, int> m_slotOfId;
    QHash<QString, QSet<int>> m_slotsOfTag;
    QSet<QString> m_names;
    mutable std::pair<QString, QString> m_filterGroup; // as given, NFC
    mutable std::pair<QString, QString> m_filterItem;
};

} // namespace brisolt
