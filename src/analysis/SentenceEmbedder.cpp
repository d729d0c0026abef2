#include "analysis/SentenceEmbedder.h"

#include "analysis/Embeddings.h"
#include "analysis/HalfFloat.h"
#include "analysis/TextPrefix.h"
#include "app/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>

namespace brisolt {

namespace {

// How the unit vector is shared: the mean word vector, the subjects (concept
// regions) and the hashed words; 0.35² + 0.8² + 0.5² ≈ 1. The subjects carry
// most, since only they stay near 0 between texts about different things.
constexpr float semanticWeight = 0.35f;
constexpr float conceptWeight = 0.8f;
constexpr float hashedWeight = 0.5f;

quint64 fnv1a(const QByteArray &bytes)
{
    quint64 h = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        h ^= quint8(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

void addHashed(std::vector<float> &block, const QByteArray &feature, float weight)
{
    const quint64 h = fnv1a(feature);
    const float sign = (h >> 63) ? -1.0f : 1.0f;
    block[h % SentenceEmbedder::hashedDimensions] += sign * weight;
}

void normalise(std::vector<float> &v, float length = 1.0f)
{
    double sum = 0;
    for (float x : v)
        sum += double(x) * x;
    if (sum <= 0)
        return;
    const float scale = length / float(std::sqrt(sum));
    for (float &x : v)
        x *= scale;
}

} // namespace

SentenceEmbedder::SentenceEmbedder(const QString &vectorFile)
{
    if (!vectorFile.isEmpty() && !load(vectorFile)) {
        m_dimensions = 0;
        m_rank.clear();
        m_vectors.clear();
        m_commonComponents.clear();
        m_concepts.clear();
        m_conceptCount = 0;
    }
}

QString SentenceEmbedder::defaultVectorFile()
{
    // Beside the program (build/<kind>/assets), else where this build's set-up put it.
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/word-vectors.bin");
    if (QCoreApplication::instance() && QFileInfo::exists(besideProgram))
        return besideProgram;
    return QStringLiteral(BRISOLT_ASSETS_DIR "/word-vectors.bin");
}

const SentenceEmbedder &SentenceEmbedder::shared()
{
    static const SentenceEmbedder embedder = [] {
        const QString path = defaultVectorFile();
        SentenceEmbedder e(path);
        if (!e.hasWordVectors())
            Log::error(Log::semantic(),
                       QStringLiteral("word vectors unavailable at %1; embeddings use hashed words only").arg(path));
        return e;
    }();
    return embedder;
}

bool SentenceEmbedder::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    auto u32 = [&](qsizetype at) -> quint32 {
        const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    };
    // Version 1 files lack the common component; set-up upgrades them.
    if (data.size() < 16 || !data.startsWith("BRWV") || u32(4) != 2)
        return false;
    const quint32 dims = u32(8);
    const quint32 count = u32(12);
    if (dims == 0 || dims > 4096 || count == 0 || count > 10'000'000)
        return false;
    qsizetype at = 16;
    m_rank.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        if (at + 2 > data.size())
            return false;
        const quint16 length = quint16(uchar(data[at]) | uchar(data[at + 1]) << 8);
        at += 2;
        if (at + length > data.size())
            return false;
        const QString word = QString::fromUtf8(data.constData() + at, length);
        at += length;
        m_rank.insert(word, int(i)); // the file lists the most frequent form first; keep it
    }
    const qsizetype needed = qsizetype(count) * dims * 2;
    if (data.size() - at < needed)
        return false;
    m_vectors.resize(size_t(count) * dims);
    const auto *halves = reinterpret_cast<const uchar *>(data.constData() + at);
    for (size_t i = 0; i < m_vectors.size(); ++i)
        m_vectors[i] = fromHalf(quint16(halves[2 * i] | halves[2 * i + 1] << 8));
    at += needed;

