#include "analysis/LibrarySearch.h"

#include "analysis/TextPrefix.h"

#include <algorithm>

namespace brisolt {

namespace {
constexpr qsizetype queryCacheLimit = 256;
}

LibrarySearch::LibrarySearch(Embedder embedder)
    : m_embedder(embedder ? std::move(embedder) : Embedder(&sentenceEmbedding))
{
}

float LibrarySearch::lexicalScore(const Candidate &candidate, const QString &query)
{
    const QString corpus = (candidate.ocrText + QLatin1Char(' ') + candidate.aiDescription + QLatin1Char(' ')
                            + candidate.autoTags.join(QLatin1Char(' ')) + QLatin1Char(' ')
                            + candidate.manualTags.join(QLatin1Char(' ')))
                               .toLower();
    float score = corpus.contains(query) ? 1.0f : 0.0f;
    const QStringList pieces = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (characterCount(piece) >= 3 && corpus.contains(piece))
            score += 0.3f;
    }
    auto matches = [&](const QStringList &tags) {
        return std::any_of(tags.begin(), tags.end(), [&](const QString &tag) { return tag.toLower() == query; });
    };
    if (matches(candidate.autoTags) || matches(candidate.manualTags))
        score += 2.0f;
    return score;
}

const EmbeddingVector &LibrarySearch::queryEmbedding(const QString &trimmed)
{
    auto found = m_queryCache.constFind(trimmed);
    if (found != m_queryCache.constEnd())
        return found.value();
    if (m_queryCache.size() >= queryCacheLimit)
        m_queryCache.clear();
    return *m_queryCache.insert(trimmed, m_embedder(trimmed));
}

QList<qsizetype> LibrarySearch::rank(const QList<Candidate> &candidates, const QString &searchText)
{
    const QString trimmed = searchText.trimmed();
    QList<qsizetype> order;
    order.reserve(candidates.size());
    if (trimmed.isEmpty()) {
        for (qsizetype i = 0; i < candidates.size(); ++i)
            order.append(i);
        return order;
    }
    // The embedding sees the query as typed; the lexical part is case-blind.
    const EmbeddingVector query = queryEmbedding(trimmed);
    const QString lowered = trimmed.toLower();

    QList<std::pair<qsizetype, float>> scored;
    scored.reserve(candidates.size());
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Candidate &c = candidates[i];
        float score = lexicalScore(c, lowered);
        if (!query.empty())
            score += cosineSimilarity(query, embeddingFromData(c.embeddingData));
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
