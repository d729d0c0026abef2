#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace brisolt {

// English sentence embeddings without a neural model, in two blocks: the
// text's words spread over subject regions of a word-vector space (set-up
// clusters the vocabulary into fields of related words; a word close to
// several fields counts in each), weighted by word frequency (SIF), leaving
// out the words that describe any screen rather than its subject; and signed
// hashed words, with character
// trigrams of the rarer ones, for names, numbers and typos the vocabulary does
// not know. The whole vector has length 1. Two texts that share no subject sit
// at a cosine near 0. Without the word-vector file only the hashed block is
// produced; the id tells the two apart, and vectors of different ids are never
// compared (their lengths differ as well).
class SentenceEmbedder {
public:
    static constexpr int hashedDimensions = 160;
    static constexpr qsizetype maxCharacters = 500;

    // Loads the vector file; an empty or unreadable path gives the hashed block only.
    explicit SentenceEmbedder(const QString &vectorFile);

    // The process's embedder over the set-up's vector file, loaded on first use.
    static const SentenceEmbedder &shared();
    static QString defaultVectorFile();

    QString id() const;
    bool hasWordVectors() const { return m_conceptCount > 0; }
    int dimensions() const { return m_conceptCount + hashedDimensions; }

    // Empty for blank text; the first 500 characters of the trimmed text otherwise.
    std::vector<float> embed(const QString &text) const;

private:
    bool load(const QString &path);
    static QStringList words(const QString &text);
    float weight(int rank) const;

    float m_sifA = 1e-3f;
    QHash<QString, int> m_rank;
    // Per word, in rank order: the subject regions it sits in and how much of
    // it each holds; word i's are m_concepts[m_conceptStart[i] .. m_conceptStart[i + 1]).
    struct Concept {
        quint16 region = 0;
        float weight = 0;
    };
    std::vector<Concept> m_concepts;
    std::vector<quint32> m_conceptStart;
    std::vector<float> m_conceptWeights; // per region
    int m_conceptCount = 0;
};

// A stored screenshot as far as its embedding is concerned.
struct EmbeddedRecord {
    QString id;
    QString description;
    QString ocrText;
    QStringList autoTags;
    QByteArray embeddingData;
    QString embedderId;
};

struct ReEmbedded {
    QString id;
    QByteArray embeddingData;
    QString embedderId;
    bool operator==(const ReEmbedded &) const = default;
};

// What a route embeds: description, recognised text and tags, joined by single
// spaces (empty parts keep their separator).
QString embeddingText(const QString &description, const QString &ocrText, const QStringList &autoTags);

// New vectors for the records that have one made by another embedder. Records
// without a vector were never analysed and stay as they are.
QList<ReEmbedded> reEmbedStale(const QList<EmbeddedRecord> &records, const SentenceEmbedder &embedder);

} // namespace brisolt
