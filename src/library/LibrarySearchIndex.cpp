#include "library/LibrarySearchIndex.h"

#include "app/Screenshot.h"

#include "analysis/TextPrefix.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <thread>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace brisolt {

namespace {

// Cancellation is looked at once per this many rows of a pass.
constexpr qsizetype cancelStride = 4096;

// The short grams: a bit set per letter or digit, then one per ordered pair of them.
constexpr int gramSymbols = 36;
constexpr int gramBits = gramSymbols + gramSymbols * gramSymbols;
constexpr size_t gramRowWords = (gramBits + 63) / 64;

// Rows are stored with components in [-127, 127], the query in [-32767, 32767]:
// the query's rounding is then far below the rows'.
constexpr float rowSteps = 127;
constexpr float querySteps = 32767;

// Below this many component bytes one thread passes over the matrix faster
// than several can be started.
constexpr size_t parallelBytes = size_t(4) << 20;
// Connections that look for the texts of a query at once.
constexpr size_t lookers = 4;
// Vectors read from the file per step of a pass.
constexpr size_t pieceBytes = size_t(256) << 10;
constexpr unsigned maxThreads = 4;

// 0-25 for a-z, 26-35 for 0-9, -1 for anything else.
int gramSymbol(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z')
        return u - u'a';
    if (u >= u'0' && u <= u'9')
        return 26 + (u - u'0');
    return -1;
}

// The bit of a needle of one or two symbols; -1 when it has another character.
int gramBit(const QString &needle)
{
    if (needle.size() == 1) {
        return gramSymbol(needle[0]);
    }
    if (needle.size() == 2) {
        const int a = gramSymbol(needle[0]);
        const int b = gramSymbol(needle[1]);
        return a < 0 || b < 0 ? -1 : gramSymbols + a * gramSymbols + b;
    }
    return -1;
}

// The text searched, as the reference search joins and folds it.
QString foldedCorpus(const QString &ocrText, const QString &description, const QStringList &autoTags, const QStringList &manualTags)
{
    QString corpus = ocrText + QLatin1Char(' ') + description + QLatin1Char(' ') + autoTags.join(QLatin1Char(' ')) + QLatin1Char(' ')
        + manualTags.join(QLatin1Char(' '));
    return std::move(corpus).toLower();
}

QStringList tagsFrom(const QVariant &json)
{
    QStringList tags;
    const QJsonArray array = QJsonDocument::fromJson(json.toString().toUtf8()).array();
    for (const QJsonValue &v : array)
        tags.append(v.toString());
    return tags;
}

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

qsizetype codePoints(const QString &text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isLowSurrogate())
            ++n;
    }
    return n;
}

// A LIKE pattern that matches `text` anywhere, literally.
QString containsPattern(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// Each component as a whole number of `steps` of the largest one's size.
// False for a vector of zeros or with a component that is not a number.
template<typename Int>
bool quantize(const float *from, size_t n, float steps, Int *into)
{
    float largest = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(from[i]))
            return false;
        largest = std::max(largest, std::fabs(from[i]));
    }
    if (largest == 0)
        return false;
    const float scale = steps / largest;
    for (size_t i = 0; i < n; ++i)
        into[i] = Int(std::clamp(std::lround(from[i] * scale), -long(steps), long(steps)));
    return true;
}

template<typename Int>
double inverseNorm(const Int *v, size_t n)
{
    qint64 squares = 0;
    for (size_t i = 0; i < n; ++i)
        squares += qint64(v[i]) * v[i];
    return squares > 0 ? 1.0 / std::sqrt(double(squares)) : 0.0;
}

// The dot product of a stored row with the query, exact in integers.
using DotFunction = qint64 (*)(const qint8 *row, const qint16 *query, size_t n);

qint64 dotPortable(const qint8 *row, const qint16 *query, size_t n)
{
    qint64 dot = 0;
    for (size_t i = 0; i < n; ++i)
        dot += qint32(row[i]) * query[i];
    return dot;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) qint64 dotAvx2(const qint8 *row, const qint16 *query, size_t n)
{
    // A lane adds two products of at most 127 * 32767 per step; emptied into
    // 64 bits every 64 steps it cannot overflow.
    qint64 dot = 0;
    size_t i = 0;
    while (i + 16 <= n) {
        __m256i sum = _mm256_setzero_si256();
        for (int steps = 0; steps < 64 && i + 16 <= n; ++steps, i += 16) {
            const __m256i r = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i)));
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(query + i));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(r, q));
        }
        alignas(32) qint32 lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), sum);
        for (qint32 lane : lanes)
            dot += lane;
    }
    for (; i < n; ++i)
        dot += qint32(row[i]) * query[i];
    return dot;
}
#endif

DotFunction dotFunction()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2"))
        return &dotAvx2;
#endif
    return &dotPortable;
}

const QString selectColumns =
    QStringLiteral(R"(SELECT pk, "id", "capturedAt", "capsuleID", "folderID", "groupName", "itemName", "autoTags", "manualTags", )"
                   R"("ocrText", "aiDescription", )");

