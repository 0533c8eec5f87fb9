// The portable codec against the same golden bytes as the engine's codec. Plain C++
// and GoogleTest only: the Windows host's tests build this file as well.
#include "codec_golden_vectors.h"
#include "embedding/portable_method_codec.h"

#include <gtest/gtest.h>

using namespace orvik::embedding::portable;
namespace vectors = orvik::testing::codec_vectors;

namespace {

// Uses the decoder shared with the vectors, which skips characters that are not hex digits, so
// this file needs no Qt.
Bytes hex(const char* text)
{
    return vectors::fromHex<Bytes>(text);
}

// `depth` lists, each holding the next, around a null.
Bytes nestedLists(int depth)
{
    // Two levels give 0c 01 0c 01 00: a tag and a size of one for each list, then the null. Depth
    // 0 is the null alone.
    Bytes bytes;
    for (int i = 0; i < depth; ++i) {
        bytes.push_back(StandardMessageCodec::List);
        bytes.push_back(1);
    }
    bytes.push_back(StandardMessageCodec::Null);
    return bytes;
}

// `depth` maps, each holding the next as the value of key null.
Bytes nestedMaps(int depth)
{
    // Three bytes a level: tag, size and the null key. What follows is the value, so one level
    // gives 0d 01 00 00, where the last byte is the innermost null.
    Bytes bytes;
    for (int i = 0; i < depth; ++i) {
        bytes.push_back(StandardMessageCodec::Map);
        bytes.push_back(1);
        bytes.push_back(StandardMessageCodec::Null);
    }
    bytes.push_back(StandardMessageCodec::Null);
    return bytes;
}

} // namespace

TEST(PortableMessageCodec, ValuesEncodeByteExactAndDecodeBack)
{
    for (const auto& c : vectors::valueVectors<EncodableValue>()) {
        // Both directions are checked against the fixed bytes; a plain round trip would miss a
        // mistake made alike in encoder and decoder.
        EXPECT_EQ(StandardMessageCodec::encode(c.value), hex(c.hex)) << c.name;
        EXPECT_EQ(StandardMessageCodec::decode(hex(c.hex)), c.value) << c.name;
    }
}

TEST(PortableMessageCodec, LargeIntegersReadAsTheirText)
{
    // The text does not encode back to these bytes, since its own form has the text tag, so
    // encoding is not checked here.
    for (const auto& c : vectors::decodeOnlyVectors<EncodableValue>())
        EXPECT_EQ(StandardMessageCodec::decode(hex(c.hex)), c.value) << c.name;
}

TEST(PortableMessageCodec, SizesOf254AndMoreTakeWiderForms)
{
    const Bytes bytes = StandardMessageCodec::encode(std::string(254, 'x'));
    const Bytes prefix = hex(vectors::kSize254Prefix);
    // The prefix is the tag, the marker fe and two size bytes, 4 in all; the 254 characters follow
    // with no padding, as the total below confirms.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), prefix);
    EXPECT_EQ(bytes.size(), 4u + 254u);
    const std::string longer(70000, 'y');
    const Bytes wide = StandardMessageCodec::encode(longer);
    // Six bytes this time: tag, marker ff and four size bytes, lowest first.
    EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 6), hex(vectors::kSize70000Prefix));
    EXPECT_EQ(StandardMessageCodec::decode(wide), EncodableValue(longer));
}

TEST(PortableMessageCodec, MalformedMessagesAreRefused)
{
    for (const char* bad : vectors::malformedMessages())
        EXPECT_THROW(StandardMessageCodec::decode(hex(bad)), CodecError) << bad;
    // A list claiming four billion entries in a few bytes ends at the message's end.
    EXPECT_THROW(StandardMessageCodec::decode(hex("0c ff ffffffff 00")), CodecError);
    // A text that claims 4294967295 bytes and brings one. The claimed size must be held against
    // what is left of the message.
    EXPECT_THROW(StandardMessageCodec::decode(hex("07 ff ffffffff 61")), CodecError);
}

TEST(PortableMessageCodec, NestingIsBoundedAt64)
{
    // Pairs a builder with a name for the failure message, so lists and maps pass through the same
    // three depths.
    struct Case {
        const char* name;
        Bytes (*build)(int);
    };
    for (const Case& c : {Case{"lists", nestedLists}, Case{"maps", nestedMaps}}) {
        // Exactly at the limit decoding must succeed; the next check adds one level and must fail,
        // so a change of the bound by one in the decoder alone is noticed.
        EXPECT_NO_THROW(StandardMessageCodec::decode(c.build(StandardMessageCodec::kMaxNesting))) << c.name;
        EXPECT_THROW(StandardMessageCodec::decode(c.build(StandardMessageCodec::kMaxNesting + 1)), CodecError)
            << c.name;
        // Deep enough to overflow the stack of a reader without the bound.
        EXPECT_THROW(StandardMessageCodec::decode(c.build(100000)), CodecError) << c.name;
    }
    // The arguments of a call are bounded the same way.
    Bytes call = hex("07 01 6d");
    // One level over the limit, appended after the method name "m" to stand as the call's
    // arguments.
    const Bytes deep = nestedLists(StandardMessageCodec::kMaxNesting + 1);
    call.insert(call.end(), deep.begin(), deep.end());
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(call), CodecError);
}

TEST(PortableMethodCodec, CallsAndEnvelopesByteExact)
{
    const MethodCall call{"getSystemMetrics", EncodableValue()};
    const Bytes callBytes = hex(vectors::kGetSystemMetricsCall);
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall(call), callBytes);
    const MethodCall decoded = StandardMethodCodec::decodeMethodCall(callBytes);
    EXPECT_EQ(decoded.method, call.method);
    EXPECT_TRUE(decoded.arguments.isNull());
    const MethodCall typed = StandardMethodCodec::decodeMethodCall(hex(vectors::kGetSystemMetricsTypedDataCall));
    EXPECT_EQ(typed.method, "getSystemMetrics");
    // Each typed list must keep its own element type, and the large integer reads as the text
    // "10".
    EXPECT_EQ(typed.arguments, vectors::typedDataArguments<EncodableValue>());

    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(std::int32_t(7)), hex(vectors::kSuccessInt32Seven));
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({"e", "m", EncodableValue()}), hex(vectors::kErrorWithMessage));
    // The absent message is written as null between the code and the details, so the order code,
    // message, details holds.
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({"e", std::nullopt, true}),
              hex(vectors::kErrorWithoutMessageDetailsTrue));
    EXPECT_TRUE(StandardMethodCodec::notImplementedEnvelope().empty());

    const MethodReply error = StandardMethodCodec::decodeEnvelope(hex(vectors::kErrorWithMessage));
    EXPECT_EQ(error.kind, MethodReply::Kind::Error);
    EXPECT_EQ(error.error.code, "e");
    // Compared as an optional, so a missing message would not pass for a text.
    EXPECT_EQ(error.error.message, std::optional<std::string>("m"));
    const MethodReply success = StandardMethodCodec::decodeEnvelope(hex(vectors::kSuccessInt32Seven));
    EXPECT_EQ(success.kind, MethodReply::Kind::Success);
    EXPECT_EQ(success.result, EncodableValue(std::int32_t(7)));
    // Empty bytes are the valid form of "not implemented", while an unknown first byte, as in the
    // next check, is an error.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}).kind, MethodReply::Kind::NotImplemented);
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(hex(vectors::kUnknownEnvelope)), CodecError);
}
