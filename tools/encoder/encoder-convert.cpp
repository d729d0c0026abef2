// encoder-convert <package-dist-dir> <output.bin>
//
// Reads the package's model.json (graph and weight manifest), its weight
// shards and vocab.json, and writes the file SentenceEncoder loads.
// Output, little-endian:
//   "BRSE" u32 version=1
//   u32 pieces, pieces x (u16 byteLength, UTF-8 bytes, f64 score)
//        scores stay doubles: the tokenizer's tie rule compares sums exactly
//   u32 tensors, tensors x (u32 count, count x f32)
//        in the order of `tensorNames` below, matrices as [in][out] rows
// The graph itself is not stored: the program implements it, so the
// converter only checks that each weight has the shape that code expects.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Written as a u32 straight after the four magic bytes.
constexpr uint32_t formatVersion = 1;

// A weight the output needs, and the shape the package must give it.
struct Wanted {
    const char *name; // the weight's name in the package, after the common prefix
    // Compared with the manifest shape by vector equality, so the rank and the order of dimensions
    // must both match.
    std::vector<int> shape;
};

// Prepended by fullName to each name that starts with '@'; names without '@' are used as written.
const QString encodePrefix = QStringLiteral("module_apply_default/Encoder_en/KonaTransformer/Encode/");

// The order SentenceEncoder reads them in.
const std::vector<Wanted> &tensorNames()
{
    // Built once, on first call. The list's order is the order of tensors in the output, and its
    // length is the tensor count written. For example, {1, 1, 256, 768} is written as one tensor
    // of 196608 floats.
    static const std::vector<Wanted> names = {
        {"module/Embeddings_en", {8002, 256}},
        {"@TransformerStack/Layer_0/AddTimingSignal/TimingSignal/ExpandDims_1", {1, 128}},
        // Layer 0: 256 wide in, 512 out.
        {"@Layer_0/TransformerLayer/layer_prepostprocess/layer_norm/layer_norm_scale/ConcatPartitions/concat", {256}},
        {"@Layer_0/TransformerLayer/layer_prepostprocess/layer_norm/layer_norm_bias/ConcatPartitions/concat", {256}},
        {"@Layer_0/TransformerLayer/dense/kernel/ConcatPartitions/concat", {256, 512}},
        {"@Layer_0/TransformerLayer/dense/bias/ConcatPartitions/concat", {512}},
        {"module/Encoder_en/KonaTransformer/Encode/Layer_0/TransformerLayer/MultiheadAttention/qkv_transform_single/kernel/part_0",
         {1, 1, 256, 768}},
        {"@Layer_0/TransformerLayer/MultiheadAttention/qkv_transform_single/bias/ConcatPartitions/concat", {768}},
        {"module/Encoder_en/KonaTransformer/Encode/Layer_0/TransformerLayer/MultiheadAttention/output_transform_single/kernel/part_0",
         {1, 1, 256, 512}},
        {"@Layer_0/TransformerLayer/MultiheadAttention/output_transform_single/bias/ConcatPartitions/concat", {512}},
        {"@Layer_0/TransformerLayer/FFN/layer_prepostprocess/layer_norm/layer_norm_scale/ConcatPartitions/concat", {512}},
        {"@Layer_0/TransformerLayer/FFN/layer_prepostprocess/layer_norm/layer_norm_bias/ConcatPartitions/concat", {512}},
        {"@TransformerStack/Layer_0/TransformerLayer/FFN/conv1/Tensordot/Reshape_1", {512, 1536}},
        {"@Layer_0/TransformerLayer/FFN/conv1/bias/ConcatPartitions/concat", {1536}},
        {"@TransformerStack/Layer_0/TransformerLayer/FFN/conv2/Tensordot/Reshape_1", {1536, 512}},
        {"@Layer_0/TransformerLayer/FFN/conv2/bias/ConcatPartitions/concat", {512}},
        // Layer 1: 512 wide, residual as is.
        {"@Layer_1/TransformerLayer/layer_prepostprocess/layer_norm/layer_norm_scale/ConcatPartitions/concat", {512}},
        {"@Layer_1/TransformerLayer/layer_prepostprocess/layer_norm/layer_norm_bias/ConcatPartitions/concat", {512}},
        {"module/Encoder_en/KonaTransformer/Encode/Layer_1/TransformerLayer/MultiheadAttention/qkv_transform_single/kernel/part_0",
         {1, 1, 512, 1536}},
        {"@Layer_1/TransformerLayer/MultiheadAttention/qkv_transform_single/bias/ConcatPartitions/concat", {1536}},
        {"module/Encoder_en/KonaTransformer/Encode/Layer_1/TransformerLayer/MultiheadAttention/output_transform_single/kernel/part_0",
         {1, 1, 512, 512}},
        {"@Layer_1/TransformerLayer/MultiheadAttention/output_transform_single/bias/ConcatPartitions/concat", {512}},
        {"@Layer_1/TransformerLayer/FFN/layer_prepostprocess/layer_norm/layer_norm_scale/ConcatPartitions/concat", {512}},
        {"@Layer_1/TransformerLayer/FFN/layer_prepostprocess/layer_norm/layer_norm_bias/ConcatPartitions/concat", {512}},
        {"@TransformerStack/Layer_1/TransformerLayer/FFN/conv1/Tensordot/Reshape_1", {512, 1536}},
        {"@Layer_1/TransformerLayer/FFN/conv1/bias/ConcatPartitions/concat", {1536}},
        {"@TransformerStack/Layer_1/TransformerLayer/FFN/conv2/Tensordot/Reshape_1", {1536, 512}},
        {"@Layer_1/TransformerLayer/FFN/conv2/bias/ConcatPartitions/concat", {512}},
        // The pooled sentence's tanh layer.
        {"module/Encoder_en/hidden_layers/tanh_layer_0/weights", {512, 512}},
        {"module/Encoder_en/hidden_layers/tanh_layer_0/bias", {512}},
    };
    // The same vector serves both the count and the copy loop in main, so the two always agree.
    return names;
}

