#include "library/LibrarySearchIndex.h"

#include "analysis/TextPrefix.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace brisolt {

namespace {

// Cancellation is looked at once per this many rows of the similarity pass.
constexpr qsizetype cancelStride = 4096;

// The short grams: a bit per letter or digit, then one per ordered pair of them.
constexpr int gramSymbols = 36;
constexpr int gramBits = gramSymbols + gramSymbols * gramSymbols;
constexpr size_t gramWords = (gramBits + 63) / 64;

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
QString foldedCorpus(const QString &ocrText, const QString &description, const QStringList &autoTags,
                     const QStringList &manualTags)
{
    QString corpus = ocrText + QLatin1Char(' ') + description + QLatin1Char(' ') + autoTags.join(QLatin1Char(' '))
        + QLatin1Char(' ') + manualTags.join(QLatin1Char(' '));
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

// The dot product of a stored half-precision row with the query. Most x86
// processors convert halves in hardware; the rest go through Qt's conversion.
using DotFunction = float (*)(const qfloat16 *row, const float *query, size_t n, float *scratch);

float dotPortable(const qfloat16 *row, const float *query, size_t n, float *scratch)
{
    qFloatFromFloat16(scratch, row, qsizetype(n));
    float dot = 0;
    for (size_t i = 0; i < n; ++i)
        dot += scratch[i] * query[i];
    return dot;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,f16c,fma"))) float dotF16C(const qfloat16 *row, const float *query, size_t n, float *)
{
    __m256 sum = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i)));
        sum = _mm256_fmadd_ps(v, _mm256_loadu_ps(query + i), sum);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, sum);
    float dot = 0;
    for (float lane : lanes)
        dot += lane;
    for (; i < n; ++i)
        dot += float(row[i]) * query[i];
    return dot;
}
#endif

DotFunction dotFunction()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("fma"))
        return &dotF16C;
#endif
    return &dotPortable;
}

const QString selectColumns = QStringLiteral(
    R"(SELECT pk, "id", "capturedAt", "capsuleID", "folderID", "groupName", "itemName", "autoTags", "manualTags", )"
    R"("ocrText", "aiDescription", )");

} // namespace

LibrarySearchIndex::LibrarySearchIndex(QSqlDatabase database)
    : m_db(std::move(database))
{
}

qsizetype LibrarySearchIndex::memoryBytes() const
{
    qsizetype bytes = qsizetype(m_rows.capacity() * sizeof(Row) + m_vectors.capacity() * sizeof(qfloat16)
                                + m_grams.capacity() * sizeof(quint64)
                                + m_order.capacity() * sizeof(int) + m_free.capacity() * sizeof(int));
    bytes += m_slotOfKey.size() * qsizetype(sizeof(qint64) + sizeof(int) + 16);
    bytes += m_slotOfId.size() * qsizetype(sizeof(QUuid) + sizeof(int) + 16);
    for (auto it = m_slotsOfTag.cbegin(); it != m_slotsOfTag.cend(); ++it)
        bytes += it.key().size() * 2 + it.value().size() * qsizetype(sizeof(int) + 16);
    return bytes;
}

bool LibrarySearchIndex::build(int dimensions)
{
    m_built = false;
    m_dimensions = std::max(0, dimensions);
    m_rows.clear();
    m_vectors.clear();
    m_grams.clear();
    m_free.clear();
    m_order.clear();
    m_slotOfKey.clear();
    m_slotOfId.clear();
    m_slotsOfTag.clear();
    m_names.clear();
    QSqlQuery count(m_db);
    if (count.exec(QStringLiteral(R"(SELECT count(*) FROM "Screenshot")")) && count.next()) {
        const size_t rows = size_t(count.value(0).toLongLong());
        m_rows.reserve(rows);
        m_order.reserve(rows);
        m_vectors.reserve(rows * size_t(m_dimensions));
        m_grams.reserve(rows * gramWords);
    }
    // Appended as read and ordered once: inserting each row in place would
    // move the whole order for every row of a large library.
    m_bulk = true;
    const bool loaded = load(QString(), {});
    m_bulk = false;
    if (!loaded)
        return false;
    std::sort(m_order.begin(), m_order.end(), [this](int a, int b) { return orderedBefore(a, b); });
    m_built = true;
    return true;
}

