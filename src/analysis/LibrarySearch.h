#pragma once

#include "analysis/Embeddings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace brisolt {

// Orders screenshots for a search text: substring matches in the stored text
// and tags, plus the cosine similarity of the stored embedding to the query's.
class LibrarySearch {
public:
    // What the search reads of one screenshot.
    struct Candidate {
        QString id;
        QString ocrText;
        QString aiDescription;
        QStringList autoTags;
        QStringList manualTags;
        QByteArray embeddingData;
    };

    using Embedder = std::function<EmbeddingVector(const QString &)>;

    // Embeds queries with sentenceEmbedding() unless given another embedder.
    explicit LibrarySearch(Embedder embedder = {});

    // The candidates scoring above 0.05, best first; equal scores keep their
    // input order. A blank search text returns the input unchanged.
    QList<Candidate> search(const QList<Candidate> &candidates, const QString &searchText);
    // The same as positions into the input.
    QList<qsizetype> rank(const QList<Candidate> &candidates, const QString &searchText);

    // query: already trimmed and lower-cased.
    static float lexicalScore(const Candidate &candidate, const QString &query);

private:
    const EmbeddingVector &queryEmbedding(const QString &trimmed);

    Embedder m_embedder;
    // Typing re-runs the search on every key; the same query is embedded once.
    QHash<QString, EmbeddingVector> m_queryCache;
};

} // namespace brisolt
