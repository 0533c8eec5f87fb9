/*
 * Covers how secrets are kept on the device, from the codec up to the service that supplies its
 * key. The codec seals text into a JSON envelope with AES-256-GCM under the private exponent it is
 * given, and the helpers here alter single members of that envelope. The service creates one RSA
 * key pair, stores it in identity/device.json and uses it for each secret. An envelope therefore
 * opens in a later run as long as that file is unchanged, and no longer once the pair has been
 * replaced.
 */
#include "core/base/errors.h"
#include "core/base/json.h"
#include "services/security/device_identity_service.h"
#include "services/security/local_secret_codec.h"
#include "support/file_modes.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;

namespace {

const QString privateExponent = QStringLiteral("1f2e3d4c5b6a");

// The "opened: " prefix keeps decrypted text from passing for an error message. Only FormatError
// is caught, so an exception of another type fails the test.
QString openFailure(const QString& envelope, const QString& exponent = privateExponent)
{
    try {
        return QStringLiteral("opened: ") + LocalSecretCodec::unprotect(envelope, exponent);
    } catch (const FormatError& error) {
        return error.message();
    }
}

// The envelope with one member replaced (a JSON value given as text).
QString withMember(const QString& envelope, const QString& key, const QString& jsonValue)
{
    ValueMap map = json::decode(envelope).toMap();
    map.insert(key, json::decode(jsonValue));
    return json::encode(Value(map));
}

// One base64 character changed near the start, so the decoded bytes really differ.
QString tampered(const QString& envelope, const QString& key)
{
    QString value = json::decode(envelope).toMap().value(key).toString();
    // The member has to be a non-empty string, since its first character is replaced without a
    // check. Choosing B when it is already A guarantees a change.
    value[0] = value[0] == u'A' ? u'B' : u'A';
    return withMember(envelope, key, json::encode(Value(value)));
}

// A file that can't be opened reads as empty, so the comparisons below fail instead of crashing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

// Sealing the same text twice must give different envelopes, because GCM loses its protection when
// a nonce is reused under one key. The pattern also fixes the member order and sizes: 16 base64
// characters are a 12-byte nonce, and 22 with two padding signs are a 16-byte tag.
TEST(LocalSecretCodec, EnvelopesRoundTripWithAFreshNonceEachTime)
{
    const QString first = LocalSecretCodec::protect(u"{\"password\":\"sé+cret\"}", privateExponent);
    const QString second = LocalSecretCodec::protect(u"{\"password\":\"sé+cret\"}", privateExponent);
    EXPECT_NE(first, second);
    EXPECT_EQ(LocalSecretCodec::unprotect(first, privateExponent), u"{\"password\":\"sé+cret\"}");
    EXPECT_EQ(LocalSecretCodec::unprotect(second, privateExponent), u"{\"password\":\"sé+cret\"}");
    EXPECT_TRUE(QRegularExpression(R"(^\{"version":1,"algorithm":"A256GCM","iv":"[A-Za-z0-9+/]{16}",)"
                                   R"("ciphertext":"[A-Za-z0-9+/=]+","tag":"[A-Za-z0-9+/]{22}=="\}$)")
                    .match(first)
                    .hasMatch())
        << first.toStdString();

    // GCM output is as long as its input, so empty text has an empty ciphertext, and the tag alone
    // shows that the envelope is genuine.
    const QString empty = LocalSecretCodec::protect(u"", privateExponent);
    EXPECT_EQ(json::decode(empty).toMap().value(u"ciphertext").toString(), QString());
    EXPECT_EQ(LocalSecretCodec::unprotect(empty, privateExponent), QString());
}

TEST(LocalSecretCodec, RefusesOtherVersionsMalformedFieldsAndTampering)
{
    const QString envelope = LocalSecretCodec::protect(u"segredo", privateExponent);
    const QString unrecognised = QStringLiteral("Proteção local não reconhecida.");
    const QString invalid = QStringLiteral("Proteção local inválida.");
    const QString unopenable = QStringLiteral("Não foi possível abrir os dados protegidos deste aparelho.");
    // A wrong version or algorithm is reported before the fields are looked at, and the version
    // must be a number, not the text "1". A field that is null, not base64 or of the wrong length
    // is invalid. Well-formed fields with altered bytes fail only when decrypted.
    const std::vector<std::pair<QString, QString>> cases = {
        {withMember(envelope, "version", "2"), unrecognised},
        {withMember(envelope, "version", "\"1\""), unrecognised},
        {withMember(envelope, "algorithm", "\"A128GCM\""), unrecognised},
        {"[1,2]", unrecognised},
        {"not json", "JSON inválido."},
        {withMember(envelope, "iv", "\"AAAAAAAAAAAAAAAAAAAAAA==\""), invalid}, // 16 bytes
        {withMember(envelope, "tag", "null"), invalid},
        {withMember(envelope, "iv", "\"***\""), invalid},
        {withMember(envelope, "iv", "12"), unopenable},
        {tampered(envelope, "ciphertext"), unopenable},
        {tampered(envelope, "tag"), unopenable},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(openFailure(text), expected);
    }
    // A wrong key reads the same as tampering, since a failed tag check can't tell them apart. The
    // line after it shows that the untouched envelope still opens.
    EXPECT_EQ(openFailure(envelope, QStringLiteral("abcdef")), unopenable);
    EXPECT_EQ(openFailure(envelope), "opened: segredo");
}

TEST(DeviceIdentity, WritesOneKeyFileAndReadsItBack)
{
    QTemporaryDir support;
    DeviceIdentityService service(support.path());
    // Two uses that overlap the first load share its one flight.
    auto both = [&]() -> QCoro::Task<std::pair<QString, QString>> {
        // Both calls start before either is awaited. If each made a pair of its own, only one
        // could end up in the file, and the later service would fail to open the other envelope.
        auto first = service.protectLocalSecret("um");
        auto second = service.protectLocalSecret("dois");
        QString a = co_await std::move(first);
        QString b = co_await std::move(second);
        co_return std::pair{a, b};
    };
    // The lambda has a name because its coroutine reaches the service through the captures, which
    // must live until runTask returns.
    const auto [one, two] = runTask(both());

    const QString path = support.filePath("identity/device.json");
    const QByteArray text = readFile(path);
    // 512 hex digits are a 2048-bit modulus and 256 are a 1024-bit prime, each without a leading
    // zero. The length of d is left open because it can come out shorter.
    EXPECT_TRUE(QRegularExpression(R"(^\{"n":"[1-9a-f][0-9a-f]{511}","e":"10001","d":"[1-9a-f][0-9a-f]*",)"
                                   R"("p":"[1-9a-f][0-9a-f]{255}","q":"[1-9a-f][0-9a-f]{255}"\}$)")
                    .match(QString::fromUtf8(text))
                    .hasMatch())
        << text.toStdString();
    EXPECT_EQ(QDir(support.filePath("identity")).entryList(QDir::Files), QStringList{"device.json"});
    // The private key is for this user only.
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(support.filePath("identity")), 0700);

