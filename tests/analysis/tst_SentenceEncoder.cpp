/*
 * Checks the sentence encoder against precomputed reference data: token ids, leading components,
 * unit length, projection on a probe vector, whole vectors under both kernel sets, and pairwise
 * similarities. One encoder is loaded in initTestCase from the default model file and serves every
 * test. The raw file bytes kept there are the base that damagedFileIsNotLoaded_data corrupts. Each
 * damaged copy goes to a temporary directory and must leave a fresh encoder unloaded. A
 * thread-pool run must reproduce the serial vectors exactly.
 */
#include "SentenceEncoderReference.h"
#include "analysis/SentenceEncoder.h"
#include "analysis/SentenceEncoderKernels.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>
#include <QtEndian>
#include <cmath>
#include <memory>

using namespace brisolt;
namespace ref = encoder_reference;

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Accumulates in double over the shorter of the two sizes, so extra components are ignored and an
// empty vector gives 0; for unit vectors the result is their cosine.
double dot(const std::vector<float> &a, const std::vector<float> &b)
{
    double sum = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        sum += double(a[i]) * b[i];
    return sum;
}

QString text(const ref::Sample &s)
{
    return QString::fromUtf8(s.text);
}

// Where the first tensor's element count sits in a model file: after the
// 12-byte header and the vocabulary, past the tensor count.
qsizetype firstTensorCountOffset(const QByteArray &file)
{
    qsizetype at = 8;
    const quint32 pieces = qFromLittleEndian<quint32>(file.constData() + at);
    at += 4;
    // Each vocabulary entry is a 2-byte length, that many bytes and 8 more. With two pieces of
    // lengths 3 and 5 the walk goes 12, 25, 40, and the function returns 44.
    for (quint32 i = 0; i < pieces; ++i)
        at += 2 + qFromLittleEndian<quint16>(file.constData() + at) + 8;
    return at + 4;
}

} // namespace

class TestSentenceEncoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void matchesReference_data();
    void matchesReference();
    void wholeVectorsMatchReference_data();
    void wholeVectorsMatchReference();
    void similaritiesMatchReference();
    void emptyTextHasNoVector();
    void damagedFileIsNotLoaded_data();
    void damagedFileIsNotLoaded();
    void concurrentEncodesAgree();

private:
    std::unique_ptr<SentenceEncoder> m_encoder;
    // QtTest runs initTestCase before any _data function, so these bytes are already read when
    // damagedFileIsNotLoaded_data copies them.
    QByteArray m_modelBytes;
};

