#pragma once

#include "analysis/SceneClassifier.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace brisolt {

// An English sentence embedding; empty means "no embedding".
using EmbeddingVector = std::vector<float>;

// A search text's embedding with the process's sentence embedder, to compare
// with the vectors stored with screenshots: empty for blank text; otherwise the
// first 500 characters of the trimmed text are embedded.
EmbeddingVector sentenceEmbedding(const QString &text);

// 0 when the first vector is empty, the lengths differ, or either is all zeros.
float cosineSimilarity(const EmbeddingVector &a, const EmbeddingVector &b);

// How a vector is stored with a screenshot: the floats one after the other,
// 4 bytes each in memory order. Reading ignores a trailing remainder.
QByteArray embeddingData(const EmbeddingVector &vector);
EmbeddingVector embeddingFromData(const QByteArray &data);
// The same into a vector the caller reuses, for loops over many rows.
void embeddingFromData(const QByteArray &data, EmbeddingVector &into);

// A plain description of a screenshot for when no model described it.
QString describeForEmbedding(const QString &filePath, const QList<SceneClassifier::Classification> &sceneLabels, const QString &ocrText);
// Whether `description` is such a description of the file at `filePath`
// rather than a model's: it opens with the sentence made of the file's name.
bool isDescribedFromFileName(const QString &description, const QString &filePath);

} // namespace brisolt
