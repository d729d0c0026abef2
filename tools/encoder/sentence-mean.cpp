// sentence-mean <sentence-encoder.bin> <sentence-reference.txt> <output.mean>
//
// Works out the mean of the reference texts' vectors with the program's own
// encoder and writes it beside the model (see SentenceReferenceMean), so the
// program does not encode them at every start.
#include "analysis/SentenceEncoder.h"
#include "analysis/SentenceReferenceMean.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace brisolt;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: sentence-mean <sentence-encoder.bin> <sentence-reference.txt> <output.mean>\n");
        return 2;
    }
    const SentenceEncoder encoder(QFile::decodeName(argv[1]));
    if (!encoder.isLoaded()) {
        std::fprintf(stderr, "sentence-mean: cannot load the model %s\n", argv[1]);
        return 1;
    }
    QFile list(QFile::decodeName(argv[2]));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "sentence-mean: cannot read %s\n", argv[2]);
        return 1;
    }
    const QByteArray reference = list.readAll();
    const std::vector<float> mean = SentenceReferenceMean::compute(encoder, reference);
    if (mean.empty() || !SentenceReferenceMean::write(QFile::decodeName(argv[3]), encoder, reference, mean)) {
        std::fprintf(stderr, "sentence-mean: could not write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