bool LibrarySearchIndex::refresh(const QList<qint64> &keys)
{
    if (!m_built || keys.isEmpty())
        return true;
    for (qint64 key : keys) {
        const auto slot = m_slotOfKey.constFind(key);
        if (slot != m_slotOfKey.constEnd())
            drop(slot.value());
    }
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
    return true;
}

void LibrarySearchIndex::remove(const QList<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        const auto slot = m_slotOfId.constFind(id);
        if (slot != m_slotOfId.constEnd())
            drop(slot.value());
    }
}

bool LibrarySearchIndex::load(const QString &where, const QVariantList &bindings)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    const QString vectors = m_dimensions > 0 ? QStringLiteral(R"("embeddingData")") : QStringLiteral("NULL");
    if (!q.prepare(selectColumns + vectors + QStringLiteral(R"( FROM "Screenshot" )") + where))
        return false;
    for (const QVariant &b : bindings)
        q.addBindValue(b);
    if (!q.exec())
        return false;
    while (q.next()) {
        Row row;
        row.key = q.value(0).toLongLong();
        row.id = QUuid::fromString(q.value(1).toString());
        row.capturedAt = q.value(2).toDouble();
        row.capsuleID = q.value(3).isNull() ? QUuid() : QUuid::fromString(q.value(3).toString());
        row.folderID = q.value(4).isNull() ? QUuid() : QUuid::fromString(q.value(4).toString());
        if (!q.value(5).isNull())
            row.groupName = intern(q.value(5).toString().normalized(QString::NormalizationForm_C));
        if (!q.value(6).isNull())
            row.itemName = intern(q.value(6).toString().normalized(QString::NormalizationForm_C));
        const QStringList autoTags = tagsFrom(q.value(7));
        const QStringList manualTags = tagsFrom(q.value(8));
        for (const QString &tag : autoTags + manualTags)
            row.foldedTags.append(intern(tag.toLower()));
        put(std::move(row), q.value(11).toByteArray(),
            foldedCorpus(q.value(9).toString(), q.value(10).toString(), autoTags, manualTags));
    }
    return true;
}

void LibrarySearchIndex::put(Row row, const QByteArray &embedding, const QString &foldedText)
{
    int slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        slot = int(m_rows.size());
        m_rows.emplace_back();
        m_vectors.resize(m_vectors.size() + size_t(m_dimensions));
        m_grams.resize(m_grams.size() + gramWords);
    }
    quint64 *grams = m_grams.data() + size_t(slot) * gramWords;
    std::fill(grams, grams + gramWords, 0);
    auto set = [grams](int bit) { grams[bit / 64] |= quint64(1) << (bit % 64); };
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
    row.live = true;
    row.norm = 0;
    const size_t d = size_t(m_dimensions);
    qfloat16 *into = m_vectors.data() + size_t(slot) * d;
    if (d > 0 && size_t(embedding.size()) / sizeof(float) == d) {
        // The norm comes from the stored floats, so only the components lose precision.
        std::vector<float> floats(d);
        std::memcpy(floats.data(), embedding.constData(), d * sizeof(float));
        double squares = 0;
        for (float f : floats)
            squares += double(f) * f;
        row.norm = float(std::sqrt(squares));
        qFloatToFloat16(into, floats.data(), qsizetype(d));
    } else if (d > 0) {
        std::fill(into, into + d, qfloat16(0.0f));
    }
    for (const QString &tag : std::as_const(row.foldedTags))
        m_slotsOfTag[tag].insert(slot);
    m_slotOfKey.insert(row.key, slot);
    m_slotOfId.insert(row.id, slot);
    m_rows[size_t(slot)] = std::move(row);
    if (m_bulk) {
        m_order.push_back(slot);
        return;
    }
    const auto at = std::upper_bound(m_order.begin(), m_order.end(), slot,
                                     [this](int a, int b) { return orderedBefore(a, b); });
    m_order.insert(at, slot);
}