// BRISOLT_DEVELOPER_INDEX_ROW_PAUSE_MS=n: each row a build of the index reads
// is held n ms, so a quit can be placed while one is under way.
void holdBuildRow()
{
#ifdef BRISOLT_DEVELOPER_SWITCHES
    static const int pauseMs = qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_INDEX_ROW_PAUSE_MS");
    if (pauseMs > 0)
        QThread::msleep(pauseMs);
#endif
}

QString spillDirectory(const QSqlDatabase &db)
{
    const QString name = db.databaseName();
    if (name.isEmpty() || name == QLatin1String(":memory:") || name.startsWith(QLatin1String("file:")))
        return QString();
    return QFileInfo(name).absolutePath();
}

// A match: its slot and its score's bits, which order positive floats as
// the floats do.
struct Scored {
    quint32 key;
    int slot;
};

// Best first; equal scores keep the order they came in, as a stable sort
// would. A radix sort, byte by byte from the lowest: a one-letter query
// keeps nearly every row, and a comparison sort of those took the larger
// part of its answer.
void sortBestFirst(std::vector<Scored> &scored)
{
    std::vector<Scored> other(scored.size());
    for (int shift = 0; shift < 32; shift += 8) {
        std::array<size_t, 257> at{};
        for (const Scored &s : scored)
            ++at[size_t(255 - ((s.key >> shift) & 0xff)) + 1];
        for (size_t b = 1; b < at.size(); ++b)
            at[b] += at[b - 1];
        for (const Scored &s : scored)
            other[at[size_t(255 - ((s.key >> shift) & 0xff))]++] = s;
        scored.swap(other);
    }
}

} // namespace

LibrarySearchIndex::LibrarySearchIndex(QSqlDatabase database)
    : m_db(std::move(database))
    , m_spillDirectory(spillDirectory(m_db))
    , m_pool(std::make_unique<QThreadPool>())
{
    // Every looker and every helper of a pass at once; the searching thread is the last helper.
    m_pool->setObjectName(QStringLiteral("search workers"));
    m_pool->setMaxThreadCount(int(lookers + maxThreads - 1));
    m_pool->setExpiryTimeout(-1);
}

LibrarySearchIndex::~LibrarySearchIndex()
{
    for (sqlite3 *reader : m_readers)
        sqlite3_close_v2(reader);
}