    auto f32 = [&](qsizetype where) {
        const quint32 bits = u32(where);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    if (data.size() - at < 8)
        return false;
    m_sifA = f32(at);
    const quint32 components = u32(at + 4);
    at += 8;
    if (!(m_sifA > 0 && m_sifA < 1) || components > 16 || data.size() - at < qsizetype(components) * dims * 4)
        return false;
    m_commonComponents.resize(size_t(components) * dims);
    for (size_t i = 0; i < m_commonComponents.size(); ++i)
        m_commonComponents[i] = f32(at + qsizetype(i) * 4);
    at += qsizetype(components) * dims * 4;

    if (data.size() - at < 4)
        return false;
    const quint32 concepts = u32(at);
    at += 4;
    if (concepts == 0 || concepts > 4096 || data.size() - at < qsizetype(count) * 6)
        return false;
    m_concepts.resize(size_t(count));
    for (quint32 i = 0; i < count; ++i, at += 6) {
        const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
        Concept &c = m_concepts[i];
        c.region = quint16(p[0] | p[1] << 8);
        c.weight = f32(at + 2);
        if (c.region >= concepts)
            return false;
    }
    m_conceptCount = int(concepts);
    // How often a region turns up in ordinary text: the Zipf probabilities of
    // its words. Regions of everyday words are shared by unrelated texts and
    // are weighted down the way frequent words are.
    std::vector<double> share(concepts, 0.0);
    const double harmonic = std::log(double(count)) + 0.5772;
    for (quint32 i = 0; i < count; ++i) {
        const double p = 1.0 / ((i + 1) * harmonic);
        share[m_concepts[i].region] += p * m_concepts[i].weight;
    }
    constexpr double regionA = 1e-3;
    m_conceptWeights.resize(concepts);
    for (quint32 c = 0; c < concepts; ++c)
        m_conceptWeights[c] = float(regionA / (regionA + share[c]));
    m_dimensions = int(dims);
    return true;
}

QString SentenceEmbedder::id() const
{
    // v2: the common component is removed and hashed features are weighted
    // by word frequency; vectors of v1 are not comparable with these.
    return hasWordVectors() ? QStringLiteral("glove%1-sif+concepts%2+hash%3-v2")
                                  .arg(m_dimensions)
                                  .arg(m_conceptCount)
                                  .arg(hashedDimensions)
                            : QStringLiteral("hash%1-v2").arg(hashedDimensions);
}

QStringList SentenceEmbedder::words(const QString &text)
{
    QStringList out;
    QString current;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c.isMark()) {
            current.append(c);
        } else if (!current.isEmpty()) {
            out.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

float SentenceEmbedder::weight(int rank) const
{
    // Word probabilities follow Zipf's law over the frequency rank.
    const double harmonic = std::log(double(m_rank.size())) + 0.5772;
    const float probability = float(1.0 / ((rank + 1) * harmonic));
    return m_sifA / (m_sifA + probability);
}

std::vector<float> SentenceEmbedder::embed(const QString &text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QStringList tokens = words(characterPrefix(trimmed, maxCharacters).toLower());
    if (tokens.isEmpty())
        return {}; // punctuation alone says nothing to compare by

    std::vector<float> hashed(hashedDimensions, 0.0f);
    std::vector<float> semantic(size_t(m_dimensions), 0.0f);
    std::vector<float> subjects(size_t(m_conceptCount), 0.0f);
    int known = 0;
    for (const QString &token : tokens) {
        // Frequent words ("the", "of", "page") are shared by unrelated texts;
        // weighting their hashed features as the word vectors are weighted keeps
        // them from lifting every pair of texts alike. Words the vectors do not
        // know (names, numbers, typos) are rare by definition and count fully.
        float tokenWeight = 1.0f;
        if (hasWordVectors()) {
            const auto found = m_rank.constFind(token);
            if (found != m_rank.constEnd()) {
                tokenWeight = weight(found.value());
                const float *v = m_vectors.data() + size_t(found.value()) * m_dimensions;
                for (int d = 0; d < m_dimensions; ++d)
                    semantic[d] += tokenWeight * v[d];
                const Concept &c = m_concepts[size_t(found.value())];
                subjects[c.region] += tokenWeight * c.weight * m_conceptWeights[c.region];
                ++known;
            }
        }
        addHashed(hashed, "w:" + token.toUtf8(), tokenWeight);
        const QString padded = QLatin1Char('<') + token + QLatin1Char('>');
        for (qsizetype i = 0; i + 3 <= padded.size(); ++i)
            addHashed(hashed, "c:" + padded.mid(i, 3).toUtf8(), 0.5f * tokenWeight);
    }

    if (!hasWordVectors()) {
        normalise(hashed);
        return hashed;
    }

    // Every weighted mean of these vectors leans the same way; without that
    // common direction, unrelated texts sit near a cosine of 0.
    for (size_t c = 0; c * m_dimensions < m_commonComponents.size(); ++c) {
        const float *u = m_commonComponents.data() + c * m_dimensions;
        float projection = 0;
        for (int d = 0; d < m_dimensions; ++d)
            projection += semantic[d] * u[d];
        for (int d = 0; d < m_dimensions; ++d)
            semantic[d] -= projection * u[d];
    }
    normalise(semantic, semanticWeight);
    normalise(subjects, conceptWeight);
    normalise(hashed, known ? hashedWeight : 1.0f);
    semantic.insert(semantic.end(), subjects.begin(), subjects.end());
    semantic.insert(semantic.end(), hashed.begin(), hashed.end());
    normalise(semantic);
    return semantic;
}

QString embeddingText(const QString &description, const QString &ocrText, const QStringList &autoTags)
{
    return description + QLatin1Char(' ') + ocrText + QLatin1Char(' ') + autoTags.join(QLatin1Char(' '));
}

QList<ReEmbedded> reEmbedStale(const QList<EmbeddedRecord> &records, const SentenceEmbedder &embedder)
{
    const QString current = embedder.id();
    QList<ReEmbedded> out;
    for (const EmbeddedRecord &record : records) {
        if (record.embeddingData.isEmpty() || record.embedderId == current)
            continue;
        const auto vector = embedder.embed(embeddingText(record.description, record.ocrText, record.autoTags));
        out.append({record.id, embeddingData(vector), current});
    }
    return out;
}

} // namespace brisolt
