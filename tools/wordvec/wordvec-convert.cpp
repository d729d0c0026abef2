// wordvec-convert <input.json> <output.bin> [max-words]
//
// Reads the word-vector JSON ({"dimensions": d, "vectors": {"word": [v1..vd, norm, rank], ...}})
// as a stream, so the ~300 MB file never has to sit in memory as a tree, and keeps
// the most frequent words (lowest rank). Output, little-endian:
//   "BRWV" u32 version=1, u32 dims, u32 count,
//   count x (u16 byteLength, UTF-8 bytes)   words in rank order (most frequent first)
//   count x dims x float16                  vectors in the same order
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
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

uint16_t toHalf(float value)
{
    uint32_t x;
    std::memcpy(&x, &value, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    int32_t exponent = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = x & 0x7FFFFF;
    if (exponent <= 0) {
        if (exponent < -10)
            return static_cast<uint16_t>(sign);
        mantissa |= 0x800000;
        const int shift = 14 - exponent;
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1)
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    if (exponent >= 31)
        return static_cast<uint16_t>(sign | 0x7C00);
    uint32_t half = sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
    if (mantissa & 0x1000)
        ++half; // round to nearest; a carry into the exponent is still correct
    return static_cast<uint16_t>(half);
}

struct Entry {
    uint32_t rank;
    std::string word;
    std::vector<float> vector;
};

void put32(std::ofstream &out, uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.write(reinterpret_cast<char *>(b), 4);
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

int main(int argc, char **argv)
{
    if (argc < 3)
        return fail("usage: wordvec-convert <input.json> <output.bin> [max-words]");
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

    const std::string tmp = std::string(argv[2]) + ".part";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write("BRWV", 4);
    put32(out, 1);
    put32(out, dims);
    put32(out, static_cast<uint32_t>(kept.size()));
    for (const Entry &e : kept) {
        put16(out, static_cast<uint16_t>(e.word.size()));
        out.write(e.word.data(), static_cast<std::streamsize>(e.word.size()));
    }
    for (const Entry &e : kept)
        for (float v : e.vector)
            put16(out, toHalf(v));
    out.close();
    if (!out)
        return fail("cannot write output");
    if (std::rename(tmp.c_str(), argv[2]) != 0)
        return fail("cannot move output into place");
    std::cout << "wordvec-convert: " << kept.size() << " words x " << dims << " dims\n";
    return 0;
}
