// GDS-II files written byte by byte, for tests that read them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vortest {

// GDS-II records, big-endian, as a stream writer lays them out.
class GdsBytes {
public:
    void Record(int type, const std::vector<int16_t>& values)
    {
        Header(type, 2 * values.size());
        for (const int16_t v : values)
            Put(static_cast<uint16_t>(v), 2);
    }
    void Record32(int type, const std::vector<int32_t>& values)
    {
        Header(type, 4 * values.size());
        for (const int32_t v : values)
            Put(static_cast<uint32_t>(v), 4);
    }
    void Text(int type, const std::string& text)
    {
        // Records have an even length, so odd text gets a closing NUL: "ABC" is stored as four
        // bytes.
        const std::string even = text.size() % 2 ? text + '\0' : text;
        Header(type, even.size());
        bytes += even;
    }
    // Eight-byte reals: excess-64 exponent of 16, 56-bit fraction.
    void Reals(int type, const std::vector<double>& values)
    {
        Header(type, 8 * values.size());
        // Scales v into 1/16 up to but not including 1, counting the powers of 16. For 1.0 that is
        // 1/16 with exponent 65, written as 0x4110000000000000. Values must not be negative, as no
        // sign is set.
        for (double v : values) {
            int exponent = 64;
            while (v >= 1) {
                v /= 16;
                ++exponent;
            }
            while (v > 0 && v < 1.0 / 16) {
                v *= 16;
                --exponent;
            }
            Put(static_cast<uint64_t>(exponent) << 56 | static_cast<uint64_t>(std::ldexp(v, 56)), 8);
        }
    }
    std::string bytes;

private:
    // The length counts these four header bytes too: two 16-bit values give 8. It has 16 bits, so
    // a payload must stay below 65532 bytes.
    void Header(int type, size_t payload)
    {
        Put(static_cast<uint16_t>(payload + 4), 2);
        Put(static_cast<uint16_t>(type), 2);
    }
    // Writes the low n bytes of v, highest first.
    void Put(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
};

} // namespace vortest
