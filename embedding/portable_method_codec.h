#pragma once

// The standard binary message and method codec over standard-library types only, so
// that programs without Qt (the Windows host) speak exactly the bytes the engine does.
// Texts are UTF-8 in std::string; messages are byte vectors.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvik::embedding::portable {

using Bytes = std::vector<std::uint8_t>;

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Pairs keep the order they were written in: the wire form is a sequence of pairs and
// a byte-exact round trip needs that order back.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

// One value of the message codec. int32 and int64 stay apart because the wire form
// tells them apart and a peer may depend on the width it was sent; so do the typed
// data lists, which travel as packed arrays rather than lists of values.
class EncodableValue {
public:
    using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                 EncodableList, EncodableMap, std::vector<std::uint8_t>, std::vector<std::int32_t>,
                                 std::vector<std::int64_t>, std::vector<float>, std::vector<double>>;

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool value) : m_value(value) {}
    EncodableValue(std::int32_t value) : m_value(value) {}
    EncodableValue(std::int64_t value) : m_value(value) {}
    EncodableValue(double value) : m_value(value) {}
    EncodableValue(std::string value) : m_value(std::move(value)) {}
    EncodableValue(const char* utf8) : m_value(std::string(utf8)) {}
    EncodableValue(EncodableList value) : m_value(std::move(value)) {}
    EncodableValue(EncodableMap value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<std::uint8_t> value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<std::int32_t> value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<std::int64_t> value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<float> value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<double> value) : m_value(std::move(value)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_value); }
    template <typename T> const T& get() const { return std::get<T>(m_value); }
    const Storage& storage() const { return m_value; }

    // Looks a text key up in a map value; null when this is no map or the key is absent.
    const EncodableValue* find(const std::string& key) const;

    friend bool operator==(const EncodableValue& a, const EncodableValue& b) { return a.m_value == b.m_value; }

private:
    Storage m_value;
};

// A message that does not follow the wire form.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One type byte per value, little-endian numbers, doubles aligned to 8 bytes from the
// start of the message, and sizes as one byte below 254, else 254 + uint16 or
// 255 + uint32. Typed data lists are a size and packed elements, aligned to their
// element's width (bytes need none). A large integer (type 5, sent by some peers for
// numbers beyond 64 bits) is its digits as text and is read as that text. Lists and
// maps nest at most kMaxNesting deep: the reader recurses, and a message of thousands
// of nested lists would otherwise exhaust the stack.
class StandardMessageCodec {
public:
    enum Type : std::uint8_t {
        Null = 0,
        True = 1,
        False = 2,
        Int32 = 3,
        Int64 = 4,
        LargeInt = 5,
        Float64 = 6,
        String = 7,
        Uint8List = 8,
        Int32List = 9,
        Int64List = 10,
        Float64List = 11,
        List = 12,
        Map = 13,
        Float32List = 14,
    };
    static constexpr int kMaxNesting = 64;

    static Bytes encode(const EncodableValue& value);
    // An empty message decodes as null (nothing was sent); trailing bytes are an error.
    static EncodableValue decode(const Bytes& message);

    static void write(Bytes& out, const EncodableValue& value);
    static EncodableValue read(const Bytes& in, std::size_t& pos);
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

struct MethodError {
    std::string code;
    std::optional<std::string> message;
    EncodableValue details;
};

// The decoded form of a reply: exactly one of the three.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue result;
    MethodError error;
};

// A call is the method name followed by its arguments; a success is 0 and the result;
// an error is 1, the code, the message (or null) and the details; an empty reply means
// "not implemented".
class StandardMethodCodec {
public:
    static Bytes encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const Bytes& message);
    static Bytes encodeSuccessEnvelope(const EncodableValue& result);
    static Bytes encodeErrorEnvelope(const MethodError& error);
    static Bytes notImplementedEnvelope() { return {}; }
    static MethodReply decodeEnvelope(const Bytes& envelope);
};

} // namespace orvik::embedding::portable