std::vector<sqlite3 *> LibrarySearchIndex::connections(size_t count)
{
    std::vector<sqlite3 *> found;
    const QVariant handle = m_db.driver() ? m_db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3 *own = *static_cast<sqlite3 *const *>(handle.constData()))
            found.push_back(own);
    }
    if (found.empty() || m_spillDirectory.isEmpty())
        return found; // a database only this connection sees
    while (m_readers.size() + 1 < count) {
        sqlite3 *reader = nullptr;
        const QByteArray path = QFile::encodeName(m_db.databaseName());
        if (sqlite3_open_v2(path.constData(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(reader);
            break;
        }
        sqlite3_busy_timeout(reader, 2000);
        // The kernel caches the file too, but reading from it costs a call per page.
        sqlite3_exec(reader, "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr);
        m_readers.push_back(reader);
    }
    for (size_t i = 0; i < m_readers.size() && found.size() < count; ++i)
        found.push_back(m_readers[i]);
    return found;
}

qsizetype LibrarySearchIndex::memoryBytes() const
{
    qsizetype bytes = qsizetype(m_rows.capacity() * sizeof(Row) + m_order.capacity() * sizeof(int) + m_free.capacity() * sizeof(int)
                                + m_slotOfKey.capacity() * sizeof(int) + m_tagPool.capacity() * sizeof(quint32));
    bytes += m_slotOfLargeKey.size() * qsizetype(sizeof(qint64) + sizeof(int) + 16);
    bytes += m_uuidNumbers.size() * qsizetype(2 * sizeof(QUuid) + sizeof(quint32) + 16);
    for (const QString &s : m_strings)
        bytes += 2 * (s.size() * 2 + qsizetype(sizeof(QString) + sizeof(quint32) + 16));
    bytes += qsizetype(m_grams.capacity() * sizeof(quint64) + m_pendingVectors.capacity());
    for (const SpillFile *file : {m_vectors.get(), m_gramFile.get()}) {
        if (file && !file->isOnDisk())
            bytes += qsizetype(file->size());
    }
    return bytes;
}

qsizetype LibrarySearchIndex::spilledBytes() const
{
    qsizetype bytes = 0;
    for (const SpillFile *file : {m_vectors.get(), m_gramFile.get()}) {
        if (file && file->isOnDisk())
            bytes += qsizetype(file->size());
    }
    return bytes;
}

bool LibrarySearchIndex::build(int dimensions, const std::function<bool()> &stopped)
{
    m_built = false;
    m_dimensions = std::max(0, dimensions);
    m_rows.clear();
    m_free.clear();
    m_order.clear();
    m_slotOfKey.clear();
    m_slotOfLargeKey.clear();
    m_largestKey = 0;
    m_tagPool.clear();
    m_tagGarbage = 0;
    m_uuids = {QUuid()};
    m_uuidNumbers.clear();
    m_strings = {QString()};
    m_stringNumbers.clear();
    m_slotCapacity = 0;
    m_grams.clear();
    m_gramFile.reset();
    m_gramSets.clear();
    m_gramClears.clear();
    m_vectors = std::make_unique<SpillFile>(m_spillDirectory);
    if (!m_vectors->isOpen())
        return false;
    QSqlQuery count(m_db);
    if (count.exec(QStringLiteral(R"(SELECT count(*), max(pk) FROM "Screenshot")")) && count.next()) {
        const size_t rows = size_t(count.value(0).toLongLong());
        m_rows.reserve(rows);
        m_order.reserve(rows);
        m_slotOfKey.reserve(size_t(std::clamp<qint64>(count.value(1).toLongLong() + 1, 0, qint64(rows) * 2 + 1024)));
        if (!ensureSlots(rows))
            return false;
    }
    // Appended as read and ordered once: inserting each row in place would
    // move the whole order for every row of a large library.
    m_bulk = true;
    m_pendingFrom = 0;
    bool loaded = load(QString(), {}, stopped) && flushVectors();
    m_bulk = false;
    std::vector<qint8>().swap(m_pendingVectors);
    // The bit sets were made in memory, where setting bits is cheap, and go to their file now.
    m_gramFile = std::make_unique<SpillFile>(m_spillDirectory);
    loaded = loaded && m_gramFile->isOpen() && m_gramFile->write(0, m_grams.data(), m_grams.size() * sizeof(quint64));
    std::vector<quint64>().swap(m_grams);
    if (!loaded)
        return false;
    std::sort(m_order.begin(), m_order.end(), [this](int a, int b) { return orderedBefore(a, b); });
    m_built = true;
    return true;
}

bool LibrarySearchIndex::ensureSlots(size_t count)
{
    if (count <= m_slotCapacity && m_slotCapacity > 0)
        return true;
    size_t capacity = std::max({count, m_slotCapacity * 2, size_t(1024)});
    capacity = (capacity + 63) / 64 * 64;
    const size_t oldWords = m_slotCapacity / 64;
    const size_t newWords = capacity / 64;
    // The bit sets lie one after the other, so each grows by moving.
    if (!m_gramFile) {
        std::vector<quint64> grams(size_t(gramBits) * newWords);
        for (int bit = 0; oldWords > 0 && bit < gramBits; ++bit)
            std::copy_n(m_grams.data() + size_t(bit) * oldWords, oldWords, grams.data() + size_t(bit) * newWords);
        m_grams = std::move(grams);
    } else {
        auto file = std::make_unique<SpillFile>(m_spillDirectory);
        std::vector<quint64> words(oldWords);
        for (int bit = 0; bit < gramBits; ++bit) {
            if (!m_gramFile->read(size_t(bit) * oldWords * 8, words.data(), oldWords * 8)
                || !file->write(size_t(bit) * newWords * 8, words.data(), oldWords * 8))
                return false;
        }
        m_gramFile = std::move(file);
    }
    m_slotCapacity = capacity;
    return true;
}

bool LibrarySearchIndex::flushGrams()
{
    if (m_gramSets.empty() && m_gramClears.empty())
        return true;
    // One read and one write per bit set touched, however many rows changed.
    std::sort(m_gramSets.begin(), m_gramSets.end());
    const size_t words = m_slotCapacity / 64;
    bool written = true;
    auto set = m_gramSets.cbegin();
    std::vector<quint64> range;
    for (int bit = 0; bit < gramBits; ++bit) {
        const auto setEnd = std::find_if(set, m_gramSets.cend(), [bit](const auto &s) { return s.first != bit; });
        if (set == setEnd && m_gramClears.empty())
            continue;
        size_t first = words, last = 0;
        for (auto s = set; s != setEnd; ++s) {
            first = std::min(first, size_t(s->second) / 64);
            last = std::max(last, size_t(s->second) / 64);
        }
        for (int slot : m_gramClears) {
            first = std::min(first, size_t(slot) / 64);
            last = std::max(last, size_t(slot) / 64);
        }
        range.assign(last - first + 1, 0);
        const size_t at = (size_t(bit) * words + first) * 8;
        written = written && m_gramFile->read(at, range.data(), range.size() * 8);
        for (int slot : m_gramClears)
            range[size_t(slot) / 64 - first] &= ~(quint64(1) << (slot % 64));
        for (auto s = set; s != setEnd; ++s)
            range[size_t(s->second) / 64 - first] |= quint64(1) << (s->second % 64);
        written = written && m_gramFile->write(at, range.data(), range.size() * 8);
        set = setEnd;
    }
    // Cleared slots can take new rows only now.
    m_free.insert(m_free.end(), m_gramClears.begin(), m_gramClears.end());
    m_gramSets.clear();
    m_gramClears.clear();
    return written;
}

bool LibrarySearchIndex::flushVectors()
{
    const bool written = m_pendingVectors.empty()
        || m_vectors->write(m_pendingFrom * size_t(m_dimensions), m_pendingVectors.data(), m_pendingVectors.size());
    m_pendingFrom += m_dimensions > 0 ? m_pendingVectors.size() / size_t(m_dimensions) : 0;
    m_pendingVectors.clear();
    return written;
}

bool LibrarySearchIndex::refresh(const QList<qint64> &keys)
{
    if (!m_built || keys.isEmpty())
        return true;
    for (qint64 key : keys) {
        const int slot = slotOfKey(key);
        if (slot >= 0)
            drop(slot);
    }
    forgetDropped();
    if (!flushGrams())
        return false;
    // Bound in chunks: SQLite limits the number of parameters of one statement.
    constexpr qsizetype chunk = 500;
    for (qsizetype from = 0; from < keys.size(); from += chunk) {
        const QList<qint64> part = keys.mid(from, chunk);
        QStringList marks;
        QVariantList bindings;
        for (qint64 key : part) {
            marks.append(QStringLiteral("?"));
            bindings.append(key);
        }
        if (!load(QStringLiteral("WHERE pk IN (%1)").arg(marks.join(QLatin1Char(','))), bindings))
            return false;
    }
    compactTags();
    return flushGrams();
}

void LibrarySearchIndex::remove(const QList<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    const QSet<QUuid> gone(ids.begin(), ids.end());
    for (size_t slot = 0; slot < m_rows.size(); ++slot) {
        if (m_rows[slot].live && gone.contains(m_rows[slot].id))
            drop(int(slot));
    }
    forgetDropped();
    compactTags();
    if (!flushGrams())
        m_built = false; // rebuilt by the next search
}

void LibrarySearchIndex::removeKeys(const QList<qint64> &keys)
{
    bool dropped = false;
    for (qint64 key : keys) {
        const int slot = slotOfKey(key);
        if (slot >= 0) {
            drop(slot);
            dropped = true;
        }
    }
    if (!dropped)
        return;
    forgetDropped();
    compactTags();
    if (!flushGrams())
        m_built = false; // rebuilt by the next search
}

void LibrarySearchIndex::place(const QList<qint64> &keys, const Placement &placement)
{
    const auto name = [this](const QString &text) {
        return text.isNull() ? none : stringNumber(text.normalized(QString::NormalizationForm_C));
    };
    const std::optional<quint32> capsule = placement.capsule ? std::optional(uuidNumber(*placement.capsule)) : std::nullopt;
    const std::optional<quint32> folder = placement.folder ? std::optional(uuidNumber(*placement.folder)) : std::nullopt;
    const std::optional<quint32> group = placement.group ? std::optional(name(*placement.group)) : std::nullopt;
    const std::optional<quint32> item = placement.item ? std::optional(name(*placement.item)) : std::nullopt;
    for (qint64 key : keys) {
        const int slot = slotOfKey(key);
        if (slot < 0)
            continue;
        Row &row = m_rows[size_t(slot)];
        row.capsule = capsule.value_or(row.capsule);
        row.folder = folder.value_or(row.folder);
        row.group = group.value_or(row.group);
        row.item = item.value_or(row.item);
    }
}

bool LibrarySearchIndex::load(const QString &where, const QVariantList &bindings, const std::function<bool()> &stopped)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const QString vectors = m_dimensions > 0 ? QStringLiteral(R"("embeddingData")") : QStringLiteral("NULL");
    if (!q.prepare(selectColumns + vectors + QStringLiteral(" FROM %1 ").arg(Screenshot::entitySchema().readFrom()) + where))
        return false;
    for (const QVariant &b : bindings)
        q.addBindValue(b);
    if (!q.exec())
        return false;
    while (q.next()) {
        // A build of a large library takes seconds, which a quit must not wait for.
        if (stopped && stopped())
            return false;
        if (m_bulk)
            holdBuildRow();
        Row row;
        row.key = q.value(0).toLongLong();
        row.id = QUuid::fromString(q.value(1).toString());
        row.capturedAt = q.value(2).toDouble();
        if (!q.value(3).isNull())
            row.capsule = uuidNumber(QUuid::fromString(q.value(3).toString()));
        if (!q.value(4).isNull())
            row.folder = uuidNumber(QUuid::fromString(q.value(4).toString()));
        if (!q.value(5).isNull())
            row.group = stringNumber(q.value(5).toString().normalized(QString::NormalizationForm_C));
        if (!q.value(6).isNull())
            row.item = stringNumber(q.value(6).toString().normalized(QString::NormalizationForm_C));
        const QStringList autoTags = tagsFrom(q.value(7));
        const QStringList manualTags = tagsFrom(q.value(8));
        put(row, q.value(11).toByteArray(), foldedCorpus(q.value(9).toString(), q.value(10).toString(), autoTags, manualTags),
            autoTags + manualTags);
    }
    return true;
}

void LibrarySearchIndex::put(Row row, const QByteArray &embedding, const QString &foldedText, const QStringList &tags)
{
    int slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        if (!ensureSlots(m_rows.size() + 1))
            return; // out of memory: the row is not searchable until the next build
        slot = int(m_rows.size());
        m_rows.emplace_back();
    }

    std::array<quint64, gramRowWords> grams{};
    auto set = [&grams](int bit) { grams[size_t(bit) / 64] |= quint64(1) << (bit % 64); };
    int previous = -1;
    for (QChar c : foldedText) {
        const int symbol = gramSymbol(c);
        if (symbol >= 0) {
            set(symbol);
            if (previous >= 0)
                set(gramSymbols + previous * gramSymbols + symbol);
        }
        previous = symbol;
    }
    for (size_t word = 0; word < gramRowWords; ++word) {
        for (quint64 bits = grams[word]; bits; bits &= bits - 1) {
            const int bit = int(word * 64) + std::countr_zero(bits);
            if (m_gramFile)
                m_gramSets.emplace_back(bit, slot);
            else
                m_grams[size_t(bit) * m_slotCapacity / 64 + size_t(slot) / 64] |= quint64(1) << (slot % 64);
        }
    }

    const size_t d = size_t(m_dimensions);
    row.inverseNorm = 0;
    if (d > 0) {
        std::vector<qint8> components(d, 0);
        if (size_t(embedding.size()) / sizeof(float) == d) {
            std::vector<float> floats(d);
            std::memcpy(floats.data(), embedding.constData(), d * sizeof(float));
            if (quantize(floats.data(), d, rowSteps, components.data()))
                row.inverseNorm = float(inverseNorm(components.data(), d));
        }
        // A build's rows come in slot order: written in batches, not one by one.
        constexpr size_t batchBytes = size_t(1) << 20;
        if (m_bulk && size_t(slot) == m_pendingFrom + m_pendingVectors.size() / d) {
            m_pendingVectors.insert(m_pendingVectors.end(), components.begin(), components.end());
            if (m_pendingVectors.size() >= batchBytes)
                flushVectors();
        } else if (!m_vectors->write(size_t(slot) * d, components.data(), d)) {
            row.inverseNorm = 0; // unreadable: the row goes without similarity
        }
    }

    row.tagsAt = quint32(m_tagPool.size());
    row.tagCount = quint32(tags.size());
    for (const QString &tag : tags)
        m_tagPool.push_back(stringNumber(tag.toLower()));

    row.live = true;
    m_largestKey = std::max(m_largestKey, row.key);
    setSlotOfKey(row.key, slot);
    m_rows[size_t(slot)] = row;
    if (m_bulk) {
        m_order.push_back(slot);
        return;
    }
    const auto at = std::upper_bound(m_order.begin(), m_order.end(), slot, [this](int a, int b) { return orderedBefore(a, b); });
    m_order.insert(at, slot);
}

