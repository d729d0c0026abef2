/*
 * Converts between 32-bit floats and 16-bit halves bit by bit, rebiasing the exponent between 127
 * and 15 and narrowing the mantissa from 23 to 10 bits or widening it back, with subnormal halves
 * handled in both directions.
 */
#pragma once

// IEEE half-precision floats, as the word-vector file stores its vectors.
// Plain C++: the set-up's converter (tools/wordvec) shares it.
#include <cstdint>
#include <cstring>

namespace brisolt {

inline uint16_t toHalf(float value)
{
    uint32_t x;
    std::memcpy(&x, &value, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    int32_t exponent = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = x & 0x7FFFFF;
    // Too small for a normal half: below -10 even the restored leading bit is shifted out, leaving
    // a signed zero; otherwise the mantissa is shifted right by 14 - exponent (14 at exponent 0)
    // and rounded on the last bit shifted out.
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
    // Example: 1.0f has biased exponent 127, which becomes 15, and mantissa 0, giving 0x3C00.
    uint32_t half = sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
    if (mantissa & 0x1000)
        ++half; // round to nearest; a carry into the exponent is still correct
    return static_cast<uint16_t>(half);
}

inline float fromHalf(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal is normalised: each shift until bit 10 holds the leading one lowers the
            // exponent by one, so 0x0001 takes ten shifts and ends at 103, which is 2^-24.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FF;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace brisolt
