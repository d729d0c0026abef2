#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace brisolt {

// English sentence embeddings without a neural model, in three blocks: the
// frequency-weighted (SIF) mean of GloVe word vectors with their common
// component removed; the same weights spread over subject regions of the
// vector space (set-up clusters the vocabulary), which two texts share only
// when they are about the same thing; and hashed words and character trigrams,
// weighted the same way, for names, numbers and typos the vectors do not know.
// The whole vector has length 1; unrelated texts land near a cosine of 0. Without the word-vector file only the
// hashed block is produced; the id tells the two apart, and vectors of
// different ids are never compared (their lengths differ as well).
class SentenceEmbedder {
public:
    static constexpr int hashedDimensions = 256;
    static constexpr qsizetype maxCharacters = 500;

    // Loads the vector file; an empty or unreadable path gives the hashed block only.
    explicit SentenceEmbedder(const QString &vectorFile);

    // The process's embedder over the set-up's vector file, loaded on first use.
    static const SentenceEmbedder &shared();
    static QString defaultVectorFile();

    QString id() const;
    bool hasWordVectors() const { return m_dimensions > 0; }
    int dimensions() const { return m_dimensions + m_conceptCount + hashedDimensions; }

    // Empty for blank text; the first 500 characters of the trimmed text otherwise.
    std::vector<float> embed(const QString &text) const;

private:
    bool load(const QString &path);
    static QStringList words(const QString &text);
    float weight(int rank) const;

    int m_dimensions = 0;
    float m_sifA = 1e-3f;
    QHash<QString, int> m_rank;
    std::vector<float> m_vectors;
    std::vector<float> m_commonComponents; // unit vectors, m_dimensions each
    // Per word, in rank order: its subject region and how close it sits.
    struct Concept {
        quint16 region = 0;
        float weight = 0;
    };
    std::vector<Concept> m_concepts;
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