void LibrarySearchIndex::drop(int slot)
{
    Row &row = m_rows[size_t(slot)];
    if (!row.live)
        return;
    if (m_gramFile) {
        m_gramClears.push_back(slot);
    } else {
        for (int bit = 0; bit < gramBits; ++bit)
            m_grams[size_t(bit) * m_slotCapacity / 64 + size_t(slot) / 64] &= ~(quint64(1) << (slot % 64));
    }
    m_tagGarbage += row.tagCount;
    setSlotOfKey(row.key, -1);
    row = Row();
    if (!m_gramFile)
        m_free.push_back(slot);
}

void LibrarySearchIndex::forgetDropped()
{
    // Once for many drops: removing each from the order alone moves it once per row.
    std::erase_if(m_order, [this](int slot) { return !m_rows[size_t(slot)].live; });
}

void LibrarySearchIndex::compactTags()
{
    if (m_tagGarbage < 4096 || m_tagGarbage < m_tagPool.size() / 2)
        return;
    std::vector<quint32> pool;
    pool.reserve(m_tagPool.size() - m_tagGarbage);
    for (Row &row : m_rows) {
        if (!row.live)
            continue;
        const quint32 at = quint32(pool.size());
        pool.insert(pool.end(), m_tagPool.begin() + row.tagsAt, m_tagPool.begin() + row.tagsAt + row.tagCount);
        row.tagsAt = at;
    }
    m_tagPool = std::move(pool);
    m_tagGarbage = 0;
}

