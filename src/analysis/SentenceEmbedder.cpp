#include "analysis/SentenceEmbedder.h"

#include "analysis/Embeddings.h"
#include "analysis/SentenceReferenceMean.h"
#include "analysis/TextPrefix.h"
#include "app/Log.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace brisolt {

namespace {

// How far a query's score against any screenshot is lowered, as the square of
// the extra component: cosine = (1 - offset) * closeness - offset. At 0.2 the
// search's cut of 0.05 keeps a screenshot when the two texts' closeness is over
// about 0.31, where on screenshot descriptions unrelated subjects end and
// related ones begin.
constexpr float offset = 0.2f;
// A tag is one or two words; a description is a sentence. Tags count a little
// less, so a shot is first what its description says.
constexpr float tagWeight = 0.7f;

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

void normalise(std::vector<float> &v)
{
    double sum = 0;
    for (float x : v)
        sum += double(x) * x;
    if (sum <= 0)
        return;
    const float scale = float(1.0 / std::sqrt(sum));
    for (float &x : v)
        x *= scale;
}

QStringList words(const QString &text)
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

// Without the model: signed hashed words and their character trigrams, so
// names and typos still meet. The same for screenshots and queries.
std::vector<float> hashedWords(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QStringList tokens = words(characterPrefix(trimmed, SentenceEmbedder::maxCharacters).toLower());
    if (tokens.isEmpty())
        return {}; // punctuation alone says nothing to compare by
    std::vector<float> hashed(SentenceEmbedder::hashedDimensions, 0.0f);
    for (const QString &token : tokens) {
        addHashed(hashed, "w:" + token.toUtf8(), 1.0f);
        const QString padded = QLatin1Char('<') + token + QLatin1Char('>');
        for (qsizetype i = 0; i + 3 <= padded.size(); ++i)
            addHashed(hashed, "c:" + padded.mid(i, 3).toUtf8(), 0.5f);
    }
    normalise(hashed);
    return hashed;
}

// The extra component that sets a screenshot (+1) apart from a query (-1);
// `v` is of unit length and stays so.
void addOffset(std::vector<float> &v, float sign)
{
    const float scale = std::sqrt(1.0f - offset);
    for (float &x : v)
        x *= scale;
    v.push_back(sign * std::sqrt(offset));
}

// Ordinary texts of many subjects, the kind screenshots are described with.
QByteArray referenceList()
{
    QFile file(QStringLiteral(":/brisolt/analysis/sentence-reference.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSet<QString> loadWords(const QString &path)
{
    QSet<QString> words;
    if (path.isEmpty())
        return words;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return words;
    const QList<QByteArray> lines = file.readAll().split('\n');
    words.reserve(lines.size());
    for (const QByteArray &line : lines) {
        // "receipt's" and the like add nothing the plain form does not.
        if (!line.isEmpty() && !line.contains('\''))
            words.insert(QString::fromUtf8(line).trimmed().toLower());
    }
    return words;
}

} // namespace

SentenceEmbedder::SentenceEmbedder(const QString &modelFile, const QString &wordListFile)
    : m_encoder(modelFile)
    , m_words(loadWords(wordListFile))
{
    if (!m_encoder.isLoaded())
        return;
    // The direction every text shares, as set-up worked it out for this model.
    const QByteArray reference = referenceList();
    QString why;
    m_mean = SentenceReferenceMean::read(SentenceReferenceMean::fileFor(modelFile), m_encoder, reference, &why);
    if (!m_mean.empty())
        return;
    Log::info(Log::semantic(), QStringLiteral("reference mean beside the sentence encoder is %1; working it out now").arg(why));
    m_mean = SentenceReferenceMean::compute(m_encoder, reference);
}

QString SentenceEmbedder::defaultWordListFile()
{
    for (const char *path : {"/usr/share/dict/american-english", "/usr/share/dict/british-english", "/usr/share/dict/words"}) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QString();
}

const SentenceEmbedder &SentenceEmbedder::shared()
{
    // Never destroyed: it holds only what it read (the model's weights and
    // a set of some hundred thousand words), no thread or file, and freeing
    // it word by word after main() is most of what the process's exit
    // handlers take, counted against the grace of a quit by signal.
    static const SentenceEmbedder *embedder = [] {
        const QString path = SentenceEncoder::defaultModelFile();
        auto *e = new SentenceEmbedder(path, defaultWordListFile());
        if (!e->hasEncoder() && !SentenceEncoder::applicationGoing())
            Log::error(Log::semantic(), QStringLiteral("sentence encoder unavailable at %1; embeddings use hashed words only").arg(path));
        if (e->m_words.isEmpty())
            Log::error(Log::semantic(), QStringLiteral("no English word list installed; every query word counts as known"));
        return e;
    }();
    return *embedder;
}

QString SentenceEmbedder::id() const
{
    return hasEncoder() ? QStringLiteral("encoder%1-v5").arg(SentenceEncoder::dimensions)
                        : QStringLiteral("hash%1-v5").arg(hashedDimensions);
}

std::vector<float> SentenceEmbedder::centred(const QString &text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    std::vector<float> v = m_encoder.encode(characterPrefix(trimmed, maxCharacters));
    if (v.size() != m_mean.size())
        return {};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] -= m_mean[i];
    normalise(v);
    return v;
}

bool SentenceEmbedder::hasKnownWord(const QString &text) const
{
    if (m_words.isEmpty())
        return true;
    const QStringList tokens = words(text.toLower());
    return std::any_of(tokens.begin(), tokens.end(), [&](const QString &w) { return m_words.contains(w); });
}

std::vector<float> SentenceEmbedder::embedScreenshot(const QString &description, const QString &ocrText, const QStringList &autoTags) const
{
    if (!hasEncoder()) {
        return hashedWords(description + QLatin1Char(' ') + ocrText + QLatin1Char(' ') + autoTags.join(QLatin1Char(' ')));
    }
    // A shot nobody described is what its text says.
    const QString main = description.trimmed().isEmpty() ? ocrText : description;
    std::vector<float> sum(SentenceEncoder::dimensions, 0.0f);
    bool any = false;
    auto add = [&](const QString &text, float weight) {
        const std::vector<float> v = centred(text);
        if (v.empty())
            return;
        for (size_t i = 0; i < v.size(); ++i)
            sum[i] += weight * v[i];
        any = true;
    };
    add(main, 1.0f);
    for (const QString &tag : autoTags)
        add(tag, tagWeight);
    if (!any)
        return {};
    normalise(sum);
    addOffset(sum, 1.0f);
    return sum;
}

std::vector<float> SentenceEmbedder::embedQuery(const QString &text) const
{
    if (!hasEncoder())
        return hashedWords(text);
    if (!hasKnownWord(characterPrefix(text.trimmed(), maxCharacters)))
        return {};
    std::vector<float> v = centred(text);
    if (!v.empty())
        addOffset(v, -1.0f);
    return v;
}

QList<ReEmbedded> reEmbedStale(const QList<EmbeddedRecord> &records, const SentenceEmbedder &embedder)
{
    const QString current = embedder.id();
    QList<ReEmbedded> out;
    for (const EmbeddedRecord &record : records) {
        if (record.embeddingData.isEmpty() || record.embedderId == current)
            continue;
        const auto vector = embedder.embedScreenshot(record.description, record.ocrText, record.autoTags);
        out.append({record.id, embeddingData(vector), current});
    }
    return out;
}

} // namespace brisolt
