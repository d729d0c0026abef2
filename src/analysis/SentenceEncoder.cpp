#include "analysis/SentenceEncoder.h"

#include "analysis/SentenceEncoderKernels.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace brisolt {

namespace ek = encoderkernels;

namespace {

constexpr char magic[4] = {'B', 'R', 'S', 'E'};
constexpr quint32 formatVersion = 1;
constexpr int embeddingRows = 8002;
// Ids below this are control symbols, never produced from text; 0 stands for
// any character the vocabulary lacks.
constexpr int reservedPieces = 6;

std::atomic<bool> g_applicationGoing{false};

void noteApplicationGoing()
{
    g_applicationGoing.store(true);
}

// The tensors in file order, by element count (see tools/encoder).
// The formatter reads "a * ns::b" as a pointer declaration.
// clang-format off
constexpr std::array<quint32, 30> tensorSizes = {
    embeddingRows * ek::embeddingWidth,
    ek::embeddingWidth / 2,
    // first layer
    ek::embeddingWidth,
    ek::embeddingWidth,
    ek::embeddingWidth * ek::width,
    ek::width,
    ek::embeddingWidth * 3 * ek::embeddingWidth,
    3 * ek::embeddingWidth,
    ek::embeddingWidth * ek::width,
    ek::width,
    ek::width,
    ek::width,
    ek::width * ek::ffnWidth,
    ek::ffnWidth,
    ek::ffnWidth * ek::width,
    ek::width,
    // second layer
    ek::width,
    ek::width,
    ek::width * 3 * ek::width,
    3 * ek::width,
    ek::width * ek::width,
    ek::width,
    ek::width,
    ek::width,
    ek::width * ek::ffnWidth,
    ek::ffnWidth,
    ek::ffnWidth * ek::width,
    ek::width,
    // pooled output
    ek::width * ek::width,
    ek::width,
};
// clang-format on

constexpr char32_t wordBoundary = U'\u2581';

} // namespace

struct SentenceEncoder::Model {
    struct Piece {
        double score = 0;
        int length = 0; // in UTF-16 units, as the backtracking of the lattice counts
    };
    std::vector<Piece> pieces;

    // Vocabulary trie: node 0 is the root; children by (node, code point).
    struct Node {
        int id = -1; // the piece ending here, if any
        double score = 0;
    };
    std::vector<Node> nodes{Node{}};
    std::unordered_map<quint64, int> children;

    std::vector<float> tensors;
    ek::Weights weights{};

    static quint64 key(int node, char32_t c) { return (quint64(quint32(node)) << 32) | c; }
    int child(int node, char32_t c) const
    {
        const auto it = children.find(key(node, c));
        return it == children.end() ? -1 : it->second;
    }
    void insert(const QString &piece, double score, int id);
    bool load(const QString &path);
};

void SentenceEncoder::Model::insert(const QString &piece, double score, int id)
{
    int node = 0;
    for (const char32_t c : piece.toUcs4()) {
        const auto [it, added] = children.try_emplace(key(node, c), int(nodes.size()));
        if (added)
            nodes.push_back(Node{});
        node = it->second;
    }
    // A piece listed twice keeps its last id and score.
    nodes[node].id = id;
    nodes[node].score = score;
}

bool SentenceEncoder::Model::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    auto readExact = [&file](void *into, qint64 size) { return file.read(static_cast<char *>(into), size) == size; };
    auto readU32 = [&](quint32 &v) {
        if (!readExact(&v, 4))
            return false;
        v = qFromLittleEndian(v);
        return true;
    };

    char head[4];
    quint32 version = 0;
    if (!readExact(head, 4) || std::memcmp(head, magic, 4) != 0 || !readU32(version) || version != formatVersion)
        return false;

    quint32 pieceCount = 0;
    if (!readU32(pieceCount) || pieceCount <= reservedPieces || pieceCount > embeddingRows)
        return false;
    pieces.resize(pieceCount);
    for (quint32 i = 0; i < pieceCount; ++i) {
        if (i % 256 == 0 && SentenceEncoder::applicationGoing())
            return false;
        quint16 length = 0;
        if (!readExact(&length, 2))
            return false;
        length = qFromLittleEndian(length);
        const QByteArray utf8 = file.read(length);
        double score = 0;
        if (length == 0 || utf8.size() != length || !readExact(&score, 8))
            return false;
        score = qFromLittleEndian(score);
        const QString piece = QString::fromUtf8(utf8);
        pieces[i] = Piece{score, int(piece.size())};
        if (i >= reservedPieces)
            insert(piece, score, int(i));
    }

    quint32 tensorCount = 0;
    if (!readU32(tensorCount) || tensorCount != tensorSizes.size())
        return false;
    size_t total = 0;
    for (quint32 n : tensorSizes)
        total += n;
    // Check the length before allocating, so a damaged header cannot ask for
    // more memory than the file could fill.
    if (file.size() - file.pos() != qint64(total * 4 + tensorSizes.size() * 4))
        return false;
    // Every tensor is a whole number of cache lines long; starting the first
    // on a line boundary keeps the kernels' 16-float loads within one line.
    if (SentenceEncoder::applicationGoing())
        return false;
    tensors.resize(total + 15);
    float *cursor = tensors.data();
    while (reinterpret_cast<quintptr>(cursor) % 64 != 0)
        ++cursor;
    // Read a few megabytes at a time, so a quit does not wait for all of it.
    const auto readFloats = [&](float *into, quint32 count) {
        constexpr quint32 piece = 1u << 20;
        for (quint32 done = 0; done < count; done += piece) {
            if (SentenceEncoder::applicationGoing() || !readExact(into + done, qint64(std::min(piece, count - done)) * 4))
                return false;
        }
        return true;
    };
    std::vector<const float *> at;
    for (quint32 expected : tensorSizes) {
        quint32 count = 0;
        if (!readU32(count) || count != expected || !readFloats(cursor, count))
            return false;
        if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            qFromLittleEndian<float>(cursor, count, cursor);
        at.push_back(cursor);
        cursor += count;
    }

    auto next = at.cbegin();
    weights.embeddings = *next++;
    weights.inverseTimescales = *next++;
    for (int l = 0; l < 2; ++l) {
        ek::LayerWeights &lw = weights.layers[l];
        lw.norm1Scale = *next++;
        lw.norm1Bias = *next++;
        if (l == 0) {
            lw.residualKernel = *next++;
            lw.residualBias = *next++;
        }
        lw.qkvKernel = *next++;
        lw.qkvBias = *next++;
        lw.outKernel = *next++;
        lw.outBias = *next++;
        lw.norm2Scale = *next++;
        lw.norm2Bias = *next++;
        lw.ffn1Kernel = *next++;
        lw.ffn1Bias = *next++;
        lw.ffn2Kernel = *next++;
        lw.ffn2Bias = *next++;
    }
    weights.poolKernel = *next++;
    weights.poolBias = *next++;
    return true;
}

