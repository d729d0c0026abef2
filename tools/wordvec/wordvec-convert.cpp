// wordvec-convert <input.json> <output.bin> [max-words]
// wordvec-convert --upgrade <earlier.bin> <output.bin>
//
// Reads the word-vector JSON ({"dimensions": d, "vectors": {"word": [v1..vd, norm, rank], ...}})
// as a stream, so the ~300 MB file never has to sit in memory as a tree, and keeps
// the most frequent words (lowest rank). Output, little-endian:
//   "BRWV" u32 version=4, u32 dims, u32 count,
//   count x (u16 byteLength, UTF-8 bytes)   words in rank order (most frequent first)
//   count x dims x float16                  vectors in the same order
//   f32 sifA                                the sentence embedder's word weighting
//   u32 regions, count x (u8 n, n x (u16, f32))
//                                           each word's subject regions, nearest
//                                           first, with their weights (see
//                                           concepts() below)
// The program reads the words, the weighting and the regions; the vectors stay
// in the file so that a later version can derive new regions without fetching
// the source again. --upgrade rewrites a file of an earlier version (1 to 3)
// (or of this one) from the vectors it holds.
#include "../../src/analysis/HalfFloat.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

class Reader {
public:
    explicit Reader(FILE *f) : m_f(f) {}
    int peek()
    {
        if (m_pos == m_len) {
            m_len = std::fread(m_buf, 1, sizeof m_buf, m_f);
            m_pos = 0;
            if (m_len == 0)
                return EOF;
        }
        return static_cast<unsigned char>(m_buf[m_pos]);
    }
    int get()
    {
        int c = peek();
        if (c != EOF)
            ++m_pos;
        return c;
    }
    void skipSpace()
    {
        while (true) {
            int c = peek();
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
                get();
            else
                return;
        }
    }
    bool expect(char ch)
    {
        skipSpace();
        return get() == ch;
    }
    // Reads a JSON string (opening quote already next) into UTF-8.
    bool string(std::string &out)
    {
        out.clear();
        if (!expect('"'))
            return false;
        while (true) {
            int c = get();
            if (c == EOF)
                return false;
            if (c == '"')
                return true;
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            int e = get();
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                uint32_t cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && get() == '\\' && get() == 'u') {
                    uint32_t lo = hex4();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default: return false;
            }
        }
    }
    bool number(double &out)
    {
        skipSpace();
        char tmp[64];
        size_t n = 0;
        while (n + 1 < sizeof tmp) {
            int c = peek();
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')
                tmp[n++] = static_cast<char>(get());
            else
                break;
        }
        tmp[n] = 0;
        if (n == 0)
            return false;
        out = std::strtod(tmp, nullptr);
        return true;
    }
    // Skips one JSON value of any kind.
    bool skipValue()
    {
        skipSpace();
        int c = peek();
        if (c == '"') {
            std::string s;
            return string(s);
        }
        if (c == '{' || c == '[') {
            int depth = 0;
            bool inString = false;
            while (true) {
                int d = get();
                if (d == EOF)
                    return false;
                if (inString) {
                    if (d == '\\')
                        get();
                    else if (d == '"')
                        inString = false;
                    continue;
                }
                if (d == '"')
                    inString = true;
                else if (d == '{' || d == '[')
                    ++depth;
                else if (d == '}' || d == ']') {
                    if (--depth == 0)
                        return true;
                }
            }
        }
        while (true) {
            int d = peek();
            if (d == ',' || d == '}' || d == ']' || d == EOF)
                return true;
            get();
        }
    }

private:
    uint32_t hex4()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int c = get();
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
        }
        return v;
    }
    static void appendUtf8(std::string &out, uint32_t cp)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    FILE *m_f;
    char m_buf[1 << 16];
    size_t m_pos = 0;
    size_t m_len = 0;
};

struct Entry {
    uint32_t rank;
    std::string word;
    std::vector<float> vector;
};

