#pragma once

#include "encodable_value.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace orvik::embedding {

// A message that does not follow the codec's wire form.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The standard binary message codec: one type byte per value, little-endian numbers,
// doubles aligned to 8 bytes from the start of the message, and sizes as one byte
// below 254, else 254 + uint16 or 255 + uint32. Typed data lists are a size and packed
// elements, aligned to their element's width (bytes need none). A large integer
// (type 5, sent by some peers for numbers beyond 64 bits) is its digits as text and is
// read as that text.
class StandardMessageCodec {
public:
    enum Type : quint8 {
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

    static QByteArray encode(const EncodableValue& value);
    // An empty message decodes as null (nothing was sent); trailing bytes are an error.
    static EncodableValue decode(const QByteArray& message);

    // Lists and maps inside one another; a message nested deeper is malformed, so
    // that no sender can exhaust the reader's stack.
    static constexpr int maxDepth = 64;

    static void write(QByteArray& out, const EncodableValue& value);
    static EncodableValue read(const QByteArray& in, qsizetype& pos);

private:
    static EncodableValue read(const QByteArray& in, qsizetype& pos, int depth);
};

struct MethodCall {
    QString method;
    EncodableValue arguments;
};

struct MethodError {
    QString code;
    std::optional<QString> message;
    EncodableValue details;
};

// The decoded form of a reply: exactly one of the three.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue result;
    MethodError error;
};

// Method calls and reply envelopes over the message codec. A call is the method name
// followed by its arguments; a success is 0 and the result; an error is 1, the code,
// the message (or null) and the details; an empty reply means "not implemented".
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const QByteArray& message);
    static QByteArray encodeSuccessEnvelope(const EncodableValue& result);
    static QByteArray encodeErrorEnvelope(const MethodError& error);
    static QByteArray notImplementedEnvelope() { return {}; }
    static MethodReply decodeEnvelope(const QByteArray& envelope);
};

} // namespace orvik::embedding
