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
        // A leading U+FEFF is a character of the text, not a byte-order mark to drop.
        {"text starting with U+FEFF", Value("\xef\xbb\xbf" "a"), "07 04 efbbbf61"},
        {"text of one U+FEFF", Value("\xef\xbb\xbf"), "07 03 efbbbf"},
        {"U+FEFF texts inside a list", Value(List{Value("\xef\xbb\xbf"), Value("\xef\xbb\xbf\xef\xbb\xbf")}),
         "0c 02 07 03 efbbbf 07 06 efbbbfefbbbf"},
        {"list", Value(List{Value(std::int32_t(1)), Value("a"), Value()}), "0c 03 03 01000000 07 01 61 00"},
        {"map in order", Value(Map{{Value("b"), Value(true)}, {Value("a"), Value(std::int64_t(5))}}),
         "0d 02 07 01 62 01 07 01 61 04 0500000000000000"},
        {"double inside a list", Value(List{Value(2.0)}), "0c 01 06 0000000000 0000000000000040"},
        // Typed data lists: packed elements after the size, aligned to their width
        // from the start of the message.
        {"bytes", Value(std::vector<std::uint8_t>{1, 2, 0xff}), "08 03 0102ff"},
        {"empty bytes", Value(std::vector<std::uint8_t>{}), "08 00"},
        {"int32 list aligned to 4", Value(std::vector<std::int32_t>{-1, 2}), "09 02 0000 ffffffff 02000000"},
        {"int64 list aligned to 8", Value(std::vector<std::int64_t>{1}), "0a 01 000000000000 0100000000000000"},
        {"float32 list aligned to 4", Value(std::vector<float>{1.5f}), "0e 01 0000 0000c03f"},
        {"float64 list aligned to 8", Value(std::vector<double>{1.5, -2.0}),
         "0b 02 000000000000 000000000000f83f 00000000000000c0"},
        {"float32 list inside a list", Value(List{Value("a"), Value(std::vector<float>{1.0f})}),
         "0c 02 07 01 61 0e 01 00 0000803f"},
    };
}

// Bytes that decode to a value whose own form is another: a large integer (5) arrives
// as its digits in text and reads as that text.
template <typename Value> std::vector<ValueVector<Value>> decodeOnlyVectors()
{
    return {
        {"large integer as text", Value("7fffffffffffffffff"), "05 12 376666666666666666666666666666666666"},
    };
}

// A text of 254 'x' starts with these bytes and is 4 + 254 long; one of 70000 'y'
// starts with the second prefix.
inline constexpr const char* kSize254Prefix = "07 fe fe00";
inline constexpr const char* kSize70000Prefix = "07 ff 70110100";

// Messages that every decoder refuses with its codec error.
inline const std::vector<const char*>& malformedMessages()
{
    static const std::vector<const char*> messages{"03 0100", "07 05 6162", "63", "00 00", "0c 02 00",
                                                   // Typed lists cut short, in the elements or the padding.
                                                   "08 05 0102", "09 02 0000 ffffffff", "0b 01 0000"};
    return messages;
}

// The diagnostics call without arguments, and the envelopes around small results.
inline constexpr const char* kGetSystemMetricsCall = "07 10 67657453797374656d4d657472696373 00";
// The same call with a list of every typed data list and a large integer as arguments:
// bytes 1 2, int32 7, int64 8, float32 1.5, float64 1.5 and the large integer "10".
inline constexpr const char* kGetSystemMetricsTypedDataCall =
    "07 10 67657453797374656d4d657472696373 0c 06"
    " 08 02 0102"
    " 09 01 0000 07000000"
    " 0a 01 000000000000 0800000000000000"
    " 0e 01 0000 0000c03f"
    " 0b 01 000000000000 000000000000f83f"
    " 05 02 3130";
template <typename Value> Value typedDataArguments()
{
    using List = std::vector<Value>;
    return Value(List{Value(std::vector<std::uint8_t>{1, 2}), Value(std::vector<std::int32_t>{7}),
                      Value(std::vector<std::int64_t>{8}), Value(std::vector<float>{1.5f}),
                      Value(std::vector<double>{1.5}), Value("10")});
}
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
