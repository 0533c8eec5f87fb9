/*
 * Holds the Qt codec to shared golden bytes, then follows calls through the messenger and method
 * channel to the device diagnostics handler, and finally checks how the main window is fitted to a
 * screen. Values are compared in both directions against fixed bytes, so an encoder and decoder
 * that err alike still fail. Channel tests send encoded calls and collect replies in callbacks
 * that run before send returns. An empty reply stands for "not implemented" throughout.
 */
#include "codec_golden_vectors.h"
#include "embedding/method_channel.h"
#include "embedding/standard_codec.h"
#include "host/device_diagnostics.h"
#include "host/host_window.h"

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace orvik::embedding;
namespace vectors = orvik::testing::codec_vectors;

namespace {

QByteArray hex(const char* text)
{
    // Spaces in the vectors mark fields for the reader and are removed before conversion.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

TEST(StandardMessageCodec, ValuesEncodeByteExactAndDecodeBack)
{
    for (const auto& c : vectors::valueVectors<EncodableValue>()) {
        const QByteArray bytes = hex(c.hex);
        // Compared as spaced hex, so a failure shows the differing bytes in the notation of the
        // vectors.
        EXPECT_EQ(StandardMessageCodec::encode(c.value).toHex(' '), bytes.toHex(' ')) << c.name;
        // Decodes the golden bytes, not the encoder's output, so the two directions are tested
        // independently.
        EXPECT_EQ(StandardMessageCodec::decode(bytes), c.value) << c.name;
    }
}

TEST(StandardMessageCodec, LargeIntegersReadAsTheirText)
{
    // Decoding only: these values are texts, and a text encodes with tag 07, not with the 05 they
    // arrived under.
    for (const auto& c : vectors::decodeOnlyVectors<EncodableValue>())
        EXPECT_EQ(StandardMessageCodec::decode(hex(c.hex)), c.value) << c.name;
}

TEST(StandardMessageCodec, SizesOf254AndMoreTakeWiderForms)
{
    const QString text(254, QLatin1Char('x'));
    const QByteArray bytes = StandardMessageCodec::encode(text);
    // The text tag 07, the marker fe and the size in two little-endian bytes: 254 is fe 00.
    EXPECT_EQ(bytes.left(4), hex(vectors::kSize254Prefix));
    EXPECT_EQ(bytes.size(), 4 + 254);
    const QString longer(70000, QLatin1Char('y'));
    const QByteArray wide = StandardMessageCodec::encode(longer);
    // 70000 is 0x11170, too large for two bytes, so the marker ff is followed by four: 70 11 01
    // 00.
    EXPECT_EQ(wide.left(6), hex(vectors::kSize70000Prefix));
    EXPECT_EQ(StandardMessageCodec::decode(wide), EncodableValue(longer));
}

TEST(StandardMessageCodec, MalformedMessagesAreRefused)
{
    for (const char* bad : vectors::malformedMessages())
        EXPECT_THROW(StandardMessageCodec::decode(hex(bad)), CodecError) << bad;
}

// Lists (0c) of one element, or maps (0d) of one entry with a null key, each inside
// the one before; the innermost value is a null.
QByteArray nested(int levels, bool maps)
{
    // A container's header comes before its content, so nesting is the header repeated: two list
    // levels give 0c 01 0c 01 00. In a map the 00 is the key, and the next level is its value.
    QByteArray bytes;
    for (int i = 0; i < levels; ++i)
        bytes += maps ? hex("0d 01 00") : hex("0c 01");
    return bytes + hex("00");
}

TEST(StandardMessageCodec, NestingIsBoundedLikeAnyMalformedMessage)
{
    for (bool maps : {false, true}) {
        // The limit itself is still accepted and one level more is refused, which pins the bound
        // exactly. The innermost null does not count as a level.
        EXPECT_NO_THROW(StandardMessageCodec::decode(nested(StandardMessageCodec::maxDepth, maps))) << maps;
        EXPECT_THROW(StandardMessageCodec::decode(nested(StandardMessageCodec::maxDepth + 1, maps)), CodecError)
            << maps;
        // Deep enough to overflow the stack of a reader that recursed without a bound.
        EXPECT_THROW(StandardMessageCodec::decode(nested(100000, maps)), CodecError) << maps;
    }
    // 07 01 6d is the method name "m"; the nested lists follow as its arguments, so the bound must
    // hold for calls too.
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(hex("07 01 6d") + nested(100000, false)), CodecError);
}

TEST(StandardMethodCodec, CallsAndEnvelopesByteExact)
{
    // Null arguments are still written, as the final 00 of the expected bytes.
    const MethodCall call{QStringLiteral("getSystemMetrics"), EncodableValue()};
    const QByteArray callBytes = hex(vectors::kGetSystemMetricsCall);
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall(call), callBytes);
    const MethodCall decoded = StandardMethodCodec::decodeMethodCall(callBytes);
    EXPECT_EQ(decoded.method, call.method);
    EXPECT_TRUE(decoded.arguments.isNull());
    const MethodCall typed = StandardMethodCodec::decodeMethodCall(hex(vectors::kGetSystemMetricsTypedDataCall));
    EXPECT_EQ(typed.method, "getSystemMetrics");
    // The large integer at the end of the list arrives as the text "10".
    EXPECT_EQ(typed.arguments, vectors::typedDataArguments<EncodableValue>());

    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(std::int32_t(7)), hex(vectors::kSuccessInt32Seven));
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({QStringLiteral("e"), QStringLiteral("m"), EncodableValue()}),
              hex(vectors::kErrorWithMessage));
    // A missing message is written as null, 00, so the details keep their place as the third
    // value.
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({QStringLiteral("e"), std::nullopt, true}),
              hex(vectors::kErrorWithoutMessageDetailsTrue));
    // Not implemented has no bytes at all, and decoding an empty envelope below gives that kind
    // back.
    EXPECT_TRUE(StandardMethodCodec::notImplementedEnvelope().isEmpty());

    const MethodReply error = StandardMethodCodec::decodeEnvelope(hex(vectors::kErrorWithMessage));
    EXPECT_EQ(error.kind, MethodReply::Kind::Error);
    EXPECT_EQ(error.error.code, "e");
    EXPECT_EQ(error.error.message, QStringLiteral("m"));
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}).kind, MethodReply::Kind::NotImplemented);
    // An envelope starts with 00 for success or 01 for an error; 02 is neither and is refused.
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(hex(vectors::kUnknownEnvelope)), CodecError);
}