    DeviceIdentityService later(support.path()); // the next run of the program
    EXPECT_EQ(runTask(later.unprotectLocalSecret(one)), "um");
    EXPECT_EQ(runTask(later.unprotectLocalSecret(two)), "dois");
    // Reading the pair must not rewrite the file.
    EXPECT_EQ(readFile(path), text);

    // Numbers are brought to one spelling, lower case without leading zeros: "00AB" becomes "ab"
    // and "010001" becomes "10001". A lone "0" keeps its digit.
    const DeviceKeyPair canonical = DeviceKeyPair::fromJson(
        json::decode(uR"({"n":"00AB","e":"010001","d":"0","p":"Ff","q":"1"})").toMap());
    EXPECT_EQ(canonical.n, "ab");
    EXPECT_EQ(canonical.e, "10001");
    EXPECT_EQ(canonical.d, "0");
    EXPECT_EQ(canonical.p, "ff");
}

TEST(DeviceIdentity, SetsADamagedKeyFileAsideBeforeMakingANewPair)
{
    QTemporaryDir support;
    QString envelope;
    {
        DeviceIdentityService first(support.path());
        envelope = runTask(first.protectLocalSecret("antigo"));
    }
    const QString path = support.filePath("identity/device.json");
    ValueMap damaged = json::decodeUtf8(readFile(path)).toMap();
    // Still valid JSON, but with q empty it is no usable key, so parsing alone wouldn't notice the
    // damage.
    damaged.insert("q", QString());
    const QByteArray damagedText = json::encodeUtf8(Value(damaged));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(damagedText);
    }

    // The old envelope can't be opened with the new pair, but the damaged file is kept byte for
    // byte under another name, so its key material isn't lost.
    DeviceIdentityService second(support.path());
    EXPECT_EQ(taskError<FormatError>(second.unprotectLocalSecret(envelope))->message(),
              "Não foi possível abrir os dados protegidos deste aparelho.");
    const QStringList aside = QDir(support.filePath("identity")).entryList({"device.json.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(support.filePath("identity/" + aside.first())), damagedText);
    const QString fresh = runTask(second.protectLocalSecret("novo"));
    EXPECT_EQ(runTask(second.unprotectLocalSecret(fresh)), "novo");
    EXPECT_EQ(runTask(second.unprotectLocalSecret(fresh)), "novo"); // from the cached pair
}