int LibrarySearchIndex::slotOfKey(qint64 key) const
{
    if (key >= 0 && size_t(key) < m_slotOfKey.size())
        return m_slotOfKey[size_t(key)];
    return m_slotOfLargeKey.value(key, -1);
}

void LibrarySearchIndex::setSlotOfKey(qint64 key, int slot)
{
    // Keys are the store's row numbers, dense from 1; a table by key is a
    // fraction of a hash's size and speed. Keys far past the rows go to a hash.
    const size_t limit = std::max<size_t>(m_rows.size() * 2, 1 << 16);
    if (key >= 0 && size_t(key) < limit) {
        if (size_t(key) >= m_slotOfKey.size()) {
            if (slot < 0)
                return;
            m_slotOfKey.resize(std::min(limit, std::max(size_t(key) + 1, m_slotOfKey.size() * 3 / 2)), -1);
        }
        m_slotOfKey[size_t(key)] = slot;
        m_slotOfLargeKey.remove(key);
        return;
    }
    if (slot < 0)
        m_slotOfLargeKey.remove(key);
    else
        m_slotOfLargeKey.insert(key, slot);
}

bool LibrarySearchIndex::orderedBefore(int a, int b) const
{
    const Row &ra = m_rows[size_t(a)];
    const Row &rb = m_rows[size_t(b)];
    if (ra.capturedAt != rb.capturedAt)
        return ra.capturedAt > rb.capturedAt;
    return ra.key < rb.key;
}