TEST(MethodChannel, EveryCallIsAnsweredOnce)
{
    BinaryMessenger messenger;
    MethodChannel host(messenger, QStringLiteral("test/channel"));
    // Covers a handler that answers twice and one that never answers. The caller must get exactly
    // one reply in both cases.
    host.setMethodCallHandler([](const MethodCall& call, MethodResult& result) {
        if (call.method == QLatin1String("twice")) {
            result.success(std::int32_t(1));
            result.success(std::int32_t(2));
        }
        // anything else returns without answering
    });
    // A second channel object of the same name, without a handler, leaves the first one's handler
    // in place.
    MethodChannel caller(messenger, QStringLiteral("test/channel"));
    QList<QByteArray> replies;
    messenger.send(QStringLiteral("test/channel"), StandardMethodCodec::encodeMethodCall({QStringLiteral("twice"), {}}),
                   [&](const QByteArray& reply) { replies.append(reply); });
    messenger.send(QStringLiteral("test/channel"), StandardMethodCodec::encodeMethodCall({QStringLiteral("other"), {}}),
                   [&](const QByteArray& reply) { replies.append(reply); });
    messenger.send(QStringLiteral("nobody"), hex("00"), [&](const QByteArray& reply) { replies.append(reply); });
    // Three sends give three replies, with no event loop run in between. The count is asserted
    // first because the replies are then read by index.
    ASSERT_EQ(replies.size(), 3);
    // The reply carries 1, the first answer; the second, 2, is dropped.
    EXPECT_EQ(replies.at(0), hex("00 03 01000000"));
    // A handler that returned without answering and a channel nobody handles look the same to the
    // caller: an empty reply.
    EXPECT_TRUE(replies.at(1).isEmpty());
    EXPECT_TRUE(replies.at(2).isEmpty());
}

namespace {

// The channel's reply to a call sent as raw bytes, as the engine hands them over.
MethodReply sendDiagnostics(const QByteArray& message, const orvik::host::DiagnosticsSources& sources)
{
    BinaryMessenger messenger;
    MethodChannel channel(messenger, QString::fromLatin1(orvik::host::kDeviceDiagnosticsChannel));
    channel.setMethodCallHandler([&](const MethodCall& call, MethodResult& result) {
        orvik::host::handleDeviceDiagnosticsCall(call, result, sources);
    });
    MethodReply reply;
    // Tells a received reply from the default one, which a test could otherwise take for an
    // answer.
    bool answered = false;
    messenger.send(channel.name(), message, [&](const QByteArray& envelope) {
        reply = StandardMethodCodec::decodeEnvelope(envelope);
        answered = true;
    });
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in this function.
    EXPECT_TRUE(answered);
    return reply;
}

MethodReply callDiagnostics(const QString& method, const EncodableValue& arguments,
                            const orvik::host::DiagnosticsSources& sources)
{
    return sendDiagnostics(StandardMethodCodec::encodeMethodCall({method, arguments}), sources);
}

// Returns the keys in map order, so comparing the lists also checks the order. On the way it
// requires a 64-bit integer for each value.
QStringList keysOf(const EncodableValue& map)
{
    QStringList keys;
    for (const auto& [key, value] : map.get<EncodableMap>()) {
        EXPECT_TRUE(value.is<std::int64_t>());
        keys.append(key.get<QString>());
    }
    return keys;
}

} // namespace