void LibrarySearchIndex::drop(int slot)
{
    Row &row = m_rows[size_t(slot)];
    if (!row.live)
        return;
    for (const QString &tag : std::as_const(row.foldedTags)) {
        auto it = m_slotsOfTag.find(tag);
        if (it != m_slotsOfTag.end()) {
            it->remove(slot);
            if (it->isEmpty())
                m_slotsOfTag.erase(it);
        }
    }
    m_slotOfKey.remove(row.key);
    m_slotOfId.remove(row.id);
    const auto at = std::lower_bound(m_order.begin(), m_order.end(), slot,
                                     [this](int a, int b) { return orderedBefore(a, b); });
    const auto found = std::find(at, m_order.end(), slot);
    if (found != m_order.end())
        m_order.erase(found);
    row = Row();
    m_free.push_back(slot);
}

bool LibrarySearchIndex::orderedBefore(int a, int b) const
{
    const Row &ra = m_rows[size_t(a)];
    const Row &rb = m_rows[size_t(b)];
    if (ra.capturedAt != rb.capturedAt)
        return ra.capturedAt > rb.capturedAt;
    return ra.key < rb.key;
}

QString LibrarySearchIndex::intern(const QString &text)
{
    const auto found = m_names.constFind(text);
    if (found != m_names.constEnd())
        return *found;
    m_names.insert(text);
    return text;
}

bool LibrarySearchIndex::selects(const Row &row, const SidebarSelection &filter) const
{
    // The filter's names in the form rows keep theirs, normalised once per search.
    if (filter.groupName() != m_filterGroup.first) {
        m_filterGroup = {filter.groupName(), filter.groupName().normalized(QString::NormalizationForm_C)};
    }
    if (filter.itemName() != m_filterItem.first) {
        m_filterItem = {filter.itemName(), filter.itemName().normalized(QString::NormalizationForm_C)};
    }
    using Kind = SidebarSelection::Kind;
    switch (filter.kind()) {
    case Kind::All:
        return true;
    case Kind::Settings:
        return false;
    case Kind::Inbox:
        return row.capsuleID.isNull() && row.folderID.isNull();
    case Kind::Capsule:
        return row.capsuleID == filter.id();
    case Kind::CapsuleGroup:
        return row.capsuleID == filter.id() && !row.groupName.isNull()
            && row.groupName == m_filterGroup.second;
    case Kind::CapsuleItem:
        return row.capsuleID == filter.id() && !row.groupName.isNull() && !row.itemName.isNull()
            && row.groupName == m_filterGroup.second
            && row.itemName == m_filterItem.second;
    case Kind::Folder:
        return row.folderID == filter.id();
    }
    return false;
}

bool LibrarySearchIndex::shortMatches(const QString &needle, std::vector<int> &found) const
{
    const int bit = gramBit(needle);
    if (bit < 0)
        return false;
    const size_t word = size_t(bit / 64);
    const quint64 mask = quint64(1) << (bit % 64);
    for (size_t slot = 0; slot < m_rows.size(); ++slot) {
        if (m_rows[slot].live && (m_grams[slot * gramWords + word] & mask))
            found.push_back(int(slot));
    }
    return true;
}