namespace {

// The number of `value` in a table of distinct values, added when new.
template<typename T>
quint32 numberIn(const T &value, QList<T> &values, QHash<T, quint32> &numbers)
{
    const auto found = numbers.constFind(value);
    if (found != numbers.constEnd())
        return found.value();
    const auto number = quint32(values.size());
    values.append(value);
    numbers.insert(value, number);
    return number;
}

} // namespace

quint32 LibrarySearchIndex::uuidNumber(const QUuid &id)
{
    return id.isNull() ? none : numberIn(id, m_uuids, m_uuidNumbers);
}

quint32 LibrarySearchIndex::stringNumber(const QString &text)
{
    return numberIn(text, m_strings, m_stringNumbers);
}

LibrarySearchIndex::Selection LibrarySearchIndex::selection(const SidebarSelection &filter, const LibraryQuery::Places &existing) const
{
    using Kind = SidebarSelection::Kind;
    Selection s{filter.kind()};
    // Names compare in the form rows keep theirs; an id or name no row has matches nothing.
    auto number = [this, &s](const QString &name) {
        const quint32 n = m_stringNumbers.value(name.normalized(QString::NormalizationForm_C), none);
        s.matchesNothing = s.matchesNothing || n == none;
        return n;
    };
    switch (filter.kind()) {
    case Kind::CapsuleItem: s.item = number(filter.itemName()); [[fallthrough]];
    case Kind::CapsuleGroup: s.group = number(filter.groupName()); [[fallthrough]];
    case Kind::Capsule:
    case Kind::Folder:
        s.id = m_uuidNumbers.value(filter.id(), none);
        s.matchesNothing = s.matchesNothing || s.id == none;
        break;
    case Kind::Settings: s.matchesNothing = true; break;
    case Kind::Inbox: {
        // A shot filed under an id that no longer exists is unfiled.
        auto live = [this](const QList<QUuid> &ids) {
            std::vector<bool> marked(size_t(m_uuids.size()), false);
            for (const QUuid &id : ids) {
                if (const quint32 n = m_uuidNumbers.value(id, none); n != none)
                    marked[n] = true;
            }
            return marked;
        };
        s.liveCapsules = live(existing.capsules);
        s.liveFolders = live(existing.folders);
        break;
    }
    case Kind::All: break;
    }
    return s;
}

bool LibrarySearchIndex::selects(const Row &row, const Selection &s) const
{
    using Kind = SidebarSelection::Kind;
    if (s.matchesNothing)
        return false;
    switch (s.kind) {
    case Kind::All: return true;
    case Kind::Settings: return false;
    case Kind::Inbox: return (row.capsule == none || !s.liveCapsules[row.capsule]) && (row.folder == none || !s.liveFolders[row.folder]);
    case Kind::Capsule: return row.capsule == s.id;
    case Kind::CapsuleGroup: return row.capsule == s.id && row.group == s.group;
    case Kind::CapsuleItem: return row.capsule == s.id && row.group == s.group && row.item == s.item;
    case Kind::Folder: return row.folder == s.id;
    }
    return false;
}

bool LibrarySearchIndex::shortMatches(const QString &needle, std::vector<int> &found) const
{
    const int bit = gramBit(needle);
    if (bit < 0)
        return false;
    const size_t used = (m_rows.size() + 63) / 64;
    std::vector<quint64> words(used);
    if (!m_gramFile || !m_gramFile->read(size_t(bit) * m_slotCapacity / 64 * 8, words.data(), used * 8))
        return false;
    for (size_t word = 0; word < used; ++word) {
        for (quint64 bits = words[word]; bits; bits &= bits - 1)
            found.push_back(int(word * 64) + std::countr_zero(bits));
    }
    return true;
}

namespace {

// A prepared statement that finalises itself.
struct Statement {
    sqlite3_stmt *handle = nullptr;
    Statement(sqlite3 *connection, const char *sql) { sqlite3_prepare_v3(connection, sql, -1, 0, &handle, nullptr); }
    ~Statement() { sqlite3_finalize(handle); }
    bool bind(const QString &text)
    {
        return handle && sqlite3_bind_text16(handle, 1, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT) == SQLITE_OK;
    }
};

// Stops a statement of `connection` in its tracks when `stop` says so.
struct Interrupter {
    sqlite3 *connection;
    Interrupter(sqlite3 *c, const std::function<bool()> *stop)
        : connection(c)
    {
        sqlite3_progress_handler(
            c, 20000, [](void *s) { return (*static_cast<const std::function<bool()> *>(s))() ? 1 : 0; },
            const_cast<std::function<bool()> *>(stop));
    }
    ~Interrupter() { sqlite3_progress_handler(connection, 0, nullptr, nullptr); }
};

} // namespace

