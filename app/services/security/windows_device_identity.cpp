/*
 * Keeps an RSA key pair in a JSON file and lends its private exponent to LocalSecretCodec.
 * Protecting and unprotecting both wait for keyPair first, which answers from memory, joins a load
 * already running or starts one on a worker thread. That load reads the file, or sets an unusable
 * one aside and writes a fresh pair under a temporary name before renaming it. The cached pair and
 * the running load live in a shared State, which stays alive while a coroutine holds it, even if
 * the object is gone.
 */
#include "services/security/windows_device_identity.h"
#include "core/base/private_files.h"

#include "core/base/errors.h"
#include "core/base/instant.h"
#include "core/base/json.h"
#include "services/security/local_secret_codec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QThread>
#include <QCoroFuture>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace orvik {

namespace {

const QString incompleteMessage = QStringLiteral("Identidade local incompleta.");
const QString keyFileName = QStringLiteral("device.json");

// Any case in, the canonical form out (what parsing the number and printing it gives).
QString canonicalHex(const Value& value)
{
    if (!value.isString())
        throw FormatError(incompleteMessage);
    const QString text = value.toString();
    if (text.isEmpty())
        throw FormatError(incompleteMessage);
    for (QChar c : text) {
        // The cast keeps only the low byte, so U+0141 would pass as 0x41, the letter A; the second
        // test turns such characters away.
        if (!std::isxdigit(static_cast<unsigned char>(c.unicode())) || c.unicode() > 0x7f)
            throw FormatError(incompleteMessage);
    }
    qsizetype first = 0;
    // Stops before the last digit, so "000" becomes "0" and not an empty text, while "010001"
    // becomes "10001".
    while (first + 1 < text.size() && text[first] == u'0')
        ++first;
    return text.mid(first).toLower();
}

QString bigNumberHex(const EVP_PKEY* key, const char* name)
{
    // Starting from null makes OpenSSL allocate the number, which this function then owns. It may
    // be a private one, so it is wiped as it is freed.
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        throw OrvikError(QStringLiteral("Não foi possível criar a identidade deste aparelho."));
    char* hex = BN_bn2hex(number);
    QString text = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    BN_clear_free(number);
    return canonicalHex(text); // BN_bn2hex pads to whole bytes
}

void throwFileError()
{
    throw OrvikError(QStringLiteral("Não foi possível gravar a identidade deste aparelho."));
}

std::optional<DeviceKeyPair> readKeyFile(const QString& path)
{
    QFile file(path);
    // An empty result makes loadOrCreate set the file aside and create a new pair, and that
    // includes a file that exists but cannot be opened.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const Value decoded = json::decodeUtf8(file.readAll());
        if (!decoded.isMap())
            return std::nullopt;
        return DeviceKeyPair::fromJson(decoded.toMap());
    } catch (const OrvikError&) {
        return std::nullopt;
    }
}

} // namespace

ValueMap DeviceKeyPair::toJson() const
{
    return ValueMap{{QStringLiteral("n"), n}, {QStringLiteral("e"), e}, {QStringLiteral("d"), d},
                    {QStringLiteral("p"), p}, {QStringLiteral("q"), q}};
}

DeviceKeyPair DeviceKeyPair::fromJson(const ValueMap& map)
{
    return DeviceKeyPair{canonicalHex(map.value(u"n")), canonicalHex(map.value(u"e")), canonicalHex(map.value(u"d")),
                         canonicalHex(map.value(u"p")), canonicalHex(map.value(u"q"))};
}

DeviceKeyPair DeviceKeyPair::generate()
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* generated = nullptr;
    std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(BN_new(), &BN_free);
    // Key generation must be initialised before its size and exponent are set. RSA_F4 is 65537, so
    // e is written as "10001". The set1 call copies the exponent, which leaves this function to
    // free its own.
    if (!context || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1 || EVP_PKEY_keygen_init(context.get()) != 1
        || EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) != 1
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) != 1
        || EVP_PKEY_generate(context.get(), &generated) != 1)
        throw OrvikError(QStringLiteral("Não foi possível criar a identidade deste aparelho."));
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(generated, &EVP_PKEY_free);
    return DeviceKeyPair{bigNumberHex(key.get(), OSSL_PKEY_PARAM_RSA_N), bigNumberHex(key.get(), OSSL_PKEY_PARAM_RSA_E),
                         bigNumberHex(key.get(), OSSL_PKEY_PARAM_RSA_D),
                         bigNumberHex(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1),
                         bigNumberHex(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2)};
}

