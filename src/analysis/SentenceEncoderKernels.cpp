#include "analysis/SentenceEncoderKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace brisolt::encoderkernels {

namespace {

#define BRISOLT_INLINE inline __attribute__((always_inline))

constexpr float normEpsilon = 1e-6f;

// Short float vectors the compiler maps onto SIMD registers: eight lanes for
// the AVX2 build of the kernels, four (SSE2, NEON) for the portable one. Each
// kernel is a template over the vector so both builds share one text.
typedef float Vec4 __attribute__((vector_size(16)));
typedef float Vec8 __attribute__((vector_size(32)));

template<typename V>
constexpr int lanes = int(sizeof(V) / sizeof(float));

template<typename V>
BRISOLT_INLINE V load(const float *p)
{
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template<typename V>
BRISOLT_INLINE void store(float *p, V v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// y[r][j] = bias[j] + sum_i x[r][i] * w[i][j] for four rows and two vectors
// of columns starting at j0. The sums stay in registers (written out by hand
// so that -O2 keeps them there) while the loop walks down a narrow strip of w,
// which stays in cache for every block of rows.
template<typename V>
BRISOLT_INLINE void tile4(const float *x, int in, const float *w, int out, const float *bias, int j0, float *y)
{
    constexpr int n = lanes<V>;
    const float *x0 = x, *x1 = x + in, *x2 = x + 2 * size_t(in), *x3 = x + 3 * size_t(in);
    const V b0 = load<V>(bias + j0), b1 = load<V>(bias + j0 + n);
    V a00 = b0, a01 = b1, a10 = b0, a11 = b1, a20 = b0, a21 = b1, a30 = b0, a31 = b1;
    for (int i = 0; i < in; ++i) {
        const float *wi = w + size_t(i) * out + j0;
        const V w0 = load<V>(wi), w1 = load<V>(wi + n);
        a00 += w0 * x0[i];
        a01 += w1 * x0[i];
        a10 += w0 * x1[i];
        a11 += w1 * x1[i];
        a20 += w0 * x2[i];
        a21 += w1 * x2[i];
        a30 += w0 * x3[i];
        a31 += w1 * x3[i];
    }
    float *y0 = y + j0;
    store(y0, a00);
    store(y0 + n, a01);
    store(y0 + out, a10);
    store(y0 + out + n, a11);
    store(y0 + 2 * size_t(out), a20);
    store(y0 + 2 * size_t(out) + n, a21);
    store(y0 + 3 * size_t(out), a30);
    store(y0 + 3 * size_t(out) + n, a31);
}

template<typename V>
BRISOLT_INLINE void tile1(const float *x, int in, const float *w, int out, const float *bias, int j0, float *y)
{
    constexpr int n = lanes<V>;
    V a0 = load<V>(bias + j0), a1 = load<V>(bias + j0 + n);
    for (int i = 0; i < in; ++i) {
        const float *wi = w + size_t(i) * out + j0;
        a0 += load<V>(wi) * x[i];
        a1 += load<V>(wi + n) * x[i];
    }
    store(y + j0, a0);
    store(y + j0 + n, a1);
}

template<typename V>
BRISOLT_INLINE void matmulBody(const float *x, int rows, int in, const float *w, const float *bias, int out, float *y)
{
    // Every width of this model is a multiple of 16.
    for (int j0 = 0; j0 < out; j0 += 2 * lanes<V>) {
        int r = 0;
        for (; r + 4 <= rows; r += 4)
            tile4<V>(x + size_t(r) * in, in, w, out, bias, j0, y + size_t(r) * out);
        for (; r < rows; ++r)
            tile1<V>(x + size_t(r) * in, in, w, out, bias, j0, y + size_t(r) * out);
    }
}

template<typename V>
BRISOLT_INLINE float dot(const float *a, const float *b, int count)
{
    V sum = {};
    for (int d = 0; d < count; d += lanes<V>)
        sum += load<V>(a + d) * load<V>(b + d);
    float total = 0;
    for (int k = 0; k < lanes<V>; ++k)
        total += sum[k];
    return total;
}

// Multi-head self-attention over all rows (one text, nothing masked).
// qkv holds each row's queries, keys and values side by side, each `dim`
// wide; a head's depth is a multiple of 8.
template<typename V>
BRISOLT_INLINE void attentionBody(const float *qkv, int rows, int dim, float *out)
{
    const int depth = dim / heads;
    const float scale = 1.0f / std::sqrt(float(depth));
    const size_t stride = size_t(dim) * 3;
    std::vector<float> weights(static_cast<size_t>(rows));
    std::vector<float> query(static_cast<size_t>(depth));
    for (int h = 0; h < heads; ++h) {
        for (int i = 0; i < rows; ++i) {
            const float *q = qkv + i * stride + size_t(h) * depth;
            for (int d = 0; d < depth; ++d)
                query[d] = q[d] * scale;
            float top = -INFINITY;
            for (int j = 0; j < rows; ++j) {
                weights[j] = dot<V>(query.data(), qkv + j * stride + dim + size_t(h) * depth, depth);
                top = std::max(top, weights[j]);
            }
            float sum = 0;
            for (int j = 0; j < rows; ++j) {
                weights[j] = std::exp(weights[j] - top);
                sum += weights[j];
            }
            float *o = out + size_t(i) * dim + size_t(h) * depth;
            std::fill(o, o + depth, 0.0f);
            for (int j = 0; j < rows; ++j) {
                const float a = weights[j] / sum;
                const float *v = qkv + j * stride + 2 * size_t(dim) + size_t(h) * depth;
                for (int d = 0; d < depth; d += lanes<V>)
                    store(o + d, load<V>(o + d) + load<V>(v + d) * a);
            }
        }
    }
}

struct Kernels {
    void (*matmul)(const float *x, int rows, int in, const float *w, const float *bias, int out, float *y);
    void (*attention)(const float *qkv, int rows, int dim, float *out);
};

void matmulPortable(const float *x, int rows, int in, const float *w, const float *bias, int out, float *y)
{
    matmulBody<Vec4>(x, rows, in, w, bias, out, y);
}

void attentionPortable(const float *qkv, int rows, int dim, float *out)
{
    attentionBody<Vec4>(qkv, rows, dim, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same code built for processors with AVX2 and FMA, chosen at run time so
// that the program itself still runs on any x86-64.
__attribute__((target("avx2,fma"))) void matmulAvx2(const float *x, int rows, int in, const float *w, const float *bias, int out, float *y)
{
    matmulBody<Vec8>(x, rows, in, w, bias, out, y);
}

__attribute__((target("avx2,fma"))) void attentionAvx2(const float *qkv, int rows, int dim, float *out)
{
    attentionBody<Vec8>(qkv, rows, dim, out);
}
#endif

const Kernels portableKernels = {matmulPortable, attentionPortable};
std::atomic<bool> portableOnly{false};

const Kernels &kernels()
{
    static const Kernels fastest = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            return Kernels{matmulAvx2, attentionAvx2};
#endif
        return portableKernels;
    }();
    return portableOnly.load(std::memory_order_relaxed) ? portableKernels : fastest;
}

// y = bias + x @ w, rows at a time.
void matmul(const float *x, int rows, int in, const float *w, const float *bias, int out, float *y)
{
    kernels().matmul(x, rows, in, w, bias, out, y);
}

void attention(const float *qkv, int rows, int dim, float *out)
{
    kernels().attention(qkv, rows, dim, out);
}

void layerNorm(const float *x, int rows, int dim, const float *scale, const float *bias, float *y)
{
    for (int r = 0; r < rows; ++r) {
        const float *xr = x + size_t(r) * dim;
        float *yr = y + size_t(r) * dim;
        float mean = 0;
        for (int i = 0; i < dim; ++i)
            mean += xr[i];
        mean /= float(dim);
        float variance = 0;
        for (int i = 0; i < dim; ++i)
            variance += (xr[i] - mean) * (xr[i] - mean);
        variance /= float(dim);
        const float inv = 1.0f / std::sqrt(variance + normEpsilon);
        for (int i = 0; i < dim; ++i)
            yr[i] = scale[i] * inv * (xr[i] - mean) + bias[i];
    }
}

void addInPlace(float *y, const float *x, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        y[i] += x[i];
}

// One pre-norm transformer layer: x (rows x inWidth) in, rows x width out.
void layer(const LayerWeights &lw, const float *x, int rows, int inWidth, float *result)
{
    const size_t n = size_t(rows) * width;
    std::vector<float> normed(size_t(rows) * std::max(inWidth, int(width)));
    std::vector<float> qkv(size_t(rows) * 3 * inWidth);
    std::vector<float> attended(size_t(rows) * inWidth);
    std::vector<float> mid(n);
    std::vector<float> hidden(size_t(rows) * ffnWidth);

    layerNorm(x, rows, inWidth, lw.norm1Scale, lw.norm1Bias, normed.data());
    matmul(normed.data(), rows, inWidth, lw.qkvKernel, lw.qkvBias, 3 * inWidth, qkv.data());
    attention(qkv.data(), rows, inWidth, attended.data());
    matmul(attended.data(), rows, inWidth, lw.outKernel, lw.outBias, width, mid.data());
    if (lw.residualKernel) {
        std::vector<float> residual(n);
        matmul(x, rows, inWidth, lw.residualKernel, lw.residualBias, width, residual.data());
        addInPlace(mid.data(), residual.data(), n);
    } else {
        addInPlace(mid.data(), x, n);
    }

    layerNorm(mid.data(), rows, width, lw.norm2Scale, lw.norm2Bias, normed.data());
    matmul(normed.data(), rows, width, lw.ffn1Kernel, lw.ffn1Bias, ffnWidth, hidden.data());
    for (float &v : hidden)
        v = std::max(v, 0.0f);
    matmul(hidden.data(), rows, ffnWidth, lw.ffn2Kernel, lw.ffn2Bias, width, result);
    addInPlace(result, mid.data(), n);
}

} // namespace

void usePortableKernels(bool on)
{
    portableOnly.store(on, std::memory_order_relaxed);
}

void encodeTokens(const Weights &weights, const int *ids, int count, float *out)
{
    // The model adds each piece's embedding to the input twice (once on its
    // own, once with the position signal); kept as trained.
    constexpr int half = embeddingWidth / 2;
    std::vector<float> input(size_t(count) * embeddingWidth);
    for (int t = 0; t < count; ++t) {
        const float *e = weights.embeddings + size_t(ids[t]) * embeddingWidth;
        float *row = input.data() + size_t(t) * embeddingWidth;
        for (int k = 0; k < half; ++k) {
            const float angle = float(t) * weights.inverseTimescales[k];
            row[k] = 2.0f * e[k] + std::sin(angle);
            row[half + k] = 2.0f * e[half + k] + std::cos(angle);
        }
    }

    std::vector<float> first(size_t(count) * width);
    std::vector<float> second(size_t(count) * width);
    layer(weights.layers[0], input.data(), count, embeddingWidth, first.data());
    layer(weights.layers[1], first.data(), count, width, second.data());

    std::vector<float> pooled(width, 0.0f);
    for (int t = 0; t < count; ++t)
        addInPlace(pooled.data(), second.data() + size_t(t) * width, width);
    for (float &v : pooled)
        v /= float(count);

    matmul(pooled.data(), 1, width, weights.poolKernel, weights.poolBias, width, out);
    float norm = 0;
    for (int j = 0; j < width; ++j) {
        out[j] = std::tanh(out[j]);
        norm += out[j] * out[j];
    }
    const float inv = 1.0f / std::sqrt(std::max(norm, 1e-12f));
    for (int j = 0; j < width; ++j)
        out[j] *= inv;
}

} // namespace brisolt::encoderkernels
