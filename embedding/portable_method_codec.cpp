/*
 * Encodes values, method calls and reply envelopes into bytes and decodes them again, throwing
 * CodecError on input that does not parse. A value is a type byte followed by its payload, if it
 * has one, and lists and maps nest further values. Writing appends to one buffer and reading moves
 * one position forward through it, so the order of the calls is part of the format. Padding is
 * counted from the start of the whole message, which is why nested values share that buffer and
 * position.
 */
#include "portable_method_codec.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace orvik::embedding::portable {
namespace {

// Puts the low byte first whatever the host's byte order: the 16-bit value 0x0102 becomes 02 01.
template <typename T> void appendLittle(Bytes& out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(std::uint8_t(std::uint64_t(value) >> (8 * i)));
}

template <typename T> T takeLittle(const Bytes& in, std::size_t& pos)
{
    // Testing `pos` first keeps the subtraction from wrapping around, and a failed read leaves
    // `pos` where it was.
    if (pos > in.size() || in.size() - pos < sizeof(T))
        throw CodecError("message ends inside a value");
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits |= std::uint64_t(in[pos + i]) << (8 * i);
    pos += sizeof(T);
    return T(bits);
}

// Sizes below 254 take one byte; 254 and 255 announce a 16-bit or 32-bit size. So 253 is written
// as FD, 254 as FE FE 00, and 65536 as FF 00 00 01 00.
void writeSize(Bytes& out, std::uint32_t size)
{
    if (size < 254) {
        out.push_back(std::uint8_t(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        appendLittle<std::uint16_t>(out, std::uint16_t(size));
    } else {
        out.push_back(255);
        appendLittle<std::uint32_t>(out, size);
    }
}

// Longer forms than necessary are accepted too: FE 05 00 reads as 5, though writeSize() would
// write just 05.
std::uint32_t readSize(const Bytes& in, std::size_t& pos)
{
    const std::uint8_t first = takeLittle<std::uint8_t>(in, pos);
    if (first < 254)
        return first;
    if (first == 254)
        return takeLittle<std::uint16_t>(in, pos);
    return takeLittle<std::uint32_t>(in, pos);
}

// Pads to a multiple of the buffer's total length, not the value's: at 10 bytes, an alignment of 8
// adds six zeros.
void align(Bytes& out, std::size_t alignment)
{
    while (out.size() % alignment != 0)
        out.push_back(0);
}

void skipAlignment(const Bytes& in, std::size_t& pos, std::size_t alignment)
{
    // Rounds up to the next multiple: for alignment 8, position 10 gives 17 / 8 * 8 = 16, while 16
    // stays 16. The skipped bytes may hold anything.
    const std::size_t padded = (pos + alignment - 1) / alignment * alignment;
    if (padded > in.size())
        throw CodecError("message ends inside padding");
    pos = padded;
}

// The unsigned integer of an element's width, which carries its bits on the wire.
template <typename T>
using BitsOf = std::conditional_t<sizeof(T) == 1, std::uint8_t, std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;

// A typed data list: its size, padding to the element's width, then the elements.
template <typename T> void writeTypedList(Bytes& out, std::uint8_t type, const std::vector<T>& items)
{
    out.push_back(type);
    writeSize(out, std::uint32_t(items.size()));
    align(out, sizeof(T));
    // The bits are carried over, not converted: 1.5f travels as 00 00 C0 3F, not as the integer 1.
    for (const T item : items)
        appendLittle<BitsOf<T>>(out, std::bit_cast<BitsOf<T>>(item));
}

template <typename T> std::vector<T> readTypedList(const Bytes& in, std::size_t& pos)
{
    const std::uint32_t size = readSize(in, pos);
    // An empty list has padding as well, because writeTypedList() aligns before it writes any
    // element.
    skipAlignment(in, pos, sizeof(T));
    // Checked before anything is reserved: a short message may claim billions.
    if ((in.size() - pos) / sizeof(T) < size)
        throw CodecError("message ends inside a typed list");
    std::vector<T> items;
    // The claimed size is now known to fit in the bytes left, so the message's own length bounds
    // this allocation.
    items.reserve(size);
    for (std::uint32_t i = 0; i < size; ++i)
        items.push_back(std::bit_cast<T>(takeLittle<BitsOf<T>>(in, pos)));
    return items;
}

// `depth` counts the lists and maps around the value being read.
EncodableValue readValue(const Bytes& in, std::size_t& pos, int depth)
{
    const std::uint8_t type = takeLittle<std::uint8_t>(in, pos);
    switch (type) {
    case StandardMessageCodec::Null:
        return {};
    case StandardMessageCodec::True:
        return true;
    case StandardMessageCodec::False:
        return false;
    case StandardMessageCodec::Int32:
        return std::int32_t(takeLittle<std::uint32_t>(in, pos));
    case StandardMessageCodec::Int64:
        return std::int64_t(takeLittle<std::uint64_t>(in, pos));
    case StandardMessageCodec::Float64: {
        // The padding follows the type byte: a double whose type byte is at 0 has its bits at 8 to
        // 15.
        skipAlignment(in, pos, 8);
        const std::uint64_t bits = takeLittle<std::uint64_t>(in, pos);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A LargeInt is read as text and becomes a plain string value, so writing it again gives the
    // type String.
    case StandardMessageCodec::LargeInt:
    case StandardMessageCodec::String: {
        const std::uint32_t size = readSize(in, pos);
        if (in.size() - pos < size)
            throw CodecError("message ends inside a string");
        std::string text(reinterpret_cast<const char*>(in.data() + pos), size);
        pos += size;
        return text;
    }
    case StandardMessageCodec::List:
    case StandardMessageCodec::Map: {
        // The outermost container is read at depth 0, so exactly kMaxNesting levels are accepted
        // and one more throws. This bounds the recursion on hostile or damaged input.
        if (depth >= StandardMessageCodec::kMaxNesting)
            throw CodecError("lists and maps nested too deep");
        // The size is not trusted for a reservation: a short message may claim
        // billions of entries, and reading stops at its end anyway.
        const std::uint32_t size = readSize(in, pos);
        if (type == StandardMessageCodec::List) {
            EncodableList list;
            for (std::uint32_t i = 0; i < size; ++i)
                list.push_back(readValue(in, pos, depth + 1));
            return list;
        }
        EncodableMap map;
        for (std::uint32_t i = 0; i < size; ++i) {
            // Key and item are read in separate statements because both move `pos`, and the
            // evaluation order of function arguments is not fixed.
            EncodableValue key = readValue(in, pos, depth + 1);
            EncodableValue item = readValue(in, pos, depth + 1);
            map.emplace_back(std::move(key), std::move(item));
        }
        return map;
    }
    case StandardMessageCodec::Uint8List:
        return readTypedList<std::uint8_t>(in, pos);
    case StandardMessageCodec::Int32List:
        return readTypedList<std::int32_t>(in, pos);
    case StandardMessageCodec::Int64List:
        return readTypedList<std::int64_t>(in, pos);
    case StandardMessageCodec::Float32List:
        return readTypedList<float>(in, pos);
    case StandardMessageCodec::Float64List:
        return readTypedList<double>(in, pos);
    default:
        throw CodecError("unknown value type");
    }
}

} // namespace

const EncodableValue* EncodableValue::find(const std::string& key) const
{
    if (!is<EncodableMap>())
        return nullptr;
    // Keys that are not strings are passed over, and the first of several equal keys wins.
    for (const auto& [k, v] : get<EncodableMap>()) {
        if (k.is<std::string>() && k.get<std::string>() == key)
            return &v;
    }
    return nullptr;
}

// Appends to what `out` already holds, and alignment depends on that length. Encoding a value into
// its own buffer and joining it on later could therefore put the padding in the wrong place.
void StandardMessageCodec::write(Bytes& out, const EncodableValue& value)
{
    const auto& v = value.storage();
    if (std::holds_alternative<std::monostate>(v)) {
        out.push_back(Null);
    } else if (const bool* b = std::get_if<bool>(&v)) {
        out.push_back(*b ? True : False);
    } else if (const auto* i = std::get_if<std::int32_t>(&v)) {
        out.push_back(Int32);
        // The unsigned cast keeps the two's complement bits, so -1 is written as FF FF FF FF and
        // readValue() casts it back.
        appendLittle<std::uint32_t>(out, std::uint32_t(*i));
    } else if (const auto* l = std::get_if<std::int64_t>(&v)) {
        out.push_back(Int64);
        appendLittle<std::uint64_t>(out, std::uint64_t(*l));
    } else if (const auto* d = std::get_if<double>(&v)) {
        out.push_back(Float64);
        align(out, 8);
        std::uint64_t bits;
        std::memcpy(&bits, d, sizeof bits);
        appendLittle<std::uint64_t>(out, bits);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        out.push_back(String);
        // The size counts bytes, not characters: a letter that takes two bytes in UTF-8 counts as
        // 2.
        writeSize(out, std::uint32_t(s->size()));
        out.insert(out.end(), s->begin(), s->end());
    } else if (const auto* list = std::get_if<EncodableList>(&v)) {
        out.push_back(List);
        writeSize(out, std::uint32_t(list->size()));
        for (const auto& item : *list)
            write(out, item);
    } else if (const auto* map = std::get_if<EncodableMap>(&v)) {
        out.push_back(Map);
        writeSize(out, std::uint32_t(map->size()));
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

EncodableValue StandardMessageCodec::read(const Bytes& in, std::size_t& pos)
{
    // Stops after one value and leaves `pos` behind it, so callers can read several in a row and
    // must check for leftovers themselves.
    return readValue(in, pos, 0);
}

Bytes StandardMessageCodec::encode(const EncodableValue& value)
{
    Bytes out;
    write(out, value);
    return out;
}

EncodableValue StandardMessageCodec::decode(const Bytes& message)
{
    // An empty message reads as null, as does the single Null type byte that encode() writes for a
    // null value.
    if (message.empty())
        return {};
    std::size_t pos = 0;
    EncodableValue value = read(message, pos);
    if (pos != message.size())
        throw CodecError("bytes left after the value");
    return value;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    Bytes out;
    // The two values follow each other without a count or separator; decodeMethodCall() relies on
    // this order.
    StandardMessageCodec::write(out, call.method);
    StandardMessageCodec::write(out, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const Bytes& message)
{
    std::size_t pos = 0;
    // An empty message throws here, unlike in decode(), because a call must at least have a name.
    EncodableValue name = StandardMessageCodec::read(message, pos);
    if (!name.is<std::string>())
        throw CodecError("method name is not a string");
    EncodableValue arguments = StandardMessageCodec::read(message, pos);
    if (pos != message.size())
        throw CodecError("bytes left after the method call");
    return {name.get<std::string>(), std::move(arguments)};
}

Bytes StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result)
{
    // The leading 0 marks success and counts towards alignment: a double result has its type byte
    // at 1, six zeros, and its bits from 8.
    Bytes out{0};
    StandardMessageCodec::write(out, result);
    return out;
}

Bytes StandardMethodCodec::encodeErrorEnvelope(const MethodError& error)
{
    Bytes out{1};
    StandardMessageCodec::write(out, error.code);
    // A missing message is written as null rather than left out, so the details are still the
    // third value.
    StandardMessageCodec::write(out, error.message ? EncodableValue(*error.message) : EncodableValue());
    StandardMessageCodec::write(out, error.details);
    return out;
}

MethodReply StandardMethodCodec::decodeEnvelope(const Bytes& envelope)
{
    MethodReply reply;
    // An empty envelope is no error: it yields the reply in its default state.
    if (envelope.empty())
        return reply;
    // Reading starts behind the marker byte but still in the full envelope, so padding matches
    // what the encoder wrote.
    std::size_t pos = 1;
    if (envelope[0] == 0) {
        reply.kind = MethodReply::Kind::Success;
        reply.result = StandardMessageCodec::read(envelope, pos);
    } else if (envelope[0] == 1) {
        reply.kind = MethodReply::Kind::Error;
        EncodableValue code = StandardMessageCodec::read(envelope, pos);
        EncodableValue message = StandardMessageCodec::read(envelope, pos);
        reply.error.details = StandardMessageCodec::read(envelope, pos);
        // The code must be text, while the message may be null, which leaves it unset in the
        // reply.
        if (!code.is<std::string>() || !(message.isNull() || message.is<std::string>()))
            throw CodecError("malformed error envelope");
        reply.error.code = code.get<std::string>();
        if (message.is<std::string>())
            reply.error.message = message.get<std::string>();
    } else {
        throw CodecError("unknown envelope");
    }
    // Covers both kinds of envelope, since each branch leaves `pos` just after its last value.
    if (pos != envelope.size())
        throw CodecError("bytes left after the envelope");
    return reply;
}

} // namespace orvik::embedding::portable