bool LibrarySearchIndex::matchingSlots(const QString &needle, std::vector<int> &found, const std::function<bool()> &stop)
{
    found.clear();
    if (shortMatches(needle, found))
        return true;
    qsizetype read = 0;
    auto stopped = [&] { return ++read % cancelStride == 0 && stop(); };
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    auto take = [&](qint64 key) {
        const auto slot = m_slotOfKey.constFind(key);
        if (slot != m_slotOfKey.constEnd())
            found.push_back(slot.value());
    };
    if (codePoints(needle) >= 3) {
        // A quoted phrase of the trigram tokenizer matches the text as a substring.
        QString phrase = needle;
        phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
        if (!q.prepare(QStringLiteral(R"(SELECT rowid FROM "ScreenshotSearch" WHERE "ScreenshotSearch" MATCH ?)")))
            return false;
        q.addBindValue(QLatin1Char('"') + phrase + QLatin1Char('"'));
    } else if (isAscii(needle)) {
        // Too short for trigrams: a scan, where LIKE folds ASCII letters as lower-casing does.
        if (!q.prepare(QStringLiteral(R"(SELECT rowid FROM "ScreenshotSearch" WHERE corpus LIKE ? ESCAPE '\')")))
            return false;
        q.addBindValue(containsPattern(needle));
    } else {
        if (!q.exec(QStringLiteral(R"(SELECT rowid, corpus FROM "ScreenshotSearch")")))
            return false;
        while (q.next()) {
            if (stopped())
                return false;
            if (q.value(1).toString().toLower().contains(needle))
                take(q.value(0).toLongLong());
        }
        return true;
    }
    if (!q.exec())
        return false;
    while (q.next()) {
        if (stopped())
            return false;
        take(q.value(0).toLongLong());
    }
    return true;
}

std::optional<QList<QUuid>> LibrarySearchIndex::rank(const QString &text, const EmbeddingVector &query,
                                                     const SidebarSelection &filter,
                                                     const std::function<bool()> &cancelled)
{
    auto stop = [&] { return cancelled && cancelled(); };
    QList<QUuid> ids;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        for (int slot : m_order) {
            if (selects(m_rows[size_t(slot)], filter))
                ids.append(m_rows[size_t(slot)].id);
        }
        return ids;
    }

    // Lexical points per slot: the whole query, then each piece of three
    // characters or more, once per occurrence in the query.
    const QString lowered = trimmed.toLower();
    std::vector<float> scores(m_rows.size(), 0.0f);
    std::vector<int> found;
    if (!matchingSlots(lowered, found, stop))
        return std::nullopt;
    for (int slot : found)
        scores[size_t(slot)] += 1.0f;
    QStringList pieces = lowered.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    pieces.removeIf([](const QString &piece) { return characterCount(piece) < 3; });
    QHash<QString, int> repeats;
    for (const QString &piece : std::as_const(pieces))
        ++repeats[piece];
    for (auto it = repeats.cbegin(); it != repeats.cend(); ++it) {
        if (stop() || !matchingSlots(it.key(), found, stop))
            return std::nullopt;
        // One addition per occurrence: the sum rounds as the query's own order would.
        for (int slot : found) {
            for (int n = 0; n < it.value(); ++n)
                scores[size_t(slot)] += 0.3f;
        }
    }
    const auto tagged = m_slotsOfTag.constFind(lowered);
    if (tagged != m_slotsOfTag.constEnd()) {
        for (int slot : *tagged)
            scores[size_t(slot)] += 2.0f;
    }

    // Similarity: one pass over the matrix in display order.
    const size_t d = size_t(m_dimensions);
    const bool semantic = d > 0 && query.size() == d;
    float queryNorm = 0;
    if (semantic) {
        double squares = 0;
        for (float f : query)
            squares += double(f) * f;
        queryNorm = float(std::sqrt(squares));
    }
    std::vector<float> row(d);
    static const DotFunction dotProduct = dotFunction();
    QList<std::pair<int, float>> kept;
    qsizetype seen = 0;
    for (int slot : m_order) {
        if (++seen % cancelStride == 0 && stop())
            return std::nullopt;
        const Row &r = m_rows[size_t(slot)];
        if (!selects(r, filter))
            continue;
        float score = scores[size_t(slot)];
        if (semantic && r.norm > 0 && queryNorm > 0) {
            const float dot = dotProduct(m_vectors.data() + size_t(slot) * d, query.data(), d, row.data());
            score += dot / (queryNorm * r.norm);
        }
        if (score > 0.05f)
            kept.append({slot, score});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    ids.reserve(kept.size());
    for (const auto &[slot, score] : kept)
        ids.append(m_rows[size_t(slot)].id);
    return ids;
}

} // namespace brisolt