// The embedder's weighting: SIF a / (a + p(w)), with p(w) from Zipf's law over
// the frequency rank. The embedder reads a from the file, so the two agree.
constexpr float kSifA = 1e-3f;
// Finer regions share fewer words between unrelated texts; 448 of them with
// the embedder's 160 hashed dimensions stay within 608 floats per screenshot.
constexpr uint32_t kConcepts = 448;
constexpr uint32_t kVersion = 4;

// A word the embedder's tokeniser can produce: letters and digits only.
bool isPlainWord(const std::string &word)
{
    for (unsigned char c : word) {
        if (c < 0x80 && !std::isalnum(c))
            return false;
        if (c >= 'A' && c <= 'Z')
            return false;
    }
    return !word.empty();
}

// Words of one field ("invoice", "receipt", "payment") sit in one region of
// the vector space. Spherical k-means over the frequent plain words finds those
// regions, so that two texts share a region only when they share a subject.
// Deterministic: seeded by rank, a fixed number of rounds.
//
// A word that sits close to the centres of several regions ("song" between
// albums and performers) is spread over those it is really close to: only
// centres within kSpreadCosine count, weighted by the square of how far they
// are inside it, so that a synonym that fell into the next region is still
// found while a word far from every centre stays in its nearest alone. (Spread
// over its nearest few regions whatever their distance, a word matches
// unrelated texts through regions it barely touches.)
constexpr int kMaxRegionsPerWord = 4;
constexpr float kSpreadCosine = 0.65f;

struct RegionShare {
    uint16_t region = 0;
    float weight = 0;
};

struct Concepts {
    uint32_t count = 0;
    std::vector<std::vector<RegionShare>> regions; // per word, nearest first
};

Concepts concepts(const std::vector<Entry> &entries, uint32_t dims, uint32_t count)
{
    auto unit = [&](const std::vector<float> &v) {
        std::vector<float> u(v);
        double n = 0;
        for (float x : u)
            n += double(x) * x;
        n = std::sqrt(n);
        if (n > 0)
            for (float &x : u)
                x = float(x / n);
        return u;
    };
    std::vector<std::vector<float>> words;
    for (size_t i = 0; i < entries.size() && words.size() < 30000; ++i) {
        // Skip the most frequent words: they belong to every subject.
        if (i >= 150 && isPlainWord(entries[i].word))
            words.push_back(unit(entries[i].vector));
    }
    std::vector<std::vector<float>> centroids;
    for (uint32_t c = 0; c < count; ++c)
        centroids.push_back(words[size_t(c) * words.size() / count]);
    std::vector<uint32_t> assignment(words.size(), 0);
    for (int round = 0; round < 12; ++round) {
        for (size_t w = 0; w < words.size(); ++w) {
            float best = -2;
            for (uint32_t c = 0; c < count; ++c) {
                float dot = 0;
                for (uint32_t d = 0; d < dims; ++d)
                    dot += words[w][d] * centroids[c][d];
                if (dot > best) {
                    best = dot;
                    assignment[w] = c;
                }
            }
        }
        std::vector<std::vector<float>> sums(count, std::vector<float>(dims, 0.0f));
        for (size_t w = 0; w < words.size(); ++w)
            for (uint32_t d = 0; d < dims; ++d)
                sums[assignment[w]][d] += words[w][d];
        for (uint32_t c = 0; c < count; ++c) {
            double n = 0;
            for (float x : sums[c])
                n += double(x) * x;
            if (n > 0)
                centroids[c] = unit(sums[c]);
        }
    }
    Concepts out;
    out.count = count;
    std::vector<std::pair<float, uint16_t>> closeness(count);
    for (const Entry &e : entries) {
        const std::vector<float> u = unit(e.vector);
        for (uint32_t c = 0; c < count; ++c) {
            float dot = 0;
            for (uint32_t d = 0; d < dims; ++d)
                dot += u[d] * centroids[c][d];
            closeness[c] = {dot, uint16_t(c)};
        }
        std::partial_sort(closeness.begin(), closeness.begin() + kMaxRegionsPerWord, closeness.end(),
                          [](const auto &a, const auto &b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
        // The word's whole weight is how close it sits to its nearest centre,
        // shared out over the regions it is inside the spread of.
        std::vector<RegionShare> shares;
        double sum = 0;
        for (int k = 0; k < kMaxRegionsPerWord; ++k) {
            const float inside = closeness[k].first - kSpreadCosine;
            if (inside <= 0 && k > 0)
                break;
            const float share = inside > 0 ? inside * inside : 1.0f;
            shares.push_back({closeness[k].second, share});
            sum += double(share) * share;
            if (inside <= 0)
                break;
        }
        const float scale = float(std::max(0.0f, closeness[0].first) / std::sqrt(sum));
        for (RegionShare &r : shares)
            r.weight *= scale;
        out.regions.push_back(std::move(shares));
    }
    // A word and its plural are one word to a reader, but the vectors of the
    // rarer form are learnt from few sentences and can land far from the
    // common one ("invoice" away from "invoices" and "receipt"): both forms
    // take the regions of the more frequent. Entries are in rank order.
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < entries.size(); ++i)
        index.emplace(entries[i].word, i);
    const std::vector<std::vector<RegionShare>> own = out.regions;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string &w = entries[i].word;
        if (w.size() <= 3)
            continue;
        std::vector<std::string> forms{w + "s", w + "es"};
        if (w.back() == 's')
            forms.push_back(w.substr(0, w.size() - 1));
        if (w.size() > 4 && w.compare(w.size() - 2, 2, "es") == 0)
            forms.push_back(w.substr(0, w.size() - 2));
        size_t commonest = i;
        for (const std::string &form : forms) {
            const auto found = index.find(form);
            if (found != index.end() && found->second < commonest)
                commonest = found->second;
        }
        if (commonest != i)
            out.regions[i] = own[commonest];
    }
    return out;
}

