#pragma once

// The sentence encoder's arithmetic, kept apart so that it is always built
// optimised (even in sanitizer builds, where it would otherwise dominate the
// test run). Plain C++ over raw arrays; SentenceEncoder checks every size
// before it gets here.

namespace brisolt::encoderkernels {

constexpr int embeddingWidth = 256;
constexpr int width = 512;
constexpr int ffnWidth = 1536;
constexpr int heads = 4;

struct LayerWeights {
    const float *norm1Scale, *norm1Bias;
    const float *residualKernel, *residualBias; // first layer only: widens the residual
    const float *qkvKernel, *qkvBias;
    const float *outKernel, *outBias;
    const float *norm2Scale, *norm2Bias;
    const float *ffn1Kernel, *ffn1Bias;
    const float *ffn2Kernel, *ffn2Bias;
};

struct Weights {
    const float *embeddings;        // [rows][embeddingWidth]
    const float *inverseTimescales; // [embeddingWidth / 2]
    LayerWeights layers[2];
    const float *poolKernel, *poolBias;
};

// Writes the unit-length sentence vector of `count` (>= 1) vocabulary ids to out[width].
void encodeTokens(const Weights &weights, const int *ids, int count, float *out);

// Runs the portable kernels even where faster ones exist, so that tests on a
// machine with AVX2 also check the code other processors run.
void usePortableKernels(bool on);

} // namespace brisolt::encoderkernels
