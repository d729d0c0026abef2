#pragma once

#include "analysis/Embeddings.h"
#include "library/LibraryQuery.h"
#include "library/SidebarSelection.h"
#include "library/SpillFile.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
class QThreadPool;

namespace brisolt {

// What library search needs of every screenshot, kept small enough for a
// large library: per row its placement for the sidebar filter and its tags
// folded for the exact tag match, as numbers into tables of the few distinct
// ids and names; the searched text stays on disk in the store's trigram
// index, which answers the substring tests of three characters and more.
//
// The embeddings, the largest part, live in an unnamed file beside the
// library that each search reads through in pieces, so the program does not
// hold them: one byte per component, each row scaled to its largest. The
// cosine of the rounded vectors strays from the exact one by about 1e-3 for
// vectors of hundreds of components, more for short ones.
//
// The first keystrokes would each scan every stored text; for them the index
// keeps, per letter or digit, alone and in pairs, the set of rows whose
// lower-cased text holds it, one bit per row, which answers them exactly.
// These sets live in a file of their own the same way; a keystroke reads one.
//
// Not thread-safe: one thread owns an index and the database connection it reads.
class LibrarySearchIndex {
public:
    // Its files go beside the database file; an in-memory database keeps them in memory.
    explicit LibrarySearchIndex(QSqlDatabase database);
    ~LibrarySearchIndex();

    // Reads every row. Vectors are kept only when their length is
    // `dimensions` (0: none kept); other lengths never compare with a query.
    // False when a read failed or `stopped` said so, asked between rows: the
    // index is then not built and the next build starts over.
    bool build(int dimensions, const std::function<bool()> &stopped = {});
    bool isBuilt() const { return m_built; }
    int dimensions() const { return m_dimensions; }
    qsizetype size() const { return m_order.size(); }
    // Bytes held in memory for rows, tables and, when they found no file, vectors.
    qsizetype memoryBytes() const;
    // Bytes of vectors kept in a file on disk.
    qsizetype spilledBytes() const;

    // Re-reads saved rows by key; rows no longer stored are dropped.
    bool refresh(const QList<qint64> &keys);
    void remove(const QList<QUuid> &ids);
    void removeKeys(const QList<qint64> &keys);
    // Where a write by key put rows, field by field (a null id or name:
    // none); a field left unset keeps each row's own value, as when a
    // deleted capsule's shots keep their folder.
    struct Placement {
        std::optional<QUuid> capsule;
        std::optional<QUuid> folder;
        std::optional<QString> group;
        std::optional<QString> item;
    };
    // Rows filed elsewhere without their text changing take their new place
    // without being read again.
    void place(const QList<qint64> &keys, const Placement &placement);

    // The ids of the selected rows scoring above the cut, best first, equal
    // scores newest first; a blank text gives every selected row newest first.
    // `query` is the embedding of the trimmed text; `existing`, the capsules
    // and folders the inbox tells filed shots by. Nothing when `cancelled`
    // turned true on the way (it may be called from several threads).
    std::optional<QList<QUuid>> rank(const QString &text, const EmbeddingVector &query, const SidebarSelection &filter,
                                     const LibraryQuery::Places &existing, const std::function<bool()> &cancelled = {});
    // The same, with the query embedded by `embed` on this thread while the
    // texts are being looked for, so the two waits overlap. It is not called
    // for a blank text, nor once `cancelled` turned true.
    std::optional<QList<QUuid>> rank(const QString &text, const std::function<EmbeddingVector()> &embed, const SidebarSelection &filter,
                                     const LibraryQuery::Places &existing, const std::function<bool()> &cancelled = {});

private:
    static constexpr quint32 none = 0;

    struct Row {
        QUuid id;
        qint64 key = 0;
        double capturedAt = 0;
        quint32 capsule = none; // into m_uuids
        quint32 folder = none;
        quint32 group = none; // into m_strings, NFC
        quint32 item = none;
        quint32 tagsAt = 0; // into m_tagPool: folded tags, automatic then manual
        quint32 tagCount = 0;
        float inverseNorm = 0; // of the stored bytes; 0: no comparable vector
        bool live = false;
    };

