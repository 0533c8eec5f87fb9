/*
 * Turns values, method calls and replies into bytes and back, with Qt's byte array as the buffer.
 * Writing appends to the end of one growing array, while reading moves a position that the caller
 * owns through the whole message. Padding is computed from the array's length or that position, so
 * both must count from the message's first byte. The method codec puts several values one after
 * another in the same buffer, and its order of writes is the order its decoders read in. Malformed
 * input raises CodecError from whichever step meets it.
 */
#include "standard_codec.h"

#include <QtEndian>

#include <bit>
#include <cstring>
#include <type_traits>

namespace orvik::embedding {
namespace {

template <typename T> void appendLittle(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// The bounds test comes before both the load and the advance, so a throw leaves pos where it was.
// Other readers lean on this check for their type bytes and sizes.
template <typename T> T takeLittle(const QByteArray& in, qsizetype& pos)
{
    if (pos + qsizetype(sizeof(T)) > in.size())
        throw CodecError("message ends inside a value");
    T value = qFromLittleEndian<T>(in.constData() + pos);
    pos += sizeof(T);
    return value;
}

// 253 is written as the single byte 253, 254 as 254, 254, 0, and 65536 as 255, 0, 0, 1, 0.
void writeSize(QByteArray& out, quint32 size)
{
    if (size < 254) {
        out.append(char(size));
    } else if (size <= 0xffff) {
        out.append(char(254));
        appendLittle<quint16>(out, quint16(size));
    } else {
        out.append(char(255));
        appendLittle<quint32>(out, size);
    }
}

// Longer forms than needed are accepted: 254, 5, 0 reads as 5, although writeSize would give one
// byte for it.
quint32 readSize(const QByteArray& in, qsizetype& pos)
{
    const quint8 first = takeLittle<quint8>(in, pos);
    if (first < 254)
        return first;
    if (first == 254)
        return takeLittle<quint16>(in, pos);
    return takeLittle<quint32>(in, pos);
}

// Pads on the length of the whole buffer, so anything already in it shifts the padding. A buffer
// that did not begin with the message would put values where the reader does not look.
void align(QByteArray& out, int alignment)
{
    while (out.size() % alignment != 0)
        out.append('\0');
}

void skipAlignment(const QByteArray& in, qsizetype& pos, int alignment)
{
    // Rounds up to the next multiple: with alignment 8, position 2 becomes 8 and 8 stays 8. The
    // skipped bytes are not inspected.
    const qsizetype padded = (pos + alignment - 1) / alignment * alignment;
    if (padded > in.size())
        throw CodecError("message ends inside padding");
    pos = padded;
}

// The unsigned integer of an element's width, which carries its bits on the wire.
template <typename T>
using BitsOf = std::conditional_t<sizeof(T) == 1, quint8, std::conditional_t<sizeof(T) == 4, quint32, quint64>>;

// A typed data list: its size, padding to the element's width, then the elements.
template <typename T> void writeTypedList(QByteArray& out, quint8 type, const std::vector<T>& items)
{
    out.append(char(type));
    writeSize(out, quint32(items.size()));
    // Padding is written for an empty list too, and the reader skips it before it looks at any
    // element. For one int32 at the start of a message, the type and size take bytes 0 and 1,
    // padding 2 and 3, the element 4 to 7.
    align(out, int(sizeof(T)));
    for (const T item : items)
        appendLittle<BitsOf<T>>(out, std::bit_cast<BitsOf<T>>(item));
}

// Dividing the bytes left by the element width, instead of multiplying the claimed size, keeps the
// length test free of overflow. With 10 bytes left and 4-byte elements, a size of 2 passes and 3
// throws.
template <typename T> std::vector<T> readTypedList(const QByteArray& in, qsizetype& pos)
{
    const quint32 size = readSize(in, pos);
    skipAlignment(in, pos, int(sizeof(T)));
    // Checked before anything is reserved: a short message may claim billions.
    if ((in.size() - pos) / qsizetype(sizeof(T)) < qsizetype(size))
        throw CodecError("message ends inside a typed list");
    std::vector<T> items;
    items.reserve(size);
    for (quint32 i = 0; i < size; ++i)
        items.push_back(std::bit_cast<T>(takeLittle<BitsOf<T>>(in, pos)));
    return items;
}

} // namespace

void StandardMessageCodec::write(QByteArray& out, const EncodableValue& value)
{
    const auto& v = value.storage();
    if (std::holds_alternative<std::monostate>(v)) {
        out.append(char(Null));
    } else if (const bool* b = std::get_if<bool>(&v)) {
        // The type byte itself carries the truth value, so no payload follows.
        out.append(char(*b ? True : False));
    } else if (const auto* i = std::get_if<std::int32_t>(&v)) {
        out.append(char(Int32));
        appendLittle<qint32>(out, *i);
    } else if (const auto* l = std::get_if<std::int64_t>(&v)) {
        out.append(char(Int64));
        appendLittle<qint64>(out, *l);
    } else if (const auto* d = std::get_if<double>(&v)) {
        out.append(char(Float64));
        align(out, 8);
        quint64 bits;
        std::memcpy(&bits, d, sizeof bits);
        appendLittle<quint64>(out, bits);
    } else if (const auto* s = std::get_if<QString>(&v)) {
        out.append(char(String));
        // The size counts UTF-8 bytes, not QString's UTF-16 units: "é" is one unit but has size 2.
        // Hence the conversion before the size is written.
        const QByteArray utf8 = s->toUtf8();
        writeSize(out, quint32(utf8.size()));
        out.append(utf8);
    } else if (const auto* list = std::get_if<EncodableList>(&v)) {
        out.append(char(List));
        writeSize(out, quint32(list->size()));
        for (const auto& item : *list)
            write(out, item);
    } else if (const auto* map = std::get_if<EncodableMap>(&v)) {
        out.append(char(Map));
        writeSize(out, quint32(map->size()));
        for (const auto& [key, item] : *map) {
            write(out, key);
            write(out, item);
        }
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&v)) {
        writeTypedList(out, Uint8List, *bytes);
    } else if (const auto* ints = std::get_if<std::vector<std::int32_t>>(&v)) {
        writeTypedList(out, Int32List, *ints);
    } else if (const auto* longs = std::get_if<std::vector<std::int64_t>>(&v)) {
        writeTypedList(out, Int64List, *longs);
    } else if (const auto* floats = std::get_if<std::vector<float>>(&v)) {
        writeTypedList(out, Float32List, *floats);
    } else if (const auto* doubles = std::get_if<std::vector<double>>(&v)) {
        writeTypedList(out, Float64List, *doubles);
    }
}

EncodableValue StandardMessageCodec::read(const QByteArray& in, qsizetype& pos)
{
    // Each top-level value starts at depth 0, so the values of a call or an error envelope do not
    // share one nesting allowance.
    return read(in, pos, 0);
}

EncodableValue StandardMessageCodec::read(const QByteArray& in, qsizetype& pos, int depth)
{
    const quint8 type = takeLittle<quint8>(in, pos);
    switch (type) {
    case Null:
        return {};
    case True:
        return true;
    case False:
        return false;
    case Int32:
        return std::int32_t(takeLittle<qint32>(in, pos));
    case Int64:
        return std::int64_t(takeLittle<qint64>(in, pos));
    case Float64: {
        skipAlignment(in, pos, 8);
        const quint64 bits = takeLittle<quint64>(in, pos);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Both types give a QString, so a large integer that is encoded again goes out as type 7.
    case LargeInt:
    case String: {
        const quint32 size = readSize(in, pos);
        if (pos + qsizetype(size) > in.size())
            throw CodecError("message ends inside a string");
        QString text = textFromUtf8(QByteArrayView(in.constData() + pos, size));
        pos += size;
        return text;
    }
    case List: {
        // depth is the number of lists and maps around this value. 64 nested lists pass, the
        // innermost being at depth 63; one more throws, while a plain value at depth 64 is still
        // read.
        if (depth >= maxDepth)
            throw CodecError("values nested too deeply");
        const quint32 size = readSize(in, pos);
        EncodableList list;
        // Nothing is reserved from the claimed size. Each element takes at least its type byte, so
        // a false count runs into the end of the message and throws.
        for (quint32 i = 0; i < size; ++i)
            list.push_back(read(in, pos, depth + 1));
        return list;
    }
    case Map: {
        if (depth >= maxDepth)
            throw CodecError("values nested too deeply");
        const quint32 size = readSize(in, pos);
        EncodableMap map;
        for (quint32 i = 0; i < size; ++i) {
            // Key and item are read in separate statements because C++ does not fix the order in
            // which function arguments are evaluated. Pairs are appended without a check for
            // repeated keys.
            EncodableValue key = read(in, pos, depth + 1);
            EncodableValue item = read(in, pos, depth + 1);
            map.emplace_back(std::move(key), std::move(item));
        }
        return map;
    }
    case Uint8List:
        return readTypedList<std::uint8_t>(in, pos);
    case Int32List:
        return readTypedList<std::int32_t>(in, pos);
    case Int64List:
        return readTypedList<std::int64_t>(in, pos);
    case Float32List:
        return readTypedList<float>(in, pos);
    case Float64List:
        return readTypedList<double>(in, pos);
    default:
        // Without a known type the value's length is unknown too, so it can't be skipped.
        throw CodecError("unknown value type");
    }
}

QByteArray StandardMessageCodec::encode(const EncodableValue& value)
{
    QByteArray out;
    write(out, value);
    return out;
}

EncodableValue StandardMessageCodec::decode(const QByteArray& message)
{
    if (message.isEmpty())
        return {};
    qsizetype pos = 0;
    EncodableValue value = read(message, pos);
    // read stops after one value, so only the caller can tell whether the message held more.
    if (pos != message.size())
        throw CodecError("bytes left after the value");
    return value;
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    QByteArray out;
    // The name is an ordinary string value with its own type byte and size. It also moves the
    // arguments' padding: after "ab", which takes 4 bytes, a double has its type at 4 and its bits
    // at 8.
    StandardMessageCodec::write(out, call.method);
    StandardMessageCodec::write(out, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& message)
{
    qsizetype pos = 0;
    EncodableValue name = StandardMessageCodec::read(message, pos);
    if (!name.is<QString>())
        throw CodecError("method name is not a string");
    EncodableValue arguments = StandardMessageCodec::read(message, pos);
    if (pos != message.size())
        throw CodecError("bytes left after the method call");
    return {name.get<QString>(), std::move(arguments)};
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result)
{
    QByteArray out;
    // The status byte goes in first because it counts towards alignment: a double result has its
    // type at 1 and its bits at 8.
    out.append('\0');
    StandardMessageCodec::write(out, result);
    return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const MethodError& error)
{
    QByteArray out;
    out.append('\1');
    StandardMessageCodec::write(out, error.code);
    // An absent message still takes its place as a null, since the decoder tells the three values
    // apart by position alone.
    StandardMessageCodec::write(out, error.message ? EncodableValue(*error.message) : EncodableValue());
    StandardMessageCodec::write(out, error.details);
    return out;
}

MethodReply StandardMethodCodec::decodeEnvelope(const QByteArray& envelope)
{
    MethodReply reply;
    // The reply's default kind is already NotImplemented.
    if (envelope.isEmpty())
        return reply;
    // Reading starts past the status byte but in the full envelope. Cutting that byte off first
    // would shift every padded value by one.
    qsizetype pos = 1;
    if (envelope.at(0) == '\0') {
        reply.kind = MethodReply::Kind::Success;
        reply.result = StandardMessageCodec::read(envelope, pos);
    } else if (envelope.at(0) == '\1') {
        reply.kind = MethodReply::Kind::Error;
        EncodableValue code = StandardMessageCodec::read(envelope, pos);
        EncodableValue message = StandardMessageCodec::read(envelope, pos);
        reply.error.details = StandardMessageCodec::read(envelope, pos);
        // The types are checked before get, which needs the QString alternative to be the one
        // held.
        if (!code.is<QString>() || !(message.isNull() || message.is<QString>()))
            throw CodecError("malformed error envelope");
        reply.error.code = code.get<QString>();
        if (message.is<QString>())
            reply.error.message = message.get<QString>();
    } else {
        throw CodecError("unknown envelope");
    }
    if (pos != envelope.size())
        throw CodecError("bytes left after the envelope");
    return reply;
}

} // namespace orvik::embedding
