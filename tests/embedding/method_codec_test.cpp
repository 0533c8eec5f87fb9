#include "embedding/method_channel.h"
#include "embedding/standard_codec.h"
#include "host/device_diagnostics.h"

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace orvik::embedding;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

TEST(StandardMessageCodec, ValuesEncodeByteExactAndDecodeBack)
{
    struct Case {
        const char* name;
        EncodableValue value;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"null", EncodableValue(), hex("00")},
        {"true", true, hex("01")},
        {"false", false, hex("02")},
        {"int32", std::int32_t(-2), hex("03 feffffff")},
        {"int64", std::int64_t(0x0102030405060708), hex("04 0807060504030201")},
        {"double aligned to 8", 1.5, hex("06 00000000000000 000000000000f83f")},
        {"utf-8 string", QStringLiteral("Sé"), hex("07 03 53c3a9")},
        {"empty string", QString(), hex("07 00")},
        {"list", EncodableList{std::int32_t(1), QStringLiteral("a"), EncodableValue()},
         hex("0c 03 03 01000000 07 01 61 00")},
        {"map in order", EncodableMap{{QStringLiteral("b"), true}, {QStringLiteral("a"), std::int64_t(5)}},
         hex("0d 02 07 01 62 01 07 01 61 04 0500000000000000")},
        {"double inside a list", EncodableList{2.0}, hex("0c 01 06 0000000000 0000000000000040")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StandardMessageCodec::encode(c.value).toHex(' '), c.bytes.toHex(' ')) << c.name;
        EXPECT_EQ(StandardMessageCodec::decode(c.bytes), c.value) << c.name;
    }
}

TEST(StandardMessageCodec, SizesOf254AndMoreTakeWiderForms)
{
    const QString text(254, QLatin1Char('x'));
    const QByteArray bytes = StandardMessageCodec::encode(text);
    EXPECT_EQ(bytes.left(4), hex("07 fe fe00"));
    EXPECT_EQ(bytes.size(), 4 + 254);
    const QString longer(70000, QLatin1Char('y'));
    const QByteArray wide = StandardMessageCodec::encode(longer);
    EXPECT_EQ(wide.left(6), hex("07 ff 70110100"));
    EXPECT_EQ(StandardMessageCodec::decode(wide), EncodableValue(longer));
}

TEST(StandardMessageCodec, MalformedMessagesAreRefused)
{
    for (const char* bad : {"03 0100", "07 05 6162", "63", "00 00", "0c 02 00"})
        EXPECT_THROW(StandardMessageCodec::decode(hex(bad)), CodecError) << bad;
}

// Lists (0c) of one element, or maps (0d) of one entry with a null key, each inside
// the one before; the innermost value is a null.
QByteArray nested(int levels, bool maps)
{
    QByteArray bytes;
    for (int i = 0; i < levels; ++i)
        bytes += maps ? hex("0d 01 00") : hex("0c 01");
    return bytes + hex("00");
}

TEST(StandardMessageCodec, NestingIsBoundedLikeAnyMalformedMessage)
{
    for (bool maps : {false, true}) {
        EXPECT_NO_THROW(StandardMessageCodec::decode(nested(StandardMessageCodec::maxDepth, maps))) << maps;
        EXPECT_THROW(StandardMessageCodec::decode(nested(StandardMessageCodec::maxDepth + 1, maps)), CodecError)
            << maps;
        // Deep enough to overflow the stack of a reader that recursed without a bound.
        EXPECT_THROW(StandardMessageCodec::decode(nested(100000, maps)), CodecError) << maps;
    }
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(hex("07 01 6d") + nested(100000, false)), CodecError);
}

TEST(StandardMethodCodec, CallsAndEnvelopesByteExact)
{
    const MethodCall call{QStringLiteral("getSystemMetrics"), EncodableValue()};
    const QByteArray callBytes = hex("07 10 67657453797374656d4d657472696373 00");
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall(call), callBytes);
    const MethodCall decoded = StandardMethodCodec::decodeMethodCall(callBytes);
    EXPECT_EQ(decoded.method, call.method);
    EXPECT_TRUE(decoded.arguments.isNull());

    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(std::int32_t(7)), hex("00 03 07000000"));
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({QStringLiteral("e"), QStringLiteral("m"), EncodableValue()}),
              hex("01 07 01 65 07 01 6d 00"));
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({QStringLiteral("e"), std::nullopt, true}),
              hex("01 07 01 65 00 01"));
    EXPECT_TRUE(StandardMethodCodec::notImplementedEnvelope().isEmpty());

    const MethodReply error = StandardMethodCodec::decodeEnvelope(hex("01 07 01 65 07 01 6d 00"));
    EXPECT_EQ(error.kind, MethodReply::Kind::Error);
    EXPECT_EQ(error.error.code, "e");
    EXPECT_EQ(error.error.message, QStringLiteral("m"));
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}).kind, MethodReply::Kind::NotImplemented);
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(hex("02 00")), CodecError);
}