void put32(std::ofstream &out, uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.write(reinterpret_cast<char *>(b), 4);
}

void putFloat(std::ofstream &out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(out, v);
}

void put16(std::ofstream &out, uint16_t v)
{
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    out.write(reinterpret_cast<char *>(b), 2);
}

int fail(const char *what)
{
    std::cerr << "wordvec-convert: " << what << "\n";
    return 1;
}

} // namespace

int write(const char *path, uint32_t dims, std::vector<Entry> &kept)
{
    // The vectors as the program will read them, before anything is derived.
    std::vector<uint16_t> halves;
    halves.reserve(kept.size() * dims);
    for (Entry &e : kept)
        for (float &v : e.vector) {
            halves.push_back(brisolt::toHalf(v));
            v = brisolt::fromHalf(halves.back());
        }
    const Concepts regions = concepts(kept, dims, kConcepts);

    const std::string tmp = std::string(path) + ".part";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write("BRWV", 4);
    put32(out, kVersion);
    put32(out, dims);
    put32(out, static_cast<uint32_t>(kept.size()));
    for (const Entry &e : kept) {
        put16(out, static_cast<uint16_t>(e.word.size()));
        out.write(e.word.data(), static_cast<std::streamsize>(e.word.size()));
    }
    for (uint16_t h : halves)
        put16(out, h);
    putFloat(out, kSifA);
    put32(out, regions.count);
    for (size_t i = 0; i < kept.size(); ++i) {
        const char n = char(regions.regions[i].size());
        out.write(&n, 1);
        for (const RegionShare &r : regions.regions[i]) {
            put16(out, r.region);
            putFloat(out, r.weight);
        }
    }
    out.close();
    if (!out)
        return fail("cannot write output");
    if (std::rename(tmp.c_str(), path) != 0)
        return fail("cannot move output into place");
    std::cout << "wordvec-convert: " << kept.size() << " words x " << dims << " dims, " << kConcepts << " regions\n";
    return 0;
}