WindowsDeviceIdentity::WindowsDeviceIdentity(QString supportFolder)
    : m_folder(QDir(supportFolder).filePath(QStringLiteral("identity"))), m_state(std::make_shared<State>())
{
}

QString WindowsDeviceIdentity::keyFilePath() const
{
    return QDir(m_folder).filePath(keyFileName);
}

DeviceKeyPair WindowsDeviceIdentity::loadOrCreate(const QString& identityFolder)
{
    if (!makePrivateFolder(identityFolder))
        throwFileError();
    const QDir folder(identityFolder);
    const QString path = folder.filePath(keyFileName);
    if (QFile::exists(path)) {
        if (auto pair = readKeyFile(path))
            return *pair;
        // Set aside, not deleted: the envelopes it made are lost to this program, but a
        // person recovering the data still has the key.
        const QString aside = path + QStringLiteral(".damaged-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
        // QFile::rename does not replace an existing target, so the old file has to leave this
        // name before the new one can take it. If it cannot be moved, the method stops with the
        // file still in place.
        if (!QFile::rename(path, aside))
            throwFileError();
    }

    const DeviceKeyPair pair = DeviceKeyPair::generate();
    const QString fresh = path + QStringLiteral(".new");
    // A leftover from an interrupted run would make the NewOnly open below fail.
    if (QFile::exists(fresh) && !QFile::remove(fresh))
        throwFileError();
    QFile file(fresh);
    // Owner-only from its creation: the private key is never readable by others, not
    // even for a moment.
    if (!openPrivateFile(file, QIODevice::WriteOnly | QIODevice::NewOnly))
        throwFileError();
    const QByteArray text = json::encodeUtf8(Value(pair.toJson()));
    // A short write, such as on a full disk, must show up here, before the rename gives the file
    // its real name. Until then device.json does not exist, so a crash leaves no half-written key
    // under it.
    if (file.write(text) != text.size() || !file.flush())
        throwFileError();
    file.close();
    if (!QFile::rename(fresh, path))
        throwFileError();
    return pair;
}

QCoro::Task<DeviceKeyPair> WindowsDeviceIdentity::keyPair()
{
    // State has no lock, so keyPair relies on its callers sharing one thread. The local pointer
    // keeps State alive across the wait below.
    std::shared_ptr<State> state = m_state;
    // QCoro moves whatever co_return names, so the cache is handed out as a copy.
    if (state->cached) {
        DeviceKeyPair copy = *state->cached;
        co_return copy;
    }
    // Nothing suspends between this test and the assignment, so an overlapping caller finds the
    // flight and does not start a second load.
    if (!state->flight) {
        auto promise = std::make_shared<QPromise<DeviceKeyPair>>();
        state->flight = promise->future();
        promise->start();
        // The worker captures the promise and a copy of the folder, not this object, so it can
        // finish after the object is destroyed.
        QThread* worker = QThread::create([promise, folder = m_folder] {
            try {
                promise->addResult(loadOrCreate(folder));
            } catch (...) {
                // An exception must not leave the thread function; stored in the promise, it is
                // rethrown to each waiter.
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        worker->setObjectName(QStringLiteral("orvik-device-identity"));
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
    }
    // Each waiter holds its own copy of the future, because the first one to resume clears the
    // shared one.
    QFuture<DeviceKeyPair> flight = *state->flight;
    try {
        DeviceKeyPair pair = co_await flight;
        // The cache is filled before the flight is cleared, so a later call finds the pair and
        // starts no new load.
        state->cached = pair;
        state->flight.reset();
        co_return pair;
    } catch (...) {
        state->flight.reset(); // the next use tries again
        throw;
    }
}

QCoro::Task<QString> WindowsDeviceIdentity::protectLocalSecret(QString plainText)
{
    // The text is a by-value parameter, so it lives in the coroutine while this wait lasts. The
    // encryption runs after resuming, not on the worker thread.
    const DeviceKeyPair pair = co_await keyPair();
    co_return LocalSecretCodec::protect(plainText, pair.d);
}

QCoro::Task<QString> WindowsDeviceIdentity::unprotectLocalSecret(QString envelope)
{
    // If a damaged key file has been replaced, the new exponent gives another key and envelopes
    // made earlier end in a FormatError.
    const DeviceKeyPair pair = co_await keyPair();
    co_return LocalSecretCodec::unprotect(envelope, pair.d);
}

} // namespace orvik