bool LibrarySearchIndex::matchingSlots(sqlite3 *connection, const QString &needle, qint64 fromKey, qint64 toKey, std::vector<int> &found,
                                       const std::function<bool()> &stop) const
{
    found.clear();
    if (gramBit(needle) >= 0) {
        // Answered whole from memory by the first slice.
        if (fromKey == std::numeric_limits<qint64>::min())
            shortMatches(needle, found);
        return true;
    }
    if (!connection)
        return false;
    const Interrupter interrupter(connection, &stop);
    auto take = [&](qint64 key) {
        const int slot = slotOfKey(key);
        if (slot >= 0)
            found.push_back(slot);
    };
    QString bound;
    const char *sql = nullptr;
    if (codePoints(needle) >= 3) {
        // A quoted phrase of the trigram tokenizer matches the text as a substring.
        QString phrase = needle;
        phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
        bound = QLatin1Char('"') + phrase + QLatin1Char('"');
        sql = R"(SELECT rowid FROM "ScreenshotSearch" WHERE "ScreenshotSearch" MATCH ?1 AND rowid BETWEEN ?2 AND ?3)";
    } else if (isAscii(needle)) {
        // Too short for trigrams: a scan, where LIKE folds ASCII letters as lower-casing does.
        bound = containsPattern(needle);
        sql = R"(SELECT rowid FROM "ScreenshotSearch" WHERE corpus LIKE ?1 ESCAPE '\' AND rowid BETWEEN ?2 AND ?3)";
    } else {
        Statement q(connection, R"(SELECT rowid, corpus FROM "ScreenshotSearch" WHERE rowid BETWEEN ?1 AND ?2)");
        if (!q.handle || sqlite3_bind_int64(q.handle, 1, fromKey) != SQLITE_OK || sqlite3_bind_int64(q.handle, 2, toKey) != SQLITE_OK)
            return false;
        int step;
        while ((step = sqlite3_step(q.handle)) == SQLITE_ROW) {
            const auto *text = static_cast<const QChar *>(sqlite3_column_text16(q.handle, 1));
            const int bytes = sqlite3_column_bytes16(q.handle, 1);
            if (QString(text, bytes / 2).toLower().contains(needle))
                take(sqlite3_column_int64(q.handle, 0));
        }
        return step == SQLITE_DONE;
    }
    Statement q(connection, sql);
    if (!q.bind(bound) || sqlite3_bind_int64(q.handle, 2, fromKey) != SQLITE_OK || sqlite3_bind_int64(q.handle, 3, toKey) != SQLITE_OK)
        return false;
    int step;
    while ((step = sqlite3_step(q.handle)) == SQLITE_ROW)
        take(sqlite3_column_int64(q.handle, 0));
    return step == SQLITE_DONE;
}

bool LibrarySearchIndex::similarities(const EmbeddingVector &query, const Selection &selection, std::vector<float> &cosines,
                                      const std::function<bool()> &stop) const
{
    const size_t d = size_t(m_dimensions);
    const size_t rows = m_rows.size();
    std::vector<qint16> q(d);
    const bool semantic = d > 0 && query.size() == d && quantize(query.data(), d, querySteps, q.data());
    const double queryInverse = semantic ? inverseNorm(q.data(), d) : 0.0;
    static const DotFunction dot = dotFunction();

    std::atomic<bool> cancelled = false;
    std::atomic<bool> failed = false;
    auto pass = [&](size_t from, size_t to) {
        // The vectors come from the file a piece at a time, small enough to stay in the cache.
        const size_t piece = semantic ? std::max<size_t>(1, pieceBytes / d) : 0;
        std::vector<qint8> vectors(piece * d);
        size_t readFrom = from, readTo = from;
        for (size_t slot = from; slot < to; ++slot) {
            if ((slot - from) % cancelStride == cancelStride - 1 && (cancelled.load(std::memory_order_relaxed) || stop())) {
                cancelled = true;
                return;
            }
            const Row &row = m_rows[slot];
            if (!row.live || !selects(row, selection)) {
                cosines[slot] = -std::numeric_limits<float>::infinity();
                continue;
            }
            if (!semantic || row.inverseNorm <= 0)
                continue;
            if (slot >= readTo) {
                readFrom = slot;
                readTo = std::min(to, slot + piece);
                if (!m_vectors->read(readFrom * d, vectors.data(), (readTo - readFrom) * d)) {
                    failed = true;
                    return;
                }
            }
            cosines[slot] = float(double(dot(vectors.data() + (slot - readFrom) * d, q.data(), d)) * row.inverseNorm * queryInverse);
        }
    };
    const unsigned threads =
        semantic && rows * d >= parallelBytes ? std::clamp(std::thread::hardware_concurrency() / 2, 1u, maxThreads) : 1u;
    const size_t part = (rows + threads - 1) / threads;
    std::vector<QFuture<void>> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.push_back(QtConcurrent::run(m_pool.get(), pass, std::min(rows, t * part), std::min(rows, (t + 1) * part)));
    pass(0, std::min(rows, part));
    for (QFuture<void> &helper : helpers)
        helper.waitForFinished();
    return !cancelled && !failed;
}