uint32_t get32(const std::string &data, size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.data() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int upgrade(const char *input, const char *output)
{
    std::ifstream in(input, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 16 || data.compare(0, 4, "BRWV") != 0)
        return fail("input is not a word-vector file");
    const uint32_t version = get32(data, 4);
    // Every version so far starts with the words and their vectors.
    if (version < 1 || version > kVersion)
        return fail("input is of an unknown version");
    const uint32_t dims = get32(data, 8);
    const uint32_t count = get32(data, 12);
    if (dims == 0 || dims > 4096 || count == 0)
        return fail("input has a bad header");
    std::vector<Entry> kept(count);
    size_t at = 16;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 2 > data.size())
            return fail("input is truncated");
        const size_t length = size_t(uint8_t(data[at])) | size_t(uint8_t(data[at + 1])) << 8;
        at += 2;
        if (at + length > data.size())
            return fail("input is truncated");
        kept[i].rank = i;
        kept[i].word = data.substr(at, length);
        at += length;
    }
    if (data.size() - at < size_t(count) * dims * 2)
        return fail("input is truncated");
    for (uint32_t i = 0; i < count; ++i) {
        kept[i].vector.resize(dims);
        for (uint32_t d = 0; d < dims; ++d) {
            const uint16_t h = uint16_t(uint8_t(data[at]) | uint8_t(data[at + 1]) << 8);
            kept[i].vector[d] = brisolt::fromHalf(h);
            at += 2;
        }
    }
    return write(output, dims, kept);
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--upgrade") == 0)
        return upgrade(argv[2], argv[3]);
    if (argc < 3)
        return fail("usage: wordvec-convert <input.json> <output.bin> [max-words] | --upgrade <in.bin> <out.bin>");
    const uint32_t maxWords = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 50000;
    FILE *f = std::fopen(argv[1], "rb");
    if (!f)
        return fail("cannot open input");
    Reader r(f);
    uint32_t dims = 0;
    std::vector<Entry> kept;
    if (!r.expect('{'))
        return fail("input is not a JSON object");
    bool sawVectors = false;
    while (true) {
        r.skipSpace();
        if (r.peek() == '}')
            break;
        std::string key;
        if (!r.string(key) || !r.expect(':'))
            return fail("malformed top-level key");
        if (key == "dimensions") {
            double d;
            if (!r.number(d))
                return fail("bad dimensions");
            dims = static_cast<uint32_t>(d);
        } else if (key == "vectors") {
            if (dims == 0)
                return fail("vectors before dimensions");
            sawVectors = true;
            if (!r.expect('{'))
                return fail("vectors is not an object");
            std::vector<double> values;
            while (true) {
                r.skipSpace();
                if (r.peek() == '}') {
                    r.get();
                    break;
                }
                std::string word;
                if (!r.string(word) || !r.expect(':') || !r.expect('['))
                    return fail("malformed vector entry");
                values.clear();
                while (true) {
                    double v;
                    if (!r.number(v))
                        return fail("malformed number");
                    values.push_back(v);
                    r.skipSpace();
                    int c = r.get();
                    if (c == ']')
                        break;
                    if (c != ',')
                        return fail("malformed vector");
                }
                // Each entry is the vector, then its norm, then the word's frequency rank.
                if (values.size() != dims + 2)
                    return fail("vector of unexpected length");
                const auto rank = static_cast<uint32_t>(values.back());
                if (rank < maxWords && !word.empty() && word.size() < 0xFFFF) {
                    Entry e{rank, word, std::vector<float>(values.begin(), values.begin() + dims)};
                    kept.push_back(std::move(e));
                }
                r.skipSpace();
                if (r.peek() == ',')
                    r.get();
            }
        } else if (!r.skipValue()) {
            return fail("malformed value");
        }
        r.skipSpace();
        if (r.peek() == ',')
            r.get();
    }
    std::fclose(f);
    if (!sawVectors || kept.empty())
        return fail("no vectors found");
    std::sort(kept.begin(), kept.end(), [](const Entry &a, const Entry &b) { return a.rank < b.rank; });

    return write(argv[2], dims, kept);
}
