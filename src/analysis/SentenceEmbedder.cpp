#include "analysis/SentenceEmbedder.h"

#include "analysis/Embeddings.h"
#include "analysis/TextPrefix.h"
#include "app/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>

namespace brisolt {

namespace {

constexpr float sifA = 1e-3f;
// How much of the unit vector the word-vector part gets; the hashed part has the rest.
constexpr float semanticWeight = 0.8f;
constexpr float hashedWeight = 0.6f; // 0.8² + 0.6² = 1

float fromHalf(quint16 h)
{
    const quint32 sign = quint32(h & 0x8000) << 16;
    quint32 exponent = (h >> 10) & 0x1F;
    quint32 mantissa = h & 0x3FF;
    quint32 bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FF;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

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
    if (data.size() < 16 || !data.startsWith("BRWV") || u32(4) != 1)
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
    m_dimensions = int(dims);
    return true;
}

QString SentenceEmbedder::id() const
{
    return hasWordVectors() ? QStringLiteral("glove%1-sif+hash%2-v1").arg(m_dimensions).arg(hashedDimensions)
                            : QStringLiteral("hash%1-v1").arg(hashedDimensions);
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

std::vector<float> SentenceEmbedder::embed(const QString &text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QStringList tokens = words(characterPrefix(trimmed, maxCharacters).toLower());
    if (tokens.isEmpty())
        return {}; // punctuation alone says nothing to compare by

    std::vector<float> hashed(hashedDimensions, 0.0f);
    for (const QString &token : tokens) {
        addHashed(hashed, "w:" + token.toUtf8(), 1.0f);
        const QString padded = QLatin1Char('<') + token + QLatin1Char('>');
        for (qsizetype i = 0; i + 3 <= padded.size(); ++i)
            addHashed(hashed, "c:" + padded.mid(i, 3).toUtf8(), 0.5f);
    }

    if (!hasWordVectors()) {
        normalise(hashed);
        return hashed;
    }

    std::vector<float> semantic(size_t(m_dimensions), 0.0f);
    // Word probabilities follow Zipf's law over the frequency rank.
    const double harmonic = std::log(double(m_rank.size())) + 0.5772;
    int known = 0;
    for (const QString &token : tokens) {
        const auto found = m_rank.constFind(token);
        if (found == m_rank.constEnd())
            continue;
        const float probability = float(1.0 / ((found.value() + 1) * harmonic));
        const float weight = sifA / (sifA + probability);
        const float *v = m_vectors.data() + size_t(found.value()) * m_dimensions;
        for (int d = 0; d < m_dimensions; ++d)
            semantic[d] += weight * v[d];
        ++known;
    }
    normalise(semantic, semanticWeight);
    normalise(hashed, known ? hashedWeight : 1.0f);
    semantic.insert(semantic.end(), hashed.begin(), hashed.end());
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
