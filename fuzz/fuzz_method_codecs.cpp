// The engine's method codec (Qt types) against the portable one the Windows host
// speaks: both accept the same messages and read the same values from them, texts as
// the same characters; whatever they read encodes to the same bytes and reads back.
#include "fuzz_support.h"

#include "embedding/portable_method_codec.h"
#include "embedding/standard_codec.h"

#include <cstring>
#include <optional>

using namespace orvik;
using orvik::fuzz::show;
namespace qt = orvik::embedding;
namespace portable = orvik::embedding::portable;

namespace {

// Floats are compared as memory, so a NaN equals a NaN with the same bits and 0.0 differs from
// -0.0. The empty test comes first because data() of an empty vector may be null, which memcmp
// must not be given even for zero bytes.
template <typename T> bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Declared ahead because lists and maps recurse into it for their elements, and its own body calls
// their overloads for nested values.
bool same(const qt::EncodableValue& a, const portable::EncodableValue& b);

bool same(const qt::EncodableList& a, const portable::EncodableList& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

// A map is walked here as a sequence of pairs, so the order of entries counts: the same pairs read
// in another order are a difference, and repeated keys are compared one by one.
bool same(const qt::EncodableMap& a, const portable::EncodableMap& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i].first, b[i].first) || !same(a[i].second, b[i].second))
            return false;
    return true;
}

// The same value, a text being the characters of the portable side's UTF-8 (malformed
// sequences replaced, every U+FEFF kept) and doubles compared by their bits.
bool same(const qt::EncodableValue& a, const portable::EncodableValue& b)
{
    // Comparing indexes works only while both variants list their alternatives in the same order.
    // Once the indexes agree, each get below asks the portable value for the alternative it holds,
    // so an alternative added to one codec must take the same place in the other.
    if (a.storage().index() != b.storage().index())
        return false;
    return std::visit(
        [&](const auto& left) -> bool {
            using T = std::decay_t<decltype(left)>;
            if constexpr (std::is_same_v<T, QString>) {
                const std::string& right = b.get<std::string>();
                return left == fuzz::utf8Text(QByteArrayView(right.data(), qsizetype(right.size())));
            } else if constexpr (std::is_same_v<T, qt::EncodableList>) {
                return same(left, b.get<portable::EncodableList>());
            } else if constexpr (std::is_same_v<T, qt::EncodableMap>) {
                return same(left, b.get<portable::EncodableMap>());
            } else if constexpr (std::is_same_v<T, double>) {
                return std::memcmp(&left, &b.get<double>(), sizeof(double)) == 0;
            } else if constexpr (std::is_same_v<T, std::vector<float>> || std::is_same_v<T, std::vector<double>>) {
                return sameBits(left, b.get<T>());
            } else {
                // The remaining alternatives are compared with ==, so their type must be the very
                // same in both codecs. A type that either side defines for itself needs its own
                // branch above.
                return left == b.get<T>();
            }
        },
        a.storage());
}