    // The sidebar selection as numbers rows can be compared with.
    struct Selection {
        SidebarSelection::Kind kind;
        quint32 id = none; // none: matches no row
        quint32 group = none;
        quint32 item = none;
        bool matchesNothing = false;
        // For the inbox: by number, the ids of capsules and folders that exist.
        std::vector<bool> liveCapsules{}, liveFolders{};
    };

    bool load(const QString &where, const QVariantList &bindings, const std::function<bool()> &stopped = {});
    void put(Row row, const QByteArray &embedding, const QString &foldedText, const QStringList &tags);
    // Marks a row gone; forgetDropped() then takes the dropped out of the order.
    void drop(int slot);
    void forgetDropped();
    bool ensureSlots(size_t count);
    bool flushVectors();
    // Writes the bits of rows put and dropped since the last time into their file.
    bool flushGrams();
    // Whether the short grams answer `needle`; the slots holding it into `found`.
    bool shortMatches(const QString &needle, std::vector<int> &found) const;
    // The slots of keys in [fromKey, toKey] whose searched text, lower-cased,
    // contains `needle`, read through `connection`. False on a failed query
    // or when `stop` said so.
    bool matchingSlots(sqlite3 *connection, const QString &needle, qint64 fromKey, qint64 toKey, std::vector<int> &found,
                       const std::function<bool()> &stop) const;
    // Up to `count` connections to the library, each for one thread at a
    // time: the index's own first, then read-only ones of its own.
    std::vector<sqlite3 *> connections(size_t count);
    Selection selection(const SidebarSelection &filter, const LibraryQuery::Places &existing) const;
    bool selects(const Row &row, const Selection &selection) const;
    bool orderedBefore(int a, int b) const;
    quint32 uuidNumber(const QUuid &id);
    quint32 stringNumber(const QString &text);
    int slotOfKey(qint64 key) const;
    void setSlotOfKey(qint64 key, int slot);
    void compactTags();
    // Adds the cosine of each selected row's vector with `query` to its score,
    // and marks the rows the selection leaves out. False when cancelled.
    bool similarities(const EmbeddingVector &query, const Selection &selection, std::vector<float> &cosines,
                      const std::function<bool()> &stop) const;

    QSqlDatabase m_db;
    bool m_built = false;
    bool m_bulk = false;
    int m_dimensions = 0;
    std::vector<Row> m_rows;
    std::vector<int> m_free;
    std::vector<int> m_order;     // live slots, newest first
    std::vector<int> m_slotOfKey; // by key, -1: none; keys past its end in m_slotOfLargeKey
    QHash<qint64, int> m_slotOfLargeKey;
    qint64 m_largestKey = 0;
    std::vector<quint32> m_tagPool;
    size_t m_tagGarbage = 0;
    QList<QUuid> m_uuids; // 0 is none
    QHash<QUuid, quint32> m_uuidNumbers;
    QStringList m_strings; // 0 is none
    QHash<QString, quint32> m_stringNumbers;
    size_t m_slotCapacity = 0;
    std::unique_ptr<SpillFile> m_vectors; // int8 components at slot * m_dimensions
    std::vector<qint8> m_pendingVectors;  // rows read by a build, written in batches
    size_t m_pendingFrom = 0;             // the slot of the first pending row
    // Per gram a bit set of slots, m_slotCapacity bits each, one after the
    // other: in memory while a build reads the rows, then in a file.
    std::vector<quint64> m_grams;
    std::unique_ptr<SpillFile> m_gramFile;
    std::vector<std::pair<int, int>> m_gramSets; // gram bit, slot: not yet in the file
    std::vector<int> m_gramClears;               // dropped slots whose bits are still in the file
    QString m_spillDirectory;
    std::vector<sqlite3 *> m_readers; // closed with the index
    // The threads a search shares its work with, made once and kept: a
    // keystroke starts none.
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace brisolt
