/*
 * Prepares text and vectors for comparing screenshots with searches: cosineSimilarity compares two
 * vectors, and embeddingData and embeddingFromData convert a vector to and from the little-endian
 * bytes stored with a screenshot. describeForEmbedding builds a fallback description whose first
 * sentence comes from the file name, and isDescribedFromFileName recognises such a description by
 * rebuilding that sentence the same way.
 */
#include "analysis/Embeddings.h"

#include "analysis/SentenceEmbedder.h"
#include "analysis/TextPrefix.h"

#include <QFileInfo>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace brisolt {

EmbeddingVector sentenceEmbedding(const QString &text)
{
    return SentenceEmbedder::shared().embedQuery(text);
}

float cosineSimilarity(const EmbeddingVector &a, const EmbeddingVector &b)
{
    // Example: a = (1, 0) and b = (1, 1) give dot 1 over 1 × √2, about 0.707; vectors of different
    // lengths count as unrelated.
    if (a.empty() || a.size() != b.size())
        return 0.0f;
    float dot = 0.0f;
    float normA = 0.0f;
    float normB = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        normA += a[i] * a[i];
        normB += b[i] * b[i];
    }
    const float denominator = std::sqrt(normA) * std::sqrt(normB);
    return denominator > 0.0f ? dot / denominator : 0.0f;
}

// The stored form is little-endian float32 whatever the machine, the same
// bytes the library keeps for a screenshot.
QByteArray embeddingData(const EmbeddingVector &vector)
{
    QByteArray bytes(qsizetype(vector.size() * sizeof(float)), Qt::Uninitialized);
    if (!vector.empty())
        qToLittleEndian<float>(vector.data(), qsizetype(vector.size()), bytes.data());
    return bytes;
}

void embeddingFromData(const QByteArray &data, EmbeddingVector &into)
{
    // Whole floats only: 10 bytes give 2 floats, and the last 2 bytes are dropped.
    into.resize(size_t(data.size()) / sizeof(float));
    if (!into.empty())
        qFromLittleEndian<float>(data.constData(), qsizetype(into.size()), into.data());
}

EmbeddingVector embeddingFromData(const QByteArray &data)
{
    EmbeddingVector vector;
    embeddingFromData(data, vector);
    return vector;
}

namespace {

QString fileNameSentence(const QString &filePath)
{
    // Only the last extension goes: "shot.v2.png" keeps "shot.v2".
    const QString fileName = QFileInfo(filePath).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 is not taken as an extension, so ".hidden" keeps its whole name;
    // "my_shot-1.png" gives Screenshot "my shot 1".
    QString name = dot > 0 ? fileName.left(dot) : fileName;
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    name.replace(QLatin1Char('-'), QLatin1Char(' '));
    return QStringLiteral("Screenshot \"%1\".").arg(name);
}

} // namespace

QString describeForEmbedding(const QString &filePath, const QList<SceneClassifier::Classification> &sceneLabels, const QString &ocrText)
{
    QStringList sentences;
    sentences << fileNameSentence(filePath);
    if (!sceneLabels.isEmpty()) {
        QStringList identifiers;
        // At most the first three labels, in the order they are given.
        for (qsizetype i = 0; i < sceneLabels.size() && i < 3; ++i)
            identifiers << sceneLabels[i].identifier;
        sentences << QStringLiteral("Visually: %1.").arg(identifiers.join(QStringLiteral(", ")));
    }
    const QString text = ocrText.trimmed();
    if (!text.isEmpty())
        sentences << QStringLiteral("Text content: ") + characterPrefix(text, 400);
    return sentences.join(QLatin1Char(' '));
}

bool isDescribedFromFileName(const QString &description, const QString &filePath)
{
    // What follows the first sentence (scene labels, recognised text) may
    // differ from one reading to the next; the first sentence does not.
    const QString first = fileNameSentence(filePath);
    // The sentence must end the description or be followed by the space that describeForEmbedding
    // joins sentences with; any other character after it means it is not the same sentence.
    return description.startsWith(first) && (description.size() == first.size() || description.at(first.size()) == QLatin1Char(' '));
}

} // namespace brisolt
