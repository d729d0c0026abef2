/*
 * Computes the mean of the reference texts' vectors, writes it to a file together with the list's
 * digest and the current model's vector of a fixed probe text, and reads it back only when all of
 * those still match. compute() feeds each trimmed line to the encoder and averages the results;
 * write() encodes the probe itself, so it must be given the encoder that made the mean. read()
 * checks format, size, list digest, probe vector and finiteness in that order, and names the first
 * check that fails.
 */
#include "analysis/SentenceReferenceMean.h"

#include "analysis/SentenceEncoder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace brisolt::SentenceReferenceMean {

namespace {

constexpr char magic[4] = {'B', 'R', 'S', 'M'};
constexpr quint32 formatVersion = 1;
constexpr qsizetype digestSize = 32;
// 44 bytes before the vectors; with 512 dimensions a whole file is 44 + 2 * 4 * 512 = 4140 bytes.
constexpr qsizetype headerSize = 4 + 4 + digestSize + 4;
// Vectors of the same model agree this closely whichever kernels made them;
// another model's differ by orders of magnitude more.
constexpr float probeTolerance = 1e-4f;

QString probeText()
{
    return QStringLiteral("A receipt from the bakery, paid by card on Tuesday morning.");
}

QByteArray digestOf(const QByteArray &list)
{
    return QCryptographicHash::hash(list, QCryptographicHash::Sha256);
}

// Each float's bit pattern goes out as four little-endian bytes, so the file reads back the same
// on either byte order.
void appendFloats(QByteArray &out, const std::vector<float> &values)
{
    for (float v : values) {
        quint32 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        char le[4];
        qToLittleEndian(bits, le);
        out.append(le, 4);
    }
}

// Reads `count` floats from byte offset `at` without bounds checks; read() has already checked the
// exact file size.
std::vector<float> floatsAt(const QByteArray &bytes, qsizetype at, qsizetype count)
{
    std::vector<float> values(size_t(count), 0.0f);
    for (qsizetype i = 0; i < count; ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + at + 4 * i);
        std::memcpy(&values[size_t(i)], &bits, sizeof bits);
    }
    return values;
}

} // namespace

QStringList texts(const QByteArray &list)
{
    QStringList out;
    for (const QString &line : QString::fromUtf8(list).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            out.append(line.trimmed());
    }
    return out;
}

// Sums in double so that the rounding of a couple of hundred additions stays small; texts whose
// vector is empty are skipped rather than counted.
std::vector<float> compute(const SentenceEncoder &encoder, const QByteArray &list)
{
    std::vector<double> sum(SentenceEncoder::dimensions, 0.0);
    int counted = 0;
    for (const QString &text : texts(list)) {
        // A start cut short by a quit must not hold the quit up.
        if (SentenceEncoder::applicationGoing())
            return {};
        const std::vector<float> v = encoder.encode(text);
        if (v.size() != sum.size())
            continue;
        for (size_t i = 0; i < v.size(); ++i)
            sum[i] += v[i];
        ++counted;
    }
    if (counted == 0)
        return {};
    std::vector<float> mean(sum.size());
    for (size_t i = 0; i < sum.size(); ++i)
        mean[i] = float(sum[i] / counted);
    return mean;
}

// For example "assets/sentence-encoder.bin" gives "assets/sentence-encoder.mean"; completeBaseName
// drops only the last suffix.
QString fileFor(const QString &modelFile)
{
    const QFileInfo model(modelFile);
    return model.path() + QLatin1Char('/') + model.completeBaseName() + QStringLiteral(".mean");
}

bool write(const QString &path, const SentenceEncoder &encoder, const QByteArray &list, const std::vector<float> &mean)
{
    // An unloaded encoder gives an empty probe, so nothing is written for it.
    const std::vector<float> probe = encoder.encode(probeText());
    if (mean.empty() || probe.size() != mean.size())
        return false;
    QByteArray bytes(magic, 4);
    char le[4];
    qToLittleEndian(formatVersion, le);
    bytes.append(le, 4);
    bytes.append(digestOf(list));
    qToLittleEndian(quint32(mean.size()), le);
    bytes.append(le, 4);
    appendFloats(bytes, probe);
    appendFloats(bytes, mean);
    // QSaveFile writes to a temporary file and replaces `path` only on commit; a short write is
    // cancelled, leaving any old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::vector<float> read(const QString &path, const SentenceEncoder &encoder, const QByteArray &list, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::vector<float>();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("missing"));
    // One byte more than a valid file holds, so a longer file fails the exact size check below.
    const QByteArray bytes = file.read(headerSize + 2 * 4 * qint64(SentenceEncoder::dimensions) + 1);
    if (bytes.size() < headerSize || std::memcmp(bytes.constData(), magic, 4) != 0
        || qFromLittleEndian<quint32>(bytes.constData() + 4) != formatVersion)
        return refuse(QStringLiteral("of another format"));
    const qsizetype dimensions = qFromLittleEndian<quint32>(bytes.constData() + 8 + digestSize);
    if (dimensions != SentenceEncoder::dimensions || bytes.size() != headerSize + 2 * 4 * dimensions)
        return refuse(QStringLiteral("of another format"));
    if (bytes.mid(8, digestSize) != digestOf(list))
        return refuse(QStringLiteral("made from another reference list"));
    const std::vector<float> probe = encoder.encode(probeText());
    const std::vector<float> stored = floatsAt(bytes, headerSize, dimensions);
    if (probe.size() != stored.size())
        return refuse(QStringLiteral("made for another model"));
    // Written as a negated comparison so that a NaN on either side also refuses.
    for (size_t i = 0; i < probe.size(); ++i) {
        if (!(std::fabs(probe[i] - stored[i]) <= probeTolerance))
            return refuse(QStringLiteral("made for another model"));
    }
    std::vector<float> mean = floatsAt(bytes, headerSize + 4 * dimensions, dimensions);
    // Finite values are still checked, since the digest and probe do not cover the stored mean's
    // bytes.
    if (!std::all_of(mean.cbegin(), mean.cend(), [](float x) { return std::isfinite(x); }))
        return refuse(QStringLiteral("damaged"));
    return mean;
}

} // namespace brisolt::SentenceReferenceMean
