#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace brisolt {

class SentenceEncoder;

// The mean of the reference texts' vectors: the direction every English text
// shares, which the sentence embedder takes off each vector. Encoding the
// couple of hundred texts costs about a second of processor time, so set-up
// works it out once (tools/assets/sentence-encoder.sh) and keeps it in a file
// beside the model; the program reads it there, and works it out itself only
// when that file is missing or was made for another model or reference list.
//
// The file, little-endian: "BRSM", u32 version, the SHA-256 of the reference
// list, u32 dimensions, the model's vector of a fixed probe text, the mean.
// Any change of the model's weights moves the probe's vector, so one encoding
// tells whether the file belongs to the model loaded.
//
// Shared by the program and the set-up tool; Qt Core only.
namespace SentenceReferenceMean {

// The texts of a reference list: its non-blank lines, trimmed.
QStringList texts(const QByteArray &list);
// The mean of the texts' vectors; empty when none could be encoded.
std::vector<float> compute(const SentenceEncoder &encoder, const QByteArray &list);
// Where the mean for a model file is kept: beside it, named like it, ".mean".
QString fileFor(const QString &modelFile);
// Writes `mean` to `path` (atomically), keyed to the encoder's model and the list.
bool write(const QString &path, const SentenceEncoder &encoder, const QByteArray &list, const std::vector<float> &mean);
// The mean kept at `path` when it was made for this encoder's model and this
// list; empty otherwise, with the reason in *why.
std::vector<float> read(const QString &path, const SentenceEncoder &encoder, const QByteArray &list, QString *why = nullptr);

} // namespace SentenceReferenceMean
} // namespace brisolt