TEST(DeviceDiagnostics, SystemMetricsWithOrWithoutArguments)
{
    QTemporaryDir dir;
    orvik::host::DiagnosticsSources sources;
    sources.storageFolder = dir.path() + QLatin1Char('/');
    const QStringList all{"freeStorageBytes", "totalStorageBytes", "availableMemoryBytes", "totalMemoryBytes",
                          "processMemoryBytes"};
    // Typed data lists and a large integer among the arguments, in the engine's bytes.
    const QList<QByteArray> calls{StandardMethodCodec::encodeMethodCall({QStringLiteral("getSystemMetrics"), {}}),
                                  StandardMethodCodec::encodeMethodCall(
                                      {QStringLiteral("getSystemMetrics"), EncodableList{std::int32_t(3)}}),
                                  hex(vectors::kGetSystemMetricsTypedDataCall)};
    // Whatever the arguments are, the reply must be the same set of keys. The amounts depend on
    // the machine, so just the relation of available to total memory is checked.
    for (const QByteArray& call : calls) {
        const MethodReply reply = sendDiagnostics(call, sources);
        ASSERT_EQ(reply.kind, MethodReply::Kind::Success);
        EXPECT_EQ(keysOf(reply.result), all);
        EXPECT_LE(reply.result.find(QStringLiteral("availableMemoryBytes"))->get<std::int64_t>(),
                  reply.result.find(QStringLiteral("totalMemoryBytes"))->get<std::int64_t>());
    }
    // Method names must match exactly: other case, a longer name and an empty name are not
    // implemented.
    for (const char* other : {"GetSystemMetrics", "getSystemMetrics2", ""})
        EXPECT_EQ(callDiagnostics(QString::fromLatin1(other), {}, sources).kind, MethodReply::Kind::NotImplemented);
}

TEST(DeviceDiagnostics, AFailedQueryLeavesOnlyItsKeysOut)
{
    QTemporaryDir dir;
    QFile meminfo(dir.filePath(QStringLiteral("meminfo")));
    ASSERT_TRUE(meminfo.open(QIODevice::WriteOnly));
    meminfo.write("MemTotal:       16000 kB\nMemFree:  1 kB\nMemAvailable:    8000 kB\n");
    // Closed before the query, so that the buffered text is in the file when it is read.
    meminfo.close();
    orvik::host::DiagnosticsSources sources;
    // The folder does not exist, so the storage query fails. Both storage keys disappear, yet the
    // reply is still a success with the memory figures.
    sources.storageFolder = dir.filePath(QStringLiteral("missing/"));
    sources.memoryInfoPath = meminfo.fileName();
    const MethodReply reply = callDiagnostics(QStringLiteral("getSystemMetrics"), {}, sources);
    ASSERT_EQ(reply.kind, MethodReply::Kind::Success);
    EXPECT_EQ(keysOf(reply.result), (QStringList{"availableMemoryBytes", "totalMemoryBytes", "processMemoryBytes"}));
    // The file counts in kB and the reply in bytes: 16000 * 1024 = 16384000.
    EXPECT_EQ(reply.result.find(QStringLiteral("totalMemoryBytes"))->get<std::int64_t>(), 16000 * 1024);
}

// The main window is asked for at 1280×720 from 10,10: on a screen whose free area
// holds it, it stays; on a smaller one it fits the free area.
TEST(HostWindow, AWindowLargerThanTheScreenFitsItsFreeArea)
{
    struct Case {
        const char* name;
        QRect available;
        QRect placed;
    };
    const QRect wanted(10, 10, 1280, 720);
    // Position gives way before size. At 1280 wide, a window from 10 would end at 1290, so it
    // moves to 0 and keeps its size. Under the top panel x stays 10, as 1290 fits in 1366, and y
    // drops to 30. On the second screen the height is also cut from 720 to 680. An empty area
    // means no screen is known and changes nothing.
    const Case cases[] = {
        {"a large screen", QRect(0, 0, 1920, 1040), wanted},
        {"a screen of the window's size", QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720)},
        {"a panel at the top", QRect(0, 30, 1366, 738), QRect(10, 30, 1280, 720)},
        {"a small screen", QRect(0, 0, 1024, 600), QRect(0, 0, 1024, 600)},
        {"a second screen at the right", QRect(1920, 0, 1280, 680), QRect(1920, 0, 1280, 680)},
        {"no screen known", QRect(), wanted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orvik::host::fittedWindowGeometry(wanted, c.available), c.placed) << c.name;
}