TEST(MethodChannel, EveryCallIsAnsweredOnce)
{
    BinaryMessenger messenger;
    MethodChannel host(messenger, QStringLiteral("test/channel"));
    host.setMethodCallHandler([](const MethodCall& call, MethodResult& result) {
        if (call.method == QLatin1String("twice")) {
            result.success(std::int32_t(1));
            result.success(std::int32_t(2));
        }
        // anything else returns without answering
    });
    MethodChannel caller(messenger, QStringLiteral("test/channel"));
    QList<QByteArray> replies;
    messenger.send(QStringLiteral("test/channel"), StandardMethodCodec::encodeMethodCall({QStringLiteral("twice"), {}}),
                   [&](const QByteArray& reply) { replies.append(reply); });
    messenger.send(QStringLiteral("test/channel"), StandardMethodCodec::encodeMethodCall({QStringLiteral("other"), {}}),
                   [&](const QByteArray& reply) { replies.append(reply); });
    messenger.send(QStringLiteral("nobody"), hex("00"), [&](const QByteArray& reply) { replies.append(reply); });
    ASSERT_EQ(replies.size(), 3);
    EXPECT_EQ(replies.at(0), hex("00 03 01000000"));
    EXPECT_TRUE(replies.at(1).isEmpty());
    EXPECT_TRUE(replies.at(2).isEmpty());
}

namespace {

MethodReply callDiagnostics(const QString& method, const EncodableValue& arguments,
                            const orvik::host::DiagnosticsSources& sources)
{
    BinaryMessenger messenger;
    MethodChannel channel(messenger, QString::fromLatin1(orvik::host::kDeviceDiagnosticsChannel));
    channel.setMethodCallHandler([&](const MethodCall& call, MethodResult& result) {
        orvik::host::handleDeviceDiagnosticsCall(call, result, sources);
    });
    MethodReply reply;
    bool answered = false;
    channel.invokeMethod({method, arguments}, [&](const MethodReply& r) {
        reply = r;
        answered = true;
    });
    EXPECT_TRUE(answered);
    return reply;
}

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
    for (const EncodableValue& arguments : {EncodableValue(), EncodableValue(EncodableList{std::int32_t(3)})}) {
        const MethodReply reply = callDiagnostics(QStringLiteral("getSystemMetrics"), arguments, sources);
        ASSERT_EQ(reply.kind, MethodReply::Kind::Success);
        EXPECT_EQ(keysOf(reply.result), all);
        EXPECT_LE(reply.result.find(QStringLiteral("availableMemoryBytes"))->get<std::int64_t>(),
                  reply.result.find(QStringLiteral("totalMemoryBytes"))->get<std::int64_t>());
    }
    for (const char* other : {"GetSystemMetrics", "getSystemMetrics2", ""})
        EXPECT_EQ(callDiagnostics(QString::fromLatin1(other), {}, sources).kind, MethodReply::Kind::NotImplemented);
}

TEST(DeviceDiagnostics, AFailedQueryLeavesOnlyItsKeysOut)
{
    QTemporaryDir dir;
    QFile meminfo(dir.filePath(QStringLiteral("meminfo")));
    ASSERT_TRUE(meminfo.open(QIODevice::WriteOnly));
    meminfo.write("MemTotal:       16000 kB\nMemFree:  1 kB\nMemAvailable:    8000 kB\n");
    meminfo.close();
    orvik::host::DiagnosticsSources sources;
    sources.storageFolder = dir.filePath(QStringLiteral("missing/"));
    sources.memoryInfoPath = meminfo.fileName();
    const MethodReply reply = callDiagnostics(QStringLiteral("getSystemMetrics"), {}, sources);
    ASSERT_EQ(reply.kind, MethodReply::Kind::Success);
    EXPECT_EQ(keysOf(reply.result), (QStringList{"availableMemoryBytes", "totalMemoryBytes", "processMemoryBytes"}));
    EXPECT_EQ(reply.result.find(QStringLiteral("totalMemoryBytes"))->get<std::int64_t>(), 16000 * 1024);
}
