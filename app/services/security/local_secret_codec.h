#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace orvik {

// Turns a text into a self-describing AES-256-GCM envelope and back. The key comes
// from the installation's private exponent, so an envelope opens only with the key
// file that made it; the label binds envelopes to this program.
class LocalSecretCodec {
public:
    // 21 ASCII characters: hashed into every key and the additional data of every
    // envelope. Changing it makes every stored envelope unreadable.
    static constexpr char label[] = "orvik-free-local-v1.0";

    static QString protect(QStringView plainText, QStringView privateExponentHex);
    // Throws FormatError: "Proteção local não reconhecida." for another version or
    // algorithm, "Proteção local inválida." for a malformed nonce, tag or base64,
    // "Não foi possível abrir os dados protegidos deste aparelho." for anything else
    // (a tag that does not verify among them).
    static QString unprotect(QStringView envelope, QStringView privateExponentHex);
    static QByteArray key(QStringView privateExponentHex);
};

} // namespace orvik
