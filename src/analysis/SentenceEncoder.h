#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace brisolt {

// A small two-layer transformer that turns an English text into a 512-float
// vector of length 1; texts of related meaning lie close together. The model
// and its sentence-piece vocabulary come from one file that set-up converts
// (tools/encoder). Loading is the only slow step; encode() is const and may be
// called from several threads at once.
class SentenceEncoder {
public:
    static constexpr int dimensions = 512;
    // The model reads no further than this many pieces of a text.
    static constexpr int maxTokens = 128;

    // A missing, unreadable or malformed file leaves the encoder unloaded.
    explicit SentenceEncoder(const QString &modelFile);
    ~SentenceEncoder();
    SentenceEncoder(SentenceEncoder &&) noexcept;
    SentenceEncoder &operator=(SentenceEncoder &&) noexcept;

    bool isLoaded() const;
    // Whether the application is being torn down. Its teardown waits for the
    // pool that loads run on, and loading takes seconds in a debug build, so
    // a load under way gives up then rather than hold up a quit.
    static bool applicationGoing();
    static QString defaultModelFile();

    // The vocabulary ids of the text's pieces, as the model was trained on them.
    std::vector<int> tokenize(const QString &text) const;
    // Empty for a text without pieces, or when no model is loaded.
    std::vector<float> encode(const QString &text) const;

private:
    struct Model;
    std::unique_ptr<const Model> m;
};

} // namespace brisolt