SentenceEncoder::SentenceEncoder(const QString &modelFile)
{
    auto model = std::make_unique<Model>();
    if (!modelFile.isEmpty() && model->load(modelFile))
        m = std::move(model);
}

SentenceEncoder::~SentenceEncoder() = default;
SentenceEncoder::SentenceEncoder(SentenceEncoder &&) noexcept = default;
SentenceEncoder &SentenceEncoder::operator=(SentenceEncoder &&) noexcept = default;

bool SentenceEncoder::applicationGoing()
{
    static std::once_flag registered;
    if (QCoreApplication::instance())
        std::call_once(registered, [] { qAddPostRoutine(noteApplicationGoing); });
    return g_applicationGoing.load();
}

bool SentenceEncoder::isLoaded() const
{
    return m != nullptr;
}

QString SentenceEncoder::defaultModelFile()
{
    // Beside the program (build/<kind>/assets), else where this build's set-up put it.
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/sentence-encoder.bin");
    if (QCoreApplication::instance() && QFileInfo::exists(besideProgram))
        return besideProgram;
    return QStringLiteral(BRISOLT_ASSETS_DIR "/sentence-encoder.bin");
}

std::vector<int> SentenceEncoder::tokenize(const QString &text) const
{
    if (!m)
        return {};
    const QString normalized = text.normalized(QString::NormalizationForm_KC);
    if (normalized.isEmpty())
        return {};
    // Pieces start at word boundaries, written as U+2581; only the plain space
    // marks one, as in training.
    QList<uint> symbols = normalized.toUcs4();
    for (uint &c : symbols)
        if (c == U' ')
            c = wordBoundary;
    symbols.prepend(wordBoundary);
    const int n = int(symbols.size());

    // Best segmentation by piece scores (Viterbi). The tie and "unset" rules
    // are those of the model's own tokenizer, so that a text gives the same
    // ids here as in training: a position's best is replaced when still 0 or
    // when matched or beaten, by candidates in order of ascending start. A
    // forward pass meets them in that order, and each start's best is final
    // before its pieces are tried.
    std::vector<double> best(size_t(n) + 1, 0.0);
    std::vector<int> word(size_t(n) + 1, 0);
    auto offer = [&](int start, int end, int id, double pieceScore) {
        const double score = pieceScore + best[size_t(start)];
        if (best[size_t(end)] == 0.0 || score >= best[size_t(end)]) {
            best[size_t(end)] = score;
            word[size_t(end)] = id;
        }
    };
    for (int i = 0; i < n; ++i) {
        bool matched = false;
        int node = 0;
        for (int j = i; j < n; ++j) {
            node = m->child(node, symbols[j]);
            if (node < 0)
                break;
            if (m->nodes[size_t(node)].id >= 0) {
                offer(i, j + 1, m->nodes[size_t(node)].id, m->nodes[size_t(node)].score);
                matched = true;
            }
        }
        if (!matched) // a character no piece starts with: unknown, score 0
            offer(i, i + 1, 0, 0.0);
    }

    std::vector<int> ids;
    for (int at = n; at > 0;) {
        const int id = word[at];
        // A run of unknown characters becomes one unknown piece.
        if (!(id == 0 && !ids.empty() && ids.back() == 0))
            ids.push_back(id);
        at -= std::max(1, m->pieces[size_t(id)].length);
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

std::vector<float> SentenceEncoder::encode(const QString &text) const
{
    if (!m)
        return {};
    std::vector<int> ids = tokenize(text);
    if (ids.empty())
        return {};
    if (ids.size() > size_t(maxTokens))
        ids.resize(size_t(maxTokens));
    std::vector<float> out(dimensions);
    ek::encodeTokens(m->weights, ids.data(), int(ids.size()), out.data());
    return out;
}

} // namespace brisolt
