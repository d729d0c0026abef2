#pragma once

#include "analysis/SentenceEncoder.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace brisolt {

// English sentence embeddings for library search, over the neural sentence
// encoder that set-up converts.
//
// The encoder places every pair of texts at a positive cosine, unrelated ones
// included, and the search keeps whatever scores over a small cut. Two steps
// turn its closeness into a search score that is near 0 or below for
// unrelated texts:
// - each text's vector is taken from the mean of a reference set of ordinary
//   texts (the direction all English shares) before it is made unit length;
// - a screenshot's vector and a query's vector differ in one extra component
//   (+offset for the screenshot, -offset for the query), so their cosine is the
//   encoder's closeness scaled down and lowered by a fixed amount.
// A screenshot's meaning is its description and its tags, each encoded apart
// (a one-word query is compared with one-word tags as well as a sentence);
// recognised text is left to the search's word matches, as it is mostly names,
// numbers and screen furniture.
//
// Without the model file both sides are signed hashed words under their own
// id; vectors of different ids are never compared.
class SentenceEmbedder {
public:
    static constexpr int hashedDimensions = 160;
    static constexpr qsizetype maxCharacters = 500;

    // An empty or unreadable model file gives the hashed words only; an empty
    // word list lets every query word count as known.
    explicit SentenceEmbedder(const QString &modelFile, const QString &wordListFile = QString());

    // The process's embedder over the set-up's model file, loaded on first use.
    static const SentenceEmbedder &shared();
    // The system's English word list, when one is installed.
    static QString defaultWordListFile();

    QString id() const;
    bool hasEncoder() const { return m_encoder.isLoaded() && !m_mean.empty(); }
    int dimensions() const { return hasEncoder() ? SentenceEncoder::dimensions + 1 : hashedDimensions; }

    // What a route stores for a screenshot. Empty when all three are blank.
    std::vector<float> embedScreenshot(const QString &description, const QString &ocrText, const QStringList &autoTags) const;
    // What a search compares the stored vectors with. Empty for blank text, and
    // for a text without a single English word ("zqxvw", "4711"): the encoder
    // would still place it somewhere, near whatever shares its letters, and
    // such a query is left to the word matches.
    std::vector<float> embedQuery(const QString &text) const;

private:
    std::vector<float> centred(const QString &text) const;
    bool hasKnownWord(const QString &text) const;

    SentenceEncoder m_encoder;
    std::vector<float> m_mean;
    QSet<QString> m_words;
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

// New vectors for the records that have one made by another embedder. Records
// without a vector were never analysed and stay as they are.
QList<ReEmbedded> reEmbedStale(const QList<EmbeddedRecord> &records, const SentenceEmbedder &embedder);

} // namespace brisolt