QByteArray bytesOf(const portable::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The order is part of the corpus format: the first input byte modulo 3 picks the kind, so 7 gives
// 1, a call. Reordering or adding kinds changes what stored inputs exercise.
enum class Kind : quint8 { message, call, envelope };

// Runs both readers; true when both accept the message, false when both refuse it.
template <typename QtRead, typename PortableRead>
bool bothRead(QtRead&& qtRead, PortableRead&& portableRead, const QByteArray& message)
{
    // Only std::runtime_error counts as a refusal. Any other exception passes through uncaught and
    // ends the run, so a decoder can't reject a message with, say, std::length_error.
    auto attempt = [](auto&& read) -> std::optional<std::string> {
        try {
            read();
            return std::nullopt;
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
    };
    const std::optional<std::string> qtRefusal = attempt(qtRead);
    const std::optional<std::string> portableRefusal = attempt(portableRead);
    // Only the fact of refusal must agree; the two error texts may differ and serve just for the
    // report.
    FUZZ_CHECK(qtRefusal.has_value() == portableRefusal.has_value(),
               "engine: " + qtRefusal.value_or("accepted") + ", portable: " + portableRefusal.value_or("accepted") + "\n"
                   + show(message));
    return !qtRefusal;
}

// Decodes with both codecs, compares the values, then checks that encoding is stable: what each
// side writes must decode and encode to the same bytes again. The first encoding is not compared
// with the input, so a message may be accepted in a form the encoders wouldn't write.
void checkMessage(const QByteArray& message, const portable::Bytes& portableMessage)
{
    qt::EncodableValue qtValue;
    portable::EncodableValue portableValue;
    if (!bothRead([&] { qtValue = qt::StandardMessageCodec::decode(message); },
                  [&] { portableValue = portable::StandardMessageCodec::decode(portableMessage); }, message))
        return;
    FUZZ_CHECK(same(qtValue, portableValue), "the codecs read different values from " + show(message));
    const QByteArray qtBytes = qt::StandardMessageCodec::encode(qtValue);
    const portable::Bytes portableBytes = portable::StandardMessageCodec::encode(portableValue);
    // Compared as bytes: a NaN is never equal to itself.
    FUZZ_CHECK(qt::StandardMessageCodec::encode(qt::StandardMessageCodec::decode(qtBytes)) == qtBytes,
               "engine round trip of " + show(message));
    FUZZ_CHECK(portable::StandardMessageCodec::encode(portable::StandardMessageCodec::decode(portableBytes))
                   == portableBytes,
               "portable round trip of " + show(message));
    // The engine's texts are valid UTF-8 again; where the message's were, both write
    // the same bytes.
    const portable::Bytes reencoded = portable::StandardMessageCodec::encode(
        portable::StandardMessageCodec::decode(portable::Bytes(qtBytes.begin(), qtBytes.end())));
    // The portable codec rereads the engine's bytes because its own first encoding may rightly
    // differ. A lone byte FF in a text becomes U+FFFD in the engine's QString and is written as EF
    // BF BD, which the portable text needn't hold.
    FUZZ_CHECK(bytesOf(reencoded) == qtBytes, "the codecs write " + show(qtBytes) + " differently");
}

void checkCall(const QByteArray& message, const portable::Bytes& portableMessage)
{
    qt::MethodCall qtCall;
    portable::MethodCall portableCall;
    if (!bothRead([&] { qtCall = qt::StandardMethodCodec::decodeMethodCall(message); },
                  [&] { portableCall = portable::StandardMethodCodec::decodeMethodCall(portableMessage); }, message))
        return;
    // The method names are wrapped as values so that the text rule of same() applies to them too:
    // QString on one side, UTF-8 bytes on the other.
    FUZZ_CHECK(same(qt::EncodableValue(qtCall.method), portable::EncodableValue(portableCall.method))
                   && same(qtCall.arguments, portableCall.arguments),
               "the codecs read different calls from " + show(message));
    // The round trip of a call runs through the engine's codec alone, and starts from its own
    // encoding rather than from the input.
    const QByteArray again = qt::StandardMethodCodec::encodeMethodCall(qtCall);
    FUZZ_CHECK(qt::StandardMethodCodec::encodeMethodCall(qt::StandardMethodCodec::decodeMethodCall(again)) == again,
               show(message));
}

// Envelopes are only read and compared, field by field; nothing is encoded again.
void checkEnvelope(const QByteArray& message, const portable::Bytes& portableMessage)
{
    qt::MethodReply qtReply;
    portable::MethodReply portableReply;
    if (!bothRead([&] { qtReply = qt::StandardMethodCodec::decodeEnvelope(message); },
                  [&] { portableReply = portable::StandardMethodCodec::decodeEnvelope(portableMessage); }, message))
        return;
    // The two kinds are separate enum types, so their numbers are compared, and both enums must
    // keep the same order.
    FUZZ_CHECK(int(qtReply.kind) == int(portableReply.kind), show(message));
    FUZZ_CHECK(same(qtReply.result, portableReply.result), "results differ in " + show(message));
    // The result and the error are compared whatever the kind, so fields a reply doesn't use must
    // hold equal defaults on both sides. Presence of the error message is checked before its text,
    // and the short circuit keeps an empty optional from being dereferenced.
    FUZZ_CHECK(same(qt::EncodableValue(qtReply.error.code), portable::EncodableValue(portableReply.error.code))
                   && qtReply.error.message.has_value() == portableReply.error.message.has_value()
                   && (!qtReply.error.message
                       || same(qt::EncodableValue(*qtReply.error.message),
                               portable::EncodableValue(*portableReply.error.message)))
                   && same(qtReply.error.details, portableReply.error.details),
               "errors differ in " + show(message));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader input(data, size);
    // An empty input still runs: byte() gives 0, so an empty message goes to checkMessage.
    const Kind kind = Kind(input.byte() % 3);
    const QByteArray message = input.rest().toByteArray();
    const portable::Bytes portableMessage(message.begin(), message.end());
    switch (kind) {
    case Kind::message: checkMessage(message, portableMessage); break;
    case Kind::call: checkCall(message, portableMessage); break;
    case Kind::envelope: checkEnvelope(message, portableMessage); break;
    }
    return 0;
}
