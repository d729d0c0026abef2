/*
 * Ranks screenshots against a search text by adding a lexical score, taken from a lower-cased
 * corpus of each candidate's text and tags, to the cosine similarity between the query's embedding
 * and the one stored with the candidate. Query embeddings are cached by trimmed text inside the
 * instance, so a LibrarySearch keeps state between calls; lexicalScore is the lexical part alone,
 * with no embedding and no cache.
 */
#include "analysis/LibrarySearch.h"

#include "analysis/TextPrefix.h"

#include <algorithm>
#include <cstring>

namespace brisolt {

namespace {
// When the cache holds this many queries, it is emptied entirely before the next one is added.
constexpr qsizetype queryCacheLimit = 256;
}

LibrarySearch::LibrarySearch(Embedder embedder)
    : m_embedder(embedder ? std::move(embedder) : Embedder(&sentenceEmbedding))
{
}

namespace {

// The lower-cased text the lexical score searches, built into a buffer that is
// reused across candidates: a search over a large library would otherwise
// spend most of its time allocating.
void buildCorpus(const LibrarySearch::Candidate &candidate, QString &corpus)
{
    corpus.resize(0);
    corpus += candidate.ocrText;
    corpus += QLatin1Char(' ');
    corpus += candidate.aiDescription;
    corpus += QLatin1Char(' ');
    for (qsizetype i = 0; i < candidate.autoTags.size(); ++i) {
        if (i)
            corpus += QLatin1Char(' ');
        corpus += candidate.autoTags[i];
    }
    corpus += QLatin1Char(' ');
    for (qsizetype i = 0; i < candidate.manualTags.size(); ++i) {
        if (i)
            corpus += QLatin1Char(' ');
        corpus += candidate.manualTags[i];
    }
    corpus = std::move(corpus).toLower();
}

float scoreCorpus(const LibrarySearch::Candidate &candidate, const QString &corpus, const QString &query, const QStringList &pieces)
{
    // The whole query found as a substring earns 1, each piece found earns 0.3, and a tag equal to
    // the whole query earns 2 more: for "invoice march" over a corpus that holds both words but
    // not side by side, the score is 0.3 + 0.3 = 0.6.
    float score = corpus.contains(query) ? 1.0f : 0.0f;
    for (const QString &piece : pieces) {
        if (corpus.contains(piece))
            score += 0.3f;
    }
    auto matches = [&](const QStringList &tags) {
        // Each tag is compared whole, lower-cased, against the query, which the caller has already
        // lowered.
        return std::any_of(tags.begin(), tags.end(), [&](const QString &tag) { return tag.toLower() == query; });
    };
    if (matches(candidate.autoTags) || matches(candidate.manualTags))
        score += 2.0f;
    return score;
}

// The pieces of the query that count: split at spaces, 3 characters or more,
// in order and with repetitions.
QStringList scoringPieces(const QString &query)
{
    QStringList pieces = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Lengths are as characterCount gives them; "to be or" leaves no pieces, so only the whole
    // query and the tags can match.
    pieces.removeIf([](const QString &piece) { return characterCount(piece) < 3; });
    return pieces;
}

} // namespace

float LibrarySearch::lexicalScore(const Candidate &candidate, const QString &query)
{
    QString corpus;
    buildCorpus(candidate, corpus);
    return scoreCorpus(candidate, corpus, query, scoringPieces(query));
}

const EmbeddingVector &LibrarySearch::queryEmbedding(const QString &trimmed)
{
    auto found = m_queryCache.constFind(trimmed);
    if (found != m_queryCache.constEnd())
        return found.value();
    if (m_queryCache.size() >= queryCacheLimit)
        m_queryCache.clear();
    // The returned reference points into the hash, and a later insert or clear may not leave it
    // valid, so rank copies it into its own vector.
    return *m_queryCache.insert(trimmed, m_embedder(trimmed));
}

QList<qsizetype> LibrarySearch::rank(const QList<Candidate> &candidates, const QString &searchText)
{
    const QString trimmed = searchText.trimmed();
    QList<qsizetype> order;
    order.reserve(candidates.size());
    // A blank search keeps every candidate in input order and embeds nothing.
    if (trimmed.isEmpty()) {
        for (qsizetype i = 0; i < candidates.size(); ++i)
            order.append(i);
        return order;
    }
    // The embedding sees the query as typed; the lexical part is case-blind.
    const EmbeddingVector query = queryEmbedding(trimmed);
    const QString lowered = trimmed.toLower();

    const QStringList pieces = scoringPieces(lowered);

    QList<std::pair<qsizetype, float>> scored;
    scored.reserve(candidates.size());
    QString corpus;
    EmbeddingVector stored;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Candidate &c = candidates[i];
        buildCorpus(c, corpus);
        float score = scoreCorpus(c, corpus, lowered, pieces);
        // An empty query embedding leaves the lexical score as it is; empty or mismatched stored
        // bytes add 0 through cosineSimilarity.
        if (!query.empty()) {
            embeddingFromData(c.embeddingData, stored);
            score += cosineSimilarity(query, stored);
        }
        // A candidate with no lexical match needs a similarity above 0.05 to appear at all.
        if (score > 0.05f)
            scored.append({i, score});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &[index, score] : scored)
        order.append(index);
    return order;
}

QList<LibrarySearch::Candidate> LibrarySearch::search(const QList<Candidate> &candidates, const QString &searchText)
{
    if (searchText.trimmed().isEmpty())
        return candidates;
    QList<Candidate> result;
    const QList<qsizetype> order = rank(candidates, searchText);
    result.reserve(order.size());
    for (qsizetype i : order)
        result.append(candidates[i]);
    return result;
}

} // namespace brisolt