std::optional<QList<QUuid>> LibrarySearchIndex::rank(const QString &text, const EmbeddingVector &query, const SidebarSelection &filter,
                                                     const LibraryQuery::Places &existing, const std::function<bool()> &cancelled)
{
    return rank(
        text, [&query] { return query; }, filter, existing, cancelled);
}

std::optional<QList<QUuid>> LibrarySearchIndex::rank(const QString &text, const std::function<EmbeddingVector()> &embed,
                                                     const SidebarSelection &filter, const LibraryQuery::Places &existing,
                                                     const std::function<bool()> &cancelled)
{
    std::atomic<bool> stopped = false;
    const std::function<bool()> stop = [&] {
        if (!stopped.load(std::memory_order_relaxed) && cancelled && cancelled())
            stopped = true;
        return stopped.load(std::memory_order_relaxed);
    };
    const Selection selected = selection(filter, existing);
    QList<QUuid> ids;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        for (int slot : m_order) {
            if (selects(m_rows[size_t(slot)], selected))
                ids.append(m_rows[size_t(slot)].id);
        }
        return ids;
    }

    // Lexical points per slot: the whole query, then each piece of three
    // characters or more, once per occurrence in the query. A one-word query
    // is its own only piece, looked for once.
    const QString lowered = trimmed.toLower();
    QStringList pieces = lowered.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    pieces.removeIf([](const QString &piece) { return characterCount(piece) < 3; });
    QStringList needles{lowered};
    for (const QString &piece : std::as_const(pieces)) {
        if (!needles.contains(piece))
            needles.append(piece);
    }

    // The texts are looked for on connections of their own, each text in
    // slices of the rows so that the connections share the work evenly, while
    // this thread compares the vectors: the wall time is a fraction of the sum.
    const std::vector<sqlite3 *> readers = connections(lookers);
    const size_t slices = readers.empty() ? 1 : (readers.size() + size_t(needles.size()) - 1) / size_t(needles.size());
    struct Task {
        qsizetype needle;
        qint64 from, to;
        std::vector<int> found;
        bool answered = false;
    };
    std::vector<Task> tasks;
    for (qsizetype n = 0; n < needles.size(); ++n) {
        for (size_t s = 0; s < slices; ++s) {
            const qint64 from = s == 0 ? std::numeric_limits<qint64>::min() : m_largestKey / qint64(slices) * qint64(s) + 1;
            const qint64 to = s + 1 == slices ? std::numeric_limits<qint64>::max() : m_largestKey / qint64(slices) * qint64(s + 1);
            tasks.push_back({n, from, to, {}, false});
        }
    }
    // Each slice stays with one connection, whose cache then still holds much
    // of what the next keystroke reads there.
    auto look = [&](size_t reader) {
        for (size_t t = reader; t < tasks.size(); t += std::max<size_t>(1, readers.size())) {
            Task &task = tasks[t];
            task.answered =
                matchingSlots(readers.empty() ? nullptr : readers[reader], needles[task.needle], task.from, task.to, task.found, stop);
        }
    };
    std::vector<QFuture<void>> looking;
    for (size_t reader = 0; reader < std::max<size_t>(1, readers.size()); ++reader)
        looking.push_back(QtConcurrent::run(m_pool.get(), look, reader));
    std::vector<float> cosines(m_rows.size(), 0.0f);
    const EmbeddingVector query = stop() ? EmbeddingVector() : embed();
    const bool compared = !stop() && similarities(query, selected, cosines, stop);
    for (QFuture<void> &lookup : looking)
        lookup.waitForFinished();
    if (!compared || stopped || std::any_of(tasks.begin(), tasks.end(), [](const Task &t) { return !t.answered; }))
        return std::nullopt;

    std::vector<float> scores(m_rows.size(), 0.0f);
    for (const Task &task : tasks) {
        if (task.needle == 0) {
            for (int slot : task.found)
                scores[size_t(slot)] += 1.0f;
        }
    }
    for (const Task &task : tasks) {
        const qsizetype repeats = pieces.count(needles[task.needle]);
        // One addition per occurrence: the sum rounds as the query's own order would.
        for (int slot : task.found) {
            for (qsizetype r = 0; r < repeats; ++r)
                scores[size_t(slot)] += 0.3f;
        }
    }
    const quint32 tag = m_stringNumbers.value(lowered, none);
    if (tag != none) {
        for (size_t slot = 0; slot < m_rows.size(); ++slot) {
            const Row &row = m_rows[slot];
            const auto first = m_tagPool.begin() + row.tagsAt;
            if (row.live && std::find(first, first + row.tagCount, tag) != first + row.tagCount)
                scores[slot] += 2.0f;
        }
    }

    std::vector<Scored> kept;
    kept.reserve(m_order.size());
    for (int slot : m_order) {
        const float score = scores[size_t(slot)] + cosines[size_t(slot)];
        if (score > 0.05f)
            kept.push_back({std::bit_cast<quint32>(score), slot});
    }
    sortBestFirst(kept);
    ids.reserve(qsizetype(kept.size()));
    for (const Scored &s : kept)
        ids.append(m_rows[size_t(s.slot)].id);
    return ids;
}

} // namespace brisolt
