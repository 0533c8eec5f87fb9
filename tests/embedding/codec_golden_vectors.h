#pragma once

// The codec's wire form as fixed bytes, in one table that every implementation of the
// standard codec is held to: the engine's (Qt types) on Linux and the portable one
// (standard types) both on Linux and in the Windows host under Wine. `Value` is the
// implementation's value type; both build lists and maps from std::vector, texts from
// UTF-8 and numbers from the fixed-width integers and double.
//
// Plain C++ only: the Windows tests include this file too.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvik::testing::codec_vectors {

template <typename Value> struct ValueVector {
    const char* name;
    Value value;
    const char* hex;
};

template <typename Value> std::vector<ValueVector<Value>> valueVectors()
{
    using List = std::vector<Value>;
    using Map = std::vector<std::pair<Value, Value>>;
    return {
        {"null", Value(), "00"},
        {"true", Value(true), "01"},
        {"false", Value(false), "02"},
        {"int32", Value(std::int32_t(-2)), "03 feffffff"},
        {"int64", Value(std::int64_t(0x0102030405060708)), "04 0807060504030201"},
        {"double aligned to 8", Value(1.5), "06 00000000000000 000000000000f83f"},
        {"utf-8 string", Value("S\xc3\xa9"), "07 03 53c3a9"},
        {"empty string", Value(""), "07 00"},
        {"list", Value(List{Value(std::int32_t(1)), Value("a"), Value()}), "0c 03 03 01000000 07 01 61 00"},
        {"map in order", Value(Map{{Value("b"), Value(true)}, {Value("a"), Value(std::int64_t(5))}}),
         "0d 02 07 01 62 01 07 01 61 04 0500000000000000"},
        {"double inside a list", Value(List{Value(2.0)}), "0c 01 06 0000000000 0000000000000040"},
    };
}

// A text of 254 'x' starts with these bytes and is 4 + 254 long; one of 70000 'y'
// starts with the second prefix.
inline constexpr const char* kSize254Prefix = "07 fe fe00";
inline constexpr const char* kSize70000Prefix = "07 ff 70110100";

// Messages that every decoder refuses with its codec error.
inline const std::vector<const char*>& malformedMessages()
{
    static const std::vector<const char*> messages{"03 0100", "07 05 6162", "63", "00 00", "0c 02 00"};
    return messages;
}

// The diagnostics call without arguments, and the envelopes around small results.
inline constexpr const char* kGetSystemMetricsCall = "07 10 67657453797374656d4d657472696373 00";
inline constexpr const char* kSuccessInt32Seven = "00 03 07000000";
inline constexpr const char* kErrorWithMessage = "01 07 01 65 07 01 6d 00";       // code "e", message "m"
inline constexpr const char* kErrorWithoutMessageDetailsTrue = "01 07 01 65 00 01"; // code "e", details true
inline constexpr const char* kUnknownEnvelope = "02 00";

// Hex with optional spaces to bytes, into any container of bytes or chars.
template <typename Container> Container fromHex(const char* hex)
{
    Container out;
    int high = -1;
    for (const char* p = hex; *p; ++p) {
        const char c = *p;
        int nibble = -1;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        if (nibble < 0)
            continue;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<typename Container::value_type>((high << 4) | nibble));
            high = -1;
        }
    }
    return out;
}

} // namespace orvik::testing::codec_vectors