QString fullName(const char *name)
{
    const QString n = QString::fromLatin1(name);
    // "@Layer_0/x" becomes encodePrefix + "Layer_0/x". Other names pass through unchanged.
    return n.startsWith(u'@') ? encodePrefix + n.mid(1) : n;
}

// Prints to stderr and ends the process with status 1. Callers rely on [[noreturn]] and never
// continue after it.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "encoder-convert: %s\n", qPrintable(message));
    std::exit(1);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    // Returns the whole file, or exits through fail if it cannot be opened.
    return f.readAll();
}

// Appends the value's bytes in host order: 2 bytes for uint16_t, 4 for uint32_t, 8 for double.
template<typename T>
void put(QByteArray &out, T value)
{
    // Little-endian hosts only, as the program that reads the file.
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        fail(QStringLiteral("usage: encoder-convert <package-dist-dir> <output.bin>"));
    // The trailing slash lets file names be appended directly.
    const QString dir = QString::fromLocal8Bit(argv[1]) + u'/';

    // Text that is not a JSON object gives an empty object here; the manifest then has no groups.
    const QJsonObject model = QJsonDocument::fromJson(readAll(dir + QStringLiteral("model.json"))).object();
    // Every shard in manifest order, concatenated; each Spec offset indexes into this buffer.
    QByteArray weights;
    // Byte offset into weights, and the declared shape.
    struct Spec {
        qsizetype offset;
        std::vector<int> shape;
    };
    std::map<QString, Spec> specs;
    // Running byte total. Each weight follows the previous one with no gap, 4 bytes per element,
    // because both accepted dtypes are 4 bytes wide.
    qsizetype offset = 0;
    for (const QJsonValue group : model.value(QStringLiteral("weightsManifest")).toArray()) {
        for (const QJsonValue path : group.toObject().value(QStringLiteral("paths")).toArray()) {
            // Shard names come from the package; keep them inside its folder.
            const QString name = path.toString();
            // Rejecting '/' and a leading '.' keeps paths such as "../x" or "sub/x" from leaving
            // the package folder.
            if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
                fail(QStringLiteral("unexpected shard name %1").arg(name));
            weights += readAll(dir + name);
        }
        for (const QJsonValue w : group.toObject().value(QStringLiteral("weights")).toArray()) {
            const QJsonObject o = w.toObject();
            const QString dtype = o.value(QStringLiteral("dtype")).toString();
            if (dtype != QLatin1String("float32") && dtype != QLatin1String("int32"))
                fail(QStringLiteral("unexpected dtype %1").arg(dtype));
            if (o.contains(QStringLiteral("quantization")))
                fail(QStringLiteral("quantized weights are not supported"));
            Spec spec{offset, {}};
            // Product of the dimensions; an empty shape leaves it 1, a scalar. For example, [256,
            // 512] gives 131072 elements and advances offset by 524288 bytes.
            qsizetype count = 1;
            for (const QJsonValue d : o.value(QStringLiteral("shape")).toArray()) {
                spec.shape.push_back(d.toInt());
                count *= d.toInt();
            }
            // A repeated name replaces the earlier spec, but offset still advances past both.
            specs[o.value(QStringLiteral("name")).toString()] = spec;
            offset += count * 4;
        }
    }
    // Catches shards that are shorter or longer than the manifest describes.
    if (offset != weights.size())
        fail(QStringLiteral("weight shards hold %1 bytes, the manifest %2").arg(weights.size()).arg(offset));

    // The magic is four bytes with no terminator.
    QByteArray out("BRSE");
    put<uint32_t>(out, formatVersion);

    // Each entry is read as a [piece, score] pair; invalid JSON gives an empty array and fails the
    // size check below.
    const QJsonArray vocab = QJsonDocument::fromJson(readAll(dir + QStringLiteral("vocab.json"))).array();
    if (vocab.size() < 7)
        fail(QStringLiteral("vocab.json holds no vocabulary"));
    put<uint32_t>(out, uint32_t(vocab.size()));
    for (const QJsonValue entry : vocab) {
        const QJsonArray pair = entry.toArray();
        const QByteArray piece = pair.at(0).toString().toUtf8();
        // The length is stored as u16, so a piece must be 1 to 65535 bytes long.
        if (piece.isEmpty() || piece.size() > 0xFFFF)
            fail(QStringLiteral("bad vocabulary piece"));
        put<uint16_t>(out, uint16_t(piece.size()));
        out += piece;
        // A few pieces carry a null score, which the reference tokenizer's
        // arithmetic treats as 0.
        put<double>(out, pair.at(1).toDouble(0.0));
    }

    // Package weights missing from tensorNames are not written.
    put<uint32_t>(out, uint32_t(tensorNames().size()));
    for (const Wanted &w : tensorNames()) {
        const QString name = fullName(w.name);
        const auto it = specs.find(name);
        if (it == specs.end())
            fail(QStringLiteral("the package has no weight %1").arg(name));
        if (it->second.shape != w.shape)
            fail(QStringLiteral("weight %1 has an unexpected shape").arg(name));
        // Equal shapes mean this matches the manifest count, so the slice below stays within this
        // weight's bytes. The earlier total check keeps it inside weights.
        uint32_t count = 1;
        for (int d : w.shape)
            count *= uint32_t(d);
        put<uint32_t>(out, count);
        // Copies the raw 4-byte elements in the package's own element order.
        out.append(weights.constData() + it->second.offset, qsizetype(count) * 4);
    }

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed run
    // leaves any existing output as it was.
    QSaveFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    return 0;
}