void TestSentenceEncoder::initTestCase()
{
    const QString path = SentenceEncoder::defaultModelFile();
    m_encoder = std::make_unique<SentenceEncoder>(path);
    // A missing model fails the whole run rather than one test, and the message names the path
    // that was looked at.
    QVERIFY2(m_encoder->isLoaded(), qPrintable(QStringLiteral("no sentence encoder at %1; run set-up").arg(path)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_modelBytes = file.readAll();
}

void TestSentenceEncoder::matchesReference_data()
{
    QTest::addColumn<int>("sample");
    // Rows are named after the samples but carry only an index into ref::samples().
    for (int i = 0; i < int(ref::samples().size()); ++i)
        QTest::newRow(ref::samples()[size_t(i)].name) << i;
}

// The pieces must be the very ids the model was trained on (unknown
// characters, runs of them, compatibility forms and the tie rule included),
// and the vector the reference's, component by component; the long page
// has more pieces than the model reads.
void TestSentenceEncoder::matchesReference()
{
    QFETCH(int, sample);
    const ref::Sample &s = ref::samples()[size_t(sample)];

    QCOMPARE(m_encoder->tokenize(text(s)), s.tokens);

    const std::vector<float> v = m_encoder->encode(text(s));
    QCOMPARE(int(v.size()), SentenceEncoder::dimensions);
    // Only the first eight components are compared here; whole vectors are checked by cosine in
    // wholeVectorsMatchReference.
    for (int i = 0; i < 8; ++i)
        QVERIFY2(std::fabs(v[size_t(i)] - s.head[size_t(i)]) < 1e-3f,
                 qPrintable(QStringLiteral("component %1: %2, expected %3").arg(i).arg(v[size_t(i)]).arg(s.head[size_t(i)])));
    // The output must be unit length, which also turns the probe product and the pairwise dot
    // products into cosines.
    QVERIFY(std::fabs(dot(v, v) - 1.0) < 1e-4);
    QVERIFY2(std::fabs(dot(v, ref::probeVector()) - s.probe) < 1e-3, qPrintable(QString::number(dot(v, ref::probeVector()))));
}

void TestSentenceEncoder::wholeVectorsMatchReference_data()
{
    QTest::addColumn<bool>("portable");
    QTest::newRow("fastest kernels") << false;
    // What processors without AVX2, and other architectures, run.
    QTest::newRow("portable kernels") << true;
}

void TestSentenceEncoder::wholeVectorsMatchReference()
{
    QFETCH(bool, portable);
    // The kernel choice is process-wide. The scope guard restores the fastest kernels even when a
    // QVERIFY returns early, so later tests do not run portable code.
    encoderkernels::usePortableKernels(portable);
    const auto restore = qScopeGuard([] { encoderkernels::usePortableKernels(false); });
    for (const ref::FullVector &full : ref::fullVectors()) {
        const std::vector<float> expected(full.values.begin(), full.values.end());
        const std::vector<float> v = m_encoder->encode(text(ref::samples()[size_t(full.sample)]));
        // Only the expected vector is normalised, since matchesReference already shows v has unit
        // length.
        const double cosine = dot(v, expected) / std::sqrt(dot(expected, expected));
        QVERIFY2(cosine > 0.999, qPrintable(QStringLiteral("%1: cosine %2").arg(full.sample).arg(cosine)));
    }
}

// How close two texts are is what search uses; it must be the model's.
void TestSentenceEncoder::similaritiesMatchReference()
{
    std::vector<std::vector<float>> vectors;
    for (const ref::Sample &s : ref::samples())
        vectors.push_back(m_encoder->encode(text(s)));
    // Each pair is visited once, with i < j; vectors are built in ref::samples() order so that
    // ref::pairwise[i][j] lines up.
    for (size_t i = 0; i < vectors.size(); ++i)
        for (size_t j = i + 1; j < vectors.size(); ++j)
            QVERIFY2(std::fabs(dot(vectors[i], vectors[j]) - ref::pairwise[i][j]) < 1e-3,
                     qPrintable(QStringLiteral("%1 / %2").arg(i).arg(j)));
}

void TestSentenceEncoder::emptyTextHasNoVector()
{
    // Empty text yields neither tokens nor a vector.
    QVERIFY(m_encoder->tokenize(QString()).empty());
    QVERIFY(m_encoder->encode(QString()).empty());
    // A lone space still is a word boundary to the model.
    QCOMPARE(int(m_encoder->encode(QStringLiteral(" ")).size()), SentenceEncoder::dimensions);
}

void TestSentenceEncoder::damagedFileIsNotLoaded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = m_modelBytes;
    auto withU32At = [&good](qsizetype at, quint32 value) {
        QByteArray b = good;
        qToLittleEndian(value, b.data() + at);
        return b;
    };
    // Taken from the real file, so the tensor-size rows overwrite that one field and nothing else.
    const qsizetype countAt = firstTensorCountOffset(good);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header only") << good.left(8);
    QTest::newRow("cut in the vocabulary") << good.left(4000);
    QTest::newRow("cut in the weights") << good.left(good.size() / 2);
    QTest::newRow("one byte short") << good.left(good.size() - 1);
    QTest::newRow("trailing bytes") << good + QByteArray(4, '\0');
    QTest::newRow("other magic") << QByteArray("BRWV") + good.mid(4);
    QTest::newRow("other version") << withU32At(4, 2);
    // Offset 8 is the vocabulary count that firstTensorCountOffset reads.
    QTest::newRow("vocabulary larger than the embedding table") << withU32At(8, 9000);
    QTest::newRow("huge vocabulary") << withU32At(8, 0xFFFFFFFFu);
    QTest::newRow("wrong tensor size") << withU32At(countAt, 8001 * 256);
    QTest::newRow("huge tensor size") << withU32At(countAt, 0xFFFFFFFFu);
}

void TestSentenceEncoder::damagedFileIsNotLoaded()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sentence-encoder.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Checking the written size keeps a short write from passing for a deliberately cut file.
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    const SentenceEncoder encoder(path);
    QVERIFY(!encoder.isLoaded());
    QVERIFY(encoder.encode(QStringLiteral("receipt")).empty());
    QVERIFY(encoder.tokenize(QStringLiteral("receipt")).empty());

    // This path is never created, so it covers a missing file alongside the damaged one.
    const SentenceEncoder missing(dir.filePath(QStringLiteral("absent.bin")));
    QVERIFY(!missing.isLoaded());
    QVERIFY(missing.encode(QStringLiteral("receipt")).empty());
}

// The analysis pool and the search service encode at the same time.
void TestSentenceEncoder::concurrentEncodesAgree()
{
    QStringList texts;
    for (const ref::Sample &s : ref::samples())
        texts << text(s);
    std::vector<std::vector<float>> expected;
    for (const QString &t : texts)
        expected.push_back(m_encoder->encode(t));

    QThreadPool pool;
    pool.setMaxThreadCount(4);
    QList<int> jobs;
    // Each text is queued four times, giving four times as many jobs as samples over four threads,
    // so the same text is encoded concurrently.
    for (int i = 0; i < 4 * int(texts.size()); ++i)
        jobs << i % int(texts.size());
    const SentenceEncoder &encoder = *m_encoder;
    // blockingMapped keeps results in job order, so results[k] belongs to jobs[k].
    const QList<std::vector<float>> results = QtConcurrent::blockingMapped(&pool, jobs, [&](int i) { return encoder.encode(texts[i]); });
    for (int k = 0; k < int(jobs.size()); ++k)
        QVERIFY(results[k] == expected[size_t(jobs[k])]);
}

QTEST_MAIN(TestSentenceEncoder)
#include "tst_SentenceEncoder.moc"
