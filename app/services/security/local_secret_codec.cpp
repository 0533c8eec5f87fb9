/*
 * Seals a text with AES-256-GCM into a JSON envelope and opens it again. Both directions derive
 * the same key from the private exponent and share one setup step, which hands back a cipher
 * context already loaded with key, nonce and label, ready for the text itself. Nothing is kept
 * between calls: besides the exponent, all that opening needs travels in the envelope. OpenSSL
 * failures move through the code as CipherFailure and leave as an OrvikError when sealing or a
 * FormatError when opening.
 */
#include "services/security/local_secret_codec.h"

#include "core/base/errors.h"
#include "core/base/hashing.h"
#include "core/base/json.h"
#include "core/base/value.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <openssl/evp.h>

#include <memory>

namespace orvik {

namespace {

static_assert(sizeof(LocalSecretCodec::label) - 1 == 21, "the label is 21 ASCII characters");

// Both in bytes: 12 is GCM's standard nonce size, 16 its full tag size.
constexpr int nonceLength = 12;
constexpr int tagLength = 16;

const QString unrecognisedMessage = QStringLiteral("Proteção local não reconhecida.");
const QString invalidMessage = QStringLiteral("Proteção local inválida.");
const QString unopenableMessage = QStringLiteral("Não foi possível abrir os dados protegidos deste aparelho.");

QByteArray labelBytes()
{
    return QByteArray(LocalSecretCodec::label, sizeof(LocalSecretCodec::label) - 1);
}

// Raised inside the cipher; becomes the "cannot open" sentence.
struct CipherFailure {};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext(bool encrypt, const QByteArray& key, const QByteArray& nonce)
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.constData());
    const auto init = encrypt ? &EVP_EncryptInit_ex : &EVP_DecryptInit_ex;
    // The order matters: the cipher is chosen first so that the nonce length can be set, and only
    // then are key and nonce loaded, because the nonce is read with that length.
    if (!context || init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonce.size(), nullptr) != 1
        || init(context.get(), nullptr, nullptr, keyBytes, nonceBytes) != 1)
        throw CipherFailure{};
    const QByteArray aad = labelBytes();
    int ignored = 0;
    const auto update = encrypt ? &EVP_EncryptUpdate : &EVP_DecryptUpdate;
    // With a null output pointer GCM takes the bytes as additional data: the tag covers them, but
    // they are not encrypted. Both directions must feed the same label before the text, or the tag
    // does not verify.
    if (update(context.get(), nullptr, &ignored, reinterpret_cast<const unsigned char*>(aad.constData()), aad.size()) != 1)
        throw CipherFailure{};
    return context;
}

// An absent or null value counts as empty; a text must be valid base64.
QByteArray base64Field(const ValueMap& envelope, QStringView key)
{
    const Value value = envelope.value(key);
    // An empty nonce or tag fails the length check in unprotect. An empty ciphertext is
    // legitimate, since protecting an empty text produces zero bytes.
    if (value.isNull())
        return {};
    if (!value.isString())
        throw CipherFailure{};
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(invalidMessage);
    return *decoded;
}

} // namespace

QByteArray LocalSecretCodec::key(QStringView privateExponentHex)
{
    // SHA-256 yields the 32 bytes that AES-256 takes as a key. The exponent is hashed as text, so
    // its spelling counts: "0A" and "a" are the same number but give different keys.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(labelBytes());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(privateExponentHex.toUtf8());
    return hash.result();
}

QString LocalSecretCodec::protect(QStringView plainText, QStringView privateExponentHex)
{
    // GCM must not see the same nonce twice under one key, and the key here is the same for the
    // whole installation, so each call draws a new one.
    const QByteArray nonce = secure::randomBytes(nonceLength);
    const QByteArray plain = plainText.toUtf8();
    // GCM adds no padding, so the ciphertext is exactly as long as the UTF-8 text.
    QByteArray cipherText(plain.size(), Qt::Uninitialized);
    QByteArray tag(tagLength, Qt::Uninitialized);
    try {
        CipherContext context = newContext(true, key(privateExponentHex), nonce);
        int written = 0;
        int finalWritten = 0;
        // The tag exists only once the final step has run, so it is fetched last.
        if (EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()), &written,
                              reinterpret_cast<const unsigned char*>(plain.constData()), plain.size()) != 1
            || EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()) + written,
                                   &finalWritten) != 1
            || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength, tag.data()) != 1)
            throw CipherFailure{};
    } catch (const CipherFailure&) {
        throw OrvikError(QStringLiteral("Não foi possível proteger os dados deste aparelho."));
    }
    ValueMap envelope{
        {QStringLiteral("version"), 1},
        {QStringLiteral("algorithm"), QStringLiteral("A256GCM")},
        {QStringLiteral("iv"), QString::fromLatin1(nonce.toBase64())},
        {QStringLiteral("ciphertext"), QString::fromLatin1(cipherText.toBase64())},
        {QStringLiteral("tag"), QString::fromLatin1(tag.toBase64())},
    };
    return json::encode(Value(std::move(envelope)));
}

QString LocalSecretCodec::unprotect(QStringView envelopeText, QStringView privateExponentHex)
{
    try {
        const Value decoded = json::decode(envelopeText);
        if (!decoded.isMap())
            throw FormatError(unrecognisedMessage);
        const ValueMap& envelope = decoded.toMap();
        const Value algorithm = envelope.value(u"algorithm");
        if (!envelope.value(u"version").isNumberOne() || !algorithm.isString() || algorithm.toString() != u"A256GCM")
            throw FormatError(unrecognisedMessage);
        const QByteArray nonce = base64Field(envelope, u"iv");
        const QByteArray cipherText = base64Field(envelope, u"ciphertext");
        QByteArray tag = base64Field(envelope, u"tag");
        // Checked before the cipher starts, because setting the tag below reads 16 bytes from the
        // buffer whatever its size.
        if (nonce.size() != nonceLength || tag.size() != tagLength)
            throw FormatError(invalidMessage);

        CipherContext context = newContext(false, key(privateExponentHex), nonce);
        QByteArray plain(cipherText.size(), Qt::Uninitialized);
        int written = 0;
        int finalWritten = 0;
        // The decrypted bytes are unverified until the final step compares the tag, which must be
        // set before it. No text is built from them unless that succeeds.
        if (EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                              reinterpret_cast<const unsigned char*>(cipherText.constData()), cipherText.size()) != 1
            || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag.data()) != 1
            || EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written,
                                   &finalWritten) != 1)
            throw CipherFailure{};
        // Stateless makes a sequence cut off at the end an error instead of holding it back for a
        // next call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(plain);
        if (utf8.hasError())
            throw FormatError(invalidMessage);
        return text;
    } catch (const FormatError&) {
        throw;
    } catch (...) {
        throw FormatError(unopenableMessage);
    }
}

} // namespace orvik
