#include "analysis/SentenceEmbedder.h"

#include "analysis/Embeddings.h"
#include "analysis/TextPrefix.h"
#include "app/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <cstring>

namespace brisolt {

namespace {

// How the unit vector is shared between the subjects (regions) and the hashed
// words. The subjects carry the meaning and stay at exactly 0 between texts
// that share none. Signed hashing adds noise of about the square of its share
// over the square root of its size; at 0.2 of 160 a nonsense word stays under
// the search's cut of 0.05 against screen-long texts full of numbers. Exact
// words are the lexical score's job; the hashed block adds names and typos.
constexpr float hashedWeight = 0.2f;
constexpr float conceptWeight = 0.98f; // 0.2² + 0.98² ≈ 1
// Words this frequent are in the vocabulary with their region; their character
// trigrams ("ing", "ion") would only tie unrelated texts together.
constexpr int trigramRank = 5000;

// Words that describe the screen rather than its subject. Every description
// of a screenshot is full of them ("a settings page showing ...", "an online
// shop window"), so in the subject regions they would tie every shot to every
// other one and to every query about the web or apps. They still count as
// words in the hashed block, and the lexical score finds them as typed.
bool isScreenWord(const QString &word)
{
    static const QSet<QString> words{
        QStringLiteral("app"),     QStringLiteral("apps"),      QStringLiteral("application"),
        QStringLiteral("box"),     QStringLiteral("button"),    QStringLiteral("buttons"),
        QStringLiteral("click"),   QStringLiteral("dialog"),    QStringLiteral("display"),
        QStringLiteral("displayed"), QStringLiteral("displaying"), QStringLiteral("field"),
        QStringLiteral("fields"),  QStringLiteral("icon"),      QStringLiteral("icons"),
        QStringLiteral("image"),   QStringLiteral("interface"), QStringLiteral("menu"),
        QStringLiteral("online"),  QStringLiteral("page"),      QStringLiteral("pages"),
        QStringLiteral("panel"),   QStringLiteral("screen"),    QStringLiteral("screens"),
        QStringLiteral("screenshot"), QStringLiteral("show"),   QStringLiteral("showing"),
        QStringLiteral("shown"),   QStringLiteral("shows"),     QStringLiteral("sidebar"),
        QStringLiteral("site"),    QStringLiteral("tab"),       QStringLiteral("tabs"),
        QStringLiteral("text"),    QStringLiteral("toolbar"),   QStringLiteral("user"),
        QStringLiteral("view"),    QStringLiteral("web"),       QStringLiteral("website"),
        QStringLiteral("window"),  QStringLiteral("windows"),
    };
    return words.contains(word);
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
        m_rank.clear();
        m_concepts.clear();
        m_conceptStart.clear();
        m_conceptWeights.clear();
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
    // Earlier versions put each word in one region only; set-up upgrades them.
    if (data.size() < 16 || !data.startsWith("BRWV") || u32(4) != 4)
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
    // The vectors themselves are for set-up; the embedder needs their regions only.
    const qsizetype vectorBytes = qsizetype(count) * dims * 2;
    if (data.size() - at < vectorBytes)
        return false;
    at += vectorBytes;

    auto f32 = [&](qsizetype where) {
        const quint32 bits = u32(where);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    if (data.size() - at < 4)
        return false;
    m_sifA = f32(at);
    at += 4;
    if (!(m_sifA > 0 && m_sifA < 1))
        return false;

    if (data.size() - at < 4)
        return false;
    const quint32 concepts = u32(at);
    at += 4;
    if (concepts == 0 || concepts > 4096)
        return false;
    m_concepts.clear();
    m_concepts.reserve(size_t(count));
    m_conceptStart.assign(size_t(count) + 1, 0);
    for (quint32 i = 0; i < count; ++i) {
        if (at >= data.size())
            return false;
        const int n = uchar(data[at++]);
        if (n == 0 || data.size() - at < qsizetype(n) * 6)
            return false;
        for (int k = 0; k < n; ++k, at += 6) {
            const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
            Concept c;
            c.region = quint16(p[0] | p[1] << 8);
            c.weight = f32(at + 2);
            if (c.region >= concepts || !(c.weight >= 0 && c.weight <= 1))
                return false;
            m_concepts.push_back(c);
        }
        m_conceptStart[i + 1] = quint32(m_concepts.size());
    }
    m_conceptCount = int(concepts);
    // How often a region turns up in ordinary text: the Zipf probabilities of
    // its words. Regions of everyday words are shared by unrelated texts and
    // are weighted down the way frequent words are.
    std::vector<double> share(concepts, 0.0);
    const double harmonic = std::log(double(count)) + 0.5772;
    for (quint32 i = 0; i < count; ++i) {
        const double p = 1.0 / ((i + 1) * harmonic);
        for (quint32 k = m_conceptStart[i]; k < m_conceptStart[i + 1]; ++k)
            share[m_concepts[k].region] += p * m_concepts[k].weight;
    }
    constexpr double regionA = 1e-3;
    m_conceptWeights.resize(concepts);
    for (quint32 c = 0; c < concepts; ++c)
        m_conceptWeights[c] = float(regionA / (regionA + share[c]));
    return true;
}

QString SentenceEmbedder::id() const
{
    // v4: words spread over the regions they are close to, screen words left
    // out of the regions, region sums squared; vectors of earlier versions are
    // not comparable with these.
    return hasWordVectors() ? QStringLiteral("regions%1+hash%2-v4").arg(m_conceptCount).arg(hashedDimensions)
                            : QStringLiteral("hash%1-v4").arg(hashedDimensions);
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
    std::vector<float> subjects(size_t(m_conceptCount), 0.0f);
    bool known = false;
    for (const QString &token : tokens) {
        // Frequent words ("the", "of", "page") are shared by unrelated texts;
        // weighting their hashed features as their regions are weighted keeps
        // them from lifting every pair of texts alike. Words the vocabulary
        // does not know (names, numbers, typos) are rare by definition and
        // count fully.
        float tokenWeight = 1.0f;
        int rank = -1;
        if (hasWordVectors()) {
            const auto found = m_rank.constFind(token);
            if (found != m_rank.constEnd()) {
                rank = found.value();
                tokenWeight = weight(rank);
                known = true;
                if (!isScreenWord(token)) {
                    for (quint32 k = m_conceptStart[size_t(rank)]; k < m_conceptStart[size_t(rank) + 1]; ++k) {
                        const Concept &c = m_concepts[k];
                        subjects[c.region] += tokenWeight * c.weight * m_conceptWeights[c.region];
                    }
                }
            }
        }
        addHashed(hashed, "w:" + token.toUtf8(), tokenWeight);
        if (rank >= 0 && rank < trigramRank)
            continue;
        const QString padded = QLatin1Char('<') + token + QLatin1Char('>');
        for (qsizetype i = 0; i + 3 <= padded.size(); ++i)
            addHashed(hashed, "c:" + padded.mid(i, 3).toUtf8(), 0.5f * tokenWeight);
    }

    if (!hasWordVectors()) {
        normalise(hashed);
        return hashed;
    }
    // The subjects a text dwells on are what it is about; one it touches in
    // passing (a single word among many) ties it to unrelated queries.
    // Squaring the region sums lets the main subjects carry the vector.
    for (float &x : subjects)
        x *= x;
    // A text of unknown words only (a name, a code) is all hashed features.
    normalise(subjects, conceptWeight);
    normalise(hashed, known ? hashedWeight : 1.0f);
    subjects.insert(subjects.end(), hashed.begin(), hashed.end());
    normalise(subjects);
    return subjects;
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
